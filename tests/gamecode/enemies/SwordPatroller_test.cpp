// The sword patroller (o_enemy29): it stands 60 steps and patrols 50 at 1.2
// along its platform, slashing whenever its target is within 28 in x (any
// height). A hit it survives winds it up for 24 steps, then it rushes 119
// steps at 3, drawn mirrored on odd frames; it never leaves its height.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace SwordPatroller_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;
constexpr double kEX = 200;

class SwordPatroller : public RegularEnemyTest {
protected:
    int Awake(double px, double py, int& player) {
        Floor(100, kFloor, 25);  // columns 100 to 299
        player = Player(px, py);
        const int e = Placed(obj::o_enemy29, kEX, kFeet);
        Play(1);
        EXPECT_EQ(Text(e, "anim"), "stand");
        return e;
    }
    int Hitbox() const {
        const std::vector<int> boxes = game.InstancesOf(obj::o_hitbox_e);
        return boxes.size() == 1 ? boxes[0] : -1;
    }
};

struct SlashCase {
    const char* name;
    double dx, dy;
    bool slashes;
};

class SwordPatrollerSlash : public SwordPatroller, public ::testing::WithParamInterface<SlashCase> {};

TEST_P(SwordPatrollerSlash, Within28InXAtAnyHeight) {
    const SlashCase& c = GetParam();
    int p = -1;
    const int e = Awake(kEX + c.dx, kFeet + c.dy, p);
    EXPECT_EQ(Num(e, "hp"), 4);
    EXPECT_EQ(Num(e, "hw"), 6);
    EXPECT_EQ(Num(e, "hh"), 21);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), c.slashes ? "sword" : "stand") << c.name;
    if (c.slashes) {
        const int h = Hitbox();
        ASSERT_GE(h, 0) << c.name;
        EXPECT_EQ(Num(h, "x"), kEX + 16 * (c.dx > 0 ? 1 : -1)) << c.name;
        EXPECT_EQ(Num(h, "ap"), 1) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SwordPatrollerSlash,
                         ::testing::Values(SlashCase{"right_28", 28, 0, true}, SlashCase{"right_28_1", 28.1, 0, false},
                                           SlashCase{"left_28", -28, 0, true}, SlashCase{"far_above", 10, -150, true},
                                           SlashCase{"far_below", -10, 150, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The slash: hitbox for 10 steps, back to "stand" at 25, and at once again
// at a target that stayed within reach.
TEST_F(SwordPatroller, SlashesAgainRightAway) {
    int p = -1;
    const int e = Awake(kEX + 20, kFeet, p);
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "sword");
    std::vector<int> live;
    std::vector<std::string> states;
    Play(26, m_time, [&](int k) {
        if (Hitbox() >= 0) live.push_back(k);
        states.push_back(Text(e, "anim"));
    });
    // The slash's first step was its entry: the blade lasts 8 more, the
    // slash 24 more, and the next one starts in the step after.
    EXPECT_EQ(live, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 25, 26}));
    EXPECT_EQ(states[22], "sword");
    EXPECT_EQ(states[23], "stand");
    EXPECT_EQ(states[24], "sword");
}

// Stand 60, walk 50 at 1.2 (turning at the platform's end), stand again.
TEST_F(SwordPatroller, StandsThenPatrols) {
    int p = -1;
    const int e = Awake(kEX + 300, kFeet, p);  // out of reach, on its right
    Play(58);  // its waking step is the stand's first
    EXPECT_EQ(Text(e, "anim"), "stand");
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "walk");
    Play(49);
    EXPECT_EQ(Text(e, "anim"), "walk");
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "stand");
    EXPECT_NEAR(Num(e, "x"), kEX + 50 * 1.2, 1e-3);
    EXPECT_EQ(Num(e, "y"), kFeet);
}

// A hit that does not kill: 24 steps of winding up on the spot, then 119
// moving steps at 3 along the platform (turning at its ends), then "stand";
// its height never changes.
TEST_F(SwordPatroller, AHitMakesItSpin) {
    int p = -1;
    const int e = Awake(kEX + 100, kFeet, p);
    PlayerShot(kEX, kFeet - 8, 1);
    Play(1);
    EXPECT_EQ(Num(e, "hp"), 3);
    EXPECT_EQ(Text(e, "anim"), "cyclone");
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    const double x0 = Num(e, "x");
    Play(23);
    EXPECT_EQ(Text(e, "anim"), "cyclone");
    EXPECT_EQ(Num(e, "x"), x0);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "cyclone2");
    int moving = 0;
    double x = Num(e, "x");
    while (Text(e, "anim") == "cyclone2" && moving < 300) {
        Play(1);
        if (Num(e, "x") != x) {
            ++moving;
            EXPECT_NEAR(std::fabs(Num(e, "x") - x), 3, 1e-3);
        }
        x = Num(e, "x");
        EXPECT_EQ(Num(e, "y"), kFeet);
        // A foot passes the platform's end by less than a step before it turns.
        EXPECT_GE(Num(e, "x") - 6, 100 - 3);
        EXPECT_LE(Num(e, "x") + 5, 299 + 3);
    }
    EXPECT_EQ(moving, 119);
    EXPECT_EQ(Text(e, "anim"), "stand");
}

// A hit during a slash removes its hitbox; hits while spinning change nothing.
TEST_F(SwordPatroller, HitDuringASlashDropsTheBlade) {
    int p = -1;
    const int e = Awake(kEX + 20, kFeet, p);
    Play(1);
    ASSERT_GE(Hitbox(), 0);
    PlayerShot(kEX, kFeet - 8, 1);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "cyclone");
    EXPECT_EQ(Hitbox(), -1);
    Play(20);
    PlayerShot(kEX, kFeet - 8, 1);
    Play(1);
    EXPECT_EQ(Num(e, "hp"), 2);
    EXPECT_EQ(Text(e, "anim"), "cyclone");
}

}  // namespace
}  // namespace SwordPatroller_test
}  // namespace enemytest
