// The vertex batcher on the offscreen GL device: frames of 16 x 16 textured
// quads written straight into the batch, with one texture, with two textures
// alternating, and with a blend change between quads. Reported per quad on
// the CPU side (reservation, writing 6 vertices and the flushes with their GL
// calls), with the draw calls each frame makes. The GPU's own rendering is
// waited for outside the timed part.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "platform/Gpu.h"
#include "platform/Window.h"
#include "shell/GameOptions.h"
#include "shell/Window.h"

namespace {

constexpr int kSize = 256;

struct V24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

GRTexture* g_textures[2] = {};
GRTexture* g_target = nullptr;

void OpenDevice() {
    static bool open = false;
    if (open) return;
    std::string why;
    if (!PlatformWindow_VideoAvailable(&why) || !Window_Create(kSize, kSize) ||
        !GR_D3D_Init(Window_Get(), kSize, kSize, 0)) {
        std::fprintf(stderr, "no GL device (set SDL_VIDEODRIVER=offscreen): %s\n", why.c_str());
        std::exit(1);
    }
    for (GRTexture*& t : g_textures) {
        t = GR_Texture_Create(16, 16, 0, 0, eSurface_RGBA8);
        std::vector<uint8_t> pixels(16 * 16 * 4, 0xC0);
        Graphics::CopySurface(t, 16, 16, pixels.data(), static_cast<int>(pixels.size()), eSurface_RGBA8);
        GR_Texture_Prepare(t);
    }
    g_target = GR_Texture_Create(kSize, kSize, 0, GR_CREATE_RENDER_TARGET, eSurface_RGBA8);
    GR_SetRenderTarget(0, g_target);
    GR_D3D_SetViewport(0, 0, kSize, kSize);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float ortho[16] = {2.0f / kSize, 0, 0, 0, 0, -2.0f / kSize, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    GR_SetMatrices(identity, identity, ortho);
    RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
    VertexBuilder_Flush();
    open = true;
}

enum Mode { kOneTexture = 0, kTwoTextures = 1, kBlendChange = 2 };

void WriteQuad(V24* v, float x, float y) {
    const uint32_t c = 0xFFFFFFFF;
    v[0] = {0, 0, c, x, y, 0.5f};
    v[1] = {1, 0, c, x + 16, y, 0.5f};
    v[2] = {0, 1, c, x, y + 16, 0.5f};
    v[3] = {1, 0, c, x + 16, y, 0.5f};
    v[4] = {1, 1, c, x + 16, y + 16, 0.5f};
    v[5] = {0, 1, c, x, y + 16, 0.5f};
}

// One frame of quads; returns its draw calls.
int Frame(int quads, int mode) {
    for (int i = 0; i < quads; ++i) {
        GRTexture* t = g_textures[mode == kTwoTextures ? (i & 1) : 0];
        if (mode == kBlendChange) GR_SetBlendMode((i & 1) ? eBlendMode_Add : eBlendMode_Normal);
        auto* v = static_cast<V24*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, t, 24, 6));
        WriteQuad(v, static_cast<float>((i * 37) % (kSize - 16)), static_cast<float>((i * 91) % (kSize - 16)));
    }
    VertexBuilder_Flush();
    const int draws = VertexBuilder_GetStats().drawCallsThisFrame;
    VertexBuilder_EndFrame();
    return draws;
}

void BM_Batcher(benchmark::State& state) {
    OpenDevice();
    const int quads = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    int draws = 0;
    const uint64_t calls = Gpu_CallCount();
    uint8_t pixel[4];
    for (auto _ : state) {
        draws = Frame(quads, mode);
        state.PauseTiming();
        // Wait for the GPU so that its work does not pile up into the next frame.
        GR_Texture_ReadPixels(g_target, 0, 0, 1, 1, pixel);
        state.ResumeTiming();
    }
    GR_SetBlendMode(eBlendMode_Normal);
    VertexBuilder_Flush();
    state.counters["draws_per_frame"] = draws;
    state.counters["gl_calls_per_frame"] =
        benchmark::Counter(static_cast<double>(Gpu_CallCount() - calls), benchmark::Counter::kAvgIterations);
    // Seconds per quad, shown with its unit prefix (n, u).
    state.counters["time_per_quad"] = benchmark::Counter(static_cast<double>(quads),
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_Batcher)
    ->ArgNames({"quads", "mode"})
    ->ArgsProduct({{1000, 10000, 50000}, {kOneTexture, kTwoTextures, kBlendChange}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
