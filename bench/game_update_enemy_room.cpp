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

#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"

namespace {

namespace obj = zandorin::object;

int g_hurts = 0;

RValue& TargetHurt(CInstance*, CInstance*, RValue& result, int, RValue**) {
    ++g_hurts;
    return result;
}

void TargetCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("bench_target_create", self);
    twl::Code body(frame, self, other);
    using twl::me;
    me[game::n] = 0;
    me[game::miss] = 0;
    me[game::miss_time] = 0;
    me[game::get_hurt] = twl::Method(&TargetHurt, self);
}

RValue& Nothing(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

void PlayerShotCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("bench_player_shot_create", self);
    twl::Code body(frame, self, other);
    twl::me[game::hit_enemy] = twl::Method(&Nothing, self);
}

// The enemies', shots', hitboxes' and effects' code, and the player's
// collision events on the target above.
int Linkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    GameCode_KeepObjects(linkage, {"twl_Object_o_enemy", "twl_Object_o_bullet_e_", "twl_Object_o_hitbox_e_",
                                   "twl_Object_o_blt_e", "twl_Object_o_eft", "twl_Object_o_hitbox_p_",
                                   "twl_Object_o_player_Collision_"});
    linkage->scripts[zandorin::code::twl_Object_o_player_Create_0].function = reinterpret_cast<void*>(&TargetCreate);
    linkage->scripts[zandorin::code::twl_Object_o_bullet_p_Create_0].function =
        reinterpret_cast<void*>(&PlayerShotCreate);
    return 0;
}

// A straight shot from the left part of the view at row y, aimed right at 3 a step.
void StraightShot(GameHarness& game, int n, float y) {
    const int s = game.CreateInstance(obj::o_blt_e01, 2.0f + static_cast<float>(n % 40) * 9.0f, y);
    CInstance* self = Instance_FindById(s);
    if (self == nullptr) return;
    TwlFrame frame("bench_fire", self);
    twl::Code body(frame, self, self);
    twl::me[game::init](1, 0, 3);
}

void Rock(GameHarness& game, float x, float y) {
    const int s = game.CreateInstance(obj::o_blt_e09, x, y);
    CInstance* self = Instance_FindById(s);
    if (self == nullptr) return;
    TwlFrame frame("bench_rock", self);
    twl::Code body(frame, self, self);
    twl::me[game::init](1, y);
}

const int kGroup[] = {
    obj::o_enemy18, obj::o_enemy28, obj::o_enemy29, obj::o_enemy17, obj::o_enemy15,  obj::o_enemy16,
    obj::o_enemy14, obj::o_enemy07, obj::o_enemy13, obj::o_enemy13a, obj::o_enemy23, obj::o_enemy22,
    obj::o_enemy26, obj::o_enemy06, obj::o_enemy27, obj::o_enemy11,  obj::o_enemy09b,
};

void game_update_enemy_room(benchmark::State& state) {
    GameHarness game;
    if (!game.Load(TW_GAME_DATA, Linkage) || !game.Start(zandorin::room::r_spare)) {
        state.SkipWithError(game.Error().c_str());
        return;
    }
    const int target = game.CreateInstance(obj::o_player, 200, 230);
    game.SetVariable(target, "mask_index", 47.0);
    {
        CInstance* self = Instance_FindById(target);
        TwlFrame frame("bench_globals", self);
        twl::Code body(frame, self, self);
        twl::global[game::hp] = twl::Array{16, 16};
        twl::global[game::sp] = twl::Array{0, 0};
        twl::global[game::bp] = twl::Array{0, 0};
        twl::global[game::two] = 0;
        twl::global[game::time] = 0;
    }
    for (int i = 0; i < 100; ++i) {
        const float x = 10.0f + static_cast<float>(i % 20) * 19.0f;
        const float y = 40.0f + static_cast<float>(i / 20) * 30.0f;
        if (i % 20 == 0) {
            const int f = game.CreateInstance(obj::o_plat, 0, y);
            game.SetVariable(f, "image_xscale", 50.0);
        }
        const int e = game.CreateInstance(kGroup[static_cast<size_t>(i) % std::size(kGroup)], x, y);
        game.SetVariable(e, "hp", 1e9);
    }
    const int shot = game.CreateInstance(obj::o_bullet_p, 200, 100);
    for (const auto& [name, value] : {std::pair<const char*, double>{"mask_index", 166}, {"ap", 1}, {"delay", 2},
                                      {"hit_sfx", 3}, {"xd", 1}, {"sp", 1}, {"n", 0}})
        game.SetVariable(shot, name, value);
    for (int i = 0; i < 100; ++i) Rock(game, 5.0f + static_cast<float>(i) * 3.9f, 235.0f);
    for (int i = 0; i < 200; ++i) StraightShot(game, i, 20.0f + static_cast<float>(i % 100) * 2.1f);
    g_hurts = 0;
    Run_SetDrawEnabled(false);
    int64_t frames = 0;
    for (auto _ : state) {
        const double t = static_cast<double>(frames);
        if (!game.Step(1, [&](int64_t) {
                game.SetGlobal("time", t);
                game.SetVariable(shot, "x", static_cast<double>(frames % 400));
                game.SetVariable(shot, "y", 30.0 + static_cast<double>((frames / 40) % 5) * 30.0);
            })) {
            state.SkipWithError(game.Error().c_str());
            break;
        }
        ++frames;
        state.PauseTiming();
        const int missing = 200 - static_cast<int>(game.InstancesOf(obj::o_blt_e01).size());
        for (int i = 0; i < missing; ++i)
            StraightShot(game, static_cast<int>(frames) + i, 20.0f + static_cast<float>((frames + i) % 100) * 2.1f);
        if (frames % 600 == 0) game.ClearRecords();
        state.ResumeTiming();
    }
    Run_SetDrawEnabled(true);
    size_t enemies = game.InstancesOf(obj::o_enemy).size();
    for (int o : kGroup) enemies += game.InstancesOf(o).size();
    state.counters["enemies"] = static_cast<double>(enemies);
    state.counters["shots"] =
        static_cast<double>(game.InstancesOf(obj::o_blt_e01).size() + game.InstancesOf(obj::o_blt_e09).size());
    state.counters["hurts"] = g_hurts;
}

BENCHMARK(game_update_enemy_room)->Unit(benchmark::kMicrosecond)->Iterations(1200)->MeasureProcessCPUTime();

}  // namespace
