// A compiled number write into a remembered own slot, 1024 per iteration,
// and what the rollback-session check costs it. items/s is per write.
//   BM_CompiledWrite_NoCheck     the inline write's own steps (the slot's
//                                stamp test, the number store) without the
//                                session check: the baseline
//   BM_CompiledWrite_NoSession   `me[n] = i` through the authoring layer's
//                                VarRef with no rollback session: the
//                                check, then the inline store
//   BM_CompiledWrite_Session     the same while a rollback session exists:
//                                every write takes the full write, whose
//                                session rules apply
// The check's cost is NoSession against NoCheck in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "rollback/Rollback_Session.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "twl/Twl.h"

namespace {

constexpr int kWrites = 1024;

// A struct holding the number variable "n", its own slot and the stamp the
// slot is remembered under.
struct Holder {
    ZVObjectBase* object = nullptr;
    CompiledNameRecord record{"n", 0};
    RValue* slot = nullptr;
    uint64_t stamp = 0;
    Holder() {
        MemoryManager::Init();
        record.id = Variable_GetOrAddId("n");
        object = new ZVObjectBase();
        RValue zero;
        zero.real = 0;
        zero.flags = 0;
        zero.kind = VALUE_NUMBER;
        Variable_SetValue(object, record.id, VARIABLE_ARRAY_INDEX_NONE, &zero);
        slot = Variable_OwnSlot(object, record.id);
        stamp = object->varStamp;
    }
    ~Holder() { delete object; }
    bool Holds(double value) const { return slot->kind == VALUE_NUMBER && slot->real == value; }
};

void BM_CompiledWrite_NoCheck(benchmark::State& state) {
    Holder h;
    if (h.slot == nullptr || h.stamp == 0) state.SkipWithError("no remembered slot");
    for (auto _ : state) {
        for (int i = 0; i < kWrites; ++i) {
            const Holder* held = &h;
            benchmark::DoNotOptimize(held);
            RValue* slot = held->stamp != 0 && held->stamp == held->object->varStamp ? held->slot : nullptr;
            if (slot == nullptr || !Variable_SetNumberInSlot(slot, VARIABLE_ARRAY_INDEX_NONE, double(i)))
                state.SkipWithError("the inline write stepped aside");
        }
        benchmark::ClobberMemory();
    }
    if (!h.Holds(kWrites - 1)) state.SkipWithError("wrong value");
    state.SetItemsProcessed(state.iterations() * kWrites);
}

void CompiledWrites(benchmark::State& state, const Holder& h) {
    for (auto _ : state) {
        for (int i = 0; i < kWrites; ++i) {
            const Holder* held = &h;
            benchmark::DoNotOptimize(held);
            twl::VarRef(held->object, held->record, held->slot, held->stamp) = i;
        }
        benchmark::ClobberMemory();
    }
    if (!h.Holds(kWrites - 1)) state.SkipWithError("wrong value");
    state.SetItemsProcessed(state.iterations() * kWrites);
}

void BM_CompiledWrite_NoSession(benchmark::State& state) {
    Holder h;
    if (h.slot == nullptr || h.stamp == 0) state.SkipWithError("no remembered slot");
    CompiledWrites(state, h);
}

void BM_CompiledWrite_Session(benchmark::State& state) {
    Holder h;
    RollbackSession session;
    CompiledWrites(state, h);
}

}  // namespace

BENCHMARK(BM_CompiledWrite_NoCheck);
BENCHMARK(BM_CompiledWrite_NoSession);
BENCHMARK(BM_CompiledWrite_Session);
