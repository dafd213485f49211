// The extending-chain shooter (o_enemy10), room 9's set piece: aims 60 steps,
// shoots its head 200 px out in 20 steps with its ten o_enemy11 links spread
// behind, fires two three-way spreads of o_blt_e01, pulls back and moves its
// base to tx and xstart in turn; its death kills every link in that step and
// runs user event 0 of the stage directors once.
#include <cmath>
#include <string>

#include "gamecode/enemies/SetPieceFixture.h"
#include "world/Instance_Lists.h"

namespace enemytest {
namespace ChainShooter_test {
namespace {

namespace obj = zandorin::object;

class ChainShooter : public SetPieceTest {
protected:
    int Made(double x, double y, double tx) {
        const int e = Place(obj::o_enemy10, x, y);
        CallOn(e, game::init, {tx});
        return e;
    }
    std::vector<int> Links(int e) {
        std::vector<int> out;
        RunOn(e, [&] {
            for (int i = 0; i < 10; ++i) out.push_back(twl::Value(twl::me[game::sub][i]).AsInt32());
        });
        return out;
    }
    int PlayUntil(int e, const char* state, int limit) {
        for (int k = 1; k <= limit; ++k) {
            Play(1);
            if (!Alive(e) || Text(e, "anim") == state) return k;
        }
        return 0;
    }
};

TEST_F(ChainShooter, CreateValuesAndLinks) {
    const int e = Made(300, 200, 120);
    EXPECT_EQ(Num(e, "y"), 200);
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "hp"), 12);
    EXPECT_EQ(Num(e, "ap"), 2);
    EXPECT_EQ(Num(e, "ox"), 300);
    EXPECT_EQ(Num(e, "oy"), 200);
    EXPECT_EQ(Num(e, "bnum"), 10);
    EXPECT_EQ(Num(e, "spd"), 10);
    EXPECT_EQ(Num(e, "len"), 20);
    EXPECT_EQ(Num(e, "tx"), 120);
    const std::vector<int> links = Links(e);
    ASSERT_EQ(game.InstancesOf(obj::o_enemy11).size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Num(links[i], "object_index"), obj::o_enemy11);
        EXPECT_EQ(Num(links[i], "n"), i);
        EXPECT_EQ(Num(links[i], "x"), 300);
    }
}

// Aimed at 16 above the target for 60 steps, it extends 200 px in 20 steps,
// link i ending i x 20 from the base.
TEST_F(ChainShooter, ExtendsTwoHundredPixelsInTwentySteps) {
    const int e = Made(300, 200, 120);
    const int p = Player(100, 216);
    EXPECT_EQ(Num(e, "tag"), -4) << "no player when it was made";
    Play(1);
    EXPECT_EQ(Num(e, "tag"), p);  // check_tag found one
    EXPECT_NEAR(Num(e, "image_angle"), 180, 1e-4);
    const std::vector<int> links = Links(e);
    for (int l : links) EXPECT_NEAR(Num(l, "image_angle"), 180, 1e-4);
    EXPECT_EQ(PlayUntil(e, "appear", 80), 59);
    // The aim is fixed from here on.
    Set(p, "y", 50);
    EXPECT_EQ(PlayUntil(e, "move", 40), 20);
    EXPECT_NEAR(Num(e, "x"), 100, 1e-3);
    EXPECT_NEAR(Num(e, "y"), 200, 1e-3);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(Num(links[i], "x"), 300 - 20 * i, 1e-3) << i;
}

struct FacingCase {
    const char* name;
    double angle;
    double facing;
};

class ChainFacing : public ChainShooter, public ::testing::WithParamInterface<FacingCase> {};

