// The sequence step alone for 100 playing elements: each plays a looping
// sequence of 60 frames at one frame per game frame with a message key (two
// messages) and a moment key every 10 frames, so each frame advances 100
// heads and, on the frames that pass keys, queues and broadcasts messages
// (each broadcast makes and destroys its async_load map) and runs moment
// functions. The elements live in a stand-in room reached through the step's
// room hooks; there is no track evaluation and no peer. Reported in µs per
// frame with the memory manager's allocations per frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Method.h"
#include "data/DsMap.h"
#include "script/Variable_BuiltIn.h"
#include "sequence/Sequence_Step.h"
#include "sequence/TimeLine_Main.h"

namespace {

constexpr int kElements = 100;

std::vector<SequenceElementFields> g_fields;
std::vector<int32_t> g_ids;
int64_t g_moments = 0, g_messages = 0;

void Moment(RValue&, CInstance*, CInstance*, int, RValue*) { ++g_moments; }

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
    h.beginBroadcast = [](const char* type, double id, const char* message) {
        BuiltinVar_SetAsyncLoad(
            DsMap_CreateFromPairs({{"event_type", 0.0, type}, {"element_id", id, nullptr}, {"message", 0.0, message}}));
    };
    h.performBroadcast = [] { ++g_messages; };
    h.endBroadcast = [] {
        DsMap_Destroy(BuiltinVar_GetAsyncLoad());
        BuiltinVar_SetAsyncLoad(-1);
    };
}

CSequence* MakeSequence() {
    auto* q = new CSequence();
    SequenceManager::AddSequence(q);
    q->loopmode = eSLM_Loop;
    q->length = 60.0f;
    q->playbackSpeed = 1.0f;
    q->playbackSpeedType = 1;
    RValue fn;
    fn.kind = VALUE_STRUCT;
    fn.flags = 0;
    fn.obj = JS_CreateNativeFunction(Moment, 0, false);
    for (int k = 0; k < 6; ++k) {
        auto* message = new CMessageEventKey();
        message->channel = 0;
        message->eventCount = 2;
        message->events = static_cast<char**>(MemAlloc(2 * sizeof(char*)));
        message->events[0] = MemStrDup("hit");
        message->events[1] = MemStrDup("flash");
        auto* messages = new KeyChannelMap(1);
        messages->Insert(0, message);
        q->messageEventKeyframes->AddKeyframe(k * 10.0f + 0.5f, 1.0f, false, false, messages);
        auto* moment = new CMomentEventKey();
        moment->channel = 0;
        moment->AddRValue("event", &fn);
        auto* moments = new KeyChannelMap(1);
        moments->Insert(0, moment);
        q->momentKeyframes->AddKeyframe(k * 10.0f + 5.5f, 1.0f, false, false, moments);
    }
    return q;
}

void BM_SequenceStep(benchmark::State& state) {
    MemoryManager::Init();
    GC_SetActive(false);
    InstallRoom();
    CSequence* q = MakeSequence();
    g_fields.assign(kElements, SequenceElementFields());
    g_ids.clear();
    for (int i = 0; i < kElements; ++i) {
        CSequenceInstance* instance = SequenceManager::CreateInstance();
        instance->sequenceIndex = q->index;
        instance->headPosition = static_cast<float>(i % 60);  // the keys fall on different frames
        g_fields[static_cast<size_t>(i)].sequence = q->index;
        g_fields[static_cast<size_t>(i)].instance = instance->id;
        g_ids.push_back(i + 1);
    }
    for (int i = 0; i < 120; ++i) SequenceManager::Step(Room());  // queues and maps reach their size
    g_moments = g_messages = 0;
    const int64_t before = MemoryManager::AllocationCount();
    for (auto _ : state) SequenceManager::Step(Room());
    state.counters["allocs"] = benchmark::Counter(double(MemoryManager::AllocationCount() - before),
                                                  benchmark::Counter::kAvgIterations);
    state.counters["broadcasts"] = benchmark::Counter(double(g_messages), benchmark::Counter::kAvgIterations);
    state.counters["moments"] = benchmark::Counter(double(g_moments), benchmark::Counter::kAvgIterations);
    SequenceManager_Shutdown();
}
BENCHMARK(BM_SequenceStep)->Unit(benchmark::kMicrosecond);

}  // namespace
