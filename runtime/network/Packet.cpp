// Packet framing, the client side of the connection handshake, connecting
// (blocking and not), the per-frame progress of a connect, the receive paths
// for streams, WebSocket messages and datagrams, delivery and the sends.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "core/Console.h"
#include "core/Error.h"
#include "network/Network.h"
#include "network/Rely.h"
#include "network/Server.h"
#include "network/Socket.h"
#include "network/WebSocket.h"
#include "platform/Clock.h"

namespace {

// Assembles the value byte by byte, lowest byte first, so the host's byte order does not matter
// and p needs no alignment. Packets can start at odd offsets in a stream.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
// The counterpart of ReadU32: 12 is written as 0C 00 00 00. The caller provides four writable
// bytes.
void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// A packet header is three 32-bit words: the magic, the constant 12 and the payload length, which
// does not count the header. The count is tested first, so a short block is never read past its
// end.
bool IsPacketHeader(const uint8_t* p, int64_t count) {
    return count >= 12 && ReadU32(p) == PACKET_MAGIC && ReadU32(p + 4) == 12;
}
// Same layout as a packet header, with 44 as the second word. The third word differs in meaning:
// CutPackets takes it as the size of the whole block, header included.
bool IsDebugHeader(const uint8_t* p, int64_t count) {
    return count >= 12 && ReadU32(p) == DEBUG_PACKET_MAGIC && ReadU32(p + 4) == 44;
}
// Fewer than 12 bytes that agree with the start of a packet header.
bool IsHeaderStart(const uint8_t* p, int64_t count) {
    // The third word may hold any length, so at most the first 8 bytes are compared: 3 bytes are
    // checked against 3, while 11 are checked against 8. A single byte equal to the first magic
    // byte already counts as a match.
    if (count <= 0 || count >= 12) return false;
    uint8_t header[8];
    WriteU32(header, PACKET_MAGIC);
    WriteU32(header + 4, 12);
    return std::memcmp(p, header, static_cast<size_t>(count < 8 ? count : 8)) == 0;
}

// The setting is in milliseconds and the clock in microseconds. The cast comes before the
// multiplication, so the product is computed in 64 bits.
bool TimedOut(int64_t start) {
    return Clock_NowMicros() - start >= static_cast<int64_t>(Network_Settings().connectTimeoutMs) * 1000;
}

// Waits a moment for the handle (the blocking forms otherwise spin).
void WaitBriefly(int handle) {
    // Without a handle there is nothing to poll, so this sleeps 1000 microseconds, about the same
    // as the poll's limit of 1 ms.
    if (handle == SOCKET_INVALID) {
        Clock_SleepMicros(1000);
        return;
    }
    pollfd p{handle, POLLIN, 0};
    ::poll(&p, 1, 1);
}

}  // namespace

// Clearing webSocketConnecting along with the pointer keeps ProcessConnect from treating a
// discarded client as an attempt still under way.
void zvSocket::DropWebSocketClient() {
    delete webSocketClient;
    webSocketClient = nullptr;
    webSocketConnecting = 0;
}

// Replaces an earlier client, if there is one. With no stored URL the socket ends up without a
// client and the connecting flag stays as it was.
void zvSocket::StartWebSocketClient() {
    delete webSocketClient;
    webSocketClient = nullptr;
    if (webSocketUrl == nullptr) return;
    webSocketClient = new SocketWebSocketClient(static_cast<int>(slot), *webSocketUrl,
                                                webSocketProtocol.empty() ? nullptr : webSocketProtocol.c_str());
    webSocketConnecting = 1;
}

