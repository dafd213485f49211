// The guarding gunner (o_enemy07): it guards 50 steps (unhurt, turned to its
// target), then shoots twice over 80 steps at steps 30 and 60, aimed up (a
// target 48 or more above), down (32 or more below) or level, and every
// other time level from a crouch. Dead, it keeps its frame, plays 15 and
// bursts into two small explosions 5 times 10 steps apart from 1 step after,
// and is removed at step 51. Its explosions' points are drawn x before y.
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace game {
TWL_FUNCTION(random_set_seed);
}

namespace enemytest {
namespace GuardingGunner_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;
constexpr double kEX = 200;

class GuardingGunner : public RegularEnemyTest {
protected:
    int Awake(double px, double py, int& player) {
        Floor(0, kFloor, 50);
        player = Player(px, py);
        const int e = Placed(obj::o_enemy07, kEX, kFeet);
        Play(1);
        EXPECT_EQ(Text(e, "anim"), "guard");
        return e;
    }
    // Plays until the state changes; the steps it took.
    int Until(int e, const std::string& state, int limit = 200) {
        int steps = 0;
        while (Text(e, "anim") == state && steps < limit) {
            Play(1);
            ++steps;
        }
        return steps;
    }
};

struct AimCase {
    const char* name;
    double dx, dy;  // the target's feet from the enemy's (y + 1 is its feet row)
    bool removed;   // the target is gone before the guard ends
    const char* state;
    double sx, sy;    // the shot's offset from the enemy's origin (facing right)
    double direction;
};

class GuardingGunnerAim : public GuardingGunner, public ::testing::WithParamInterface<AimCase> {};

TEST_P(GuardingGunnerAim, AimsByTheTargetsHeight) {
    const AimCase& c = GetParam();
    int p = -1;
    const int e = Awake(kEX + 100, kFeet, p);
    EXPECT_EQ(Num(e, "hp"), 4);
    EXPECT_EQ(Num(e, "hw"), 5);
    EXPECT_EQ(Num(e, "hh"), 29);
    EXPECT_EQ(Num(e, "mask_index"), 138);
    EXPECT_EQ(Num(e, "tag"), p);
    const double ey = Num(e, "y");
    Set(p, "x", kEX + c.dx);
    Set(p, "y", ey + c.dy);
    if (c.removed) {
        Play(5);  // turned to it first
        RunOn(p, [] { game::instance_destroy(); });
    }
    const int guard = Until(e, "guard") + (c.removed ? 5 : 0);
    EXPECT_EQ(guard, 49) << c.name;  // 50 steps with the waking one
    EXPECT_EQ(Text(e, "anim"), c.state) << c.name;
    const int64_t since = game.Frame();
    // Each shot's direction and speed read in the step it is made.
    std::vector<double> directions, speeds;
    int shooting = 0;
    while (Text(e, "anim") == c.state && shooting < 200) {
        Play(1);
        ++shooting;
        for (const InstanceRecord& r : CreatedOf(obj::o_blt_e01, game.Frame() - 1)) {
            directions.push_back(Num(r.id, "direction"));
            speeds.push_back(Num(r.id, "spd"));
        }
    }
    EXPECT_EQ(shooting, 80) << c.name;
    EXPECT_EQ(directions, (std::vector<double>{c.direction, c.direction})) << c.name;
    EXPECT_EQ(speeds, (std::vector<double>{3, 3})) << c.name;
    EXPECT_EQ(Text(e, "anim"), "guard") << c.name;
    const std::vector<InstanceRecord> shots = CreatedOf(obj::o_blt_e01, since);
    std::vector<int64_t> frames;
    for (const InstanceRecord& r : shots) frames.push_back(r.frame - since);
    EXPECT_EQ(frames, (std::vector<int64_t>{30, 60})) << c.name;
    EXPECT_EQ(SoundFrames(46, since), (std::vector<int64_t>{30, 60})) << c.name;
    ASSERT_FALSE(shots.empty());
    EXPECT_EQ(shots[0].x, kEX + c.sx) << c.name;
    EXPECT_EQ(shots[0].y, ey - c.sy) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuardingGunnerAim,
    ::testing::Values(AimCase{"above_48", 60, -48, false, "shot_up", 11, 36, 45},
                      AimCase{"above_47_9", 60, -47.9, false, "shot", 18, 27, 0},
                      AimCase{"below_32", 60, 32, false, "shot_down", 11, 18, 315},
                      AimCase{"below_31_9", 60, 31.9, false, "shot", 18, 27, 0},
                      AimCase{"target_removed", 60, -100, true, "shot", 18, 27, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The aimed and the crouched turns alternate; the crouch's mask 183 lasts
// through its shooting only; facing left the level shots go at 180.
TEST_F(GuardingGunner, AimedAndCrouchedAlternate) {
    int p = -1;
    const int e = Awake(kEX - 100, kFeet, p);
    std::vector<std::string> states;
    for (int k = 0; k < 4; ++k) {
        Until(e, "guard");
        states.push_back(Text(e, "anim"));
        if (states.back() == "sshot") {
            EXPECT_EQ(Num(e, "mask_index"), 183);
            const int64_t since = game.Frame();
            Until(e, "sshot");
            const std::vector<InstanceRecord> shots = CreatedOf(obj::o_blt_e01, since);
            ASSERT_EQ(shots.size(), 2u);
            EXPECT_EQ(shots[0].x, kEX - 18);
            EXPECT_EQ(shots[0].y, Num(e, "y") - 19);
            EXPECT_EQ(Num(shots[0].id, "direction"), 180);
            EXPECT_EQ(Num(e, "mask_index"), 138);
        } else {
            Until(e, states.back());
        }
    }
    EXPECT_EQ(states, (std::vector<std::string>{"shot", "sshot", "shot", "sshot"}));
}

// Hits during a guard never hurt nor shorten it.
TEST_F(GuardingGunner, GuardBlocksHits) {
    int p = -1;
    const int e = Awake(kEX + 100, kFeet, p);
    PlayerShot(kEX, kFeet - 10, 1);
    Play(1);
    EXPECT_EQ(Num(e, "hp"), 4);
    EXPECT_EQ(Text(e, "anim"), "guard");
    EXPECT_EQ(Until(e, "guard"), 48);
}

// Dead: frame kept, sound 15, 5 bursts of two o_eft05 10 steps apart from 1
// step after, removal at 51; it no longer hurts.
TEST_F(GuardingGunner, DiesInBursts) {
    int p = -1;
    const int e = Awake(kEX + 100, kFeet, p);
    Until(e, "guard");
    ASSERT_EQ(Text(e, "anim"), "shot");
    const double frame = Num(e, "image_index");
    const int64_t since = game.Frame();
    PlayerShot(kEX, kFeet - 10, 4);
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "die");
    EXPECT_EQ(Num(e, "image_index"), frame);
    EXPECT_EQ(Num(e, "miss"), 1);
    EXPECT_EQ(SoundFrames(15, since), std::vector<int64_t>{1});
    Play(50);
    EXPECT_TRUE(Alive(e));
    EXPECT_EQ(Num(e, "image_index"), frame);
    Play(1);
    EXPECT_FALSE(Alive(e));
    std::vector<int64_t> bursts;
    for (const InstanceRecord& r : CreatedOf(obj::o_eft05, since)) bursts.push_back(r.frame - since);
    EXPECT_EQ(bursts, (std::vector<int64_t>{2, 2, 12, 12, 22, 22, 32, 32, 42, 42}));
    EXPECT_TRUE(CreatedOf(obj::o_eft02, since).empty());
    EXPECT_TRUE(SoundFrames(64, since).empty());
}

// Each explosion's point is drawn x first, then y (from the same seed, the
// x of the first lies at the first draw within the box's columns, its y at
// the second within its rows), the same with every compiler.
TEST_F(GuardingGunner, BurstPointsDrawXBeforeY) {
    int p = -1;
    const int e = Awake(kEX + 100, kFeet, p);
    Until(e, "guard");
    PlayerShot(kEX, kFeet - 10, 4);
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "die");
    // The first burst comes with the next step's alarm.
    const int64_t since = game.Frame();
    RunOn(e, [] { game::random_set_seed(4242); });
    Play(1);
    const std::vector<InstanceRecord> made = CreatedOf(obj::o_eft05, since);
    ASSERT_EQ(made.size(), 2u);
    std::vector<double> expected;
    RunOn(e, [&] {
        game::random_set_seed(4242);
        for (int k = 0; k < 2; ++k) {
            expected.push_back(twl::Value(game::random_range(twl::me[game::bbox_left], twl::me[game::bbox_right])).AsReal());
            expected.push_back(twl::Value(game::random_range(twl::me[game::bbox_top], twl::me[game::bbox_bottom])).AsReal());
        }
    });
    ASSERT_EQ(expected.size(), 4u);
    ASSERT_NE(expected[0], expected[1]);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(made[k].x, static_cast<float>(expected[2 * k]));
        EXPECT_FLOAT_EQ(made[k].y, static_cast<float>(expected[2 * k + 1]));
    }
}

}  // namespace
}  // namespace GuardingGunner_test
}  // namespace enemytest
