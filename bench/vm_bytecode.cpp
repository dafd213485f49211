// The bytecode interpreter on the programs the script-call benchmark runs as
// compiled code and in Lua (bench/script_calls.cpp, whose BM_Lua_* are the
// Lua 5.4 baselines of the rows):
//   BM_VM_FillSum/<n>   self.a[i] = i for i below n, then s += self.a[i]
//   BM_VM_ScriptCall    x = add1(x) 1000 times, add1 a bytecode script
//   BM_VM_Loop          a loop of push, add, set and branch instructions
//                       (100000 rounds of 9 instructions); items per second
//                       are instructions per second
// The workloads of the peer programs (lua/calls.lua, arrays.lua, vars.lua and
// strings.lua of the shared anchors), written as bytecode the way a script
// of ours writes them, with the same arguments and doubles; each sets its
// label to the text of the peer's "# name check:" line:
//   BM_VM_Calls/<n>           caller(n): s = add3(s, i, 0.5) for i = 1..n
//   BM_VM_ArraysFillSum/<n>   t[i] = (i + 1) * 0.5 over an array of n made
//                             before the timer, then s += t[i]
//   BM_VM_ArraysAppend/<n>    t[array_length(t)] = i * 0.5 for i = 1..n
//                             from an empty array
//   BM_VM_Vars/<n>/<fields>   o.f3 = o.f3 + 1.0; o.f6 = o.f6 - 0.5, n times,
//                             o a struct of f1..f<fields> (0.0) passed in
//   BM_VM_StringsConcat/<n>   s = pre[i mod 16] + mid[i mod 1000] + ".png",
//                             its length summed, for i = 1..n
// The code is assembled with the test assembler, written into a data file by
// the writer and loaded through the loader, as any bytecode game is.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "core/VariableNames.h"
#include "datawriter/Assembler.h"
#include "datawriter/DataWriter.h"
#include "script/Code_Class.h"
#include "script/CompiledLinkage.h"
#include "script/Script_Class.h"
#include "script/Script_Main.h"
#include "script/Variable_BuiltIn.h"
#include "shell/GameData.h"
#include "shell/Runner.h"
#include "support/LoadReset.h"
#include "vm/VM_Exec.h"
#include "world/World_Hooks.h"

namespace {

constexpr int kLoopRounds = 100000;
constexpr int kLoopInstructions = 9;

const char* const kFillSum = R"(
        push.i.i 0
        pop.v.i local.i
    fill:
        push.v local.i
        push.v arg.argument0
        set.v.v lt
        bf sum_start
        push.v local.i
        push.v local.i
        conv.v.i
        pop.v.v self.a[]
        push.v local.i
        push.i.i 1
        add.i.v
        pop.v.v local.i
        b fill
    sum_start:
        push.i.i 0
        pop.v.i local.s
        push.i.i 0
        pop.v.i local.i
    sum:
        push.v local.i
        push.v arg.argument0
        set.v.v lt
        bf done
        push.v local.s
        push.v local.i
        conv.v.i
        push.v self.a[]
        add.v.v
        pop.v.v local.s
        push.v local.i
        push.i.i 1
        add.i.v
        pop.v.v local.i
        b sum
    done:
        push.v local.s
        ret.v
)";

const char* const kAdd1 = "push.v arg.argument0\npush.i.i 1\nadd.i.v\nret.v\n";

const char* const kCallLoop = R"(
        push.i.i 0
        pop.v.i local.x
        push.i.i 0
        pop.v.i local.i
    top:
        push.v local.i
        push.v arg.argument0
        set.v.v lt
        bf done
        push.v local.x
        call.i 100001, 1
        pop.v.v local.x
        push.v local.i
        push.i.i 1
        add.i.v
        pop.v.v local.i
        b top
    done:
        push.v local.x
        ret.v
)";

const char* const kLoop = R"(
        push.i.i 0
        pop.v.i local.i
    top:
        push.v local.i
        push.i 100000
        set.i.v lt
        bf done
        push.v local.i
        push.i.i 1
        add.i.v
        pop.v.v local.i
        b top
    done:
        push.v local.i
        ret.v
)";

