// The patrolling fan-shooter (o_enemy44): it walks at 1.2, turning back at
// ledges and walls; on its 75th walking step it faces the nearest living
// player and 10 steps later fires three o_blt_e26 25 degrees apart (in view
// only), then turns back to its walking direction; killed, it drifts away
// from the attacker for 20 steps and goes without an explosion.
//
// Its shots are the game's own o_blt_e26, read in the step they are made:
// where each stands, its knock direction and its course.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace Enemy44_test {
namespace {

namespace obj = zandorin::object;

struct FanShot {
    int64_t frame;
    double x, y;
    std::vector<double> args;  // as its init had them: xd, course
    int id;
};

double Fold(double d) { return std::fmod(std::fmod(d, 360) + 360, 360); }

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;

class FanWalker : public RegularEnemyTest {
protected:
    void SetUp() override {
        StartOn(EnemyLinkage, 1);
    }
    // The fan shots made since the frame (alive: read in the step after).
    std::vector<FanShot> Fan(int64_t since) const {
        std::vector<FanShot> out;
        for (const InstanceRecord& r : CreatedOf(obj::o_blt_e26, since))
            out.push_back({r.frame, r.x, r.y, {Num(r.id, "xd"), Fold(Num(r.id, "direction"))}, r.id});
        return out;
    }
    int Walking(double x) {
        Floor(0, kFloor, 50);
        const int e = Placed(obj::o_enemy44, x, kFeet);
        Play(1);
        return e;
    }
    // Runs frames until the enemy enters the state; the frame, or -1.
    int64_t Until(int e, const char* state, int limit) {
        for (int k = 0; k < limit; ++k) {
            Play(1);
            if (Text(e, "anim") == state) return game.Frame();
        }
        return -1;
    }
};

TEST_F(FanWalker, WakesWalkingTowardsTheViewCentre) {
    const int e = Walking(100);
    EXPECT_EQ(Num(e, "hp"), 2);
    EXPECT_EQ(Num(e, "mask_index"), 220);
    EXPECT_EQ(Num(e, "hw"), 5);
    EXPECT_EQ(Num(e, "hh"), 23);
    EXPECT_EQ(Num(e, "ap"), 1);
    EXPECT_EQ(Text(e, "anim"), "walk");
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "xdir"), 1);
    Play(2);
    EXPECT_NEAR(Num(e, "x"), 102.4, 1e-4);
}

struct FanCase {
    const char* name;
    bool player;
    double px;       // the player's x (feet on the floor)
    double facing;   // the facing the fan goes out in
    double dirs[3];  // the three directions
};

class FanWalkerFans : public FanWalker, public ::testing::WithParamInterface<FanCase> {};

// The 75th walking step turns it to the target; the fan on the 10th step of
// "shot" (the step that entered it counts as the first), from (x + 9 x
// facing, y - 18), sound 49; on its 20th it faces its walking direction
// again and walks on with a fresh count.
TEST_P(FanWalkerFans, ThreeShotsAtTheNearestPlayerThenOnAsBefore) {
    const FanCase& c = GetParam();
    const int e = Walking(150);  // walks right (view centre 200)
    if (c.player) Player(c.px, kFeet);
    ASSERT_EQ(Num(e, "xdir"), 1);
    const int64_t woke = game.Frame();
    const int64_t shot = Until(e, "shot", 200);
    ASSERT_GE(shot, 0);
    EXPECT_EQ(shot, woke + 75) << "74 walking steps, the fan on the 75th";
    EXPECT_EQ(Num(e, "image_xscale"), c.facing);
    EXPECT_EQ(Num(e, "act_time"), 75);
    const double ex = Num(e, "x"), ey = Num(e, "y");
    EXPECT_NEAR(ex, 150 + 74 * 1.2, 1e-3);
    Play(9);
    const std::vector<FanShot> fan = Fan(shot);
    ASSERT_EQ(fan.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fan[i].frame, shot + 9);
        EXPECT_NEAR(fan[i].x, ex + 9 * c.facing, 1e-3);
        EXPECT_NEAR(fan[i].y, ey - 18, 1e-3);
        ASSERT_EQ(fan[i].args.size(), 2u);
        EXPECT_EQ(fan[i].args[0], c.facing);
        EXPECT_NEAR(fan[i].args[1], Fold(c.dirs[i]), 1e-9);
        EXPECT_EQ(Num(fan[i].id, "image_xscale"), c.facing);
    }
    EXPECT_EQ(SoundFrames(49, shot), (std::vector<int64_t>{9}));
    const int64_t back = Until(e, "walk", 30);
    EXPECT_EQ(back, shot + 19);
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    EXPECT_EQ(Num(e, "x"), ex) << "it stood still while shooting";
    Play(1);
    EXPECT_GT(Num(e, "x"), ex);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FanWalkerFans,
    ::testing::Values(FanCase{"player_behind", true, 60, -1, {155, 180, 205}},
                      FanCase{"player_ahead", true, 380, 1, {-25, 0, 25}},
                      FanCase{"no_player", false, 0, 1, {-25, 0, 25}}),
    [](const auto& info) { return std::string(info.param.name); });