// The shots' facing is -1 exactly for angles in (90, 270].
TEST_P(ChainFacing, FacingOfTheSpread) {
    const FacingCase& c = GetParam();
    const int e = Made(200, 120, 120);
    Player(200, 300);
    Play(1);
    Switch(e, "move");
    Set(e, "image_angle", c.angle);
    const int64_t since = game.Frame();
    Play(40);
    std::vector<InstanceRecord> shots = CreatedOf(obj::o_blt_e01, since);
    ASSERT_EQ(shots.size(), 3u) << c.name;
    for (const InstanceRecord& r : shots) EXPECT_EQ(Num(r.id, "xd"), c.facing) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChainFacing,
                         ::testing::Values(FacingCase{"a90", 90, 1}, FacingCase{"a91", 91, -1},
                                           FacingCase{"a270", 270, -1}, FacingCase{"a271", 271, 1},
                                           FacingCase{"a0", 0, 1}, FacingCase{"a180", 180, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// From the extended head: spreads at steps 40 and 100 of "move", aimed at 16
// above the target's place at that moment, 40 apart, speed 3.5; back at 140.
TEST_F(ChainShooter, TwoSpreadsThenBack) {
    const int e = Made(300, 200, 120);
    const int p = Player(60, 216);
    Play(1);
    PlayUntil(e, "move", 100);
    ASSERT_NEAR(Num(e, "x"), 100, 1e-3);
    const int64_t since = game.Frame();
    Play(40);
    std::vector<InstanceRecord> shots = CreatedOf(obj::o_blt_e01, since);
    ASSERT_EQ(shots.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(shots[k].frame - since, 39);  // the step it entered "move" is its first
        EXPECT_NEAR(Num(shots[k].id, "direction"), 180 + (k - 1) * 40, 1e-3);
        EXPECT_EQ(Num(shots[k].id, "spd"), 3.5);
        EXPECT_EQ(Num(shots[k].id, "xd"), -1);
    }
    Set(p, "x", 300);  // the second spread aims where the target is then
    Play(60);
    shots = CreatedOf(obj::o_blt_e01, since + 40);
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_NEAR(Num(shots[1].id, "direction"), 0, 1e-3);
    EXPECT_NEAR(Num(shots[2].id, "direction"), 40, 1e-3);
    EXPECT_EQ(Num(shots[1].id, "xd"), -1) << "the facing follows the angle, not the target";
    EXPECT_EQ(PlayUntil(e, "go", 50), 39);
}

// The return and the relocation: tx first, then xstart, alternating; y stays
// where the return left it, and every link goes to the new x.
TEST_F(ChainShooter, RelocationAlternatesTxFirst) {
    const int e = Made(300, 200, 120);
    Player(100, 216);
    Play(1);
    const std::vector<int> links = Links(e);
    std::vector<double> homes;
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_GT(PlayUntil(e, "go", 300), 0);
        ASSERT_GT(PlayUntil(e, "wait", 40), 0);
        homes.push_back(Num(e, "x"));
        EXPECT_EQ(Num(e, "ox"), Num(e, "x"));
        EXPECT_EQ(Num(e, "oy"), 200);
        for (int l : links) EXPECT_EQ(Num(l, "x"), Num(e, "x"));
    }
    EXPECT_EQ(homes, (std::vector<double>{120, 300, 120}));
}

// With no player at all: no re-aim and no shots, but the cycle runs along the
// last angle (0 at first: to the right).
TEST_F(ChainShooter, NoPlayerStillExtendsRight) {
    const int e = Made(100, 200, 40);
    Play(1);
    PlayUntil(e, "move", 100);
    EXPECT_NEAR(Num(e, "x"), 300, 1e-3);
    const int64_t since = game.Frame();
    PlayUntil(e, "go", 200);
    EXPECT_TRUE(CreatedOf(obj::o_blt_e01, since).empty());
}

// Killed mid-extension: all ten links die in that step (their effect at their
// origin), the effect at its own origin, sound 64 once and the directors'
// user event 0 once.
TEST_F(ChainShooter, KilledMidExtensionTakesTheChainAndReports) {
    Director();
    const int e = Made(300, 200, 120);
    const int p = Player(100, 216);
    Play(1);
    PlayUntil(e, "appear", 80);
    Play(7);
    const std::vector<int> links = Links(e);
    const double ex = Num(e, "x"), ey = Num(e, "y");
    Set(e, "hp", 1);
    const int64_t since = game.Frame();
    // Turned by its aim (180 here), its mask hangs below its origin.
    PlayerHitbox(ex, ey + 20, p, 1);
    Play(1);
    EXPECT_FALSE(Alive(e));
    for (int l : links) EXPECT_FALSE(Alive(l));
    const std::vector<InstanceRecord> fx = CreatedOf(obj::o_eft02, since);
    ASSERT_EQ(fx.size(), 11u);
    EXPECT_NEAR(fx[0].y, Num(fx[0].id, "y"), 1e-3);
    EXPECT_EQ(SoundFrames(64, since), std::vector<int64_t>{1});
    ASSERT_EQ(g_directorReports.size(), 1u);
    EXPECT_EQ(g_directorReports[0], game.Frame());
    Play(3);
    EXPECT_EQ(g_directorReports.size(), 1u);
}

}  // namespace
}  // namespace ChainShooter_test
}  // namespace enemytest
