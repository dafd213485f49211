// The charging runner (o_enemy05): it comes into play with a contact hitbox
// and its nearest player as target, runs accelerating by 0.1 a step up to 4,
// skids (0.3 a step) once it faces away from a target more than 40 pixels
// behind while |xspd| >= 0.3, jumps at ledges and walls, and a hit it
// survives while running turns it round at full speed.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace Runner_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;
constexpr double kEX = 200;  // at the view's centre line: it faces left

class Runner : public RegularEnemyTest {
protected:
    // In play and running, its target the player at (px, feet row).
    int Running(double px, int& player) {
        Floor(0, kFloor, 50);
        player = Player(px, kFeet);
        const int e = Placed(obj::o_enemy05, kEX, kFeet);
        Play(1);
        EXPECT_EQ(Text(e, "anim"), "run");
        return e;
    }
};

TEST_F(Runner, ComesIntoPlayWithItsHitboxAndTarget) {
    int p = -1;
    const int e = Running(kEX + 100, p);
    EXPECT_EQ(Num(e, "hp"), 6);
    EXPECT_EQ(Num(e, "hw"), 7);
    EXPECT_EQ(Num(e, "hh"), 23);
    EXPECT_EQ(Num(e, "mask_index"), 175);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "tag"), p);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    EXPECT_EQ(Num(e, "xspd"), 0);
    const std::vector<int> boxes = game.InstancesOf(obj::o_hitbox_e);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Num(e, "hitbox"), boxes[0]);
    EXPECT_EQ(Num(boxes[0], "ap"), 1);
}

// Entering in the air it falls drifting 1.4 a step in its facing.
TEST_F(Runner, EntersFallingWithoutGround) {
    Player(kEX + 100, kFeet);
    const int e = Placed(obj::o_enemy05, kEX, 100);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "fall");
    EXPECT_DOUBLE_EQ(Num(e, "xspd"), -1.4);
    Play(1);
    EXPECT_NEAR(Num(e, "x"), kEX - 1.4, 1e-4);  // positions are single precision
}

struct SkidCase {
    const char* name;
    double targetDx;  // the target's x from the runner's
    double targetHp;
    bool skids;
};

class RunnerSkid : public Runner, public ::testing::WithParamInterface<SkidCase> {};

// Running right at 2: a skid turns it and the same step adds 0.1 the new
// way; no skid accelerates it to 2.1.
TEST_P(RunnerSkid, OnlyPast40BehindIt) {
    const SkidCase& c = GetParam();
    int p = -1;
    const int e = Running(kEX + 300, p);
    Set(e, "image_xscale", 1);
    Set(e, "xspd", 2);
    Set(p, "x", Num(e, "x") + c.targetDx);
    SetPlayerHp(0, c.targetHp);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), c.skids ? "stop" : "run") << c.name;
    EXPECT_EQ(Num(e, "image_xscale"), c.skids ? -1 : 1) << c.name;
    EXPECT_NEAR(Num(e, "xspd"), c.skids ? 1.9 : 2.1, 1e-9) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RunnerSkid,
                         ::testing::Values(SkidCase{"behind_40", -40, 16, false},
                                           SkidCase{"behind_40_1", -40.1, 16, true},
                                           SkidCase{"ahead_300", 300, 16, false},
                                           SkidCase{"ahead_41", 41, 16, false},
                                           SkidCase{"dead_target_behind", -100, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// From standstill it needs three steps of 0.1 before |xspd| reaches 0.3:
// the skid comes in the fourth running step.
TEST_F(Runner, AFreshRunSkidsOnlyAfterThreeSteps) {
    int p = -1;
    const int e = Running(kEX + 100, p);  // facing left, the target behind
    std::vector<std::string> states;
    Play(4, m_time, [&](int) { states.push_back(Text(e, "anim")); });
    EXPECT_EQ(states, (std::vector<std::string>{"run", "run", "run", "stop"}));
    EXPECT_EQ(Num(e, "image_xscale"), 1);
}

// The skid brakes 0.3 a step from the step after the turn and ends below
// 0.3, the run starting again from 0: from 2, 1.9 in the turn step, then
// 1.6, 1.3, 1.0, 0.7, 0.4 and 0.1, which ends it.
TEST_F(Runner, SkidBrakesThenRunsAgainFromStandstill) {
    int p = -1;
    const int e = Running(kEX + 300, p);
    Set(e, "image_xscale", 1);
    Set(e, "xspd", 2);
    Set(p, "x", Num(e, "x") - 100);
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "stop");
    const double expect[] = {1.6, 1.3, 1.0, 0.7, 0.4};
    for (double v : expect) {
        Play(1);
        EXPECT_EQ(Text(e, "anim"), "stop") << v;
        EXPECT_NEAR(Num(e, "xspd"), v, 1e-9);
    }
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "run");
    EXPECT_EQ(Num(e, "xspd"), 0);
}

