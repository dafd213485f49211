// The string builtins game code calls most, called by id through the builtin
// registry as compiled code calls them, beside the same work in an embedded
// Lua 5.4 in the same run.
//   BM_Twl_StringOfNumber/<k>    `string(x)` for 1,000 numbers, summing the
//   BM_Lua_ToString/<k>          text lengths; Lua: tostring(x), and
//   BM_Lua_Format/<k>            string.format("%d"/"%.2f") (the same text as
//                                ours). k = 0: whole numbers, 1: fractions.
//   BM_Twl_ReplaceAll/<k>        `string_replace_all` on 1 MB of text;
//   BM_Lua_Gsub/<k>              Lua: string.gsub with a plain search text.
//   BM_Twl_Split/<k>             `string_split` of 1 MB of text into a new
//   BM_Lua_Split/<k>             array; Lua: string.find (plain) and
//                                string.sub into a table.
// Texts (k): 0 ASCII words, "fox" -> "wolf" / split at " "; 1 the same
// text, " " -> "_" / split at "\n"; 2 Cyrillic words (2-byte characters),
// "кот" -> "пёс" / split at " ". Every measured result is checked against a
// reference made here first. Our arrays are freed inside the timing (Lua's
// collector runs inside its timing too). bytes/s is per byte of input text;
// items/s per converted number; allocs counts our memory-manager allocations
// per call (per number for `string`).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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

// A lower bound, not the exact size: MakeText stops at the first whole word that reaches it, so
// byte rates are worked out from text.size() and not from this constant.
constexpr size_t kTextBytes = 1 << 20;
constexpr int kNumberCount = 1000;

// ---------------------------------------------------------------------------
// The registry and the inputs.

// Registers the family once; the id of a builtin, -1 when it is missing.
int BuiltinId(const char* name) {
    // The static initialiser runs on the first call only, so every benchmark of the process shares
    // one registration. The memory manager comes first, then the registry is emptied and filled
    // again with the family.
    static const bool registered = [] {
        MemoryManager::Init();
        Function_FreeAll();
        InitMathFunctions();
        return true;
    }();
    (void)registered;
    // The id counts only when Function_Find reports success; callers test for a negative id and
    // skip the benchmark instead of calling a builtin that is not there.
    int id = -1;
    return Function_Find(name, &id) ? id : -1;
}

// One row of inputs, chosen by the benchmark argument k. The pointers refer to string literals, so
// nothing here is owned or freed. wordCount must not exceed the length of words, since MakeText
// indexes by a remainder of it, and search and delimiter must not be empty, or the reference loops
// would never advance.
struct TextCase {
    const char* const* words;
    int wordCount;
    const char* search;
    const char* replacement;
    const char* delimiter;
};

const char* const kAsciiWords[] = {"the",   "quick", "brown", "fox",  "jumps", "over",   "lazy",
                                   "dog",   "and",   "runs",  "away", "into",  "forest", "while",
                                   "birds", "sing",  "a",     "song", "of",    "summer"};
const char* const kCyrillicWords[] = {"кот",   "сидит", "на",  "окне", "и",     "смотрит", "во",
                                      "двор",  "где",   "пёс", "спит", "у",     "старой",  "будки",
                                      "ветер", "тихо",  "гонит", "листья", "по", "дорожке"};

// Lua's gsub reads its search text as a pattern and % in the replacement as an escape. These
// strings hold no such characters, which is what makes the Lua result comparable with a plain
// replace; a new row has to keep to that.
const TextCase kCases[] = {
    {kAsciiWords, 20, "fox", "wolf", " "},
    {kAsciiWords, 20, " ", "_", "\n"},
    {kCyrillicWords, 20, "кот", "пёс", " "},
};

// About kTextBytes of words drawn by a fixed generator, blank separated, a
// line break after about 60 bytes; whole words only.
std::string MakeText(const TextCase& c) {
    std::string text;
    // The last pass starts below kTextBytes and adds one word and one separator, 15 bytes at most
    // with these lists, so the spare 64 bytes spare the string a reallocation.
    text.reserve(kTextBytes + 64);
    uint32_t state = 12345;
    size_t lineStart = 0;
    while (text.size() < kTextBytes) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence, and with it the text, is the
        // same in every run.
        state = state * 1664525u + 1013904223u;
        // The upper 16 bits are used because the low bits of such a generator repeat after short
        // periods. The first state is 87628868, shifted down 1337, and 1337 % 20 = 17, so the
        // ASCII text starts with "song".
        text += c.words[(state >> 16) % static_cast<uint32_t>(c.wordCount)];
        // The length is counted in bytes, so a Cyrillic line holds about half as many characters
        // as an ASCII one. The break takes the place of the blank: split at " ", the last word of
        // a line and the first of the next stay in one piece.
        if (text.size() - lineStart >= 60) {
            text += '\n';
            lineStart = text.size();
        } else {
            text += ' ';
        }
    }
    return text;
}

