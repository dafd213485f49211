// The alternating strike-and-throw caster (o_enemy46): from its entry into
// the view, a cast on the 80th step of "idle", "cast" and "cast2" in strict
// turn; at step 10 of a cast a strike hitbox and a shot at the nearest
// living player (a lob o_blt_e28 from (x, y - 39) with speed |dx| / 44, or
// an o_blt_e28a aimed 16 above the player). Its death: sound 15, bursts of
// two o_eft05 every 10 steps, five or four by the last cast, then it goes;
// a strike hitbox out at the kill stays until then.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/enemies/WalkerGuardFixture.h"

namespace enemytest {
namespace StrikeThrowCaster_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;
constexpr double kEX = 160;  // left of the view's centre: it wakes facing right

class StrikeThrowCaster : public WalkerGuardTest {
protected:
    int Make() {
        Floor(0, kFloor, 50);
        return Placed(obj::o_enemy46, kEX, kFeet);
    }
    // A player shot of ap hits through the enemy's middle for one step.
    void Hit(double ap) {
        const int s = PlayerShot(kEX, kFeet - 20, ap);
        Play(1);
        if (Alive(s)) RunOn(s, [] { game::instance_destroy(); });
    }
};

struct CastCase {
    const char* name;
    std::vector<double> dxs, dys, hps;  // players n 0, 1 from the enemy
    double target;                      // which player is aimed at
    double facing;
};

class CasterCasts : public StrikeThrowCaster, public ::testing::WithParamInterface<CastCase> {};

TEST_P(CasterCasts, LobThenAimedShot) {
    const CastCase& c = GetParam();
    for (size_t i = 0; i < c.dxs.size(); ++i) {
        Player(kEX + c.dxs[i], kFeet + c.dys[i], 1, static_cast<double>(i));
        SetPlayerHp(static_cast<int>(i), c.hps[i]);
    }
    const int e = Make();
    EXPECT_EQ(Num(e, "hp"), 8);
    EXPECT_EQ(Num(e, "ap"), 2);
    EXPECT_EQ(Num(e, "mask_index"), 13);
    const int64_t since = game.Frame();
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "idle");
    EXPECT_EQ(Num(e, "image_xscale"), 1) << "faces the view's centre";
    Play(80);
    EXPECT_EQ(Text(e, "anim"), "cast") << c.name;
    Play(8);
    EXPECT_TRUE(g_shotInits.empty());
    EXPECT_TRUE(Hitboxes().empty());
    Play(1);  // step 10 of "cast"
    const double f = c.facing;
    const double tx = kEX + c.dxs[static_cast<size_t>(c.target)];
    const double ty = kFeet + c.dys[static_cast<size_t>(c.target)];
    EXPECT_EQ(Num(e, "image_xscale"), f) << c.name;
    std::vector<ShotInit> lobs = InitsOf(obj::o_blt_e28, since);
    ASSERT_EQ(lobs.size(), 1u) << c.name;
    EXPECT_EQ(lobs[0].frame - since, 90);
    EXPECT_EQ(lobs[0].x, kEX);
    EXPECT_EQ(lobs[0].y, kFeet - 39);
    ASSERT_EQ(lobs[0].args.size(), 2u);
    EXPECT_EQ(lobs[0].args[0], f) << c.name;
    EXPECT_NEAR(lobs[0].args[1], std::fabs(tx - kEX) / 44, 1e-9) << c.name;
    std::vector<int> h = Hitboxes();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(Num(h[0], "x"), kEX + 9 * f) << "moved to the new facing";
    EXPECT_EQ(Num(h[0], "y"), kFeet - 39);
    EXPECT_EQ(Num(h[0], "sprite_index"), 261);
    EXPECT_EQ(Num(h[0], "ap"), 2);
    Play(9);
    EXPECT_EQ(Hitboxes().size(), 1u);
    Play(1);  // the cast ends: idle, the hitbox gone
    EXPECT_EQ(Text(e, "anim"), "idle");
    EXPECT_TRUE(Hitboxes().empty());
    Play(89);
    EXPECT_EQ(Text(e, "anim"), "cast2") << c.name;
    std::vector<ShotInit> aimed = InitsOf(obj::o_blt_e28a, since);
    ASSERT_EQ(aimed.size(), 1u);
    EXPECT_EQ(aimed[0].frame - since, 189);
    EXPECT_EQ(aimed[0].x, kEX);
    EXPECT_EQ(aimed[0].y, kFeet - 39);
    ASSERT_EQ(aimed[0].args.size(), 2u);
    EXPECT_EQ(aimed[0].args[0], f);
    double d = std::atan2(-((ty - 16) - (kFeet - 39)), tx - kEX) * 180 / M_PI;
    if (d < 0) d += 360;
    EXPECT_NEAR(aimed[0].args[1], d, 1e-3) << c.name;
    h = Hitboxes();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(Num(h[0], "x"), kEX + 22 * f);
    EXPECT_EQ(Num(h[0], "y"), kFeet - 22);
    EXPECT_EQ(Num(h[0], "sprite_index"), 145);
    Play(99);
    EXPECT_EQ(InitsOf(obj::o_blt_e28, since).size(), 2u) << "the lob again";
    EXPECT_EQ(InitsOf(obj::o_blt_e28, since).back().frame - since, 288);
}

