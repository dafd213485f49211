// Sprites per frame: 1k, 10k and 50k 16 x 16 sprites (16 frames of one
// texture page) drawn through CSprite::Draw into a 1200 x 720 window, one
// frame per iteration: Start_Frame, clear, the sprites at positions that move
// every frame, End_Frame (the copy to the window and the swap), then glFinish
// so that the GPU's work is inside the frame. Reported in ms per frame of wall
// time. bench/love/run.sh runs the same scene in LÖVE for comparison.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Present.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Window.h"
#include "shell/GameOptions.h"
#include "world/MainLoop.h"

// From the GL library the runtime links (libOpenGL): waits for the GPU.
extern "C" void glFinish(void);

namespace {

constexpr int kWidth = 1200, kHeight = 720;
constexpr int kPage = 256;     // the texture page
constexpr int kFrames = 16;    // 16 x 16 sprite frames in its top row

struct Scene {
    CSprite* sprite = nullptr;
    TexturePageEntry entries[kFrames] = {};
    TexturePageEntry* frames[kFrames] = {};
    int page = -1;
};

Scene& OpenScene() {
    static Scene scene;
    if (scene.sprite != nullptr) return scene;
    Bench_OpenDevice(kWidth, kHeight);

    // Each frame a different colour with a transparent corner, as sprites have.
    std::vector<uint8_t> pixels(static_cast<size_t>(kPage) * kPage * 4, 0);
    for (int f = 0; f < kFrames; ++f) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * kPage + f * 16 + x) * 4];
                p[0] = static_cast<uint8_t>(40 + f * 13);
                p[1] = static_cast<uint8_t>(200 - f * 9);
                p[2] = static_cast<uint8_t>(x * 16);
                p[3] = (x + y < 4) ? 0 : 255;
            }
        }
    }
    scene.page = Texture_CreateFromMemory(kPage, kPage, pixels.data(), static_cast<int>(pixels.size()));
    if (scene.page < 0) {
        std::fprintf(stderr, "the texture page could not be made\n");
        std::exit(1);
    }
    for (int f = 0; f < kFrames; ++f) {
        TexturePageEntry& e = scene.entries[f];
        e.x = static_cast<int16_t>(f * 16);
        e.y = 0;
        e.w = e.h = 16;
        e.x_offset = e.y_offset = 0;
        e.crop_width = e.crop_height = 16;
        e.original_width = e.original_height = 16;
        e.texture = static_cast<int16_t>(scene.page);
        scene.frames[f] = &e;
    }
    scene.sprite = new CSprite;
    scene.sprite->frames = scene.frames;
    scene.sprite->num_subimages = kFrames;
    scene.sprite->width = scene.sprite->height = 16;
    scene.sprite->cullRadius = 23;  // the far corner from the origin (0, 0)
    scene.sprite->name = "spr_bench";
    return scene;
}

// Start positions and velocities (pixels per frame), the same sequence the
// LÖVE script makes.
struct Mover {
    float x0, y0, vx, vy;
};

std::vector<Mover> MakeMovers(int n) {
    std::vector<Mover> m(static_cast<size_t>(n));
    uint32_t s = 12345;
    auto next = [&s] {
        s = s * 1103515245u + 12345u;
        return static_cast<float>((s >> 8) & 0xFFFF) / 65536.0f;
    };
    for (Mover& v : m) {
        v.x0 = next() * (kWidth - 16);
        v.y0 = next() * (kHeight - 16);
        v.vx = next() * 4.0f - 2.0f;
        v.vy = next() * 4.0f - 2.0f;
    }
    return m;
}

double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The batcher's counts of the last frame's sprites, read before the frame closes.
struct FrameCounts {
    int drawCalls = 0;
    int vertices = 0;
};

