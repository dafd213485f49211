/*
 * Runs a server socket and its clients by polling, without blocking. Open creates the listening
 * socket and puts it in the client set; Process then either drains waiting datagrams or, for
 * stream types, calls ProcessStream, which accepts connections, reads from clients and cleans up
 * those that closed. Received bytes reach OnData, where the client's linkState decides whether
 * they are an HTTP upgrade, a handshake reply or data to pass on. A client can be deleted inside
 * these calls, so their return values and the set's membership decide whether its pointer may
 * still be used.
 */
#include "network/Server.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/Console.h"
#include "network/Network.h"
#include "network/Network_Hooks.h"
#include "network/WebSocket.h"

namespace {

// Copies through memcpy so that p needs no alignment; the value is read in the byte order of the
// machine.
uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void WriteU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

// Fills the first hole before growing, so the vector gets no longer than the largest number of
// sockets held at once. With 1024 members and no hole the socket is not added.
void SocketSet::Add(zvSocket* socket) {
    for (zvSocket*& member : members) {
        if (member == nullptr) {
            member = socket;
            return;
        }
    }
    if (members.size() < 1024) members.push_back(socket);
}

// Leaves a hole instead of erasing, so the other members keep their positions. Loops over members
// therefore have to skip null entries.
bool SocketSet::Remove(zvSocket* socket) {
    for (zvSocket*& member : members) {
        if (member == socket) {
            member = nullptr;
            return true;
        }
    }
    return false;
}

// Compares addresses without dereferencing them, so ProcessStream can ask about a client that was
// deleted earlier in the same pass.
bool SocketSet::Contains(const zvSocket* socket) const {
    return std::find(members.begin(), members.end(), socket) != members.end();
}

// Walks the request line by line and picks out three headers; lines without a colon, such as the
// request line of a plain path or the blank line at the end, are passed over. The key is stored as
// soon as it is met, so it may be set even when the result is false.
bool WebSocket_ParseUpgrade(const uint8_t* bytes, int32_t length, std::string* key, std::string* failure) {
    // ProcessUpgrade compares this failure text to decide whether to dump the request, so the two
    // strings must change together.
    if (length < 4 || std::memcmp(bytes, "GET", 3) != 0) {
        *failure = "first packet isn't a HTTP request";
        return false;
    }
    bool upgrade = false, connection = false, haveKey = false;
    int32_t at = 0;
    while (at < length) {
        int32_t end = at;
        while (end < length && bytes[end] != '\r' && bytes[end] != '\n') ++end;
        const std::string line(reinterpret_cast<const char*>(bytes + at), static_cast<size_t>(end - at));
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const std::string name = line.substr(0, colon);
            // Skips the colon and the blank after it: in "Upgrade: websocket" the colon is at 7
            // and the value starts at 9. The bounds test keeps substr from throwing when the line
            // ends at the colon.
            const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
            if (name == "Upgrade") {
                // Compares the first nine characters, so further text after "websocket" is
                // accepted.
                if (value.compare(0, 9, "websocket") != 0 || value.size() < 9) {
                    *failure = "'Upgrade' is not 'websocket'";
                    return false;
                }
                upgrade = true;
            } else if (name == "Connection") {
                // Searches within the value because this header may be a list, as in "keep-alive,
                // Upgrade".
                if (value.find("Upgrade") == std::string::npos) {
                    *failure = "'Connection' does not contain 'Upgrade'";
                    return false;
                }
                connection = true;
            } else if (name == "Sec-WebSocket-Key") {
                *key = value;
                haveKey = true;
            }
        }
        // A line ends at CR, LF or CR LF.
        if (end < length && bytes[end] == '\r') ++end;
        if (end < length && bytes[end] == '\n') ++end;
        // Unless the end was reached, at least one line-end byte was consumed above, so the loop
        // always advances.
        at = end;
    }
    if (!haveKey) {
        *failure = "'Sec-WebSocket-Key' was not sent";
        return false;
    }
    if (!connection) {
        *failure = "'Connection' was not sent";
        return false;
    }
    if (!upgrade) {
        *failure = "'Upgrade' was not sent";
        return false;
    }
    return true;
}

zvServer::zvServer(bool isRaw) : raw(isRaw ? 1 : 0) { receiveBuffer.assign(65536, 0); }

zvServer::~zvServer() { delete listening; }

