// The WebSocket client against a Python websockets peer on loopback (echo,
// fragments, a close with a code, wss with a test certificate), our client
// against our own server in one process (framed, with the handshake inside
// WebSocket messages), and curl as the upgrade client of our server.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ErrorReport.h"
#include "data/buffer/Buffer_Table.h"
#include "functions/Function/Function_Network.h"
#include "network/NetFixture.h"
#include "network/Server.h"
#include "network/Socket.h"
#include "network/WebSocket.h"
#include "script/Code_Function.h"
#include "support/BuiltinCalls.h"
#include "support/Values.h"

namespace WebSocket_test {

namespace {

using nettest::NetTest;
using nettest::Seen;
using testvalues::Num;
using testvalues::Str;

// A URL text that lives to the end of the test (Str keeps the pointer).
const char* Url(const char* head, int port, const char* tail = "") {
    static std::vector<std::unique_ptr<std::string>> texts;
    texts.push_back(std::make_unique<std::string>(head + std::to_string(port) + tail));
    return texts.back()->c_str();
}

class WebSocketTest : public NetTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        NetTest::SetUp();
        Function_FreeAll();
        InitNetworkingFunctions();
        Error_SetSuppressed(true);
    }
    void TearDown() override {
        NetTest::TearDown();
        Network_Settings().caFile.clear();
        Network_Settings().maxMessageBytes = int64_t{64} * 1024 * 1024;
        Function_FreeAll();
        Error_SetSuppressed(false);
    }
    double N(const char* name, std::initializer_list<RValue> args) { return Call(name, args).real; }
    int Buffer(const std::string& bytes) {
        const int32_t index = Buffer_New(static_cast<int32_t>(bytes.size()), 0, 1);
        std::memcpy(Buffer_Get(index)->Data(), bytes.data(), bytes.size());
        return index;
    }
    // A peer started from tests/network/peers (extra arguments after the script).
    bool StartPeer(nettest::Process& peer, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {nettest::Python(), nettest::PeersDir() + "/ws_peer.py"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return peer.Start(argv);
    }
    static std::vector<Seen> DataOf(int slot) {
        std::vector<Seen> out;
        for (const Seen& s : Of(68, 3))
            if (s.Real("id") == slot) out.push_back(s);
        return out;
    }
    double SendText(int socket, const std::string& text) {
        return N("network_send_raw", {Num(socket), Num(Buffer(text)), Num(static_cast<double>(text.size())), Num(2)});
    }
};

TEST_F(WebSocketTest, MessagesComeBackInOrderWithTheirKinds) {
    nettest::Process peer;
    ASSERT_TRUE(StartPeer(peer));
    const int socket = static_cast<int>(N("network_create_socket", {Num(6)}));
    ASSERT_EQ(N("network_connect_raw", {Num(socket), Str(Url("ws://127.0.0.1:", peer.port)), Num(0)}),
              0);
    EXPECT_TRUE(console.Has("WebSocket connection established"));
    // Three messages queued in one frame leave in order.
    EXPECT_EQ(SendText(socket, "alpha"), 5);
    EXPECT_EQ(N("network_send_raw", {Num(socket), Num(Buffer("beta")), Num(4), Num(1)}), 4);
    EXPECT_EQ(SendText(socket, "gamma"), 5);
    ASSERT_TRUE(FramesUntil([&] { return DataOf(socket).size() == 3; }));
    const std::vector<Seen> got = DataOf(socket);
    EXPECT_EQ(got[0].bufferBytes, "alpha");
    EXPECT_EQ(got[0].Real("message_type"), 2);
    EXPECT_EQ(got[1].bufferBytes, "beta");
    EXPECT_EQ(got[1].Real("message_type"), 1);
    EXPECT_EQ(got[2].bufferBytes, "gamma");
    EXPECT_EQ(got[2].Real("message_type"), 2);

    // A message the peer splits over three frames arrives as one.
    SendText(socket, "fragment");
    ASSERT_TRUE(FramesUntil([&] { return DataOf(socket).size() == 4; }));
    EXPECT_EQ(DataOf(socket)[3].bufferBytes, "part1part2part3");

    // A large message passes whole; one above the size setting closes the connection.
    const std::string large(200000, 'L');
    SendText(socket, large);
    ASSERT_TRUE(FramesUntil([&] { return DataOf(socket).size() == 5; }));
    EXPECT_EQ(DataOf(socket)[4].bufferBytes, large);
    Network_Settings().maxMessageBytes = 1000;
    SendText(socket, std::string(5000, 'x'));
    ASSERT_TRUE(FramesUntil([&] { return console.Has("WebSocket message of more than 1000 bytes, closing"); }));
    EXPECT_EQ(DataOf(socket).size(), 5u);
}

// The peer's close waits for the client's TCP close for a minute at most:
// the client closes its connection as soon as the close handshake is over,
// so the peer's close ends well before that, while the socket still exists.
TEST_F(WebSocketTest, ThePeerClosesWithACode) {
    nettest::Process peer;
    ASSERT_TRUE(StartPeer(peer, {"--close-timeout", "60"}));
    const int socket = static_cast<int>(N("network_create_socket", {Num(6)}));
    ASSERT_EQ(N("network_connect_raw", {Num(socket), Str(Url("ws://localhost:", peer.port, "/x")),
                                        Num(0)}),
              0);
    SendText(socket, "close-me");
    ASSERT_TRUE(FramesUntil([&] { return console.Has("Lost connection to localhost"); }));
    EXPECT_TRUE(console.Has("Connection closed, error code 4001.\n"));
    EXPECT_TRUE(peer.WaitForText("closed\n", 30000));
    EXPECT_EQ(SendText(socket, "late"), -1);
    EXPECT_TRUE(console.Has("Attempted to send packet on closed WebSocket\n"));
}

// A peer that answers the upgrade and then ends its side of the stream
// without a close frame: the client sees the end, and its own TCP close
// reaches the peer at once, while the socket still exists.
TEST_F(WebSocketTest, APeerThatEndsItsStreamSeesTheClientCloseAtOnce) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::atomic<int> seen{0};  // 1: the client's close came; -1: the peer gave up
    std::thread peer([&] {
        pollfd p{listener, POLLIN, 0};
        const int connection = ::poll(&p, 1, 30000) == 1 ? ::accept(listener, nullptr, nullptr) : -1;
        if (connection < 0) {
            seen = -1;
            return;
        }
        std::string head;
        char chunk[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd q{connection, POLLIN, 0};
            const ssize_t n = ::poll(&q, 1, 30000) == 1 ? ::recv(connection, chunk, sizeof chunk, 0) : -1;
            if (n <= 0) break;
            head.append(chunk, static_cast<size_t>(n));
        }
        const std::string name = "Sec-WebSocket-Key: ";
        const size_t at = head.find(name);
        const std::string key =
            at == std::string::npos ? "" : head.substr(at + name.size(), head.find("\r\n", at) - at - name.size());
        const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Accept: " + WebSocket_AcceptKey(key) + "\r\n\r\n";
        ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::shutdown(connection, SHUT_WR);
        // What the client sends until it closes is read and dropped.
        int result = -1;
        for (;;) {
            pollfd q{connection, POLLIN, 0};
            if (::poll(&q, 1, 30000) != 1) break;
            const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
            if (n == 0) result = 1;
            if (n <= 0) break;
        }
        seen = result;
        ::close(connection);
    });
    const int socket = static_cast<int>(N("network_create_socket", {Num(6)}));
    EXPECT_EQ(N("network_connect_raw",
                {Num(socket), Str(Url("ws://127.0.0.1:", ntohs(address.sin_port))), Num(0)}),
              0);
    EXPECT_TRUE(FramesUntil([&] { return seen.load() != 0; }));
    EXPECT_EQ(seen.load(), 1);
    EXPECT_TRUE(console.Has("Lost connection to 127.0.0.1"));
    EXPECT_NE(Socket_Entry(socket)->socket, nullptr);  // the socket itself still exists
    peer.join();
    ::close(listener);
}