// The first call makes the texts of all cases, and benchmarks call it ahead of their timed loop.
// The vector does not change afterwards, so the returned reference stays valid for the rest of the
// process.
const std::string& Text(int k) {
    static std::vector<std::string> texts;
    if (texts.empty())
        for (const TextCase& c : kCases) texts.push_back(MakeText(c));
    return texts[static_cast<size_t>(k)];
}

// Replaces from left to right without overlap. The search goes on behind each match in the source
// text, so inserted text is never searched again; with no match the final append copies the whole
// input.
std::string ReferenceReplace(const std::string& text, const std::string& search, const std::string& repl) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(search, from)) != std::string::npos; from = at + search.size())
        out.append(text, from, at - from).append(repl);
    return out.append(text, from, std::string::npos);
}

// n delimiters give n + 1 pieces, empty ones included: "a b " split at " " gives "a", "b" and "".
// The builtin and the Lua function are held to this count.
std::vector<std::string> ReferenceSplit(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t at; (at = text.find(delimiter, from)) != std::string::npos; from = at + delimiter.size())
        pieces.push_back(text.substr(from, at - from));
    pieces.push_back(text.substr(from));
    return pieces;
}

// Whole numbers (k = 0) or fractions (k = 1), of both signs.
std::vector<double> Numbers(int k) {
    std::vector<double> numbers;
    for (int i = 0; i < kNumberCount; ++i) {
        // Even i are positive and odd i negative: i = 1 gives -7919, and for k = 1 that becomes
        // -123.734375 + 0.03125 = -123.703125. Division by 64 is exact in binary, so no rounding
        // creeps in before the text is made. A few values of the second set still come out whole:
        // i = 34 gives 4207.
        const double whole = (i % 2 == 0 ? 1.0 : -1.0) * (i * 7919.0);
        numbers.push_back(k == 0 ? whole : whole / 64.0 + 0.03125);
    }
    return numbers;
}

// The text `string` gives a number of these sets.
std::string ReferenceNumberText(double x) {
    char buf[64];
    // A value that survives the trip through int64_t is whole and is printed without decimals;
    // others get two, so -123.703125 becomes "-123.70". The cast needs a value within int64_t's
    // range, which these sets, below 8 million in size, keep to.
    if (x == static_cast<double>(static_cast<int64_t>(x)))
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(x));
    else
        std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
}

// The text is handed over as a C string, so it must not contain a zero byte.
RValue StringValue(const std::string& s) {
    RValue v;
    RValue_InitString(&v, s.c_str());
    return v;
}

std::string TextOf(const RValue& v) {
    // A result of the wrong kind, or one without text, becomes a marker that matches no reference,
    // so the check fails with a readable message instead of reading through a null pointer.
    if (v.Kind() != VALUE_STRING || v.str == nullptr || v.str->text == nullptr) return "<not a string>";
    return std::string(v.str->text, static_cast<size_t>(v.str->Length()));
}

// Memory-manager allocations per call (per number for `string`), over the
// measured loop.
void SetAllocationCounter(benchmark::State& state, int64_t before, int64_t callsPerIteration) {
    // before has to be read after the checked pass, directly ahead of the timed loop, or the
    // allocations of the check would be counted too. With no iterations run the counter is left
    // out, as there is nothing to divide by.
    const int64_t calls = static_cast<int64_t>(state.iterations()) * callsPerIteration;
    if (calls > 0)
        state.counters["allocs"] =
            static_cast<double>(MemoryManager::AllocationCount() - before) / static_cast<double>(calls);
}

// ---------------------------------------------------------------------------
// Lua.

const char* const kLuaChunk = R"(
local tostring, format, gsub, find, sub = tostring, string.format, string.gsub, string.find, string.sub
local floor = math.floor
function to_string(t)
  local n = 0
  for i = 1, #t do n = n + #tostring(t[i]) end
  return n
end
function to_format(t)
  local n = 0
  for i = 1, #t do
    local x = t[i]
    if x == floor(x) then n = n + #format("%d", x) else n = n + #format("%.2f", x) end
  end
  return n
end
function replace_all(s, search, repl)
  local r = gsub(s, search, repl)
  return #r
end
function split(s, d)
  local t, n, i, m = {}, 0, 1, #d
  while true do
    local j = find(s, d, i, true)
    if not j then break end
    n = n + 1
    t[n] = sub(s, i, j - 1)
    i = j + m
  end
  n = n + 1
  t[n] = sub(s, i)
  return #t
end
)";

// A fresh state for each benchmark, which its caller closes. The chunk's functions are globals so
// that CallLua finds them by name, and each returns a length or count, so no large result has to
// cross into C++.
lua_State* NewLua() { return Bench_NewLua(kLuaChunk); }

