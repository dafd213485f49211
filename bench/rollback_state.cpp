// The rollback game state of 200 managed instances with 20 variables each
// (numbers, a string, an array shared by all): one save, one load (with the
// id list, as a rollback does), one checksum; and the cost of a world step
// under the sync-test back-end (saved every frame, every frame simulated a
// second time from the state before) beside the same step alone; and the
// whole frame of a game started by rollback_create_game (the rollback frame
// loop, its sync-test back-end and the session's saved state) beside the
// world's own frame body, both without the room draw.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchWorld.h"
#include "core/Array.h"
#include "core/Random.h"
#include "functions/Function/Function_Rollback.h"
#include "rollback/Rollback_Session.h"
#include "script/Code_Function.h"
#include "datawriter/DataWriter.h"
#include "rollback/Rollback_Backends.h"
#include "rollback/Rollback_State.h"
#include "rollback/Rollback_Sync.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"

namespace {

// Placed instance ids run from 100001 to 100000 + kInstances, here 100200; WriteGame and Setup
// both derive them from this count, so the two must keep the same base.
constexpr int kInstances = 200;
constexpr int kVariables = 20;

int NoCode(CompiledCodeLinkage* linkage) {
    // Static because the linkage keeps pointers to this array after the function has returned. Its
    // single entry is null, matching the counts of 1 below.
    static CompiledNameRecord* noNames[1] = {nullptr};
    linkage->embeddedData = nullptr;
    linkage->embeddedSize = 0;
    linkage->globalCount = 1;
    linkage->instanceVariableCount = 1;
    linkage->scriptEntryCount = 0;
    linkage->variables = noNames;
    linkage->functions = noNames;
    linkage->scripts = nullptr;
    return 0;
}

// Builds the whole game in memory: one managed object and one room with kInstances instances of it
// on a single layer. With no scripts behind the object, a world step costs what the engine itself
// spends on the instances.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    twdata::General g;
    g.version = 14;
    g.generation = 2;
    g.roomOrder = {0};
    // 100210 here, above the highest placed id of 100200, so ids given out later cannot meet those
    // in the room.
    g.lastInstanceId = 100000 + kInstances + 10;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());
    twdata::Object m;
    m.name = "obj_m";
    m.managed = true;
    twdata::AddObjects(w, {m});
    twdata::Room room;
    room.name = "rm_bench";
    room.recordVersion = 2;
    twdata::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.kind = 2;
    for (int i = 0; i < kInstances; ++i) {
        // The same id goes into the room's list and the layer's list, which ties the instance to
        // its layer. Instance 120, for example, sits at (120, 20) with id 100121.
        room.instances.push_back({.x = i, .y = i % 50, .object = 0, .id = 100001 + i});
        layer.instances.push_back(100001 + i);
    }
    room.layers = {layer};
    twdata::AddRooms(w, {room});
    std::vector<uint8_t> bytes;
    std::string error;
    if (!w.Build(&bytes, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return bytes;
}

// Lives at namespace scope, so the game data outlasts Setup while the world runs; the next Setup
// replaces it.
std::vector<uint8_t> g_bytes;

// Starts the world and fills the instance variables. On false the benchmark is already marked as
// skipped, and callers return without calling Stop.
bool Setup(benchmark::State& state) {
    g_bytes = WriteGame();
    std::string error;
    if (!benchworld::Start(g_bytes, NoCode, &error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    RValue shared;
    shared.kind = VALUE_ARRAY;
    shared.arr = Array_Create(8);
    for (int i = 0; i < kInstances; ++i) {
        // The result is used without a null check, so every id here has to be one that WriteGame
        // placed.
        CInstance* inst = Instance_FindById(100001 + i);
        for (int v = 0; v < kVariables; ++v) {
            const std::string name = "v" + std::to_string(v);
            // Starts as a number, then v0 becomes a string and v1 the shared array; v2 to v19 stay
            // numbers. Instance 3 gets 15 in v5.
            RValue value(static_cast<double>(i * v));
            if (v == 0) RValue_InitString(&value, "a short text");
            if (v == 1) value = shared;
            inst->AddRValue(name.c_str(), &value);
        }
    }
    return true;
}

// What a load needs: the serialized instances and the id list written alongside them.
struct Section {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> ids;
};
Section Save() {
    Section s;
    RollbackWriteBuffer buf;
    // The writer reports both through pointers; they are dropped here because the vector knows its
    // own length.
    int32_t idBytes = 0, count = 0;
    Rollback_WriteManagedInstances(buf, &s.ids, &idBytes, &count);
    s.bytes = std::move(buf.bytes);
    return s;
}

void BM_RollbackSave(benchmark::State& state) {
    if (!Setup(state)) return;
    size_t bytes = 0;
    for (auto _ : state) {
        // The buffer and id list are built and freed inside the loop, so their allocations count
        // towards the time of a save.
        Section s = Save();
        bytes = s.bytes.size();
        benchmark::DoNotOptimize(s.bytes.data());
    }
    state.counters["state_bytes"] = static_cast<double>(bytes);
    benchworld::Stop();
}
BENCHMARK(BM_RollbackSave)->Unit(benchmark::kMicrosecond);

void BM_RollbackLoad(benchmark::State& state) {
    if (!Setup(state)) return;
    const Section s = Save();
    for (auto _ : state) {
        // A new reader each time starts again at the first byte; the same snapshot is loaded over
        // and over.
        RollbackReadBuffer buf(s.bytes.data(), s.bytes.size());
        benchmark::DoNotOptimize(Rollback_ReadManagedInstances(buf, s.ids.data(), 0));
    }
    benchworld::Stop();
}
BENCHMARK(BM_RollbackLoad)->Unit(benchmark::kMicrosecond);

void BM_RollbackChecksum(benchmark::State& state) {
    if (!Setup(state)) return;
    const Section s = Save();
    for (auto _ : state)
        benchmark::DoNotOptimize(Rollback_Checksum(s.bytes.data(), static_cast<int32_t>(s.bytes.size())));
    // Total bytes over all iterations, from which the library reports a throughput next to the
    // time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.bytes.size()));
    benchworld::Stop();
}
BENCHMARK(BM_RollbackChecksum)->Unit(benchmark::kMicrosecond);

// The world as the sync test sees it: the instance section and the random
// state; a frame is one world step.
class WorldListener : public SessionListener {
public:
    // Must be set before the first AdvanceFrame. It cannot come through a constructor, since the
    // back-end itself is constructed with the listener's address.
    Backend* backend = nullptr;
    // Writes the instance section first and the random state after it, then copies both results
    // into blocks from Allocate, which are to be released through Free.
    bool SaveState(uint8_t** state, int32_t* size, int32_t** ids, int32_t* idBytes) override {
        RollbackWriteBuffer buf;
        std::vector<int32_t> list;
        int32_t count = 0;
        Rollback_WriteManagedInstances(buf, &list, idBytes, &count);
        RandomState random;
        Random_SaveState(&random);
        buf.Raw(&random, sizeof random);
        *size = static_cast<int32_t>(buf.bytes.size());
        *state = Allocate(static_cast<uint32_t>(*size));
        std::memcpy(*state, buf.bytes.data(), buf.bytes.size());
        *ids = reinterpret_cast<int32_t*>(Allocate(static_cast<uint32_t>(*idBytes)));
        std::memcpy(*ids, list.data(), static_cast<size_t>(*idBytes));
        return true;
    }
    // Reads in the order SaveState wrote: the instance read has to leave the buffer exactly at the
    // random state. Restoring that too lets a repeated frame draw the same random numbers.
    bool LoadState(const uint8_t* bytes, int32_t size, const int32_t* ids, int32_t) override {
        RollbackReadBuffer buf(bytes, static_cast<size_t>(size));
        Rollback_ReadManagedInstances(buf, ids, 0);
        RandomState random;
        buf.Raw(&random, sizeof random);
        Random_LoadState(&random);
        return true;
    }
    bool CompressState(const uint8_t*, uint32_t, uint8_t**, uint32_t*) override { return false; }
    bool DecompressState(const uint8_t*, uint32_t, uint8_t**, uint32_t*) override { return false; }
    bool LogState(const char*, const uint8_t*, uint64_t) override { return false; }
    // Answers equal without looking at the bytes, so this benchmark measures time and does not
    // detect diverging states.
    bool CompareStates(const uint8_t*, uint32_t, const uint8_t*, int32_t) override { return true; }
    // Array new here pairs with array delete in Free; change both together.
    uint8_t* Allocate(uint32_t size) override { return new uint8_t[size]; }
    void Free(void* block) override { delete[] static_cast<uint8_t*>(block); }
    // Fetches the inputs, steps the world, then tells the back-end the frame is done, in that
    // order. The benchmark loop calls it directly, and as an override it is also the back-end's
    // way to simulate a frame again.
    bool AdvanceFrame() override {
        uint8_t inputs[2];
        int32_t flags = 0;
        backend->SynchronizeInputs(inputs, 2, &flags);
        Run_Update();
        backend->AdvanceFrame();
        return true;
    }
    bool OnEvent(const RollbackEvent*) override { return true; }
    bool IsReadyToStart() override { return true; }
};

void BM_WorldStepAlone(benchmark::State& state) {
    if (!Setup(state)) return;
    for (auto _ : state) Run_Update();
    benchworld::Stop();
}
BENCHMARK(BM_WorldStepAlone)->Unit(benchmark::kMicrosecond);

void BM_WorldStepUnderSyncTest(benchmark::State& state) {
    if (!Setup(state)) return;
    // Declared before the back-end, so it is destroyed after it and remains valid for any callback
    // during the back-end's destruction.
    WorldListener listener;
    SyncTestBackend backend(&listener, "tarnwick", 1, 2, false, false);
    listener.backend = &backend;
    backend.Poll();
    for (auto _ : state) listener.AdvanceFrame();
    benchworld::Stop();
}
BENCHMARK(BM_WorldStepUnderSyncTest)->Unit(benchmark::kMicrosecond);

// The world's own frame body: input, the step, the collector step.
void BM_FrameWithoutRollback(benchmark::State& state) {
    if (!Setup(state)) return;
    // The setting outlives this function, so it is switched back on after the loop for whatever
    // runs next.
    Run_SetDrawEnabled(false);
    for (auto _ : state) Run_Frame();
    Run_SetDrawEnabled(true);
    benchworld::Stop();
}
BENCHMARK(BM_FrameWithoutRollback)->Unit(benchmark::kMicrosecond);

// The same frame in a one-player sync-test game made by rollback_create_game:
// the state saved every frame and every frame simulated twice.
void BM_FrameUnderSyncTest(benchmark::State& state) {
    if (!Setup(state)) return;
    int id = -1;
    // The library may run this function several times in one process, so registration happens just
    // when the name is not found; the second lookup fills id after registering.
    if (!Function_Find("rollback_create_game", &id)) Rollback_RegisterFunctions();
    if (!Function_Find("rollback_create_game", &id)) {
        state.SkipWithError("rollback_create_game is not registered");
        benchworld::Stop();
        return;
    }
    RValue players(1.0), result;
    RValue* args[1] = {&players};
    Function_CallBuiltin(nullptr, nullptr, &result, 1, id, args);
    Run_SetDrawEnabled(false);
    for (auto _ : state) Run_Frame();
    // The session lives in a global, beyond this benchmark. The request is carried out by the next
    // frame, which therefore has to run before Stop and outside the timed loop.
    g_rollback.resetRequested = true;
    Run_Frame();  // the reset
    Run_SetDrawEnabled(true);
    benchworld::Stop();
}
BENCHMARK(BM_FrameUnderSyncTest)->Unit(benchmark::kMicrosecond);

}  // namespace
