// Hanging under a ledge: the shuffle, letting go, the hold lost at the
// ledge's end or with the ledge gone, climbing up and dropping through (24
// steps each, unhittable, ending exactly at the ledge), a wall that blocks
// the climb, and the dash, cast and attacks from the hang. Expected figures
// come from the posture's constants: the shuffle speed 1.2, the hanging
// height of the ledge's bottom row + 30, the 24-step crossings.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/players/HangFixture.h"

namespace movetest {
namespace Hanging_test {
namespace {

namespace object = zandorin::object;
constexpr double kTol = 1e-3;

// A two-tile ledge at (80, 150): columns 80 to 111, rows 150 to 157; the
// character hangs at x 100 with its feet on row 187.
class Hanging : public HangTest {
protected:
    int ledge = -1;
    int Hang(int n = 0, int facing = 1) {
        ledge = Ledge(80, 150, 2);
        return HangingFrom(ledge, 100, n, facing);
    }
};

struct ShuffleCase {
    const char* name;
    Keys keys;
    int facing;     // facing after the first step
    double perStep; // x change per step
    const char* state;
    int object = zandorin::object::o_boy;
};

class Shuffle : public Hanging, public ::testing::WithParamInterface<ShuffleCase> {};

TEST_P(Shuffle, MovesAlongTheLedgeAtItsSpeed) {
    const ShuffleCase& c = GetParam();
    character = c.object;
    const int boy = Hang(0, 1);
    Play(
        8, [&](int) { return c.keys; },
        [&](int s) {
            SCOPED_TRACE(testing::Message() << "step " << s);
            EXPECT_EQ(Text(boy, "anim"), c.state);
            EXPECT_NEAR(Num(boy, "x"), 100 + c.perStep * s, kTol);
            EXPECT_NEAR(Num(boy, "y"), 187, kTol);
            EXPECT_EQ(Num(boy, "image_xscale"), c.facing);
        });
    // Letting go of the direction stops the shuffle at once.
    const double x = Num(boy, "x");
    Play(2, {});
    EXPECT_EQ(Text(boy, "anim"), "hang");
    EXPECT_EQ(Num(boy, "xspd"), 0);
    EXPECT_NEAR(Num(boy, "x"), x, kTol);
}

INSTANTIATE_TEST_SUITE_P(Cases, Shuffle,
                         ::testing::Values(ShuffleCase{"right", Keys{.right = true}, 1, 1.2, "hmove"},
                                           ShuffleCase{"left", Keys{.left = true}, -1, -1.2, "hmove"},
                                           ShuffleCase{"down_does_nothing", Keys{.down = true}, 1, 0, "hang"},
                                           ShuffleCase{"girl_left", Keys{.left = true}, -1, -1.2, "hmove", object::o_girl}),
                         [](const ::testing::TestParamInfo<ShuffleCase>& i) { return std::string(i.param.name); });

// Past the ledge's last column the hands let go: at x 112 the strip 111..112
// still holds; the step that starts at 113.2 drops by one pixel into "jump".
TEST_F(Hanging, ShufflingPastTheEndDropsOnTheNextStep) {
    const int boy = Hang();
    Set(boy, "double", 0);
    Play(11, [](int) { return Keys{.right = true}; });
    EXPECT_EQ(Text(boy, "anim"), "hmove");
    EXPECT_NEAR(Num(boy, "x"), 113.2, kTol);
    Play(1, [](int) { return Keys{.right = true}; });
    EXPECT_EQ(Text(boy, "anim"), "jump");
    EXPECT_NEAR(Num(boy, "x"), 113.2, kTol);
    EXPECT_NEAR(Num(boy, "y"), 188, kTol);
    EXPECT_EQ(Num(boy, "double"), 1);
}

// Jump pressed lets go (also with up held); a ledge that goes away lets go on
// the next step. Either way one pixel down, "jump", the air dash back.
struct LetGoCase {
    const char* name;
    Keys keys;
    bool destroyLedge;
};

class LetGo : public Hanging, public ::testing::WithParamInterface<LetGoCase> {};

TEST_P(LetGo, FallsFromTheHangingHeight) {
    const LetGoCase& c = GetParam();
    const int boy = Hang();
    Set(boy, "double", 0);
    if (c.destroyLedge) Destroy(ledge);
    Play(1, [&](int) { return c.keys; });
    EXPECT_EQ(Text(boy, "anim"), "jump");
    EXPECT_NEAR(Num(boy, "y"), 188, kTol);
    EXPECT_NEAR(Num(boy, "x"), 100, kTol);
    EXPECT_EQ(Num(boy, "double"), 1);
    EXPECT_EQ(Num(boy, "yspd"), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LetGo,
                         ::testing::Values(LetGoCase{"jump", Keys{.jump = true}, false},
                                           LetGoCase{"jump_with_up", Keys{.up = true, .jump = true}, false},
                                           LetGoCase{"jump_with_attack", Keys{.attack = true, .jump = true}, false},
                                           LetGoCase{"ledge_gone", Keys{}, true},
                                           LetGoCase{"ledge_gone_while_climbing_is_asked", Keys{.up = true}, true}),
                         [](const ::testing::TestParamInfo<LetGoCase>& i) { return std::string(i.param.name); });

// Up (alone or with a direction) under a free ledge climbs: 24 steps in
// which the feet rise by (187 - 150 + 1) / 24 a step from the second on,
// unhittable and not moving sideways; at the end the feet are on row 149
// (the ledge's top - 1), sound 14 plays and the character lands on the ledge.
struct ClimbCase {
    const char* name;
    Keys first;  // held on the first step
    Keys later;  // held on the others
    int object = zandorin::object::o_boy;
};

class ClimbUp : public Hanging, public ::testing::WithParamInterface<ClimbCase> {};

TEST_P(ClimbUp, EndsStandingOnTheLedgeAfter24Steps) {
    const ClimbCase& c = GetParam();
    character = c.object;
    const int boy = Hang();
    const double speed = -(187.0 - 150 + 1) / 24;
    const int64_t start = game.Frame();
    Play(
        24, [&](int step) { return step == 1 ? c.first : c.later; },
        [&](int s) {
            SCOPED_TRACE(testing::Message() << "step " << s);
            EXPECT_NEAR(Num(boy, "x"), 100, kTol);
            if (s < 24) {
                EXPECT_EQ(Text(boy, "anim"), "cross_up");
                EXPECT_NEAR(Num(boy, "yspd"), speed, 1e-9);
                EXPECT_NEAR(Num(boy, "y"), 187 + speed * (s - 1), kTol);
                EXPECT_EQ(Num(boy, "miss"), 1);
                EXPECT_EQ(Num(boy, "mask_index"), 47);
                EXPECT_EQ(Num(boy, "hang_pole"), ledge);
            }
        });
    EXPECT_EQ(Text(boy, "anim"), "land");
    EXPECT_NEAR(Num(boy, "y"), 149, kTol);
    EXPECT_EQ(Num(boy, "miss"), 0);
    EXPECT_EQ(SoundSteps(14, start), std::vector<int64_t>{24});
    // Standing on the ledge from then on.
    Play(10, {});
    EXPECT_EQ(Text(boy, "anim"), "stand");
    EXPECT_NEAR(Num(boy, "y"), 149, kTol);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClimbUp,
                         ::testing::Values(ClimbCase{"up", Keys{.up = true}, Keys{.up = true}},
                                           ClimbCase{"up_and_right", Keys{.right = true, .up = true}, Keys{.right = true, .up = true}},
                                           ClimbCase{"up_once_then_jump_and_left", Keys{.up = true}, Keys{.left = true, .jump = true}},
                                           ClimbCase{"girl_up", Keys{.up = true}, Keys{.up = true}, object::o_girl}),
                         [](const ::testing::TestParamInfo<ClimbCase>& i) { return std::string(i.param.name); });

// A wall in the column from the feet to 4 above the ledge's top refuses the
// climb: up is ignored and a direction still shuffles.
TEST_F(Hanging, AWallOverTheLedgeBlocksTheClimb) {
    const int boy = Hang();
    Solid(96, 131);  // rows 131 to 146: reaches row 146, 4 above the ledge's top
    Play(3, [](int) { return Keys{.up = true}; });
    EXPECT_EQ(Text(boy, "anim"), "hang");
    EXPECT_NEAR(Num(boy, "y"), 187, kTol);
    Play(2, [](int) { return Keys{.right = true, .up = true}; });
    EXPECT_EQ(Text(boy, "anim"), "hmove");
    EXPECT_NEAR(Num(boy, "x"), 102.4, kTol);
    EXPECT_NEAR(Num(boy, "y"), 187, kTol);
}

// The same wall one row higher leaves row 146 free: the climb goes ahead.
TEST_F(Hanging, AWallAboveTheClimbColumnDoesNotBlock) {
    const int boy = Hang();
    Solid(96, 130);  // rows 130 to 145
    Play(1, [](int) { return Keys{.up = true}; });
    EXPECT_EQ(Text(boy, "anim"), "cross_up");
}

// The ledge destroyed during a crossing: the character falls from where it
// is, hittable, holding no ledge; nothing fails on the steps after.
struct LostCase {
    const char* name;
    bool down;  // through the ledge from above, else up from the hang
};

class CrossingLost : public HangTest, public ::testing::WithParamInterface<LostCase> {};

TEST_P(CrossingLost, FallsWithoutTheLedge) {
    const LostCase& c = GetParam();
    int boy = -1, ledge = -1;
    Keys held;
    if (c.down) {
        ledge = Ledge(92, 200);
        boy = Boy(100, 199);
        Born();
        Play(1, [](int) { return Keys{.down = true}; });
        held = Keys{.down = true, .jump = true};
    } else {
        ledge = Ledge(80, 150, 2);
        boy = HangingFrom(ledge, 100);
        held = Keys{.up = true};
    }
    Set(boy, "double", 0);
    Play(10, [&](int) { return held; });
    ASSERT_EQ(Text(boy, "anim"), c.down ? "cross_down" : "cross_up");
    ASSERT_EQ(Num(boy, "miss"), 1);
    const double y = Num(boy, "y");
    Destroy(ledge);
    Play(1, {});
    EXPECT_EQ(Text(boy, "anim"), "jump");
    EXPECT_EQ(Num(boy, "miss"), 0);
    EXPECT_EQ(Num(boy, "hang_pole"), kNoone);
    EXPECT_EQ(Num(boy, "yspd"), 0);
    EXPECT_EQ(Num(boy, "double"), 1);
    EXPECT_NEAR(Num(boy, "y"), y, kTol);
    // The rest of what would have been the crossing, falling.
    Play(14, {});
    EXPECT_EQ(Text(boy, "anim"), "jump");
    EXPECT_GT(Num(boy, "y"), y);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrossingLost, ::testing::Values(LostCase{"climbing_up", false}, LostCase{"dropping_through", true}),
                         [](const ::testing::TestParamInfo<LostCase>& i) { return std::string(i.param.name); });

// Dropping through a 16 x 8 ledge at (92, 200) from standing on it (feet on
// row 199): 24 steps down by (207 + 30 - 199) / 24, unhittable, then hanging
// with the feet on row 237 (the ledge's bottom row + 30), hittable again.
TEST_F(HangTest, DroppingThroughEndsHangingUnderTheLedge) {
    const int ledge = Ledge(92, 200);
    const int boy = Boy(100, 199);
    Born();
    ASSERT_EQ(Text(boy, "anim"), "stand");
    Play(1, [](int) { return Keys{.down = true}; });
    ASSERT_EQ(Text(boy, "anim"), "squat");
    const double speed = (207.0 + 30 - 199) / 24;
    Play(
        24, [](int) { return Keys{.down = true, .jump = true}; },
        [&](int s) {
            SCOPED_TRACE(testing::Message() << "step " << s);
            if (s < 24) {
                EXPECT_EQ(Text(boy, "anim"), "cross_down");
                EXPECT_NEAR(Num(boy, "y"), 199 + speed * (s - 1), kTol);
                EXPECT_EQ(Num(boy, "miss"), 1);
                EXPECT_EQ(Num(boy, "mask_index"), 47);
            }
            EXPECT_NEAR(Num(boy, "x"), 100, kTol);
        });
    EXPECT_EQ(Text(boy, "anim"), "hang");
    EXPECT_NEAR(Num(boy, "y"), 237, kTol);
    EXPECT_EQ(Num(boy, "miss"), 0);
    EXPECT_EQ(Num(boy, "hang_pole"), ledge);
    // It holds there.
    Play(5, {});
    EXPECT_EQ(Text(boy, "anim"), "hang");
    EXPECT_NEAR(Num(boy, "y"), 237, kTol);
}

// Shuffling onto a neighbouring ledge keeps the first one as the ledge held:
// a climb from there ends at the first ledge's top.
TEST_F(HangTest, AClimbEndsAtTheFirstLedgeAfterShufflingOntoAnother) {
    const int first = Ledge(80, 150);   // columns 80 to 95
    const int second = Ledge(96, 148);  // columns 96 to 111, rows 148 to 155
    const int boy = HangingFrom(first, 90);
    Play(10, [](int) { return Keys{.right = true}; });
    ASSERT_EQ(Text(boy, "anim"), "hmove");
    ASSERT_NEAR(Num(boy, "x"), 102, kTol);  // the hands on the second ledge only
    EXPECT_EQ(Num(boy, "hang_pole"), first);
    const int64_t start = game.Frame();
    Play(24, [](int) { return Keys{.up = true}; });
    EXPECT_EQ(Text(boy, "anim"), "land");
    EXPECT_NEAR(Num(boy, "y"), 149, kTol);
    EXPECT_EQ(SoundSteps(14, start), std::vector<int64_t>{24});
    EXPECT_GE(second, 0);
}

// The ledge held gone while another ledge still holds the hands: up is
// refused (there is no ledge to climb onto), the shuffle still works.
TEST_F(HangTest, UpIsRefusedWhenTheLedgeHeldIsGone) {
    const int first = Ledge(80, 150);
    Ledge(96, 150);
    const int boy = HangingFrom(first, 100);
    Destroy(first);
    Play(3, [](int) { return Keys{.up = true}; });
    EXPECT_EQ(Text(boy, "anim"), "hang");
    EXPECT_NEAR(Num(boy, "y"), 187, kTol);
    Play(1, [](int) { return Keys{.right = true, .up = true}; });
    EXPECT_EQ(Text(boy, "anim"), "hmove");
    EXPECT_NEAR(Num(boy, "x"), 101.2, kTol);
}

// The other ways out of the hang, each tried before the later ones.
struct ActionCase {
    const char* name;
    int weapon;
    double viceNum;
    double doubleDash;
    Keys keys;
    const char* state;
};

class HangAction : public Hanging, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(HangAction, GoesToItsState) {
    const ActionCase& c = GetParam();
    const int boy = Hang();
    SetGlobalAt(game::wpn, 0, c.weapon);
    SetGlobalAt(game::vice_num, 0, c.viceNum);
    Set(boy, "double", c.doubleDash);
    Play(1, [&](int) { return c.keys; });
    EXPECT_EQ(Text(boy, "anim"), c.state);
    if (std::string(c.state) != "arush") {
        EXPECT_NEAR(Num(boy, "x"), 100, kTol);
        EXPECT_NEAR(Num(boy, "y"), 187, kTol);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HangAction,
    ::testing::Values(ActionCase{"dash_without_the_air_dash", 0, 0, 0, Keys{.rush = true}, "arush"},
                      ActionCase{"dash_before_cast", 0, 1, 1, Keys{.rush = true, .cast = true}, "arush"},
                      ActionCase{"cast_with_stock", 0, 1, 1, Keys{.attack = true, .cast = true}, "hcast"},
                      ActionCase{"cast_without_stock_attacks", 0, 0, 1, Keys{.attack = true, .cast = true}, "hsword"},
                      ActionCase{"sword", 0, 0, 1, Keys{.attack = true}, "hsword"},
                      ActionCase{"sword_before_climbing", 0, 0, 1, Keys{.up = true, .attack = true}, "hsword"},
                      ActionCase{"second_sword", 2, 0, 1, Keys{.attack = true}, "hsword2"},
                      ActionCase{"hook", 1, 0, 1, Keys{.up = true, .attack = true}, "hhook"},
                      ActionCase{"hook_down", 1, 0, 1, Keys{.down = true, .attack = true}, "hhook45d"},
                      ActionCase{"second_hook", 3, 0, 1, Keys{.attack = true}, "hhook2"}),
    [](const ::testing::TestParamInfo<ActionCase>& i) { return std::string(i.param.name); });

// With the attack held, a hanging attack starts over on the step that sees
// its chaining frame: every 15 steps with the sword, 23 with the second
// sword, 17 with the hook and 23 with the second hook; a jump pressed meanwhile
// changes nothing, and the end of a swing hangs again.
struct HeldCase {
    const char* name;
    int weapon;
    const char* state;
    int period;
    int length;  // steps until the state ends when the attack is let go
};

class HangHeld : public Hanging, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HangHeld, RestartsAtTheChainingFrameAndIgnoresJump) {
    const HeldCase& c = GetParam();
    const int boy = Hang();
    SetGlobalAt(game::wpn, 0, c.weapon);
    std::vector<int> starts;
    Play(
        50, [](int step) { return Keys{.attack = true, .jump = step % 2 == 0}; },
        [&](int step) {
            EXPECT_EQ(Text(boy, "anim"), c.state) << step;
            EXPECT_NEAR(Num(boy, "y"), 187, kTol) << step;
            if (Num(boy, "anim_time") == 1) starts.push_back(step);
        });
    std::vector<int> expected;
    for (int s = 1; s <= 50; s += c.period) expected.push_back(s);
    EXPECT_EQ(starts, expected);
    // Let go: the attack runs out and the character hangs.
    const double t = Num(boy, "anim_time");
    Play(c.length - static_cast<int>(t), {});
    EXPECT_EQ(Text(boy, "anim"), "hang");
    EXPECT_EQ(Hooks(), 0);
    EXPECT_TRUE(game.InstancesOf(object::o_hitbox_p).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, HangHeld,
                         ::testing::Values(HeldCase{"sword", 0, "hsword", 15, 16}, HeldCase{"second_sword", 2, "hsword2", 23, 24},
                                           HeldCase{"hook", 1, "hhook", 17, 20}, HeldCase{"second_hook", 3, "hhook2", 23, 24}),
                         [](const ::testing::TestParamInfo<HeldCase>& i) { return std::string(i.param.name); });

// Two players hang at once: player 1 (the second character) climbs while
// player 0 shuffles, each on its own controls.
TEST_F(HangTest, TwoPlayersHangAndClimbOnTheirOwnControls) {
    const int left = Ledge(16, 150, 4);    // columns 16 to 79
    const int right = Ledge(200, 150, 3);  // columns 200 to 247
    const int a = HangingFrom(left, 60, 0);
    Set(a, "hang_pole", left);
    const int b = Boy(220, 187, 1, -1, object::o_girl);
    Set(b, "hang_pole", right);
    Switch(b, "hang");
    Play(24, [](int) {
        g_keys[1] = Keys{.up = true};
        return Keys{.left = true};
    });
    EXPECT_EQ(Text(a, "anim"), "hmove");
    EXPECT_NEAR(Num(a, "x"), 60 - 1.2 * 24, kTol);
    EXPECT_NEAR(Num(a, "y"), 187, kTol);
    EXPECT_EQ(Text(b, "anim"), "land");
    EXPECT_NEAR(Num(b, "y"), 149, kTol);
    EXPECT_NEAR(Num(b, "x"), 220, kTol);
}

}  // namespace
}  // namespace Hanging_test
}  // namespace movetest
