// A 300-frame run of a small writer-made game with compiled C++ events: two
// rooms, a parent with two children (one inheriting the parent's Step, one
// overriding it and calling the parent's), a persistent object, an object
// with alarms and an object made at run time. Every event appends a line to
// a trace; the expected trace is derived from the event-order rules by
// ExpectedTrace() below, not recorded from a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Code_Main.h"
#include "datawriter/DataWriter.h"
#include "script/Code_Variable.h"
#include "shell/GameData.h"
#include "support/TraceFrames.h"
#include "support/WorldGame.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"

namespace Scenario_test {

namespace {

using Lines = std::vector<std::string>;

// Object indices of the game.
enum Obj { OBJ_PARENT, OBJ_CHILD_A, OBJ_CHILD_B, OBJ_PERSIST, OBJ_ALARM, OBJ_SPAWNED };
constexpr int kRoomOne = 0;
constexpr int kRoomTwo = 1;
constexpr int kFrames = 300;

// The game's rules (numbers the expected trace is derived from).
constexpr int kSpawnAtParentStep = 3;      // obj_parent makes an obj_spawned in rm_one
constexpr int kGotoTwoAtChildBStep = 25;   // obj_child_b: room_goto(rm_two), first visit only
constexpr int kGotoOneAtParentStep = 35;   // obj_parent in rm_two: room_goto(rm_one)
constexpr int kEndAtPersistStep = 278;     // obj_persist: game_end
constexpr int kAlarmPeriod = 10;           // obj_alarm's alarm 0 re-arms itself
constexpr int kCancelledAlarm = 8;         // alarm 1 at create, cancelled before it fires
constexpr int kAlarmScriptStep = 5;        // obj_alarm's Step sets alarm 1 = 0 and alarm 2 = 1

std::vector<std::string> g_trace;
int g_roomStarts = 0;  // the game's own global: rooms entered so far

const char* Name(int object) {
    const char* name = Object_GetName(object);
    return name ? name : "?";
}
void Log(const char* event, CInstance* self, const std::string& tail = "") {
    g_trace.push_back(std::string(event) + " " + Name(self->object_index) + " " + std::to_string(self->id) + tail);
}

// The instance variable "n" (a per-instance step counter).
constexpr int kVarN = VARIABLE_ID_BASE;
int GetN(CInstance* self) {
    RValue v;
    if (!Variable_GetValue(self, kVarN, VARIABLE_ARRAY_INDEX_NONE, &v)) return 0;
    return static_cast<int>(v.real);
}
int BumpN(CInstance* self) {
    RValue v(static_cast<double>(GetN(self) + 1));
    Variable_SetValue(self, kVarN, VARIABLE_ARRAY_INDEX_NONE, &v);
    return static_cast<int>(v.real);
}

// What event_inherited does: the parent's event of the running one on self.
void EventInherited(CInstance* self, CInstance* other) {
    CObjectDef* def = Object_Get(g_currentEventObject);
    if (def == nullptr || def->parentIndex < 0) return;
    PerformEvent(self, other, def->parentIndex, g_currentEventType, g_currentEventNumber);
}

// instance_create_depth at the object's own depth: PreCreate and Create run on it.
CInstance* CreateInstance(float x, float y, int object) {
    return Instance_CreateDepth(object, x, y, static_cast<float>(Object_Get(object)->depth), nullptr, nullptr);
}

// ---- obj_parent (children inherit Create; obj_child_a inherits Step) ----
void twl_Object_obj_parent_Create_0(CInstance* self, CInstance*) { Log("create", self); }
void twl_Object_obj_parent_Step_0(CInstance* self, CInstance*) {
    Log("step", self, std::string(" as ") + Name(g_currentEventObject));
    if (self->object_index != OBJ_PARENT) return;
    const int n = BumpN(self);
    if (Room_GetCurrentIndex() == kRoomOne && n == kSpawnAtParentStep) CreateInstance(self->x, self->y, OBJ_SPAWNED);
    if (Room_GetCurrentIndex() == kRoomTwo && n == kGotoOneAtParentStep) Room_Goto(kRoomOne);
}
// ---- obj_child_b: its own Step, which calls the parent's ----
void twl_Object_obj_child_b_Step_0(CInstance* self, CInstance* other) {
    const int n = BumpN(self);
    Log("stepb", self);
    EventInherited(self, other);
    if (n == kGotoTwoAtChildBStep && g_roomStarts == 1) Room_Goto(kRoomTwo);
}
// ---- obj_persist ----
void twl_Object_obj_persist_PreCreate_0(CInstance* self, CInstance*) { Log("precreate", self); }
void twl_Object_obj_persist_Create_0(CInstance* self, CInstance*) {
    Log("create", self);
    RValue zero(0.0);
    Variable_SetValue(self, kVarN, VARIABLE_ARRAY_INDEX_NONE, &zero);
}
void twl_Object_obj_persist_Step_0(CInstance* self, CInstance*) {
    const int n = BumpN(self);
    Log("step", self, " n=" + std::to_string(n));
    if (n == kEndAtPersistStep) Game_EndWithCode(0, nullptr);
}
void twl_Object_obj_persist_Step_2(CInstance* self, CInstance*) { Log("endstep", self); }
void twl_Object_obj_persist_Other_2(CInstance* self, CInstance*) { Log("gamestart", self); }
void twl_Object_obj_persist_Other_3(CInstance* self, CInstance*) { Log("gameend", self); }
void twl_Object_obj_persist_Other_4(CInstance* self, CInstance*) {
    ++g_roomStarts;
    Log("roomstart", self, " n=" + std::to_string(GetN(self)));
}
void twl_Object_obj_persist_Other_5(CInstance* self, CInstance*) { Log("roomend", self); }
// ---- obj_alarm ----
void twl_Object_obj_alarm_Create_0(CInstance* self, CInstance*) {
    Log("create", self);
    self->SetAlarm(0, kAlarmPeriod);
    self->SetAlarm(1, kCancelledAlarm);
}
void twl_Object_obj_alarm_Step_0(CInstance* self, CInstance*) {
    Log("step", self);
    if (BumpN(self) == kAlarmScriptStep) {
        self->SetAlarm(1, 0);  // cancels: an alarm set to 0 never fires
        self->SetAlarm(2, 1);  // fires in the next step
    }
}
void twl_Object_obj_alarm_Alarm_0(CInstance* self, CInstance*) {
    Log("alarm0", self);
    self->SetAlarm(0, kAlarmPeriod);
}
void twl_Object_obj_alarm_Alarm_1(CInstance* self, CInstance*) { Log("alarm1", self); }
void twl_Object_obj_alarm_Alarm_2(CInstance* self, CInstance*) { Log("alarm2", self); }
// ---- obj_spawned ----
void twl_Object_obj_spawned_Create_0(CInstance* self, CInstance*) { Log("create", self); }
void twl_Object_obj_spawned_Step_1(CInstance* self, CInstance*) { Log("beginstep", self); }
void twl_Object_obj_spawned_Step_0(CInstance* self, CInstance*) { Log("step", self); }
void twl_Object_obj_spawned_Step_2(CInstance* self, CInstance*) { Log("endstep", self); }

// The compiled-script table, in code-index order.
enum Code {
    P_CREATE, P_STEP, B_STEP,
    S_PRECREATE, S_CREATE, S_STEP, S_ENDSTEP, S_GAMESTART, S_GAMEEND, S_ROOMSTART, S_ROOMEND,
    A_CREATE, A_STEP, A_ALARM0, A_ALARM1, A_ALARM2,
    N_CREATE, N_BEGINSTEP, N_STEP, N_ENDSTEP,
    CODE_COUNT
};
const TestCode kCode[CODE_COUNT] = {
    TW_TEST_CODE(twl_Object_obj_parent_Create_0),   TW_TEST_CODE(twl_Object_obj_parent_Step_0),
    TW_TEST_CODE(twl_Object_obj_child_b_Step_0),    TW_TEST_CODE(twl_Object_obj_persist_PreCreate_0),
    TW_TEST_CODE(twl_Object_obj_persist_Create_0),  TW_TEST_CODE(twl_Object_obj_persist_Step_0),
    TW_TEST_CODE(twl_Object_obj_persist_Step_2),    TW_TEST_CODE(twl_Object_obj_persist_Other_2),
    TW_TEST_CODE(twl_Object_obj_persist_Other_3),   TW_TEST_CODE(twl_Object_obj_persist_Other_4),
    TW_TEST_CODE(twl_Object_obj_persist_Other_5),   TW_TEST_CODE(twl_Object_obj_alarm_Create_0),
    TW_TEST_CODE(twl_Object_obj_alarm_Step_0),      TW_TEST_CODE(twl_Object_obj_alarm_Alarm_0),
    TW_TEST_CODE(twl_Object_obj_alarm_Alarm_1),     TW_TEST_CODE(twl_Object_obj_alarm_Alarm_2),
    TW_TEST_CODE(twl_Object_obj_spawned_Create_0),  TW_TEST_CODE(twl_Object_obj_spawned_Step_1),
    TW_TEST_CODE(twl_Object_obj_spawned_Step_0),    TW_TEST_CODE(twl_Object_obj_spawned_Step_2),
};
TestLinkage<CODE_COUNT> g_linkage;
int Scenario_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 4, 4); }

