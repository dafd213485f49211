// One step of the world (Run_Update) over a running room of 100, 1,000 and
// 10,000 instances, measured beside the same work in an embedded Lua 5.4 in the
// same run.
//
// Our side: a writer-made game data file with one object whose Create, Step
// and Alarm 0 events are compiled functions in a linkage record, loaded,
// hooked up and started in-process. The Step and Alarm 0 events each call the
// builtin "abs" through its function record and write two instance variables
// by id; Create arms alarm 0 and the Alarm 0 event re-arms it, so that it
// fires every other step. Nothing is drawn.
//
// The baseline: each instance a Lua table with two fields and an alarm; one
// call of the Lua step function counts every alarm down (firing the alarm
// event at 0) and then runs every step event, calling math.abs and writing
// two fields.
//
// Compare BM_RunUpdate/<n> with BM_LuaStep/<n>; the counter ns_per_inst_step
// is the time per instance and step in nanoseconds (the console shows it with
// an "s" suffix, the unit of an inverted rate).
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchWorld.h"
#include "datawriter/DataWriter.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/StackTrace.h"
#include "twl/TwlHelpers.h"
#include "shell/GameData.h"
#include "support/TestLinkage.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"
#include "world/World_Hooks.h"

namespace {

// Alarm 0 is armed with this many steps: it counts down once per step and
// fires when it reaches 0, so 2 fires it every other step.
constexpr int kAlarmSteps = 2;
constexpr int kFirstId = 100001;

// ---------------------------------------------------------------------------
// Our side: the builtin, the name records and the compiled events.

using benchworld::CallAndWrite;
using benchworld::f_abs;
using benchworld::v_a;
using benchworld::v_b;
CompiledNameRecord* g_variables[] = {&v_a, &v_b, nullptr};
CompiledNameRecord* g_functions[] = {&f_abs, nullptr};

// Events run, checked after each measured run.
int64_t g_stepEvents = 0;
int64_t g_alarmEvents = 0;

void twl_Object_obj_bench_Create_0(CInstance* self, CInstance*) {
    TwlFrame frame("twl_Object_obj_bench_Create_0", self);
    self->SetAlarm(0, kAlarmSteps);
}
void twl_Object_obj_bench_Step_0(CInstance* self, CInstance* other) {
    TwlFrame frame("twl_Object_obj_bench_Step_0", self);
    ++g_stepEvents;
    CallAndWrite(self, other, -1.5);
}
void twl_Object_obj_bench_Alarm_0(CInstance* self, CInstance* other) {
    TwlFrame frame("twl_Object_obj_bench_Alarm_0", self);
    ++g_alarmEvents;
    CallAndWrite(self, other, -2.5);
    self->SetAlarm(0, kAlarmSteps);
}

enum Code { CODE_CREATE, CODE_STEP, CODE_ALARM0, CODE_COUNT };
CompiledNameRecord g_records[CODE_COUNT] = {
    {"twl_Object_obj_bench_Create_0", 0},
    {"twl_Object_obj_bench_Step_0", 0},
    {"twl_Object_obj_bench_Alarm_0", 0},
};
void* const kFunctions[CODE_COUNT] = {
    reinterpret_cast<void*>(&twl_Object_obj_bench_Create_0),
    reinterpret_cast<void*>(&twl_Object_obj_bench_Step_0),
    reinterpret_cast<void*>(&twl_Object_obj_bench_Alarm_0),
};
CompiledScriptEntry g_scripts[CODE_COUNT];

int BenchLink(CompiledCodeLinkage* linkage) {
    for (int i = 0; i < CODE_COUNT; ++i) {
        g_records[i].id = FUNCTION_ID_SCRIPT_BASE + i;
        g_scripts[i] = {g_records[i].name, kFunctions[i], &g_records[i]};
    }
    return FillLinkageTables(linkage, g_variables, g_functions, g_scripts, CODE_COUNT, 4, 8);
}

// One object with the three events; one room holding count of its instances.
bool WriteGame(int count, std::vector<uint8_t>* bytes, std::string* error) {
    twdata::Writer w;
    twdata::General g;
    g.version = 14;
    g.roomOrder = {0};
    g.lastInstanceId = kFirstId + count + 10;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());
    twdata::Object o;
    o.name = "obj_bench";
    o.events = {{.type = 0, .subtype = 0, .codeIndex = CODE_CREATE},
                {.type = 3, .subtype = 0, .codeIndex = CODE_STEP},
                {.type = 2, .subtype = 0, .codeIndex = CODE_ALARM0}};
    twdata::AddObjects(w, {o});
    twdata::Room room;
    room.name = "rm_bench";
    room.speed = 60;
    room.width = 1024;
    room.height = 1024;
    room.instances.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        room.instances.push_back(
            {.x = (i % 100) * 10, .y = (i / 100) % 100 * 10, .object = 0, .id = kFirstId + i});
    twdata::AddRooms(w, {room});
    return w.Build(bytes, error);
}

