// A player with the sword against each of the first enemies, on the game's
// own player and enemy code in a fixture room (a floor across the spare
// room's view). The player's input is scripted from what it sees each step:
// with the enemy behind it, it lets go of the attack and steps towards it;
// otherwise it holds the attack. The player is made untouchable by its own
// immunity, so that the fight shows the enemy's side: the hits, the death
// effect o_eft02, the death sound 64 and the skill point the kill scores.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gamecode/players/MoveFixture.h"
#include "harness/GameCode.h"
#include "world/Instance_Lists.h"

namespace movetest {
namespace Fight_test {
namespace {

namespace object = zandorin::object;

// Every enemy, the enemies' hitboxes, their shots and the effects.
int RoomLinkage(CompiledCodeLinkage* linkage) { return PlayerLinkageKeeping(linkage, {TW_FIGHT_ROOM_OBJECTS}); }

constexpr double kFloor = 201;  // feet on row 200
constexpr double kBoyX = 200;

struct FightCase {
    const char* name;
    int object;
    double x;      // where the enemy stands
    double hp;     // its hit points (1 sword hit each)
    int maxSteps;  // the fight must be over by then
    double y = kFloor;  // where it is made
    int effect = object::o_eft02;  // its death effect (-1: none) and how many
    size_t effects = 1;
    double effectDy = -10;  // the effect's height from the enemy's last origin
    int sound = 64;  // its death sound (-1: none of its own)
    double sp = 1;   // the skill points the kill scores
};

class Fight : public PlayerTest, public ::testing::WithParamInterface<FightCase> {
protected:
    Fight() { m_linkage = &RoomLinkage; }

    // Runs steps with the step counter advancing as the game's clock does.
    void Steps(int frames, const std::function<Keys(int)>& keys, const std::function<void(int)>& after = {}) {
        Play(
            frames,
            [&](int s) {
                game.SetGlobal("time", ++m_clock);
                return keys(s);
            },
            after);
    }
public:
    static bool Alive(int id) {
        const CInstance* inst = Instance_FindById(id);
        return inst != nullptr && !(inst->instanceFlags & INSTANCE_FLAGS_GONE);
    }

protected:
    double m_clock = 0;
};

TEST_P(Fight, TheSwordKillsIt) {
    const FightCase& c = GetParam();
    Floor(kFloor);
    const int boy = Boy(kBoyX, kFloor - 1, 0, 1);
    Steps(30, [](int) { return Keys{}; });
    ASSERT_EQ(Text(boy, "anim"), "stand");
    Set(boy, "miss_time", 1e9);

    const int enemy = game.CreateInstance(c.object, static_cast<float>(c.x), static_cast<float>(c.y));
    ASSERT_GE(enemy, 0) << game.Error();
    const int64_t since = game.Frame();
    double ex = c.x, ey = c.y, hpSeen = c.hp;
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
            } else {
                k.attack = true;
            }
            return k;
        },
        [&](int step) {
            if (deathStep != 0) return;
            // Killed: gone, or (a death that plays out first) its hit points spent.
            if (!Alive(enemy) || Num(enemy, "hp") <= 0) {
                deathStep = step;
                return;
            }
            ex = Num(enemy, "x");
            ey = Num(enemy, "y");
            const double hp = Num(enemy, "hp");
            if (hp < hpSeen) ++hits;
            hpSeen = hp;
        });
    ASSERT_NE(deathStep, 0) << c.name << " still alive, hp " << hpSeen;
    EXPECT_EQ(hits + 1, c.hp) << c.name;  // the last hit is the one that kills

    // A death that plays out first (bursts, a slide) ends within 60 steps.
    Steps(60, [](int) { return Keys{}; });
    EXPECT_FALSE(Alive(enemy)) << c.name;
    // The death effect where it died.
    std::vector<InstanceRecord> effects;
    for (const InstanceRecord& r : game.Created())
        if (r.object == c.effect && r.frame > since) effects.push_back(r);
    EXPECT_EQ(effects.size(), c.effect < 0 ? 0u : c.effects) << c.name;
    if (!effects.empty()) {
        EXPECT_GE(effects[0].frame - since, deathStep) << c.name;
        EXPECT_NEAR(effects[0].x, ex, 24) << c.name;
        EXPECT_NEAR(effects[0].y, ey + c.effectDy, 24) << c.name;
    }
    if (c.sound >= 0) {
        EXPECT_EQ(SoundSteps(c.sound, since), std::vector<int64_t>{deathStep}) << c.name;
    }
    if (c.sound != 64) {
        EXPECT_TRUE(SoundSteps(64, since).empty()) << c.name;
    }
    // The kill scores its skill points for player 0; the melee hits play 51.
    EXPECT_EQ(GlobalAt(game::sp, 0), c.sp) << c.name;
    std::vector<int64_t> swordHits;
    for (int64_t s : SoundSteps(51, since))
        if (s < deathStep) swordHits.push_back(s);
    EXPECT_EQ(swordHits.size(), static_cast<size_t>(c.hp - 1)) << c.name;
    // Nothing of it is left: no enemy hitbox stays behind.
    EXPECT_TRUE(game.InstancesOf(object::o_hitbox_e).empty()) << c.name;
}

