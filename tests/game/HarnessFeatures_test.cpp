// The harness's features on a small game (tests/fixtures/harness_game.json,
// written by the manifest writer, with the compiled events below): script
// errors as failed steps, followed by clean runs in the same process; the
// start-up room's persistent controllers carried into a room; instances made
// and variables written from a test; text draws recorded; game time on the
// fake clock moving by one room-speed period per stepped frame and not at all
// between frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/GC.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"
#include "twl/Twl.h"
#include "support/GameFile.h"

namespace HarnessFeatures_test {

namespace {

using namespace twl;

// Objects of the fixture, by index.
enum Object { O_INPUT, O_GAME, O_LOGO, O_TITLE, O_MOVER, O_FAULT, O_BAD_CREATE };
// Rooms: the start-up room (first in the room order) makes the controllers.
enum RoomIndex { R_LOGO, R_TITLE, R_ARENA };
constexpr int kTitle = 100002;  // the title's placed instance
constexpr int kMover = 100003;  // the arena's placed mover
constexpr int kFontMenu = 0;
// The game runs at 30 frames a second: one frame is this much game time.
constexpr int64_t kPeriod = 1000000 / 30;

// Colours as the draw functions take them (0xBBGGRR).
constexpr int kRed = 0x0000FF, kYellow = 0x00FFFF, kBlue = 0xFF0000;

TWL_VARIABLE(ready);
TWL_VARIABLE(paused);
TWL_VARIABLE(input_ready);
TWL_VARIABLE(x);
TWL_VARIABLE(speed_x);
TWL_VARIABLE(steps);
TWL_VARIABLE(fail_in_step);
TWL_VARIABLE(fail_in_draw);
TWL_VARIABLE(throw_text);
TWL_VARIABLE(broken);
TWL_VARIABLE(controllers_made);
TWL_VARIABLE(roll);
TWL_FUNCTION(randomize);
TWL_FUNCTION(irandom);
TWL_FUNCTION(instance_create_depth);
TWL_FUNCTION(draw_set_colour);
TWL_FUNCTION(draw_set_halign);
TWL_FUNCTION(draw_set_font);
TWL_FUNCTION(draw_text);
TWL_FUNCTION(draw_text_transformed_colour);
TWL_FUNCTION(instance_deactivate_object);
TWL_FUNCTION(instance_activate_object);
TWL_FUNCTION(instance_destroy);

TWL_EVENT(twl_Object_o_input_Create_0, 0) {
    Line(1);
    me[ready] = 1;
}

TWL_EVENT(twl_Object_o_game_Create_0, 1) {
    Line(1);
    me[paused] = 0;
}

// The start-up room's logo makes the persistent controllers.
TWL_EVENT(twl_Object_o_logo_Create_0, 2) {
    Line(0);
    Builtin(randomize);
    Line(1);
    Builtin(instance_create_depth, 0, 0, 0, O_INPUT);
    Line(2);
    Builtin(instance_create_depth, 0, 0, 0, O_GAME);
    Line(3);
    global[controllers_made] = 1;
}

// Reads the input controller: without one the read is unset, and adding to
// it is a script error.
TWL_EVENT(twl_Object_o_title_Create_0, 3) {
    Line(1);
    me[input_ready] = Value(obj(O_INPUT)[ready]) + 0;
    Line(2);
    me[roll] = Builtin(irandom, 1000000000);
}

TWL_EVENT(twl_Object_o_title_Draw_0, 4) {
    Line(1);
    Builtin(draw_set_colour, kRed);
    Line(2);
    Builtin(draw_set_halign, 1);
    Line(3);
    Builtin(draw_text, 200, 100, "PRESS START");
    Line(4);
    Builtin(draw_set_font, kFontMenu);
    Line(5);
    Builtin(draw_set_halign, 0);
    Line(6);
    Builtin(draw_text_transformed_colour, 10, 20, "AB", 2, 3, 90, kYellow, kYellow, kBlue, kBlue, 0.5);
}

TWL_EVENT(twl_Object_o_mover_Create_0, 5) {
    Line(1);
    me[speed_x] = 0;
    Line(2);
    me[steps] = 0;
}

TWL_EVENT(twl_Object_o_mover_Step_0, 6) {
    Line(1);
    me[steps] += 1;
    Line(2);
    me[x] += me[speed_x];
}

// Fails when told to: a runtime error in its Step or Draw, or a thrown text.
TWL_EVENT(twl_Object_o_fault_Step_0, 7) {
    Line(1);
    if (me[throw_text].Exists()) Throw(Value(me[throw_text]));
    Line(2);
    if (me[fail_in_step].Exists()) me[broken] = Value(1) % Value(0);
}

TWL_EVENT(twl_Object_o_fault_Draw_0, 8) {
    Line(1);
    if (me[fail_in_draw].Exists()) me[broken] = Value(2) % Value(0);
}

TWL_EVENT(twl_Object_o_bad_create_Create_0, 9) {
    Line(1);
    me[broken] = Value(3) % Value(0);
}

int Features_Link(CompiledCodeLinkage* linkage) { return twl::Link(linkage); }

std::vector<uint8_t> GameBytes() {
    static const std::vector<uint8_t> bytes = WriteManifestText(ReadFixture("harness_game.json"));
    return bytes;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A harness with the fixture loaded.
class HarnessFeatures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(twl::LinkProblem(), nullptr) << twl::LinkProblem();
        ASSERT_FALSE(GameBytes().empty());
        ASSERT_TRUE(game.LoadBytes(GameBytes(), Features_Link)) << game.Error();
    }
    GameHarness game;
};

// ---- script errors ----

// How each kind of failure is set off in a started arena, and what its
// report must name.
struct FailureCase {
    const char* name;
    // Sets the failure off; returns whether that call itself failed.
    bool (*provoke)(GameHarness& game, int fault);
    const char* message;  // in Error() and ScriptError().message
    const char* where;    // the event's object, in Error()
    const char* frame;    // innermost stack frame ("" when the value is not an error)
};

const FailureCase kFailures[] = {
    {"a runtime error in a Step event",
     [](GameHarness& g, int fault) { return g.SetVariable(fault, "fail_in_step", 1) && !g.Step(1); },
     "unable to mod by 0", "o_fault", "twl_Object_o_fault_Step_0 (line 2)"},
    {"a runtime error in a Draw event",
     [](GameHarness& g, int fault) { return g.SetVariable(fault, "fail_in_draw", 1) && !g.Step(1); },
     "unable to mod by 0", "o_fault", "twl_Object_o_fault_Draw_0 (line 1)"},
    {"a thrown value nothing catches",
     [](GameHarness& g, int fault) { return g.SetVariableText(fault, "throw_text", "thrown by the fault") && !g.Step(1); },
     "thrown by the fault", "", ""},
    {"a runtime error in the Create event of an instance the test makes",
     [](GameHarness& g, int) { return g.CreateInstance(O_BAD_CREATE, 5, 5) == -1; }, "unable to mod by 0",
     "o_bad_create", "twl_Object_o_bad_create_Create_0 (line 1)"},
};

// Each failure in turn, in one process: the failing game ends, reports the
// error with its stack, refuses to go on, and the next game runs clean.
TEST(HarnessScriptErrors, AFailedStepEndsItsGameAndTheNextGameRunsClean) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        {
            GameHarness game;
            ASSERT_TRUE(game.LoadBytes(GameBytes(), Features_Link)) << game.Error();
            ASSERT_TRUE(game.Start(R_ARENA)) << game.Error();
            ASSERT_TRUE(game.Step(2)) << game.Error();
            const int fault = game.CreateInstance(O_FAULT, 100, 100);
            ASSERT_GT(fault, 0) << game.Error();
            ASSERT_TRUE(game.Step(1)) << game.Error();

            EXPECT_TRUE(c.provoke(game, fault));
            EXPECT_TRUE(game.Failed());
            EXPECT_FALSE(game.Running());
            EXPECT_TRUE(Contains(game.Error(), c.message)) << game.Error();
            EXPECT_TRUE(Contains(game.Error(), c.where)) << game.Error();
            EXPECT_TRUE(Contains(game.ScriptError().message, c.message)) << game.ScriptError().message;
            if (c.frame[0] != '\0') {
                ASSERT_FALSE(game.ScriptError().stack.empty());
                EXPECT_EQ(game.ScriptError().stack.front(), c.frame);
                EXPECT_TRUE(Contains(game.Error(), c.frame)) << game.Error();
                EXPECT_TRUE(Contains(game.ScriptError().longMessage, c.where)) << game.ScriptError().longMessage;
            }
            // The game is gone: no more frames, nothing to read.
            const std::string report = game.Error();
            EXPECT_FALSE(game.Step(1));
            EXPECT_EQ(game.Error(), report);
            EXPECT_TRUE(std::isnan(game.InstanceNumber(kMover, "x")));
        }
        // The next game in the same process starts from a clean runtime.
        GameHarness next;
        ASSERT_TRUE(next.LoadBytes(GameBytes(), Features_Link)) << next.Error();
        ASSERT_TRUE(next.Start(R_ARENA)) << next.Error();
        ASSERT_TRUE(next.SetVariable(kMover, "speed_x", 2));
        ASSERT_TRUE(next.Step(10)) << next.Error();
        EXPECT_FALSE(next.Failed());
        EXPECT_EQ(next.InstanceNumber(kMover, "steps"), 10);
        EXPECT_EQ(next.InstanceNumber(kMover, "x"), 50 + 2 * 10);
        EXPECT_EQ(next.DeltaTime(), kPeriod);
    }
}