// Returns 0 on success and a negative value on failure. In asynchronous mode 0 just means that the
// attempt has started; ProcessConnect carries it on and posts the outcome. In blocking mode the
// call returns after the connection, and for a framed socket the handshake too, has finished.
int zvSocket::ConnectWrap(const char* hostOrUrl, int remotePort, bool framedArg) {
    std::string host = hostOrUrl != nullptr ? hostOrUrl : "";
    if (Socket_IsWebSocketType(type)) {
        std::string error;
        WebSocketURL* url = WebSocketURL_Parse(hostOrUrl, type == eSocketType_wss, &error);
        if (url == nullptr) {
            Error_RaiseText(error.c_str());
            return -1;
        }
        // The socket owns the parsed URL. The old one is released after the new one has parsed, so
        // a bad URL leaves the previous one in place.
        delete webSocketUrl;
        webSocketUrl = url;
        if (type == eSocketType_wss && !url->secure) {
            DebugConsole->Output(
                "Socket type is eSocketType_wss, but URL (%s) is insecure - upgrading to wss://\n", hostOrUrl);
            url->secure = 1;
            // Just port 80 is moved to the secure port; a URL naming 8080 keeps it. A nonzero
            // remotePort is applied afterwards and wins over both, so an upgraded URL with
            // remotePort 9000 ends at 9000.
            if (url->port == 80) url->port = 443;
        }
        if (remotePort != 0) url->port = remotePort;
        host = url->host;
        port = url->port;
        std::snprintf(peerAddress, sizeof peerAddress, "%s", zvSocket_ResolveToText(host.c_str()).c_str());
    }
    framed = framedArg ? 1 : 0;
    // ProcessTWSHandshake looks at this flag in its step 0, so it has to be set before the first
    // handshake call.
    handshakeEnabled = framed;
    // Taken before the attempt begins, because both the wait below and ProcessConnect measure
    // their timeout from it.
    connectStart = Clock_NowMicros();
    if (Socket_IsWebSocketType(type)) {
        StartWebSocketClient();
    } else {
        const int r = Connect(host.c_str(), remotePort);
        if (r != 0) {
            DebugConsole->Output("Socket ConnectWrap failed error:%d\n", r);
            // A positive error code becomes -1, so callers can rely on failure being negative.
            return r > 0 ? -1 : r;
        }
    }
    if (g_network_async_connect) {
        DebugConsole->Output("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n", framed,
                             slot);
        return 0;
    }
    if (Socket_IsWebSocketType(type)) {
        DebugConsole->Output("Socket(%d): Waiting for synchronous connection to %s to complete...\n", slot,
                             host.c_str());
        int state = 0;
        while (!TimedOut(connectStart)) {
            // The wait is cut into short slices so that servers are serviced in between.
            // Network_Poll cannot run while this loop occupies the main thread, and a client
            // connecting to a server in this same program would otherwise wait for an answer that
            // cannot come.
            state = webSocketClient->WaitConnected(50);
            Network_ProcessServers();
            if (state != 0) break;
        }
        webSocketConnecting = 0;
        // State 1 is connected. A state still at 0 means the loop ran out of time, and it is
        // treated like a refused connection.
        if (state != 1) {
            DropWebSocketClient();
            return -1;
        }
    }
    if (framed) {
        handshakeStep = 0;
        // The loop needs no timeout of its own: ProcessTWSHandshake returns 0 once a step has
        // waited too long. Servers are serviced here for the same reason as in the wait above.
        for (;;) {
            const int r = ProcessTWSHandshake();
            if (r == 2) break;
            if (r == 0) {
                DropWebSocketClient();
                Close();
                return -1;
            }
            Network_ProcessServers();
            WaitBriefly(handle);
        }
    }
    DebugConsole->Output("Socket(%d): Synchronous connection completed\n", slot);
    return 0;
}

