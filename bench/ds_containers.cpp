// The ds_map and ds_list containers beside the same work on a Lua 5.4 table
// in the same run.
//   BM_Twl_Map/<keys>/<n>/<buckets>  n sets into a new map, n lookups (values
//   BM_Lua_Map/<keys>/<n>            summed and checked), n deletes. keys 0:
//                                    strings "key<i>" made beforehand, 1:
//                                    random reals (never whole, so Lua keeps
//                                    them in its hash part). buckets 0: the
//                                    default 256; otherwise the map is made
//                                    with that many (the script's
//                                    ds_map_create(n)). Lua: t[k] = v, t[k],
//                                    t[k] = nil.
//   BM_Twl_MapBuiltins/<keys>/<n>   the same map work through the builtins
//                                    ds_map_create, ds_map_set,
//                                    ds_map_find_value, ds_map_delete and
//                                    ds_map_destroy, called by id as compiled
//                                    code calls them.
//   BM_Twl_List/<n>                  n appends of random reals, n reads by
//   BM_Lua_List/<n>                  position (summed and checked), one
//                                    ascending sort (checked). Lua: t[#t+1],
//                                    t[i], table.sort.
// Counters: set_ns, get_ns, del_ns (add_ns, get_ns, sort_ns for lists) are
// nanoseconds per element of each phase; the benchmark's own time covers all
// phases, map creation and destruction included.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BenchLua.h"
#include "core/Code_Main.h"
#include "core/MemoryManager.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/Function_DS.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes the earlier time first. The span is counted in whole nanoseconds before it becomes a
// double, so phase totals add up from integers.
double Nanos(Clock::time_point a, Clock::time_point b) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count());
}

// The static flag's initialiser runs on the first call only, so benchmarks can call this freely.
// Each caller does so before it builds an RValue or a container.
void Init() {
    static const bool done = [] {
        MemoryManager::Init();
        return true;
    }();
    (void)done;
}

// Returns a temporary. Callers use its c_str() inside the same expression, before the string is
// destroyed.
std::string KeyText(int i) { return "key" + std::to_string(i); }

// The same random reals for both sides; never whole numbers.
std::vector<double> RandomReals(int n, uint32_t seed) {
    // A fixed seed makes the sequence repeat. The map benchmarks pass 7 and the list benchmarks
    // 11, so for the same n both sides get equal values in equal order.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1e6, 1e6);
    std::vector<double> out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double d = dist(rng);
        // The cast drops the fraction, so only a whole number compares equal: 42.0 becomes 42.5
        // and -3.0 becomes -2.5. Values stay within about a million, so the cast cannot overflow
        // and the added half is exact.
        if (d == static_cast<double>(static_cast<int64_t>(d))) d += 0.5;
        out.push_back(d);
    }
    return out;
}

// n * (n - 1) / 2: the sum of the values 0 .. n-1 that the lookups read.
double ExpectedSum(int n) { return static_cast<double>(n) * (n - 1) / 2.0; }

// Nanosecond totals of the three timed phases, in the order they run, summed over all iterations
// of one benchmark.
struct Phases {
    double a = 0, b = 0, c = 0;
};

void Report(benchmark::State& state, const Phases& p, int n, const char* an, const char* bn, const char* cn) {
    // Turns the totals into a cost per element. With 10 iterations of n = 1000, a phase total of
    // 500000 ns is divided by 10000 and reported as 50 ns. Call this after the loop, when the
    // iteration count is complete.
    const double per = static_cast<double>(state.iterations()) * n;
    state.counters[an] = p.a / per;
    state.counters[bn] = p.b / per;
    state.counters[cn] = p.c / per;
    // Each element passes through all three phases, so it counts as three items.
    state.SetItemsProcessed(state.iterations() * 3 * static_cast<int64_t>(n));
}

// ---------------------------------------------------------------------------
// Maps

