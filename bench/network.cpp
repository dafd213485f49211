// Networking over loopback: framed 1 KB packets between a server and a
// client of one process (packets per second, and the round trip), the
// WebSocket client against the Python websockets echo peer (round trip), and
// a 64 MB HTTP download from the local Python server beside the curl command
// fetching the same URL.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/MemoryManager.h"
#include "data/buffer/Buffer_Table.h"
#include "network/Async_Events.h"
#include "network/HTTP.h"
#include "network/Network.h"
#include "network/PeerProcess.h"
#include "network/Server.h"
#include "network/Socket.h"

namespace {

// Counts events that are queued and not yet dropped. PollFor compares against this running total,
// not against new arrivals.
size_t Waiting() { return Async_PendingEvents().size(); }

// Empties the event queue and the buffer table together, so the next PollFor counts from zero. No
// buffer survives this call, so nothing may keep one across iterations.
void Drop() {
    Async_FreeAll();
    Buffer_DeleteAll();
}

// Polls frames until n events wait; false when they never come.
bool PollFor(size_t n) {
    // The check comes before the poll, so events already queued return at once. The bound of
    // 2000000 rounds turns a lost packet into a false result instead of a hang.
    for (int i = 0; i < 2000000; ++i) {
        if (Waiting() >= n) return true;
        Network_Poll();
    }
    return false;
}

// A server and a client in one process, plus the socket the server accepted for that client. All
// three are table indices, with -1 for not set.
struct Pair {
    int server = -1, client = -1, accepted = -1;
    // Order matters: the server must listen before the client connects, and the accepted socket
    // can be looked up only after polling has let the connection arrive.
    bool Open(int type) {
        server = static_cast<int>(Network_CreateServer(type, 0, 4, false));
        if (server < 0) return false;
        client = static_cast<int>(Network_CreateSocket(type));
        // The server was created with port 0, so the system picks a free port, which is read back
        // from the listening socket.
        const int port = Socket_Entry(server)->server->listening->port;
        // A WebSocket address carries the port inside the URL and the port argument is then 0;
        // plain TCP passes the bare address and the port separately.
        const std::string url = type == eSocketType_ws ? "ws://127.0.0.1:" + std::to_string(port) : "127.0.0.1";
        if (Network_Connect(client, url.c_str(), type == eSocketType_ws ? 0 : port, false, false) != 0) return false;
        if (!PollFor(1)) return false;
        // The accepted side is found by scanning the table for an entry in use and marked
        // accepted. If several matched, the last would win, so one connection at a time is
        // assumed.
        for (int i = 0; i < SOCKET_TABLE_SIZE; ++i) {
            const SocketTableEntry* e = Socket_Entry(i);
            if (e->inUse && e->accepted) accepted = i;
        }
        // Discards the connection's own events, which would otherwise be counted as packets by the
        // first PollFor.
        Drop();
        return accepted >= 0;
    }
    // Shuts down the whole network layer, not just these sockets, so two pairs cannot overlap.
    ~Pair() { Network_Shutdown(); }
};

void BM_FramedPacketsOneWay(benchmark::State& state) {
    MemoryManager::Init();
    Pair pair;
    if (!pair.Open(eSocketType_tcp)) {
        state.SkipWithError("no loopback connection");
        return;
    }
    const std::vector<uint8_t> packet(1024, 0x5A);
    constexpr int kBatch = 64;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) Network_SendPacket(pair.client, packet.data(), 1024);
        // Each packet is expected to raise one event, so 64 sends need 64 waiting events. One
        // iteration therefore moves 64 * 1024 = 65536 payload bytes.
        if (!PollFor(kBatch)) {
            state.SkipWithError("packets lost");
            return;
        }
        Drop();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * 1024);
}
BENCHMARK(BM_FramedPacketsOneWay)->Unit(benchmark::kMicrosecond);

