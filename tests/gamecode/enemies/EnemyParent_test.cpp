// The enemy parent: what player shots and melee hitboxes do to an enemy (damage,
// immunity, flash, hit-stop, skill point, death effect, blocked hits), its
// death, its clean-up and the player's contact with its body. Figures come
// from the enemy's rules: 14 steps of immunity, 3 of flash, the attack's
// delay as hit-stop (half for a boss), sounds 31 (blocked), 51 (melee hit)
// and 64 (death), the death effect o_eft02 at speed 2 toward 90 - 90 * side.
#include <algorithm>
#include <cmath>

#include <gtest/gtest-spi.h>

#include <string>
#include <vector>

#include "gamecode/enemies/EnemyFixture.h"
#include "harness/GameCode.h"

namespace enemytest {
namespace EnemyParent_test {
namespace {

using zandorin::object::o_eft02;
using zandorin::object::o_eft04;
using zandorin::object::o_enemy;

constexpr double kT = 100;  // the step of the first hit
constexpr double kEX = 200, kEY = 120;  // where the enemy is placed (its Create lifts it to 119)

// The enemy's box from mask 234 (14 x 13, origin 7, 12) at (x, y): columns
// x - 7 to x + 6, rows y - 12 to y.
double CentreX(double x) { return (x - 7) + ((x + 6) - (x - 7)) / 2; }
double CentreY(double y) { return (y - 12) + (y - (y - 12)) / 2; }

struct ShotCase {
    const char* name;
    double miss, wudi, boss, enemySp, hp;  // the enemy
    double ap, delay, shotSp, xd;          // the shot
    // expected
    double hp_after;
    bool dead;
    std::vector<double> hitFlags;  // hit_enemy calls
    double missTime, redTime, delayTime, wudiTime;
    int sound;  // -1 none
    int toHurt;
    double spGain;
    double effectDir;  // death effect direction, -1 none
    bool blocked;      // a blocked-hit effect
};

class EnemyShotHit : public EnemyTest, public ::testing::WithParamInterface<ShotCase> {};

TEST_P(EnemyShotHit, OneContact) {
    const ShotCase& c = GetParam();
    const int e = Enemy(kEX, kEY);
    Set(e, "miss", c.miss);
    Set(e, "wudi", c.wudi);
    Set(e, "boss", c.boss);
    Set(e, "sp", c.enemySp);
    Set(e, "hp", c.hp);
    Record(e, game::to_hurt);
    const int s = PlayerShot(kEX, kEY - 6, c.ap, c.delay, c.xd, c.shotSp, 0, 7);
    const int64_t since = game.Frame();
    Play(1, kT);

    EXPECT_EQ(Alive(e), !c.dead);
    std::vector<double> flags;
    for (const Call& h : g_shotHits) {
        EXPECT_EQ(h.self, s);
        flags.push_back(h.args.empty() ? -1 : h.args[0]);
    }
    EXPECT_EQ(flags, c.hitFlags);
    const std::vector<int64_t> one{1};
    if (!c.dead) {
        EXPECT_EQ(Num(e, "hp"), c.hp_after);
        EXPECT_EQ(Num(e, "miss_time"), c.missTime);
        EXPECT_EQ(Num(e, "red_time"), c.redTime);
        EXPECT_DOUBLE_EQ(Num(e, "delay_time"), c.delayTime);
        EXPECT_EQ(Num(e, "wudi_time"), c.wudiTime);
    }
    for (int sound : {7, 31, 64}) EXPECT_EQ(SoundFrames(sound, since), sound == c.sound ? one : std::vector<int64_t>{}) << sound;
    EXPECT_EQ(static_cast<int>(g_recorded.size()), c.toHurt);
    EXPECT_EQ(GlobalAt(game::sp, 0), c.spGain);
    const auto deaths = CreatedOf(o_eft02, since);
    if (c.effectDir < 0) {
        EXPECT_TRUE(deaths.empty());
    } else {
        ASSERT_EQ(deaths.size(), 1u);
        EXPECT_EQ(Num(deaths[0].id, "direction"), c.effectDir);
        EXPECT_EQ(Num(deaths[0].id, "speed"), 2);
        // Made at the centre of the enemy's box in the collision phase; it
        // moves from the next frame on.
        const double rad = c.effectDir * M_PI / 180;
        EXPECT_NEAR(Num(deaths[0].id, "x"), CentreX(kEX), 1e-4);
        EXPECT_NEAR(Num(deaths[0].id, "y"), CentreY(kEY - 1), 1e-4);
        Play(1);
        EXPECT_NEAR(Num(deaths[0].id, "x"), CentreX(kEX) + 2 * std::cos(rad), 1e-3);
    }
    const auto blocks = CreatedOf(o_eft04, since);
    EXPECT_EQ(blocks.size(), c.blocked ? 1u : 0u);
    if (c.blocked && !blocks.empty()) {
        EXPECT_NEAR(blocks[0].x, CentreX(kEX), 1e-4);
        EXPECT_NEAR(blocks[0].y, CentreY(kEY - 1), 1e-4);
    }
}

// name, miss, wudi, boss, enemy sp, hp | ap, delay, shot sp, xd | hp, dead, hit_enemy flags,
// miss_time, red_time, delay_time, wudi_time, sound, to_hurt calls, skill points, effect direction, blocked
INSTANTIATE_TEST_SUITE_P(
    Cases, EnemyShotHit,
    ::testing::Values(
        ShotCase{"waiting", 1, 0, 0, 1, 3, 1, 6, 1, 1, 3, false, {}, 0, 0, 0, 0, -1, 0, 0, -1, false},
        ShotCase{"hurt", 0, 0, 0, 1, 3, 1, 6, 1, 1, 2, false, {1}, kT + 14, kT + 3, kT + 6, 0, 7, 1, 0, -1, false},
        ShotCase{"hurt_no_delay", 0, 0, 0, 1, 3, 2, 0, 1, 1, 1, false, {1}, kT + 14, kT + 3, 0, 0, 7, 1, 0, -1, false},
        ShotCase{"boss_half_delay", 0, 0, 1, 1, 3, 1, 7, 1, 1, 2, false, {1}, kT + 14, kT + 3, kT + 3.5, 0, 7, 1, 0, -1,
                 false},
        ShotCase{"ap0_harmless", 0, 0, 0, 1, 3, 0, 6, 1, 1, 3, false, {1}, 0, 0, 0, 0, -1, 0, 0, -1, false},
        ShotCase{"kill_from_left", 0, 0, 0, 1, 1, 1, 6, 1, 1, 0, true, {1}, 0, 0, 0, 0, 64, 0, 1, 0, false},
        ShotCase{"kill_from_right", 0, 0, 0, 1, 2, 3, 6, 1, -1, 0, true, {1}, 0, 0, 0, 0, 64, 0, 1, 180, false},
        ShotCase{"kill_shot_sp0", 0, 0, 0, 1, 1, 1, 0, 0, 1, 0, true, {1}, 0, 0, 0, 0, 64, 0, 0, 0, false},
        ShotCase{"kill_enemy_sp0", 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, true, {1}, 0, 0, 0, 0, 64, 0, 0, 0, false},
        ShotCase{"invincible", 0, 1, 0, 1, 3, 1, 6, 1, 1, 3, false, {0}, 0, 0, 0, kT + 14, 31, 0, 0, -1, true}),
    [](const ::testing::TestParamInfo<ShotCase>& i) { return std::string(i.param.name); });

struct MeleeCase {
    const char* name;
    double wudi, boss, enemySp, hp;
    double ap, delay, ownerDx;  // owner's x relative to the enemy
    double hp_after;
    bool dead;
    double redTime, delayTime;
    int sound;
    double spGain, effectDir;
    bool blocked;
};

class EnemyMeleeHit : public EnemyTest, public ::testing::WithParamInterface<MeleeCase> {};

TEST_P(EnemyMeleeHit, OneContact) {
    const MeleeCase& c = GetParam();
    const int e = Enemy(kEX, kEY);
    Set(e, "wudi", c.wudi);
    Set(e, "boss", c.boss);
    Set(e, "sp", c.enemySp);
    Set(e, "hp", c.hp);
    const int owner = Player(kEX + c.ownerDx, 20);  // far above: its body touches nothing
    const int h = PlayerHitbox(kEX, kEY - 6, owner, c.ap, c.delay, 1);
    ASSERT_GE(h, 0);
    const int64_t since = game.Frame();
    Play(1, kT);

    EXPECT_EQ(Alive(e), !c.dead);
    const std::vector<int64_t> one{1};
    if (!c.dead) {
        EXPECT_EQ(Num(e, "hp"), c.hp_after);
        EXPECT_EQ(Num(e, "red_time"), c.redTime);
        EXPECT_EQ(Num(e, "miss_time"), c.redTime == 0 ? 0 : kT + 14);
        EXPECT_DOUBLE_EQ(Num(e, "delay_time"), c.delayTime);
    }
    for (int sound : {31, 51, 64}) EXPECT_EQ(SoundFrames(sound, since), sound == c.sound ? one : std::vector<int64_t>{}) << sound;
    EXPECT_EQ(GlobalAt(game::sp, 1), c.spGain);
    const auto deaths = CreatedOf(o_eft02, since);
    if (c.effectDir < 0) {
        EXPECT_TRUE(deaths.empty());
    } else {
        ASSERT_EQ(deaths.size(), 1u);
        EXPECT_EQ(Num(deaths[0].id, "direction"), c.effectDir);
    }
    EXPECT_EQ(CreatedOf(o_eft04, since).size(), c.blocked ? 1u : 0u);
    EXPECT_TRUE(Alive(h));  // a hitbox is never told anything
}

// name, wudi, boss, enemy sp, hp | ap, delay, owner dx | hp, dead, red_time, delay_time, sound, skill points,
// effect direction, blocked
INSTANTIATE_TEST_SUITE_P(
    Cases, EnemyMeleeHit,
    ::testing::Values(MeleeCase{"hurt", 0, 0, 1, 3, 1, 5, -30, 2, false, kT + 3, kT + 5, 51, 0, -1, false},
                      MeleeCase{"ap0_still_flashes", 0, 0, 1, 3, 0, 5, -30, 3, false, kT + 3, kT + 5, 51, 0, -1, false},
                      MeleeCase{"boss_half_delay", 0, 1, 1, 3, 1, 7, -30, 2, false, kT + 3, kT + 3.5, 51, 0, -1, false},
                      MeleeCase{"kill_owner_left", 0, 0, 1, 1, 1, 5, -30, 0, true, 0, 0, 64, 1, 0, false},
                      MeleeCase{"kill_owner_right", 0, 0, 1, 1, 1, 5, 30, 0, true, 0, 0, 64, 1, 180, false},
                      MeleeCase{"kill_owner_level", 0, 0, 1, 1, 1, 5, 0, 0, true, 0, 0, 64, 1, 180, false},
                      MeleeCase{"kill_enemy_sp0", 0, 0, 0, 1, 1, 5, -30, 0, true, 0, 0, 64, 0, 0, false},
                      MeleeCase{"invincible", 1, 0, 1, 3, 1, 5, 30, 3, false, 0, 0, 31, 0, -1, true}),
    [](const ::testing::TestParamInfo<MeleeCase>& i) { return std::string(i.param.name); });

class EnemyParent : public EnemyTest {};

TEST_F(EnemyParent, WaitingEnemyIgnoresMeleeHits) {
    const int e = Enemy(kEX, kEY);
    Set(e, "miss", 1);
    const int owner = Player(kEX - 30, 20);
    PlayerHitbox(kEX, kEY - 6, owner, 1, 5);
    const int64_t since = game.Frame();
    Play(3, kT);
    EXPECT_EQ(Num(e, "hp"), 1);
    EXPECT_EQ(Num(e, "red_time"), 0);
    EXPECT_TRUE(SoundFrames(51, since).empty());
}

// A shot resting on the enemy: the hits at T and T + 14 count, those between
// do nothing, not even a hit_enemy call.
TEST_F(EnemyParent, ImmunityLastsFourteenSteps) {
    const int e = Enemy(kEX, kEY);
    Set(e, "hp", 10);
    PlayerShot(kEX, kEY - 6, 1);
    std::vector<double> hpAfter;
    Play(20, kT, [&](int) { hpAfter.push_back(Num(e, "hp")); });
    std::vector<double> times;
    for (const Call& h : g_shotHits) times.push_back(h.time);
    EXPECT_EQ(times, (std::vector<double>{kT, kT + 14}));
    for (int k = 1; k <= 20; ++k) {
        const double t = kT + k - 1;
        EXPECT_EQ(hpAfter[k - 1], t < kT + 14 ? 9 : 8) << "time " << t;
    }
}

// The flash shader is set for the draws at T, T + 1 and T + 2 only.
TEST_F(EnemyParent, RedFlashUsesShaderTwoForThreeSteps) {
    const int e = Enemy(kEX, kEY);
    Set(e, "hp", 10);
    Record(e, game::draw_me);
    Play(2, kT - 2);
    PlayerShot(kEX, kEY - 6, 1);
    Play(6, kT);
    ASSERT_EQ(g_recorded.size(), 8u);
    for (const Call& d : g_recorded) {
        const bool flash = d.time >= kT && d.time <= kT + 2;
        EXPECT_EQ(d.shader, flash ? 2 : -1) << "time " << d.time;
    }
}

// The Step (state machine and hitbox follow, seen through sync_pos) stands
// still while global.time <= the hit's time + delay (half for a boss).
struct FreezeCase {
    const char* name;
    double boss, delay, hp_before;
    std::vector<double> frozen;  // times whose Step did not run
};

class EnemyHitStop : public EnemyTest, public ::testing::WithParamInterface<FreezeCase> {};

TEST_P(EnemyHitStop, FrozenSteps) {
    const FreezeCase& c = GetParam();
    const int e = Enemy(kEX, kEY);
    Set(e, "hp", c.hp_before);
    Set(e, "boss", c.boss);
    Record(e, game::sync_pos);
    PlayerShot(kEX, kEY - 6, 1, c.delay);
    Play(12, kT);
    std::vector<double> ran;
    for (const Call& s : g_recorded) ran.push_back(s.time);
    std::vector<double> expected;
    for (double t = kT; t < kT + 12; ++t)
        if (std::find(c.frozen.begin(), c.frozen.end(), t) == c.frozen.end()) expected.push_back(t);
    EXPECT_EQ(ran, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnemyHitStop,
                         ::testing::Values(FreezeCase{"regular", 0, 7, 10, {kT + 1, kT + 2, kT + 3, kT + 4, kT + 5, kT + 6, kT + 7}},
                                           FreezeCase{"boss", 1, 7, 10, {kT + 1, kT + 2, kT + 3}},
                                           FreezeCase{"no_delay", 0, 0, 10, {}}),
                         [](const ::testing::TestParamInfo<FreezeCase>& i) { return std::string(i.param.name); });

// An enemy whose hp is 0 (dying in a state of its own) is never frozen.
TEST_F(EnemyParent, DeadEnemyIsNeverFrozen) {
    const int e = Enemy(kEX, kEY);
    Set(e, "hp", 0);
    Set(e, "delay_time", kT + 50);
    Record(e, game::sync_pos);
    Play(3, kT);
    EXPECT_EQ(g_recorded.size(), 3u);
}

// to_die(side): the death effect at the box's centre, speed 2, direction
// 90 - 90 * side; the enemy gone; sound 64.
TEST_F(EnemyParent, ToDieSendsTheEffectAwayFromTheAttacker) {
    struct Row {
        double side, direction;
    };
    for (const Row& r : {Row{1, 0}, Row{-1, 180}, Row{0, 90}}) {
        const int e = Enemy(kEX, kEY);
        const size_t sounds = SoundFrames(64, -1).size();
        RunOn(e, [&] { twl::me[game::to_die](r.side); });
        EXPECT_FALSE(Alive(e)) << r.side;
        const std::vector<int> deaths = game.InstancesOf(o_eft02);
        ASSERT_FALSE(deaths.empty());
        const int fx = *std::max_element(deaths.begin(), deaths.end());
        EXPECT_EQ(Num(fx, "direction"), r.direction) << r.side;
        EXPECT_EQ(Num(fx, "speed"), 2);
        EXPECT_NEAR(Num(fx, "x"), CentreX(kEX), 1e-4);
        EXPECT_NEAR(Num(fx, "y"), CentreY(kEY - 1), 1e-4);
        EXPECT_EQ(SoundFrames(64, -1).size(), sounds + 1) << r.side;
    }
}

// The clean-up takes the enemy's melee hitbox with it.
TEST_F(EnemyParent, CleanUpRemovesTheHitbox) {
    const int e = Enemy(kEX, kEY);
    int box = -1;
    RunOn(e, [&] {
        twl::Call(twl_Script_act_hitbox, 10, -4, 234, 1, 0);
        box = static_cast<int>(twl::Value(twl::me[game::hitbox]).AsReal());
    });
    ASSERT_TRUE(Alive(box));
    EXPECT_EQ(Num(box, "depth"), 9);
    EXPECT_EQ(Num(box, "owner"), e);
    RunOn(e, [] { game::instance_destroy(); });
    EXPECT_FALSE(Alive(box));
}

TEST_F(EnemyParent, CreateValues) {
    const int e = Place(o_enemy, kEX, kEY);
    struct Row {
        const char* name;
        double value;
    };
    for (const Row& r : {Row{"depth", 6}, Row{"xspd", 0}, Row{"yspd", 0}, Row{"xspd_ex", 0}, Row{"xspd_rate", 1},
                         Row{"hb", zandorin::object::o_hitbox_e}, Row{"hitbox", -4}, Row{"tag", -4}, Row{"grav", 0.2},
                         Row{"met", 0}, Row{"miss", 1}, Row{"wudi", 0}, Row{"boss", 0}, Row{"visible", 0}, Row{"hp", 1},
                         Row{"ap", 1}, Row{"in", 0}, Row{"sp", 1}, Row{"y", kEY - 1}, Row{"n", 0}, Row{"anim_event", 0}})
        EXPECT_EQ(Num(e, r.name), r.value) << r.name;
}

// The player's contact with an enemy's body: none while the enemy waits
// (miss) or is harmless (ap 0).
TEST_F(EnemyParent, BodyContactHurtsOnlyAnActiveEnemyWithDamage) {
    struct Row {
        double miss, ap;
        bool hurts;
    };
    for (const Row& r : {Row{1, 1, false}, Row{0, 0, false}, Row{0, 2, true}}) {
        g_playerHurt.clear();
        const int e = Enemy(kEX, kEY);
        Set(e, "miss", r.miss);
        Set(e, "ap", r.ap);
        const int p = Player(kEX + 4, kEY, 1);
        Play(1, kT);
        ASSERT_EQ(g_playerHurt.size(), r.hurts ? 1u : 0u) << r.miss << " " << r.ap;
        if (r.hurts) {
            EXPECT_EQ(g_playerHurt[0].args, (std::vector<double>{r.ap, 0}));
            EXPECT_EQ(g_playerHurt[0].facing, -1);  // turned toward the enemy on its left
        }
        RunOn(e, [] { game::instance_destroy(); });
        RunOn(p, [] { game::instance_destroy(); });
    }
}

// Placing an object the game has no code for fails the test, naming the
// events without code of the object and of its ancestors; with every event
// written nothing is reported.
TEST_F(EnemyParent, PlacingAnObjectWithoutCodeFails) {
    using namespace zandorin::code;
    m_written = [](int p) { return p != twl_Object_o_enemy01_Other_12 && p != twl_Object_o_enemy_Step_0; };
    EXPECT_EQ(GameCode_Unwritten(zandorin::object::o_enemy01, m_written),
              (std::vector<std::string>{"twl_Object_o_enemy01_Other_12", "twl_Object_o_enemy_Step_0"}));
    EXPECT_NONFATAL_FAILURE(Place(zandorin::object::o_enemy01, kEX, kEY),
                            "o_enemy01 has events in the manifest and no code: twl_Object_o_enemy01_Other_12 "
                            "twl_Object_o_enemy_Step_0");
    m_written = GameLinkage_Written;
    EXPECT_TRUE(GameCode_Unwritten(zandorin::object::o_enemy01, m_written).empty());
}

// Switch starts the current state over: its start method runs again.
TEST_F(EnemyParent, SwitchRestartsTheCurrentState) {
    const int e = Place(zandorin::object::o_enemy01, kEX, kEY);
    Switch(e, "idle");
    EXPECT_EQ(Num(e, "mx"), kEX);
    Set(e, "anim_time", 7);
    Set(e, "x", kEX + 10);
    Switch(e, "idle");
    EXPECT_EQ(Text(e, "anim"), "idle");
    EXPECT_EQ(Num(e, "anim_time"), 0);
    EXPECT_EQ(Num(e, "mx"), kEX + 10);
}

}  // namespace
}  // namespace EnemyParent_test
}  // namespace enemytest
