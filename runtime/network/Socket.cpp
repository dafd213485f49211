/*
 * Wraps IPv4 sockets for the rest of the network code: creating, connecting, sending, receiving
 * and translating errors. Init prepares a socket for serving, while Connect, SendTo and Broadcast
 * create a handle on first use. Reads do not wait; Send may wait for room, and Connect waits for
 * its result unless g_network_async_connect is set, in which case CheckConnected reports it later.
 * Failures are mapped from errno to the numeric codes and names in kErrors, which the log lines
 * share. A zvSocket owns its handles and closes them in its destructor.
 */
#include "network/Socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "network/WebSocket.h"
#include "platform/Clock.h"

// When nonzero, Connect returns right after starting the attempt.
uint8_t g_network_async_connect = 0;

NetworkSettings& Network_Settings() {
    static NetworkSettings settings;
    return settings;
}

namespace {

// Counts lookups that go to getaddrinfo; "localhost" and dotted addresses do not raise it.
std::atomic<int> g_resolverCalls{0};

// Pairs a Winsock-style code with the local errno value. An errnoValue of -1 matches no errno, so
// that entry is found by code alone.
struct ErrorEntry {
    int code;
    int errnoValue;
    const char* name;
    const char* text;
};
// Socket errors by the names and texts the log lines use.
const ErrorEntry kErrors[] = {
    {10004, EINTR, "WSAEINTR", "interrupted system call"},
    {10009, EBADF, "WSAEBADF", "bad file number"},
    {10013, EACCES, "WSAEACCES", "permission denied"},
    {10014, EFAULT, "WSAEFAULT", "bad address"},
    {10022, EINVAL, "WSAEINVAL", "invalid argument"},
    {10024, EMFILE, "WSAEMFILE", "too many open files"},
    {10035, EWOULDBLOCK, "WSAEWOULDBLOCK", "operation would block"},
    {10036, EINPROGRESS, "WSAEINPROGRESS", "operation now in progress"},
    {10037, EALREADY, "WSAEALREADY", "operation already in progress"},
    {10038, ENOTSOCK, "WSAENOTSOCK", "socket operation on non-socket"},
    {10039, EDESTADDRREQ, "WSAEDESTADDRREQ", "destination address required"},
    {10040, EMSGSIZE, "WSAEMSGSIZE", "message too long"},
    {10041, EPROTOTYPE, "WSAEPROTOTYPE", "protocol wrong type for socket"},
    {10042, ENOPROTOOPT, "WSAENOPROTOOPT", "bad protocol option / protocol not available"},
    {10043, EPROTONOSUPPORT, "WSAEPROTONOSUPPORT", "protocol not suppported"},
    {10045, EOPNOTSUPP, "WSAEOPNOTSUPP", "operation not supported on socket"},
    {10060, ETIMEDOUT, "WSAETIMEDOUT", "Connection timed out."},
    {10061, ECONNREFUSED, "WSAECONNREFUSED", "Connection refused."},
    {10108, -1, "WSASERVICE_NOT_FOUND", "(Winsock2)"},
};

const ErrorEntry* FindCode(int code) {
    for (const ErrorEntry& e : kErrors)
        if (e.code == code) return &e;
    return nullptr;
}

// Returns 0 or the mapped code, never errno itself when kErrors lists it. Nothing may run between
// the failing call and reading errno.
int SetInt(int fd, int level, int option, int value) {
    return setsockopt(fd, level, option, &value, sizeof value) == 0 ? 0 : zvSocket_ErrorCode(errno);
}

// On with a time of zero makes close reset a TCP connection at once, discarding unsent data and
// leaving no TIME_WAIT; off gives the normal close.
int SetLinger(int fd, bool on) {
    linger l{};
    l.l_onoff = on ? 1 : 0;
    l.l_linger = 0;
    return setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : zvSocket_ErrorCode(errno);
}

// Changes one flag and writes the others back as they were read.
int SetNonBlocking(int fd, bool on) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return -1;
    return fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0 ? 0 : -1;
}

// Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us. Zero means no
// time limit to the system.
int SetTimeout(int fd, int option, uint32_t ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0 ? 0 : zvSocket_ErrorCode(errno);
}