// add3(a, b, c): a + b + c.
const char* const kAdd3 = R"(
        push.v arg.argument0
        push.v arg.argument1
        add.v.v
        push.v arg.argument2
        add.v.v
        ret.v
)";

// caller(count): s = 0.0; for i = 1..count s = add3(s, i, 0.5); return s.
const char* const kCaller = R"(
        push.d 0
        pop.v.d local.s
        push.i.i 1
        pop.v.i local.i
    top:
        push.l.v local.i
        push.v arg.argument0
        set.v.v le
        bf done
        push.d 0.5
        conv.d.v
        push.l.v local.i
        push.l.v local.s
        call.i 100004, 3
        pop.v.v local.s
        push.l.v local.i
        push.i.i 1
        add.i.v
        pop.v.v local.i
        b top
    done:
        push.l.v local.s
        ret.v
)";

// fill_sum(t, count): t[i] = (i + 1) * 0.5 for i below count, then the sum.
const char* const kArraysFillSum = R"(
        push.i.i 0
        pop.v.i local.i
    fill:
        push.l.v local.i
        push.v arg.argument1
        set.v.v lt
        bf sum_start
        push.l.v local.i
        push.i.i 1
        add.i.v
        push.d 0.5
        mul.d.v
        push.l.v local.i
        conv.v.i
        pop.v.v arg.argument0[]
        push.l.v local.i
        push.i.i 1
        add.i.v
        pop.v.v local.i
        b fill
    sum_start:
        push.d 0
        pop.v.d local.s
        push.i.i 0
        pop.v.i local.i
    sum:
        push.l.v local.i
        push.v arg.argument1
        set.v.v lt
        bf done
        push.l.v local.s
        push.l.v local.i
        conv.v.i
        push.v arg.argument0[]
        add.v.v
        pop.v.v local.s
        push.l.v local.i
        push.i.i 1
        add.i.v
        pop.v.v local.i
        b sum
    done:
        push.l.v local.s
        ret.v
)";

// append(count): t = []; t[array_length(t)] = i * 0.5 for i = 1..count.
const char* const kArraysAppend = R"(
        call.i @@NewTWLArray@@, 0
        pop.v.v local.t
        push.i.i 1
        pop.v.i local.i
    top:
        push.l.v local.i
        push.v arg.argument0
        set.v.v le
        bf done
        push.l.v local.i
        push.d 0.5
        mul.d.v
        push.l.v local.t
        call.i array_length, 1
        conv.v.i
        pop.v.v local.t[]
        push.l.v local.i
        push.i.i 1
        add.i.v
        pop.v.v local.i
        b top
    done:
        push.l.v local.t
        ret.v
)";

// rmw(o, count): o.f3 = o.f3 + 1.0; o.f6 = o.f6 - 0.5, count times.
const char* const kVarsRmw = R"(
        push.i.i 1
        pop.v.i local.i
    top:
        push.l.v local.i
        push.v arg.argument1
        set.v.v le
        bf done
        push.v arg.argument0
        push.v stacktop.f3
        push.d 1
        add.d.v
        push.v arg.argument0
        pop.v.v stacktop.f3
        push.v arg.argument0
        push.v stacktop.f6
        push.d 0.5
        sub.d.v
        push.v arg.argument0
        pop.v.v stacktop.f6
        push.l.v local.i
        push.i.i 1
        add.i.v
        pop.v.v local.i
        b top
    done:
        push.i.i 0
        conv.i.v
        ret.v
)";

// concat(pre, mid, count): len += string_length(pre[i mod 16] +
// mid[i mod 1000] + ".png") for i = 1..count.
const char* const kStringsConcat = R"(
        push.i.i 0
        pop.v.i local.len
        push.i.i 1
        pop.v.i local.i
    top:
        push.l.v local.i
        push.v arg.argument2
        set.v.v le
        bf done
        push.l.v local.i
        push.i.i 16
        mod.i.v
        conv.v.i
        push.v arg.argument0[]
        push.l.v local.i
        push.i.i 1000
        mod.i.v
        conv.v.i
        push.v arg.argument1[]
        add.v.v
        push.s ".png"
        add.s.v
        pop.v.v local.s
        push.l.v local.len
        push.l.v local.s
        call.i string_length, 1
        add.v.v
        pop.v.v local.len
        push.l.v local.i
        push.i.i 1
        add.i.v
        pop.v.v local.i
        b top
    done:
        push.l.v local.len
        ret.v
)";

