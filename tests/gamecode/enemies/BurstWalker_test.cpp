// The slow walker that bursts (o_enemy49): walks at 0.5 a step turning at
// ledges and walls, never falls; its killing hit plays sound 48, then it
// blinks 80 steps untouchable and, in view, plays sound 13 and sprays five
// o_blt_e33 upwards from 32 above its feet before it goes.
#include <string>
#include <vector>

#include "gamecode/enemies/WalkerGuardFixture.h"

namespace enemytest {
namespace BurstWalker_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;

class BurstWalker : public WalkerGuardTest {
protected:
    int Awake(double x) {
        const int e = Placed(obj::o_enemy49, x, kFeet);
        Play(1);
        EXPECT_EQ(Text(e, "anim"), "walk");
        return e;
    }
    // A killing shot on it; the step it lands in is the harness frame returned.
    int64_t Kill(int e) {
        PlayerShot(Num(e, "x"), kFeet - 10, 10);
        Play(1);
        return game.Frame();
    }
};

TEST_F(BurstWalker, WakesAndWalksAtHalfAPixel) {
    Floor(0, kFloor, 50);
    const int e = Placed(obj::o_enemy49, 300, kFeet);
    EXPECT_EQ(Num(e, "hp"), 10);
    EXPECT_EQ(Num(e, "ap"), 2);
    EXPECT_EQ(Num(e, "walk_spd"), 0.5);
    EXPECT_EQ(Num(e, "mask_index"), 24);
    EXPECT_EQ(Num(e, "hw"), 7);
    EXPECT_EQ(Num(e, "hh"), 30);
    EXPECT_EQ(Num(e, "visible"), 0);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "walk");
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "met"), 1);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    Play(4);
    EXPECT_NEAR(Num(e, "xspd"), -0.5, 1e-9);
    EXPECT_EQ(Num(e, "y"), kFeet);
}

struct WalkCase {
    const char* name;
    bool floor, ledge, wallAhead;
    int steps;
    double facing;  // after the steps
};

class BurstWalkerWalk : public BurstWalker, public ::testing::WithParamInterface<WalkCase> {};

