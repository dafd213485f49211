// The player projectiles on their own: the values every object carries for
// what it strikes, straight flight and lifetimes, walls, the view's edge, the
// strike answers against enemies that take or block the hit, skill-point
// credit, the skill blade's sweep, and the hook head's drawing.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/players/ShotFixture.h"

namespace movetest {
namespace Projectiles_test {
namespace {

namespace object = zandorin::object;
// Absolute slack for positions, speeds and angles, which come out of repeated additions or of cos
// and sin. Hit points, flags and counts are compared exactly.
constexpr double kTol = 1e-3;
// Several tests expect a count of 0 for this object: when a life runs out, the view is left, a
// wall is pierced or an enemy blocks the hit.
constexpr int kSpark = object::o_eft03;

// ---- values ----

struct ValuesCase {
    const char* name;
    int object;
    double ap, delay, sp, hitSfx, imageSpeed, speed;
};

// Reads a new instance before any init call, so the values are those Create alone has set. The
// "parent" row holds the defaults, and a child's row differs from it just where the child sets its
// own value.
class ShotValues : public ShotTest, public ::testing::WithParamInterface<ValuesCase> {};

TEST_P(ShotValues, CreateSetsTheParentsValuesThenItsOwn) {
    const ValuesCase& c = GetParam();
    const int s = Make(c.object, 200, 120);
    EXPECT_EQ(Num(s, "depth"), 3);
    EXPECT_EQ(Num(s, "ap"), c.ap);
    EXPECT_EQ(Num(s, "delay"), c.delay);
    EXPECT_EQ(Num(s, "sp"), c.sp);
    EXPECT_EQ(Num(s, "hit_sfx"), c.hitSfx);
    EXPECT_NEAR(Num(s, "image_speed"), c.imageSpeed, kTol);
    EXPECT_NEAR(Num(s, "speed"), c.speed, kTol);
}

// The skill blade has sp 0, which is why its kills give no credit in KillCredit below. Its speed
// is also 0 here, although it travels 20 pixels a step once it is under way.
INSTANTIATE_TEST_SUITE_P(Shots, ShotValues,
                         ::testing::Values(ValuesCase{"parent", object::o_bullet_p, 1, 0, 1, 3, 0, 0},
                                           ValuesCase{"hook", object::o_blt_p00, 1, 10, 1, 51, 0, 0},
                                           ValuesCase{"sword_blade", object::o_blt_p01, 1, 4, 1, 3, 0, 9.6},
                                           ValuesCase{"dart", object::o_blt_p02, 1, 8, 1, 3, 0, 5},
                                           ValuesCase{"fan_dart", object::o_blt_p03, 1, 6, 1, 3, 0, 8},
                                           ValuesCase{"second_blade", object::o_blt_p04, 2, 2, 1, 3, 0, 6.5},
                                           ValuesCase{"skill_blade", object::o_blt_p05, 2, 12, 0, 3, 0.3, 0},
                                           ValuesCase{"blast", object::o_blt_p08, 1, 10, 1, 3, 0.6, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- flight and lifetime ----

struct FlightCase {
    const char* name;
    int object;
    double dir;
    double speed;
    // Passed to init as the third argument. The step with this number is the one that removes the
    // projectile.
    int life;  // 0: no timer
};

class ShotFlight : public ShotTest, public ::testing::WithParamInterface<FlightCase> {};

TEST_P(ShotFlight, FliesStraightInItsFacingForItsLife) {
    const FlightCase& c = GetParam();
    const double x0 = 200, y0 = 120;
    const int s = Make(c.object, x0, y0);
    // The dart's init takes two arguments, while the blades need their life as a third.
    if (c.life > 0)
        Init(s, {1, c.dir, static_cast<double>(c.life)});
    else
        Init(s, {1, c.dir});
    EXPECT_EQ(Num(s, "n"), 1);
    EXPECT_EQ(Num(s, "xd"), c.dir);
    EXPECT_EQ(Num(s, "image_xscale"), c.dir);
    EXPECT_NEAR(Num(s, "direction"), c.dir > 0 ? 0 : 180, kTol);
    // One step short of its life the blade must still exist. With a life of 6 it flies 5 steps of
    // 9.6, from 200 to 248, and is gone in the sixth. A dart has no such end, so 8 steps are
    // enough to measure its speed: 200 to 240, well inside the view.
    const int flown = c.life > 0 ? c.life - 1 : 8;
    Steps(flown);
    ASSERT_TRUE(Alive(s));
    EXPECT_NEAR(Num(s, "x"), x0 + c.dir * c.speed * flown, kTol);
    EXPECT_NEAR(Num(s, "y"), y0, kTol);
    if (c.life > 0) {
        Steps(1);
        EXPECT_FALSE(Alive(s)) << "still there after its life of " << c.life;
    }
    // Running out of life is a silent end, unlike breaking on a wall.
    EXPECT_EQ(Count(kSpark), 0);
}

// Lives of 3, 6 and 9 are the ones a swing gives its blade at levels 1, 2 and 3.
INSTANTIATE_TEST_SUITE_P(Shots, ShotFlight,
                         ::testing::Values(FlightCase{"sword_blade_right", object::o_blt_p01, 1, 9.6, 6},
                                           FlightCase{"sword_blade_left", object::o_blt_p01, -1, 9.6, 9},
                                           FlightCase{"second_blade_right", object::o_blt_p04, 1, 6.5, 3},
                                           FlightCase{"second_blade_left", object::o_blt_p04, -1, 6.5, 6},
                                           FlightCase{"dart_right", object::o_blt_p02, 1, 5, 0},
                                           FlightCase{"dart_left", object::o_blt_p02, -1, 5, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShotTest, TheDartTurnsTwentyDegreesAStepAgainstItsFacingAndIsDrawnSo) {
    for (const double dir : {1.0, -1.0}) {
        const int d = Make(object::o_blt_p02, 200, 120);
        Init(d, {0, dir});
        const int64_t before = game.Frame();
        Steps(3);
        // Three steps of 20 degrees, with the sign opposite to the facing: -60 when flying right,
        // 60 when flying left.
        EXPECT_NEAR(Num(d, "ang"), -dir * 60, kTol);
        // The turn is kept in `ang` and used for drawing. A turned image_angle would turn the
        // collision box with it and change where the dart strikes.
        EXPECT_EQ(Num(d, "image_angle"), 0) << "the mask is not turned";
        // Without this flag the test would pass when no record of the dart's sprite exists,
        // because the loop would then check nothing.
        bool drawn = false;
        for (const DrawRecord& r : game.DrawsInFrame(before + 3)) {
            if (r.sprite != 217) continue;
            drawn = true;
            EXPECT_NEAR(r.angle, -dir * 60, kTol);
            EXPECT_EQ(r.xscale, dir);
            EXPECT_EQ(r.frame, before + 3);
        }
        EXPECT_TRUE(drawn);
        // The next pass looks for the same sprite. A dart left over from this pass would be drawn
        // as well, at 120 degrees by then, and fail the angle check.
        RunOn(d, [] { game::instance_destroy(); });
    }
}

TEST_F(ShotTest, TheFanDartKeepsItsGivenDirectionUnturned) {
    const int d = Make(object::o_blt_p03, 200, 120);
    // For the fan dart the third argument is a direction in degrees, not a life. The facing of -1
    // shows in the scale but does not alter the direction.
    Init(d, {0, -1, 200});
    EXPECT_NEAR(Num(d, "direction"), 200, kTol);
    EXPECT_EQ(Num(d, "image_xscale"), -1);
    Steps(4);
    const double rad = 200 * M_PI / 180;
    EXPECT_NEAR(Num(d, "x"), 200 + 4 * 8 * std::cos(rad), 1e-2);
    // Directions run counterclockwise while y grows downward, so the sine is subtracted. At 200
    // degrees, 4 steps of 8 lead to about x 169.93 and y 130.94, which is left and down.
    EXPECT_NEAR(Num(d, "y"), 120 - 4 * 8 * std::sin(rad), 1e-2);
    EXPECT_EQ(Num(d, "image_angle"), 0);
}

TEST_F(ShotTest, TheBlastIsGoneWhenItsAnimationHasRunOnce) {
    const int b = Make(object::o_blt_p08, 200, 120);
    Init(b, {1, -1});
    EXPECT_EQ(Num(b, "n"), 1);
    EXPECT_EQ(Num(b, "xd"), -1);
    // Its placeholder sprite has 4 frames at 0.6 a step: past the last
    // frame in the 7th step (7 x 0.6 = 4.2).
    Steps(6);
    // Six steps bring the animation to 3.6, still short of its 4 frames.
    EXPECT_TRUE(Alive(b));
    Steps(1);
    EXPECT_FALSE(Alive(b));
}

// ---- the view's edge ----

struct EdgeCase {
    const char* name;
    int object;
    bool survives;
};

// A single step outside the view decides the outcome, so whatever else could end a projectile has
// to be kept out of that step.
class ShotEdge : public ShotTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(ShotEdge, OutsideTheViewOnlyTheHookAndTheSkillBladeStay) {
    const EdgeCase& c = GetParam();
    // Far above the view, so that a step of any speed keeps it outside.
    const int s = Make(c.object, 200, -300);
    // The hook is not started through init here. Its owner and its length are set by hand, with
    // the stage as owner because it can carry a miss_time.
    if (c.object == object::o_blt_p00) {
        Set(stage, "miss_time", 0);
        Set(s, "owner", stage);
        Set(s, "dis", 0);
    } else if (c.object == object::o_blt_p03) {
        Init(s, {0, 1, 0});
    } else if (c.object == object::o_blt_p01 || c.object == object::o_blt_p04) {
        // A life of 50 makes sure that the missing blade was removed by the view's edge and not by
        // its timer.
        Init(s, {0, 1, 50});
    } else {
        Init(s, {0, 1});
    }
    Steps(1);
    EXPECT_EQ(Alive(s), c.survives);
    EXPECT_EQ(Count(kSpark), 0) << "leaving the view makes nothing";
}

INSTANTIATE_TEST_SUITE_P(Shots, ShotEdge,
                         ::testing::Values(EdgeCase{"hook", object::o_blt_p00, true},
                                           EdgeCase{"sword_blade", object::o_blt_p01, false},
                                           EdgeCase{"dart", object::o_blt_p02, false},
                                           EdgeCase{"fan_dart", object::o_blt_p03, false},
                                           EdgeCase{"second_blade", object::o_blt_p04, false},
                                           EdgeCase{"skill_blade", object::o_blt_p05, true},
                                           EdgeCase{"blast", object::o_blt_p08, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- walls ----

TEST_F(ShotTest, TheDartBreaksOnTheFirstWallWithASparkWhereItWas) {
    // Covers x 120 to 135 and y 100 to 115, so a dart flying level at y 108 runs into its left
    // side.
    Wall(120, 100);  // 16 x 16 from (120, 100)
    const int d = Make(object::o_blt_p02, 100, 108);
    Init(d, {0, 1});
    const int64_t since = game.Frame();
    // More steps than needed; the spark's position tells in which one the dart broke. After two
    // steps the box ends at 110 + 6 = 116, short of the wall, and after three at 121, inside it.
    Steps(6);
    ASSERT_FALSE(Alive(d));
    const std::vector<int> sparks = MadeSince(kSpark, since);
    ASSERT_EQ(sparks.size(), 1u);
    // It broke in the step its box (6 pixels either side of x) first reached
    // the wall: x 115 after three steps of 5.
    const int spark = sparks[0];
    EXPECT_NEAR(Num(spark, "x"), 115, kTol);
    EXPECT_NEAR(Num(spark, "y"), 108, kTol);
}

struct PierceCase {
    const char* name;
    int object;
    // Arguments for init, two or three of them. The third is a life for the blades and a direction
    // for the fan dart.
    std::vector<double> init;
    double speed;
};

class WallPierce : public ShotTest, public ::testing::WithParamInterface<PierceCase> {};

TEST_P(WallPierce, FliesThroughWalls) {
    const PierceCase& c = GetParam();
    Wall(120, 100);
    // With the first block this makes a wall from x 120 to 151, wide enough that none of the shots
    // has left it when the test looks.
    Wall(136, 100);
    const int s = Make(c.object, 100, 108);
    // Init takes an initializer list, which cannot be built from a vector, so the elements are
    // written out for either size.
    if (c.init.size() == 3)
        Init(s, {c.init[0], c.init[1], c.init[2]});
    else
        Init(s, {c.init[0], c.init[1]});
    Steps(5);
    ASSERT_TRUE(Alive(s));
    // After five steps the sword blade is at 148, the fan dart at 140 and the second blade at
    // 132.5. All three are inside the wall, having met it without breaking or slowing down.
    EXPECT_NEAR(Num(s, "x"), 100 + 5 * c.speed, kTol);
    EXPECT_EQ(Count(kSpark), 0);
}

INSTANTIATE_TEST_SUITE_P(Shots, WallPierce,
                         ::testing::Values(PierceCase{"sword_blade", object::o_blt_p01, {0, 1, 9}, 9.6},
                                           PierceCase{"second_blade", object::o_blt_p04, {0, 1, 9}, 6.5},
                                           PierceCase{"fan_dart", object::o_blt_p03, {0, 1, 0}, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- strikes ----

struct StrikeCase {
    const char* name;
    int object;
    bool guard;
    bool survives;  // the projectile after the strike
    int sparks;
    double hpAfter;  // of an enemy with 5
    double speed;    // it moves once before the collisions of the step
};

// Each row is one strike on a fresh enemy. A counted hit costs the enemy the projectile's ap and
// leaves a spark; a blocked one does neither. Whether the projectile goes on depends on its kind,
// not on the verdict.
class ShotStrike : public ShotTest, public ::testing::WithParamInterface<StrikeCase> {};

TEST_P(ShotStrike, AnswersTheEnemysVerdict) {
    const StrikeCase& c = GetParam();
    const int e = Enemy(200, 121, 5, c.guard);  // box 194..205 x 100..120
    // Made on the enemy, flying away slowly enough to stay on it for a step.
    const int s = Make(c.object, 200, 110);
    // Same first two values for all, but the third differs: direction 0 for the fan dart, none for
    // the dart, and for the blades a life of 20 that cannot run out in this step.
    if (c.object == object::o_blt_p03)
        Init(s, {0, 1, 0});
    else if (c.object == object::o_blt_p02)
        Init(s, {0, 1});
    else
        Init(s, {0, 1, 20});
    Steps(1);
    EXPECT_EQ(Alive(s), c.survives);
    EXPECT_EQ(Count(kSpark), c.sparks);
    EXPECT_EQ(Num(e, "hp"), c.hpAfter);
    // Blocked rows leave no spark, so taking the first instance without this test would read past
    // an empty list.
    if (c.sparks == 1) {
        const int spark = game.InstancesOf(kSpark)[0];
        // The projectile moves first and collides afterwards, so the sword blade's spark lies at
        // 209.6 and not at 200.
        EXPECT_NEAR(Num(spark, "x"), 200 + c.speed, kTol) << "the spark is made where the projectile is";
        EXPECT_NEAR(Num(spark, "y"), 110, kTol);
    }
}

// The second blade takes the enemy from 5 to 3 because its ap is 2; the other kinds take 1. The
// dart is used up by a blocked hit too, while the fan dart and the blades fly on either way.
INSTANTIATE_TEST_SUITE_P(Shots, ShotStrike,
                         ::testing::Values(StrikeCase{"dart_counted", object::o_blt_p02, false, false, 1, 4, 5},
                                           StrikeCase{"dart_blocked", object::o_blt_p02, true, false, 0, 5, 5},
                                           StrikeCase{"fan_dart_counted", object::o_blt_p03, false, true, 1, 4, 8},
                                           StrikeCase{"fan_dart_blocked", object::o_blt_p03, true, true, 0, 5, 8},
                                           StrikeCase{"sword_blade_counted", object::o_blt_p01, false, true, 1, 4, 9.6},
                                           StrikeCase{"sword_blade_blocked", object::o_blt_p01, true, true, 0, 5, 9.6},
                                           StrikeCase{"second_blade_counted", object::o_blt_p04, false, true, 1, 3, 6.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShotTest, APiercingDartStrikesTheSameEnemyAgainOnlyAfterItsFourteenSteps) {
    const int e = Enemy(200, 121, 10);
    // A fan dart parked on the enemy: straight up is slow enough to stay on
    // it when its speed is lowered to nothing.
    const int s = Make(object::o_blt_p03, 200, 110);
    Init(s, {0, 1, 90});
    Set(s, "speed", 0);
    // The first strike falls in step 1. The next 13 steps, 2 to 14, must leave the enemy at 9, and
    // step 15, which is 14 after the first strike, takes the second point.
    Steps(1);
    EXPECT_EQ(Num(e, "hp"), 9);
    Steps(13);
    EXPECT_EQ(Num(e, "hp"), 9) << "struck again inside the enemy's 14 protected steps";
    Steps(1);
    EXPECT_EQ(Num(e, "hp"), 8);
}

struct CreditCase {
    const char* name;
    int object;
    double x;  // made here, so that its first move lands it on the enemy
    std::vector<double> init;
    double credit;
};

// The owner is player 1 rather than player 0, so that a credit paid into the first slot by mistake
// would show.
class KillCredit : public ShotTest, public ::testing::WithParamInterface<CreditCase> {};

TEST_P(KillCredit, AKillCreditsTheOwnerUnlessTheProjectileGivesNoPoints) {
    const CreditCase& c = GetParam();
    // One hit point, so that any of these projectiles kills with its first strike.
    const int e = Enemy(200, 121, 1);
    Set(e, "sp", 1);
    // A start of 3 tells adding a point from setting the count to 1.
    SetGlobalAt(game::sp, 1, 3);
    const int s = Make(c.object, c.x, 110);
    if (c.init.size() == 3)
        Init(s, {c.init[0], c.init[1], c.init[2]});
    else
        Init(s, {c.init[0], c.init[1]});
    Steps(1);
    EXPECT_FALSE(Alive(e));
    EXPECT_EQ(GlobalAt(game::sp, 1), 3 + c.credit);
    EXPECT_EQ(GlobalAt(game::sp, 0), 0);
}

// The first move takes the sword blade to 201.6, the dart to 200 and the skill blade to 205, all
// on the enemy. The skill blade's row expects no credit although the enemy is worth a point.
INSTANTIATE_TEST_SUITE_P(Shots, KillCredit,
                         ::testing::Values(CreditCase{"sword_blade", object::o_blt_p01, 192, {1, 1, 9}, 1},
                                           CreditCase{"dart", object::o_blt_p02, 195, {1, 1}, 1},
                                           CreditCase{"skill_blade", object::o_blt_p05, 185, {1, 1}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- blades from the player's swing ----

struct SwingCase {
    const char* name;
    int weapon, level, facing;
    int object;
    // Only dx is mirrored for the left facing: the second sword held to the left starts its blade
    // at 200 - 18 = 182, still 15 above the feet.
    double dx, dy;  // the blade's start from the feet, for the right facing
    double speed;
    int life;
    // Counted from the step in which attack is pressed, which is step 1.
    int strikeStep;
};

class SwingBlade : public ShotTest, public ::testing::WithParamInterface<SwingCase> {};

TEST_P(SwingBlade, AboveLevelZeroTheSwingSendsABladeForTheLevelsLife) {
    const SwingCase& c = GetParam();
    Floor(201);
    const int boy = Boy(200, 200, 0, c.facing);
    // Gives the character time to settle. The strike step is counted from a swing that begins out
    // of "stand", so the state is asserted before the weapon and level are set.
    Steps(30);
    ASSERT_EQ(Text(boy, "anim"), "stand");
    SetGlobalAt(game::wpn, 0, c.weapon);
    SetGlobalAt(game::lv, 0, c.level);
    const int64_t since = game.Frame();
    Steps(c.strikeStep, [](int step) {
        Keys k;
        // Attack is down for one step only, so that a held key cannot start a second swing and a
        // second blade.
        k.attack = step == 1;
        return k;
    });
    const std::vector<int> blades = MadeSince(c.object, since);
    ASSERT_EQ(blades.size(), 1u);
    const int b = blades[0];
    const double x0 = 200 + c.facing * c.dx;
    // The blade has already moved when it is first seen, so its start is read from xstart and
    // ystart instead of x and y.
    EXPECT_NEAR(Num(b, "xstart"), x0, kTol);
    EXPECT_NEAR(Num(b, "ystart"), 200 + c.dy, kTol);
    EXPECT_EQ(Num(b, "image_xscale"), c.facing);
    EXPECT_EQ(Num(b, "n"), 0);
    // It moved in the step it was made: life moves in all.
    Steps(c.life - 1);
    ASSERT_TRUE(Alive(b));
    // This also pins the step of the blade's making. At level 1 the sword blade must have gone 3 x
    // 9.6 = 28.8, from 215 to 243.8; made a step earlier it would already be gone, a step later it
    // would be 9.6 behind.
    EXPECT_NEAR(Num(b, "x"), x0 + c.facing * c.speed * c.life, kTol);
    Steps(1);
    EXPECT_FALSE(Alive(b));
}

// The life is three steps per level for both weapons, while the strike step depends on the weapon:
// 6 for weapon 0 and 12 for weapon 2.
INSTANTIATE_TEST_SUITE_P(
    Shots, SwingBlade,
    ::testing::Values(SwingCase{"sword_level1", 0, 1, 1, object::o_blt_p01, 15, -20, 9.6, 3, 6},
                      SwingCase{"sword_level2_left", 0, 2, -1, object::o_blt_p01, 15, -20, 9.6, 6, 6},
                      SwingCase{"sword_level3", 0, 3, 1, object::o_blt_p01, 15, -20, 9.6, 9, 6},
                      SwingCase{"second_sword_level1_left", 2, 1, -1, object::o_blt_p04, 18, -15, 6.5, 3, 12},
                      SwingCase{"second_sword_level3", 2, 3, 1, object::o_blt_p04, 18, -15, 6.5, 9, 12}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the skill blade ----

TEST_F(ShotTest, TheSkillBladeTurnsExactlyAtTheViewsEdges) {
    const int r = Make(object::o_blt_p05, 350, 0);
    Init(r, {0, 1});
    // The scale holds the size of 1.5 and, in its sign, the facing. The xd checked below holds the
    // facing alone, as 1 or -1.
    EXPECT_NEAR(Num(r, "image_xscale"), 1.5, kTol);
    const int l = Make(object::o_blt_p05, 30, 0);
    Init(l, {0, -1});
    EXPECT_NEAR(Num(l, "image_xscale"), -1.5, kTol);
    // Right: 370, 390, then 410 would pass 400: it stops on 400 and turns.
    const double right[] = {370, 390, 400, 380};
    // The sign changes in the very step that stops on the edge, and the first move the other way
    // follows one step later.
    const double rightScale[] = {1.5, 1.5, -1.5, -1.5};
    // Left: 10, then -10 would pass 0: it stops on 0 and turns.
    const double left[] = {10, 0, 20, 40};
    const double leftScale[] = {-1.5, 1.5, 1.5, 1.5};
    for (int i = 0; i < 4; ++i) {
        Steps(1);
        EXPECT_NEAR(Num(r, "x"), right[i], kTol) << "step " << i + 1;
        EXPECT_NEAR(Num(r, "image_xscale"), rightScale[i], kTol) << "step " << i + 1;
        EXPECT_EQ(Num(r, "xd"), rightScale[i] > 0 ? 1 : -1);
        EXPECT_NEAR(Num(l, "x"), left[i], kTol) << "step " << i + 1;
        EXPECT_NEAR(Num(l, "image_xscale"), leftScale[i], kTol) << "step " << i + 1;
        EXPECT_EQ(Num(l, "xd"), leftScale[i] > 0 ? 1 : -1);
    }
}

TEST_F(ShotTest, TheSkillBladeRidesAlongWithTheView) {
    const int b = Make(object::o_blt_p05, 100, 10);
    Init(b, {0, 1});
    Steps(1);
    EXPECT_NEAR(Num(b, "x"), 120, kTol);
    // The view moves 3 right and 2 down before the next step.
    RunOn(stage, [] { twl::Call(twl_Script_cam_set_pos, 3, 2); });
    Steps(1);
    // Its own 20 plus the view's 3 make 143, and y goes from 10 to 12 with the view. Once the view
    // rests, the blade is back to 20 a step.
    EXPECT_NEAR(Num(b, "x"), 143, kTol);
    EXPECT_NEAR(Num(b, "y"), 12, kTol);
    Steps(1);
    EXPECT_NEAR(Num(b, "x"), 163, kTol) << "carried once, not again";
    EXPECT_NEAR(Num(b, "y"), 12, kTol);
}

// ---- the hook head ----

TEST_F(ShotTest, TheHookHeadDrawsALinkEveryTwoPixelsBackAlongItsAngle) {
    // The owner is any instance with a miss_time; the stage object here.
    Set(stage, "miss_time", 0);
    struct Case {
        double dis, angle;
        int links;
    };
    // The number of links is half of `dis`, rounded down: 1 gives none, 5 gives 2 and 7 gives 3.
    // The angles 0, 90 and 45 check x alone, y alone and both together.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{7, 0, 3}, Case{8, 90, 4}, Case{5, 45, 2}}) {
        const int h = Make(object::o_blt_p00, 150, 100);
        Set(h, "owner", stage);
        Set(h, "dis", c.dis);
        Set(h, "image_angle", c.angle);
        const int64_t before = game.Frame();
        Steps(1);
        std::vector<DrawRecord> heads, links;
        for (const DrawRecord& r : game.DrawsInFrame(before + 1)) {
            // Head and links share one sprite and are told apart by subimage, 0 being the head.
            if (r.sprite != 154) continue;
            (r.subimage == 0 ? heads : links).push_back(r);
        }
        ASSERT_EQ(heads.size(), 1u) << "dis " << c.dis;
        // Has to stop the test on a mismatch, because the loop below indexes the links by the
        // expected count.
        ASSERT_EQ(static_cast<int>(links.size()), c.links) << "dis " << c.dis;
        const double rad = c.angle * M_PI / 180;
        for (int i = 0; i < c.links; ++i) {
            EXPECT_NEAR(links[i].x, 150 - (i + 1) * 2 * std::cos(rad), 1e-3);
            // The links trail behind the head, so the signs are opposite to those of a flight
            // along the angle. At 90 degrees the head points up and its four links lie below it,
            // at y 102, 104, 106 and 108.
            EXPECT_NEAR(links[i].y, 100 + (i + 1) * 2 * std::sin(rad), 1e-3);
            EXPECT_NEAR(links[i].angle, c.angle, kTol);
            EXPECT_EQ(links[i].xscale, 1);
        }
        // A hook left alive would be drawn again in the next case, which expects exactly one head.
        RunOn(h, [] { game::instance_destroy(); });
    }
}

TEST_F(ShotTest, TheHookBlinksWhileItsPlayerIsProtected) {
    const int h = Make(object::o_blt_p00, 150, 100);
    // A length of 4 gives two links, so a visible hook makes three draws: the head and both links.
    // All of them must vanish together.
    Set(h, "owner", stage);
    Set(h, "dis", 4);
    // Steps of this call run with time = Clock() + 1, + 2, ...; protection
    // lasts until time 10.
    Set(stage, "miss_time", 10);
    // The hook is hidden at times 1, 4, 5, 8 and 9. Going on to 14 matters: at 12 and 13 the
    // pattern would hide it again if the blinking did not end with the protection.
    for (int i = 1; i <= 14; ++i) {
        const int64_t before = game.Frame();
        Steps(1);
        const double t = Clock();
        int drawn = 0;
        for (const DrawRecord& r : game.DrawsInFrame(before + 1))
            if (r.sprite == 154) ++drawn;
        const bool hidden = t < 10 && std::fmod(t, 4) < 2;
        EXPECT_EQ(drawn, hidden ? 0 : 3) << "time " << t;
    }
}

}  // namespace
}  // namespace Projectiles_test
}  // namespace movetest
