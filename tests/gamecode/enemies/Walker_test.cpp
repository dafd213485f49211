// The walker (o_enemy17) and its spawner (o_enemy17_hat). The walker walks
// at 1.6, turns at walls, hops off ledges (yspd -4, walking on), is removed
// silently once it falls out of the room, and killed slides away from the
// blow for 20 steps. The spawner makes a walker (no skill points) every 200
// steps while in view and checks again every 30 while out of it.
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace Walker_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;

class Walker : public RegularEnemyTest {};

TEST_F(Walker, WakesWalkingTowardsTheViewCentre) {
    Floor(0, kFloor, 50);
    const int e = Placed(obj::o_enemy17, 100, kFeet);
    EXPECT_EQ(Num(e, "hp"), 2);
    EXPECT_EQ(Num(e, "hw"), 6);
    EXPECT_EQ(Num(e, "hh"), 27);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "walk");
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    Play(2);
    EXPECT_NEAR(Num(e, "x"), 103.2, 1e-4);
}

// Not on ground when it wakes it starts in "jump", moving on as it falls.
TEST_F(Walker, WakesInTheAir) {
    Floor(0, kFloor, 50);
    const int e = Placed(obj::o_enemy17, 100, 150);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "jump");
    Play(1);
    EXPECT_NEAR(Num(e, "x"), 101.6, 1e-4);
    Play(60);
    EXPECT_EQ(Text(e, "anim"), "walk");
    EXPECT_EQ(Num(e, "y"), kFeet);
}

// At a ledge it hops on (yspd -4) instead of turning; at a wall it turns in
// the same step; in the air a wall stops it without turning it.
TEST_F(Walker, HopsOffLedgesTurnsAtWalls) {
    Floor(0, kFloor, 30);  // columns 0 to 239
    const int e = Placed(obj::o_enemy17, 235, kFeet);  // front foot on column 240
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "walk");
    Set(e, "image_xscale", 1);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "jump");
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    EXPECT_NEAR(Num(e, "yspd"), -4, 1e-9);
    EXPECT_EQ(Num(e, "x"), 235);
    Play(1);
    EXPECT_NEAR(Num(e, "x"), 236.6, 1e-4);
    EXPECT_LT(Num(e, "y"), kFeet);
}

TEST_F(Walker, TurnsAtAWallNotInTheAir) {
    Floor(0, kFloor, 50);
    Wall(120, 100, 16, 100);
    const int e = Placed(obj::o_enemy17, 100, kFeet);
    Play(1);
    Set(e, "x", 114);  // right foot 119: the move meets the wall at 120
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    EXPECT_EQ(Num(e, "x"), 114);
    Switch(e, "jump");
    Set(e, "image_xscale", 1);
    Set(e, "y", 150);
    Set(e, "yspd", -2);
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    EXPECT_EQ(Num(e, "x"), 114);
}

// Falling out of the room removes it without sound or effect.
TEST_F(Walker, FallingOutOfTheRoomIsSilent) {
    const int e = Placed(obj::o_enemy17, 100, 150);
    Play(1);
    const int64_t since = game.Frame();
    int steps = 0;
    while (Alive(e) && steps < 400) {
        Play(1);
        ++steps;
    }
    EXPECT_FALSE(Alive(e));
    EXPECT_GT(steps, 10);
    EXPECT_TRUE(SoundFrames(64, since).empty());
    EXPECT_TRUE(CreatedOf(obj::o_eft02, since).empty());
}

struct DeathCase {
    const char* name;
    double shotXd;  // the blow's knock direction
};

class WalkerDeath : public Walker, public ::testing::WithParamInterface<DeathCase> {};

// Killed, it faces the attacker, plays 64, slides 1.6 a step away through
// walls for 20 steps and goes, with no effect.
TEST_P(WalkerDeath, SlidesAwayAndGoes) {
    const DeathCase& c = GetParam();
    Floor(0, kFloor, 50);
    const int e = Placed(obj::o_enemy17, 200, kFeet);
    Play(1);
    Wall(c.shotXd > 0 ? 212 : 172, 100, 16, 100);  // in the slide's way
    const int64_t since = game.Frame();
    PlayerShot(200, kFeet - 10, 2, 0, c.shotXd);
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "die") << c.name;
    EXPECT_EQ(Num(e, "image_xscale"), -c.shotXd) << c.name;
    EXPECT_EQ(Num(e, "miss"), 1) << c.name;
    EXPECT_EQ(SoundFrames(64, since), std::vector<int64_t>{1}) << c.name;
    const double x0 = Num(e, "x");
    Play(19);
    EXPECT_TRUE(Alive(e)) << c.name;
    EXPECT_NEAR(Num(e, "x"), x0 + 19 * 1.6 * c.shotXd, 1e-3) << c.name;
    Play(1);
    EXPECT_FALSE(Alive(e)) << c.name;
    EXPECT_TRUE(CreatedOf(obj::o_eft02, since).empty()) << c.name;
    EXPECT_EQ(GlobalAt(game::sp, 0), 1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkerDeath,
                         ::testing::Values(DeathCase{"knocked_right", 1}, DeathCase{"knocked_left", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

class Spawner : public RegularEnemyTest {};

struct SpawnCase {
    const char* name;
    int outFrom, outTo;  // frames out of view (0: none)
    std::vector<int64_t> spawns;
};

class SpawnerCycle : public Spawner, public ::testing::WithParamInterface<SpawnCase> {};

TEST_P(SpawnerCycle, Every200InViewRecheck30Outside) {
    const SpawnCase& c = GetParam();
    Floor(0, kFloor, 50);
    const int64_t since = game.Frame();
    const int hat = Place(obj::o_enemy17_hat, 200, kFeet);
    EXPECT_EQ(Num(hat, "visible"), 0);
    Play(700, m_time, [&](int k) {
        if (k == c.outFrom) Set(hat, "x", 900);
        if (k == c.outTo) Set(hat, "x", 200);
    });
    const std::vector<InstanceRecord> made = CreatedOf(obj::o_enemy17, since - 1);
    std::vector<int64_t> frames;
    for (const InstanceRecord& r : made) frames.push_back(r.frame - since);
    EXPECT_EQ(frames, c.spawns) << c.name;
    for (const InstanceRecord& r : made)
        if (Alive(r.id)) {
            EXPECT_EQ(Num(r.id, "sp"), 0) << c.name;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpawnerCycle,
                         ::testing::Values(SpawnCase{"in_view", 0, 0, {200, 400, 600}},
                                           SpawnCase{"out_then_back", 150, 255, {260, 460, 660}},
                                           SpawnCase{"out_for_good", 150, 0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A spawned walker killed gives no skill point.
TEST_F(Spawner, SpawnedWalkersScoreNothing) {
    Floor(0, kFloor, 50);
    Place(obj::o_enemy17_hat, 200, kFeet);
    Play(200);
    const std::vector<int> walkers = game.InstancesOf(obj::o_enemy17);
    ASSERT_FALSE(walkers.empty());
    const int w = walkers[0];
    PlayerShot(Num(w, "x"), Num(w, "y") - 10, 2);
    Play(1);
    EXPECT_EQ(Text(w, "anim"), "die");
    EXPECT_EQ(GlobalAt(game::sp, 0), 0);
}

}  // namespace
}  // namespace Walker_test
}  // namespace enemytest
