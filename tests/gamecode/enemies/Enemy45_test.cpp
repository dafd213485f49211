// The patrolling bomber (o_enemy45): it stays where it was placed, wakes in
// view, glides at 0.4 between the bounds its init gives, reversing at each
// (after the move, not clamped), and every 50 steps drops an o_blt_e27 at
// (x + 7 x n, y + 4) while in view, n alternating every period in view or
// not; 10 hit points, contact damage 2, the parent's death.
//
// Its bombs are the game's own o_blt_e27 (they hang 4 steps where made).
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace Enemy45_test {
namespace {

namespace obj = zandorin::object;

class Bomber : public RegularEnemyTest {
protected:
    void SetUp() override { StartOn(EnemyLinkage, 1); }
    int Made(double x, double y, double xdir, double lo, double hi) {
        const int e = Place(obj::o_enemy45, x, y);
        RunOn(e, [&] { twl::me[game::init](xdir, lo, hi); });
        return e;
    }
};

TEST_F(Bomber, CreateValuesAndPlace) {
    const int e = Made(200, 100, -1, 150, 250);
    EXPECT_EQ(Num(e, "y"), 100);
    EXPECT_EQ(Num(e, "hp"), 10);
    EXPECT_EQ(Num(e, "ap"), 2);
    EXPECT_NEAR(Num(e, "spd"), 0.4, 1e-12);
    EXPECT_EQ(Num(e, "n"), 1);
    EXPECT_EQ(Num(e, "xdir"), -1);
    EXPECT_EQ(Num(e, "min_x"), 150);
    EXPECT_EQ(Num(e, "max_x"), 250);
    EXPECT_EQ(Text(e, "anim"), "wait");
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "move");
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "x"), 200);
    Play(1);
    EXPECT_NEAR(Num(e, "x"), 199.6, 1e-4);
}

struct PatrolCase {
    const char* name;
    double x, xdir, lo, hi;
    int steps;
    double endX, endDir;
};

class BomberPatrol : public Bomber, public ::testing::WithParamInterface<PatrolCase> {};

// The reversal tests the position after the move; equal bounds, or a start
// outside them, reverse it every step. (Positions are single precision: the
// bounds here are not met exactly.)
TEST_P(BomberPatrol, ReversesAtEachBound) {
    const PatrolCase& c = GetParam();
    const int e = Made(c.x, 100, c.xdir, c.lo, c.hi);
    Play(1);
    Play(c.steps);
    EXPECT_NEAR(Num(e, "x"), c.endX, 1e-3);
    EXPECT_EQ(Num(e, "xdir"), c.endDir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BomberPatrol,
    ::testing::Values(
        // 200 -> 199.6 ... passes 190.2 on the 25th step and turns there.
        PatrolCase{"passes_the_low_bound", 200, -1, 190.2, 250, 25, 190, 1},
        PatrolCase{"one_step_after", 200, -1, 190.2, 250, 26, 190.4, 1},
        PatrolCase{"not_yet_at_it", 200, -1, 190.2, 250, 24, 190.4, -1},
        PatrolCase{"high_bound", 200, 1, 150, 201.9, 5, 202, -1},
        PatrolCase{"equal_bounds_odd", 200, 1, 200, 200, 3, 200.4, -1},
        PatrolCase{"equal_bounds_even", 200, 1, 200, 200, 4, 200, 1},
        PatrolCase{"start_below_both", 100, -1, 150, 250, 7, 99.6, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Drops every 50 steps (the waking step counts as the first), right then
// left, 4 below, from where the step's move took it. A period out of view
// drops nothing but still flips the side.
TEST_F(Bomber, DropsAlternateSidesEvery50Steps) {
    const int e = Made(200, 100, 1, 100, 300);
    Play(1);
    const int64_t woke = game.Frame();
    Play(49);
    std::vector<InstanceRecord> drops = CreatedOf(obj::o_blt_e27, woke);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].frame, woke + 49);
    EXPECT_NEAR(drops[0].x, Num(e, "x") + 7, 1e-3);
    EXPECT_NEAR(drops[0].y, 104, 1e-3);
    EXPECT_EQ(Num(e, "n"), -1);
    Play(50);
    drops = CreatedOf(obj::o_blt_e27, woke);
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_NEAR(drops[1].x, Num(e, "x") - 7, 1e-3);
    // Out of the view for a period: nothing made, the side flipped anyway.
    Set(e, "x", 800);
    Set(e, "min_x", 700);
    Set(e, "max_x", 900);
    Play(50);
    EXPECT_EQ(CreatedOf(obj::o_blt_e27, woke).size(), 2u);
    EXPECT_EQ(Num(e, "n"), -1);
    Set(e, "x", 200);
    Set(e, "min_x", 100);
    Set(e, "max_x", 300);
    Play(50);
    drops = CreatedOf(obj::o_blt_e27, woke);
    ASSERT_EQ(drops.size(), 3u);
    EXPECT_NEAR(drops[2].x, Num(e, "x") - 7, 1e-3) << "two drops in view from the same side";
}

// Ten points of damage kill it through the parent's death (o_eft02, sound 64).
TEST_F(Bomber, DiesThroughTheParent) {
    const int e = Made(200, 100, 1, 100, 300);
    Play(1);
    const int p = Player(150, 120);
    const int64_t before = game.Frame();
    PlayerHitbox(200, 95, p, 9);
    Play(1);
    EXPECT_TRUE(Alive(e));
    EXPECT_EQ(Num(e, "hp"), 1);
    Set(e, "miss_time", 0);
    PlayerHitbox(Num(e, "x"), 95, p, 1);
    Play(1);
    EXPECT_FALSE(Alive(e));
    EXPECT_EQ(CreatedOf(obj::o_eft02, before).size(), 1u);
    EXPECT_EQ(SoundFrames(64, before).size(), 1u);
}

}  // namespace
}  // namespace Enemy45_test
}  // namespace enemytest