// rm_one: obj_parent 100001, obj_child_a 100002, obj_child_b 100003,
// obj_persist 100004, obj_alarm 100005. rm_two: obj_child_a 100006 before
// obj_parent 100007. Instances made at run time take ids from 100011.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0, 1});
    twdata::Object parent;
    parent.name = "obj_parent";
    parent.events = {{.type = 0, .subtype = 0, .codeIndex = P_CREATE}, {.type = 3, .subtype = 0, .codeIndex = P_STEP}};
    twdata::Object childA;
    childA.name = "obj_child_a";
    childA.parent = OBJ_PARENT;
    twdata::Object childB;
    childB.name = "obj_child_b";
    childB.parent = OBJ_PARENT;
    childB.events = {{.type = 3, .subtype = 0, .codeIndex = B_STEP}};
    twdata::Object persist;
    persist.name = "obj_persist";
    persist.persistent = true;
    persist.events = {{.type = 14, .subtype = 0, .codeIndex = S_PRECREATE}, {.type = 0, .subtype = 0, .codeIndex = S_CREATE},
                      {.type = 3, .subtype = 0, .codeIndex = S_STEP},       {.type = 3, .subtype = 2, .codeIndex = S_ENDSTEP},
                      {.type = 7, .subtype = 2, .codeIndex = S_GAMESTART},  {.type = 7, .subtype = 3, .codeIndex = S_GAMEEND},
                      {.type = 7, .subtype = 4, .codeIndex = S_ROOMSTART},  {.type = 7, .subtype = 5, .codeIndex = S_ROOMEND}};
    twdata::Object alarm;
    alarm.name = "obj_alarm";
    alarm.events = {{.type = 0, .subtype = 0, .codeIndex = A_CREATE}, {.type = 3, .subtype = 0, .codeIndex = A_STEP},
                    {.type = 2, .subtype = 0, .codeIndex = A_ALARM0}, {.type = 2, .subtype = 1, .codeIndex = A_ALARM1},
                    {.type = 2, .subtype = 2, .codeIndex = A_ALARM2}};
    twdata::Object spawned;
    spawned.name = "obj_spawned";
    spawned.events = {{.type = 0, .subtype = 0, .codeIndex = N_CREATE}, {.type = 3, .subtype = 1, .codeIndex = N_BEGINSTEP},
                      {.type = 3, .subtype = 0, .codeIndex = N_STEP},   {.type = 3, .subtype = 2, .codeIndex = N_ENDSTEP}};
    twdata::AddObjects(w, {parent, childA, childB, persist, alarm, spawned});
    twdata::Room one;
    one.name = "rm_one";
    one.speed = 60;
    one.instances = {{.x = 10, .y = 10, .object = OBJ_PARENT, .id = 100001},
                     {.x = 20, .y = 10, .object = OBJ_CHILD_A, .id = 100002},
                     {.x = 30, .y = 10, .object = OBJ_CHILD_B, .id = 100003},
                     {.x = 40, .y = 10, .object = OBJ_PERSIST, .id = 100004},
                     {.x = 50, .y = 10, .object = OBJ_ALARM, .id = 100005}};
    twdata::Room two;
    two.name = "rm_two";
    two.speed = 60;
    two.instances = {{.x = 5, .y = 5, .object = OBJ_CHILD_A, .id = 100006}, {.x = 6, .y = 6, .object = OBJ_PARENT, .id = 100007}};
    twdata::AddRooms(w, {one, two});
    return BuildGameFile(w);
}