TEST_F(WebSocketTest, SecureWebSocketsCheckTheCertificate) {
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("tw-wss-" + std::to_string(::getpid()))).string();
    ASSERT_TRUE(nettest::MakeCertificate(dir));
    nettest::Process peer;
    ASSERT_TRUE(StartPeer(peer, {"--cert", dir + "/cert.pem", "--key", dir + "/key.pem"}));
    // The system's CAs do not know the test certificate.
    const int untrusted = static_cast<int>(N("network_create_socket", {Num(7)}));
    EXPECT_EQ(N("network_connect_raw", {Num(untrusted), Str(Url("wss://localhost:", peer.port)), Num(0)}),
              -1);
    EXPECT_TRUE(console.Has("certificate check failed"));

    Network_Settings().caFile = dir + "/cert.pem";
    const int socket = static_cast<int>(N("network_create_socket", {Num(7)}));
    // A ws URL on a secure socket is upgraded (its port is not 80, so it stays).
    ASSERT_EQ(N("network_connect_raw", {Num(socket), Str(Url("ws://localhost:", peer.port)), Num(0)}), 0);
    EXPECT_TRUE(console.Has("Socket type is eSocketType_wss, but URL (ws://localhost:"));
    SendText(socket, "secret");
    ASSERT_TRUE(FramesUntil([&] { return DataOf(socket).size() == 1; }));
    EXPECT_EQ(DataOf(socket)[0].bufferBytes, "secret");
    std::filesystem::remove_all(dir);
}

