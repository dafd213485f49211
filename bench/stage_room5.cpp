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

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"

namespace {

constexpr int kRightP1 = 68, kLeftP1 = 65, kRightP2 = 39, kLeftP2 = 37;

// Runs body on the instance as its own compiled code would.
template <class Body>
void RunOn(int id, Body&& body) {
    CInstance* self = Instance_FindById(id);
    if (self == nullptr) return;
    TwlFrame frame("bench", self);
    twl::Code code(frame, self, self);
    body();
}

bool EnterTwoPlayerRoom5(GameHarness& game, int windowScale) {
    if (!game.Load(TW_GAME_DATA, GameLinkage_Fill) || !game.EnterRoomWithControllers(zandorin::room::r_stage0a))
        return false;
    if (!game.SetGlobal("two", 1)) return false;
    const int view = game.InstancesOf(zandorin::object::o_view).at(0);
    // The second character has no code of its own yet: player 2 enters down
    // and is stood in by a second o_boy.
    RunOn(view, [&] {
        twl::global[game::hp][1] = 0;
        game::room_goto(game::r_stage0a);
        game::window_set_size(400 * windowScale, 240 * windowScale);
    });
    if (!game.Step(1) || game.Room() != zandorin::room::r_stage0a) return false;
    const int second = game.CreateInstance(zandorin::object::o_boy, 80, 167);
    if (second < 0 || !game.SetVariable(second, "n", 1)) return false;
    RunOn(second, [] {
        twl::global[game::hp][1] = 16;
        twl::global[game::bp][1] = 0;
    });
    return game.Step(60) && game.InstancesOf(zandorin::object::o_boy).size() == 2;
}

void Walk(GameHarness& game, int64_t frame) {
    const bool right = (frame / 120) % 2 == 0;
    game.SetKey(kRightP1, right);
    game.SetKey(kRightP2, right);
    game.SetKey(kLeftP1, !right);
    game.SetKey(kLeftP2, !right);
}

void Run(benchmark::State& state, bool draw, int windowScale) {
    GameHarness game;
    if (!EnterTwoPlayerRoom5(game, windowScale)) {
        state.SkipWithError(game.Error().c_str());
        return;
    }
    Run_SetDrawEnabled(draw);
    int64_t frames = 0;
    for (auto _ : state) {
        Walk(game, frames);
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
