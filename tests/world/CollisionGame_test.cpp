// A writer-made game whose objects collide (a collision event each way, a
// solid pair pushed back), are made and destroyed in their events, change
// room and end the game. The events are written on the authoring layer: they
// call the game builtins by name through the builtin registry and read and
// write builtin variables (x, speed, direction, alarm, room, id) through the
// variable entry points, as compiled game code does. Every event appends a
// line to a trace; the expected trace is derived from the rules by
// ExpectedTrace() below (positions from the speeds, collision frames from the
// boxes), not recorded from a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "core/Console.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Game.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "script/Code_Function.h"
#include "twl/Twl.h"
#include "script/Variable_BuiltIn.h"
#include "shell/GameOptions.h"
#include "shell/Runner.h"
#include "support/CaptureConsole.h"
#include "support/TraceFrames.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"

namespace CollisionGame_test {

using namespace twl;

namespace {

using Lines = std::vector<std::string>;

// Object and room indices.
constexpr int OBJ_CONTROL = 0;  // persistent: counts frames, makes instances, changes room, ends the game
constexpr int OBJ_BALL = 1;     // moves into the paddle; both have a collision event with the other
constexpr int OBJ_PADDLE = 2;
constexpr int OBJ_MOVER = 3;    // moves into the solid wall; only it has the collision event
constexpr int OBJ_WALL = 4;
constexpr int OBJ_SPAWN = 5;    // made by obj_control's alarm, destroys itself
constexpr int OBJ_SENTRY = 6;   // a Step after obj_control's, cut by room changes
constexpr int RM_ARENA = 0;
constexpr int RM_HALL = 1;
constexpr int RM_EXIT = 2;

// The game's rules, from which the expected trace is derived.
constexpr float kSide = 8;  // every sprite: an 8 x 8 box with its origin at the top left
constexpr float kBallX = 20, kBallY = 20, kBallSpeed = 2;
constexpr float kPaddleX = 40, kPaddleY = 20;
constexpr float kMoverX = 100, kMoverY = 60, kMoverSpeed = 3;
constexpr float kWallX = 120, kWallY = 60;
constexpr int kSpawnAlarm = 3;         // obj_control's alarm 0, set at the arena's Room Start
constexpr double kEarlyAlarm = 2.7;    // its alarm 1: truncated to 2 steps
constexpr int kEarlyAlarmSteps = 2;
constexpr int kSpawnDestroyStep = 2;   // each obj_spawn destroys itself in its second Step
constexpr int kDepthTag = 7;           // obj_spawn made with instance_create_depth: struct {tag: 7}
constexpr int kLayerTag = 8;           // ... with instance_create_layer: struct {tag: 8}
constexpr float kDepthSpawnX = 60, kLayerSpawnX = 70, kSpawnY = 80;
constexpr int kMoverTurnHit = 2;       // obj_mover turns round at its second collision
constexpr int kLeaveArenaStep = 9;     // obj_control: room_goto_next
constexpr int kLeaveHallStep = 12;     // obj_control: room = rm_exit
constexpr int kEndStep = 14;           // obj_control: game_end(kExitCode), then room_goto(rm_arena)
constexpr int kExitCode = 3;
constexpr int kFrames = 16;

// Instance ids: the rooms' own, then those made at run time (from 100011).
constexpr int ID_CONTROL = 100001, ID_BALL = 100002, ID_PADDLE = 100003, ID_MOVER = 100004, ID_WALL = 100005,
              ID_SENTRY = 100006, ID_EXIT_SENTRY = 100007;
constexpr int ID_DEPTH_SPAWN = 100011, ID_LAYER_SPAWN = 100012;

Lines g_trace;

std::string Name(const CInstance* inst) {
    const char* name = inst ? Object_GetName(inst->object_index) : nullptr;
    return name ? name : "?";
}
std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}
std::string Text(const Value& v) {
    switch (v.Kind()) {
    case VALUE_UNSET:
    case VALUE_UNDEFINED: return "none";
    case VALUE_REF: return "ref " + std::to_string(v.i32);
    default: return Num(v.AsReal());
    }
}
void Log(const char* event, const CInstance* self, const std::string& tail = "") {
    g_trace.push_back(std::string(event) + " " + Name(self) + " " + std::to_string(self ? self->id : -1) + tail);
}

TWL_VARIABLE(x);
TWL_VARIABLE(y);
TWL_VARIABLE(speed);
TWL_VARIABLE(direction);
TWL_VARIABLE(alarm);
TWL_VARIABLE(room);
TWL_VARIABLE(id);
TWL_VARIABLE(tag);
TWL_VARIABLE(steps);
TWL_VARIABLE(hits);
TWL_FUNCTION(instance_create_depth);
TWL_FUNCTION(instance_create_layer);
TWL_FUNCTION(instance_destroy);
TWL_FUNCTION(motion_set);
TWL_FUNCTION(room_goto);
TWL_FUNCTION(room_goto_next);
TWL_FUNCTION(game_end);

// Code indices of the events.
enum Code {
    C_CREATE, C_ROOMSTART, C_ALARM0, C_ALARM1, C_STEP, C_ROOMEND, C_GAMEEND,
    B_CREATE, B_COLLIDE, B_DESTROY, B_CLEANUP,
    P_COLLIDE,
    M_CREATE, M_COLLIDE,
    S_PRECREATE, S_CREATE, S_STEP, S_DESTROY, S_CLEANUP,
    T_CREATE, T_STEP,
    CODE_COUNT
};

// ---- obj_control ----
TWL_EVENT(twl_Object_obj_control_Create_0, C_CREATE) {
    me[steps] = 0;
    Log("create", me.p);
}
TWL_EVENT(twl_Object_obj_control_Other_4, C_ROOMSTART) {
    Log("roomstart", me.p, " room=" + Text(me[room]));
    if (me[room] == RM_ARENA) {
        me[alarm][0] = kSpawnAlarm;
        me[alarm][1] = kEarlyAlarm;
    }
}
TWL_EVENT(twl_Object_obj_control_Alarm_0, C_ALARM0) {
    const Value byDepth =
        Builtin(instance_create_depth, kDepthSpawnX, kSpawnY, -5, OBJ_SPAWN, Struct{{"tag", kDepthTag}});
    const Value byLayer =
        Builtin(instance_create_layer, kLayerSpawnX, kSpawnY, "Instances", OBJ_SPAWN, Struct{{"tag", kLayerTag}});
    Log("alarm0", me.p, " made " + Text(byDepth) + " and " + Text(byLayer));
}
TWL_EVENT(twl_Object_obj_control_Alarm_1, C_ALARM1) { Log("alarm1", me.p); }
TWL_EVENT(twl_Object_obj_control_Step_0, C_STEP) {
    me[steps] += 1;
    const Value n = me[steps];
    Log("step", me.p, " n=" + Text(n));
    if (me[room] == RM_ARENA && n == kLeaveArenaStep) Builtin(room_goto_next);
    if (me[room] == RM_HALL && n == kLeaveHallStep) me[room] = RM_EXIT;
    if (me[room] == RM_EXIT && n == kEndStep) {
        Builtin(game_end, kExitCode);
        // The game is ending: this request changes nothing.
        Builtin(room_goto, RM_ARENA);
    }
}
TWL_EVENT(twl_Object_obj_control_Other_5, C_ROOMEND) { Log("roomend", me.p, " room=" + Text(me[room])); }
TWL_EVENT(twl_Object_obj_control_Other_3, C_GAMEEND) { Log("gameend", me.p); }

// ---- obj_ball and obj_paddle: a collision event each way ----
TWL_EVENT(twl_Object_obj_ball_Create_0, B_CREATE) {
    me[direction] = 360;  // kept modulo 360
    me[speed] = kBallSpeed;
    Log("create", me.p, " dir=" + Text(me[direction]));
}
TWL_EVENT(twl_Object_obj_ball_Collision_obj_paddle, B_COLLIDE) {
    Log("collide", me.p, " with " + Name(other.p) + " x=" + Text(me[x]));
    Builtin(instance_destroy);
}
TWL_EVENT(twl_Object_obj_ball_Destroy_0, B_DESTROY) { Log("destroy", me.p); }
TWL_EVENT(twl_Object_obj_ball_CleanUp_0, B_CLEANUP) { Log("cleanup", me.p); }
TWL_EVENT(twl_Object_obj_paddle_Collision_obj_ball, P_COLLIDE) {
    Log("collide", me.p, " with " + Name(other.p) + " " + std::to_string(other.p ? other.p->id : -1));
}

// ---- obj_mover against the solid obj_wall ----
TWL_EVENT(twl_Object_obj_mover_Create_0, M_CREATE) {
    me[hits] = 0;
    Builtin(motion_set, 0, kMoverSpeed);
    Log("create", me.p, " speed=" + Text(me[speed]));
}
TWL_EVENT(twl_Object_obj_mover_Collision_obj_wall, M_COLLIDE) {
    me[hits] += 1;
    Log("collide", me.p, " with " + Name(other.p) + " x=" + Text(me[x]) + " hit=" + Text(me[hits]));
    if (me[hits] == kMoverTurnHit) me[direction] += 180;
}

// ---- obj_spawn ----
TWL_EVENT(twl_Object_obj_spawn_PreCreate_0, S_PRECREATE) { Log("precreate", me.p, " tag=" + Text(me[tag])); }
TWL_EVENT(twl_Object_obj_spawn_Create_0, S_CREATE) {
    me[steps] = 0;
    Log("create", me.p, " tag=" + Text(me[tag]) + " at " + Text(me[x]) + "," + Text(me[y]));
}
TWL_EVENT(twl_Object_obj_spawn_Step_0, S_STEP) {
    me[steps] += 1;
    Log("step", me.p, " tag=" + Text(me[tag]) + " n=" + Text(me[steps]));
    if (me[steps] != kSpawnDestroyStep) return;
    if (me[tag] == kDepthTag) {
        Builtin(instance_destroy);  // self, with its Destroy event
    } else {
        const Value target = me[id];
        Builtin(instance_destroy, target, false);  // by id, without it
    }
}
TWL_EVENT(twl_Object_obj_spawn_Destroy_0, S_DESTROY) { Log("destroy", me.p); }
TWL_EVENT(twl_Object_obj_spawn_CleanUp_0, S_CLEANUP) { Log("cleanup", me.p); }

// ---- obj_sentry ----
TWL_EVENT(twl_Object_obj_sentry_Create_0, T_CREATE) { Log("create", me.p); }
TWL_EVENT(twl_Object_obj_sentry_Step_0, T_STEP) { Log("step", me.p); }

// ---- the data file ----

twdata::Object MakeObject(const char* name, int sprite, std::vector<twdata::ObjectEvent> events) {
    twdata::Object o;
    o.name = name;
    o.sprite = sprite;
    o.events = std::move(events);
    return o;
}
twdata::ObjectEvent Ev(uint32_t type, int32_t subtype, int32_t code) {
    return {.type = type, .subtype = subtype, .codeIndex = code};
}

std::vector<uint8_t> WriteGame(bool integerBoxes) {
    twdata::Writer w;
    StartGameFile(w, {RM_ARENA, RM_HALL, RM_EXIT});
    twdata::Options options;
    if (integerBoxes) options.bits |= 1u << OPTION_INTEGER_BBOX;
    w.SetOptions(options);

    // One sprite: 8 x 8, its whole area the box, plain rectangle collisions.
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(16, 16), 8);
    twdata::Sprite box;
    box.name = "spr_box";
    box.width = box.height = int32_t(kSide);
    box.bboxLeft = box.bboxTop = 0;
    box.bboxRight = box.bboxBottom = int32_t(kSide) - 1;
    box.collisionKind = 0;
    box.frames = {0};
    twdata::SpriteSet sprites;
    sprites.sprites = {box};
    twdata::AddSprites(w, sprites, pages);

