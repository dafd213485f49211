// One room with 100 enemies and 300 enemy shots, on the game's data file and
// its own enemy and shot code, stepped on the harness with a player target
// (its own collision events; a Create that makes it a bare target whose
// get_hurt does nothing) and a player shot crossing the enemies.
//
// enemy_room: one harness frame (all phases), in microseconds. The enemies are
// the enemy parent in play (visible, hittable, no state of their own);
// enemy_room_group puts the first group's regular enemies in their place
// (cycling through the group, on a floor under each row, with hit points
// they cannot lose), each running its own states, moves and attacks;
// enemy_room_walkers does the same with the later stages' walkers, guards and
// gunners (00, 04, 24, 38, 40, 48, 49) and their shots; enemy_room_group2 with the whole first
// part of the second group (those seven and 34, 37, 39, 43, 44, 45, 46);
// enemy_room_group3 with the leapers, the thrower, the floaters, the flyer
// and the falling bomb (09, 09a, 12, 23a, 42, 54, 58), those that leave on
// their own made again (outside the timing) where they began;
// enemy_room_set_pieces with 100 of the set pieces, flyers, mines and
// launchers (10 with its links, 30, 30a, 31, 35, 36 and the hands and heads it
// sends, 55), set up as their rooms and directors do. The
// shots are kept at 300: 200 muzzle-delayed straight shots crossing the view
// (re-made, outside the timing, when they leave it) and 100 rocks lobbed onto
// their target height. Counters: enemies and shots alive at the end, hits on
// the player target, shots the enemies made. enemy_room_later_shots runs 300
// of the later bosses', the emitters' and the rival fighter's shots instead,
// beside those cases in the same run.
#include <benchmark/benchmark.h>

#include <set>
#include <span>
#include <vector>

#include "EnemyRoom.h"

