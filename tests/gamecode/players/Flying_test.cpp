// Flight on the game's own player code, both characters: steering in eight
// directions, the flying dash, the band the feet keep in the view, the
// choices of a step with several actions, and the flight orb that catches a
// jumping player from below.
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "gamecode/players/MoveFixture.h"
#include "world/Instance_Lists.h"

// Steps flying characters through scripted key input and compares the state name, position and
// facing read back by variable name. Flight supplies the shared helpers: Flyer puts a character
// into a flight state at an exact spot, Play then runs game steps with given keys, and the checks
// read the result. The parameterised suites cross a table of cases with both characters, so a rule
// has to hold for the two alike. The orb tests mostly bypass Play and call the orb's Step
// function, declared here, directly on a prepared instance, so no other object moves between the
// set-up and the check.
void twl_Object_o_eft09a_Step_0(CInstance* self, CInstance* other);

namespace movetest {
namespace Flying_test {
namespace {

constexpr double kTol = 1e-3;  // positions are single precision
// The walk speed 1.6 times cos 45 degrees, so a diagonal step covers 1.6 pixels in total and not
// 1.6 along both axes.
constexpr double kDiag = 1.1313709;
const int kCharacters[] = {zandorin::object::o_boy, zandorin::object::o_girl};

class Flight : public PlayerTest {
protected:
    // A character of the given object flying ("fly" unless said) at (x, y).
    int Flyer(int object, double x, double y, const char* state = "fly", int facing = 1, int n = 0) {
        // Boy takes the object last while Flyer takes it first; n and facing sit between them, and
        // swapping these ints would still compile.
        const int p = Boy(x, y, n, facing, object);
        Born();
        // The position is written again after Born, so the test starts from the exact numbers
        // whatever the entry did to them.
        Set(p, "x", x);
        Set(p, "y", y);
        // The state is switched last, once the entry is over and the position is final.
        Switch(p, state);
        return p;
    }
    // Relies on Num giving NaN for an id that has no instance. Isnan is needed because NaN
    // compares unequal even to itself.
    bool Exists(int id) const { return !std::isnan(Num(id, "x")); }
    // Runs the orb's Step by itself, so that it sees the players exactly as set.
    void OrbStep(int orb) {
        CInstance* inst = Instance_FindById(orb);
        // A fatal assertion in a void helper leaves just the helper; the calling test goes on and
        // fails at its own checks.
        ASSERT_NE(inst, nullptr);
        twl_Object_o_eft09a_Step_0(inst, inst);
    }
    size_t OrbSounds() const {
        size_t k = 0;
        // The comparison adds 0 or 1, which makes k the number of recorded plays of sound 30.
        for (const SoundRecord& r : game.Sounds()) k += r.sound == 30;
        return k;
    }
    double CamY() {
        // Starts as NaN so that a script that did not run makes the later comparisons fail instead
        // of passing on a plausible 0.
        double out = NAN;
        // The camera script runs with the stage as its instance; the captured local carries its
        // result out of the lambda.
        RunOn(stage, [&] { out = twl::Value(twl::Call(twl_Script_cam_y)).AsReal(); });
        return out;
    }
};

// --- steering ------------------------------------------------------------

struct SteerCase {
    const char* name;
    Keys keys;
    // Screen y grows downwards, so steering up has a negative dy.
    double dx, dy;  // per step
    int facing;     // after the steps (starting facing right)
};

class Steering : public Flight, public ::testing::WithParamInterface<std::tuple<int, SteerCase>> {};

// Five steps make a speed error five times as large. Right goes from 200 to 208; up_right ends
// near (205.657, 114.343), since 5 * 1.1313709 is about 5.657.
TEST_P(Steering, MovesAtWalkSpeedStraightAndByCos45Diagonally) {
    const int object = std::get<0>(GetParam());
    const auto& c = std::get<1>(GetParam());
    const int p = Flyer(object, 200, 120);
    Play(5, [&](int) { return c.keys; });
    EXPECT_EQ(Text(p, "anim"), "fly");
    EXPECT_NEAR(Num(p, "x"), 200 + 5 * c.dx, kTol);
    EXPECT_NEAR(Num(p, "y"), 120 + 5 * c.dy, kTol);
    // Vertical keys alone leave the facing at its starting 1; a left key, also in a diagonal,
    // turns it to -1.
    EXPECT_EQ(Num(p, "image_xscale"), c.facing);
}

// Two characters times nine cases give 18 tests. A new row needs its own name made of letters,
// digits and underscores, because the test framework rejects duplicates and other characters.
INSTANTIATE_TEST_SUITE_P(
    Flying, Steering,
    ::testing::Combine(::testing::ValuesIn(kCharacters),
                       ::testing::Values(SteerCase{"none", {}, 0, 0, 1},
                                         SteerCase{"right", {.right = true}, 1.6, 0, 1},
                                         SteerCase{"left", {.left = true}, -1.6, 0, -1},
                                         SteerCase{"up", {.up = true}, 0, -1.6, 1},
                                         SteerCase{"down", {.down = true}, 0, 1.6, 1},
                                         SteerCase{"up_right", {.right = true, .up = true}, kDiag, -kDiag, 1},
                                         SteerCase{"down_left", {.left = true, .down = true}, -kDiag, kDiag, -1},
                                         SteerCase{"up_left", {.left = true, .up = true}, -kDiag, -kDiag, -1},
                                         SteerCase{"down_right", {.right = true, .down = true}, kDiag, kDiag, 1})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == zandorin::object::o_boy ? "boy_" : "girl_") +
               std::get<1>(info.param).name;
    });

// --- the dash ------------------------------------------------------------

struct DashCase {
    // Most rows start out facing away from the held direction or, with no key held, test both
    // facings, so that a dash which just followed the facing would fail.
    const char* name;
    Keys keys;      // held on the press step
    int facing;     // before
    // Degrees counted anticlockwise from the right: 90 is up, 180 left, 270 down.
    double dir;     // frush_dir
    int facingAfter;
};

class DashDirection : public Flight, public ::testing::WithParamInterface<std::tuple<int, DashCase>> {};

TEST_P(DashDirection, TakesTheHeldWayOrStraightAheadAndCoversFiftyPixels) {
    const int object = std::get<0>(GetParam());
    const auto& c = std::get<1>(GetParam());
    const int p = Flyer(object, 200, 130, "fly", c.facing);
    // The dash key goes into a copy; c.keys stays without it and is what the later steps hold, so
    // no second dash is asked for.
    Keys press = c.keys;
    press.rush = true;
    // The press step steers by the held keys, then the dash begins.
    Play(1, [&](int) { return press; });
    // Fatal, because the step counts below make sense only if the dash began on this very step.
    ASSERT_EQ(Text(p, "anim"), "frush");
    EXPECT_DOUBLE_EQ(Num(p, "frush_dir"), c.dir);
    EXPECT_EQ(Num(p, "image_xscale"), c.facingAfter);
    // The starting speed has not been used yet: the first moving step already covers 4.6 - 0.2 =
    // 4.4 pixels.
    EXPECT_NEAR(Num(p, "frush_spd"), 4.6, 1e-9);
    // Taken after the press step, so the steering move made on that step is not counted as part of
    // the dash.
    const double x0 = Num(p, "x"), y0 = Num(p, "y");
    // 22 moving steps (4.4 down to 0.2, 50.6 pixels) ignoring the keys, then "fly".
    std::vector<std::string> states;
    Play(23, [&](int) { return c.keys; }, [&](int) { states.push_back(Text(p, "anim")); });
    // States[i] is the state after step i + 1. The 22nd step still reports the dash, and the
    // change to "fly" shows on the 23rd.
    for (int i = 0; i < 22; ++i) EXPECT_EQ(states[i], "frush") << "step " << i + 1;
    EXPECT_EQ(states[22], "fly");
    const double rad = c.dir * M_PI / 180;
    // The 23rd step steers by the held keys again.
    double sx = 0, sy = 0;
    // True for one horizontal and one vertical key together, which are the diagonals; single keys
    // and no key go to the other branch.
    if (c.keys.left != c.keys.right && c.keys.up != c.keys.down) {
        sx = (c.keys.right ? kDiag : -kDiag);
        sy = (c.keys.down ? kDiag : -kDiag);
    } else {
        sx = c.keys.right ? 1.6 : c.keys.left ? -1.6 : 0;
        sy = c.keys.down ? 1.6 : c.keys.up ? -1.6 : 0;
    }
    // For up_right the dash adds 50.6 * 0.7071, about 35.78, and the last step 1.13, so x grows by
    // about 36.91. The wider tolerance leaves room for rounding that builds up over 23
    // single-precision moves.
    EXPECT_NEAR(Num(p, "x"), x0 + 50.6 * std::cos(rad) + sx, 1e-2);
    // The sine is subtracted because the angle grows upwards while y grows downwards; sy is
    // already in screen direction.
    EXPECT_NEAR(Num(p, "y"), y0 - 50.6 * std::sin(rad) + sy, 1e-2);
}

// Vertical dashes keep the old facing: "up" starts at -1 and stays there, "down" stays at 1. The
// horizontal part of a diagonal turns the character.
INSTANTIATE_TEST_SUITE_P(
    Flying, DashDirection,
    ::testing::Combine(::testing::ValuesIn(kCharacters),
                       ::testing::Values(DashCase{"right", {.right = true}, -1, 0, 1},
                                         DashCase{"up_right", {.right = true, .up = true}, 1, 45, 1},
                                         DashCase{"up", {.up = true}, -1, 90, -1},
                                         DashCase{"up_left", {.left = true, .up = true}, 1, 135, -1},
                                         DashCase{"left", {.left = true}, 1, 180, -1},
                                         DashCase{"down_left", {.left = true, .down = true}, 1, 225, -1},
                                         DashCase{"down", {.down = true}, 1, 270, 1},
                                         DashCase{"down_right", {.right = true, .down = true}, -1, 315, 1},
                                         DashCase{"ahead_right", {}, 1, 0, 1},
                                         DashCase{"ahead_left", {}, -1, 180, -1})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == zandorin::object::o_boy ? "boy_" : "girl_") +
               std::get<1>(info.param).name;
    });

// --- the band in the view --------------------------------------------------

struct BandCase {
    const char* name;
    const char* state;
    // Measured from the camera's top, like expect; the test adds the camera position before
    // placing the character.
    double y;
    Keys keys;
    double expect;  // y after one step, relative to the camera's top
};

class Band : public Flight, public ::testing::WithParamInterface<std::tuple<int, BandCase>> {};

TEST_P(Band, FlyingFeetStayBetween36And232BelowTheViewTopButCarriedOnesAreLeftAlone) {
    const int object = std::get<0>(GetParam());
    const auto& c = std::get<1>(GetParam());
    // Read once before the step, so the checks after it assume that the camera's top has not moved
    // meanwhile.
    const double top = CamY();
    const int p = Flyer(object, 200, top + c.y, c.state);
    Play(1, [&](int) { return c.keys; });
    EXPECT_EQ(Text(p, "anim"), c.state);
    EXPECT_NEAR(Num(p, "y") - top, c.expect, kTol);
    EXPECT_NEAR(Num(p, "x"), 200, kTol) << "only fly steers";
}

// The limits themselves are allowed positions. Steering up from 36 would give 34.4 and is put back
// to 36; steering down from 232 would give 233.6 and returns to 232. The "fly2" rows start outside
// the band and must ignore both the limits and the keys.
INSTANTIATE_TEST_SUITE_P(
    Flying, Band,
    ::testing::Combine(::testing::ValuesIn(kCharacters),
                       ::testing::Values(BandCase{"below", "fly", 250, {}, 232},
                                         BandCase{"above", "fly", 10, {}, 36},
                                         BandCase{"at_top_steering_up", "fly", 36, {.up = true}, 36},
                                         BandCase{"at_bottom_steering_down", "fly", 232, {.down = true}, 232},
                                         BandCase{"inside", "fly", 100, {}, 100},
                                         BandCase{"carried_below", "fly2", 250, {.down = true}, 250},
                                         BandCase{"carried_above", "fly2", 10, {.up = true, .rush = true}, 10})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == zandorin::object::o_boy ? "boy_" : "girl_") +
               std::get<1>(info.param).name;
    });

