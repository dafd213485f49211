// The set pieces with their stage directors: room 9's o_enemy10 made by
// o_stage1a at the end of the forced scroll, its ten links and its death
// reported to the director; room 15's o_enemy31 made by o_stage3c beside the
// boss and handing the boss over to "die2".
//
// The stage fixture (StageFixture.h) with every enemy's own code, the enemy
// hitboxes, shots and effects kept, and the stand-ins of
// enemies/SetPieceFixture.h.
#include <cstring>
#include <utility>
#include <vector>

#include "gamecode/enemies/SetPieceFixture.h"
#include "gamecode/stages/StageFixture.h"
#include "harness/GameCode.h"

namespace stagetest {
namespace SetPieceStage_test {
namespace {

bool Kept(const char* name) {
    for (const char* k : {"twl_Object_o_enemy", "twl_Object_o_hitbox_e_", "twl_Object_o_blt_e", "twl_Object_o_bullet_e_",
                          "twl_Object_o_eft"})
        if (GameCode_NameStartsWith(name, k)) return true;
    return false;
}

int SetPieceStageLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    std::vector<std::pair<uint32_t, void*>> kept;
    for (uint32_t i = 0; i < linkage->scriptEntryCount; ++i)
        if (Kept(linkage->scripts[i].name)) kept.emplace_back(i, linkage->scripts[i].function);
    StageLinkage(linkage);
    for (const auto& e : kept) linkage->scripts[e.first].function = e.second;
    enemytest::SetPieceStandIns(linkage);
    return 0;
}

class SetPieceStage : public StageTest {
protected:
    void SetUp() override {
        ResetStandIns();
        ASSERT_TRUE(game.Load(TW_GAME_DATA, SetPieceStageLinkage)) << game.Error();
    }
    // Steps with the game's step counter advancing (o_game does not run here).
    void Ticks(int n) {
        for (int k = 0; k < n; ++k) {
            const double t = ++m_clock;
            ASSERT_TRUE(game.Step(1, [&](int64_t) { game.SetGlobal("time", t); })) << game.Error();
        }
    }
    double m_clock = 0;
};

// Room 9: the scroll ends with o_enemy10 at (1688, 424 + 1 - 1) and its ten
// links; its death kills them all and lets the director on to 1760 (its user
// event 0, once: the step goes from 2 to 3 only).
TEST_F(SetPieceStage, Room9ChainShooterReportsItsDeathToTheDirector) {
    const int stage = EnterDirected(room::r_stage1a);
    ASSERT_GE(stage, 0);
    for (int id : Players()) Set(id, "x", 1400);
    Ticks(1);
    for (int id : Players()) Set(id, "x", 1500);
    Ticks(1);
    ASSERT_EQ(Num(stage, "step"), 1);
    Ticks(50);
    ASSERT_EQ(Num(stage, "step"), 2);
    const int boss = static_cast<int>(Num(stage, "boss"));
    ASSERT_EQ(game.InstanceNumber(boss, "object_index"), object::o_enemy10);
    EXPECT_EQ(Num(boss, "x"), 1688);
    EXPECT_EQ(Num(boss, "y"), 424);
    EXPECT_EQ(Num(boss, "tx"), 1384);
    EXPECT_EQ(game.InstancesOf(object::o_enemy11).size(), 10u);
    // It fights: the first extension.
    Ticks(85);
    EXPECT_EQ(game.InstanceText(boss, "anim"), "move");
    RunOn(boss, [] { twl::me[game::to_die](1); });
    EXPECT_TRUE(game.InstancesOf(object::o_enemy10).empty());
    EXPECT_TRUE(game.InstancesOf(object::o_enemy11).empty());
    EXPECT_EQ(Num(stage, "step"), 3);
    EXPECT_EQ(Num(stage, "max_x"), 1760);
    Ticks(5);
    EXPECT_EQ(Num(stage, "step"), 3);
}

// Room 15: the companion at (296, 144) with its lines 24 and 152 below the
// view's top, the boss beside it facing left; the boss's death sends it down
// and its arrival hands the boss over to "die2".
TEST_F(SetPieceStage, Room15CompanionHandsTheBossOverToDie2) {
    const int stage = EnterDirected(room::r_stage3c);
    ASSERT_GE(stage, 0);
    const std::vector<int> mates = game.InstancesOf(object::o_enemy31);
    ASSERT_EQ(mates.size(), 1u);
    const int mate = mates[0];
    const int boss = static_cast<int>(Num(stage, "boss"));
    ASSERT_EQ(game.InstanceNumber(boss, "object_index"), object::o_enemy32);
    EXPECT_EQ(Num(boss, "image_xscale"), -1);
    EXPECT_EQ(Num(mate, "x"), 296);
    EXPECT_EQ(Num(mate, "y"), 144);
    EXPECT_EQ(Num(mate, "min_y"), CamY() + 24);
    EXPECT_EQ(Num(mate, "max_y"), CamY() + 152);
    Ticks(60);
    EXPECT_EQ(game.InstanceText(mate, "anim"), "fly");
    // The boss's death begins: it hangs and sends every flyer "down".
    RunOn(boss, [] {
        twl::me[game::hp] = 0;
        twl::Call(twl_Script_anim_switch, "die");
    });
    EXPECT_EQ(game.InstanceText(mate, "anim"), "down");
    int steps = 0;
    while (!game.InstancesOf(object::o_enemy31).empty() && steps < 200) {
        EXPECT_EQ(game.InstanceText(boss, "anim"), "die") << steps;
        Ticks(1);
        ++steps;
    }
    EXPECT_LT(steps, 200);
    EXPECT_EQ(game.InstanceText(boss, "anim"), "die2");
    EXPECT_EQ(Num(boss, "n"), 0);
}

}  // namespace
}  // namespace SetPieceStage_test
}  // namespace stagetest
