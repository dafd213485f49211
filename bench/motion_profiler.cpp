// The grid search of motion planning and the profiler's overhead.
//
// BM_MpGridPath: mp_grid_path's search on a 256 x 256 grid with 30% of the
// cells blocked (the first seed that leaves the corners connected), from the top-left
// corner cell to the bottom-right one, with and without diagonals. The
// counter found is 1 when the search found its path.
//
// BM_ProfilerFrames/<on>: a scripted run of 600 frames; each frame runs 200
// script bodies that call the builtin "abs" five times through its name
// record (the call path every compiled builtin call takes). With on = 1 the
// profiler measures every body and builtin call, with 0 it is off; the
// difference is the profiler's overhead.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "BenchWorld.h"
#include "core/Profiler.h"
#include "script/Code_Function.h"
#include "twl/TwlHelpers.h"
#include "world/MotionPlanning.h"
#include "world/Path.h"
#include "world/World_Load.h"

namespace {

void BM_MpGridPath(benchmark::State& state) {
    benchworld::InitRuntime();
    const bool diag = state.range(0) != 0;
    const int id = MPGrid_Create(0, 0, 256, 256, 4, 4);
    CGrid* grid = MPGrid_Get(id);
    const int path = Path_Add();
    // The first seed from 1 whose walls leave the two corners connected.
    for (uint32_t seed = 1; seed < 100; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> percent(0, 99);
        for (int h = 0; h < 256; ++h)
            for (int v = 0; v < 256; ++v) grid->SetCell(h, v, percent(rng) < 30 ? -1 : 0);
        grid->SetCell(0, 0, 0);
        grid->SetCell(255, 255, 0);
        if (grid->FindPath(Path_Get(path), 1, 1, 1022, 1022, false)) {
            state.counters["seed"] = seed;
            break;
        }
    }
    bool found = false;
    for (auto _ : state) {
        found = grid->FindPath(Path_Get(path), 1, 1, 1022, 1022, diag);
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = found ? 1 : 0;
    state.counters["us_per_search"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6, benchmark::Counter::kIsRate |
                                                                                  benchmark::Counter::kInvert);
    MPGrid_FreeAll();
    Path_FreeAll();
}
BENCHMARK(BM_MpGridPath)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ProfilerFrames(benchmark::State& state) {
    benchworld::InitRuntime();
    static CompiledNameRecord abs{"abs", -1};
    Function_Find("abs", &abs.id);
    const bool on = state.range(0) != 0;
    g_Profiler.Init(nullptr, 0);
    g_Profiler.Enable(on);
    for (auto _ : state) {
        for (int frame = 0; frame < 600; ++frame) {
            g_Profiler.StartFrame();
            if (g_ProfilerActive) g_Profiler.BeginStep();
            for (int body = 0; body < 200; ++body) {
                if (g_ProfilerActive) g_Profiler.Begin(PROFILE_CODE, static_cast<uint32_t>(body % 20));
                ProfileScope scope;
                for (int call = 0; call < 5; ++call) {
                    RValue arg(static_cast<double>(-call)), r;
                    twl::Call(nullptr, nullptr, r, abs, {&arg});
                    benchmark::DoNotOptimize(r.real);
                }
            }
            if (g_ProfilerActive) g_Profiler.EndStep();
            g_Profiler.EndFrame();
            // The debugger's send empties the capture and the tree as a run would.
            if (frame % 60 == 59) {
                std::vector<uint8_t> packet;
                g_Profiler.SendToDebugger(packet);
            }
        }
    }
    state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * 600 * 200 * 5 * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    g_Profiler.Shutdown();
}
BENCHMARK(BM_ProfilerFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
