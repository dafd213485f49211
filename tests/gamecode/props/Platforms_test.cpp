// The moving platforms and their riders. Geometry from the data: the
// platforms are 32 x 8 with their origin at the top centre (columns x - 16 to
// x + 15, rows y to y + 7); a player's body is mask 47 with hw 6 (columns
// x - 6 to x + 5, rows y - 20 to y); the view is 400 x 240 at 0, 0.
#include <cmath>
#include <string>

#include "gamecode/props/PropsFixture.h"

namespace propstest {
namespace Platforms_test {
namespace {

using namespace zandorin::object;

constexpr double kHw = 6;  // the player's half-width

double Rad(double deg) { return deg * M_PI / 180; }

class Platforms : public PropsTest {
protected:
    // A held player (its own events do not run) with the posture given.
    int Rider(double x, double y, double animEvent, double hangPole = -4) {
        const int b = Boy(x, y);
        Set(b, "anim_event", animEvent);
        Set(b, "hang_pole", hangPole);
        EXPECT_EQ(Num(b, "hw"), kHw);
        return b;
    }
    // An eventless enemy body with hw 7 (mask 234: 14 x 13, feet at y).
    int EnemyRider(double x, double y, double animEvent) {
        const int e = Place(o_enemy, x, y);
        Set(e, "y", y);
        Set(e, "mask_index", 234);
        Set(e, "hw", 7);
        Set(e, "anim_event", animEvent);
        return e;
    }
    // A circling platform on centre (cx, cy), radius r, starting at angle a,
    // placed where its first step expects it.
    int Circle(double cx, double cy, double r, double a) {
        const int p = Place(o_plat00, cx + r * std::cos(Rad(a)), cy - r * std::sin(Rad(a)));
        RunOn(p, [&] { twl::me[game::init](cx, cy, r, a); });
        return p;
    }
};

struct RiderCase {
    const char* name;
    double x, y, animEvent;
    bool hangsHere;  // hang_pole is the lift
    bool carried;
};

class LiftRider : public Platforms, public ::testing::WithParamInterface<RiderCase> {};

// A rising lift at (200, 150): at the start of the step its top is row 150,
// after its move row 149. A carried rider rises with it by 1.
TEST_P(LiftRider, StandingAndHangingTests) {
    const RiderCase& c = GetParam();
    g_holdPlayers = true;
    const int lift = Place(o_plat05, 200, 150);
    const int r = Rider(c.x, c.y, c.animEvent, c.hangsHere ? lift : stage);
    Run(1);
    EXPECT_EQ(Num(lift, "y"), 149);
    EXPECT_EQ(Num(r, "y"), c.carried ? c.y - 1 : c.y);
    EXPECT_EQ(Num(r, "x"), c.x);
}

// name, x, y (feet), anim_event, hangs from the lift, carried
INSTANTIATE_TEST_SUITE_P(
    Cases, LiftRider,
    ::testing::Values(RiderCase{"feet_one_above_top", 200, 149, 2, false, true},
                      RiderCase{"feet_level_with_top", 200, 150, 2, false, false},
                      RiderCase{"feet_inside", 200, 152, 2, false, false},
                      // the probe, 4 under the feet, meets the lift's new top row 149
                      RiderCase{"probe_reaches_moved_top", 200, 145, 2, false, true},
                      RiderCase{"probe_short", 200, 144, 2, false, false},
                      // only the left probe (x - 6) over column 215, the last one
                      RiderCase{"left_probe_only", 215 + kHw, 149, 2, false, true},
                      RiderCase{"left_probe_off", 216 + kHw, 149, 2, false, false},
                      // only the right probe (x + 6 - 1) over column 184, the first one
                      RiderCase{"right_probe_only", 184 - kHw + 1, 149, 2, false, true},
                      RiderCase{"right_probe_off", 183 - kHw + 1, 149, 2, false, false},
                      RiderCase{"airborne", 200, 149, 0, false, false},
                      RiderCase{"hanging_from_it", 200, 175, 4, true, true},
                      RiderCase{"hanging_elsewhere", 200, 175, 4, false, false},
                      RiderCase{"hang_pole_but_standing_posture_off", 200, 175, 2, true, false}),
    [](const ::testing::TestParamInfo<RiderCase>& i) { return std::string(i.param.name); });

// A player hanging from each kind of moving platform: the circle, the lift
// and the sinking lift carry it by their own displacement; the boss's part
// never moves a hanging player.
TEST_F(Platforms, HangingPlayerCarriedByAllButTheBossPart) {
    g_holdPlayers = true;
    struct Kind {
        const char* name;
        double dx, dy;
    };
    // The circle of radius 56 from angle 0 to -1 degree.
    const double cdx = 56 * std::cos(Rad(-1)) - 56, cdy = -56 * std::sin(Rad(-1));
    for (const Kind k : {Kind{"plat00", cdx, cdy}, Kind{"plat05", 0, -1}, Kind{"plat06", 0, 1},
                         Kind{"plat02", 0, 0}}) {
        SCOPED_TRACE(k.name);
        int p = -1;
        const std::string name = k.name;
        if (name == "plat00") p = Circle(200, 120, 56, 0);
        if (name == "plat05") p = Place(o_plat05, 256, 120);
        if (name == "plat06") p = Place(o_plat06, 256, 120);
        if (name == "plat02") {
            p = Place(o_plat02, 256, 120);
            g_beginStep = [&](CInstance*) { Set(p, "x", Num(p, "x") + 3); };
        }
        const int r = Rider(256, 150, 4, p);
        Run(1);
        g_beginStep = nullptr;
        EXPECT_NEAR(Num(r, "x"), 256 + k.dx, 1e-3);
        EXPECT_NEAR(Num(r, "y"), 150 + k.dy, 1e-3);
        RunOn(r, [] { game::instance_destroy(); });
        RunOn(p, [] { game::instance_destroy(); });
        Run(1);
    }
}

// The circle: one degree clockwise a step, a full turn in 360 steps.
TEST_F(Platforms, CircleTurnsOnceIn360Steps) {
    const int p = Circle(200, 120, 56, 0);
    struct Point {
        int step;
        double x, y;
    };
    int done = 0;
    for (const Point q : {Point{1, 200 + 56 * std::cos(Rad(-1)), 120 + 56 * std::sin(Rad(1))}, Point{90, 200, 176},
                          Point{180, 144, 120}, Point{270, 200, 64}, Point{359, 200 + 56 * std::cos(Rad(1)),
                          120 - 56 * std::sin(Rad(1))}, Point{360, 256, 120}}) {
        Run(q.step - done);
        done = q.step;
        EXPECT_NEAR(Num(p, "x"), q.x, 1e-3) << q.step;
        EXPECT_NEAR(Num(p, "y"), q.y, 1e-3) << q.step;
        EXPECT_EQ(Num(p, "angle"), -q.step);
    }
    EXPECT_EQ(Num(p, "depth"), 9);
}

// Two platforms on one circle half a turn apart stay opposite.
TEST_F(Platforms, PairOnOneCircleStaysOpposite) {
    const int a = Circle(368, 112, 56, 0);
    const int b = Circle(368, 112, 56, 180);
    for (int k = 0; k < 12; ++k) {
        Run(30);
        EXPECT_NEAR(Num(a, "x") + Num(b, "x"), 2 * 368, 1e-3);
        EXPECT_NEAR(Num(a, "y") + Num(b, "y"), 2 * 112, 1e-3);
    }
}

// Enemies ride only the circle, and only in their ground posture.
TEST_F(Platforms, EnemiesRideOnlyTheCircle) {
    struct Case {
        const char* name;
        bool circle;
        double animEvent;
        bool carried;
    };
    for (const Case c : {Case{"circle_ground", true, 2, true}, Case{"circle_air", true, 0, false},
                         Case{"lift_ground", false, 2, false}}) {
        SCOPED_TRACE(c.name);
        const int p = c.circle ? Circle(200, 120, 56, 0) : Place(o_plat05, 256, 120);
        const int e = EnemyRider(256, 119, c.animEvent);
        const double px = Num(p, "x"), py = Num(p, "y");
        Run(1);
        const double dx = Num(p, "x") - px, dy = Num(p, "y") - py;
        EXPECT_NEAR(Num(e, "x"), c.carried ? 256 + dx : 256, 1e-4);
        // A carried enemy's feet end on the row above the platform's
        // whole-pixel top row; it started one above the top.
        EXPECT_NEAR(Num(e, "y"), c.carried ? std::nearbyint(py + dy) - 1 : 119, 1e-4);
        RunOn(e, [] { game::instance_destroy(); });
        RunOn(p, [] { game::instance_destroy(); });
        Run(1);
    }
}

// A player held in the ground posture on the circle is carried every step of
// a whole turn: it keeps its place across the platform, and its feet stay on
// the row above the platform's whole-pixel top row.
TEST_F(Platforms, StandingPlayerCarriedRoundTheCircle) {
    g_holdPlayers = true;
    const int p = Circle(200, 160, 56, 0);
    const int r = Rider(250, 159, 2);
    for (int k = 1; k <= 360; ++k) {
        Run(1);
        ASSERT_NEAR(Num(r, "x") - Num(p, "x"), -6, 1e-3) << k;
        ASSERT_EQ(Num(r, "y"), std::nearbyint(Num(p, "y")) - 1) << k;
    }
    EXPECT_NEAR(Num(r, "x"), 250, 1e-3);
    EXPECT_NEAR(Num(r, "y"), 159, 1e-3);
}

struct RideCase {
    const char* name;
    int object;      // o_boy or o_girl
    int n;           // player number
    double angle;    // the platform's start angle
    double offset;   // the player's x from the platform's centre
    int facing;
};

class CircleRide : public Platforms, public ::testing::WithParamInterface<RideCase> {};

// A player on its own code, standing still on a circling platform: it rides
// the whole turn (360 steps) without ever losing the ground, through the
// rising, the level and the falling parts of the circle, wherever its feet
// are across the platform.
TEST_P(CircleRide, StaysOnForAWholeTurn) {
    const RideCase& c = GetParam();
    const int p = Circle(200, 120, 56, c.angle);
    const double px = Num(p, "x"), py = Num(p, "y");
    const int b = Boy(px + c.offset, std::nearbyint(py) - 1, c.n, c.facing, c.object);
    Switch(b, "stand");
    for (int k = 1; k <= 360; ++k) {
        Run(1);
        ASSERT_EQ(Num(b, "anim_event"), 2) << "fell off at step " << k;
        ASSERT_NEAR(Num(b, "x") - Num(p, "x"), c.offset, 1e-3) << k;
        ASSERT_EQ(Num(b, "y"), std::nearbyint(Num(p, "y")) - 1) << k;
    }
    EXPECT_NEAR(Num(p, "x"), px, 1e-3);
    EXPECT_NEAR(Num(b, "x"), px + c.offset, 1e-3);
}

// The platform's columns are x - 16 to x + 15 (rounded); the player's feet
// x - 6 to x + 5, so at offsets -18 and 17 only one foot is over it, two
// columns in (the standing test looks at the platform after its move of up to
// a pixel sideways).
INSTANTIATE_TEST_SUITE_P(
    Cases, CircleRide,
    ::testing::Values(RideCase{"boy_centre_from_0", o_boy, 0, 0, 0, 1},
                      RideCase{"girl_centre_from_0", o_girl, 1, 0, 0, -1},
                      RideCase{"boy_left_edge_from_90", o_boy, 0, 90, -18, -1},
                      RideCase{"girl_right_edge_from_180", o_girl, 1, 180, 17, 1},
                      RideCase{"boy_right_edge_from_270", o_boy, 0, 270, 17, 1},
                      RideCase{"girl_left_edge_from_270", o_girl, 1, 270, -18, -1},
                      RideCase{"boy_second_player_from_45", o_boy, 1, 45, 7, 1}),
    [](const ::testing::TestParamInfo<RideCase>& i) { return std::string(i.param.name); });

struct LiftCase {
    const char* name;
    int object;  // o_plat05 or o_plat06
    double spd;
    int object2;  // the rider: o_boy or o_girl
    int n;
};

class LiftRide : public Platforms, public ::testing::WithParamInterface<LiftCase> {};

// A player on its own code standing on a lift that moves at a whole or a
// fractional speed, up or down (the sinking lift goes down a pixel a step
// under it): it stays on for 60 steps, feet on the row above the lift's top
// row, carried the lift's whole way.
TEST_P(LiftRide, StaysOn) {
    const LiftCase& c = GetParam();
    const int lift = Place(c.object, 200, 120);
    Set(lift, "spd", c.spd);
    const int b = Boy(200, 119, c.n, 1, c.object2);
    Switch(b, "stand");
    const double perStep = c.object == o_plat06 ? 1 : c.spd;
    for (int k = 1; k <= 60; ++k) {
        Run(1);
        ASSERT_EQ(Num(b, "anim_event"), 2) << "fell off at step " << k;
        ASSERT_NEAR(Num(lift, "y"), 120 + perStep * k, 1e-3) << k;
        ASSERT_EQ(Num(b, "y"), std::nearbyint(Num(lift, "y")) - 1) << k;
    }
    EXPECT_EQ(Num(b, "x"), 200);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiftRide,
    ::testing::Values(LiftCase{"down_whole", o_plat05, 1, o_boy, 0}, LiftCase{"down_half", o_plat05, 0.5, o_girl, 1},
                      LiftCase{"down_fast_fraction", o_plat05, 1.3, o_boy, 1},
                      LiftCase{"up_fraction", o_plat05, -0.7, o_girl, 0},
                      LiftCase{"sinking_under_rider", o_plat06, -1, o_boy, 0},
                      LiftCase{"sinking_under_second_player", o_plat06, -1, o_girl, 1}),
    [](const ::testing::TestParamInfo<LiftCase>& i) { return std::string(i.param.name); });

// Real players on the lifts: the lift rises with its rider on it; the
// sinking lift goes down a pixel a step under its rider and rises again once
// the rider has jumped off.
TEST_F(Platforms, PlayerRidesTheLifts) {
    Floor(232);
    const int lift = Place(o_plat05, 100, 200);
    const int b = Boy(100, 199);
    Switch(b, "stand");
    Run(60);
    EXPECT_EQ(Num(lift, "y"), 140);
    EXPECT_EQ(Num(b, "y"), 139);
    EXPECT_EQ(Num(b, "anim_event"), 2);

    const int sink = Place(o_plat06, 300, 150);
    const int g = Boy(300, 149, 1);
    Switch(g, "stand");
    Run(20);
    EXPECT_EQ(Num(sink, "y"), 170);
    EXPECT_EQ(Num(g, "y"), 169);
    RunOn(g, [] { game::instance_destroy(); });
    Run(10);
    EXPECT_EQ(Num(sink, "y"), 160);
}

// The lifts start over at their start height only when wholly out of view on
// the side they move to; a lift of speed 0 never moves nor starts over.
TEST_F(Platforms, LiftReplacedOnlyWhenOutOfViewAhead) {
    struct Case {
        const char* name;
        int object;
        double y0, spd;
        int replacedAt;  // frame, 0 never (within the frames run)
    };
    // Seen by the step of frame k at y0 + spd (k - 1); replaced when the
    // bottom row (y + 7) is above row 0, or the top row below row 240.
    auto frameOf = [](double y0, double spd) {
        for (int k = 1; k < 1000; ++k) {
            const double yk = y0 + spd * (k - 1);
            if ((spd < 0 && yk + 7 < 0) || (spd > 0 && yk > 240)) return k;
        }
        return 0;
    };
    const int frames = 40;
    for (const Case c : {Case{"rising", o_plat05, 10, -1, frameOf(10, -1)},
                         Case{"rising_fast", o_plat05, 30, -2, frameOf(30, -2)},
                         Case{"sinking", o_plat05, 220, 1, frameOf(220, 1)},
                         Case{"rising_below_view", o_plat05, 260, -1, 0},
                         Case{"sinking_above_view", o_plat05, -30, 1, 0},
                         Case{"stopped_above_view", o_plat05, -30, 0, 0},
                         Case{"sinking_lift_rising", o_plat06, 10, -1, frameOf(10, -1)}}) {
        SCOPED_TRACE(c.name);
        const int lift = Place(c.object, 50, c.y0);
        Set(lift, "spd", c.spd);
        const int64_t since = game.Frame();
        for (int k = 1; k <= frames; ++k) {
            Run(1);
            if (k == c.replacedAt) {
                EXPECT_FALSE(Alive(lift)) << k;
                const auto made = CreatedOf(c.object, since);
                ASSERT_EQ(made.size(), 1u);
                EXPECT_EQ(made[0].frame - since, k);
                EXPECT_EQ(made[0].x, 50);
                EXPECT_EQ(made[0].y, c.y0);
                EXPECT_EQ(Num(made[0].id, "spd"), c.spd);
                EXPECT_EQ(Num(made[0].id, "depth"), 9);
                EXPECT_EQ(Num(made[0].id, "ystart"), c.y0);
                RunOn(made[0].id, [] { game::instance_destroy(); });
                break;
            }
            ASSERT_TRUE(Alive(lift)) << k;
            EXPECT_EQ(Num(lift, "y"), c.y0 + c.spd * k) << k;
        }
        if (c.replacedAt == 0) {
            EXPECT_TRUE(CreatedOf(c.object, since).empty());
            RunOn(lift, [] { game::instance_destroy(); });
        }
        Run(1);
    }
}

// A sinking lift that goes out of the bottom of the view under its rider is
// not replaced (it rises when empty, so the view's bottom is behind it).
TEST_F(Platforms, SinkingLiftUnderRiderNotReplaced) {
    g_holdPlayers = true;
    const int lift = Place(o_plat06, 200, 230);
    const int r = Rider(200, 229, 2);
    const int64_t since = game.Frame();
    Run(20);
    EXPECT_TRUE(Alive(lift));
    EXPECT_EQ(Num(lift, "y"), 250);
    EXPECT_EQ(Num(r, "y"), 249);
    EXPECT_TRUE(CreatedOf(o_plat06, since).empty());
    Set(r, "anim_event", 0);
    Run(5);
    EXPECT_EQ(Num(lift, "y"), 245);
}

struct PushCase {
    const char* name;
    double dx;
    double x, y, animEvent;
    double expectedX;
};

class BossPart : public Platforms, public ::testing::WithParamInterface<PushCase> {};

// The boss's part at (200, 100), moved by dx before its step (its boss steps
// first): after the move its columns are 184 + dx to 215 + dx. A player whose
// body it overlaps with the centre beyond the leading edge is pushed; one
// standing on it rides; others stay.
TEST_P(BossPart, PushAndCarry) {
    const PushCase& c = GetParam();
    g_holdPlayers = true;
    const int p = Place(o_plat02, 200, 100);
    EXPECT_EQ(Num(p, "depth"), 3);
    EXPECT_FLOAT_EQ(static_cast<float>(Num(p, "image_alpha")), 0.5f);
    const int r = Rider(c.x, c.y, c.animEvent);
    g_beginStep = [&](CInstance*) { Set(p, "x", 200 + c.dx); };
    Run(1);
    EXPECT_EQ(Num(r, "x"), c.expectedX);
    EXPECT_EQ(Num(r, "y"), c.y);
}

// name, dx, player x, feet y, anim_event, x after
INSTANTIATE_TEST_SUITE_P(
    Cases, BossPart,
    ::testing::Values(
        // body rows 90..110 overlap the part's rows 100..107
        PushCase{"ahead_right_pushed", 2, 219, 110, 0, 221},
        PushCase{"on_right_edge_not_pushed", 2, 217, 110, 0, 217},
        PushCase{"centre_over_part_not_pushed", 2, 200, 110, 0, 200},
        PushCase{"ahead_left_pushed", -2, 180, 110, 0, 178},
        PushCase{"on_left_edge_not_pushed", -2, 182, 110, 0, 182},
        PushCase{"behind_not_pushed", 2, 180, 110, 0, 180},
        PushCase{"clear_of_it", 2, 230, 110, 0, 230},
        PushCase{"standing_carried", 2, 200, 99, 2, 202},
        PushCase{"standing_carried_left", -3, 200, 99, 2, 197},
        PushCase{"hanging_not_carried", 2, 200, 130, 4, 200},
        PushCase{"still_part_standing", 0, 200, 99, 2, 200},
        PushCase{"still_part_overlap", 0, 219, 110, 0, 219}),
    [](const ::testing::TestParamInfo<PushCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace Platforms_test
}  // namespace propstest