    twdata::Object control =
        MakeObject("obj_control", -1,
                   {Ev(0, 0, C_CREATE), Ev(7, 4, C_ROOMSTART), Ev(2, 0, C_ALARM0), Ev(2, 1, C_ALARM1),
                    Ev(3, 0, C_STEP), Ev(7, 5, C_ROOMEND), Ev(7, 3, C_GAMEEND)});
    control.persistent = true;
    twdata::Object ball = MakeObject("obj_ball", 0,
                                     {Ev(0, 0, B_CREATE), Ev(4, OBJ_PADDLE, B_COLLIDE), Ev(1, 0, B_DESTROY),
                                      Ev(12, 0, B_CLEANUP)});
    twdata::Object paddle = MakeObject("obj_paddle", 0, {Ev(4, OBJ_BALL, P_COLLIDE)});
    twdata::Object mover = MakeObject("obj_mover", 0, {Ev(0, 0, M_CREATE), Ev(4, OBJ_WALL, M_COLLIDE)});
    twdata::Object wall = MakeObject("obj_wall", 0, {});
    wall.solid = true;
    twdata::Object spawn = MakeObject("obj_spawn", -1,
                                      {Ev(14, 0, S_PRECREATE), Ev(0, 0, S_CREATE), Ev(3, 0, S_STEP),
                                       Ev(1, 0, S_DESTROY), Ev(12, 0, S_CLEANUP)});
    twdata::Object sentry = MakeObject("obj_sentry", -1, {Ev(0, 0, T_CREATE), Ev(3, 0, T_STEP)});
    twdata::AddObjects(w, {control, ball, paddle, mover, wall, spawn, sentry});