TEST_F(WebSocketTest, AnAsyncConnectPostsItsResult) {
    nettest::Process peer;
    ASSERT_TRUE(StartPeer(peer));
    const int socket = static_cast<int>(N("network_create_socket", {Num(6)}));
    EXPECT_EQ(N("network_connect_raw_async", {Num(socket), Str(Url("ws://127.0.0.1:", peer.port)), Num(0)}),
              socket);
    ASSERT_TRUE(FramesUntil([] { return !Of(68, 4).empty(); }));
    EXPECT_EQ(Of(68, 4)[0].Real("succeeded"), 1);
    // A URL that is not one stops the connect with its error.
    EXPECT_EQ(N("network_connect_raw", {Num(socket), Str("http://127.0.0.1"), Num(0)}), -1);
    EXPECT_EQ(RaisedError(), "Invalid WebSocket URL 'http://127.0.0.1'");
}

TEST_F(WebSocketTest, OurClientAndOurFramedServerInOneProcess) {
    const int server = static_cast<int>(N("network_create_server", {Num(6), Num(0), Num(4)}));
    ASSERT_GE(server, 0);
    const int port = Socket_Entry(server)->server->listening->port;
    const int client = static_cast<int>(N("network_create_socket", {Num(6)}));
    // Blocking: the wait services the server, whose greeting and answer
    // travel as binary messages.
    ASSERT_EQ(N("network_connect", {Num(client), Str(Url("ws://127.0.0.1:", port)), Num(0)}), 0);
    EXPECT_TRUE(console.Has("Handshake completed."));
    ASSERT_TRUE(FramesUntil([] { return !Of(68, 1).empty(); }));
    const int accepted = static_cast<int>(Of(68, 1)[0].Real("socket"));
    EXPECT_EQ(N("network_send_packet", {Num(client), Num(Buffer("up")), Num(2)}), 2);
    EXPECT_EQ(N("network_send_packet", {Num(accepted), Num(Buffer("down")), Num(4)}), 4);
    ASSERT_TRUE(FramesUntil([&] { return DataOf(accepted).size() == 1 && DataOf(client).size() == 1; }));
    EXPECT_EQ(DataOf(accepted)[0].bufferBytes, "up");
    EXPECT_EQ(DataOf(accepted)[0].Real("message_type"), 1);
    EXPECT_EQ(DataOf(client)[0].bufferBytes, "down");
    Call("network_destroy", {Num(client)});
    ASSERT_TRUE(FramesUntil([] { return !Of(68, 2).empty(); }));
}

TEST_F(WebSocketTest, CurlUpgradesToOurServer) {
    const int server = static_cast<int>(N("network_create_server_raw", {Num(6), Num(0), Num(4)}));
    const int port = Socket_Entry(server)->server->listening->port;
    nettest::Process curl;
    ASSERT_TRUE(curl.Start({"curl", "-s", "-i", "-N", "--http1.1", "--max-time", "3", "-H", "Connection: Upgrade", "-H",
                            "Upgrade: websocket", "-H", "Sec-WebSocket-Version: 13", "-H",
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "http://127.0.0.1:" + std::to_string(port) + "/"},
                           false));
    int status = 0;
    ASSERT_TRUE(FramesUntil([&] { return curl.Ended(&status); }));
    const std::string output = curl.ReadAll(2000);
    EXPECT_NE(output.find("HTTP/1.1 101 Switching Protocols"), std::string::npos) << output;
    EXPECT_NE(output.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos) << output;
    EXPECT_FALSE(Of(68, 1).empty());
}

}  // namespace

}  // namespace WebSocket_test
