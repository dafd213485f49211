// The sequence step with track evaluation for 100 playing elements: each
// plays a looping sequence of 30 tracks of 50 keys (10 graphic tracks, each
// with a real rotation track and a colour blend_multiply track beneath it;
// every fifth real and colour key follows a curve of the curve table), so a
// frame advances 100 heads and evaluates 3000 tracks into their nodes. The
// elements live in a stand-in room reached through the step's room hooks;
// no sprite, sound or instance hook is set, and no peer runs this. Reported
// in µs per frame with the memory manager's allocations per frame (operator
// new included).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "sequence/AnimCurve.h"
#include "sequence/Sequence_Eval.h"
#include "sequence/Sequence_Step.h"
#include "sequence/TimeLine_Main.h"

namespace {

constexpr int kElements = 100;
constexpr int kGroups = 10;
constexpr int kKeys = 50;
constexpr float kLength = 250.0f;

std::vector<SequenceElementFields> g_fields;
std::vector<int32_t> g_ids;

CRoom* Room() { return reinterpret_cast<CRoom*>(&g_fields); }

void InstallRoom() {
    SequenceRoomHooks& h = g_sequenceRoomHooks;
    h.currentRoom = Room;
    h.elementIds = [](CRoom*, const int32_t** ids) {
        *ids = g_ids.data();
        return static_cast<int32_t>(g_ids.size());
    };
    h.findElement = [](CRoom*, int32_t id, SequenceElementRef* out) {
        if (id < 1 || id > static_cast<int32_t>(g_fields.size())) return false;
        out->fields = &g_fields[static_cast<size_t>(id - 1)];
        out->id = id;
        return true;
    };
}

CAnimCurve* MakeCurve() {
    CAnimCurve* curve = AnimCurveManager::CreateCurve();
    auto* channel = new CAnimCurveChannel();
    channel->type = eCT_CatmullRom;
    CCurvePoint* points[4];
    for (int i = 0; i < 4; ++i) {
        points[i] = new CCurvePoint();
        points[i]->posx = static_cast<float>(i) / 3.0f;
        points[i]->value = static_cast<float>(i % 2);
    }
    channel->SetPoints(points, 4);
    curve->SetChannels(&channel, 1);
    return curve;
}

void AppendChild(CSequenceBaseTrack* parent, CSequenceBaseTrack* t) {
    t->prev = parent->lastChild;
    if (parent->lastChild != nullptr) parent->lastChild->next = t;
    if (parent->firstChild == nullptr) parent->firstChild = t;
    parent->lastChild = t;
    t->parent = parent;
}

CSequenceBaseTrack* Param(int32_t type, const char* name, int32_t curve) {
    CSequenceBaseTrack* t = SequenceTrack_Create(type);
    t->name = MemStrDup(name);
    t->SubTypeFromName();
    static_cast<CSequenceParameterTrack*>(t)->interpolation = 1;
    for (int k = 0; k < kKeys; ++k) {
        auto* map = new KeyChannelMap(1);
        CCurveKeyBase* key;
        if (type == eSTT_Real) {
            auto* r = new CRealTrackKey();
            r->value = static_cast<float>(k * 7 % 360);
            key = r;
        } else {
            auto* c = new CColorTrackKey();
            c->colour = static_cast<int32_t>(0xFF000000u | static_cast<uint32_t>(k * 0x050301));
            key = c;
        }
        if (k % 5 == 0) key->curveIndex = curve;
        key->channel = 0;
        map->Insert(0, key);
        t->GetKeyframeStore()->AddKeyframe(static_cast<float>(k * 5), 5.0f, false, false, map);
    }
    return t;
}

CSequence* MakeSequence() {
    CSequence* q = SequenceManager::CreateSequence();
    q->loopmode = eSLM_Loop;
    q->length = kLength;
    q->playbackSpeed = 1.0f;
    q->playbackSpeedType = 1;
    const int32_t curve = MakeCurve()->index;
    for (int g = 0; g < kGroups; ++g) {
        CSequenceBaseTrack* graphic = SequenceTrack_Create(eSTT_Graphic);
        for (int k = 0; k < kKeys; ++k) {
            auto* map = new KeyChannelMap(1);
            auto* key = new CGraphicTrackKey();
            key->channel = 0;
            key->spriteIndex = g;
            map->Insert(0, key);
            graphic->GetKeyframeStore()->AddKeyframe(static_cast<float>(k * 5), 5.0f, false, false, map);
        }
        AppendChild(graphic, Param(eSTT_Real, "rotation", curve));
        AppendChild(graphic, Param(eSTT_Color, "blend_multiply", curve));
        q->AddTrackFront(graphic);
    }
    return q;
}

void BM_SequenceStepEvaluated(benchmark::State& state) {
    MemoryManager::Init();
    GC_SetActive(false);
    InstallRoom();
    CSequence* q = MakeSequence();
    g_fields.assign(kElements, SequenceElementFields());
    g_ids.clear();
    for (int i = 0; i < kElements; ++i) {
        CSequenceInstance* instance = SequenceManager::CreateInstance();
        instance->sequenceIndex = q->index;
        instance->headPosition = static_cast<float>(i);  // heads on different keys
        g_fields[static_cast<size_t>(i)].sequence = q->index;
        g_fields[static_cast<size_t>(i)].instance = instance->id;
        g_ids.push_back(i + 1);
    }
    // A whole loop first: nodes, rows and scratch lists reach their size.
    for (int i = 0; i < 300; ++i) SequenceManager::Step(Room());
    const int64_t before = MemoryManager::AllocationCount();
    for (auto _ : state) SequenceManager::Step(Room());
    state.counters["allocs"] = benchmark::Counter(double(MemoryManager::AllocationCount() - before),
                                                  benchmark::Counter::kAvgIterations);
    state.counters["tracks"] = kElements * kGroups * 3;
    SequenceManager_Shutdown();
}
BENCHMARK(BM_SequenceStepEvaluated)->Unit(benchmark::kMicrosecond);

}  // namespace
