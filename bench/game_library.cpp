// The cost of the runtime under the game's own code: a room of 200 bodies,
// each calling the library's pixel movement (move_x, then gravity and move_y)
// and an animation-state step (anim_update) every frame, on the game's data
// file in the spare room with the objects' own events emptied (only the
// library runs), stepped on the harness. Beside it, the same logic written as
// plain C++ over structs: the same probes, contact walks and landing tests
// over the same boxes, and the same frame counter.
//
// game_library_frame: one harness frame of the 200 bodies (the whole frame:
// the step, the draw and the frame's other phases). game_empty_frame: the
// same frame with the library calls left out; the difference is the
// library's cost. plain_structs_frame: the same movement and animation for
// 200 structs. All in microseconds per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "shell/GameOptions.h"
#include "world/Instance_Lists.h"

namespace {

constexpr int kBodies = 200;
constexpr int kFloorTop = 200;
constexpr int kWallLeft = 0, kWallRight = 384;  // 16-px walls: columns 0-15 and 384-399

// ---- the game's code on the harness ----

// Off: the frame runs with the same instances and nothing of the library
// (the harness frame's own cost).
bool g_runLibrary = true;

void Driver(CInstance* self, CInstance* other) {
    if (!g_runLibrary) return;
    TwlFrame frame("bench_step", self);
    twl::Code body(frame, self, other);
    using twl::me;
    if (twl::Call(twl_Script_move_x) == twl::Value(1)) me[game::xspd] = -twl::Value(me[game::xspd]);
    me[game::yspd] = game::min(me[game::yspd] + 0.25, 4);
    twl::Call(twl_Script_move_y);
    twl::Call(twl_Script_anim_update);
}

int BenchLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    GameCode_KeepObjects(linkage);
    linkage->scripts[zandorin::code::twl_Object_o_player_Step_0].function = reinterpret_cast<void*>(&Driver);
    return 0;
}

void SetUpBody(int k) {
    using twl::me;
    twl::Call(twl_Script_set_mask, zandorin::sprite::spr_mask_47, 6, 21);
    twl::Call(twl_Script_init_spd);
    me[game::xspd] = (k % 2 == 0 ? 1.5 : -1.25);
    twl::Call(twl_Script_anim_init);
    twl::Call(twl_Script_anim_add, "walk",
              twl::Struct{{"event", 2}, {"image", twl::Array{5, 6, 7}}, {"time", twl::Array{8, 16, 24}}});
    twl::Call(twl_Script_anim_switch, "walk");
}

