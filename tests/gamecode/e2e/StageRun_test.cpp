// Rooms 9 to 22 played by keys on the game's own code, one room at a time,
// with one and with two players: each room is entered as the stage card
// enters it, every player follows the room's route by scripted keys, and the
// room must change to the next one on the exact frame its director's closing
// fixes (the exit's 30-step pause, a boss room's 150 and 300 steps, then the
// fade's 41st step), with no script error on the way. Room 21 is also played
// in a two-player game with player 1 down: the flight must still start.
//
// The routes and the phases are the whole game's run's (e2e/GameRun.h). The
// bosses fall to the players' own attacks; no hit is injected.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gamecode/e2e/GameRun.h"

namespace StageRun_test {
namespace {

using namespace gamerun;

struct Mode {
    int two;
    bool secondDown;  // a two-player game with player 1 down
};

void PrintTo(const Mode& m, std::ostream* os) { *os << (m.two ? "two players" : "one player") << (m.secondDown ? ", one down" : ""); }

// The stage rooms after the first stage.
std::vector<RoomCase> LaterRooms() {
    std::vector<RoomCase> out;
    for (const RoomCase& c : Rooms())
        if (!c.route.empty()) out.push_back(c);
    return out;
}

class StageRun : public ::testing::TestWithParam<std::tuple<RoomCase, Mode>> {
protected:
    void SetUp() override { ASSERT_TRUE(game.Load(TW_GAME_DATA, Linkage)) << game.Error(); }

    // Enters the room as the stage card does, with one or two players.
    void Enter(int r, const Mode& mode) {
        ASSERT_TRUE(game.EnterRoomWithControllers(r)) << game.Error();
        ASSERT_TRUE(game.SetGlobal("two", mode.two));
        ASSERT_TRUE(GameCode_RunOn(game.InstancesOf(object::o_view).at(0), [&] {
            for (int n = 0; n < 2; ++n) {
                twl::global[game::hp][n] = (n == 1 && mode.secondDown) ? 0 : 16;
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
    RouteDriver& run = rooms.run;
};

TEST_P(StageRun, EntryToRoomChangeByKeys) {
    const auto& [c, mode] = GetParam();
    Enter(c.room, mode);
    if (HasFatalFailure()) return;
    ASSERT_EQ(run.Players().size(), static_cast<size_t>(1 + (mode.two && !mode.secondDown)));
    const RoomReport r = rooms.Play(c);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(game.Room(), c.next) << "director step " << run.DirectorStep() << ", players" << rooms.Where()
                                   << ", legs " << run.LegOf(0) << "/" << run.LegOf(1);
    EXPECT_EQ(PhaseProblems(c, r), "");
    EXPECT_FALSE(game.Failed());
    // After the final boss: the ending shows the continues used, and start
    // pressed twice returns to the title.
    if (c.next == room::r_end) {
        ASSERT_TRUE(game.Step(1)) << game.Error();
        ASSERT_EQ(game.InstancesOf(object::o_end).size(), 1u);
        bool retries = false;
        for (const TextRecord& t : game.TextsInFrame(game.Frame())) retries |= t.text == "重试次数 0";
        EXPECT_TRUE(retries);
        game.ReleaseAllKeys();
        for (int press = 0; press < 2; ++press) {
            game.SetKey(13, true);
            ASSERT_TRUE(game.Step(1)) << game.Error();
            game.SetKey(13, false);
            ASSERT_TRUE(game.Step(1)) << game.Error();
        }
        EXPECT_EQ(game.Room(), room::r_title);
    }
}

INSTANTIATE_TEST_SUITE_P(Rooms, StageRun,
                         ::testing::Combine(::testing::ValuesIn(LaterRooms()),
                                            ::testing::Values(Mode{0, false}, Mode{1, false})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param).two ? "_two" : "_one");
                         });

// Room 14's fireballs, placed by the room and set going by its creation code,
// circle their centres 32 px away for 600 frames with both players in the
// room, off screen as well, with no script error.
TEST_F(StageRun, Room14FireballsCircleWithBothPlayers) {
    Enter(room::r_stage3b, Mode{1, false});
    if (HasFatalFailure()) return;
    const std::vector<int> balls = game.InstancesOf(object::o_blt_e11);
    ASSERT_EQ(balls.size(), 45u);  // as the room places them
    std::vector<double> x0;
    for (int b : balls) x0.push_back(run.Num(b, "x"));
    for (int k = 0; k < 600; ++k) ASSERT_TRUE(game.Step(1)) << game.Error();
    ASSERT_EQ(game.InstancesOf(object::o_blt_e11), balls);
    size_t moved = 0;
    for (size_t i = 0; i < balls.size(); ++i) {
        const int b = balls[i];
        EXPECT_NEAR(std::hypot(run.Num(b, "x") - run.Num(b, "ox"), run.Num(b, "y") - run.Num(b, "oy")), 32, 1e-2);
        if (std::abs(run.Num(b, "x") - x0[i]) > 1) ++moved;
    }
    EXPECT_GT(moved, balls.size() / 2);
}

// A two-player game with player 1 down: player 0 alone catches the one orb
// and the flight starts, and the room still ends in room 22.
INSTANTIATE_TEST_SUITE_P(OneDown, StageRun,
                         ::testing::Combine(::testing::Values(*RoomOf(room::r_stage6a)), ::testing::Values(Mode{1, true})),
                         [](const auto&) { return std::string("room21_two_one_down"); });

}
}  // namespace StageRun_test  // namespace