// ---- the expected trace, from the rules ----

struct Expected {
    std::vector<Lines> frames = std::vector<Lines>(kFrames + 1);  // [0]: Run_Start
    Lines end;                                                     // EndGame
};

// Where a frame's Step phase is cut by a room change: the events after the
// one that asked for it are not performed, and no later phase runs.
enum Cut { NO_CUT, CUT_AFTER_CHILD_B, CUT_AFTER_PERSIST, CUT_AFTER_PARENT };

void Add(Lines& out, const std::string& line) { out.push_back(line); }
std::string StepN(int n) { return "step obj_persist 100004 n=" + std::to_string(n); }

// A frame in rm_one, r frames after the room started; spawned is the id of
// the obj_spawned that obj_parent makes in its third Step.
void RoomOneFrame(Lines& out, int r, int spawned, Cut cut, int* persistN) {
    const std::string s = " obj_spawned " + std::to_string(spawned);
    // Begin step: only instances that existed before this frame.
    if (r > kSpawnAtParentStep) Add(out, "beginstep" + s);
    // Alarms, in alarm order; alarm 1 was cancelled, alarm 2 set to 1 by the
    // Step of the frame before.
    if (r % kAlarmPeriod == 0) Add(out, "alarm0 obj_alarm 100005");
    if (r == kAlarmScriptStep + 1) Add(out, "alarm2 obj_alarm 100005");
    // Step, in object order.
    Add(out, "step obj_parent 100001 as obj_parent");
    if (r == kSpawnAtParentStep) Add(out, "create" + s);
    Add(out, "step obj_child_a 100002 as obj_parent");
    Add(out, "stepb obj_child_b 100003");
    Add(out, "step obj_child_b 100003 as obj_parent");
    if (cut == CUT_AFTER_CHILD_B) return;
    Add(out, StepN(++*persistN));
    if (cut == CUT_AFTER_PERSIST) return;
    Add(out, "step obj_alarm 100005");
    // Made in this frame's Step: not visited by it.
    if (r > kSpawnAtParentStep) Add(out, "step" + s);
    // End step: the new instance takes part.
    Add(out, "endstep obj_persist 100004");
    if (r >= kSpawnAtParentStep) Add(out, "endstep" + s);
}

