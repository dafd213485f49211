// Short strings made as game code makes them, beside Lua 5.4 in the same run:
// a file name joined from two instance variables and a literal, and a label
// from a literal and a number turned to text, n times (items/s is per pass).
//   BM_Authoring_Names/<n>  me[file] = me[pre] + me[mid] + ".png";
//                           me[label] = "STAGE " + string(i);
//                           in a compiled script written with the authoring
//                           layer, on one instance
//   BM_Lua_Names/<n>        self.file = self.pre .. self.mid .. ".png";
//                           self.label = "STAGE " .. tostring(i)
// bench/lua/authoring_names.lua is the same loop for LuaJIT.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdlib>
#include <cstring>

#include "BenchLua.h"
#include "BenchScripts.h"
#include "core/MemoryManager.h"
#include "functions/Function/Function_Math.h"
#include "twl/Twl.h"
#include "world/Instance.h"

namespace game {
TWL_VARIABLE(pre);
TWL_VARIABLE(mid);
TWL_VARIABLE(file);
TWL_VARIABLE(label);
TWL_FUNCTION(string);
}  // namespace game

// function names(n) { for (var i = 0; i < n; i++) { file = pre + mid + ".png"; label = "STAGE " + string(i); } }
TWL_SCRIPT(twl_Script_names, 0) {
    Line(1);
    const int n = Arg(0).AsInt32();
    for (int i = 0; i < n; ++i) {
        Line(2); me[file] = me[pre] + me[mid] + ".png";
        Line(3); me[label] = "STAGE " + string(i);
    }
    return me[file];
}

namespace {

CInstance* g_self = nullptr;

void InitRuntime() {
    static bool done = false;
    if (done) return;
    done = true;
    MemoryManager::Init();
    InitMathFunctions();  // string
    if (const char* problem = twl::LinkProblem()) BenchFail(problem);
    BenchLoadScripts(twl::Link);
    if (game::string.Id() < 0) BenchFail("string did not resolve");
    g_self = new CInstance();
    twl::Set(g_self, game::pre.record, twl::Value("spr_"));
    twl::Set(g_self, game::mid.record, twl::Value("hero_walk"));
}

void BM_Authoring_Names(benchmark::State& state) {
    InitRuntime();
    RValue n(static_cast<double>(state.range(0))), result;
    RValue* args[] = {&n};
    for (auto _ : state) {
        twl_Script_names(g_self, g_self, result, 1, args);
        if (result.Kind() != VALUE_STRING || std::strcmp(result.AsString(), "spr_hero_walk.png") != 0)
            state.SkipWithError("wrong file name");
    }
    RValue label;
    twl::Get(g_self, game::label.record, label);
    char want[32];
    std::snprintf(want, sizeof want, "STAGE %d", static_cast<int>(state.range(0) - 1));
    if (label.Kind() != VALUE_STRING || std::strcmp(label.AsString(), want) != 0) state.SkipWithError("wrong label");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

const char* const kLuaNames = R"(
local self = { pre = "spr_", mid = "hero_walk" }
function names(n)
  for i = 0, n - 1 do
    self.file = self.pre .. self.mid .. ".png"
    self.label = "STAGE " .. tostring(i)
  end
  return self.file, self.label
end
)";

void BM_Lua_Names(benchmark::State& state) {
    lua_State* L = Bench_NewLua(kLuaNames);
    const int64_t n = state.range(0);
    char want[32];
    std::snprintf(want, sizeof want, "STAGE %d", static_cast<int>(n - 1));
    for (auto _ : state) {
        lua_getglobal(L, "names");
        lua_pushinteger(L, n);
        if (lua_pcall(L, 1, 2, 0) != LUA_OK) std::abort();
        if (std::strcmp(lua_tostring(L, -2), "spr_hero_walk.png") != 0 || std::strcmp(lua_tostring(L, -1), want) != 0)
            state.SkipWithError("wrong strings");
        lua_pop(L, 2);
    }
    state.SetItemsProcessed(state.iterations() * n);
    lua_close(L);
}

}  // namespace

BENCHMARK(BM_Authoring_Names)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Names)->Arg(1000000)->Unit(benchmark::kMillisecond);
