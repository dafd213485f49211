// Room 11, the rolling fortress's room, on the game's own code and data file
// on the harness (offscreen video driver, fake clock): the director, both
// players (player 2 is a second o_boy: the second character has no code of
// its own yet), the boss with its four platforms, gunner and turret, and the
// shots and shells it fires. The players walk right and left in turns of 120
// frames; their health is topped up out of the timing every 600 frames so
// that the fight goes on.
//
// fortress_room_update: frames with drawing off (every event phase).
// fortress_room_frame: whole frames drawn into the 400 x 240 window.
// Microseconds per frame; the counters give the enemy shots made during the
// run, and the boss's parts and the shots in the room at the end.
#include <benchmark/benchmark.h>

#include "BenchGame.h"
#include "world/MainLoop.h"

namespace {

using benchgame::RunOn;
using benchgame::Walk;

void TopUp(GameHarness& game) {
    const auto boys = game.InstancesOf(zandorin::object::o_boy);
    if (boys.empty()) return;
    RunOn(boys.front(), [] {
        twl::global[game::hp][0] = 16;
        twl::global[game::hp][1] = 16;
    });
}

bool EnterTwoPlayerRoom11(GameHarness& game) {
    return benchgame::EnterWithTwoBoys(game, zandorin::room::r_stage1c, 207) &&
           game.InstancesOf(zandorin::object::o_enemy19).size() == 1;
}

void Run(benchmark::State& state, bool draw) {
    GameHarness game;
    if (!EnterTwoPlayerRoom11(game)) {
        state.SkipWithError(game.Error().empty() ? "room 11 did not start with its boss" : game.Error().c_str());
        return;
    }
    Run_SetDrawEnabled(draw);
    int64_t frames = 0;
    double made = 0;
    auto countShots = [&] {
        for (const InstanceRecord& r : game.Created())
            if (r.object == zandorin::object::o_blt_e01 || r.object == zandorin::object::o_blt_e06 ||
                r.object == zandorin::object::o_blt_e07 || r.object == zandorin::object::o_blt_e08)
                made += 1;
    };
    for (auto _ : state) {
        Walk(game, frames);
        if (!game.Step(1) || game.Room() != zandorin::room::r_stage1c) {
            state.SkipWithError(game.Error().empty() ? "left room 11" : game.Error().c_str());
            break;
        }
        if (++frames % 600 == 0) {
            state.PauseTiming();
            countShots();
            game.ClearRecords();
            TopUp(game);
            state.ResumeTiming();
        }
    }
    Run_SetDrawEnabled(true);
    countShots();
    state.counters["shots_made"] = made;
    state.counters["bosses"] = static_cast<double>(game.InstancesOf(zandorin::object::o_enemy19).size());
    state.counters["platforms"] = static_cast<double>(game.InstancesOf(zandorin::object::o_plat02).size());
    state.counters["shots"] = static_cast<double>(game.InstancesOf(zandorin::object::o_blt_e01).size() +
                                                  game.InstancesOf(zandorin::object::o_blt_e06).size() +
                                                  game.InstancesOf(zandorin::object::o_blt_e07).size() +
                                                  game.InstancesOf(zandorin::object::o_blt_e08).size());
}

void fortress_room_update(benchmark::State& state) { Run(state, false); }
void fortress_room_frame(benchmark::State& state) { Run(state, true); }

BENCHMARK(fortress_room_update)->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(fortress_room_frame)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
