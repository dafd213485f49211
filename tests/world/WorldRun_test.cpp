// A whole game run headless: a data file made by the writer (two objects,
// two rooms), events as compiled functions in a linkage record, loaded through
// the loader, hooked together and run frame by frame on a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/GC.h"
#include "datawriter/DataWriter.h"
#include "graphics/DrawState.h"
#include "shell/GameData.h"
#include "shell/GameOptions.h"
#include "shell/Runner.h"
#include "shell/Window.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/World_Load.h"

namespace WorldRun_test {

namespace {

// What the game's events did, one line each: "<event> <object> <id>".
std::vector<std::string> g_trace;
int g_bSteps = 0;            // Step events of obj_b so far
int g_switchAtBStep = 2;     // obj_b's Step that sets the new-room code
int g_switchCode = 1;        // the code it sets
bool g_logDraw = false;      // whether draw events are traced

void Log(const char* event, CInstance* self) {
    const char* object = Object_GetName(self->object_index);
    g_trace.push_back(std::string(event) + " " + (object ? object : "?") + " " + std::to_string(self->id));
}

void twl_Object_obj_a_Create_0(CInstance* self, CInstance*) { Log("create", self); }
void twl_Object_obj_a_Step_0(CInstance* self, CInstance*) { Log("step", self); }
void twl_Object_obj_a_Other_2(CInstance* self, CInstance*) { Log("gamestart", self); }
void twl_Object_obj_b_Create_0(CInstance* self, CInstance*) { Log("create", self); }
void twl_Object_obj_b_Step_0(CInstance* self, CInstance*) {
    Log("step", self);
    if (++g_bSteps == g_switchAtBStep) Run_SetNewRoom(g_switchCode);
}
void twl_Object_obj_b_Other_4(CInstance* self, CInstance*) { Log("roomstart", self); }
void twl_Object_obj_b_Other_5(CInstance* self, CInstance*) { Log("roomend", self); }
void twl_Object_obj_a_Draw_0(CInstance* self, CInstance*) {
    if (g_logDraw) Log("draw", self);
}
void twl_Object_obj_a_Draw_64(CInstance* self, CInstance*) {
    if (g_logDraw) Log("drawgui", self);
}
void twl_Object_obj_b_Draw_0(CInstance* self, CInstance*) {
    if (g_logDraw) Log("draw", self);
}
void twl_Object_obj_b_Draw_76(CInstance* self, CInstance*) {
    if (g_logDraw) Log("predraw", self);
}

// The compiled-script table, in code-index order.
enum Code {
    A_CREATE, A_STEP, A_GAMESTART, B_CREATE, B_STEP, B_ROOMSTART, B_ROOMEND,
    A_DRAW, A_DRAWGUI, B_DRAW, B_PREDRAW, CODE_COUNT
};
const TestCode kCode[CODE_COUNT] = {
    TW_TEST_CODE(twl_Object_obj_a_Create_0), TW_TEST_CODE(twl_Object_obj_a_Step_0),
    TW_TEST_CODE(twl_Object_obj_a_Other_2),  TW_TEST_CODE(twl_Object_obj_b_Create_0),
    TW_TEST_CODE(twl_Object_obj_b_Step_0),   TW_TEST_CODE(twl_Object_obj_b_Other_4),
    TW_TEST_CODE(twl_Object_obj_b_Other_5),  TW_TEST_CODE(twl_Object_obj_a_Draw_0),
    TW_TEST_CODE(twl_Object_obj_a_Draw_64),  TW_TEST_CODE(twl_Object_obj_b_Draw_0),
    TW_TEST_CODE(twl_Object_obj_b_Draw_76),
};
TestLinkage<CODE_COUNT> g_linkage;
int WorldRun_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 4, 4); }

