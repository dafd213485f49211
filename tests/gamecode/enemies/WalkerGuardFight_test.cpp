// A player with the sword against each of the later stages' walkers, guards
// and gunners, on the game's own player and enemy code in a fixture room (a
// floor across the spare room's view), the shots of a later issue standing in
// (enemies/WalkerGuardFixture.h). The player's input is scripted from what it
// sees each step: with the enemy behind it, it steps towards it; otherwise it
// holds the attack. The player is made untouchable by its own immunity, so
// the fight shows the enemy's side: its attacks, the hits, the death and the
// skill point the kill scores.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gamecode/enemies/WalkerGuardFixture.h"
#include "gamecode/players/MoveFixture.h"
#include "harness/GameCode.h"
#include "world/Instance_Lists.h"
#include "world/Object_Main.h"

namespace movetest {
namespace {

namespace object = zandorin::object;
using enemytest::g_shotInits;
using enemytest::ShotInit;

bool StartsWithAny(const char* name, std::initializer_list<const char*> prefixes) {
    for (const char* k : prefixes)
        if (name != nullptr && std::strncmp(name, k, std::strlen(k)) == 0) return true;
    return false;
}

// The player fixture's linkage with every enemy, the enemies' hitboxes, their
// shots and the effects kept, and the stand-in shots.
int WalkerGuardRoomLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    std::vector<std::pair<uint32_t, void*>> kept;
    for (uint32_t i = 0; i < linkage->scriptEntryCount; ++i)
        if (StartsWithAny(linkage->scripts[i].name, {"twl_Object_o_enemy", "twl_Object_o_hitbox_e_",
                                                     "twl_Object_o_blt_e", "twl_Object_o_bullet_e_",
                                                     "twl_Object_o_eft"}))
            kept.emplace_back(i, linkage->scripts[i].function);
    PlayerLinkage(linkage);
    for (const auto& e : kept) linkage->scripts[e.first].function = e.second;
    enemytest::StandInShots(linkage);
    return 0;
}

constexpr double kFloor = 201;  // feet on row 200
constexpr double kBoyX = 200;

bool Alive(int id) {
    const CInstance* inst = Instance_FindById(id);
    return inst != nullptr && !(inst->instanceFlags & INSTANCE_FLAGS_GONE);
}

struct FightCase {
    const char* name;
    int object;
    double x;      // where the enemy stands
    double hits;   // the hits that kill it
    int maxSteps;  // the fight must be over by then
    int effect = object::o_eft02;  // its death effect (-1: none)
    int sound = 64;                // its death sound
    int dying = 0;                 // steps its death plays out
};

class WalkerGuardFight : public PlayerTest, public ::testing::WithParamInterface<FightCase> {
protected:
    WalkerGuardFight() { m_linkage = &WalkerGuardRoomLinkage; }
    void SetUp() override {
        g_shotInits.clear();
        PlayerTest::SetUp();
    }
    void Steps(int frames, const std::function<Keys(int)>& keys, const std::function<void(int)>& after = {}) {
        Play(
            frames,
            [&](int s) {
                game.SetGlobal("time", ++m_clock);
                return keys(s);
            },
            after);
    }
    double m_clock = 0;
};

TEST_P(WalkerGuardFight, TheSwordKillsIt) {
    const FightCase& c = GetParam();
    Floor(kFloor);
    const int boy = Boy(kBoyX, kFloor - 1, 0, 1);
    Steps(30, [](int) { return Keys{}; });
    ASSERT_EQ(Text(boy, "anim"), "stand");
    Set(boy, "miss_time", 1e9);

    const int enemy = game.CreateInstance(c.object, static_cast<float>(c.x), static_cast<float>(kFloor));
    ASSERT_GE(enemy, 0) << game.Error();
    const int64_t since = game.Frame();
    double ex = c.x, ey = kFloor, hpSeen = Num(enemy, "hp");
    int hits = 0, deathStep = 0;
    Steps(
        c.maxSteps,
        [&](int) {
            Keys k;
            if (!Alive(enemy) || Num(enemy, "hp") <= 0) return k;
            const double dx = Num(enemy, "x") - Num(boy, "x");
            const double facing = Num(boy, "image_xscale");
            if (std::fabs(dx) > 4 && (dx > 0 ? 1 : -1) != facing) {
                k.right = dx > 0;
                k.left = dx < 0;
            } else if (std::fabs(dx) > 30) {
                k.right = dx > 0;
                k.left = dx < 0;
            } else {
                k.attack = true;
            }
            return k;
        },
        [&](int step) {
            if (deathStep != 0) return;
            if (!Alive(enemy) || Num(enemy, "hp") <= 0) {
                deathStep = step;
                // A death that plays out keeps it where it was killed.
                if (Alive(enemy)) {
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
    EXPECT_EQ(hits + 1, c.hits) << c.name;  // the last hit is the one that kills

    Steps(c.dying + 10, [](int) { return Keys{}; });
    EXPECT_FALSE(Alive(enemy)) << c.name;
    std::vector<InstanceRecord> effects;
    for (const InstanceRecord& r : game.Created())
        if (r.object == c.effect && r.frame > since) effects.push_back(r);
    EXPECT_EQ(effects.size(), c.effect < 0 ? 0u : 1u) << c.name;
    if (!effects.empty()) {
        EXPECT_EQ(effects[0].frame - since, deathStep) << c.name;
        EXPECT_NEAR(effects[0].x, ex, 24) << c.name;
    }
    EXPECT_EQ(SoundSteps(c.sound, since), std::vector<int64_t>{deathStep}) << c.name;
    if (c.sound != 64) {
        EXPECT_TRUE(SoundSteps(64, since).empty()) << c.name;
    }
    EXPECT_EQ(GlobalAt(game::sp, 0), 1) << c.name;
    EXPECT_TRUE(game.InstancesOf(object::o_hitbox_e).empty()) << c.name;

    // Every shot it fired, from where its Part puts it, with the init it gives.
    for (const ShotInit& s : g_shotInits) {
        ASSERT_FALSE(s.args.empty()) << c.name;
        const double f = s.args[0];
        if (s.object == object::o_blt_e26) {
            EXPECT_EQ(s.x, ex + 16 * f) << c.name;
            EXPECT_EQ(s.y, ey - 23) << c.name;
            EXPECT_EQ(s.args, (std::vector<double>{f, 90 - 90 * f})) << c.name;
        } else if (s.object == object::o_blt_e32) {
            EXPECT_EQ(s.x, ex) << c.name;
            EXPECT_EQ(s.y, ey - 31) << c.name;
            EXPECT_EQ(std::fabs(f), 1) << c.name;
            ASSERT_EQ(s.args.size(), 2u) << c.name;
            EXPECT_GE(s.args[1], 1) << c.name;
            EXPECT_LT(s.args[1], 3) << c.name;
        } else if (s.object == object::o_blt_e33) {
            EXPECT_EQ(s.frame - since, deathStep + 80) << c.name;
            EXPECT_EQ(s.x, ex) << c.name;
            EXPECT_EQ(s.y, ey - 32) << c.name;
            EXPECT_GE(f, 45) << c.name;
            EXPECT_LT(f, 135) << c.name;
        }
    }
    if (c.object == object::o_enemy48) {
        EXPECT_FALSE(g_shotInits.empty()) << c.name;  // it fought back
    }
    if (c.object == object::o_enemy49) {
        EXPECT_EQ(g_shotInits.size(), 5u) << c.name;
        EXPECT_EQ(SoundSteps(13, since), std::vector<int64_t>{deathStep + 80}) << c.name;
    }
}

FightCase BurstWalker() {
    FightCase c{"burst_walker", object::o_enemy49, kBoyX + 60, 10, 3000};
    c.effect = -1;
    c.sound = 48;
    c.dying = 80;
    return c;
}

INSTANTIATE_TEST_SUITE_P(Enemies, WalkerGuardFight,
                         ::testing::Values(FightCase{"foot_soldier", object::o_enemy00, kBoyX + 60, 2, 1000},
                                           FightCase{"striker", object::o_enemy04, kBoyX + 40, 2, 1000},
                                           FightCase{"shield_guard", object::o_enemy38, kBoyX + 40, 2, 2000},
                                           FightCase{"standing_gunner", object::o_enemy48, kBoyX + 150, 4, 2000},
                                           FightCase{"slow_gunner", object::o_enemy24, kBoyX + 60, 10, 3000},
                                           BurstWalker()),
                         [](const auto& info) { return std::string(info.param.name); });

class WalkerGuardRoom : public PlayerTest {
protected:
    WalkerGuardRoom() { m_linkage = &WalkerGuardRoomLinkage; }
};

// The small ledge walker (o_enemy40) shrugs off the sword: no attack of the
// players' strikes 3, and each lesser hit it survives restores its health.
TEST_F(WalkerGuardRoom, LedgeWalkerShrugsOffTheSword) {
    Floor(kFloor);
    const int boy = Boy(kBoyX, kFloor - 1, 0, 1);
    Set(boy, "miss_time", 1e9);
    const int enemy = game.CreateInstance(object::o_enemy40, kBoyX + 60, static_cast<float>(kFloor));
    ASSERT_GE(enemy, 0) << game.Error();
    const int64_t since = game.Frame();
    double clock = 0;
    Play(
        600,
        [&](int) {
            game.SetGlobal("time", ++clock);
            Keys k;
            const double dx = Num(enemy, "x") - Num(boy, "x");
            if (std::fabs(dx) > 4 && (dx > 0 ? 1 : -1) != Num(boy, "image_xscale")) {
                k.right = dx > 0;
                k.left = dx < 0;
            } else {
                k.attack = true;
            }
            return k;
        },
        [&](int) { EXPECT_EQ(Num(enemy, "hp"), 3); });
    EXPECT_TRUE(Alive(enemy));
    EXPECT_GE(SoundSteps(51, since).size(), 5u);  // the sword's hits landed
    EXPECT_TRUE(SoundSteps(64, since).empty());
    EXPECT_EQ(GlobalAt(game::sp, 0), 0);
}

// The walkers, guards and gunners, each with where it is placed in the room below.
struct Placed {
    int object;
    double x, y;
};
const Placed kGroup[] = {
    {object::o_enemy40, 40, kFloor}, {object::o_enemy49, 90, kFloor},  {object::o_enemy00, 140, kFloor},
    {object::o_enemy04, 260, kFloor}, {object::o_enemy38, 300, kFloor}, {object::o_enemy48, 340, kFloor},
    {object::o_enemy24, 370, 100},
};

TEST(WalkerGuardGroup, EveryEnemyDescendsFromTheEnemyParent) {
    GameHarness game;
    ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error();
    for (const Placed& p : kGroup) {
        bool found = false;
        for (const CObjectDef* o = Object_Get(p.object); o != nullptr && o->name != nullptr; o = o->parent)
            if (std::strcmp(o->name, "o_enemy") == 0) found = true;
        EXPECT_TRUE(found) << Object_Get(p.object)->name;
    }
}

// A room of a floor, a wall and every enemy of the group, with both players
// standing in it: 600 steps without a script error, every enemy in play and
// the gunners firing.
TEST_F(WalkerGuardRoom, AllOfThemRun600StepsWithBothPlayers) {
    g_shotInits.clear();
    Floor(kFloor);
    game.CreateInstance(object::o_solid, 392, 100);
    ASSERT_GE(Boy(150, kFloor - 1, 0, 1), 0);
    ASSERT_GE(Boy(250, kFloor - 1, 1, -1, object::o_girl), 0);
    RunOn(stage, [] { twl::global[game::two] = 1; });
    std::vector<int> enemies;
    for (const Placed& p : kGroup) {
        const int id = game.CreateInstance(p.object, static_cast<float>(p.x), static_cast<float>(p.y));
        ASSERT_GE(id, 0) << game.Error();
        enemies.push_back(id);
    }
    const int64_t since = game.Frame();
    double clock = 0;
    int step = 0;
    PlayBoth(
        600,
        [&](int s) {
            game.SetGlobal("time", ++clock);
            step = s;
            return Keys{};
        },
        [](int) { return Keys{}; });
    EXPECT_EQ(step, 600);
    EXPECT_FALSE(game.Failed()) << game.Error();
    for (size_t i = 0; i < enemies.size(); ++i) {
        ASSERT_TRUE(Alive(enemies[i])) << Object_Get(kGroup[i].object)->name;
        EXPECT_NE(Text(enemies[i], "anim"), "wait") << Object_Get(kGroup[i].object)->name;
    }
    size_t volleys = 0, bombs = 0;
    for (const ShotInit& s : g_shotInits) {
        volleys += s.object == object::o_blt_e26;
        bombs += s.object == object::o_blt_e32;
    }
    EXPECT_GT(volleys, 0u);
    EXPECT_GT(bombs, 0u);
    bool fired = false;
    for (const InstanceRecord& r : game.Created()) fired = fired || (r.object == object::o_blt_e01 && r.frame > since);
    EXPECT_TRUE(fired);
}

}  // namespace
}  // namespace movetest