// Facing right at x 190 (feet on columns 183 and 196).
TEST_P(BurstWalkerWalk, TurnsWithoutFalling) {
    const WalkCase& c = GetParam();
    if (c.floor) Floor(c.ledge ? 100 : 0, kFloor, c.ledge ? 12 : 50);  // a ledge: columns 100 to 195
    if (c.wallAhead) Wall(200, 100, 16, 99);
    const int e = Awake(190);
    ASSERT_EQ(Num(e, "image_xscale"), 1);
    std::vector<double> facings;
    Play(c.steps, m_time, [&](int) {
        facings.push_back(Num(e, "image_xscale"));
        EXPECT_EQ(Num(e, "y"), kFeet) << c.name;
    });
    EXPECT_EQ(facings.back(), c.facing) << c.name;
    if (!c.floor) {
        // Nothing under either foot: it reverses every step.
        for (size_t k = 1; k < facings.size(); ++k) EXPECT_EQ(facings[k], -facings[k - 1]) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BurstWalkerWalk,
                         ::testing::Values(WalkCase{"open", true, false, false, 10, 1},
                                           // The front foot (196) is off the ledge at once.
                                           WalkCase{"ledge", true, true, false, 1, -1},
                                           // Flush with the wall (x 193) after 6 steps, turned for the 7th.
                                           WalkCase{"wall", true, false, true, 7, -1},
                                           WalkCase{"no_ground", false, false, false, 6, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// In view: sound 48 at the killing hit, 80 blinking steps in which nothing
// touches it, then sound 13 and the fan of five from (x, y - 32).
TEST_F(BurstWalker, DiesInAFountainOfFive) {
    Floor(0, kFloor, 50);
    const int p = Player(100, kFeet);
    const int e = Awake(200);
    const int64_t since = game.Frame();
    const int64_t killed = Kill(e) - since;
    EXPECT_EQ(SoundFrames(48, since), std::vector<int64_t>{killed});
    EXPECT_EQ(Text(e, "anim"), "die");
    EXPECT_EQ(Num(e, "miss"), 1);
    EXPECT_EQ(Num(e, "hp"), 0);
    EXPECT_EQ(GlobalAt(game::sp, 0), 1);
    const double x = Num(e, "x"), y = Num(e, "y");
    // Untouchable while dying: a shot passes, a player standing in it is not hurt.
    Play(20);
    const size_t hitsBefore = g_shotHits.size();
    PlayerShot(x, kFeet - 10, 1);
    Set(p, "x", x);
    Play(58);
    EXPECT_EQ(g_shotHits.size(), hitsBefore);
    EXPECT_TRUE(g_playerHurt.empty());
    EXPECT_EQ(Num(e, "x"), x);  // it stands still
    Play(1);  // the 79th dying step
    ASSERT_TRUE(Alive(e));
    EXPECT_TRUE(SoundFrames(13, since).empty());
    Play(1);  // the 80th
    EXPECT_FALSE(Alive(e));
    EXPECT_EQ(SoundFrames(13, since), std::vector<int64_t>{killed + 80});
    EXPECT_TRUE(CreatedOf(obj::o_eft02, since).empty());
    EXPECT_TRUE(SoundFrames(64, since).empty());
    const std::vector<ShotInit> shots = InitsOf(obj::o_blt_e33, since);
    ASSERT_EQ(shots.size(), 5u);
    const double bands[5][2] = {{45, 60}, {65, 85}, {85, 95}, {100, 115}, {120, 135}};
    for (size_t i = 0; i < shots.size(); ++i) {
        EXPECT_EQ(shots[i].frame - since, killed + 80) << i;
        EXPECT_EQ(shots[i].x, x) << i;
        EXPECT_EQ(shots[i].y, y - 32) << i;
        ASSERT_EQ(shots[i].args.size(), 1u) << i;
        EXPECT_GE(shots[i].args[0], bands[i][0]) << i;
        EXPECT_LT(shots[i].args[0], bands[i][1]) << i;
    }
}

// Killed out of view: sound 48, the blinking, then gone without sound 13 or shots.
TEST_F(BurstWalker, KilledOutOfViewBurstsSilently) {
    Floor(0, kFloor, 100);
    const int e = Awake(200);
    SetView(400, 0);
    const int64_t since = game.Frame();
    const int64_t killed = Kill(e) - since;
    EXPECT_EQ(SoundFrames(48, since), std::vector<int64_t>{killed});
    Play(79);
    EXPECT_TRUE(Alive(e));
    Play(1);
    EXPECT_FALSE(Alive(e));
    EXPECT_TRUE(SoundFrames(13, since).empty());
    EXPECT_TRUE(InitsOf(obj::o_blt_e33, since).empty());
}

// Dying, it is drawn on the steps where less_time(2, 1) is false (odd steps).
TEST_F(BurstWalker, BlinksWhileDying) {
    Floor(0, kFloor, 50);
    const int e = Awake(200);
    const int sprite = static_cast<int>(Num(e, "sprite_index"));
    auto drawnIn = [&](int64_t frame) {
        for (const DrawRecord& d : game.DrawsInFrame(frame))
            if (d.sprite == sprite) return true;
        return false;
    };
    EXPECT_TRUE(drawnIn(game.Frame()));
    Kill(e);
    for (int k = 0; k < 10; ++k) {
        Play(1);
        const bool even = static_cast<int64_t>(m_time - 1) % 2 == 0;
        EXPECT_EQ(drawnIn(game.Frame()), !even) << k;
        EXPECT_EQ(Num(e, "image_index"), 2);
    }
}

}  // namespace
}  // namespace BurstWalker_test
}  // namespace enemytest