// rm_first holds obj_a 100001 and obj_b 100002; rm_second makes obj_b 100003
// before obj_a 100004 (creation order differs from object order).
std::vector<uint8_t> WriteGame(uint32_t generation = 2,
                               std::vector<std::pair<std::string, std::string>> constants = {}) {
    twdata::Writer w;
    StartGameFile(w, {0, 1}, generation);
    twdata::Options options;
    options.constants = std::move(constants);
    w.SetOptions(options);
    twdata::Object a;
    a.name = "obj_a";
    a.events = {{.type = 0, .subtype = 0, .codeIndex = A_CREATE},
                {.type = 3, .subtype = 0, .codeIndex = A_STEP},
                {.type = 7, .subtype = 2, .codeIndex = A_GAMESTART},
                {.type = 8, .subtype = 0, .codeIndex = A_DRAW},
                {.type = 8, .subtype = 64, .codeIndex = A_DRAWGUI}};
    twdata::Object b;
    b.name = "obj_b";
    b.events = {{.type = 0, .subtype = 0, .codeIndex = B_CREATE},
                {.type = 3, .subtype = 0, .codeIndex = B_STEP},
                {.type = 7, .subtype = 4, .codeIndex = B_ROOMSTART},
                {.type = 7, .subtype = 5, .codeIndex = B_ROOMEND},
                {.type = 8, .subtype = 0, .codeIndex = B_DRAW},
                {.type = 8, .subtype = 76, .codeIndex = B_PREDRAW}};
    b.depth = 10;  // drawn before obj_a (depth 0)
    twdata::AddObjects(w, {a, b});
    twdata::Room first;
    first.name = "rm_first";
    first.speed = 60;
    first.instances = {{.x = 10, .y = 10, .object = 0, .id = 100001}, {.x = 20, .y = 10, .object = 1, .id = 100002}};
    twdata::Room second;
    second.name = "rm_second";
    second.speed = 60;
    second.instances = {{.x = 5, .y = 5, .object = 1, .id = 100003}, {.x = 6, .y = 6, .object = 0, .id = 100004}};
    twdata::AddRooms(w, {first, second});
    return BuildGameFile(w);
}

class WorldRunTest : public WorldGameTest {
protected:
    void SetUp() override {
        g_trace.clear();
        g_bSteps = 0;
        g_switchAtBStep = 2;
        g_switchCode = 1;
        g_logDraw = false;
        LoadGame(WriteGame(), WorldRun_Link);
    }
    // The trace lines added since the last call.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(g_trace);
        return out;
    }
    using Lines = std::vector<std::string>;
};

TEST_F(WorldRunTest, EventsRunInOrderAndRoomGotoSwitchesAtTheEndOfTheFrame) {
    Run_Start();
    ASSERT_TRUE(Run_IsRunning());
    EXPECT_EQ(Take(), (Lines{"create obj_a 100001", "create obj_b 100002", "gamestart obj_a 100001",
                             "roomstart obj_b 100002"}));
    EXPECT_EQ(Room_GetCurrentIndex(), 0);
    EXPECT_STREQ(Room_GetCurrentName(), "rm_first");
    ASSERT_NE(Room_GetCurrent(), nullptr);
    EXPECT_EQ(Room_GetCurrent()->active.count, 2);

    MainLoop_Iterate();
    EXPECT_EQ(Take(), (Lines{"step obj_a 100001", "step obj_b 100002"}));
    EXPECT_EQ(Room_GetCurrentIndex(), 0);

    // obj_b's second Step asks for rm_second: the frame finishes in rm_first,
    // then the room ends and the new one starts (no second Game Start).
    MainLoop_Iterate();
    EXPECT_EQ(Take(), (Lines{"step obj_a 100001", "step obj_b 100002", "roomend obj_b 100002", "create obj_b 100003",
                             "create obj_a 100004", "roomstart obj_b 100003"}));
    EXPECT_EQ(Room_GetCurrentIndex(), 1);
    EXPECT_STREQ(Room_GetCurrentName(), "rm_second");
    EXPECT_EQ(Run_GetNewRoom(), -1);

    // The first room's instances are gone; only the second room's remain.
    ASSERT_NE(Room_GetCurrent(), nullptr);
    EXPECT_EQ(Room_GetCurrent()->active.count, 2);
    EXPECT_EQ(InstanceIdMap_Count(), 2);
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    EXPECT_EQ(Instance_FindById(100002), nullptr);
    ASSERT_NE(Instance_FindById(100003), nullptr);
    EXPECT_EQ(Instance_FindById(100003)->object_index, 1);

    MainLoop_Iterate();
    EXPECT_EQ(Take(), (Lines{"step obj_a 100004", "step obj_b 100003"}));
    EXPECT_TRUE(Run_IsRunning());
}

