// Argument fetchers on a batch of arguments, each beside a direct read of the
// payload in the same run: BM_Baseline* reads the double or the string
// record's text as a builtin would without a fetcher. Divide each BM_ZVG*
// time by the baseline of the same argument kind for the fetcher's cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/Code_Main.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "core/ScratchArena.h"
#include "script/Code_Function.h"

namespace {

constexpr int kBatch = 256;

struct Init {
    Init() {
        MemoryManager::Init();
        Function_SetRunning("bench");
    }
} g_init;

// kBatch arguments: numbers, or digit-led strings ("12345.5" and the like).
std::vector<RValue> MakeArgs(bool strings) {
    std::vector<RValue> args(kBatch);
    for (int i = 0; i < kBatch; ++i) {
        const double d = i * 37.5 + 1.0;
        if (strings) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", d);
            args[i].flags = 0;
            RValue_InitString(&args[i], text);
        } else {
            args[i] = RValue(d);
        }
    }
    return args;
}

void BM_BaselineNumber(benchmark::State& state) {
    std::vector<RValue> args = MakeArgs(false);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kBatch; ++i) sum += args[i].real;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BaselineNumber);

void BM_BaselineString(benchmark::State& state) {
    std::vector<RValue> args = MakeArgs(true);
    for (auto _ : state) {
        const char* last = nullptr;
        for (int i = 0; i < kBatch; ++i) {
            last = args[i].str->text;
            benchmark::DoNotOptimize(last);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BaselineString);

void BM_ZVGF_Number(benchmark::State& state) {
    std::vector<RValue> args = MakeArgs(false);
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kBatch; ++i) sum += ZVGF(args.data(), i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ZVGF_Number);

void BM_ZVGI32_Number(benchmark::State& state) {
    std::vector<RValue> args = MakeArgs(false);
    for (auto _ : state) {
        int32_t sum = 0;
        for (int i = 0; i < kBatch; ++i) sum += ZVGI32(args.data(), i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ZVGI32_Number);

void BM_ZVGS_String(benchmark::State& state) {
    std::vector<RValue> args = MakeArgs(true);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(ZVGS(args.data(), i));
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ZVGS_String);

// Strings through the number conversion.
void BM_ZVGF_String(benchmark::State& state) {
    std::vector<RValue> args = MakeArgs(true);
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kBatch; ++i) sum += ZVGF(args.data(), i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ZVGF_String);

void BM_ZVGI32_String(benchmark::State& state) {
    std::vector<RValue> args = MakeArgs(true);
    for (auto _ : state) {
        int32_t sum = 0;
        for (int i = 0; i < kBatch; ++i) sum += ZVGI32(args.data(), i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ZVGI32_String);

// Numbers made into texts in the scratch arena, reset once per batch as the
// frame loop would once a frame.
void BM_ZVGS_Number(benchmark::State& state) {
    std::vector<RValue> args = MakeArgs(false);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(ZVGS(args.data(), i));
        ScratchArena_Reset();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ZVGS_Number);

}  // namespace