// The same across two tests of the program (when it runs as a whole): the
// first fails its game, the second runs clean.
TEST(HarnessScriptErrorsAcrossTests, FirstTheFailure) {
    GameHarness game;
    ASSERT_TRUE(game.LoadBytes(GameBytes(), Features_Link)) << game.Error();
    ASSERT_TRUE(game.Start(R_ARENA)) << game.Error();
    const int fault = game.CreateInstance(O_FAULT, 0, 0);
    ASSERT_TRUE(game.SetVariable(fault, "fail_in_step", 1));
    EXPECT_FALSE(game.Step(5));
    EXPECT_TRUE(Contains(game.Error(), "unable to mod by 0")) << game.Error();
}

TEST(HarnessScriptErrorsAcrossTests, ThenACleanRun) {
    GameHarness game;
    ASSERT_TRUE(game.LoadBytes(GameBytes(), Features_Link)) << game.Error();
    ASSERT_TRUE(game.Start(R_ARENA)) << game.Error();
    ASSERT_TRUE(game.Step(5)) << game.Error();
    EXPECT_EQ(game.InstanceNumber(kMover, "steps"), 5);
    EXPECT_TRUE(game.Error().empty()) << game.Error();
}

// ---- the start-up room's controllers ----

TEST_F(HarnessFeatures, ARoomEnteredDirectlyLacksTheControllersItsCodeNeeds) {
    EXPECT_FALSE(game.Start(R_TITLE));
    EXPECT_TRUE(game.Failed());
    EXPECT_TRUE(Contains(game.Error(), "o_title")) << game.Error();
    EXPECT_TRUE(Contains(game.Error(), "twl_Object_o_title_Create_0 (line 1)")) << game.Error();
}

