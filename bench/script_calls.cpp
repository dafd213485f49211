// The road of a compiled call, measured beside the same loops in an embedded
// Lua 5.4 in the same run: a compiled script calling a builtin by id with 0, 3
// and 8 numbers, calling another compiled script, reading and writing a struct
// variable and a global by id, and calling a bound method value. Each
// benchmark runs one loop function of kLoop iterations per benchmark
// iteration; compare BM_Twl_<case> with BM_Lua_<case> (items/s is per call).
// Without a Lua twin: the bare cost of a script-to-script call with 0, 3 and 8
// arguments (callees that run their whole prologue, statics included, and
// return at once) and an instance variable's read-modify-write.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Accessor.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/Operators.h"
#include "core/ScriptRef.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Exception.h"
#include "script/Script_Main.h"
#include "script/StackTrace.h"
#include "script/TwlHelpers.h"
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
CompiledNameRecord* g_variables[] = {&v_v, &v_g, nullptr};
CompiledNameRecord f_c0{"bench_c0", 0};
CompiledNameRecord f_c3{"bench_c3", 0};
CompiledNameRecord f_c8{"bench_c8", 0};
CompiledNameRecord* g_functions[] = {&f_c0, &f_c3, &f_c8, nullptr};

// The called scripts' own records, at their code indices.
CompiledNameRecord r_s0{"twl_Script_s0", 100000};
CompiledNameRecord r_s3{"twl_Script_s3", 100001};
CompiledNameRecord r_s8{"twl_Script_s8", 100002};
CompiledNameRecord r_add1{"twl_Script_add1", 100003};
RValue& twl_Script_s0(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& twl_Script_s3(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& twl_Script_s8(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& twl_Script_add1(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
CompiledScriptEntry g_scripts[] = {
    {"twl_Script_s0", reinterpret_cast<void*>(twl_Script_s0), &r_s0},
    {"twl_Script_s3", reinterpret_cast<void*>(twl_Script_s3), &r_s3},
    {"twl_Script_s8", reinterpret_cast<void*>(twl_Script_s8), &r_s8},
    {"twl_Script_add1", reinterpret_cast<void*>(twl_Script_add1), &r_add1},
};
constexpr uint32_t kScriptCount = sizeof g_scripts / sizeof g_scripts[0];

int BenchLink(CompiledCodeLinkage* linkage) {
    linkage->globalCount = 2;
    linkage->instanceVariableCount = 16;
    linkage->variables = g_variables;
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

void InitRuntime() {
    static bool done = false;
    if (done) return;
    done = true;
    MemoryManager::Init();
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
    GC_AddRoot(g_method->obj);
    if (f_c0.id < 0 || f_c3.id < 0 || f_c8.id < 0) {
        std::fprintf(stderr, "benchmark builtins did not resolve\n");
        std::abort();
    }
    if (r_s0.id != 100000 || r_add1.id != 100003 || Script_GetByIndex(3)->compiledEntry != &g_scripts[3]) {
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
void BM_Twl_StructGetSet(benchmark::State& s) { RunTwl(s, twl_Script_loop_field); }
void BM_Twl_GlobalGetSet(benchmark::State& s) { RunTwl(s, twl_Script_loop_global); }
void BM_Twl_MethodCall(benchmark::State& s) { RunTwl(s, twl_Script_loop_method); }
void BM_Twl_ScriptCall0(benchmark::State& s) { RunTwl(s, twl_Script_loop_s0); }
void BM_Twl_ScriptCall3(benchmark::State& s) { RunTwl(s, twl_Script_loop_s3); }
void BM_Twl_ScriptCall8(benchmark::State& s) { RunTwl(s, twl_Script_loop_s8); }
void BM_Twl_InstanceGetSet(benchmark::State& s) { RunTwl(s, twl_Script_loop_instance); }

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
)";

lua_State* LuaState() {
    static lua_State* L = [] {
        lua_State* state = luaL_newstate();
        luaL_openlibs(state);
        lua_register(state, "c0", Lua_C0);
        lua_register(state, "c3", Lua_CSum);
        lua_register(state, "c8", Lua_CSum);
        if (luaL_dostring(state, kLuaChunk) != LUA_OK) {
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

BENCHMARK(BM_Twl_Builtin0);
BENCHMARK(BM_Lua_Builtin0);
BENCHMARK(BM_Twl_Builtin3);
BENCHMARK(BM_Lua_Builtin3);
BENCHMARK(BM_Twl_Builtin8);
BENCHMARK(BM_Lua_Builtin8);
BENCHMARK(BM_Twl_ScriptCall);
BENCHMARK(BM_Lua_ScriptCall);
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

}  // namespace