namespace {

using enemyroom::kGroup;
using enemyroom::Slot;

// The later stages' walkers, guards and gunners.
const int kWalkers[] = {
    zandorin::object::o_enemy00, zandorin::object::o_enemy04, zandorin::object::o_enemy24,
    zandorin::object::o_enemy38, zandorin::object::o_enemy40, zandorin::object::o_enemy48,
    zandorin::object::o_enemy49,
};

// The first part of the second group: walkers, guards, gunners, casters,
// the turret and the bomber.
const int kGroup2[] = {
    zandorin::object::o_enemy00, zandorin::object::o_enemy04, zandorin::object::o_enemy24,
    zandorin::object::o_enemy38, zandorin::object::o_enemy40, zandorin::object::o_enemy48,
    zandorin::object::o_enemy49, zandorin::object::o_enemy34, zandorin::object::o_enemy37,
    zandorin::object::o_enemy39, zandorin::object::o_enemy43, zandorin::object::o_enemy44,
    zandorin::object::o_enemy45, zandorin::object::o_enemy46,
};

// The leapers, the thrower, the floaters, the flyer and the falling bomb.
const int kGroup3[] = {
    zandorin::object::o_enemy09, zandorin::object::o_enemy09a, zandorin::object::o_enemy12,
    zandorin::object::o_enemy23a, zandorin::object::o_enemy42, zandorin::object::o_enemy54,
    zandorin::object::o_enemy58,
};

// The set pieces, flyers, mines and launchers: 80 placed, two of them chain
// shooters with ten links each, 100 enemies in all.
std::vector<int> SetPieces() {
    namespace obj = zandorin::object;
    const int cycle[] = {obj::o_enemy55, obj::o_enemy35, obj::o_enemy30, obj::o_enemy30a, obj::o_enemy36, obj::o_enemy31};
    std::vector<int> out;
    for (int i = 0; i < 80; ++i) out.push_back(i % 40 == 0 ? obj::o_enemy10 : cycle[i % 6]);
    return out;
}
const std::vector<int> kSetPieces = SetPieces();

// What a room's creation code or a director gives them.
void SetPieceSetup(GameHarness& game, int id, int object) {
    namespace obj = zandorin::object;
    CInstance* self = Instance_FindById(id);
    if (self == nullptr) return;
    TwlFrame frame("bench_setup", self);
    twl::Code body(frame, self, self);
    const double x = self->x;
    if (object == obj::o_enemy30 || object == obj::o_enemy30a)
        twl::me[game::pos] = twl::Array{twl::Array{0, x + 8}, twl::Array{0, x - 8}};
    else if (object == obj::o_enemy10)
        twl::me[game::init](x + 40);
    else if (object == obj::o_enemy31)
        twl::me[game::init](24, 152);
    (void)game;
}

// kinds: the enemies placed in turn; none: the bare parent. refill: an
// enemy gone is made again at its place between frames. setup: what each is
// given after its Create; count: how many are placed.
void Room(benchmark::State& state, std::span<const int> kinds, bool refill = false,
          void (*setup)(GameHarness&, int, int) = nullptr, int count = 100) {
    GameHarness game;
    if (!enemyroom::Enter(game, state)) return;
    namespace obj = zandorin::object;
    std::vector<Slot> slots = enemyroom::PlaceEnemies(game, kinds, setup, count);
    const int shot = enemyroom::PlaceShots(game);
    int64_t frames = 0;
    for (auto _ : state) {
        if (!enemyroom::Step(game, state, shot, frames)) break;
        ++frames;
        state.PauseTiming();
        enemyroom::KeepStraightShots(game, frames);
        if (refill) {
            for (Slot& sl : slots) {
                const CInstance* inst = Instance_FindById(sl.id);
                if (inst != nullptr && !(inst->instanceFlags & INSTANCE_FLAGS_GONE)) continue;
                sl.id = game.CreateInstance(sl.kind, sl.x, sl.y);
                game.SetVariable(sl.id, "hp", 1e9);
            }
        }
        state.ResumeTiming();
    }
    std::set<int> counted(kinds.begin(), kinds.end());
    if (setup != nullptr) counted.insert({obj::o_enemy11, obj::o_enemy36a, obj::o_enemy36b});
    enemyroom::Count(state, game, counted);
    // Shots the enemies made (and the fountain's), over the run.
    size_t fired = 0;
    for (const InstanceRecord& r : game.Created())
        for (int o : {obj::o_blt_e15, obj::o_blt_e16, obj::o_blt_e23, obj::o_blt_e26, obj::o_blt_e27, obj::o_blt_e28,
                      obj::o_blt_e28a, obj::o_blt_e32, obj::o_blt_e33, obj::o_blt_e01b, obj::o_blt_e03, obj::o_blt_e05,
                      obj::o_blt_e22, obj::o_blt_e47})
            fired += r.object == o;
    state.counters["fired"] = static_cast<double>(fired);
}
void enemy_room(benchmark::State& state) { Room(state, {}); }
void enemy_room_group(benchmark::State& state) { Room(state, kGroup); }
void enemy_room_walkers(benchmark::State& state) { Room(state, kWalkers); }
void enemy_room_group2(benchmark::State& state) { Room(state, kGroup2); }
void enemy_room_group3(benchmark::State& state) { Room(state, kGroup3, true); }
void enemy_room_set_pieces(benchmark::State& state) { Room(state, kSetPieces, false, SetPieceSetup, 80); }
// The later bosses' and the rival fighter's shots, the hidden emitters' shots
// and the chain hook (drawn with its 22 links), 300 of them on a grid over
// the view, each made again at its place (outside the timing) when it goes;
// the pieces of the bursts come on top.
struct ShotKind {
    int object;
    std::vector<double> init;
};

void LaterShot(GameHarness& game, const ShotKind& k, float x, float y, int* id) {
    *id = game.CreateInstance(k.object, x, y);
    CInstance* self = Instance_FindById(*id);
    if (self == nullptr) return;
    TwlFrame frame("bench_later_shot", self);
    twl::Code body(frame, self, self);
    using twl::me;
    const std::vector<double>& a = k.init;
    if (k.object == zandorin::object::o_blt_e49) {
        me[game::dis] = 45;
        me[game::image_angle] = 30;
        me[game::xd] = 1;
    } else if (k.object == zandorin::object::o_blt_e52) {
        me[game::init](1, x - 60, x + 60);
    } else if (a.size() == 1) {
        me[game::init](a[0]);
    } else if (a.size() == 2) {
        me[game::init](a[0], a[1]);
    } else if (a.size() == 3) {
        me[game::init](a[0], a[1], a[2]);
    }
}

void enemy_room_later_shots(benchmark::State& state) {
    namespace obj = zandorin::object;
    const ShotKind kinds[] = {
        {obj::o_blt_e13, {1}},      {obj::o_blt_e14, {}},         {obj::o_blt_e20, {300}},   {obj::o_blt_e30, {0}},
        {obj::o_blt_e33, {80}},     {obj::o_blt_e38, {180}},      {obj::o_blt_e39, {-1}},    {obj::o_blt_e41, {1}},
        {obj::o_blt_e43, {270}},    {obj::o_blt_e44, {1, 1.6, 0}}, {obj::o_blt_e45, {1}},    {obj::o_blt_e46, {}},
        {obj::o_blt_e47, {1, 20}},  {obj::o_blt_e48, {1, 30}},    {obj::o_blt_e50, {-1, 30}}, {obj::o_blt_e51, {1}},
        {obj::o_blt_e52, {}},       {obj::o_blt_e54, {1}},        {obj::o_blt_e49, {}},
    };
    GameHarness game;
    if (!enemyroom::Enter(game, state, false)) return;
    constexpr int kCount = 300;
    const size_t kinds_n = sizeof(kinds) / sizeof(kinds[0]);
    std::vector<Slot> slots;
    for (int i = 0; i < kCount; ++i) {
        const float x = 10.0f + static_cast<float>(i % 25) * 15.0f;
        const float y = 20.0f + static_cast<float>(i / 25) * 17.0f;
        Slot sl{-1, i % static_cast<int>(kinds_n), x, y};
        LaterShot(game, kinds[sl.kind], x, y, &sl.id);
        slots.push_back(sl);
    }
    enemyroom::g_hurts = 0;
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
            LaterShot(game, kinds[sl.kind], sl.x, sl.y, &sl.id);
        }
        state.ResumeTiming();
    }
    size_t alive = 0;
    for (const ShotKind& k : kinds) alive += game.InstancesOf(k.object).size();
    state.counters["shots"] = static_cast<double>(alive);
    state.counters["pieces"] = static_cast<double>(game.InstancesOf(obj::o_blt_e42).size());
    state.counters["hurts"] = enemyroom::g_hurts;
}
BENCHMARK(enemy_room)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(enemy_room_group)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(enemy_room_walkers)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(enemy_room_group2)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(enemy_room_group3)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(enemy_room_set_pieces)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(enemy_room_later_shots)->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace
