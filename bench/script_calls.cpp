// The road of a compiled call, measured beside the same loops in an embedded
// Lua 5.4 in the same run: a compiled script calling a builtin by id with 0, 3
// and 8 numbers, calling another compiled script, reading and writing a struct
// variable and a global by id, and calling a bound method value. Each
// benchmark runs one loop function of kLoop iterations per benchmark
// iteration; compare BM_Twl_<case> with BM_Lua_<case> (items/s is per call).
// BM_Twl_ScriptCallLayer is BM_Twl_ScriptCall's loop as game code writes it
// through the authoring layer (Call, Arg, Value operators): compare it with
// BM_Lua_ScriptCall too.
// Without a Lua twin: the bare cost of a script-to-script call with 0, 3 and 8
// arguments (callees that run their whole prologue, statics included, and
// return at once) and an instance variable's read-modify-write.
//
// Read-modify-write through the authoring layer (`s[f] += 1`, `me[f] += 1`)
// over 8 and 64 variables of one struct or one instance, and of one variable
// over 64 structs in turn, against the same statements on Lua tables
// (BM_Twl_StructRMW/<n>, BM_Twl_InstanceRMW/<n> and BM_Twl_ManyStructsRMW
// against BM_Lua_FieldRMW/<n> and BM_Lua_ManyTablesRMW; items/s is per
// read-modify-write). BM_Twl_InstancePlainRMW/<n> is the plain translation
// of a script's `f = f + 1` (`me[f] = me[f] + 1`), against BM_Lua_FieldRMW.
//
// Arrays in an instance variable, through the layer, against a Lua table in
// the same run (items/s is per element):
//   BM_Twl_FillSum/<n>       me[a][i] = i for every element of an array of n,
//   BM_Lua_FillSum/<n>       then s += me[a][i] for every one; Lua: the same
//                            two loops over a table of n (both made once).
//   BM_Twl_AppendLength/<n>  me[a][array_length(me[a])] = i from an empty
//   BM_Lua_AppendLength/<n>  array to n elements; Lua: t[#t + 1] = i from an
//                            empty table. Our array is freed outside the
//                            timing (no collector runs here).
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/Operators.h"
#include "core/ScriptRef.h"
#include "core/Array.h"
#include "functions/Function/Function_Math.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Exception.h"
#include "script/Script_Main.h"
#include "script/StackTrace.h"
#include "twl/Twl.h"
#include "twl/TwlHelpers.h"
#include "BenchScripts.h"
#include "world/Instance.h"

