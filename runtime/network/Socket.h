// The socket record of the network layer and its thin operations over POSIX
// sockets (IPv4 only): handle creation and options, bind with a retry,
// listen, accept, connect with a time-out, raw send and receive, datagrams to
// a host or to the broadcast address, name resolution, and the log lines of
// socket errors. Script sockets, the clients a server accepts and a server's
// listening socket are all zvSocket records. Framing, the handshake and the
// receive path built on these operations are in network/Packet.cpp.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class WebSocketClient;
struct WebSocketURL;
class zvServer;

enum eSocketType : int32_t {
    eSocketType_tcp = 0,
    eSocketType_udp = 1,
    eSocketType_bluetooth = 2,
    eSocketType_ws = 6,
    eSocketType_wss = 7,
};
inline bool Socket_IsStreamType(int type) { return type == 0 || type == 3 || type == 6 || type == 7; }
inline bool Socket_IsDatagramType(int type) { return type == 1 || type == 4 || type == 5; }
inline bool Socket_IsWebSocketType(int type) { return type == 6 || type == 7; }

constexpr int SOCKET_INVALID = -1;

// Link states of a socket a server accepted.
enum SocketLinkState : uint32_t {
    LINK_NONE = 0,
    LINK_WAIT_REPLY = 1,    // greeting sent, waiting for the handshake reply
    LINK_CONNECTED = 2,
    LINK_CLOSED = 3,
    LINK_WAIT_UPGRADE = 4,  // WebSocket server: waiting for the upgrade request
};

// Process-wide settings of the network layer.
struct NetworkSettings {
    // How long a connect, a WebSocket connect and each handshake step may take
    // (read by the WebSocket client threads too).
    std::atomic<int32_t> connectTimeoutMs{50000};
    // Where broadcasts go (tests use the loopback broadcast 127.255.255.255).
    std::string broadcastAddress = "255.255.255.255";
    // Largest packet or WebSocket message a peer may announce; past it the
    // connection is closed with a console line.
    std::atomic<int64_t> maxMessageBytes{int64_t{64} * 1024 * 1024};
    // A CA file for wss certificate checks; empty: the system's CAs.
    std::string caFile;
    // "-networkdebug": hex dumps of every packet sent and received.
    bool debugDump = false;
};
NetworkSettings& Network_Settings();
// Set by network_set_config 1 and for the duration of the async connects.
extern uint8_t g_network_async_connect;

// Bytes of an incomplete packet or frame kept until the rest arrives. Grows
// to the needed size; never shrinks.
struct PendingBytes {
    std::vector<uint8_t> data;
    int32_t held = 0;
    // Keeps count bytes (they may lie inside the store already).
    void Store(const uint8_t* bytes, int32_t count);
};

class zvSocket {
public:
    explicit zvSocket(int type);
    // Around a handle accept gave; with a 4096-byte receive buffer when asked.
    zvSocket(int handle, int type, bool withBuffer);
    ~zvSocket();
    zvSocket(const zvSocket&) = delete;
    zvSocket& operator=(const zvSocket&) = delete;

    void AllocReceiveBuffer(int32_t size);
    // A UDP handle for type 1, a TCP handle otherwise. False when none was made.
    bool CreateHandle();
    // Creates and configures the handle of a listening socket: 0 or an error.
    int Init();
    int Bind(const sockaddr_in& address);
    int Listen(int backlog);
    int Accept();
    int Connect(const char* host, int port);
    // 0 pending, -1 failed, 1 connected.
    int CheckConnected();
    int Available();
    int Recv(uint8_t* buffer, int size, int flags);
    // Also stores the sender's dotted address and port in *address / *port.
    int RecvFrom(uint8_t* buffer, int size, int flags, char* address, int* port);
    int Send(const uint8_t* bytes, int length);
    int SendTo(const char* host, int port, const uint8_t* bytes, int length);
    int Broadcast(int port, const uint8_t* bytes, int length);
    int SetTimeouts(uint32_t receiveMs, uint32_t sendMs);
    int AvoidTimeWait();
    void Close();
    int GetPeerAddress();

