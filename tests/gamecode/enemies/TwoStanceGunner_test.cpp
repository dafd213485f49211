// The two-stance gunner (o_enemy37): from its entry into the view, 70 steps
// of the high stance, a volley of three o_blt_e15 20 degrees upwards at steps
// 0, 15, 30 of "shot" from (x + 11 f, y - 30), 70 steps of the low stance and
// three 20 degrees downwards from (x + 11 f, y - 16); a target within 32
// pixels on both axes is struck (hitbox 17 ahead, 20 up, from step 10 to
// 20), and the strike goes back to the stance it interrupted.
#include <string>
#include <vector>

#include "gamecode/enemies/WalkerGuardFixture.h"

namespace enemytest {
namespace TwoStanceGunner_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;
constexpr double kEX = 200;

class TwoStanceGunner : public WalkerGuardTest {
protected:
    int Make() {
        Floor(0, kFloor, 50);
        return Placed(obj::o_enemy37, kEX, kFeet);
    }
};

struct VolleyCase {
    const char* name;
    std::vector<double> dxs, hps;  // players n 0, 1 from the enemy in x, level with it
    double facing;
};

class TwoStanceVolleys : public TwoStanceGunner, public ::testing::WithParamInterface<VolleyCase> {};

TEST_P(TwoStanceVolleys, HighAndLowAlternate) {
    const VolleyCase& c = GetParam();
    for (size_t i = 0; i < c.dxs.size(); ++i) {
        Player(kEX + c.dxs[i], kFeet, 1, static_cast<double>(i));
        SetPlayerHp(static_cast<int>(i), c.hps[i]);
    }
    const int e = Make();
    EXPECT_EQ(Num(e, "hp"), 8);
    EXPECT_EQ(Num(e, "ap"), 2);
    EXPECT_EQ(Num(e, "mask_index"), 47);
    EXPECT_EQ(Num(e, "visible"), 0);
    const int64_t since = game.Frame();
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "stand") << c.name;
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "met"), 1);
    Play(299);
    const double f = c.facing;
    EXPECT_EQ(Num(e, "image_xscale"), f) << c.name;
    const std::vector<ShotInit> shots = InitsOf(obj::o_blt_e15, since);
    ASSERT_EQ(shots.size(), 7u) << c.name;
    const int64_t at[7] = {70, 85, 100, 185, 200, 215, 300};
    for (size_t i = 0; i < 7; ++i) {
        const bool high = i < 3 || i == 6;
        EXPECT_EQ(shots[i].frame - since, at[i]) << c.name << " shot " << i;
        EXPECT_EQ(shots[i].x, kEX + 11 * f) << c.name;
        EXPECT_EQ(shots[i].y, kFeet - (high ? 30 : 16)) << c.name;
        EXPECT_EQ(shots[i].args, (std::vector<double>{f, high ? 90 - 70 * f : 270 + 70 * f})) << c.name;
    }
    EXPECT_TRUE(Hitboxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoStanceVolleys,
                         ::testing::Values(VolleyCase{"right", {100}, {16}, 1}, VolleyCase{"left", {-100}, {16}, -1},
                                           // No player instance at all: it never turns but still fires.
                                           VolleyCase{"no_player", {}, {}, 1},
                                           // A downed player is still the target (check_tag falls back to
                                           // it) but face_tag turns only to a living one.
                                           VolleyCase{"downed_left", {-100}, {0}, 1},
                                           VolleyCase{"two_nearer_left", {120, -90}, {16, 16}, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReachCase {
    double dx, dy;
    bool struck;
};

class TwoStanceReach : public TwoStanceGunner, public ::testing::WithParamInterface<ReachCase> {};

// The reach is 32 on both axes (32 struck, 33 on either not); the strike's
// hitbox is out from step 10 to 20, it stands again at step 30 and strikes
// again at once while the target stays.
TEST_P(TwoStanceReach, StrikesWithin32OnBothAxes) {
    const ReachCase& c = GetParam();
    Player(kEX + c.dx, kFeet + c.dy);
    const int e = Make();
    const int64_t since = game.Frame();
    Play(2);  // wakes, then checks the reach
    EXPECT_EQ(Text(e, "anim"), c.struck ? "attack" : "stand") << c.dx << "," << c.dy;
    if (!c.struck) return;
    const double f = c.dx > 0 ? 1 : -1;
    std::vector<int64_t> out;
    Play(60, m_time, [&](int) {
        if (!Hitboxes().empty()) out.push_back(game.Frame() - since);
    });
    ASSERT_EQ(out.size(), 20u);
    EXPECT_EQ(out.front(), 11);
    EXPECT_EQ(out[9], 20);
    EXPECT_EQ(out[10], 41) << "struck again 30 steps later";
    EXPECT_TRUE(InitsOf(obj::o_blt_e15, since).empty()) << "no volley while struck";
    Play(9);  // the second strike's hitbox
    const std::vector<int> h = Hitboxes();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(Num(h[0], "x"), kEX + 17 * f);
    EXPECT_EQ(Num(h[0], "y"), kFeet - 20);
    EXPECT_EQ(Num(h[0], "ap"), 2);
    EXPECT_EQ(Num(h[0], "sprite_index"), 145);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoStanceReach,
                         ::testing::Values(ReachCase{32, 32, true}, ReachCase{-32, -32, true},
                                           ReachCase{33, 0, false}, ReachCase{10, 33, false},
                                           ReachCase{-33, -10, false}, ReachCase{-5, 0, true}));

// A strike from the low stance goes back to it, and the low volley comes
// after a full 70 steps.
TEST_F(TwoStanceGunner, StrikeReturnsToTheStanceItInterrupted) {
    const int p = Player(kEX + 150, kFeet);
    const int e = Make();
    const int64_t since = game.Frame();
    Play(130);  // the high volley is over: low stance
    ASSERT_EQ(Text(e, "anim"), "stand2");
    Set(p, "x", kEX + 20);
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "attack");
    const int64_t struck = game.Frame() - since;
    Play(20);
    Set(p, "x", kEX + 150);
    Play(9);
    EXPECT_EQ(Text(e, "anim"), "stand2");
    Play(70);
    const std::vector<ShotInit> shots = InitsOf(obj::o_blt_e15, since);
    ASSERT_EQ(shots.size(), 4u);
    EXPECT_EQ(shots[3].frame - since, struck + 29 + 70);
    EXPECT_EQ(shots[3].y, kFeet - 16);
    EXPECT_EQ(shots[3].args[1], 340);
}

// A shot whose moment finds it out of view is skipped; the others come.
TEST_F(TwoStanceGunner, OutOfViewShotsAreSkipped) {
    Player(kEX + 100, kFeet);
    Make();
    const int64_t since = game.Frame();
    Play(80);
    SetView(400, 0);
    Play(10);  // the second shot's moment
    SetView(0, 0);
    Play(20);
    const std::vector<ShotInit> shots = InitsOf(obj::o_blt_e15, since);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].frame - since, 70);
    EXPECT_EQ(shots[1].frame - since, 100);
}

// The strike frame is drawn one pixel forwards, the others at x.
TEST_F(TwoStanceGunner, StrikeFrameDrawnForwards) {
    Player(kEX - 20, kFeet);
    const int e = Make();
    const int sprite = static_cast<int>(Num(e, "sprite_index"));
    auto drawnAt = [&]() {
        for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
            if (d.sprite == sprite) return static_cast<double>(d.x);
        return -1.0;
    };
    Play(2);
    EXPECT_EQ(drawnAt(), kEX);
    Play(9);
    ASSERT_EQ(Num(e, "image_index"), 4);
    EXPECT_EQ(drawnAt(), kEX - 1);
}

}  // namespace
}  // namespace TwoStanceGunner_test
}  // namespace enemytest
