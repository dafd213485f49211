// Sockets, servers and reliable datagrams over loopback, through the
// network_ builtins as scripts call them, one frame at a time: the poll, then
// the dispatch of the networking events. Peers that must misbehave are plain
// POSIX sockets driven by the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "data/buffer/Buffer_Table.h"
#include "functions/Function/Function_Network.h"
#include "network/NetFixture.h"
#include "network/Rely.h"
#include "network/Server.h"
#include "network/Socket.h"
#include "platform/Clock.h"
#include "script/Code_Function.h"
#include "core/ErrorReport.h"
#include "script/Error.h"
#include "support/BuiltinCalls.h"
#include "support/Values.h"

namespace Sockets_test {

namespace {

using nettest::NetTest;
using nettest::Seen;
using testvalues::Num;
using testvalues::Str;

// A plain loopback TCP or UDP socket of the test.
struct Posix {
    // SOCK_CLOEXEC is or-ed into the kind, so a child process started by exec does not inherit the
    // descriptor. If the call fails, fd is -1 and the destructor skips it.
    explicit Posix(int kind = SOCK_STREAM) { fd = ::socket(AF_INET, kind | SOCK_CLOEXEC, 0); }
    ~Posix() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would hold the same descriptor, and the two destructors would close it twice.
    Posix(const Posix&) = delete;
    Posix& operator=(const Posix&) = delete;
    // The kernel completes a loopback connect from the listen queue, so this can return true
    // before the server under test has accepted anything.
    bool Connect(int port) {
        sockaddr_in a = Address(port);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // Binds to port 0, which lets the kernel pick a free port, and returns that port. A negative
    // backlog skips listen: the socket then just holds its port, as a datagram socket or a TCP
    // port that refuses connections.
    int Listen(int backlog = 5, bool reuse = false) {
        sockaddr_in a = Address(0);
        const int one = 1;
        // The option has to be set before bind to have an effect on it.
        if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (backlog >= 0) ::listen(fd, backlog);
        return LocalPort();
    }
    // Asks the kernel for the bound address, since the port asked for was 0, and turns the port
    // from network to host byte order.
    int LocalPort() const {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error result; without it SIGPIPE
    // would end the whole test process. The result is ignored, so a lost write shows up later as a
    // failed expectation.
    void Write(const std::string& bytes) const { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Reads until n bytes came or the deadline passed, running frames meanwhile.
    std::string Read(size_t n, int deadlineMs = 20000) const {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
        while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
            // The server under test is serviced by this same thread, so it must be polled here, or
            // the awaited bytes might never be sent.
            Network_Poll();
            pollfd p{fd, POLLIN, 0};
            // Waits at most 5 ms, so that polling goes on while nothing arrives. A time-out or an
            // interrupted wait just starts another round until the deadline.
            if (::poll(&p, 1, 5) != 1) continue;
            char buffer[4096];
            // Asks for no more than is still missing, so bytes of a following message stay in the
            // kernel for the next Read.
            const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
            // Zero means the peer ended its stream and a negative value an error. Either way the
            // caller gets the shorter text, and its comparison fails.
            if (got <= 0) break;
            out.append(buffer, static_cast<size_t>(got));
        }
        return out;
    }
    static sockaddr_in Address(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        return a;
    }
    int fd;
};

// Packs the words in the machine's own byte order without separators, so four words give 16 bytes.
std::string Words(std::initializer_list<uint32_t> words) {
    std::string out;
    for (uint32_t w : words) out.append(reinterpret_cast<const char*>(&w), 4);
    return out;
}

// Each test starts with the networking builtins registered afresh, calls them by name through Call
// or N, and then runs frames until the events it waits for have been recorded.
class SocketsTest : public NetTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // Clears the builtins before the networking ones are registered, so each test starts from
        // the same set.
        Function_FreeAll();
        InitNetworkingFunctions();
        Error_SetSuppressed(true);
        // Some tests change this process-wide setting through network_set_config, so its value is
        // kept here for TearDown to put back.
        savedTimeout_ = Network_Settings().connectTimeoutMs;
    }
    void TearDown() override {
        Network_Settings().connectTimeoutMs = savedTimeout_;
        g_network_async_connect = 0;
        // A test's ManualClock lives on the stack of the test body, which has ended by now. The
        // source is reset before the remaining teardown so that nothing reads the clock through a
        // dangling pointer.
        Clock_SetSource(nullptr);
        Rely_Reset();
        NetTest::TearDown();
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }
    // For builtins that return a number; a text result has to be read from Call itself.
    double N(const char* name, std::initializer_list<RValue> args) { return Call(name, args).real; }
    // Makes a new buffer of exactly the size of the bytes and returns its index, which is what the
    // send builtins take.
    int Buffer(const std::string& bytes) {
        const int32_t index = Buffer_New(static_cast<int32_t>(bytes.size()), 0, 1);
        std::memcpy(Buffer_Get(index)->Data(), bytes.data(), bytes.size());
        return index;
    }
    // Servers here are created with port 0, so the real port has to be read from the listening
    // socket.
    static int ServerPort(int slot) { return Socket_Entry(slot)->server->listening->port; }
    // Finds the port the kernel gave to a slot's socket. The socket must be bound already, as
    // network_create_socket_ext does for a requested port of 0.
    static int SocketPort(int slot) {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(Socket_Entry(slot)->socket->handle, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    // The data events of a slot, their payloads in order.
    static std::vector<std::string> DataOf(int slot) {
        std::vector<std::string> out;
        // Event 68 is the networking event. Its kinds, as used in these tests, are 1 for connect,
        // 2 for disconnect, 3 for data and 4 for the result of an async connect. For data, id is
        // the receiving slot: the accepted socket for TCP, the server itself for datagrams.
        for (const Seen& s : Of(68, 3))
            if (s.Real("id") == slot) out.push_back(s.bufferBytes);
        return out;
    }
    int savedTimeout_ = 0;
};

TEST_F(SocketsTest, AFramedServerAndClientInOneProcessExchangePackets) {
    // The arguments are the socket type, the port and the maximum number of clients. Type 0 is
    // TCP, 1 UDP, 6 WebSocket and 7 secure WebSocket.
    const int server = static_cast<int>(N("network_create_server", {Num(0), Num(0), Num(4)}));
    ASSERT_GE(server, 0);
    const int port = ServerPort(server);
    const int client = static_cast<int>(N("network_create_socket", {Num(0)}));
    ASSERT_GE(client, 0);
    // The blocking connect services the server itself, so the handshake completes.
    ASSERT_EQ(N("network_connect", {Num(client), Str("127.0.0.1"), Num(port)}), 0);
    EXPECT_TRUE(console.Has("Handshake completed."));
    ASSERT_TRUE(FramesUntil([] { return !Of(68, 1).empty(); }));
    const Seen connect = Of(68, 1)[0];
    // In a connect event id names the server's slot, while socket names the new slot that stands
    // for the client on the server's side.
    EXPECT_EQ(connect.Real("id"), server);
    const int accepted = static_cast<int>(connect.Real("socket"));
    // Both ends live in one slot table, so the accepted end needs a slot of its own beside the
    // client's.
    EXPECT_NE(accepted, client);
    EXPECT_EQ(connect.Real("port"), port);
    EXPECT_GT(connect.Real("other_port"), 0);
    EXPECT_EQ(connect.Text("ip"), "127.0.0.1");

    // Client to server: the header travels, the event carries the payload.
    EXPECT_EQ(N("network_send_packet", {Num(client), Num(Buffer("hello")), Num(5)}), 17);
    ASSERT_TRUE(FramesUntil([&] { return DataOf(accepted).size() == 1; }));
    EXPECT_EQ(DataOf(accepted)[0], "hello");
    const Seen data = Of(68, 3)[0];
    // The event counts the payload alone, while the send returned 17: a header of 12 bytes and
    // these 5.
    EXPECT_EQ(data.Real("size"), 5);
    EXPECT_EQ(data.Text("ip"), "127.0.0.1");
    EXPECT_FALSE(data.Has("message_type"));
    // The event's buffer was deleted after the event.
    EXPECT_EQ(Buffer_Get(static_cast<int32_t>(data.Real("buffer"))), nullptr);

    // Server to client, two packets that may arrive in one read.
    N("network_send_packet", {Num(accepted), Num(Buffer("one")), Num(3)});
    N("network_send_packet", {Num(accepted), Num(Buffer("two!")), Num(4)});
    ASSERT_TRUE(FramesUntil([&] { return DataOf(client).size() == 2; }));
    // Even when both packets come in one read, the headers let the receiver split them again into
    // two events, in order.
    EXPECT_EQ(DataOf(client), (std::vector<std::string>{"one", "two!"}));

    // The client goes: the server posts its disconnect and frees the slot.
    Call("network_destroy", {Num(client)});
    ASSERT_TRUE(FramesUntil([] { return !Of(68, 2).empty(); }));
    EXPECT_EQ(Of(68, 2)[0].Real("socket"), accepted);
    EXPECT_FALSE(Socket_Entry(accepted)->inUse);
}

// Without framing there is no greeting to wait for, and the send returns the bare payload size,
// 100 and not 112.
TEST_F(SocketsTest, ARawServerPostsConnectOnAcceptAndRawBytesAreOneEvent) {
    const int server = static_cast<int>(N("network_create_server_raw", {Num(0), Num(0), Num(4)}));
    const int client = static_cast<int>(N("network_create_socket", {Num(0)}));
    ASSERT_EQ(N("network_connect_raw", {Num(client), Str("localhost"), Num(ServerPort(server))}), 0);
    ASSERT_TRUE(FramesUntil([] { return !Of(68, 1).empty(); }));
    const int accepted = static_cast<int>(Of(68, 1)[0].Real("socket"));
    const std::string hundred(100, 'q');
    EXPECT_EQ(N("network_send_raw", {Num(client), Num(Buffer(hundred)), Num(100)}), 100);
    ASSERT_TRUE(FramesUntil([&] { return !DataOf(accepted).empty(); }));
    // Comparing the whole list also fails if the bytes were split over several events.
    EXPECT_EQ(DataOf(accepted), std::vector<std::string>{hundred});
}

TEST_F(SocketsTest, ServerMaximumsAndTheRefusedThirdClient) {
    // The range is tried at its edges: 1015 and 0 raise an error and give -1, while 1014 creates a
    // server.
    EXPECT_EQ(N("network_create_server", {Num(0), Num(0), Num(1015)}), -1);
    EXPECT_EQ(RaisedError(), "Maximum number of clients for server must be less than 1014 on this platform");
    EXPECT_EQ(N("network_create_server", {Num(0), Num(0), Num(0)}), -1);
    EXPECT_EQ(RaisedError(), "Maximum number of clients for server cannot be less than 1");
    const int big = static_cast<int>(N("network_create_server", {Num(0), Num(0), Num(1014)}));
    EXPECT_GE(big, 0);
    EXPECT_EQ(RaisedError(), "");
    Call("network_destroy", {Num(big)});

    const int server = static_cast<int>(N("network_create_server_raw", {Num(0), Num(0), Num(2)}));
    const int port = ServerPort(server);
    Posix a, b, c;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(b.Connect(port));
    // Both places must be taken before the third client comes, or the server could still have room
    // for it.
    ASSERT_TRUE(FramesUntil([] { return Of(68, 1).size() == 2; }));
    // This connect succeeds although the server is full, because the kernel accepts it into the
    // listen queue. The refusal comes afterwards from the server, as six bytes of text.
    ASSERT_TRUE(c.Connect(port));
    EXPECT_EQ(c.Read(6), "TW:BYE");
    EXPECT_TRUE(console.Has("Client Refused: 127.0.0.1\n"));
    // The refused client must not have added a connect event to the two of a and b.
    EXPECT_EQ(Of(68, 1).size(), 2u);
}

TEST_F(SocketsTest, AFramedServerConnectsAClientOnlyAfterItsReply) {
    const int server = static_cast<int>(N("network_create_server", {Num(0), Num(0), Num(4)}));
    const int port = ServerPort(server);
    Posix quitter;
    ASSERT_TRUE(quitter.Connect(port));
    // The explicit length makes the comparison cover the 18 greeting bytes whatever they hold.
    EXPECT_EQ(quitter.Read(18), std::string(SOCKET_GREETING, 18));
    ::close(quitter.fd);
    // The kernel hands out the lowest free descriptor, so the next socket may get this number.
    // Without the -1, the destructor of quitter would then close that other socket.
    quitter.fd = -1;
    // Gone before answering the greeting: no disconnect event.
    ASSERT_TRUE(FramesUntil([&] { return console.Has("Disconnected"); }));

    Posix peer;
    ASSERT_TRUE(peer.Connect(port));
    EXPECT_EQ(peer.Read(18), std::string(SOCKET_GREETING, 18));
    // Gives the server time to post something wrongly. Asking for event 68 without a kind covers
    // connects and disconnects alike, including one for the client that quit.
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_TRUE(Of(68).empty());
    // The third word equals the size of the message in bytes: four words make 16 here, and the
    // three words of the server's answer make 12.
    peer.Write(Words({HANDSHAKE_WORD_A, HANDSHAKE_WORD_B, 16, 0}));
    EXPECT_EQ(peer.Read(12), Words({HANDSHAKE_WORD_C, HANDSHAKE_WORD_D, 12}));
    ASSERT_TRUE(FramesUntil([] { return !Of(68, 1).empty(); }));
    EXPECT_TRUE(Of(68, 2).empty());

    // A wrong login drops the client silently.
    Posix liar;
    ASSERT_TRUE(liar.Connect(port));
    EXPECT_EQ(liar.Read(18).size(), 18u);
    // The size and layout match a good reply, so it is the first two words that make the login
    // fail.
    liar.Write(Words({1, 2, 16, 0}));
    ASSERT_TRUE(FramesUntil([&] { return console.Has("ERROR: login failed\n"); }));
    // The one connect event is still that of the well-behaved peer.
    EXPECT_EQ(Of(68, 1).size(), 1u);
}

TEST_F(SocketsTest, TheWebSocketUpgradeAnswersWithTheAcceptKey) {
    // A raw WebSocket server still does the HTTP upgrade; what it leaves out is the greeting and
    // the packet header.
    const int server = static_cast<int>(N("network_create_server_raw", {Num(6), Num(0), Num(4)}));
    const int port = ServerPort(server);
    Posix peer;
    ASSERT_TRUE(peer.Connect(port));
    peer.Write("GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    // The key in the request and this accept value are the sample pair of RFC 6455. The whole
    // reply is compared, so the order and spelling of the headers count too.
    const std::string reply =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    EXPECT_EQ(peer.Read(reply.size()), reply);
    ASSERT_TRUE(FramesUntil([] { return !Of(68, 1).empty(); }));
    const int accepted = static_cast<int>(Of(68, 1)[0].Real("socket"));

    // A masked text frame from the peer, split over two writes.
    const std::string key = "\x11\x22\x33\x44";
    // 0x81 is a final frame with the text opcode. 0x85 is the mask bit 0x80 plus the length 5, and
    // the four key bytes follow.
    std::string frame = "\x81\x85" + key;
    const std::string text = "hello";
    // The key repeats every four bytes, so the fifth letter, at index 4, uses key[0] again: 0x6F ^
    // 0x11 gives 0x7E.
    for (size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ key[i & 3]);
    // The cut after four bytes falls inside the masking key. The server sees an incomplete header
    // in the next frame and must keep it until the rest comes.
    peer.Write(frame.substr(0, 4));
    Frame();
    peer.Write(frame.substr(4));
    ASSERT_TRUE(FramesUntil([&] { return !DataOf(accepted).empty(); }));
    EXPECT_EQ(DataOf(accepted)[0], "hello");
    // The value matches the option used for sending: 2 is text and 1 is binary.
    EXPECT_EQ(Of(68, 3)[0].Real("message_type"), 2);

    // The server's frames are unmasked, text or binary as asked.
    EXPECT_EQ(N("network_send_raw", {Num(accepted), Num(Buffer("back")), Num(4), Num(2)}), 4);
    // The literal is split because a hex escape takes every hex digit after it, and the b, a and c
    // of the payload would be read as part of \x04.
    EXPECT_EQ(peer.Read(6), std::string("\x81\x04" "back", 6));
    EXPECT_EQ(N("network_send_raw", {Num(accepted), Num(Buffer("bin")), Num(3), Num(1)}), 3);
    // 0x82 is a final binary frame. Two header bytes and three of payload make the five read here.
    EXPECT_EQ(peer.Read(5), std::string("\x82\x03" "bin", 5));

    // The peer closes with a code.
    peer.Write(std::string("\x88\x82", 2) + key + static_cast<char>(0x0F ^ 0x11) + static_cast<char>(0xA1 ^ 0x22));
    ASSERT_TRUE(FramesUntil([&] { return !Of(68, 2).empty(); }));
    // 0x88 is a close frame and 0x82 a masked length of 2. Unmasked, the payload is 0x0F 0xA1 with
    // the high byte first: 15 * 256 + 161 = 4001.
    EXPECT_TRUE(console.Has("Connection closed, error code 4001.\n"));

    // Case matters in the Upgrade header.
    Posix upper;
    ASSERT_TRUE(upper.Connect(port));
    upper.Write("GET / HTTP/1.1\r\nUpgrade: WebSocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: x==\r\n\r\n");
    ASSERT_TRUE(FramesUntil([&] { return console.Has("WS handshake failed ('Upgrade' is not 'websocket')."); }));
}

TEST_F(SocketsTest, AGreetingThatDiffersFailsTheFirstStep) {
    // The first, a middle and the last of the 18 bytes are damaged in turn, which shows that the
    // comparison covers the greeting to its end.
    for (int position : {0, 9, 17}) {
        // Without this the message of an earlier round would satisfy the check of the next one.
        console.Clear();
        Posix listener;
        const int port = listener.Listen();
        // The blocking connect below holds the test's thread, so the peer has to answer from a
        // thread of its own.
        std::thread peer([&] {
            const int fd = ::accept(listener.fd, nullptr, nullptr);
            std::string greeting(SOCKET_GREETING, 18);
            // Flips a single bit, so the greeting keeps its length and differs in one byte.
            greeting[static_cast<size_t>(position)] ^= 1;
            ::send(fd, greeting.data(), 18, MSG_NOSIGNAL);
            // The peer keeps its end open while it waits, so the client fails on the greeting
            // itself and not on a lost connection.
            char c;
            ::recv(fd, &c, 1, 0);  // until the client closes
            ::close(fd);
        });
        const int client = static_cast<int>(N("network_create_socket", {Num(0)}));
        EXPECT_EQ(N("network_connect", {Num(client), Str("127.0.0.1"), Num(port)}), -1);
        // The peer's thread may still be waiting for the client to close, so the client has to go
        // before the join, or the join could hang.
        Call("network_destroy", {Num(client)});
        peer.join();
        EXPECT_TRUE(console.Has("Handshake step 1 failed (format mismatch).\n")) << position;
    }
}

TEST_F(SocketsTest, AnAsyncConnectToASilentPeerFailsAfterTheTimeOut) {
    ManualClock clock(1000000);
    Clock_SetSource(&clock);
    // Nobody ever accepts on this listener. The kernel still completes the TCP connection, so the
    // client gets as far as waiting for a greeting that never comes.
    Posix listener;
    const int port = listener.Listen();
    const int client = static_cast<int>(N("network_create_socket", {Num(0)}));
    // An async connect returns the socket's slot at once; success or failure follows in an event
    // of kind 4.
    EXPECT_EQ(N("network_connect_async", {Num(client), Str("127.0.0.1"), Num(port)}), client);
    // The time-out of the first step counts from its start.
    ASSERT_TRUE(FramesUntil([&] { return Socket_Entry(client)->socket->handshakeStep == 1; }));
    // The clock counts microseconds, so this is 49 seconds, just short of the limit. The later
    // step brings the total to 50,000,001, just past 50 seconds.
    clock.Advance(49000000);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_TRUE(Of(68, 4).empty());
    clock.Advance(1000001);
    Frame();
    ASSERT_EQ(Of(68, 4).size(), 1u);
    const Seen result = Of(68, 4)[0];
    EXPECT_EQ(result.Real("succeeded"), 0);
    EXPECT_EQ(result.Real("socket"), client);
    EXPECT_EQ(result.Real("id"), client);
    EXPECT_EQ(result.Text("ip"), "127.0.0.1");
    EXPECT_EQ(result.Real("port"), port);
    EXPECT_TRUE(console.Has("Handshake step 1 timed out"));
}

TEST_F(SocketsTest, AnAsyncConnectSucceedsAfterTheHandshake) {
    const int server = static_cast<int>(N("network_create_server", {Num(0), Num(0), Num(4)}));
    const int client = static_cast<int>(N("network_create_socket", {Num(0)}));
    EXPECT_EQ(N("network_connect_async", {Num(client), Str("127.0.0.1"), Num(ServerPort(server))}), client);
    // No blocking wait services the server here. Both ends advance through the frames run by this
    // loop.
    ASSERT_TRUE(FramesUntil([] { return !Of(68, 4).empty(); }));
    EXPECT_EQ(Of(68, 4)[0].Real("succeeded"), 1);
    EXPECT_TRUE(console.Has("Handshake completed."));
}

TEST_F(SocketsTest, BlockingConnectFailuresAndTheTimeWaitRetry) {
    int closedPort;
    {
        Posix gone;
        // Binds without listening and frees the port at the end of the block, which leaves a port
        // number that was valid a moment ago and now refuses connections.
        closedPort = gone.Listen(-1);
    }
    const int client = static_cast<int>(N("network_create_socket", {Num(0)}));
    EXPECT_EQ(N("network_connect_raw", {Num(client), Str("127.0.0.1"), Num(closedPort)}), -1);
    EXPECT_TRUE(console.Has("Socket error connecting\n"));
    // A failed connect gives up the system socket but keeps the slot, whose entry can still be
    // read.
    EXPECT_EQ(Socket_Entry(client)->socket->handle, SOCKET_INVALID);

    // A port in TIME_WAIT (the accepting side closed first; on Linux the old
    // socket must have allowed reuse for the retry to pass).
    int port;
    {
        Posix listener;
        port = listener.Listen(5, true);
        Posix peer;
        ASSERT_TRUE(peer.Connect(port));
        // The side that closes first is the one whose port ends up in TIME_WAIT, so the accepted
        // end is closed before the peer.
        const int accepted = ::accept(listener.fd, nullptr, nullptr);
        ::close(accepted);
        // The read returns once the close of the accepted end has arrived, so the peer, destroyed
        // at the end of the block, surely closes second.
        char c;
        ::recv(peer.fd, &c, 1, 0);
    }
    console.Clear();
    const int bound = static_cast<int>(N("network_create_socket_ext", {Num(0), Num(port)}));
    EXPECT_GE(bound, 0);
    EXPECT_TRUE(console.Has("Can't bind port\n"));
    EXPECT_TRUE(console.Has("Setting SO_REUSEADDR and retrying..."));
    // The first bind fails and the retry passes, so the message for a failed retry must not
    // appear.
    EXPECT_FALSE(console.Has("even with SO_REUSEADDR"));
}

TEST_F(SocketsTest, ABlockingConnectGivesUpAfterTheConnectTimeOut) {
    // A listener whose queue is full drops further connection requests, so a
    // connect to it is never answered.
    Posix listener;
    const int port = listener.Listen(0);
    // Holds the connections open to the end of the test, so none of them is closed while the
    // client tries.
    std::vector<std::unique_ptr<Posix>> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(std::make_unique<Posix>());
        // Connects that the full queue leaves unanswered would block the test, so the fillers
        // start theirs without waiting. Their results do not matter.
        const int flags = fcntl(fillers.back()->fd, F_GETFL, 0);
        fcntl(fillers.back()->fd, F_SETFL, flags | O_NONBLOCK);
        fillers.back()->Connect(port);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // lets the queue fill (not a correctness wait)
    // Parameter 0 is the connect time-out in milliseconds.
    EXPECT_EQ(N("network_set_config", {Num(0), Num(300)}), 0);
    const int client = static_cast<int>(N("network_create_socket", {Num(0)}));
    EXPECT_EQ(N("network_connect_raw", {Num(client), Str("127.0.0.1"), Num(port)}), -1);
    EXPECT_TRUE(console.Has("Socket timeout connecting\n"));
    EXPECT_EQ(Socket_Entry(client)->socket->handle, SOCKET_INVALID);
}

TEST_F(SocketsTest, TheSlotTableItsLimitsAndOutOfRangeSlots) {
    std::vector<int> slots;
    for (int i = 0; i < SOCKET_TABLE_SIZE; ++i) slots.push_back(static_cast<int>(N("network_create_socket", {Num(0)})));
    EXPECT_EQ(slots.front(), 0);
    EXPECT_EQ(slots.back(), SOCKET_TABLE_SIZE - 1);
    EXPECT_EQ(N("network_create_socket", {Num(0)}), -1);
    EXPECT_EQ(RaisedError(), "Cannot allocate any more sockets");
    // Slot 700 is freed before slot 5, yet 5 is handed out first: the lowest free slot is taken,
    // not the one freed last.
    Call("network_destroy", {Num(700)});
    Call("network_destroy", {Num(5)});
    EXPECT_EQ(N("network_create_socket", {Num(0)}), 5);
    EXPECT_EQ(N("network_create_socket", {Num(0)}), 700);
    // Empties the full table, so that the rest of the test can create sockets again.
    Network_Shutdown();
    EXPECT_FALSE(Socket_Entry(0)->inUse);

    const int buffer = Buffer("0123456789");
    // Slot numbers outside the table, negative ones included, must give -1 and not be used as an
    // index.
    EXPECT_EQ(N("network_connect", {Num(5000), Str("127.0.0.1"), Num(1)}), -1);
    EXPECT_EQ(N("network_connect_raw_async", {Num(1024), Str("127.0.0.1"), Num(1)}), -1);
    EXPECT_EQ(N("network_send_packet", {Num(2000), Num(buffer), Num(10)}), -1);
    EXPECT_EQ(N("network_send_udp", {Num(-3), Str("127.0.0.1"), Num(1), Num(buffer), Num(10)}), -1);
    Call("network_destroy", {Num(1024)});
    EXPECT_TRUE(console.Has("FreeSocket: Specified socket 1024 invalid\n"));
    // A send size past the buffer's end is held to the buffer.
    const int udp = static_cast<int>(N("network_create_socket", {Num(1)}));
    // The receiver is bound to a free port because the sender needs a port to address.
    const int receiver = static_cast<int>(N("network_create_socket_ext", {Num(1), Num(0)}));
    EXPECT_EQ(N("network_send_udp_raw", {Num(udp), Str("127.0.0.1"), Num(SocketPort(receiver)), Num(buffer),
                                         Num(100000)}),
              10);
    ASSERT_TRUE(FramesUntil([&] { return !DataOf(receiver).empty(); }));
    EXPECT_EQ(DataOf(receiver)[0], "0123456789");
}

TEST_F(SocketsTest, DestroyingAServerFreesItsClientsWithoutEvents) {
    const int server = static_cast<int>(N("network_create_server_raw", {Num(0), Num(0), Num(4)}));
    Posix a, b;
    ASSERT_TRUE(a.Connect(ServerPort(server)));
    ASSERT_TRUE(b.Connect(ServerPort(server)));
    ASSERT_TRUE(FramesUntil([] { return Of(68, 1).size() == 2; }));
    const int first = static_cast<int>(Of(68, 1)[0].Real("socket"));
    const int second = static_cast<int>(Of(68, 1)[1].Real("socket"));
    // Checked before the destroy, so that the slots found free afterwards are known to have been
    // freed by it.
    ASSERT_TRUE(Socket_Entry(first)->inUse && Socket_Entry(second)->inUse);
    Call("network_destroy", {Num(server)});
    EXPECT_FALSE(Socket_Entry(server)->inUse);
    EXPECT_FALSE(Socket_Entry(first)->inUse);
    EXPECT_FALSE(Socket_Entry(second)->inUse);
    // A disconnect posted late would show up within these frames.
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_TRUE(Of(68, 2).empty());
}

TEST_F(SocketsTest, BuiltinArgumentErrors) {
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        const char* error;
    };
    const int tcp = static_cast<int>(N("network_create_socket", {Num(0)}));
    // A datagram server, used where a setting needs a socket: its slot is in range and in use, so
    // the refusal is about its being a server.
    const int server = static_cast<int>(N("network_create_server_raw", {Num(1), Num(0), Num(1)}));
    const int buffer = Buffer("abc");
    // The send options are bits: 1 is binary, 2 is text, 3 asks for both and 4 is unknown. 1 and 2
    // are valid by themselves but refused on a plain TCP socket. The last case has a line break,
    // which would end the header line that carries the protocol.
    const std::vector<Case> cases = {
        {"network_create_socket", {Num(2)}, "Error: Bluetooth not yet implemented"},
        {"network_create_server", {Num(2), Num(0), Num(1)}, "Error: Bluetooth not yet implemented"},
        {"network_create_server", {Num(7), Num(0), Num(1)}, "Error: WSS not yet implemented"},
        {"network_connect", {Num(tcp), Str("127.0.0.1")}, "Illegal argument count"},
        {"network_connect", {Num(-1), Str("127.0.0.1"), Num(1)}, "Illegal socket index"},
        {"network_send_raw", {Num(tcp), Num(buffer), Num(3), Num(3)},
         "network_send_raw() - Invalid combined use of network_send_binary and network_send_text"},
        {"network_send_raw", {Num(tcp), Num(buffer), Num(3), Num(4)}, "network_send_raw() - Invalid 'options' parameter"},
        {"network_send_raw", {Num(tcp), Num(buffer), Num(3), Num(1)},
         "network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket"},
        {"network_send_raw", {Num(tcp), Num(buffer), Num(3), Num(2)},
         "network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket"},
        {"network_send_broadcast", {Num(tcp), Num(1), Num(999), Num(3)}, "Illegal Buffer ID"},
        {"network_set_config", {Num(99)}, "network_set_config : unknown parameter"},
        {"network_set_config", {Num(2), Num(server)}, "unable to enable reliable UDP on a server it must be a socket"},
        {"network_set_config", {Num(3), Num(server)}, "unable to disable reliable UDP on a server it must be a socket"},
        {"network_set_config", {Num(5), Num(server), Str("chat")}, "unable to set WS Protocol on a server it must be a socket"},
        {"network_set_config", {Num(5), Num(tcp), Str("chat\r\nX-Injected: 1")}, "network_set_config : invalid WebSocket protocol"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure report, since all of them fail on the same line.
        SCOPED_TRACE(c.error);
        CallArgs(c.builtin, c.args);
        EXPECT_EQ(RaisedError(), c.error);
    }
    // The setting is accepted on a TCP socket too; it is stored with the socket.
    EXPECT_EQ(N("network_set_config", {Num(5), Num(tcp), Str("chat")}), 0);
    EXPECT_EQ(Socket_Entry(tcp)->socket->webSocketProtocol, "chat");
    EXPECT_EQ(N("network_set_config", {Num(0), Num(2000)}), 0);
    EXPECT_EQ(Network_Settings().connectTimeoutMs.load(), 2000);
    EXPECT_EQ(Call("network_resolve", {Str("localhost")}).str->text, std::string("127.0.0.1"));
    EXPECT_EQ(N("network_set_timeout", {Num(tcp), Num(500), Num(600)}), 0);
    // The first of the two times is the receive time-out.
    EXPECT_EQ(Socket_Entry(tcp)->socket->receiveTimeout, 500u);
}

TEST_F(SocketsTest, ADatagramServerReceivesAndAnswersFromItsOwnPort) {
    const int server = static_cast<int>(N("network_create_server", {Num(1), Num(0), Num(4)}));
    ASSERT_GE(server, 0);
    const int serverPort = ServerPort(server);
    const int client = static_cast<int>(N("network_create_socket_ext", {Num(1), Num(0)}));
    // A plain datagram send counts its 12-byte header, so 2 bytes of payload return 14; the raw
    // answer further down returns its bare 4.
    EXPECT_EQ(N("network_send_udp", {Num(client), Str("127.0.0.1"), Num(serverPort), Num(Buffer("hi")), Num(2)}), 14);
    ASSERT_TRUE(FramesUntil([&] { return !DataOf(server).empty(); }));
    EXPECT_EQ(DataOf(server)[0], "hi");
    EXPECT_EQ(N("network_send_udp_raw",
                {Num(server), Str("127.0.0.1"), Num(SocketPort(client)), Num(Buffer("back")), Num(4)}),
              4);
    ASSERT_TRUE(FramesUntil([&] { return !DataOf(client).empty(); }));
    EXPECT_EQ(DataOf(client)[0], "back");
    // The sender is the server's own socket.
    for (const Seen& s : Of(68, 3)) {
        // The port in a data event is the sender's, so a script can answer to it.
        if (s.Real("id") == client) {
            EXPECT_EQ(s.Real("port"), serverPort);
        }
    }
}

TEST_F(SocketsTest, BroadcastsReachTheLoopbackBroadcastAddress) {
    const std::string saved = Network_Settings().broadcastAddress;
    // This address belongs to the loopback network, so the broadcast does not leave the machine.
    Network_Settings().broadcastAddress = "127.255.255.255";
    const int receiver = static_cast<int>(N("network_create_socket_ext", {Num(1), Num(0)}));
    const int sender = static_cast<int>(N("network_create_socket", {Num(1)}));
    EXPECT_EQ(N("network_send_broadcast", {Num(sender), Num(SocketPort(receiver)), Num(Buffer("ping")), Num(4)}), 4);
    // The result is kept and asserted after the setting is restored, because a failed ASSERT
    // returns from the test at once and would leave the changed address to later tests.
    const bool arrived = FramesUntil([&] { return !DataOf(receiver).empty(); });
    Network_Settings().broadcastAddress = saved;
    ASSERT_TRUE(arrived);
    EXPECT_EQ(DataOf(receiver)[0], "ping");
}

// Reliable datagrams between two sockets of the process through a relay the
// test drives: it damages, repeats and forwards datagrams.
TEST_F(SocketsTest, ReliableDatagramsSurviveDamageAndRepeats) {
    // Resends and acknowledgements depend on time, so they fall due when the test advances this
    // clock and not by chance in between.
    ManualClock clock(5000000);
    Clock_SetSource(&clock);
    const int a = static_cast<int>(N("network_create_socket_ext", {Num(1), Num(0)}));
    const int b = static_cast<int>(N("network_create_socket_ext", {Num(1), Num(0)}));
    // Parameter 2 turns on reliable delivery for the socket given.
    N("network_set_config", {Num(2), Num(a)});
    N("network_set_config", {Num(2), Num(b)});
    Posix relay(SOCK_DGRAM);
    const int relayPort = relay.Listen(-1);
    // Runs frames until the relay holds a datagram and returns it, or returns an empty text if
    // none came. The read must not block, since the frames are what make the sockets send.
    auto take = [&]() {
        std::string d;
        FramesUntil([&] {
            char buffer[2048];
            const ssize_t n = ::recv(relay.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) d.assign(buffer, static_cast<size_t>(n));
            return n > 0;
        });
        return d;
    };
    // Sends from the relay's own socket, so the receiver takes the relay for the sender and
    // directs its acknowledgements there.
    auto give = [&](const std::string& d, int slot) {
        const sockaddr_in to = Posix::Address(SocketPort(slot));
        ::sendto(relay.fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };

    EXPECT_EQ(N("network_send_udp", {Num(a), Str("127.0.0.1"), Num(relayPort), Num(Buffer(std::string(100, 'd'))),
                                     Num(100)}),
              100);
    std::string datagram = take();
    // A 12-byte header and the 100 bytes of data. The reliable send returned 100, leaving the
    // header out.
    ASSERT_EQ(datagram.size(), 112u);
    std::string damaged = datagram;
    // Byte 50 lies behind the 12-byte header, so one bit of the payload is wrong while the header
    // stays intact.
    damaged[50] ^= 0x01;
    give(damaged, b);
    ASSERT_TRUE(FramesUntil([&] { return console.Has("does not match, discarding!"); }));
    EXPECT_TRUE(DataOf(b).empty());

    // Three seconds on, the sender sends it again; it comes twice.
    clock.Advance(3100000);
    datagram = take();
    ASSERT_EQ(datagram.size(), 112u);
    give(datagram, b);
    give(datagram, b);
    // This message comes with the second copy, so both copies have been handled before the events
    // are counted.
    ASSERT_TRUE(FramesUntil([&] { return console.Has("Already received packet"); }));
    ASSERT_EQ(DataOf(b).size(), 1u);
    EXPECT_EQ(DataOf(b)[0], std::string(100, 'd'));

    // A second on, b acknowledges (to the relay, its sender), naming the
    // datagram again for its repeat; a stops resending once it has it.
    clock.Advance(1100000);
    const std::string ack = take();
    // The header takes 12 bytes and each sequence number named after it takes 4, so an
    // acknowledgement of one datagram has at least 16.
    ASSERT_GE(ack.size(), 16u);
    // The value 2 in this byte marks an acknowledgement; the last check tells the datagrams apart
    // by it.
    EXPECT_EQ(ack[4], 2);
    uint32_t sequence;
    // The sequence number is the last word of the header, bytes 8 to 11. It is copied because the
    // bytes of a string need not be aligned for a uint32_t.
    std::memcpy(&sequence, datagram.data() + 8, 4);
    int named = 0;
    // Walks the numbers after the header in steps of four and stops before a partial word. Two
    // mentions need at least 20 bytes, at offsets 12 and 16.
    for (size_t at = 12; at + 4 <= ack.size(); at += 4) named += std::memcmp(ack.data() + at, &sequence, 4) == 0;
    EXPECT_EQ(named, 2);
    give(ack, a);
    ASSERT_TRUE(FramesUntil([&] { return Rely_PendingCount() == 1; }));  // b's acknowledgement alone
    clock.Advance(3100000);
    // What reaches the relay now: acknowledgements only (b's again, and a's
    // of b's), never the data.
    std::vector<std::string> later;
    ASSERT_TRUE(FramesUntil([&] {
        char buffer[2048];
        ssize_t n;
        while ((n = ::recv(relay.fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            later.emplace_back(buffer, static_cast<size_t>(n));
        // Waits for b's acknowledgement to come again, byte for byte the same. That shows the
        // resend time has passed, so a datagram still pending in a would have been due as well.
        return std::find(later.begin(), later.end(), ack) != later.end();
    }));
    for (const std::string& d : later) EXPECT_EQ(d[4], 2);
}

}  // namespace

}  // namespace Sockets_test
