// The first stage room (room 5) with two players and the HUD on the game's
// own code (stage, players, controllers, music) and data file, on the
// harness (offscreen video driver, fake clock). The players walk right and
// left in turns of 120 frames. Both are the first character (the second has
// no code yet): player 2 is a second o_boy.
//
// stage_room5_update: frames with drawing off (the update alone: every event
// phase, the stage's camera and revive, the players). stage_room5_frame:
// whole frames drawn into the 400 x 240 window; stage_room5_frame_3x: the
// same with the window at 1200 x 720 (the game's 3x). The draw's share is a
// frame's time less the update's. Microseconds per frame.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "BenchGame.h"
#include "world/MainLoop.h"

namespace {

void Run(benchmark::State& state, bool draw, int windowScale) {
    GameHarness game;
    if (!benchgame::EnterWithTwoBoys(game, zandorin::room::r_stage0a, 167, windowScale)) {
        state.SkipWithError(game.Error().c_str());
        return;
    }
    Run_SetDrawEnabled(draw);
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
    Run_SetDrawEnabled(true);
    state.counters["players"] = static_cast<double>(game.InstancesOf(zandorin::object::o_boy).size());
}

void stage_room5_update(benchmark::State& state) { Run(state, false, 1); }
void stage_room5_frame(benchmark::State& state) { Run(state, true, 1); }
void stage_room5_frame_3x(benchmark::State& state) { Run(state, true, 3); }

BENCHMARK(stage_room5_update)->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(stage_room5_frame)->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(stage_room5_frame_3x)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