void BM_Twl_Map(benchmark::State& state) {
    Init();
    const bool strings = state.range(0) == 0;
    const int n = static_cast<int>(state.range(1));
    const int32_t buckets = static_cast<int32_t>(state.range(2));
    // Keys are built before the loop, so making their text is in no timing.
    std::vector<RValue> keys(static_cast<size_t>(n));
    const std::vector<double> reals = RandomReals(n, 7);
    for (int i = 0; i < n; ++i) {
        if (strings)
            RValue_InitString(&keys[static_cast<size_t>(i)], KeyText(i).c_str());
        else
            keys[static_cast<size_t>(i)].InitReal(reals[static_cast<size_t>(i)]);
    }
    Phases p;
    for (auto _ : state) {
        // Made before t0, so set_ns covers the insertions and any growth they cause, but not the
        // constructor.
        CDS_Map* map = buckets > 0 ? new CDS_Map(buckets) : new CDS_Map();
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) map->Set(keys[static_cast<size_t>(i)], RValue(static_cast<double>(i)), nullptr);
        const auto t1 = Clock::now();
        double sum = 0;
        // The result is used without a null check because every key was set just above. The sum
        // check also relies on distinct keys: a repeated key would give the later value twice.
        for (int i = 0; i < n; ++i) sum += map->Find(keys[static_cast<size_t>(i)])->value.real;
        const auto t2 = Clock::now();
        for (int i = 0; i < n; ++i) map->Delete(keys[static_cast<size_t>(i)]);
        const auto t3 = Clock::now();
        // Exact comparison works because all partial sums are whole numbers far below 2^53; for n
        // = 100000 the total is 4999950000. SkipWithError does not leave the loop, so the delete
        // below still runs.
        if (sum != ExpectedSum(n) || !map->Empty()) state.SkipWithError("wrong map contents");
        delete map;
        p.a += Nanos(t0, t1);
        p.b += Nanos(t1, t2);
        p.c += Nanos(t2, t3);
    }
    Report(state, p, n, "set_ns", "get_ns", "del_ns");
}

// Registers the ds_ family once; the id of a builtin (the program stops when
// it is missing).
int BuiltinId(const char* name) {
    // Runs on the first lookup only. The function table is emptied before the ds_ functions go in,
    // so clearing it again later would leave these names unregistered.
    static const bool registered = [] {
        Init();
        Function_FreeAll();
        InitDSFunctions();
        return true;
    }();
    (void)registered;
    int id = -1;
    if (!Function_Find(name, &id)) {
        std::fprintf(stderr, "no builtin %s\n", name);
        std::abort();
    }
    return id;
}

// Copies the argument pointers into a plain array and passes the count along. The array has three
// slots, enough for ds_map_set with map, key and value; a call with more arguments needs a larger
// array. The RValues stay owned by the caller.
RValue* CallBuiltin(RValue* result, int id, std::initializer_list<RValue*> args) {
    RValue* argv[3] = {nullptr, nullptr, nullptr};
    int argc = 0;
    for (RValue* a : args) argv[argc++] = a;
    return Function_CallBuiltin(nullptr, nullptr, result, argc, id, argv);
}

void BM_Twl_MapBuiltins(benchmark::State& state) {
    // The ids are looked up once, outside the loop, so the search by name is not measured. The
    // first lookup also initialises memory, which has to come before the key strings below.
    const int create = BuiltinId("ds_map_create");
    const int set = BuiltinId("ds_map_set");
    const int find = BuiltinId("ds_map_find_value");
    const int del = BuiltinId("ds_map_delete");
    const int destroy = BuiltinId("ds_map_destroy");
    const bool strings = state.range(0) == 0;
    const int n = static_cast<int>(state.range(1));
    std::vector<RValue> keys(static_cast<size_t>(n));
    // The builtins take pointers to RValues, so the values are prepared here too, and the timed
    // loop only passes addresses.
    std::vector<RValue> values(static_cast<size_t>(n));
    const std::vector<double> reals = RandomReals(n, 7);
    for (int i = 0; i < n; ++i) {
        if (strings)
            RValue_InitString(&keys[static_cast<size_t>(i)], KeyText(i).c_str());
        else
            keys[static_cast<size_t>(i)].InitReal(reals[static_cast<size_t>(i)]);
        values[static_cast<size_t>(i)].InitReal(i);
    }
    Phases p;
    RValue result;
    for (auto _ : state) {
        RValue map;
        // The builtin writes the new map's handle into this value, which every later call passes
        // as its first argument.
        CallBuiltin(&map, create, {});
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i)
            CallBuiltin(&result, set, {&map, &keys[static_cast<size_t>(i)], &values[static_cast<size_t>(i)]});
        const auto t1 = Clock::now();
        double sum = 0;
        // Reads the number through the pointer the call returns.
        for (int i = 0; i < n; ++i) sum += CallBuiltin(&result, find, {&map, &keys[static_cast<size_t>(i)]})->real;
        const auto t2 = Clock::now();
        for (int i = 0; i < n; ++i) CallBuiltin(&result, del, {&map, &keys[static_cast<size_t>(i)]});
        const auto t3 = Clock::now();
        // The handle is turned back into the container to check that the deletes emptied it. This
        // must happen before ds_map_destroy.
        if (sum != ExpectedSum(n) || !DsMap_Get(static_cast<int32_t>(map.real))->Empty())
            state.SkipWithError("wrong map contents");
        CallBuiltin(&result, destroy, {&map});
        p.a += Nanos(t0, t1);
        p.b += Nanos(t1, t2);
        p.c += Nanos(t2, t3);
    }
    Report(state, p, n, "set_ns", "get_ns", "del_ns");
}

