// Touch gestures from scripted touches on the fake clock: taps and double
// taps with and without tap counting, drags and flicks, pinches and
// rotations, each as the Gesture events that a small game of compiled events
// receives with its event_data map.
#include "shell/input/Gesture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "datawriter/DataWriter.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Window.h"
#include "script/Variable_BuiltIn.h"
#include "shell/GameOptions.h"
#include "shell/input/IO_Events.h"
#include "shell/input/IO_Input.h"
#include "support/AsyncCapture.h"
#include "support/BuiltinCalls.h"
#include "support/WorldGame.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/MainLoop.h"

namespace Gesture_test {

namespace {

using Lines = std::vector<std::string>;

enum Id { UNDER = 100001, AWAY, WATCH };
enum Obj { OBJ_UNDER, OBJ_AWAY, OBJ_WATCH };

Lines g_log;
int64_t g_now = 0;
int64_t FakeNow() { return g_now; }

// "who kind key=value ..." with the keys of the event's map that tell the
// gestures apart.
void LogEvent(CInstance* self, CInstance*) {
    const char* who = self->id == UNDER ? "under" : self->id == AWAY ? "away" : "watch";
    std::string line = std::string(who) + " " + std::to_string(g_currentEventNumber);
    const async_test::Captured map = async_test::ReadMap(BuiltinVar_GetEventData());
    for (const char* key : {"tapcount", "isflick"}) {
        if (const async_test::Value* v = map.Find(key)) line += std::string(" ") + key + "=" + std::to_string(int(v->real));
    }
    if (const async_test::Value* v = map.Find("relativescale")) line += v->real > 1 ? " grow" : v->real < 1 ? " shrink" : " same";
    if (const async_test::Value* v = map.Find("relativeangle")) line += v->real != 0 ? " turn" : " still";
    g_log.push_back(line);
}

enum Code { LOG, CODE_COUNT };
const TestCode kCode[CODE_COUNT] = {TW_TEST_CODE(LogEvent)};
TestLinkage<CODE_COUNT> g_linkage;
int Gesture_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 2, 2); }

std::vector<twdata::ObjectEvent> Events(std::initializer_list<int32_t> subtypes) {
    std::vector<twdata::ObjectEvent> out;
    for (int32_t s : subtypes) out.push_back({.type = 13, .subtype = s, .codeIndex = LOG});
    return out;
}

constexpr int kRoom = 600;

// obj_under at (20, 20) and obj_away at (300, 300): a 16 x 16 solid sprite
// each, both with the tap and double-tap events; obj_watch (no sprite) has
// every global gesture subtype.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0}, 2);
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(64, 64), 16);
    twdata::Sprite square;
    square.name = "spr_square";
    square.frames = {0};
    square.versioned = true;
    twdata::SpriteSet sprites;
    sprites.layerFormat = true;
    sprites.sprites = {square};
    twdata::AddSprites(w, sprites, pages);

    twdata::Object under;
    under.name = "obj_under";
    under.sprite = 0;
    under.visible = false;
    under.events = Events({0, 1});
    twdata::Object away = under;
    away.name = "obj_away";
    twdata::Object watch;
    watch.name = "obj_watch";
    watch.events = Events({64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76});
    twdata::AddObjects(w, {under, away, watch});

    twdata::Room room;
    room.name = "rm_touch";
    room.width = kRoom;
    room.height = kRoom;
    room.instances = {{.x = 20, .y = 20, .object = OBJ_UNDER, .id = UNDER},
                      {.x = 300, .y = 300, .object = OBJ_AWAY, .id = AWAY},
                      {.x = 0, .y = 0, .object = OBJ_WATCH, .id = WATCH}};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class GestureTest : public WorldGameTest {
protected:
    void SetUp() override {
        IO_Init();
        IO_ResetEventCaches();
        Gesture_Settings() = GestureSettings{};
        Gesture_SetClock(FakeNow);
        Gesture_SetDpi(96.0f, 96.0f);
        g_now = 1000000;
        g_log.clear();
        LoadGame(WriteGame(), Gesture_Link);
        GR_SetWindowClientSize(kRoom, kRoom);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
        for (int d = 0; d < IO_DEVICE_COUNT; ++d) IO_SetTouchDevice(d, 500, 500, false);
        Frame(0);
        g_log.clear();
    }
    void TearDown() override {
        for (int d = 0; d < IO_DEVICE_COUNT; ++d) IO_SetTouchDevice(d, 0, 0, false);
        WorldGameTest::TearDown();
        Sprite_Shutdown();
        Texture_Shutdown();
        IO_ResetEventCaches();
        Gesture_SetClock(nullptr);
        Gesture_Settings() = GestureSettings{};
        IO_Init();
    }
    // One frame, ms milliseconds after the last; the log of that frame.
    static Lines Frame(int ms) {
        g_now += int64_t(ms) * 1000;
        g_log.clear();
        MainLoop_Iterate();
        return g_log;
    }
    // Touch device 1 (a finger that is no mouse) down at, moved to, or lifted.
    static void Finger(int device, int x, int y, bool down) { IO_SetTouchDevice(device, x, y, down); }
};

