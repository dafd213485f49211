// Loopback plumbing of the network targets: a listening socket on
// 127.0.0.1 (a port the system picks) that plays the remote peer, bounded
// waits on descriptors, the words of a peer's messages and the check of the
// packets delivered.
#pragma once
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "data/buffer/Buffer_Table.h"
#include "fuzz/FuzzSupport.h"
#include "network/Async_Events.h"

namespace fuzz {

// A listening socket on 127.0.0.1; its port in *port. Aborts when none can be
// made (the target cannot run at all).
inline int Listen(int* port, bool nonBlocking) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    *port = ntohs(address.sin_port);
    return fd;
}

// Whether fd has something to read (or has closed) within ms.
inline bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// Writes all bytes (blocking); false when the other side has gone.
inline bool WriteAll(int fd, const uint8_t* bytes, size_t length) {
    size_t sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(fd, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads and drops what has arrived on fd; false once the other side has
// closed (or the connection failed).
inline bool Drain(int fd) {
    char scratch[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

// Reads an HTTP request head (up to the blank line) from fd, waiting at most
// ms for each part; empty when none came.
inline std::string ReadHead(int fd, int ms) {
    std::string head;
    char chunk[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        if (!Readable(fd, ms)) break;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        head.append(chunk, static_cast<size_t>(n));
    }
    return head;
}

// Appends the 32-bit word's bytes in this machine's order.
inline void AppendU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// Every packet the pending network events hold lies within the bytes that
// came in (a count of them); fails with the text otherwise.
inline void CheckPacketsWithin(size_t came, const char* text) {
    for (const AsyncPendingEvent& event : Async_PendingEvents()) {
        IBuffer* buffer = event.bufferIndex >= 0 ? Buffer_Get(event.bufferIndex) : nullptr;
        if (buffer != nullptr && buffer->Size() > static_cast<int32_t>(came)) Fail(text);
    }
}

}  // namespace fuzz