FrameCounts DrawFrame(Scene& scene, const std::vector<Mover>& movers, int frame) {
    Start_Frame();
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    GR_SetViewArea(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight), 0.0f);
    GR_Clear(0xFF201810u, 1.0f, GR_CLEAR_COLOUR | GR_CLEAR_DEPTH);
    const float t = static_cast<float>(frame);
    const float w = static_cast<float>(kWidth - 16), h = static_cast<float>(kHeight - 16);
    for (size_t i = 0; i < movers.size(); ++i) {
        const Mover& m = movers[i];
        float x = std::fmod(m.x0 + m.vx * t, w);
        float y = std::fmod(m.y0 + m.vy * t, h);
        if (x < 0.0f) x += w;
        if (y < 0.0f) y += h;
        scene.sprite->Draw(static_cast<float>(i % kFrames), x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
    }
    VertexBuilder_Flush();
    const VertexBuilderStats stats = VertexBuilder_GetStats();
    End_Frame(true);
    glFinish();
    return FrameCounts{stats.drawCallsThisFrame, stats.verticesThisFrame};
}

void BM_Sprites(benchmark::State& state) {
    Scene& scene = OpenScene();
    const int n = static_cast<int>(state.range(0));
    const std::vector<Mover> movers = MakeMovers(n);
    int frame = 0;
    for (int i = 0; i < 10; ++i) DrawFrame(scene, movers, frame++);  // warm-up
    FrameCounts counts;
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state) counts = DrawFrame(scene, movers, frame++);
    // The CPU time of every thread of the process (the rasteriser's too) a
    // frame: steadier than the wall time on a busy machine.
    state.counters["process_cpu_ms"] = (ProcessCpuMs() - cpu0) / static_cast<double>(state.iterations());
    state.counters["sprites"] = n;
    state.counters["draws_per_frame"] = counts.drawCalls;
    state.counters["vertices_per_frame"] = counts.vertices;
    state.counters["target_width"] = GR_GetMainRenderTarget()->width;
    state.counters["target_height"] = GR_GetMainRenderTarget()->height;
}
BENCHMARK(BM_Sprites)->ArgName("sprites")->Arg(0)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU side alone: the sprite draws into the batch and the flush, without
// the frame bracket, the swap or waiting for the GPU.
void BM_SpriteDrawCalls(benchmark::State& state) {
    Scene& scene = OpenScene();
    const int n = static_cast<int>(state.range(0));
    const std::vector<Mover> movers = MakeMovers(n);
    GR_SetViewArea(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight), 0.0f);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            const Mover& m = movers[static_cast<size_t>(i)];
            scene.sprite->Draw(static_cast<float>(i % kFrames), m.x0, m.y0, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
        }
        state.PauseTiming();
        VertexBuilder_Flush();
        VertexBuilder_EndFrame();
        glFinish();
        state.ResumeTiming();
    }
    state.counters["time_per_sprite"] = benchmark::Counter(static_cast<double>(n),
                                                           benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpriteDrawCalls)->ArgName("sprites")->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// Where the fixed cost of a frame goes, without sprites: 0 the frame bracket
// and present (copy to the window, swap), 1 the same with a colour clear,
// 2 with a colour and depth clear (as BM_Sprites), 3 the colour clear alone,
// 4 the copy of the main render target to the window alone; each waits for
// the GPU.
void BM_FrameParts(benchmark::State& state) {
    OpenScene();
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Start_Frame();
        GR_D3D_SetViewport(0, 0, kWidth, kHeight);
        GR_SetViewArea(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight), 0.0f);
        if (mode == 1 || mode == 3) GR_Clear(0xFF201810u, 1.0f, GR_CLEAR_COLOUR);
        if (mode == 2) GR_Clear(0xFF201810u, 1.0f, GR_CLEAR_COLOUR | GR_CLEAR_DEPTH);
        if (mode == 4) GR_D3D_BlitToBackBuffer();
        if (mode >= 3) {
            VertexBuilder_Flush();
        } else {
            End_Frame(true);
        }
        glFinish();
    }
}
BENCHMARK(BM_FrameParts)->ArgName("part")->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The sprite row as the peer's program draws it (its "sprites K draw"
// mode): K sprites of 16 x 16 from one 256 x 256 atlas of 256 cells, cell k
// at (k % 16, k / 16) x 16 holding a disc (dx^2 + dy^2 < 56 about the cell's
// centre) of colour (column / 16, row / 16, 0.5) with alpha 0 outside it;
// sprite i draws cell i % 256 at whole-pixel positions from the minimal
// standard generator seeded 777 (x then y, each floor(next / (2^31 - 1) x
// (size - 16))), unscaled and unturned, every frame: clear, the K draws,
// present, glFinish. Counters: the time up to the present returning
// (submit_ms), the draws and vertices of the frame.
struct AnchorScene {
    CSprite* sprite = nullptr;
    std::vector<TexturePageEntry> entries = std::vector<TexturePageEntry>(256);
    std::vector<TexturePageEntry*> frames = std::vector<TexturePageEntry*>(256);
};