TEST_F(GestureTest, TapThenSecondTapCountsAndGivesDoubleTap) {
    Finger(1, 24, 24, true);
    EXPECT_EQ(Frame(16), Lines{});
    Finger(1, 24, 24, false);
    // The release frame: a tap with count 1, under the finger and global.
    EXPECT_EQ(Frame(16), (Lines{"under 0 tapcount=1", "watch 64 tapcount=1"}));
    Finger(1, 25, 24, true);
    EXPECT_EQ(Frame(16), Lines{});
    Finger(1, 25, 24, false);
    EXPECT_EQ(Frame(16), (Lines{"under 0 tapcount=2", "watch 64 tapcount=2", "under 1", "watch 65"}));
    // Later frames: nothing more.
    EXPECT_EQ(Frame(200), Lines{});
}

TEST_F(GestureTest, WithoutTapCountingATapWaitsAndADoubleTapHasNoTaps) {
    Gesture_Settings().tapCount = false;
    Finger(1, 24, 24, true);
    Frame(16);
    Finger(1, 24, 24, false);
    EXPECT_EQ(Frame(16), Lines{});
    EXPECT_EQ(Frame(50), Lines{});
    // The double-tap time (0.1 s) passes: now the single tap.
    EXPECT_EQ(Frame(60), (Lines{"under 0 tapcount=1", "watch 64 tapcount=1"}));

    Finger(1, 24, 24, true);
    Frame(16);
    Finger(1, 24, 24, false);
    Frame(16);
    Finger(1, 26, 24, true);
    EXPECT_EQ(Frame(16), Lines{});
    Finger(1, 26, 24, false);
    EXPECT_EQ(Frame(16), (Lines{"under 1", "watch 65"}));
    EXPECT_EQ(Frame(200), Lines{});
}

TEST_F(GestureTest, SecondTouchTooFarOrTooLateIsANewTap) {
    Finger(1, 24, 24, true);
    Frame(16);
    Finger(1, 24, 24, false);
    Frame(16);
    // 0.1 inch is 9.6 pixels: 20 pixels away is too far.
    Finger(1, 44, 24, true);
    EXPECT_EQ(Frame(16), Lines{});
    Finger(1, 44, 24, false);
    EXPECT_EQ(Frame(16), (Lines{"watch 64 tapcount=1"}));
    // Too late: after 0.1 s the count starts again.
    Frame(150);
    Finger(1, 44, 24, true);
    Frame(16);
    Finger(1, 44, 24, false);
    EXPECT_EQ(Frame(16), (Lines{"watch 64 tapcount=1"}));
}

