// The array builtins on 100,000 numbers, called by id through the builtin
// registry as compiled code calls them, beside the same work in an embedded
// Lua 5.4 in the same run.
//   BM_Twl_Sort/<k>        `array_sort(a, true)` (k = 0), `array_sort(a,
//   BM_Lua_Sort/<k>        false)` (k = 1) and with a comparison function
//   BM_StdSort/<k>         (k = 2: a builtin returning a - b, passed by its
//                          id); Lua: table.sort(t), with `>` and with
//                          function(a, b) return a < b end; C++: std::sort of
//                          the doubles with < (k = 0) and > (k = 1).
//   BM_Twl_Unique/<d>      `array_unique(a)` into a new array, the values
//   BM_Lua_Unique/<d>      drawn at random from d numbers (1,000 and
//                          100,000; the counter distinct says how many
//                          occur); Lua: a seen-table loop appending first
//                          occurrences to a new table.
// The sorts take values drawn from 100,000 numbers (some repeat); the input
// is refilled with the same numbers outside the timing before each sort.
// Results are checked (sorted order; the distinct count and first-occurrence
// order). Our new arrays are freed inside the timing (Lua's collector runs
// inside its timing too). items/s is per element.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <random>
#include <unordered_set>
#include <vector>

#include "BenchArrays.h"
#include "BenchLua.h"
#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/MemoryManager.h"
#include "functions/Function/Function_Math.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"

namespace {

constexpr int kCount = 100000;

// The comparison function of the sorts with one: a - b.
void F_BenchCompare(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, argc >= 2 ? args[0].real - args[1].real : 0.0);
}

// Registers the family (and the comparison function) once; the id of a
// builtin, -1 when it is missing.
int BuiltinId(const char* name) {
    static const bool registered = [] {
        MemoryManager::Init();
        Function_FreeAll();
        InitMathFunctions();
        Function_Add("bench_compare", F_BenchCompare, 2, 0);
        return true;
    }();
    (void)registered;
    int id = -1;
    return Function_Find(name, &id) ? id : -1;
}

// kCount numbers drawn from `distinct` values k + 0.25 (a fixed seed).
std::vector<double> Numbers(int distinct) {
    std::mt19937 gen(20261214);
    std::uniform_int_distribution<int> pick(0, distinct - 1);
    std::vector<double> numbers(kCount);
    for (double& x : numbers) x = pick(gen) + 0.25;
    return numbers;
}

// First occurrences, in order.
std::vector<double> ReferenceUnique(const std::vector<double>& numbers) {
    std::unordered_set<double> seen;
    std::vector<double> out;
    for (double x : numbers)
        if (seen.insert(x).second) out.push_back(x);
    return out;
}

void Fill(RefDynamicArrayOfRValue* array, const std::vector<double>& numbers) {
    for (int i = 0; i < kCount; ++i) array->items[i].InitReal(numbers[static_cast<size_t>(i)]);
}

bool SortedAs(const RefDynamicArrayOfRValue* array, std::vector<double> numbers, bool descending) {
    if (descending)
        std::sort(numbers.begin(), numbers.end(), std::greater<double>());
    else
        std::sort(numbers.begin(), numbers.end());
    if (array->length != kCount) return false;
    for (int i = 0; i < kCount; ++i)
        if (array->items[i].Kind() != VALUE_NUMBER || array->items[i].real != numbers[static_cast<size_t>(i)])
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Lua.

const char* const kLuaChunk = R"(
local sort = table.sort
function fill(t, src)
  for i = 1, #src do t[i] = src[i] end
end
function sort_up(t) sort(t) end
function sort_down(t) sort(t, function(a, b) return a > b end) end
function sort_by(t) sort(t, function(a, b) return a < b end) end
function sorted(t, down)
  for i = 2, #t do
    if (down and t[i - 1] < t[i]) or (not down and t[i - 1] > t[i]) then return false end
  end
  return true
end
function unique(t)
  local seen, out, n = {}, {}, 0
  for i = 1, #t do
    local v = t[i]
    if not seen[v] then
      seen[v] = true
      n = n + 1
      out[n] = v
    end
  end
  return out
end
)";

lua_State* NewLua() { return Bench_NewLua(kLuaChunk); }