AnchorScene& OpenAnchorScene() {
    static AnchorScene scene;
    if (scene.sprite != nullptr) return scene;
    OpenScene();  // the device
    std::vector<uint8_t> pixels(static_cast<size_t>(kPage) * kPage * 4, 0);
    for (int y = 0; y < kPage; ++y) {
        for (int x = 0; x < kPage; ++x) {
            const double dx = x % 16 - 7.5, dy = y % 16 - 7.5;
            if (dx * dx + dy * dy >= 56) continue;
            uint8_t* p = &pixels[(static_cast<size_t>(y) * kPage + x) * 4];
            p[0] = static_cast<uint8_t>(x / 16 * 16);
            p[1] = static_cast<uint8_t>(y / 16 * 16);
            p[2] = 128;
            p[3] = 255;
        }
    }
    const int page = Texture_CreateFromMemory(kPage, kPage, pixels.data(), static_cast<int>(pixels.size()));
    if (page < 0) {
        std::fprintf(stderr, "the atlas could not be made\n");
        std::exit(1);
    }
    for (int k = 0; k < 256; ++k) {
        TexturePageEntry& e = scene.entries[static_cast<size_t>(k)];
        e.x = static_cast<int16_t>(k % 16 * 16);
        e.y = static_cast<int16_t>(k / 16 * 16);
        e.w = e.h = 16;
        e.x_offset = e.y_offset = 0;
        e.crop_width = e.crop_height = 16;
        e.original_width = e.original_height = 16;
        e.texture = static_cast<int16_t>(page);
        scene.frames[static_cast<size_t>(k)] = &e;
    }
    scene.sprite = new CSprite;
    scene.sprite->frames = scene.frames.data();
    scene.sprite->num_subimages = 256;
    scene.sprite->width = scene.sprite->height = 16;
    scene.sprite->cullRadius = 23;
    scene.sprite->name = "spr_atlas";
    return scene;
}

void BM_SpritesAnchor(benchmark::State& state) {
    AnchorScene& scene = OpenAnchorScene();
    const int n = static_cast<int>(state.range(0));
    std::vector<float> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
    uint64_t s = 777;
    auto next = [&s] {
        s = s * 16807 % 2147483647;
        return static_cast<double>(s) / 2147483647.0;
    };
    for (int i = 0; i < n; ++i) {
        xs[static_cast<size_t>(i)] = static_cast<float>(std::floor(next() * (kWidth - 16)));
        ys[static_cast<size_t>(i)] = static_cast<float>(std::floor(next() * (kHeight - 16)));
    }
    double submit = 0;
    FrameCounts counts;
    auto frame = [&](bool timed) {
        const auto t0 = std::chrono::steady_clock::now();
        Start_Frame();
        GR_D3D_SetViewport(0, 0, kWidth, kHeight);
        GR_SetViewArea(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight), 0.0f);
        GR_Clear(0xFF000000u, 1.0f, GR_CLEAR_COLOUR | GR_CLEAR_DEPTH);
        for (int i = 0; i < n; ++i)
            scene.sprite->Draw(static_cast<float>(i % 256), xs[static_cast<size_t>(i)], ys[static_cast<size_t>(i)],
                               1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
        VertexBuilder_Flush();
        const VertexBuilderStats stats = VertexBuilder_GetStats();
        End_Frame(true);
        if (timed) submit += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        glFinish();
        counts = FrameCounts{stats.drawCallsThisFrame, stats.verticesThisFrame};
    };
    for (int i = 0; i < 10; ++i) frame(false);  // warm-up, as the peer's
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state) frame(true);
    state.counters["process_cpu_ms"] = (ProcessCpuMs() - cpu0) / static_cast<double>(state.iterations());
    state.counters["submit_ms"] = submit / static_cast<double>(state.iterations());
    state.counters["draws_per_frame"] = counts.drawCalls;
    state.counters["vertices_per_frame"] = counts.vertices;
}
BENCHMARK(BM_SpritesAnchor)->ArgName("sprites")->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