// Distances are inches of the display's own pixels per inch, across and
// down apart; a display that reports none (or nonsense) counts 96.
TEST_F(GestureTest, DistancesAreInchesOfTheDisplaysDpi) {
    Gesture_SetDpi(0, 0);
    struct Case {
        float dpiX, dpiY;
        int dx, dy;  // from the first tap to the second
        Lines second;
    };
    const Lines nearby{"watch 64 tapcount=2", "watch 65"}, far{"watch 64 tapcount=1"};
    const Case cases[] = {
        {400, 400, 20, 0, nearby},  // 0.05 inch
        {96, 400, 20, 0, far},      // 0.21 inch across
        {96, 400, 0, 20, nearby},   // 0.05 inch down
        {400, 96, 0, 20, far},
        {-1, 400, 20, 0, far},      // nonsense: 96 across and down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpiX << " x " << c.dpiY << " dpi, moved " << c.dx << ", " << c.dy);
        PlatformWindow_OverrideDpi(c.dpiX, c.dpiY);
        Finger(1, 100, 100, true);
        Frame(16);
        Finger(1, 100, 100, false);
        Frame(16);
        Finger(1, 100 + c.dx, 100 + c.dy, true);
        Frame(16);
        Finger(1, 100 + c.dx, 100 + c.dy, false);
        EXPECT_EQ(Frame(16), c.second);
        Frame(200);
    }
    PlatformWindow_OverrideDpi(0, 0);
    Gesture_SetDpi(96, 96);
}

TEST_F(GestureTest, AStillFingerBecomesADragAndAFastLiftAFlick) {
    Finger(1, 100, 100, true);
    EXPECT_EQ(Frame(16), Lines{});
    EXPECT_EQ(Frame(100), Lines{});
    // Past 0.16 s without moving: drag start at the touch point.
    EXPECT_EQ(Frame(100), (Lines{"watch 66"}));
    EXPECT_EQ(Frame(16), Lines{});  // no movement, no dragging event
    Finger(1, 110, 100, true);
    EXPECT_EQ(Frame(16), (Lines{"watch 67"}));
    // 60 pixels in 16 ms, then lifted: 3.9 inches per second.
    Finger(1, 170, 100, true);
    EXPECT_EQ(Frame(16), (Lines{"watch 67"}));
    Finger(1, 170, 100, false);
    EXPECT_EQ(Frame(16), (Lines{"watch 68 isflick=1", "watch 69"}));

    // A slow drag ends without a flick.
    Finger(2, 300, 100, true);
    Frame(16);
    Finger(2, 330, 100, true);  // 30 pixels at once: a drag straight away
    EXPECT_EQ(Frame(16), (Lines{"watch 66"}));
    // The first dragging step is measured from the touch point (32 pixels);
    // the last one before the lift is 2 pixels in 0.1 s.
    Finger(2, 332, 100, true);
    EXPECT_EQ(Frame(16), (Lines{"watch 67"}));
    Finger(2, 334, 100, true);
    EXPECT_EQ(Frame(100), (Lines{"watch 67"}));
    Finger(2, 334, 100, false);
    EXPECT_EQ(Frame(100), (Lines{"watch 68 isflick=0"}));
}

TEST_F(GestureTest, TwoFingersMovingApartPinchOutThenEnd) {
    Finger(1, 200, 200, true);
    Finger(2, 300, 200, true);
    Frame(16);
    Lines all;
    for (int step = 1; step <= 4; ++step) {
        Finger(1, 200 - 10 * step, 200, true);
        Finger(2, 300 + 10 * step, 200, true);
        for (const std::string& l : Frame(16))
            if (l.rfind("watch 7", 0) == 0) all.push_back(l);  // pinch subtypes 70..73
    }
    Finger(2, 340, 200, false);
    for (const std::string& l : Frame(16))
        if (l.rfind("watch 7", 0) == 0) all.push_back(l);
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all.front(), "watch 70 same");
    for (size_t i = 1; i + 1 < all.size(); ++i) EXPECT_EQ(all[i], "watch 72 grow");
    EXPECT_EQ(all.back(), "watch 73 same");
}

TEST_F(GestureTest, FingersMovingTogetherPinchIn) {
    Finger(1, 100, 300, true);
    Finger(2, 400, 300, true);
    Frame(16);
    Lines pinch;
    for (int step = 1; step <= 4; ++step) {
        Finger(1, 100 + 15 * step, 300, true);
        for (const std::string& l : Frame(16))
            if (l.rfind("watch 7", 0) == 0) pinch.push_back(l);
    }
    ASSERT_GE(pinch.size(), 2u);
    EXPECT_EQ(pinch[0], "watch 70 same");
    EXPECT_EQ(pinch[1], "watch 71 shrink");
}

