// The event phases around the step: view rectangles and the view events,
// timelines with their moments, the time-source totals, and the room creation
// code of a new room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ObjectBase.h"
#include "datawriter/DataWriter.h"
#include "script/Code_Class.h"
#include "shell/GameData.h"
#include "support/CaptureConsole.h"
#include "support/WorldGame.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Timeline.h"

namespace Phases_test {

namespace {

// ---------------------------------------------------------------------------
// View geometry (pure functions)

InstanceGeometry Box(float l, float t, float r, float b) {
    InstanceGeometry g;
    g.hasSpriteOrMask = true;
    g.left = l, g.top = t, g.right = r, g.bottom = b;
    g.x = (l + r) / 2, g.y = (t + b) / 2;
    return g;
}
InstanceGeometry Point(float x, float y) {
    InstanceGeometry g;
    g.x = x, g.y = y;
    return g;
}
FrameView View(float x, float y, float w, float h, float angle = 0) {
    FrameView v;
    v.visible = true;
    v.x = x, v.y = y, v.w = w, v.h = h, v.angle = angle;
    return v;
}

TEST(ViewRect, AxisAlignedBoundsAreRoundedAndCornersGoRound) {
    const ViewRect r = View_Rect(View(10.4f, 19.6f, 100.2f, 50.0f));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 111);  // 110.6 rounds up
    EXPECT_EQ(r.bottom, 70);  // 69.6
    EXPECT_EQ(r.marker, 0.0f);
    // Edges close the loop.
    float sx = 0, sy = 0;
    for (int i = 0; i < 4; ++i) sx += r.edgeX[i], sy += r.edgeY[i];
    EXPECT_NEAR(sx, 0, 1e-4);
    EXPECT_NEAR(sy, 0, 1e-4);
    // Tiny and negative angles count as unrotated.
    EXPECT_EQ(View_Rect(View(0, 0, 10, 10, 0.00005f)).marker, 0.0f);
    EXPECT_EQ(View_Rect(View(0, 0, 10, 10, -30.0f)).marker, 0.0f);
}

TEST(ViewRect, RotatedViewBoundsEncloseTheTurnedRectangle) {
    // A 100x100 view at (0,0) turned 45 degrees: centre (50,50), half-diagonal 70.71.
    const ViewRect r = View_Rect(View(0, 0, 100, 100, 45));
    EXPECT_EQ(r.marker, 45.0f);
    EXPECT_EQ(r.left, -20);  // -20.71 truncated toward zero
    EXPECT_EQ(r.top, -20);
    EXPECT_EQ(r.right, 120);
    EXPECT_EQ(r.bottom, 120);
    for (int i = 0; i < 4; ++i) {
        const float d = std::hypot(r.cornerX[i] - 50, r.cornerY[i] - 50);
        EXPECT_NEAR(d, 70.7107f, 1e-3) << "corner " << i;
    }
}

struct ViewCase {
    const char* what;
    FrameView view;
    InstanceGeometry g;
    bool outside;
    bool boundary;
};

TEST(ViewEvents, OutsideAndBoundaryRules) {
    const FrameView flat = View(0, 0, 100, 100);
    const FrameView turned = View(0, 0, 100, 100, 45);
    const ViewCase cases[] = {
        // Axis-aligned view, instances with a box.
        {"box well inside", flat, Box(10, 10, 20, 20), false, false},
        {"box touching the left bound", flat, Box(0, 10, 20, 20), false, true},
        {"box crossing the right bound", flat, Box(90, 10, 110, 20), false, true},
        {"box beyond the bottom", flat, Box(10, 101, 20, 120), true, false},
        {"box edge on the bound overlaps", flat, Box(100, 10, 120, 20), false, true},
        {"box covering the view", flat, Box(-10, -10, 110, 110), false, true},
        // Axis-aligned view, instances without sprite and mask: never a boundary.
        {"point inside", flat, Point(50, 50), false, false},
        {"point on the edge", flat, Point(100, 0), false, false},
        {"point outside", flat, Point(100.5f, 50), true, false},
        // Rotated view (a diamond with corners at about (50,-20.7), (120.7,50), (50,120.7), (-20.7,50)).
        {"box at the centre", turned, Box(45, 45, 55, 55), false, false},
        {"box in the bounds' corner, beyond the diamond", turned, Box(-15, -15, -5, -5), true, false},
        {"box across the diamond's edge", turned, Box(5, 5, 25, 25), false, true},
        {"box beyond the bounds", turned, Box(200, 200, 210, 210), true, false},
        {"point at the centre", turned, Point(50, 50), false, false},
        {"point in the bounds' corner", turned, Point(-10, -10), true, false},
        {"point just inside the diamond", turned, Point(50, -15), false, false},
    };
    for (const ViewCase& c : cases) {
        const ViewRect r = View_Rect(c.view);
        EXPECT_EQ(View_Outside(r, c.g), c.outside) << c.what;
        EXPECT_EQ(View_OnBoundary(r, c.g), c.boundary) << c.what;
    }
}

TEST(ViewEvents, CameraViewWithoutCameraCoversNothing) {
    const ViewRect r = View_CameraRect(0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 0);
    EXPECT_NE(r.marker, 0.0f);
    EXPECT_TRUE(View_Outside(r, Box(10, 10, 20, 20)));
    EXPECT_TRUE(View_Outside(r, Point(0, 0)));
    EXPECT_FALSE(View_OnBoundary(r, Box(-5, -5, 5, 5)));
}

// ---------------------------------------------------------------------------
// A whole game: moments, view events and the room creation code as compiled
// functions.

std::vector<std::string> g_trace;
int g_moveTo = -1;  // when >= 0, the next moment sets the timeline position to it

void Log(const std::string& line) { g_trace.push_back(line); }
std::string Id(CInstance* self) { return std::to_string(self->id); }

void twl_Object_obj_a_Other_2(CInstance* self, CInstance*) { Log("gamestart " + Id(self)); }
void twl_Object_obj_a_Other_4(CInstance* self, CInstance*) { Log("roomstart " + Id(self)); }
void twl_Object_obj_a_Other_40(CInstance* self, CInstance*) { Log("outside0 " + Id(self)); }
void twl_Object_obj_a_Other_41(CInstance* self, CInstance*) { Log("outside1 " + Id(self)); }
void twl_Object_obj_a_Other_50(CInstance* self, CInstance*) { Log("boundary0 " + Id(self)); }
void twl_Object_obj_a_Create_0(CInstance* self, CInstance*) { Log("create " + Id(self)); }
void twl_Room_code(CInstance* self, CInstance* other) {
    auto* obj = reinterpret_cast<ZVObjectBase*>(self);
    Log("roomcode kind=" + std::to_string(obj->objectKind) + " type=" + std::to_string(g_currentEventType) +
        " object=" + std::to_string(g_currentEventObject) + " number=" + std::to_string(g_currentEventNumber) +
        (self == other ? " same" : " differ"));
}
bool g_momentSawRelative = false;
bool g_deleteOwnTimeline = false;  // the next moment deletes the timeline it belongs to
void twl_Timeline_moment(CInstance* self, CInstance*) {
    if (g_deleteOwnTimeline) {
        g_deleteOwnTimeline = false;
        TimeLine_Delete(g_currentEventObject);
    }
    g_momentSawRelative = g_argumentRelative;
    Log("moment " + std::to_string(g_currentEventNumber) + " tl=" + std::to_string(g_currentEventObject) +
        " type=" + std::to_string(g_currentEventType) + " " + Id(self));
    if (g_moveTo >= 0) {
        self->SetTimelinePosition(static_cast<float>(g_moveTo));
        g_moveTo = -1;
    }
}

enum Code { A_GAMESTART, A_ROOMSTART, A_OUT0, A_OUT1, A_BOUND0, A_CREATE, ROOM_CODE, MOMENT, CODE_COUNT };
const TestCode kCode[CODE_COUNT] = {
    TW_TEST_CODE(twl_Object_obj_a_Other_2),  TW_TEST_CODE(twl_Object_obj_a_Other_4),
    TW_TEST_CODE(twl_Object_obj_a_Other_40), TW_TEST_CODE(twl_Object_obj_a_Other_41),
    TW_TEST_CODE(twl_Object_obj_a_Other_50), TW_TEST_CODE(twl_Object_obj_a_Create_0),
    TW_TEST_CODE(twl_Room_code),             TW_TEST_CODE(twl_Timeline_moment),
};
TestLinkage<CODE_COUNT> g_linkage;
int Phases_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 3, 5); }