// A registry reference to a new table of the numbers.
int LuaTable(lua_State* L, const std::vector<double>& numbers) {
    lua_createtable(L, static_cast<int>(numbers.size()), 0);
    for (size_t i = 0; i < numbers.size(); ++i) {
        lua_pushnumber(L, numbers[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Calls global fn with the registry entries refs; leaves results on the stack.
void CallLua(lua_State* L, const char* fn, std::initializer_list<int> refs, int results) {
    lua_getglobal(L, fn);
    for (int ref : refs) lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, static_cast<int>(refs.size()), results, 0) != LUA_OK) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
}

// ---------------------------------------------------------------------------
// array_sort.

void BM_Twl_Sort(benchmark::State& state) {
    const int id = BuiltinId("array_sort");
    const int compareId = BuiltinId("bench_compare");
    if (id < 0 || compareId < 0) return state.SkipWithError("array_sort is not registered");
    const int k = static_cast<int>(state.range(0));
    const std::vector<double> numbers = Numbers(kCount);
    RValue args[2];
    args[0].kind = VALUE_ARRAY;
    args[0].arr = Array_Create(kCount);
    if (k == 2) {
        args[1] = RValue(static_cast<double>(compareId));
    } else {
        args[1].kind = VALUE_BOOL;
        args[1].real = k == 0 ? 1.0 : 0.0;
    }
    RValue* pointers[2] = {&args[0], &args[1]};
    RValue result;
    RefDynamicArrayOfRValue* array = args[0].arr;
    Fill(array, numbers);
    Function_CallBuiltin(nullptr, nullptr, &result, 2, id, pointers);
    if (args[0].arr != array || !SortedAs(array, numbers, k == 1))
        return state.SkipWithError("array_sort did not sort the array in place");
    for (auto _ : state) {
        state.PauseTiming();
        Fill(array, numbers);
        state.ResumeTiming();
        Function_CallBuiltin(nullptr, nullptr, &result, 2, id, pointers);
    }
    if (!SortedAs(array, numbers, k == 1)) state.SkipWithError("array_sort left the array unsorted");
    state.SetItemsProcessed(state.iterations() * kCount);
    RValue_Destroy(&args[0]);
    args[0].kind = VALUE_UNDEFINED;
    delete array;  // not registered with a running collector: freed here
}

void BM_StdSort(benchmark::State& state) {
    const bool descending = state.range(0) == 1;
    const std::vector<double> numbers = Numbers(kCount);
    std::vector<double> v;
    for (auto _ : state) {
        state.PauseTiming();
        v = numbers;
        state.ResumeTiming();
        if (descending)
            std::sort(v.begin(), v.end(), std::greater<double>());
        else
            std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    if (!std::is_sorted(v.begin(), v.end(), [descending](double a, double b) { return descending ? a > b : a < b; }))
        state.SkipWithError("not sorted");
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Lua_Sort(benchmark::State& state) {
    static const char* const kSorts[] = {"sort_up", "sort_down", "sort_by"};
    const int k = static_cast<int>(state.range(0));
    lua_State* L = NewLua();
    const std::vector<double> numbers = Numbers(kCount);
    const int source = LuaTable(L, numbers);
    const int table = LuaTable(L, numbers);
    for (auto _ : state) {
        state.PauseTiming();
        CallLua(L, "fill", {table, source}, 0);
        state.ResumeTiming();
        CallLua(L, kSorts[k], {table}, 0);
    }
    lua_getglobal(L, "sorted");
    lua_rawgeti(L, LUA_REGISTRYINDEX, table);
    lua_pushboolean(L, k == 1);
    if (lua_pcall(L, 2, 1, 0) != LUA_OK || !lua_toboolean(L, -1)) state.SkipWithError("not sorted");
    state.SetItemsProcessed(state.iterations() * kCount);
    lua_close(L);
}

// ---------------------------------------------------------------------------
// array_unique.

void BM_Twl_Unique(benchmark::State& state) {
    const int id = BuiltinId("array_unique");
    if (id < 0) return state.SkipWithError("array_unique is not registered");
    const std::vector<double> numbers = Numbers(static_cast<int>(state.range(0)));
    const std::vector<double> expected = ReferenceUnique(numbers);
    RValue arg;
    arg.kind = VALUE_ARRAY;
    arg.arr = Array_Create(kCount);
    RefDynamicArrayOfRValue* input = arg.arr;
    Fill(input, numbers);
    RValue* pointers[1] = {&arg};
    RValue result;
    auto drop = [&result] { Bench_DropArrayResult(&result); };
    Function_CallBuiltin(nullptr, nullptr, &result, 1, id, pointers);
    bool right = result.Kind() == VALUE_ARRAY && result.arr != nullptr &&
                 result.arr->length == static_cast<int32_t>(expected.size());
    for (size_t i = 0; right && i < expected.size(); ++i) right = result.arr->items[i].real == expected[i];
    if (!right) {
        drop();
        state.SkipWithError("array_unique gave a wrong array");
    } else {
        drop();
        for (auto _ : state) {
            Function_CallBuiltin(nullptr, nullptr, &result, 1, id, pointers);
            if (result.Kind() != VALUE_ARRAY || result.arr->length != static_cast<int32_t>(expected.size()))
                state.SkipWithError("wrong distinct count");
            drop();
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
    state.counters["distinct"] = static_cast<double>(expected.size());
    RValue_Destroy(&arg);
    arg.kind = VALUE_UNDEFINED;
    delete input;
}

void BM_Lua_Unique(benchmark::State& state) {
    lua_State* L = NewLua();
    const std::vector<double> numbers = Numbers(static_cast<int>(state.range(0)));
    const auto expected = static_cast<lua_Integer>(ReferenceUnique(numbers).size());
    const int table = LuaTable(L, numbers);
    for (auto _ : state) {
        CallLua(L, "unique", {table}, 1);
        if (luaL_len(L, -1) != expected) state.SkipWithError("wrong distinct count");
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
    state.counters["distinct"] = static_cast<double>(expected);
    lua_close(L);
}

}  // namespace

BENCHMARK(BM_Twl_Sort)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Sort)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSort)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Twl_Unique)->Arg(1000)->Arg(kCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Unique)->Arg(1000)->Arg(kCount)->Unit(benchmark::kMillisecond);
