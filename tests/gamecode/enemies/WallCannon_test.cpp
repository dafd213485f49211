// The left-firing wall cannon (o_enemy27) and the chain body link
// (o_enemy11). The cannon, once in play, fires o_blt_e10 at steps 60 and 80
// from 20 left and 6 below its origin and at 150 and 170 from 24 left and 18
// below, of each 175-step loop, only while in view, whatever its facing; its
// death leaves the burst o_eft10 16 below it. A link cannot be struck, hurts
// no one and dies into a silent explosion drifting by its owner's side.
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace WallCannon_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFeet = 199;
constexpr double kCX = 300, kCY = 100;  // the cannon's origin after its Create

class WallCannon : public RegularEnemyTest {
protected:
    int Made() { return Place(obj::o_enemy27, kCX, kCY + 1); }
};

struct FireCase {
    const char* name;
    double facing;
    int outFrom, outTo;  // frames (after it wakes at frame 1) it spends out of view; 0: none
    std::vector<int64_t> shots;
};

class WallCannonFire : public WallCannon, public ::testing::WithParamInterface<FireCase> {};

TEST_P(WallCannonFire, FourShotsALoopLeftward) {
    const FireCase& c = GetParam();
    Player(100, kFeet);
    const int e = Made();
    EXPECT_EQ(Num(e, "hp"), 3);
    Set(e, "image_xscale", c.facing);
    const int64_t since = game.Frame();
    Play(240, m_time, [&](int k) {
        if (k == 1) {
            EXPECT_EQ(Text(e, "anim"), "shot");
        }
        if (k == c.outFrom) Set(e, "x", 700);
        if (k == c.outTo) Set(e, "x", kCX);
    });
    const std::vector<InstanceRecord> shots = CreatedOf(obj::o_blt_e10, since);
    std::vector<int64_t> frames;
    for (const InstanceRecord& r : shots) {
        frames.push_back(r.frame - since);
        const bool upper = (r.frame - since) % 175 < 100;
        EXPECT_EQ(r.x, kCX - (upper ? 20 : 24)) << c.name;
        EXPECT_EQ(r.y, kCY + (upper ? 6 : 18)) << c.name;
    }
    EXPECT_EQ(frames, c.shots) << c.name;
    EXPECT_EQ(SoundFrames(46, since), c.shots) << c.name;
    if (!shots.empty()) {
        const int s = shots.back().id;
        EXPECT_EQ(Num(s, "direction"), 180) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WallCannonFire,
                         ::testing::Values(FireCase{"facing_right", 1, 0, 0, {60, 80, 150, 170, 235}},
                                           FireCase{"mirrored", -1, 0, 0, {60, 80, 150, 170, 235}},
                                           FireCase{"out_at_80", 1, 70, 90, {60, 150, 170, 235}},
                                           FireCase{"out_at_150_and_170", 1, 140, 200, {60, 80, 235}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Killed, it drops the burst 16 below its origin: no explosion 103, no sound 64.
TEST_F(WallCannon, DeathLeavesItsBurst) {
    Player(100, kFeet);
    const int e = Made();
    Play(1);
    const int64_t since = game.Frame();
    PlayerShot(kCX, kCY - 4, 3);
    Play(1);
    EXPECT_FALSE(Alive(e));
    const std::vector<InstanceRecord> burst = CreatedOf(obj::o_eft10, since);
    ASSERT_EQ(burst.size(), 1u);
    EXPECT_EQ(burst[0].x, kCX);
    EXPECT_EQ(burst[0].y, kCY + 16);
    EXPECT_TRUE(CreatedOf(obj::o_eft02, since).empty());
    EXPECT_TRUE(SoundFrames(64, since).empty());
}

class ChainLink : public RegularEnemyTest {};

// Shots and swords pass through; a player touching it is not hurt.
TEST_F(ChainLink, CannotBeStruckAndHurtsNoOne) {
    const int p = Player(200, kFeet);
    const int link = Place(obj::o_enemy11, 200, kFeet - 8);
    EXPECT_EQ(Num(link, "y"), kFeet - 8);
    EXPECT_EQ(Num(link, "visible"), 1);
    const int64_t since = game.Frame();
    PlayerShot(200, kFeet - 10, 1);
    PlayerHitbox(200, kFeet - 10, p, 2);
    Play(5);
    EXPECT_TRUE(Alive(link));
    EXPECT_EQ(Num(link, "hp"), 1);
    EXPECT_EQ(Num(link, "red_time"), 0);
    EXPECT_TRUE(g_shotHits.empty());
    EXPECT_TRUE(g_playerHurt.empty());
    EXPECT_TRUE(SoundFrames(31, since).empty());
    EXPECT_TRUE(SoundFrames(3, since).empty());
    EXPECT_TRUE(SoundFrames(51, since).empty());
    EXPECT_TRUE(CreatedOf(obj::o_eft04, since).empty());
}

struct LinkDeathCase {
    const char* name;
    double dir;
    double direction;  // of the explosion
};

class ChainLinkDeath : public ChainLink, public ::testing::WithParamInterface<LinkDeathCase> {};

TEST_P(ChainLinkDeath, ExplosionDriftsByTheOwnersSide) {
    const LinkDeathCase& c = GetParam();
    const int link = Place(obj::o_enemy11, 150, 120);
    const int64_t since = game.Frame();
    const double dir = c.dir;
    RunOn(link, [dir] { twl::me[game::to_die](dir); });
    EXPECT_FALSE(Alive(link));
    const std::vector<int> fx = game.InstancesOf(obj::o_eft02);
    ASSERT_EQ(fx.size(), 1u) << c.name;
    EXPECT_EQ(Num(fx[0], "x"), 150) << c.name;
    EXPECT_EQ(Num(fx[0], "y"), 120) << c.name;
    EXPECT_EQ(Num(fx[0], "speed"), 2) << c.name;
    EXPECT_EQ(Num(fx[0], "direction"), c.direction) << c.name;
    Play(1);
    EXPECT_NEAR(Num(fx[0], "x") - 150, c.dir * 2, 1e-4) << c.name;
    EXPECT_NEAR(Num(fx[0], "y") - 120, c.dir == 0 ? -2 : 0, 1e-4) << c.name;
    EXPECT_TRUE(SoundFrames(64, since - 1).empty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChainLinkDeath,
                         ::testing::Values(LinkDeathCase{"right", 1, 0}, LinkDeathCase{"left", -1, 180},
                                           LinkDeathCase{"up", 0, 90}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace WallCannon_test
}  // namespace enemytest