TEST_F(HarnessFeatures, EnterRoomWithControllersRunsTheStartUpRoomFirst) {
    ASSERT_TRUE(game.EnterRoomWithControllers(R_TITLE)) << game.Error();
    EXPECT_EQ(game.Room(), R_TITLE);
    EXPECT_EQ(game.Frame(), 0);
    ASSERT_EQ(game.InstancesOf(O_INPUT).size(), 1u);
    ASSERT_EQ(game.InstancesOf(O_GAME).size(), 1u);
    EXPECT_TRUE(game.InstancesOf(O_LOGO).empty()) << "the logo is not persistent";
    EXPECT_EQ(game.InstanceNumber(game.InstancesOf(O_INPUT)[0], "ready"), 1);
    EXPECT_EQ(game.InstanceNumber(game.InstancesOf(O_GAME)[0], "paused"), 0);
    EXPECT_EQ(game.InstanceNumber(kTitle, "input_ready"), 1);
    EXPECT_EQ(game.GlobalNumber("controllers_made"), 1);
    ASSERT_TRUE(game.Step(3)) << game.Error();
    EXPECT_EQ(game.InstancesOf(O_INPUT).size(), 1u);
    EXPECT_EQ(game.Room(), R_TITLE);
}

// The start-up room seeds from the clock; the room entered after it starts
// from the harness's seed all the same.
TEST(HarnessControllers, TheRoomEnteredAfterTheSetUpStartsFromTheSeed) {
    double rolls[3] = {};
    const uint32_t seeds[3] = {7, 7, 8};
    for (int run = 0; run < 3; ++run) {
        GameHarness game;
        ASSERT_TRUE(game.LoadBytes(GameBytes(), Features_Link)) << game.Error();
        ASSERT_TRUE(game.EnterRoomWithControllers(R_TITLE, seeds[run])) << game.Error();
        rolls[run] = game.InstanceNumber(kTitle, "roll");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // another clock seed for randomize
    }
    EXPECT_EQ(rolls[0], rolls[1]);
    EXPECT_NE(rolls[0], rolls[2]);
}

