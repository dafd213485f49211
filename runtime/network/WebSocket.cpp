/*
 * Parses WebSocket URLs, builds and reads frames, derives the handshake's accept key, and runs a
 * client connection on a thread of its own. That thread connects, adds TLS for wss, sends the HTTP
 * upgrade, then loops writing queued messages and cutting inbound bytes into frames. The owner
 * talks to it through two queues: Send fills one and wakes the thread through a pipe, Receive
 * empties the other. m_stateLock guards the connect outcome, m_sendLock the outgoing queue and the
 * stop flag, m_receiveLock the received messages and the closed flag. The destructor must join the
 * thread before it frees what the thread uses.
 */
#include "network/WebSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>

#include "core/Console.h"
#include "core/Digests.h"
#include "network/NetLibraries.h"
#include "network/Socket.h"
#include "platform/Clock.h"

namespace {

bool Fail(const char* text, std::string* error) {
    if (error != nullptr) *error = std::string("Invalid WebSocket URL '") + (text != nullptr ? text : "") + "'";
    return false;
}

// Monotonic time, so a change of the wall clock neither shortens nor stretches the connect
// deadline in Open.
int64_t RealNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

WebSocketURL* WebSocketURL_Parse(const char* text, bool secureDefault, std::string* error) {
    if (text == nullptr) {
        Fail(text, error);
        return nullptr;
    }
    const std::string s = text;
    WebSocketURL url;
    size_t pos = 0;
    // A port without a scheme, as in "host:8080/x", holds no ":/" and so is not taken for a
    // scheme. "host:/x" does hold one, and is refused because "host" is neither ws nor wss. The
    // comparison is case-sensitive.
    const size_t schemeEnd = s.size() >= 3 ? s.find(":/") : std::string::npos;
    if (schemeEnd != std::string::npos) {
        const std::string scheme = s.substr(0, schemeEnd);
        if (scheme == "ws")
            url.secure = 0;
        else if (scheme == "wss")
            url.secure = 1;
        else {
            Fail(text, error);
            return nullptr;
        }
        pos = schemeEnd + 1;
        while (pos < s.size() && s[pos] == '/') ++pos;
    } else {
        url.secure = secureDefault ? 1 : 0;
    }
    const size_t hostEnd = s.find_first_of(":/", pos);
    url.host = s.substr(pos, hostEnd == std::string::npos ? std::string::npos : hostEnd - pos);
    if (url.host.empty()) {
        Fail(text, error);
        return nullptr;
    }
    pos = hostEnd == std::string::npos ? s.size() : hostEnd;
    // The default depends on the scheme, so it can be set only after url.secure is settled; an
    // explicit port replaces it below.
    url.port = url.secure ? 443 : 80;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        int64_t value = 0;
        size_t digits = 0;
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
            value = value * 10 + (s[pos] - '0');
            // Checked after each digit, so a long run of digits is refused before value can
            // overflow.
            if (value > 65535) {
                Fail(text, error);
                return nullptr;
            }
            ++pos;
            ++digits;
        }
        if (digits == 0) {
            Fail(text, error);
            return nullptr;
        }
        url.port = static_cast<int32_t>(value);
    }
    if (pos >= s.size()) {
        url.path = "/";
    } else if (s[pos] == '/') {
        url.path = s.substr(pos);
    } else {
        Fail(text, error);
        return nullptr;
    }
    return new WebSocketURL(url);
}

