// Value copy, assignment and release for numbers, shared strings and shared
// arrays, each measured beside a plain 16-byte struct copy in the same run.
// Compare each BM_Value* figure with BM_Plain* of the same operation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/MemoryManager.h"

namespace {

constexpr int kBatch = 256;

struct Plain16 {
    uint64_t payload;
    uint32_t flags;
    uint32_t kind;
};
static_assert(sizeof(Plain16) == 16);

void ReleaseAll(std::vector<RValue>& values) {
    for (RValue& v : values) {
        RValue_Destroy(&v);
        v.kind = VALUE_UNSET;
    }
}

enum Kind { kNumber = 0, kString = 1, kArray = 2 };

// kBatch source values of one kind; strings and arrays share one record.
struct Sources {
    std::vector<RValue> values;
    RefDynamicArrayOfRValue* array = nullptr;

    explicit Sources(int kind) : values(kBatch) {
        RValue first;
        if (kind == kNumber) {
            first.InitReal(1.5);
        } else if (kind == kString) {
            RValue_InitString(&first, "a shared string value");
        } else {
            array = Array_Create(4);
            first.arr = array;
            first.flags = 0;
            first.kind = VALUE_ARRAY;
        }
        for (RValue& v : values) v = first;
        if (kind == kArray) {
            RValue_Free(&first);
            first.kind = VALUE_UNSET;
        }
    }
    ~Sources() {
        ReleaseAll(values);
        delete array;
    }
};

// Copy into fresh storage, then release the copy: the life of a temporary.
void BM_PlainCopyAndClear(benchmark::State& state) {
    std::vector<Plain16> src(kBatch, Plain16{0x3FF8000000000000ull, 0, 0});
    std::vector<Plain16> dst(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            dst[i] = src[i];
            benchmark::DoNotOptimize(dst[i]);
            dst[i].kind = 0xFFFFFF;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PlainCopyAndClear);

void BM_ValueCopyAndFree(benchmark::State& state) {
    MemoryManager::Init();
    Sources sources(static_cast<int>(state.range(0)));
    std::vector<RValue> dst(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            RValue_Copy(&dst[i], &sources.values[i]);
            benchmark::DoNotOptimize(dst[i]);
            RValue_Destroy(&dst[i]);
            dst[i].kind = VALUE_UNSET;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ValueCopyAndFree)->Arg(kNumber)->Arg(kString)->Arg(kArray);

// Assignment over storage that already holds a value of the same kind.
void BM_PlainAssign(benchmark::State& state) {
    std::vector<Plain16> src(kBatch, Plain16{0x3FF8000000000000ull, 0, 0});
    std::vector<Plain16> dst(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            dst[i] = src[i];
            benchmark::DoNotOptimize(dst[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PlainAssign);

void BM_ValueAssign(benchmark::State& state) {
    MemoryManager::Init();
    Sources sources(static_cast<int>(state.range(0)));
    std::vector<RValue> dst(sources.values);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            dst[i].Assign(sources.values[i]);
            benchmark::DoNotOptimize(dst[i]);
        }
        benchmark::ClobberMemory();
    }
    ReleaseAll(dst);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ValueAssign)->Arg(kNumber)->Arg(kString)->Arg(kArray);

void BM_ValueRuntimeAssign(benchmark::State& state) {
    MemoryManager::Init();
    Sources sources(static_cast<int>(state.range(0)));
    std::vector<RValue> dst(sources.values);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            RValue_Assign(&dst[i], &sources.values[i]);
            benchmark::DoNotOptimize(dst[i]);
        }
        benchmark::ClobberMemory();
    }
    ReleaseAll(dst);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ValueRuntimeAssign)->Arg(kNumber)->Arg(kString)->Arg(kArray);

// A fresh string made and released: allocation of the record and its text.
void BM_ValueNewStringAndFree(benchmark::State& state) {
    MemoryManager::Init();
    for (auto _ : state) {
        RValue v;
        RValue_InitString(&v, "a fresh string value");
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValueNewStringAndFree);

}  // namespace
