// A player with the sword against each of the later stages' leapers,
// thrower, floaters, flyer and falling bomb, on the game's own player and
// enemy code in a fixture room (a floor across the spare room's view), the
// shots of a later issue standing in (enemies/WalkerGuardFixture.h). The
// player's input is scripted from what it sees each step: with the enemy
// behind it, it turns; farther than 30 pixels it walks up; else it holds the
// attack while the enemy is low enough for the sword. The player is made untouchable by its own immunity, so the fight
// shows the enemy's side: its attacks, the hits, its death and the skill
// point the kill scores (none for the floater and the bomb).
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gamecode/enemies/WalkerGuardFixture.h"
#include "gamecode/players/MoveFixture.h"
#include "harness/GameCode.h"
#include "world/Instance_Lists.h"
#include "world/Object_Main.h"

namespace movetest {
namespace LeaperFloaterFight_test {
namespace {

namespace object = zandorin::object;
using enemytest::g_shotInits;
using enemytest::ShotInit;

// The player fixture's linkage with every enemy, their hitboxes, shots and
// the effects kept, and the stand-in shots.
int LeaperFloaterLinkage(CompiledCodeLinkage* linkage) {
    PlayerLinkageKeeping(linkage, {TW_FIGHT_ROOM_OBJECTS});
    enemytest::StandInShots(linkage);
    return 0;
}

constexpr double kFloor = 201;  // feet on row 200
constexpr double kBoyX = 200;

bool IsAlive(int id) {
    const CInstance* inst = Instance_FindById(id);
    return inst != nullptr && !(inst->instanceFlags & INSTANCE_FLAGS_GONE);
}

struct FightCase {
    const char* name;
    int object;
    double x, y;      // where it is made
    double hits;      // the hits that kill it
    int effect;       // what its death makes (-1: nothing)
    int effectDelay;  // steps after the killing hit
    int sound;        // its death sound
    int soundDelay;
    double sp;        // skill points the kill gives
    int maxSteps = 2000;
};

class LeaperFloaterFight : public PlayerTest, public ::testing::WithParamInterface<FightCase> {
protected:
    LeaperFloaterFight() { m_linkage = &LeaperFloaterLinkage; }
    void SetUp() override {
        g_shotInits.clear();
        PlayerTest::SetUp();
    }
};

TEST_P(LeaperFloaterFight, TheSwordKillsIt) {
    const FightCase& c = GetParam();
    Floor(kFloor);
    const int boy = Boy(kBoyX, kFloor - 1, 0, 1);
    double clock = 0;
    auto tick = [&](int) {
        game.SetGlobal("time", ++clock);
        return Keys{};
    };
    Play(30, tick);
    ASSERT_EQ(Text(boy, "anim"), "stand");
    Set(boy, "miss_time", 1e9);
    const int enemy = game.CreateInstance(c.object, static_cast<float>(c.x), static_cast<float>(c.y));
    ASSERT_GE(enemy, 0) << game.Error();
    const int64_t since = game.Frame();
    double hpSeen = Num(enemy, "hp");
    int hits = 0, deathStep = 0;
    double ex = c.x, ey = c.y;
    Play(
        c.maxSteps,
        [&](int) {
            game.SetGlobal("time", ++clock);
            Keys k;
            if (deathStep != 0 || !IsAlive(enemy)) return k;
            const double dx = Num(enemy, "x") - Num(boy, "x");
            if (std::fabs(dx) > 4 && (dx > 0 ? 1 : -1) != Num(boy, "image_xscale")) {
                k.right = dx > 0;
                k.left = dx < 0;
            } else if (std::fabs(dx) > 30) {
                k.right = dx > 0;
                k.left = dx < 0;
            } else {
                // Swings only at an enemy low enough for the sword.
                k.attack = Num(boy, "y") - Num(enemy, "y") < 48;
            }
            return k;
        },
        [&](int step) {
            if (deathStep != 0) return;
            if (!IsAlive(enemy) || Num(enemy, "hp") <= 0) {
                deathStep = step;
                if (IsAlive(enemy)) {
                    ex = Num(enemy, "x");
                    ey = Num(enemy, "y");
                }
                return;
            }
            ex = Num(enemy, "x");
            ey = Num(enemy, "y");
            const double hp = Num(enemy, "hp");
            if (hp < hpSeen) ++hits;
            hpSeen = hp;
        });
    ASSERT_NE(deathStep, 0) << c.name << " still alive, hp " << hpSeen;
    EXPECT_EQ(hits + 1, c.hits) << c.name;
    Play(40, tick);
    EXPECT_FALSE(IsAlive(enemy)) << c.name;
    std::vector<InstanceRecord> made;
    for (const InstanceRecord& r : game.Created())
        if (r.object == c.effect && r.frame > since) made.push_back(r);
    ASSERT_EQ(made.size(), c.effect < 0 ? 0u : 1u) << c.name;
    if (!made.empty()) {
        EXPECT_EQ(made[0].frame - since, deathStep + c.effectDelay) << c.name;
        EXPECT_NEAR(made[0].x, ex, 24) << c.name;
        EXPECT_NEAR(made[0].y, ey, 24) << c.name;
    }
    EXPECT_EQ(SoundSteps(c.sound, since), std::vector<int64_t>{deathStep + c.soundDelay}) << c.name;
    if (c.sound != 64) {
        EXPECT_TRUE(SoundSteps(64, since).empty()) << c.name;
    }
    EXPECT_EQ(GlobalAt(game::sp, 0), c.sp) << c.name;
    // The dasher's ring: twelve shots at 30-degree steps from where it burst.
    if (c.object == object::o_enemy54) {
        std::vector<ShotInit> ring;
        for (const ShotInit& s : g_shotInits)
            if (s.object == object::o_blt_e23) ring.push_back(s);
        ASSERT_EQ(ring.size(), 12u);
        for (size_t i = 0; i < 12; ++i) {
            EXPECT_EQ(ring[i].args, std::vector<double>{30.0 * static_cast<double>(i)});
            EXPECT_EQ(ring[i].x, ex);
            EXPECT_EQ(ring[i].y, ey);
        }
    }
    // The thrower's boomerangs: its id and facing, 11 ahead and 14 up.
    for (const ShotInit& s : g_shotInits) {
        if (s.object != object::o_blt_e05) continue;
        ASSERT_EQ(s.args.size(), 2u);
        EXPECT_EQ(s.args[0], enemy);
        EXPECT_EQ(s.x, c.x + 11 * s.args[1]);
        EXPECT_EQ(s.y, c.y - 1 - 14);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Enemies, LeaperFloaterFight,
    ::testing::Values(
        // The swimmer's line 20 below the floor's top: it leaps onto the floor and casts there.
        FightCase{"swimming_leaper", object::o_enemy09, kBoyX + 70, kFloor + 20, 4, object::o_eft02, 0, 64, 0, 1, 3000},
        // It leaps towards the view's centre, lands and casts for 80 steps.
        FightCase{"leaping_caster", object::o_enemy09a, kBoyX - 100, kFloor, 4, object::o_eft02, 0, 64, 0, 1},
        FightCase{"boomerang_thrower", object::o_enemy12, kBoyX + 90, kFloor, 8, object::o_eft02, 0, 64, 0, 1},
        FightCase{"floating_dasher", object::o_enemy54, kBoyX + 100, kFloor - 30, 8, object::o_blt_e22, 30, 5, 30, 1},
        FightCase{"swaying_floater", object::o_enemy58, kBoyX + 30, kFloor + 10, 1, object::o_eft02, 0, 64, 0, 0},
        FightCase{"bobbing_flyer", object::o_enemy23a, kBoyX + 120, kFloor - 30, 2, object::o_eft02, 0, 64, 0, 1},
        FightCase{"falling_bomb", object::o_enemy42, kBoyX + 10, kFloor - 120, 1, object::o_blt_e22, 0, 5, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The leapers, the thrower, the floaters, the flyer and the bomb.
struct Placed {
    int object;
    double x, y;
};
const Placed kGroup[] = {
    {object::o_enemy09, 60, kFloor - 1}, {object::o_enemy09a, 100, kFloor}, {object::o_enemy12, 330, kFloor},
    {object::o_enemy54, 300, 120},       {object::o_enemy58, 150, 230},     {object::o_enemy23a, 20, 150},
    {object::o_enemy42, 260, 20},        {object::o_enemy09b, 380, kFloor},
};

TEST(LeaperFloaterGroup, EveryEnemyDescendsFromTheEnemyParent) {
    GameHarness game;
    ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error();
    for (const Placed& p : kGroup) {
        bool found = false;
        for (const CObjectDef* o = Object_Get(p.object); o != nullptr && o->name != nullptr; o = o->parent)
            if (std::strcmp(o->name, "o_enemy") == 0) found = true;
        EXPECT_TRUE(found) << Object_Get(p.object)->name;
    }
}

class LeaperFloaterRoom : public PlayerTest {
protected:
    LeaperFloaterRoom() { m_linkage = &LeaperFloaterLinkage; }
};

// A room of a floor, a wall and every enemy of the group with both players
// standing in it: 600 steps without a script error; every enemy comes into
// play, the thrower, the leapers and the dasher attack, and those that
// leave the view on their own are gone.
TEST_F(LeaperFloaterRoom, AllOfThemRun600StepsWithBothPlayers) {
    g_shotInits.clear();
    Floor(kFloor);
    game.CreateInstance(object::o_solid, 240, 120);
    ASSERT_GE(Boy(150, kFloor - 1, 0, 1), 0);
    ASSERT_GE(Boy(250, kFloor - 1, 1, -1, object::o_girl), 0);
    RunOn(stage, [] { twl::global[game::two] = 1; });
    std::vector<int> enemies;
    for (const Placed& p : kGroup) {
        const int id = game.CreateInstance(p.object, static_cast<float>(p.x), static_cast<float>(p.y));
        ASSERT_GE(id, 0) << game.Error();
        enemies.push_back(id);
    }
    std::map<int, bool> inPlay;
    double clock = 0;
    int step = 0;
    PlayBoth(
        600,
        [&](int s) {
            game.SetGlobal("time", ++clock);
            step = s;
            return Keys{};
        },
        [](int) { return Keys{}; },
        [&](int) {
            for (int id : enemies)
                if (IsAlive(id) && Text(id, "anim") != "wait") inPlay[id] = true;
        });
    EXPECT_EQ(step, 600);
    EXPECT_FALSE(game.Failed()) << game.Error();
    for (size_t i = 0; i < enemies.size(); ++i) EXPECT_TRUE(inPlay[enemies[i]]) << Object_Get(kGroup[i].object)->name;
    std::map<int, size_t> shots;
    for (const ShotInit& s : g_shotInits) shots[s.object] += 1;
    EXPECT_GT(shots[object::o_blt_e05], 0u) << "the boomerangs";
    EXPECT_GT(shots[object::o_blt_e03], 0u) << "the leapers' casts";
    EXPECT_FALSE(IsAlive(enemies[5])) << "the flyer left the view";
    EXPECT_FALSE(IsAlive(enemies[6])) << "the bomb burst on the wall or left the room";
}

}  // namespace
}  // namespace LeaperFloaterFight_test
}  // namespace movetest