    twdata::RoomLayer arenaLayer;
    arenaLayer.name = "Instances";
    arenaLayer.id = 1;
    arenaLayer.kind = 2;
    arenaLayer.instances = {ID_CONTROL, ID_BALL, ID_PADDLE, ID_MOVER, ID_WALL, ID_SENTRY};
    twdata::Room arena;
    arena.name = "rm_arena";
    arena.speed = 60;
    arena.width = 200;
    arena.height = 100;
    arena.recordVersion = 2;
    arena.instances = {{.x = 0, .y = 0, .object = OBJ_CONTROL, .id = ID_CONTROL},
                       {.x = int32_t(kBallX), .y = int32_t(kBallY), .object = OBJ_BALL, .id = ID_BALL},
                       {.x = int32_t(kPaddleX), .y = int32_t(kPaddleY), .object = OBJ_PADDLE, .id = ID_PADDLE},
                       {.x = int32_t(kMoverX), .y = int32_t(kMoverY), .object = OBJ_MOVER, .id = ID_MOVER},
                       {.x = int32_t(kWallX), .y = int32_t(kWallY), .object = OBJ_WALL, .id = ID_WALL},
                       {.x = 180, .y = 0, .object = OBJ_SENTRY, .id = ID_SENTRY}};
    arena.layers = {arenaLayer};
    twdata::Room hall;
    hall.name = "rm_hall";
    hall.speed = 60;
    hall.recordVersion = 2;
    twdata::RoomLayer exitLayer = arenaLayer;
    exitLayer.instances = {ID_EXIT_SENTRY};
    twdata::Room exit;
    exit.name = "rm_exit";
    exit.speed = 60;
    exit.recordVersion = 2;
    exit.instances = {{.x = 10, .y = 10, .object = OBJ_SENTRY, .id = ID_EXIT_SENTRY}};
    exit.layers = {exitLayer};
    twdata::AddRooms(w, {arena, hall, exit});
    return BuildGameFile(w);
}