TEST_F(HarnessFeatures, EnterRoomWithControllersRefusesWhatStartRefuses) {
    EXPECT_FALSE(game.EnterRoomWithControllers(9));
    EXPECT_TRUE(Contains(game.Error(), "room 9")) << game.Error();
    // The start-up room itself is simply started.
    ASSERT_TRUE(game.EnterRoomWithControllers(R_LOGO)) << game.Error();
    EXPECT_EQ(game.Room(), R_LOGO);
    EXPECT_EQ(game.InstancesOf(O_LOGO).size(), 1u);
    EXPECT_FALSE(game.EnterRoomWithControllers(R_TITLE));
    EXPECT_TRUE(Contains(game.Error(), "already started")) << game.Error();
}

// ---- instances and variables from the test ----

TEST_F(HarnessFeatures, InstancesMadeFromTheTestRunTheirCreateAndTakePartInFrames) {
    ASSERT_TRUE(game.Start(R_ARENA)) << game.Error();
    game.ClearRecords();
    const int made = game.CreateInstance(O_MOVER, 10, 20, -5.0f);
    ASSERT_GT(made, 0) << game.Error();
    EXPECT_EQ(game.InstanceNumber(made, "x"), 10);
    EXPECT_EQ(game.InstanceNumber(made, "y"), 20);
    EXPECT_EQ(game.InstanceNumber(made, "depth"), -5);
    EXPECT_EQ(game.InstanceNumber(made, "steps"), 0) << "its Create ran";
    ASSERT_EQ(game.Created().size(), 1u);
    EXPECT_EQ(game.Created()[0].id, made);
    EXPECT_EQ(game.Created()[0].object, O_MOVER);
    EXPECT_EQ(game.Created()[0].frame, 0);

    const int onTop = game.CreateInstanceOnLayer(O_MOVER, 30, 40, "Top");
    ASSERT_GT(onTop, 0) << game.Error();
    EXPECT_EQ(game.InstanceNumber(onTop, "depth"), -100) << "the layer's depth";
    EXPECT_EQ(game.InstancesOf(O_MOVER), (std::vector<int>{kMover, made, onTop}));

    ASSERT_TRUE(game.SetVariable(made, "speed_x", 3));
    ASSERT_TRUE(game.Step(4)) << game.Error();
    EXPECT_EQ(game.InstanceNumber(made, "x"), 10 + 3 * 4);
    EXPECT_EQ(game.InstanceNumber(onTop, "x"), 30);
    EXPECT_EQ(game.InstanceNumber(made, "steps"), 4);

    // Refused without ending the game: no such object, no such layer.
    EXPECT_EQ(game.CreateInstance(99, 0, 0, 0), -1);
    EXPECT_TRUE(Contains(game.Error(), "object 99")) << game.Error();
    EXPECT_EQ(game.CreateInstanceOnLayer(O_MOVER, 0, 0, "NoSuchLayer"), -1);
    EXPECT_TRUE(Contains(game.Error(), "NoSuchLayer")) << game.Error();
    EXPECT_TRUE(game.Running());
    EXPECT_FALSE(game.Failed());
}

