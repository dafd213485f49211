// Fonts made at run time. Building: Font_Add of the CJK face with first 0 and
// last 0, which makes a glyph record for every mapped character below
// U+10000 (the game does this at start-up for both of its fonts), against the
// Latin face as the baseline; ms per build. Drawing: one 40-character Chinese
// line per frame into a 1200 x 720 window (Start_Frame, clear, the line,
// End_Frame, glFinish), with a cold glyph cache (laid out again before each
// frame, so every glyph is rasterised and uploaded) and a warm one; the warm
// Latin line of the same length is the baseline.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Present.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/text/Font.h"
#include "graphics/text/FontFreeType.h"
#include "platform/Window.h"
#include "shell/GameOptions.h"
#include "world/MainLoop.h"

// From the GL library the runtime links (libOpenGL): waits for the GPU.
extern "C" void glFinish(void);

namespace {

constexpr int kWidth = 1200, kHeight = 720;
const char* const kLatin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kCjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

void OpenDevice() {
    static bool open = false;
    if (open) return;
    Bench_OpenDevice(kWidth, kHeight);
    open = true;
}

void BM_FontAdd(benchmark::State& state) {
    const char* path = state.range(0) == 0 ? kLatin : kCjk;
    OpenDevice();
    size_t glyphs = 0;
    for (auto _ : state) {
        const int index = Font_Add(path, 16.0f, false, false, 0, 0);
        if (index < 0) {
            state.SkipWithError("the font could not be made");
            return;
        }
        glyphs = Font_Get(index)->glyphs.size();
        Font_Delete(index);
    }
    state.counters["glyphs"] = static_cast<double>(glyphs);
}
BENCHMARK(BM_FontAdd)->ArgName("cjk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 40 characters: common Chinese ones, or Latin letters for the baseline.
std::vector<uint32_t> Line(bool cjk) {
    const std::u32string chinese = U"我们在这个世界上寻找光明的道路每一天都有新的希望与梦想在心中生长出来让人勇敢前行不停";
    std::vector<uint32_t> out;
    for (int i = 0; i < 40; ++i)
        out.push_back(cjk ? static_cast<uint32_t>(chinese[static_cast<size_t>(i) % chinese.size()])
                          : static_cast<uint32_t>('a' + (i * 7) % 26));
    out.push_back(0);
    return out;
}

// range(0): 0 Latin warm, 1 Chinese warm, 2 Chinese cold.
void BM_DrawLine(benchmark::State& state) {
    OpenDevice();
    const int mode = static_cast<int>(state.range(0));
    const bool cjk = mode != 0, cold = mode == 2;
    const int index = Font_Add(cjk ? kCjk : kLatin, 16.0f, false, false, 32, 127);
    if (index < 0) {
        state.SkipWithError("the font could not be made");
        return;
    }
    CFontTW* font = Font_Get(index);
    auto* cache = static_cast<FontGlyphCache*>(font->cache);
    const std::vector<uint32_t> line = Line(cjk);
    auto frame = [&] {
        Start_Frame();
        GR_D3D_SetViewport(0, 0, kWidth, kHeight);
        GR_SetViewArea(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight), 0.0f);
        GR_Clear(0xFF201810u, 1.0f, GR_CLEAR_COLOUR | GR_CLEAR_DEPTH);
        if (cold) cache->Layout();
        font->Draw(20.0f, 300.0f, line.data(), 0xFFFFFFu, 1.0f);
        VertexBuilder_Flush();
        End_Frame(true);
        glFinish();
    };
    for (int i = 0; i < 10; ++i) frame();  // warm-up
    for (auto _ : state) frame();
    state.counters["cache_side"] = cache->textureWidth;
    Font_Delete(index);
}
BENCHMARK(BM_DrawLine)->ArgName("mode")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
