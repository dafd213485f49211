// Drawing 200 skeleton instances of 30 slots each (a region per slot on one
// page): every frame each state is posed at its next frame and drawn into the
// vertex batch, as the room draw does for a skeleton instance. Beside it the
// reference cost of plain sprites in the same run: the same count of quads
// (6,000) drawn through draw_sprite_ext. Counters: microseconds per frame and
// draw calls per frame (the batch is flushed at the end of each frame; the
// flush and the GPU wait are outside the timed part, as in the sprite benchmark).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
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
#include "skeleton/SkeletonAnimation_Class.h"
#include "skeleton/Skeleton_TextScramble.h"

extern "C" void glFinish(void);

namespace {

constexpr int kWidth = 1200, kHeight = 720;
constexpr int kSlots = 30;
constexpr int kInstances = 200;

std::string Atlas() { return "page.png\nsize: 64,64\npart\n  bounds: 0,0,16,16\n"; }

// A chain of 30 bones with a 16 x 16 region on each, and a walk that turns
// and moves every bone.
std::string Json() {
    std::string j = "{\"bones\":[{\"name\":\"b0\"}";
    for (int i = 1; i < kSlots; ++i)
        j += ",{\"name\":\"b" + std::to_string(i) + "\",\"parent\":\"b" + std::to_string(i - 1) +
             "\",\"x\":6,\"rotation\":4}";
    j += "],\"slots\":[";
    for (int i = 0; i < kSlots; ++i)
        j += std::string(i ? "," : "") + "{\"name\":\"s" + std::to_string(i) + "\",\"bone\":\"b" + std::to_string(i) +
             "\",\"attachment\":\"part\"}";
    j += "],\"skins\":[{\"name\":\"default\",\"attachments\":{";
    for (int i = 0; i < kSlots; ++i)
        j += std::string(i ? "," : "") + "\"s" + std::to_string(i) + "\":{\"part\":{\"width\":16,\"height\":16}}";
    j += "}}],\"animations\":{\"walk\":{\"bones\":{";
    for (int i = 0; i < kSlots; ++i)
        j += std::string(i ? "," : "") + "\"b" + std::to_string(i) +
             "\":{\"rotate\":[{\"time\":0},{\"time\":0.5,\"value\":8},{\"time\":1}],\"translate\":[{\"time\":0},{\"time\":1,\"x\":3}]}";
    return j + "}}}}";
}

struct Scene {
    int texture = -1;
    TexturePageEntry entry = {};
    std::unique_ptr<CSkeletonSprite> skeleton;
    std::vector<std::unique_ptr<CSkeletonInstance>> states;
    int sprite = -1;
    int builtin = -1;
};

Scene& OpenScene() {
    static Scene scene;
    if (scene.skeleton) return scene;
    Bench_OpenDevice(kWidth, kHeight);
    MemoryManager::Init();
    std::vector<uint8_t> pixels(size_t(64) * 64 * 4, 255);
    scene.texture = Texture_CreateFromMemory(64, 64, pixels.data(), int(pixels.size()));
    if (scene.texture < 0) {
        std::fprintf(stderr, "the texture page could not be made\n");
        std::exit(1);
    }
    TexturePageEntry& e = scene.entry;
    e.w = e.h = e.crop_width = e.crop_height = e.original_width = e.original_height = 16;
    e.texture = int16_t(scene.texture);

    // The skeleton as the data file holds it: scrambled texts, one page whose entry is the texture.
    const std::string atlas = Atlas(), json = Json();
    std::vector<uint8_t> text(json.begin(), json.end()), a(atlas.begin(), atlas.end());
    Skeleton_ScrambleText(text.data(), text.size());
    Skeleton_ScrambleText(a.data(), a.size());
    text.insert(text.end(), a.begin(), a.end());
    const int32_t record[3] = {64, 64, 0};
    void* item = &scene.entry;
    scene.skeleton = std::make_unique<CSkeletonSprite>(text.data(), int(json.size()), int(atlas.size()), 1,
                                                       reinterpret_cast<const uint8_t*>(record), &item, 1);
    if (!scene.skeleton->IsLoaded()) {
        std::fprintf(stderr, "the skeleton could not be read\n");
        std::exit(1);
    }
    for (int i = 0; i < kInstances; ++i) {
        scene.states.push_back(std::make_unique<CSkeletonInstance>(scene.skeleton.get()));
        scene.states.back()->SetAnimation("walk", true, nullptr);
    }

    // A bitmap sprite of the same 16 x 16 frame for the reference draws.
    scene.sprite = Sprite_AddEmpty();
    CSprite* s = Sprite_Get(scene.sprite);
    s->frames = static_cast<TexturePageEntry**>(MemAlloc(sizeof(TexturePageEntry*)));
    s->frames[0] = &scene.entry;
    s->num_subimages = 1;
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

// Flushes the frame's batch outside the timing; the frame's draw calls.
int EndFrameUntimed(benchmark::State& state) {
    state.PauseTiming();
    VertexBuilder_Flush();
    const int calls = VertexBuilder_GetStats().drawCallsThisFrame;
    VertexBuilder_EndFrame();
    glFinish();
    state.ResumeTiming();
    return calls;
}

void Report(benchmark::State& state, int64_t drawCalls) {
    state.counters["us_per_frame"] =
        benchmark::Counter(double(state.iterations()) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["draw_calls_per_frame"] = double(drawCalls) / double(state.iterations());
}

void BM_SkeletonDraw(benchmark::State& state) {
    Scene& scene = OpenScene();
    GR_SetViewArea(0.0f, 0.0f, float(kWidth), float(kHeight), 0.0f);
    spBone_setYDown(1);
    float frame = 0;
    int64_t drawCalls = 0;
    for (auto _ : state) {
        frame += 1;
        for (int i = 0; i < kInstances; ++i) {
            CSkeletonInstance& st = *scene.states[size_t(i)];
            const float x = float(40 + (i % 20) * 56), y = float(60 + (i / 20) * 64);
            st.Pose(frame + float(i), x, y, 1, 1, 0, nullptr, nullptr);
            scene.skeleton->RenderSkeleton(st.skeleton, 0xFFFFFF, 1, 0, x, y);
        }
        drawCalls += EndFrameUntimed(state);
    }
    Report(state, drawCalls);
}
BENCHMARK(BM_SkeletonDraw)->Unit(benchmark::kMicrosecond);

void BM_DrawSpriteExtQuads(benchmark::State& state) {
    Scene& scene = OpenScene();
    GR_SetViewArea(0.0f, 0.0f, float(kWidth), float(kHeight), 0.0f);
    std::vector<RValue> values;
    values.reserve(size_t(kInstances) * kSlots * 9);
    for (int i = 0; i < kInstances * kSlots; ++i) {
        const double args[9] = {double(scene.sprite), 0, double(20 + (i % 100) * 11), double(20 + (i / 100) * 11),
                                1, 1, double(i % 30), 0xFFFFFF, 1};
        for (double v : args) values.emplace_back(v);
    }
    std::vector<RValue*> pointers;
    for (RValue& v : values) pointers.push_back(&v);
    RValue result;
    int64_t drawCalls = 0;
    for (auto _ : state) {
        for (int i = 0; i < kInstances * kSlots; ++i)
            Function_CallBuiltin(nullptr, nullptr, &result, 9, scene.builtin, pointers.data() + size_t(i) * 9);
        drawCalls += EndFrameUntimed(state);
    }
    Report(state, drawCalls);
}
BENCHMARK(BM_DrawSpriteExtQuads)->Unit(benchmark::kMicrosecond);

}  // namespace
