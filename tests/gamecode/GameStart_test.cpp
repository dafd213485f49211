// The game itself on the harness: its own data file and compiled code (as
// far as it is written; a function not written yet runs nothing) start, enter
// the title room with the start-up room's controllers, and run.
#include <gtest/gtest.h>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameHarness.h"

namespace GameStart_test {
namespace {

namespace object = zandorin::object;
namespace room = zandorin::room;

TEST(GameStart, TheTitleRoomRunsAfterTheStartUpRoom) {
    ASSERT_EQ(GameLinkage_Problem(), nullptr) << GameLinkage_Problem();
    GameHarness game;
    ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error();
    ASSERT_TRUE(game.EnterRoomWithControllers(room::r_title)) << game.Error();
    EXPECT_EQ(game.Room(), room::r_title);
    EXPECT_EQ(game.InstancesOf(object::o_title).size(), 1u);
    // The start-up room's own logo did not come along.
    EXPECT_TRUE(game.InstancesOf(object::o_logo).empty());
    ASSERT_TRUE(game.Step(30)) << game.Error();
    EXPECT_EQ(game.Frame(), 30);
    // Every frame of a room at 60 steps a second is 16666 us of game time.
    EXPECT_EQ(game.DeltaTime(), 16666);
}

}
}  // namespace GameStart_test  // namespace
