/*
 * Keeps the table of network slots and carries out the network calls that scripts make with slot
 * numbers. A slot in use holds either a socket or a server, and ReleaseEntry is the one place that
 * takes both kinds apart. Network_Poll drives connects, servers, received data and the reliable
 * datagram timers, while the Post functions turn results into maps and queue them as asynchronous
 * events. The table is guarded by the SocketMutex, which has to be recursive because functions
 * that hold it call others that take it again.
 */
#include "network/Network.h"

#include <arpa/inet.h>

#include <cstring>

#include "core/Console.h"
#include "core/Error.h"
#include "network/Async_Events.h"
#include "network/HTTP.h"
#include "network/Network_Hooks.h"
#include "network/Rely.h"
#include "network/Server.h"
#include "network/Socket.h"
#include "network/WebSocket.h"
#include "platform/Thread.h"

namespace {

// The index is the id that callers get. An entry owns its socket or server.
SocketTableEntry g_table[SOCKET_TABLE_SIZE];

Mutex& SocketMutex() {
    // Made on first use, so static initialisation order does not matter, and never deleted, so
    // code that runs during process exit can still lock it.
    static Mutex* mutex = new Mutex("SocketMutex");
    return *mutex;
}

// The socket of a slot: the entry's socket or a server's listening socket.
zvSocket* SlotSocket(int slot) {
    SocketTableEntry* e = Socket_Entry(slot);
    if (e == nullptr || !e->inUse) return nullptr;
    if (e->socket != nullptr) return e->socket;
    if (e->server != nullptr) return e->server->listening;
    // Reached for a slot that Socket_Allocate has reserved but that has not been filled yet.
    return nullptr;
}

// The caller holds the SocketMutex. Releasing a server also frees the slots of its accepted
// clients; releasing a free slot does nothing.
void ReleaseEntry(int slot) {
    SocketTableEntry& e = g_table[slot];
    if (!e.inUse) return;
    // Cleared before the teardown, so the loops below pass over this entry and a nested release of
    // the same slot returns at the check above.
    e.inUse = 0;
    if (e.server != nullptr) {
        zvServer* server = e.server;
        for (SocketTableEntry& other : g_table) {
            // RemoveClient comes last in the condition because it changes the server's client
            // list; its true result picks out the clients of this server, and those of other
            // servers stay.
            if (other.inUse && other.accepted && other.socket != nullptr && server->RemoveClient(other.socket)) {
                const int clientSlot = static_cast<int>(&other - g_table);
                delete other.socket;
                other = SocketTableEntry{};
                Rely_ForgetSlot(clientSlot);
            }
        }
        // Deleted after the loop, which still calls RemoveClient on it.
        delete server;
    } else if (e.socket != nullptr) {
        zvSocket* socket = e.socket;
        // Each server is told to drop the socket before it is deleted, so that none keeps a
        // pointer to freed memory.
        for (SocketTableEntry& other : g_table)
            if (other.inUse && other.server != nullptr) other.server->RemoveClient(socket);
        socket->Close();
        socket->linkState = LINK_CLOSED;
        delete socket;
    }
    e = SocketTableEntry{};
    Rely_ForgetSlot(slot);
}

// The map is built between the lock and unlock hooks. Without a mapFromPairs hook the event is
// still posted, with map -1. A buffer id of 0 or more selects the event that carries the buffer
// along with the map.
void PostMap(const NetworkMapPair* pairs, int count, int32_t buffer) {
    int32_t map = -1;
    if (g_networkHooks.lockMaps != nullptr) g_networkHooks.lockMaps();
    if (g_networkHooks.mapFromPairs != nullptr) map = g_networkHooks.mapFromPairs(pairs, count);
    if (g_networkHooks.unlockMaps != nullptr) g_networkHooks.unlockMaps();
    if (buffer >= 0)
        Async_PostMapBufferEvent(map, buffer, 68);
    else
        Async_PostMapEvent(map, 68);
}

}  // namespace

