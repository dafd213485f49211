// Reliable datagrams from any sender: any bytes (half of them with a correct
// CRC, so that the reader gets past it) are read without harm, a payload
// handed out starts inside the datagram, and the peer table stays bounded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/CRC32.h"
#include "core/Console.h"
#include "fuzz/FuzzSupport.h"
#include "network/Rely.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    CRC32_BuildTable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    std::vector<uint8_t> datagram(data + 1, data + size);
    if ((data[0] & 1) && datagram.size() >= 4) {
        const uint32_t crc = CRC32_Calc(datagram.data() + 4, static_cast<int64_t>(datagram.size()) - 4);
        std::memcpy(datagram.data(), &crc, 4);
    }
    int32_t offset = -1;
    // The port varies with the input, so that many peers come and go.
    const int port = 1 + (data[0] >> 1);
    if (Rely_Unwrap(3, datagram.data(), static_cast<int32_t>(datagram.size()), "10.0.0.1", port, &offset) &&
        (offset < 8 || offset > static_cast<int32_t>(datagram.size()))) {
        std::fprintf(stderr, "a payload outside the datagram\n");
        std::abort();
    }
    if (Rely_PeerCount() > RELY_MAX_PEERS) std::abort();
    return 0;
}
