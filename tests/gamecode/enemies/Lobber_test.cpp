// The lobbing walker (o_enemy26): it walks at 2.4 turning at ledges, walls
// and 16 outside the view; with its target within 72 in x (any height) it
// stops and lobs o_blt_e01a at step 10 of each 30-step loop while in view,
// horizontal speed min(1, d / 74) its way; it walks again at a loop's end
// once the target is 100 or more away.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace Lobber_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;
constexpr double kEX = 200;

class Lobber : public RegularEnemyTest {
protected:
    int Awake(double px, double py, int& player) {
        Floor(-400, kFloor, 150);
        player = Player(px, py);
        const int e = Placed(obj::o_enemy26, kEX, kFeet);
        Play(1);
        return e;
    }
};

struct TriggerCase {
    const char* name;
    double dx, dy;  // the target's feet from the enemy's
    bool shoots;
};

class LobberTrigger : public Lobber, public ::testing::WithParamInterface<TriggerCase> {};

// Woken in step 1 (walk, facing the view's centre: left); step 2 tests the
// distance.
TEST_P(LobberTrigger, ShootsWithin72InX) {
    const TriggerCase& c = GetParam();
    int p = -1;
    const int e = Awake(kEX + 300, kFeet, p);
    ASSERT_EQ(Text(e, "anim"), "walk");
    EXPECT_EQ(Num(e, "tag"), p);
    EXPECT_EQ(Num(e, "hp"), 2);
    EXPECT_EQ(Num(e, "hw"), 6);
    EXPECT_EQ(Num(e, "hh"), 23);
    EXPECT_EQ(Num(e, "mask_index"), 47);
    const double x0 = Num(e, "x");
    Set(p, "x", x0 + c.dx);
    Set(p, "y", kFeet + c.dy);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), c.shoots ? "shot" : "walk") << c.name;
    EXPECT_NEAR(Num(e, "x"), c.shoots ? x0 : x0 + 2.4 * Num(e, "image_xscale"), 1e-4) << c.name;
    if (c.shoots) {
        EXPECT_EQ(Num(e, "mask_index"), 191) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LobberTrigger,
                         ::testing::Values(TriggerCase{"right_72", 72, 0, true},
                                           TriggerCase{"right_72_01", 72.01, 0, false},
                                           TriggerCase{"left_72", -72, 0, true},
                                           TriggerCase{"far_above", 10, -300, true},
                                           TriggerCase{"far_below", -10, 300, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LobCase {
    const char* name;
    double dx;
    double xspd;  // of the shot
};

class LobberLob : public Lobber, public ::testing::WithParamInterface<LobCase> {};

// Shots at step 10 and 40 of "shot", 6 ahead and 19 up, min(1, d / 74).
TEST_P(LobberLob, SpeedGrowsWithTheDistance) {
    const LobCase& c = GetParam();
    int p = -1;
    const int e = Awake(kEX + c.dx, kFeet, p);
    Switch(e, "shot");
    const double facing = Num(e, "image_xscale");
    const int64_t since = game.Frame();
    Play(45);
    EXPECT_EQ(Text(e, "anim"), "shot") << c.name;
    const std::vector<InstanceRecord> shots = CreatedOf(obj::o_blt_e01a, since);
    ASSERT_EQ(shots.size(), 2u) << c.name;
    EXPECT_EQ(shots[0].frame - since, 10) << c.name;
    EXPECT_EQ(shots[1].frame - since, 40) << c.name;
    EXPECT_EQ(shots[0].x, kEX + 6 * facing) << c.name;
    EXPECT_EQ(shots[0].y, kFeet - 19) << c.name;
    EXPECT_NEAR(Num(shots[0].id, "xspd"), c.xspd * facing, 1e-9) << c.name;
    EXPECT_EQ(Num(shots[0].id, "xd"), facing) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LobberLob,
                         ::testing::Values(LobCase{"same_x", 0, 0}, LobCase{"right_37", 37, 0.5},
                                           LobCase{"left_72", -72, 72.0 / 74}, LobCase{"right_99", 99, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WalkOnCase {
    const char* name;
    double dx;
    bool walks;  // at the end of the loop
};

class LobberWalkOn : public Lobber, public ::testing::WithParamInterface<WalkOnCase> {};

TEST_P(LobberWalkOn, WalksAgainAt100AtTheLoopsEnd) {
    const WalkOnCase& c = GetParam();
    int p = -1;
    const int e = Awake(kEX + 50, kFeet, p);
    Switch(e, "shot");
    Play(12);
    Set(p, "x", kEX + c.dx);
    Play(17);
    EXPECT_EQ(Text(e, "anim"), "shot") << c.name;
    Play(1);
    EXPECT_EQ(Text(e, "anim"), c.walks ? "walk" : "shot") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LobberWalkOn,
                         ::testing::Values(WalkOnCase{"at_99_99", 99.99, false}, WalkOnCase{"at_100", 100, true},
                                           WalkOnCase{"left_100", -100, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Out of view no shot is made, but it keeps looping and testing the distance.
TEST_F(Lobber, NoShotOutOfView) {
    int p = -1;
    const int e = Awake(kEX + 50, kFeet, p);
    Switch(e, "shot");
    Set(e, "x", 700);
    Set(p, "x", 740);
    const int64_t since = game.Frame();
    Play(60);
    EXPECT_EQ(Text(e, "anim"), "shot");
    EXPECT_TRUE(CreatedOf(obj::o_blt_e01a, since).empty());
    Set(p, "x", 800);
    Play(30);
    EXPECT_EQ(Text(e, "anim"), "walk");
}

// Walking out of the view, it turns back once more than 16 pixels outside.
TEST_F(Lobber, TurnsSixteenOutsideTheView) {
    int p = -1;
    const int e = Awake(kEX - 350, kFeet, p);
    Set(e, "image_xscale", 1);
    Set(e, "x", 414);
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    EXPECT_NEAR(Num(e, "x"), 416.4, 1e-4);
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    EXPECT_NEAR(Num(e, "x"), 414, 1e-4);
}

}  // namespace
}  // namespace Lobber_test
}  // namespace enemytest
