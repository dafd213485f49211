// The rival fighter o_enemy56 fought by a player with the sword, by scripted
// keys, on the game's own player, boss and shot code in a fixture room (a
// floor across the spare room's view). The player closes in and strikes; it
// is untouchable by its own immunity, so the fight shows the rival's side:
// every attack of its rotation with its real shots (the sword waves, the
// cast, the thrown blades, the hook and its chain), the skill its damage charges with the four
// patrolling shots, and the leap with its throws, all without a script error.
#include <cmath>
#include <set>
#include <string>

#include "gamecode/players/MoveFixture.h"
#include "harness/GameCode.h"
#include "world/Instance_Lists.h"

namespace movetest {
namespace RivalFight_test {
namespace {

namespace object = zandorin::object;

int RivalRoomLinkage(CompiledCodeLinkage* linkage) {
    PlayerLinkageKeeping(linkage, {TW_FIGHT_ROOM_OBJECTS});
    return 0;
}

constexpr double kFloor = 201;  // feet on row 200

bool Alive(int id) {
    const CInstance* inst = Instance_FindById(id);
    return inst != nullptr && !(inst->instanceFlags & INSTANCE_FLAGS_GONE);
}

class RivalFight : public PlayerTest {
protected:
    RivalFight() { m_linkage = &RivalRoomLinkage; }
    double m_clock = 0;
};

TEST_F(RivalFight, EveryAttackSkillAndLeapWithoutAScriptError) {
    Floor(kFloor);
    const int boy = Boy(100, kFloor - 1, 0, 1);
    Play(30, [](int) { return Keys{}; });
    const int rival = game.CreateInstance(object::o_enemy56, 300, static_cast<float>(kFloor));
    ASSERT_GE(rival, 0) << game.Error();
    RunOn(rival, [] { twl::me[game::work](); });
    const int64_t since = game.Frame();
    std::set<std::string> states;
    int frames = 0;
    for (; frames < 12000 && Alive(rival); ++frames) {
        Set(boy, "miss_time", 1e12);
        Play(
            1,
            [&](int) {
                game.SetGlobal("time", ++m_clock);
                Keys k;
                if (!Alive(rival)) return k;
                const double dx = Num(rival, "x") - Num(boy, "x");
                const double facing = Num(boy, "image_xscale");
                if (std::fabs(dx) > 4 && (dx > 0 ? 1 : -1) != facing) {
                    k.right = dx > 0;
                    k.left = dx < 0;
                } else if (std::fabs(dx) > 24) {
                    k.right = dx > 0;
                    k.left = dx < 0;
                } else {
                    k.attack = (game.Frame() & 1) == 0;
                }
                return k;
            });
        ASSERT_FALSE(game.Failed()) << game.Error();
        if (Alive(rival)) states.insert(Text(rival, "anim"));
    }
    for (const char* s : {"ssword", "hook", "hook2", "sword2", "skill", "jump", "scast", "die"})
        EXPECT_EQ(states.count(s), 1u) << s << " never seen in " << frames << " frames";
    EXPECT_FALSE(Alive(rival)) << "hp " << Num(rival, "hp");
    size_t made[256] = {};
    for (const InstanceRecord& r : game.Created())
        if (r.frame > since && r.object >= 0 && r.object < 256) made[r.object] += 1;
    for (int o : {object::o_blt_e03, object::o_blt_e48, object::o_blt_e49, object::o_blt_e50, object::o_blt_e51,
                  object::o_blt_e52})
        EXPECT_GT(made[o], 0u) << o;
    EXPECT_EQ(made[object::o_blt_e52] % 4, 0u);
    // Every shot of a skill is gone with the skill; nothing of the fight stays.
    for (int o : {object::o_blt_e49, object::o_blt_e52, object::o_hitbox_e})
        EXPECT_TRUE(game.InstancesOf(o).empty()) << o;
}

}  // namespace
}  // namespace RivalFight_test
}  // namespace movetest
