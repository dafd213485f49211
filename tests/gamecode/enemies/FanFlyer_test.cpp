// The sweeping fan-shooter flyer (o_enemy55): it shows itself on its first
// step, glides 60 px towards the view's middle, bobs firing three fans of
// five o_blt_e47 120 steps apart, dashes out of the view, hides 60 steps and
// comes back from where it left; its death is a run of paired explosions, one
// pair fewer for each volley of the pass it was in.
//
// o_blt_e47 runs its own code; its inits are recorded (SetPieceFixture.h).
#include <cmath>
#include <string>

#include "gamecode/enemies/SetPieceFixture.h"

namespace enemytest {
namespace FanFlyer_test {
namespace {

namespace obj = zandorin::object;

class FanFlyer : public SetPieceTest {
protected:
    int PlayUntil(int e, const char* state, int limit) {
        for (int k = 1; k <= limit; ++k) {
            Play(1);
            if (!Alive(e) || Text(e, "anim") == state) return k;
        }
        return 0;
    }
};

// A whole pass, needing no player: 20 steps of approach (60 px towards the
// middle), volleys at the 30th, 150th and 270th step of "fly", the dash from
// the 400th, the hide once 20 px beyond the edge, back 60 steps later.
TEST_F(FanFlyer, OnePassAndTheReturn) {
    const int e = Place(obj::o_enemy55, 60, 120);
    EXPECT_EQ(Num(e, "y"), 120);
    EXPECT_EQ(Num(e, "hp"), 10);
    EXPECT_EQ(Num(e, "ap"), 2);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "appear");
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "met"), 1);
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    EXPECT_EQ(PlayUntil(e, "fly", 40), 20);
    EXPECT_EQ(Num(e, "x"), 120);
    EXPECT_EQ(Num(e, "min_y"), 88);
    EXPECT_EQ(Num(e, "max_y"), 152);
    const int64_t flyFrom = game.Frame();
    // The bob: middle first, then down, one bob in 144 steps.
    Play(1);
    EXPECT_NEAR(Num(e, "y"), 120, 1e-4);
    Play(36);
    EXPECT_NEAR(Num(e, "y"), 120 + 32 * std::sin(90 * M_PI / 180), 1e-3);
    EXPECT_EQ(PlayUntil(e, "rush", 400), 390 - 37);
    std::vector<ShotInit> shots = InitsOf(obj::o_blt_e47, flyFrom);
    ASSERT_EQ(shots.size(), 15u);
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(shots[v * 5].frame - flyFrom, 30 + 120 * v);
        for (int i = 0; i < 5; ++i) {
            const ShotInit& s = shots[v * 5 + i];
            EXPECT_EQ(s.args, (std::vector<double>{1, 30.0 * (i - 2)}));
            EXPECT_NEAR(s.x, 135, 1e-3);
        }
    }
    EXPECT_EQ(SoundFrames(52, flyFrom), (std::vector<int64_t>{30, 150, 270}));
    EXPECT_EQ(Num(e, "n"), 4);
    EXPECT_EQ(PlayUntil(e, "rush2", 20), 10);
    const double xDash = Num(e, "x");
    // Beyond 420: (420 - x) / 5 steps, the one passing it enters "hide".
    const int dash = PlayUntil(e, "hide", 200);
    EXPECT_EQ(dash, static_cast<int>(std::floor((420 - xDash) / 5)) + 1);
    EXPECT_EQ(Num(e, "miss"), 1);
    EXPECT_EQ(Num(e, "visible"), 0);
    const double xHide = Num(e, "x");
    // The step it hid in counts as the first of its 60.
    EXPECT_EQ(PlayUntil(e, "appear", 100), 59);
    EXPECT_EQ(Num(e, "x"), xHide);
    EXPECT_GE(Num(e, "y"), 72);
    EXPECT_LT(Num(e, "y"), 168);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "image_xscale"), -1);  // back across the other way
}