// Two fingers one inch either side of (300, 300), turned by `degrees` each frame.
Lines Turn(const std::vector<double>& degreesPerFrame, int frameMs) {
    Lines rotate;
    double angle = 0.0;
    auto place = [&] {
        const double r = 96.0, a = angle * 3.14159265358979 / 180.0;
        const int dx = int(std::lround(r * std::cos(a))), dy = int(std::lround(r * std::sin(a)));
        IO_SetTouchDevice(1, 300 - dx, 300 - dy, true);
        IO_SetTouchDevice(2, 300 + dx, 300 + dy, true);
    };
    place();
    MainLoop_Iterate();
    for (double d : degreesPerFrame) {
        angle += d;
        place();
        g_now += int64_t(frameMs) * 1000;
        g_log.clear();
        MainLoop_Iterate();
        for (const std::string& l : g_log)
            if (l == "watch 74 still" || l == "watch 75 turn" || l == "watch 76 still" || l == "watch 76 turn")
                rotate.push_back(l);
    }
    return rotate;
}

TEST_F(GestureTest, AMonotonicTurnStartsARotationAReversingOneDoesNot) {
    // 1.5 degrees every 20 ms: 12 degrees over 0.16 s.
    const Lines turning = Turn(std::vector<double>(12, 1.5), 20);
    ASSERT_FALSE(turning.empty());
    EXPECT_EQ(turning.front(), "watch 74 still");
    EXPECT_EQ(turning.back(), "watch 75 turn");
    // Lifting a finger ends it.
    IO_SetTouchDevice(2, 0, 0, false);
    Lines end;
    for (const std::string& l : Frame(20))
        if (l.rfind("watch 7", 0) == 0) end.push_back(l);
    EXPECT_EQ(end, (Lines{"watch 76 still"}));
    IO_SetTouchDevice(1, 0, 0, false);
    Frame(20);
    Frame(20);

    // Back and forth within the rotate time: no rotation.
    const Lines reversing = Turn({2, 2, 2, 2, -2, -2, -2, -2}, 20);
    EXPECT_EQ(reversing, Lines{});
}

TEST_F(GestureTest, OlderDataFilesGetNoGestureEvents) {
    g_GameDataFile.version = 1;
    Finger(1, 24, 24, true);
    Frame(16);
    Finger(1, 24, 24, false);
    EXPECT_EQ(Frame(16), Lines{});
    g_GameDataFile.version = 14;
}

struct GestureBuiltinTest : ::testing::Test, BuiltinCalls {
    void SetUp() override {
        Function_FreeAll();
        Gesture_RegisterBuiltins();
        Gesture_Settings() = GestureSettings{};
    }
    void TearDown() override {
        Function_FreeAll();
        Gesture_Settings() = GestureSettings{};
    }
};

TEST_F(GestureBuiltinTest, SettersAndGettersKeepTheirUnits) {
    struct Case {
        const char* setter;
        const char* getter;
        double defaultValue, value, readBack;
    };
    const Case cases[] = {
        {"gesture_drag_time", "gesture_get_drag_time", 0.16, 0.25, 0.25},
        {"gesture_drag_distance", "gesture_get_drag_distance", 0.1, 0.5, 0.5},
        {"gesture_flick_speed", "gesture_get_flick_speed", 2.0, 3.0, 3.0},
        {"gesture_double_tap_time", "gesture_get_double_tap_time", 0.1, 0.0000015, 0.000001},  // whole µs
        {"gesture_double_tap_distance", "gesture_get_double_tap_distance", 0.1, 0.2, 0.2},
        {"gesture_pinch_distance", "gesture_get_pinch_distance", 0.1, 0.3, 0.3},
        {"gesture_pinch_angle_towards", "gesture_get_pinch_angle_towards", 45, 30, 30},
        {"gesture_pinch_angle_away", "gesture_get_pinch_angle_away", 45, 60, 60},
        {"gesture_rotate_time", "gesture_get_rotate_time", 0.16, 1.0, 1.0},
        {"gesture_rotate_angle", "gesture_get_rotate_angle", 5, 10, 10},
        {"gesture_tap_count", "gesture_get_tap_count", 1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Call(c.getter).real, c.defaultValue, 1e-6) << c.getter;
        Call(c.setter, {testvalues::Num(c.value)});
        EXPECT_NEAR(Call(c.getter).real, c.readBack, 1e-6) << c.getter;
    }
}

}  // namespace

}  // namespace Gesture_test