// The timelines of the data file, by index; the last one's index + 1 holds none.
const std::vector<std::vector<int>> kTimelineSteps = {{0, 1, 2}, {0, 1, 2, 3}, {0, 2}, {0, 1, 5}, {0}};

// rm_views (persistent, views 0 and 1 on, room creation code) holds obj_a
// 100001 at (50,50) and 100002 at (300,50); rm_plain (creation code, no views)
// holds 100003.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    // The format before layers: views without cameras, no game-speed clock.
    StartGameFile(w, {0, 1}, 1);
    twdata::Object a;
    a.name = "obj_a";
    a.events = {{.type = 0, .subtype = 0, .codeIndex = A_CREATE},
                {.type = 7, .subtype = 2, .codeIndex = A_GAMESTART},
                {.type = 7, .subtype = 4, .codeIndex = A_ROOMSTART},
                {.type = 7, .subtype = 40, .codeIndex = A_OUT0},
                {.type = 7, .subtype = 41, .codeIndex = A_OUT1},
                {.type = 7, .subtype = 50, .codeIndex = A_BOUND0}};
    twdata::AddObjects(w, {a});
    twdata::Room views;
    views.name = "rm_views";
    views.persistent = true;
    views.creationCode = ROOM_CODE;
    views.flags = 1;
    views.views = {{.enabled = 1, .x = 0, .y = 0, .w = 100, .h = 100}, {.enabled = 1, .x = 0, .y = 0, .w = 400, .h = 100}};
    views.instances = {{.x = 50, .y = 50, .object = 0, .id = 100001}, {.x = 300, .y = 50, .object = 0, .id = 100002}};
    twdata::Room plain;
    plain.name = "rm_plain";
    plain.creationCode = ROOM_CODE;
    plain.instances = {{.x = 5, .y = 5, .object = 0, .id = 100003}};
    twdata::AddRooms(w, {views, plain});
    // The timelines the tests run, every moment running the logging code.
    std::vector<twdata::Timeline> timelines;
    for (const auto& steps : kTimelineSteps) {
        twdata::Timeline t;
        t.name = "tl_test";
        for (int step : steps) t.moments.push_back({.step = step, .codeIndex = MOMENT});
        timelines.push_back(t);
    }
    twdata::AddTimelines(w, timelines);
    return BuildGameFile(w);
}

