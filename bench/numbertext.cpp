// Shortest number text against snprintf("%.17g") over the same random doubles
// in the same run. Compare BM_ShortestText with BM_Snprintf17g (items/s).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "core/NumberText.h"

namespace {

// The list is built on the first call and kept, so both benchmarks format the same 4096 doubles
// and the fixed seed repeats them in later runs.
const std::vector<double>& Values() {
    static const std::vector<double> values = [] {
        std::mt19937_64 rng(12345);
        std::vector<double> v;
        v.reserve(4096);
        // Counts accepted values, not draws: a bit pattern that gives an infinity or NaN is
        // dropped and another drawn, so the list has exactly 4096 entries.
        while (v.size() < 4096) {
            uint64_t bits = rng();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            if (!Number_IsNonFinite(d)) v.push_back(d);
        }
        return v;
    }();
    return values;
}

void BM_ShortestText(benchmark::State& state) {
    const auto& values = Values();
    char buf[256];
    size_t i = 0;
    for (auto _ : state) {
        char* end = Number_ToShortestText(buf, &values[i], 0, sizeof buf);
        benchmark::DoNotOptimize(end);
        // Works as a wrap only because 4096 is a power of two: after index 4095, 4096 & 4095 is 0.
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShortestText);

void BM_Snprintf17g(benchmark::State& state) {
    const auto& values = Values();
    char buf[256];
    size_t i = 0;
    for (auto _ : state) {
        int n = std::snprintf(buf, sizeof buf, "%.17g", values[i]);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Snprintf17g);

}  // namespace