namespace {
// Must agree with the layout WriteHeader produces, since callers place the payload at this offset.
// A length of 125 needs 2 bytes, 126 needs 4, 65535 still 4 and 65536 needs 10; a mask key adds 4.
int HeaderSizeFor(int64_t length, bool mask) {
    const int base = length <= 125 ? 2 : (length <= 65535 ? 4 : 10);
    return base + (mask ? 4 : 0);
}
// Writes the header and, when masking, stores the same four key bytes in keyOut for the caller to
// mask the payload with. Without a mask keyOut stays untouched.
void WriteHeader(uint8_t* out, int opcode, int64_t length, bool mask, uint8_t* keyOut) {
    // The top bit marks the final frame: what is sent from here is a whole message in one frame,
    // not a series of fragments.
    out[0] = static_cast<uint8_t>(0x80 | (opcode & 0x0F));
    const uint8_t maskBit = mask ? 0x80 : 0;
    int at;
    if (length <= 125) {
        out[1] = static_cast<uint8_t>(maskBit | length);
        at = 2;
    } else if (length <= 65535) {
        out[1] = static_cast<uint8_t>(maskBit | 126);
        // Lengths go high byte first: 300 becomes 126 in the length field, then the bytes 1 and
        // 44.
        out[2] = static_cast<uint8_t>(length >> 8);
        out[3] = static_cast<uint8_t>(length);
        at = 4;
    } else {
        out[1] = static_cast<uint8_t>(maskBit | 127);
        // Shifts run from 56 down to 0, so 65536 is written as 0 0 0 0 0 1 0 0.
        for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<uint8_t>(static_cast<uint64_t>(length) >> (56 - 8 * i));
        at = 10;
    }
    if (mask) {
        const uint32_t key = static_cast<uint32_t>(Clock_NowMicros());
        std::memcpy(out + at, &key, 4);
        std::memcpy(keyOut, &key, 4);
    }
}
}  // namespace

// *size is the room in buffer on entry and the frame's full size on return, in both outcomes. On
// false nothing was written, so a caller can ask with *size 0, grow its buffer and call again.
bool WebSocket_BuildFrame(uint8_t* buffer, int64_t* size, const uint8_t* payload, int64_t length, bool mask,
                          bool text) {
    const int header = HeaderSizeFor(length, mask);
    if (*size < header + length) {
        *size = header + length;
        return false;
    }
    uint8_t key[4] = {};
    WriteHeader(buffer, text ? 1 : 2, length, mask, key);
    // The key repeats every four bytes, counted from the start of the payload and not of the
    // frame.
    for (int64_t i = 0; i < length; ++i) buffer[header + i] = mask ? (payload[i] ^ key[i & 3]) : payload[i];
    *size = header + length;
    return true;
}

// Takes an opcode, unlike WebSocket_BuildFrame, so control frames can be made too. The payload
// must not lie inside out, because the resize may move the vector's storage.
void WebSocket_AppendFrame(std::vector<uint8_t>& out, int opcode, const uint8_t* payload, int64_t length,
                           bool mask) {
    const int header = HeaderSizeFor(length, mask);
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(header + length));
    uint8_t key[4] = {};
    WriteHeader(out.data() + at, opcode, length, mask, key);
    for (int64_t i = 0; i < length; ++i)
        out[at + static_cast<size_t>(header + i)] = mask ? (payload[i] ^ key[i & 3]) : payload[i];
}

// Returns 1 once the whole header is there and 0 while bytes are missing; after 0 the fields of *h
// may be partly filled and must not be used. The payload need not have arrived, and its announced
// length is unchecked: the caller has to bound it.
int WebSocket_ReadFrameHeader(const uint8_t* bytes, int64_t count, WebSocketFrameHeader* h) {
    if (count < 2) return 0;
    h->fin = (bytes[0] & 0x80) != 0;
    h->opcode = bytes[0] & 0x0F;
    h->masked = (bytes[1] & 0x80) != 0;
    uint64_t length = bytes[1] & 0x7F;
    int at = 2;
    // The values 126 and 127 are not lengths but say that 2 or 8 length bytes follow.
    if (length == 126) {
        if (count < 4) return 0;
        length = (static_cast<uint64_t>(bytes[2]) << 8) | bytes[3];
        at = 4;
    } else if (length == 127) {
        if (count < 10) return 0;
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | bytes[2 + i];
        at = 10;
    }
    if (h->masked) {
        if (count < at + 4) return 0;
        std::memcpy(h->maskKey, bytes + at, 4);
        at += 4;
    }
    h->payloadLength = length;
    h->headerSize = at;
    return 1;
}