// Counts the parts while checking them: "1.2.3" ends with 3 parts and fails, "1.2.3." fails at the
// trailing dot, and "1..2" fails because a digit must follow a dot.
bool ParseDotted(const char* text, in_addr* out) {
    // Four decimal parts and nothing else (inet_aton would also take "1" or hex).
    int parts = 0;
    const char* p = text;
    while (*p != '\0') {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        int value = 0, digits = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            value = value * 10 + (*p - '0');
            // Stopping at a fourth digit or above 255 also keeps value from overflowing on long
            // digit runs.
            if (++digits > 3 || value > 255) return false;
            ++p;
        }
        ++parts;
        if (*p == '.') {
            ++p;
            if (*p == '\0') return false;
        } else if (*p != '\0') {
            return false;
        }
    }
    if (parts != 4) return false;
    return inet_pton(AF_INET, text, out) == 1;
}

}  // namespace

// Replaces the content with count bytes. data only grows and held gives the valid length, so a
// count of zero or less empties the store but keeps its memory.
void PendingBytes::Store(const uint8_t* bytes, int32_t count) {
    if (count <= 0) {
        held = 0;
        return;
    }
    if (static_cast<size_t>(count) > data.size()) {
        // The bytes may lie inside the store: copy them out before it moves.
        std::vector<uint8_t> grown(static_cast<size_t>(count));
        std::memcpy(grown.data(), bytes, static_cast<size_t>(count));
        data.swap(grown);
    } else {
        // memmove because the source may be a later part of the same store, as when an unread tail
        // is moved to the front.
        std::memmove(data.data(), bytes, static_cast<size_t>(count));
    }
    held = count;
}

// Maps an errno value to its code in kErrors; a value not listed there comes back unchanged.
int zvSocket_ErrorCode(int error) {
    if (error == EAGAIN) error = EWOULDBLOCK;
    for (const ErrorEntry& e : kErrors)
        if (e.errnoValue == error) return e.code;
    return error;
}
// Takes a mapped code, not an errno value, and gives null for one that is not in the table.
const char* zvSocket_ErrorName(int code) {
    const ErrorEntry* e = FindCode(code);
    return e != nullptr ? e->name : nullptr;
}
const char* zvSocket_ErrorText(int code) {
    const ErrorEntry* e = FindCode(code);
    return e != nullptr ? e->text : nullptr;
}

// Errors outside the table produce no log line.
void zvSocket_LogError(int error) {
    const ErrorEntry* e = FindCode(zvSocket_ErrorCode(error));
    if (e != nullptr) DebugConsole->Output("Error (%s): %s\n", e->name, e->text);
}

// Reads the bytes in memory order, which for a network-order address is the written order: 7F 00
// 00 01 gives 127.0.0.1. The longest result needs 16 bytes with its terminator.
void zvSocket_FormatAddress(uint32_t networkOrder, char* out, size_t size) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&networkOrder);
    std::snprintf(out, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

// Tries "localhost", then a dotted address, and asks the system resolver last, since that call can
// block. The port is left at zero for the caller to fill in.
bool zvSocket_Resolve(const char* host, sockaddr_in* out) {
    if (host == nullptr) return false;
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    if (std::strcmp(host, "localhost") == 0) {
        out->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return true;
    }
    if (ParseDotted(host, &out->sin_addr)) return true;
    ++g_resolverCalls;
    addrinfo hints{};
    hints.ai_family = AF_INET;  // IPv4 only: the first result is read as IPv4
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) {
        if (result != nullptr) freeaddrinfo(result);
        return false;
    }
    // Copied before freeaddrinfo releases the list it points into.
    out->sin_addr = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
    freeaddrinfo(result);
    return true;
}

// An empty string means the name could not be resolved.
std::string zvSocket_ResolveToText(const char* host) {
    sockaddr_in address{};
    if (!zvSocket_Resolve(host, &address)) return "";
    char text[16];
    zvSocket_FormatAddress(address.sin_addr.s_addr, text, sizeof text);
    return text;
}

int zvSocket_ResolverCalls() { return g_resolverCalls.load(); }

// Gives 2 when an interface other than loopback is up with an IPv4 or IPv6 address, else 0, also
// when the list can't be read. It does not test whether a remote host can be reached.
int Network_GetConnectionState() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    int state = 0;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // ifa_addr can be null for an interface without an address, so it is tested before
        // sa_family is read.
        if (i->ifa_addr == nullptr || (i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
        if (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6) state = 2;
    }
    freeifaddrs(list);
    return state;
}

