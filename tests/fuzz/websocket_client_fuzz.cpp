// The WebSocket client reading a server: the upgrade answer and then frames,
// from a loopback peer that sends the input and closes. The first byte
// chooses whether the peer answers the upgrade itself (the input is then
// frames only) or the input is the whole answer, in which "@ACCEPT@" stands
// for the accept value of the client's key; and where the bytes are cut into
// two writes. Any answer and any frames end in a connected or failed client
// without harm, the client ends once the peer has closed, and every message
// handed out is no longer than the bytes sent and the size setting.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "fuzz/NetFuzz.h"
#include "network/Socket.h"
#include "network/WebSocket.h"

namespace {

int g_listener = -1;
int g_port = 0;

// The value of the Sec-WebSocket-Key line of a request head.
std::string KeyOf(const std::string& head) {
    const std::string name = "Sec-WebSocket-Key: ";
    const size_t at = head.find(name);
    if (at == std::string::npos) return "";
    const size_t end = head.find("\r\n", at);
    return head.substr(at + name.size(), end == std::string::npos ? std::string::npos : end - at - name.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    Network_Settings().maxMessageBytes = 1 << 16;
    Network_Settings().connectTimeoutMs = 5000;
    g_listener = fuzz::Listen(&g_port, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const bool peerAnswers = (data[0] & 1) != 0;
    WebSocketURL url;
    url.host = "127.0.0.1";
    url.port = g_port;
    url.path = "/";
    // A connection still waiting is of an earlier client that gave up.
    for (int stale; (stale = ::accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) ::close(stale);
    auto* client = new SocketWebSocketClient(0, url, nullptr);
    int peer;
    while ((peer = ::accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC)) < 0) {
        if (client->GetState() == 2) {
            // The client could not connect: nothing to read.
            delete client;
            return 0;
        }
        fuzz::Readable(g_listener, 10);
    }
    const std::string accept = WebSocket_AcceptKey(KeyOf(fuzz::ReadHead(peer, 5000)));
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (peerAnswers) {
        bytes = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: " + accept + "\r\n\r\n" + bytes;
    } else {
        const size_t at = bytes.find("@ACCEPT@");
        if (at != std::string::npos) bytes.replace(at, 8, accept);
    }
    const size_t cut = (data[0] >> 1) * bytes.size() / 128;
    const auto* out = reinterpret_cast<const uint8_t*>(bytes.data());
    if (fuzz::WriteAll(peer, out, cut)) fuzz::WriteAll(peer, out + cut, bytes.size() - cut);
    ::shutdown(peer, SHUT_WR);
    // The peer has said everything: the client fails its upgrade or, once
    // connected, reads to the close. What it writes back (pongs, its close
    // frame) is dropped.
    auto check = [&] {
        const uint8_t* message = nullptr;
        int64_t length = 0;
        bool text = false;
        while (client->Receive(&message, &length, &text)) {
            if (length < 0 || length > static_cast<int64_t>(bytes.size()) ||
                length > Network_Settings().maxMessageBytes || (length > 0 && message == nullptr)) {
                std::fprintf(stderr, "a message longer than the bytes sent or the size setting\n");
                std::abort();
            }
        }
    };
    for (;;) {
        fuzz::Drain(peer);
        check();
        if (client->GetState() == 2) break;
        if (client->IsClosed()) {
            check();
            break;
        }
        fuzz::Readable(peer, 1);
    }
    ::close(peer);
    delete client;
    return 0;
}