// Works on the key as the base64 text that travels in the header, not on the decoded nonce. The
// client compares the result with the server's reply to learn whether it understood the upgrade.
std::string WebSocket_AcceptKey(const std::string& key) {
    const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    SHA1Context sha;
    SHA1_Reset(&sha);
    SHA1_Input(&sha, reinterpret_cast<const uint8_t*>(joined.data()), static_cast<int32_t>(joined.size()));
    SHA1_Result(&sha);
    uint8_t digest[20];
    // The digest comes as five 32-bit words; the shifts 24, 16, 8 and 0 lay them out high byte
    // first, giving the 20 bytes to encode.
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b) digest[i * 4 + b] = static_cast<uint8_t>(sha.digest[i] >> (24 - 8 * b));
    char text[64];
    Base64_Encode(digest, 20, text, sizeof text);
    return text;
}

bool WebSocket_ValidProtocol(const char* text) {
    if (text == nullptr) return false;
    const size_t n = std::strlen(text);
    // Empty text is refused as well, so a caller with no protocol to name must skip this check.
    if (n == 0 || n > 256) return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A space is the one character up to 0x20 that passes. Carriage return and line feed fail
        // here, as they would end a header line.
        if (c <= 0x20 && c != ' ') return false;
        if (c >= 0x7F) return false;
        if (std::strchr("()<>@;:\\\"/[]?={}\t", c) != nullptr) return false;
    }
    return true;
}

// ---- the client ----

SocketWebSocketClient::SocketWebSocketClient(int slot, const WebSocketURL& url, const char* protocol)
    : m_slot(slot), m_url(url), m_protocol(protocol != nullptr ? protocol : "") {
    // Both ends are non-blocking: Wake must not hang on a full pipe, and the drain loop in Serve
    // must stop at an empty one.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_wake[0] = m_wake[1] = -1;
        DebugConsole->Output("Socket(%d): WebSocket connection failed\n", m_slot);
        // No thread exists yet, so the state can be set without the lock; GetState then gives 2
        // and the destructor finds nothing to join.
        m_connecting = false;
        m_failed = true;
        return;
    }
    m_thread = std::thread([this] { Run(); });
}

SocketWebSocketClient::~SocketWebSocketClient() {
    {
        // Set under m_sendLock because Open and Serve read m_stop under the same lock.
        std::lock_guard<std::mutex> lock(m_sendLock);
        m_stop = true;
    }
    Wake();
    // The thread uses the TLS objects, the socket and the pipe until it ends, so the join has to
    // come before they are released.
    if (m_thread.joinable()) m_thread.join();
    // A connection or context made means the TLS library was opened.
    if (m_ssl != nullptr) NetLibraries_Ssl()->SSL_free(static_cast<SSL*>(m_ssl));
    if (m_sslContext != nullptr) NetLibraries_Ssl()->SSL_CTX_free(static_cast<SSL_CTX*>(m_sslContext));
    // SSL_free leaves a descriptor given through SSL_set_fd open, so it is closed here unless
    // Serve already did and set it to -1.
    if (m_handle >= 0) ::close(m_handle);
    if (m_wake[0] >= 0) ::close(m_wake[0]);
    if (m_wake[1] >= 0) ::close(m_wake[1]);
}

void SocketWebSocketClient::Wake() {
    if (m_wake[1] < 0) return;
    const uint8_t one = 1;
    // The result can be ignored: if the pipe is full, it is readable already and the thread will
    // wake anyway.
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &one, 1);
}

// 0 pending, 1 connected, 2 failed. A connection lost later still reads as 1, because closing sets
// only m_closed; ask IsClosed for that.
int SocketWebSocketClient::GetState() {
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (m_connected) return 1;
    if (m_failed) return 2;
    return 0;
}

// Same results as GetState, with 0 meaning the time ran out. A negative ms waits without a limit,
// and an outcome already known returns at once.
int SocketWebSocketClient::WaitConnected(int ms) {
    std::unique_lock<std::mutex> lock(m_stateLock);
    auto ready = [this] { return m_connected || m_failed; };
    if (ms < 0)
        m_stateChanged.wait(lock, ready);
    else
        m_stateChanged.wait_for(lock, std::chrono::milliseconds(ms), ready);
    if (m_connected) return 1;
    if (m_failed) return 2;
    return 0;
}

bool SocketWebSocketClient::IsClosed() {
    std::lock_guard<std::mutex> lock(m_receiveLock);
    return m_closed;
}