namespace {

constexpr int kLoop = 1000;
constexpr int WHOLE = VARIABLE_ARRAY_INDEX_NONE;

// ---------------------------------------------------------------------------
// The runtime side: builtins, name records and compiled scripts.

void F_Bench0(RValue& result, CInstance*, CInstance*, int, RValue*) { result.InitReal(0.0); }
void F_BenchSum(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += ZVGR(args, i);
    result.InitReal(sum);
}

CompiledNameRecord v_v{"v", -1};
CompiledNameRecord v_g{"g", -1};
CompiledNameRecord v_a{"a", -1};
// Fields f0 ... f63 of the read-modify-write loops.
constexpr int kFieldCount = 64;
CompiledNameRecord g_fields[kFieldCount];
std::vector<CompiledNameRecord*> g_variables;
CompiledNameRecord f_c0{"bench_c0", 0};
CompiledNameRecord f_c3{"bench_c3", 0};
CompiledNameRecord f_c8{"bench_c8", 0};
// array_length as the layer declares a builtin (game code calls it so).
twl::Function fn_array_length{"array_length"};
CompiledNameRecord* g_functions[] = {&f_c0, &f_c3, &f_c8, &fn_array_length.record, nullptr};

// The called scripts' own records, at their code indices.
CompiledNameRecord r_s0{"twl_Script_s0", 100000};
CompiledNameRecord r_s3{"twl_Script_s3", 100001};
CompiledNameRecord r_s8{"twl_Script_s8", 100002};
CompiledNameRecord r_add1{"twl_Script_add1", 100003};
CompiledNameRecord r_layer_add1{"twl_Script_layer_add1", 100004};
RValue& twl_Script_s0(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& twl_Script_s3(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& twl_Script_s8(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& twl_Script_add1(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& twl_Script_layer_add1(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
CompiledScriptEntry g_scripts[] = {
    {"twl_Script_s0", reinterpret_cast<void*>(twl_Script_s0), &r_s0},
    {"twl_Script_s3", reinterpret_cast<void*>(twl_Script_s3), &r_s3},
    {"twl_Script_s8", reinterpret_cast<void*>(twl_Script_s8), &r_s8},
    {"twl_Script_add1", reinterpret_cast<void*>(twl_Script_add1), &r_add1},
    {"twl_Script_layer_add1", reinterpret_cast<void*>(twl_Script_layer_add1), &r_layer_add1},
};
constexpr uint32_t kScriptCount = sizeof g_scripts / sizeof g_scripts[0];

std::string FieldName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%d", i);
    return name;
}

int BenchLink(CompiledCodeLinkage* linkage) {
    linkage->globalCount = 2;
    if (g_variables.empty()) {
        static std::vector<std::string> names;
        for (int i = 0; i < kFieldCount; ++i) names.push_back(FieldName(i));
        for (int i = 0; i < kFieldCount; ++i) g_fields[i] = CompiledNameRecord{names[i].c_str(), -1};
        g_variables = {&v_v, &v_g, &v_a};
        for (CompiledNameRecord& f : g_fields) g_variables.push_back(&f);
        g_variables.push_back(nullptr);
    }
    linkage->instanceVariableCount = 3 + kFieldCount;
    linkage->variables = g_variables.data();
    linkage->functions = g_functions;
    linkage->scripts = g_scripts;
    linkage->scriptEntryCount = kScriptCount;
    linkage->traceHead = &g_pStackTraceHead;
    return 0;
}

ZVObjectBase* g_struct = nullptr;
CInstance* g_instance = nullptr;
RValue* g_method = nullptr;

int LoopCount(int argc, RValue** args) { return static_cast<int>(twl::Arg(argc, args, 0).AsReal()); }

RValue& twl_Script_loop_c0(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_loop_c0", self, result);
    RValue r;
    for (int i = LoopCount(argc, args); i > 0; --i) twl::Call(self, other, r, f_c0);
    return result;
}
RValue& twl_Script_loop_c3(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_loop_c3", self, result);
    RValue r, a(1.0), b(2.0), c(3.0);
    for (int i = LoopCount(argc, args); i > 0; --i) twl::Call(self, other, r, f_c3, {&a, &b, &c});
    return result;
}
RValue& twl_Script_loop_c8(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_loop_c8", self, result);
    RValue r, n[8] = {RValue(1.0), RValue(2.0), RValue(3.0), RValue(4.0),
                      RValue(5.0), RValue(6.0), RValue(7.0), RValue(8.0)};
    for (int i = LoopCount(argc, args); i > 0; --i)
        twl::Call(self, other, r, f_c8, {&n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &n[7]});
    return result;
}

// function add1(x) { return x + 1; }
RValue& twl_Script_add1(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_add1", self, result, &r_add1);
    frame.Line(1);
    result = RValue_AddValueInt(twl::Arg(argc, args, 0), 1);
    return result;
}

// The same script and loop as game code writes them through the layer (the
// expansion of TWL_SCRIPT, whose registry this benchmark does not use):
//     TWL_SCRIPT(twl_Script_layer_add1, ...) { Line(1); return Arg(0) + 1; }
//     Value x = 0; for (...) x = Call(twl_Script_layer_add1, x); return x;
struct LayerAdd1 : twl::ScriptCode {
    using ScriptCode::ScriptCode;
    twl::Value Run() {
        Line(1);
        return Arg(0) + 1;
    }
};
RValue& twl_Script_layer_add1(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_layer_add1", self, result, &r_layer_add1);
    result = LayerAdd1(frame, self, other, r_layer_add1, argc, args).Run();
    return result;
}
struct LayerLoop : twl::ScriptCode {
    using ScriptCode::ScriptCode;
    twl::Value Run() {
        twl::Value x = 0;
        for (int i = static_cast<int>(Arg(0).AsReal()); i > 0; --i) x = Call(twl_Script_layer_add1, x);
        return x;
    }
};
RValue& twl_Script_layer_loop(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_layer_loop", self, result);
    result = LayerLoop(frame, self, other, r_layer_add1, argc, args).Run();
    return result;
}

// function s0() {}, function s3(a, b, c) { return c; }, function s8(a, ..., h) { return h; }
RValue& twl_Script_s0(CInstance* self, CInstance*, RValue& result, int, RValue**) {
    TwlScriptFrame frame("twl_Script_s0", self, result, &r_s0);
    return result;
}
RValue& twl_Script_s3(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_s3", self, result, &r_s3);
    frame.Line(1);
    result = twl::Arg(argc, args, 2);
    return result;
}
RValue& twl_Script_s8(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_s8", self, result, &r_s8);
    frame.Line(1);
    result = twl::Arg(argc, args, 7);
    return result;
}
RValue& twl_Script_loop_s0(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_loop_s0", self, result);
    RValue r;
    for (int i = LoopCount(argc, args); i > 0; --i) twl::CallScript(twl_Script_s0, self, other, r);
    return result;
}
RValue& twl_Script_loop_s3(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_loop_s3", self, result);
    RValue r, a(1.0), b(2.0), c(3.0);
    for (int i = LoopCount(argc, args); i > 0; --i) twl::CallScript(twl_Script_s3, self, other, r, {&a, &b, &c});
    return result;
}
RValue& twl_Script_loop_s8(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_loop_s8", self, result);
    RValue r, n[8] = {RValue(1.0), RValue(2.0), RValue(3.0), RValue(4.0),
                      RValue(5.0), RValue(6.0), RValue(7.0), RValue(8.0)};
    for (int i = LoopCount(argc, args); i > 0; --i)
        twl::CallScript(twl_Script_s8, self, other, r, {&n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &n[7]});
    return result;
}

// hp = hp + 1 on an instance
RValue& twl_Script_loop_instance(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_loop_instance", self, result);
    RValue v;
    for (int i = LoopCount(argc, args); i > 0; --i) {
        frame.Line(2);
        Variable_GetValue(reinterpret_cast<ZVObjectBase*>(g_instance), v_v.id, WHOLE, &v);
        RValue_AddAssignReal(&v, 1.0);
        Variable_SetValue(reinterpret_cast<ZVObjectBase*>(g_instance), v_v.id, WHOLE, &v);
    }
    return result;
}
RValue& twl_Script_loop_script(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_loop_script", self, result);
    RValue x(0.0), next;
    for (int i = LoopCount(argc, args); i > 0; --i) {
        twl::CallScript(twl_Script_add1, self, other, next, {&x});
        x = next;
    }
    result = x;
    return result;
}

// s.v = s.v + 1
RValue& twl_Script_loop_field(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_loop_field", self, result);
    RValue v;
    for (int i = LoopCount(argc, args); i > 0; --i) {
        Variable_GetValue(g_struct, v_v.id, WHOLE, &v);
        RValue_AddAssignReal(&v, 1.0);
        Variable_SetValue(g_struct, v_v.id, WHOLE, &v);
    }
    return result;
}

// global.g = global.g + 1
RValue& twl_Script_loop_global(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_loop_global", self, result);
    RValue v;
    for (int i = LoopCount(argc, args); i > 0; --i) {
        twl::GetGlobal(v_g, v);
        RValue_AddAssignReal(&v, 1.0);
        twl::SetGlobal(v_g, v);
    }
    return result;
}

// obj.m(x), m bound to obj: function m(x) { return x + 1; }
RValue& twl_Script_m(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_m", self, result);
    result = RValue_AddValueInt(twl::Arg(argc, args, 0), 1);
    return result;
}
RValue& twl_Script_loop_method(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_loop_method", self, result);
    RValue x(0.0), next;
    for (int i = LoopCount(argc, args); i > 0; --i) {
        twl::CallMethod(self, other, next, *g_method, {&x});
        x = next;
    }
    result = x;
    return result;
}

// s.f0 += 1; ...; s.f<n-1> += 1, through the layer's member proxy.
RValue* g_rmwStruct[2] = {};  // 8 and 64 members
CInstance* g_rmwInstance[2] = {};
constexpr int kManyStructs = 64;
RValue* g_manyStructs[kManyStructs] = {};

int RmwSet(int n) { return n == 8 ? 0 : 1; }

template <int N>
RValue& twl_Script_loop_struct_rmw(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_loop_struct_rmw", self, result);
    const RValue& s = *g_rmwStruct[RmwSet(N)];
    const twl::Value one(1);
    for (int i = LoopCount(argc, args); i > 0; --i)
        for (int k = 0; k < N; ++k) twl::TargetRef(s, g_fields[k]) += one;
    return result;
}

// me.f0 += 1; ...; me.f<n-1> += 1 on an instance, through the layer's proxy.
template <int N>
RValue& twl_Script_loop_instance_rmw(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_loop_instance_rmw", self, result);
    twl::Instance me(g_rmwInstance[RmwSet(N)]);
    const twl::Value one(1);
    for (int i = LoopCount(argc, args); i > 0; --i)
        for (int k = 0; k < N; ++k) twl::VarRef(me.Object(), g_fields[k]) += one;
    return result;
}

// me.f0 = me.f0 + 1; ...: the plain translation of `f = f + 1`.
template <int N>
RValue& twl_Script_loop_instance_plain_rmw(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_loop_instance_plain_rmw", self, result);
    twl::Instance me(g_rmwInstance[RmwSet(N)]);
    const twl::Value one(1);
    for (int i = LoopCount(argc, args); i > 0; --i)
        for (int k = 0; k < N; ++k) {
            const twl::VarRef f(me.Object(), g_fields[k]);
            f = f + one;
        }
    return result;
}

// s[k].f0 += 1 for 64 structs in turn: one name over many objects.
RValue& twl_Script_loop_many_rmw(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_loop_many_rmw", self, result);
    const twl::Value one(1);
    for (int i = LoopCount(argc, args); i > 0; --i)
        for (int k = 0; k < kManyStructs; ++k) twl::TargetRef(*g_manyStructs[k], g_fields[0]) += one;
    return result;
}

void InitRmwObjects() {
    RValue zero(0.0);
    for (int set = 0; set < 2; ++set) {
        const int n = set == 0 ? 8 : 64;
        g_rmwStruct[set] = new RValue();
        GC_AddRoot(Struct_Create(g_rmwStruct[set]));
        g_rmwInstance[set] = new CInstance();
        for (int k = 0; k < n; ++k) {
            Variable_SetValue(g_rmwStruct[set]->obj, g_fields[k].id, WHOLE, &zero);
            Variable_SetValue(reinterpret_cast<ZVObjectBase*>(g_rmwInstance[set]), g_fields[k].id, WHOLE, &zero);
        }
    }
    for (RValue*& s : g_manyStructs) {
        s = new RValue();
        GC_AddRoot(Struct_Create(s));
        Variable_SetValue(s->obj, g_fields[0].id, WHOLE, &zero);
    }
}

void InitRuntime() {
    static bool done = false;
    if (done) return;
    done = true;
    MemoryManager::Init();
    InitMathFunctions();  // array_length
    Function_Add("bench_c0", F_Bench0, 0, 0);
    Function_Add("bench_c3", F_BenchSum, 3, 0);
    Function_Add("bench_c8", F_BenchSum, 8, 0);
    BenchLoadScripts(BenchLink);
    Method_GetPrototype();

    RValue s;
    g_struct = Struct_Create(&s);
    GC_AddRoot(g_struct);
    RValue zero(0.0);
    Variable_SetValue(g_struct, v_v.id, WHOLE, &zero);
    g_instance = new CInstance();
    Variable_SetValue(reinterpret_cast<ZVObjectBase*>(g_instance), v_v.id, WHOLE, &zero);
    twl::SetGlobal(v_g, zero);
    g_method = new RValue(twl::MakeMethod(twl_Script_m, g_struct));
    if (g_fields[kFieldCount - 1].id < 0) {
        std::fprintf(stderr, "benchmark fields did not resolve\n");
        std::abort();
    }
    InitRmwObjects();
    GC_AddRoot(g_method->obj);
    if (f_c0.id < 0 || f_c3.id < 0 || f_c8.id < 0 || fn_array_length.Id() < 0) {
        std::fprintf(stderr, "benchmark builtins did not resolve\n");
        std::abort();
    }
    if (r_s0.id != 100000 || r_add1.id != 100003 || r_layer_add1.id != 100004 ||
        Script_GetByIndex(3)->compiledEntry != &g_scripts[3]) {
        std::fprintf(stderr, "benchmark scripts did not resolve\n");
        std::abort();
    }
}

void RunTwl(benchmark::State& state, CompiledScriptFunction loop) {
    InitRuntime();
    auto* self = reinterpret_cast<CInstance*>(g_struct);
    RValue n(static_cast<double>(kLoop)), result;
    RValue* args[] = {&n};
    for (auto _ : state) {
        loop(self, nullptr, result, 1, args);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * kLoop);
}

void BM_Twl_Builtin0(benchmark::State& s) { RunTwl(s, twl_Script_loop_c0); }
void BM_Twl_Builtin3(benchmark::State& s) { RunTwl(s, twl_Script_loop_c3); }
void BM_Twl_Builtin8(benchmark::State& s) { RunTwl(s, twl_Script_loop_c8); }
void BM_Twl_ScriptCall(benchmark::State& s) { RunTwl(s, twl_Script_loop_script); }
void BM_Twl_ScriptCallLayer(benchmark::State& s) { RunTwl(s, twl_Script_layer_loop); }
void BM_Twl_StructGetSet(benchmark::State& s) { RunTwl(s, twl_Script_loop_field); }
void BM_Twl_GlobalGetSet(benchmark::State& s) { RunTwl(s, twl_Script_loop_global); }
void BM_Twl_MethodCall(benchmark::State& s) { RunTwl(s, twl_Script_loop_method); }
void BM_Twl_ScriptCall0(benchmark::State& s) { RunTwl(s, twl_Script_loop_s0); }
void BM_Twl_ScriptCall3(benchmark::State& s) { RunTwl(s, twl_Script_loop_s3); }
void BM_Twl_ScriptCall8(benchmark::State& s) { RunTwl(s, twl_Script_loop_s8); }
void BM_Twl_InstanceGetSet(benchmark::State& s) { RunTwl(s, twl_Script_loop_instance); }

void RunTwlRmw(benchmark::State& state, CompiledScriptFunction loop, int perLoop) {
    RunTwl(state, loop);
    state.SetItemsProcessed(state.iterations() * kLoop * perLoop);
}
void BM_Twl_StructRMW(benchmark::State& s) {
    RunTwlRmw(s, s.range(0) == 8 ? twl_Script_loop_struct_rmw<8> : twl_Script_loop_struct_rmw<64>,
              static_cast<int>(s.range(0)));
}
void BM_Twl_InstanceRMW(benchmark::State& s) {
    RunTwlRmw(s, s.range(0) == 8 ? twl_Script_loop_instance_rmw<8> : twl_Script_loop_instance_rmw<64>,
              static_cast<int>(s.range(0)));
}
void BM_Twl_ManyStructsRMW(benchmark::State& s) { RunTwlRmw(s, twl_Script_loop_many_rmw, kManyStructs); }
void BM_Twl_InstancePlainRMW(benchmark::State& s) {
    RunTwlRmw(s, s.range(0) == 8 ? twl_Script_loop_instance_plain_rmw<8> : twl_Script_loop_instance_plain_rmw<64>,
              static_cast<int>(s.range(0)));
}

// The array loops run on their own instance, whose variable a holds the array.
CInstance* g_arrayInstance = nullptr;

// for (i = 0; i < n; i++) a[i] = i; s = 0; for (i = 0; i < n; i++) s += a[i]; return s
RValue& twl_Script_fill_sum(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_fill_sum", self, result);
    twl::Instance me(g_arrayInstance);
    const twl::VarRef a(me.Object(), v_a);
    const int n = LoopCount(argc, args);
    for (int i = 0; i < n; ++i) a[i] = twl::Value(i);
    twl::Value sum(0);
    for (int i = 0; i < n; ++i) sum += a[i];
    result = sum;
    return result;
}

// a = []; for (i = 0; i < n; i++) a[array_length(a)] = i; return array_length(a)
// Written as game code writes it: array_length through the layer's builtin
// call, its argument the variable read into a value that lives for the call.
RValue& twl_Script_append_length(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_append_length", self, result);
    twl::Code code(frame, g_arrayInstance, other);
    const twl::VarRef a(code.me.Object(), v_a);
    const int n = LoopCount(argc, args);
    a = twl::Array{};
    for (int i = 0; i < n; ++i) a[fn_array_length(a)] = twl::Value(i);
    result = fn_array_length(a);
    return result;
}

void RunArrayLoop(benchmark::State& state, CompiledScriptFunction loop, bool freeArray) {
    InitRuntime();
    if (g_arrayInstance == nullptr) g_arrayInstance = new CInstance();
    auto* self = reinterpret_cast<CInstance*>(g_arrayInstance);
    const int64_t n = state.range(0);
    RValue count(static_cast<double>(n)), result;
    RValue* args[] = {&count};
    for (auto _ : state) {
        loop(self, nullptr, result, 1, args);
        state.PauseTiming();
        const double expected = freeArray ? static_cast<double>(n) : static_cast<double>(n) * (n - 1) / 2;
        if (result.Kind() != VALUE_NUMBER || result.real != expected) state.SkipWithError("wrong result");
        if (freeArray) {
            // Not registered with a running collector: freed here.
            RValue* slot = Variable_OwnSlot(reinterpret_cast<ZVObjectBase*>(g_arrayInstance), v_a.id);
            if (slot != nullptr && slot->Kind() == VALUE_ARRAY) {
                RefDynamicArrayOfRValue* array = slot->arr;
                slot->real = 0.0;
                slot->kind = VALUE_NUMBER;
                delete array;
            }
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
void BM_Twl_FillSum(benchmark::State& s) { RunArrayLoop(s, twl_Script_fill_sum, false); }
void BM_Twl_AppendLength(benchmark::State& s) { RunArrayLoop(s, twl_Script_append_length, true); }

// ---------------------------------------------------------------------------
// The Lua side: the same loops as Lua functions over C functions.

int Lua_C0(lua_State* L) {
    lua_pushnumber(L, 0.0);
    return 1;
}
int Lua_CSum(lua_State* L) {
    const int n = lua_gettop(L);
    double sum = 0;
    for (int i = 1; i <= n; ++i) sum += luaL_checknumber(L, i);
    lua_pushnumber(L, sum);
    return 1;
}

const char* const kLuaChunk = R"(
local c0, c3, c8 = c0, c3, c8
function loop_c0(n) for i = 1, n do c0() end end
function loop_c3(n) for i = 1, n do c3(1, 2, 3) end end
function loop_c8(n) for i = 1, n do c8(1, 2, 3, 4, 5, 6, 7, 8) end end
local function add1(x) return x + 1 end
function loop_script(n) local x = 0 for i = 1, n do x = add1(x) end return x end
local t = { v = 0 }
function loop_field(n) for i = 1, n do t.v = t.v + 1 end end
g = 0
function loop_global(n) for i = 1, n do g = g + 1 end end
local obj = {}
function obj:m(x) return x + 1 end
function loop_method(n) local x = 0 for i = 1, n do x = obj:m(x) end return x end
local filled = {}
function fill_sum(n) local t = filled for i = 1, n do t[i] = i end local s = 0 for i = 1, n do s = s + t[i] end return s end
function append_length(n) local t = {} for i = 1, n do t[#t + 1] = i end return #t end
)";

// The read-modify-write loops: t.f0 = t.f0 + 1 ... over 8 and 64 fields of
// one table, and t[k].f0 = t[k].f0 + 1 over 64 tables, written out as a
// compiler would (the field names are constants in the code).
std::string LuaRmwChunk() {
    std::string chunk;
    char line[128];
    for (int n : {8, 64}) {
        std::snprintf(line, sizeof line, "local t%d = {", n);
        chunk += line;
        for (int k = 0; k < n; ++k) {
            std::snprintf(line, sizeof line, "f%d = 0, ", k);
            chunk += line;
        }
        std::snprintf(line, sizeof line, "}\nfunction loop_rmw%d(n) for i = 1, n do\n", n);
        chunk += line;
        for (int k = 0; k < n; ++k) {
            std::snprintf(line, sizeof line, "t%d.f%d = t%d.f%d + 1\n", n, k, n, k);
            chunk += line;
        }
        chunk += "end end\n";
    }
    chunk += "local many = {} for k = 1, 64 do many[k] = { f0 = 0 } end\n";
    chunk += "function loop_many(n) for i = 1, n do for k = 1, 64 do local t = many[k] t.f0 = t.f0 + 1 end end end\n";
    return chunk;
}

lua_State* LuaState() {
    static lua_State* L = [] {
        lua_State* state = luaL_newstate();
        luaL_openlibs(state);
        lua_register(state, "c0", Lua_C0);
        lua_register(state, "c3", Lua_CSum);
        lua_register(state, "c8", Lua_CSum);
        if (luaL_dostring(state, kLuaChunk) != LUA_OK || luaL_dostring(state, LuaRmwChunk().c_str()) != LUA_OK) {
            std::fprintf(stderr, "lua: %s\n", lua_tostring(state, -1));
            std::abort();
        }
        return state;
    }();
    return L;
}

void RunLua(benchmark::State& state, const char* loop) {
    lua_State* L = LuaState();
    for (auto _ : state) {
        lua_getglobal(L, loop);
        lua_pushinteger(L, kLoop);
        if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            break;
        }
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * kLoop);
}

void BM_Lua_Builtin0(benchmark::State& s) { RunLua(s, "loop_c0"); }
void BM_Lua_Builtin3(benchmark::State& s) { RunLua(s, "loop_c3"); }
void BM_Lua_Builtin8(benchmark::State& s) { RunLua(s, "loop_c8"); }
void BM_Lua_ScriptCall(benchmark::State& s) { RunLua(s, "loop_script"); }
void BM_Lua_StructGetSet(benchmark::State& s) { RunLua(s, "loop_field"); }
void BM_Lua_GlobalGetSet(benchmark::State& s) { RunLua(s, "loop_global"); }
void BM_Lua_MethodCall(benchmark::State& s) { RunLua(s, "loop_method"); }
void BM_Lua_FieldRMW(benchmark::State& s) {
    RunLua(s, s.range(0) == 8 ? "loop_rmw8" : "loop_rmw64");
    s.SetItemsProcessed(s.iterations() * kLoop * s.range(0));
}
void RunLuaArray(benchmark::State& state, const char* fn) {
    lua_State* L = LuaState();
    const int64_t n = state.range(0);
    for (auto _ : state) {
        lua_getglobal(L, fn);
        lua_pushinteger(L, n);
        if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            break;
        }
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
void BM_Lua_FillSum(benchmark::State& s) { RunLuaArray(s, "fill_sum"); }
void BM_Lua_AppendLength(benchmark::State& s) { RunLuaArray(s, "append_length"); }
void BM_Lua_ManyTablesRMW(benchmark::State& s) {
    RunLua(s, "loop_many");
    s.SetItemsProcessed(s.iterations() * kLoop * kManyStructs);
}

BENCHMARK(BM_Twl_Builtin0);
BENCHMARK(BM_Lua_Builtin0);
BENCHMARK(BM_Twl_Builtin3);
BENCHMARK(BM_Lua_Builtin3);
BENCHMARK(BM_Twl_Builtin8);
BENCHMARK(BM_Lua_Builtin8);
BENCHMARK(BM_Twl_ScriptCall);
BENCHMARK(BM_Lua_ScriptCall);
BENCHMARK(BM_Twl_ScriptCallLayer);
BENCHMARK(BM_Twl_StructGetSet);
BENCHMARK(BM_Lua_StructGetSet);
BENCHMARK(BM_Twl_GlobalGetSet);
BENCHMARK(BM_Lua_GlobalGetSet);
BENCHMARK(BM_Twl_MethodCall);
BENCHMARK(BM_Lua_MethodCall);
BENCHMARK(BM_Twl_ScriptCall0);
BENCHMARK(BM_Twl_ScriptCall3);
BENCHMARK(BM_Twl_ScriptCall8);
BENCHMARK(BM_Twl_InstanceGetSet);
BENCHMARK(BM_Twl_StructRMW)->Arg(8)->Arg(64);
BENCHMARK(BM_Lua_FieldRMW)->Arg(8)->Arg(64);
BENCHMARK(BM_Twl_InstanceRMW)->Arg(8)->Arg(64);
BENCHMARK(BM_Twl_ManyStructsRMW);
BENCHMARK(BM_Lua_ManyTablesRMW);
BENCHMARK(BM_Twl_InstancePlainRMW)->Arg(8)->Arg(64);
BENCHMARK(BM_Twl_FillSum)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_FillSum)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Twl_AppendLength)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_AppendLength)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
