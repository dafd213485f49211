// The hopping guard-and-punch enemy (o_enemy28): it stands turned to its
// target and hops at it (4 across, 5 up, gravity 0.15, falling at most 6)
// every 30 steps; the first hit while standing hurts and starts a 50-step
// block, then a punch lunges at 5.5 losing 0.2 a step for 30 steps.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace GuardPuncher_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;
constexpr double kEX = 200;

class GuardPuncher : public RegularEnemyTest {
protected:
    int Awake(double px, int& player) {
        Floor(-400, kFloor, 150);
        player = Player(px, kFeet);
        const int e = Placed(obj::o_enemy28, kEX, kFeet);
        Play(1);
        EXPECT_EQ(Text(e, "anim"), "stand");
        return e;
    }
    int Hitbox() const {
        const std::vector<int> boxes = game.InstancesOf(obj::o_hitbox_e);
        return boxes.size() == 1 ? boxes[0] : -1;
    }
};

TEST_F(GuardPuncher, StandsThenHopsAtItsTarget) {
    int p = -1;
    const int e = Awake(kEX - 100, p);
    EXPECT_EQ(Num(e, "hp"), 8);
    EXPECT_EQ(Num(e, "ap"), 2);
    EXPECT_EQ(Num(e, "hw"), 6);
    EXPECT_EQ(Num(e, "hh"), 13);
    EXPECT_EQ(Num(e, "mask_index"), 47);
    EXPECT_EQ(Num(e, "tag"), p);
    Play(28);  // its waking step is the stand's first
    EXPECT_EQ(Text(e, "anim"), "stand");
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "jump");
    EXPECT_EQ(Num(e, "mask_index"), 234);
    EXPECT_EQ(Num(e, "xspd"), -4);
    EXPECT_EQ(Num(e, "yspd"), -5);
    // The hop falls at most 6 a step and lands back in "stand".
    double maxDrop = 0, prevY = Num(e, "y");
    int steps = 0;
    Set(e, "y", kFeet - 200);
    prevY = kFeet - 200;
    while (Text(e, "anim") == "jump" && steps < 200) {
        Play(1);
        ++steps;
        maxDrop = std::max(maxDrop, Num(e, "y") - prevY);
        prevY = Num(e, "y");
    }
    EXPECT_EQ(Text(e, "anim"), "stand");
    EXPECT_EQ(Num(e, "y"), kFeet);
    EXPECT_NEAR(maxDrop, 6, 1e-4);
    EXPECT_EQ(Num(e, "mask_index"), 47);
}

// The first hit while standing hurts and starts the block; hits during the
// 50 guard steps do nothing but the spark; then the punch.
TEST_F(GuardPuncher, FirstHitHurtsThenBlocksThenPunches) {
    int p = -1;
    const int e = Awake(kEX + 60, p);
    const int first = PlayerShot(kEX, kFeet - 6, 1);
    Play(1);
    RunOn(first, [] { game::instance_destroy(); });
    EXPECT_EQ(Num(e, "hp"), 7);
    EXPECT_EQ(Text(e, "anim"), "guard");
    EXPECT_EQ(Num(e, "wudi"), 1);
    Play(20);  // past the immunity
    const int64_t since = game.Frame();
    PlayerShot(kEX, kFeet - 6, 1);
    Play(1);
    EXPECT_EQ(Num(e, "hp"), 7);
    EXPECT_EQ(SoundFrames(31, since).size(), 1u);
    int steps = 0;
    while (Text(e, "anim") == "guard" && steps < 100) {
        Play(1);
        ++steps;
    }
    EXPECT_EQ(Text(e, "anim"), "punch");
    EXPECT_EQ(Num(e, "wudi"), 0);
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    const int h = Hitbox();
    ASSERT_GE(h, 0);
    EXPECT_EQ(Num(h, "ap"), 2);
    EXPECT_EQ(Num(h, "y"), Num(e, "y") - 22);
}

// The lunge: 5.5 less 0.2 a step, never 0, for 30 steps; then "stand" with
// the hitbox gone.
TEST_F(GuardPuncher, LungeSlowsWithoutStopping) {
    int p = -1;
    const int e = Awake(kEX + 300, p);
    Switch(e, "punch");
    EXPECT_DOUBLE_EQ(Num(e, "xspd"), 5.5);
    double x = Num(e, "x");
    for (int k = 1; k < 30; ++k) {
        Play(1);
        const double v = Num(e, "xspd");
        EXPECT_GT(std::fabs(v), 1e-6) << k;
        if (k <= 27) {
            EXPECT_NEAR(v, 5.5 - 0.2 * k, 1e-9) << k;
        }
        EXPECT_NEAR(Num(e, "x"), x + v, 1e-3) << k;
        x = Num(e, "x");
        ASSERT_EQ(Text(e, "anim"), "punch") << k;
    }
    EXPECT_LT(std::fabs(Num(e, "xspd")), 0.2);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "stand");
    EXPECT_EQ(Hitbox(), -1);
}

// A punch at a ledge turns back before it would step off.
TEST_F(GuardPuncher, PunchAtALedgeTurnsBack) {
    Floor(160, kFloor, 10);  // columns 160 to 239
    Player(300, kFeet);
    const int e = Placed(obj::o_enemy28, 200, kFeet);
    Play(1);
    Switch(e, "punch");
    ASSERT_EQ(Num(e, "image_xscale"), 1);
    Set(e, "x", 235);  // front foot on column 240
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    EXPECT_NEAR(Num(e, "xspd"), -5.3, 1e-9);
    EXPECT_NEAR(Num(e, "x"), 235 - 5.3, 1e-3);
}

struct HopTurnCase {
    const char* name;
    double x, xspd;
    bool wall;
    double xspdAfter;
};

class GuardPuncherHop : public GuardPuncher, public ::testing::WithParamInterface<HopTurnCase> {};

// Within 4 of the view's edges, or at a wall, the hop reverses.
TEST_P(GuardPuncherHop, Reverses) {
    const HopTurnCase& c = GetParam();
    int p = -1;
    const int e = Awake(kEX + 100, p);
    if (c.wall) Wall(c.x + 7, 100, 16, 80);
    Switch(e, "jump");
    Set(e, "x", c.x);
    Set(e, "y", 150);
    Set(e, "xspd", c.xspd);
    Set(e, "yspd", -2);
    Set(e, "image_xscale", c.xspd > 0 ? 1 : -1);
    Play(1);
    EXPECT_EQ(Num(e, "xspd"), c.xspdAfter) << c.name;
    EXPECT_EQ(Num(e, "image_xscale"), c.xspdAfter > 0 ? 1 : -1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, GuardPuncherHop,
                         ::testing::Values(HopTurnCase{"right_edge", 397, 4, false, -4},
                                           HopTurnCase{"right_inside", 396, 4, false, 4},
                                           HopTurnCase{"left_edge", 3, -4, false, 4},
                                           HopTurnCase{"wall", 200, 4, true, -4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace GuardPuncher_test
}  // namespace enemytest