TEST_F(WorldRunTest, EndGameCodeStopsTheRunAndGameEndFreesTheWorld) {
    g_switchAtBStep = 1;
    g_switchCode = -100;
    Run_Start();
    Take();
    MainLoop_Iterate();
    // The frame ends the run; the room is left only by the game end.
    EXPECT_EQ(Take(), (Lines{"step obj_a 100001", "step obj_b 100002"}));
    EXPECT_FALSE(Run_IsRunning());
    EXPECT_NE(Room_GetCurrent(), nullptr);
    EndGame();
    EXPECT_EQ(Take(), (Lines{"roomend obj_b 100002"}));
    EXPECT_EQ(Room_GetCurrent(), nullptr);
    EXPECT_EQ(InstanceIdMap_Count(), 0);
}

TEST_F(WorldRunTest, GotoMissingRoomLeavesNoRoomAndRunsNoEvents) {
    g_switchAtBStep = 1;
    g_switchCode = 7;  // no such room
    Run_Start();
    Take();
    MainLoop_Iterate();
    EXPECT_EQ(Take(), (Lines{"step obj_a 100001", "step obj_b 100002", "roomend obj_b 100002"}));
    EXPECT_EQ(Room_GetCurrent(), nullptr);
    EXPECT_EQ(InstanceIdMap_Count(), 0);
    MainLoop_Iterate();
    EXPECT_TRUE(Take().empty());
}

// Deactivation takes effect at the next list update and empties the queue:
// the instance leaves the active list and gets no events until reactivated.
TEST_F(WorldRunTest, ActivationChangesApplyAtTheListUpdateAndEmptyTheQueue) {
    g_switchAtBStep = 100;
    Run_Start();
    Take();
    CRoom* room = Room_GetCurrent();
    ASSERT_NE(room, nullptr);
    CInstance* a = Instance_FindById(100001);
    a->Deactivate();
    EXPECT_EQ(ActivationChangeList.count, 1);
    MainLoop_Iterate();
    EXPECT_EQ(Take(), (Lines{"step obj_b 100002"}));
    EXPECT_EQ(ActivationChangeList.count, 0);
    EXPECT_EQ(room->active.count, 1);
    EXPECT_EQ(room->deactivated.count, 1);

    a->Activate();
    EXPECT_EQ(ActivationChangeList.count, 1);
    MainLoop_Iterate();
    EXPECT_EQ(ActivationChangeList.count, 0);
    EXPECT_EQ(room->active.count, 2);
    EXPECT_EQ(room->deactivated.count, 0);
    // Back on its object's list, it steps again.
    Take();
    MainLoop_Iterate();
    const Lines steps = Take();
    EXPECT_NE(std::find(steps.begin(), steps.end(), "step obj_a 100001"), steps.end());
}

// Preparing the game resets the game-wide values; the layer-based format
// (the writer's default) takes the header's frame rate for the game-speed clock.
TEST_F(WorldRunTest, GamePrepareResetsGameWideValues) {
    EXPECT_TRUE(Run_GetGameSpeedMode());
    struct Case {
        bool showCursor;
        int cursor;
    };
    for (const Case c : {Case{true, 0}, Case{false, -1}}) {
        g_Game.lives = 3;
        g_Game.score = 10;
        g_Game.transitionKind = 2;
        g_Game.cursorSprite = 4;
        Run_SetFrameCounter(5);
        g_GameSpeedClock.SetFPS(10.0);
        Window_SetCursor(7);
        if (c.showCursor) g_GameOptions.bits |= 1u << OPTION_SHOW_CURSOR;
        else g_GameOptions.bits &= ~(1u << OPTION_SHOW_CURSOR);
        Game_Prepare();
        EXPECT_EQ(g_Game.lives, -1);
        EXPECT_EQ(g_Game.score, 0);
        EXPECT_EQ(g_Game.transitionKind, 0);
        EXPECT_EQ(g_Game.cursorSprite, -1);
        EXPECT_EQ(Run_GetFrameCounter(), 0);
        EXPECT_DOUBLE_EQ(g_GameSpeedClock.GetFPS(), 60.0);
        EXPECT_EQ(Window_GetCursor(), c.cursor);
    }
}

