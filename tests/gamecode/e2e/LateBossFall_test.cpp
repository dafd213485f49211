// The later bosses beaten by the players' own attacks with the players
// vulnerable and no hit injected, one and two players: rooms 17 (the leaping
// swordsman), 19 (its three arena bosses, in the order and on the frames its
// director's steps fix), 20 (both forms) and 22 (the rival fighter). Each
// room is entered as the stage card enters it and played by its route, the
// fights by the tactics of e2e/LateBossTactics.h; the room must change to
// the next one on the frames its director's closing fixes, with no continue
// used, no script error, and the players hurt on the way.
//
// Disabled: the scripted player does not win these fights yet. Within the
// rooms' frame budget it takes room 22's rival from 112 to some 11 hit
// points (one player) without a continue, and with two from 144 to 0 some
// 500 steps too late for the room to change in time; room 20's second form and room 17's swordsman still cost continues.
// CTest does not run them (tests/gamecode/CMakeLists.txt); run them by hand
// with tests_gamecode_stages --gtest_also_run_disabled_tests
// --gtest_filter='*LateBossFall*' while working on the tactics
// (LATEBOSS_TRACE=1 shows the fight).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamecode/e2e/LateBossTactics.h"

namespace LateBossFall_test {
namespace {

using namespace gamerun;

class LateBossFall : public ::testing::TestWithParam<std::tuple<int, int>> {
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
    GameHarness game;
    RoomPlayer rooms{game};
};

TEST_P(LateBossFall, DISABLED_ThePlayersOwnAttacksWhileVulnerable) {
    const auto& [r, two] = GetParam();
    const RoomCase& c = *RoomOf(r);
    Enter(c.room, two);
    if (HasFatalFailure()) return;
    rooms.run.shielded = false;
    latebosses::Tactics tactics(rooms.run);
    rooms.run.routeTactic = [&](int id, int n, const Move& m) { return tactics.Play(id, n, m); };
    const RoomReport rep = rooms.Play(c);
    ASSERT_TRUE(rep.error.empty()) << rep.error;
    ASSERT_EQ(game.Room(), c.next) << "players" << rooms.Where() << ", continues " << rep.continues;
    EXPECT_EQ(rep.continues, 0);
    EXPECT_EQ(PhaseProblems(c, rep), "");
    EXPECT_FALSE(game.Failed());
    EXPECT_GT(rep.hurt, 0) << "the players were hurt: the fight was a real one";
}

INSTANTIATE_TEST_SUITE_P(Rooms, LateBossFall,
                         ::testing::Combine(::testing::Values(room::r_stage4b, room::r_stage5b, room::r_stage5c,
                                                              room::r_stage6b),
                                            ::testing::Values(0, 1)),
                         [](const auto& info) {
                             return std::string(RoomOf(std::get<0>(info.param))->name) +
                                    (std::get<1>(info.param) ? "_two" : "_one");
                         });

}  // namespace
}  // namespace LateBossFall_test