void RoomTwoFrame(Lines& out, Cut cut, int* persistN) {
    Add(out, "step obj_parent 100007 as obj_parent");
    if (cut == CUT_AFTER_PARENT) return;
    Add(out, "step obj_child_a 100006 as obj_parent");
    Add(out, StepN(++*persistN));
    Add(out, "endstep obj_persist 100004");
}

Expected ExpectedTrace() {
    Expected e;
    // Game start: per instance in creation order PreCreate then Create, then
    // Game Start, then Room Start.
    e.frames[0] = {"create obj_parent 100001", "create obj_child_a 100002", "create obj_child_b 100003",
                   "precreate obj_persist 100004", "create obj_persist 100004", "create obj_alarm 100005",
                   "gamestart obj_persist 100004", "roomstart obj_persist 100004 n=0"};
    int n = 0;  // obj_persist's Step count
    const int toTwo = kGotoTwoAtChildBStep;        // frame of the first room change
    const int toOne = toTwo + kGotoOneAtParentStep;  // frame of the second
    int end = 0;
    for (int f = 1; f <= kFrames; ++f) {
        Lines& out = e.frames[f];
        if (f <= toTwo) {
            RoomOneFrame(out, f, 100011, f == toTwo ? CUT_AFTER_CHILD_B : NO_CUT, &n);
            if (f == toTwo) {
                // Room End, then rm_two's creates (not obj_persist's), Room Start.
                out.insert(out.end(), {"roomend obj_persist 100004", "create obj_child_a 100006",
                                       "create obj_parent 100007", "roomstart obj_persist 100004 n=" + std::to_string(n)});
            }
        } else if (f <= toOne) {
            RoomTwoFrame(out, f == toOne ? CUT_AFTER_PARENT : NO_CUT, &n);
            if (f == toOne) {
                // Fresh copies of rm_one's instances; the carried one keeps its state.
                out.insert(out.end(), {"roomend obj_persist 100004", "create obj_parent 100001",
                                       "create obj_child_a 100002", "create obj_child_b 100003",
                                       "create obj_alarm 100005", "roomstart obj_persist 100004 n=" + std::to_string(n)});
            }
        } else if (end == 0) {
            const bool last = n + 1 == kEndAtPersistStep;
            RoomOneFrame(out, f - toOne, 100012, last ? CUT_AFTER_PERSIST : NO_CUT, &n);
            if (last) end = f;
        }
        // After the game ended no frame runs.
    }
    e.end = {"roomend obj_persist 100004", "gameend obj_persist 100004"};
    return e;
}

