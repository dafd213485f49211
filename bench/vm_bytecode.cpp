// The bytecode interpreter on the programs the script-call benchmark runs as
// compiled code and in Lua (bench/script_calls.cpp, whose BM_Lua_* are the
// Lua 5.4 baselines of the rows):
//   BM_VM_FillSum/<n>   self.a[i] = i for i below n, then s += self.a[i]
//   BM_VM_ScriptCall    x = add1(x) 1000 times, add1 a bytecode script
//   BM_VM_Loop          a loop of push, add, set and branch instructions
//                       (100000 rounds of 9 instructions); items per second
//                       are instructions per second
// The code is assembled with the test assembler, written into a data file by
// the writer and loaded through the loader, as any bytecode game is.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Console.h"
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

enum Scripts { FILL_SUM, ADD1, CALL_LOOP, LOOP, SCRIPT_COUNT };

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
    const char* sources[SCRIPT_COUNT] = {kFillSum, kAdd1, kCallLoop, kLoop};
    const char* names[SCRIPT_COUNT] = {"fill_sum", "add1", "call_loop", "loop"};
    for (int i = 0; i < SCRIPT_COUNT; ++i) {
        std::string error;
        if (twdata::AddAssembledCode(w, refs, names[i], sources[i], &error, 0, 1) != i) {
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

}  // namespace

BENCHMARK(BM_VM_FillSum)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VM_ScriptCall);
BENCHMARK(BM_VM_Loop)->Unit(benchmark::kMicrosecond);
