// The floaters and the flyer of the later stages: the rising swaying floater
// (o_enemy58: in play from creation, up a pixel a step swaying 48 about
// xstart, gone once its box is wholly above the view), the bobbing straight
// flyer (o_enemy23a: 2 a step towards the view's centre side, bobbing 16
// about ystart, gone out of view) and the drifting falling bomb (o_enemy42:
// sinks 1.2 a step drifting towards the player nearest at its start; walls
// and hits burst it, an o_blt_e22 and sound 5 in view only).
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/enemies/WalkerGuardFixture.h"

namespace enemytest {
namespace Floaters_test {
namespace {

namespace obj = zandorin::object;

double SwingAt(double centre, double amp, double rate, int t) {
    const double k = std::fmod(std::floor(t / rate), 360);
    return centre + amp * std::sin(k * 0.017453292519943295);
}

class Floaters : public WalkerGuardTest {};

// 58: hittable and hurting from creation; no skill point.
TEST_F(Floaters, SwayingFloaterInPlayFromCreation) {
    Player(200, 150);
    const int e = Place(obj::o_enemy58, 200, 150);
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "met"), 1);
    EXPECT_EQ(Num(e, "sp"), 0);
    EXPECT_EQ(Num(e, "hp"), 1);
    EXPECT_EQ(Num(e, "y"), 149);
    Play(1);
    EXPECT_FALSE(g_playerHurt.empty()) << "it hurts from its first step";
}

// The sway follows xstart: a path of 48 sin(floor(t / 0.4)) about xstart,
// rising 1 a step; x set from outside is undone the next step.
TEST_F(Floaters, SwayingFloaterPath) {
    const int e = Place(obj::o_enemy58, 200, 200);
    Play(1);  // "wait" to "fly"
    EXPECT_EQ(Num(e, "x"), 200);
    for (int t = 0; t < 40; ++t) {
        Play(1);
        ASSERT_NEAR(Num(e, "x"), SwingAt(200, 48, 0.4, t), 1e-3) << t;
        ASSERT_NEAR(Num(e, "y"), 199 - (t + 1), 1e-3) << t;
    }
    Set(e, "x", 20);
    Play(1);
    EXPECT_NEAR(Num(e, "x"), SwingAt(200, 48, 0.4, 40), 1e-3);
}

// Removed only once bbox_bottom is above cam_y: equal is not enough; made
// below the view it rises through it.
TEST_F(Floaters, SwayingFloaterLeavesAtTheTop) {
    SetView(0, 100);
    const int e = Place(obj::o_enemy58, 200, 400);
    double lastBottom = 0;
    int steps = 0;
    while (Alive(e) && steps < 600) {
        lastBottom = Num(e, "bbox_bottom");
        Play(1);
        ++steps;
    }
    ASSERT_FALSE(Alive(e));
    EXPECT_EQ(lastBottom, 100) << "alive while level with the view's top";
    EXPECT_GT(steps, 250) << "not removed below the view";
}

struct FacingCase {
    double x;
    double facing;
};

class FlyerFacing : public Floaters, public ::testing::WithParamInterface<FacingCase> {};

// 23a faces the side of the view's centre: 200 left, 199 right.
TEST_P(FlyerFacing, TowardsTheCentreSide) {
    const int e = Place(obj::o_enemy23a, GetParam().x, 120);
    EXPECT_EQ(Num(e, "image_xscale"), GetParam().facing);
    EXPECT_EQ(Num(e, "hp"), 2);
    EXPECT_EQ(Num(e, "y"), 120);
    Play(2);
    EXPECT_EQ(Num(e, "x"), GetParam().x + 2 * GetParam().facing);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlyerFacing, ::testing::Values(FacingCase{200, -1}, FacingCase{199, 1}));

// 23a bobs 16 about ystart, 5 degrees a step, moving down first, 2 a step across.
TEST_F(Floaters, BobbingFlyerPath) {
    const int e = Place(obj::o_enemy23a, 100, 120);
    Play(1);
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "met"), 1);
    for (int t = 0; t < 30; ++t) {
        Play(1);
        ASSERT_NEAR(Num(e, "y"), SwingAt(120, 16, 0.2, t), 1e-3) << t;
        ASSERT_NEAR(Num(e, "x"), 100 + 2 * (t + 1), 1e-3) << t;
    }
    EXPECT_GT(Num(e, "y"), 120) << "down first";
}

// Made wholly out of view it is gone on its second step, without an effect;
// one flying out of the view goes the same way.
TEST_F(Floaters, BobbingFlyerGoneOutOfView) {
    const int64_t since = game.Frame();
    const int e = Place(obj::o_enemy23a, -100, 120);
    Play(1);
    EXPECT_TRUE(Alive(e));
    Play(1);
    EXPECT_FALSE(Alive(e));
    const int f = Place(obj::o_enemy23a, 100, 120);
    Play(20);
    EXPECT_TRUE(Alive(f));
    SetView(600, 0);  // the view moves away from it
    Play(1);
    EXPECT_FALSE(Alive(f));
    EXPECT_TRUE(CreatedOf(obj::o_eft02, since).empty());
    EXPECT_TRUE(SoundFrames(64, since).empty());
}

struct DriftCase {
    const char* name;
    std::vector<double> dxs, hps;
    double side;  // the drift's sign (0: straight down)
};

class BombDrift : public Floaters, public ::testing::WithParamInterface<DriftCase> {};

