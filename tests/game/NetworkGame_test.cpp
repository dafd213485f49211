// A writer-made game whose scripts talk to each other over loopback through
// the network builtins, run headless on the game harness: o_server opens a
// framed TCP server (trying ports upward until one binds), o_client connects
// to it in its Create event and sends two packets in its first step; the
// server answers each with "pong <text>"; the client leaves after the second
// answer. Every Networking event (Other 68) the scripts receive is written to
// a trace with the script's step counter, so the test sees which frame each
// event reached the game in, in which order, and with which keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/buffer/Buffer_Table.h"
#include "datawriter/DataWriter.h"
#include "harness/GameHarness.h"
#include "network/Network.h"
#include "twl/Twl.h"

namespace NetworkGame_test {

using namespace twl;

namespace {

constexpr int kServer = 0, kClient = 1;
enum Id { SERVER = 100001, CLIENT };
// Ports the server tries, upward from the first, until one binds.
constexpr int kFirstPort = 47310, kPortTries = 200;
// Constants of the builtins.
constexpr int kSocketTcp = 0, kBufferGrow = 1, kBufferString = 11;
constexpr int kTypeConnect = 1, kTypeDisconnect = 2, kTypeData = 3;

std::vector<std::string> g_trace;
std::vector<int> g_eventBuffers;  // the "buffer" of every data event

TWL_VARIABLE(server);
TWL_VARIABLE(port);
TWL_VARIABLE(peer);
TWL_VARIABLE(sock);
TWL_VARIABLE(connected);
TWL_VARIABLE(steps);
TWL_VARIABLE(answers);
TWL_VARIABLE(async_load);
TWL_FUNCTION(network_create_server);
TWL_FUNCTION(network_create_socket);
TWL_FUNCTION(network_connect);
TWL_FUNCTION(network_send_packet);
TWL_FUNCTION(network_destroy);
TWL_FUNCTION(ds_map_find_value);
TWL_FUNCTION(buffer_create);
TWL_FUNCTION(buffer_write);
TWL_FUNCTION(buffer_read);
TWL_FUNCTION(buffer_delete);

int Num(const Value& v) { return static_cast<int>(v.AsReal()); }
std::string Step() { return std::to_string(Num(global[steps])); }

// Sends the text as one framed packet on the socket.
void SendText(const Value& socket, const std::string& text) {
    const Value buffer = Builtin(buffer_create, 64, kBufferGrow, 1);
    Builtin(buffer_write, buffer, kBufferString, text.c_str());
    Builtin(network_send_packet, socket, buffer, static_cast<double>(text.size() + 1));
    Builtin(buffer_delete, buffer);
}

// The text of a data event's buffer.
std::string DataText(const Value& map) {
    const Value buffer = Builtin(ds_map_find_value, map, "buffer");
    g_eventBuffers.push_back(Num(buffer));
    return Value(Builtin(buffer_read, buffer, kBufferString)).AsString();
}

// ---- o_server ----
TWL_EVENT(twl_Object_o_server_Create_0, 0) {
    global[steps] = 0;
    me[server] = -1;
    me[peer] = -1;
    for (int p = kFirstPort; p < kFirstPort + kPortTries && Num(me[server]) < 0; ++p) {
        me[server] = Builtin(network_create_server, kSocketTcp, p, 2);
        global[port] = p;
    }
    g_trace.push_back(Num(me[server]) >= 0 ? "server listening" : "server failed");
}
TWL_EVENT(twl_Object_o_server_Step_0, 1) { global[steps] += 1; }
TWL_EVENT(twl_Object_o_server_Other_68, 2) {
    // Connects and disconnects name the server, data the socket it arrived on.
    const Value map = me[async_load];
    const int id = Num(Builtin(ds_map_find_value, map, "id"));
    if (id != Num(me[server]) && (Num(me[peer]) < 0 || id != Num(me[peer]))) return;
    const int type = Num(Builtin(ds_map_find_value, map, "type"));
    const Value socket = Builtin(ds_map_find_value, map, "socket");
    if (type == kTypeConnect) {
        me[peer] = socket;
        g_trace.push_back(Step() + " server connect");
    } else if (type == kTypeDisconnect) {
        g_trace.push_back(Step() + " server disconnect " + std::string(Num(socket) == Num(me[peer]) ? "peer" : "other"));
    } else if (type == kTypeData) {
        const std::string text = DataText(map);
        g_trace.push_back(Step() + " server data " + text);
        SendText(Value(id), "pong " + text);
    }
}

// ---- o_client ----
TWL_EVENT(twl_Object_o_client_Create_0, 3) {
    me[answers] = 0;
    me[sock] = Builtin(network_create_socket, kSocketTcp);
    me[connected] = Builtin(network_connect, me[sock], "127.0.0.1", global[port]);
    g_trace.push_back("client connect " + std::to_string(Num(me[connected])));
}
TWL_EVENT(twl_Object_o_client_Step_0, 4) {
    if (Num(global[steps]) != 1 || Num(me[connected]) != 0) return;
    SendText(me[sock], "ping");
    SendText(me[sock], "again");
    g_trace.push_back(Step() + " client sent");
}
TWL_EVENT(twl_Object_o_client_Other_68, 5) {
    const Value map = me[async_load];
    if (Num(Builtin(ds_map_find_value, map, "id")) != Num(me[sock])) return;
    if (Num(Builtin(ds_map_find_value, map, "type")) != kTypeData) return;
    g_trace.push_back(Step() + " client data " + DataText(map));
    me[answers] += 1;
    if (Num(me[answers]) == 2) {
        Builtin(network_destroy, me[sock]);
        g_trace.push_back(Step() + " client left");
    }
}

int NetworkGame_Link(CompiledCodeLinkage* linkage) { return twl::Link(linkage); }

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    twdata::General g;
    g.version = 14;
    g.generation = 2;
    g.roomOrder = {0};
    g.lastInstanceId = 100010;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());
    std::vector<twdata::Object> objects(2);
    objects[kServer].name = "o_server";
    objects[kServer].events = {{.type = 0, .subtype = 0, .codeIndex = 0},
                               {.type = 3, .subtype = 0, .codeIndex = 1},
                               {.type = 7, .subtype = 68, .codeIndex = 2}};
    objects[kClient].name = "o_client";
    objects[kClient].events = {{.type = 0, .subtype = 0, .codeIndex = 3},
                               {.type = 3, .subtype = 0, .codeIndex = 4},
                               {.type = 7, .subtype = 68, .codeIndex = 5}};
    twdata::AddObjects(w, objects);
    twdata::Room room;
    room.name = "r_net";
    room.speed = 60;
    room.recordVersion = 2;
    room.instances = {{.x = 0, .y = 0, .object = kServer, .id = SERVER},
                      {.x = 0, .y = 0, .object = kClient, .id = CLIENT}};
    twdata::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.kind = 2;
    layer.instances = {SERVER, CLIENT};
    room.layers = {layer};
    twdata::AddRooms(w, {room});
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return bytes;
}

