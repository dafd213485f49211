// The collector as a game's frame loop meets it: N live structs held from a
// root array, 1,000 struct literals made and dropped every frame, a few new
// structs stored into old ones (so the write barrier runs), and the
// scheduled collector step at the end of the frame with the default budget.
// Reports the median, p99 and worst of the step and of the whole frame over
// 2,000 frames, at N = 1e4 and 1e5, with the peak of the table's live count
// (live structs plus the garbage not yet collected), the steps longer than
// 1.5 ms and the cycles completed by generation with their steps. The same
// figures on the thread's CPU clock (step_cpu, frame_cpu) leave out the time
// the core was given to other processes, which a shared machine adds to the
// wall-clock figures. BM_Lua_Frames runs the same work in
// Lua 5.4 in the same program (tables in a table, its incremental collector
// stepped by Lua itself as it allocates) and reports the frame figures.
//
// Arguments: the live structs (0 = no standing heap: only the literals), for
// ours whether the collector thread runs (the game starts it), and a figure to
// print as a line "RESULT <value> ms" for the ratio table (0 none, 1 frame
// p99, 2 worst frame, 3 worst step; frames on the thread's CPU clock). The
// benchmark's CPU time is the total of the 2,200 frames (both threads).
//
// Configured with -DTW_GC_STEP_TRACE=ON, the collector records its phases and
// every step over 1 ms on the thread's CPU clock is logged to stderr: the
// CPU time of each phase, the page faults, the involuntary context switches,
// the longest stretch between two of the step's deadline checks and the work
// done (leave it off for the ratio table: the trace reads the clocks). The
// page faults of the measured frames are counted too (the frame's own part
// and the step's), and every frame over 2 ms is logged with its faults.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "script/Code_Variable.h"
#include "core/Timing.h"

#include "GCBench.h"

namespace {

constexpr int kFrames = 2000;
constexpr int kWarmup = 200;
constexpr int kLiterals = 1000;
constexpr int kStores = 10;

using Clock = std::chrono::steady_clock;

// Microseconds of CPU time this thread has used.
double ThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

#ifdef TW_GC_STEP_TRACE
// Involuntary context switches of this thread so far, and its page faults
// (minor + 1000000 * major).
long ThreadPreemptions() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nivcsw;
}
long ThreadFaults() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt + 1000000 * u.ru_majflt;
}

// A step over 1 ms on the thread's CPU clock: where its time went, phase by
// phase, with the work counts and the times the thread was pre-empted.
void LogLongStep(int frame, double cpuMicros, double wallMicros, long preempted, long faults, double stepBeginCpu,
                 double stepEndCpu) {
    const GCStepTrace& t = GC_GetStepTrace();
    const GCStepWork w = GC_GetLastStepWork();
    std::fprintf(stderr, "long step frame %d: %.0f us cpu, %.0f us wall, %ld preempted, %ld faults, gen %d |", frame,
                 cpuMicros, wallMicros, preempted, faults,
                 GC_CollectingGeneration());
    // The time before the collector's first trace point and after its last.
    if (t.count > 0)
        std::fprintf(stderr, " before %.0f after %.0f |", t.cpu[0] - stepBeginCpu, stepEndCpu - t.cpu[t.count - 1]);
    for (int i = 1; i < t.count; ++i) {
        const double d = t.cpu[i] - t.cpu[i - 1];
        const long f = t.faults[i] - t.faults[i - 1];
        if (d >= 20.0 || f > 0) std::fprintf(stderr, " %s %.0f (%ld faults)", t.label[i], d, f);
    }
    std::fprintf(stderr, " | longest gap between checks %lld us (phase %d)", static_cast<long long>(t.longestCheckGap),
                 t.longestGapPhase);
    std::fprintf(stderr, " | marked %d scanned %d swept %d freed %d compacted %d released %d remembered %d\n",
                 w.marked, w.scanned, w.swept, w.freed, w.compacted, w.released, w.remembered);
}
#endif

