// An instance's array filled and summed as game code writes it, beside Lua
// 5.4 in the same run: the array is named through the instance inside both
// loops (me[a][i]), never looked up once before them. The array is made once
// and refilled by every pass; items/s is per element.
//   BM_Authoring_FillSum/<n>  for (i = 0; i < n; i++) a[i] = i;
//                             s = 0; for (i = 0; i < n; i++) s += a[i];
//                             in a compiled script written with the
//                             authoring layer, on one instance
//   BM_Lua_FillSum/<n>        for i = 1, n do self.a[i] = i end
//                             local s = 0 for i = 1, n do s = s + self.a[i] end
//   BM_Lua_FillSumLocal/<n>   the same with the table looked up once into a
//                             local before the loops, as Lua is best written
//                             (the ratio table's peer: the harder one)
// bench/lua/authoring_fill_sum.lua is the same loop for LuaJIT.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdlib>

#include "BenchLua.h"
#include "BenchScripts.h"
#include "core/MemoryManager.h"
#include "twl/Twl.h"
#include "world/Instance.h"

namespace game {
TWL_VARIABLE(a);
}  // namespace game

// function fill_sum(n) { for (var i = 0; i < n; i++) a[i] = i;
//                        var s = 0; for (var i = 0; i < n; i++) s += a[i]; return s; }
TWL_SCRIPT(twl_Script_fill_sum, 0) {
    Line(1);
    const int n = Arg(0).AsInt32();
    for (int i = 0; i < n; ++i) {
        Line(2); me[a][i] = i;
    }
    Line(3); Value s = 0;
    for (int i = 0; i < n; ++i) {
        Line(4); s += me[a][i];
    }
    return s;
}

namespace {

CInstance* g_self = nullptr;

void InitRuntime() {
    static bool done = false;
    if (done) return;
    done = true;
    MemoryManager::Init();
    if (const char* problem = twl::LinkProblem()) BenchFail(problem);
    BenchLoadScripts(twl::Link);
    g_self = new CInstance();
}

void BM_Authoring_FillSum(benchmark::State& state) {
    InitRuntime();
    const int64_t n = state.range(0);
    RValue count(static_cast<double>(n)), result;
    RValue* args[] = {&count};
    for (auto _ : state) {
        twl_Script_fill_sum(g_self, g_self, result, 1, args);
        if (result.Kind() != VALUE_NUMBER || result.real != static_cast<double>(n) * (n - 1) / 2)
            state.SkipWithError("wrong sum");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

const char* const kLuaFillSum = R"(
local self = { a = {} }
function fill_sum(n)
  for i = 1, n do self.a[i] = i end
  local s = 0
  for i = 1, n do s = s + self.a[i] end
  return s
end
function fill_sum_local(n)
  local t = self.a
  for i = 1, n do t[i] = i end
  local s = 0
  for i = 1, n do s = s + t[i] end
  return s
end
)";

void RunLuaFillSum(benchmark::State& state, const char* function) {
    lua_State* L = Bench_NewLua(kLuaFillSum);
    const int64_t n = state.range(0);
    for (auto _ : state) {
        lua_getglobal(L, function);
        lua_pushinteger(L, n);
        if (lua_pcall(L, 1, 1, 0) != LUA_OK) std::abort();
        if (lua_tonumber(L, -1) != static_cast<double>(n) * (n + 1) / 2) state.SkipWithError("wrong sum");
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * n);
    lua_close(L);
}
void BM_Lua_FillSum(benchmark::State& state) { RunLuaFillSum(state, "fill_sum"); }
void BM_Lua_FillSumLocal(benchmark::State& state) { RunLuaFillSum(state, "fill_sum_local"); }

}  // namespace

BENCHMARK(BM_Authoring_FillSum)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_FillSum)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_FillSumLocal)->Arg(1000000)->Unit(benchmark::kMillisecond);
