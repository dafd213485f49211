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
namespace WalkerGuardFight_test {
namespace {

namespace object = zandorin::object;
using enemytest::g_shotInits;
using enemytest::ShotInit;

// The player fixture's linkage with every enemy, their hitboxes, shots and
// the effects kept, and the stand-in shots.
int WalkerGuardRoomLinkage(CompiledCodeLinkage* linkage) {
    PlayerLinkageKeeping(linkage, {TW_FIGHT_ROOM_OBJECTS});
    enemytest::StandInShots(linkage);
    return 0;
}

constexpr double kFloor = 201;  // feet on row 200
constexpr double kBoyX = 200;

// Instances of the object made after harness frame `since`.
size_t MadeSince(const GameHarness& game, int object, int64_t since) {
    size_t n = 0;
    for (const InstanceRecord& r : game.Created()) n += r.object == object && r.frame > since;
    return n;
}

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
    double minX = 0, maxX = 0;     // patrol bounds given by init (maxX 0: no init)
    int wait = 0;                  // steps the player stands before it goes in, to see it attack
};

// Where the enemy stood after a harness frame.
struct Pose {
    double x, y, facing;
    double boyX;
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
    if (c.maxX > 0) RunOn(enemy, [&] { twl::me[game::init](1, c.minX, c.maxX); });
    const int64_t since = game.Frame();
    double ex = c.x, ey = kFloor, hpSeen = Num(enemy, "hp");
    std::map<int64_t, Pose> poses;
    int hits = 0, deathStep = 0;
    Steps(
        c.maxSteps,
        [&](int step) {
            Keys k;
            if (step <= c.wait || !Alive(enemy) || Num(enemy, "hp") <= 0) return k;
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
            if (Alive(enemy)) poses[game.Frame()] = {Num(enemy, "x"), Num(enemy, "y"), Num(enemy, "image_xscale"), Num(boy, "x")};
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

    Steps(c.dying + 10, [](int) { return Keys{}; },
          [&](int) {
              if (Alive(enemy)) poses[game.Frame()] = {Num(enemy, "x"), Num(enemy, "y"), Num(enemy, "image_xscale"), Num(boy, "x")};
          });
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

    // Every shot it fired, from where the enemy stood when it fired, with
    // the init it gives.
    for (const ShotInit& s : g_shotInits) {
        ASSERT_FALSE(s.args.empty()) << c.name;
        auto at = poses.upper_bound(s.frame);
        ASSERT_NE(at, poses.begin()) << c.name;
        const Pose p = std::prev(at)->second;
        const double f = s.args[0];
        if (s.object == object::o_blt_e26 && c.object == object::o_enemy44) {
            // A fan of three, 25 degrees apart, from 9 ahead and 18 up.
            EXPECT_EQ(s.x, p.x + 9 * f) << c.name;
            EXPECT_EQ(s.y, p.y - 18) << c.name;
            ASSERT_EQ(s.args.size(), 2u) << c.name;
            const double spread = s.args[1] - (90 - 90 * f);
            EXPECT_TRUE(spread == -25 || spread == 0 || spread == 25) << c.name << " " << s.args[1];
        } else if (s.object == object::o_blt_e26) {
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
        } else if (s.object == object::o_blt_e23) {
            // The turret's fans: from 8 above it, four or three directions.
            EXPECT_EQ(s.x, p.x) << c.name;
            EXPECT_EQ(s.y, p.y - 8) << c.name;
            EXPECT_EQ(std::fmod(f, 30), 0) << c.name;
            EXPECT_GE(f, 0) << c.name;
            EXPECT_LE(f, 180) << c.name;
        } else if (s.object == object::o_blt_e15) {
            // High volleys from 30 up at 20 degrees, low ones from 16 up at 340.
            EXPECT_EQ(f, p.facing) << c.name;
            EXPECT_EQ(s.x, p.x + 11 * f) << c.name;
            const bool high = s.y == p.y - 30;
            EXPECT_TRUE(high || s.y == p.y - 16) << c.name;
            EXPECT_EQ(s.args, (std::vector<double>{f, high ? 90 - 70 * f : 270 + 70 * f})) << c.name;
        } else if (s.object == object::o_blt_e16) {
            // The caster's shot from its posture's point, within its cone.
            EXPECT_EQ(f, p.facing) << c.name;
            EXPECT_EQ(s.x, p.x) << c.name;
            ASSERT_EQ(s.args.size(), 2u) << c.name;
            const double d = s.args[1];
            if (s.y == p.y + 3) {
                EXPECT_TRUE(d >= 245 && d <= 295) << c.name << " " << d;
            } else if (s.y == p.y - 30) {
                EXPECT_TRUE(d >= 65 && d <= 115) << c.name << " " << d;
            } else {
                EXPECT_EQ(s.y, p.y - 23) << c.name;
                EXPECT_FALSE(d > 45.001 && d < 134.999) << c.name << " " << d;
            }
        } else if (s.object == object::o_blt_e28 || s.object == object::o_blt_e28a) {
            EXPECT_EQ(f, p.facing) << c.name;
            EXPECT_EQ(s.x, p.x) << c.name;
            EXPECT_EQ(s.y, p.y - 39) << c.name;
            ASSERT_EQ(s.args.size(), 2u) << c.name;
            if (s.object == object::o_blt_e28) {
                EXPECT_NEAR(s.args[1], std::fabs(p.boyX - p.x) / 44, 1e-4) << c.name;
            }
        }
    }
    if (c.object == object::o_enemy48) {
        EXPECT_FALSE(g_shotInits.empty()) << c.name;  // it fought back
    }
    if (c.object == object::o_enemy37 || c.object == object::o_enemy43 || c.object == object::o_enemy44 ||
        c.object == object::o_enemy46) {
        EXPECT_FALSE(g_shotInits.empty()) << c.name;  // it fought back
    }
    if (c.object == object::o_enemy46) {
        // Its own death: bursts of two explosions, five or four.
        const size_t bursts = MadeSince(game, object::o_eft05, since);
        EXPECT_TRUE(bursts == 8 || bursts == 10) << bursts;
    }
    if (c.object == object::o_enemy34) {
        EXPECT_GE(MadeSince(game, object::o_blt_e01b, since), 6u) << "its fountain";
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

FightCase FanWalker() {
    FightCase c{"fan_walker", object::o_enemy44, kBoyX + 100, 2, 2000};
    c.wait = 100;
    c.effect = -1;
    c.dying = 20;
    return c;
}

FightCase Bomber() {
    FightCase c{"bomber", object::o_enemy45, kBoyX + 60, 10, 3000};
    c.minX = kBoyX + 20;
    c.maxX = kBoyX + 100;
    return c;
}

FightCase Waiting(FightCase c, int wait) {
    c.wait = wait;
    return c;
}

FightCase StrikeThrowCaster() {
    FightCase c{"strike_throw_caster", object::o_enemy46, kBoyX + 100, 8, 3000};
    c.wait = 100;
    c.effect = -1;
    c.sound = 15;
    c.dying = 51;
    return c;
}

INSTANTIATE_TEST_SUITE_P(Enemies, WalkerGuardFight,
                         ::testing::Values(FightCase{"foot_soldier", object::o_enemy00, kBoyX + 60, 2, 1000},
                                           FightCase{"striker", object::o_enemy04, kBoyX + 40, 2, 1000},
                                           FightCase{"shield_guard", object::o_enemy38, kBoyX + 40, 2, 2000},
                                           FightCase{"standing_gunner", object::o_enemy48, kBoyX + 150, 4, 2000},
                                           FightCase{"slow_gunner", object::o_enemy24, kBoyX + 60, 10, 3000},
                                           BurstWalker(),
                                           Waiting({"turret", object::o_enemy43, kBoyX + 120, 2, 2000}, 110),
                                           FanWalker(), Bomber(),
                                           Waiting({"two_stance_gunner", object::o_enemy37, kBoyX + 120, 8, 3000}, 110),
                                           Waiting({"posture_caster", object::o_enemy39, kBoyX + 120, 6, 3000}, 70),
                                           StrikeThrowCaster(),
                                           FightCase{"fountain_jumper", object::o_enemy34, kBoyX + 120, 8, 3000}),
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

// The walkers, guards, gunners, casters, the turret and the bomber, each
// with where it is placed in the room below.
struct Placed {
    int object;
    double x, y;
};
const Placed kGroup[] = {
    {object::o_enemy40, 40, kFloor}, {object::o_enemy49, 90, kFloor},  {object::o_enemy00, 140, kFloor},
    {object::o_enemy04, 260, kFloor}, {object::o_enemy38, 300, kFloor}, {object::o_enemy48, 340, kFloor},
    {object::o_enemy24, 370, 100},   {object::o_enemy43, 20, kFloor},  {object::o_enemy44, 200, kFloor},
    {object::o_enemy45, 120, 150},   {object::o_enemy37, 320, kFloor}, {object::o_enemy39, 60, kFloor},
    {object::o_enemy46, 230, kFloor}, {object::o_enemy34, 180, kFloor},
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
        // The bomber's creator gives it its patrol bounds.
        if (p.object == object::o_enemy45) RunOn(id, [] { twl::me[game::init](1, 60, 180); });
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
    std::map<int, size_t> shots;
    for (const ShotInit& s : g_shotInits) shots[s.object] += 1;
    for (int o : {object::o_blt_e26, object::o_blt_e32, object::o_blt_e23, object::o_blt_e15, object::o_blt_e16,
                  object::o_blt_e28, object::o_blt_e28a})
        EXPECT_GT(shots[o], 0u) << Object_Get(o)->name;
    EXPECT_GT(MadeSince(game, object::o_blt_e27, since), 0u) << "the bomber's drops";
    EXPECT_GE(MadeSince(game, object::o_blt_e01b, since), 6u) << "the fountain";
    bool fired = false;
    for (const InstanceRecord& r : game.Created()) fired = fired || (r.object == object::o_blt_e01 && r.frame > since);
    EXPECT_TRUE(fired);
}

}  // namespace
}  // namespace WalkerGuardFight_test
}  // namespace movetest
