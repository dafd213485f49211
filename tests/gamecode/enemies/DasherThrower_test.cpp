// The floating dasher (o_enemy54: in play on its first step wherever it is,
// 50 steps hovering, 20 dashing at 3 a step towards 16 above the nearest
// living player, aimed once; killed, 30 blinking untouchable steps, then an
// o_blt_e22 and twelve o_blt_e23 from where it is, in view or not) and the
// boomerang thrower (o_enemy12: on a 115-step cycle from its entry into the
// view, turning to its target for 20 steps, an o_blt_e05 on step 40 from 11
// ahead and 14 up, in view only).
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/enemies/WalkerGuardFixture.h"

namespace enemytest {
namespace DasherThrower_test {
namespace {

namespace obj = zandorin::object;

class Dasher : public WalkerGuardTest {};

TEST_F(Dasher, CreateValuesAndInPlayAnywhere) {
    const int e = Place(obj::o_enemy54, 700, 120);  // out of view
    EXPECT_EQ(Num(e, "hp"), 8);
    EXPECT_EQ(Num(e, "ap"), 2);
    EXPECT_EQ(Num(e, "spd"), 3);
    EXPECT_EQ(Num(e, "y"), 120);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "idle");
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "met"), 1);
}

struct DashCase {
    const char* name;
    std::vector<double> dxs, dys, hps;
    int target;  // -1: none
};

class DasherDash : public Dasher, public ::testing::WithParamInterface<DashCase> {};

