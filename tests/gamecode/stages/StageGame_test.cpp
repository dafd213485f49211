// Room 5 with the game's own code throughout (controllers, players, music):
// the stage brings in two players, draws their HUD and keeps the camera
// between them.
#include "GameLinkage.h"
#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace {

constexpr int kKeyRightPlayer0 = 68;  // 'D', player 1's default right

TEST(StageGame, TwoPlayersInRoom5WithTheGamesOwnCode) {
    GameHarness game;
    ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error();
    ASSERT_TRUE(game.EnterRoomWithControllers(room::r_stage0a)) << game.Error();
    // A two-player game: the room anew with global two set.
    ASSERT_TRUE(game.SetGlobal("two", 1));
    RunOn(game.InstancesOf(object::o_view).at(0), [] { game::room_goto(game::r_stage0a); });
    ASSERT_TRUE(game.Step(1)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_stage0a);
    const std::vector<int> boys = game.InstancesOf(object::o_boy);
    const std::vector<int> girls = game.InstancesOf(object::o_girl);
    ASSERT_EQ(boys.size(), 1u);
    ASSERT_EQ(girls.size(), 1u);
    EXPECT_EQ(game.InstanceNumber(boys[0], "x"), 96);
    EXPECT_EQ(game.InstanceNumber(girls[0], "x"), 80);
    EXPECT_EQ(game.InstanceNumber(boys[0], "n"), 0);
    EXPECT_EQ(game.InstanceNumber(girls[0], "n"), 1);
    ASSERT_TRUE(game.Step(60)) << game.Error();
    // Both players' columns: health and skill points, 16 cells each.
    int cells = 0;
    for (const DrawRecord& d : game.DrawsInFrame(game.Frame())) cells += d.sprite == 34 ? 1 : 0;
    EXPECT_EQ(cells, 2 * 2 * 16);
    // Player 1 walks right while player 2 stands at 80: the camera follows
    // only until player 2 is 8 pixels from the view's left edge.
    game.SetKey(kKeyRightPlayer0, true);
    ASSERT_TRUE(game.Step(300)) << game.Error();
    game.SetKey(kKeyRightPlayer0, false);
    const double girlX = game.InstanceNumber(girls[0], "x");
    EXPECT_EQ(girlX, 80);
    double camX = NAN;
    RunOn(game.InstancesOf(object::o_view).at(0), [&] { camX = twl::Call(twl_Script_cam_x).AsReal(); });
    EXPECT_EQ(camX, girlX - 8);
    EXPECT_GT(game.InstanceNumber(boys[0], "x"), 96 + 100) << "player 1 walked";
    EXPECT_LE(game.InstanceNumber(boys[0], "x"), camX + 392) << "and stayed in the view";
}

}  // namespace
}  // namespace stagetest