class PhasesGame : public WorldGameTest {
protected:
    void SetUp() override {
        g_trace.clear();
        g_moveTo = -1;
        LoadGame(WriteGame(), Phases_Link);
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(g_trace);
        return out;
    }
    // Lines of the trace that start with the prefix, taken out of it.
    std::vector<std::string> Take(const std::string& prefix) {
        std::vector<std::string> out, rest;
        for (std::string& l : g_trace) (l.rfind(prefix, 0) == 0 ? out : rest).push_back(l);
        g_trace.swap(rest);
        return out;
    }
    // The same, sorted (instances of one object come in list order).
    std::vector<std::string> TakeSorted(const std::string& prefix) {
        std::vector<std::string> out = Take(prefix);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The data file's timeline with moments at the steps, all running the
    // logging moment.
    int MakeTimeline(std::vector<int> steps) {
        for (size_t i = 0; i < kTimelineSteps.size(); ++i)
            if (kTimelineSteps[i] == steps) return static_cast<int>(i);
        ADD_FAILURE() << "no such timeline in the data file";
        return -1;
    }
    CInstance* Runner(int timeline, float position, float speed, bool loop = false) {
        CInstance* inst = Instance_FindById(100001);
        EXPECT_NE(inst, nullptr);
        inst->SetTimelineIndex(timeline);
        inst->SetTimelinePosition(position);
        inst->SetTimelineSpeed(speed);
        inst->instanceFlags |= INSTANCE_FLAG_TIMELINE_RUNNING;
        if (loop) inst->instanceFlags |= INSTANCE_FLAG_TIMELINE_LOOP;
        return inst;
    }
    using Lines = std::vector<std::string>;
};

TEST_F(PhasesGame, RoomCreationCodeRunsWithAStructSelfBetweenGameStartAndRoomStart) {
    g_currentEventType = 3;
    g_currentEventNumber = 7;
    Run_Start();
    ASSERT_TRUE(Run_IsRunning());
    EXPECT_EQ(Take(), (Lines{"create 100001", "create 100002", "gamestart 100001", "gamestart 100002",
                             "roomcode kind=0 type=-2 object=-1 number=-1 same", "roomstart 100001",
                             "roomstart 100002"}));
    // The event globals are back as they were.
    EXPECT_EQ(g_currentEventType, 3);
    EXPECT_EQ(g_currentEventNumber, 7);

    // Into the non-persistent room: its own creation code runs, no Game Start.
    SwitchRoom(1);
    EXPECT_EQ(Take(), (Lines{"create 100003", "roomcode kind=0 type=-2 object=-1 number=-1 same", "roomstart 100003"}));
    // Back into the kept persistent room: only Room Start.
    SwitchRoom(0);
    EXPECT_EQ(Take(), (Lines{"roomstart 100001", "roomstart 100002"}));
    // The non-persistent room is made afresh, so its code runs again.
    SwitchRoom(1);
    EXPECT_EQ(Take(), (Lines{"create 100003", "roomcode kind=0 type=-2 object=-1 number=-1 same", "roomstart 100003"}));
}

TEST_F(PhasesGame, ViewEventsFollowEachVisibleViewAndSkipHiddenOnes) {
    Run_Start();
    Take();
    // 100001 at (50,50) is inside view 0 (0..100) and view 1 (0..400); 100002 at
    // (300,50) is outside view 0 only. Neither has a box: no boundary events.
    MainLoop_Iterate();
    EXPECT_EQ(Take("outside"), (Lines{"outside0 100002"}));
    EXPECT_EQ(Take("boundary"), Lines{});

    // Moved past view 1's right edge: outside both, every step.
    Instance_FindById(100001)->x = 500;
    MainLoop_Iterate();
    EXPECT_EQ(TakeSorted("outside"), (Lines{"outside0 100001", "outside0 100002", "outside1 100001"}));
    MainLoop_Iterate();
    EXPECT_EQ(TakeSorted("outside"), (Lines{"outside0 100001", "outside0 100002", "outside1 100001"}));

    // A hidden view gives no events; disabled views give none at all.
    Room_GetCurrent()->views[0].visible = false;
    MainLoop_Iterate();
    EXPECT_EQ(Take("outside"), (Lines{"outside1 100001"}));
    Room_GetCurrent()->viewsEnabled = false;
    MainLoop_Iterate();
    EXPECT_EQ(Take("outside"), Lines{});
}

TEST_F(PhasesGame, SpriteIndexWithoutASpriteModuleIsJudgedByPosition) {
    Run_Start();
    Take();
    // No sprite exists, so no box is computed: the position decides.
    CInstance* inst = Instance_FindById(100001);
    inst->sprite_index = 0;
    inst->mask_index = 3;
    inst->x = 500;
    MainLoop_Iterate();
    EXPECT_EQ(TakeSorted("outside"), (Lines{"outside0 100001", "outside0 100002", "outside1 100001"}));
    EXPECT_EQ(Take("boundary"), Lines{});
}

TEST_F(PhasesGame, RotatedViewJudgesPointsByItsEdges) {
    Run_Start();
    Take();
    CRoom* room = Room_GetCurrent();
    room->views[1].visible = false;
    room->views[0].angle = 45;  // a diamond inside the bounds -20..120
    Instance_FindById(100001)->x = -10;  // in the bounds, beyond the diamond
    Instance_FindById(100001)->y = -10;
    Instance_FindById(100002)->x = 50;  // on the centre
    Instance_FindById(100002)->y = 50;
    MainLoop_Iterate();
    EXPECT_EQ(Take("outside"), (Lines{"outside0 100001"}));
}

TEST_F(PhasesGame, TimelineSpeedTwoRunsTwoMomentsThenTheThird) {
    const int t = MakeTimeline({0, 1, 2});
    Run_Start();
    Take();
    CInstance* inst = Runner(t, 0, 2);
    const int typeBefore = g_currentEventType;
    MainLoop_Iterate();
    const std::string tl = " tl=" + std::to_string(t) + " type=100000 100001";
    EXPECT_EQ(Take("moment"), (Lines{"moment 0" + tl, "moment 1" + tl}));
    EXPECT_EQ(inst->GetPathTimeline().timeline_position, 2.0f);
    EXPECT_EQ(inst->GetPathTimeline().timelinePreviousPosition, 0.0f);
    MainLoop_Iterate();
    EXPECT_EQ(Take("moment"), (Lines{"moment 2" + tl}));
    EXPECT_EQ(inst->GetPathTimeline().timeline_position, 4.0f);
    MainLoop_Iterate();
    EXPECT_EQ(Take("moment"), Lines{});
    EXPECT_EQ(g_currentEventType, typeBefore) << "event globals restored";
    EXPECT_EQ(g_pCurrentTimelineName, nullptr);

    // Without the running flag nothing advances.
    inst->instanceFlags &= ~INSTANCE_FLAG_TIMELINE_RUNNING;
    MainLoop_Iterate();
    EXPECT_EQ(inst->GetPathTimeline().timeline_position, 6.0f);
}

TEST_F(PhasesGame, TimelineSpeedsZeroAndNegative) {
    const int t = MakeTimeline({0, 1, 2, 3});
    Run_Start();
    Take();
    // Speed 0: the moments between the previous position and the position run
    // once (the script moved it), then nothing.
    CInstance* inst = Runner(t, 3, 0);
    inst->SetTimelinePreviousPosition(1);
    MainLoop_Iterate();
    EXPECT_EQ(Take("moment").size(), 2u);  // moments 1 and 2
    EXPECT_EQ(inst->GetPathTimeline().timeline_position, 3.0f);
    EXPECT_EQ(inst->GetPathTimeline().timelinePreviousPosition, 3.0f);
    MainLoop_Iterate();
    EXPECT_TRUE(Take("moment").empty());

    // Negative speed: the moments in (p + s, p], descending; the moment at 2
    // lies between the fractional positions and still runs.
    inst->SetTimelineSpeed(-1.5f);
    MainLoop_Iterate();  // (1.5, 3]: 3, 2
    Lines got = Take("moment");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].rfind("moment 3 ", 0), 0u);
    EXPECT_EQ(got[1].rfind("moment 2 ", 0), 0u);
    EXPECT_EQ(inst->GetPathTimeline().timeline_position, 1.5f);
    MainLoop_Iterate();  // (0, 1.5]: 1
    got = Take("moment");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rfind("moment 1 ", 0), 0u);
    EXPECT_EQ(inst->GetPathTimeline().timeline_position, 0.0f);
}

