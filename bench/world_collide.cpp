// One step of the world (Run_Update) with every instance moving and a
// collision event between two object kinds, over a running room of 1,000 and
// 10,000 instances, measured beside the same work in an embedded Lua 5.4 in
// the same run.
//
// Our side: the world step of run_update.cpp (Step and Alarm 0 events that
// call the builtin "abs" through its function record and write two instance
// variables by id; alarm 0 every other step), now on two objects, obj_a and
// obj_b, alternating on a 10-pixel grid, each with an 8 x 8 box sprite and a
// speed of 1 in its own direction; alarm 1 turns every instance round every
// kTurnSteps steps, so that they keep oscillating about their places. obj_a
// has a collision event with obj_b (it counts and writes a variable): the
// frame's collision phase finds the pairs through the R-tree, whose entries
// follow every move.
//
// The baseline: each instance a Lua table (position, speed components, two
// alarms, two fields); one call of the Lua step function runs the alarms, the
// step events, the movement, and the collision events of every overlapping
// (a, b) pair found through a uniform grid of 16-pixel cells rebuilt each
// step.
//
// Compare BM_CollideStep/<n> with BM_LuaCollideStep/<n> (microseconds per
// frame); collisions_per_step tells that both sides found comparable work.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "BenchWorld.h"
#include "datawriter/DataWriter.h"
#include "script/Code_Variable.h"
#include "script/StackTrace.h"
#include "twl/TwlHelpers.h"
#include "support/TestLinkage.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"

namespace {

constexpr int kAlarmSteps = 2;   // alarm 0: every other step, as in run_update.cpp
constexpr int kTurnSteps = 30;   // alarm 1: turn round
constexpr int kFirstId = 100001;
constexpr int kColumns = 100;
constexpr int kSpacing = 10;
constexpr int kSide = 8;
constexpr float kSpeed = 1.0f;
// Steps run before the measured ones, so that neighbours have met: the first
// measurement of a benchmark is a single step.
constexpr int kWarmSteps = 15;

// The direction of instance i (0-based), in degrees.
int DirectionOf(int i) { return (i * 37) % 360; }

// ---------------------------------------------------------------------------
// Our side.

using benchworld::CallAndWrite;
using benchworld::f_abs;
using benchworld::v_a;
using benchworld::v_b;
CompiledNameRecord v_hits{"bench_hits", -1};
CompiledNameRecord* g_variables[] = {&v_a, &v_b, &v_hits, nullptr};
CompiledNameRecord* g_functions[] = {&f_abs, nullptr};

int64_t g_stepEvents = 0;
int64_t g_collisionEvents = 0;

void twl_Object_obj_a_Create_0(CInstance* self, CInstance*) {
    TwlFrame frame("twl_Object_obj_a_Create_0", self);
    self->SetAlarm(0, kAlarmSteps);
    self->SetAlarm(1, kTurnSteps);
    self->SetDirection(static_cast<float>(DirectionOf(self->id - kFirstId)));
    self->SetSpeed(kSpeed);
    twl::Set(self, v_hits, RValue(0.0));
}
void twl_Object_obj_a_Step_0(CInstance* self, CInstance* other) {
    TwlFrame frame("twl_Object_obj_a_Step_0", self);
    ++g_stepEvents;
    CallAndWrite(self, other, -1.5);
}
void twl_Object_obj_a_Alarm_0(CInstance* self, CInstance* other) {
    TwlFrame frame("twl_Object_obj_a_Alarm_0", self);
    CallAndWrite(self, other, -2.5);
    self->SetAlarm(0, kAlarmSteps);
}
void twl_Object_obj_a_Alarm_1(CInstance* self, CInstance*) {
    TwlFrame frame("twl_Object_obj_a_Alarm_1", self);
    self->SetDirection(self->direction + 180.0f);
    self->SetAlarm(1, kTurnSteps);
}
void twl_Object_obj_a_Collision_obj_b(CInstance* self, CInstance*) {
    TwlFrame frame("twl_Object_obj_a_Collision_obj_b", self);
    ++g_collisionEvents;
    RValue hits;
    twl::Get(self, v_hits, hits);
    twl::Set(self, v_hits, RValue(hits.AsReal() + 1.0));
}

// obj_b shares obj_a's Create, Step and alarms; only obj_a has the collision event.
enum Code { CODE_CREATE, CODE_STEP, CODE_ALARM0, CODE_ALARM1, CODE_COLLIDE, CODE_COUNT };
const TestCode kCode[CODE_COUNT] = {
    TW_TEST_CODE(twl_Object_obj_a_Create_0),  TW_TEST_CODE(twl_Object_obj_a_Step_0),
    TW_TEST_CODE(twl_Object_obj_a_Alarm_0),   TW_TEST_CODE(twl_Object_obj_a_Alarm_1),
    TW_TEST_CODE(twl_Object_obj_a_Collision_obj_b),
};
CompiledNameRecord g_records[CODE_COUNT];
CompiledScriptEntry g_scripts[CODE_COUNT];

int CollideLink(CompiledCodeLinkage* linkage) {
    for (int i = 0; i < CODE_COUNT; ++i) {
        g_records[i] = {kCode[i].name, FUNCTION_ID_SCRIPT_BASE + i};
        g_scripts[i] = {kCode[i].name, kCode[i].function, &g_records[i]};
    }
    return FillLinkageTables(linkage, g_variables, g_functions, g_scripts, CODE_COUNT, 4, 8);
}

bool WriteGame(int count, std::vector<uint8_t>* bytes, std::string* error) {
    twdata::Writer w;
    twdata::General g;
    g.roomOrder = {0};
    g.lastInstanceId = kFirstId + count + 10;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());