// Deactivation and reactivation reorder the room's lists without making or
// removing anything; a removal is recorded once, where it was last seen.
TEST_F(HarnessFeatures, ReorderedListsRecordOnlyWhatWasMadeAndRemoved) {
    ASSERT_TRUE(game.Start(R_ARENA)) << game.Error();
    const int a = game.CreateInstance(O_MOVER, 10, 20);
    const int b = game.CreateInstance(O_MOVER, 30, 20);
    ASSERT_GT(a, 0) << game.Error();
    ASSERT_GT(b, 0) << game.Error();
    ASSERT_TRUE(game.SetVariable(b, "speed_x", 2));
    game.ClearRecords();
    ASSERT_TRUE(GameCode_RunOn(kMover, [&] { Builtin(instance_deactivate_object, a); }));
    ASSERT_TRUE(game.Step(2)) << game.Error();
    ASSERT_TRUE(GameCode_RunOn(kMover, [&] { Builtin(instance_activate_object, a); }));
    ASSERT_TRUE(game.Step(2)) << game.Error();
    EXPECT_TRUE(game.Created().empty());
    EXPECT_TRUE(game.Destroyed().empty());

    ASSERT_TRUE(GameCode_RunOn(kMover, [&] { Builtin(instance_destroy, b); }));
    const int c = game.CreateInstance(O_MOVER, 50, 60);
    ASSERT_TRUE(game.Step(1)) << game.Error();
    ASSERT_EQ(game.Destroyed().size(), 1u);
    EXPECT_EQ(game.Destroyed()[0].id, b);
    EXPECT_EQ(game.Destroyed()[0].x, 30 + 2 * 4) << "its place after the last frame it was in";
    ASSERT_EQ(game.Created().size(), 1u);
    EXPECT_EQ(game.Created()[0].id, c);
    EXPECT_EQ(game.Created()[0].x, 50);
    ASSERT_TRUE(game.Step(2)) << game.Error();
    EXPECT_EQ(game.Created().size(), 1u);
    EXPECT_EQ(game.Destroyed().size(), 1u);
}

TEST_F(HarnessFeatures, VariablesAreWrittenByName) {
    ASSERT_TRUE(game.Start(R_ARENA)) << game.Error();
    // Builtin variables go through their setters.
    ASSERT_TRUE(game.SetVariable(kMover, "x", 123.5));
    ASSERT_TRUE(game.SetVariable(kMover, "y", -7));
    EXPECT_EQ(game.InstanceNumber(kMover, "x"), 123.5);
    EXPECT_EQ(game.InstanceNumber(kMover, "y"), -7);
    // The game's own, and names it never used.
    ASSERT_TRUE(game.SetVariable(kMover, "speed_x", -1));
    ASSERT_TRUE(game.SetVariableText(kMover, "label", "mover one"));
    EXPECT_EQ(game.InstanceText(kMover, "label"), "mover one");
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_EQ(game.InstanceNumber(kMover, "x"), 122.5);
    // Globals: numbers and texts, new and existing.
    ASSERT_TRUE(game.SetGlobal("points", 250)) << game.Error();
    ASSERT_TRUE(game.SetGlobalText("player_name", "Ann"));
    EXPECT_EQ(game.GlobalNumber("points"), 250);
    EXPECT_EQ(game.GlobalText("player_name"), "Ann");
    ASSERT_TRUE(game.SetGlobal("points", 251));
    EXPECT_EQ(game.GlobalNumber("points"), 251);
    // A global named like an instance's builtin is the global's own.
    ASSERT_TRUE(game.SetGlobal("x", 5));
    EXPECT_EQ(game.GlobalNumber("x"), 5);
    EXPECT_EQ(game.InstanceNumber(kMover, "x"), 122.5);
    // Refused: an instance that does not exist, a read-only builtin.
    EXPECT_FALSE(game.SetVariable(100099, "x", 1));
    EXPECT_TRUE(Contains(game.Error(), "100099")) << game.Error();
    EXPECT_FALSE(game.SetVariable(kMover, "id", 5));
    EXPECT_TRUE(game.Running());
    EXPECT_FALSE(game.Failed());
    EXPECT_EQ(game.InstanceNumber(kMover, "id"), kMover);
}

