// draw_sprite_ext as scripts call it: 10,000 calls per frame through the
// builtin table (argument fetching, the sprite checks, the frustum cull and
// the quad into the vertex batch) into a 1200 x 720 view, in three scenes:
//   BM_DrawSpriteExt/inside_percent:0   every sprite outside the view: the call and the cull alone;
//   BM_DrawSpriteExt/inside_percent:100 every sprite inside: the call, the cull and the quad emitted;
//   BM_DrawSpriteExt/inside_percent:50  half and half, as a scrolling room has them.
// Reported as the time per call ("time_per_call"); the emit cost is the
// all-inside figure minus the all-outside one. The batch is flushed and the GPU waited
// for outside the timed part, so only the CPU side of the calls is measured.
// BM_SpriteDrawDirect runs the same 50/50 frame through CSprite::Draw
// directly: the baseline that shows what the builtin layer adds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchDevice.h"
#include "core/Code_Main.h"
#include "core/MemoryManager.h"
#include "functions/Function/Function_DrawSprite.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"

// From the GL library the runtime links (libOpenGL): waits for the GPU.
extern "C" void glFinish(void);

namespace {

constexpr int kWidth = 1200, kHeight = 720;
constexpr int kCalls = 10000;
constexpr int kFrames = 8;  // 16 x 16 frames in the page's top row

struct Scene {
    int sprite = -1;
    int builtin = -1;
    TexturePageEntry entries[kFrames] = {};
};

Scene& OpenScene() {
    static Scene scene;
    if (scene.sprite >= 0) return scene;
    Bench_OpenDevice(kWidth, kHeight);
    MemoryManager::Init();

    std::vector<uint8_t> pixels(static_cast<size_t>(128) * 16 * 4, 255);
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = static_cast<uint8_t>(i / 4 % 128 * 2);
    const int page = Texture_CreateFromMemory(128, 16, pixels.data(), static_cast<int>(pixels.size()));
    if (page < 0) {
        std::fprintf(stderr, "the texture page could not be made\n");
        std::exit(1);
    }
    scene.sprite = Sprite_AddEmpty();
    CSprite* s = Sprite_Get(scene.sprite);
    s->frames = static_cast<TexturePageEntry**>(MemAlloc(kFrames * sizeof(TexturePageEntry*)));
    for (int f = 0; f < kFrames; ++f) {
        TexturePageEntry& e = scene.entries[f];
        e.x = static_cast<int16_t>(f * 16);
        e.w = e.h = e.crop_width = e.crop_height = e.original_width = e.original_height = 16;
        e.texture = static_cast<int16_t>(page);
        s->frames[f] = &e;
    }
    s->num_subimages = kFrames;
    s->width = s->height = 16;
    s->xoffset = s->yoffset = 8;
    s->ComputeCullRadius();

    Function_FreeAll();
    InitDrawSpriteFunctions();
    if (!Function_Find("draw_sprite_ext", &scene.builtin)) {
        std::fprintf(stderr, "draw_sprite_ext is not registered\n");
        std::exit(1);
    }
    return scene;
}

// The arguments of each call: sprite, frame, x, y, xscale, yscale, angle,
// colour, alpha. The first `inside` percent of the calls land in the view
// (scaled and turned a little), the rest well outside it.
struct Calls {
    std::vector<RValue> values;
    std::vector<RValue*> pointers;
};

Calls MakeCalls(const Scene& scene, int insidePercent) {
    Calls c;
    c.values.reserve(static_cast<size_t>(kCalls) * 9);
    uint32_t s = 12345;
    auto next = [&s] {
        s = s * 1103515245u + 12345u;
        return static_cast<double>((s >> 8) & 0xFFFF) / 65536.0;
    };
    const int inside = kCalls * insidePercent / 100;
    for (int i = 0; i < kCalls; ++i) {
        const bool in = i < inside;
        const double x = in ? 16 + next() * (kWidth - 32) : -2000.0 - next() * 1000.0;
        const double y = in ? 16 + next() * (kHeight - 32) : 3000.0 + next() * 1000.0;
        const double args[9] = {static_cast<double>(scene.sprite), static_cast<double>(i % kFrames), x, y,
                                1.0 + next() * 0.5, 1.0, next() * 30.0, 0xFFFFFF, 1.0};
        for (double a : args) c.values.emplace_back(a);
    }
    for (RValue& v : c.values) c.pointers.push_back(&v);
    return c;
}

void EndFrameUntimed(benchmark::State& state) {
    state.PauseTiming();
    VertexBuilder_Flush();
    VertexBuilder_EndFrame();
    glFinish();
    state.ResumeTiming();
}

void BM_DrawSpriteExt(benchmark::State& state) {
    Scene& scene = OpenScene();
    const Calls calls = MakeCalls(scene, static_cast<int>(state.range(0)));
    GR_SetViewArea(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight), 0.0f);
    RValue result;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            Function_CallBuiltin(nullptr, nullptr, &result, 9, scene.builtin,
                                 const_cast<RValue**>(calls.pointers.data()) + static_cast<size_t>(i) * 9);
        }
        EndFrameUntimed(state);
    }
    state.counters["time_per_call"] = benchmark::Counter(static_cast<double>(kCalls),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_DrawSpriteExt)->ArgName("inside_percent")->Arg(0)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_SpriteDrawDirect(benchmark::State& state) {
    Scene& scene = OpenScene();
    const Calls calls = MakeCalls(scene, 50);
    GR_SetViewArea(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight), 0.0f);
    CSprite* s = Sprite_Get(scene.sprite);
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            const RValue* a = &calls.values[static_cast<size_t>(i) * 9];
            s->Draw(static_cast<float>(a[1].real), static_cast<float>(a[2].real), static_cast<float>(a[3].real),
                    static_cast<float>(a[4].real), static_cast<float>(a[5].real), static_cast<float>(a[6].real),
                    0xFFFFFFu, 1.0f);
        }
        EndFrameUntimed(state);
    }
    state.counters["time_per_call"] = benchmark::Counter(static_cast<double>(kCalls),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpriteDrawDirect)->Unit(benchmark::kMicrosecond);

}  // namespace