TEST_F(Runner, TopSpeedIs4) {
    int p = -1;
    const int e = Running(kEX - 150, p);  // facing left towards it
    Set(e, "xspd", -3.95);
    Play(1);
    EXPECT_DOUBLE_EQ(Num(e, "xspd"), -4);
}

// With no player instance at all it stands still keeping its speed.
TEST_F(Runner, StandsStillWithNoPlayer) {
    int p = -1;
    const int e = Running(kEX + 100, p);
    Set(e, "xspd", -1.5);
    RunOn(p, [] { game::instance_destroy(); });
    const double x0 = Num(e, "x");
    Play(5);
    EXPECT_EQ(Num(e, "x"), x0);
    EXPECT_EQ(Num(e, "xspd"), -1.5);
    EXPECT_EQ(Text(e, "anim"), "run");
}

struct HurtCase {
    const char* name;
    const char* state;
    double facing, xspd;
    double facingAfter, xspdAfter;  // after its own step and the hit
};

class RunnerHurt : public Runner, public ::testing::WithParamInterface<HurtCase> {};

TEST_P(RunnerHurt, OnlyARunTurnsAtAHit) {
    const HurtCase& c = GetParam();
    int p = -1;
    const int e = Running(kEX - 300, p);
    Switch(e, c.state);
    Set(e, "image_xscale", c.facing);
    Set(e, "xspd", c.xspd);
    PlayerShot(Num(e, "x"), kFeet - 10, 1);
    Play(1, 100);
    EXPECT_EQ(Num(e, "hp"), 5) << c.name;
    EXPECT_EQ(Num(e, "image_xscale"), c.facingAfter) << c.name;
    EXPECT_NEAR(Num(e, "xspd"), c.xspdAfter, 1e-9) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RunnerHurt,
                         ::testing::Values(HurtCase{"run", "run", -1, -2, 1, 2.1},
                                           HurtCase{"stop", "stop", 1, -2, 1, -1.7}),
                         [](const auto& info) { return std::string(info.param.name); });

// No ground ahead: it jumps off without moving that step.
TEST_F(Runner, JumpsOffALedge) {
    Floor(160, kFloor, 6);  // columns 160 to 207
    Player(kEX - 150, kFeet);
    const int e = Placed(obj::o_enemy05, 168, kFeet);  // left foot at 161
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "run");
    ASSERT_EQ(Num(e, "image_xscale"), 1);
    Set(e, "image_xscale", -1);
    Set(e, "xspd", -2);
    Set(e, "x", 166);  // left foot at 159: no ground there
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "jump");
    EXPECT_EQ(Num(e, "x"), 166);
    EXPECT_EQ(Num(e, "yspd"), -4);
    EXPECT_DOUBLE_EQ(Num(e, "xspd"), -1.4);
}

struct AirWallCase {
    const char* name;
    double yspd;  // at the step it meets the wall
    bool turns;
};

class RunnerAirWall : public Runner, public ::testing::WithParamInterface<AirWallCase> {};

// In the air a wall turns it only at or past the top of the jump.
TEST_P(RunnerAirWall, TurnsOnlyWhenNotRising) {
    const AirWallCase& c = GetParam();
    int p = -1;
    const int e = Running(kEX - 150, p);  // facing left
    Wall(177, 100, 16, 100);              // columns 177 to 192; its left foot is at 193
    Switch(e, "jump");
    ASSERT_DOUBLE_EQ(Num(e, "xspd"), -1.4);
    Set(e, "y", 150);  // in the air beside the wall, well above the floor
    Set(e, "yspd", c.yspd);
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), c.turns ? 1 : -1) << c.name;
    EXPECT_DOUBLE_EQ(Num(e, "xspd"), c.turns ? 1.4 : -1.4) << c.name;
    EXPECT_GE(Num(e, "bbox_left"), 193) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RunnerAirWall,
                         ::testing::Values(AirWallCase{"rising", -3, false}, AirWallCase{"at_the_top", 0, true},
                                           AirWallCase{"falling", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Runner_test
}  // namespace enemytest