TEST_F(PhasesGame, TimelineLoopsBothWays) {
    const int t = MakeTimeline({0, 2});
    Run_Start();
    Take();
    CInstance* inst = Runner(t, 1, 2, true);
    MainLoop_Iterate();  // runs 2; position 3 > last moment 2: back to 0
    EXPECT_EQ(Take("moment").size(), 1u);
    EXPECT_EQ(inst->GetPathTimeline().timeline_position, 0.0f);
    MainLoop_Iterate();  // [0, 2): moment 0
    EXPECT_EQ(Take("moment").size(), 1u);
    EXPECT_EQ(inst->GetPathTimeline().timeline_position, 2.0f) << "exactly the last moment stays";

    inst->SetTimelinePosition(0.5f);
    inst->SetTimelineSpeed(-1);  // (-0.5, 0.5]: moment 0; below 0: to the last moment's step
    MainLoop_Iterate();
    EXPECT_EQ(Take("moment").size(), 1u);
    EXPECT_EQ(inst->GetPathTimeline().timeline_position, 2.0f);
}

TEST_F(PhasesGame, AMomentThatDeletesItsTimelineEndsTheRunSafely) {
    const int t = MakeTimeline({0, 1, 5});
    Run_Start();
    Take();
    CInstance* inst = Runner(t, 0, 2);
    g_deleteOwnTimeline = true;
    const int before = TimeLine_CountExisting();
    MainLoop_Iterate();
    // Moment 0 ran and deleted its timeline (its event is freed only after it
    // returns); the timeline that moved into the index has no moment 1.
    EXPECT_EQ(TimeLine_CountExisting(), before - 1);
    EXPECT_EQ(Take("moment").size(), 1u);
    EXPECT_EQ(inst->GetPathTimeline().timeline_position, 2.0f);
}