// The entry may be a free one, so callers check inUse themselves.
SocketTableEntry* Socket_Entry(int slot) {
    if (slot < 0 || slot >= SOCKET_TABLE_SIZE) return nullptr;
    return &g_table[slot];
}

void SocketMutex_Lock() { SocketMutex().Lock(); }
void SocketMutex_Unlock() { SocketMutex().Unlock(); }

// Returns the lowest free slot, or -1 when the table is full. The slot is marked before the lock
// is released, so two threads cannot get the same one. Freed numbers are handed out again.
int Socket_Allocate() {
    SocketMutexHold hold;
    for (int i = 0; i < SOCKET_TABLE_SIZE; ++i) {
        if (!g_table[i].inUse) {
            g_table[i] = SocketTableEntry{};
            g_table[i].inUse = 1;
            return i;
        }
    }
    return -1;
}

void FreeSocket(int slot) {
    if (slot < 0 || slot >= SOCKET_TABLE_SIZE) {
        DebugConsole->Output("FreeSocket: Specified socket %d invalid\n", slot);
        return;
    }
    SocketMutexHold hold;
    ReleaseEntry(slot);
}

// Compares only the entries' own sockets, so a server's listening socket is not found here.
// Returns the slot that was released, or -1.
int FreeSocket(zvSocket* socket) {
    SocketMutexHold hold;
    for (int i = 0; i < SOCKET_TABLE_SIZE; ++i) {
        if (g_table[i].inUse && g_table[i].socket == socket) {
            ReleaseEntry(i);
            return i;
        }
    }
    return -1;
}

void Network_InitTable() {
    SocketMutexHold hold;
    // A table registered again (a restart) closes what it still held.
    for (int i = 0; i < SOCKET_TABLE_SIZE; ++i) ReleaseEntry(i);
}

void Network_Poll() {
    SocketMutexHold hold;
    for (int i = 0; i < SOCKET_TABLE_SIZE; ++i) {
        SocketTableEntry& e = g_table[i];
        if (!e.inUse) continue;
        // Runs before the connecting flags are read below, so a connect that completes here can
        // have its data handled in the same pass.
        if (e.socket != nullptr) e.socket->ProcessConnect();
        if (e.server != nullptr) {
            e.server->Process();
            continue;
        }
        zvSocket* s = e.socket;
        // Accepted sockets are left out, and so are those still connecting or shaking hands: their
        // buffered bytes are not treated as data in this pass.
        if (s == nullptr || e.accepted || s->connecting || s->webSocketConnecting || s->handshakeRunning) continue;
        if (s->receiveBuffer.empty()) continue;
        if (Socket_IsStreamType(s->type)) {
            s->ProcessStream(nullptr);
            if (s->overLimit) {
                // The peer announced more than may be held: the connection ends.
                s->DropWebSocketClient();
                // Only the connection ends; the socket object and its slot stay until they are
                // freed. The flag and the held count are reset so that the next poll does not end
                // it again.
                s->Close();
                s->overLimit = false;
                s->pendingStream.held = 0;
            }
        } else if (Socket_IsDatagramType(s->type)) {
            s->ProcessDatagrams();
        }
    }
    // Once per pass, after all slots, still under the lock.
    Rely_Timers();
}

// Serves the servers alone: data of client sockets and the reliable datagram timers wait for
// Network_Poll.
void Network_ProcessServers() {
    SocketMutexHold hold;
    for (SocketTableEntry& e : g_table)
        if (e.inUse && e.server != nullptr) e.server->Process();
}

void Network_Shutdown() {
    for (int i = 0; i < SOCKET_TABLE_SIZE; ++i) {
        // Taken anew for each slot, so other threads can get the lock in between.
        SocketMutexHold hold;
        ReleaseEntry(i);
    }
    {
        SocketMutexHold hold;
        // Comes after the releases, since ReleaseEntry still calls Rely_ForgetSlot.
        Rely_Reset();
    }
    // Called without the SocketMutex because it joins the request threads; a thread waiting for
    // that mutex could otherwise never end.
    HTTP_Shutdown();
}