// Returns 2 when exactly n bytes were read, 1 when they have not all arrived, and 0 when the
// connection is closed or the data cannot fit. The buffer must hold n bytes, and its contents
// count only after a 2.
int zvSocket::ReadExact(uint8_t* buffer, int n) {
    if (Socket_IsWebSocketType(type)) {
        if (webSocketClient == nullptr) return 0;
        const uint8_t* bytes = nullptr;
        int64_t length = 0;
        bool text = false;
        if (!webSocketClient->Receive(&bytes, &length, &text)) return webSocketClient->IsClosed() ? 0 : 1;
        // Over WebSocket one handshake block is one message, so a message of another size is a
        // mismatch and not a part to be completed later.
        if (length != n) return 0;
        std::memcpy(buffer, bytes, static_cast<size_t>(n));
        return 2;
    }
    if (handle == SOCKET_INVALID) return 0;
    // Peeking leaves a partial block queued in the system. If 10 of the 18 greeting bytes are
    // there, this returns 1 and the next call sees them again from the start, so no progress has
    // to be remembered. Bytes beyond n stay queued for the normal receive path.
    const ssize_t peeked = ::recv(handle, buffer, static_cast<size_t>(n), MSG_PEEK | MSG_DONTWAIT);
    if (peeked == 0) return 0;  // the peer closed
    if (peeked < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 1 : 0;
    if (peeked < n) return 1;
    return Recv(buffer, n, 0) == n ? 2 : 0;
}

// The client's half of the exchange, advanced by at most one step per call: receive an 18-byte
// greeting, send a 16-byte reply, receive a 12-byte answer. Returns 0 on failure, 1 to be called
// again and 2 when done. The caller sets handshakeStep to 0 first, and does the closing after a 0.
int zvSocket::ProcessTWSHandshake() {
    switch (handshakeStep) {
        case 0:
            handshakeStart = Clock_NowMicros();
            if (handshakeEnabled) {
                DebugConsole->Output("Starting TWS handshake for socket(%d) at t=%lld\n", slot,
                                     static_cast<long long>(handshakeStart));
                handshakeStep = 1;
                return 1;
            }
            DebugConsole->Output("ProcessTWSHandshake shouldn't happen %d\n", slot);
            return 2;
        case 1: {
            uint8_t greeting[18];
            const int r = ReadExact(greeting, 18);
            if (r == 2 && std::memcmp(greeting, SOCKET_GREETING, 18) == 0) {
                uint8_t reply[16];
                WriteU32(reply, HANDSHAKE_WORD_A);
                WriteU32(reply + 4, HANDSHAKE_WORD_B);
                WriteU32(reply + 8, 16);
                WriteU32(reply + 12, 0);
                if (Socket_IsWebSocketType(type)) {
                    // A socket that belongs to a server has no client object, so the frame is
                    // built here and written to the stream as binary (opcode 2). Otherwise the
                    // client object takes the bare 16 bytes.
                    if (owningServer != nullptr) {
                        std::vector<uint8_t> frame;
                        WebSocket_AppendFrame(frame, 2, reply, 16, false);
                        Send(frame.data(), static_cast<int>(frame.size()));
                    } else if (webSocketClient != nullptr) {
                        webSocketClient->Send(reply, 16, false);
                    }
                } else {
                    Send(reply, 16);
                }
                DebugConsole->Output("Socket(%d): Handshake step 1 completed.\n", slot);
                // Restarting the clock gives the answer a full timeout of its own instead of what
                // the greeting left over.
                handshakeStart = Clock_NowMicros();
                handshakeStep = 3;
                return 1;
            }
            // Reached with 2 when all 18 bytes came but differ from the greeting, and with 0 when
            // the read failed. Both end the handshake; just 1 goes on waiting.
            if (r != 1) {
                DebugConsole->Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", slot);
                return 0;
            }
            if (!TimedOut(handshakeStart)) return 1;
            DebugConsole->Output("Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).\n", slot,
                                 static_cast<long long>(handshakeStart), static_cast<long long>(Clock_NowMicros()));
            return 0;
        }
        case 3: {
            uint8_t answer[12];
            const int r = ReadExact(answer, 12);
            if (r == 2) {
                if (ReadU32(answer) == HANDSHAKE_WORD_C && ReadU32(answer + 4) == HANDSHAKE_WORD_D &&
                    ReadU32(answer + 8) == 12) {
                    DebugConsole->Output("ProcessTWSHandshakeData2 returning true %d\n", slot);
                    DebugConsole->Output("Socket(%d): Handshake completed.\n", slot);
                    return 2;
                }
                // A wrong answer is logged with its three words, then falls through past the r ==
                // 1 test to the common failure return below.
                DebugConsole->Output("ProcessTWSHandshakeData2 failed SIG1 %d SIG2 %d Size %d\n",
                                     static_cast<int>(ReadU32(answer)), static_cast<int>(ReadU32(answer + 4)),
                                     static_cast<int>(ReadU32(answer + 8)));
            }
            if (r == 1) {
                if (!TimedOut(handshakeStart)) return 1;
                DebugConsole->Output("Socket(%d): Handshake step 2 timed out (start=%lld, now=%lld).\n", slot,
                                     static_cast<long long>(handshakeStart),
                                     static_cast<long long>(Clock_NowMicros()));
                return 0;
            }
            DebugConsole->Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", slot);
            return 0;
        }
        default: return 1;
    }
}

// Carries an asynchronous connect forward, one stage per call: the connection itself, then the
// WebSocket client if the type needs one, then the handshake if the socket is framed. A flag marks
// the current stage. A path that ends the attempt clears its flag, then posts the result event as
// its last act, so no member is touched after the event.
void zvSocket::ProcessConnect() {
    if (connecting) {
        const int state = CheckConnected();
        if (state == 0) {
            if (!TimedOut(connectStart)) return;
            DebugConsole->Output("Socket(%d): Socket connection timed out (start=%lld, now=%lld)\n", slot,
                                 static_cast<long long>(connectStart), static_cast<long long>(Clock_NowMicros()));
            connecting = 0;
            Close();
            Network_PostConnectResultEvent(static_cast<int>(slot), false);
            return;
        }
        connecting = 0;
        if (state < 0) {
            Close();
            Network_PostConnectResultEvent(static_cast<int>(slot), false);
            return;
        }
        if (Socket_IsWebSocketType(type)) {
            // This sets webSocketConnecting, so the next call continues in the branch below. No
            // event is posted yet, since the connection is not usable at this point.
            StartWebSocketClient();
        } else if (framed) {
            handshakeStep = 0;
            handshakeRunning = 1;
        } else {
            Network_PostConnectResultEvent(static_cast<int>(slot), true);
        }
        return;
    }
    if (webSocketConnecting) {
        // A missing client counts as failed; otherwise the attempt would sit in this branch until
        // the timeout.
        const int state = webSocketClient != nullptr ? webSocketClient->GetState() : 2;
        if (state == 0) {
            // Still measured from connectStart, so the connection stage and the WebSocket stage
            // share one timeout. The handshake has its own.
            if (!TimedOut(connectStart)) return;
            DebugConsole->Output("Socket(%d): WebSocket connection timed out (start=%lld, now=%lld)\n", slot,
                                 static_cast<long long>(connectStart), static_cast<long long>(Clock_NowMicros()));
            DropWebSocketClient();
            Network_PostConnectResultEvent(static_cast<int>(slot), false);
            return;
        }
        if (state == 1) {
            webSocketConnecting = 0;
            if (framed) {
                handshakeStep = 0;
                handshakeRunning = 1;
            } else {
                Network_PostConnectResultEvent(static_cast<int>(slot), true);
            }
            return;
        }
        DropWebSocketClient();
        Network_PostConnectResultEvent(static_cast<int>(slot), false);
        return;
    }
    if (handshakeRunning) {
        const int r = ProcessTWSHandshake();
        if (r == 0) {
            DropWebSocketClient();
            Close();
            handshakeRunning = 0;
            Network_PostConnectResultEvent(static_cast<int>(slot), false);
        } else if (r == 2) {
            handshakeRunning = 0;
            Network_PostConnectResultEvent(static_cast<int>(slot), true);
        }
    }
}

// Splits received bytes into packets and delivers them in order, keeping an unfinished tail in
// pendingStream for the next call. False means the server dropped this client, and the caller must
// not touch the socket again. True is also returned when overLimit was set, so the caller has to
// check that flag.
bool zvSocket::CutPackets(const uint8_t* bytes, int64_t count, zvServer* server, int messageType) {
    std::vector<uint8_t> joined;
    // The held tail goes in front of the new bytes, so a header or payload split between two reads
    // is seen whole. The vector is declared outside this block because bytes points into it for
    // the rest of the method.
    if (pendingStream.held > 0) {
        joined.assign(pendingStream.data.begin(), pendingStream.data.begin() + pendingStream.held);
        joined.insert(joined.end(), bytes, bytes + count);
        pendingStream.held = 0;
        bytes = joined.data();
        count = static_cast<int64_t>(joined.size());
    }
    const int64_t limit = Network_Settings().maxMessageBytes;
    int64_t at = 0;
    while (at < count) {
        const uint8_t* p = bytes + at;
        const int64_t left = count - at;
        int64_t packet;
        if (IsPacketHeader(p, left)) {
            const uint32_t payload = ReadU32(p + 8);
            // Checked before waiting for the payload, so a huge announced length cannot make
            // pendingStream grow towards it.
            if (payload > limit) {
                DebugConsole->Output("Socket(%d): packet of %u bytes is over the limit of %lld, closing\n", slot,
                                     payload, static_cast<long long>(limit));
                overLimit = true;
                return true;
            }
            // For a payload of 20 the packet is 32 bytes. If 30 are there, all 30 are held, and
            // the next call needs just 2 more to deliver it.
            packet = 12 + static_cast<int64_t>(payload);
        } else if (IsDebugHeader(p, left)) {
            packet = ReadU32(p + 8);
            if (packet > limit) {
                overLimit = true;
                return true;
            }
            // A length of 0 would otherwise never advance the position, and the loop would not
            // end.
            if (packet < 12) packet = left;  // a length that cannot be: the rest is one packet
        } else if (framed && IsHeaderStart(p, left)) {
            // A framed stream split inside a header: wait for the rest of it.
            pendingStream.Store(p, static_cast<int32_t>(left));
            return true;
        } else {
            // Bytes that start with no known header are delivered as they came, up to the end of
            // the block. A raw socket therefore gets its data in whatever pieces the reads
            // produced.
            packet = left;
        }
        if (packet > left) {
            pendingStream.Store(p, static_cast<int32_t>(left));
            return true;
        }
        if (server != nullptr) {
            // The server may drop (and free) this client: nothing more of it is touched.
            if (!server->OnData(this, p, static_cast<int32_t>(packet), messageType)) return false;
        } else {
            OnData(static_cast<int32_t>(packet), p, messageType);
        }
        at += packet;
    }
    return true;
}

// Yields one complete message per call and moves *begin past what it used; call it until it
// returns false. False means that the input is used up, that a partial frame was put in
// pendingFrame, or that overLimit or peerClosed was set. The message points into the input or into
// messageBuffer, so it must be used or copied before the next call.
bool zvSocket::DecodeWebSocketFrames(uint8_t** begin, uint8_t* end, const uint8_t** message, int64_t* length,
                                     bool* text) {
    // Without frames to decode, all the remaining bytes are passed on as one binary block.
    if (type != eSocketType_ws || linkState == LINK_WAIT_UPGRADE) {
        if (*begin >= end) return false;
        *message = *begin;
        *length = end - *begin;
        *text = false;
        *begin = end;
        return true;
    }
    const int64_t limit = Network_Settings().maxMessageBytes;
    while (*begin < end) {
        uint8_t* p = *begin;
        const int64_t left = end - p;
        WebSocketFrameHeader h;
        if (!WebSocket_ReadFrameHeader(p, left, &h)) {
            pendingFrame.Store(p, static_cast<int32_t>(left));
            *begin = end;
            return false;
        }
        // The second test adds up the fragments of a message, so many small frames cannot exceed
        // the limit together. The sum cannot wrap, because the first test has already ruled out a
        // payload length above the limit.
        if (h.payloadLength > static_cast<uint64_t>(limit) ||
            (h.opcode == 0 && static_cast<uint64_t>(messageFill) + h.payloadLength > static_cast<uint64_t>(limit))) {
            DebugConsole->Output("Socket(%d): WebSocket message of more than %lld bytes, closing\n", slot,
                                 static_cast<long long>(limit));
            overLimit = true;
            *begin = end;
            return false;
        }
        const int64_t frameSize = h.headerSize + static_cast<int64_t>(h.payloadLength);
        // These opcodes wait until the whole frame is there. A close frame or an unknown opcode
        // ends the connection anyway and is handled with the bytes at hand.
        if (h.opcode == 0 || h.opcode == 1 || h.opcode == 2 || h.opcode == 9 || h.opcode == 10) {
            if (left < frameSize) {
                pendingFrame.Store(p, static_cast<int32_t>(left));
                *begin = end;
                return false;
            }
        }
        uint8_t* payload = p + h.headerSize;
        // Unmasks in place, which is why the input must be writable. The four key bytes repeat, so
        // payload byte 5 uses key byte 1. The size test matters for the opcodes that did not wait
        // for their whole frame.
        if (h.masked && left >= frameSize)
            for (uint64_t i = 0; i < h.payloadLength; ++i) payload[i] ^= h.maskKey[i & 3];
        switch (h.opcode) {
            case 0:
            case 1:
            case 2: {
                // A continuation frame (opcode 0) changes nothing here, so a message keeps the
                // kind given by its first frame.
                if (h.opcode == 1) messageText = 1;
                if (h.opcode == 2) messageText = 0;
                *begin = p + frameSize;
                // A message in a single frame is handed out straight from the input, without a
                // copy.
                if (h.fin && h.opcode != 0) {
                    *message = payload;
                    *length = static_cast<int64_t>(h.payloadLength);
                    *text = messageText != 0;
                    return true;
                }
                // A first fragment starts a new message, and continuations append to it. A text
                // frame of 5 bytes without fin, followed by a continuation of 3 with fin, gives
                // one text message of 8 bytes.
                if (h.opcode != 0) messageFill = 0;
                messageBuffer.resize(static_cast<size_t>(messageFill + static_cast<int64_t>(h.payloadLength)));
                if (h.payloadLength > 0)
                    std::memcpy(messageBuffer.data() + messageFill, payload, static_cast<size_t>(h.payloadLength));
                messageFill += static_cast<int64_t>(h.payloadLength);
                if (h.fin) {
                    *message = messageBuffer.data();
                    *length = messageFill;
                    *text = messageText != 0;
                    // Only the fill count is reset; the bytes stay in messageBuffer, where the
                    // returned pointer still needs them.
                    messageFill = 0;
                    return true;
                }
                break;
            }
            case 8:
                // The close code is the first two payload bytes, high byte first: 3 and 232 give
                // 1000.
                if (h.payloadLength >= 2 && left >= h.headerSize + 2)
                    DebugConsole->Output("Socket(%d): Connection closed, error code %d.\n", slot,
                                         (payload[0] << 8) | payload[1]);
                else
                    DebugConsole->Output("Socket(%d): Connection closed, no error.\n", slot);
                peerClosed = true;
                *begin = end;
                return false;
            // A ping is answered at once with a pong (opcode 10) carrying the same payload. It
            // leaves messageBuffer and messageFill alone, so it may arrive between the fragments
            // of a message.
            case 9: {
                std::vector<uint8_t> pong;
                WebSocket_AppendFrame(pong, 10, payload, static_cast<int64_t>(h.payloadLength), false);
                Send(pong.data(), static_cast<int>(pong.size()));
                *begin = p + frameSize;
                break;
            }
            case 10: *begin = p + frameSize; break;
            default:
                DebugConsole->Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", slot,
                                     h.opcode, p[0], static_cast<int>(left));
                peerClosed = true;
                *begin = end;
                return false;
        }
    }
    return false;
}

