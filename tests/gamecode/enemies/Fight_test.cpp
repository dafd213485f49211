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
#include "world/Instance_Lists.h"

namespace movetest {
namespace {

namespace object = zandorin::object;

// Every enemy (o_enemy and its children) and the enemies' hitboxes.
bool Enemies(const char* name) {
    for (const char* k : {"twl_Object_o_enemy", "twl_Object_o_hitbox_e_"})
        if (name != nullptr && std::strncmp(name, k, std::strlen(k)) == 0) return true;
    return false;
}

// The player fixture's linkage with every enemy's events kept as well.
int FightLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    std::vector<std::pair<uint32_t, void*>> kept;
    for (uint32_t i = 0; i < linkage->scriptEntryCount; ++i)
        if (Enemies(linkage->scripts[i].name)) kept.emplace_back(i, linkage->scripts[i].function);
    PlayerLinkage(linkage);
    for (const auto& e : kept) linkage->scripts[e.first].function = e.second;
    return 0;
}

constexpr double kFloor = 201;  // feet on row 200
constexpr double kBoyX = 200;

struct FightCase {
    const char* name;
    int object;
    double x;      // where the enemy stands
    double hp;     // its hit points (1 sword hit each)
    int maxSteps;  // the fight must be over by then
};

class Fight : public PlayerTest, public ::testing::WithParamInterface<FightCase> {
protected:
    Fight() { m_linkage = &FightLinkage; }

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
    static bool Alive(int id) {
        const CInstance* inst = Instance_FindById(id);
        return inst != nullptr && !(inst->instanceFlags & INSTANCE_FLAGS_GONE);
    }
    double m_clock = 0;
};

TEST_P(Fight, TheSwordKillsIt) {
    const FightCase& c = GetParam();
    Floor(kFloor);
    const int boy = Boy(kBoyX, kFloor - 1, 0, 1);
    Steps(30, [](int) { return Keys{}; });
    ASSERT_EQ(Text(boy, "anim"), "stand");
    Set(boy, "miss_time", 1e9);

    const int enemy = game.CreateInstance(c.object, static_cast<float>(c.x), static_cast<float>(kFloor));
    ASSERT_GE(enemy, 0) << game.Error();
    const int64_t since = game.Frame();
    double ex = c.x, ey = kFloor, hpSeen = c.hp;
    int hits = 0, deathStep = 0;
    Steps(
        c.maxSteps,
        [&](int) {
            Keys k;
            if (!Alive(enemy)) return k;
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
            if (!Alive(enemy)) {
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

    // The death effect where it died, moving off at speed 2.
    std::vector<InstanceRecord> effects;
    for (const InstanceRecord& r : game.Created())
        if (r.object == object::o_eft02 && r.frame > since) effects.push_back(r);
    ASSERT_EQ(effects.size(), 1u) << c.name;
    EXPECT_EQ(effects[0].frame - since, deathStep) << c.name;
    EXPECT_NEAR(effects[0].x, ex, 24) << c.name;
    EXPECT_NEAR(effects[0].y, ey - 10, 24) << c.name;
    EXPECT_EQ(SoundSteps(64, since), std::vector<int64_t>{deathStep}) << c.name;
    // The kill scores one skill point for player 0; the melee hits play 51.
    EXPECT_EQ(GlobalAt(game::sp, 0), 1) << c.name;
    EXPECT_EQ(SoundSteps(51, since).size(), static_cast<size_t>(c.hp - 1)) << c.name;
    // Nothing of it is left: no enemy hitbox stays behind.
    EXPECT_TRUE(game.InstancesOf(object::o_hitbox_e).empty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Enemies, Fight,
                         ::testing::Values(FightCase{"leaper", object::o_enemy01, kBoyX + 25, 1, 300},
                                           FightCase{"crawler", object::o_enemy02, kBoyX + 60, 2, 300},
                                           FightCase{"runner", object::o_enemy05, kBoyX + 120, 6, 1200}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace movetest
