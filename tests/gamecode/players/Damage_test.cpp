// Damage taken: the three hurt collisions (enemy body, enemy hitbox, enemy
// shot) and the pit below the view, on a standing character after its birth.
// One table: the attacker and the player's state before, the per-player
// globals, the state and facing after.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/players/MoveFixture.h"

namespace movetest {
namespace Damage_test {
namespace {

namespace object = zandorin::object;

// Selects the branch of the test that sets up the attack. Pit creates no attacker; it moves the
// player instead.
enum class Source { Enemy, Hitbox, Shot, Pit };

// The defaults describe an enemy with ap 1 on the right of an unprotected player with hp 16, so a
// case names only what differs. Designated initializers must follow the order of declaration, so
// moving a field here breaks cases that name it. hpAfter also defaults to 16: a case that costs hp
// has to set it.
struct DamageCase {
    // Becomes part of the generated test name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    Source source = Source::Enemy;
    double ap = 1;
    // The attacker: right of the player (+1), left (-1); a shot's xd.
    int side = 1;
    // Used for a shot only, where it alone decides the facing: 1 turns the player to -1, -1 to 1,
    // and 0 leaves the facing as it was.
    double xd = 0;
    bool enemyMiss = false;
    bool ownerGone = false;  // a hitbox whose enemy no longer exists
    // The player before.
    double hp = 16, lv = 0, endu = 0, sp = 0;
    bool miss = false;
    double missTime = 0;  // relative to time (100)
    bool flying = false;
    // The partner: none, alive (an instance with hp 16) or down (hp 0, no instance).
    enum { Alone, PartnerAlive, PartnerDown } partner = Alone;
    // After.
    bool hit = true;
    double hpAfter = 16, lvAfter = 0, enduAfter = 0, spAfter = 0;
    double partnerSp = 0, partnerBp = 0;
    // Compared only when hit is true; a refused hit must leave the player in "stand" whatever is
    // written here.
    const char* state = "hurt";
    int facing = 1;
    bool visible = true;
    // Expected value of g_hitEnemyCalls: 1 for a shot that lands, even when it takes the last hp,
    // and 0 for the other sources and for refused hits.
    int hitEnemy = 0;
};

// Being a constexpr at namespace scope, it can be used in callbacks that capture nothing.
constexpr double kTime = 100;

class Damage : public PlayerTest, public ::testing::WithParamInterface<DamageCase> {};

// The player is first brought through birth to "stand", and only then given the values of the
// case. The attacker comes last, and a single step is played, so the results are those of one hit.
TEST_P(Damage, FollowsTheRulesOfTheHit) {
    const DamageCase& c = GetParam();
    Floor(200);
    const int boy = Boy(200, 199);
    Born();
    ASSERT_EQ(Text(boy, "anim"), "stand");
    RunOn(stage, [] { twl::global[game::time] = kTime; });
    SetGlobalAt(game::hp, 0, c.hp);
    SetGlobalAt(game::lv, 0, c.lv);
    SetGlobalAt(game::endu, 0, c.endu);
    SetGlobalAt(game::sp, 0, c.sp);
    Set(boy, "miss", c.miss);
    // With the default missTime of 0 this equals the current time, which does not protect. One
    // more, 101 against 100, refuses the hit.
    Set(boy, "miss_time", kTime + c.missTime);
    if (c.flying) Switch(boy, "fly");
    if (c.partner != DamageCase::Alone) {
        // A partner who is down is expressed by two = 1 and hp 0 in slot 1, without an instance. A
        // living one stands at x 30, 170 pixels from the player, away from the attack.
        RunOn(stage, [] { twl::global[game::two] = 1; });
        SetGlobalAt(game::hp, 1, c.partner == DamageCase::PartnerAlive ? 16 : 0);
        if (c.partner == DamageCase::PartnerAlive) {
            const int partner = Boy(30, 199, 1);
            ASSERT_GE(partner, 0);
        }
    }
    // Six pixels to one side, 206 or 194: near enough to touch the player, yet off centre, so that
    // the enemy has a definite side to turn toward.
    const double ax = 200 + 6 * c.side;
    switch (c.source) {
    case Source::Enemy: {
        const int e = game.CreateInstance(object::o_enemy, ax, 199);
        Set(e, "sprite_index", zandorin::sprite::spr_mask_47);
        Set(e, "ap", c.ap);
        Set(e, "miss", c.enemyMiss);
        break;
    }
    case Source::Hitbox: {
        // The enemy that swung stands away from its hitbox, on the side given.
        const int owner = game.CreateInstance(object::o_enemy, 200 + 100 * c.side, 199);
        // The hitbox lies exactly on the player and gives no side itself. With side -1 the owner
        // is at x 100, so a facing of -1 can only come from the owner's position.
        const int h = game.CreateInstance(object::o_hitbox_e, 200, 199);
        Set(h, "sprite_index", zandorin::sprite::spr_mask_47);
        Set(h, "ap", c.ap);
        // The enemy is created in this case too, but the hitbox refers to an id that no instance
        // has. The facing staying at 1 with side -1 shows that the owner is what counts, not just
        // an enemy on the left.
        Set(h, "owner", c.ownerGone ? 999999 : owner);
        break;
    }
    case Source::Shot: {
        const int s = game.CreateInstance(object::o_bullet_e, 200, 199);
        Set(s, "sprite_index", zandorin::sprite::spr_mask_47);
        Set(s, "ap", c.ap);
        Set(s, "xd", c.xd);
        break;
    }
    case Source::Pit:
        // More than 24 pixels below the view's bottom edge (the view is at 0, 0).
        Set(boy, "y", 240 + 25);
        break;
    }
    // Taken before the step so that sound steps are counted from here; a sound in the played step
    // is number 1.
    const int64_t start = game.Frame();
    Play(1, {});
    // The hurt sound (4 for o_boy) in this step for a hit (started by the hit
    // and again by the hurt state's start, which stops it first), none for
    // the pit or a refused hit.
    const std::vector<int64_t> hurtSound = SoundSteps(4, start);
    // A fall into the pit counts as a hit in the table but is silent, hence the extra condition.
    // The number of entries is left open, since one hit may start the sound twice.
    EXPECT_EQ(hurtSound.empty(), !(c.hit && c.source != Source::Pit));
    for (int64_t s : hurtSound) EXPECT_EQ(s, 1);
    EXPECT_EQ(GlobalAt(game::hp, 0), c.hpAfter);
    EXPECT_EQ(GlobalAt(game::lv, 0), c.lvAfter);
    EXPECT_EQ(GlobalAt(game::endu, 0), c.enduAfter);
    EXPECT_EQ(GlobalAt(game::sp, 0), c.spAfter);
    if (c.partner != DamageCase::Alone) {
        EXPECT_EQ(GlobalAt(game::sp, 1), c.partnerSp);
        EXPECT_EQ(GlobalAt(game::bp, 1), c.partnerBp);
    }
    EXPECT_EQ(Text(boy, "anim"), c.hit ? c.state : "stand");
    EXPECT_EQ(Num(boy, "image_xscale"), c.facing);
    EXPECT_EQ(Num(boy, "visible"), c.visible ? 1 : 0);
    EXPECT_EQ(g_hitEnemyCalls, c.hitEnemy);
    // Covers a flying player who keeps some hp: the hit leaves "fly" running and protects until
    // 175. With the last hp the state becomes "hurt", and this check does not apply.
    if (c.flying && c.hit && std::string(c.state) == "fly") {
        EXPECT_EQ(Num(boy, "miss_time"), kTime + 75);
    }
}

// Some sums behind the rows: sp rises by the damage up to 16 (15 + 3 gives 16) but stays at 0 when
// the last hp goes, and hp stops at 0 (3 - 4). The pit costs 4 and gives no sp. Above level 0 a
// hit adds 1 to endu, and one taken at endu 4 lowers lv by 1 and resets endu. A hitbox with ap 0
// still hurts and counts for endu, unlike an enemy or a shot with ap 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Damage,
    ::testing::Values(
        DamageCase{.name = "enemy_hit_for_4_with_hp_3", .ap = 4, .hp = 3, .hpAfter = 0},
        DamageCase{.name = "enemy_on_the_left_turns_the_player", .side = -1, .hpAfter = 15, .spAfter = 1, .facing = -1},
        DamageCase{.name = "enemy_adds_skill_points_capped", .ap = 3, .sp = 15, .hpAfter = 13, .spAfter = 16},
        DamageCase{.name = "pit_with_hp_4_dies",
                   .source = Source::Pit,
                   .hp = 4,
                   .hpAfter = 0,
                   .state = "die",
                   .visible = false},
        DamageCase{.name = "pit_with_hp_5_lies", .source = Source::Pit, .hp = 5, .hpAfter = 1, .state = "lie"},
        DamageCase{.name = "pit_ignores_miss", .source = Source::Pit, .miss = true, .hpAfter = 12, .state = "lie"},
        DamageCase{.name = "level_lost_at_endurance_4", .lv = 2, .endu = 4, .hpAfter = 15, .lvAfter = 1, .enduAfter = 0, .spAfter = 1},
        DamageCase{.name = "endurance_counts_above_level_0", .lv = 2, .endu = 1, .hpAfter = 15, .lvAfter = 2, .enduAfter = 2, .spAfter = 1},
        DamageCase{.name = "endurance_not_counted_at_level_0", .hpAfter = 15, .spAfter = 1},
        DamageCase{.name = "enemy_with_ap_0_is_harmless", .ap = 0, .hit = false},
        DamageCase{.name = "enemy_that_cannot_be_touched", .enemyMiss = true, .hit = false},
        DamageCase{.name = "player_miss_protects", .miss = true, .hit = false},
        DamageCase{.name = "miss_time_equal_to_time_lets_the_hit_through", .missTime = 0, .hpAfter = 15, .spAfter = 1},
        DamageCase{.name = "miss_time_after_time_protects", .missTime = 1, .hit = false},
        DamageCase{.name = "enemy_hitbox_turns_toward_its_enemy", .source = Source::Hitbox, .side = -1, .hpAfter = 15, .spAfter = 1, .facing = -1},
        DamageCase{.name = "enemy_hitbox_of_a_gone_enemy_keeps_the_facing",
                   .source = Source::Hitbox,
                   .side = -1,
                   .ownerGone = true,
                   .hpAfter = 15,
                   .spAfter = 1},
        DamageCase{.name = "enemy_hitbox_with_ap_0_still_hurts",
                   .source = Source::Hitbox,
                   .ap = 0,
                   .lv = 1,
                   .hpAfter = 16,
                   .lvAfter = 1,
                   .enduAfter = 1},
        DamageCase{.name = "shot_from_the_right_turns_the_player", .source = Source::Shot, .xd = -1, .hpAfter = 15, .spAfter = 1, .hitEnemy = 1},
        DamageCase{.name = "shot_travelling_right", .source = Source::Shot, .xd = 1, .hpAfter = 15, .spAfter = 1, .facing = -1, .hitEnemy = 1},
        DamageCase{.name = "shot_without_direction_keeps_the_facing",
                   .source = Source::Shot,
                   .xd = 0,
                   .hpAfter = 15,
                   .spAfter = 1,
                   .hitEnemy = 1},
        DamageCase{.name = "shot_runs_hit_enemy_after_the_last_hp",
                   .source = Source::Shot,
                   .ap = 2,
                   .xd = 0,
                   .hp = 1,
                   .hpAfter = 0,
                   .hitEnemy = 1},
        DamageCase{.name = "shot_with_ap_0_is_harmless", .source = Source::Shot, .ap = 0, .hit = false},
        DamageCase{.name = "partner_alive_gains_the_damage",
                   .ap = 2,
                   .sp = 15,
                   .partner = DamageCase::PartnerAlive,
                   .hpAfter = 14,
                   .spAfter = 16,
                   .partnerSp = 2},
        DamageCase{.name = "partner_down_gains_revive_gauge",
                   .ap = 2,
                   .sp = 15,
                   .partner = DamageCase::PartnerDown,
                   .hpAfter = 14,
                   .spAfter = 16,
                   .partnerSp = 0,
                   .partnerBp = 2},
        DamageCase{.name = "hit_while_flying_keeps_flying", .flying = true, .hpAfter = 15, .spAfter = 1, .state = "fly"},
        DamageCase{.name = "last_hp_while_flying_hurts", .hp = 1, .flying = true, .hpAfter = 0, .state = "hurt"}),
    [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace Damage_test
}  // namespace movetest