// Returns 0 when the server is ready, -1 for an unsupported type or a socket that can't be
// created, else the result of the failed bind or listen. On failures after the type check
// listening is null again, which turns Process into a no-op.
int zvServer::Open(int socketType, int listenPort, int maximum, bool debuggerLink) {
    type = socketType;
    maxClients = maximum;
    if (socketType == 2 || socketType >= 8 || socketType < 0) return -1;
    delete listening;
    listening = new zvSocket(socketType);
    // Must be set before Init, which reads it to choose the linger option.
    listening->debuggerLink = debuggerLink ? 1 : 0;
    listening->Init();
    if (listening->handle == SOCKET_INVALID) {
        DebugConsole->Output("Error: Can't open main server socket\n");
        delete listening;
        listening = nullptr;
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // A debugger server answers this machine only.
    address.sin_addr.s_addr = htonl(debuggerLink ? INADDR_LOOPBACK : INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(listenPort));
    int r = listening->Bind(address);
    if (r != 0) {
        DebugConsole->Output("cannot bind port ");
        delete listening;
        listening = nullptr;
        return r;
    }
    if (Socket_IsStreamType(socketType)) {
        r = listening->Listen(5);
        if (r != 0) {
            DebugConsole->Output("cannot listen on selected port");
            delete listening;
            listening = nullptr;
            return r;
        }
    } else {
        // Datagram servers have no accepted clients to hold buffers, so the one socket gets the
        // large one.
        listening->AllocReceiveBuffer(datagramBufferSize);
    }
    // Port 0 asks the system for a free port: the socket reports the one given.
    if (listenPort == 0) {
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        if (getsockname(listening->handle, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
            listenPort = ntohs(bound.sin_port);
    }
    listening->port = listenPort;
    // Clearing first gives the listening socket index 0, where ProcessStream polls it together
    // with the clients.
    clients.members.clear();
    clients.Add(listening);
    return 0;
}

// Call this after Open: the listening socket made there is not given the server's slot by Open
// itself.
void zvServer::SetSlot(int serverSlot) {
    slot = serverSlot;
    if (listening != nullptr) listening->slot = static_cast<uint32_t>(serverSlot);
}

void zvServer::Process() {
    if (listening == nullptr) return;
    if (Socket_IsStreamType(type)) {
        ProcessStream();
        return;
    }
    for (;;) {
        const int waiting = listening->Available();
        if (waiting <= 0) return;
        // Grows by one fixed step per datagram, for example from 65536 to 98304 bytes, and keeps
        // that size for later ones.
        if (static_cast<size_t>(waiting) > receiveBuffer.size()) receiveBuffer.resize(receiveBuffer.size() + 32768);
        int fromPort = 0;
        const int n = listening->RecvFrom(receiveBuffer.data(), static_cast<int>(receiveBuffer.size()), 0,
                                          listening->peerAddress, &fromPort);
        if (n < 0) return;
        // Port and address of the sender are stored on the shared socket before OnData, since the
        // next datagram overwrites them.
        listening->otherPort = fromPort;
        OnData(listening, receiveBuffer.data(), n, 0);
    }
}

// The 18 bytes are the 17 characters of the greeting and its terminating zero. A partial send
// counts as failure.
bool zvServer::SendGreeting(zvSocket* client, bool asWebSocket) {
    const uint8_t* greeting = reinterpret_cast<const uint8_t*>(SOCKET_GREETING);
    if (asWebSocket) {
        std::vector<uint8_t> frame;
        WebSocket_AppendFrame(frame, 2, greeting, 18, false);
        return client->Send(frame.data(), static_cast<int>(frame.size())) == static_cast<int>(frame.size());
    }
    return client->Send(greeting, 18) == 18;
}

void zvServer::ProcessStream() {
    SocketMutexHold hold;
    std::vector<pollfd> fds;
    // Runs parallel to fds, so order[i] owns fds[i]. Working from this copy lets clients join or
    // leave the set during the loop without disturbing it.
    std::vector<zvSocket*> order;
    for (zvSocket* member : clients.members) {
        if (member == nullptr || member->handle == SOCKET_INVALID) continue;
        fds.push_back({member->handle, POLLIN, 0});
        order.push_back(member);
    }
    if (fds.empty()) return;
    if (::poll(fds.data(), fds.size(), 0) < 0) {
        zvSocket_LogError(errno);
        return;
    }
    for (size_t i = 0; i < order.size(); ++i) {
        // Hang-ups and errors count as readable too, so that the read below meets the end of the
        // stream and the client is cleaned up.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        zvSocket* member = order[i];
        if (!clients.Contains(member)) continue;  // dropped meanwhile
        if (member == listening) {
            // Takes one connection per pass; others still waiting make the socket readable again
            // in the next poll.
            const int h = listening->Accept();
            if (h == SOCKET_INVALID) continue;
            zvSocket* client = new zvSocket(h, type, true);
            client->owningServer = this;
            client->acceptAddress = listening->acceptAddress;
            // Used before the client is counted or in the set, so closing and deleting it is
            // enough to undo the accept.
            auto refuse = [&] {
                client->GetPeerAddress();
                DebugConsole->Output("Client Refused: %s\n", client->peerAddress);
                if (client->Send(reinterpret_cast<const uint8_t*>("TW:BYE"), 6) < 6)
                    DebugConsole->Output("send error");
                client->Close();
                delete client;
            };
            if (clientCount >= maxClients) {
                refuse();
                continue;
            }
            // Stays -1 for debugger clients, which get no socket table entry and are deleted
            // directly instead of through FreeSocket.
            int clientSlot = -1;
            if (listening->debuggerLink) {
                client->debuggerLink = 1;
            } else {
                clientSlot = Socket_Allocate();
                if (clientSlot < 0) {
                    refuse();
                    continue;
                }
                SocketTableEntry* entry = Socket_Entry(clientSlot);
                entry->accepted = 1;
                entry->socket = client;
            }
            ++clientCount;
            clients.Add(client);
            // Fills peerAddress and otherPort, which the log line and the connect event below
            // read.
            client->GetPeerAddress();
            DebugConsole->Output("Client(%d) Connected: %s\n", clientSlot, client->peerAddress);
            client->port = listening->port;
            client->slot = static_cast<uint32_t>(clientSlot);
            client->framed = raw ? 0 : 1;
            if (!raw && type != eSocketType_ws) {
                // No connect event yet: OnData posts it once the client's reply has arrived.
                client->linkState = LINK_WAIT_REPLY;
                if (!SendGreeting(client, false)) {
                    clients.Remove(client);
                    DebugConsole->Output("send error");
                }
            }
            if (type == eSocketType_ws) {
                // Applies to raw and framed servers alike; ProcessUpgrade tells them apart after
                // the HTTP exchange.
                client->linkState = LINK_WAIT_UPGRADE;
            } else if (raw) {
                client->linkState = LINK_CONNECTED;
                Network_PostConnectEvent(slot, clientSlot, client->port, client->otherPort, client->peerAddress, true);
            }
            continue;
        }
        if (!member->ProcessStream(this)) {
            // A failed login or upgrade has already gone through DropClient, which removed,
            // counted off and freed the client, so member must not be touched here.
            if (!clients.Contains(member)) continue;  // dropped while reading
            DebugConsole->Output("Client(%d) Disconnected: %s\n", static_cast<int>(member->slot), member->peerAddress);
            --clientCount;
            clients.Remove(member);
            member->Close();
            // Kept because the state is overwritten next, while the hook and the event below
            // depend on how far the client had got.
            const uint32_t oldState = member->linkState;
            member->linkState = LINK_CLOSED;
            if (member->debuggerLink) {
                if (oldState == LINK_CONNECTED && g_networkHooks.debuggerDisconnected != nullptr)
                    g_networkHooks.debuggerDisconnected(member);
                delete member;
                continue;
            }
            // Copied out first because the event is posted after FreeSocket has given the client
            // up.
            const int clientPort = member->port;
            const int clientOtherPort = member->otherPort;
            const std::string address = member->peerAddress;
            const int clientSlot = FreeSocket(member);
            // A client still waiting for its handshake reply never had a connect event, so it gets
            // no disconnect event either.
            if (oldState > LINK_WAIT_REPLY && clientSlot >= 0)
                Network_PostConnectEvent(slot, clientSlot, clientPort, clientOtherPort, address.c_str(), false);
        }
    }
}

// Posts no disconnect event. The client is gone on return, so callers pass false upwards and stop
// using it.
void zvServer::DropClient(zvSocket* client) {
    RemoveClient(client);
    const uint32_t oldState = client->linkState;
    client->linkState = LINK_CLOSED;
    if (client->debuggerLink) {
        if (oldState == LINK_CONNECTED && g_networkHooks.debuggerDisconnected != nullptr)
            g_networkHooks.debuggerDisconnected(client);
        delete client;
    }
    else
        FreeSocket(client);
}

// The upgrade check comes first because until then even a debugger's or raw client's bytes are
// HTTP text. Datagrams skip the handshake and go straight to the socket's own OnData.
bool zvServer::OnData(zvSocket* client, const uint8_t* bytes, int32_t length, int messageType) {
    if (client->linkState == LINK_WAIT_UPGRADE) return ProcessUpgrade(client, bytes, length);
    if (client->debuggerLink) {
        // A debugger client's blocks go to the debugger only (no data events).
        if (client->linkState == LINK_CONNECTED) {
            if (length >= 8 && ReadU32(bytes) == DEBUG_PACKET_MAGIC && ReadU32(bytes + 4) == 44 &&
                g_networkHooks.debuggerPacket != nullptr)
                g_networkHooks.debuggerPacket(client, bytes, length);
            // The hook may have dropped the client, so membership is looked up again instead of
            // assuming true.
            return clients.Contains(client);
        }
    } else if (client->linkState == LINK_CONNECTED || !Socket_IsStreamType(type)) {
        client->OnData(length, bytes, messageType);
        return true;
    }
    if (client->linkState == LINK_WAIT_REPLY) {
        // The reply must be at least 12 bytes and start with word A, word B and 16; it is answered
        // with word C, word D and 12. Anything else in this state drops the client.
        if (length >= 12 && ReadU32(bytes) == HANDSHAKE_WORD_A && ReadU32(bytes + 4) == HANDSHAKE_WORD_B &&
            ReadU32(bytes + 8) == 16) {
            uint8_t answer[12];
            WriteU32(answer, HANDSHAKE_WORD_C);
            WriteU32(answer + 4, HANDSHAKE_WORD_D);
            WriteU32(answer + 8, 12);
            if (type == eSocketType_ws) {
                std::vector<uint8_t> frame;
                WebSocket_AppendFrame(frame, 2, answer, 12, false);
                client->Send(frame.data(), static_cast<int>(frame.size()));
            } else {
                client->Send(answer, 12);
            }
            // Set before the hook or event, so the client already counts as connected when they
            // run.
            client->linkState = LINK_CONNECTED;
            if (client->debuggerLink) {
                if (g_networkHooks.debuggerConnected != nullptr) g_networkHooks.debuggerConnected(client);
                return clients.Contains(client);
            }
            Network_PostConnectEvent(slot, static_cast<int>(client->slot), client->port, client->otherPort,
                                     client->peerAddress, true);
            return true;
        }
        DebugConsole->Output("ERROR: login failed\n");
        DropClient(client);
        return false;
    }
    // In the remaining states the bytes are ignored and the client is kept.
    return true;
}

// Answers the HTTP request and moves the client on: raw servers are connected at once, framed ones
// send the greeting as a WebSocket frame and wait for the reply. Returns false when the client has
// been freed.
bool zvServer::ProcessUpgrade(zvSocket* client, const uint8_t* bytes, int32_t length) {
    std::string key, failure;
    if (!WebSocket_ParseUpgrade(bytes, length, &key, &failure)) {
        DebugConsole->Output("Socket(%d): WS handshake failed (%s).\n", static_cast<int>(client->slot),
                             failure.c_str());
        if (failure == "first packet isn't a HTTP request") {
            std::string dump = "Request data:";
            char part[8];
            for (int32_t i = 0; i < length; ++i) {
                // Control bytes are shown as two hex digits, so a line feed appears as 0a and a
                // letter as itself.
                if (bytes[i] >= 32)
                    std::snprintf(part, sizeof part, " %c", bytes[i]);
                else
                    std::snprintf(part, sizeof part, " %02x", bytes[i]);
                dump += part;
            }
            DebugConsole->Output("%s\n", dump.c_str());
        }
        DropClient(client);
        return false;
    }
    const std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: " +
                              WebSocket_AcceptKey(key) + "\r\n\r\n";
    client->Send(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<int>(reply.size()));
    DebugConsole->Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n",
                         static_cast<int>(client->slot));
    if (raw) {
        client->linkState = LINK_CONNECTED;
        Network_PostConnectEvent(slot, static_cast<int>(client->slot), client->port, client->otherPort,
                                 client->peerAddress, true);
    } else {
        client->linkState = LINK_WAIT_REPLY;
        SendGreeting(client, true);
    }
    return true;
}

// Counts down only when the socket was in the set, so a second call for the same client doesn't
// lower clientCount again.
bool zvServer::RemoveClient(zvSocket* socket) {
    if (!clients.Remove(socket)) return false;
    --clientCount;
    return true;
}
