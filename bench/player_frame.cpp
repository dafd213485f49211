// One player character stepping a scripted 600-frame round of moves on a flat
// floor (walks both ways, a dash, held and tapped jumps, sword swings
// standing, squatting and in the air, idle stands), on the game's data file
// and its own player code, stepped on the harness. The controls come from
// the script through stand-in o_input methods; o_stage is a plain director
// with lock and auto 0.
//
// player_frame: one harness frame (all phases); its counters step_us and
// draw_us are the player's Step and Draw events alone, in microseconds per
// frame, measured around the two events; states: how many animation states
// the round went through.
#include <benchmark/benchmark.h>

#include <chrono>
#include <set>
#include <string>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "world/Instance_Lists.h"

void twl_Object_o_player_Step_0(CInstance* self, CInstance* other);
void twl_Object_o_boy_Draw_0(CInstance* self, CInstance* other);

namespace {

using Clock = std::chrono::steady_clock;

// The controls of player 0 this frame.
struct Controls {
    int left = 0, right = 0, up = 0, down = 0, attack = 0, jump = 0, jump1 = 0, rush = 0, cast = 0;
};
Controls g_now;

// The round of moves, frame k of 600.
Controls Script(int k) {
    Controls c;
    const int t = k % 600;
    if (t < 80) c.right = 1;                                   // walk right
    else if (t < 90) {                                         // stand
    } else if (t < 150) c.left = 1;                            // walk left
    else if (t == 150) c.rush = 1;                             // dash
    else if (t >= 180 && t < 210) c.jump = 1;                  // held jump
    else if (t >= 240 && t < 243) c.jump = 1;                  // tapped jump
    else if (t >= 280 && t < 330) c.attack = 1;                // held sword
    else if (t >= 340 && t < 380) c.down = 1, c.attack = 1;    // squatting swings
    else if (t >= 400 && t < 430) c.jump = 1, c.attack = 1;    // swings in the air
    else if (t >= 460 && t < 540) c.right = 1, c.attack = (t / 8) % 2;  // walk and tap
    if (c.jump && (t == 180 || t == 240 || t == 400)) c.jump1 = 1;
    return c;
}

template <int Controls::*Field>
RValue& ControlOf(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
    const int p = argc > 0 ? static_cast<int>(args[0]->AsReal()) : -1;
    result = twl::Value(p == 0 ? g_now.*Field : 0);
    return result;
}

ZVObjectBase* Me() { return reinterpret_cast<ZVObjectBase*>(twl::me.Get()); }

void InputCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("bench_input_create", self);
    twl::Code body(frame, self, other);
    using twl::me;
    using twl::Method;
    me[game::left] = Method(&ControlOf<&Controls::left>, Me());
    me[game::right] = Method(&ControlOf<&Controls::right>, Me());
    me[game::up] = Method(&ControlOf<&Controls::up>, Me());
    me[game::down] = Method(&ControlOf<&Controls::down>, Me());
    me[game::attack] = Method(&ControlOf<&Controls::attack>, Me());
    me[game::jump] = Method(&ControlOf<&Controls::jump>, Me());
    me[game::jump1] = Method(&ControlOf<&Controls::jump1>, Me());
    me[game::rush] = Method(&ControlOf<&Controls::rush>, Me());
    me[game::cast] = Method(&ControlOf<&Controls::cast>, Me());
}

void StageCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("bench_stage_create", self);
    twl::Code body(frame, self, other);
    twl::me[game::lock] = 0;
    twl::me[game::auto_] = 0;
}

Clock::duration g_step{}, g_draw{};

void TimedStep(CInstance* self, CInstance* other) {
    const auto t0 = Clock::now();
    twl_Object_o_player_Step_0(self, other);
    g_step += Clock::now() - t0;
}

void TimedDraw(CInstance* self, CInstance* other) {
    const auto t0 = Clock::now();
    twl_Object_o_boy_Draw_0(self, other);
    g_draw += Clock::now() - t0;
}

int BenchLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    namespace code = zandorin::code;
    GameCode_EmptyObjects(linkage, {"twl_Object_o_stage_", "twl_Object_o_input_"});
    linkage->scripts[code::twl_Object_o_input_Create_0].function = reinterpret_cast<void*>(&InputCreate);
    linkage->scripts[code::twl_Object_o_stage_Create_0].function = reinterpret_cast<void*>(&StageCreate);
    linkage->scripts[code::twl_Object_o_player_Step_0].function = reinterpret_cast<void*>(&TimedStep);
    linkage->scripts[code::twl_Object_o_boy_Draw_0].function = reinterpret_cast<void*>(&TimedDraw);
    return 0;
}

void SetGlobals(CInstance* self) {
    TwlFrame frame("bench_globals", self);
    twl::Code body(frame, self, self);
    using twl::Array;
    twl::global[game::hp] = Array{16, 16};
    twl::global[game::lv] = Array{0, 0};
    twl::global[game::wpn] = Array{0, 0};
    twl::global[game::time] = 0;
    twl::global[game::two] = 0;
}

void player_frame(benchmark::State& state) {
    GameHarness game;
    if (!game.Load(TW_GAME_DATA, BenchLinkage) || !game.Start(zandorin::room::r_spare)) {
        state.SkipWithError(game.Error().c_str());
        return;
    }
    game.CreateInstance(zandorin::object::o_stage, 0, 0);
    const int input = game.CreateInstance(zandorin::object::o_input, 0, 0);
    SetGlobals(Instance_FindById(input));
    const int floor = game.CreateInstance(zandorin::object::o_plat, 0, 201);
    game.SetVariable(floor, "image_xscale", 50);
    const int boy = game.CreateInstance(zandorin::object::o_boy, 200, 200);
    game.SetVariable(boy, "n", 0.0);
    game.SetVariable(boy, "image_xscale", 1.0);
    g_now = Controls{};
    if (!game.Step(30)) state.SkipWithError(game.Error().c_str());  // "born"
    g_step = g_draw = {};
    int64_t frames = 0;
    std::set<std::string> states;
    for (auto _ : state) {
        g_now = Script(static_cast<int>(frames));
        if (!game.Step(1)) {
            state.SkipWithError(game.Error().c_str());
            break;
        }
        ++frames;
        state.PauseTiming();
        states.insert(game.InstanceText(boy, "anim"));
        state.ResumeTiming();
    }
    // How many states the round went through (it is meant to visit walk,
    // rush, jump, land, the swings and their rest states).
    state.counters["states"] = static_cast<double>(states.size());
    using us = std::chrono::duration<double, std::micro>;
    const double n = frames > 0 ? static_cast<double>(frames) : 1.0;
    state.counters["step_us"] = us(g_step).count() / n;
    state.counters["draw_us"] = us(g_draw).count() / n;
}
BENCHMARK(player_frame)->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace
