// The two stage-0 boss rooms in their fights, with two players (o_boy and
// o_girl), on the game's own code and data file, on the harness (offscreen
// video driver, fake clock): the brawler o_enemy03 in room 5's arena and the
// ceiling boss o_enemy08 with its shots in room 8. Both players walk to the
// boss and strike; they are kept untouchable and the boss's health is made
// endless, so the fight goes on for the whole measurement.
//
// boss_room_05_update / boss_room_08_update: frames with drawing off (every
// event phase, the stage, players, boss, hitboxes and shots).
// boss_room_05_frame / boss_room_08_frame: whole frames drawn into the
// 400 x 240 window. Microseconds per frame. Counters: players, the enemy
// shots alive at the end, and the most seen at once.
//
// boss_room_12 / 15 / 17 (_update, _frame): the bosses of stages 2 to 4 in
// their rooms with their directors, both players fighting: the re-forming
// boss of room 12 (entered at its last checkpoint, walked to the arena), the
// flying second form of room 15 with three of its minions (made as its first
// form hands over, the minions at its top line; their hit points endless as
// the boss's), and the leaping sword boss of room 17 with its fire and
// straight shots. The stage-3 companion o_enemy31 goes at the hand-over.
//
// flight_room_21_update / flight_room_21_frame: room 21 in flight with both
// players flying (steering, swinging), the wave script run on to its busiest
// point (every entry up to the two rows of six o_enemy09b made at once), the
// edge enemies coming; counter: enemies alive. Those enemies are not built
// yet: they stand still where they are made (the enemy parent's events are
// emptied), so this times the players, the director and the drawing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "BenchGame.h"
#include "harness/GameCode.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"

