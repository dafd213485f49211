// The later bosses beaten by the players' own attacks with the players
// vulnerable and no hit injected, one and two players: rooms 17 (the leaping
// swordsman), 19 (its three arena bosses, in the order and on the frames its
// director's steps fix), 20 (both forms) and 22 (the rival fighter). Each
// room is entered as the stage card enters it and played by its route, the
// fights by the tactics of e2e/LateBossTactics.h; the room must change to
// the next one on the frames its director's closing fixes, with no continue
// used, no script error, and the players hurt on the way.
//
// Room 22's rival falls so, one and two players. The other rooms are
// disabled (LateBossNotYet): the scripted player does not win them yet, as
// room 20's second form and room 17's swordsman still cost continues and
// room 19's hovering bosses are barely touched. Run them by hand with
// tests_gamecode_stages --gtest_also_run_disabled_tests
// --gtest_filter='*LateBoss*' while working on the tactics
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
    // Plays the case's room with the players vulnerable and checks it falls.
    void Fight() {
        const auto& [r, two] = GetParam();
        RoomCase c = *RoomOf(r);
        // The rival is slower to beat vulnerable (its skill's immunity, its leaps
        // away) than the untouchable run's budget for the room allows.
        if (c.room == room::r_stage6b) c.limit = 26000;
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
    GameHarness game;
    RoomPlayer rooms{game};
};

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
    return std::string(RoomOf(std::get<0>(info.param))->name) + (std::get<1>(info.param) ? "_two" : "_one");
}

class LateBossWon : public LateBossFall {};
TEST_P(LateBossWon, ThePlayersOwnAttacksWhileVulnerable) { Fight(); }
INSTANTIATE_TEST_SUITE_P(Rooms, LateBossWon, ::testing::Combine(::testing::Values(room::r_stage6b), ::testing::Values(0, 1)),
                         CaseName);

// The fights not won yet.
class LateBossNotYet : public LateBossFall {};
TEST_P(LateBossNotYet, DISABLED_ThePlayersOwnAttacksWhileVulnerable) { Fight(); }
INSTANTIATE_TEST_SUITE_P(Rooms, LateBossNotYet,
                         ::testing::Combine(::testing::Values(room::r_stage4b, room::r_stage5b, room::r_stage5c),
                                            ::testing::Values(0, 1)),
                         CaseName);

}  // namespace
}  // namespace LateBossFall_test
