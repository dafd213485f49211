// Collisions among 1,000 and 10,000 moving instances, written on the
// authoring layer as game code writes them: each instance (an 8 x 8 box
// sprite, speed 1 in a direction of its own) asks in its Step event
// place_meeting(x + hspeed, y, obj_mover) and turns round horizontally on a
// hit, then instance_place(x, y + vspeed, obj_mover) and turns round
// vertically (counting the hit) when it finds one; it bounces off the room's
// edges too. The runner moves every instance after the Step events. One
// iteration is one world frame (Run_Update).
//
// The baseline is bench/lua/collisions_grid.lua: the same instances as Lua
// tables, a uniform grid of 16-pixel cells rebuilt each frame, the same two
// queries per instance, run by lua5.4 and luajit.
//
// BM_Collisions/<n>: CPU time per frame; hits_per_frame shows that both sides
// found comparable work.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchWorld.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Game.h"
#include "script/Code_Function.h"
#include "twl/Twl.h"
#include "script/Variable_BuiltIn.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"

namespace {

constexpr int kFirstId = 100001;
constexpr int kColumns = 100;
constexpr int kSpacing = 10;
constexpr int kSide = 8;
constexpr int OBJ_MOVER = 0;

enum Code { E_CREATE, E_STEP, CODE_COUNT };

TWL_VARIABLE(x);
TWL_VARIABLE(y);
TWL_VARIABLE(speed);
TWL_VARIABLE(direction);
TWL_VARIABLE(hspeed);
TWL_VARIABLE(vspeed);
TWL_VARIABLE(room_width);
TWL_VARIABLE(room_height);
TWL_VARIABLE(hits);
TWL_FUNCTION(place_meeting);
TWL_FUNCTION(instance_place);

}  // namespace

TWL_EVENT(twl_Object_obj_mover_Create_0, E_CREATE) {
    Line(1); me[speed] = 1;
    Line(2); me[direction] = (me[x] * 37 + me[y] * 11) % 360;
    Line(3); me[hits] = 0;
}

TWL_EVENT(twl_Object_obj_mover_Step_0, E_STEP) {
    Line(1); if (place_meeting(me[x] + me[hspeed], me[y], OBJ_MOVER)) me[hspeed] = -me[hspeed];
    Line(2); const Value o = instance_place(me[x], me[y] + me[vspeed], OBJ_MOVER);
    Line(3);
    if (o != noone) {
        Line(4); me[vspeed] = -me[vspeed];
        Line(5); me[hits] += 1;
    }
    Line(6); if (me[x] < 0 || me[x] > me[room_width]) me[hspeed] = -me[hspeed];
    Line(7); if (me[y] < 0 || me[y] > me[room_height]) me[vspeed] = -me[vspeed];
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
    g.roomOrder = {0};
    g.lastInstanceId = kFirstId + count + 10;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());

    // One texture page and an 8 x 8 sprite whose box is all of it.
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

    twdata::Object o;
    o.name = "obj_mover";
    o.sprite = 0;
    o.events = {{.type = 0, .subtype = 0, .codeIndex = E_CREATE}, {.type = 3, .subtype = 0, .codeIndex = E_STEP}};
    twdata::AddObjects(w, {o});

    twdata::Room room;
    room.name = "rm_collide";
    room.speed = 60;
    room.width = kColumns * kSpacing;
    room.height = (count + kColumns - 1) / kColumns * kSpacing;
    room.instances.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        room.instances.push_back(
            {.x = (i % kColumns) * kSpacing, .y = (i / kColumns) * kSpacing, .object = OBJ_MOVER, .id = kFirstId + i});
    twdata::AddRooms(w, {room});
    return w.Build(bytes, error);
}

double TotalHits(int count) {
    double total = 0;
    for (int i = 0; i < count; ++i)
        if (CInstance* inst = Instance_FindById(kFirstId + i)) total += twl::Value(twl::Instance{inst}[hits]).AsReal();
    return total;
}

void BM_Collisions(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    benchworld::InitRuntime();
    int found = -1;
    if (!Function_Find("place_meeting", &found)) InitGameFunctions();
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
    // Neighbours meet after a few frames: the measured frames all have work.
    for (int k = 0; k < 15; ++k) Run_Update();
    const double before = TotalHits(count);
    int64_t frames = 0;
    for (auto _ : state) {
        Run_Update();
        ++frames;
    }
    const double hitsSeen = TotalHits(count) - before;
    benchworld::Stop();
    if (hitsSeen <= 0) {
        state.SkipWithError("instance_place found nothing");
        return;
    }
    state.counters["hits_per_frame"] = hitsSeen / static_cast<double>(frames);
    benchworld::SetPerInstanceCounter(state, count);
}

}  // namespace

BENCHMARK(BM_Collisions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
