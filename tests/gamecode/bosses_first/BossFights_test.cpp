// The two stage-0 boss fights on the game's own code throughout: one player
// (o_boy, sword level 0) is driven by scripted keys from what it sees each
// step: it walks toward the boss until it is close and facing it, then
// strikes, pressing the attack key every other step. The player is kept
// untouchable by its own immunity (as a fight test of the boss's side: a
// scripted player that could lose would make the outcome a matter of luck),
// and the fight must end in the boss's death, after which the room's director
// runs its closing sequence to the next room.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "world/Instance_Lists.h"

namespace BossFights_test {
namespace {

namespace object = zandorin::object;
namespace room = zandorin::room;

// Player 1's default keys.
constexpr int kLeft = 65;    // A
constexpr int kRight = 68;   // D
constexpr int kAttack = 74;  // J

class BossFight : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error(); }

    bool Alive(int id) const {
        const CInstance* inst = Instance_FindById(id);
        return inst != nullptr && !(inst->instanceFlags & INSTANCE_FLAGS_GONE);
    }
    double Num(int id, const char* name) const { return game.InstanceNumber(id, name); }
    int Boy() const {
        const std::vector<int> boys = game.InstancesOf(object::o_boy);
        return boys.empty() ? -1 : boys[0];
    }
    void Keys(bool left, bool right, bool attack) {
        game.SetKey(kLeft, left);
        game.SetKey(kRight, right);
        game.SetKey(kAttack, attack);
    }
    // One step of the scripted player against the boss; the player's
    // immunity renewed.
    bool FightStep(int boss) {
        const int boy = Boy();
        if (boy < 0) return game.Step(1);
        game.SetVariable(boy, "miss_time", 1e9);
        if (!Alive(boss)) {
            Keys(false, false, false);
            return game.Step(1);
        }
        const double dx = Num(boss, "x") - Num(boy, "x");
        const double facing = Num(boy, "image_xscale");
        const bool behind = (dx > 0 ? 1 : -1) != facing;
        if (std::fabs(dx) > 20 || (behind && std::fabs(dx) > 2)) {
            Keys(dx < 0, dx > 0, false);
        } else {
            Keys(false, false, (game.Frame() & 1) == 0);
        }
        return game.Step(1);
    }
    // Fights until the boss is gone (at most limit steps); the step of its
    // death's start (miss set again with hp 0) and of its removal.
    void Fight(int boss, int limit, int64_t* dies, int64_t* gone) {
        *dies = *gone = -1;
        double hp = Num(boss, "hp");
        int hits = 0;
        for (int i = 0; i < limit && *gone < 0; ++i) {
            ASSERT_TRUE(FightStep(boss)) << game.Error();
            if (!Alive(boss)) {
                *gone = game.Frame();
                break;
            }
            const double now = Num(boss, "hp");
            if (now < hp) ++hits;
            hp = now;
            if (*dies < 0 && now == 0) *dies = game.Frame();
        }
        ASSERT_GT(hits, 0);
        ASSERT_GE(*gone, 0) << "the boss still stands with hp " << hp << " after " << limit << " steps";
    }
    int Director(int obj) const {
        const std::vector<int> d = game.InstancesOf(obj);
        return d.empty() ? -1 : d[0];
    }

    GameHarness game;
};

