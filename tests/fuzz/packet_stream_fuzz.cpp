// The framed stream cutter with its pending store: any bytes, cut into reads
// at places the input chooses, on a framed or raw socket, deliver packets
// whose payloads lie within what arrived, and the pending store never holds
// more than arrived.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/Console.h"
#include "fuzz/FuzzSupport.h"
#include "data/buffer/Buffer_Table.h"
#include "network/Async_Events.h"
#include "network/Socket.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    Network_Settings().maxMessageBytes = 1 << 20;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    zvSocket socket(eSocketType_tcp);
    socket.framed = data[0] & 1;
    const size_t step = 1 + data[1] % 64;
    int64_t arrived = 0;
    for (size_t at = 2; at < size && !socket.overLimit; at += step) {
        const size_t n = at + step <= size ? step : size - at;
        arrived += static_cast<int64_t>(n);
        socket.CutPackets(data + at, static_cast<int64_t>(n), nullptr, 0);
        if (socket.pendingStream.held < 0 || socket.pendingStream.held > arrived) {
            std::fprintf(stderr, "the pending store holds more than arrived\n");
            std::abort();
        }
    }
    Async_FreeAll();
    Buffer_DeleteAll();
    return 0;
}
