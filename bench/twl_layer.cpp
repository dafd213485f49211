// The authoring layer against the raw calls it stands for, in the same run:
// a script-to-script call with three numbers, a builtin call with three
// numbers and an instance variable's read-modify-write (hp += 1). Each pair
// runs the same loop of kLoop statements inside one compiled script, once
// written with Twl.h (BM_Layer_<case>) and once with the raw entry points and
// named argument values made once (BM_Raw_<case>; the *Literals cases make
// them at the statement, as the layer does); items/s is per statement.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "core/Operators.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Exception.h"
#include "script/Script_Main.h"
#include "script/StackTrace.h"
#include "twl/Twl.h"
#include "BenchScripts.h"
#include "world/Instance.h"

namespace {

// Times loops of one statement written two ways, by raw calls and through the layer, inside
// functions that have the compiled-script signature. Run prepares the runtime once, then calls the
// chosen loop script directly with kLoop as its only argument; the script repeats its statement
// that many times. All loops share one instance, the hp variable and the bench_sum3 builtin, whose
// records must be linked before a loop uses them. Overhead outside the statement, such as the
// script's own frame, is spread over 1000 statements.
constexpr int kLoop = 1000;

TWL_VARIABLE(hp);
TWL_FUNCTION(bench_sum3);

// Adds however many arguments arrive, so 1, 2, 3 gives 6 and none gives 0. A builtin receives its
// arguments as one array of values, where the scripts below receive an array of pointers.
void F_BenchSum3(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += args[i].AsReal();
    result.InitReal(sum);
}

// ---------------------------------------------------------------------------
// Raw: the records and entries by hand, named values as arguments.

RValue& twl_Script_raw_s3(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
// The entry needs the function's address and the function's frame needs the entry's record, hence
// the declaration ahead of both. The scripts here are numbered 0 to 9 without repeats, the layer's
// taking 4 to 7.
twl::CodeEntry raw_s3_entry{0, "twl_Script_raw_s3", reinterpret_cast<void*>(twl_Script_raw_s3)};
// function raw_s3(a, b, c) { return c; }
RValue& twl_Script_raw_s3(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_raw_s3", self, result, &raw_s3_entry.record);
    frame.Line(1);
    // Index 2 is the third argument, so a call with 1, 2, 3 returns 3. The body does almost
    // nothing, which leaves the cost of the call itself to be measured.
    result = twl::Arg(argc, args, 2);
    return result;
}

// The count arrives as a real and is truncated, 1000.0 becoming 1000. Zero or a negative count
// runs no statement, because the loops test i > 0.
int LoopCount(int argc, RValue** args) { return static_cast<int>(twl::Arg(argc, args, 0).AsReal()); }

RValue& twl_Script_raw_call(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
twl::CodeEntry raw_call_entry{1, "twl_Script_raw_call", reinterpret_cast<void*>(twl_Script_raw_call)};
RValue& twl_Script_raw_call(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_raw_call", self, result, &raw_call_entry.record);
    // Made before the loop, so building the three numbers is not part of the per-statement cost.
    // The one result value r is reused by all the calls.
    RValue r, a(1.0), b(2.0), c(3.0);
    for (int i = LoopCount(argc, args); i > 0; --i) {
        frame.Line(2);
        twl::CallScript(twl_Script_raw_s3, self, other, r, {&a, &b, &c});
    }
    return result;
}

// The same call with its literal arguments made at the statement, as the
// layer's Call(fn, 1, 2, 3) makes them.
RValue& twl_Script_raw_call_lit(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
twl::CodeEntry raw_call_lit_entry{8, "twl_Script_raw_call_lit", reinterpret_cast<void*>(twl_Script_raw_call_lit)};
RValue& twl_Script_raw_call_lit(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_raw_call_lit", self, result, &raw_call_lit_entry.record);
    RValue r;
    for (int i = LoopCount(argc, args); i > 0; --i) {
        frame.Line(2);
        // Inside the loop on purpose: three values are built and destroyed for each statement,
        // 3000 for a pass of 1000. The difference from twl_Script_raw_call is the price of the
        // literals.
        RValue a(1.0), b(2.0), c(3.0);
        twl::CallScript(twl_Script_raw_s3, self, other, r, {&a, &b, &c});
    }
    return result;
}

RValue& twl_Script_raw_builtin(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
twl::CodeEntry raw_builtin_entry{2, "twl_Script_raw_builtin", reinterpret_cast<void*>(twl_Script_raw_builtin)};
RValue& twl_Script_raw_builtin(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_raw_builtin", self, result, &raw_builtin_entry.record);
    RValue r, a(1.0), b(2.0), c(3.0);
    for (int i = LoopCount(argc, args); i > 0; --i) {
        frame.Line(2);
        // The builtin is reached through the record that linking resolved, not by a direct
        // function address as in the script call above; r receives 6.
        twl::Call(self, other, r, bench_sum3.record, {&a, &b, &c});
    }
    return result;
}

// The builtin call with its literal arguments made at the statement.
RValue& twl_Script_raw_builtin_lit(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
twl::CodeEntry raw_builtin_lit_entry{9, "twl_Script_raw_builtin_lit",
                                     reinterpret_cast<void*>(twl_Script_raw_builtin_lit)};
RValue& twl_Script_raw_builtin_lit(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_raw_builtin_lit", self, result, &raw_builtin_lit_entry.record);
    RValue r;
    for (int i = LoopCount(argc, args); i > 0; --i) {
        frame.Line(2);
        // Built per statement as in twl_Script_raw_call_lit, so this loop is the closer match for
        // twl_Script_layer_builtin.
        RValue a(1.0), b(2.0), c(3.0);
        twl::Call(self, other, r, bench_sum3.record, {&a, &b, &c});
    }
    return result;
}

RValue& twl_Script_raw_rmw(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
twl::CodeEntry raw_rmw_entry{3, "twl_Script_raw_rmw", reinterpret_cast<void*>(twl_Script_raw_rmw)};
RValue& twl_Script_raw_rmw(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_raw_rmw", self, result, &raw_rmw_entry.record);
    // One local serves all the rounds: each Get refills it from hp, 1 is added to the copy, and
    // Set stores it back. Without the Set the next Get would read the old number again.
    RValue v;
    for (int i = LoopCount(argc, args); i > 0; --i) {
        frame.Line(2);
        twl::Get(self, hp.record, v);
        RValue_AddAssignReal(&v, 1.0);
        twl::Set(self, hp.record, v);
    }
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// The layer: the same four functions.

// function layer_s3(a, b, c) { return c; }
TWL_SCRIPT(twl_Script_layer_s3, 4) {
    Line(1);
    return Arg(2);
}

TWL_SCRIPT(twl_Script_layer_call, 5) {
    for (int i = Arg(0).AsInt32(); i > 0; --i) {
        Line(2);
        // The integer literals are turned into values at this statement, so compare it with
        // twl_Script_raw_call_lit to leave out the cost of making them. The returned 3 is dropped.
        Call(twl_Script_layer_s3, 1, 2, 3);
    }
    return {};
}

TWL_SCRIPT(twl_Script_layer_builtin, 6) {
    for (int i = Arg(0).AsInt32(); i > 0; --i) {
        Line(2);
        Builtin(bench_sum3, 1, 2, 3);
    }
    return {};
}

TWL_SCRIPT(twl_Script_layer_rmw, 7) {
    for (int i = Arg(0).AsInt32(); i > 0; --i) {
        Line(2);
        // Reads hp of the instance running the script, adds 1 and writes it back, the work
        // twl_Script_raw_rmw spells out as Get, add and Set.
        me[hp] += 1;
    }
    return {};
}

namespace {

// The self of every loop script, made once by InitRuntime and kept for the whole process. Its hp
// is not reset between runs: a pass adds 1000, and the layer's case carries on from where the raw
// one stopped.
CInstance* g_instance = nullptr;

// Run calls this each time, and the library may enter one benchmark several times while it settles
// the iteration count, so the static flag lets the set-up happen once. The order matters: the
// builtin is added before the scripts are linked, so that its name can be resolved, and the id is
// checked after.
void InitRuntime() {
    static bool done = false;
    if (done) return;
    done = true;
    MemoryManager::Init();
    Function_Add("bench_sum3", F_BenchSum3, 3, 0);
    if (const char* problem = twl::LinkProblem()) BenchFail(problem);
    BenchLoadScripts(twl::Link);
    if (bench_sum3.Id() < 0) BenchFail("bench_sum3 did not resolve");

    g_instance = new CInstance();
    // hp gets a number before the first loop, so the first read finds 0 to add to. This comes
    // after linking because it uses hp's record.
    RValue zero(0.0);
    twl::Set(g_instance, hp.record, zero);
}

void Run(benchmark::State& state, CompiledScriptFunction loop) {
    InitRuntime();
    RValue n(static_cast<double>(kLoop)), result;
    RValue* args[] = {&n};
    for (auto _ : state) {
        loop(g_instance, nullptr, result, 1, args);
        benchmark::DoNotOptimize(result);
    }
    // Counts statements, not calls of the loop script: 2000 iterations report 2,000,000 items.
    state.SetItemsProcessed(state.iterations() * kLoop);
}

void BM_Raw_ScriptCall3(benchmark::State& s) { Run(s, twl_Script_raw_call); }
void BM_Raw_ScriptCall3Literals(benchmark::State& s) { Run(s, twl_Script_raw_call_lit); }
void BM_Layer_ScriptCall3(benchmark::State& s) { Run(s, twl_Script_layer_call); }
void BM_Raw_Builtin3(benchmark::State& s) { Run(s, twl_Script_raw_builtin); }
void BM_Raw_Builtin3Literals(benchmark::State& s) { Run(s, twl_Script_raw_builtin_lit); }
void BM_Layer_Builtin3(benchmark::State& s) { Run(s, twl_Script_layer_builtin); }
void BM_Raw_InstanceRMW(benchmark::State& s) { Run(s, twl_Script_raw_rmw); }
void BM_Layer_InstanceRMW(benchmark::State& s) { Run(s, twl_Script_layer_rmw); }

// Benchmarks run in the order they are registered, which puts each raw case next to the layer case
// it is compared with.
BENCHMARK(BM_Raw_ScriptCall3);
BENCHMARK(BM_Raw_ScriptCall3Literals);
BENCHMARK(BM_Layer_ScriptCall3);
BENCHMARK(BM_Raw_Builtin3);
BENCHMARK(BM_Raw_Builtin3Literals);
BENCHMARK(BM_Layer_Builtin3);
BENCHMARK(BM_Raw_InstanceRMW);
BENCHMARK(BM_Layer_InstanceRMW);

}  // namespace