TEST(NetworkGame, ScriptsExchangeFramedPacketsOverLoopbackAndReadTheEventsPerFrame) {
    g_trace.clear();
    g_eventBuffers.clear();
    ASSERT_EQ(twl::LinkProblem(), nullptr) << twl::LinkProblem();
    {
        GameHarness game;
        const std::vector<uint8_t> bytes = WriteGame();
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(game.LoadBytes(bytes, NetworkGame_Link)) << game.Error();
        ASSERT_TRUE(game.Start(0)) << game.Error();
        ASSERT_GE(g_trace.size(), 2u);
        ASSERT_EQ(g_trace[0], "server listening");
        // The blocking connect services the server, so the handshake is done.
        ASSERT_EQ(g_trace[1], "client connect 0");

        // Loopback delivers within a frame or two; the bound only ends a broken run.
        for (int i = 0; i < 300 && (g_trace.empty() || g_trace.back().find("server disconnect") == std::string::npos);
             ++i)
            ASSERT_TRUE(game.Step(1)) << game.Error();

        // Frame 1: the server's connect arrives (the dispatch follows the
        // step), the client sends both packets in its step.
        const std::vector<std::string> want = {
            "server listening", "client connect 0",
            "1 client sent", "1 server connect",
            // Frame 2: both packets, in order, each answered at once.
            "2 server data ping", "2 server data again",
            // Frame 3: both answers; the second makes the client leave.
            "3 client data pong ping", "3 client data pong again", "3 client left",
            // Frame 4: the server sees its peer go.
            "4 server disconnect peer"};
        EXPECT_EQ(g_trace, want);
        // Each data event's buffer was deleted after its event.
        ASSERT_EQ(g_eventBuffers.size(), 4u);
        for (int b : g_eventBuffers) EXPECT_EQ(Buffer_Get(b), nullptr) << "buffer " << b;
    }
    Network_Shutdown();
}

}  // namespace

}  // namespace NetworkGame_test
