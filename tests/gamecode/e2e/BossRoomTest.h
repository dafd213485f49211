// The fixture of the boss-fight scenarios (BossFall_test, LateBossFall_test):
// the game loaded, a room entered as the stage card enters it (full health,
// an empty skill gauge) with one or two players, and the fight played by the
// room's route with the players vulnerable and nothing injected. The room
// must change to the next one on the frames its director's closing fixes,
// with no continue used, no script error, and the players hurt on the way
// (a real fight).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "gamecode/e2e/GameRun.h"

namespace gamerun {

// The parameter: a room and whether two play.
class BossRoomTest : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    void SetUp() override { ASSERT_TRUE(game.Load(TW_GAME_DATA, Linkage)) << game.Error(); }
    void Enter(int r, int two) {
        ASSERT_TRUE(game.EnterRoomWithControllers(r)) << game.Error();
        ASSERT_TRUE(game.SetGlobal("two", two));
        ASSERT_TRUE(GameCode_RunOn(game.InstancesOf(object::o_view).at(0), [&] {
            for (int n = 0; n < 2; ++n) {
                twl::global[game::hp][n] = 16;
                twl::global[game::bp][n] = 0;
            }
            twl::global[game::born_step] = 0;
            game::room_goto(r);
        }));
        ASSERT_TRUE(game.Step(1)) << game.Error();
        ASSERT_EQ(game.Room(), r);
    }
    // Enters c's room and plays it vulnerable, checking that the boss falls.
    void FightVulnerable(const RoomCase& c, int two) {
        Enter(c.room, two);
        if (HasFatalFailure()) return;
        rooms.run.shielded = false;
        const RoomReport rep = rooms.Play(c);
        ASSERT_TRUE(rep.error.empty()) << rep.error;
        ASSERT_EQ(game.Room(), c.next) << "players" << rooms.Where() << ", continues " << rep.continues;
        EXPECT_EQ(rep.continues, 0);
        EXPECT_EQ(PhaseProblems(c, rep), "");
        EXPECT_FALSE(game.Failed());
        EXPECT_GT(rep.hurt, 0) << "the players were hurt: the fight was a real one";
    }
    GameHarness game;
    RoomPlayer rooms{game};
};

// A case's name: the room's and "_one" or "_two".
inline std::string BossRoomName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
    return std::string(RoomOf(std::get<0>(info.param))->name) + (std::get<1>(info.param) ? "_two" : "_one");
}

}  // namespace gamerun