// Prints 16 bytes per line with their offset, then the same bytes as characters. Twenty bytes give
// two lines, at 00000000 and 00000010, the second with four bytes.
void Network_HexDump(const uint8_t* bytes, int length) {
    for (int line = 0; line < length; line += 16) {
        std::string text;
        char part[16];
        std::snprintf(part, sizeof part, "%08x :: ", line);
        text += part;
        const int end = line + 16 < length ? line + 16 : length;
        for (int i = line; i < end; ++i) {
            std::snprintf(part, sizeof part, " %02x", bytes[i]);
            text += part;
        }
        text += '\t';
        for (int i = line; i < end; ++i) {
            text += ' ';
            // Letters and digits appear as they are, the rest as dots, so control bytes can't
            // disturb the log.
            text += std::isalnum(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
        }
        DebugConsole->Output("%s\n", text.c_str());
    }
}

// ---- the record ----

zvSocket::zvSocket(int socketType) : type(socketType) {}

// Takes over the accepted handle, which the destructor closes.
zvSocket::zvSocket(int acceptedHandle, int socketType, bool withBuffer) : handle(acceptedHandle), type(socketType) {
    if (withBuffer) AllocReceiveBuffer(4096);
}

// Both handles are tested because either may have been closed or never opened.
zvSocket::~zvSocket() {
    delete webSocketClient;
    if (handle != SOCKET_INVALID) ::close(handle);
    if (broadcastHandle != SOCKET_INVALID) ::close(broadcastHandle);
    delete webSocketUrl;
}

void zvSocket::AllocReceiveBuffer(int32_t size) { receiveBuffer.assign(static_cast<size_t>(size), 0); }

// Used when Connect or SendTo finds no handle. Unlike Init it sets no options.
bool zvSocket::CreateHandle() {
    if (type == eSocketType_udp)
        handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    else
        handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return handle != SOCKET_INVALID;
}

// Creates the handle if there is none and applies the options, in the order streams need before
// Bind and Listen. Types other than 0, 1, 6 and 7 give -1 before anything is created.
int zvSocket::Init() {
    int domainType;
    if (type == 0 || type == 6 || type == 7)
        domainType = SOCK_STREAM;
    else if (type == 1)
        domainType = SOCK_DGRAM;
    else
        return -1;
    if (handle == SOCKET_INVALID) {
        handle = ::socket(AF_INET, domainType | SOCK_CLOEXEC, domainType == SOCK_DGRAM ? IPPROTO_UDP : 0);
        if (handle == SOCKET_INVALID) {
            DebugConsole->Output("Error: Can't create socket\n");
            return -1;
        }
    }
    // TCP_NODELAY and the linger setting are for stream sockets; a failure here returns before the
    // time-outs are applied.
    if (type != 1) {
        int r = SetInt(handle, IPPROTO_TCP, TCP_NODELAY, 1);
        if (r != 0) {
            DebugConsole->Output("Error (0x%8x): Could not set socket option\n", r);
            return r;
        }
        // Debugger links reset on close, while other sockets set up here close normally.
        r = SetLinger(handle, debuggerLink != 0);
        if (r != 0) {
            DebugConsole->Output("Error (0x%08x): Could not set socket option\n", r);
            return r;
        }
    }
    if (SetNonBlocking(handle, true) != 0) DebugConsole->Output("Error: Can't put socket into ASYNC mode\n");
    // Both time-outs are applied even if the first fails; the first error is the one returned.
    const int r = SetTimeout(handle, SO_RCVTIMEO, receiveTimeout);
    const int s = SetTimeout(handle, SO_SNDTIMEO, sendTimeout);
    return r != 0 ? r : s;
}

// Tries a plain bind first and sets SO_REUSEADDR only for a second attempt. The result is that of
// the last bind, 0 or -1, while the mapped code goes to the log alone.
int zvSocket::Bind(const sockaddr_in& address) {
    int r = ::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (r != 0) {
        DebugConsole->Output("Error (0x%8x): Can't bind port\n", zvSocket_ErrorCode(errno));
        DebugConsole->Output("Setting SO_REUSEADDR and retrying...");
        SetInt(handle, SOL_SOCKET, SO_REUSEADDR, 1);
        r = ::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (r != 0)
            DebugConsole->Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", zvSocket_ErrorCode(errno));
    }
    return r;
}

int zvSocket::Listen(int backlog) {
    const int r = ::listen(handle, backlog);
    if (r != 0) DebugConsole->Output("Error: Can't listen to socket\n");
    return r;
}

// Stores the client's address in acceptAddress, where the next accept overwrites it. On Linux the
// new handle does not inherit non-blocking mode from the listening one.
int zvSocket::Accept() {
    socklen_t length = sizeof acceptAddress;
    const int h = ::accept4(handle, reinterpret_cast<sockaddr*>(&acceptAddress), &length, SOCK_CLOEXEC);
    if (h < 0) zvSocket_LogError(errno);
    return h < 0 ? SOCKET_INVALID : h;
}

// Returns 0 when connected, or merely started in asynchronous mode, and -1 on failure. The handle
// is made non-blocking first in both modes, because that is what lets the wait below have its own
// time limit.
int zvSocket::Connect(const char* host, int remotePort) {
    sockaddr_in address{};
    if (!zvSocket_Resolve(host, &address)) return -1;
    zvSocket_FormatAddress(address.sin_addr.s_addr, peerAddress, sizeof peerAddress);
    port = remotePort;
    address.sin_port = htons(static_cast<uint16_t>(remotePort));
    if (handle == SOCKET_INVALID && !CreateHandle()) return -1;
    SetInt(handle, IPPROTO_TCP, TCP_NODELAY, 1);
    const int lingerResult = SetLinger(handle, true);
    if (lingerResult != 0) DebugConsole->Output("Error (0x%08x): Could not set socket option\n", lingerResult);
    if (SetNonBlocking(handle, true) != 0)
        DebugConsole->Output("ioctlsocket failed with error: %ld\n", static_cast<long>(zvSocket_ErrorCode(errno)));
    // EINPROGRESS is the normal answer of a non-blocking connect that is still under way.
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        zvSocket_LogError(errno);
        Close();
        return -1;
    }
    // The handle stays non-blocking here; connecting and connectStart record the attempt for later
    // checks.
    if (g_network_async_connect) {
        connecting = 1;
        connectStart = Clock_NowMicros();
        return 0;
    }
    pollfd p{handle, POLLIN | POLLOUT, 0};
    int ready;
    // A signal may interrupt the poll; it is then repeated with the full time-out.
    do {
        ready = ::poll(&p, 1, Network_Settings().connectTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 1) {
        int error = 0;
        socklen_t length = sizeof error;
        // A failed connect also makes the socket ready, so SO_ERROR decides whether it succeeded.
        getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == 0) {
            // Back to blocking, so that Send can wait inside the system call; Recv still doesn't
            // wait because it passes MSG_DONTWAIT.
            SetNonBlocking(handle, false);
            return 0;
        }
        DebugConsole->Output("Socket error connecting\n");
    } else {
        DebugConsole->Output("Socket timeout connecting\n");
    }
    Close();
    return -1;
}