// The loops run inside Lua, so each phase costs one call from C++ instead of one per element. Lua
// indexes from 1, so map_set stores i - 1 to give the same values 0 to n - 1 as the C++ side.
const char* const kLuaChunk = R"(
function map_set(t, keys, n) for i = 1, n do t[keys[i]] = i - 1 end end
function map_get(t, keys, n) local s = 0 for i = 1, n do s = s + t[keys[i]] end return s end
function map_del(t, keys, n) for i = 1, n do t[keys[i]] = nil end end
function list_add(t, values, n) for i = 1, n do t[#t + 1] = values[i] end end
function list_get(t, n) local s = 0 for i = 1, n do s = s + t[i] end return s end
function list_sort(t) table.sort(t) end
)";

// Calls a chunk function with the values at the given registry references
// (or n as an integer for ref -1), pushing t first; returns the number result.
double CallLua(lua_State* L, const char* fn, std::initializer_list<int> refs, int n) {
    // lua_pcall expects the function below its arguments, so it is pushed first.
    lua_getglobal(L, fn);
    int argc = 0;
    for (int ref : refs) {
        // luaL_ref gives positive references for tables, which leaves negative numbers free as the
        // marker for n. {tRef, keysRef, -1} with n = 1000 calls fn(t, keys, 1000).
        if (ref < 0)
            lua_pushinteger(L, n);
        else
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        ++argc;
    }
    // Asks for exactly one result, so a function that returns nothing leaves a nil, read as 0.0
    // below.
    if (lua_pcall(L, argc, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    const double r = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
    // Restores the stack height, so repeated calls do not make it grow.
    lua_pop(L, 1);
    return r;
}

void BM_Lua_Map(benchmark::State& state) {
    const bool strings = state.range(0) == 0;
    const int n = static_cast<int>(state.range(1));
    lua_State* L = Bench_NewLua(kLuaChunk);
    const std::vector<double> reals = RandomReals(n, 7);
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        if (strings)
            lua_pushstring(L, KeyText(i).c_str());
        else
            lua_pushnumber(L, reals[static_cast<size_t>(i)]);
        // Pops the key and stores it in the table beneath, shifted to Lua's 1-based positions.
        lua_rawseti(L, -2, i + 1);
    }
    // Pops the table and keeps it in the registry, which protects it from collection and leaves
    // the stack clear.
    const int keysRef = luaL_ref(L, LUA_REGISTRYINDEX);
    Phases p;
    for (auto _ : state) {
        // Starts without reserved space, so the table's growth is part of set_ns.
        lua_newtable(L);
        const int tRef = luaL_ref(L, LUA_REGISTRYINDEX);
        const auto t0 = Clock::now();
        CallLua(L, "map_set", {tRef, keysRef, -1}, n);
        const auto t1 = Clock::now();
        const double sum = CallLua(L, "map_get", {tRef, keysRef, -1}, n);
        const auto t2 = Clock::now();
        CallLua(L, "map_del", {tRef, keysRef, -1}, n);
        const auto t3 = Clock::now();
        if (sum != ExpectedSum(n)) state.SkipWithError("wrong table contents");
        // Without this the registry would keep every iteration's table alive. The memory is freed
        // when the collector reaches it, not here.
        luaL_unref(L, LUA_REGISTRYINDEX, tRef);
        p.a += Nanos(t0, t1);
        p.b += Nanos(t1, t2);
        p.c += Nanos(t2, t3);
    }
    Report(state, p, n, "set_ns", "get_ns", "del_ns");
    lua_close(L);
}

// ---------------------------------------------------------------------------
// Lists

bool SortedAscending(const std::vector<double>& v) {
    // Starting at 1 makes empty and one-element lists count as sorted. Equal neighbours pass.
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] > v[i]) return false;
    return true;
}