TEST_F(BossFight, Room5TheBrawlerFallsAndTheDirectorMovesOnToRoom6) {
    ASSERT_TRUE(game.EnterRoomWithControllers(room::r_stage0a)) << game.Error();
    ASSERT_TRUE(game.Step(1)) << game.Error();
    const int stage = Director(object::o_stage0a);
    ASSERT_GE(stage, 0);
    // To the arena: the player is set down near the end of the road (the
    // camera catches up to its limit), then walks right until the director
    // brings on the boss.
    {
        CInstance* self = Instance_FindById(Boy());
        ASSERT_NE(self, nullptr);
        TwlFrame frame("test", self);
        twl::Code code(frame, self, self);
        twl::Call(twl_Script_cam_set_pos, 3300, 0);
    }
    ASSERT_TRUE(game.SetVariable(Boy(), "x", 3500));
    ASSERT_TRUE(game.SetVariable(Boy(), "xprevious", 3500));
    ASSERT_TRUE(game.Step(1)) << game.Error();
    int boss = -1;
    for (int i = 0; i < 600 && boss < 0; ++i) {
        Keys(false, true, false);
        ASSERT_TRUE(game.Step(1)) << game.Error();
        const std::vector<int> b = game.InstancesOf(object::o_enemy03);
        if (!b.empty()) boss = b[0];
    }
    ASSERT_GE(boss, 0) << "the player never reached the arena, x " << Num(Boy(), "x");
    Keys(false, false, false);
    // The camera slide; then the fight begins with the boss bar full.
    for (int i = 0; i < 200 && Num(stage, "step") < 2; ++i) ASSERT_TRUE(game.Step(1)) << game.Error();
    ASSERT_EQ(Num(stage, "step"), 2);
    EXPECT_EQ(Num(boss, "miss"), 0);
    EXPECT_EQ(game.InstanceText(boss, "anim"), "stand");
    EXPECT_EQ(Num(stage, "boss_hp"), 20);

    const int64_t since = game.Frame();
    int64_t dies = -1, gone = -1;
    Fight(boss, 6000, &dies, &gone);
    ASSERT_GE(dies, 0);
    EXPECT_EQ(gone - dies, 40) << "the death lasts 40 steps";
    int sound63 = 0;
    for (const SoundRecord& r : game.Sounds()) sound63 += (r.sound == 63 && r.frame > since) ? 1 : 0;
    EXPECT_EQ(sound63, 1);
    // Both reports arrived: bar hidden, the aftermath timer runs.
    EXPECT_EQ(Num(stage, "step"), 4);
    EXPECT_EQ(Num(stage, "boss_hp"), -1);
    // 180 steps on the fade starts; 0.03 a step past 1.2 then room 6.
    bool changed = false;
    for (int i = 0; i < 180 + 60 && !changed; ++i) {
        if (!game.Step(1)) {
            // Room 6's own director may not run yet: the change itself counts.
            ADD_FAILURE() << "entering room 6: " << game.Error();
            break;
        }
        changed = game.Room() == room::r_stage0b;
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(game.Room(), 6);
}

TEST_F(BossFight, Room8TheCeilingBossFallsAndTheStageEnds) {
    ASSERT_TRUE(game.EnterRoomWithControllers(room::r_stage0d)) << game.Error();
    ASSERT_TRUE(game.Step(1)) << game.Error();
    const int stage = Director(object::o_stage0d);
    ASSERT_GE(stage, 0);
    const std::vector<int> bosses = game.InstancesOf(object::o_enemy08);
    ASSERT_EQ(bosses.size(), 1u);
    const int boss = bosses[0];
    EXPECT_EQ(Num(boss, "min_y"), 44);
    EXPECT_EQ(Num(stage, "boss_hp"), 28);
    const double stage0 = game.GlobalNumber("stage");

    int64_t dies = -1, gone = -1;
    Fight(boss, 8000, &dies, &gone);
    ASSERT_GE(dies, 0);
    EXPECT_EQ(gone - dies, 153) << "the death chain lasts 153 steps";
    EXPECT_TRUE(game.InstancesOf(object::o_bullet_e).empty()) << "the director cleared the enemy shots";
    EXPECT_EQ(Num(stage, "boss_hp"), -1);
    // 150 steps on, the stage-clear tune and banner; 300 more, the fade;
    // then the stage card with the stage counter raised.
    bool changed = false;
    for (int i = 0; i < 150 + 300 + 60 && !changed; ++i) {
        ASSERT_TRUE(game.Step(1)) << game.Error();
        changed = game.Room() != room::r_stage0d;
    }
    ASSERT_TRUE(changed);
    EXPECT_EQ(game.Room(), 4);
    EXPECT_EQ(game.GlobalNumber("stage"), stage0 + 1);
}

}
}  // namespace BossFights_test  // namespace
