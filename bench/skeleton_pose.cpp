// Posing and animating 200 skeleton states of a 30-bone skeleton: the pose
// step with a two-track mix (track 0 crossfading between two animations,
// track 1 on top), beside the same step with one track and no mix as the
// baseline. Counters: microseconds per frame of all 200 poses, and world
// vertices computed per second (every slot's region corners after the pose).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "skeleton/SkeletonAnimation_Class.h"
#include "skeleton/Skeleton_TextScramble.h"

namespace {

constexpr int kBones = 30;
constexpr int kStates = 200;

std::string Atlas() { return "page.png\nsize: 64,64\npart\n  bounds: 0,0,16,16\n"; }

// A chain of 30 bones, a slot with a region on each, and three animations that
// key every bone's rotation and translation.
std::string Json() {
    std::string j = "{\"bones\":[{\"name\":\"b0\"}";
    for (int i = 1; i < kBones; ++i)
        j += ",{\"name\":\"b" + std::to_string(i) + "\",\"parent\":\"b" + std::to_string(i - 1) +
             "\",\"x\":10,\"rotation\":5,\"shearX\":2}";
    j += "],\"slots\":[";
    for (int i = 0; i < kBones; ++i)
        j += std::string(i ? "," : "") + "{\"name\":\"s" + std::to_string(i) + "\",\"bone\":\"b" + std::to_string(i) +
             "\",\"attachment\":\"part\"}";
    j += "],\"skins\":[{\"name\":\"default\",\"attachments\":{";
    for (int i = 0; i < kBones; ++i)
        j += std::string(i ? "," : "") + "\"s" + std::to_string(i) + "\":{\"part\":{\"width\":16,\"height\":16}}";
    j += "}}],\"animations\":{";
    const char* names[] = {"walk", "run", "wave"};
    for (int a = 0; a < 3; ++a) {
        j += std::string(a ? "," : "") + "\"" + names[a] + "\":{\"bones\":{";
        for (int i = 0; i < kBones; ++i) {
            const std::string v = std::to_string(10 * (a + 1));
            j += std::string(i ? "," : "") + "\"b" + std::to_string(i) + "\":{\"rotate\":[{\"time\":0},{\"time\":0.5,\"value\":" +
                 v + ",\"curve\":[0.6,5,0.8," + v + "]},{\"time\":1}],\"translate\":[{\"time\":0},{\"time\":1,\"x\":" + v + "}]}";
        }
        j += "}}";
    }
    return j + "}}";
}

struct Rig {
    std::unique_ptr<CSkeletonSprite> sprite;
    std::vector<std::unique_ptr<CSkeletonInstance>> states;
    Rig(bool mixed) {
        const std::string atlas = Atlas(), json = Json();
        // The data-file constructor reads scrambled texts: scramble them the writer's way.
        std::vector<uint8_t> text(json.begin(), json.end());
        Skeleton_ScrambleTextForBench(text);
        std::vector<uint8_t> a(atlas.begin(), atlas.end());
        Skeleton_ScrambleTextForBench(a);
        text.insert(text.end(), a.begin(), a.end());
        const int32_t record[3] = {64, 64, 0};
        void* item = nullptr;
        sprite = std::make_unique<CSkeletonSprite>(text.data(), int(json.size()), int(atlas.size()), 1,
                                                   reinterpret_cast<const uint8_t*>(record), &item, 0);
        for (int i = 0; i < kStates; ++i) {
            auto s = std::make_unique<CSkeletonInstance>(sprite.get());
            s->SetAnimation("walk", true, nullptr);
            if (mixed) {
                s->SetMix("walk", "run", 1000.0f);  // a mix that lasts the whole run
                s->Pose(float(i % 30), 0, 0, 1, 1, 0, nullptr, nullptr);
                s->SetAnimation("run", true, nullptr);
                s->SetAnimationOnTrack("wave", 1, true, nullptr);
            }
            states.push_back(std::move(s));
        }
    }
    static void Skeleton_ScrambleTextForBench(std::vector<uint8_t>& t) { Skeleton_ScrambleText(t.data(), t.size()); }
};

void Pose(benchmark::State& state, bool mixed) {
    Rig rig(mixed);
    float frame = 0;
    int64_t vertices = 0;
    float corners[8];
    for (auto _ : state) {
        frame += 1;
        for (auto& s : rig.states) {
            s->Pose(frame, 100, 100, 1, 1, 0, nullptr, nullptr);
            spSkeleton_updateWorldTransform(s->skeleton);
            for (spSlot* slot : s->skeleton->drawOrder) {
                if (slot->attachment == nullptr || slot->attachment->type != SP_ATTACHMENT_REGION) continue;
                spRegionAttachment_computeWorldVertices(static_cast<spRegionAttachment*>(slot->attachment), slot->bone,
                                                        corners, 0, 2);
                vertices += 4;
            }
            benchmark::DoNotOptimize(corners);
        }
    }
    state.counters["us_per_frame"] = benchmark::Counter(double(state.iterations()) / 1e6,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["vertices_per_s"] = benchmark::Counter(double(vertices), benchmark::Counter::kIsRate);
}

void BM_PoseOneTrack(benchmark::State& state) { Pose(state, false); }
void BM_PoseTwoTrackMix(benchmark::State& state) { Pose(state, true); }
BENCHMARK(BM_PoseOneTrack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoseTwoTrackMix)->Unit(benchmark::kMicrosecond);

}  // namespace
