// Room 5 with the game's own code throughout (controllers, players, music):
// the stage brings in two players, draws their HUD and keeps the camera
// between them.
#include "GameLinkage.h"
#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace StageGame_test {
namespace {

constexpr int kKeyRightPlayer0 = 68;  // 'D', player 1's default right

TEST(StageGame, TwoPlayersInRoom5WithTheGamesOwnCode) {
    GameHarness game;
    ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error();
    ASSERT_TRUE(game.EnterRoomWithControllers(room::r_stage0a)) << game.Error();
    // A two-player game: the room anew with global two set. The second
    // character (o_girl) has no code of its own yet, so player 2 enters down
    // (no instance, its gauge up by 8) and is then stood in by a second o_boy.
    ASSERT_TRUE(game.SetGlobal("two", 1));
    RunOn(game.InstancesOf(object::o_view).at(0), [] {
        twl::global[game::hp][1] = 0;
        game::room_goto(game::r_stage0a);
    });
    ASSERT_TRUE(game.Step(1)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_stage0a);
    ASSERT_TRUE(game.InstancesOf(object::o_girl).empty());
    const std::vector<int> boys = game.InstancesOf(object::o_boy);
    ASSERT_EQ(boys.size(), 1u);
    EXPECT_EQ(game.InstanceNumber(boys[0], "x"), 96);
    EXPECT_EQ(game.InstanceNumber(boys[0], "y"), 167);
    EXPECT_EQ(game.InstanceNumber(boys[0], "n"), 0);
    const int second = game.CreateInstance(object::o_boy, 80, 167);
    ASSERT_GE(second, 0) << game.Error();
    ASSERT_TRUE(game.SetVariable(second, "n", 1));
    RunOn(second, [] { twl::global[game::hp][1] = 16; twl::global[game::bp][1] = 0; });
    const int partner = second;
    ASSERT_TRUE(game.Step(60)) << game.Error();
    // Both players' columns: health and skill points, 16 cells each.
    int cells = 0;
    for (const DrawRecord& d : game.DrawsInFrame(game.Frame())) cells += d.sprite == 34 ? 1 : 0;
    EXPECT_EQ(cells, 2 * 2 * 16);
    // Player 1 walks right while player 2 stands at 80: the camera follows
    // only until player 2 is 8 pixels from the view's left edge. (Both are
    // o_boy, which reads player 1's keys only for n 0.)
    game.SetKey(kKeyRightPlayer0, true);
    ASSERT_TRUE(game.Step(300)) << game.Error();
    game.SetKey(kKeyRightPlayer0, false);
    const double partnerX = game.InstanceNumber(partner, "x");
    EXPECT_EQ(partnerX, 80);
    double camX = NAN;
    RunOn(game.InstancesOf(object::o_view).at(0), [&] { camX = twl::Call(twl_Script_cam_x).AsReal(); });
    EXPECT_EQ(camX, partnerX - 8);
    EXPECT_GT(game.InstanceNumber(boys[0], "x"), 96 + 100) << "player 1 walked";
    EXPECT_LE(game.InstanceNumber(boys[0], "x"), camX + 392) << "and stayed in the view";
}

}  // namespace
}  // namespace StageGame_test
}  // namespace stagetest