// ---- events ----

void Network_PostConnectEvent(int serverSlot, int clientSlot, int port, int otherPort, const char* ip,
                              bool connected) {
    // Type 1 reports a connect, type 2 a disconnect. Number pairs have a null text, so a null ip
    // becomes an empty text and the entry keeps its text form.
    const NetworkMapPair pairs[] = {
        {"type", connected ? 1.0 : 2.0, nullptr},
        {"id", static_cast<double>(serverSlot), nullptr},
        {"socket", static_cast<double>(clientSlot), nullptr},
        {"port", static_cast<double>(port), nullptr},
        {"other_port", static_cast<double>(otherPort), nullptr},
        {"ip", 0.0, ip != nullptr ? ip : ""},
    };
    PostMap(pairs, 6, -1);
}

void Network_PostDataEvent(int slot, const uint8_t* bytes, int32_t length, int messageType) {
    // Held until the map is built, because ip points into the socket, which another thread could
    // otherwise free.
    SocketMutexHold hold;
    zvSocket* s = SlotSocket(slot);
    const char* ip = s != nullptr ? s->peerAddress : "";
    const double port = s != nullptr ? s->port : 0;
    const int32_t buffer =
        g_networkHooks.newBufferFromBytes != nullptr ? g_networkHooks.newBufferFromBytes(bytes, length) : -1;
    const NetworkMapPair pairs[] = {
        {"type", 3.0, nullptr},
        {"id", static_cast<double>(slot), nullptr},
        {"buffer", static_cast<double>(buffer), nullptr},
        {"size", static_cast<double>(length), nullptr},
        {"ip", 0.0, ip},
        {"port", port, nullptr},
        {"message_type", static_cast<double>(messageType), nullptr},
    };
    // message_type stands last in the array, so a count of 6 leaves it out when messageType is 0.
    PostMap(pairs, messageType != 0 ? 7 : 6, buffer);
}

// Takes no lock itself, so the caller has to hold the SocketMutex while the table and the peer
// address are read. Both "socket" and "id" carry the same slot.
void Network_PostConnectResultEvent(int slot, bool succeeded) {
    zvSocket* s = SlotSocket(slot);
    const NetworkMapPair pairs[] = {
        {"type", 4.0, nullptr},
        {"socket", static_cast<double>(slot), nullptr},
        {"id", static_cast<double>(slot), nullptr},
        {"succeeded", succeeded ? 1.0 : 0.0, nullptr},
        {"ip", 0.0, s != nullptr ? s->peerAddress : ""},
        {"port", s != nullptr ? static_cast<double>(s->port) : 0.0, nullptr},
    };
    PostMap(pairs, 6, -1);
}

// ---- builtin back ends ----

double Network_CreateSocket(int type) {
    if (type == eSocketType_bluetooth) {
        Error_Raise("Error: Bluetooth not yet implemented");
        return -1;
    }
    // Bluetooth is tested first and raises an error; an unknown type just returns -1.
    if (type < 0 || type > 7) return -1;
    SocketMutexHold hold;
    const int slot = Socket_Allocate();
    if (slot < 0) {
        Error_Raise("Cannot allocate any more sockets");
        return -1;
    }
    zvSocket* s = new zvSocket(type);
    s->slot = static_cast<uint32_t>(slot);
    s->AllocReceiveBuffer(65536);
    // Other types have no handle made here; Network_CreateSocketExt adds one if it is still
    // invalid.
    if (Socket_IsDatagramType(type)) s->CreateHandle();
    // From here the table owns the socket, and ReleaseEntry deletes it.
    g_table[slot].socket = s;
    return slot;
}