// Sends 1 KB from client to accepted socket and then 1 KB back, in strict turn, so one iteration
// is one full round trip.
void RoundTrip(benchmark::State& state, int type) {
    MemoryManager::Init();
    Pair pair;
    if (!pair.Open(type)) {
        state.SkipWithError("no loopback connection");
        return;
    }
    const std::vector<uint8_t> packet(1024, 0x5A);
    for (auto _ : state) {
        Network_SendPacket(pair.client, packet.data(), 1024);
        if (!PollFor(1)) break;
        Network_SendPacket(pair.accepted, packet.data(), 1024);
        // Waits for two because the first packet's event is still queued; waiting for one would
        // return before the reply arrived.
        if (!PollFor(2)) break;
        Drop();
    }
}
void BM_FramedRoundTripTcp(benchmark::State& state) { RoundTrip(state, eSocketType_tcp); }
void BM_FramedRoundTripWebSocket(benchmark::State& state) { RoundTrip(state, eSocketType_ws); }
BENCHMARK(BM_FramedRoundTripTcp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramedRoundTripWebSocket)->Unit(benchmark::kMicrosecond);

// The echo comes from a separate Python process, so the figure includes that peer's time. One
// event per iteration marks the returned message.
void BM_WebSocketEchoRoundTripPython(benchmark::State& state) {
    MemoryManager::Init();
    nettest::Process peer;
    if (!peer.Start({nettest::Python(), nettest::PeersDir() + "/ws_peer.py"})) {
        state.SkipWithError("no Python websockets peer");
        return;
    }
    const int socket = static_cast<int>(Network_CreateSocket(eSocketType_ws));
    const std::string url = "ws://127.0.0.1:" + std::to_string(peer.port);
    if (Network_Connect(socket, url.c_str(), 0, true, false) != 0) {
        state.SkipWithError("no connection");
        return;
    }
    const std::vector<uint8_t> message(1024, 0x5A);
    for (auto _ : state) {
        Network_SendRaw(socket, message.data(), 1024, 1);
        if (!PollFor(1)) break;
        Drop();
    }
    Network_Shutdown();
}
BENCHMARK(BM_WebSocketEchoRoundTripPython)->Unit(benchmark::kMicrosecond);

constexpr int64_t kDownload = int64_t{64} * 1024 * 1024;
int32_t g_received = 0;
// Completion callback: stores the received byte count, which also ends the wait in
// BM_HttpDownload64MB.
int32_t KeepCount(HTTP_REQ_CONTEXT* c, void*, int32_t* mapOut) {
    g_received = c->received;
    *mapOut = -1;
    return 0;
}

// Starts the server on first use and shares it between both download benchmarks. Port 0 means it
// is not running, so a failed start is tried again on the next call.
nettest::Process& HttpPeer() {
    static nettest::Process peer;
    if (peer.port == 0) peer.Start({nettest::Python(), nettest::PeersDir() + "/http_peer.py"});
    return peer;
}

void BM_HttpDownload64MB(benchmark::State& state) {
    MemoryManager::Init();
    if (HttpPeer().port == 0) {
        state.SkipWithError("no Python HTTP peer");
        return;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(HttpPeer().port) + "/big?n=" + std::to_string(kDownload);
    for (auto _ : state) {
        // -1 marks a download in progress; a count of zero or more, even a short one, ends the
        // wait below.
        g_received = -1;
        HTTP_Get(url.c_str(), KeepCount, nullptr, nullptr);
        // The dispatch as a frame loop runs it, about once a millisecond here.
        while (g_received < 0) {
            HandleAsyncEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (g_received != kDownload) {
            state.SkipWithError("short download");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kDownload);
}
// Real time is needed because the loop mostly sleeps, which CPU time would not show. Five
// iterations move 320 MB.
BENCHMARK(BM_HttpDownload64MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CurlCommandDownload64MB(benchmark::State& state) {
    if (HttpPeer().port == 0) {
        state.SkipWithError("no Python HTTP peer");
        return;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(HttpPeer().port) + "/big?n=" + std::to_string(kDownload);
    for (auto _ : state) {
        if (nettest::Run({"curl", "-s", "-o", "/dev/null", url}) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kDownload);
}
// The transfer runs in a child process, so wall time is measured here too, and it includes
// starting curl.
BENCHMARK(BM_CurlCommandDownload64MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
