// Building a string by `s += piece` to 1e4, 1e5 and 1e6 bytes with a 1-byte
// and a 10-byte piece, against Lua 5.4 in the same run. Arguments are
// <final length>/<piece length>; items/s is per `+=`.
//   BM_Twl_Concat          a local value (RValue_AddAssign)
//   BM_Twl_StructCopyOut   a struct variable read, added to and written back
//                          (Variable_GetValue / += / Variable_SetValue): the
//                          copy shares the text, so each += makes a new string
//   BM_Twl_StructMember    the same variable through the authoring layer's
//                          obj(o)[v] += piece
//   BM_Lua_Concat          `s = s .. piece` in a Lua loop
//   BM_Lua_TableConcat     Lua's linear way: pieces into a table, then
//                          table.concat
// Lua's `..` copies the whole string every step, so BM_Lua_Concat runs to
// 1e5 bytes only: 1e6 bytes took over 100 s when tried by hand. The
// copy-out case is quadratic for the same reason and stops at 1e5 too.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchLua.h"
#include "core/Code_Main.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/Operators.h"
#include "script/Code_Variable.h"
#include "twl/Twl.h"

namespace {

std::string PieceText(int64_t length) { return std::string(static_cast<size_t>(length), 'x'); }

void BM_Twl_Concat(benchmark::State& state) {
    MemoryManager::Init();
    const int64_t total = state.range(0);
    const int64_t steps = total / state.range(1);
    RValue piece;
    RValue_InitString(&piece, PieceText(state.range(1)).c_str());
    for (auto _ : state) {
        RValue s;
        RValue_InitString(&s, "");
        for (int64_t i = 0; i < steps; ++i) RValue_AddAssign(&s, &piece);
        if (s.str->Length() != total) state.SkipWithError("wrong length");
        benchmark::DoNotOptimize(s.str->text);
    }
    state.SetItemsProcessed(state.iterations() * steps);
}

// A struct holding the variable "text" (an empty string); deleted by the
// caller (no collector runs here).
ZVObjectBase* NewTextHolder(int id) {
    auto* holder = new ZVObjectBase();
    RValue empty;
    RValue_InitString(&empty, "");
    Variable_SetValue(holder, id, VARIABLE_ARRAY_INDEX_NONE, &empty);
    return holder;
}

void BM_Twl_StructCopyOut(benchmark::State& state) {
    MemoryManager::Init();
    const int id = Variable_GetOrAddId("text");
    const int64_t steps = state.range(0) / state.range(1);
    RValue piece;
    RValue_InitString(&piece, PieceText(state.range(1)).c_str());
    for (auto _ : state) {
        ZVObjectBase* holder = NewTextHolder(id);
        RValue value;
        for (int64_t i = 0; i < steps; ++i) {
            Variable_GetValue(holder, id, VARIABLE_ARRAY_INDEX_NONE, &value);
            RValue_AddAssign(&value, &piece);
            Variable_SetValue(holder, id, VARIABLE_ARRAY_INDEX_NONE, &value);
        }
        if (value.str->Length() != state.range(0)) state.SkipWithError("wrong length");
        state.PauseTiming();
        RValue_Destroy(&value);
        value.kind = VALUE_UNSET;
        delete holder;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * steps);
}

void BM_Twl_StructMember(benchmark::State& state) {
    MemoryManager::Init();
    const CompiledNameRecord text{"text", Variable_GetOrAddId("text")};
    const int64_t steps = state.range(0) / state.range(1);
    const twl::Value piece(PieceText(state.range(1)).c_str());
    for (auto _ : state) {
        ZVObjectBase* holder = NewTextHolder(text.id);
        twl::Value target;
        target.obj = holder;
        target.kind = VALUE_STRUCT;
        const twl::TargetRef member(target, text);
        for (int64_t i = 0; i < steps; ++i) member += piece;
        if (member.Get().str->Length() != state.range(0)) state.SkipWithError("wrong length");
        state.PauseTiming();
        delete holder;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * steps);
}


void RunLua(benchmark::State& state, const char* chunk) {
    lua_State* L = Bench_NewLua(chunk);
    const int64_t total = state.range(0);
    const int64_t steps = total / state.range(1);
    const std::string piece = PieceText(state.range(1));
    for (auto _ : state) {
        lua_getglobal(L, "build");
        lua_pushinteger(L, steps);
        lua_pushstring(L, piece.c_str());
        if (lua_pcall(L, 2, 1, 0) != LUA_OK) std::abort();
        if (lua_tointeger(L, -1) != total) state.SkipWithError("wrong length");
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * steps);
    lua_close(L);
}

void BM_Lua_Concat(benchmark::State& state) {
    RunLua(state, "function build(n, p) local s = '' for i = 1, n do s = s .. p end return #s end");
}

void BM_Lua_TableConcat(benchmark::State& state) {
    RunLua(state,
           "function build(n, p) local t = {} for i = 1, n do t[i] = p end "
           "local s = table.concat(t) return #s end");
}

void AllSizes(benchmark::internal::Benchmark* b) {
    for (int64_t total : {10000, 100000, 1000000})
        for (int64_t piece : {1, 10}) b->Args({total, piece});
    b->Unit(benchmark::kMillisecond);
}

void QuadraticSizes(benchmark::internal::Benchmark* b) {
    for (int64_t total : {10000, 100000})
        for (int64_t piece : {1, 10}) b->Args({total, piece});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Twl_Concat)->Apply(AllSizes);
BENCHMARK(BM_Twl_StructCopyOut)->Apply(QuadraticSizes);
BENCHMARK(BM_Twl_StructMember)->Apply(AllSizes);
BENCHMARK(BM_Lua_Concat)->Apply(QuadraticSizes);
BENCHMARK(BM_Lua_TableConcat)->Apply(AllSizes);
