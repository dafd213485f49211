// o_input's per-step actions: which gamepad each player gets, the left-stick
// latches, the d-pad, the bound buttons and keys, and the start flag. Keys
// and pads are set before a frame; the actions are read after it through
// the methods every reader calls.
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "gamecode/front_end/FrontEndFixture.h"
#include "shell/input/Gamepad.h"

namespace frontend {
namespace Input_test {
namespace {

namespace object = zandorin::object;

// The 13 slots' methods, slot k of a player.
const twl::Variable* const kSlot[13] = {&game::up,     &game::up1,   &game::down,  &game::down1, &game::left,
                                        &game::left1,  &game::right, &game::right1, &game::attack, &game::jump,
                                        &game::jump1,  &game::rush,  &game::cast};
const char* const kSlotName[13] = {"up", "up1", "down", "down1", "left", "left1", "right",
                                   "right1", "attack", "jump", "jump1", "rush", "cast"};

class Input : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        input = Make(object::o_input);
        // A process's fresh harness window misses key changes in its first
        // frame: keys are set from the second frame on.
        Frame();
    }
    bool Act(int n, int k) { return Truth(Method(input, *kSlot[k], n)); }
    bool Start() { return Truth(Method(input, game::start)); }
    // The slots of player n that are set now, by name.
    std::vector<std::string> Set(int n) {
        std::vector<std::string> out;
        for (int k = 0; k < 13; ++k)
            if (Act(n, k)) out.push_back(kSlotName[k]);
        return out;
    }
    std::array<double, 2> Cpad() {
        std::array<double, 2> out{-9, -9};
        RunOn(input, [&] {
            out[0] = static_cast<twl::Value>(twl::me[game::cpad][0]).AsReal();
            out[1] = static_cast<twl::Value>(twl::me[game::cpad][1]).AsReal();
        });
        return out;
    }
    void Frame() { ASSERT_TRUE(game.Step(1)) << game.Error(); }
    void SetBinding(const twl::Variable& table, int i, double code) {
        RunOn(input, [&] { twl::me[table][i] = code; });
    }
    int input = -1;
};

using Names = std::vector<std::string>;

// ---- gamepad assignment ----

TEST_F(Input, GamepadsAreAssignedByTheDeviceTable) {
    struct Case {
        std::vector<int> connected;
        double p1, p2;
    };
    const Case cases[] = {
        {{}, -1, -1},        {{0, 1}, 0, 1},      {{0, 4}, 0, 4},     {{4, 5}, 4, 5},
        {{0}, 0, -1},        {{1}, -1, -1},       {{2, 3, 6}, -1, -1}, {{0, 1, 4}, 0, 1},
        {{4}, 4, -1},        {{5}, -1, -1},       {{0, 5}, 0, -1},    {{1, 4}, 4, -1},
        {{1, 4, 5}, 4, 5},
    };
    for (const Case& c : cases) {
        for (int pad = 0; pad < GameHarness::kHarnessPads; ++pad) game.SetPadConnected(pad, false);
        for (int pad : c.connected) ASSERT_TRUE(game.SetPadConnected(pad, true));
        Frame();
        const auto cpad = Cpad();
        std::string what;
        for (int pad : c.connected) what += std::to_string(pad) + " ";
        EXPECT_EQ(cpad[0], c.p1) << "connected: " << what;
        EXPECT_EQ(cpad[1], c.p2) << "connected: " << what;
    }
}

TEST_F(Input, PullingOutAPadTakesEffectInTheSameStep) {
    game.SetPadConnected(0, true);
    game.SetPadConnected(1, true);
    Frame();
    EXPECT_EQ(Cpad()[1], 1);
    // Player 2's jump button on device 1 reaches player 2.
    game.SetPadButton(1, GAMEPAD_FACE1, true);
    Frame();
    EXPECT_TRUE(Act(1, 9));
    game.SetPadConnected(1, false);
    Frame();
    EXPECT_EQ(Cpad()[1], -1);
    EXPECT_FALSE(Act(1, 9));
    game.SetPadConnected(1, true);
    Frame();
    EXPECT_EQ(Cpad()[1], 1);
}

// DirectInput devices 4 and 5 play as XInput ones do.
TEST_F(Input, PoolDevicesGiveTheirPlayersActions) {
    game.SetPadConnected(4, true);
    game.SetPadConnected(5, true);
    ASSERT_TRUE(game.SetPadAxis(4, GAMEPAD_AXIS_LV, -1.0f));
    ASSERT_TRUE(game.SetPadButton(5, GAMEPAD_FACE1, true));
    ASSERT_TRUE(game.SetPadButton(5, GAMEPAD_PAD_RIGHT, true));
    Frame();
    EXPECT_EQ(Cpad(), (std::array<double, 2>{4, 5}));
    EXPECT_EQ(Set(0), (Names{"up", "up1"}));
    EXPECT_EQ(Set(1), (Names{"right", "right1", "jump", "jump1"}));
}

// The one o_input lives through room changes with its bindings.
TEST_F(Input, InputOutlivesARoomChange) {
    SetBinding(game::key, 4, 90);
    RunOn(input, [] { game::room_goto(zandorin::room::r_spare); });
    Frame();
    Frame();
    EXPECT_EQ(game.InstancesOf(object::o_input), (std::vector<int>{input}));
    game.SetKey(90, true);
    Frame();
    EXPECT_EQ(Set(0), (Names{"attack"}));
}

// ---- left stick and d-pad ----

TEST_F(Input, StickDirectionsLatchOncePerPush) {
    struct Case {
        int axis;
        float value;
        int held;  // slot; the pressed slot is held + 1
    };
    const Case cases[] = {
        {GAMEPAD_AXIS_LV, -0.5f, 0}, {GAMEPAD_AXIS_LV, -1.0f, 0}, {GAMEPAD_AXIS_LV, 0.5f, 2},
        {GAMEPAD_AXIS_LV, 0.75f, 2}, {GAMEPAD_AXIS_LH, -0.5f, 4}, {GAMEPAD_AXIS_LH, -0.9f, 4},
        {GAMEPAD_AXIS_LH, 0.5f, 6},  {GAMEPAD_AXIS_LH, 1.0f, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("axis " + std::to_string(c.axis) + " at " + std::to_string(c.value));
        ASSERT_TRUE(game.SetPadAxis(0, c.axis, c.value));
        for (int step = 0; step < 4; ++step) {
            Frame();
            const std::string pressed = kSlotName[c.held + 1];
            if (step == 0)
                EXPECT_EQ(Set(0), (Names{kSlotName[c.held], pressed}));
            else
                EXPECT_EQ(Set(0), (Names{kSlotName[c.held]})) << "step " << step;
        }
        // Back to the middle: the latch opens, and the next push fires again.
        game.SetPadAxis(0, c.axis, 0.0f);
        Frame();
        EXPECT_TRUE(Set(0).empty());
        game.SetPadAxis(0, c.axis, c.value);
        Frame();
        EXPECT_TRUE(Act(0, c.held + 1));
        game.SetPadAxis(0, c.axis, 0.0f);
        Frame();
    }
}

TEST_F(Input, StickShortOfHalfWayIsNotPushed) {
    const std::pair<int, float> cases[] = {
        {GAMEPAD_AXIS_LV, -0.49f}, {GAMEPAD_AXIS_LV, 0.49f}, {GAMEPAD_AXIS_LH, -0.49f}, {GAMEPAD_AXIS_LH, 0.49f}};
    for (const auto& [axis, value] : cases) {
        game.SetPadAxis(0, axis, value);
        Frame();
        EXPECT_TRUE(Set(0).empty()) << axis << " " << value;
        game.SetPadAxis(0, axis, 0.0f);
    }
}

TEST_F(Input, ADiagonalGivesBothDirections) {
    game.SetPadAxis(0, GAMEPAD_AXIS_LV, -0.8f);
    game.SetPadAxis(0, GAMEPAD_AXIS_LH, -0.8f);
    Frame();
    EXPECT_EQ(Set(0), (Names{"up", "up1", "left", "left1"}));
}

// A latch releases only while the player has a pad: while the pad is away
// the latch keeps its value, so coming back still held does not fire again.
TEST_F(Input, LatchesWaitWhileThePlayerHasNoPad) {
    game.SetPadAxis(0, GAMEPAD_AXIS_LV, -1.0f);
    Frame();
    EXPECT_TRUE(Act(0, 1));
    game.SetPadConnected(0, false);
    Frame();
    EXPECT_TRUE(Set(0).empty());
    game.SetPadAxis(0, GAMEPAD_AXIS_LV, -1.0f);  // plugged back in, still pushed
    Frame();
    EXPECT_EQ(Set(0), (Names{"up"}));
}

TEST_F(Input, DpadGivesHeldAndPressedDirections) {
    struct Case {
        int button;
        int held;
    };
    const Case cases[] = {{GAMEPAD_PAD_UP, 0}, {GAMEPAD_PAD_DOWN, 2}, {GAMEPAD_PAD_LEFT, 4}, {GAMEPAD_PAD_RIGHT, 6}};
    for (const Case& c : cases) {
        ASSERT_TRUE(game.SetPadButton(0, c.button, true));
        Frame();
        EXPECT_EQ(Set(0), (Names{kSlotName[c.held], kSlotName[c.held + 1]})) << c.button;
        Frame();
        EXPECT_EQ(Set(0), (Names{kSlotName[c.held]})) << c.button;
        game.SetPadButton(0, c.button, false);
        Frame();
    }
}

// Stick and d-pad up together, and a key with the same slot, give one value.
TEST_F(Input, SourcesOfOneSlotCombine) {
    game.SetPadAxis(0, GAMEPAD_AXIS_LV, -1.0f);
    game.SetPadButton(0, GAMEPAD_PAD_UP, true);
    game.SetKey(87, true);  // W
    Frame();
    EXPECT_EQ(Set(0), (Names{"up", "up1"}));
    // The key alone keeps up held once the pad lets go.
    game.SetPadAxis(0, GAMEPAD_AXIS_LV, 0.0f);
    game.SetPadButton(0, GAMEPAD_PAD_UP, false);
    Frame();
    EXPECT_EQ(Set(0), (Names{"up"}));
}

// ---- bound buttons ----

TEST_F(Input, DefaultButtonsGiveTheirActions) {
    struct Case {
        int pad, button, player;
        Names first, held;
    };
    const Case cases[] = {
        {0, GAMEPAD_FACE3, 0, {"attack"}, {"attack"}},           // X
        {0, GAMEPAD_FACE1, 0, {"jump", "jump1"}, {"jump"}},       // A
        {0, GAMEPAD_SHOULDER_R, 0, {"rush"}, {}},                  // RB
        {0, GAMEPAD_FACE4, 0, {"cast"}, {}},                      // Y
        {0, GAMEPAD_FACE2, 0, {}, {}},                            // B: unbound
        {1, GAMEPAD_FACE3, 1, {"attack"}, {"attack"}},
        {1, GAMEPAD_FACE1, 1, {"jump", "jump1"}, {"jump"}},
    };
    game.SetPadConnected(0, true);
    game.SetPadConnected(1, true);
    for (const Case& c : cases) {
        ASSERT_TRUE(game.SetPadButton(c.pad, c.button, true));
        Frame();
        EXPECT_EQ(Set(c.player), c.first) << c.button;
        EXPECT_TRUE(Set(1 - c.player).empty()) << c.button;
        Frame();
        EXPECT_EQ(Set(c.player), c.held) << c.button;
        game.SetPadButton(c.pad, c.button, false);
        Frame();
    }
}

TEST_F(Input, ARebindingIsSampledAtTheNextStep) {
    SetBinding(game::pad, 1, GAMEPAD_FACE2);  // player 1 jumps on B
    game.SetPadButton(0, GAMEPAD_FACE2, true);
    Frame();
    EXPECT_EQ(Set(0), (Names{"jump", "jump1"}));
}

// ---- keys ----

TEST_F(Input, DefaultKeysGiveTheirActions) {
    struct Case {
        int key, player;
        Names first, held;
    };
    const Case cases[] = {
        {87, 0, {"up", "up1"}, {"up"}},         {83, 0, {"down", "down1"}, {"down"}},
        {65, 0, {"left", "left1"}, {"left"}},   {68, 0, {"right", "right1"}, {"right"}},
        {74, 0, {"attack"}, {"attack"}},         {75, 0, {"jump", "jump1"}, {"jump"}},
        {76, 0, {"rush"}, {}},                   {73, 0, {"cast"}, {}},
        {38, 1, {"up", "up1"}, {"up"}},         {40, 1, {"down", "down1"}, {"down"}},
        {37, 1, {"left", "left1"}, {"left"}},   {39, 1, {"right", "right1"}, {"right"}},
        {97, 1, {"attack"}, {"attack"}},         {98, 1, {"jump", "jump1"}, {"jump"}},
        {99, 1, {"rush"}, {}},                   {101, 1, {"cast"}, {}},
    };
    for (const Case& c : cases) {
        game.SetKey(c.key, true);
        Frame();
        EXPECT_EQ(Set(c.player), c.first) << "key " << c.key;
        EXPECT_TRUE(Set(1 - c.player).empty()) << "key " << c.key;
        Frame();
        EXPECT_EQ(Set(c.player), c.held) << "key " << c.key;
        game.SetKey(c.key, false);
        Frame();
        EXPECT_TRUE(Set(c.player).empty()) << "key " << c.key;
    }
}

// Keys count for a player who has a pad as well.
TEST_F(Input, KeysCountWithAPadAssigned) {
    game.SetPadConnected(0, true);
    game.SetKey(74, true);
    Frame();
    EXPECT_EQ(Set(0), (Names{"attack"}));
}

TEST_F(Input, TwoBindingsOnOneKeyFireTogether) {
    SetBinding(game::key, 6, 75);  // rush on K, jump's key
    game.SetKey(75, true);
    Frame();
    EXPECT_EQ(Set(0), (Names{"jump", "jump1", "rush"}));
}

// Stored codes are tested as they are: 0 is "no key at all down", 1 "any
// key", and codes past 255 never.
TEST_F(Input, UnusualKeyCodesKeepTheirMeaning) {
    struct Case {
        double code;
        bool idle, busy;  // attack with no key down, and with Z (90) held
    };
    const Case cases[] = {{0, true, false}, {1, false, true}, {300, false, false}, {-5, false, false}};
    for (const Case& c : cases) {
        SetBinding(game::key, 4, c.code);
        game.SetKey(90, false);
        Frame();
        Frame();
        EXPECT_EQ(Act(0, 8), c.idle) << "code " << c.code;
        game.SetKey(90, true);
        Frame();
        Frame();
        EXPECT_EQ(Act(0, 8), c.busy) << "code " << c.code;
    }
}

// ---- start ----

TEST_F(Input, StartComesFromEnterOrAnAssignedPad) {
    struct Case {
        const char* what;
        int key;   // -1: none
        int pad;   // -1: none; START pressed on it
        bool start;
    };
    const Case cases[] = {
        {"Enter", 13, -1, true},
        {"START on player 1's pad", -1, 0, true},
        {"START on player 2's pad", -1, 1, true},
        {"START on a pad nobody has", -1, 2, false},
        {"Space", 32, -1, false},
    };
    for (const Case& c : cases) {
        for (int pad = 0; pad < 4; ++pad) game.SetPadConnected(pad, true);
        if (c.key >= 0) game.SetKey(c.key, true);
        if (c.pad >= 0) game.SetPadButton(c.pad, GAMEPAD_START, true);
        Frame();
        EXPECT_EQ(Start(), c.start) << c.what;
        // Held, it is not pressed again.
        Frame();
        EXPECT_FALSE(Start()) << c.what;
        game.ReleaseAllKeys();
        if (c.pad >= 0) game.SetPadButton(c.pad, GAMEPAD_START, false);
        Frame();
    }
}

// Reading is not consuming: every reader of a step sees the same sample.
TEST_F(Input, ReadingTwiceGivesTheSameAnswer) {
    game.SetKey(75, true);
    game.SetKey(13, true);
    Frame();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Act(0, 10));
        EXPECT_TRUE(Start());
    }
}

}  // namespace
}  // namespace Input_test
}  // namespace frontend
