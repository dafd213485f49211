// What the enemy-room benchmarks share: the game's own enemy and shot code
// on the harness in the spare room, a player target (its own collision
// events; a Create that makes it a bare target whose get_hurt only counts),
// 100 enemies in rows, each row on a floor, and 300 enemy shots: 200
// straight shots crossing the view (re-made, outside the timing, when they
// leave it) and 100 rocks lobbed onto their target height, with a player
// shot sweeping the enemy rows.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "world/Instance_Lists.h"

namespace enemyroom {

namespace obj = zandorin::object;

// Hits on the player target since the room was set up.
inline int g_hurts = 0;

inline RValue& TargetHurt(CInstance*, CInstance*, RValue& result, int, RValue**) {
    ++g_hurts;
    return result;
}

inline void TargetCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("bench_target_create", self);
    twl::Code body(frame, self, other);
    using twl::me;
    me[game::n] = 0;
    me[game::miss] = 0;
    me[game::miss_time] = 0;
    me[game::get_hurt] = twl::Method(&TargetHurt, self);
}

inline RValue& Nothing(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

inline void PlayerShotCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("bench_player_shot_create", self);
    twl::Code body(frame, self, other);
    twl::me[game::hit_enemy] = twl::Method(&Nothing, self);
}

// The enemies', shots', hitboxes' and effects' code, and the player's
// collision events on the target above.
inline int Linkage(CompiledCodeLinkage* linkage) {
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
inline void StraightShot(GameHarness& game, int n, float y) {
    const int s = game.CreateInstance(obj::o_blt_e01, 2.0f + static_cast<float>(n % 40) * 9.0f, y);
    CInstance* self = Instance_FindById(s);
    if (self == nullptr) return;
    TwlFrame frame("bench_fire", self);
    twl::Code body(frame, self, self);
    twl::me[game::init](1, 0, 3);
}

inline void Rock(GameHarness& game, float x, float y) {
    const int s = game.CreateInstance(obj::o_blt_e09, x, y);
    CInstance* self = Instance_FindById(s);
    if (self == nullptr) return;
    TwlFrame frame("bench_rock", self);
    twl::Code body(frame, self, self);
    twl::me[game::init](1, y);
}

// The first group's regular enemies.
inline constexpr int kGroup[] = {
    obj::o_enemy18, obj::o_enemy28, obj::o_enemy29, obj::o_enemy17, obj::o_enemy15,  obj::o_enemy16,
    obj::o_enemy14, obj::o_enemy07, obj::o_enemy13, obj::o_enemy13a, obj::o_enemy23, obj::o_enemy22,
    obj::o_enemy26, obj::o_enemy06, obj::o_enemy27, obj::o_enemy11,  obj::o_enemy09b,
};

// The game loaded with the code above and the spare room entered, the
// player target standing on the ground with the globals the enemies and
// shots read (the players' bars too when asked). False, the benchmark
// skipped with the harness's error, when either step fails.
inline bool Enter(GameHarness& game, benchmark::State& state, bool withBars = true) {
    if (!game.Load(TW_GAME_DATA, Linkage) || !game.Start(zandorin::room::r_spare)) {
        state.SkipWithError(game.Error().c_str());
        return false;
    }
    const int target = game.CreateInstance(obj::o_player, 200, 230);
    game.SetVariable(target, "mask_index", 47.0);
    CInstance* self = Instance_FindById(target);
    TwlFrame frame("bench_globals", self);
    twl::Code body(frame, self, self);
    twl::global[game::hp] = twl::Array{16, 16};
    if (withBars) {
        twl::global[game::sp] = twl::Array{0, 0};
        twl::global[game::bp] = twl::Array{0, 0};
    }
    twl::global[game::two] = 0;
    twl::global[game::time] = 0;
    return true;
}

struct Slot {
    int id, kind;
    float x, y;
};

// count enemies in rows of 20. kinds: placed in turn, each row on a floor,
// with hit points they cannot lose and what setup gives them after their
// Create; none: the bare enemy parent in play (visible, hittable, no state
// of its own). The placed enemies of the kinds, with their places.
inline std::vector<Slot> PlaceEnemies(GameHarness& game, std::span<const int> kinds,
                                      void (*setup)(GameHarness&, int, int) = nullptr, int count = 100) {
    std::vector<Slot> slots;
    for (int i = 0; i < count; ++i) {
        const float x = 10.0f + static_cast<float>(i % 20) * 19.0f;
        const float y = 40.0f + static_cast<float>(i / 20) * 30.0f;
        if (kinds.empty()) {
            const int e = game.CreateInstance(obj::o_enemy, x, y);
            game.SetVariable(e, "mask_index", 234.0);
            game.SetVariable(e, "sprite_index", 234.0);
            game.SetVariable(e, "visible", 1.0);
            game.SetVariable(e, "miss", 0.0);
            game.SetVariable(e, "hp", 1e9);
            continue;
        }
        if (i % 20 == 0) {
            const int f = game.CreateInstance(obj::o_plat, 0, y);
            game.SetVariable(f, "image_xscale", 50.0);
        }
        const int kind = kinds[static_cast<size_t>(i) % kinds.size()];
        const int e = game.CreateInstance(kind, x, y);
        if (setup != nullptr) setup(game, e, kind);
        game.SetVariable(e, "hp", 1e9);
        if (kind == obj::o_enemy45) {
            // The bomber's creator gives it its patrol bounds.
            CInstance* self = Instance_FindById(e);
            TwlFrame frame("bench_bounds", self);
            twl::Code body(frame, self, self);
            twl::me[game::init](1, x - 30, x + 30);
        }
        slots.push_back({e, kind, x, y});
    }
    return slots;
}

// The player shot, 100 rocks and 200 straight shots; the player shot's id.
inline int PlaceShots(GameHarness& game) {
    const int shot = game.CreateInstance(obj::o_bullet_p, 200, 100);
    for (const auto& [name, value] : {std::pair<const char*, double>{"mask_index", 166}, {"ap", 1}, {"delay", 2},
                                      {"hit_sfx", 3}, {"xd", 1}, {"sp", 1}, {"n", 0}})
        game.SetVariable(shot, name, value);
    for (int i = 0; i < 100; ++i) Rock(game, 5.0f + static_cast<float>(i) * 3.9f, 235.0f);
    for (int i = 0; i < 200; ++i) StraightShot(game, i, 20.0f + static_cast<float>(i % 100) * 2.1f);
    g_hurts = 0;
    return shot;
}

// One timed frame, the given frame number as the game's time and the player
// shot sweeping the enemy rows. False, the benchmark skipped, on an error.
inline bool Step(GameHarness& game, benchmark::State& state, int shot, int64_t frame) {
    const double t = static_cast<double>(frame);
    if (game.Step(1, [&](int64_t) {
            game.SetGlobal("time", t);
            game.SetVariable(shot, "x", static_cast<double>(frame % 400));
            game.SetVariable(shot, "y", 30.0 + static_cast<double>((frame / 40) % 5) * 30.0);
        }))
        return true;
    state.SkipWithError(game.Error().c_str());
    return false;
}

// Keeps 200 straight shots: those gone outside the view come back.
inline void KeepStraightShots(GameHarness& game, int64_t frames) {
    const int missing = 200 - static_cast<int>(game.InstancesOf(obj::o_blt_e01).size());
    for (int i = 0; i < missing; ++i)
        StraightShot(game, static_cast<int>(frames) + i, 20.0f + static_cast<float>((frames + i) % 100) * 2.1f);
}

// The counters: enemies alive (the parent and the given kinds), shots alive
// and hits on the target.
inline void Count(benchmark::State& state, const GameHarness& game, const std::set<int>& kinds) {
    size_t enemies = game.InstancesOf(obj::o_enemy).size();
    for (int o : kinds) enemies += game.InstancesOf(o).size();
    state.counters["enemies"] = static_cast<double>(enemies);
    state.counters["shots"] =
        static_cast<double>(game.InstancesOf(obj::o_blt_e01).size() + game.InstancesOf(obj::o_blt_e09).size());
    state.counters["hurts"] = g_hurts;
}

}  // namespace enemyroom