// ---- the expected trace, from the rules ----

struct Expected {
    std::vector<Lines> frames = std::vector<Lines>(kFrames + 1);  // [0]: Run_Start
    Lines end;                                                     // EndGame
    int ballHitFrame = 0;                                          // the frame the ball meets the paddle
    std::vector<float> moverX = std::vector<float>(kFrames + 1, 0.0f);  // obj_mover's x after each arena frame
};

// Two 8 x 8 boxes on one row overlap when neither lies wholly on one side of
// the other; touching edges are apart.
bool Overlap(float a, float b) { return a < b + kSide && b < a + kSide; }

void Add(Lines& out, const std::string& line) { out.push_back(line); }
std::string Id(int id) { return std::to_string(id); }

Expected ExpectedTrace() {
    Expected e;
    // Game start: Create per instance in the room's creation order, then
    // Room Start (obj_control reads room 0 and arms its alarms).
    e.frames[0] = {"create obj_control " + Id(ID_CONTROL), "create obj_ball " + Id(ID_BALL) + " dir=0",
                   "create obj_mover " + Id(ID_MOVER) + " speed=" + Num(kMoverSpeed),
                   "create obj_sentry " + Id(ID_SENTRY), "roomstart obj_control " + Id(ID_CONTROL) + " room=0"};

    bool ballAlive = true;
    float mover = kMoverX, moverSpeed = kMoverSpeed;
    int moverHits = 0;
    const std::string control = " obj_control " + Id(ID_CONTROL);
    for (int f = 1; f <= kLeaveArenaStep; ++f) {
        Lines& out = e.frames[f];
        // Alarms: alarm 1 (truncated) and alarm 0 count down from Room Start.
        if (f == kEarlyAlarmSteps) Add(out, "alarm1" + control);
        if (f == kSpawnAlarm) {
            // instance_create_depth: PreCreate sees no struct variable yet,
            // Create sees it; then instance_create_layer likewise.
            for (const auto& [spawnId, spawnTag, spawnX] :
                 {std::tuple{ID_DEPTH_SPAWN, kDepthTag, kDepthSpawnX}, std::tuple{ID_LAYER_SPAWN, kLayerTag, kLayerSpawnX}}) {
                Add(out, "precreate obj_spawn " + Id(spawnId) + " tag=none");
                Add(out, "create obj_spawn " + Id(spawnId) + " tag=" + Num(spawnTag) + " at " + Num(spawnX) + "," +
                             Num(kSpawnY));
            }
            Add(out, "alarm0" + control + " made ref " + Id(ID_DEPTH_SPAWN) + " and ref " + Id(ID_LAYER_SPAWN));
        }
        // Step, in object order. obj_control counts frames; its room change
        // stops every later event of the frame.
        Add(out, "step" + control + " n=" + Num(f));
        if (f == kLeaveArenaStep) break;
        // The spawned pair, made in this frame's alarm phase or before, newest
        // first (an object's instance list takes new instances at the front).
        const int n = f - kSpawnAlarm + 1;
        if (n >= 1 && n <= kSpawnDestroyStep) {
            for (const auto& [spawnId, spawnTag] :
                 {std::pair{ID_LAYER_SPAWN, kLayerTag}, std::pair{ID_DEPTH_SPAWN, kDepthTag}}) {
                Add(out, "step obj_spawn " + Id(spawnId) + " tag=" + Num(spawnTag) + " n=" + Num(n));
                if (n != kSpawnDestroyStep) continue;
                // instance_destroy(): Destroy, then CleanUp; (id, false): CleanUp only.
                if (spawnTag == kDepthTag) Add(out, "destroy obj_spawn " + Id(spawnId));
                Add(out, "cleanup obj_spawn " + Id(spawnId));
            }
        }
        Add(out, "step obj_sentry " + Id(ID_SENTRY));

        // Movement by speed, then the collision phase.
        const float moverBefore = mover;
        mover += moverSpeed;
        const float ballX = kBallX + kBallSpeed * f;
        if (Overlap(mover, kWallX)) {
            // A solid pair: back to the previous position before the event;
            // after it both move by their speeds and go back again if they
            // still meet.
            mover = moverBefore;
            ++moverHits;
            Add(out, "collide obj_mover " + Id(ID_MOVER) + " with obj_wall x=" + Num(mover) + " hit=" +
                         Num(moverHits));
            if (moverHits == kMoverTurnHit) moverSpeed = -moverSpeed;
            mover += moverSpeed;
            if (Overlap(mover, kWallX)) mover = moverBefore;
        }
        if (ballAlive && Overlap(ballX, kPaddleX)) {
            // One pair, two events: the ball's first (it moved, so it is
            // examined first), no push-back; it destroys itself in its event
            // and the paddle's event still runs.
            Add(out, "collide obj_ball " + Id(ID_BALL) + " with obj_paddle x=" + Num(ballX));
            Add(out, "destroy obj_ball " + Id(ID_BALL));
            Add(out, "cleanup obj_ball " + Id(ID_BALL));
            Add(out, "collide obj_paddle " + Id(ID_PADDLE) + " with obj_ball " + Id(ID_BALL));
            ballAlive = false;
            e.ballHitFrame = f;
        }
        e.moverX[f] = mover;
    }
    // room_goto_next: Room End of the arena, then the hall (no instances of
    // its own; obj_control is carried and not created again), Room Start.
    Add(e.frames[kLeaveArenaStep], "roomend" + control + " room=" + Num(RM_ARENA));
    Add(e.frames[kLeaveArenaStep], "roomstart" + control + " room=" + Num(RM_HALL));
    for (int f = kLeaveArenaStep + 1; f <= kLeaveHallStep; ++f) Add(e.frames[f], "step" + control + " n=" + Num(f));
    // room = rm_exit: the exit's own instance is created before Room Start.
    Add(e.frames[kLeaveHallStep], "roomend" + control + " room=" + Num(RM_HALL));
    Add(e.frames[kLeaveHallStep], "create obj_sentry " + Id(ID_EXIT_SENTRY));
    Add(e.frames[kLeaveHallStep], "roomstart" + control + " room=" + Num(RM_EXIT));
    for (int f = kLeaveHallStep + 1; f <= kEndStep; ++f) {
        Add(e.frames[f], "step" + control + " n=" + Num(f));
        // game_end cuts the rest of its frame.
        if (f != kEndStep) Add(e.frames[f], "step obj_sentry " + Id(ID_EXIT_SENTRY));
    }
    // No frame runs after the end; EndGame runs Room End, then Game End.
    e.end = {"roomend" + control + " room=" + Num(RM_EXIT), "gameend" + control};
    return e;
}

