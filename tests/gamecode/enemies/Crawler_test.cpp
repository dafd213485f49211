// The ledge crawler (o_enemy02): it comes into play where it was placed,
// crawls at 0.6 a step, at 2 a step while any player's feet are within 8
// pixels of its own height (mask 223 then, 165 at rest), turns at ledges and
// walls, and trails a puff (sprite 169) in the second half of each 8-step
// walk loop.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace Crawler_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;
constexpr double kXTol = 1e-4;  // instance positions are single precision
constexpr double kEX = 200;  // at the view's centre line it faces left

class Crawler : public RegularEnemyTest {
protected:
    int Standing(double x = kEX) {
        Floor(0, kFloor, 50);
        return Placed(obj::o_enemy02, x, kFeet);
    }
};

TEST_F(Crawler, CreateValuesAndEntry) {
    const int e = Standing();
    EXPECT_EQ(Num(e, "hp"), 2);
    EXPECT_EQ(Num(e, "ap"), 1);
    EXPECT_EQ(Num(e, "hw"), 7);
    EXPECT_EQ(Num(e, "hh"), 7);
    EXPECT_EQ(Text(e, "anim"), "wait");
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "idle");
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "mask_index"), 165);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    EXPECT_EQ(Num(e, "x"), kEX);  // entering does not move it
}

struct HeightCase {
    const char* name;
    double dx, dy;  // the player's feet from the crawler's
    bool walks;
};

class CrawlerHeight : public Crawler, public ::testing::WithParamInterface<HeightCase> {};

TEST_P(CrawlerHeight, WalksWhileAPlayerIsWithin8Rows) {
    const HeightCase& c = GetParam();
    const int e = Standing();
    const int p = Player(0, 0);
    Set(p, "x", kEX + c.dx);
    Set(p, "y", kFeet + c.dy);
    Play(2);
    EXPECT_EQ(Text(e, "anim"), c.walks ? "walk" : "idle") << c.name;
    EXPECT_EQ(Num(e, "mask_index"), c.walks ? 223 : 165) << c.name;
    EXPECT_EQ(Num(e, "image_xscale"), -1) << c.name;  // it never turns to the player
}

