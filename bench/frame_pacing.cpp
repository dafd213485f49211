// Frame pacing on the real clock: 600 frames at 60 frames a second on the
// offscreen device, paced the way the main loop paces them with sleeps (the
// pacing step of MainLoop_Iterate: MainLoop_SleepTime, then a precise
// Timing_Wait), each frame drawing a small batch and presenting. Reported as
// counters over the 599 frame start intervals after the first ten (which
// settle the pacing): mean, median, min, max, p1 and p99 in microseconds,
// and the share within 2 ms of the period. The figures depend on how busy the
// machine is; the pacing logic itself is tested on a simulated clock
// (Present_test).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "BenchDevice.h"
#include "core/Timing.h"
#include "graphics/Draw_Frame.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/VertexBuilder.h"

namespace {

constexpr int32_t kRate = 60;

std::vector<int64_t> PaceFrameStarts(int frames) {
    std::vector<int64_t> starts;
    GRTexture* white = GR_GetWhiteTexture();
    int64_t waitEnd = Timing_Time();
    for (int frame = 0; frame < frames; ++frame) {
        const int64_t sleep = MainLoop_SleepTime(kRate, Timing_Time() - waitEnd);
        Timing_Wait(sleep, true);
        waitEnd = Timing_Time();
        starts.push_back(waitEnd);
        Start_Frame();
        for (int q = 0; q < 50; ++q) {
            auto* v = static_cast<float*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, white, 24, 6));
            if (v != nullptr) std::fill(v, v + 36, 0.0f);
        }
        End_Frame(true);
    }
    return starts;
}

void BM_SixHundredFramesAtSixtyFps(benchmark::State& state) {
    Timing_Init();
    Bench_OpenDevice(320, 200);
    std::vector<int64_t> intervals;
    for (auto _ : state) {
        const std::vector<int64_t> starts = PaceFrameStarts(610);
        for (size_t i = 11; i < starts.size(); ++i) intervals.push_back(starts[i] - starts[i - 1]);
    }
    std::sort(intervals.begin(), intervals.end());
    const size_t n = intervals.size();
    if (n == 0) return;
    int64_t sum = 0;
    size_t within = 0;
    for (int64_t d : intervals) {
        sum += d;
        if (std::llabs(d - 1000000 / kRate) <= 2000) ++within;
    }
    state.counters["mean_us"] = double(sum) / double(n);
    state.counters["median_us"] = double(intervals[n / 2]);
    state.counters["min_us"] = double(intervals.front());
    state.counters["max_us"] = double(intervals.back());
    state.counters["p1_us"] = double(intervals[n / 100]);
    state.counters["p99_us"] = double(intervals[n * 99 / 100]);
    state.counters["within_2ms"] = double(within) / double(n);
}
BENCHMARK(BM_SixHundredFramesAtSixtyFps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