void BM_Twl_List(benchmark::State& state) {
    Init();
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> reals = RandomReals(n, 11);
    double expected = 0;
    // Floating-point sums depend on order. The reads must add the values in this same order, and
    // so before the sort, for the exact comparison to hold.
    for (double d : reals) expected += d;
    Phases p;
    for (auto _ : state) {
        CDS_List* list = new CDS_List();
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) list->Add(RValue(reals[static_cast<size_t>(i)]));
        const auto t1 = Clock::now();
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += list->GetItem(i)->real;
        const auto t2 = Clock::now();
        list->Sort(true);
        const auto t3 = Clock::now();
        bool sorted = true;
        // Stops at the first pair out of order.
        for (int i = 1; i < n && sorted; ++i) sorted = list->items[i - 1].real <= list->items[i].real;
        if (sum != expected || !sorted) state.SkipWithError("wrong list contents");
        delete list;
        p.a += Nanos(t0, t1);
        p.b += Nanos(t1, t2);
        p.c += Nanos(t2, t3);
    }
    Report(state, p, n, "add_ns", "get_ns", "sort_ns");
}

void BM_Lua_List(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    lua_State* L = Bench_NewLua(kLuaChunk);
    const std::vector<double> reals = RandomReals(n, 11);
    double expected = 0;
    for (double d : reals) expected += d;
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        lua_pushnumber(L, reals[static_cast<size_t>(i)]);
        lua_rawseti(L, -2, i + 1);
    }
    const int valuesRef = luaL_ref(L, LUA_REGISTRYINDEX);
    Phases p;
    for (auto _ : state) {
        lua_newtable(L);
        const int tRef = luaL_ref(L, LUA_REGISTRYINDEX);
        const auto t0 = Clock::now();
        CallLua(L, "list_add", {tRef, valuesRef, -1}, n);
        const auto t1 = Clock::now();
        // list_get takes only the table and n. Its sum starts at 0 and adds in append order,
        // matching expected exactly.
        const double sum = CallLua(L, "list_get", {tRef, -1}, n);
        const auto t2 = Clock::now();
        CallLua(L, "list_sort", {tRef}, n);
        const auto t3 = Clock::now();
        lua_rawgeti(L, LUA_REGISTRYINDEX, tRef);
        // The sorted values are copied out after t3, so the copy is in no phase counter, though it
        // does count in the benchmark's own time.
        std::vector<double> check(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            lua_rawgeti(L, -1, i + 1);
            check[static_cast<size_t>(i)] = lua_tonumber(L, -1);
            // Pops the value so that the table is back on top for the next read.
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        if (sum != expected || !SortedAscending(check)) state.SkipWithError("wrong table contents");
        luaL_unref(L, LUA_REGISTRYINDEX, tRef);
        p.a += Nanos(t0, t1);
        p.b += Nanos(t1, t2);
        p.c += Nanos(t2, t3);
    }
    Report(state, p, n, "add_ns", "get_ns", "sort_ns");
    lua_close(L);
}

}  // namespace

// keys (0 strings, 1 reals), n, buckets (0 = default 256).
BENCHMARK(BM_Twl_Map)
    ->Args({0, 1000, 0})
    ->Args({1, 1000, 0})
    ->Args({0, 100000, 0})
    ->Args({1, 100000, 0})
    ->Args({0, 100000, 131072})
    ->Args({1, 100000, 131072})
    ->Unit(benchmark::kMicrosecond);
// No bucket argument here, because ds_map_create is called with no arguments.
BENCHMARK(BM_Twl_MapBuiltins)->Args({0, 1000})->Args({1, 1000})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_Map)
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Args({0, 100000})
    ->Args({1, 100000})
    ->Unit(benchmark::kMicrosecond);
// Both list benchmarks use the same n, so their counters can be compared directly.
BENCHMARK(BM_Twl_List)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_List)->Arg(100000)->Unit(benchmark::kMicrosecond);
