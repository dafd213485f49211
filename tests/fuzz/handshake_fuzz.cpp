// The client's side of the connection handshake, then its receive path: the
// input is what the server sends (its greeting, its answer, then packets),
// over a connected stream that ends after the input. With the first byte's
// low bit set the greeting is put in front of the input, with the next bit
// the answer too, so that mutations reach the later steps. Any bytes end the
// handshake (done, failed or timed out) within a bounded number of steps and
// without harm; once done, every packet delivered lies within what arrived.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/buffer/Buffer_Table.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/NetFuzz.h"
#include "network/Async_Events.h"
#include "network/Server.h"
#include "network/Socket.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    Network_Settings().maxMessageBytes = 1 << 20;
    // A step still waiting for its bytes when the stream has ended times out at once.
    Network_Settings().connectTimeoutMs = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    std::string bytes;
    if ((data[0] & 1) != 0) bytes.append(SOCKET_GREETING, 18);
    if ((data[0] & 3) == 3) {
        fuzz::AppendU32(bytes, HANDSHAKE_WORD_C);
        fuzz::AppendU32(bytes, HANDSHAKE_WORD_D);
        fuzz::AppendU32(bytes, 12);
    }
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
    // The whole input waits in the stream before the client reads (the pair's
    // buffer is made large enough), then the stream ends.
    const int room = 1 << 18;
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    if (!fuzz::WriteAll(ends[1], reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) std::abort();
    ::shutdown(ends[1], SHUT_WR);
    {
        zvSocket socket(ends[0], eSocketType_tcp, true);
        socket.framed = 1;
        socket.handshakeEnabled = 1;
        socket.handshakeStep = 0;
        int r = 1;
        for (int step = 0; step < 8 && r == 1; ++step) r = socket.ProcessTWSHandshake();
        if (r == 1) fuzz::Fail("the handshake still waits after the stream has ended");
        if (r == 2) {
            // The packets behind the handshake, as the frame's poll reads them.
            for (int read = 0; read < 4096 && socket.ProcessStream(nullptr) && !socket.overLimit; ++read) {
            }
            fuzz::CheckPacketsWithin(bytes.size(), "a packet larger than what arrived");
        }
        fuzz::Drain(ends[1]);  // the client's reply to the greeting
    }
    ::close(ends[1]);
    Async_FreeAll();
    Buffer_DeleteAll();
    return 0;
}