// ---- text draws ----

TEST_F(HarnessFeatures, TextDrawsAreRecordedWithFontPositionColourAndAlignment) {
    ASSERT_TRUE(game.EnterRoomWithControllers(R_TITLE)) << game.Error();
    ASSERT_TRUE(game.Step(2)) << game.Error();
    const std::vector<TextRecord> texts = game.TextsInFrame(2);
    ASSERT_EQ(texts.size(), 2u) << game.Texts().size() << " texts, " << game.DrawsInFrame(2).size() << " sprite draws";
    const TextRecord& plain = texts[0];
    EXPECT_EQ(plain.text, "PRESS START");
    EXPECT_EQ(plain.x, 200);
    EXPECT_EQ(plain.y, 100);
    // The font set at the end of frame 1 is still set.
    EXPECT_EQ(plain.font, kFontMenu);
    EXPECT_EQ(game.TextsInFrame(1).at(0).font, -1) << "the default font before draw_set_font";
    EXPECT_EQ(plain.colour, uint32_t(kRed));
    EXPECT_EQ(plain.halign, 1);
    EXPECT_EQ(plain.valign, 0);
    EXPECT_EQ(plain.alpha, 1.0f);
    EXPECT_EQ(plain.xscale, 1.0f);
    EXPECT_EQ(plain.angle, 0.0f);

    const TextRecord& turned = texts[1];
    EXPECT_EQ(turned.text, "AB");
    EXPECT_EQ(turned.x, 10);
    EXPECT_EQ(turned.y, 20);
    EXPECT_EQ(turned.font, kFontMenu);
    EXPECT_EQ(turned.halign, 0);
    EXPECT_EQ(turned.xscale, 2.0f);
    EXPECT_EQ(turned.yscale, 3.0f);
    EXPECT_EQ(turned.angle, 90.0f);
    EXPECT_EQ(turned.colours[0], uint32_t(kYellow));
    EXPECT_EQ(turned.colours[1], uint32_t(kYellow));
    EXPECT_EQ(turned.colours[2], uint32_t(kBlue));
    EXPECT_EQ(turned.colours[3], uint32_t(kBlue));
    EXPECT_EQ(turned.alpha, 0.5f);
    // One pair a frame, from the room's first frame on.
    EXPECT_EQ(game.Texts().size(), 4u);
    EXPECT_EQ(game.TextsInFrame(1).size(), 2u);
    game.ClearRecords();
    EXPECT_TRUE(game.Texts().empty());
}

// ---- game time ----

// Each stepped frame moves the fake clock by the room's period, and delta_time
// reads it; with no frame stepped, a second of wall time (the collector's
// thread running all along) moves nothing.
TEST(HarnessClock, GameTimeMovesOnlyWithSteppedFrames) {
    GameHarness game;
    ASSERT_TRUE(game.LoadBytes(GameBytes(), Features_Link)) << game.Error();
    ASSERT_TRUE(game.Start(R_ARENA)) << game.Error();
    ASSERT_TRUE(GC_IsThreadRunning()) << "the collector's thread runs during the game";
    for (int frame = 1; frame <= 8; ++frame) {
        const int64_t before = game.ClockMicros();
        ASSERT_TRUE(game.Step(1)) << game.Error();
        EXPECT_EQ(game.DeltaTime(), kPeriod) << "frame " << frame;
        EXPECT_EQ(game.InstanceNumber(kMover, "delta_time"), kPeriod) << "frame " << frame;
        EXPECT_EQ(game.ClockMicros() - before, kPeriod) << "frame " << frame;
    }
    // An idle second of wall time: the only real-clock wait here, and
    // nothing is asserted about it but that game time stood still.
    const int64_t idle = game.ClockMicros();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(game.ClockMicros(), idle);
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_EQ(game.DeltaTime(), kPeriod) << "the frame after the idle second";
    EXPECT_EQ(game.ClockMicros() - idle, kPeriod);
}

}  // namespace

}  // namespace HarnessFeatures_test