// 42 sinks 1.2 a step and drifts 0.4 or 0.7 towards the player nearest at
// its start, not following anyone after.
TEST_P(BombDrift, TowardsThePlayerNearestAtItsStart) {
    const DriftCase& c = GetParam();
    std::vector<int> players;
    for (size_t i = 0; i < c.dxs.size(); ++i) {
        players.push_back(Player(200 + c.dxs[i], 100, 1, static_cast<double>(i)));
        SetPlayerHp(static_cast<int>(i), c.hps[i]);
    }
    const int e = Place(obj::o_enemy42, 200, 50);
    EXPECT_EQ(Num(e, "yspd"), 1.2);
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "sp"), 0);
    const double y0 = Num(e, "y");
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "down");
    const double xspd = Num(e, "xspd");
    if (c.side == 0) {
        EXPECT_EQ(xspd, 0) << c.name;
    } else {
        EXPECT_TRUE(xspd == 0.4 * c.side || xspd == 0.7 * c.side) << c.name << " " << xspd;
    }
    for (int p : players) Set(p, "x", 200 - 300 * c.side);  // everyone crosses over
    Play(10);
    EXPECT_EQ(Num(e, "xspd"), xspd) << c.name;
    EXPECT_NEAR(Num(e, "y"), y0 + 12, 1e-3) << c.name;
    EXPECT_NEAR(Num(e, "x"), 200 + 10 * xspd, 1e-3) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, BombDrift,
                         ::testing::Values(DriftCase{"right", {80}, {16}, 1}, DriftCase{"left", {-80}, {16}, -1},
                                           DriftCase{"none_living", {80}, {0}, 0},
                                           DriftCase{"two_nearer_left", {80, -50}, {16, 16}, -1},
                                           DriftCase{"two_nearer_dead", {80, -50}, {16, 0}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both drifts come out under different seeds.
TEST_F(Floaters, BombDriftTakesBothSpeeds) {
    Player(300, 100);
    std::vector<double> seen;
    for (int k = 0; k < 24; ++k) {
        const int e = Place(obj::o_enemy42, 200, 50);
        Play(1);
        seen.push_back(Num(e, "xspd"));
        RunOn(e, [] { game::instance_destroy(); });
    }
    bool slow = false, fast = false;
    for (double v : seen) {
        slow = slow || v == 0.4;
        fast = fast || v == 0.7;
    }
    EXPECT_TRUE(slow && fast);
}

struct BurstCase {
    const char* name;
    bool wall;   // a wall below it (else a player's hit)
    bool inView;
};

class BombBurst : public Floaters, public ::testing::WithParamInterface<BurstCase> {};

// A wall or a hit bursts it where it is; the blast and sound only in view.
TEST_P(BombBurst, BurstsOnWallsAndHits) {
    const BurstCase& c = GetParam();
    const double x = c.inView ? 200 : 500;
    Floor(x - 40, 100, 10);  // ground does not stop it
    if (c.wall) Wall(x - 8, 140, 16, 16);
    const int e = Place(obj::o_enemy42, x, 60);
    const int64_t since = game.Frame();
    double bx = 0, by = 0, xspd = 0;
    int steps = 0;
    while (Alive(e) && steps < 200) {
        xspd = Num(e, "xspd");
        bx = Num(e, "x");
        by = Num(e, "y");
        if (!c.wall && steps == 20) {
            const int s = PlayerShot(bx, by, 1);
            Play(1);
            RunOn(s, [] { game::instance_destroy(); });
        } else {
            Play(1);
        }
        ++steps;
    }
    ASSERT_FALSE(Alive(e)) << c.name;
    if (c.wall) {
        EXPECT_LT(steps, 80) << c.name;
    }
    const std::vector<InstanceRecord> blasts = CreatedOf(obj::o_blt_e22, since);
    EXPECT_EQ(blasts.size(), c.inView ? 1u : 0u) << c.name;
    EXPECT_EQ(SoundFrames(5, since).size(), c.inView ? 1u : 0u) << c.name;
    if (!blasts.empty() && c.wall) {
        EXPECT_NEAR(blasts[0].x, bx + xspd, 1e-3) << c.name;
        EXPECT_NEAR(blasts[0].y, by + 1.2, 1e-3) << c.name;
    }
    EXPECT_TRUE(CreatedOf(obj::o_eft02, since).empty()) << c.name;
    EXPECT_TRUE(SoundFrames(64, since).empty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, BombBurst,
                         ::testing::Values(BurstCase{"wall_in_view", true, true},
                                           BurstCase{"wall_out_of_view", true, false},
                                           BurstCase{"hit_in_view", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Below the room it is gone without a burst.
TEST_F(Floaters, BombGoneBelowTheRoom) {
    double rh = 0;
    RunOn(m_anchor, [&] { rh = twl::Value(twl::me[game::room_height]).AsReal(); });
    SetView(0, rh - 240);
    const int e = Place(obj::o_enemy42, 200, rh - 20);
    const int64_t since = game.Frame();
    int steps = 0;
    double lastTop = 0;
    while (Alive(e) && steps < 400) {
        lastTop = Num(e, "bbox_top");
        Play(1);
        ++steps;
    }
    EXPECT_FALSE(Alive(e));
    EXPECT_LE(lastTop, rh);
    EXPECT_TRUE(CreatedOf(obj::o_blt_e22, since).empty());
    EXPECT_TRUE(SoundFrames(5, since).empty());
}

}  // namespace
}  // namespace Floaters_test
}  // namespace enemytest