// The dash: 20 steps of 3 pixels along the direction aimed at its start,
// through walls; a player moving meanwhile is not followed.
TEST_P(DasherDash, AimedOnceAtSixteenAboveTheNearest) {
    const DashCase& c = GetParam();
    std::vector<int> players;
    for (size_t i = 0; i < c.dxs.size(); ++i) {
        players.push_back(Player(200 + c.dxs[i], 120 + c.dys[i], 1, static_cast<double>(i)));
        SetPlayerHp(static_cast<int>(i), c.hps[i]);
    }
    Wall(150, 60, 100, 100);  // walls do not stop it
    const int e = Place(obj::o_enemy54, 200, 120);
    Play(49);
    EXPECT_EQ(Text(e, "anim"), "idle");
    Play(1);
    if (c.target < 0) {
        EXPECT_EQ(Text(e, "anim"), "idle") << c.name;
        Play(50);
        EXPECT_EQ(Num(e, "x"), 200);
        EXPECT_EQ(Num(e, "y"), 120);
        return;
    }
    EXPECT_EQ(Text(e, "anim"), "move") << c.name;
    const double tx = 200 + c.dxs[static_cast<size_t>(c.target)];
    const double ty = 120 + c.dys[static_cast<size_t>(c.target)] - 16;
    double d = std::atan2(-(ty - 120), tx - 200);
    for (int p : players) Set(p, "x", 0);
    Play(20);
    EXPECT_EQ(Text(e, "anim"), "idle") << c.name;
    EXPECT_NEAR(Num(e, "x"), 200 + 60 * std::cos(d), 1e-3) << c.name;
    EXPECT_NEAR(Num(e, "y"), 120 - 60 * std::sin(d), 1e-3) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DasherDash,
                         ::testing::Values(DashCase{"right_level", {100}, {0}, {16}, 0},
                                           DashCase{"left_below", {-60}, {80}, {16}, 0},
                                           DashCase{"none_living", {100}, {0}, {0}, -1},
                                           DashCase{"two_nearer", {100, -40}, {0, -30}, {16, 16}, 1},
                                           DashCase{"two_nearer_dead", {100, -40}, {0, -30}, {16, 0}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DeathCase {
    const char* name;
    double viewX;
};

class DasherDeath : public Dasher, public ::testing::WithParamInterface<DeathCase> {};

// Killed, it blinks 30 steps in place untouchable (2 of every 4 steps
// drawn), then sound 5, one o_blt_e22 and twelve o_blt_e23 (0, 30, ...
// 330) from where it is, in view or not; no parent death.
TEST_P(DasherDeath, BlinksThenBursts) {
    const DeathCase& c = GetParam();
    const int e = Place(obj::o_enemy54, 200, 120);
    Play(1);
    const int sprite = static_cast<int>(Num(e, "sprite_index"));
    const int s = PlayerShot(200, 115, 8);
    Play(1);
    RunOn(s, [] { game::instance_destroy(); });
    const int64_t killed = game.Frame();
    EXPECT_EQ(Text(e, "anim"), "die");
    EXPECT_EQ(Num(e, "miss"), 1);
    SetView(c.viewX, 0);
    const int s2 = PlayerShot(200, 115, 8);
    int drawn = 0;
    Play(28, m_time, [&](int) {
        for (const DrawRecord& d : game.DrawsInFrame(game.Frame())) drawn += d.sprite == sprite;
    });
    RunOn(s2, [] { game::instance_destroy(); });
    EXPECT_EQ(Num(e, "hp"), 0);
    EXPECT_TRUE(Alive(e));
    if (c.viewX == 0) {
        EXPECT_EQ(drawn, 14) << "2 steps of every 4";
    }
    Play(1);
    EXPECT_TRUE(shottest::ShotInitsOf(obj::o_blt_e23, killed).empty());
    Play(1);
    EXPECT_FALSE(Alive(e));
    const std::vector<ShotInit> ring = InitsOf(obj::o_blt_e23, killed);
    ASSERT_EQ(ring.size(), 12u) << c.name;
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(ring[i].frame - killed, 30);
        EXPECT_EQ(ring[i].x, 200);
        EXPECT_EQ(ring[i].y, 120);
        EXPECT_EQ(ring[i].args, std::vector<double>{30.0 * static_cast<double>(i)});
    }
    const std::vector<InstanceRecord> blast = CreatedOf(obj::o_blt_e22, killed);
    ASSERT_EQ(blast.size(), 1u);
    EXPECT_EQ(blast[0].x, 200);
    EXPECT_EQ(SoundFrames(5, killed), std::vector<int64_t>{30});
    EXPECT_TRUE(CreatedOf(obj::o_eft02, killed - 1).empty());
    EXPECT_TRUE(SoundFrames(64, killed - 1).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DasherDeath,
                         ::testing::Values(DeathCase{"in_view", 0}, DeathCase{"out_of_view", 600}),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;

class Thrower : public WalkerGuardTest {
protected:
    int Make(double x) {
        Floor(0, kFloor, 50);
        return Placed(obj::o_enemy12, x, kFeet);
    }
};

struct ThrowCase {
    const char* name;
    double ex, dx, hp;
    double facing;
};

class ThrowerCycle : public Thrower, public ::testing::WithParamInterface<ThrowCase> {};

// The throws come 40 steps after it enters the view, then every 115, from 11
// ahead and 14 up, init(its id, its facing); no living player: straight
// ahead as view_dir set it.
TEST_P(ThrowerCycle, ThrowsEvery115) {
    const ThrowCase& c = GetParam();
    Player(c.ex + c.dx, kFeet);
    SetPlayerHp(0, c.hp);
    const int e = Make(c.ex);
    EXPECT_EQ(Num(e, "hp"), 8);
    EXPECT_EQ(Num(e, "mask_index"), 175);
    EXPECT_EQ(Num(e, "hw"), 7);
    EXPECT_EQ(Num(e, "hh"), 27);
    const int64_t since = game.Frame();
    Play(270);
    const std::vector<ShotInit> t = InitsOf(obj::o_blt_e05, since);
    ASSERT_EQ(t.size(), 3u) << c.name;
    const int64_t at[3] = {40, 155, 270};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t[i].frame - since, at[i]) << c.name;
        EXPECT_EQ(t[i].x, c.ex + 11 * c.facing) << c.name;
        EXPECT_EQ(t[i].y, kFeet - 14) << c.name;
        EXPECT_EQ(t[i].args, (std::vector<double>{static_cast<double>(e), c.facing})) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ThrowerCycle,
                         ::testing::Values(ThrowCase{"right", 100, 80, 16, 1}, ThrowCase{"left", 100, -60, 16, -1},
                                           // No living player: it keeps view_dir's facing (left of centre: right).
                                           ThrowCase{"none_living", 100, -60, 0, 1},
                                           ThrowCase{"none_living_right_side", 300, 60, 0, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Out of view at step 40: no throw that cycle; the next 115 later.
TEST_F(Thrower, OutOfViewSkipsTheCycle) {
    Player(160, kFeet);
    Make(100);
    const int64_t since = game.Frame();
    Play(30);
    SetView(400, 0);
    Play(20);
    SetView(0, 0);
    Play(110);
    const std::vector<ShotInit> t = InitsOf(obj::o_blt_e05, since);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].frame - since, 155);
}

// It turns only in the first 20 steps of a cycle.
TEST_F(Thrower, TurnsOnlyOnTheFirstFrame) {
    const int p = Player(160, kFeet);
    const int e = Make(100);
    Play(10);
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    Set(p, "x", 40);
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    Play(15);  // frame 1 from step 20
    Set(p, "x", 160);
    Play(60);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    Play(60);  // the next cycle's first frame
    EXPECT_EQ(Num(e, "image_xscale"), 1);
}

}  // namespace
}  // namespace DasherThrower_test
}  // namespace enemytest
