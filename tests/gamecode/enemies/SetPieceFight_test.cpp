// A player with the sword against each of the set pieces, flyers, mines and
// launchers, on the game's own player and enemy code in a fixture room (a
// floor across the spare room's view), the inits of the shot o_blt_e47
// recorded (enemies/SetPieceFixture.h). The player's input is
// scripted from what it sees each step: it turns to the enemy, closes in and
// holds the attack. It is untouchable by its own immunity in the fights, so
// that they show the enemy's side; then a room with every one of them and both
// players runs 600 steps.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gamecode/enemies/SetPieceFixture.h"
#include "gamecode/players/MoveFixture.h"
#include "harness/GameCode.h"
#include "world/Instance_Lists.h"
#include "world/Object_Main.h"

namespace movetest {
namespace SetPieceFight_test {
namespace {

namespace object = zandorin::object;

// The player fixture's linkage with every enemy, their hitboxes, shots,
// effects and pickups kept, and the stand-ins.
int SetPieceRoomLinkage(CompiledCodeLinkage* linkage) {
    PlayerLinkageKeeping(linkage, {TW_FIGHT_ROOM_OBJECTS, "twl_Object_o_item_"});
    enemytest::SetPieceStandIns(linkage);
    return 0;
}

constexpr double kFloor = 201;  // feet on row 200
constexpr double kBoyX = 200;

bool AliveId(int id) {
    const CInstance* inst = Instance_FindById(id);
    return inst != nullptr && !(inst->instanceFlags & INSTANCE_FLAGS_GONE);
}

struct FightCase {
    const char* name;
    int object;
    double x, y;   // where it is made
    int maxSteps;  // the fight must be over by then
    int effect;    // its death effect and how many
    size_t effects;
    int sound;            // its death sound
    int dying = 0;        // steps its death plays out
    bool potion = false;  // it leaves an o_item_potion
    double tx = 0;        // o_enemy10's second home (its init)
    bool pairs = false;   // effects: pairs of explosions, one to five
};

class SetPieceFight : public PlayerTest, public ::testing::WithParamInterface<FightCase> {
protected:
    SetPieceFight() { m_linkage = &SetPieceRoomLinkage; }
    void SetUp() override {
        enemytest::g_shotInits.clear();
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
    // Turn to the target, close in to within 20, attack.
    Keys Towards(int boy, double tx) {
        Keys k;
        const double dx = tx - Num(boy, "x");
        if (std::fabs(dx) > 4 && (dx > 0 ? 1 : -1) != Num(boy, "image_xscale")) {
            k.right = dx > 0;
            k.left = dx < 0;
        } else if (std::fabs(dx) > 20) {
            k.right = dx > 0;
            k.left = dx < 0;
        } else {
            k.attack = true;
        }
        return k;
    }
    double m_clock = 0;
};

TEST_P(SetPieceFight, TheSwordKillsIt) {
    const FightCase& c = GetParam();
    Floor(kFloor);
    const int boy = Boy(kBoyX, kFloor - 1, 0, 1);
    Steps(30, [](int) { return Keys{}; });
    ASSERT_EQ(Text(boy, "anim"), "stand");
    Set(boy, "miss_time", 1e9);

    const int enemy = game.CreateInstance(c.object, static_cast<float>(c.x), static_cast<float>(c.y));
    ASSERT_GE(enemy, 0) << game.Error();
    if (c.object == object::o_enemy10) RunOn(enemy, [&] { twl::me[game::init](c.tx); });
    if (c.object == object::o_enemy30 || c.object == object::o_enemy30a)
        RunOn(enemy, [&] { twl::me[game::pos] = twl::Array{twl::Value(twl::Array{0, c.x})}; });
    const int64_t since = game.Frame();
    double ex = c.x, ey = c.y;
    int deathStep = 0;
    Steps(
        c.maxSteps,
        [&](int) {
            if (!AliveId(enemy) || Num(enemy, "hp") <= 0) return Keys{};
            return Towards(boy, Num(enemy, "x"));
        },
        [&](int step) {
            if (deathStep != 0) return;
            if (!AliveId(enemy) || Num(enemy, "hp") <= 0) {
                deathStep = step;
                return;
            }
            ex = Num(enemy, "x");
            ey = Num(enemy, "y");
        });
    ASSERT_NE(deathStep, 0) << c.name << " still alive, hp " << Num(enemy, "hp");
    Steps(c.dying + 10, [](int) { return Keys{}; });
    EXPECT_FALSE(AliveId(enemy)) << c.name;
    // Its death effects from the step it died; the first where it died (a
    // chain's links make theirs where they are).
    std::vector<InstanceRecord> effects;
    for (const InstanceRecord& r : game.Created())
        if (r.object == c.effect && r.frame - since >= deathStep) effects.push_back(r);
    if (c.pairs) {
        EXPECT_EQ(effects.size() % 2, 0u) << c.name;
        EXPECT_GE(effects.size(), 2u) << c.name;
        EXPECT_LE(effects.size(), 10u) << c.name;
    } else {
        EXPECT_EQ(effects.size(), c.effects) << c.name;
    }
    if (!effects.empty()) {
        EXPECT_NEAR(effects[0].x, ex, 40) << c.name;
    }
    // Its death sound in the step it died (a launcher's parts died with it earlier).
    const std::vector<int64_t> sounds = SoundSteps(c.sound, since);
    ASSERT_FALSE(sounds.empty()) << c.name;
    EXPECT_EQ(sounds.back(), deathStep) << c.name;
    EXPECT_GE(SoundSteps(51, since).size(), 1u) << c.name;  // the sword landed
    EXPECT_EQ(GlobalAt(game::sp, 0), 1) << c.name;
    size_t potions = 0;
    for (const InstanceRecord& r : game.Created()) potions += r.object == object::o_item_potion && r.frame > since;
    EXPECT_EQ(potions, c.potion ? 1u : 0u) << c.name;
    (void)ey;
}

FightCase FanFlyer() {
    FightCase c{"fan_flyer", object::o_enemy55, kBoyX + 90, kFloor - 12, 3000, object::o_eft05, 0, 15};
    c.dying = 60;
    c.pairs = true;
    return c;
}
FightCase Gunner(const char* name, int object) {
    FightCase c{name, object, kBoyX + 60, kFloor, 3000, object::o_eft02, 1, 64};
    c.potion = true;
    return c;
}
FightCase Chain() {
    FightCase c{"chain_shooter", object::o_enemy10, kBoyX + 120, kFloor - 1, 3000, object::o_eft02, 11, 64};
    c.tx = kBoyX + 160;
    return c;
}
FightCase Launcher() { return FightCase{"launcher", object::o_enemy36, kBoyX + 60, kFloor, 3000, object::o_eft02, 1, 64}; }

INSTANTIATE_TEST_SUITE_P(Enemies, SetPieceFight,
                         ::testing::Values(FanFlyer(), Gunner("waypoint_gunner", object::o_enemy30),
                                           Gunner("waypoint_gunner_fast", object::o_enemy30a), Chain(), Launcher()),
                         [](const auto& info) { return std::string(info.param.name); });

class SetPieceRoom : public SetPieceFight {};

// The companion cannot be hurt: the sword is blocked (sound 31, at most one
// every 14 steps), no hit sound, no death.
TEST_F(SetPieceRoom, TheCompanionBlocksTheSword) {
    Floor(kFloor);
    const int boy = Boy(kBoyX, kFloor - 1, 0, 1);
    Set(boy, "miss_time", 1e9);
    const int flyer = game.CreateInstance(object::o_enemy31, kBoyX + 40, kFloor - 30);
    ASSERT_GE(flyer, 0) << game.Error();
    // Its patrol line at the player's feet: it sweeps through the player.
    RunOn(flyer, [] { twl::me[game::init](kFloor - 1, kFloor + 30); });
    const int64_t since = game.Frame();
    // The player holds its ground: it turns to the flyer and strikes again and
    // again as it sweeps past.
    Steps(1000, [&](int st) {
        Keys k;
        const double dx = Num(flyer, "x") - Num(boy, "x");
        if (std::fabs(dx) > 4 && (dx > 0 ? 1 : -1) != Num(boy, "image_xscale") && std::fabs(dx) > 40) {
            k.right = dx > 0;
            k.left = dx < 0;
        } else {
            k.attack = st % 2 == 0;
        }
        return k;
    });
    EXPECT_TRUE(AliveId(flyer));
    EXPECT_EQ(Num(flyer, "hp"), 1);
    const std::vector<int64_t> blocks = SoundSteps(31, since);
    ASSERT_GE(blocks.size(), 1u);
    for (size_t i = 1; i < blocks.size(); ++i) EXPECT_GE(blocks[i] - blocks[i - 1], 14);
    EXPECT_TRUE(SoundSteps(51, since).empty());
    EXPECT_TRUE(SoundSteps(64, since).empty());
}

// The mine: the sword passes through it; walking onto it arms it and its
// explosion hurts the player by 2.
TEST_F(SetPieceRoom, TheMineBlowsUpUnderThePlayer) {
    Floor(kFloor);
    const int boy = Boy(kBoyX, kFloor - 1, 0, 1);
    const int mine = game.CreateInstance(object::o_enemy35, kBoyX + 80, kFloor);
    ASSERT_GE(mine, 0) << game.Error();
    const int64_t since = game.Frame();
    const double hp0 = GlobalAt(game::hp, 0);
    Steps(200, [&](int) { return AliveId(mine) ? Towards(boy, Num(mine, "x")) : Keys{}; });
    EXPECT_FALSE(AliveId(mine));
    EXPECT_EQ(SoundSteps(24, since).size(), 1u);
    EXPECT_TRUE(SoundSteps(51, since).empty());
    EXPECT_EQ(GlobalAt(game::hp, 0), hp0 - 2);
}

// Every enemy of this group is an o_enemy below its parent chain.
TEST(SetPieceGroup, EveryEnemyDescendsFromTheEnemyParent) {
    GameHarness game;
    ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error();
    for (int o : {object::o_enemy10, object::o_enemy11, object::o_enemy30, object::o_enemy30a, object::o_enemy31,
                  object::o_enemy35, object::o_enemy36, object::o_enemy36a, object::o_enemy36b, object::o_enemy55}) {
        bool found = false;
        for (const CObjectDef* d = Object_Get(o); d != nullptr && d->name != nullptr; d = d->parent)
            if (std::strcmp(d->name, "o_enemy") == 0) found = true;
        EXPECT_TRUE(found) << Object_Get(o)->name;
    }
}

// A room with every one of them and both players: 600 steps without a script
// error, the waiting ones come into play, the shooters fire.
TEST_F(SetPieceRoom, AllOfThemRun600StepsWithBothPlayers) {
    Floor(kFloor);
    game.CreateInstance(object::o_solid, 392, 100);
    ASSERT_GE(Boy(150, kFloor - 1, 0, 1), 0);
    ASSERT_GE(Boy(250, kFloor - 1, 1, -1, object::o_girl), 0);
    RunOn(stage, [] { twl::global[game::two] = 1; });
    const int boss = game.CreateInstance(object::o_enemy32, 312, kFloor);
    ASSERT_GE(boss, 0) << game.Error();
    struct Made {
        int object;
        double x, y;
    };
    const Made kMade[] = {{object::o_enemy55, 40, 100},       {object::o_enemy35, 100, kFloor},
                          {object::o_enemy30, 60, 150},       {object::o_enemy30a, 340, 120},
                          {object::o_enemy10, 360, kFloor - 1}, {object::o_enemy36, 280, kFloor},
                          {object::o_enemy36b, 200, 60},      {object::o_enemy31, 296, 144}};
    std::vector<int> ids;
    for (const Made& m : kMade) {
        const int id = game.CreateInstance(m.object, static_cast<float>(m.x), static_cast<float>(m.y));
        ASSERT_GE(id, 0) << game.Error();
        ids.push_back(id);
        if (m.object == object::o_enemy10) RunOn(id, [] { twl::me[game::init](300); });
        if (m.object == object::o_enemy31) RunOn(id, [] { twl::me[game::init](24, 152); });
        if (m.object == object::o_enemy30)
            RunOn(id, [] { twl::me[game::pos] = twl::Array{twl::Array{0, 120}, twl::Array{1, 100}, twl::Array{0, 60}}; });
        if (m.object == object::o_enemy30a)
            RunOn(id, [] { twl::me[game::pos] = twl::Array{twl::Array{1, 80}, twl::Array{1, 140}}; });
    }
    const int64_t since = game.Frame();
    int step = 0;
    bool die2 = false;
    PlayBoth(
        600,
        [&](int s) {
            game.SetGlobal("time", ++m_clock);
            step = s;
            // The boss's death begins half-way: the companion goes down to it.
            if (s == 300 && AliveId(boss)) {
                RunOn(boss, [] {
                    twl::me[game::hp] = 0;
                    twl::Call(twl_Script_anim_switch, "die");
                });
            }
            die2 = die2 || (AliveId(boss) && Text(boss, "anim") == "die2");
            return Keys{};
        },
        [](int) { return Keys{}; });
    EXPECT_EQ(step, 600);
    EXPECT_FALSE(game.Failed()) << game.Error();
    for (size_t i = 0; i < ids.size(); ++i) {
        if (!AliveId(ids[i])) continue;
        EXPECT_NE(Text(ids[i], "anim"), "wait") << Object_Get(kMade[i].object)->name;
    }
    EXPECT_TRUE(die2);
    bool fired = false, hands = false;
    for (const InstanceRecord& r : game.Created()) {
        fired = fired || (r.object == object::o_blt_e01 && r.frame > since);
        hands = hands || (r.object == object::o_enemy36a && r.frame > since);
    }
    EXPECT_TRUE(fired);
    EXPECT_TRUE(hands);
    bool fans = false;
    for (const enemytest::ShotInit& s : enemytest::g_shotInits) fans = fans || s.object == object::o_blt_e47;
    EXPECT_TRUE(fans);
}

}  // namespace
}  // namespace SetPieceFight_test
}  // namespace movetest