    // ---- framing, handshake and receiving (network/Packet.cpp) ----
    int ConnectWrap(const char* hostOrUrl, int port, bool framedArg);
    // 0 failed, 1 in progress, 2 done.
    int ProcessTWSHandshake();
    // 0 mismatch or error, 1 not yet, 2 read.
    int ReadExact(uint8_t* buffer, int n);
    void ProcessConnect();
    bool ProcessStream(zvServer* server);
    void ProcessDatagrams();
    // bytes null: the receive buffer. messageType 0: none.
    void OnData(int32_t length, const uint8_t* bytes, int messageType);
    int SendPacket(const uint8_t* bytes, int length);
    int SendUDP(const char* host, int port, const uint8_t* bytes, int length, bool framedSend);
    int SendWebSocket(const uint8_t* bytes, int length, bool framedSend, bool text);
    // Decodes the WebSocket frames in [*begin, end) (pending frame bytes
    // already in front): true with one message, *begin behind its frame. An
    // incomplete frame goes to the pending frame bytes and gives false.
    bool DecodeWebSocketFrames(uint8_t** begin, uint8_t* end, const uint8_t** message, int64_t* length,
                               bool* text);
    // The client of a WebSocket socket connects (after its own TCP connect).
    void StartWebSocketClient();
    // Cuts bytes into packets (pending bytes first) and delivers each. False
    // when the server dropped (and freed) this socket meanwhile.
    bool CutPackets(const uint8_t* bytes, int64_t count, zvServer* server, int messageType);
    // Frees the WebSocket client and clears the connecting flags.
    void DropWebSocketClient();
    // Set when a peer broke a limit or closed its WebSocket: the owner closes
    // the connection.
    bool overLimit = false;
    bool peerClosed = false;

    int handle = SOCKET_INVALID;
    int broadcastHandle = SOCKET_INVALID;
    int type = 0;
    int ioFlags = 0;
    sockaddr_in acceptAddress{};
    uint32_t linkState = LINK_NONE;
    uint8_t debuggerLink = 0;
    uint8_t connecting = 0;
    uint8_t webSocketConnecting = 0;
    uint8_t framed = 0;
    uint8_t handshakeEnabled = 0;
    uint8_t handshakeRunning = 0;
    uint8_t reliableDatagrams = 0;
    int32_t handshakeStep = 0;
    int64_t handshakeStart = 0;
    int64_t connectStart = 0;
    std::vector<uint8_t> receiveBuffer;
    std::vector<uint8_t> sendBuffer;
    std::vector<uint8_t> deliveryBuffer;
    PendingBytes pendingStream;
    PendingBytes pendingFrame;
    uint32_t slot = 0;
    char peerAddress[64] = {};
    int32_t port = 0;
    int32_t otherPort = 0;
    uint32_t receiveTimeout = 120;
    uint32_t sendTimeout = 120;
    std::string webSocketProtocol;
    WebSocketURL* webSocketUrl = nullptr;
    WebSocketClient* webSocketClient = nullptr;
    zvServer* owningServer = nullptr;
    std::vector<uint8_t> messageBuffer;
    int64_t messageFill = 0;
    uint8_t messageText = 0;
};

// Logs the line of a socket error code (the errno values the table knows);
// others log nothing.
void zvSocket_LogError(int error);
// The Winsock-style code of an errno value (the code itself when unknown).
int zvSocket_ErrorCode(int error);
// The name and text of a code of the table, or null.
const char* zvSocket_ErrorName(int code);
const char* zvSocket_ErrorText(int code);

// "localhost" (exactly) is 127.0.0.1, dotted text is read as it is, anything
// else goes to the resolver (IPv4 only). False when it does not resolve.
bool zvSocket_Resolve(const char* host, sockaddr_in* out);
// The resolved address as dotted text, or "" when it does not resolve.
std::string zvSocket_ResolveToText(const char* host);
// How often the system resolver was asked (tests).
int zvSocket_ResolverCalls();
// The dotted text of an IPv4 address (written whole, up to 15 characters).
void zvSocket_FormatAddress(uint32_t networkOrder, char* out, size_t size);

// 2 when the machine has a network interface that is up besides loopback.
int Network_GetConnectionState();

// Every send and receive logs "WRI : " / "RCV : " and a hex dump with
// -networkdebug.
void Network_HexDump(const uint8_t* bytes, int length);
