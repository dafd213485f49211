// Servers: a listening socket for TCP or WebSocket clients, or a UDP socket
// receiving datagrams. Every accepted client is a zvSocket with a socket
// table slot of its own. Framed servers run the handshake with each client,
// WebSocket servers first answer the HTTP upgrade, raw servers do neither.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "network/Socket.h"

// The identification values of the connection handshake.
constexpr char SOCKET_GREETING[18] = "TW:SOCKETGREETING";
constexpr uint32_t HANDSHAKE_WORD_A = 0x54574853u;
constexpr uint32_t HANDSHAKE_WORD_B = 0x00010001u;
constexpr uint32_t HANDSHAKE_WORD_C = 0x5457434Fu;
constexpr uint32_t HANDSHAKE_WORD_D = 0x00010002u;
constexpr uint32_t PACKET_MAGIC = 0xDEADC0DEu;
constexpr uint32_t DEBUG_PACKET_MAGIC = 0xBE11C0DEu;
constexpr int SERVER_MAX_CLIENTS = 1014;

// The listening socket and the clients, in accept order with holes.
struct SocketSet {
    std::vector<zvSocket*> members;
    void Add(zvSocket* socket);
    bool Remove(zvSocket* socket);
    bool Contains(const zvSocket* socket) const;
};

class zvServer {
public:
    explicit zvServer(bool raw);
    ~zvServer();
    zvServer(const zvServer&) = delete;
    zvServer& operator=(const zvServer&) = delete;

    int Open(int type, int port, int maxClients, bool debuggerLink);
    void SetSlot(int slot);
    void Process();
    void ProcessStream();
    // Both return false when the client was dropped (and freed).
    bool OnData(zvSocket* client, const uint8_t* bytes, int32_t length, int messageType);
    bool ProcessUpgrade(zvSocket* client, const uint8_t* bytes, int32_t length);
    bool RemoveClient(zvSocket* socket);

    zvSocket* listening = nullptr;
    SocketSet clients;
    std::vector<uint8_t> receiveBuffer;
    int32_t datagramBufferSize = 131072;
    int32_t slot = -1;
    uint8_t raw = 0;
    int type = 0;
    int32_t maxClients = SERVER_MAX_CLIENTS;
    int32_t clientCount = 0;

private:
    // Drops a client that failed its login or upgrade: out of the set,
    // counted off, freed with its slot.
    void DropClient(zvSocket* client);
    bool SendGreeting(zvSocket* client, bool asWebSocket);
};

// Parses an upgrade request: the Sec-WebSocket-Key, or false with the reason.
bool WebSocket_ParseUpgrade(const uint8_t* bytes, int32_t length, std::string* key, std::string* failure);