double Micros(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// Prints the selected figure for the ratio table.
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

void Report(benchmark::State& state, const char* prefix, const std::vector<double>& v) {
    const std::string p(prefix);
    state.counters[p + "_p50_us"] = Percentile(v, 0.50);
    state.counters[p + "_p99_us"] = Percentile(v, 0.99);
    state.counters[p + "_max_us"] = v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

void BM_Twl_Frames(benchmark::State& state) {
    GCBench_InitOnce();
    const int live = static_cast<int>(state.range(0));
    const bool thread = state.range(1) != 0;
    if (thread) GC_StartThread();
    GC_SetUseThreadRequested(thread);
    GC_SetTargetFrameTime(GC_DEFAULT_TARGET_FRAME_TIME);
    RefDynamicArrayOfRValue* roots = Array_Create(live);
    GC_AddRoot(roots);
    for (int i = 0; i < live; ++i) {
        RValue* item = roots->GetItem(i);
        item->obj = GCBench_MakeStruct(i);
        item->kind = VALUE_STRUCT;
        GC_WriteBarrier(roots, item->obj);
    }
    GC_Collect(4);  // settle: the standing heap starts old (and the thread switch is taken over)

    std::vector<double> steps;
    std::vector<double> frames;
    std::vector<double> stepsCpu;
    std::vector<double> framesCpu;
    steps.reserve(kFrames);
    frames.reserve(kFrames);
    stepsCpu.reserve(kFrames);
    framesCpu.reserve(kFrames);
    int next = 0;
    int32_t peakLive = 0;
    int32_t cyclesAtStart = 0;
    double stepsByGeneration[GC_GENERATION_COUNT] = {};
    double cyclesByGeneration[GC_GENERATION_COUNT] = {};
    int32_t stepsInCycle = 0;
#ifdef TW_GC_STEP_TRACE
    long mutatorFaults = 0;
    long stepFaults = 0;
#endif
    for (auto _ : state) {
        for (int frame = 0; frame < kWarmup + kFrames; ++frame) {
            const auto begin = Clock::now();
            const double cpuBegin = ThreadCpuMicros();
#ifdef TW_GC_STEP_TRACE
            const long frameFaults = ThreadFaults();
#endif
            for (int i = 0; i < kLiterals; ++i) {
                ZVObjectBase* literal = Struct_Create(nullptr);
                literal->AddReal("x", i);
                literal->AddReal("y", frame);
                benchmark::DoNotOptimize(literal);
            }
            for (int i = 0; i < kStores && live > 0; ++i) {
                ZVObjectBase* child = Struct_Create(nullptr);
                child->AddReal("x", i);
                roots->GetItem(next)->obj->AddObject("child", child);
                next = (next + 7919) % live;
            }
            const auto stepBegin = Clock::now();
            const double cpuStepBegin = ThreadCpuMicros();
            const int32_t cycleBefore = GC_GetFrame();
#ifdef TW_GC_STEP_TRACE
            const long preemptedBefore = ThreadPreemptions();
            const long faultsBefore = ThreadFaults();
#endif
            GC_Collect(-1);
            const auto end = Clock::now();
            const double cpuEnd = ThreadCpuMicros();
#ifdef TW_GC_STEP_TRACE
            const long faultsAfter = ThreadFaults();
            if (cpuEnd - cpuStepBegin > 1000.0)
                LogLongStep(frame, cpuEnd - cpuStepBegin, Micros(stepBegin, end), ThreadPreemptions() - preemptedBefore,
                            faultsAfter - faultsBefore, cpuStepBegin, cpuEnd);
            if (frame >= kWarmup) {
                mutatorFaults += faultsBefore - frameFaults;
                stepFaults += faultsAfter - faultsBefore;
                if (cpuEnd - cpuBegin > 2000.0)
                    std::fprintf(stderr, "long frame %d: %.0f us cpu (literals %.0f, step %.0f), %ld faults (literals %ld)\n",
                                 frame, cpuEnd - cpuBegin, cpuStepBegin - cpuBegin, cpuEnd - cpuStepBegin,
                                 faultsAfter - frameFaults, faultsBefore - frameFaults);
            }
#endif
            ++stepsInCycle;
            if (GC_GetFrame() != cycleBefore) {
                if (frame >= kWarmup) {
                    const int g = GC_GetLastCollected();
                    stepsByGeneration[g] += stepsInCycle;
                    cyclesByGeneration[g] += 1;
                }
                stepsInCycle = 0;
            }
            if (frame == kWarmup) cyclesAtStart = GC_GetFrame();
            if (frame < kWarmup) continue;
            peakLive = std::max(peakLive, GC_LiveCount());
            steps.push_back(Micros(stepBegin, end));
            frames.push_back(Micros(begin, end));
            stepsCpu.push_back(cpuEnd - cpuStepBegin);
            framesCpu.push_back(cpuEnd - cpuBegin);
        }
    }
    Report(state, "step", steps);
    Report(state, "frame", frames);
    Report(state, "step_cpu", stepsCpu);
    Report(state, "frame_cpu", framesCpu);
    state.counters["steps_over_1500us"] =
        static_cast<double>(std::count_if(steps.begin(), steps.end(), [](double us) { return us > 1500.0; }));
    state.counters["live"] = GC_LiveCount();
    state.counters["peak_live"] = peakLive;
    state.counters["cycles"] = GC_GetFrame() - cyclesAtStart;
#ifdef TW_GC_STEP_TRACE
    state.counters["faults_literals"] = static_cast<double>(mutatorFaults);
    state.counters["faults_steps"] = static_cast<double>(stepFaults);
#endif
    // Steps per completed cycle, by the generation collected (young and old).
    for (int g = 0; g < GC_GENERATION_COUNT; ++g) {
        if (cyclesByGeneration[g] == 0) continue;
        state.counters["cycles_g" + std::to_string(g)] = cyclesByGeneration[g];
        state.counters["steps_per_cycle_g" + std::to_string(g)] = stepsByGeneration[g] / cyclesByGeneration[g];
    }
    PrintResult(static_cast<int>(state.range(2)), framesCpu, stepsCpu);
    GC_RemoveRoot(roots);
    GC_Collect(4);
    GC_Collect(4);
    if (thread) GC_StopThread();
}
BENCHMARK(BM_Twl_Frames)
    ->ArgsProduct({{0, 10000, 100000}, {0, 1}, {0}})
    ->ArgsProduct({{0, 100000}, {0, 1}, {1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

const char* kLuaFrames = R"(
live = {}
function setup(n)
  live = {}
  for i = 1, n do live[i] = {x = i, y = -i, id = i, alive = true} end
  collectgarbage("collect")
end
local nxt = 1
function frame(f, n)
  for i = 1, 1000 do
    local literal = {x = i, y = f}
  end
  for i = 1, (n > 0 and 10 or 0) do
    live[nxt].child = {x = i}
    nxt = (nxt + 7919) % n + 1
  end
end
)";

void BM_Lua_Frames(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, kLuaFrames) != LUA_OK) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    const int live = static_cast<int>(state.range(0));
    lua_getglobal(L, "setup");
    lua_pushinteger(L, live);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) std::abort();
    std::vector<double> frames;
    std::vector<double> framesCpu;
    frames.reserve(kFrames);
    framesCpu.reserve(kFrames);
    for (auto _ : state) {
        for (int frame = 0; frame < kWarmup + kFrames; ++frame) {
            const auto begin = Clock::now();
            const double cpuBegin = ThreadCpuMicros();
            lua_getglobal(L, "frame");
            lua_pushinteger(L, frame);
            lua_pushinteger(L, live);
            if (lua_pcall(L, 2, 0, 0) != LUA_OK) std::abort();
            const auto end = Clock::now();
            const double cpuEnd = ThreadCpuMicros();
            if (frame >= kWarmup) {
                frames.push_back(Micros(begin, end));
                framesCpu.push_back(cpuEnd - cpuBegin);
            }
        }
    }
    Report(state, "frame", frames);
    Report(state, "frame_cpu", framesCpu);
    PrintResult(static_cast<int>(state.range(1)), framesCpu, {});
    lua_close(L);
}
BENCHMARK(BM_Lua_Frames)
    ->ArgsProduct({{0, 10000, 100000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