double Network_CreateSocketExt(int type, int port) {
    // Held across creation and bind, so no other thread can use the slot before its port is bound.
    SocketMutexHold hold;
    const double created = Network_CreateSocket(type);
    if (created < 0) return -1;
    const int slot = static_cast<int>(created);
    zvSocket* s = g_table[slot].socket;
    if (s->handle == SOCKET_INVALID) s->CreateHandle();
    // Type 3 returns unbound, and its port argument is not used.
    if (type == 3) return slot;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (s->handle == SOCKET_INVALID || s->Bind(address) != 0) {
        // Deletes the socket and gives the slot back, so a failed bind leaves nothing behind.
        FreeSocket(slot);
        return -1;
    }
    return slot;
}

// The arguments are checked before a slot is allocated, so those failures need no cleanup.
double Network_CreateServer(int type, int port, int maxClients, bool raw) {
    SocketMutexHold hold;
    if (maxClients >= SERVER_MAX_CLIENTS + 1) {
        Error_Raise("Maximum number of clients for server must be less than %d on this platform", SERVER_MAX_CLIENTS);
        return -1;
    }
    if (maxClients <= 0) {
        Error_Raise("Maximum number of clients for server cannot be less than 1");
        return -1;
    }
    if (type == eSocketType_bluetooth) {
        Error_Raise("Error: Bluetooth not yet implemented");
        return -1;
    }
    if (type == eSocketType_wss) {
        Error_Raise("Error: WSS not yet implemented");
        return -1;
    }
    const int slot = Socket_Allocate();
    if (slot < 0) {
        Error_Raise("Cannot allocate anymore sockets");
        return -1;
    }
    zvServer* server = new zvServer(raw);
    // Stored before Open, so that FreeSocket finds the server and deletes it when Open fails.
    g_table[slot].server = server;
    if (server->Open(type, port, maxClients, false) != 0) {
        FreeSocket(slot);
        return -1;
    }
    server->SetSlot(slot);
    return slot;
}

double Network_Connect(int slot, const char* hostOrUrl, int port, bool raw, bool async) {
    if (slot < 0) {
        Error_Raise("Illegal socket index");
        return -1;
    }
    SocketMutexHold hold;
    SocketTableEntry* e = Socket_Entry(slot);
    if (e == nullptr || !e->inUse || e->socket == nullptr || e->server != nullptr) return -1;
    zvSocket* s = e->socket;
    // The global flag is overridden for this one connect and then restored, under the lock. With
    // async false it keeps its value, so a connect can still be asynchronous through configuration
    // parameter 1.
    const uint8_t asyncBefore = g_network_async_connect;
    if (async) g_network_async_connect = 1;
    int r;
    // WebSocket types take this path even when raw is set; the last argument then is false.
    if (!raw || Socket_IsWebSocketType(s->type)) {
        r = s->ConnectWrap(hostOrUrl, port, !raw);
    } else {
        s->framed = 0;
        s->handshakeEnabled = 0;
        r = s->Connect(hostOrUrl, port);
    }
    g_network_async_connect = asyncBefore;
    // An asynchronous call returns the slot once the connect has started; otherwise the socket's
    // own result is passed on.
    if (async) return r < 0 ? -1 : slot;
    return r;
}

double Network_SendPacket(int slot, const uint8_t* bytes, int size) {
    SocketMutexHold hold;
    zvSocket* s = SlotSocket(slot);
    if (s == nullptr) return -1;
    if (Socket_IsWebSocketType(s->type)) return s->SendWebSocket(bytes, size, true, false);
    return s->SendPacket(bytes, size);
}

