// Room 5's boss fight with two players (o_boy and o_girl) on the game's own
// code and data file, stepped on the harness with drawing off: every event
// phase of a frame but the draw events (the stage director, both players,
// the brawler boss o_enemy03, hitboxes and effects). Both players walk to the
// boss and strike every other frame; they are kept untouchable and the boss's
// health endless, so the fight goes on for the whole measurement.
//
// game_update_boss_room_05: CPU time of every thread of the process per
// frame (the collector's thread included), in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "BenchGame.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

namespace obj = zandorin::object;

constexpr int kLeft[2] = {65, 37}, kRight[2] = {68, 39}, kAttack[2] = {74, 97};

using benchgame::RunOn;

std::vector<int> Players(const GameHarness& game) {
    std::vector<int> out = game.InstancesOf(obj::o_boy);
    for (int g : game.InstancesOf(obj::o_girl)) out.push_back(g);
    return out;
}

// Room 5 entered anew in two-player play, the camera and players set down
// near the arena, then both walk right until the director has brought on the
// boss. The boss's id, or -1.
int Room5Fight(GameHarness& game) {
    if (!game.Load(TW_GAME_DATA, GameLinkage_Fill) || !game.EnterRoomWithControllers(zandorin::room::r_stage0a))
        return -1;
    if (!game.SetGlobal("two", 1)) return -1;
    RunOn(game.InstancesOf(obj::o_view).at(0), [&] {
        twl::global[game::hp] = twl::Array{16, 16};
        twl::global[game::bp] = twl::Array{0, 0};
        twl::global[game::born_step] = 0;
        game::room_goto(zandorin::room::r_stage0a);
    });
    if (!game.Step(1) || game.Room() != zandorin::room::r_stage0a) return -1;
    const std::vector<int> players = Players(game);
    if (players.size() != 2) return -1;
    RunOn(players[0], [] { twl::Call(twl_Script_cam_set_pos, 3300, 0); });
    for (int p : players) {
        game.SetVariable(p, "x", 3500);
        game.SetVariable(p, "xprevious", 3500);
    }
    const int stage = game.InstancesOf(obj::o_stage0a).at(0);
    for (int i = 0; i < 1200 && game.InstanceNumber(stage, "step") < 2; ++i) {
        for (int n = 0; n < 2; ++n) game.SetKey(kRight[n], true);
        if (!game.Step(1)) return -1;
    }
    const std::vector<int> bosses = game.InstancesOf(obj::o_enemy03);
    return bosses.empty() ? -1 : bosses[0];
}

// Each player walks toward the boss and, once close and facing it, presses
// the attack key every other frame; its immunity is renewed.
void Drive(GameHarness& game, int boss) {
    for (int p : Players(game)) {
        const int n = static_cast<int>(game.InstanceNumber(p, "n"));
        if (n < 0 || n > 1) continue;
        game.SetVariable(p, "miss_time", 1e9);
        const double dx = game.InstanceNumber(boss, "x") - game.InstanceNumber(p, "x");
        const bool behind = (dx > 0 ? 1 : -1) != game.InstanceNumber(p, "image_xscale");
        const bool walk = std::fabs(dx) > 20 || (behind && std::fabs(dx) > 2);
        game.SetKey(kLeft[n], walk && dx < 0);
        game.SetKey(kRight[n], walk && dx > 0);
        game.SetKey(kAttack[n], !walk && (game.Frame() & 1) == 0);
    }
}

void game_update_boss_room_05(benchmark::State& state) {
    GameHarness game;
    const int boss = Room5Fight(game);
    if (boss < 0) {
        state.SkipWithError(("no fight: " + game.Error()).c_str());
        return;
    }
    game.SetVariable(boss, "hp", 1e9);
    Run_SetDrawEnabled(false);
    int64_t frames = 0;
    const int64_t updates = UpdateActiveLists_Count();
    for (auto _ : state) {
        state.PauseTiming();
        Drive(game, boss);
        state.ResumeTiming();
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
    size_t instances = 0;
    if (CRoom* room = Room_GetCurrent())
        for (const RoomInstanceList* list : {&room->active, &room->deactivated})
            for (CInstance* inst = list->head; inst != nullptr; inst = inst->nextInRoom) ++instances;
    state.counters["instances"] = static_cast<double>(instances);
    state.counters["list_updates"] =
        static_cast<double>(UpdateActiveLists_Count() - updates) / static_cast<double>(std::max<int64_t>(frames, 1));
    state.counters["players"] = static_cast<double>(Players(game).size());
    state.counters["boss"] = game.InstancesOf(obj::o_enemy03).size();
}

BENCHMARK(game_update_boss_room_05)->Unit(benchmark::kMicrosecond)->Iterations(3000)->MeasureProcessCPUTime();

}  // namespace