INSTANTIATE_TEST_SUITE_P(Cases, CasterCasts,
                         ::testing::Values(CastCase{"right", {88}, {0}, {16}, 0, 1},
                                           CastCase{"left_above", {-60}, {-40}, {16}, 0, -1},
                                           // Straight above: a lob of speed 0, facing left.
                                           CastCase{"straight_above", {0}, {-50}, {16}, 0, -1},
                                           CastCase{"two_nearer_left", {100, -50}, {0, 0}, {16, 16}, 1, -1},
                                           CastCase{"two_nearer_dead", {100, -50}, {0, 0}, {16, 0}, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no living player, or out of view at step 10, no strike and no shot
// and the facing stays; the two casts still alternate.
TEST_F(StrikeThrowCaster, NothingWithoutATargetOrOutOfView) {
    Player(kEX - 60, kFeet);
    SetPlayerHp(0, 0);
    const int e = Make();
    const int64_t since = game.Frame();
    Play(91);
    EXPECT_EQ(Text(e, "anim"), "cast");
    EXPECT_TRUE(Hitboxes().empty());
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    SetPlayerHp(0, 16);
    SetView(400, 0);
    Play(99);
    EXPECT_EQ(Text(e, "anim"), "cast2");
    EXPECT_TRUE(Hitboxes().empty());
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    EXPECT_TRUE(g_shotInits.empty());
    SetView(0, 0);
    Play(100);
    EXPECT_EQ(InitsOf(obj::o_blt_e28, since).size(), 1u) << "the lob comes next";
}

struct DeathCase {
    const char* name;
    int before;  // steps after waking at which the killing hit comes
    size_t bursts;
    bool hitboxOut;
};

class CasterDeath : public StrikeThrowCaster, public ::testing::WithParamInterface<DeathCase> {};

// Sound 15 and no parent death effect or sound; bursts of two explosions 1,
// 11, 21... steps after the killing hit, five with no cast begun, four after
// the lob's cast; a strike hitbox out at the kill follows it to the end.
TEST_P(CasterDeath, BurstsByTheLastCast) {
    const DeathCase& c = GetParam();
    Player(kEX + 80, kFeet);
    const int e = Make();
    Play(1);
    Play(c.before);
    ASSERT_EQ(Hitboxes().size(), c.hitboxOut ? 1u : 0u) << c.name;
    const int64_t since = game.Frame();
    Hit(8);
    EXPECT_EQ(Text(e, "anim"), "die") << c.name;
    EXPECT_EQ(Num(e, "miss"), 1);
    EXPECT_EQ(SoundFrames(15, since), std::vector<int64_t>{1});
    Hit(8);  // no further hit counts
    const size_t total = c.bursts * 2;
    Play(static_cast<int>(10 * c.bursts) + 5, m_time, [&](int) {
        if (Alive(e)) {
            EXPECT_EQ(Hitboxes().size(), c.hitboxOut ? 1u : 0u) << c.name;
        }
    });
    std::vector<InstanceRecord> fx = CreatedOf(obj::o_eft05, since);
    ASSERT_EQ(fx.size(), total) << c.name;
    for (size_t i = 0; i < total; ++i) EXPECT_EQ(fx[i].frame - since, static_cast<int64_t>(2 + 10 * (i / 2))) << c.name;
    EXPECT_FALSE(Alive(e));
    EXPECT_TRUE(Hitboxes().empty()) << "removed with it";
    EXPECT_TRUE(CreatedOf(obj::o_eft02, since).empty());
    EXPECT_TRUE(SoundFrames(64, since).empty());
    EXPECT_EQ(SoundFrames(15, since).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CasterDeath,
                         ::testing::Values(DeathCase{"before_any_cast", 10, 5, false},
                                           // Killed mid-cast, between the strike and the cast's end.
                                           DeathCase{"mid_cast", 93, 4, true},
                                           DeathCase{"after_the_lob", 120, 4, false},
                                           DeathCase{"after_both", 220, 5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Frame 5 is drawn 3 pixels towards its facing.
TEST_F(StrikeThrowCaster, FrameFiveDrawnForwards) {
    Player(kEX - 80, kFeet);
    const int e = Make();
    const int sprite = static_cast<int>(Num(e, "sprite_index"));
    Play(1);
    Switch(e, "cast2");
    Play(10);
    ASSERT_EQ(Num(e, "image_index"), 5);
    ASSERT_EQ(Num(e, "image_xscale"), -1);
    double drawn = -1;
    for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
        if (d.sprite == sprite) drawn = d.x;
    EXPECT_EQ(drawn, kEX - 3);
}

}  // namespace
}  // namespace StrikeThrowCaster_test
}  // namespace enemytest