TEST_F(Flight, TheDashStopsAtTheBandAndEndsOnTime) {
    const double top = CamY();
    // From 60 the press step steers to 58.4. Five dash steps cover 20 pixels, down to 38.4, and
    // the sixth, 3.4 long, would pass 36 and is held there.
    const int p = Flyer(zandorin::object::o_boy, 200, top + 60);
    Play(1, [](int) { return Keys{.up = true, .rush = true}; });
    ASSERT_EQ(Text(p, "anim"), "frush");
    Play(22, {}, [&](int) { EXPECT_GE(Num(p, "y") - top, 36 - kTol); });
    EXPECT_NEAR(Num(p, "y") - top, 36, kTol);
    // Being stopped by the band does not shorten the dash: the state lasts its full 22 moving
    // steps with the feet resting at 36.
    EXPECT_EQ(Text(p, "anim"), "frush");
    Play(1, {});
    EXPECT_EQ(Text(p, "anim"), "fly");
}

// --- several actions in one step ------------------------------------------

struct ChoiceCase {
    const char* name;
    Keys keys;
    // Goes into entry 0 of vice_num, matching Flyer's default player number 0.
    int stock;  // sub-weapon stock
    const char* expect;
};

class Choice : public Flight, public ::testing::WithParamInterface<std::tuple<int, ChoiceCase>> {};

// One step is enough, as the choice is made on the step that sees the keys. The order is cast,
// dash, attack, and a cast counts only with stock left.
TEST_P(Choice, DashBeatsAttackAndCastBeatsBoth) {
    const int object = std::get<0>(GetParam());
    const auto& c = std::get<1>(GetParam());
    const int p = Flyer(object, 200, 120);
    SetGlobalAt(game::vice_num, 0, c.stock);
    SetGlobalAt(game::vice, 0, 0);
    Play(1, [&](int) { return c.keys; });
    EXPECT_EQ(Text(p, "anim"), c.expect);
}

// With stock 0 the cast drops out of the choice: together with the dash key it yields "frush", and
// alone it leaves the character in "fly".
INSTANTIATE_TEST_SUITE_P(
    Flying, Choice,
    ::testing::Combine(::testing::ValuesIn(kCharacters),
                       ::testing::Values(ChoiceCase{"attack", {.attack = true}, 0, "fsword"},
                                         ChoiceCase{"attack_dash", {.attack = true, .rush = true}, 0, "frush"},
                                         ChoiceCase{"attack_cast", {.attack = true, .cast = true}, 3, "fcast"},
                                         ChoiceCase{"cast_dash", {.rush = true, .cast = true}, 3, "fcast"},
                                         ChoiceCase{"cast_no_stock_dash", {.rush = true, .cast = true}, 0, "frush"},
                                         ChoiceCase{"cast_no_stock", {.cast = true}, 0, "fly"})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == zandorin::object::o_boy ? "boy_" : "girl_") +
               std::get<1>(info.param).name;
    });

TEST_F(Flight, TheDashDuringASwingRemovesTheSwingsHitbox) {
    const int p = Flyer(zandorin::object::o_boy, 200, 120);
    // Eight steps bring the swing to a point where its hitbox exists; the next check confirms
    // that, since without a hitbox the removal would prove nothing.
    Play(8, [](int) { return Keys{.attack = true}; });
    ASSERT_EQ(Text(p, "anim"), "fsword");
    ASSERT_NE(Num(p, "hitbox"), -4) << "the swing's strike is live";
    Play(1, [](int) { return Keys{.rush = true}; });
    EXPECT_EQ(Text(p, "anim"), "frush");
    // The id is read again after the dash step, so the check is on whatever the field holds by
    // then.
    EXPECT_FALSE(Exists(static_cast<int>(Num(p, "hitbox"))));
}

TEST_F(Flight, TheSecondHookWhirlsBy30AStepAgainstTheFacing) {
    for (int facing : {1, -1}) {
        SCOPED_TRACE(facing);
        const int p = Flyer(zandorin::object::o_girl, 200, 120, "fhook2", facing);
        // The list begins with the angle before the first step, so six steps give seven entries
        // and six differences, the first step's included.
        std::vector<double> dirs{Num(p, "hookdir")};
        Play(6, {}, [&](int) { dirs.push_back(Num(p, "hookdir")); });
        // Facing right the angle falls by 30 a step, facing left it rises by 30. The raw values
        // are subtracted, so wrapping the angle at 360 would fail here.
        for (size_t i = 1; i < dirs.size(); ++i) EXPECT_DOUBLE_EQ(dirs[i] - dirs[i - 1], -30.0 * facing);
        Set(p, "x", 300);  // out of the next one's way; it keeps whirling
    }
}

// --- the orb -----------------------------------------------------------------

// The orb at (200, 100): 16 x 16 about its centre, bbox_bottom 107. A
// player's body top is y - 21.
constexpr double kOrbX = 200, kOrbY = 100, kOrbBottom = 107;

struct OrbCase {
    const char* name;
    const char* state;
    // The player's position and speed when the orb looks at it. No player step runs before the
    // check, so yspd has not moved y yet.
    double x, y, yspd;
    bool caught;
};

class Orb : public Flight, public ::testing::WithParamInterface<std::tuple<int, OrbCase>> {};

TEST_P(Orb, CatchesAJumperWhoseHeadComesUpIntoItFromBelow) {
    const int object = std::get<0>(GetParam());
    const auto& c = std::get<1>(GetParam());
    // Uses Boy directly: with no entry steps, the character stands exactly where the case puts it.
    const int p = Boy(c.x, c.y, 0, 1, object);
    Switch(p, c.state);
    // Set after the state change, so that nothing the switch does to the speed can replace the
    // value of the case.
    Set(p, "yspd", c.yspd);
    const int orb = game.CreateInstance(zandorin::object::o_eft09a, kOrbX, kOrbY);
    ASSERT_GE(orb, 0) << game.Error();
    // Stops the test if the orb's box differs, because the y values in the table are worked out
    // from a bottom of 107.
    ASSERT_EQ(Num(orb, "bbox_bottom"), kOrbBottom);
    EXPECT_EQ(Num(orb, "depth"), 9);
    OrbStep(orb);
    if (c.caught) {
        EXPECT_FALSE(Exists(orb));
        EXPECT_EQ(Text(p, "anim"), "fly2");
        // The catch also centres the player on the orb: the cases at x 195 and 192 end at 200 too.
        EXPECT_NEAR(Num(p, "x"), kOrbX, kTol);
        EXPECT_NEAR(Num(p, "y"), kOrbBottom + 30, kTol);
        EXPECT_EQ(OrbSounds(), 1u);
        // Carried: the player stays there whatever its speed was.
        Play(3, {});
        // A leftover yspd of -6 would show here as a rise away from 137.
        EXPECT_NEAR(Num(p, "y"), kOrbBottom + 30, kTol);
    } else {
        EXPECT_TRUE(Exists(orb));
        EXPECT_EQ(Text(p, "anim"), c.state);
        // A miss must leave the player untouched, in position as well as in state.
        EXPECT_NEAR(Num(p, "y"), c.y, kTol);
        EXPECT_EQ(OrbSounds(), 0u);
    }
}

// With the body top at y - 21, y 123 puts the head at 102 and is caught, while 122 puts it at 101
// and is not. At y 140 the head is at 119, 12 pixels under the orb's bottom. Falling at 3 is
// caught as well, so the head's place decides and not the sign of the speed; "stand" and "fly"
// miss from a spot where "jump" is caught.
INSTANTIATE_TEST_SUITE_P(
    Flying, Orb,
    ::testing::Combine(::testing::ValuesIn(kCharacters),
                       ::testing::Values(OrbCase{"rising_into_it", "jump", 200, 125, -6, true},
                                         OrbCase{"rising_head_just_below", "jump", 200, 123, -6, true},
                                         OrbCase{"rising_head_at_the_limit", "jump", 200, 122, -6, false},
                                         OrbCase{"rising_out_of_reach", "jump", 200, 140, -6, false},
                                         OrbCase{"falling_just_below", "jump", 195, 123, 3, true},
                                         OrbCase{"from_above", "jump", 200, 115, 3, false},
                                         OrbCase{"beside_it", "jump", 215, 125, -6, false},
                                         OrbCase{"strip_at_its_left_edge", "jump", 192, 125, -6, true},
                                         OrbCase{"standing", "stand", 200, 125, -6, false},
                                         OrbCase{"flying", "fly", 200, 125, -6, false})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == zandorin::object::o_boy ? "boy_" : "girl_") +
               std::get<1>(info.param).name;
    });

TEST_F(Flight, OneOrbCatchesOnePlayerAndTheSecondNeedsTheSecondOrb) {
    SetGlobalAt(game::two, 0, 1);
    // Both heads are at 104 and one pixel apart in x, so either player alone would qualify for the
    // first orb.
    const int a = Boy(200, 125, 0, 1, zandorin::object::o_boy);
    const int b = Boy(201, 125, 1, 1, zandorin::object::o_girl);
    Switch(a, "jump");
    Switch(b, "jump");
    Set(a, "yspd", -6);
    Set(b, "yspd", -6);
    const int orbA = game.CreateInstance(zandorin::object::o_eft09a, kOrbX, kOrbY);
    OrbStep(orbA);
    EXPECT_FALSE(Exists(orbA));
    // Either may be first in the instance order; only one is caught.
    const bool aCaught = Text(a, "anim") == "fly2";
    // Names the two by outcome, so that the rest of the test holds whichever player the orb found
    // first.
    const int caught = aCaught ? a : b, left = aCaught ? b : a;
    EXPECT_EQ(Text(caught, "anim"), "fly2");
    EXPECT_EQ(Text(left, "anim"), "jump");
    // The second orb, where the other player's head now is.
    const int orbB = game.CreateInstance(zandorin::object::o_eft09a, 160, kOrbY);
    // The uncaught player is still about 40 pixels to the right, so this step must change nothing.
    OrbStep(orbB);
    EXPECT_TRUE(Exists(orbB)) << "out of reach";
    Set(left, "x", 160);
    OrbStep(orbB);
    EXPECT_FALSE(Exists(orbB));
    EXPECT_EQ(Text(left, "anim"), "fly2");
    // The player carried since the first orb must not be affected by the second catch.
    EXPECT_EQ(Text(caught, "anim"), "fly2");
}

TEST_F(Flight, TheOrbIsMirroredFourStepsInEight) {
    const int orb = game.CreateInstance(zandorin::object::o_eft09a, kOrbX, kOrbY);
    std::vector<double> ix;
    for (int t = 0; t < 8; ++t) {
        // The counter is written before each step instead of being left to run, so the eight
        // samples start at phase 0 whatever it held before.
        RunOn(stage, [t] { twl::global[game::time] = t; });
        Play(1, {}, [&](int) { ix.push_back(Num(orb, "ix")); });
    }
    // Mirrored while the step counter mod 8 is below 4.
    EXPECT_EQ(ix, (std::vector<double>{-1, -1, -1, -1, 1, 1, 1, 1}));
}

}  // namespace
}  // namespace Flying_test
}  // namespace movetest
