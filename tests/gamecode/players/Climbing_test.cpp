// The climbing posture on the game's own code: a ladder of five 16-pixel
// rows (x 192, rows 120 to 199, its ground piece at its top) standing on a
// floor whose top row is 200. Expected figures come from the character's
// tuning and the posture's rules: climbing speed 1.2 a step, the climber's
// centre line at the ladder's x + 8, the second probe point 14 pixels above
// the feet.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/props/FixedPropsFixture.h"

namespace fixedprops {
namespace Climbing_test {
namespace {

namespace object = zandorin::object;
using movetest::Keys;

constexpr double kSpd = 1.2;
constexpr double kLadderX = 192, kLadderTop = 120;
constexpr int kRows = 5;
constexpr double kFloor = 200;
constexpr double kCentre = kLadderX + 8;
constexpr double kTol = 1e-3;  // positions are single precision

class Climbing : public FixedPropsTest {
protected:
    int Ladder(double lx, double ly, int rows) {
        const int id = game.CreateInstance(object::o_ladder, static_cast<float>(lx), static_cast<float>(ly));
        EXPECT_GE(id, 0) << game.Error();
        Set(id, "image_yscale", rows);
        return id;
    }
    // The floor, the ladder, and a character on it at feet y in "climb".
    int OnLadder(double feet) {
        Floor(kFloor);
        Ladder(kLadderX, kLadderTop, kRows);
        const int boy = Boy(kCentre, kFloor - 1);
        Born();
        Set(boy, "y", feet);
        Switch(boy, "climb");
        return boy;
    }
    static Keys Up() {
        Keys k;
        k.up = true;
        return k;
    }
    static Keys Down() {
        Keys k;
        k.down = true;
        return k;
    }
};

// Up in front of the ladder: centred on it at once, then 1.2 a step until
// neither the feet nor the probe point would still be on it (from 199 that
// is after 65 climbing steps, at 121, since 121 - 1.2 is above row 120);
// then the feet rise to row 119, just above the ladder, on its ground piece.
TEST_F(Climbing, UpFromTheFloorToTheTop) {
    Floor(kFloor);
    Ladder(kLadderX, kLadderTop, kRows);
    const int boy = Boy(196, kFloor - 1);
    Born();
    std::vector<std::string> states;
    std::vector<double> xs, ys;
    Run(67, [](int) { return Up(); }, [&](int) {
        states.push_back(Text(boy, "anim"));
        xs.push_back(Num(boy, "x"));
        ys.push_back(Num(boy, "y"));
    });
    EXPECT_EQ(states[0], "climb");
    EXPECT_NEAR(xs[0], kCentre, kTol);
    EXPECT_NEAR(ys[0], kFloor - 1, kTol);
    for (int s = 2; s <= 66; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(states[s - 1], "cmove");
        EXPECT_NEAR(ys[s - 1], kFloor - 1 - kSpd * (s - 1), kTol);
        EXPECT_NEAR(xs[s - 1], kCentre, kTol);
    }
    EXPECT_EQ(states[66], "stand");
    EXPECT_EQ(ys[66], kLadderTop - 1);
    // Standing on the ladder's ground piece.
    Play(10, {});
    EXPECT_EQ(Text(boy, "anim"), "stand");
    EXPECT_NEAR(Num(boy, "y"), kLadderTop - 1, kTol);
}

// Down from the top: the ground piece at the ladder's top lies inside the
// ladder and does not stop the descent; the floor, reached outside the
// ladder, does: 66 climbing steps from 120, then the feet on row 199.
TEST_F(Climbing, DownFromTheTopToTheFloor) {
    Floor(kFloor);
    Ladder(kLadderX, kLadderTop, kRows);
    const int boy = Boy(203, kLadderTop - 1);
    Born();
    ASSERT_EQ(Text(boy, "anim"), "stand");
    std::vector<std::string> states;
    std::vector<double> xs, ys;
    Run(68, [](int) { return Down(); }, [&](int) {
        states.push_back(Text(boy, "anim"));
        xs.push_back(Num(boy, "x"));
        ys.push_back(Num(boy, "y"));
    });
    EXPECT_EQ(states[0], "climb");
    EXPECT_NEAR(xs[0], kCentre, kTol);
    EXPECT_NEAR(ys[0], kLadderTop, kTol);
    for (int s = 2; s <= 67; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(states[s - 1], "cmove");
        EXPECT_NEAR(ys[s - 1], kLadderTop + kSpd * (s - 1), kTol);
    }
    EXPECT_EQ(states[67], "stand");
    EXPECT_NEAR(ys[67], kFloor - 1, kTol);
    Play(5, {});
    EXPECT_EQ(Text(boy, "anim"), "stand");
    EXPECT_NEAR(Num(boy, "y"), kFloor - 1, kTol);
}

// A ladder of two rows (40 to 71) over nothing: climbing down from 50.5 the
// feet reach 86.5 after 30 steps, where neither they nor the probe point
// (72.5) touch the ladder; the next step drops one pixel into the air.
TEST_F(Climbing, DownALadderThatEndsInTheAir) {
    Ladder(kLadderX, 40, 2);
    const int boy = Boy(kCentre, 100);
    Born();
    Set(boy, "y", 50.5);
    Set(boy, "double", 0);
    Switch(boy, "climb");
    std::vector<std::string> states;
    std::vector<double> ys;
    Run(31, [](int) { return Down(); }, [&](int) {
        states.push_back(Text(boy, "anim"));
        ys.push_back(Num(boy, "y"));
    });
    for (int s = 1; s <= 30; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(states[s - 1], "cmove");
        EXPECT_NEAR(ys[s - 1], 50.5 + kSpd * s, kTol);
    }
    EXPECT_EQ(states[30], "jump");
    EXPECT_NEAR(ys[30], 50.5 + kSpd * 30 + 1, kTol);
    EXPECT_EQ(Num(boy, "double"), 1);
}

struct RuleCase {
    const char* name;
    Keys keys;
    double stock;       // sub-weapon throws left
    const char* state;  // after the step
    double dy;          // movement of the feet in the step
    int facing;         // after the step (the character faces right before)
};

Keys K(bool left, bool right, bool up, bool down, bool attack, bool jump, bool cast) {
    Keys k;
    k.left = left, k.right = right, k.up = up, k.down = down;
    k.attack = attack, k.jump = jump, k.cast = cast;
    return k;
}

// One step on the middle of the ladder: the first rule that applies decides.
const RuleCase kRules[] = {
    {"nothing_held", K(0, 0, 0, 0, 0, 0, 0), 0, "climb", 0, 1},
    {"left_only_turns", K(1, 0, 0, 0, 0, 0, 0), 0, "climb", 0, -1},
    {"up", K(0, 0, 1, 0, 0, 0, 0), 0, "cmove", -kSpd, 1},
    {"down", K(0, 0, 0, 1, 0, 0, 0), 0, "cmove", kSpd, 1},
    {"up_and_down_cancel", K(0, 0, 1, 1, 0, 0, 0), 0, "climb", 0, 1},
    {"jump_lets_go", K(0, 0, 0, 0, 0, 1, 0), 0, "jump", 1, 1},
    {"jump_before_up", K(0, 0, 1, 0, 0, 1, 0), 0, "jump", 1, 1},
    {"cast_with_stock", K(0, 0, 1, 0, 0, 0, 1), 2, "ccast", 0, 1},
    {"cast_without_stock_goes_on", K(0, 0, 1, 0, 0, 0, 1), 0, "cmove", -kSpd, 1},
    {"jump_before_cast", K(0, 0, 0, 0, 0, 1, 1), 2, "jump", 1, 1},
    {"cast_before_attack", K(0, 0, 0, 0, 1, 0, 1), 2, "ccast", 0, 1},
    {"attack", K(0, 0, 0, 0, 1, 0, 0), 0, "csword", 0, 1},
    {"attack_after_turning", K(1, 0, 0, 0, 1, 0, 0), 0, "csword", 0, -1},
    {"attack_before_up", K(0, 0, 1, 0, 1, 0, 0), 0, "csword", 0, 1},
};

class ClimbRules : public Climbing, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(ClimbRules, FirstRuleThatAppliesDecides) {
    const RuleCase& c = GetParam();
    const double feet = 160.5;
    const int boy = OnLadder(feet);
    SetGlobalAt(game::vice_num, 0, c.stock);
    Set(boy, "double", 0);
    Run(1, [&](int) { return c.keys; });
    EXPECT_EQ(Text(boy, "anim"), c.state);
    EXPECT_NEAR(Num(boy, "y"), feet + c.dy, kTol);
    EXPECT_NEAR(Num(boy, "x"), kCentre, kTol);
    EXPECT_EQ(Num(boy, "image_xscale"), c.facing);
    EXPECT_EQ(Num(boy, "double"), std::string(c.state) == "jump" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClimbRules, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<RuleCase>& i) { return std::string(i.param.name); });

// Attack held on a ladder: the swing (frames ending at 6, 10, 15 and 16
// steps) strikes when its frame 1 begins, on its 6th step, and restarts on
// its 16th step, its last frame; a single press ends in "climb" after 16.
TEST_F(Climbing, HeldAttackRepeatsTheSwingASinglePressEndsOnTheLadder) {
    const int boy = OnLadder(160.5);
    int64_t start = game.Frame();
    Run(40, [](int) { return K(0, 0, 0, 0, 1, 0, 0); }, [&](int s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(Text(boy, "anim"), "csword");
    });
    EXPECT_EQ(SoundSteps(45, start), (std::vector<int64_t>{6, 21, 36}));
    EXPECT_NEAR(Num(boy, "y"), 160.5, kTol);

    Switch(boy, "climb");
    start = game.Frame();
    std::vector<std::string> states;
    Run(17, [](int s) { return K(0, 0, 0, 0, s == 1, 0, 0); }, [&](int) { states.push_back(Text(boy, "anim")); });
    EXPECT_EQ(states[14], "csword");
    EXPECT_EQ(states[15], "climb");
    EXPECT_EQ(SoundSteps(45, start), std::vector<int64_t>{6});
}

struct AttackStateCase {
    const char* name;
    const char* state;
    Keys keys;
    double stock;
    const char* after;
    double dy;
};

// In the attack states jump lets go and cast (with stock) interrupts; the
// cast state itself is ended only by its own update.
const AttackStateCase kAttackStates[] = {
    {"csword_jump", "csword", K(0, 0, 0, 0, 0, 1, 0), 0, "jump", 1},
    {"csword2_jump", "csword2", K(0, 0, 0, 0, 0, 1, 0), 0, "jump", 1},
    {"chook_jump", "chook", K(0, 0, 0, 0, 0, 1, 0), 0, "jump", 1},
    {"chook2_jump", "chook2", K(0, 0, 0, 0, 0, 1, 0), 0, "jump", 1},
    {"csword_cast", "csword", K(0, 0, 0, 0, 0, 0, 1), 1, "ccast", 0},
    {"chook_cast_without_stock", "chook", K(0, 0, 0, 0, 0, 0, 1), 0, "chook", 0},
    {"csword_up_does_not_climb", "csword", K(0, 0, 1, 0, 0, 0, 0), 0, "csword", 0},
    {"ccast_ignores_jump", "ccast", K(0, 0, 0, 0, 0, 1, 0), 0, "ccast", 0},
    {"ccast_ignores_down", "ccast", K(0, 0, 0, 1, 0, 0, 0), 0, "ccast", 0},
};

class ClimbAttackStates : public Climbing, public ::testing::WithParamInterface<AttackStateCase> {};

TEST_P(ClimbAttackStates, JumpLetsGoCastInterrupts) {
    const AttackStateCase& c = GetParam();
    const int boy = OnLadder(160.5);
    SetGlobalAt(game::vice_num, 0, c.stock);
    Switch(boy, c.state);
    Run(1, [&](int) { return c.keys; });
    EXPECT_EQ(Text(boy, "anim"), c.after);
    EXPECT_NEAR(Num(boy, "y"), 160.5 + c.dy, kTol);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClimbAttackStates, ::testing::ValuesIn(kAttackStates),
                         [](const ::testing::TestParamInfo<AttackStateCase>& i) { return std::string(i.param.name); });

// The second hook's arms turn 30 degrees a step against the facing.
TEST_F(Climbing, SecondHookArmsTurnEveryStep) {
    const int boy = OnLadder(160.5);
    for (int facing : {1, -1}) {
        SCOPED_TRACE(facing);
        Set(boy, "image_xscale", facing);
        Set(boy, "hookdir", 90);
        Switch(boy, "chook2");
        Run(3);
        EXPECT_EQ(Num(boy, "hookdir"), 90 - 3 * 30 * facing);
    }
}

// Two players on two ladders, each moved by its own input.
TEST_F(Climbing, TwoPlayersClimbByTheirOwnInput) {
    Floor(kFloor);
    Ladder(kLadderX, kLadderTop, kRows);
    Ladder(96, kLadderTop, kRows);
    const int p0 = Boy(kCentre, kFloor - 1, 0);
    const int p1 = Boy(104, kFloor - 1, 1);
    Born();
    Set(p0, "y", 160.5);
    Set(p1, "y", 160.5);
    Switch(p0, "climb");
    Switch(p1, "climb");
    Run(5, [](int) {
        movetest::g_keys[1] = Down();
        return Up();
    });
    EXPECT_NEAR(Num(p0, "y"), 160.5 - 5 * kSpd, kTol);
    EXPECT_NEAR(Num(p1, "y"), 160.5 + 5 * kSpd, kTol);
    EXPECT_NEAR(Num(p1, "x"), 104, kTol);
}

}  // namespace
}  // namespace Climbing_test
}  // namespace fixedprops