// The options' default draw colour is the draw colour from the first event
// on in the layer-based format; without one, or in the legacy format, the
// draw state keeps the colour it had.
TEST_F(WorldRunTest, TheOptionsDrawColourHoldsBeforeTheFirstFrame) {
    struct Case {
        const char* name;
        uint32_t generation;
        std::vector<std::pair<std::string, std::string>> constants;
        uint32_t colour;
    };
    const Case cases[] = {
        {"layer format with a colour", 2, {{"@@DrawColour", "0x00FF80"}}, 0x00FF80},
        {"decimal, alpha bits and all", 2, {{"@@DrawColour", "4294967295"}}, 0xFFFFFF},
        {"layer format without one", 2, {}, 0x123456},
        {"legacy format", 1, {{"@@DrawColour", "0x00FF80"}}, 0x123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndGame();
        Draw_SetAlpha(0.5f);
        Draw_SetColour(0x123456);
        LoadGame(WriteGame(c.generation, c.constants), WorldRun_Link);
        EXPECT_EQ(Draw_GetColour() & 0xFFFFFFu, c.colour);
        EXPECT_EQ(Draw_GetColour() >> 24, 127u) << "the draw alpha is its own";
    }
    DrawState_Reset();
}

// Draw events run after the step in the room draw's order (Pre-Draw, Draw
// deepest first, Draw GUI) for visible instances only; a frame that changes
// room draws nothing.
TEST_F(WorldRunTest, DrawEventsRunInDrawOrderForVisibleInstances) {
    g_switchAtBStep = 3;
    Run_Start();
    Take();
    g_logDraw = true;
    MainLoop_Iterate();
    EXPECT_EQ(Take(), (Lines{"step obj_a 100001", "step obj_b 100002", "predraw obj_b 100002", "draw obj_b 100002",
                             "draw obj_a 100001", "drawgui obj_a 100001"}));

    Instance_FindById(100002)->instanceFlags &= ~INSTANCE_FLAG_VISIBLE;
    MainLoop_Iterate();
    EXPECT_EQ(Take(), (Lines{"step obj_a 100001", "step obj_b 100002", "draw obj_a 100001", "drawgui obj_a 100001"}));

    MainLoop_Iterate();  // obj_b's third Step asks for the next room
    EXPECT_EQ(Take(), (Lines{"step obj_a 100001", "step obj_b 100002", "roomend obj_b 100002", "create obj_b 100003",
                             "create obj_a 100004", "roomstart obj_b 100003"}));
}

// On the test's fake clock each frame moves game time by the frame's period
// (1000000 / 60 in whole microseconds), which delta_time reads; between
// frames nothing moves it, not a second of wall time with the collector's
// thread running (the only real-clock wait here; nothing is asserted about
// its length).
TEST_F(WorldRunTest, FramesMoveGameTimeByTheirPeriodAndNothingElseDoes) {
    constexpr int64_t kPeriod = 1000000 / 60;
    Run_Start();
    ASSERT_TRUE(Run_IsRunning());
    GC_StartThread();
    ASSERT_TRUE(GC_IsThreadRunning());
    for (int frame = 1; frame <= 8; ++frame) {
        const int64_t before = clock.Peek();
        MainLoop_Iterate();
        EXPECT_EQ(Run_GetDeltaTime(), kPeriod) << "frame " << frame;
        EXPECT_EQ(clock.Peek() - before, kPeriod) << "frame " << frame;
    }
    const int64_t idle = clock.Peek();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(clock.Peek(), idle);
    MainLoop_Iterate();
    EXPECT_EQ(Run_GetDeltaTime(), kPeriod) << "the frame after the idle second";
    EXPECT_EQ(clock.Peek() - idle, kPeriod);
    // The clock keeps a bounded record of the sleeps that paced the frames.
    EXPECT_LE(clock.Sleeps().size(), ManualClock::kSleepHistory);
}

}  // namespace

}  // namespace WorldRun_test
