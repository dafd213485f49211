// The standing gunner (o_enemy48): from its entry into the view, 60 steps of
// "idle" turned to its target, then in strict turn a volley (three
// o_blt_e26 at steps 5, 15, 25 from (x + 16 f, y - 23), sound 49 each) and a
// toss (two o_blt_e32 at step 10 from (x, y - 31), one far and one near);
// silent and shotless out of view, its rhythm running on.
#include <string>
#include <vector>

#include "gamecode/enemies/WalkerGuardFixture.h"

namespace enemytest {
namespace StandingGunner_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;
constexpr double kEX = 200;

class StandingGunner : public WalkerGuardTest {
protected:
    int Make() {
        Floor(0, kFloor, 50);
        return Placed(obj::o_enemy48, kEX, kFeet);
    }
    // The attacks started since `since`, in order: 's' a volley, 'c' a toss
    // (a shot more than 20 steps after the last starts a new attack).
    std::string Attacks(int64_t since) const {
        std::string out;
        int64_t last = -1000;
        for (const ShotInit& s : g_shotInits) {
            if (s.frame <= since) continue;
            if (s.frame - last > 20) out += s.object == obj::o_blt_e26 ? 's' : 'c';
            last = s.frame;
        }
        return out;
    }
};

struct AimCase {
    const char* name;
    std::vector<double> dxs, hps;  // players n 0, 1 from the enemy in x, level with it
    double facing;
};

class StandingGunnerVolley : public StandingGunner, public ::testing::WithParamInterface<AimCase> {};

TEST_P(StandingGunnerVolley, VolleyThenToss) {
    const AimCase& c = GetParam();
    for (size_t i = 0; i < c.dxs.size(); ++i) {
        Player(kEX + c.dxs[i], kFeet, 1, static_cast<double>(i));
        SetPlayerHp(static_cast<int>(i), c.hps[i]);
    }
    const int e = Make();
    EXPECT_EQ(Num(e, "hp"), 4);
    EXPECT_EQ(Num(e, "ap"), 1);
    EXPECT_EQ(Num(e, "mask_index"), 220);
    EXPECT_EQ(Num(e, "n"), 0);
    const int64_t since = game.Frame();
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "idle") << c.name;
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "met"), 1);
    Play(179);
    const double f = c.facing;
    EXPECT_EQ(Num(e, "image_xscale"), f) << c.name;
    const std::vector<ShotInit> shots = InitsOf(obj::o_blt_e26, since);
    ASSERT_EQ(shots.size(), 3u) << c.name;
    const int64_t volley[3] = {65, 75, 85};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shots[i].frame - since, volley[i]) << c.name;
        EXPECT_EQ(shots[i].x, kEX + 16 * f) << c.name;
        EXPECT_EQ(shots[i].y, kFeet - 23) << c.name;
        EXPECT_EQ(shots[i].args, (std::vector<double>{f, 90 - 90 * f})) << c.name;
    }
    EXPECT_EQ(SoundFrames(49, since), (std::vector<int64_t>{65, 75, 85})) << c.name;
    const std::vector<ShotInit> bombs = InitsOf(obj::o_blt_e32, since);
    ASSERT_EQ(bombs.size(), 2u) << c.name;
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(bombs[i].frame - since, 160) << c.name;
        EXPECT_EQ(bombs[i].x, kEX) << c.name;
        EXPECT_EQ(bombs[i].y, kFeet - 31) << c.name;
        ASSERT_EQ(bombs[i].args.size(), 2u) << c.name;
        EXPECT_EQ(bombs[i].args[0], f) << c.name;
    }
    EXPECT_GE(bombs[0].args[1], 2.4);
    EXPECT_LT(bombs[0].args[1], 3);
    EXPECT_GE(bombs[1].args[1], 1);
    EXPECT_LT(bombs[1].args[1], 1.6);
    // The next is the volley again, 60 steps after the toss ended at 170.
    Play(55);
    EXPECT_EQ(InitsOf(obj::o_blt_e26, since).size(), 4u) << c.name;
    EXPECT_EQ(InitsOf(obj::o_blt_e26, since).back().frame - since, 235) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, StandingGunnerVolley,
                         ::testing::Values(AimCase{"right", {60}, {16}, 1}, AimCase{"left", {-60}, {16}, -1},
                                           // No living player: its facing stays as made (1).
                                           AimCase{"none_living", {-60}, {0}, 1},
                                           AimCase{"two_nearer_left", {90, -40}, {16, 16}, -1},
                                           AimCase{"two_nearer_dead", {90, -40}, {16, 0}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Hits do not change the order: a hit in the volley, another in the idle,
// and the toss still follows.
TEST_F(StandingGunner, OrderSurvivesHits) {
    Player(kEX + 60, kFeet);
    const int e = Make();
    const int64_t since = game.Frame();
    auto hit = [&](double delay) {
        const int s = PlayerShot(kEX, kFeet - 10, 1, delay);
        Play(1);
        RunOn(s, [] { game::instance_destroy(); });
    };
    Play(70);
    hit(4);  // in the volley, with a hit-stop of 4
    Play(30);
    hit(0);  // in the idle
    Play(200);
    EXPECT_EQ(Num(e, "hp"), 2);
    EXPECT_EQ(Attacks(since), "scs");
}

// Out of view it keeps cycling silently; back in view the order goes on.
TEST_F(StandingGunner, CyclesSilentlyOutOfView) {
    Player(kEX + 60, kFeet);
    const int e = Make();
    Play(1);
    SetView(400, 0);
    const int64_t since = game.Frame();
    Play(89);  // the volley's time, out of view
    EXPECT_EQ(Text(e, "anim"), "idle");
    EXPECT_EQ(Num(e, "n"), 1);
    EXPECT_TRUE(g_shotInits.empty());
    EXPECT_TRUE(SoundFrames(49, since).empty());
    SetView(0, 0);
    Play(100);
    EXPECT_EQ(Attacks(since), "c");
}

// Frame 3 is drawn 4 pixels towards its back; frame 4 at x.
TEST_F(StandingGunner, FirstThrowingFrameDrawnBackwards) {
    Player(kEX - 60, kFeet);
    const int e = Make();
    Play(1);
    ASSERT_EQ(Num(e, "image_xscale"), -1);
    const int sprite = static_cast<int>(Num(e, "sprite_index"));
    auto drawnAt = [&]() {
        for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
            if (d.sprite == sprite) return static_cast<double>(d.x);
        return -1.0;
    };
    EXPECT_EQ(drawnAt(), kEX);
    Switch(e, "cast");
    Play(1);
    ASSERT_EQ(Num(e, "image_index"), 3);
    EXPECT_EQ(drawnAt(), kEX + 4);
    Play(10);
    ASSERT_EQ(Num(e, "image_index"), 4);
    EXPECT_EQ(drawnAt(), kEX);
}

// Two players: the target is chosen on entering "idle" and followed there only.
TEST_F(StandingGunner, TargetChosenOnEachIdle) {
    const int p0 = Player(kEX + 40, kFeet, 1, 0);
    const int p1 = Player(kEX - 80, kFeet, 1, 1);
    const int e = Make();
    Play(1);
    EXPECT_EQ(Num(e, "tag"), p0);
    Set(p0, "x", kEX - 30);  // the target crosses over in the idle: followed
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    Play(60);  // in the volley
    ASSERT_EQ(Text(e, "anim"), "shot");
    Set(p0, "x", kEX + 30);
    Play(5);
    EXPECT_EQ(Num(e, "image_xscale"), -1);  // held during the attack
    Set(p0, "x", kEX + 200);
    Play(25);  // the volley ends: p1 is the nearer now
    EXPECT_EQ(Text(e, "anim"), "idle");
    EXPECT_EQ(Num(e, "tag"), p1);
}

}  // namespace
}  // namespace StandingGunner_test
}  // namespace enemytest