// The fan around a left facing: 180 +- 30 and +- 60, from 15 px ahead.
TEST_F(FanFlyer, FacingLeftFansAround180) {
    const int e = Place(obj::o_enemy55, 350, 100);
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    const int64_t since = game.Frame();
    PlayUntil(e, "fly", 40);
    Play(30);
    const std::vector<ShotInit> shots = InitsOf(obj::o_blt_e47, since);
    ASSERT_EQ(shots.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(shots[i].args, (std::vector<double>{-1, 180 + 30.0 * (i - 2)}));
        EXPECT_NEAR(shots[i].x, Num(e, "x") - 15, 1e-3);
    }
}

struct DeathCase {
    const char* name;
    int volleys;    // volleys fired before the kill (4: the dash)
    size_t pairs;   // pairs of explosions
    int removedAt;  // steps from the kill to the removal
};

class FanFlyerDeath : public FanFlyer, public ::testing::WithParamInterface<DeathCase> {};

// The death counts on from n: 5 - n pairs, removal 1 + 10 x (5 - n) steps
// after it.
TEST_P(FanFlyerDeath, PairsFollowTheVolleyCount) {
    const DeathCase& c = GetParam();
    const int e = Place(obj::o_enemy55, 60, 120);
    Play(2);
    if (c.volleys > 0) {
        PlayUntil(e, "fly", 40);
        Play(30 + 120 * (std::min(c.volleys, 4) - 1));
        if (c.volleys == 4) PlayUntil(e, "rush2", 20);
    }
    ASSERT_EQ(Num(e, "n"), c.volleys);
    const int64_t since = game.Frame();
    CallOn(e, game::to_die, {1});
    EXPECT_EQ(Text(e, "anim"), "die");
    int steps = 0;
    while (Alive(e) && steps < 100) {
        Play(1);
        ++steps;
    }
    EXPECT_EQ(steps, c.removedAt) << c.name;
    EXPECT_EQ(CreatedOf(obj::o_eft05, since).size(), 2 * c.pairs) << c.name;
    EXPECT_TRUE(CreatedOf(obj::o_eft02, since).empty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FanFlyerDeath,
                         ::testing::Values(DeathCase{"first_approach", 0, 5, 51}, DeathCase{"after_one", 1, 4, 41},
                                           DeathCase{"after_three", 3, 2, 21}, DeathCase{"dashing", 4, 1, 11}),
                         [](const auto& info) { return std::string(info.param.name); });

// Killed by hits: two shots landing in the kill's step call to_die once; hits
// after death and while hidden are ignored.
TEST_F(FanFlyer, TwoKillingHitsInOneStepDieOnce) {
    const int e = Place(obj::o_enemy55, 60, 120);
    Play(2);
    Set(e, "hp", 1);
    const int64_t since = game.Frame();
    PlayerShot(Num(e, "x"), Num(e, "y") - 20, 1);
    PlayerShot(Num(e, "x"), Num(e, "y") - 20, 1);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "die");
    EXPECT_EQ(Num(e, "miss"), 1);
    EXPECT_EQ(SoundFrames(15, since).size(), 1u);
    EXPECT_EQ(g_shotHits.size(), 1u) << "the second shot passes the dying flyer";
    Play(60);
    EXPECT_FALSE(Alive(e));
    EXPECT_EQ(CreatedOf(obj::o_eft05, since).size(), 10u);
    EXPECT_TRUE(CreatedOf(obj::o_eft02, since).empty());
    EXPECT_TRUE(SoundFrames(64, since).empty());
}

TEST_F(FanFlyer, HiddenItCannotBeHit) {
    const int e = Place(obj::o_enemy55, 60, 120);
    Play(2);
    Switch(e, "hide");
    Play(1);
    PlayerShot(Num(e, "x"), Num(e, "y") - 20, 5);
    Play(1);
    EXPECT_EQ(Num(e, "hp"), 10);
    EXPECT_TRUE(g_shotHits.empty());
}

}  // namespace
}  // namespace FanFlyer_test
}  // namespace enemytest