namespace {

namespace obj = zandorin::object;

constexpr int kLeft[2] = {65, 37}, kRight[2] = {68, 39}, kAttack[2] = {74, 97};

using benchgame::RunOn;

bool Alive(int id) {
    const CInstance* inst = Instance_FindById(id);
    return inst != nullptr && !(inst->instanceFlags & INSTANCE_FLAGS_GONE);
}

// The game's code with the enemy parent's events emptied: the wave enemies of
// room 21 are not built yet, and without their own Create the parent's Step
// has nothing to run on; they stand where they are made.
int InertEnemies(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    GameCode_EmptyObjects(linkage, {"twl_Object_o_enemy_"});
    return 0;
}

// The room entered anew in two-player play, from the checkpoint bornStep.
bool EnterTwoPlayers(GameHarness& game, int room, CompiledLinkageFunction link = GameLinkage_Fill, int bornStep = 0) {
    if (!game.Load(TW_GAME_DATA, link) || !game.EnterRoomWithControllers(room)) return false;
    if (!game.SetGlobal("two", 1)) return false;
    const int view = game.InstancesOf(obj::o_view).at(0);
    RunOn(view, [&] {
        twl::global[game::hp] = twl::Array{16, 16};
        twl::global[game::bp] = twl::Array{0, 0};
        twl::global[game::born_step] = bornStep;
        game::room_goto(room);
    });
    return game.Step(1) && game.Room() == room;
}

std::vector<int> Players(const GameHarness& game) {
    std::vector<int> out = game.InstancesOf(obj::o_boy);
    for (int g : game.InstancesOf(obj::o_girl)) out.push_back(g);
    return out;
}

// Each player walks toward the boss and, once close and facing it, presses
// the attack key every other frame; its immunity is renewed.
void Drive(GameHarness& game, int boss) {
    for (int p : Players(game)) {
        const int n = static_cast<int>(game.InstanceNumber(p, "n"));
        if (n < 0 || n > 1) continue;
        game.SetVariable(p, "miss_time", 1e9);
        const double dx = game.InstanceNumber(boss, "x") - game.InstanceNumber(p, "x");
        const double facing = game.InstanceNumber(p, "image_xscale");
        const bool behind = (dx > 0 ? 1 : -1) != facing;
        const bool walk = std::fabs(dx) > 20 || (behind && std::fabs(dx) > 2);
        game.SetKey(kLeft[n], walk && dx < 0);
        game.SetKey(kRight[n], walk && dx > 0);
        game.SetKey(kAttack[n], !walk && (game.Frame() & 1) == 0);
    }
}

// Room 5 up to the start of its fight: the camera and players set down near
// the arena, then the players walk right until the director has brought on
// the boss and slid the camera onto the arena.
int Room5Fight(GameHarness& game) {
    if (!EnterTwoPlayers(game, zandorin::room::r_stage0a)) return -1;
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

int Room8Fight(GameHarness& game) {
    if (!EnterTwoPlayers(game, zandorin::room::r_stage0d)) return -1;
    const std::vector<int> bosses = game.InstancesOf(obj::o_enemy08);
    return bosses.empty() ? -1 : bosses[0];
}

// Both players walk right until the director's step reaches `fight`; its boss.
int WalkToFight(GameHarness& game, int directorObject, int fight, int limit) {
    const std::vector<int> ds = game.InstancesOf(directorObject);
    if (ds.empty()) return -1;
    const int d = ds[0];
    for (int i = 0; i < limit && game.InstanceNumber(d, "step") < fight; ++i) {
        for (int p : Players(game)) {
            const int n = static_cast<int>(game.InstanceNumber(p, "n"));
            if (n < 0 || n > 1) continue;
            game.SetVariable(p, "miss_time", 1e9);
            game.SetKey(kRight[n], true);
        }
        if (!game.Step(1)) return -1;
    }
    for (int n = 0; n < 2; ++n) game.SetKey(kRight[n], false);
    if (game.InstanceNumber(d, "step") != fight) return -1;
    RValue b;
    if (!game.ReadInstance(d, "boss", &b)) return -1;
    return static_cast<int>(b.AsReal());
}

int Room12Fight(GameHarness& game) {
    if (!EnterTwoPlayers(game, zandorin::room::r_stage2, GameLinkage_Fill, 2)) return -1;
    return WalkToFight(game, obj::o_stage2, 6, 2000);
}

// The second form as the first makes it, with three minions on its band.
int Room15SecondForm(GameHarness& game) {
    if (!EnterTwoPlayers(game, zandorin::room::r_stage3c, GameLinkage_Fill)) return -1;
    const int d = game.InstancesOf(obj::o_stage3c).at(0);
    int boss = -1;
    RunOn(d, [&] {
        using namespace game;
        instance_destroy(o_enemy32);
        instance_destroy(o_enemy31);
        const twl::Value b = twl::Call(twl_Script_create, 312, 176, o_enemy33);
        b[init](56, 176);
        twl::me[game::boss] = b;
        twl::me[boss_hp] = b[hp];
        for (int k = 0; k < 3; ++k) {
            const twl::Value m = twl::Call(twl_Script_create, 312, 176, o_enemy33a);
            m[init](56 + 32, 176);
            m[hp] = 1e9;
        }
        boss = static_cast<int>(b.AsReal());
    });
    return boss;
}

int Room17Fight(GameHarness& game) {
    if (!EnterTwoPlayers(game, zandorin::room::r_stage4b, GameLinkage_Fill, 1)) return -1;
    return WalkToFight(game, obj::o_stage4b, 3, 2000);
}

void Run(benchmark::State& state, int (*enter)(GameHarness&), bool draw) {
    GameHarness game;
    const int boss = enter(game);
    if (boss < 0 || Players(game).size() != 2) {
        state.SkipWithError(("no fight: " + game.Error()).c_str());
        return;
    }
    game.SetVariable(boss, "hp", 1e9);
    Run_SetDrawEnabled(draw);
    int64_t frames = 0;
    size_t most = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Drive(game, boss);
        state.ResumeTiming();
        if (!game.Step(1)) {
            state.SkipWithError(game.Error().c_str());
            break;
        }
        state.PauseTiming();
        RunOn(boss >= 0 && Alive(boss) ? boss : Players(game).at(0), [&] {
            most = std::max(most, static_cast<size_t>(twl::Value(game::instance_number(game::o_bullet_e)).AsReal()));
        });
        if (++frames % 600 == 0) game.ClearRecords();
        state.ResumeTiming();
    }
    Run_SetDrawEnabled(true);
    state.counters["players"] = static_cast<double>(Players(game).size());
    state.counters["boss"] = Alive(boss) ? 1 : 0;
    state.counters["shots_max"] = static_cast<double>(most);
}

void boss_room_05_update(benchmark::State& state) { Run(state, &Room5Fight, false); }
void boss_room_05_frame(benchmark::State& state) { Run(state, &Room5Fight, true); }
void boss_room_08_update(benchmark::State& state) { Run(state, &Room8Fight, false); }
void boss_room_08_frame(benchmark::State& state) { Run(state, &Room8Fight, true); }
void boss_room_12_update(benchmark::State& state) { Run(state, &Room12Fight, false); }
void boss_room_12_frame(benchmark::State& state) { Run(state, &Room12Fight, true); }
void boss_room_15_update(benchmark::State& state) { Run(state, &Room15SecondForm, false); }
void boss_room_15_frame(benchmark::State& state) { Run(state, &Room15SecondForm, true); }
void boss_room_17_update(benchmark::State& state) { Run(state, &Room17Fight, false); }
void boss_room_17_frame(benchmark::State& state) { Run(state, &Room17Fight, true); }

// Room 21 from its entry to the flight, then the wave script's entries up to
// the busiest point made at once.
bool Room21Flight(GameHarness& game) {
    if (!EnterTwoPlayers(game, zandorin::room::r_stage6a, InertEnemies)) return false;
    const int stage = game.InstancesOf(obj::o_stage6a).at(0);
    RunOn(stage, [] { game::instance_destroy(game::o_eft09a); });
    for (int i = 0; i < 400 && game.InstanceNumber(stage, "step") < 3; ++i) {
        for (int p : Players(game)) game.SetVariable(p, "x", std::max(game.InstanceNumber(p, "x"), 700.0));
        if (!game.Step(1)) return false;
    }
    for (int i = 0; i < 40 && game.InstanceNumber(stage, "step") < 22; ++i) {
        RunOn(stage, [] { twl::me[game::alarm][0] = 1; });
        if (!game.Step(1)) return false;
    }
    return game.InstanceNumber(stage, "step") == 22 && Players(game).size() == 2;
}

void RunFlight(benchmark::State& state, bool draw) {
    GameHarness game;
    if (!Room21Flight(game)) {
        state.SkipWithError(("no flight: " + game.Error()).c_str());
        return;
    }
    Run_SetDrawEnabled(draw);
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int p : Players(game)) {
            const int n = static_cast<int>(game.InstanceNumber(p, "n"));
            if (n < 0 || n > 1) continue;
            game.SetVariable(p, "miss_time", 1e9);
            const bool right = (frames / 60) % 2 == 0;
            game.SetKey(kRight[n], right);
            game.SetKey(kLeft[n], !right);
            game.SetKey(kAttack[n], (frames & 1) == 0);
        }
        state.ResumeTiming();
        if (!game.Step(1)) {
            state.SkipWithError(game.Error().c_str());
            break;
        }
        state.PauseTiming();
        if (++frames % 600 == 0) game.ClearRecords();
        state.ResumeTiming();
    }
    Run_SetDrawEnabled(true);
    size_t enemies = 0;
    RunOn(game.InstancesOf(obj::o_view).at(0), [&] {
        enemies = static_cast<size_t>(twl::Value(game::instance_number(game::o_enemy)).AsReal());
    });
    state.counters["players"] = static_cast<double>(Players(game).size());
    state.counters["enemies"] = static_cast<double>(enemies);
}