class CollisionGameTest : public WorldGameTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        g_trace.clear();
        ASSERT_EQ(LinkProblem(), nullptr);
        // The builtin variables and the game builtins, registered as the
        // runner does before names are resolved.
        BuiltinVar_Reset();
        BuiltinVar_Init();
        Function_FreeAll();
        InitGameFunctions();
        savedExitCode = Runner_GetExitCode();
        Runner_SetExitCode(0);
        LoadGame(WriteGame(GetParam()), Link);
    }
    void TearDown() override {
        NormalConsole = savedNormal;
        DebugConsole = savedDebug;
        WorldGameTest::TearDown();
        Function_FreeAll();
        BuiltinVar_Reset();
        Runner_SetExitCode(savedExitCode);
    }
    static Lines Take() {
        Lines out;
        out.swap(g_trace);
        return out;
    }

    struct Run {
        std::vector<Lines> frames;
        Lines end;
        std::vector<float> moverX = std::vector<float>(kFrames + 1, 0.0f);
        std::vector<int> roomAfter = std::vector<int>(kFrames + 1, -1);
        int ballGoneAt = 0, spawnsGoneAt = 0, endedAtFrame = 0;
        float paddleX = -1;
        int newRoomAtEnd = 0;
        int instancesAfterEnd = -1;
    };

    Run RunGame() {
        Run run;
        Run_Start();
        run.frames.push_back(Take());
        NormalConsole = &normal;
        DebugConsole = &debug;
        for (int f = 1; f <= kFrames; ++f) {
            MainLoop_Iterate();
            run.frames.push_back(Take());
            run.roomAfter[f] = Room_GetCurrentIndex();
            if (CInstance* m = Instance_FindById(ID_MOVER)) run.moverX[f] = m->x;
            if (run.ballGoneAt == 0 && Instance_FindById(ID_BALL) == nullptr) {
                run.ballGoneAt = f;
                if (CInstance* p = Instance_FindById(ID_PADDLE)) run.paddleX = p->x;
            }
            if (run.spawnsGoneAt == 0 && f >= kSpawnAlarm && Instance_FindById(ID_DEPTH_SPAWN) == nullptr &&
                Instance_FindById(ID_LAYER_SPAWN) == nullptr)
                run.spawnsGoneAt = f;
            if (run.endedAtFrame == 0 && !Run_IsRunning()) {
                run.endedAtFrame = f;
                run.newRoomAtEnd = Run_GetNewRoom();
            }
        }
        NormalConsole = savedNormal;
        DebugConsole = savedDebug;
        EndGame();
        run.end = Take();
        run.instancesAfterEnd = InstanceIdMap_Count();
        return run;
    }

    CaptureConsole normal, debug;
    tagIConsole* savedNormal = NormalConsole;
    tagIConsole* savedDebug = DebugConsole;
    int32_t savedExitCode = 0;
};