void RunFrames(benchmark::State& state, bool library) {
    GameHarness game;
    if (!game.Load(TW_GAME_DATA, BenchLinkage)) {
        state.SkipWithError(game.Error().c_str());
        return;
    }
    g_GameOptions.bits |= 1u << OPTION_INTEGER_BBOX;
    if (!game.Start(zandorin::room::r_spare)) {
        state.SkipWithError(game.Error().c_str());
        return;
    }
    const int ground = game.CreateInstance(zandorin::object::o_plat, 0, kFloorTop);
    game.SetVariable(ground, "image_xscale", 50);
    const int left = game.CreateInstance(zandorin::object::o_solid, kWallLeft, kFloorTop - 16);
    const int right = game.CreateInstance(zandorin::object::o_solid, kWallRight, kFloorTop - 16);
    game.SetVariable(left, "image_yscale", 8);
    game.SetVariable(right, "image_yscale", 8);
    game.SetVariable(left, "y", kFloorTop - 128);
    game.SetVariable(right, "y", kFloorTop - 128);
    std::vector<int> bodies;
    for (int k = 0; k < kBodies; ++k) {
        const int id = game.CreateInstance(zandorin::object::o_boy, 20.0f + static_cast<float>(k % 180) * 2, 100.0f + static_cast<float>(k % 7) * 10);
        GameCode_RunOn(id, [k] { SetUpBody(k); }, "bench_setup");
        bodies.push_back(id);
    }
    g_runLibrary = true;
    if (!game.Step(120)) state.SkipWithError(game.Error().c_str());  // all landed and walking
    g_runLibrary = library;
    for (auto _ : state)
        if (!game.Step(1)) state.SkipWithError(game.Error().c_str());
    state.counters["bodies"] = kBodies;
    state.counters["on_floor"] = game.InstanceNumber(bodies[0], "y") == kFloorTop - 1 ? 1 : 0;
}
void game_library_frame(benchmark::State& state) { RunFrames(state, true); }
void game_empty_frame(benchmark::State& state) { RunFrames(state, false); }
BENCHMARK(game_library_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(game_empty_frame)->Unit(benchmark::kMicrosecond);

// ---- the same logic over structs ----

struct Box {
    float l, t, r, b;  // inclusive pixel columns and rows
    bool wall;
};
struct Body {
    double x, y, xspd, yspd;
    double hw = 6, hh = 21;
    int index = 0, time = 0, image = 5;
};
const int kImages[] = {5, 6, 7};
const int kTimes[] = {8, 16, 24};

const Box* Meet(const std::vector<Box>& boxes, bool wall, double x1, double y1, double x2, double y2,
                const Box* only = nullptr) {
    const double l = std::fmin(x1, x2), r = std::fmax(x1, x2), t = std::fmin(y1, y2), b = std::fmax(y1, y2);
    for (const Box& box : boxes) {
        if (only != nullptr && &box != only) continue;
        if (only == nullptr && box.wall != wall) continue;
        if (l < box.r + 1 && box.l <= r && t < box.b + 1 && box.t <= b) return &box;
    }
    return nullptr;
}

int MoveX(Body& o, const std::vector<Box>& boxes) {
    const double spd = o.xspd;
    if (spd == 0) return 0;
    const double d = (spd > 0 ? 1 : -1) * std::fmax(std::fabs(spd), 1);
    if (d > 0) {
        if (const Box* w = Meet(boxes, true, o.x, o.y - o.hh + 1, o.x + o.hw - 1 + d, o.y)) {
            o.x = std::floor(o.x);
            while (!Meet(boxes, true, o.x, o.y - o.hh + 1, o.x + o.hw, o.y, w)) o.x += 1;
            return 1;
        }
    } else if (const Box* w = Meet(boxes, true, o.x - o.hw + d, o.y - o.hh + 1, o.x, o.y)) {
        o.x = std::ceil(o.x);
        while (!Meet(boxes, true, o.x - o.hw - 1, o.y - o.hh + 1, o.x, o.y, w)) o.x -= 1;
        return 1;
    }
    o.x += spd;
    return 0;
}

bool Landed(Body& o, const std::vector<Box>& boxes) {
    const Box* g = Meet(boxes, false, o.x - o.hw, std::floor(o.y), o.x + o.hw - 1, std::floor(o.y + 1));
    if (g == nullptr) return false;
    if (Meet(boxes, false, o.x - o.hw, std::floor(o.y - 4), o.x + o.hw - 1, std::floor(o.y), g)) return false;
    o.y = g->t - 1;
    o.yspd = 0;
    return true;
}

void MoveY(Body& o, const std::vector<Box>& boxes) {
    if (o.yspd <= 0) return;  // the bench only falls
    double k = o.yspd;
    while (true) {
        k -= 1;
        if (k < 0) break;
        if (Landed(o, boxes)) return;
        o.y += 1;
    }
    k += 1;
    if (Landed(o, boxes)) return;
    o.y += k;
}

void AnimStep(Body& o) {
    ++o.time;
    if (o.time < kTimes[o.index]) return;
    if (o.index + 1 >= 3) {
        o.index = 0;
        o.time = 0;
    } else {
        ++o.index;
    }
    o.image = kImages[o.index];
}

void plain_structs_frame(benchmark::State& state) {
    std::vector<Box> boxes{{0, kFloorTop, 399, kFloorTop + 15, false},
                           {kWallLeft, kFloorTop - 128, kWallLeft + 15, kFloorTop - 1, true},
                           {kWallRight, kFloorTop - 128, kWallRight + 15, kFloorTop - 1, true}};
    std::vector<Body> bodies;
    for (int k = 0; k < kBodies; ++k)
        bodies.push_back(Body{20.0 + (k % 180) * 2, 100.0 + (k % 7) * 10, k % 2 == 0 ? 1.5 : -1.25, 0});
    auto frame = [&] {
        for (Body& o : bodies) {
            if (MoveX(o, boxes) == 1) o.xspd = -o.xspd;
            o.yspd = std::fmin(o.yspd + 0.25, 4);
            MoveY(o, boxes);
            AnimStep(o);
        }
    };
    for (int i = 0; i < 120; ++i) frame();
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(bodies.data());
    }
    state.counters["bodies"] = kBodies;
}
BENCHMARK(plain_structs_frame)->Unit(benchmark::kMicrosecond);

}  // namespace
