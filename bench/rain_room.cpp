// The first rain room (room 5) with both players walking, its rain sheet
// (480 tiles a frame), the spray along the ground and the lightning every
// 370 steps, on the game's own code and data file (harness, offscreen video
// driver, fake clock): microseconds per whole frame (every event phase and
// the draw), beside the same room with the rain and the spray removed.
// 3000 frames take in eight flashes.
#include <benchmark/benchmark.h>

#include "BenchGame.h"
#include "world/MainLoop.h"

namespace {

void Run(benchmark::State& state, bool rain) {
    GameHarness game;
    if (!benchgame::EnterWithTwoBoys(game, zandorin::room::r_stage0a, 167)) {
        state.SkipWithError(game.Error().c_str());
        return;
    }
    if (!rain) {
        const int view = game.InstancesOf(zandorin::object::o_view).at(0);
        benchgame::RunOn(view, [] {
            game::instance_destroy(game::o_rain);
            game::instance_destroy(game::o_spray);
        });
    }
    if (!game.Step(1)) {
        state.SkipWithError(game.Error().c_str());
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        benchgame::Walk(game, frames);
        if (!game.Step(1)) {
            state.SkipWithError(game.Error().c_str());
            break;
        }
        if (++frames % 600 == 0) {
            state.PauseTiming();
            game.ClearRecords();
            state.ResumeTiming();
        }
    }
    state.counters["rain"] = static_cast<double>(game.InstancesOf(zandorin::object::o_rain).size());
    state.counters["spray"] = static_cast<double>(game.InstancesOf(zandorin::object::o_spray).size());
}

void rain_room_with_rain(benchmark::State& state) { Run(state, true); }
void rain_room_without_rain(benchmark::State& state) { Run(state, false); }

BENCHMARK(rain_room_with_rain)->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(rain_room_without_rain)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