INSTANTIATE_TEST_SUITE_P(Cases, CrawlerHeight,
                         ::testing::Values(HeightCase{"above_8", 50, -8, true}, HeightCase{"below_8", 50, 8, true},
                                           HeightCase{"above_9", 50, -9, false},
                                           HeightCase{"below_9", -50, 9, false},
                                           HeightCase{"far_off_screen", 2000, 0, true},
                                           HeightCase{"behind_it", 150, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A dead player counts as well.
TEST_F(Crawler, ADeadPlayerAtItsHeightCounts) {
    const int e = Standing();
    Player(kEX + 50, kFeet);
    SetPlayerHp(0, 0);
    Play(2);
    EXPECT_EQ(Text(e, "anim"), "walk");
}

// The speed is set before the state test: the step of a change moves at the
// old state's speed (0.6 into the walk, 2 back into the idle).
TEST_F(Crawler, AChangeMovesAtTheOldSpeed) {
    const int e = Standing();
    const int p = Player(kEX + 50, kFeet);
    Play(1);
    const double expect[] = {kEX - 0.6, kEX - 2.6, kEX - 4.6};
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "walk");
    EXPECT_NEAR(Num(e, "x"), expect[0], kXTol);
    Play(1);
    EXPECT_NEAR(Num(e, "x"), expect[1], kXTol);
    RunOn(p, [] { game::instance_destroy(); });
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "idle");
    EXPECT_NEAR(Num(e, "x"), expect[2], kXTol);
    Play(1);
    EXPECT_NEAR(Num(e, "x"), expect[2] - 0.6, kXTol);
}

// On a 32-pixel ledge (columns 160 to 191) the front foot column must stay
// over it: x from 167 to 185. It turns at both ends without leaving it.
TEST_F(Crawler, CrawlsItsLedgeAndTurnsAtTheEnds) {
    Floor(160, kFloor, 4);
    const int e = Placed(obj::o_enemy02, 176, kFeet);
    Player(600, kFeet);  // at its height: it walks at 2 a step
    double lo = 176, hi = 176;
    int turns = 0;
    double facing = 0;
    double lastX = 176;
    Play(200, m_time, [&](int k) {
        const double xs = Num(e, "image_xscale");
        const double xx = Num(e, "x");
        if (k > 1 && xs != facing) {
            ++turns;
            EXPECT_EQ(xx, lastX) << "a turn moves it, step " << k;
        }
        facing = xs;
        lastX = xx;
        lo = std::min(lo, xx);
        hi = std::max(hi, xx);
    });
    EXPECT_GE(turns, 10);
    EXPECT_GE(lo, 167 - 2);
    EXPECT_LE(hi, 185 + 2);
    EXPECT_EQ(Num(e, "y"), kFeet);
}

// With no ground under either foot it turns every step and never moves.
TEST_F(Crawler, WithNoGroundItTurnsEveryStep) {
    const int e = Placed(obj::o_enemy02, kEX, 100);
    Play(1);
    for (int k = 0; k < 6; ++k) {
        const double before = Num(e, "image_xscale");
        Play(1);
        EXPECT_EQ(Num(e, "image_xscale"), -before) << k;
        EXPECT_EQ(Num(e, "x"), kEX) << k;
        EXPECT_EQ(Num(e, "y"), 100) << k;
    }
}

// At a wall move_x stops it and it turns.
TEST_F(Crawler, TurnsAtAWall) {
    const int e = Standing();
    Wall(177, kFloor - 32, 16, 32);  // columns 177 to 192; its left foot is at 193
    Play(2);
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    EXPECT_GE(Num(e, "bbox_left"), 193);
}

// Walk entered in step 2 (its step counts 1 there): frame index 1 in steps
// 5-8 and 13-16, so the puff is drawn 8 pixels behind and 5 up then; it goes
// at once when the walk ends.
TEST_F(Crawler, PuffTrailsInTheSecondHalfOfEachWalkLoop) {
    const int e = Standing();
    const int p = Player(kEX + 600, kFeet);
    std::vector<int> puffSteps;
    Play(16, m_time, [&](int k) {
        for (const DrawRecord& d : game.DrawsInFrame(game.Frame())) {
            if (d.sprite != 169) continue;
            puffSteps.push_back(k);
            EXPECT_FLOAT_EQ(d.x, Num(e, "x") - Num(e, "image_xscale") * 8) << k;
            EXPECT_FLOAT_EQ(d.y, kFeet - 5) << k;
            EXPECT_EQ(d.xscale, Num(e, "image_xscale")) << k;
            EXPECT_EQ(d.subimage, 0) << k;
        }
    });
    EXPECT_EQ(puffSteps, (std::vector<int>{5, 6, 7, 8, 13, 14, 15, 16}));
    RunOn(p, [] { game::instance_destroy(); });
    const int64_t since = game.Frame();
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "idle");
    for (const DrawRecord& d : game.Draws()) {
        if (d.frame > since) {
            EXPECT_NE(d.sprite, 169);
        }
    }
}

// Two hit points: a shot of 1 leaves it crawling, a second after the
// immunity kills it.
TEST_F(Crawler, SurvivesOneHitOfOne) {
    const int e = Standing();
    Play(1);
    PlayerShot(Num(e, "x"), kFeet - 3, 1);
    Play(1, 100);
    EXPECT_TRUE(Alive(e));
    EXPECT_EQ(Num(e, "hp"), 1);
    EXPECT_EQ(Text(e, "anim"), "idle");
    Play(14, 101);
    PlayerShot(Num(e, "x"), kFeet - 3, 1);
    Play(1, 115);
    EXPECT_FALSE(Alive(e));
}

}  // namespace
}  // namespace Crawler_test
}  // namespace enemytest
