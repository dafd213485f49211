// Appending to an array one element at a time (`a[n] = n` past the end, the
// path compiled code takes) at 1e4, 1e5 and 1e6 elements, against Lua 5.4
// appending to a table in the same run: compare BM_Twl_Append/<n> with
// BM_Lua_Append/<n> (items/s is per append).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>

#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/GC.h"
#include "core/MemoryManager.h"

namespace {

void BM_Twl_Append(benchmark::State& state) {
    MemoryManager::Init();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        RValue v;
        v.kind = VALUE_UNDEFINED;
        for (int i = 0; i < n; ++i) Array_GetElementForWrite(&v, i)->InitReal(i);
        benchmark::DoNotOptimize(v.arr->GetLength());
        state.PauseTiming();
        delete v.arr;  // not registered with a running collector: freed here
        v.kind = VALUE_UNDEFINED;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Lua_Append(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, "function append(n) local a = {} for i = 1, n do a[i] = i end return #a end") != LUA_OK) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        lua_getglobal(L, "append");
        lua_pushinteger(L, n);
        if (lua_pcall(L, 1, 1, 0) != LUA_OK) std::abort();
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * n);
    lua_close(L);
}

}  // namespace

BENCHMARK(BM_Twl_Append)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Append)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
