// The homing dart on the game's own projectile and enemy-parent code: straight
// flight with no enemy in the view, the retargeting every 3 steps with its
// 30-degree turn (the expected turn worked out here from the dart's and the
// target's positions at the alarm), the choice of the nearest touchable
// enemy, the view's edges, the strike answers and the spin.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/players/ShotFixture.h"

namespace movetest {
namespace HomingDart_test {
namespace {

namespace object = zandorin::object;
constexpr double kTol = 1e-3;
constexpr double kSpeed = 6;
constexpr double kTurn = 30;
constexpr int kPeriod = 3;
constexpr double kViewW = 400, kViewH = 240;
constexpr int kDartSprite = 142;

constexpr double kPi = 3.14159265358979323846;
double Deg(double d) { return std::fmod(std::fmod(d, 360) + 360, 360); }
// point_direction: degrees counter-clockwise, y down the screen.
double Direction(double x0, double y0, double x1, double y1) { return Deg(std::atan2(y0 - y1, x1 - x0) * 180 / kPi); }
// The turn the dart makes from dir toward t.
double Steer(double dir, double t) {
    const double diff = std::fmod(t - dir, 360);
    const double a = std::fabs(diff);
    const double s = diff > 0 ? 1 : (diff < 0 ? -1 : 0);
    if (a > kTurn && a < 360 - kTurn) return a <= 180 ? dir + s * kTurn : dir - s * kTurn;
    return t;
}

class HomingDart : public ShotTest {
protected:
    void SetUp() override {
        ShotTest::SetUp();
        RunOn(stage, [&] {
            vx = twl::Call(twl_Script_cam_x).AsReal();
            vy = twl::Call(twl_Script_cam_y).AsReal();
        });
    }
    int Dart(double x, double y, int facing) {
        const int d = Make(object::o_blt_p06, x, y);
        Init(d, {1, static_cast<double>(facing)});
        return d;
    }
    double Cx(int e) const { return (Num(e, "bbox_left") + Num(e, "bbox_right")) / 2; }
    double Cy(int e) const { return (Num(e, "bbox_top") + Num(e, "bbox_bottom")) / 2; }
    double Tag(int d) const { return Num(d, "tag"); }
    double vx = 0, vy = 0;
};

TEST_F(HomingDart, CreateAndInitSetItsValues) {
    const int d = Dart(vx + 100, vy + 100, -1);
    EXPECT_EQ(Num(d, "speed"), kSpeed);
    EXPECT_EQ(Num(d, "delay"), 4);
    EXPECT_EQ(Num(d, "ap"), 2);
    EXPECT_EQ(Num(d, "dir_spd"), kTurn);
    EXPECT_EQ(Num(d, "tag"), 0);
    EXPECT_EQ(Num(d, "depth"), 3);
    EXPECT_EQ(Num(d, "n"), 1);
    EXPECT_EQ(Num(d, "xd"), -1);
    EXPECT_EQ(Num(d, "image_xscale"), -1);
    EXPECT_NEAR(Num(d, "direction"), 180, kTol);
    double alarm0 = 0;
    RunOn(d, [&] { alarm0 = twl::Value(twl::me[game::alarm][0]).AsReal(); });
    EXPECT_EQ(alarm0, kPeriod) << "the retargeting comes 3 steps after the throw";
}

TEST_F(HomingDart, WithNoEnemyInTheViewItFliesStraightUntilItLeavesTheView) {
    const double x0 = vx + 200, y0 = vy + 120;
    const int d = Dart(x0, y0, 1);
    // Its box leaves the view's right edge once x - 6 > vx + 400.
    const int out = static_cast<int>(std::floor((kViewW - 200 + 6) / kSpeed)) + 1;
    for (int k = 1; k < out; ++k) {
        Steps(1);
        ASSERT_TRUE(Alive(d)) << "step " << k;
        EXPECT_NEAR(Num(d, "x"), x0 + kSpeed * k, kTol);
        EXPECT_NEAR(Num(d, "y"), y0, kTol);
        EXPECT_EQ(Num(d, "image_angle"), 0);
        EXPECT_EQ(Tag(d), 0);
    }
    Steps(2);
    EXPECT_FALSE(Alive(d));
    EXPECT_EQ(Count(object::o_eft03), 0);
}

struct SteerCase {
    const char* name;
    double start;  // the dart's direction as it flies to the first retargeting
    double bearing;  // where the enemy lies from the dart at that alarm, degrees
};

class DartSteer : public HomingDart, public ::testing::WithParamInterface<SteerCase> {};

// At the first alarm (step 3) the dart has flown two steps: the enemy is put
// at the bearing from that point and the turn is computed from the positions
// the game reports.
TEST_P(DartSteer, TurnsAtMostThirtyDegreesTheShortWay) {
    const SteerCase& c = GetParam();
    const double x0 = vx + 200, y0 = vy + 120;
    const int d = Dart(x0, y0, 1);
    Set(d, "direction", c.start);
    const double rad = c.start * kPi / 180;
    const double ax = x0 + 2 * kSpeed * std::cos(rad), ay = y0 - 2 * kSpeed * std::sin(rad);
    const double b = c.bearing * kPi / 180;
    // The enemy's box centre 60 pixels from there: the box is 12 x 21 with
    // its origin at the feet (x centre, bottom row).
    const double ex = ax + 60 * std::cos(b), ey = ay - 60 * std::sin(b) + 10;
    const int e = Enemy(ex, ey, 10);
    Steps(2);
    ASSERT_NEAR(Num(d, "x"), ax, kTol);
    ASSERT_NEAR(Num(d, "y"), ay, kTol);
    const double t = Direction(ax, ay, Cx(e), Cy(e));
    Steps(1);
    EXPECT_EQ(Tag(d), e);
    const double want = Deg(Steer(c.start, t));
    EXPECT_NEAR(Deg(Num(d, "direction")), want, kTol) << "t " << t;
    EXPECT_NEAR(Deg(Num(d, "image_angle")), want, kTol);
    // Between retargetings it flies straight on.
    const double x3 = Num(d, "x"), y3 = Num(d, "y");
    Steps(1);
    EXPECT_NEAR(Num(d, "x"), x3 + kSpeed * std::cos(want * kPi / 180), 1e-2);
    EXPECT_NEAR(Num(d, "y"), y3 - kSpeed * std::sin(want * kPi / 180), 1e-2);
    EXPECT_NEAR(Deg(Num(d, "direction")), want, kTol);
}

INSTANTIATE_TEST_SUITE_P(Cases, DartSteer,
                         ::testing::Values(SteerCase{"twenty_off_taken_exactly", 0, 20},
                                           SteerCase{"behind_turns_positive", 0, 180},
                                           SteerCase{"diff_300_turns_down", 0, 300},
                                           SteerCase{"diff_minus_300_turns_up", 330, 30},
                                           SteerCase{"forty_off_thirty", 0, 40},
                                           SteerCase{"minus_forty_off_thirty", 0, 320}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomingDart, TheNearestEnemyIsChosenAndTiesKeepTheFirstInListOrder) {
    const double x0 = vx + 100, y0 = vy + 120;
    const int d = Dart(x0, y0, 1);
    const double ax = x0 + 2 * kSpeed;
    // Two enemies at the same distance above and below the flight line, and a
    // farther one straight ahead.
    const int far = Enemy(ax + 150, y0 + 10, 10);
    const int up = Enemy(ax + 60, y0 - 50 + 10, 10);
    const int down = Enemy(ax + 60, y0 + 50 + 10, 10);
    Steps(3);
    std::vector<int> order;
    RunOn(stage, [&] {
        const twl::Value list = game::ds_list_create();
        game::collision_rectangle_list(vx, vy, vx + kViewW, vy + kViewH, game::o_enemy, false, true, list, false);
        for (int i = 0; i < 3; ++i) order.push_back(static_cast<int>(twl::Value(game::ds_list_find_value(list, i)).AsReal()));
        game::ds_list_destroy(list);
    });
    ASSERT_EQ(order.size(), 3u);
    const int first = order[0] == far ? order[1] : order[0];
    EXPECT_TRUE(first == up || first == down);
    EXPECT_EQ(Tag(d), first);
    EXPECT_NEAR(Deg(Num(d, "direction")), first == up ? kTurn : 360 - kTurn, kTol);
}

TEST_F(HomingDart, AnUntouchableTargetIsDroppedAndTheNextChosenInTheSameAlarm) {
    const double x0 = vx + 100, y0 = vy + 120;
    const int d = Dart(x0, y0, 1);
    const int near = Enemy(x0 + 80, y0 + 10, 10);
    const int other = Enemy(x0 + 200, y0 - 40 + 10, 10);
    Steps(3);
    ASSERT_EQ(Tag(d), near);
    Set(near, "miss", 1);
    const double ax = Num(d, "x") + 2 * kSpeed * std::cos(Num(d, "direction") * kPi / 180);
    const double ay = Num(d, "y") - 2 * kSpeed * std::sin(Num(d, "direction") * kPi / 180);
    Steps(2);
    ASSERT_NEAR(Num(d, "x"), ax, 1e-2);
    ASSERT_NEAR(Num(d, "y"), ay, 1e-2);
    const double t = Direction(Num(d, "x"), Num(d, "y"), Cx(other), Cy(other));
    const double dir = Num(d, "direction");
    Steps(1);
    EXPECT_EQ(Tag(d), other);
    EXPECT_NEAR(Deg(Num(d, "direction")), Deg(Steer(dir, t)), kTol);
    ASSERT_TRUE(Alive(d)) << "an untouchable enemy does not end the dart";
}

struct EdgeCase {
    const char* name;
    double rightOff;  // the target's bbox_right - vx
    bool kept;
};

class DartViewEdge : public HomingDart, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(DartViewEdge, ATargetTouchingTheViewsLeftEdgeStaysTheTarget) {
    const EdgeCase& c = GetParam();
    const int d = Dart(vx + 200, vy + 120, -1);
    const int e = Enemy(vx + 100, vy + 130, 10);
    Steps(3);
    ASSERT_EQ(Tag(d), e);
    // Moved so its box's right edge lies at vx + rightOff (box right = x + 5).
    Set(e, "x", vx + c.rightOff - 5);
    ASSERT_NEAR(Num(e, "bbox_right"), vx + c.rightOff, kTol);
    Steps(3);
    EXPECT_EQ(Tag(d), c.kept ? e : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DartViewEdge,
                         ::testing::Values(EdgeCase{"on_the_edge", 0, true}, EdgeCase{"one_pixel_out", -1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomingDart, AGuardingEnemyDestroysItWithoutSparkOrDamage) {
    const int d = Dart(vx + 100, vy + 120, 1);
    const int e = Enemy(vx + 130, vy + 130, 10, /*guard=*/true);
    const int64_t since = game.Frame();
    Steps(8);
    EXPECT_FALSE(Alive(d));
    EXPECT_EQ(Num(e, "hp"), 10);
    EXPECT_TRUE(MadeSince(object::o_eft03, since).empty());
}

TEST_F(HomingDart, ACountingStrikeDealsTwoWithAFourStepStopAndASpark) {
    const int d = Dart(vx + 100, vy + 120, 1);
    const int e = Enemy(vx + 130, vy + 130, 10);
    const int64_t since = game.Frame();
    double hitAt = -1;
    Steps(8, {}, [&](int) {
        if (hitAt < 0 && !Alive(d)) hitAt = Clock();
    });
    ASSERT_GE(hitAt, 0);
    EXPECT_EQ(Num(e, "hp"), 10 - 2);
    EXPECT_EQ(Num(e, "delay_time"), hitAt + 4);
    EXPECT_EQ(MadeSince(object::o_eft03, since).size(), 1u);
}

TEST_F(HomingDart, ItSpinsTwentyDegreesAStepAndKeepsTheThrowersFacingAfterTurningAbout) {
    for (const int facing : {1, -1}) {
        // The enemy lies behind the thrower's facing: the dart turns about.
        const double x0 = vx + 200;
        const int d = Dart(x0, vy + 100, facing);
        const int e = Enemy(x0 - facing * 150, vy + 110, 10);
        const int64_t before = game.Frame();
        Steps(12);
        EXPECT_EQ(Tag(d), e);
        EXPECT_NEAR(Num(d, "ang"), -facing * 20 * 12, kTol);
        EXPECT_EQ(Num(d, "xd"), facing);
        EXPECT_EQ(Num(d, "image_xscale"), facing);
        const double dir = Deg(Num(d, "direction"));
        EXPECT_NEAR(std::fabs(std::fmod(dir - (facing > 0 ? 0 : 180) + 540, 360) - 180), 120, kTol)
            << "four turns of 30 degrees";
        bool drawn = false;
        for (const DrawRecord& r : game.DrawsInFrame(before + 12)) {
            if (r.sprite != kDartSprite) continue;
            drawn = true;
            EXPECT_NEAR(r.angle, -facing * 240, kTol);
            EXPECT_EQ(r.xscale, facing);
            EXPECT_EQ(r.subimage, 0);
        }
        EXPECT_TRUE(drawn);
        RunOn(d, [] { game::instance_destroy(); });
        RunOn(e, [] { game::instance_destroy(); });
    }
}

TEST_F(HomingDart, ThrownByThePlayerItFliesFromTheCastWithThePlayersNumberAndFacing) {
    Floor(201);
    const int boy = Boy(vx + 200, 200, 1, -1);
    Steps(30);
    SetGlobalAt(game::vice, 1, 2);
    SetGlobalAt(game::vice_num, 1, 2);
    const int64_t since = game.Frame();
    PlayBoth(
        6, [](int) { return Keys{}; },
        [](int step) {
            Keys k;
            k.cast = step == 1;
            return k;
        });
    const std::vector<int> made = MadeSince(object::o_blt_p06, since);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(Num(made[0], "n"), 1);
    EXPECT_EQ(Num(made[0], "xd"), -1);
    EXPECT_NEAR(Num(made[0], "direction"), 180, kTol);
    (void)boy;
}

}  // namespace
}  // namespace HomingDart_test
}  // namespace movetest
