// The socket table (1024 slots that scripts hold as socket ids), its lock
// "SocketMutex", the per-frame poll that drives every socket and server, the
// networking event (Other event 68) and the back ends of the network_
// builtins. Everything here runs on the main thread under "SocketMutex".
#pragma once
#include <cstdint>
#include <string>

class zvSocket;
class zvServer;

constexpr int SOCKET_TABLE_SIZE = 1024;

struct SocketTableEntry {
    uint8_t inUse = 0;
    uint8_t accepted = 0;
    zvSocket* socket = nullptr;
    zvServer* server = nullptr;
};
// The entry of a slot, or null outside 0..1023.
SocketTableEntry* Socket_Entry(int slot);

void SocketMutex_Lock();
void SocketMutex_Unlock();
struct SocketMutexHold {
    SocketMutexHold() { SocketMutex_Lock(); }
    ~SocketMutexHold() { SocketMutex_Unlock(); }
    SocketMutexHold(const SocketMutexHold&) = delete;
    SocketMutexHold& operator=(const SocketMutexHold&) = delete;
};

// The lowest free slot, now in use; -1 when all are taken.
int Socket_Allocate();
void FreeSocket(int slot);
// Frees the slot that holds the socket; its slot or -1.
int FreeSocket(zvSocket* socket);
// Empties the table (start-up), closing whatever it still held.
void Network_InitTable();

// Once a frame: connects, servers, reads, then the reliable-datagram timers.
void Network_Poll();
// Services every server once (inside blocking connects).
void Network_ProcessServers();
// Releases every slot and stops every HTTP request (shutdown).
void Network_Shutdown();

// The networking events.
void Network_PostConnectEvent(int serverSlot, int clientSlot, int port, int otherPort, const char* ip,
                              bool connected);
void Network_PostDataEvent(int slot, const uint8_t* bytes, int32_t length, int messageType);
void Network_PostConnectResultEvent(int slot, bool succeeded);

// ---- builtin back ends: results as the builtins give them; script errors
// are raised through Error_Raise ----
double Network_CreateSocket(int type);
double Network_CreateSocketExt(int type, int port);
double Network_CreateServer(int type, int port, int maxClients, bool raw);
// kind: 0 network_connect, 1 network_connect_raw.
double Network_Connect(int slot, const char* hostOrUrl, int port, bool raw, bool async);
double Network_SendPacket(int slot, const uint8_t* bytes, int size);
// options: bit 0 binary, bit 1 text (already checked).
double Network_SendRaw(int slot, const uint8_t* bytes, int size, int options);
double Network_SendBroadcast(int slot, int port, const uint8_t* bytes, int size);
double Network_SendUDP(int slot, const char* host, int port, const uint8_t* bytes, int size, bool framed);
std::string Network_Resolve(const char* host);
void Network_Destroy(int slot);
double Network_SetTimeout(int slot, uint32_t readMs, uint32_t writeMs);
// parameter and its values (the protocol text for 5).
double Network_SetConfig(int parameter, double value, const char* text, bool textGiven);
