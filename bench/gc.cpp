// Collector and object costs: one scheduled step under churn (with the step
// time distribution against the 100 us budget), a full collection of a
// million objects, and variable access by id against a std::unordered_map
// baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "core/Timing.h"
#include "script/Code_Variable.h"

#include "GCBench.h"

namespace {

// Puts a struct into an array slot as the collector needs it: the slot is filled first, then the
// barrier reports the new reference from array to object. Without the barrier, an array the
// collector has already dealt with could hold a new struct that it does not know to be reachable.
// The slot's former struct is not freed here; it just loses this reference and becomes garbage,
// which is how the churn is made.
void Store(RefDynamicArrayOfRValue* array, int i, ZVObjectBase* object) {
    RValue* item = array->GetItem(i);
    item->obj = object;
    item->kind = VALUE_STRUCT;
    GC_WriteBarrier(array, object);
}

// Drops every root array made by a benchmark and collects everything.
void ReleaseAll(RefDynamicArrayOfRValue* roots) {
    GC_RemoveRoot(roots);
    GC_Collect(4);
    GC_Collect(4);
}

// Sorts the caller's vector in place and picks an element without interpolating. The index is
// rounded down: with 2000 samples, p = 0.99 gives 1979.01, so element 1979. p must lie between 0
// and 1; an empty vector gives 0.
double Percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    size_t index = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
    return v[index];
}

// One scheduled step per iteration, after replacing 1% of the live structs.
void BM_ScheduledStep(benchmark::State& state) {
    GCBench_InitOnce();
    const int live = static_cast<int>(state.range(0));
    // 100 structs for 10,000 live ones; the lower bound of 1 keeps some churn when live is under
    // 100.
    const int churn = std::max(1, live / 100);
    GC_SetTargetFrameTime(GC_DEFAULT_TARGET_FRAME_TIME);
    RefDynamicArrayOfRValue* roots = Array_Create(live);
    // Rooted before it is filled, so the array and the structs already in it stay reachable while
    // more are allocated.
    GC_AddRoot(roots);
    for (int i = 0; i < live; ++i) Store(roots, i, GCBench_MakeStruct(i));
    GC_Collect(4);  // settle: everything starts in one generation

    std::vector<double> stepMicros;
    int next = 0;
    int completed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < churn; ++i) {
            Store(roots, next, GCBench_MakeStruct(next));
            // Goes round the array, so the oldest structs are replaced first. 2000 steps at 1%
            // each replace the whole set 20 times.
            next = (next + 1) % live;
        }
        state.ResumeTiming();
        // The benchmark's own timer yields only a mean, so each step is also clocked by itself to
        // get the percentiles.
        const auto begin = std::chrono::steady_clock::now();
        GC_Collect(-1);
        const auto end = std::chrono::steady_clock::now();
        stepMicros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
        // One collection may be spread over several steps; this counts the steps that brought one
        // to its end.
        if (GC_StepCompleted()) ++completed;
    }
    const double budget = static_cast<double>(GC_DEFAULT_TARGET_FRAME_TIME);
    state.counters["p50_us"] = Percentile(stepMicros, 0.50);
    state.counters["p90_us"] = Percentile(stepMicros, 0.90);
    state.counters["p99_us"] = Percentile(stepMicros, 0.99);
    // The last element is the maximum only because the Percentile calls above have sorted the
    // vector, so this line must stay after them.
    state.counters["max_us"] = stepMicros.empty() ? 0.0 : stepMicros.back();
    // A ratio above 1 means the step ran longer than its target time.
    state.counters["p50_per_budget"] = Percentile(stepMicros, 0.50) / budget;
    state.counters["p99_per_budget"] = Percentile(stepMicros, 0.99) / budget;
    state.counters["cycles_completed"] = completed;
    state.counters["live"] = GC_LiveCount();
    ReleaseAll(roots);
}
BENCHMARK(BM_ScheduledStep)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// A full collection with a million live objects, and one that frees them.
void BM_FullCollection(benchmark::State& state) {
    GCBench_InitOnce();
    const int count = 1000000;
    const bool freeAll = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        RefDynamicArrayOfRValue* roots = Array_Create(count);
        GC_AddRoot(roots);
        for (int i = 0; i < count; ++i) Store(roots, i, Struct_Create(nullptr));
        // With the root gone before the timing starts, the whole million is garbage and the
        // collection measures freeing; otherwise it measures marking live objects.
        if (freeAll) GC_RemoveRoot(roots);
        state.ResumeTiming();
        GC_Collect(4);
        state.PauseTiming();
        // Clears the survivors untimed, so the next pass does not start with another million
        // objects alive. When freeAll is set, the root is already removed and the timed collection
        // has done this.
        if (!freeAll) ReleaseAll(roots);
        state.ResumeTiming();
    }
    state.counters["objects"] = count;
    // The inverted rate is time divided by objects: three passes of 0.1 s over 3,000,000 objects
    // give 1e-7 s, or 100 ns each.
    state.counters["ns_per_object"] = benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FullCollection)->Arg(0)->Arg(1)->ArgName("free_all")->Unit(benchmark::kMillisecond)->Iterations(3);

// Variable access by id on a struct with n members.
std::vector<int> MemberIds(int n) {
    std::vector<int> ids;
    for (int i = 0; i < n; ++i) ids.push_back(Variable_GetOrAddId(("member" + std::to_string(i)).c_str()));
    return ids;
}

void BM_StructGetSet(benchmark::State& state) {
    GCBench_InitOnce();
    const int n = static_cast<int>(state.range(0));
    std::vector<int> ids = MemberIds(n);
    ZVObjectBase* object = Struct_Create(nullptr);
    GC_AddRoot(object);
    // Creates every member before the timing, so the loop measures access to existing slots and no
    // insertion.
    for (int id : ids) object->GetOwnVariableRef(id)->InitReal(1.0);
    RValue value(2.0);
    size_t k = 0;
    for (auto _ : state) {
        const int id = ids[k];
        // A stride of 7 shares no factor with 8, 64 or 512, so each member is visited in turn but
        // not in order; with 8 members k runs 0, 7, 6, 5 and so on. A member count divisible by 7
        // would leave most members untouched.
        k = (k + 7) % ids.size();
        RValue* slot = object->GetVariableRef(id);
        benchmark::DoNotOptimize(slot->real);
        object->GetOwnVariableRef(id)->Assign(value);
    }
    GC_RemoveRoot(object);
    GC_Collect(4);
}
BENCHMARK(BM_StructGetSet)->Arg(8)->Arg(64)->Arg(512);

void BM_UnorderedMapBaseline(benchmark::State& state) {
    GCBench_InitOnce();
    const int n = static_cast<int>(state.range(0));
    std::vector<int> ids = MemberIds(n);
    std::unordered_map<int, RValue> map;
    for (int id : ids) map[id] = RValue(1.0);
    RValue value(2.0);
    size_t k = 0;
    for (auto _ : state) {
        const int id = ids[k];
        k = (k + 7) % ids.size();
        auto it = map.find(id);
        benchmark::DoNotOptimize(it->second.real);
        // Looks the id up a second time on purpose, to match the separate read and write lookups
        // of BM_StructGetSet. The ids and the stride are the same too, so the two results can be
        // compared.
        map.find(id)->second.Assign(value);
    }
}
BENCHMARK(BM_UnorderedMapBaseline)->Arg(8)->Arg(64)->Arg(512);

}  // namespace
