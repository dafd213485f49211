// The asset builtins as scripts call them (by builtin id): font_add of the
// game's two fonts "dat1" (DejaVu Sans) and "dat2" (WenQuanYi Micro Hei)
// from the game folder with first 0 and last 0, as the game's view object
// does at start-up (ms per font, deleted again each time); sprite_add of a
// 1024 x 1024 PNG strip of 16 frames (ms per sprite, deleted again); and
// surface_create / surface_free pairs of a 256 x 256 surface (us per pair).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "core/MemoryManager.h"
#include "functions/Function/Function_Resource.h"
#include "functions/Function/Function_Surface.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/Font.h"
#include "graphics/text/FontFreeType.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"

namespace {

const char* const kFonts[2][2] = {{"dat1", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
                                  {"dat2", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"}};

// A device, a game folder holding the fonts, a save area holding the strip,
// and the builtins registered.
void SetUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    MemoryManager::Init();
    Bench_OpenDevice(320, 240);
    FontFreeType_Init();
    char dir[] = "/tmp/tw_bench_assets_XXXXXX";
    if (mkdtemp(dir) == nullptr) std::exit(1);
    const std::string root = dir;
    std::filesystem::create_directories(root + "/game");
    for (const auto& f : kFonts)
        if (std::filesystem::exists(f[1])) std::filesystem::copy_file(f[1], root + "/game/" + f[0]);
    File_SetGameFolder((root + "/game/").c_str());
    setenv("XDG_DATA_HOME", (root + "/save").c_str(), 1);
    File_ResetSaveArea();
    File_SetGameName("bench");
    std::filesystem::create_directories(File_GetSavePrePend());
    // The strip: 16 frames of 64 x 1024 side by side, each a different gradient.
    constexpr int W = 1024, H = 1024;
    std::vector<uint32_t> pixels(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            pixels[size_t(y) * W + x] = 0xFF000000u | uint32_t(x / 64) << 20 | uint32_t(y & 255) << 8 | uint32_t(x & 255);
    if (write_png_file("strip16.png", pixels.data(), W, H) != 1) std::exit(1);
    Function_FreeAll();
    InitSurfaceFunctions();
    InitResourceFunctions();
}

// Calls a builtin by id with number or text arguments; the result as a number.
struct Caller {
    int id = -1;
    explicit Caller(const char* name) { Function_Find(name, &id); }
    double operator()(std::vector<RValue>& args) const {
        std::vector<RValue*> p;
        for (RValue& a : args) p.push_back(&a);
        RValue result;
        Function_CallBuiltin(nullptr, nullptr, &result, int(args.size()), id, p.data());
        return result.Kind() == VALUE_NUMBER ? result.real : -1.0;
    }
};

RValue Text(const char* s) {
    RValue v;
    RValue_InitString(&v, s);
    v.flags = 0;
    return v;
}

void BM_FontAddGameFonts(benchmark::State& state) {
    SetUpOnce();
    const char* name = kFonts[state.range(0)][0];
    Caller add("font_add"), remove("font_delete");
    size_t glyphs = 0;
    for (auto _ : state) {
        std::vector<RValue> args = {Text(name), RValue(16.0), RValue(0.0), RValue(0.0), RValue(0.0), RValue(0.0)};
        const double index = add(args);
        if (index < 0) {
            state.SkipWithError("the font could not be made (is it installed?)");
            return;
        }
        glyphs = Font_Get(int(index))->glyphs.size();
        std::vector<RValue> del = {RValue(index)};
        remove(del);
    }
    state.SetLabel(name);
    state.counters["glyphs"] = double(glyphs);
}
BENCHMARK(BM_FontAddGameFonts)->ArgName("dat")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpriteAddStrip(benchmark::State& state) {
    SetUpOnce();
    Caller add("sprite_add"), remove("sprite_delete");
    for (auto _ : state) {
        std::vector<RValue> args = {Text("strip16.png"), RValue(16.0), RValue(0.0), RValue(0.0), RValue(0.0),
                                    RValue(0.0)};
        const double index = add(args);
        if (index < 0) {
            state.SkipWithError("sprite_add failed");
            return;
        }
        std::vector<RValue> del = {RValue(index)};
        remove(del);
    }
}
BENCHMARK(BM_SpriteAddStrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SurfaceCreateFree(benchmark::State& state) {
    SetUpOnce();
    Caller create("surface_create"), release("surface_free");
    for (auto _ : state) {
        std::vector<RValue> args = {RValue(256.0), RValue(256.0)};
        const double id = create(args);
        std::vector<RValue> del = {RValue(id)};
        release(del);
    }
}
BENCHMARK(BM_SurfaceCreateFree)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
