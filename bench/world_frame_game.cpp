// A world frame (Run_Update) of 100, 1,000 and 10,000 moving instances whose
// events are written on the authoring layer as game code writes them: the
// Create event sets speed, direction and alarm 0 through the built-in
// variables; the Step event bounces the instance off the room's edges by
// negating hspeed or vspeed and turns its image to its direction; Alarm 0
// turns the direction by 45 degrees and re-arms itself. The runner moves
// every instance by its speed each frame. Nothing is drawn.
//
// The baseline is bench/lua/world_frame.lua, the same work on Lua tables (the
// built-in variables' rules included: setting hspeed or direction updates the
// other motion variables), run by lua5.4 and luajit.
//
// BM_WorldFrame/<n>: CPU time per frame; ns_per_inst_step per instance.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchWorld.h"
#include "datawriter/DataWriter.h"
#include "twl/Twl.h"
#include "script/Variable_BuiltIn.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"

namespace {

constexpr int kFirstId = 100001;
constexpr int kColumns = 100;
constexpr int kSpacing = 10;
constexpr int kRoomW = 1000, kRoomH = 1000;

enum Code { E_CREATE, E_STEP, E_ALARM0, CODE_COUNT };

TWL_VARIABLE(x);
TWL_VARIABLE(y);
TWL_VARIABLE(speed);
TWL_VARIABLE(direction);
TWL_VARIABLE(hspeed);
TWL_VARIABLE(vspeed);
TWL_VARIABLE(image_angle);
TWL_VARIABLE(room_width);
TWL_VARIABLE(room_height);
TWL_VARIABLE(turns);

}  // namespace

// alarm() of the C library: the game's name is found first in namespace game.
namespace game {
TWL_VARIABLE(alarm);
}  // namespace game

TWL_EVENT(twl_Object_obj_mover_Create_0, E_CREATE) {
    Line(1); me[speed] = 2;
    Line(2); me[direction] = (me[x] * 37 + me[y] * 11) % 360;
    Line(3); me[alarm][0] = 1 + (me[x] + me[y]) % 30;
    Line(4); me[turns] = 0;
}

TWL_EVENT(twl_Object_obj_mover_Step_0, E_STEP) {
    Line(1); if (me[x] < 0 || me[x] > me[room_width]) me[hspeed] = -me[hspeed];
    Line(2); if (me[y] < 0 || me[y] > me[room_height]) me[vspeed] = -me[vspeed];
    Line(3); me[image_angle] = me[direction];
}

TWL_EVENT(twl_Object_obj_mover_Alarm_0, E_ALARM0) {
    Line(1); me[direction] += 45;
    Line(2); me[turns] += 1;
    Line(3); me[alarm][0] = 30;
}

namespace {

int Link(CompiledCodeLinkage* linkage) { return twl::Link(linkage); }

// The built-in variables, registered once as the runner does before names
// are resolved.
void RegisterBuiltinVariables() {
    static bool done = false;
    if (done) return;
    done = true;
    BuiltinVar_Reset();
    BuiltinVar_Init();
}

bool WriteGame(int count, std::vector<uint8_t>* bytes, std::string* error) {
    twdata::Writer w;
    twdata::General g;
    g.version = 14;
    g.roomOrder = {0};
    g.lastInstanceId = kFirstId + count + 10;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());
    twdata::Object o;
    o.name = "obj_mover";
    o.events = {{.type = 0, .subtype = 0, .codeIndex = E_CREATE},
                {.type = 3, .subtype = 0, .codeIndex = E_STEP},
                {.type = 2, .subtype = 0, .codeIndex = E_ALARM0}};
    twdata::AddObjects(w, {o});
    twdata::Room room;
    room.name = "rm_frame";
    room.speed = 60;
    room.width = kRoomW;
    room.height = kRoomH;
    room.instances.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        room.instances.push_back({.x = 5 + (i % kColumns) * kSpacing,
                                  .y = 5 + (i / kColumns) % kColumns * kSpacing,
                                  .object = 0,
                                  .id = kFirstId + i});
    twdata::AddRooms(w, {room});
    return w.Build(bytes, error);
}

void BM_WorldFrame(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    RegisterBuiltinVariables();
    std::vector<uint8_t> bytes;
    std::string error;
    if (!WriteGame(count, &bytes, &error) || !benchworld::Start(bytes, Link, &error)) {
        benchworld::Stop();
        state.SkipWithError(error.c_str());
        return;
    }
    if (Room_GetCurrent()->active.count != count) {
        benchworld::Stop();
        state.SkipWithError("the room did not start with every instance");
        return;
    }
    CInstance* first = Instance_FindById(kFirstId);
    const float startX = first != nullptr ? first->x : 0.0f;
    int64_t frames = 0;
    for (auto _ : state) {
        Run_Update();
        ++frames;
    }
    // Every instance moved and its alarm turned it once per 30 frames.
    std::string wrong;
    first = Instance_FindById(kFirstId);
    const twl::Value turned = first != nullptr ? twl::Value(twl::Instance{first}[turns]) : twl::Value();
    if (first == nullptr || first->x == startX)
        wrong = "the instances did not move";
    else if (frames >= 30 && turned.AsReal() < 1)
        wrong = "alarm 0 never ran";
    benchworld::Stop();
    if (!wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    benchworld::SetPerInstanceCounter(state, count);
}

}  // namespace

BENCHMARK(BM_WorldFrame)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
