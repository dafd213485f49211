// WebSocket frames from a peer, as a server's accepted client reads them: any
// bytes, arriving in two pieces, decode without harm; every message handed
// out lies within the bytes that arrived, and a message never exceeds the
// size setting.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/Console.h"
#include "fuzz/FuzzSupport.h"
#include "network/Async_Events.h"
#include "network/Socket.h"

// Runs once before the first input. The size setting is 1 MiB here, the same figure that bounds
// the input below.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    Network_Settings().maxMessageBytes = 1 << 20;
    return 0;
}

// The first byte picks the cut and the rest is the frame stream. The socket is local to the call,
// so held bytes and assembly state start afresh for each input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    zvSocket socket(eSocketType_ws);
    socket.linkState = LINK_CONNECTED;
    // The remainder stays below size, so the cut falls within the size - 1 stream bytes or at
    // their end. With size 11 and a first byte of 25, split is 3 and the pieces are 3 and 7 bytes
    // long.
    const size_t split = data[0] % size;
    const uint8_t* pieces[2] = {data + 1, data + 1 + split};
    const size_t lengths[2] = {split > size - 1 ? size - 1 : split, size - 1 - (split > size - 1 ? size - 1 : split)};
    int64_t arrived = 0;
    for (int p = 0; p < 2; ++p) {
        // Bytes of an unfinished frame held from the first piece go in front of the second, so the
        // decoder sees one continuous stream.
        std::vector<uint8_t> work(socket.pendingFrame.data.begin(),
                                  socket.pendingFrame.data.begin() + socket.pendingFrame.held);
        socket.pendingFrame.held = 0;
        work.insert(work.end(), pieces[p], pieces[p] + lengths[p]);
        arrived += static_cast<int64_t>(lengths[p]);
        uint8_t* begin = work.data();
        uint8_t* end = work.data() + work.size();
        const uint8_t* message = nullptr;
        int64_t length = 0;
        bool text = false;
        while (socket.DecodeWebSocketFrames(&begin, end, &message, &length, &text)) {
            // A message may point into the work buffer or into the socket's assembly buffer. An
            // empty one may point anywhere, as there is nothing to read.
            const bool inWork = message >= work.data() && message + length <= work.data() + work.size();
            const bool inAssembly = message >= socket.messageBuffer.data() &&
                                    message + length <= socket.messageBuffer.data() + socket.messageBuffer.size();
            // The bound is the total of both pieces so far, since a message may begin in the first
            // and end in the second.
            if (length < 0 || length > arrived || length > Network_Settings().maxMessageBytes ||
                (length > 0 && !inWork && !inAssembly)) {
                std::fprintf(stderr, "a message lies outside the bytes that arrived\n");
                std::abort();
            }
            if (begin > end) std::abort();
        }
        // After an oversized message or a close, the second piece is not fed.
        if (socket.overLimit || socket.peerClosed) break;
    }
    Async_FreeAll();
    return 0;
}