// Gives 1 when connected, 0 while the attempt is still running and -1 when it failed or there is
// no handle. The zero time-out makes it usable for polling.
int zvSocket::CheckConnected() {
    if (handle == SOCKET_INVALID) return -1;
    pollfd p{handle, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1) return 0;
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length);
    return error != 0 ? -1 : 1;
}

// A result of 1 on a stream can therefore mean the end of the stream instead of a byte. Errors and
// a closed handle read as 0.
int zvSocket::Available() {
    if (handle == SOCKET_INVALID) return 0;
    int count = 0;
    if (::ioctl(handle, FIONREAD, &count) != 0) return 0;
    if (count == 0 && Socket_IsStreamType(type)) {
        // A closed peer reads as readable with nothing waiting: report one byte
        // so that the read sees the end of the stream.
        pollfd p{handle, POLLIN, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) return 1;
    }
    return count;
}

// MSG_DONTWAIT returns at once even on a blocking handle: -1 with EAGAIN when nothing is waiting,
// and 0 when a stream peer has closed.
int zvSocket::Recv(uint8_t* buffer, int size, int flags) {
    return static_cast<int>(::recv(handle, buffer, static_cast<size_t>(size), flags | ioFlags | MSG_DONTWAIT));
}

// address must have room for 64 characters; it and fromPort may be null and are left unchanged on
// failure. A datagram longer than size loses its tail.
int zvSocket::RecvFrom(uint8_t* buffer, int size, int flags, char* address, int* fromPort) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(handle, buffer, static_cast<size_t>(size), flags | ioFlags | MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (n >= 0) {
        if (address != nullptr) zvSocket_FormatAddress(from.sin_addr.s_addr, address, 64);
        if (fromPort != nullptr) *fromPort = ntohs(from.sin_port);
    }
    return static_cast<int>(n);
}

