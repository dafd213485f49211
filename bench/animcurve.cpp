// Animation curves and parameter tracks: evaluating a channel of 1,000
// samples, recomputing a Catmull-Rom and a Bezier channel of 64 points at 16
// iterations, and sampling a real track of 50 keys. Each reports the memory
// manager's allocations per operation ("allocs"; the aim is none for the
// evaluations and samplings). No peer runs this.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "sequence/AnimCurve.h"
#include "sequence/TimeLine_Main.h"

namespace {

// The collector is off: the benchmark's objects are destroyed by their owners.
struct Setup {
    Setup() {
        MemoryManager::Init();
        GC_SetActive(false);
    }
};
const Setup g_setup;

CAnimCurveChannel* Channel(int32_t type, int points, int32_t iterations) {
    auto* c = new CAnimCurveChannel();
    c->type = type;
    c->iterations = iterations;
    std::vector<CCurvePoint*> list;
    for (int i = 0; i < points; ++i) {
        auto* p = new CCurvePoint();
        p->posx = float(i) / float(points - 1);
        p->value = std::sin(float(i) * 0.37f) * 10.0f;
        p->handleInX = -0.2f / float(points);
        p->handleOutX = 0.2f / float(points);
        list.push_back(p);
    }
    c->SetPoints(list.data(), points);
    return c;
}

void ReportAllocations(benchmark::State& state, int64_t before) {
    state.counters["allocs"] = benchmark::Counter(double(MemoryManager::AllocationCount() - before),
                                                  benchmark::Counter::kAvgIterations);
}

void BM_ChannelEvaluate1000(benchmark::State& state) {
    CAnimCurveChannel* c = Channel(eCT_Linear, 1000, 16);
    c->Evaluate(0.0f);
    float x = 0.0f, sum = 0.0f;
    const int64_t before = MemoryManager::AllocationCount();
    for (auto _ : state) {
        sum += c->Evaluate(x);
        x += 0.000731f;
        if (x > 1.0f) x -= 1.0f;
    }
    ReportAllocations(state, before);
    benchmark::DoNotOptimize(sum);
    SequenceObject_Destroy(c);
}

void BM_ChannelRecompute(benchmark::State& state) {
    CAnimCurveChannel* c = Channel(int32_t(state.range(0)), 64, 16);
    c->Recompute();  // the sample storage is kept from here on
    const int64_t before = MemoryManager::AllocationCount();
    for (auto _ : state) {
        c->Recompute();
        benchmark::DoNotOptimize(c->sampleCount);
    }
    ReportAllocations(state, before);
    state.SetLabel(state.range(0) == eCT_CatmullRom ? "catmull-rom" : "bezier");
    SequenceObject_Destroy(c);
}

void BM_RealTrackSample(benchmark::State& state) {
    auto* t = static_cast<CSequenceRealTrack*>(SequenceTrack_Create(eSTT_Real));
    t->interpolation = 1;
    for (int k = 0; k < 50; ++k) {
        auto* key = new CRealTrackKey();
        key->channel = 0;
        key->value = float(k % 7);
        auto* map = new KeyChannelMap(1);
        map->Insert(0, key);
        t->GetKeyframeStore()->AddKeyframe(float(k * 4), 3.0f, false, false, map);
    }
    float v = 0.0f, sum = 0.0f, head = 0.0f;
    t->EvaluateChannel(0, 0.0f, 200.0f, &v);  // the rows are built once
    const int64_t before = MemoryManager::AllocationCount();
    for (auto _ : state) {
        t->EvaluateChannel(0, head, 200.0f, &v);
        sum += v;
        head += 0.37f;
        if (head > 200.0f) head -= 200.0f;
    }
    ReportAllocations(state, before);
    benchmark::DoNotOptimize(sum);
    SequenceObject_Destroy(t);
}

}  // namespace

BENCHMARK(BM_ChannelEvaluate1000);
BENCHMARK(BM_ChannelRecompute)->Arg(eCT_CatmullRom)->Arg(eCT_Bezier);
BENCHMARK(BM_RealTrackSample);