TEST_P(CollisionGameTest, EventTraceFollowsTheRules) {
    const Expected expected = ExpectedTrace();
    const Run run = RunGame();

    ExpectTraceFrames(run.frames, run.end, expected.frames, expected.end);

    // The solid push-back leaves obj_mover where the rules put it after each
    // arena frame: back before the wall while it meets it, then on its way back.
    for (int f = 1; f < kLeaveArenaStep; ++f) EXPECT_EQ(run.moverX[f], expected.moverX[f]) << "frame " << f;
    // The non-solid pair is not pushed back; the destroyed instances leave at
    // the end of their frame.
    ASSERT_GT(expected.ballHitFrame, 0);
    EXPECT_EQ(run.ballGoneAt, expected.ballHitFrame);
    EXPECT_EQ(run.paddleX, kPaddleX);
    EXPECT_EQ(run.spawnsGoneAt, kSpawnAlarm + kSpawnDestroyStep - 1);

    // The room changes took effect at the end of their frames.
    EXPECT_EQ(run.roomAfter[kLeaveArenaStep - 1], RM_ARENA);
    EXPECT_EQ(run.roomAfter[kLeaveArenaStep], RM_HALL);
    EXPECT_EQ(run.roomAfter[kLeaveHallStep], RM_EXIT);

    // game_end: the game stops after its frame with the end request kept
    // (the later room_goto is refused with its console line), the exit code
    // set and the end line written.
    EXPECT_EQ(run.endedAtFrame, kEndStep);
    EXPECT_EQ(run.newRoomAtEnd, -100);
    EXPECT_EQ(Runner_GetExitCode(), kExitCode);
    EXPECT_NE(normal.text.find("###game_end###" + std::to_string(kExitCode) + "\n"), std::string::npos)
        << normal.text;
    EXPECT_NE(debug.text.find("Unable to change room when exiting the game\n"), std::string::npos) << debug.text;
    EXPECT_EQ(run.instancesAfterEnd, 0);
    EXPECT_EQ(Room_GetCurrent(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(BoxKinds, CollisionGameTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("IntegerBoxes") : std::string("FloatBoxes");
                         });

}  // namespace

}  // namespace CollisionGame_test
