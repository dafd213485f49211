// The pure parts of networking as tables: WebSocket URLs, frame encodings
// and headers, the upgrade request and its accept key, the socket error
// table, dotted addresses, the resolver's shortcuts, protocol tokens, the hex
// dump, the stream cutter with its pending store and the RELY reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/CRC32.h"
#include "network/NetFixture.h"
#include "network/Rely.h"
#include "network/Server.h"
#include "network/Socket.h"
#include "network/WebSocket.h"

namespace NetworkTables_test {

namespace {

using nettest::NetTest;

TEST(WebSocketUrl, PartsAndDefaults) {
    struct Case {
        const char* text;
        bool secureDefault;
        bool ok;
        int secure;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"ws://h", false, true, 0, "h", 80, "/"},
        {"wss://h:8443/a/b", false, true, 1, "h", 8443, "/a/b"},
        {"ws://h:8080", false, true, 0, "h", 8080, "/"},
        {"wss://example.org", false, true, 1, "example.org", 443, "/"},
        {"h:9000/x", true, true, 1, "h", 9000, "/x"},
        {"ws:///h/p", false, true, 0, "h", 80, "/p"},
        {"http://h", false, false, 0, "", 0, ""},
        {"ws://", false, false, 0, "", 0, ""},
        {"ws://:80/", false, false, 0, "", 0, ""},
        {"ws://h:", false, false, 0, "", 0, ""},
        {"ws://h:70000", false, false, 0, "", 0, ""},
        {"ws://h:80x", false, false, 0, "", 0, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        WebSocketURL* url = WebSocketURL_Parse(c.text, c.secureDefault, &error);
        SCOPED_TRACE(c.text);
        // A refused text yields null and a message that quotes it, so the other columns of such a
        // row are placeholders that are not compared.
        if (!c.ok) {
            EXPECT_EQ(url, nullptr);
            EXPECT_EQ(error, std::string("Invalid WebSocket URL '") + c.text + "'");
            continue;
        }
        ASSERT_NE(url, nullptr) << error;
        EXPECT_EQ(url->secure, c.secure);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
        // The parsed URL is a heap object that belongs to the caller.
        delete url;
    }
}

// The lengths sit on both sides of each change of form. Up to 125 the length fits in the second
// byte (2 header bytes), 126 to 65535 uses the marker 126 plus two bytes (4), and 65536 needs the
// marker 127 plus eight bytes (10).
TEST(WebSocketFrames, LengthFormsAndRoundTrip) {
    struct Case {
        int64_t length;
        int header;
        uint8_t lengthByte;
    } cases[] = {{0, 2, 0}, {125, 2, 125}, {126, 4, 126}, {65535, 4, 126}, {65536, 10, 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> payload(static_cast<size_t>(c.length));
        // Because 7 is odd, the pattern repeats only after 256 bytes, so a payload copied with a
        // small shift does not compare equal.
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
        int64_t size = 0;
        // With a null destination the builder returns false but still reports the size needed, for
        // example 4 + 126 = 130 bytes, which sizes the buffer for the second call.
        ASSERT_FALSE(WebSocket_BuildFrame(nullptr, &size, payload.data(), c.length, false, false));
        EXPECT_EQ(size, c.header + c.length);
        std::vector<uint8_t> frame(static_cast<size_t>(size));
        ASSERT_TRUE(WebSocket_BuildFrame(frame.data(), &size, payload.data(), c.length, false, true));
        // 0x81 is the final-fragment bit plus opcode 1 (text). The next byte equals the bare
        // length byte, which also shows that the mask bit 0x80 is clear.
        EXPECT_EQ(frame[0], 0x81);
        EXPECT_EQ(frame[1], c.lengthByte);
        WebSocketFrameHeader h;
        ASSERT_EQ(WebSocket_ReadFrameHeader(frame.data(), size, &h), 1);
        EXPECT_EQ(h.headerSize, c.header);
        EXPECT_EQ(h.payloadLength, static_cast<uint64_t>(c.length));
        if (!payload.empty()) {
            EXPECT_EQ(0, std::memcmp(frame.data() + c.header, payload.data(), payload.size()));
        }
        // Masked: four more header bytes and the payload comes back with the key.
        std::vector<uint8_t> masked;
        // The vector starts empty, so the appended frame begins at index 0, where the header read
        // and the payload loop expect it.
        WebSocket_AppendFrame(masked, 2, payload.data(), c.length, true);
        ASSERT_EQ(WebSocket_ReadFrameHeader(masked.data(), static_cast<int64_t>(masked.size()), &h), 1);
        EXPECT_TRUE(h.masked);
        EXPECT_EQ(h.headerSize, c.header + 4);
        // The four key bytes repeat over the payload, so byte 5 is restored with maskKey[1]. The
        // assertion inside stops at the first wrong byte instead of reporting up to 65536 of them.
        for (int64_t i = 0; i < c.length; ++i)
            ASSERT_EQ(masked[static_cast<size_t>(h.headerSize + i)] ^ h.maskKey[i & 3], payload[static_cast<size_t>(i)]);
        // Any header cut short asks for more bytes.
        for (int cut = 0; cut < h.headerSize; ++cut) EXPECT_EQ(WebSocket_ReadFrameHeader(masked.data(), cut, &h), 0);
    }
}

// The accept key is the base64 form of a SHA-1 over the key text, taken as sent and not decoded,
// followed by the protocol's fixed GUID. The 20 digest bytes make 28 characters.
TEST(WebSocketUpgrade, AcceptKeyOfTheRfcExample) {
    EXPECT_EQ(WebSocket_AcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// Header names and the value websocket are matched with their exact capitals, Connection may be a
// list that contains Upgrade, and bare newlines are accepted, even without a closing blank line.
// Each header is left out once to pin the message that names it.
TEST(WebSocketUpgrade, RequestHeaders) {
    const std::string base = "GET /chat HTTP/1.1\r\nHost: x\r\n";
    struct Case {
        std::string request;
        const char* failure;  // null: accepted
    } cases[] = {
        {base + "Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\nSec-WebSocket-Key: k==\r\n\r\n", nullptr},
        {base + "Upgrade: websocket\nConnection: Upgrade\nSec-WebSocket-Key: k==\n", nullptr},
        {base + "Upgrade: WebSocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k==\r\n\r\n",
         "'Upgrade' is not 'websocket'"},
        {base + "Upgrade: websocket\r\nConnection: keep-alive\r\nSec-WebSocket-Key: k==\r\n\r\n",
         "'Connection' does not contain 'Upgrade'"},
        {base + "Upgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "'Sec-WebSocket-Key' was not sent"},
        {base + "Upgrade: websocket\r\nSec-WebSocket-Key: k==\r\n\r\n", "'Connection' was not sent"},
        {base + "Connection: Upgrade\r\nSec-WebSocket-Key: k==\r\n\r\n", "'Upgrade' was not sent"},
        {base + "upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k==\r\n\r\n", "'Upgrade' was not sent"},
        {"POST / HTTP/1.1\r\n\r\n", "first packet isn't a HTTP request"},
        {"GE", "first packet isn't a HTTP request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        std::string key, failure;
        const bool ok = WebSocket_ParseUpgrade(reinterpret_cast<const uint8_t*>(c.request.data()),
                                               static_cast<int32_t>(c.request.size()), &key, &failure);
        if (c.failure == nullptr) {
            EXPECT_TRUE(ok) << failure;
            EXPECT_EQ(key, "k==");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(failure, c.failure);
        }
    }
}

// Letters and a comma-separated list pass; an empty text, control characters and a slash do not. A
// line break inside the text would end the header line that carries it. The length limit is
// inclusive: 256 characters pass, 257 fail.
TEST(WebSocketProtocol, OnlyBoundedTokensAreTaken) {
    EXPECT_TRUE(WebSocket_ValidProtocol("chat"));
    EXPECT_TRUE(WebSocket_ValidProtocol("chat, superchat"));
    EXPECT_FALSE(WebSocket_ValidProtocol(""));
    EXPECT_FALSE(WebSocket_ValidProtocol("chat\r\nX-Evil: 1"));
    EXPECT_FALSE(WebSocket_ValidProtocol("a\tb"));
    EXPECT_FALSE(WebSocket_ValidProtocol("a/b"));
    EXPECT_FALSE(WebSocket_ValidProtocol(std::string(257, 'a').c_str()));
    EXPECT_TRUE(WebSocket_ValidProtocol(std::string(256, 'a').c_str()));
}

// Errno values are translated to Winsock numbers, and the logged line is compared byte for byte,
// including its spelling and closing newline. ENOSPC stands for a value outside the table: it
// comes back unchanged and logs nothing.
TEST(SocketErrors, ErrnoValuesReadAsTheTable) {
    struct Case {
        int error;
        int code;
        const char* line;
    } cases[] = {
        {ECONNREFUSED, 10061, "Error (WSAECONNREFUSED): Connection refused.\n"},
        {ETIMEDOUT, 10060, "Error (WSAETIMEDOUT): Connection timed out.\n"},
        {EAGAIN, 10035, "Error (WSAEWOULDBLOCK): operation would block\n"},
        {EINPROGRESS, 10036, "Error (WSAEINPROGRESS): operation now in progress\n"},
        {EPROTONOSUPPORT, 10043, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
        {ENOPROTOOPT, 10042, "Error (WSAENOPROTOOPT): bad protocol option / protocol not available\n"},
        {EMFILE, 10024, "Error (WSAEMFILE): too many open files\n"},
        {ENOSPC, ENOSPC, ""},
    };
    nettest::LockedConsole console;
    // The global pointer is about to name a console on this stack frame, so it must be put back
    // before the test returns. The loop uses only EXPECT checks, which do not leave early and skip
    // that.
    tagIConsole* previous = DebugConsole;
    DebugConsole = &console;
    for (const Case& c : cases) {
        console.Clear();
        EXPECT_EQ(zvSocket_ErrorCode(c.error), c.code);
        zvSocket_LogError(c.error);
        EXPECT_EQ(console.Text(), c.line);
    }
    DebugConsole = previous;
}

TEST(SocketAddresses, DottedTextAndTheResolverShortcuts) {
    char text[16];
    // htonl puts the high byte first in memory, so 0xFF is printed first as 255. The result is 15
    // characters long and fills the 16-byte buffer exactly with its terminator.
    zvSocket_FormatAddress(htonl(0xFFFEFDFC), text, sizeof text);
    EXPECT_STREQ(text, "255.254.253.252");
    EXPECT_EQ(zvSocket_ResolveToText("123.234.210.199"), "123.234.210.199");

    // Only differences from this count are checked, so lookups made earlier in the same program do
    // not matter.
    const int before = zvSocket_ResolverCalls();
    EXPECT_EQ(zvSocket_ResolveToText("localhost"), "127.0.0.1");
    EXPECT_EQ(zvSocket_ResolveToText("10.0.0.1"), "10.0.0.1");
    EXPECT_EQ(zvSocket_ResolverCalls(), before);
    // Other capitals are a name for the resolver (which knows it locally).
    zvSocket_ResolveToText("LocalHost");
    EXPECT_EQ(zvSocket_ResolverCalls(), before + 1);
    // The returned text is ignored, because only the extra resolver call is of interest here.
    zvSocket_ResolveToText("1.2.3");  // not four parts: a name
    EXPECT_EQ(zvSocket_ResolverCalls(), before + 2);
}

TEST(HexDump, LinesOfSixteen) {
    nettest::LockedConsole console;
    tagIConsole* previous = DebugConsole;
    DebugConsole = &console;
    // Eighteen bytes give one full line of sixteen and a short one that starts at offset 0x10 and
    // is not padded. Byte 1 is zeroed, so the 42 of B becomes 00 and its character is shown as a
    // dot.
    uint8_t bytes[18];
    for (int i = 0; i < 18; ++i) bytes[i] = static_cast<uint8_t>('A' + i);
    bytes[1] = 0x00;
    Network_HexDump(bytes, 18);
    DebugConsole = previous;
    EXPECT_EQ(console.Text(),
              "00000000 ::  41 00 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50\t A . C D E F G H I J K L M N O P\n"
              "00000010 ::  51 52\t Q R\n");
}

// ---- the stream cutter, through a socket without a connection ----

std::vector<uint8_t> Packet(const std::string& payload) {
    // A packet is three 32-bit words in host byte order (the magic, the header size 12 and the
    // payload size), then the payload. Packet("first") is thus 17 bytes.
    std::vector<uint8_t> p(12 + payload.size());
    const uint32_t words[3] = {PACKET_MAGIC, 12, static_cast<uint32_t>(payload.size())};
    std::memcpy(p.data(), words, 12);
    std::memcpy(p.data() + 12, payload.data(), payload.size());
    return p;
}

// Cut plays the part of one read from the network and Payloads runs the events it queued, so the
// cutter can be tested without a peer.
class CutterTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        socket_.framed = 1;
    }
    // Passes on the half-open range from..to, so consecutive calls that share a bound neither lose
    // nor repeat a byte.
    void Cut(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
        socket_.CutPackets(bytes.data() + from, static_cast<int64_t>(to - from), nullptr, 0);
    }
    // Dispatches what is queued, then returns the payloads of all matching events recorded since
    // SetUp. The record is not cleared, so a second call returns the earlier payloads again.
    std::vector<std::string> Payloads() {
        HandleAsyncEvents();
        std::vector<std::string> out;
        for (const nettest::Seen& s : Of(68, 3)) {
            EXPECT_TRUE(s.bufferLive);
            EXPECT_EQ(s.Real("size"), static_cast<double>(s.bufferBytes.size()));
            out.push_back(s.bufferBytes);
        }
        return out;
    }
    zvSocket socket_{0};
};

TEST_F(CutterTest, TwoPacketsInOneReadAreTwoEventsInOrder) {
    std::vector<uint8_t> bytes = Packet("first");
    const std::vector<uint8_t> second = Packet("second!");
    bytes.insert(bytes.end(), second.begin(), second.end());
    Cut(bytes, 0, bytes.size());
    EXPECT_EQ(Payloads(), (std::vector<std::string>{"first", "second!"}));
}

TEST_F(CutterTest, OnePacketOverThreeReadsIsOneEvent) {
    const std::vector<uint8_t> bytes = Packet("split over three reads");
    // Cuts inside the header, then inside the payload.
    Cut(bytes, 0, 5);
    // The packet has 12 + 22 = 34 bytes. The first read leaves the header incomplete, and this one
    // completes it and brings 8 payload bytes, so there is still no event.
    Cut(bytes, 5, 20);
    EXPECT_TRUE(Payloads().empty());
    Cut(bytes, 20, bytes.size());
    EXPECT_EQ(Payloads(), (std::vector<std::string>{"split over three reads"}));
}

TEST_F(CutterTest, RawBytesAreOnePacketAndAHeaderStillFrames) {
    socket_.framed = 0;
    const std::vector<uint8_t> raw(100, 'r');
    Cut(raw, 0, raw.size());
    // A raw socket keeps a short read as its own packet, even one that looks
    // like the start of a header.
    const std::vector<uint8_t> header = Packet("framed");
    Cut(header, 0, 4);
    // Although framed is 0, a read that starts with a whole header is cut as a packet: the event
    // carries the 6 payload bytes, not all 18.
    Cut(header, 0, header.size());
    const std::vector<std::string> got = Payloads();
    // This must be an ASSERT, since the lines below index three elements.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::string(100, 'r'));
    EXPECT_EQ(got[1].size(), 4u);
    EXPECT_EQ(got[2], "framed");
}

TEST_F(CutterTest, AnAnnouncedLengthOverTheLimitClosesTheConnection) {
    // The limit is a global setting, so it is restored right after the cut, before any check.
    const int64_t saved = Network_Settings().maxMessageBytes;
    Network_Settings().maxMessageBytes = 1000;
    std::vector<uint8_t> bytes = Packet(std::string(1001, 'x'));
    // Only the 12 header bytes are handed over. The announced 1001 exceeds 1000, so the refusal
    // comes before any payload arrives, and nothing stays in the pending store.
    Cut(bytes, 0, 12);
    Network_Settings().maxMessageBytes = saved;
    EXPECT_TRUE(socket_.overLimit);
    EXPECT_EQ(socket_.pendingStream.held, 0);
    EXPECT_TRUE(console.Has("over the limit"));
    EXPECT_TRUE(Payloads().empty());
}

// ---- the RELY reader ----

std::vector<uint8_t> RelyDatagram(uint8_t type, uint32_t sequence, const std::string& payload) {
    // The datagram layout is the CRC in bytes 0 to 3, the type at 4, zeros at 5 to 7, the sequence
    // number at 8 and the payload from 12.
    std::vector<uint8_t> d(12 + payload.size(), 0);
    d[4] = type;
    std::memcpy(d.data() + 8, &sequence, 4);
    std::memcpy(d.data() + 12, payload.data(), payload.size());
    CRC32_BuildTable();
    // The CRC covers everything after itself, so it is calculated last, once the type, sequence
    // and payload are in place.
    const uint32_t crc = CRC32_Calc(d.data() + 4, static_cast<int64_t>(d.size()) - 4);
    std::memcpy(d.data(), &crc, 4);
    return d;
}

class RelyReaderTest : public NetTest {
protected:
    void TearDown() override {
        // The reader remembers peers and sequence numbers outside the fixture. Without the reset,
        // a later test that uses the same address, port and sequence could have its datagram
        // refused as a repeat.
        Rely_Reset();
        NetTest::TearDown();
    }
    // The datagram is taken by value, so the caller's bytes stay as they were. The offset starts
    // at -1, which cannot be mistaken for a real payload start.
    bool Unwrap(std::vector<uint8_t> d, int port = 5000, int32_t* offset = nullptr) {
        int32_t at = -1;
        const bool ok = Rely_Unwrap(7, d.data(), static_cast<int32_t>(d.size()), "10.1.2.3", port, &at);
        if (offset != nullptr) *offset = at;
        return ok;
    }
};

TEST_F(RelyReaderTest, DamagedShortUnknownAndRepeatedDatagrams) {
    int32_t offset = -1;
    EXPECT_TRUE(Unwrap(RelyDatagram(1, 40, "data"), 5000, &offset));
    EXPECT_EQ(offset, 12);
    std::vector<uint8_t> damaged = RelyDatagram(1, 41, "data");
    // One payload bit is flipped after the CRC was stored. The sequence number 41 is new, so the
    // refusal can only come from the checksum.
    damaged[13] ^= 0x20;
    EXPECT_FALSE(Unwrap(damaged));
    EXPECT_TRUE(console.Has("RELY: crc on incoming packet from 10.1.2.3:5000 does not match, discarding!\n"));
    EXPECT_FALSE(Unwrap(RelyDatagram(1, 40, "data")));
    EXPECT_TRUE(console.Has("Already received packet 40 from 10.1.2.3:5000\n"));
    // The CRC is valid and the sequence number is new, which leaves the type 9 as the reason for
    // the refusal.
    EXPECT_FALSE(Unwrap(RelyDatagram(9, 42, "")));
    EXPECT_TRUE(console.Has("RELY: malformed packet from 10.1.2.3:5000 (unknown type).  discarding!\n"));
    // Shorter than any header, or a data type without its sequence number.
    console.Clear();
    EXPECT_FALSE(Unwrap(std::vector<uint8_t>{1, 2, 3}));
    std::vector<uint8_t> shortData = RelyDatagram(1, 43, "");
    shortData.resize(9);
    // Nine bytes leave only one byte of the sequence number. The CRC is made again over the 5
    // bytes after it, so the datagram passes the checksum and fails on its length.
    const uint32_t crc = CRC32_Calc(shortData.data() + 4, 5);
    std::memcpy(shortData.data(), &crc, 4);
    EXPECT_FALSE(Unwrap(shortData));
    EXPECT_TRUE(console.Has("(unknown type)"));
    // Type 0 has no sequence number: its payload starts at 8.
    std::vector<uint8_t> plain = RelyDatagram(0, 0, "");
    plain.resize(8);
    const uint32_t plainCrc = CRC32_Calc(plain.data() + 4, 4);
    std::memcpy(plain.data(), &plainCrc, 4);
    EXPECT_TRUE(Unwrap(plain, 5000, &offset));
    EXPECT_EQ(offset, 8);
}

TEST_F(RelyReaderTest, ThePeerTableIsBounded) {
    // Each port counts as a new peer, so sequence 7 is never a repeat. The 50 datagrams beyond the
    // limit are still accepted, while the count stays at RELY_MAX_PEERS.
    for (int port = 1; port <= RELY_MAX_PEERS + 50; ++port) EXPECT_TRUE(Unwrap(RelyDatagram(1, 7, "x"), port));
    EXPECT_EQ(Rely_PeerCount(), RELY_MAX_PEERS);
}

}  // namespace

}  // namespace NetworkTables_test
