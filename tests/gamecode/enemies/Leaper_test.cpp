// The hopping leaper (o_enemy01): it comes into play, notices a living player
// strictly under 120 pixels away in x, hops to face it, walks, leaps within
// 48 pixels when the target's feet are at most 48 above and 32 below its
// own, and swaps its mask 234 for 183 at its first landing.
#include <cmath>
#include <string>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace Leaper_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;  // top row of the floor; feet stand on row 199
constexpr double kFeet = kFloor - 1;
constexpr double kEX = 200;

class Leaper : public RegularEnemyTest {
protected:
    int Standing() {
        Floor(0, kFloor, 50);
        return Placed(obj::o_enemy01, kEX, kFeet);
    }
};

TEST_F(Leaper, CreateValues) {
    const int e = Standing();
    EXPECT_EQ(Num(e, "mask_index"), 234);
    EXPECT_EQ(Num(e, "hw"), 7);
    EXPECT_EQ(Num(e, "hh"), 13);
    EXPECT_EQ(Num(e, "ap"), 2);
    EXPECT_EQ(Num(e, "hp"), 1);
    EXPECT_DOUBLE_EQ(Num(e, "grav"), 0.3);
    EXPECT_EQ(Num(e, "y"), kFeet);
    EXPECT_EQ(Text(e, "anim"), "wait");
    EXPECT_EQ(Num(e, "miss"), 1);
}

struct NoticeCase {
    const char* name;
    double dx, dy;   // the player's feet from the enemy's
    double hp;       // the player's health
    bool noticed;
};

class LeaperNotice : public Leaper, public ::testing::WithParamInterface<NoticeCase> {};