// Out of the view the fan makes no shot and no sound; the state still lasts
// its 20 steps.
TEST_F(FanWalker, NoFanOutOfView) {
    const int e = Walking(150);
    const int64_t shot = Until(e, "shot", 200);
    ASSERT_GE(shot, 0);
    Set(e, "x", 600);
    Play(15);
    EXPECT_TRUE(Fan(shot).empty());
    EXPECT_TRUE(SoundFrames(49, shot).empty());
    EXPECT_EQ(Until(e, "walk", 30), shot + 19);
}

// At a ledge it turns and never falls; against a wall it turns too.
TEST_F(FanWalker, TurnsAtLedgesAndWalls) {
    Floor(96, kFloor, 12);  // x 96 to 191
    Wall(96, 150, 16, 40);  // a wall standing on the floor's left end
    const int e = Placed(obj::o_enemy44, 150, kFeet);
    Play(1);
    ASSERT_EQ(Num(e, "xdir"), 1);
    double lo = 1e9, hi = -1e9;
    for (int k = 0; k < 160; ++k) {
        Play(1);
        EXPECT_EQ(Num(e, "y"), kFeet) << "step " << k;
        lo = std::min(lo, Num(e, "x"));
        hi = std::max(hi, Num(e, "x"));
    }
    EXPECT_LE(hi, 191) << "turned at the ledge";
    EXPECT_GT(hi, 185);
    EXPECT_GE(lo, 112) << "turned at the wall";
    EXPECT_LT(lo, 122);
}

// Hit-stop freezes the walking count: the fan comes that many steps later.
TEST_F(FanWalker, HitStopPausesTheCount) {
    const int e = Walking(150);
    const int64_t woke = game.Frame();
    Play(10);
    Set(e, "delay_time", m_time + 5);  // frozen for the next 6 steps
    const int64_t shot = Until(e, "shot", 200);
    EXPECT_EQ(shot, woke + 75 + 6);
}

// Killed by a blow from the left it faces left, drifts right and up (1.5 and
// 0.5 a step, through walls) for 20 steps with sound 64, then goes without
// an explosion; a second hit meanwhile does nothing.
TEST_F(FanWalker, DeathDriftsAwayFromTheAttacker) {
    const int e = Walking(150);
    const int p = Player(120, kFeet);
    const int64_t before = game.Frame();
    PlayerHitbox(150, kFeet - 10, p, 2);
    Play(1);
    ASSERT_TRUE(Alive(e));
    EXPECT_EQ(Text(e, "anim"), "die");
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    EXPECT_EQ(Num(e, "miss"), 1);
    EXPECT_EQ(SoundFrames(64, before), (std::vector<int64_t>{1}));
    const double x0 = Num(e, "x"), y0 = Num(e, "y");
    PlayerHitbox(x0, y0 - 10, p, 2);
    Play(5);
    EXPECT_NEAR(Num(e, "x"), x0 + 5 * 1.5, 1e-3);
    EXPECT_NEAR(Num(e, "y"), y0 - 5 * 0.5, 1e-3);
    EXPECT_EQ(SoundFrames(64, before).size(), 1u);
    Play(14);
    EXPECT_TRUE(Alive(e));
    Play(1);
    EXPECT_FALSE(Alive(e));
    EXPECT_TRUE(CreatedOf(obj::o_eft02, before).empty());
}

}  // namespace
}  // namespace Enemy44_test
}  // namespace enemytest
