// The standing gunner (o_enemy14): it comes into play turned to its target,
// fires a level shot 16 ahead and 19 up every 110 steps while in view (the
// count runs on out of view), and its death leaves the diving shooter 16
// above its feet and the patrolling runner at them, both facing its way.
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace Gunner_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;
constexpr double kEX = 200;

class Gunner : public RegularEnemyTest {
protected:
    int Standing() {
        Floor(0, kFloor, 50);
        return Placed(obj::o_enemy14, kEX, kFeet);
    }
};

struct ShotCase {
    const char* name;
    bool player;    // any player instance at all
    double px, py;  // the target's feet
    double facing;  // the facing it fires in
};

class GunnerShots : public Gunner, public ::testing::WithParamInterface<ShotCase> {};

// Shots 110 and 220 steps after it comes into play (its waking step counts
// as the first), level whatever
// the target's height; with no player its first facing (right) stays.
TEST_P(GunnerShots, Every110StepsLevelInItsFacing) {
    const ShotCase& c = GetParam();
    const int e = Standing();
    const int p = Player(c.px, c.py);
    if (!c.player) RunOn(p, [] { game::instance_destroy(); });
    const int64_t since = game.Frame();
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "shot");
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    if (c.player) {
        EXPECT_EQ(Num(e, "tag"), p);
    }
    Play(230);
    EXPECT_EQ(Num(e, "image_xscale"), c.facing) << c.name;
    const std::vector<InstanceRecord> shots = CreatedOf(obj::o_blt_e01, since);
    ASSERT_EQ(shots.size(), 2u) << c.name;
    EXPECT_EQ(shots[0].frame - since, 110) << c.name;
    EXPECT_EQ(shots[1].frame - since, 220) << c.name;
    EXPECT_EQ(shots[0].x, kEX + 16 * c.facing) << c.name;
    EXPECT_EQ(shots[0].y, kFeet - 19) << c.name;
    EXPECT_EQ(Num(shots[1].id, "direction"), c.facing > 0 ? 0 : 180) << c.name;
    EXPECT_EQ(Num(shots[1].id, "speed"), 4) << c.name;
    EXPECT_EQ(Num(shots[1].id, "xd"), c.facing) << c.name;
    EXPECT_EQ(SoundFrames(46, since), (std::vector<int64_t>{110, 220})) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, GunnerShots,
                         ::testing::Values(ShotCase{"target_right", true, kEX + 100, kFeet, 1},
                                           ShotCase{"target_left_high", true, kEX - 60, kFeet - 150, -1},
                                           ShotCase{"target_right_low", true, kEX + 30, kFeet + 200, 1},
                                           ShotCase{"no_player", false, kEX - 100, kFeet, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Out of view at a firing moment nothing is fired, but the count goes on.
TEST_F(Gunner, NoShotOutOfViewTheCountRunsOn) {
    const int e = Standing();
    Player(kEX + 100, kFeet);
    const int64_t since = game.Frame();
    Play(1);
    Set(e, "x", 600);
    Play(150);
    EXPECT_TRUE(CreatedOf(obj::o_blt_e01, since).empty());
    Set(e, "x", kEX);
    Play(80);
    const std::vector<InstanceRecord> shots = CreatedOf(obj::o_blt_e01, since);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].frame - since, 220);
}

// The death: sound 24, an explosion 12 above its feet that stays, the flyer
// 16 above them and the runner at them, with its facing; no sound 64.
TEST_F(Gunner, DeathLeavesAFlyerAndARunner) {
    const int e = Standing();
    Player(kEX + 100, kFeet);
    Play(1);
    ASSERT_EQ(Num(e, "image_xscale"), 1);
    const int64_t since = game.Frame();
    PlayerShot(kEX, kFeet - 10, 2);
    Play(1);
    EXPECT_FALSE(Alive(e));
    const std::vector<InstanceRecord> fx = CreatedOf(obj::o_eft02, since);
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0].x, kEX);
    EXPECT_EQ(fx[0].y, kFeet - 12);
    EXPECT_EQ(Num(fx[0].id, "speed"), 0);
    const std::vector<InstanceRecord> flyer = CreatedOf(obj::o_enemy15, since);
    const std::vector<InstanceRecord> runner = CreatedOf(obj::o_enemy16, since);
    ASSERT_EQ(flyer.size(), 1u);
    ASSERT_EQ(runner.size(), 1u);
    EXPECT_EQ(flyer[0].x, kEX);
    EXPECT_EQ(flyer[0].y, kFeet - 16);
    EXPECT_EQ(Num(flyer[0].id, "image_xscale"), 1);
    EXPECT_EQ(Num(runner[0].id, "y"), kFeet);
    EXPECT_EQ(Num(runner[0].id, "image_xscale"), 1);
    EXPECT_EQ(SoundFrames(24, since), std::vector<int64_t>{1});
    EXPECT_TRUE(SoundFrames(64, since).empty());
    EXPECT_EQ(GlobalAt(game::sp, 0), 1);
}

}  // namespace
}  // namespace Gunner_test
}  // namespace enemytest
