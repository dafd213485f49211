// Alloc/free of small blocks, on one thread and on four, and the growth of one
// block by realloc, through the memory manager against the C heap.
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

// Growing one block geometrically (by half again) from 64 bytes to the
// argument's size, touching the new last byte each time, as a growing array
// does: through the manager's realloc against the C heap's.
template <typename ReallocFn, typename FreeFn>
void RunGrowth(benchmark::State& state, ReallocFn resize, FreeFn release) {
    const size_t target = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* block = nullptr;
        for (size_t size = 64; size < target; size += size / 2) {
            block = resize(block, size);
            static_cast<char*>(block)[size - 1] = 1;
        }
        benchmark::DoNotOptimize(block);
        release(block);
    }
}

void BM_ManagerGrow(benchmark::State& state) {
    RunGrowth(
        state, [](void* p, size_t n) { return MemoryManager::ReallocNoClear(p, n, __FILE__, __LINE__); },
        [](void* p) { MemoryManager::Free(p); });
}

void BM_ReallocGrow(benchmark::State& state) {
    RunGrowth(
        state, [](void* p, size_t n) { return std::realloc(p, n); }, [](void* p) { std::free(p); });
}

BENCHMARK(BM_ReallocGrow)->Arg(1 << 16)->Arg(1 << 20)->Arg(1 << 24);
BENCHMARK(BM_ManagerGrow)->Arg(1 << 16)->Arg(1 << 20)->Arg(1 << 24);

// Argument: block size; 0 is the mixed pattern of 8 to 512 bytes.
BENCHMARK(BM_Malloc)->Arg(8)->Arg(64)->Arg(512)->Arg(0);
BENCHMARK(BM_Manager)->Arg(8)->Arg(64)->Arg(512)->Arg(0);
BENCHMARK(BM_Malloc)->Arg(8)->Arg(64)->Arg(512)->Arg(0)->Threads(4)->UseRealTime();
BENCHMARK(BM_Manager)->Arg(8)->Arg(64)->Arg(512)->Arg(0)->Threads(4)->UseRealTime();

}  // namespace
