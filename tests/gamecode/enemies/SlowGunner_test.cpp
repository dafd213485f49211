// The slow walking gunner (o_enemy24): walks at 0.3 turning at ledges (before
// the step) and walls (after it), and every 120 steps on the ground fires an
// o_blt_e01 from (x + 6 f, y - 44) at 270 + 60 f degrees, speed 4, with sound
// 46, only while in view; it falls straight down when the ground goes.
#include <string>
#include <vector>

#include "gamecode/enemies/WalkerGuardFixture.h"

namespace enemytest {
namespace SlowGunner_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;

class SlowGunner : public WalkerGuardTest {};

struct ShotCase {
    const char* name;
    double x;       // where it stands (its facing: towards the view's middle)
    double facing;
    double dir;
};

class SlowGunnerShots : public SlowGunner, public ::testing::WithParamInterface<ShotCase> {};

TEST_P(SlowGunnerShots, EveryHundredTwentyGroundSteps) {
    const ShotCase& c = GetParam();
    Floor(0, kFloor, 50);
    Player(c.x - 40 * c.facing, kFeet);  // behind it: it never turns to a player
    const int e = Placed(obj::o_enemy24, c.x, kFeet);
    EXPECT_EQ(Num(e, "hp"), 10);
    EXPECT_EQ(Num(e, "ap"), 2);
    EXPECT_EQ(Num(e, "mask_index"), 110);
    EXPECT_EQ(Num(e, "hw"), 6);
    EXPECT_EQ(Num(e, "hh"), 29);
    EXPECT_EQ(Num(e, "walk_spd"), 0.3);
    EXPECT_EQ(Num(e, "shot_tm"), 120);
    const int64_t since = game.Frame();
    std::vector<double> xs{c.x};  // x after each step
    Play(250, m_time, [&](int k) {
        xs.push_back(Num(e, "x"));
        if (k == 1) {
            EXPECT_EQ(Text(e, "anim"), "walk");
            EXPECT_EQ(Num(e, "act_time"), 120);
            EXPECT_EQ(Num(e, "visible"), 1);
            EXPECT_EQ(Num(e, "miss"), 0);
            EXPECT_EQ(Num(e, "met"), 1);
        }
    });
    EXPECT_EQ(Num(e, "image_xscale"), c.facing) << c.name;
    EXPECT_NEAR(xs[250] - xs[1], 249 * 0.3 * c.facing, 0.01) << c.name;
    const std::vector<InstanceRecord> shots = CreatedOf(obj::o_blt_e01, since);
    ASSERT_EQ(shots.size(), 2u) << c.name;
    EXPECT_EQ(shots[0].frame - since, 121) << c.name;
    EXPECT_EQ(shots[1].frame - since, 241) << c.name;
    EXPECT_EQ(SoundFrames(46, since), (std::vector<int64_t>{121, 241})) << c.name;
    for (const InstanceRecord& s : shots) {
        const double xBefore = xs[static_cast<size_t>(s.frame - since - 1)];
        EXPECT_NEAR(s.x, xBefore + 6 * c.facing, 1e-3) << c.name;
        EXPECT_NEAR(s.y, kFeet - 44, 1e-3) << c.name;
    }
    EXPECT_EQ(Num(shots[1].id, "xd"), c.facing) << c.name;
    EXPECT_EQ(Num(shots[1].id, "direction"), c.dir) << c.name;
    EXPECT_EQ(Num(shots[1].id, "spd"), 4) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowGunnerShots,
                         ::testing::Values(ShotCase{"facing_right", 100, 1, 330},
                                           ShotCase{"facing_left", 300, -1, 210}),
                         [](const auto& info) { return std::string(info.param.name); });

// Out of view the countdown runs and restarts but nothing is fired or heard;
// back in view the next shot keeps to the multiples of 120.
TEST_F(SlowGunner, SilentOutOfView) {
    Floor(0, kFloor, 50);
    const int e = Placed(obj::o_enemy24, 100, kFeet);
    const int64_t since = game.Frame();
    Play(1);
    SetView(600, 0);
    Play(200);
    EXPECT_TRUE(CreatedOf(obj::o_blt_e01, since).empty());
    EXPECT_TRUE(SoundFrames(46, since).empty());
    EXPECT_EQ(Num(e, "act_time"), 120 - 80);
    SetView(0, 0);
    Play(60);
    const std::vector<InstanceRecord> shots = CreatedOf(obj::o_blt_e01, since);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].frame - since, 241);
}

struct EdgeCase {
    const char* name;
    bool wallAhead, ledgeAhead, wallBehind;
};

class SlowGunnerEdges : public SlowGunner, public ::testing::WithParamInterface<EdgeCase> {};

// Facing right at x 150 (feet on columns 144 and 155).
TEST_P(SlowGunnerEdges, TurnsWithoutWalkingOff) {
    const EdgeCase& c = GetParam();
    Floor(0, kFloor, c.ledgeAhead ? 19 : 50);  // a ledge: columns 0 to 151
    if (c.wallAhead) Wall(156, 150, 16, 49);
    if (c.wallBehind) Wall(128, 150, 16, 49);  // columns 128 to 143, flush behind
    const int e = Placed(obj::o_enemy24, 150, kFeet);
    Play(1);
    ASSERT_EQ(Num(e, "image_xscale"), 1);
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), c.wallBehind ? 1 : -1) << c.name;
    if (c.wallBehind) {
        // Turned at the edge, stopped by the wall, turned back: it stays.
        Play(20);
        EXPECT_EQ(Num(e, "x"), 150) << c.name;
        EXPECT_EQ(Text(e, "anim"), "walk") << c.name;
    } else {
        EXPECT_NEAR(Num(e, "x"), c.wallAhead ? 150 : 149.7, 1e-4) << c.name;
        Play(10);
        EXPECT_NEAR(Num(e, "x"), c.wallAhead ? 147 : 146.7, 1e-4) << c.name;
    }
    EXPECT_EQ(Num(e, "y"), kFeet) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowGunnerEdges,
                         ::testing::Values(EdgeCase{"ledge", false, true, false},
                                           EdgeCase{"wall", true, false, false},
                                           EdgeCase{"pressed", false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Placed in the air it falls straight down (gravity 0.2, at most 6), walks on
// where it lands; the countdown waits while it falls.
TEST_F(SlowGunner, FallsAndWalksOn) {
    Floor(0, kFloor, 50);
    const int e = Placed(obj::o_enemy24, 100, kFeet - 150);
    Play(2);
    ASSERT_EQ(Text(e, "anim"), "fall");
    int steps = 0;
    double maxDrop = 0, y = Num(e, "y");
    while (Text(e, "anim") == "fall" && steps < 200) {
        Play(1);
        ++steps;
        EXPECT_EQ(Num(e, "x"), 100);
        EXPECT_EQ(Num(e, "act_time"), 120);
        maxDrop = std::max(maxDrop, Num(e, "y") - y);
        y = Num(e, "y");
    }
    EXPECT_EQ(Text(e, "anim"), "walk");
    EXPECT_EQ(Num(e, "y"), kFeet);
    EXPECT_NEAR(maxDrop, 6, 1e-4);
    Play(1);
    EXPECT_EQ(Num(e, "act_time"), 119);
}

}  // namespace
}  // namespace SlowGunner_test
}  // namespace enemytest
