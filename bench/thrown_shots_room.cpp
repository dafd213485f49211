// 300 of the thrown, standing and falling enemy shots in one room on the
// game's data file and its own shot code, stepped on the harness with a player
// target (its own collision events; a Create that makes it a bare target whose
// get_hurt does nothing): boomerangs, spinning blades, orbiting fireballs,
// standing hazards and blasts, sinking bombs, drops with their splashes and
// runners, fused grenades, held ring shots, delayed pillars and bouncing
// grenades with their waves of blasts, on a floor under each row; a shot gone
// is made again at its place (outside the timing).
//
// thrown_shots_room: one harness frame (all phases), in microseconds;
// thrown_shots_room_straight: the same room with 200 muzzle-delayed straight
// shots and 100 lobbed rocks instead, beside it in the same run. Counters:
// shots alive at the end (what they made included), hits on the target.
#include <benchmark/benchmark.h>

#include <vector>

#include "GameIndex.h"
#include "EnemyRoom.h"
#include "GameLinkage.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "world/Instance_Lists.h"

namespace {

namespace obj = zandorin::object;

// The target, its hurt counter and the do-nothing method are the enemy
// room's.
using enemyroom::g_hurts;
using enemyroom::Nothing;
using enemyroom::TargetCreate;

// Stand-in for the grenade's blast while its code is still to come: the shot
// parent's fields and an init that does nothing.
void BlastStandIn(CInstance* self, CInstance* other) {
    TwlFrame frame("bench_thrown_blast_create", self);
    twl::Code body(frame, self, other);
    using twl::me;
    me[game::depth] = 3;
    me[game::normal] = 1;
    me[game::ap] = 1;
    me[game::xd] = 0;
    me[game::hit_enemy] = twl::Method(&Nothing, self);
    me[game::hit_wall] = twl::Method(&Nothing, self);
    me[game::init] = twl::Method(&Nothing, self);
}

int BenchLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    GameCode_KeepObjects(linkage, {"twl_Object_o_bullet_e_", "twl_Object_o_blt_e", "twl_Object_o_eft",
                                   "twl_Object_o_player_Collision_"});
    linkage->scripts[zandorin::code::twl_Object_o_player_Create_0].function = reinterpret_cast<void*>(&TargetCreate);
    if (!GameLinkage_Written(zandorin::code::twl_Object_o_blt_e54_Create_0))
        linkage->scripts[zandorin::code::twl_Object_o_blt_e54_Create_0].function = reinterpret_cast<void*>(&BlastStandIn);
    return 0;
}

struct Kind {
    int object;
    std::vector<double> init;
};

const Kind kThrown[] = {
    {obj::o_blt_e05, {-1, 1}},    {obj::o_blt_e03, {1, 3.5, 0, 1}}, {obj::o_blt_e11, {32, 0, -1}},
    {obj::o_blt_e21, {}},         {obj::o_blt_e24, {}},             {obj::o_blt_e25, {}},
    {obj::o_blt_e22, {}},         {obj::o_blt_e29, {}},             {obj::o_blt_e31, {}},
    {obj::o_blt_e35, {}},         {obj::o_blt_e36, {}},             {obj::o_blt_e37, {1, 0}},
    {obj::o_blt_e32, {1, 1.2}},   {obj::o_blt_e34, {1, 45}},        {obj::o_blt_e40, {1, 10}},
    {obj::o_blt_e53, {-1, 0.5}},
};

const Kind kStraight[] = {{obj::o_blt_e01, {1, 0, 3}}, {obj::o_blt_e01, {1, 0, 3}}, {obj::o_blt_e09, {1, 0}}};

int Make(GameHarness& game, const Kind& k, float x, float y, int owner) {
    const int id = game.CreateInstance(k.object, x, y);
    CInstance* self = Instance_FindById(id);
    if (self == nullptr || k.init.empty()) return id;
    TwlFrame frame("bench_thrown_make", self);
    twl::Code body(frame, self, self);
    std::vector<double> a = k.init;
    if (k.object == obj::o_blt_e05) a[0] = owner;
    if (k.object == obj::o_blt_e09) a[1] = y;  // lobbed onto its own height
    switch (a.size()) {
    case 1: twl::me[game::init](a[0]); break;
    case 2: twl::me[game::init](a[0], a[1]); break;
    case 3: twl::me[game::init](a[0], a[1], a[2]); break;
    default: twl::me[game::init](a[0], a[1], a[2], a[3]); break;
    }
    return id;
}

struct Slot {
    int id;
    size_t kind;
    float x, y;
};

void Room(benchmark::State& state, const Kind* kinds, size_t count) {
    GameHarness game;
    if (!game.Load(TW_GAME_DATA, BenchLinkage) || !game.Start(zandorin::room::r_spare)) {
        state.SkipWithError(game.Error().c_str());
        return;
    }
    const int target = game.CreateInstance(obj::o_player, 200, 230);
    game.SetVariable(target, "mask_index", 47.0);
    {
        CInstance* self = Instance_FindById(target);
        TwlFrame frame("bench_thrown_globals", self);
        twl::Code body(frame, self, self);
        twl::global[game::hp] = twl::Array{16, 16};
        twl::global[game::two] = 0;
        twl::global[game::time] = 0;
    }
    // The boomerangs' thrower: an eventless instance that stays.
    const int owner = game.CreateInstance(obj::o_wall, -100, -100);
    constexpr int kShots = 300;
    std::vector<Slot> slots;
    for (int i = 0; i < kShots; ++i) {
        const float x = 8.0f + static_cast<float>(i % 25) * 16.0f;
        const float y = 20.0f + static_cast<float>(i / 25) * 18.0f;
        if (i % 25 == 0) {
            const int f = game.CreateInstance(obj::o_plat, 0, y + 1);
            game.SetVariable(f, "image_xscale", 50.0);
        }
        const size_t kind = static_cast<size_t>(i) % count;
        slots.push_back({Make(game, kinds[kind], x, y, owner), kind, x, y});
    }
    g_hurts = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const double t = static_cast<double>(frames);
        if (!game.Step(1, [&](int64_t) { game.SetGlobal("time", t); })) {
            state.SkipWithError(game.Error().c_str());
            break;
        }
        ++frames;
        state.PauseTiming();
        for (Slot& sl : slots) {
            const CInstance* inst = Instance_FindById(sl.id);
            if (inst != nullptr && !(inst->instanceFlags & INSTANCE_FLAGS_GONE)) continue;
            sl.id = Make(game, kinds[sl.kind], sl.x, sl.y, owner);
        }
        state.ResumeTiming();
    }
    size_t alive = 0;
    GameCode_RunOn(owner, [&] {
        for (CInstance* s : twl::With(twl::Value(game::o_bullet_e))) alive += s != nullptr;
    });
    state.counters["shots"] = static_cast<double>(alive);
    state.counters["hurts"] = g_hurts;
}

void thrown_shots_room(benchmark::State& state) { Room(state, kThrown, std::size(kThrown)); }
void thrown_shots_room_straight(benchmark::State& state) { Room(state, kStraight, std::size(kStraight)); }
BENCHMARK(thrown_shots_room)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(thrown_shots_room_straight)->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace
