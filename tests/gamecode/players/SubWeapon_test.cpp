// Throwing sub-weapons: the cast state of each posture throws on its second
// frame (step 5 of the state) with sound 17, from the state's offset mirrored
// by the facing, one dart of kind 0 or a fan of five of kind 1 for one from
// the stock; the last throw leaves no sub-weapon; the cast returns to the
// posture's rest state at step 10.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/players/ShotFixture.h"

namespace movetest {
namespace SubWeapon_test {
namespace {

namespace object = zandorin::object;
constexpr double kTol = 1e-3;
constexpr int kThrowSound = 17;
constexpr double kFloor = 201;  // feet on row 200

// fmod keeps the sign of its argument, so 360 is added before the second fmod: -40 becomes 320,
// and 200 goes through 560 back to 200. Two spellings of one direction then compare equal.
double Deg(double d) { return std::fmod(std::fmod(d, 360) + 360, 360); }

// Common start for the throwing tests: a character at rest at x 200 with its feet on row 200, and
// a stock set directly in the globals. The expected coordinates in the tests below are sums from
// that point.
class Throw : public ShotTest {
protected:
    int Standing(int facing = 1, int n = 0, int obj = object::o_boy) {
        Floor(kFloor);
        const int boy = Boy(200, kFloor - 1, n, facing, obj);
        Steps(30);
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(Text(boy, "anim"), "stand");
        return boy;
    }
    // Kind and count are separate globals indexed by player n, and a throw depends on both, so
    // they are set together. A kind of -1 stands for no sub-weapon.
    void Hold(int n, int kind, int count) {
        SetGlobalAt(game::vice, n, kind);
        SetGlobalAt(game::vice_num, n, count);
    }
};

// ---- the throw through the controls ----

struct CastCase {
    const char* name;
    int character;
    int facing;
    bool down;  // held throughout: the squatting cast
    const char* state;
    const char* rest;
    // Offset of the throw from the character's position when facing right. The test multiplies dx
    // by the facing, so left-facing rows keep a positive dx; a negative dy is upwards.
    double dx, dy;
};

class CastByControl : public Throw, public ::testing::WithParamInterface<CastCase> {};

TEST_P(CastByControl, ThrowsOnStepFiveAndRestsOnStepTen) {
    const CastCase& c = GetParam();
    const int boy = Standing(c.facing, 0, c.character);
    Hold(0, 0, 3);
    // Squatting takes a step of down held before the cast is pressed.
    const int first = c.down ? 3 : 1;
    // Shifts the origin so that since + 1 is the step of the cast press in both postures.
    // Squatting presses in step 3, so since is two frames ahead of now and the throw in step 7
    // still counts as 5.
    const int64_t since = game.Frame() + first - 1;
    std::vector<std::string> states;
    // Ten steps from the press on, the press included: 10 in all when standing, 12 when squatting.
    // That is just enough to see the rest state appear.
    Steps(
        first + 9,
        [&](int step) {
            Keys k;
            k.down = c.down;
            k.cast = step == first;
            return k;
        },
        [&](int step) {
            // The steps spent getting down are left out, so states[0] is the first step of the
            // cast in either posture.
            if (step >= first) states.push_back(Text(boy, "anim"));
        });
    for (int step = 1; step <= 9; ++step) EXPECT_EQ(states[step - 1], c.state) << "step " << step;
    EXPECT_EQ(states[9], c.rest);
    // Comparing the whole list also proves that the sound is played once and not repeated later in
    // the cast.
    EXPECT_EQ(SoundSteps(kThrowSound, since), std::vector<int64_t>{5});
    const std::vector<int> darts = MadeSince(object::o_blt_p02, since);
    ASSERT_EQ(darts.size(), 1u);
    const int d = darts[0];
    // The creation record gives the frame in which the dart was made, which its present state
    // doesn't show; it must be the same step as the sound.
    for (const InstanceRecord& r : game.Created()) {
        if (r.id == d) {
            EXPECT_EQ(r.frame - since, 5);
        }
    }
    // The dart has been flying for several steps by now, so its place of creation is read from
    // xstart and ystart. Facing left and standing, that is 200 - 16 = 184 and 200 - 21 = 179.
    EXPECT_NEAR(Num(d, "xstart"), 200 + c.facing * c.dx, kTol);
    EXPECT_NEAR(Num(d, "ystart"), 200 + c.dy, kTol);
    EXPECT_EQ(Num(d, "image_xscale"), c.facing);
    EXPECT_EQ(Num(d, "xd"), c.facing);
    EXPECT_EQ(Num(d, "n"), 0);
    EXPECT_NEAR(Num(d, "direction"), c.facing > 0 ? 0 : 180, kTol);
    EXPECT_EQ(GlobalAt(game::vice_num, 0), 2);
    // Two are left in the stock, so the kind must stay selected.
    EXPECT_EQ(GlobalAt(game::vice, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Postures, CastByControl,
                         ::testing::Values(CastCase{"standing_right", object::o_boy, 1, false, "cast", "stand", 16, -21},
                                           CastCase{"standing_left", object::o_boy, -1, false, "cast", "stand", 16, -21},
                                           CastCase{"squatting_right", object::o_boy, 1, true, "scast", "squat", 16, -13},
                                           CastCase{"squatting_left", object::o_boy, -1, true, "scast", "squat", 16, -13},
                                           CastCase{"girl_standing_left", object::o_girl, -1, false, "cast", "stand", 16, -21},
                                           CastCase{"girl_squatting_right", object::o_girl, 1, true, "scast", "squat", 16, -13}),
                         [](const auto& info) { return std::string(info.param.name); });

// The character moves between the press and the throw, so the expected point can't be worked out
// from the start position. It is sampled at the end of step 7, the step of the throw, and the
// offset is applied to that.
TEST_F(Throw, InTheAirTheThrowComesFromTheBodyWhereItIsThen) {
    const int boy = Standing(-1);
    Hold(0, 0, 5);
    const int64_t since = game.Frame();
    double bx = 0, by = 0;
    std::vector<std::string> states;
    // Jump in step 1, cast in step 3: "acast" from step 3, the throw in its
    // 5th step (7), the rest state in its 10th (12).
    Steps(
        12,
        [&](int step) {
            Keys k;
            k.jump = step <= 2;
            k.cast = step == 3;
            return k;
        },
        [&](int step) {
            states.push_back(Text(boy, "anim"));
            if (step == 7) {
                bx = Num(boy, "x");
                by = Num(boy, "y");
            }
        });
    EXPECT_EQ(states[2], "acast");
    // Index 10 is step 11, the ninth step of the cast; index 11 is the tenth, where the rest state
    // takes over.
    EXPECT_EQ(states[10], "acast");
    EXPECT_EQ(states[11], "jump");
    EXPECT_EQ(SoundSteps(kThrowSound, since), std::vector<int64_t>{7});
    const std::vector<int> darts = MadeSince(object::o_blt_p02, since);
    ASSERT_EQ(darts.size(), 1u);
    EXPECT_LT(by, 200) << "thrown in the air";
    EXPECT_NEAR(Num(darts[0], "xstart"), bx - 16, kTol);
    EXPECT_NEAR(Num(darts[0], "ystart"), by - 21, kTol);
    EXPECT_EQ(Num(darts[0], "image_xscale"), -1);
}

// ---- every cast state's throw offset ----

struct OffsetCase {
    const char* name;
    // A pointer, so the variable is read when the test runs and not when the table of cases is
    // built.
    const twl::Variable* update;
    double dx, dy;
};

class CastOffset : public Throw, public ::testing::WithParamInterface<OffsetCase> {};

// Calls the state's update directly instead of pressing keys, so postures that are awkward to
// reach by control can be checked too. Player 1 is used, which also shows that the stock and the
// dart's n follow the player's index.
TEST_P(CastOffset, TheSecondFrameThrowsFromTheStatesOffset) {
    const OffsetCase& c = GetParam();
    for (const int facing : {1, -1}) {
        const int boy = Boy(150, 120, 1, facing);
        Hold(1, 0, 4);
        const int64_t since = game.Frame();
        RunOn(boy, [&] {
            twl::me[*c.update](1);
        });
        // A step passes before the checks, which is why they read the dart's starting point. For
        // ccast facing left that is 150 - 15 = 135 and 120 - 22 = 98.
        Steps(1, {}, {});
        const std::vector<int> darts = MadeSince(object::o_blt_p02, since);
        ASSERT_EQ(darts.size(), 1u) << c.name;
        EXPECT_NEAR(Num(darts[0], "xstart"), 150 + facing * c.dx, kTol) << c.name;
        EXPECT_NEAR(Num(darts[0], "ystart"), 120 + c.dy, kTol) << c.name;
        EXPECT_EQ(Num(darts[0], "n"), 1);
        EXPECT_EQ(GlobalAt(game::vice_num, 1), 3);
        // instance_destroy acts on the current instance, hence RunOn. Both objects go so that the
        // pass for the other facing starts without them.
        RunOn(darts[0], [] { game::instance_destroy(); });
        RunOn(boy, [] { game::instance_destroy(); });
    }
}

INSTANTIATE_TEST_SUITE_P(States, CastOffset,
                         ::testing::Values(OffsetCase{"cast", &game::cast_update, 16, -21},
                                           OffsetCase{"scast", &game::scast_update, 16, -13},
                                           OffsetCase{"acast", &game::acast_update, 16, -21},
                                           OffsetCase{"hcast", &game::hcast_update, 16, -12},
                                           OffsetCase{"ccast", &game::ccast_update, 15, -22},
                                           OffsetCase{"fcast", &game::fcast_update, 16, -12}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- kinds and stock ----

struct FanCase {
    const char* name;
    int facing;
    // Absolute directions in degrees, in the order in which the darts are listed by MadeSince.
    double dirs[5];
};

class Fan : public Throw, public ::testing::WithParamInterface<FanCase> {};

TEST_P(Fan, KindOneThrowsFiveDartsTwentyDegreesApartForOne) {
    const FanCase& c = GetParam();
    Standing(c.facing);
    Hold(0, 1, 15);
    const int64_t since = game.Frame();
    Steps(5, [](int step) {
        Keys k;
        k.cast = step == 1;
        return k;
    });
    const std::vector<int> darts = MadeSince(object::o_blt_p03, since);
    ASSERT_EQ(darts.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // Both sides are normalised, so a dart that reports 320 matches the -40 in the table.
        EXPECT_NEAR(Deg(Num(darts[i], "direction")), Deg(c.dirs[i]), kTol) << "dart " << i;
        EXPECT_EQ(Num(darts[i], "image_xscale"), c.facing);
        EXPECT_EQ(Num(darts[i], "xd"), c.facing);
        // All five darts start from one point, the same one as a single standing dart; only their
        // directions differ.
        EXPECT_NEAR(Num(darts[i], "xstart"), 200 + 16 * c.facing, kTol);
        EXPECT_NEAR(Num(darts[i], "ystart"), 179, kTol);
    }
    EXPECT_TRUE(MadeSince(object::o_blt_p02, since).empty());
    // The whole fan costs one: 15 becomes 14, not 10.
    EXPECT_EQ(GlobalAt(game::vice_num, 0), 14);
    EXPECT_EQ(SoundSteps(kThrowSound, since), std::vector<int64_t>{5});
}

// The left fan is the right one turned by 180 degrees, not its mirror image: the first dart goes
// from -40 to 140, where mirroring would give 220. The order matters because darts are compared by
// index.
INSTANTIATE_TEST_SUITE_P(Facings, Fan,
                         ::testing::Values(FanCase{"right", 1, {-40, -20, 0, 20, 40}},
                                           FanCase{"left", -1, {140, 160, 180, 200, 220}}),
                         [](const auto& info) { return std::string(info.param.name); });

// With a count of one the fan is still complete; the stock doesn't limit the number of darts.
// Reaching zero then also resets the kind to -1.
TEST_F(Throw, TheLastThrowLeavesNoSubWeaponAndTheNextPressDoesNothing) {
    const int boy = Standing();
    Hold(0, 1, 1);
    const int64_t since = game.Frame();
    Steps(10, [](int step) {
        Keys k;
        k.cast = step == 1;
        return k;
    });
    EXPECT_EQ(MadeSince(object::o_blt_p03, since).size(), 5u);
    EXPECT_EQ(GlobalAt(game::vice_num, 0), 0);
    EXPECT_EQ(GlobalAt(game::vice, 0), -1);
    // The second press has to come from rest, otherwise a cast still running could be the reason
    // why nothing happens.
    ASSERT_EQ(Text(boy, "anim"), "stand");
    const int64_t again = game.Frame();
    Steps(10, [](int step) {
        Keys k;
        k.cast = step == 1;
        return k;
    });
    EXPECT_EQ(Text(boy, "anim"), "stand");
    EXPECT_TRUE(SoundSteps(kThrowSound, again).empty());
    EXPECT_EQ(MadeSince(object::o_blt_p03, again).size(), 0u);
}

// The count alone decides whether a cast starts: with kind -1 and a stock of 2 the sound still
// plays and the count drops to 1. So in the test above it is the empty stock, not the missing
// kind, that stops the second press.
TEST_F(Throw, AStockWithoutAKindStillCostsOneAndMakesNothing) {
    Standing();
    Hold(0, -1, 2);
    const int64_t since = game.Frame();
    Steps(5, [](int step) {
        Keys k;
        k.cast = step == 1;
        return k;
    });
    EXPECT_EQ(SoundSteps(kThrowSound, since), std::vector<int64_t>{5});
    EXPECT_TRUE(MadeSince(object::o_blt_p02, since).empty());
    EXPECT_TRUE(MadeSince(object::o_blt_p03, since).empty());
    EXPECT_EQ(GlobalAt(game::vice_num, 0), 1);
    EXPECT_EQ(GlobalAt(game::vice, 0), -1);
}

// The two players hold different kinds and counts, so a throw that used the wrong index would show
// up in the object made or in the count left.
TEST_F(Throw, EachPlayerThrowsFromItsOwnStockBoyAndGirl) {
    Floor(kFloor);
    const int p0 = Boy(150, kFloor - 1, 0, 1);
    const int p1 = Boy(250, kFloor - 1, 1, -1, object::o_girl);
    Steps(30);
    ASSERT_EQ(Text(p1, "anim"), "stand");
    Hold(0, 1, 7);
    Hold(1, 0, 3);
    const int64_t since = game.Frame();
    Steps(5, [](int step) {
        // The returned keys drive player 0, who stays idle; player 1 is driven through g_keys. Its
        // entry is cleared each step so that the press lasts for step 1 only.
        g_keys[1] = Keys{};
        g_keys[1].cast = step == 1;
        return Keys{};
    });
    EXPECT_EQ(Text(p0, "anim"), "stand");
    const std::vector<int> darts = MadeSince(object::o_blt_p02, since);
    ASSERT_EQ(darts.size(), 1u);
    EXPECT_EQ(Num(darts[0], "n"), 1);
    EXPECT_NEAR(Num(darts[0], "xstart"), 250 - 16, kTol);
    EXPECT_EQ(GlobalAt(game::vice_num, 1), 2);
    EXPECT_EQ(GlobalAt(game::vice_num, 0), 7);
    EXPECT_EQ(GlobalAt(game::vice, 0), 1);
}

// The stock is charged at the throw in step 5, not at the press. A hit in step 4 therefore leaves
// the count at 3, with no sound and no dart.
TEST_F(Throw, ACastCutShortBeforeItsSecondFrameThrowsNothingAndCostsNothing) {
    const int boy = Standing();
    Hold(0, 0, 3);
    const int64_t since = game.Frame();
    std::vector<std::string> states;
    int shot = -1;
    Steps(
        8,
        [](int step) {
            Keys k;
            k.cast = step == 1;
            return k;
        },
        [&](int step) {
            states.push_back(Text(boy, "anim"));
            // An enemy shot on the character after its third step.
            if (step == 3) {
                // Made after step 3 has run, right at the character's position, so it takes effect
                // in step 4, one step before the throw would come.
                shot = Make(object::o_bullet_e, 200, 199);
                Set(shot, "sprite_index", zandorin::sprite::spr_mask_47);
                Set(shot, "ap", 1);
                Set(shot, "xd", -1);
            }
        });
    ASSERT_EQ(states[0], "cast");
    // Shows that the cast was still running up to the shot, so its end in the next step is due to
    // the hit.
    ASSERT_EQ(states[2], "cast");
    EXPECT_NE(states[3], "cast") << "the hit ends the cast";
    EXPECT_TRUE(SoundSteps(kThrowSound, since).empty());
    EXPECT_TRUE(MadeSince(object::o_blt_p02, since).empty());
    EXPECT_EQ(GlobalAt(game::vice_num, 0), 3);
    EXPECT_EQ(GlobalAt(game::vice, 0), 0);
}

struct OtherKindCase {
    const char* name;
    int kind;
    int object;
};

class OtherKind : public Throw, public ::testing::WithParamInterface<OtherKindCase> {};

// These kinds share the timing, sound, offset and price of the darts; what differs is the object
// made. The kind stays selected because three are left.
TEST_P(OtherKind, KindsTwoAndThreeMakeOneOfTheirObjectForOne) {
    const OtherKindCase& c = GetParam();
    Standing(-1);
    Hold(0, c.kind, 4);
    const int64_t since = game.Frame();
    Steps(5, [](int step) {
        Keys k;
        k.cast = step == 1;
        return k;
    });
    const std::vector<int> made = MadeSince(c.object, since);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NEAR(Num(made[0], "xstart"), 200 - 16, kTol);
    EXPECT_NEAR(Num(made[0], "ystart"), 179, kTol);
    EXPECT_EQ(GlobalAt(game::vice_num, 0), 3);
    EXPECT_EQ(GlobalAt(game::vice, 0), c.kind);
    EXPECT_EQ(SoundSteps(kThrowSound, since), std::vector<int64_t>{5});
}

INSTANTIATE_TEST_SUITE_P(Kinds, OtherKind,
                         ::testing::Values(OtherKindCase{"homing_dart", 2, object::o_blt_p06},
                                           OtherKindCase{"bomb", 3, object::o_blt_p07}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- thrown darts in the room ----

TEST_F(Throw, AThrownDartBreaksOnTheFirstWallWithASpark) {
    Standing(1);
    Hold(0, 0, 2);
    Wall(260, 172);  // in the dart's row, 44 pixels ahead of where it appears
    const int64_t since = game.Frame();
    // Long enough for the whole flight: thrown in step 5, the dart covers the 40 pixels from 216
    // to 256 in eight steps and breaks in step 12.
    Steps(30, [](int step) {
        Keys k;
        k.cast = step == 1;
        return k;
    });
    const std::vector<int> darts = MadeSince(object::o_blt_p02, since);
    ASSERT_EQ(darts.size(), 1u);
    EXPECT_FALSE(Alive(darts[0]));
    const std::vector<int> sparks = MadeSince(object::o_eft03, since);
    ASSERT_EQ(sparks.size(), 1u);
    // Made at 216, 5 a step (the step it appears included): its box (x + 5)
    // reaches the wall's left edge 260 at 256.
    EXPECT_NEAR(Num(sparks[0], "x"), 256, kTol);
    // The height is still that of the throw, 200 - 21, as the dart flies level.
    EXPECT_NEAR(Num(sparks[0], "y"), 179, kTol);
}

// The wall stands where it stops a single dart in the test above, and the fan's middle dart flies
// along the same row.
TEST_F(Throw, AFanFliesThroughWallsUntilItLeavesTheView) {
    Standing(1);
    Hold(0, 1, 2);
    Wall(260, 172);
    const int64_t since = game.Frame();
    Steps(5, [](int step) {
        Keys k;
        k.cast = step == 1;
        return k;
    });
    // The ids are collected right after the throw and kept, so the same five darts can be followed
    // through both later checks.
    const std::vector<int> darts = MadeSince(object::o_blt_p03, since);
    ASSERT_EQ(darts.size(), 5u);
    Steps(10);
    for (int d : darts) EXPECT_TRUE(Alive(d));
    // No spark means that none of the darts broke on the wall in these ten steps.
    EXPECT_TRUE(MadeSince(object::o_eft03, since).empty());
    Steps(30);
    for (int d : darts) EXPECT_FALSE(Alive(d)) << "every fan dart has left the 400 x 240 view";
}

}  // namespace
}  // namespace SubWeapon_test
}  // namespace movetest