// Reads what has arrived and passes it on as packets. False means that nothing was read or that
// overLimit or peerClosed is set, so the caller tells the cases apart by those flags. True also
// covers a client the server dropped on the way, whose members must no longer be read.
bool zvSocket::ProcessStream(zvServer* server) {
    if (Socket_IsWebSocketType(type) && owningServer == nullptr) {
        if (webSocketClient == nullptr) return false;
        bool any = false;
        const uint8_t* bytes = nullptr;
        int64_t length = 0;
        bool text = false;
        while (webSocketClient != nullptr && webSocketClient->Receive(&bytes, &length, &text)) {
            any = true;
            std::vector<uint8_t> joined;
            if (pendingStream.held > 0) {
                joined.assign(pendingStream.data.begin(), pendingStream.data.begin() + pendingStream.held);
                joined.insert(joined.end(), bytes, bytes + length);
                pendingStream.held = 0;
                bytes = joined.data();
                length = static_cast<int64_t>(joined.size());
            }
            if (length == 0) {
                DebugConsole->Output("Got a WebSocket message, but UnpackTWS() didn't like it, dropping!\n");
                continue;
            }
            // A message without a packet header is delivered whole. With one, the announced length
            // decides, and one message leads to at most one delivery.
            int64_t packet = length;
            if (IsPacketHeader(bytes, length)) {
                const uint32_t payload = ReadU32(bytes + 8);
                if (payload > Network_Settings().maxMessageBytes) {
                    DebugConsole->Output("Socket(%d): packet of %u bytes is over the limit, closing\n", slot, payload);
                    overLimit = true;
                    return false;
                }
                packet = 12 + static_cast<int64_t>(payload);
            }
            if (packet > length) {
                // The bytes are kept, whatever the log line says: they are put in front of the
                // next message and examined again.
                pendingStream.Store(bytes, static_cast<int32_t>(length));
                DebugConsole->Output("Got a WebSocket message, but UnpackTWS() didn't like it, dropping!\n");
                continue;
            }
            // The last argument tells the event the kind of data: 2 for a text message, 1 for a
            // binary one, 0 for plain streams and datagrams.
            OnData(static_cast<int32_t>(packet), bytes, text ? 2 : 1);
        }
        return any;
    }
    if (receiveBuffer.empty() || handle == SOCKET_INVALID) return false;
    const int waiting = Available();
    if (waiting <= 0) return false;
    // The new size works out to the waiting bytes plus 16384: a buffer of 1000 with 3000 waiting
    // becomes 1000 + 2000 + 16384 = 19384.
    if (static_cast<size_t>(waiting) > receiveBuffer.size())
        receiveBuffer.resize(receiveBuffer.size() + (static_cast<size_t>(waiting) - receiveBuffer.size()) + 16384);
    int total = 0;
    // One receive may return less than asked for, so it is repeated up to the count taken above.
    // Bytes arriving meanwhile are left for the next call.
    while (total < waiting) {
        const int n = Recv(receiveBuffer.data() + total, waiting - total, 0);
        if (n <= 0) break;
        total += n;
    }
    if (total <= 0) return false;
    if (Network_Settings().debugDump) {
        DebugConsole->Output("RCV : ");
        Network_HexDump(receiveBuffer.data(), total);
    }
    // Frames are decoded once the upgrade is over. Until then the bytes take the plain path at the
    // end, with message type 0.
    if (type == eSocketType_ws && owningServer != nullptr && linkState != LINK_WAIT_UPGRADE) {
        std::vector<uint8_t> work;
        if (pendingFrame.held > 0) {
            work.assign(pendingFrame.data.begin(), pendingFrame.data.begin() + pendingFrame.held);
            pendingFrame.held = 0;
        }
        // The decoder needs a writable block that starts at a frame boundary, so the held part of
        // a frame is joined with the new bytes here.
        work.insert(work.end(), receiveBuffer.data(), receiveBuffer.data() + total);
        uint8_t* begin = work.data();
        uint8_t* end = work.data() + work.size();
        const uint8_t* message = nullptr;
        int64_t length = 0;
        bool text = false;
        while (DecodeWebSocketFrames(&begin, end, &message, &length, &text)) {
            // A copy: the socket (and its message buffer) may be freed while cutting.
            std::vector<uint8_t> copy(message, message + length);
            if (!CutPackets(copy.data(), length, server, text ? 2 : 1)) return true;  // dropped by the server
            if (overLimit) break;
        }
        return !(overLimit || peerClosed);
    }
    if (!CutPackets(receiveBuffer.data(), total, server, 0)) return true;  // dropped by the server
    return !overLimit;
}

