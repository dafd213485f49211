// Ground and air movement of a character on a flat floor, driven by scripted
// actions: appearing, walking, dashing, jumping, falling off an edge, the air
// dash and landing. Expected figures come from the character's tuning: walk
// speed and acceleration 1.6, dash 4.6 slowing by 0.2, jump speed -6, gravity
// 0.3, the cut-jump gravity 0.8.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/players/MoveFixture.h"

namespace movetest {
namespace Movement_test {
namespace {

constexpr double kWalk = 1.6;
constexpr double kAcc = 1.6;
constexpr double kRush = 4.6;
constexpr double kRushAcc = 0.2;
constexpr double kJump = -6;
constexpr double kGrav = 0.3;
constexpr double kCutGrav = 0.8;
constexpr double kFloor = 200;    // top row of the floor
constexpr double kFeet = kFloor - 1;  // a standing character's y
constexpr double kTol = 1e-3;     // positions are single precision

class Movement : public PlayerTest {};

TEST_F(Movement, BornLastsThirtyStepsWithItsFramesThenStands) {
    Floor(kFloor);
    const int boy = Boy(200, kFeet);
    const int64_t start = game.Frame();
    std::vector<std::string> states;
    std::vector<double> frames, miss;
    Play(31, {}, [&](int) {
        states.push_back(Text(boy, "anim"));
        frames.push_back(Num(boy, "image_index"));
        miss.push_back(Num(boy, "miss"));
    });
    // Frames 0 to 3 end at the clock values 6, 12, 18 and 30.
    for (int step = 1; step <= 29; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(states[step - 1], "born");
        EXPECT_EQ(miss[step - 1], 1);
        const double frame = step < 6 ? 0 : step < 12 ? 1 : step < 18 ? 2 : 3;
        EXPECT_EQ(frames[step - 1], frame);
    }
    EXPECT_EQ(states[29], "stand");
    EXPECT_EQ(miss[29], 0);
    // born_sfx (18) when frame 2 begins, at step 12.
    EXPECT_EQ(SoundSteps(18, start), std::vector<int64_t>{12});
    EXPECT_EQ(Num(boy, "mask_index"), 47);
}

TEST_F(Movement, BornDoesNotFallOverAGapButFallsOnceStanding) {
    const int boy = Boy(200, 100);  // no floor at all
    Born();
    EXPECT_EQ(Text(boy, "anim"), "stand");
    EXPECT_NEAR(Num(boy, "y"), 100, kTol);
    Play(1, {});
    // The step the ground is missing: one pixel down, the air dash back, "jump".
    EXPECT_EQ(Text(boy, "anim"), "jump");
    EXPECT_NEAR(Num(boy, "y"), 101, kTol);
    EXPECT_EQ(Num(boy, "double"), 1);
}

// Horizontal input per step and the expected speed, from acc and walk_spd:
// speed += xi * acc, capped at walk_spd; no input brakes by acc.
struct WalkCase {
    const char* name;
    std::vector<int> xi;  // -1, 0, 1 per step
};

class Walking : public PlayerTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(Walking, AcceleratesCapsAndStopsByTheTuning) {
    const WalkCase& c = GetParam();
    Floor(kFloor);
    const int boy = Boy(200, kFeet);
    Born();
    double speed = 0, x = Num(boy, "x"), facing = 1;
    Play(static_cast<int>(c.xi.size()),
         [&](int step) {
             Keys k;
             k.left = c.xi[step - 1] < 0;
             k.right = c.xi[step - 1] > 0;
             return k;
         },
         [&](int step) {
             const int xi = c.xi[step - 1];
             if (xi != 0) {
                 facing = xi;
                 speed += xi * kAcc;
                 if (std::abs(speed) > kWalk) speed = (speed > 0 ? 1 : -1) * kWalk;
             } else {
                 speed = (speed > 0 ? 1 : -1) * std::max(0.0, std::abs(speed) - kAcc);
             }
             x += speed;
             SCOPED_TRACE(step);
             EXPECT_NEAR(Num(boy, "x"), x, kTol);
             EXPECT_EQ(Num(boy, "image_xscale"), facing);
             EXPECT_EQ(Text(boy, "anim"), xi != 0 ? "walk" : "stand");
         });
}

INSTANTIATE_TEST_SUITE_P(Cases, Walking,
                         ::testing::Values(WalkCase{"start_and_release", {1, 1, 1, 1, 0, 0}},
                                           WalkCase{"reverse_at_full_speed", {1, 1, -1, -1, -1, 0}},
                                           WalkCase{"left_from_rest", {-1, -1, 0}}),
                         [](const ::testing::TestParamInfo<WalkCase>& i) { return std::string(i.param.name); });

struct DashCase {
    const char* name;
    int facing;
    bool left;  // left held on the step of the press
    int dir;
};

class GroundDash : public PlayerTest, public ::testing::WithParamInterface<DashCase> {};

TEST_P(GroundDash, CoversItsDistanceThenRecovers) {
    const DashCase& c = GetParam();
    // Steps of the dash: rush_spd, then 0.2 less each step until 0.
    std::vector<double> speeds;
    for (double s = kRush; s > 1e-9; s -= kRushAcc) speeds.push_back(s);
    ASSERT_EQ(speeds.size(), 23u);
    double distance = 0;
    for (double s : speeds) distance += s;
    EXPECT_NEAR(distance, 55.2, 1e-9);
    const int moving = static_cast<int>(speeds.size());

    Floor(kFloor);
    const int boy = Boy(150, kFeet, 0, c.facing);
    Born();
    const double x0 = Num(boy, "x");
    const int64_t start = game.Frame();
    std::vector<std::string> states;
    std::vector<double> xs;
    Play(
        moving + 4,
        [&](int step) {
            Keys k;
            k.rush = step == 1;
            k.left = c.left && step == 1;
            return k;
        },
        [&](int) {
            states.push_back(Text(boy, "anim"));
            xs.push_back(Num(boy, "x"));
        });
    double x = x0;
    for (int i = 0; i < moving; ++i) {
        x += c.dir * speeds[i];
        EXPECT_NEAR(xs[i], x, kTol) << "step " << i + 1;
        EXPECT_EQ(states[i], "rush") << "step " << i + 1;
    }
    EXPECT_NEAR(xs[moving - 1] - x0, c.dir * distance, kTol);
    // The step the speed reaches 0: "rush2" for 4 steps, then "stand".
    EXPECT_EQ(states[moving], "rush2");
    EXPECT_NEAR(xs[moving], xs[moving - 1], kTol);
    EXPECT_EQ(states[moving + 2], "rush2");
    EXPECT_EQ(states[moving + 3], "stand");
    EXPECT_EQ(Num(boy, "image_xscale"), c.dir);
    EXPECT_EQ(Num(boy, "double"), 0);
    // One after-image made (it fades out within 25 steps).
    EXPECT_EQ(Made(zandorin::object::o_boy_shadow), 1u);
    EXPECT_EQ(SoundSteps(45, start), std::vector<int64_t>{1});
}

INSTANTIATE_TEST_SUITE_P(Cases, GroundDash,
                         ::testing::Values(DashCase{"facing_right", 1, false, 1}, DashCase{"facing_left", -1, false, -1},
                                           DashCase{"turned_by_left", 1, true, -1}),
                         [](const ::testing::TestParamInfo<DashCase>& i) { return std::string(i.param.name); });

// A jump whose control is held for `held` steps (the press included): the
// rise by the tuning is -6 at take-off (no move in that step), then each
// step gravity 0.3 while held or 0.8 once released, the position moving by
// the new speed, until the speed is no longer negative.
double ExpectedRise(int held) {
    double speed = kJump, rise = 0;
    for (int step = 2;; ++step) {
        const bool holding = step <= held;
        speed = std::min(speed + (holding ? kGrav : kCutGrav), 6.0);
        if (speed >= -1e-9) break;
        rise -= speed;
    }
    return rise;
}

struct JumpCase {
    const char* name;
    int held;
    double peak;  // worked out by hand from the same constants
};

class Jumping : public PlayerTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(Jumping, HeightDependsOnHowLongTheControlIsHeld) {
    const JumpCase& c = GetParam();
    EXPECT_NEAR(ExpectedRise(c.held), c.peak, 1e-9);
    Floor(kFloor);
    const int boy = Boy(200, kFeet);
    Born();
    const int64_t start = game.Frame();
    std::vector<std::string> states;
    std::vector<double> ys;
    Play(
        90,
        [&](int step) {
            Keys k;
            k.jump = step <= c.held;
            return k;
        },
        [&](int step) {
            states.push_back(Text(boy, "anim"));
            ys.push_back(Num(boy, "y"));
            if (step == 1) {
                EXPECT_NEAR(Num(boy, "yspd"), kJump, 1e-9);
            }
        });
    // Take-off: "jump", no vertical move yet.
    EXPECT_EQ(states[0], "jump");
    EXPECT_NEAR(ys[0], kFeet, kTol);
    const double top = *std::min_element(ys.begin(), ys.end());
    EXPECT_NEAR(kFeet - top, c.peak, 1e-3);
    // Back on the floor: "land" for 6 steps, then "stand".
    const auto first = std::find(states.begin(), states.end(), "land");
    ASSERT_NE(first, states.end());
    const size_t at = static_cast<size_t>(first - states.begin());
    ASSERT_LT(at + 6, states.size());
    for (size_t i = at; i < at + 5; ++i) EXPECT_EQ(states[i], "land") << i;
    EXPECT_EQ(states[at + 5], "stand");
    EXPECT_NEAR(ys[at], kFeet, kTol);
    // The landing sound (14) in the landing step.
    EXPECT_EQ(SoundSteps(14, start), std::vector<int64_t>{static_cast<int64_t>(at) + 1});
}

INSTANTIATE_TEST_SUITE_P(Cases, Jumping,
                         ::testing::Values(JumpCase{"held", 1000, 57.0}, JumpCase{"tapped", 1, 19.6},
                                           // -6, then -5.7, -5.4, -5.1 held, then 0.8 a step: -4.3 ... -0.3
                                           JumpCase{"held_four_steps", 4, 5.7 + 5.4 + 5.1 + 4.3 + 3.5 + 2.7 + 1.9 + 1.1 + 0.3}),
                         [](const ::testing::TestParamInfo<JumpCase>& i) { return std::string(i.param.name); });

TEST_F(Movement, AirSteeringHasNoInertiaAndALandingWithADirectionWalks) {
    Floor(kFloor);
    const int boy = Boy(100, kFeet);
    Born();
    const double x0 = Num(boy, "x");
    std::vector<std::string> states;
    std::vector<double> xs;
    Play(
        40,
        [](int step) {
            Keys k;
            k.jump = step == 1;
            k.right = step >= 2;
            return k;
        },
        [&](int) {
            states.push_back(Text(boy, "anim"));
            xs.push_back(Num(boy, "x"));
        });
    // The take-off step makes no horizontal move; every air step moves walk_spd.
    EXPECT_NEAR(xs[0], x0, kTol);
    EXPECT_NEAR(xs[1], x0 + kWalk, kTol);
    EXPECT_NEAR(xs[2], x0 + 2 * kWalk, kTol);
    EXPECT_EQ(std::find(states.begin(), states.end(), "land"), states.end());
    const auto landed = std::find_if(states.begin() + 1, states.end(), [](const std::string& s) { return s != "jump"; });
    ASSERT_NE(landed, states.end());
    EXPECT_EQ(*landed, "walk");
}

TEST_F(Movement, WalkingOffAnEdgeFallsWithoutAHorizontalMove) {
    // Floor columns 0 to 199 only.
    const int f = game.CreateInstance(zandorin::object::o_plat, 0, kFloor);
    ASSERT_GE(f, 0);
    Set(f, "image_xscale", 25);
    const int boy = Boy(190, kFeet);
    Born();
    std::vector<std::string> states;
    std::vector<double> xs, ys;
    Play(
        20, [](int) { Keys k; k.right = true; return k; },
        [&](int) {
            states.push_back(Text(boy, "anim"));
            xs.push_back(Num(boy, "x"));
            ys.push_back(Num(boy, "y"));
        });
    const auto fall = std::find(states.begin(), states.end(), "jump");
    ASSERT_NE(fall, states.end());
    const size_t i = static_cast<size_t>(fall - states.begin());
    ASSERT_GT(i, 1u);
    // The feet span x - 6 to x + 5: the ground test of a step looks where the
    // last step ended. The step before the fall began over column 199 and
    // walked past it; the fall's own step found no floor under either end.
    EXPECT_LE(xs[i - 2] - 6, 199);
    EXPECT_GT(xs[i - 1] - 6, 199);
    EXPECT_NEAR(xs[i - 1] - xs[i - 2], kWalk, kTol);
    EXPECT_NEAR(xs[i], xs[i - 1], kTol);
    EXPECT_NEAR(ys[i], kFeet + 1, kTol);
    EXPECT_EQ(Num(boy, "double"), 1);
}

TEST_F(Movement, AnAirDashHoldsTheHeightOnceAndCannotBeRepeated) {
    Floor(kFloor);
    const int boy = Boy(100, kFeet);
    Born();
    std::vector<std::string> states;
    std::vector<double> xs, ys;
    // Jump held; dash pressed at step 5, pressed again at step 30.
    Play(
        32,
        [](int step) {
            Keys k;
            k.jump = true;
            k.rush = step == 5 || step == 30;
            return k;
        },
        [&](int) {
            states.push_back(Text(boy, "anim"));
            xs.push_back(Num(boy, "x"));
            ys.push_back(Num(boy, "y"));
        });
    // Step 5 enters "arush" and moves rush_spd; the height stays put until
    // the speed has fallen to 0, 23 moving steps in all.
    EXPECT_EQ(states[4], "arush");
    EXPECT_NEAR(xs[4] - xs[3], kRush, kTol);
    for (int i = 4; i < 4 + 23; ++i) {
        EXPECT_EQ(states[i], "arush") << i;
        EXPECT_NEAR(ys[i], ys[4], kTol) << i;
    }
    EXPECT_NEAR(xs[26] - xs[3], 55.2, kTol);
    EXPECT_EQ(states[27], "jump");
    EXPECT_EQ(Num(boy, "double"), 0);
    // The second press in the same flight does nothing.
    EXPECT_EQ(states[29], "jump");
    // One after-image made (it fades out within 25 steps).
    EXPECT_EQ(Made(zandorin::object::o_boy_shadow), 1u);
}

TEST_F(Movement, SquattingSwapsTheMaskAndKeepsTheBody) {
    Floor(kFloor);
    const int boy = Boy(100, kFeet);
    Born();
    Play(3, [](int) { Keys k; k.down = true; k.right = true; return k; });
    EXPECT_EQ(Text(boy, "anim"), "squat");
    EXPECT_EQ(Num(boy, "mask_index"), 191);
    EXPECT_EQ(Num(boy, "hh"), 21);
    EXPECT_EQ(Num(boy, "image_xscale"), 1);
    Play(1, {});
    EXPECT_EQ(Text(boy, "anim"), "stand");
    EXPECT_EQ(Num(boy, "mask_index"), 47);
}

}  // namespace
}  // namespace Movement_test
}  // namespace movetest