// True means queued, not sent: the bytes are copied, so the caller may reuse its buffer, and the
// thread writes them later. A write that fails shows up afterwards through IsClosed.
bool SocketWebSocketClient::Send(const uint8_t* bytes, int64_t length, bool text) {
    if (GetState() != 1) return false;
    if (IsClosed()) {
        DebugConsole->Output("Attempted to send packet on closed WebSocket\n");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_sendLock);
        Message m;
        m.bytes.assign(bytes, bytes + length);
        m.text = text;
        m_sendQueue.push_back(std::move(m));
    }
    Wake();
    return true;
}

// The bytes belong to m_current and stay valid until the next successful Receive replaces it. A
// closed connection is not checked, so messages that arrived before the close can still be
// fetched.
bool SocketWebSocketClient::Receive(const uint8_t** bytes, int64_t* length, bool* text) {
    std::lock_guard<std::mutex> lock(m_receiveLock);
    if (m_received.empty()) return false;
    m_current = std::move(m_received.front());
    m_received.pop_front();
    *bytes = m_current.bytes.data();
    *length = static_cast<int64_t>(m_current.bytes.size());
    *text = m_current.text;
    return true;
}

void SocketWebSocketClient::SetConnected(bool ok) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_connecting = false;
    if (ok) {
        m_connected = true;
        DebugConsole->Output("Socket(%d): WebSocket connection established\n", m_slot);
    } else {
        m_failed = true;
        DebugConsole->Output("Socket(%d): WebSocket connection failed\n", m_slot);
    }
    // Releases callers blocked in WaitConnected, on failure as well as on success.
    m_stateChanged.notify_all();
}

void SocketWebSocketClient::Run() {
    // TLS writes go through write(): a peer that has gone must give EPIPE on
    // this thread, not end the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    if (!Open() || !Upgrade()) {
        SetConnected(false);
        return;
    }
    SetConnected(true);
    Serve();
}