// Handles one datagram per round until none is waiting. Datagrams keep their boundaries, so
// nothing goes through CutPackets or pendingStream.
void zvSocket::ProcessDatagrams() {
    for (;;) {
        const int waiting = Available();
        if (waiting <= 0) return;
        if (static_cast<size_t>(waiting) > receiveBuffer.size()) receiveBuffer.resize(receiveBuffer.size() + 32768);
        int fromPort = 0;
        const int n = RecvFrom(receiveBuffer.data(), static_cast<int>(receiveBuffer.size()), 0, peerAddress, &fromPort);
        if (n < 0) return;
        // The data event is given the slot but no sender, so the sender's address and port are
        // stored on the socket before delivery. They change with each datagram.
        port = fromPort;
        if (reliableDatagrams) {
            int32_t offset = 0;
            // False means there is nothing to deliver from this datagram. Otherwise offset is
            // where the payload starts, behind the bytes that belong to the reliable layer.
            if (Rely_Unwrap(static_cast<int>(slot), receiveBuffer.data(), n, peerAddress, fromPort, &offset))
                OnData(n - offset, receiveBuffer.data() + offset, 0);
        } else {
            OnData(n, receiveBuffer.data(), 0);
        }
    }
}

// The last step before the event for data that does not go through a server. Null bytes stand for
// the start of receiveBuffer.
void zvSocket::OnData(int32_t length, const uint8_t* bytes, int messageType) {
    if (bytes == nullptr) bytes = receiveBuffer.data();
    if (length < 0) return;
    if (Network_Settings().debugDump) {
        DebugConsole->Output("RCV : ");
        Network_HexDump(bytes, length);
    }
    // The event gets a pointer into this copy, so it does not depend on the caller's buffer, which
    // may be a temporary joined block.
    deliveryBuffer.assign(bytes, bytes + length);
    const uint8_t* payload = deliveryBuffer.data();
    // The header is removed whether or not the socket is framed. With 40 bytes received, an
    // announced length of 20 delivers 20, while 100 delivers the 28 that are there. The
    // subtraction cannot go negative, since a recognised header implies at least 12 bytes.
    if (IsPacketHeader(payload, length)) {
        const uint32_t announced = ReadU32(payload + 8);
        payload += 12;
        // A raw socket may see a header whose length runs past what arrived.
        length = announced <= static_cast<uint32_t>(length - 12) ? static_cast<int32_t>(announced) : length - 12;
    }
    Network_PostDataEvent(static_cast<int>(slot), payload, length, messageType);
}

