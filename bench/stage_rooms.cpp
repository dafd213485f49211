// The game's frame rate in every stage room (rooms 5 to 22) with two players,
// in a 1200 x 720 window (the game's 3x) on the game's own code and data file,
// on the harness (offscreen video driver, fake clock, frames as fast as they
// go). Each frame is updated, drawn, presented and waited for (glFinish, so
// that the software rasteriser's work is inside it). The players walk right
// and left in turns of 120 frames. Reports per room the wall-clock frame
// time's mean, p99 and worst (ms) and the frames a second the mean gives;
// run it pinned to two cores (taskset -c A,B) for the figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "BenchGame.h"
#include "gamecode/e2e/GameRun.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Present.h"
#include "graphics/device/VertexBuilder.h"
#include "world/MainLoop.h"

extern "C" void glFinish(void);

namespace {

constexpr int kFrames = 600;

// Two players in the room: the game entered in room 5 with its controllers,
// sent on to the room, and a second o_boy made beside player 1 (as in
// benchgame::EnterWithTwoBoys, at player 1's height of this room).
bool EnterRoom(GameHarness& game, int room) {
    if (!game.Load(TW_GAME_DATA, GameLinkage_Fill) || !game.EnterRoomWithControllers(zandorin::room::r_stage0a))
        return false;
    if (!game.SetGlobal("two", 1)) return false;
    const int view = game.InstancesOf(zandorin::object::o_view).at(0);
    benchgame::RunOn(view, [&] {
        twl::global[game::hp][1] = 0;
        game::room_goto(room);
        game::window_set_size(1200, 720);
    });
    if (!game.Step(1) || game.Room() != room) return false;
    const std::vector<int> first = game.InstancesOf(zandorin::object::o_boy);
    if (first.empty()) return false;
    const double x = game.InstanceNumber(first[0], "x"), y = game.InstanceNumber(first[0], "y");
    const int second = game.CreateInstance(zandorin::object::o_boy, static_cast<float>(x + 24), static_cast<float>(y));
    if (second < 0 || !game.SetVariable(second, "n", 1)) return false;
    benchgame::RunOn(second, [] {
        twl::global[game::hp][1] = 16;
        twl::global[game::bp][1] = 0;
    });
    return game.Step(60);
}

void StageRoomFrames(benchmark::State& state) {
    const gamerun::RoomCase& room = gamerun::Rooms().at(static_cast<size_t>(state.range(0)));
    state.SetLabel(room.name);
    GameHarness game;
    if (!EnterRoom(game, room.room)) {
        state.SkipWithError(game.Error().empty() ? "the room was not entered with two players" : game.Error().c_str());
        return;
    }
    Run_SetDrawEnabled(true);
    const uint64_t drawsBefore = VertexBuilder_GetStats().drawCalls;
    const uint64_t unblendedBefore = VertexBuilder_GetStats().unblendedDraws;
    timespec cpu0{}, cpu1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    std::vector<double> ms;
    ms.reserve(kFrames);
    int64_t frame = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchgame::Walk(game, frame);
        if (!game.Step(1)) {
            state.SkipWithError(game.Error().c_str());
            break;
        }
        glFinish();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (++frame % 300 == 0) {
            state.PauseTiming();
            game.ClearRecords();
            state.ResumeTiming();
        }
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    if (ms.empty()) return;
    // Every thread's CPU time (the rasteriser's too) a frame: steadier than
    // the wall time on a busy machine.
    state.counters["process_cpu_ms"] =
        (static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) * 1e3 + static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec) / 1e6) /
        static_cast<double>(ms.size());
    double sum = 0;
    for (double m : ms) sum += m;
    std::sort(ms.begin(), ms.end());
    const double mean = sum / static_cast<double>(ms.size());
    state.counters["frame_ms"] = mean;
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["worst_ms"] = ms.back();
    state.counters["fps"] = 1000.0 / mean;
    if (const GRTexture* target = GR_GetMainRenderTarget()) {
        state.counters["target_width"] = target->width;
        state.counters["target_height"] = target->height;
    }
    state.counters["draws_per_frame"] =
        static_cast<double>(VertexBuilder_GetStats().drawCalls - drawsBefore) / static_cast<double>(ms.size());
    // Draws of opaque batches that went without blending.
    state.counters["unblended_per_frame"] =
        static_cast<double>(VertexBuilder_GetStats().unblendedDraws - unblendedBefore) / static_cast<double>(ms.size());
    state.counters["players"] = static_cast<double>(game.InstancesOf(zandorin::object::o_boy).size());
}

BENCHMARK(StageRoomFrames)
    ->ArgName("room")
    ->DenseRange(0, 17)
    ->Iterations(kFrames)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