// Bit 1 is the binary option and bit 2 the text option. On a WebSocket only bit 2 is looked at:
// options 2 passes true, 0 and 1 pass false. Other types reject both bits, and with options 3 the
// binary error is the one raised.
double Network_SendRaw(int slot, const uint8_t* bytes, int size, int options) {
    SocketMutexHold hold;
    zvSocket* s = SlotSocket(slot);
    if (s == nullptr) return -1;
    if (Socket_IsWebSocketType(s->type)) return s->SendWebSocket(bytes, size, false, (options & 2) != 0);
    if (options & 1) {
        Error_Raise("network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
        return -1;
    }
    if (options & 2) {
        Error_Raise("network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket");
        return -1;
    }
    return s->Send(bytes, size);
}

double Network_SendBroadcast(int slot, int port, const uint8_t* bytes, int size) {
    SocketMutexHold hold;
    zvSocket* s = SlotSocket(slot);
    if (s == nullptr) return -1;
    const int r = s->Broadcast(port, bytes, size);
    // Success reports the size asked for, not the value Broadcast returned; a negative result goes
    // through unchanged.
    return r < 0 ? r : size;
}

double Network_SendUDP(int slot, const char* host, int port, const uint8_t* bytes, int size, bool framed) {
    SocketMutexHold hold;
    SocketTableEntry* e = Socket_Entry(slot);
    if (e == nullptr || !e->inUse) return -1;
    if (e->socket != nullptr) {
        // Reliable delivery needs both a framed send and the flag set by configuration parameter
        // 2; an unframed send on the same socket goes straight out.
        if (framed && e->socket->reliableDatagrams) return Rely_Send(slot, host, port, bytes, size);
        return e->socket->SendUDP(host, port, bytes, size, framed);
    }
    if (e->server != nullptr && e->server->listening != nullptr)
        return e->server->listening->SendUDP(host, port, bytes, size, framed);
    return -1;
}

// Uses no slot, so the SocketMutex is not taken here for the length of a name lookup.
std::string Network_Resolve(const char* host) { return zvSocket_ResolveToText(host); }

void Network_Destroy(int slot) { FreeSocket(slot); }

double Network_SetTimeout(int slot, uint32_t readMs, uint32_t writeMs) {
    SocketMutexHold hold;
    zvSocket* s = SlotSocket(slot);
    return s != nullptr ? s->SetTimeouts(readMs, writeMs) : 0;
}

// The meaning of value depends on the parameter: milliseconds for 0, a switch for 1, a slot for 2
// to 5. The entry looked up first is not used for 0 and 1.
double Network_SetConfig(int parameter, double value, const char* text, bool textGiven) {
    SocketMutexHold hold;
    const int slot = static_cast<int>(value);
    SocketTableEntry* e = Socket_Entry(slot);
    const bool usable = e != nullptr && e->inUse;
    switch (parameter) {
        case 0: Network_Settings().connectTimeoutMs = static_cast<int32_t>(value); return 0;
        // Anything above 0.5 switches it on: 1.0 gives 1, while 0.5 gives 0.
        case 1: g_network_async_connect = value > 0.5 ? 1 : 0; return 0;
        case 2:
        case 3:
            if (!usable) return 0;
            if (e->server != nullptr) {
                Error_Raise(parameter == 2 ? "unable to enable reliable UDP on a server it must be a socket"
                                           : "unable to disable reliable UDP on a server it must be a socket");
                return 0;
            }
            if (e->socket != nullptr) e->socket->reliableDatagrams = parameter == 2 ? 1 : 0;
            return 0;
        case 4: {
            // SlotSocket also yields a listening socket, so unlike 2, 3 and 5 this parameter works
            // on a server.
            zvSocket* s = usable ? SlotSocket(slot) : nullptr;
            return s != nullptr ? s->AvoidTimeWait() : 0;
        }
        case 5:
            // A slot not in use returns 0 before the text is looked at; an invalid text for a
            // socket raises an error and returns -1.
            if (!usable) return 0;
            if (e->server != nullptr) {
                Error_Raise("unable to set WS Protocol on a server it must be a socket");
                return 0;
            }
            // The text goes into a request header: only a protocol token list is taken.
            if (!textGiven || !WebSocket_ValidProtocol(text)) {
                Error_Raise("network_set_config : invalid WebSocket protocol");
                return -1;
            }
            if (e->socket != nullptr) e->socket->webSocketProtocol = text;
            return 0;
        default: Error_Raise("network_set_config : unknown parameter"); return -1;
    }
}
