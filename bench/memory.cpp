// Alloc/free of small blocks through the memory manager against the C heap.
#include "core/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

struct ManagerReady {
    ManagerReady() { MemoryManager::Init(); }
};
const ManagerReady g_ready;

constexpr int kBatch = 64;
constexpr int kMixed[] = {8, 24, 48, 100, 16, 256, 512, 40, 200, 12, 64, 480, 32, 128, 300, 72};

template <typename AllocFn, typename FreeFn>
void RunBatches(benchmark::State& state, AllocFn alloc, FreeFn release) {
    const int fixed = static_cast<int>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            const int n = fixed > 0 ? fixed : kMixed[i % std::size(kMixed)];
            blocks[i] = alloc(n);
            static_cast<char*>(blocks[i])[0] = 1;
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = kBatch - 1; i >= 0; --i) release(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Manager(benchmark::State& state) {
    RunBatches(
        state, [](int n) { return MemoryManager::Alloc(n, __FILE__, __LINE__, false); },
        [](void* p) { MemoryManager::Free(p); });
}

void BM_Malloc(benchmark::State& state) {
    RunBatches(
        state, [](int n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

// Argument: block size; 0 is the mixed pattern of 8 to 512 bytes.
BENCHMARK(BM_Malloc)->Arg(8)->Arg(64)->Arg(512)->Arg(0);
BENCHMARK(BM_Manager)->Arg(8)->Arg(64)->Arg(512)->Arg(0);
BENCHMARK(BM_Malloc)->Arg(8)->Arg(64)->Arg(512)->Arg(0)->Threads(4)->UseRealTime();
BENCHMARK(BM_Manager)->Arg(8)->Arg(64)->Arg(512)->Arg(0)->Threads(4)->UseRealTime();

}  // namespace
