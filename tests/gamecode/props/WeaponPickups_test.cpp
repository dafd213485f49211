// The weapon, level and book pickups: weapon kind, level (or 3 skill points
// at level 3), the book's level 3 and full gauge, and the collector's attack
// cut short (hitbox and hook removed, an attack state back to the neutral
// state of its posture).
#include <string>

#include "gamecode/props/PropsFixture.h"

namespace propstest {
namespace WeaponPickups_test {
namespace {

using namespace zandorin::object;

constexpr double kT = 800;

class WeaponPickups : public PropsTest {
protected:
    // A held player n at (x, 150) with level, weapon and skill points.
    int Collector(double x, int n, double lv, double wpn, double sp) {
        g_holdPlayers = true;
        const int b = Boy(x, 150, n);
        SetAt(game::lv, n, lv);
        SetAt(game::wpn, n, wpn);
        SetAt(game::sp, n, sp);
        SetAt(game::endu, n, 4);
        Set(b, "xi", 0);  // no direction held (its step, held here, reads it)
        return b;
    }
    // Gives the player a hitbox and a hook (stand-in blocks) unless its state
    // made them; returns their ids.
    std::pair<int, int> Arm(int b) {
        int h = static_cast<int>(Num(b, "hitbox"));
        if (h < 0) {
            h = Place(o_solid, -300, -300);
            Set(b, "hitbox", h);
        }
        int k = static_cast<int>(Num(b, "hook"));
        if (k < 0) {
            k = Place(o_solid, -400, -300);
            Set(b, "hook", k);
        }
        return {h, k};
    }
    // The pickup made on the player at x; one frame for the collection.
    void Collect(int object, double x) {
        m_time = kT;
        Create(object, x, 150);
        Run(1);
    }
};

struct LevelCase {
    const char* name;
    int object;
    double lv, wpn, sp;
    double lvAfter, wpnAfter, spAfter;
};

class LevelRule : public WeaponPickups, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelRule, GlobalsOfTheCollector) {
    const LevelCase& c = GetParam();
    const int b = Collector(100, 0, c.lv, c.wpn, c.sp);
    const int64_t since = game.Frame();
    Collect(c.object, 100);
    EXPECT_EQ(At(game::lv, 0), c.lvAfter);
    EXPECT_EQ(At(game::wpn, 0), c.wpnAfter);
    EXPECT_EQ(At(game::sp, 0), c.spAfter);
    EXPECT_EQ(At(game::endu, 0), 0);
    EXPECT_EQ(Num(b, "miss_time"), kT + 75);
    EXPECT_EQ(SoundSteps(39, since), std::vector<int64_t>{1});
    EXPECT_TRUE(CreatedOf(c.object, since).size() == 1 && game.InstancesOf(c.object).empty());
}

// name, object | level, weapon, skill before | after
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelRule,
    ::testing::Values(LevelCase{"sword2_from_hook_lv1", o_item_sword2, 1, 1, 0, 2, 2, 0},
                      LevelCase{"sword_already_held", o_item_sword, 0, 0, 0, 1, 0, 0},
                      LevelCase{"hook_to_lv3", o_item_hook, 2, 0, 6, 3, 1, 6},
                      LevelCase{"hook2_at_lv3_gives_sp", o_item_hook2, 3, 0, 5, 3, 3, 8},
                      LevelCase{"sword_at_lv3_sp_capped", o_item_sword, 3, 2, 15, 3, 0, 16},
                      LevelCase{"up_keeps_weapon", o_item_up, 2, 3, 0, 3, 3, 0},
                      LevelCase{"up_at_lv3_gives_sp", o_item_up, 3, 1, 0, 3, 1, 3},
                      LevelCase{"book_at_lv0", o_item_book, 0, 1, 2, 3, 1, 16},
                      LevelCase{"book_at_lv3", o_item_book, 3, 2, 4, 3, 2, 16}),
    [](const ::testing::TestParamInfo<LevelCase>& i) { return std::string(i.param.name); });

struct ResetCase {
    const char* from;
    const char* to;  // the same state: left alone
};

class AttackReset : public WeaponPickups, public ::testing::WithParamInterface<ResetCase> {};

// The player entered into the state (its own start run), armed, collects
// o_item_up: its hitbox and hook are gone whatever the state; an attack
// state is left for the neutral state of its posture at its first frame.
TEST_P(AttackReset, StateHitboxAndHook) {
    const ResetCase& c = GetParam();
    const int b = Collector(100, 0, 0, 0, 0);
    Switch(b, c.from);
    ASSERT_EQ(Text(b, "anim"), c.from);
    const auto [hitbox, hook] = Arm(b);
    Collect(o_item_up, 100);
    EXPECT_EQ(Text(b, "anim"), c.to);
    if (std::string(c.from) != c.to) {
        EXPECT_EQ(Num(b, "anim_index"), 0);
    }
    EXPECT_EQ(Num(b, "hitbox"), -4);
    EXPECT_EQ(Num(b, "hook"), -4);
    EXPECT_FALSE(Alive(hitbox));
    EXPECT_FALSE(Alive(hook));
    EXPECT_EQ(At(game::lv, 0), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AttackReset,
    ::testing::Values(ResetCase{"sword", "stand"}, ResetCase{"sword2", "stand"}, ResetCase{"hook", "stand"},
                      ResetCase{"hook2", "stand"}, ResetCase{"hook45", "stand"}, ResetCase{"hook90", "stand"},
                      ResetCase{"ssword", "squat"}, ResetCase{"ssword2", "squat"}, ResetCase{"shook", "squat"},
                      ResetCase{"shook2", "squat"}, ResetCase{"asword", "jump"}, ResetCase{"asword2", "jump"},
                      ResetCase{"ahook", "jump"}, ResetCase{"ahook2", "jump"}, ResetCase{"ahook45", "jump"},
                      ResetCase{"hsword", "hang"}, ResetCase{"hsword2", "hang"}, ResetCase{"hhook", "hang"},
                      ResetCase{"hhook2", "hang"}, ResetCase{"csword", "climb"}, ResetCase{"csword2", "climb"},
                      ResetCase{"chook", "climb"}, ResetCase{"chook2", "climb"}, ResetCase{"fsword", "fly"},
                      ResetCase{"fsword2", "fly"}, ResetCase{"fhook", "fly"}, ResetCase{"fhook2", "fly"},
                      // not attack states of the table: kept
                      ResetCase{"stand", "stand"}, ResetCase{"walk", "walk"}, ResetCase{"ahook45d", "ahook45d"},
                      ResetCase{"ahook90", "ahook90"}, ResetCase{"hhook45d", "hhook45d"},
                      ResetCase{"cast", "cast"}, ResetCase{"acast", "acast"}, ResetCase{"hurt", "hurt"}),
    [](const ::testing::TestParamInfo<ResetCase>& i) { return std::string(i.param.from); });

// The book at level 3 fills the gauge and leaves a running attack, its
// hitbox and hook alone.
TEST_F(WeaponPickups, BookAtLevel3LeavesTheAttack) {
    const int b = Collector(100, 0, 3, 0, 1);
    Switch(b, "sword");
    const auto [hitbox, hook] = Arm(b);
    Collect(o_item_book, 100);
    EXPECT_EQ(Text(b, "anim"), "sword");
    EXPECT_TRUE(Alive(hitbox));
    EXPECT_TRUE(Alive(hook));
    EXPECT_EQ(At(game::sp, 0), 16);
    EXPECT_EQ(At(game::endu, 0), 0);
}

// Below level 3 the book resets the attack as well.
TEST_F(WeaponPickups, BookBelowLevel3ResetsTheAttack) {
    const int b = Collector(100, 0, 1, 0, 0);
    Switch(b, "asword");
    Arm(b);
    Collect(o_item_book, 100);
    EXPECT_EQ(Text(b, "anim"), "jump");
    EXPECT_EQ(Num(b, "hitbox"), -4);
    EXPECT_EQ(At(game::lv, 0), 3);
}

// In two-player play only the collector's attack is cut short and only its
// globals change.
TEST_F(WeaponPickups, OnlyTheCollectorIsReset) {
    const int partner = Collector(300, 0, 1, 0, 0);
    const int collector = Collector(100, 1, 1, 1, 0);
    Switch(partner, "sword");
    Switch(collector, "ahook");
    const auto [partnerHitbox, partnerHook] = Arm(partner);
    const auto [hitbox, hook] = Arm(collector);
    Collect(o_item_sword2, 100);
    EXPECT_EQ(Text(collector, "anim"), "jump");
    EXPECT_FALSE(Alive(hook));
    EXPECT_FALSE(Alive(hitbox));
    EXPECT_EQ(At(game::wpn, 1), 2);
    EXPECT_EQ(At(game::lv, 1), 2);
    EXPECT_EQ(Text(partner, "anim"), "sword");
    EXPECT_TRUE(Alive(partnerHitbox));
    EXPECT_TRUE(Alive(partnerHook));
    EXPECT_EQ(At(game::wpn, 0), 0);
    EXPECT_EQ(At(game::lv, 0), 1);
}

// A player swinging the sword on the ground by the attack key is touched by a
// weapon pickup: the swing ends at once, its hitbox gone, and the player
// stands at level 1 with the new weapon.
TEST_F(WeaponPickups, SwingCutShortByAPickup) {
    Floor(200);
    const int b = Boy(100, 199);
    Switch(b, "stand");
    Run(1);
    Run(1, {}, [](int) {
        movetest::Keys k;
        k.attack = true;
        return k;
    });
    ASSERT_EQ(Text(b, "anim"), "sword");
    // The strike: the swing's hitbox appears a few steps in.
    for (int k = 0; k < 20 && Num(b, "hitbox") < 0; ++k) Run(1);
    ASSERT_EQ(Text(b, "anim"), "sword");
    const int hitbox = static_cast<int>(Num(b, "hitbox"));
    ASSERT_GE(hitbox, 0);
    Create(o_item_hook, 100, 199);
    Run(1);
    EXPECT_EQ(Text(b, "anim"), "stand");
    EXPECT_FALSE(Alive(hitbox));
    EXPECT_EQ(Num(b, "hitbox"), -4);
    EXPECT_EQ(At(game::wpn, 0), 1);
    EXPECT_EQ(At(game::lv, 0), 1);
}

}  // namespace
}  // namespace WeaponPickups_test
}  // namespace propstest
