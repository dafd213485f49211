// Render-state costs on the offscreen GL device: setting states to the values
// they already have (against a plain compare-and-store into an array, measured
// in the same run), and a flush of k changed states through the render-state
// manager and the state cache (against the full re-send of every state that
// starts each frame), with the GL calls each flush issues.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/device/GR_D3D.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/StateManagerM.h"
#include "platform/Gpu.h"
#include "platform/Window.h"
#include "shell/GameOptions.h"
#include "shell/Window.h"

namespace {

// Opens a hidden window and the device once; without them the program stops.
void OpenDevice() {
    static bool open = false;
    if (open) return;
    std::string why;
    if (!PlatformWindow_VideoAvailable(&why) || !Window_Create(64, 64) || !GR_D3D_Init(Window_Get(), 64, 64, 0)) {
        std::fprintf(stderr, "no GL device (set SDL_VIDEODRIVER=offscreen): %s\n", why.c_str());
        std::exit(1);
    }
    // Every stage has a texture, so sampler changes reach the device.
    for (int stage = 0; stage < SAMPLER_STAGE_COUNT; ++stage) GR_D3D_NoteTextureBound(stage, true);
    RenderStateManager::ForceApply();
    GR_D3D_FlushStates(true);
    open = true;
}

constexpr int kSets = 1000000;

// One million sets of render states to their current values.
void BM_SetUnchanged(benchmark::State& state) {
    OpenDevice();
    uint32_t values[RENDER_STATE_COUNT];
    for (int id = 0; id < RENDER_STATE_COUNT; ++id) values[id] = RenderStateManager::GetRenderState(id);
    for (auto _ : state) {
        for (int i = 0; i < kSets; ++i) {
            const int id = 1 + i % (RENDER_STATE_COUNT - 1);
            RenderStateManager::SetRenderState(id, values[id]);
        }
        benchmark::DoNotOptimize(RenderStateManager::AnyDirty());
    }
    if (RenderStateManager::AnyDirty() != 0) state.SkipWithError("an unchanged value left a state dirty");
    state.SetItemsProcessed(state.iterations() * kSets);
}
BENCHMARK(BM_SetUnchanged)->Unit(benchmark::kMillisecond);

// Baseline: the least a state record can do per set, compare and store.
void BM_SetUnchangedBaseline(benchmark::State& state) {
    uint32_t wanted[RENDER_STATE_COUNT] = {};
    uint64_t dirty = 0;
    uint32_t values[RENDER_STATE_COUNT] = {};
    benchmark::DoNotOptimize(values);
    for (auto _ : state) {
        for (int i = 0; i < kSets; ++i) {
            const int id = 1 + i % (RENDER_STATE_COUNT - 1);
            if (wanted[id] != values[id]) {
                wanted[id] = values[id];
                dirty |= uint64_t{1} << id;
            }
        }
        benchmark::DoNotOptimize(dirty);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSets);
}
BENCHMARK(BM_SetUnchangedBaseline)->Unit(benchmark::kMillisecond);

// States the device uses, each with two values to alternate between.
struct Toggle {
    int id;
    uint32_t a, b;
};
constexpr Toggle kToggles[] = {
    {eRenderState_SrcBlend, 5, 2},        {eRenderState_DestBlend, 6, 1},
    {eRenderState_ZFunc, 4, 8},           {eRenderState_CullMode, 0, 2},
    {eRenderState_AlphaRef, 0, 10},       {eRenderState_ColorWriteEnable, 15, 7},
    {eRenderState_StencilRef, 0, 1},      {eRenderState_SrcBlendAlpha, 5, 2},
};

// A flush after k render states changed (k = 1 or 8), or after every state
// and sampler state was marked for re-sending (k = 0: the frame's full re-send).
void BM_FlushDirty(benchmark::State& state) {
    OpenDevice();
    const int k = static_cast<int>(state.range(0));
    bool flip = false;
    uint64_t calls = 0, flushes = 0;
    for (auto _ : state) {
        flip = !flip;
        if (k == 0) {
            RenderStateManager::ForceApply();
        } else {
            for (int i = 0; i < k; ++i)
                RenderStateManager::SetRenderState(kToggles[i].id, flip ? kToggles[i].b : kToggles[i].a);
            RenderStateManager::Apply();
        }
        const uint64_t before = Gpu_CallCount();
        GR_D3D_FlushStates(true);
        calls += Gpu_CallCount() - before;
        ++flushes;
    }
    state.counters["gl_calls_per_flush"] = flushes ? static_cast<double>(calls) / static_cast<double>(flushes) : 0.0;
    state.SetLabel(k == 0 ? "all states (baseline)" : std::to_string(k) + " states");
}
BENCHMARK(BM_FlushDirty)->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kNanosecond);

// A flush with nothing changed: the common case between two draws.
void BM_FlushClean(benchmark::State& state) {
    OpenDevice();
    uint64_t calls = 0, flushes = 0;
    for (auto _ : state) {
        RenderStateManager::Apply();
        const uint64_t before = Gpu_CallCount();
        GR_D3D_FlushStates(true);
        calls += Gpu_CallCount() - before;
        ++flushes;
    }
    state.counters["gl_calls_per_flush"] = flushes ? static_cast<double>(calls) / static_cast<double>(flushes) : 0.0;
}
BENCHMARK(BM_FlushClean);

}  // namespace