// Returns length when everything went out, the smaller count when it failed midway, and -1 when
// nothing was sent or there is no handle. Callers compare with length to notice a partial send.
int zvSocket::Send(const uint8_t* bytes, int length) {
    if (handle == SOCKET_INVALID) return -1;
    int sent = 0;
    // A blocking socket sends everything; a non-blocking one waits for room
    // up to its send time-out rather than dropping a partial packet.
    while (sent < length) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = ::send(handle, bytes + sent, static_cast<size_t>(length - sent), ioFlags | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{handle, POLLOUT, 0};
            // The wait is ten times sendTimeout: 50 gives 500 ms, and an unset 0 falls back to 120
            // * 10 = 1200 ms. It starts anew for each wait, so a slow peer can hold a long send
            // for longer in total.
            const int wait = static_cast<int>(sendTimeout > 0 ? sendTimeout : 120) * 10;
            if (::poll(&p, 1, wait) == 1) continue;
        } else if (n < 0 && errno == EINTR) {
            continue;
        }
        return sent > 0 ? sent : -1;
    }
    return sent;
}

// Returns 0 on success, -1 when the host or handle fails, -2 when sending fails and -3 for a short
// send. A host name is resolved again on each call, which can block.
int zvSocket::SendTo(const char* host, int remotePort, const uint8_t* bytes, int length) {
    sockaddr_in address{};
    if (!zvSocket_Resolve(host, &address)) return -1;
    address.sin_port = htons(static_cast<uint16_t>(remotePort));
    if (handle == SOCKET_INVALID && !CreateHandle()) return -1;
    const ssize_t n = ::sendto(handle, bytes, static_cast<size_t>(length), ioFlags | MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (n < 0) {
        zvSocket_LogError(errno);
        return -2;
    }
    return n < length ? -3 : 0;
}

// Uses a second handle, created on the first call and kept, so SO_BROADCAST is never set on the
// main one. The results match those of SendTo.
int zvSocket::Broadcast(int remotePort, const uint8_t* bytes, int length) {
    if (broadcastHandle == SOCKET_INVALID) {
        broadcastHandle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (broadcastHandle == SOCKET_INVALID) return -1;
        SetInt(broadcastHandle, SOL_SOCKET, SO_BROADCAST, 1);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(remotePort));
    if (inet_pton(AF_INET, Network_Settings().broadcastAddress.c_str(), &address.sin_addr) != 1)
        address.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    const ssize_t n = ::sendto(broadcastHandle, bytes, static_cast<size_t>(length), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (n < 0) {
        zvSocket_LogError(errno);
        return -2;
    }
    return n < length ? -3 : 0;
}

// The values are stored even without a handle, since Init applies them later and Send takes its
// waiting time from sendTimeout.
int zvSocket::SetTimeouts(uint32_t receiveMs, uint32_t sendMs) {
    receiveTimeout = receiveMs;
    sendTimeout = sendMs;
    if (handle == SOCKET_INVALID) return 0;
    const int r = SetTimeout(handle, SO_RCVTIMEO, receiveMs);
    const int s = SetTimeout(handle, SO_SNDTIMEO, sendMs);
    return r != 0 ? r : s;
}

// Makes the coming close reset the connection, so it must be called before Close; without a handle
// it does nothing and returns 0.
int zvSocket::AvoidTimeWait() {
    if (handle == SOCKET_INVALID) return 0;
    const int r = SetLinger(handle, true);
    if (r != 0) DebugConsole->Output("Error (0x%08x): Could not set socket option\n", r);
    return r;
}

// May be called again, because the handle is marked invalid. broadcastHandle stays open until the
// destructor.
void zvSocket::Close() {
    if (handle != SOCKET_INVALID) ::close(handle);
    handle = SOCKET_INVALID;
}

// Refreshes peerAddress and otherPort from the system. If that fails, both keep their earlier
// values and the old port is returned.
int zvSocket::GetPeerAddress() {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (handle == SOCKET_INVALID || getpeername(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return otherPort;
    zvSocket_FormatAddress(address.sin_addr.s_addr, peerAddress, sizeof peerAddress);
    otherPort = ntohs(address.sin_port);
    return otherPort;
}