void flight_room_21_update(benchmark::State& state) { RunFlight(state, false); }
void flight_room_21_frame(benchmark::State& state) { RunFlight(state, true); }

BENCHMARK(boss_room_05_update)->Unit(benchmark::kMicrosecond)->Iterations(1500);
BENCHMARK(boss_room_05_frame)->Unit(benchmark::kMicrosecond)->Iterations(1500);
BENCHMARK(boss_room_08_update)->Unit(benchmark::kMicrosecond)->Iterations(1500);
BENCHMARK(boss_room_08_frame)->Unit(benchmark::kMicrosecond)->Iterations(1500);
BENCHMARK(boss_room_12_update)->Unit(benchmark::kMicrosecond)->Iterations(1500);
BENCHMARK(boss_room_12_frame)->Unit(benchmark::kMicrosecond)->Iterations(1500);
BENCHMARK(boss_room_15_update)->Unit(benchmark::kMicrosecond)->Iterations(1500);
BENCHMARK(boss_room_15_frame)->Unit(benchmark::kMicrosecond)->Iterations(1500);
BENCHMARK(boss_room_17_update)->Unit(benchmark::kMicrosecond)->Iterations(1500);
BENCHMARK(boss_room_17_frame)->Unit(benchmark::kMicrosecond)->Iterations(1500);
BENCHMARK(flight_room_21_update)->Unit(benchmark::kMicrosecond)->Iterations(1500);
BENCHMARK(flight_room_21_frame)->Unit(benchmark::kMicrosecond)->Iterations(1500);

}  // namespace