class ScenarioTest : public WorldGameTest {
protected:
    void SetUp() override {
        g_trace.clear();
        g_roomStarts = 0;
        LoadGame(WriteGame(), Scenario_Link);
    }
    Lines Take() {
        Lines out;
        out.swap(g_trace);
        return out;
    }

    // Runs the game: Run_Start, kFrames iterations, EndGame; the trace of
    // each. beforeFrame runs before every iteration.
    struct Run {
        std::vector<Lines> frames;
        Lines end;
        int endedAtFrame = 0;
        int roomAfterFirstGoto = -2, roomAfterSecondGoto = -2;
        bool spawnedGoneAfterFirstGoto = false;
        bool persistentKeptAcrossRooms = false;
        int instancesAfterEnd = -1;
    };
    Run RunGame(void (*beforeFrame)() = nullptr) {
        Run run;
        Run_Start();
        run.frames.push_back(Take());
        for (int f = 1; f <= kFrames; ++f) {
            if (beforeFrame) beforeFrame();
            MainLoop_Iterate();
            run.frames.push_back(Take());
            if (f == kGotoTwoAtChildBStep) {
                run.roomAfterFirstGoto = Room_GetCurrentIndex();
                run.spawnedGoneAfterFirstGoto = Instance_FindById(100011) == nullptr;
                CInstance* persist = Instance_FindById(100004);
                run.persistentKeptAcrossRooms = persist != nullptr && persist->object_index == OBJ_PERSIST;
            }
            if (f == kGotoTwoAtChildBStep + kGotoOneAtParentStep) run.roomAfterSecondGoto = Room_GetCurrentIndex();
            if (run.endedAtFrame == 0 && !Run_IsRunning()) run.endedAtFrame = f;
        }
        EndGame();
        run.end = Take();
        run.instancesAfterEnd = InstanceIdMap_Count();
        return run;
    }

    // Compares frame by frame, naming the first frames that differ.
    static void ExpectTrace(const Run& run, const Expected& expected) {
        ExpectTraceFrames(run.frames, run.end, expected.frames, expected.end);
    }
};

TEST_F(ScenarioTest, ThreeHundredFramesFollowTheEventOrderRules) {
    const Expected expected = ExpectedTrace();
    const Run run = RunGame();
    ExpectTrace(run, expected);

    // The room changes took effect at the end of their frames.
    EXPECT_EQ(run.roomAfterFirstGoto, kRoomTwo);
    EXPECT_EQ(run.roomAfterSecondGoto, kRoomOne);
    EXPECT_TRUE(run.spawnedGoneAfterFirstGoto) << "a non-persistent instance made at run time left with its room";
    EXPECT_TRUE(run.persistentKeptAcrossRooms);
    // game_end in obj_persist's 278th Step: frame 280 (two of its Steps were
    // cut by room changes).
    EXPECT_EQ(run.endedAtFrame, 280);
    for (const Lines& frame : run.frames)
        for (const std::string& line : frame) EXPECT_EQ(line.rfind("alarm1", 0), std::string::npos) << line;
    // Game End is the last event; nothing is left in the world.
    ASSERT_FALSE(run.end.empty());
    EXPECT_EQ(run.end.back(), "gameend obj_persist 100004");
    EXPECT_EQ(run.instancesAfterEnd, 0);
    EXPECT_EQ(Room_GetCurrent(), nullptr);
    EXPECT_FALSE(Run_IsRunning());
}

TEST_F(ScenarioTest, FullCollectionsBetweenFramesLeaveTheRunUnchanged) {
    // Every frame's closing collector step runs a whole cycle: instances
    // reachable only through the rooms must survive it, the persistent one
    // across room changes too.
    GC_Enable(true);
    const Run run = RunGame([] { GC_RequestCollect(); });
    ExpectTrace(run, ExpectedTrace());
    EXPECT_EQ(run.endedAtFrame, 280);
    EXPECT_EQ(run.instancesAfterEnd, 0);
    EXPECT_EQ(Room_GetCurrent(), nullptr);
    GC_CollectAll();
    EXPECT_EQ(InstanceIdMap_Count(), 0);
}

}  // namespace

}  // namespace Scenario_test