TEST_F(PhasesGame, AMomentThatMovesThePositionKeepsIt) {
    const int t = MakeTimeline({0, 1, 5});
    Run_Start();
    Take();
    CInstance* inst = Runner(t, 0, 2);
    g_moveTo = 10;  // moment 0 jumps; moment 1 still runs in this step
    MainLoop_Iterate();
    EXPECT_EQ(Take("moment").size(), 2u);
    EXPECT_EQ(inst->GetPathTimeline().timeline_position, 10.0f);
    EXPECT_EQ(inst->GetPathTimeline().timelinePreviousPosition, 0.0f);
}

TEST_F(PhasesGame, MomentsWaitWhileARoomChangeIsPendingAndForMissingTimelines) {
    const int t = MakeTimeline({0});
    Run_Start();
    Take();
    CInstance* inst = Instance_FindById(100001);
    Run_SetNewRoom(1);
    Timeline_PerformMoment(inst, inst, t, 0);
    EXPECT_TRUE(Take().empty());
    Run_SetNewRoom(-1);
    Timeline_PerformMoment(inst, inst, t + 1, 0);
    Timeline_PerformMoment(inst, inst, t, 1);
    Timeline_PerformMoment(inst, inst, -1, 0);
    EXPECT_TRUE(Take().empty());
    // A moment runs like an event: relative arguments off, then back.
    g_argumentRelative = true;
    g_momentSawRelative = true;
    Timeline_PerformMoment(inst, inst, t, 0);
    EXPECT_EQ(Take().size(), 1u);
    EXPECT_FALSE(g_momentSawRelative);
    EXPECT_TRUE(g_argumentRelative);
    g_argumentRelative = false;

    // A running flag with a missing timeline is harmless.
    Runner(t + 5, 0, 1);
    MainLoop_Iterate();
    EXPECT_TRUE(Take("moment").empty());
    EXPECT_EQ(inst->GetPathTimeline().timeline_position, 0.0f);
}