    // One texture page and an 8 x 8 sprite whose box is all of it (plain
    // rectangle collisions).
    twdata::TextureRecord texture;
    texture.width = texture.height = 16;
    twdata::TexturePage page;
    page.w = page.h = page.cropWidth = page.cropHeight = page.originalWidth = page.originalHeight = kSide;
    twdata::TextureSet set;
    set.textures = {texture};
    set.pages = {page};
    const twdata::Mark pages = twdata::AddTextures(w, set);
    twdata::Sprite box;
    box.name = "spr_box";
    box.width = box.height = kSide;
    box.bboxLeft = box.bboxTop = 0;
    box.bboxRight = box.bboxBottom = kSide - 1;
    box.collisionKind = 0;
    box.frames = {0};
    twdata::SpriteSet sprites;
    sprites.sprites = {box};
    twdata::AddSprites(w, sprites, pages);

    const std::vector<twdata::ObjectEvent> shared = {{.type = 0, .subtype = 0, .codeIndex = CODE_CREATE},
                                                     {.type = 3, .subtype = 0, .codeIndex = CODE_STEP},
                                                     {.type = 2, .subtype = 0, .codeIndex = CODE_ALARM0},
                                                     {.type = 2, .subtype = 1, .codeIndex = CODE_ALARM1}};
    twdata::Object a;
    a.name = "obj_a";
    a.sprite = 0;
    a.events = shared;
    a.events.push_back({.type = 4, .subtype = 1, .codeIndex = CODE_COLLIDE});
    twdata::Object b;
    b.name = "obj_b";
    b.sprite = 0;
    b.events = shared;
    twdata::AddObjects(w, {a, b});

    twdata::Room room;
    room.name = "rm_collide";
    room.speed = 60;
    room.width = kColumns * kSpacing;
    room.height = (count + kColumns - 1) / kColumns * kSpacing;
    room.instances.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        room.instances.push_back({.x = (i % kColumns) * kSpacing,
                                  .y = (i / kColumns) * kSpacing,
                                  .object = (i + i / kColumns) % 2,  // a checkerboard of the two kinds
                                  .id = kFirstId + i});
    twdata::AddRooms(w, {room});
    return w.Build(bytes, error);
}

