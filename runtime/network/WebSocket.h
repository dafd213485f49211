// WebSockets (RFC 6455): the URL parser, the frame builder and header
// reader, the accept key of the upgrade, and the client that script sockets
// of types 6 and 7 hand their connection to. The client runs the connection
// on a thread of its own (TCP, TLS for wss through OpenSSL, the upgrade,
// then frames both ways) and exchanges whole messages with the socket
// through a send queue and a queue of received messages.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct WebSocketURL {
    int32_t secure = 0;
    std::string host;
    int32_t port = 0;
    std::string path;
};

// Parses a ws or wss URL; null (with *error set to "Invalid WebSocket URL
// '<text>'") when it is not one.
WebSocketURL* WebSocketURL_Parse(const char* text, bool secureDefault, std::string* error);

// Builds one frame with FIN set (0x81 text, 0x82 binary) into buffer. When
// *size is smaller than the frame, stores the needed size and returns false.
bool WebSocket_BuildFrame(uint8_t* buffer, int64_t* size, const uint8_t* payload, int64_t length, bool mask,
                          bool text);
// The same with any opcode (pong, close), into a vector.
void WebSocket_AppendFrame(std::vector<uint8_t>& out, int opcode, const uint8_t* payload, int64_t length,
                           bool mask);

// The header of one frame at bytes (count available).
struct WebSocketFrameHeader {
    bool fin = false;
    int opcode = 0;
    bool masked = false;
    uint8_t maskKey[4] = {};
    uint64_t payloadLength = 0;
    int headerSize = 0;  // bytes before the payload
};
// 1 when the header is complete, 0 when more bytes are needed.
int WebSocket_ReadFrameHeader(const uint8_t* bytes, int64_t count, WebSocketFrameHeader* header);

// The Sec-WebSocket-Accept value of a key: base64 of SHA-1 of key + GUID.
std::string WebSocket_AcceptKey(const std::string& key);

// Whether a protocol text may go into the Sec-WebSocket-Protocol header: a
// token list (visible ASCII, no separators but ',' and ' ') of at most 256
// characters.
bool WebSocket_ValidProtocol(const char* text);

// A WebSocket connection as the socket sees it.
class WebSocketClient {
public:
    virtual ~WebSocketClient() = default;
    // 1 connected, 2 failed, 0 connecting.
    virtual int GetState() = 0;
    // Waits up to ms (negative: no limit): 1 connected, 2 failed, 0 not yet.
    virtual int WaitConnected(int ms) = 0;
    virtual bool Send(const uint8_t* bytes, int64_t length, bool text) = 0;
    // One whole message; its bytes stay valid until the next call.
    virtual bool Receive(const uint8_t** bytes, int64_t* length, bool* text) = 0;
    virtual bool IsClosed() = 0;
};

// The client over our own sockets.
class SocketWebSocketClient : public WebSocketClient {
public:
    SocketWebSocketClient(int slot, const WebSocketURL& url, const char* protocol);
    ~SocketWebSocketClient() override;
    int GetState() override;
    int WaitConnected(int ms) override;
    bool Send(const uint8_t* bytes, int64_t length, bool text) override;
    bool Receive(const uint8_t** bytes, int64_t* length, bool* text) override;
    bool IsClosed() override;

private:
    struct Message {
        std::vector<uint8_t> bytes;
        bool text = false;
    };
    void Run();
    bool Open();
    bool Upgrade();
    void Serve();
    void SetConnected(bool ok);
    bool WriteAll(const uint8_t* bytes, size_t length);
    long ReadSome(uint8_t* buffer, size_t size);
    void Wake();

    int m_slot;
    WebSocketURL m_url;
    std::string m_protocol;
    std::mutex m_stateLock;
    std::condition_variable m_stateChanged;
    bool m_connecting = true;
    bool m_connected = false;
    bool m_failed = false;
    std::mutex m_receiveLock;
    std::deque<Message> m_received;
    Message m_current;
    bool m_closed = false;
    std::mutex m_sendLock;
    std::deque<Message> m_sendQueue;
    bool m_stop = false;
    int m_handle = -1;
    int m_wake[2] = {-1, -1};
    void* m_ssl = nullptr;
    void* m_sslContext = nullptr;
    std::vector<uint8_t> m_inbound;  // bytes of frames not yet whole
    std::thread m_thread;
};
