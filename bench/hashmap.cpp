// CHashMap against std::unordered_map on int keys: insert, find (hits and
// misses) and remove, at 1e3 and 1e5 keys. Compare the pairs of results.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "core/Hash.h"

namespace {

// Distinct non-negative keys in random order, like variable ids and instance ids.
std::vector<int> MakeKeys(int n, unsigned seed) {
    // Every caller passes a fixed seed, so both maps of a pair get the same keys in the same order
    // and their times can be compared. The loop draws until it has n distinct keys, so n must not
    // exceed the 2^30 values the mask allows.
    std::vector<int> keys;
    keys.reserve(static_cast<size_t>(n));
    std::mt19937 rng(seed);
    std::unordered_map<int, bool> seen;
    while (static_cast<int>(keys.size()) < n) {
        // The mask keeps the low 30 bits, giving 0 to 1,073,741,823, so the cast to int can't turn
        // negative.
        int k = static_cast<int>(rng() & 0x3FFFFFFF);
        // A repeated draw leaves second false and is skipped, so n inserts later make exactly n
        // entries.
        if (seen.emplace(k, true).second) keys.push_back(k);
    }
    return keys;
}

void BM_CHashMap_Insert(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int> keys = MakeKeys(n, 1);
    for (auto _ : state) {
        // Built inside the timed loop, so construction, any growth on the way to n keys and
        // destruction are all part of the figure.
        CHashMap<int, int> map(8);
        for (int k : keys) map.Insert(k, k);
        benchmark::DoNotOptimize(map.Used());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdUnorderedMap_Insert(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int> keys = MakeKeys(n, 1);
    for (auto _ : state) {
        // Starts from the same argument of 8 and is rebuilt each iteration, so rehashing up to n
        // keys is timed here too.
        std::unordered_map<int, int> map(8);
        for (int k : keys) map[k] = k;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Half the lookups hit, half miss.
void BM_CHashMap_Find(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int> keys = MakeKeys(n, 1);
    // Another seed over the same range: nearly all of these keys are absent from the map.
    const std::vector<int> misses = MakeKeys(n, 2);
    CHashMap<int, int> map(8);
    for (int k : keys) map.Insert(k, k);
    for (auto _ : state) {
        // Values equal their keys, so 100,000 hits averaging about 5.4e8 add up to some 5.4e13,
        // far beyond 32 bits.
        int64_t sum = 0;
        for (int i = 0; i < n; ++i) {
            if (auto* e = map.Find(keys[i])) sum += e->v;
            if (auto* e = map.Find(misses[i])) sum += e->v;
        }
        benchmark::DoNotOptimize(sum);
    }
    // Each pass makes two lookups per index: n = 1,000 counts as 2,000 items.
    state.SetItemsProcessed(state.iterations() * n * 2);
}

void BM_StdUnorderedMap_Find(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int> keys = MakeKeys(n, 1);
    const std::vector<int> misses = MakeKeys(n, 2);
    std::unordered_map<int, int> map(8);
    for (int k : keys) map[k] = k;
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < n; ++i) {
            auto it = map.find(keys[i]);
            if (it != map.end()) sum += it->second;
            it = map.find(misses[i]);
            if (it != map.end()) sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
}

// Fill (untimed), then remove every key in another order.
void BM_CHashMap_Remove(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int> keys = MakeKeys(n, 1);
    std::vector<int> order = keys;
    // The fixed seed gives both removal benchmarks the same order, unrelated to insertion order.
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (auto _ : state) {
        // Removal empties the map, so it must be refilled each iteration, with the clock stopped.
        state.PauseTiming();
        CHashMap<int, int> map(8);
        for (int k : keys) map.Insert(k, k);
        state.ResumeTiming();
        for (int k : order) map.Remove(k);
        benchmark::DoNotOptimize(map.Used());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdUnorderedMap_Remove(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int> keys = MakeKeys(n, 1);
    std::vector<int> order = keys;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (auto _ : state) {
        state.PauseTiming();
        std::unordered_map<int, int> map(8);
        for (int k : keys) map[k] = k;
        state.ResumeTiming();
        // The map outlives this loop, so its destructor also runs with the clock on, but with no
        // elements left to free.
        for (int k : order) map.erase(k);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_CHashMap_Insert)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdUnorderedMap_Insert)->Arg(1000)->Arg(100000);
BENCHMARK(BM_CHashMap_Find)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdUnorderedMap_Find)->Arg(1000)->Arg(100000);
BENCHMARK(BM_CHashMap_Remove)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdUnorderedMap_Remove)->Arg(1000)->Arg(100000);