// Step 1 brings it into play (idle); step 2 runs the idle search.
TEST_P(LeaperNotice, HopsOnlyForALivingPlayerUnder120InX) {
    const NoticeCase& c = GetParam();
    const int e = Standing();
    const int p = Player(0, 0);
    Set(p, "x", kEX + c.dx);
    Set(p, "y", kFeet + c.dy);
    SetPlayerHp(0, c.hp);
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "idle");
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "met"), 1);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), c.noticed ? "jump" : "idle") << c.name;
    if (c.noticed) {
        EXPECT_EQ(Num(e, "tag"), p) << c.name;
        EXPECT_EQ(Num(e, "image_xscale"), c.dx > 0 ? 1 : -1) << c.name;
        EXPECT_DOUBLE_EQ(Num(e, "yspd"), -4.0) << c.name;
        EXPECT_EQ(Num(e, "xspd"), 0) << c.name;
    } else {
        EXPECT_EQ(Num(e, "tag"), -4) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LeaperNotice,
                         ::testing::Values(NoticeCase{"right_119_9", 119.9, 0, 16, true},
                                           NoticeCase{"right_120", 120, 0, 16, false},
                                           NoticeCase{"left_119_9", -119.9, 0, 16, true},
                                           NoticeCase{"left_120", -120, 0, 16, false},
                                           NoticeCase{"far_above", 30, -150, 16, true},
                                           NoticeCase{"far_below", -30, 150, 16, true},
                                           NoticeCase{"dead_player", 30, 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two living players at the same distance on either side: the one
// instance_find returns first wins.
class LeaperTie : public Leaper, public ::testing::WithParamInterface<int> {};

TEST_P(LeaperTie, FirstFoundWins) {
    const int side = GetParam();
    const int e = Standing();
    const int a = Player(kEX + 60 * side, kFeet);
    const int b = Player(kEX - 60 * side, kFeet, 1, 1);
    ASSERT_GE(b, 0);
    double first = -1;
    RunOn(a, [&] { first = twl::Value(game::instance_find(zandorin::object::o_player, 0)).AsReal(); });
    ASSERT_TRUE(first == a || first == b);
    Play(2);
    EXPECT_EQ(Num(e, "tag"), first);
    EXPECT_EQ(Num(e, "image_xscale"), first == a ? side : -side);
}

INSTANTIATE_TEST_SUITE_P(Sides, LeaperTie, ::testing::Values(1, -1));

// A hop straight up: yspd -4 + 0.3 a step from the step after the notice
// (step 2). On air step k it has risen 4k - 0.15k(k + 1) pixels, below zero
// first at k = 26: it lands in step 28, and only then takes mask 183.
constexpr int kHopLanding = 2 + 26;

TEST_F(Leaper, MaskSwapsAtTheFirstLandingAndStays) {
    const int e = Standing();
    Player(kEX + 100, kFeet);
    Play(kHopLanding - 1);
    EXPECT_EQ(Text(e, "anim"), "jump");
    EXPECT_EQ(Num(e, "mask_index"), 234);
    EXPECT_LT(Num(e, "y"), kFeet);
    Play(1);
    EXPECT_EQ(Num(e, "y"), kFeet);
    EXPECT_EQ(Num(e, "mask_index"), 183);
    // 100 pixels off: beyond the leap's reach, so it walks.
    EXPECT_EQ(Text(e, "anim"), "walk");
    Play(30);
    EXPECT_EQ(Num(e, "mask_index"), 183);
}

// Landing from the hop within 48 pixels starts the leap: 3 a step forward,
// -4 up, a hitbox of damage 2. The target dies in the air: the landing
// removes the hitbox and the sway restarts where it came down.
TEST_F(Leaper, LeapWithHitboxThenIdleWhenTheTargetDied) {
    const int e = Standing();
    Player(kEX + 40, kFeet);
    Play(kHopLanding);
    ASSERT_EQ(Text(e, "anim"), "attack");
    EXPECT_EQ(Num(e, "xspd"), 3);
    EXPECT_EQ(Num(e, "yspd"), -4);
    const std::vector<int> boxes = game.InstancesOf(obj::o_hitbox_e);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Num(boxes[0], "ap"), 2);
    EXPECT_EQ(Num(e, "hitbox"), boxes[0]);
    SetPlayerHp(0, 0);
    // The same 26 air steps as the hop, 3 pixels forward each.
    Play(25);
    EXPECT_EQ(Text(e, "anim"), "attack");
    EXPECT_TRUE(Alive(boxes[0]));
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "idle");
    EXPECT_FALSE(Alive(boxes[0]));
    EXPECT_DOUBLE_EQ(Num(e, "x"), kEX + 26 * 3);
    EXPECT_DOUBLE_EQ(Num(e, "mx"), kEX + 26 * 3);
}

struct WindowCase {
    const char* name;
    double dx, dy;
    bool attacks;
};

class LeaperWalkWindow : public Leaper, public ::testing::WithParamInterface<WindowCase> {};

// From "walk" the leap needs the target within 48 in x and its feet at most
// 48 above and 32 below the enemy's.
TEST_P(LeaperWalkWindow, LeapsOnlyInsideTheWindow) {
    const WindowCase& c = GetParam();
    const int e = Standing();
    Play(1);
    const int p = Player(kEX + c.dx, kFeet + c.dy);
    SetTag(e, p);
    Switch(e, "walk");
    Play(1);
    EXPECT_EQ(Text(e, "anim"), c.attacks ? "attack" : "walk") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LeaperWalkWindow,
                         ::testing::Values(WindowCase{"above_48", 30, -48, true},
                                           WindowCase{"above_49", 30, -49, false},
                                           WindowCase{"below_32", -30, 32, true},
                                           WindowCase{"below_33", -30, 33, false},
                                           WindowCase{"x_48", 48, 0, true},
                                           WindowCase{"x_49", 49, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no player the sway stays within 4 pixels (plus one step) of mx and
// turns at both ends.
TEST_F(Leaper, SwaysAroundItsStartingPoint) {
    const int e = Standing();
    Play(1);
    ASSERT_EQ(Num(e, "mx"), kEX);
    double lo = kEX, hi = kEX;
    int turns = 0;
    double facing = Num(e, "image_xscale");
    Play(400, m_time, [&](int) {
        lo = std::min(lo, Num(e, "x"));
        hi = std::max(hi, Num(e, "x"));
        if (Num(e, "image_xscale") != facing) ++turns;
        facing = Num(e, "image_xscale");
    });
    EXPECT_EQ(Text(e, "anim"), "idle");
    EXPECT_NEAR(lo, kEX - 4, 0.081);
    EXPECT_NEAR(hi, kEX + 4, 0.081);
    EXPECT_GE(turns, 3);
}

// Front foot over the ledge: it turns that step without moving.
TEST_F(Leaper, TurnsAtALedgeWithoutMoving) {
    Floor(96, kFloor, 2);  // columns 96 to 111
    const int e = Placed(obj::o_enemy01, 108, kFeet);  // feet 101 to 114
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "idle");
    ASSERT_EQ(Num(e, "image_xscale"), 1);  // it faces the view's centre
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    EXPECT_EQ(Num(e, "x"), 108);
    Play(1);
    EXPECT_NEAR(Num(e, "x"), 108 - 0.08, 1e-4);  // positions are single precision
}

// Against a wall it turns each time move_x reports it and never enters it.
TEST_F(Leaper, TurnsAtAWall) {
    Floor(0, kFloor, 50);
    Wall(177, kFloor - 32, 16, 32);  // columns 177 to 192
    const int e = Placed(obj::o_enemy01, kEX, kFeet);  // left foot at 193
    Play(1);
    ASSERT_EQ(Num(e, "image_xscale"), -1);  // it faces the view's centre
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    EXPECT_GE(Num(e, "bbox_left"), 193);
}

}  // namespace
}  // namespace Leaper_test
}  // namespace enemytest