// Calls global fn with the arguments pushed by push; its integer result.
template <typename Push>
int64_t CallLua(lua_State* L, const char* fn, int argc, Push push) {
    // The function must lie below its arguments, so it is pushed first; push then has to leave
    // exactly argc values on top.
    lua_getglobal(L, fn);
    push();
    if (lua_pcall(L, argc, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    // Read before the pop. The pop brings the stack back to its height before the call; without it
    // the stack would grow by one slot an iteration.
    const int64_t n = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return n;
}

// ---------------------------------------------------------------------------
// string() of numbers.

void BM_Twl_StringOfNumber(benchmark::State& state) {
    const int id = BuiltinId("string");
    if (id < 0) return state.SkipWithError("string is not registered");
    const std::vector<double> numbers = Numbers(static_cast<int>(state.range(0)));
    // The arguments are converted once, outside the timing, so the loop measures the builtin and
    // not the making of its inputs.
    std::vector<RValue> args(numbers.begin(), numbers.end());
    int64_t expected = 0;
    for (double x : numbers) expected += static_cast<int64_t>(ReferenceNumberText(x).size());
    RValue result;
    // One checked pass: every text as the reference gives it.
    for (RValue& a : args) {
        RValue* p = &a;
        // The builtin takes an array of argument pointers; with one argument the address of p
        // serves as that array.
        Function_CallBuiltin(nullptr, nullptr, &result, 1, id, &p);
        if (TextOf(result) != ReferenceNumberText(a.real)) {
            const std::string wrong = "string(" + ReferenceNumberText(a.real) + ") gave " + TextOf(result);
            return state.SkipWithError(wrong.c_str());
        }
    }
    const int64_t allocsBefore = MemoryManager::AllocationCount();
    for (auto _ : state) {
        int64_t total = 0;
        for (RValue& a : args) {
            RValue* p = &a;
            Function_CallBuiltin(nullptr, nullptr, &result, 1, id, &p);
            total += result.str->Length();
        }
        // Comparing the summed length costs far less than comparing 1,000 texts, and it still uses
        // every result, after the pass above has checked the texts themselves.
        if (total != expected) state.SkipWithError("wrong total length");
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kNumberCount);
    SetAllocationCounter(state, allocsBefore, kNumberCount);
}

// checkText is off for tostring: lua_pushnumber stores floats, and Lua 5.4 writes the float 7919
// as "7919.0", so its lengths differ from the reference.
void RunLuaNumbers(benchmark::State& state, const char* fn, bool checkText) {
    lua_State* L = NewLua();
    const std::vector<double> numbers = Numbers(static_cast<int>(state.range(0)));
    lua_createtable(L, kNumberCount, 0);
    for (int i = 0; i < kNumberCount; ++i) {
        lua_pushnumber(L, numbers[static_cast<size_t>(i)]);
        // Lua arrays start at 1. The value is popped by the store, which leaves the table on top
        // for the next round.
        lua_rawseti(L, -2, i + 1);
    }
    // Pops the table and anchors it in the registry, so the collector keeps it and each call can
    // fetch the same table again.
    const int table = luaL_ref(L, LUA_REGISTRYINDEX);
    int64_t expected = 0;
    for (double x : numbers) expected += static_cast<int64_t>(ReferenceNumberText(x).size());
    auto push = [&] { lua_rawgeti(L, LUA_REGISTRYINDEX, table); };
    for (auto _ : state) {
        const int64_t total = CallLua(L, fn, 1, push);
        if (checkText && total != expected) state.SkipWithError("wrong total length");
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kNumberCount);
    lua_close(L);
}

void BM_Lua_ToString(benchmark::State& state) { RunLuaNumbers(state, "to_string", false); }
void BM_Lua_Format(benchmark::State& state) { RunLuaNumbers(state, "to_format", true); }

// ---------------------------------------------------------------------------
// string_replace_all on 1 MB.

void BM_Twl_ReplaceAll(benchmark::State& state) {
    const int id = BuiltinId("string_replace_all");
    if (id < 0) return state.SkipWithError("string_replace_all is not registered");
    const TextCase& c = kCases[state.range(0)];
    const std::string& text = Text(static_cast<int>(state.range(0)));
    const std::string expected = ReferenceReplace(text, c.search, c.replacement);
    RValue args[3] = {StringValue(text), StringValue(c.search), StringValue(c.replacement)};
    RValue* pointers[3] = {&args[0], &args[1], &args[2]};
    RValue result;
    // This call outside the timing compares the whole text; the loop checks only kind and length,
    // so the comparison of 1 MB does not enter the figure.
    Function_CallBuiltin(nullptr, nullptr, &result, 3, id, pointers);
    if (TextOf(result) != expected) return state.SkipWithError("string_replace_all gave a wrong text");
    const int64_t allocsBefore = MemoryManager::AllocationCount();
    for (auto _ : state) {
        Function_CallBuiltin(nullptr, nullptr, &result, 3, id, pointers);
        if (result.Kind() != VALUE_STRING || result.str->Length() != static_cast<int32_t>(expected.size()))
            state.SkipWithError("wrong length");
        benchmark::DoNotOptimize(result.str);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    SetAllocationCounter(state, allocsBefore, 1);
}

void BM_Lua_Gsub(benchmark::State& state) {
    lua_State* L = NewLua();
    const TextCase& c = kCases[state.range(0)];
    const std::string& text = Text(static_cast<int>(state.range(0)));
    const int64_t expected = static_cast<int64_t>(ReferenceReplace(text, c.search, c.replacement).size());
    // The text becomes a Lua string once; each call passes that string.
    lua_pushlstring(L, text.data(), text.size());
    const int textRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // The order follows the parameters of replace_all: text, search, replacement.
    auto push = [&] {
        lua_rawgeti(L, LUA_REGISTRYINDEX, textRef);
        lua_pushstring(L, c.search);
        lua_pushstring(L, c.replacement);
    };
    if (CallLua(L, "replace_all", 3, push) != expected) return state.SkipWithError("gsub gave a wrong length");
    for (auto _ : state) {
        if (CallLua(L, "replace_all", 3, push) != expected) state.SkipWithError("wrong length");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    lua_close(L);
}

// ---------------------------------------------------------------------------
// string_split on 1 MB.

void BM_Twl_Split(benchmark::State& state) {
    const int id = BuiltinId("string_split");
    if (id < 0) return state.SkipWithError("string_split is not registered");
    const TextCase& c = kCases[state.range(0)];
    const std::string& text = Text(static_cast<int>(state.range(0)));
    const std::vector<std::string> expected = ReferenceSplit(text, c.delimiter);
    RValue args[2] = {StringValue(text), StringValue(c.delimiter)};
    RValue* pointers[2] = {&args[0], &args[1]};
    RValue result;
    Function_CallBuiltin(nullptr, nullptr, &result, 2, id, pointers);
    if (result.Kind() != VALUE_ARRAY || result.arr == nullptr ||
        result.arr->length != static_cast<int32_t>(expected.size()))
        return state.SkipWithError("string_split gave a wrong number of pieces");
    // The count was compared first, so the index stays within both the array and the reference.
    for (int32_t i = 0; i < result.arr->length; ++i)
        if (TextOf(result.arr->items[i]) != expected[static_cast<size_t>(i)])
            return state.SkipWithError("string_split gave a wrong piece");
    // Used after the checked call and at the end of each iteration, so every call starts with the
    // previous array already dropped. The allocation count is read only after the first drop.
    auto drop = [&result] { Bench_DropArrayResult(&result); };
    drop();
    const int64_t allocsBefore = MemoryManager::AllocationCount();
    for (auto _ : state) {
        Function_CallBuiltin(nullptr, nullptr, &result, 2, id, pointers);
        if (result.Kind() != VALUE_ARRAY || result.arr->length != static_cast<int32_t>(expected.size()))
            state.SkipWithError("wrong number of pieces");
        drop();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.counters["pieces"] = static_cast<double>(expected.size());
    SetAllocationCounter(state, allocsBefore, 1);
}

void BM_Lua_Split(benchmark::State& state) {
    lua_State* L = NewLua();
    const TextCase& c = kCases[state.range(0)];
    const std::string& text = Text(static_cast<int>(state.range(0)));
    const int64_t expected = static_cast<int64_t>(ReferenceSplit(text, c.delimiter).size());
    lua_pushlstring(L, text.data(), text.size());
    const int textRef = luaL_ref(L, LUA_REGISTRYINDEX);
    auto push = [&] {
        lua_rawgeti(L, LUA_REGISTRYINDEX, textRef);
        lua_pushstring(L, c.delimiter);
    };
    for (auto _ : state) {
        // The count is checked in every iteration, the first included, as there is no separate
        // call ahead of the loop. The table itself becomes garbage as soon as split returns its
        // length.
        if (CallLua(L, "split", 2, push) != expected) state.SkipWithError("wrong number of pieces");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.counters["pieces"] = static_cast<double>(expected);
    lua_close(L);
}

}  // namespace

// The arguments are the k of Numbers: 0 for whole numbers, 1 for fractions.
BENCHMARK(BM_Twl_StringOfNumber)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_ToString)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_Format)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// The range covers the indexes of kCases, which is read without a bounds check, so a row added or
// removed there means changing the ranges of all four text benchmarks.
BENCHMARK(BM_Twl_ReplaceAll)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Gsub)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Twl_Split)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Split)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
