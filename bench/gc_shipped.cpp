// The collector as the game ships it, beside Lua 5.4 in the same run: the
// collector thread started as the runner starts it, 1e5 live structs held by
// one instance, and every frame 1,000 struct literals made by a compiled
// script written with the authoring layer, one in ten of them kept for 60
// frames (a ring of 6,000 the instance holds), then the runner's collector
// step. Every figure is CPU time of the whole process (the collector thread's
// work included), over 2,000 frames after 200 of warm-up.
//
// Argument: a figure to print as a line "RESULT <value> ms" for the ratio
// table (0 none, 1 frame p99, 2 worst frame, 3 worst step). The benchmark's
// CPU time is the process's over the 2,200 frames; counters give the median,
// p99 and worst of frames and steps, the cycles completed by generation and
// the work of the longest step. BM_Lua_Shipped runs the same frames in
// Lua 5.4 (tables, its incremental collector stepped as it allocates).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <time.h>

#include "BenchLua.h"
#include "BenchScripts.h"
#include "core/Accessor.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "core/Timing.h"
#include "twl/Twl.h"

namespace {

constexpr int kLive = 100000;
constexpr int kFrames = 2000;
constexpr int kWarmup = 200;
constexpr int kPerFrame = 1000;
constexpr int kKeptFrames = 60;

// Microseconds of CPU time every thread of the process has used.
double ProcessCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void Report(benchmark::State& state, const char* prefix, const std::vector<double>& v) {
    const std::string p(prefix);
    state.counters[p + "_p50_us"] = Percentile(v, 0.50);
    state.counters[p + "_p99_us"] = Percentile(v, 0.99);
    state.counters[p + "_max_us"] = v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

void PrintResult(int figure, const std::vector<double>& frames, const std::vector<double>& steps) {
    double value;
    switch (figure) {
    case 1: value = Percentile(frames, 0.99); break;
    case 2: value = frames.empty() ? 0.0 : *std::max_element(frames.begin(), frames.end()); break;
    case 3: value = steps.empty() ? 0.0 : *std::max_element(steps.begin(), steps.end()); break;
    default: return;
    }
    std::printf("RESULT %.4f ms\n", value / 1000.0);
    std::fflush(stdout);
}

}  // namespace

namespace game {
TWL_VARIABLE(live);
TWL_VARIABLE(kept);
}  // namespace game

// function make_live(n) { for (var i = 0; i < n; i++) live[i] = {x: i, y: -i, id: i, alive: true};
//                         kept[6000 - 1] = 0; }
TWL_SCRIPT(twl_Script_make_live, 0) {
    Line(1);
    const int n = Arg(0).AsInt32();
    for (int i = 0; i < n; ++i) {
        Line(2); me[live][i] = Struct{{"x", i}, {"y", -i}, {"id", i}, {"alive", true}};
    }
    Line(3); me[kept][kPerFrame / 10 * kKeptFrames - 1] = 0;
    return {};
}

// function frame(f) { for (var i = 0; i < 1000; i++) { var s = {x: i, y: f};
//                     if (i % 10 == 0) kept[(f % 60) * 100 + i div 10] = s; } }
TWL_SCRIPT(twl_Script_frame, 1) {
    Line(1);
    const Value f = Arg(0);
    for (int i = 0; i < kPerFrame; ++i) {
        Line(2); const Value s = Struct{{"x", i}, {"y", f}};
        Line(3); if (i % 10 == 0) me[kept][(f % kKeptFrames) * (kPerFrame / 10) + i / 10] = s;
    }
    return {};
}

namespace {

// The runner's start: the global object and its root container, the
// collector thread started when the collector is to use it (its default).
ZVObjectBase* StartAsShipped() {
    Timing_Init();
    MemoryManager::Init();
    RefString_InitReleaseLock();
    GC_SetLoadingPhase(true);
    if (const char* problem = twl::LinkProblem()) BenchFail(problem);
    BenchLoadScripts(twl::Link);
    GC_SetLoadingPhase(false);
    if (GC_GetUseThread()) GC_StartThread();
    ZVObjectBase* self = Struct_Create(nullptr);
    GC_AddRoot(self);
    return self;
}

void BM_Twl_Shipped(benchmark::State& state) {
    static ZVObjectBase* holder = StartAsShipped();
    auto* self = reinterpret_cast<CInstance*>(holder);
    RValue result, count(static_cast<double>(kLive));
    RValue* liveArgs[] = {&count};
    twl_Script_make_live(self, self, result, 1, liveArgs);
    GC_Collect(4);  // settle: the standing heap starts old

    std::vector<double> frames, steps;
    frames.reserve(kFrames);
    steps.reserve(kFrames);
    // The longest step: the generation it collected and its work.
    double worst = -1.0;
    int worstGeneration = -1;
    GCStepWork worstWork;
    int32_t cyclesAtStart = 0;
    int32_t cyclesByGeneration[GC_GENERATION_COUNT] = {};
    for (auto _ : state) {
        for (int frame = 0; frame < kWarmup + kFrames; ++frame) {
            const double begin = ProcessCpuMicros();
            RValue f(static_cast<double>(frame));
            RValue* args[] = {&f};
            twl_Script_frame(self, self, result, 1, args);
            const double stepBegin = ProcessCpuMicros();
            const int32_t cycle = GC_GetFrame();
            const int generation = GC_CollectingGeneration();
            GC_Collect(-1);
            const double end = ProcessCpuMicros();
            if (frame == kWarmup) cyclesAtStart = GC_GetFrame();
            if (frame < kWarmup) continue;
            if (GC_GetFrame() != cycle) ++cyclesByGeneration[GC_GetLastCollected()];
            if (end - stepBegin > worst) {
                worst = end - stepBegin;
                worstGeneration = generation;
                worstWork = GC_GetLastStepWork();
            }
            frames.push_back(end - begin);
            steps.push_back(end - stepBegin);
        }
    }
    Report(state, "frame_cpu", frames);
    Report(state, "step_cpu", steps);
    state.counters["live"] = GC_LiveCount();
    state.counters["thread"] = GC_IsThreadRunning() ? 1 : 0;
    state.counters["cycles"] = GC_GetFrame() - cyclesAtStart;
    for (int g = 0; g < GC_GENERATION_COUNT; ++g)
        if (cyclesByGeneration[g] > 0) state.counters["cycles_g" + std::to_string(g)] = cyclesByGeneration[g];
    state.counters["worst_step_generation"] = worstGeneration;
    state.counters["worst_step_marked"] = worstWork.marked;
    state.counters["worst_step_swept"] = worstWork.swept;
    state.counters["worst_step_freed"] = worstWork.freed;
    state.counters["worst_step_released"] = worstWork.released;
    state.counters["worst_step_remembered"] = worstWork.remembered;
    PrintResult(static_cast<int>(state.range(0)), frames, steps);
}
BENCHMARK(BM_Twl_Shipped)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->MeasureProcessCPUTime();

const char* const kLuaShipped = R"(
local self = { live = {}, kept = {} }
function setup(n)
  for i = 1, n do self.live[i] = {x = i, y = -i, id = i, alive = true} end
  for k = 1, 6000 do self.kept[k] = 0 end
  collectgarbage("collect")
end
function frame(f)
  for i = 0, 999 do
    local s = {x = i, y = f}
    if i % 10 == 0 then self.kept[(f % 60) * 100 + i // 10 + 1] = s end
  end
end
)";

void BM_Lua_Shipped(benchmark::State& state) {
    lua_State* L = Bench_NewLua(kLuaShipped);
    lua_getglobal(L, "setup");
    lua_pushinteger(L, kLive);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) std::abort();
    std::vector<double> frames;
    frames.reserve(kFrames);
    for (auto _ : state) {
        for (int frame = 0; frame < kWarmup + kFrames; ++frame) {
            const double begin = ProcessCpuMicros();
            lua_getglobal(L, "frame");
            lua_pushinteger(L, frame);
            if (lua_pcall(L, 1, 0, 0) != LUA_OK) std::abort();
            const double end = ProcessCpuMicros();
            if (frame >= kWarmup) frames.push_back(end - begin);
        }
    }
    Report(state, "frame_cpu", frames);
    PrintResult(static_cast<int>(state.range(0)), frames, {});
    lua_close(L);
}
BENCHMARK(BM_Lua_Shipped)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->MeasureProcessCPUTime();

}  // namespace