TEST_F(PhasesGame, BackgroundsScrollOncePerDrawnFrameOnly) {
    Run_Start();
    CRoom* room = Room_GetCurrent();
    ASSERT_NE(room, nullptr);
    room->backgrounds[0].hspeed = 2;
    room->backgrounds[0].vspeed = -1;
    MainLoop_Iterate();
    MainLoop_Iterate();
    EXPECT_FLOAT_EQ(room->backgrounds[0].x, 4);
    EXPECT_FLOAT_EQ(room->backgrounds[0].y, -2);
    // A frame that ends in a room change does not scroll.
    Run_SetNewRoom(-100);
    Run_Frame();
    EXPECT_FLOAT_EQ(room->backgrounds[0].x, 4);
    Run_SetNewRoom(-1);
}

TEST_F(PhasesGame, RoomSwitchIsLoggedInGameSpeedModeOnly) {
    Run_Start();
    CaptureConsole console;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &console;
    SwitchRoom(1);
    EXPECT_EQ(console.text.find("Room switch"), std::string::npos);
    Run_SetGameSpeedMode(true);
    SwitchRoom(0);
    Run_SetGameSpeedMode(false);
    DebugConsole = saved;
    EXPECT_NE(console.text.find("Room switch from rm_plain to rm_views\n"), std::string::npos) << console.text;
}

}  // namespace

}  // namespace Phases_test
