// 100 enemies and 300 enemy shots in one room on the game's data file and its
// own enemy and shot code, stepped on the harness with drawing off (every
// event phase but the draw events). The enemies are the first group's
// regular enemies, cycled through the group on a floor under each row, each
// running its own states, moves and attacks with hit points they cannot lose;
// the shots are 200 straight shots crossing the view (re-made outside the
// timing when they leave it) and 100 rocks lobbed onto their target height.
// A player target (its own collision events; a Create that makes it a bare
// target whose get_hurt only counts) stands on the ground and a player shot
// sweeps the enemy rows.
//
// game_update_enemy_room: CPU time of every thread of the process per frame
// (the collector's thread included), in microseconds. Counters: enemies and
// shots alive at the end, hits on the target.
#include <benchmark/benchmark.h>

#include <iterator>
#include <set>

#include "EnemyRoom.h"
#include "world/MainLoop.h"

namespace {

using enemyroom::kGroup;

void game_update_enemy_room(benchmark::State& state) {
    GameHarness game;
    if (!enemyroom::Enter(game, state)) return;
    enemyroom::PlaceEnemies(game, kGroup);
    const int shot = enemyroom::PlaceShots(game);
    Run_SetDrawEnabled(false);
    int64_t frames = 0;
    for (auto _ : state) {
        if (!enemyroom::Step(game, state, shot, frames)) break;
        ++frames;
        state.PauseTiming();
        enemyroom::KeepStraightShots(game, frames);
        if (frames % 600 == 0) game.ClearRecords();
        state.ResumeTiming();
    }
    Run_SetDrawEnabled(true);
    enemyroom::Count(state, game, std::set<int>(std::begin(kGroup), std::end(kGroup)));
}

BENCHMARK(game_update_enemy_room)->Unit(benchmark::kMicrosecond)->Iterations(1200)->MeasureProcessCPUTime();

}  // namespace
