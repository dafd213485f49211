// Room 11 on the game's own code throughout: its director makes the fortress
// at (512, 96) and keeps its health on the boss bar; the boss rolls in to
// 272 pixels right of the view's left edge and starts its mortar.
#include <gtest/gtest.h>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "world/Instance_Lists.h"

namespace FortressRoom_test {
namespace {

TEST(FortressRoom, DirectorMakesTheBossAndFollowsItsHealth) {
    GameHarness game;
    ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error();
    ASSERT_TRUE(game.EnterRoomWithControllers(zandorin::room::r_stage1c)) << game.Error();
    const auto bosses = game.InstancesOf(zandorin::object::o_enemy19);
    ASSERT_EQ(bosses.size(), 1u);
    const int b = bosses[0];
    EXPECT_EQ(game.InstanceNumber(b, "x"), 512);
    EXPECT_EQ(game.InstanceNumber(b, "y"), 95);  // the enemy parent lifts it one row
    EXPECT_EQ(game.InstancesOf(zandorin::object::o_plat02).size(), 4u);
    EXPECT_EQ(game.InstancesOf(zandorin::object::o_enemy20).size(), 1u);
    EXPECT_EQ(game.InstancesOf(zandorin::object::o_enemy21).size(), 1u);
    const auto directors = game.InstancesOf(zandorin::object::o_stage1c);
    ASSERT_EQ(directors.size(), 1u);
    const int d = directors[0];
    EXPECT_EQ(game.InstanceNumber(d, "boss_hp"), 36);

    ASSERT_TRUE(game.Step(1)) << game.Error();
    ASSERT_TRUE(game.SetVariable(b, "hp", 30));
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_EQ(game.InstanceNumber(d, "boss_hp"), 30);

    // Rolling in: one pixel a step until 272 pixels into the view.
    std::string anim;
    int64_t stopped = -1;
    double viewX = 0;
    for (int k = 0; k < 400 && stopped < 0; ++k) {
        ASSERT_TRUE(game.Step(1)) << game.Error();
        anim = game.InstanceText(b, "anim");
        if (anim == "stop") {
            stopped = game.Frame();
            CInstance* self = Instance_FindById(b);
            ASSERT_NE(self, nullptr);
            TwlFrame frame("test", self);
            twl::Code code(frame, self, self);
            viewX = twl::Value(twl::Call(twl_Script_cam_x)).AsReal();
        }
    }
    ASSERT_GT(stopped, 0);
    // 240 steps of rolling (the step counter's first frame may hold every
    // enemy in the hit stop of step 0).
    EXPECT_GE(stopped, 512 - 272 - static_cast<int64_t>(viewX));
    EXPECT_LE(stopped, 512 - 272 - static_cast<int64_t>(viewX) + 3);
    EXPECT_EQ(game.InstanceNumber(b, "x"), viewX + 272);
    size_t shells = 0;
    for (const InstanceRecord& r : game.Created())
        if (r.object == zandorin::object::o_blt_e06) ++shells;
    EXPECT_EQ(shells, 1u);  // the first shell leaves the moment it stops
}

}
}  // namespace FortressRoom_test  // namespace