// Loads and starts the game; false with the reason in error on failure.
bool StartWorld(int count, std::vector<uint8_t>* bytes, std::string* error) {
    if (!WriteGame(count, bytes, error) || !benchworld::Start(*bytes, BenchLink, error)) return false;
    if (f_abs.id < 0 || v_a.id < 0 || v_b.id < 0) {
        *error = "the name records did not resolve";
        return false;
    }
    if (Room_GetCurrent()->active.count != count) {
        *error = "the room did not start with every instance";
        return false;
    }
    return true;
}

void BM_RunUpdate(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<uint8_t> bytes;
    std::string error;
    if (!StartWorld(count, &bytes, &error)) {
        benchworld::Stop();
        state.SkipWithError(error.c_str());
        return;
    }
    g_stepEvents = 0;
    g_alarmEvents = 0;
    for (auto _ : state) Run_Update();

    // Every instance ran its Step each step and its alarm every other step.
    const int64_t steps = state.iterations();
    std::string wrong;
    if (g_stepEvents != steps * count || g_alarmEvents != steps / 2 * count) {
        wrong = "events ran " + std::to_string(g_stepEvents) + " steps and " + std::to_string(g_alarmEvents) +
                " alarms";
    } else {
        CInstance* last = Instance_FindById(kFirstId + count - 1);
        RValue b;
        if (last == nullptr ||
            !Variable_GetValue(reinterpret_cast<ZVObjectBase*>(last), v_b.id, VARIABLE_ARRAY_INDEX_NONE, &b) ||
            b.AsReal() != 2.5)
            wrong = "the Step event's writes are missing";
    }
    benchworld::Stop();
    if (!wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    benchworld::SetPerInstanceCounter(state, count);
}

// ---------------------------------------------------------------------------
// The Lua side.

const char* const kLuaChunk = R"(
local abs = math.abs
local insts, n = {}, 0
-- Create: two fields and alarm 0 armed.
function init(count, alarmSteps)
  insts, n = {}, count
  for i = 1, count do insts[i] = { a = 0, b = 0, alarm = alarmSteps } end
end
local function alarm_event(t, alarmSteps)
  local r = abs(-2.5)
  t.a = r
  t.b = r + 1
  t.alarm = alarmSteps
end
local function step_event(t)
  local r = abs(-1.5)
  t.a = r
  t.b = r + 1
end
function step(alarmSteps)
  local list, count = insts, n
  for i = 1, count do
    local t = list[i]
    local a = t.alarm
    if a >= 0 then a = a - 1; t.alarm = a end
    if a == 0 then alarm_event(t, alarmSteps) end
  end
  for i = 1, count do step_event(list[i]) end
end
function last_b() return insts[n].b end
)";

void BM_LuaStep(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    bool ok = luaL_dostring(L, kLuaChunk) == LUA_OK;
    if (ok) {
        lua_getglobal(L, "init");
        lua_pushinteger(L, count);
        lua_pushinteger(L, kAlarmSteps);
        ok = lua_pcall(L, 2, 0, 0) == LUA_OK;
    }
    if (!ok) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    for (auto _ : state) {
        lua_getglobal(L, "step");
        lua_pushinteger(L, kAlarmSteps);
        if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_close(L);
            return;
        }
    }
    lua_getglobal(L, "last_b");
    const bool wrote = lua_pcall(L, 0, 1, 0) == LUA_OK && lua_tonumber(L, -1) == 2.5;
    lua_close(L);
    if (!wrote) {
        state.SkipWithError("the Lua step did not write its fields");
        return;
    }
    benchworld::SetPerInstanceCounter(state, count);
}

BENCHMARK(BM_RunUpdate)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_LuaStep)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