// Header and payload are put in one block and sent with one call. The result is that of Send for
// the whole block, so it covers the 12 header bytes too. The length must not be negative.
int zvSocket::SendPacket(const uint8_t* bytes, int length) {
    if (Network_Settings().debugDump) {
        DebugConsole->Output("WRI : ");
        Network_HexDump(bytes, length);
    }
    sendBuffer.resize(static_cast<size_t>(length) + 12);
    WriteU32(sendBuffer.data(), PACKET_MAGIC);
    WriteU32(sendBuffer.data() + 4, 12);
    WriteU32(sendBuffer.data() + 8, static_cast<uint32_t>(length));
    if (length > 0) std::memcpy(sendBuffer.data() + 12, bytes, static_cast<size_t>(length));
    return Send(sendBuffer.data(), length + 12);
}

int zvSocket::SendUDP(const char* host, int remotePort, const uint8_t* bytes, int length, bool framedSend) {
    std::vector<uint8_t> datagram;
    if (framedSend) {
        datagram.resize(static_cast<size_t>(length) + 12);
        WriteU32(datagram.data(), PACKET_MAGIC);
        WriteU32(datagram.data() + 4, 12);
        WriteU32(datagram.data() + 8, static_cast<uint32_t>(length));
        if (length > 0) std::memcpy(datagram.data() + 12, bytes, static_cast<size_t>(length));
        bytes = datagram.data();
        length += 12;
    }
    const int r = SendTo(host, remotePort, bytes, length);
    // Once framed, length includes the header, so a payload of 5 reports 17 on success. Negative
    // errors are passed through unchanged.
    return r < 0 ? r : length;
}