void BM_CollideStep(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<uint8_t> bytes;
    std::string error;
    if (!WriteGame(count, &bytes, &error) || !benchworld::Start(bytes, CollideLink, &error)) {
        benchworld::Stop();
        state.SkipWithError(error.c_str());
        return;
    }
    if (f_abs.id < 0 || v_a.id < 0 || v_hits.id < 0 || Room_GetCurrent()->active.count != count) {
        benchworld::Stop();
        state.SkipWithError("the names did not resolve or the room lacks instances");
        return;
    }
    g_stepEvents = 0;
    g_collisionEvents = 0;
    CInstance* first = Instance_FindById(kFirstId);
    const float startX = first ? first->x : 0.0f;
    for (int i = 0; i < kWarmSteps; ++i) Run_Update();
    const int64_t warmCollisions = g_collisionEvents;
    for (auto _ : state) Run_Update();

    const int64_t steps = state.iterations();
    const int64_t allSteps = steps + kWarmSteps;
    std::string wrong;
    if (g_stepEvents != allSteps * count)
        wrong = "the Step events ran " + std::to_string(g_stepEvents) + " times";
    else if (g_collisionEvents == 0)
        wrong = "no collision event ran";
    else if (first == nullptr || (allSteps % (2 * kTurnSteps) != 0 && first->x == startX))
        wrong = "the instances did not move";
    benchworld::Stop();
    if (!wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    state.counters["collisions_per_step"] =
        static_cast<double>(g_collisionEvents - warmCollisions) / static_cast<double>(steps);
    benchworld::SetPerInstanceCounter(state, count);
}

// ---------------------------------------------------------------------------
// The Lua side.

const char* const kLuaChunk = R"(
local abs, floor, cos, sin, rad = math.abs, math.floor, math.cos, math.sin, math.rad
local insts, n, side = {}, 0, 8
local collisions = 0
function init(count, columns, spacing, speed, alarmSteps, turnSteps)
  insts, n, collisions = {}, count, 0
  for i = 1, count do
    local k = i - 1
    local row = k // columns
    local d = rad((k * 37) % 360)
    insts[i] = { x = (k % columns) * spacing, y = row * spacing,
                 hs = speed * cos(d), vs = -speed * sin(d),
                 kind = (k + row) % 2, a = 0, b = 0, hits = 0,
                 alarm0 = alarmSteps, alarm1 = turnSteps }
  end
end
local function call_and_write(t, x)
  local r = abs(x)
  t.a = r
  t.b = r + 1
end
local function collision_event(t)
  collisions = collisions + 1
  t.hits = t.hits + 1
end
function step(alarmSteps, turnSteps)
  local list, count = insts, n
  -- Alarms: 0 runs the shared body, 1 turns the instance round.
  for i = 1, count do
    local t = list[i]
    local a = t.alarm0
    if a >= 0 then a = a - 1; t.alarm0 = a end
    if a == 0 then call_and_write(t, -2.5); t.alarm0 = alarmSteps end
    a = t.alarm1
    if a >= 0 then a = a - 1; t.alarm1 = a end
    if a == 0 then t.hs = -t.hs; t.vs = -t.vs; t.alarm1 = turnSteps end
  end
  -- Step events, then movement.
  for i = 1, count do call_and_write(list[i], -1.5) end
  for i = 1, count do
    local t = list[i]
    t.x = t.x + t.hs
    t.y = t.y + t.vs
  end
  -- Collisions: the b instances binned by 16-pixel cell; each a looks in
  -- the 3 x 3 cells around its own.
  local grid = {}
  for i = 1, count do
    local t = list[i]
    if t.kind == 1 then
      local key = floor(t.x / 16) * 65536 + floor(t.y / 16)
      local cell = grid[key]
      if cell == nil then grid[key] = { t } else cell[#cell + 1] = t end
    end
  end
  for i = 1, count do
    local t = list[i]
    if t.kind == 0 then
      local x, y = t.x, t.y
      local cx, cy = floor(x / 16), floor(y / 16)
      for gx = cx - 1, cx + 1 do
        for gy = cy - 1, cy + 1 do
          local cell = grid[gx * 65536 + gy]
          if cell ~= nil then
            for j = 1, #cell do
              local o = cell[j]
              if x < o.x + side and o.x < x + side and y < o.y + side and o.y < y + side then
                collision_event(t)
              end
            end
          end
        end
      end
    end
  end
end
function totals() return collisions, insts[1].x end
)";

void BM_LuaCollideStep(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    bool ok = luaL_dostring(L, kLuaChunk) == LUA_OK;
    if (ok) {
        lua_getglobal(L, "init");
        lua_pushinteger(L, count);
        lua_pushinteger(L, kColumns);
        lua_pushinteger(L, kSpacing);
        lua_pushnumber(L, kSpeed);
        lua_pushinteger(L, kAlarmSteps);
        lua_pushinteger(L, kTurnSteps);
        ok = lua_pcall(L, 6, 0, 0) == LUA_OK;
    }
    for (int i = 0; ok && i < kWarmSteps; ++i) {
        lua_getglobal(L, "step");
        lua_pushinteger(L, kAlarmSteps);
        lua_pushinteger(L, kTurnSteps);
        ok = lua_pcall(L, 2, 0, 0) == LUA_OK;
    }
    double warmCollisions = 0.0;
    if (ok) {
        lua_getglobal(L, "totals");
        ok = lua_pcall(L, 0, 2, 0) == LUA_OK;
        if (ok) warmCollisions = lua_tonumber(L, -2);
        lua_settop(L, 0);
    }
    if (!ok) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    for (auto _ : state) {
        lua_getglobal(L, "step");
        lua_pushinteger(L, kAlarmSteps);
        lua_pushinteger(L, kTurnSteps);
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_close(L);
            return;
        }
    }
    lua_getglobal(L, "totals");
    const bool read = lua_pcall(L, 0, 2, 0) == LUA_OK;
    const double collisions = read ? lua_tonumber(L, -2) : 0.0;
    lua_close(L);
    if (collisions <= 0.0) {
        state.SkipWithError("the Lua step found no collision");
        return;
    }
    state.counters["collisions_per_step"] = (collisions - warmCollisions) / static_cast<double>(state.iterations());
    benchworld::SetPerInstanceCounter(state, count);
}

BENCHMARK(BM_CollideStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaCollideStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