enum Scripts {
    FILL_SUM,
    ADD1,
    CALL_LOOP,
    LOOP,
    ADD3,
    CALLER,
    ARRAYS_FILL_SUM,
    ARRAYS_APPEND,
    VARS_RMW,
    STRINGS_CONCAT,
    SCRIPT_COUNT
};

// Loads the bytecode game once for the whole program.
void LoadOnce() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    // The loader's progress lines would mix with the benchmark's output.
    static DummyConsole quiet;
    DebugConsole = &quiet;
    NormalConsole = &quiet;
    VerboseConsole = &quiet;
    static ManualClock clock{5000000};
    World_ResetForLoad(&clock);
    Runner_AddBuiltinRegistrars();
    BuiltinVar_Init();
    twdata::Writer w;
    twdata::General g;
    g.version = 15;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());
    twdata::BytecodeRefs refs;
    const char* sources[SCRIPT_COUNT] = {kFillSum,       kAdd1,         kCallLoop, kLoop,          kAdd3,
                                         kCaller,        kArraysFillSum, kArraysAppend, kVarsRmw, kStringsConcat};
    const char* names[SCRIPT_COUNT] = {"fill_sum", "add1",          "call_loop",     "loop", "add3",
                                       "caller",   "arrays_fill_sum", "arrays_append", "vars_rmw", "strings_concat"};
    const uint16_t argCounts[SCRIPT_COUNT] = {1, 1, 1, 1, 3, 1, 2, 1, 2, 3};
    for (int i = 0; i < SCRIPT_COUNT; ++i) {
        std::string error;
        if (twdata::AddAssembledCode(w, refs, names[i], sources[i], &error, 0, argCounts[i]) != i) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        w.AddScript({.name = names[i], .codeIndex = static_cast<uint32_t>(i)});
    }
    refs.Flush(w);
    w.IncludeEmpty("FUNC");
    static std::vector<uint8_t> bytes;
    std::string error;
    if (!w.Build(&bytes, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    CompiledLinkage_Load(nullptr);
    if (!Code_Load(bytes.data(), bytes.size()) || !LoadGameData(bytes.data(), bytes.size()) || !PrepareGame()) {
        std::fprintf(stderr, "%s\n", GameData_GetLoadError());
        std::abort();
    }
    World_InstallHooks();
}

double RunScript(int script, ZVObjectBase* self, double argument) {
    RValue arg(argument), result;
    VM_ExecCode(Script_GetByIndex(script)->code, self, self, &result, nullptr, 1, &arg);
    return result.AsReal();
}

void BM_VM_FillSum(benchmark::State& state) {
    LoadOnce();
    RValue holder;
    ZVObjectBase* self = JS_CreateObject(&holder);
    const double n = static_cast<double>(state.range(0));
    for (auto _ : state) {
        const double sum = RunScript(FILL_SUM, self, n);
        if (sum != n * (n - 1) / 2) state.SkipWithError("wrong sum");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_VM_ScriptCall(benchmark::State& state) {
    LoadOnce();
    for (auto _ : state) {
        const double x = RunScript(CALL_LOOP, g_pGlobal, 1000);
        if (x != 1000) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_VM_Loop(benchmark::State& state) {
    LoadOnce();
    for (auto _ : state) {
        const double i = RunScript(LOOP, g_pGlobal, 0);
        if (i != kLoopRounds) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(i);
    }
    state.SetItemsProcessed(state.iterations() * kLoopRounds * kLoopInstructions);
}

// Runs a script with the arguments; its result.
RValue RunWith(int script, ZVObjectBase* self, std::vector<RValue>& args) {
    RValue result;
    VM_ExecCode(Script_GetByIndex(script)->code, self, self, &result, nullptr, static_cast<int>(args.size()),
                args.data());
    return result;
}

std::string Format(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// An array value of n elements (the number 0) that self owns, as one the
// script made would be.
RValue ArrayOf(int n, ZVObjectBase* self) {
    RValue v;
    v.arr = Array_Create(n);
    v.arr->owner = self;
    v.flags = 0;
    v.kind = VALUE_ARRAY;
    return v;
}

void BM_VM_Calls(benchmark::State& state) {
    LoadOnce();
    const int n = static_cast<int>(state.range(0));
    double s = 0;
    for (auto _ : state) {
        std::vector<RValue> args{RValue(static_cast<double>(n))};
        s = RunWith(CALLER, g_pGlobal, args).AsReal();
        benchmark::DoNotOptimize(s);
    }
    state.SetLabel(Format("n=%d s=%.17g", n, s));
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_VM_ArraysFillSum(benchmark::State& state) {
    LoadOnce();
    const int n = static_cast<int>(state.range(0));
    std::vector<RValue> args{ArrayOf(n, g_pGlobal), RValue(static_cast<double>(n))};
    double s = 0;
    for (auto _ : state) {
        s = RunWith(ARRAYS_FILL_SUM, g_pGlobal, args).AsReal();
        benchmark::DoNotOptimize(s);
    }
    state.SetLabel(Format("n=%d sum=%.17g", n, s));
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_VM_ArraysAppend(benchmark::State& state) {
    LoadOnce();
    const int n = static_cast<int>(state.range(0));
    int length = 0;
    double last = 0;
    for (auto _ : state) {
        std::vector<RValue> args{RValue(static_cast<double>(n))};
        RValue t = RunWith(ARRAYS_APPEND, g_pGlobal, args);
        state.PauseTiming();
        if (t.Kind() != VALUE_ARRAY || t.arr == nullptr || t.arr->length == 0) {
            state.SkipWithError("no array");
            break;
        }
        length = t.arr->length;
        last = t.arr->items[length - 1].AsReal();
        // Nothing else holds it: the array goes now, not when a collection runs.
        RefDynamicArrayOfRValue* array = t.arr;
        t = RValue();
        GC_FreeObject(array, false);
        state.ResumeTiming();
    }
    state.SetLabel(Format("n=%d len=%d last=%.17g", n, length, last));
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_VM_Vars(benchmark::State& state) {
    LoadOnce();
    const int n = static_cast<int>(state.range(0));
    const int fields = static_cast<int>(state.range(1));
    RValue holder;
    ZVObjectBase* o = nullptr;
    for (auto _ : state) {
        // A fresh struct each round, as the peer makes one (a few stores).
        o = JS_CreateObject(&holder);
        for (int k = 1; k <= fields; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "f%d", k);
            ZVObjectBase::FindOrAddSlotByName(o, name)->InitReal(0.0);
        }
        std::vector<RValue> args{holder, RValue(static_cast<double>(n))};
        RunWith(VARS_RMW, g_pGlobal, args);
    }
    const double f3 = ZVObjectBase::FindSlotByName(o, "f3")->AsReal();
    const double f6 = ZVObjectBase::FindSlotByName(o, "f6")->AsReal();
    state.SetLabel(Format("n=%d f3=%.17g f6=%.17g", n, f3, f6));
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_VM_StringsConcat(benchmark::State& state) {
    LoadOnce();
    const int n = static_cast<int>(state.range(0));
    RValue pre = ArrayOf(16, g_pGlobal);
    RValue mid = ArrayOf(1000, g_pGlobal);
    for (int k = 0; k < 16; ++k) {
        const std::string text = "spr_obj" + std::to_string(k + 1) + "_";
        RValue_InitString(&pre.arr->items[k], text.c_str());
    }
    for (int k = 0; k < 1000; ++k) RValue_InitString(&mid.arr->items[k], std::to_string(k).c_str());
    std::vector<RValue> args{pre, mid, RValue(static_cast<double>(n))};
    double length = 0;
    for (auto _ : state) {
        length = RunWith(STRINGS_CONCAT, g_pGlobal, args).AsReal();
        benchmark::DoNotOptimize(length);
    }
    state.SetLabel(Format("n=%d total_len=%d", n, static_cast<int>(length)));
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_VM_Calls)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VM_ArraysFillSum)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VM_ArraysAppend)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VM_Vars)->Args({10000000, 8})->Args({10000000, 64})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VM_StringsConcat)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VM_FillSum)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VM_ScriptCall);
BENCHMARK(BM_VM_Loop)->Unit(benchmark::kMicrosecond);
