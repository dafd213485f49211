// Game save and load of a room with 1,000 instances (each with two
// variables), and 10,000 time sources passing a frame's time. No peer runs
// these; the bytes a save writes are reported beside its time.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchWorld.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "data/Buffer.h"
#include "datawriter/DataWriter.h"
#include "script/CompiledLinkage.h"
#include "shell/GameSave.h"
#include "support/TestLinkage.h"
#include "world/Instance.h"
#include "world/TimeSource.h"

namespace {

// Sets the size of the room and also its id range: the instances take ids 100001 to 101000.
constexpr int kInstances = 1000;

// Builds a whole data file in memory, with one object, one room and one instance layer, so the
// benchmark needs no file on disk.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    twdata::General g;
    g.version = 14;
    g.generation = 2;
    g.roomOrder = {0};
    // Equals the highest id given below, 100001 + 999 = 101000, so no instance in the room lies
    // above the recorded last id.
    g.lastInstanceId = 100000 + kInstances;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());
    twdata::Object o;
    o.name = "obj_bench";
    twdata::AddObjects(w, {o});
    twdata::Room r;
    r.name = "rm_bench";
    r.width = 4000;
    r.recordVersion = 2;
    twdata::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.kind = 2;
    for (int i = 0; i < kInstances; ++i) {
        // A grid of 100 columns, 40 pixels apart: i = 250 lands at x 2000, y 80. The same id goes
        // into the room's list and the layer's, and the two must agree.
        r.instances.push_back({.x = (i % 100) * 40, .y = (i / 100) * 40, .object = 0, .id = 100001 + i});
        layer.instances.push_back(100001 + i);
    }
    r.layers = {layer};
    twdata::AddRooms(w, {r});
    std::vector<uint8_t> bytes;
    std::string error;
    w.Build(&bytes, &error);
    return bytes;
}

// The game started once; every instance given two variables.
bool Ready(benchmark::State& state) {
    static std::vector<uint8_t> bytes = WriteGame();
    static bool started = false;
    static std::string error;
    if (!started) {
        // Set before the start is tried, so a failed start is not repeated: the error text stays
        // in its static, and every later call skips its benchmark with it.
        started = true;
        if (!benchworld::Start(bytes, FillNoCodeLinkage, &error)) return state.SkipWithError(error.c_str()), false;
        for (CInstance* i = Room_GetCurrent()->active.head; i != nullptr; i = i->nextInRoom) {
            // The ids run on by one, so hp cycles through 0 to 16; id 100001 gets 7.
            ZVObjectBase::FindOrAddSlotByName(i, "hp")->InitReal(i->id % 17);
            RValue_InitString(ZVObjectBase::FindOrAddSlotByName(i, "name"), "enemy");
        }
    }
    if (!error.empty()) state.SkipWithError(error.c_str());
    return error.empty();
}

void BM_GameSave(benchmark::State& state) {
    if (!Ready(state)) return;
    int64_t bytes = 0;
    for (auto _ : state) {
        // Made anew in each pass, so the buffer's allocation and its growth past 128 KiB are part
        // of the measured time.
        IBuffer buffer(0x20000, eBuffer_Grow, 1);
        Game_WriteStream(&buffer);
        bytes = buffer.UsedSize();
        benchmark::DoNotOptimize(buffer.Data());
    }
    state.counters["bytes_written"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GameSave)->Unit(benchmark::kMillisecond);

void BM_GameLoad(benchmark::State& state) {
    if (!Ready(state)) return;
    IBuffer saved(0x20000, eBuffer_Grow, 1);
    // One save, taken outside the timing, is the input of every load.
    Game_WriteStream(&saved);
    for (auto _ : state) {
        // Back to the start, since the load before it has moved the read position.
        saved.Seek(eBuffer_SeekStart, 0);
        if (!Game_LoadStream(&saved)) state.SkipWithError("the load was refused");
    }
    state.counters["bytes_read"] = static_cast<double>(saved.UsedSize());
}
BENCHMARK(BM_GameLoad)->Unit(benchmark::kMillisecond);

void NoOp(RValue& result, CInstance*, CInstance*, int, RValue*) { result.InitReal(0); }

void BM_TimeSourcesPassAFrame(benchmark::State& state) {
    benchworld::InitRuntime();
    TimeSource_ResetAll();
    RValue callback;
    Method_CreateEmpty(&callback);
    // A native function behind the method lets it stand as a callback without any compiled script.
    static_cast<CScriptRef*>(callback.obj)->native = NoOp;
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        auto* s = new CConfigurableTimeSource(TimeSource_GameRoot());
        TimeSourceConfig c;
        // Seconds, long enough never to fire: the frame's walk alone is timed.
        c.period = 1.0e6;
        c.units = TIME_SOURCE_SECONDS;
        c.callback = &callback;
        s->Configure(c);
        s->Start();
        TimeSource_GameRoot()->AdoptChild(s);
    }
    for (auto _ : state) TimeSource_Update(16666);
    // Counts one item per source per update, so 100 updates of 10,000 sources report as 1,000,000
    // items.
    state.SetItemsProcessed(state.iterations() * count);
    TimeSource_ResetAll();
}
BENCHMARK(BM_TimeSourcesPassAFrame)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