// Leaves a connected, blocking socket, with the TLS handshake done for wss. On failure it just
// returns: what was made so far sits in the members and the destructor frees it.
bool SocketWebSocketClient::Open() {
    sockaddr_in address{};
    if (!zvSocket_Resolve(m_url.host.c_str(), &address)) return false;
    address.sin_port = htons(static_cast<uint16_t>(m_url.port));
    m_handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (m_handle < 0) return false;
    int one = 1;
    setsockopt(m_handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The socket is non-blocking, so EINPROGRESS is the normal answer and the loop below waits for
    // the outcome.
    if (::connect(m_handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS)
        return false;
    // Waits in short slices so that the owner can stop a connect that hangs.
    const int64_t deadline = RealNowMs() + Network_Settings().connectTimeoutMs;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_sendLock);
            if (m_stop) return false;
        }
        pollfd p{m_handle, POLLOUT, 0};
        const int r = ::poll(&p, 1, 50);
        if (r == 1) break;
        if (r < 0 && errno != EINTR) return false;
        if (RealNowMs() >= deadline) return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // The socket also becomes ready when the connect was refused, so only SO_ERROR tells success
    // from failure.
    getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) return false;
    // Back to blocking mode, because WriteAll and ReadSome take a would-block result for the end
    // of the connection.
    const int flags = fcntl(m_handle, F_GETFL, 0);
    fcntl(m_handle, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{};
    tv.tv_sec = 10;  // a stalled peer cannot hold the thread for ever
    setsockopt(m_handle, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    setsockopt(m_handle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (!m_url.secure) return true;

    const NetSslApi* tls = NetLibraries_Ssl();
    const NetCryptoApi* crypto = NetLibraries_Crypto();
    if (tls == nullptr || crypto == nullptr) return false;
    SSL_CTX* context = tls->SSL_CTX_new(tls->TLS_client_method());
    if (context == nullptr) return false;
    // Stored before the next step that can fail, so the destructor frees the context after an
    // early return.
    m_sslContext = context;
    tls->SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const std::string& caFile = Network_Settings().caFile;
    if (caFile.empty() ? tls->SSL_CTX_set_default_verify_paths(context) != 1
                       : tls->SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1)
        return false;
    SSL* ssl = tls->SSL_new(context);
    if (ssl == nullptr) return false;
    m_ssl = ssl;
    tls->SSL_set_fd(ssl, m_handle);
    in_addr ip{};
    // An address is checked against the certificate's IP entries and a name against its host
    // names. The server name extension carries names only, so it is skipped for an address.
    if (inet_pton(AF_INET, m_url.host.c_str(), &ip) == 1) {
        crypto->X509_VERIFY_PARAM_set1_ip_asc(tls->SSL_get0_param(ssl), m_url.host.c_str());
    } else {
        // The server name sent in the handshake (what SSL_set_tlsext_host_name does).
        tls->SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                      const_cast<char*>(m_url.host.c_str()));
        tls->SSL_set1_host(ssl, m_url.host.c_str());
    }
    if (tls->SSL_connect(ssl) != 1) {
        // With SSL_VERIFY_PEER set, a bad certificate makes SSL_connect fail; the verify result
        // separates that case from other handshake failures, which log no line of their own here.
        const long verify = tls->SSL_get_verify_result(ssl);
        if (verify != X509_V_OK)
            DebugConsole->Output("Socket(%d): certificate check failed: %s\n", m_slot,
                                 crypto->X509_verify_cert_error_string(verify));
        crypto->ERR_clear_error();
        return false;
    }
    return true;
}

// Loops because one call may take just part of the bytes. False means the connection is unusable,
// including a send that hit the 10-second time-out.
bool SocketWebSocketClient::WriteAll(const uint8_t* bytes, size_t length) {
    // Once the connection is closed its descriptor may belong to someone else.
    if (m_handle < 0) return false;
    size_t sent = 0;
    while (sent < length) {
        long n;
        if (m_ssl != nullptr)
            n = NetLibraries_Ssl()->SSL_write(static_cast<SSL*>(m_ssl), bytes + sent, static_cast<int>(length - sent));
        else
            n = ::send(m_handle, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (m_ssl == nullptr && n < 0 && errno == EINTR) continue;
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Gives the number of bytes read, or -1 for an orderly close, an error and a time-out alike;
// callers treat them as the end of the connection.
long SocketWebSocketClient::ReadSome(uint8_t* buffer, size_t size) {
    if (m_handle < 0) return -1;
    if (m_ssl != nullptr) {
        const int n = NetLibraries_Ssl()->SSL_read(static_cast<SSL*>(m_ssl), buffer, static_cast<int>(size));
        return n > 0 ? n : -1;
    }
    for (;;) {
        const ssize_t n = ::recv(m_handle, buffer, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? static_cast<long>(n) : -1;
    }
}

// Sends the request and reads up to the blank line that ends the reply's headers. True needs
// status 101 and the accept key derived from this request's nonce.
bool SocketWebSocketClient::Upgrade() {
    uint8_t nonce[16];
    const NetCryptoApi* crypto = NetLibraries_Crypto();
    if (crypto == nullptr || crypto->RAND_bytes(nonce, sizeof nonce) != 1) return false;
    char key[32];
    // 16 bytes encode to 24 characters, which fit in key with the terminator.
    Base64_Encode(nonce, sizeof nonce, key, sizeof key);
    std::string request = "GET " + m_url.path + " HTTP/1.1\r\nHost: " + m_url.host + ":" +
                          std::to_string(m_url.port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                          "\r\nSec-WebSocket-Version: 13\r\n";
    if (!m_protocol.empty()) request += "Sec-WebSocket-Protocol: " + m_protocol + "\r\n";
    request += "User-Agent: Tarnwick\r\n\r\n";
    if (!WriteAll(reinterpret_cast<const uint8_t*>(request.data()), request.size())) return false;
    std::string response;
    uint8_t chunk[4096];
    size_t end;
    while ((end = response.find("\r\n\r\n")) == std::string::npos) {
        // Tested before each read, so a server that sends no blank line is given up after 16384
        // bytes plus at most one chunk.
        if (response.size() > 16384) return false;
        const long n = ReadSome(chunk, sizeof chunk);
        if (n <= 0) return false;
        response.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n));
    }
    // The server may send its first frames right behind the headers; they are kept for Serve and
    // must be copied before the response is cut.
    m_inbound.assign(response.begin() + static_cast<std::ptrdiff_t>(end + 4), response.end());
    // Keeps the line break of the last header, so the search for a line end in the loop below
    // succeeds for each line.
    response.resize(end + 2);
    if (response.compare(0, 12, "HTTP/1.1 101") != 0) {
        DebugConsole->Output("Socket(%d): Bad response (error code %u)\n", m_slot, 0u);
        return false;
    }
    const std::string expected = WebSocket_AcceptKey(key);
    size_t lineStart = response.find("\r\n") + 2;
    while (lineStart < response.size()) {
        const size_t lineEnd = response.find("\r\n", lineStart);
        const std::string line = response.substr(lineStart, lineEnd - lineStart);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // Header names ignore case, while the key value is compared exactly.
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ') ++v;
            if (name == "sec-websocket-accept") {
                if (line.substr(v) == expected) return true;
                break;
            }
        }
        lineStart = lineEnd + 2;
    }
    DebugConsole->Output("Socket(%d): WebSocket upgrade failed (error code %u)\n", m_slot, 0u);
    return false;
}

// Runs until the owner sets m_stop. After the connection ends it stays in the loop and idles, so
// the owner can still collect messages and delete the client in its own time.
void SocketWebSocketClient::Serve() {
    // Collects a message split over several frames; it lives outside decode because the parts may
    // arrive in different reads.
    std::vector<uint8_t> fragment;
    bool fragmentText = false;
    bool inFragment = false;
    uint8_t chunk[16384];
    // The connection is over (the close handshake, the peer gone, or a
    // protocol error): the TCP socket is closed at once, so the peer sees the
    // close now rather than when the owner deletes the client.
    auto markClosed = [this](bool log) {
        {
            std::lock_guard<std::mutex> lock(m_receiveLock);
            // Several paths can reach this for one connection; testing m_closed first keeps the
            // line from being logged twice.
            if (!m_closed && log)
                DebugConsole->Output("Socket(%d) - Lost connection to %s\n", m_slot, m_url.host.c_str());
            m_closed = true;
        }
        if (m_handle >= 0) {
            ::close(m_handle);
            // From here WriteAll and ReadSome refuse at once, and the destructor does not close
            // the descriptor again.
            m_handle = -1;
        }
    };
    auto drainWake = [this] {
        uint8_t drain[64];
        while (::read(m_wake[0], drain, sizeof drain) > 0) {
        }
    };
    // Cuts every whole frame out of the inbound bytes.
    auto decode = [&] {
        for (;;) {
            WebSocketFrameHeader h;
            if (!WebSocket_ReadFrameHeader(m_inbound.data(), static_cast<int64_t>(m_inbound.size()), &h)) return;
            const int64_t limit = Network_Settings().maxMessageBytes;
            // Comes before the size test below: a huge announced length would wrap when the header
            // size is added, and would otherwise be waited for. A fragmented message counts with
            // the parts already collected.
            if (h.payloadLength > static_cast<uint64_t>(limit) ||
                (inFragment && fragment.size() + h.payloadLength > static_cast<uint64_t>(limit))) {
                DebugConsole->Output("Socket(%d): WebSocket message of more than %lld bytes, closing\n", m_slot,
                                     static_cast<long long>(limit));
                markClosed(false);
                m_inbound.clear();
                return;
            }
            // Must precede the unmasking, which changes m_inbound in place: a frame unmasked while
            // incomplete would be unmasked again on the next read.
            if (m_inbound.size() < h.headerSize + h.payloadLength) return;
            uint8_t* payload = m_inbound.data() + h.headerSize;
            if (h.masked)
                for (uint64_t i = 0; i < h.payloadLength; ++i) payload[i] ^= h.maskKey[i & 3];
            const size_t frameSize = static_cast<size_t>(h.headerSize + h.payloadLength);
            if (h.opcode == 0 || h.opcode == 1 || h.opcode == 2) {
                // Opcode 0 continues the message before it. A text message in two parts comes as
                // opcode 1 without fin, then opcode 0 with fin, and takes its type from the first.
                if (h.opcode != 0) {
                    fragment.clear();
                    fragmentText = h.opcode == 1;
                }
                fragment.insert(fragment.end(), payload, payload + h.payloadLength);
                inFragment = !h.fin;
                if (h.fin) {
                    Message m;
                    // The swap hands the bytes over without a copy and leaves fragment empty for
                    // the next message.
                    m.bytes.swap(fragment);
                    m.text = fragmentText;
                    std::lock_guard<std::mutex> lock(m_receiveLock);
                    m_received.push_back(std::move(m));
                }
            } else if (h.opcode == 8) {
                std::vector<uint8_t> reply;
                // Echoes the two-byte status code without the reason text, or an empty payload
                // when none came. It has to go out before markClosed closes the socket.
                WebSocket_AppendFrame(reply, 8, payload, h.payloadLength >= 2 ? 2 : 0, true);
                WriteAll(reply.data(), reply.size());
                // The code is sent high byte first: the bytes 3 and 232 give 3 * 256 + 232 = 1000.
                if (h.payloadLength >= 2)
                    DebugConsole->Output("Socket(%d): Connection closed, error code %d.\n", m_slot,
                                         (payload[0] << 8) | payload[1]);
                else
                    DebugConsole->Output("Socket(%d): Connection closed, no error.\n", m_slot);
                markClosed(true);
                m_inbound.clear();
                return;
            } else if (h.opcode == 9) {
                std::vector<uint8_t> pong;
                // A pong carries the payload of its ping back unchanged.
                WebSocket_AppendFrame(pong, 10, payload, static_cast<int64_t>(h.payloadLength), true);
                WriteAll(pong.data(), pong.size());
            } else if (h.opcode != 10) {
                DebugConsole->Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n",
                                     m_slot, h.opcode, m_inbound[0], static_cast<int>(m_inbound.size()));
                markClosed(false);
                m_inbound.clear();
                return;
            }
            // Last step of a frame, since payload points into these bytes. The loop then tries the
            // next frame, as one read may hold several.
            m_inbound.erase(m_inbound.begin(), m_inbound.begin() + static_cast<std::ptrdiff_t>(frameSize));
        }
    };
    // Handles frames that came along with the upgrade reply; poll would not report them, as they
    // have already left the socket.
    decode();
    for (;;) {
        // Queued messages go out first, in order.
        std::deque<Message> outgoing;
        {
            std::lock_guard<std::mutex> lock(m_sendLock);
            if (m_stop) break;
            // Takes the whole queue under the lock and writes it afterwards, so Send does not wait
            // for the network.
            outgoing.swap(m_sendQueue);
        }
        for (const Message& m : outgoing) {
            std::vector<uint8_t> frame;
            WebSocket_AppendFrame(frame, m.text ? 1 : 2, m.bytes.data(), static_cast<int64_t>(m.bytes.size()), true);
            // After a failed write the remaining messages fail at once in WriteAll, because the
            // handle is now -1.
            if (!WriteAll(frame.data(), frame.size())) markClosed(true);
        }
        // Tested after the writes, as one of them may have just closed the connection.
        if (IsClosed()) {
            // Nothing more arrives; wait for the owner to delete the client.
            pollfd p{m_wake[0], POLLIN, 0};
            ::poll(&p, 1, 200);
            drainWake();
            continue;
        }
        // The TLS library may hold decrypted bytes that poll cannot see on the socket; waiting
        // then could delay a message that is already here.
        const bool buffered = m_ssl != nullptr && NetLibraries_Ssl()->SSL_pending(static_cast<SSL*>(m_ssl)) > 0;
        if (!buffered) {
            pollfd p[2] = {{m_handle, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            const int r = ::poll(p, 2, 1000);
            if (r < 0 && errno != EINTR) break;
            if ((p[1].revents & POLLIN) != 0) drainWake();
            // A wake-up or a time-out goes back to the top to look at m_stop and the queue. A
            // hang-up or error falls through instead, so that ReadSome reports the end.
            if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        }
        const long n = ReadSome(chunk, sizeof chunk);
        if (n <= 0) {
            markClosed(true);
            continue;
        }
        m_inbound.insert(m_inbound.end(), chunk, chunk + n);
        decode();
    }
}