// The enemies whose deaths differ from the parent's.
FightCase Walker() {
    FightCase c{"walker", object::o_enemy17, kBoyX + 60, 2, 1000};
    c.effect = -1;  // it slides away and vanishes
    return c;
}
FightCase Gunner() {
    FightCase c{"gunner", object::o_enemy14, kBoyX + 40, 2, 1000};
    c.sound = 24;  // it leaves a flyer and a runner
    return c;
}
FightCase GuardingGunner() {
    FightCase c{"guarding_gunner", object::o_enemy07, kBoyX + 40, 4, 2000};
    c.effect = object::o_eft05;  // five bursts of two
    c.effects = 10;
    c.sound = 15;
    return c;
}
FightCase Nest() { return FightCase{"nest", object::o_enemy22, kBoyX + 40, 6, 2000, kFloor - 20}; }
FightCase Lobber() { return FightCase{"lobber", object::o_enemy26, kBoyX + 40, 2, 1000}; }
FightCase Dropper() { return FightCase{"dropper", object::o_enemy06, kBoyX + 30, 8, 3000, kFloor - 34}; }
FightCase Cannon() {
    FightCase c{"wall_cannon", object::o_enemy27, kBoyX + 40, 3, 1000, kFloor - 20};
    c.effect = object::o_eft10;  // its burst plays its own sound
    c.effectDy = 16;
    c.sound = -1;
    return c;
}

INSTANTIATE_TEST_SUITE_P(Enemies, Fight,
                         ::testing::Values(FightCase{"leaper", object::o_enemy01, kBoyX + 25, 1, 300},
                                           FightCase{"crawler", object::o_enemy02, kBoyX + 60, 2, 300},
                                           FightCase{"runner", object::o_enemy05, kBoyX + 120, 6, 1200},
                                           FightCase{"brawler", object::o_enemy18, kBoyX + 40, 8, 2000},
                                           FightCase{"guard_puncher", object::o_enemy28, kBoyX + 40, 8, 2000},
                                           FightCase{"sword_patroller", object::o_enemy29, kBoyX + 40, 4, 2000},
                                           Walker(),
                                           FightCase{"patrol_runner", object::o_enemy16, kBoyX + 60, 2, 1000},
                                           Gunner(),
                                           GuardingGunner(),
                                           FightCase{"homing_flyer", object::o_enemy13, kBoyX + 60, 4, 2000, kFloor - 40},
                                           Nest(),
                                           Lobber(),
                                           Dropper(),
                                           Cannon()),
                         [](const auto& info) { return std::string(info.param.name); });

// The first group's enemies, each with where it is placed in the room below.
struct Placed {
    int object;
    double x, y;
};
const Placed kGroup[] = {
    {object::o_enemy18, 60, kFloor},  {object::o_enemy28, 100, kFloor}, {object::o_enemy29, 140, kFloor},
    {object::o_enemy17, 180, kFloor}, {object::o_enemy15, 220, 60},      {object::o_enemy16, 260, kFloor - 1},
    {object::o_enemy14, 300, kFloor}, {object::o_enemy07, 340, kFloor},  {object::o_enemy13, 380, 40},
    {object::o_enemy13a, 20, 40},     {object::o_enemy23, 240, 30},      {object::o_enemy22, 160, 120},
    {object::o_enemy26, 120, kFloor}, {object::o_enemy06, 200, 100},     {object::o_enemy27, 390, 150},
    {object::o_enemy11, 80, 150},     {object::o_enemy09b, 300, kFloor},
};

// Every enemy of the group is an o_enemy (object 239) below its parent chain.
TEST(EnemyGroup, EveryEnemyDescendsFromTheEnemyParent) {
    GameHarness game;
    ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error();
    ASSERT_EQ(object::o_enemy, 239);
    for (const Placed& p : kGroup) {
        bool found = false;
        for (const CObjectDef* o = Object_Get(p.object); o != nullptr && o->name != nullptr; o = o->parent)
            if (std::strcmp(o->name, "o_enemy") == 0) found = true;
        EXPECT_TRUE(found) << Object_Get(p.object)->name;
    }
}

class EnemyRoom : public PlayerTest {
protected:
    EnemyRoom() { m_linkage = &RoomLinkage; }
};

// A room of a floor, a wall, the spawner and every enemy of the group, with
// both players standing in it: 600 steps without a script error, and the
// enemies come into play.
TEST_F(EnemyRoom, AllOfTheGroupRun600StepsWithBothPlayers) {
    Floor(kFloor);
    game.CreateInstance(object::o_solid, 392, 100);
    const int boy = Boy(150, kFloor - 1, 0, 1);
    const int girl = Boy(250, kFloor - 1, 1, -1, object::o_girl);
    ASSERT_GE(boy, 0);
    ASSERT_GE(girl, 0);
    RunOn(stage, [] { twl::global[game::two] = 1; });
    ASSERT_GE(game.CreateInstance(object::o_enemy17_hat, 30, kFloor - 1), 0) << game.Error();
    std::vector<int> enemies;
    for (const Placed& p : kGroup) {
        const int id = game.CreateInstance(p.object, static_cast<float>(p.x), static_cast<float>(p.y));
        ASSERT_GE(id, 0) << game.Error();
        enemies.push_back(id);
    }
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
    // Every enemy that is still there has come into play.
    for (size_t i = 0; i < enemies.size(); ++i) {
        // A chain link has no state but "wait".
        if (!Fight::Alive(enemies[i]) || kGroup[i].object == object::o_enemy11) continue;
        EXPECT_NE(Text(enemies[i], "anim"), "wait") << Object_Get(kGroup[i].object)->name;
    }
    EXPECT_FALSE(game.InstancesOf(object::o_enemy17).empty());
}

}  // namespace
}  // namespace Fight_test
}  // namespace movetest
