// buffer_save_async of 100 buffers of 1 MB in one group: the wall time from
// the first call to event 72, the time of the calls themselves (they copy the
// bytes), and the main thread's time per event step while the files are
// written. With job workers the steps stay short; without them one step does
// all the writing. Baseline: the same 100 buffers through buffer_save, one
// after the other on the main thread.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "data/Buffer.h"
#include "data/Function_DS.h"
#include "data/buffer/Buffer_Async.h"
#include "network/Async_Events.h"
#include "network/Network_Hooks.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"

namespace {

constexpr int kBuffers = 100;
constexpr int32_t kBytes = 1 << 20;

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Counts calls of the dispatch hook, whatever the event id. It is a plain int, so the hook has to
// run on the thread that polls it in SaveGroup.
int g_events = 0;

struct Setup {
    std::string root;
    std::vector<int> buffers;
    Setup() {
        MemoryManager::Init();
        // mkdtemp fills in the X's in place, so the template has to be a writable array, not a
        // pointer to a literal.
        char folder[] = "/tmp/zbench_async_XXXXXX";
        if (mkdtemp(folder) == nullptr) std::abort();
        root = folder;
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        File_ResetSaveArea();
        File_SetGameName("BenchGame");
        Function_FreeAll();
        InitDSFunctions();
        InitBufferFunctions();
        g_networkHooks.dispatchAsync = [](int) { ++g_events; };
        for (int i = 0; i < kBuffers; ++i) {
            const int b = Buffer_New(kBytes, eBuffer_Fixed, 1);
            IBuffer* buffer = Buffer_Get(b);
            // The bytes go straight into the block, past the buffer's own Write, so RaiseUsedSize
            // has to state how many are in use. Adding i makes the buffers differ: at k = 10,
            // buffer 3 holds 313 mod 256 = 57.
            for (int32_t k = 0; k < kBytes; ++k) buffer->Data()[k] = static_cast<uint8_t>(k * 31 + i);
            buffer->RaiseUsedSize(kBytes);
            buffers.push_back(b);
        }
    }
    ~Setup() { std::filesystem::remove_all(root); }
};

// The folder and the buffers are made at the first call, before the caller starts its clock, and
// are then shared by the three benchmarks. The folder is removed at normal process exit.
Setup& Get() {
    static Setup setup;
    return setup;
}

// args is taken by value, so the arguments live here for the whole call, and their addresses are
// gathered once the vector has stopped growing. The lookup by name is part of each timed call.
RValue Call(const char* name, std::vector<RValue> args) {
    int id = -1;
    if (!Function_Find(name, &id)) std::abort();
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result;
    // A call without arguments, such as buffer_async_group_end, passes a null array rather than
    // the data() of an empty vector.
    Function_CallBuiltin(nullptr, nullptr, &result, static_cast<int>(args.size()), id,
                         pointers.empty() ? nullptr : pointers.data());
    return result;
}

RValue Text(const char* text) {
    RValue v;
    RValue_InitString(&v, text);
    return v;
}

void SaveGroup(benchmark::State& state, bool workers) {
    Setup& setup = Get();
    if (workers) JobManager_Startup();
    double submitMs = 0, worstStepMs = 0, stepMs = 0, steps = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Call("buffer_async_group_begin", {Text("bench")});
        for (int i = 0; i < kBuffers; ++i) {
            const std::string name = "file" + std::to_string(i) + ".bin";
            Call("buffer_save_async", {RValue(double(setup.buffers[i])), Text(name.c_str()), RValue(0.0), RValue(-1.0)});
        }
        Call("buffer_async_group_end", {});
        submitMs += Ms(Clock::now() - start);
        // Read after the group is closed: the loop ends at the first event counted from here on.
        const int before = g_events;
        while (g_events == before) {
            const auto stepStart = Clock::now();
            HandleAsyncEvents();
            const double ms = Ms(Clock::now() - stepStart);
            worstStepMs = std::max(worstStepMs, ms);
            stepMs += ms;
            ++steps;
            // The rest of a frame.
            if (g_events == before) usleep(1000);
        }
        // The sleeps between steps are included, so the end of the writing can be noticed a sleep
        // late.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // Stopped here so that the run without workers, registered after this one, does not find them
    // still running.
    if (workers) JobManager_Shutdown();
    const double n = static_cast<double>(state.iterations());
    state.counters["submit_ms"] = submitMs / n;
    // Not divided like its neighbours: this is the longest step of the whole run. The step count
    // is per iteration, so 250 steps in 5 iterations are shown as 50.
    state.counters["step_worst_ms"] = worstStepMs;
    state.counters["step_mean_ms"] = steps > 0 ? stepMs / steps : 0;
    state.counters["steps"] = steps / n;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBuffers * kBytes);
}

void BM_SaveAsyncGroup_Workers(benchmark::State& state) { SaveGroup(state, true); }
void BM_SaveAsyncGroup_NoWorkers(benchmark::State& state) { SaveGroup(state, false); }

void BM_SaveSync_Baseline(benchmark::State& state) {
    Setup& setup = Get();
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kBuffers; ++i) {
            // A subfolder of its own keeps these files apart from the group's, which have the same
            // names.
            const std::string name = "sync/file" + std::to_string(i) + ".bin";
            Call("buffer_save", {RValue(double(setup.buffers[i])), Text(name.c_str())});
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBuffers * kBytes);
}

BENCHMARK(BM_SaveSync_Baseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveAsyncGroup_Workers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveAsyncGroup_NoWorkers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
