// The diving shooter (o_enemy15): in play from its creation, it climbs (or
// sinks) 2 a step to 40 below the view's top, patrols 180 steps turning 12
// inside the view's edges, drops to 22 above its target's feet closing to 72
// in x, fires on the 10th, 30th and 50th step of "shot" and climbs again on
// the 80th; out of view at a firing moment it leaves without firing.
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace DivingShooter_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFeet = 199;

class DivingShooter : public RegularEnemyTest {
protected:
    int Made(double x, double y) { return Place(obj::o_enemy15, x, y); }
};

TEST_F(DivingShooter, InPlayFromItsCreation) {
    const int e = Made(200, 100);
    EXPECT_EQ(Num(e, "y"), 100);
    EXPECT_EQ(Num(e, "hp"), 4);
    EXPECT_EQ(Num(e, "mask_index"), 234);
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "met"), 1);
    EXPECT_EQ(Text(e, "anim"), "up");
}

struct ClimbCase {
    const char* name;
    double y0;
    std::vector<double> ys;  // y after each step
};

class DivingShooterClimb : public DivingShooter, public ::testing::WithParamInterface<ClimbCase> {};

// 2 a step towards 40, snapping onto it within one step, then "fly".
TEST_P(DivingShooterClimb, ToFortyBelowTheViewTop) {
    const ClimbCase& c = GetParam();
    const int e = Made(200, c.y0);
    std::vector<double> ys;
    Play(static_cast<int>(c.ys.size()), m_time, [&](int) { ys.push_back(Num(e, "y")); });
    EXPECT_EQ(ys, c.ys) << c.name;
    EXPECT_EQ(Text(e, "anim"), "fly") << c.name;
    EXPECT_EQ(Num(e, "act_time"), 180) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DivingShooterClimb,
                         ::testing::Values(ClimbCase{"from_below", 47, {45, 43, 41, 40}},
                                           ClimbCase{"from_above", 33, {35, 37, 39, 40}},
                                           ClimbCase{"exactly_one_step", 42, {40}}),
                         [](const auto& info) { return std::string(info.param.name); });

// 179 moving steps, "down" on the 180th; it turns 12 inside the right edge.
TEST_F(DivingShooter, Patrols180StepsTurningInsideTheView) {
    Player(100, kFeet);
    const int e = Made(300, 40);
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "fly");
    Set(e, "image_xscale", 1);
    std::vector<double> xs;
    int turnedAt = 0;
    Play(180, m_time, [&](int k) {
        xs.push_back(Num(e, "x"));
        if (turnedAt == 0 && Num(e, "image_xscale") < 0) turnedAt = k;
        if (k == 179) {
            EXPECT_EQ(Text(e, "anim"), "fly");
        }
    });
    EXPECT_EQ(Text(e, "anim"), "down");
    // Past 388 after 45 steps (390): it turns in that step.
    EXPECT_EQ(turnedAt, 45);
    EXPECT_EQ(xs[44], 390);
    EXPECT_EQ(xs[45], 388);
    EXPECT_EQ(xs[179], xs[178]);  // the 180th step does not move it
}

struct DropCase {
    const char* name;
    double dx;      // the target's x from the shooter's
    double xAfter;  // the shooter's x after one step of "down"
};

class DivingShooterDrop : public DivingShooter, public ::testing::WithParamInterface<DropCase> {};

// It closes in only while more than 72 away in x, and shoots once level
// with 22 above the target's feet.
TEST_P(DivingShooterDrop, ClosesToSeventyTwoThenDropsAndShoots) {
    const DropCase& c = GetParam();
    Player(200 + c.dx, kFeet);
    const int e = Made(200, 40);
    Play(1);
    Switch(e, "down");
    Play(1);
    EXPECT_EQ(Num(e, "x"), c.xAfter) << c.name;
    EXPECT_EQ(Num(e, "y"), 42) << c.name;
    int steps = 1;
    while (Text(e, "anim") == "down" && steps < 200) {
        Play(1);
        ++steps;
    }
    EXPECT_EQ(steps, 69) << c.name;  // 40 to 176 by 2, then onto 177
    EXPECT_EQ(Num(e, "y"), kFeet - 22) << c.name;
    EXPECT_EQ(Text(e, "anim"), "shot") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DivingShooterDrop,
                         ::testing::Values(DropCase{"right_72", 72, 200}, DropCase{"right_73", 73, 202},
                                           DropCase{"left_73", -73, 198}, DropCase{"left_10", -10, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no player instance it waits in "down" without moving.
TEST_F(DivingShooter, NoPlayerStaysInDown) {
    const int e = Made(200, 40);
    Play(1);
    Switch(e, "down");
    Play(30);
    EXPECT_EQ(Text(e, "anim"), "down");
    EXPECT_EQ(Num(e, "x"), 200);
    EXPECT_EQ(Num(e, "y"), 40);
}

struct ShotCase {
    const char* name;
    double leaveViewAfter;  // steps of "shot" after which it is put out of view (0: never)
    std::vector<int64_t> shots;
    int64_t upAt;
};

class DivingShooterShots : public DivingShooter, public ::testing::WithParamInterface<ShotCase> {};

TEST_P(DivingShooterShots, ThreeShotsThenUp) {
    const ShotCase& c = GetParam();
    Player(300, kFeet);
    const int e = Made(200, kFeet - 22);
    Play(1);
    Switch(e, "shot");
    Set(e, "y", kFeet - 22);
    const int64_t since = game.Frame();
    int64_t upAt = 0;
    std::vector<double> directions, speeds;  // read in the step each shot is made
    Play(90, m_time, [&](int k) {
        for (const InstanceRecord& r : CreatedOf(obj::o_blt_e01, game.Frame() - 1)) {
            directions.push_back(Num(r.id, "direction"));
            speeds.push_back(Num(r.id, "spd"));
        }
        if (k == c.leaveViewAfter) Set(e, "x", 700);
        if (upAt == 0 && Text(e, "anim") == "up") upAt = k;
    });
    std::vector<int64_t> frames;
    const std::vector<InstanceRecord> shots = CreatedOf(obj::o_blt_e01, since);
    for (const InstanceRecord& r : shots) frames.push_back(r.frame - since);
    EXPECT_EQ(frames, c.shots) << c.name;
    EXPECT_EQ(SoundFrames(46, since), c.shots) << c.name;
    EXPECT_EQ(upAt, c.upAt) << c.name;
    if (!shots.empty()) {
        EXPECT_EQ(shots[0].x, 216) << c.name;
        EXPECT_EQ(shots[0].y, kFeet - 24) << c.name;
        EXPECT_EQ(directions, std::vector<double>(shots.size(), 0)) << c.name;
        EXPECT_EQ(speeds, std::vector<double>(shots.size(), 4)) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DivingShooterShots,
                         ::testing::Values(ShotCase{"in_view", 0, {10, 30, 50}, 80},
                                           ShotCase{"leaves_the_view", 35, {10, 30}, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace DivingShooter_test
}  // namespace enemytest
