// A server's per-frame receive path: one client connects to a loopback
// server and sends the input, cut into writes, then closes; the frame's
// network poll accepts it, runs the login handshake or the WebSocket upgrade,
// cuts packets or decodes frames and posts the events. The first byte picks
// the server (TCP or WebSocket, framed or raw) and whether a valid upgrade
// request and login reply go in front of the input, so that mutations reach
// the later steps; the second byte the size of the writes. Any bytes end with
// the client's disconnect seen and its slot freed, without harm, and every
// packet delivered lies within what was sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "data/buffer/Buffer_Table.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/NetFuzz.h"
#include "network/Async_Events.h"
#include "network/Network.h"
#include "network/Server.h"
#include "network/Socket.h"
#include "network/WebSocket.h"

namespace {

struct Kind {
    int type;
    bool raw;
};
constexpr Kind kKinds[4] = {{eSocketType_tcp, false}, {eSocketType_tcp, true}, {eSocketType_ws, false},
                            {eSocketType_ws, true}};
zvServer* g_servers[4] = {};
int g_ports[4] = {};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    Error_SetSuppressed(true);
    Network_Settings().maxMessageBytes = 1 << 20;
    for (int i = 0; i < 4; ++i) {
        const int slot = static_cast<int>(Network_CreateServer(kKinds[i].type, 0, 8, kKinds[i].raw));
        SocketTableEntry* entry = Socket_Entry(slot);
        if (entry == nullptr || entry->server == nullptr || entry->server->listening == nullptr) std::abort();
        g_servers[i] = entry->server;
        g_ports[i] = entry->server->listening->port;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    const int pick = data[0] & 3;
    const bool webSocket = kKinds[pick].type == eSocketType_ws;
    const bool framed = !kKinds[pick].raw;
    std::string bytes;
    if (webSocket && (data[0] & 4) != 0)
        bytes += "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (framed && (data[0] & 8) != 0) {
        std::string reply;
        fuzz::AppendU32(reply, HANDSHAKE_WORD_A);
        fuzz::AppendU32(reply, HANDSHAKE_WORD_B);
        fuzz::AppendU32(reply, 16);
        fuzz::AppendU32(reply, 0);
        if (webSocket) {
            std::vector<uint8_t> frame;
            WebSocket_AppendFrame(frame, 2, reinterpret_cast<const uint8_t*>(reply.data()),
                                  static_cast<int64_t>(reply.size()), true);
            bytes.append(frame.begin(), frame.end());
        } else {
            bytes += reply;
        }
    }
    bytes.append(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t step = 1 + static_cast<size_t>(data[1]) * 64;

    zvServer* server = g_servers[pick];
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(g_ports[pick]));
    if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    for (int i = 0; i < 1000 && server->clientCount == 0; ++i) {
        Network_Poll();
        fuzz::Readable(server->listening->handle, 1);
    }
    if (server->clientCount != 1) fuzz::Fail("the server did not accept the client");
    // Each write is read by a frame of its own (as far as the stream keeps
    // them apart); what the server sends back is dropped.
    for (size_t at = 0; at < bytes.size(); at += step) {
        const size_t n = at + step <= bytes.size() ? step : bytes.size() - at;
        if (!fuzz::WriteAll(client, reinterpret_cast<const uint8_t*>(bytes.data()) + at, n)) break;
        Network_Poll();
        fuzz::Drain(client);
    }
    ::shutdown(client, SHUT_WR);
    for (int i = 0; i < 2000 && server->clientCount != 0; ++i) {
        Network_Poll();
        fuzz::Drain(client);
        if (server->clientCount != 0) fuzz::Readable(client, 1);
    }
    if (server->clientCount != 0) fuzz::Fail("the server did not see the client go");
    ::close(client);
    fuzz::CheckPacketsWithin(bytes.size(), "a packet larger than what was sent");
    Async_FreeAll();
    Buffer_DeleteAll();
    Error_SetHappened(false);
    return 0;
}