// Unlike SendPacket and SendUDP, success returns the payload length without the header; failure is
// -1. The optional packet header goes inside the WebSocket message, as the first 12 bytes of its
// data.
int zvSocket::SendWebSocket(const uint8_t* bytes, int length, bool framedSend, bool text) {
    if (owningServer == nullptr && webSocketClient == nullptr) return -1;
    std::vector<uint8_t> block;
    const uint8_t* data = bytes;
    int64_t size = length;
    if (framedSend) {
        block.resize(static_cast<size_t>(length) + 12);
        WriteU32(block.data(), PACKET_MAGIC);
        WriteU32(block.data() + 4, 12);
        WriteU32(block.data() + 8, static_cast<uint32_t>(length));
        if (length > 0) std::memcpy(block.data() + 12, bytes, static_cast<size_t>(length));
        data = block.data();
        size = length + 12;
    }
    if (owningServer != nullptr) {
        // frameSize goes in as the room available and comes back as the size of the frame. If the
        // buffer is too small, it is resized to that size and the frame is built a second time.
        int64_t frameSize = static_cast<int64_t>(sendBuffer.size());
        if (!WebSocket_BuildFrame(sendBuffer.data(), &frameSize, data, size, false, text)) {
            sendBuffer.resize(static_cast<size_t>(frameSize));
            WebSocket_BuildFrame(sendBuffer.data(), &frameSize, data, size, false, text);
        }
        // A partly sent frame counts as a failure, because the comparison is with the whole frame.
        return Send(sendBuffer.data(), static_cast<int>(frameSize)) == frameSize ? length : -1;
    }
    return webSocketClient->Send(data, size, text) ? length : -1;
}
