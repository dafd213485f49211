// Holding right never carries a player out of the view. In every stage room
// built so far, with one and with two players, every player holds right for
// 600 frames on the game's own code; on each of them every player's x stays
// 8 pixels inside the view's sides (unless the director has set auto), its
// body (the collision box) inside the view and its x inside the room. Room 5
// runs a second time from just before the arena, so that the camera's slide
// and the boss fight fall inside the 600 frames. (Room 15 is not among them
// yet: its director makes bosses whose code is still to come.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "gamecode/e2e/Stage0Driver.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"
#include "library/Library.h"

namespace ArenaEdge_test {
namespace {

using namespace stage0run;

struct Case {
    const char* name;
    int room;
    int director;
    bool arena;  // room 5 from just before the arena trigger
};

const Case kCases[] = {
    {"room5", room::r_stage0a, object::o_stage0a, false},
    {"room5_arena", room::r_stage0a, object::o_stage0a, true},
    {"room6", room::r_stage0b, object::o_stage0b, false},
    {"room7", room::r_stage0c, object::o_stage0c, false},
    {"room8", room::r_stage0d, object::o_stage0d, false},
    {"room11", room::r_stage1c, object::o_stage1c, false},
};

// Runs game code on the room's first instance; its result as a number.
double OnView(const std::function<twl::Value()>& body) {
    CInstance* any = Room_GetCurrent()->active.head;
    TwlFrame frame("test", any);
    twl::Code code(frame, any, any);
    return body().AsReal();
}

class ArenaEdge : public ::testing::TestWithParam<std::tuple<Case, int>> {
protected:
    void SetUp() override { ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error(); }
    GameHarness game;
    Driver run{game};
};

TEST_P(ArenaEdge, HoldingRightKeepsEveryPlayerInTheView) {
    const auto c = std::get<0>(GetParam());
    const bool two = std::get<1>(GetParam());
    ASSERT_TRUE(game.EnterRoomWithControllers(c.room)) << game.Error();
    if (two) {
        // A two-player game: the room entered again with both players alive.
        ASSERT_TRUE(game.SetGlobal("two", 1));
        ASSERT_TRUE(GameCode_RunOn(game.InstancesOf(object::o_view).at(0), [&] {
            twl::global[game::hp][1] = 16;
            twl::global[game::bp][1] = 0;
            game::room_goto(c.room);
        }));
        ASSERT_TRUE(game.Step(1)) << game.Error();
        ASSERT_EQ(game.Room(), c.room);
    }
    ASSERT_EQ(run.Players().size(), static_cast<size_t>(1 + two));
    const int director = run.First(c.director);
    ASSERT_GE(director, 0);
    const double roomWidth = OnView([] { return twl::Value(twl::me[game::room_width]); });
    if (c.arena) {
        // The view at its last stop before the arena, the players just short
        // of the trigger (x 3832).
        OnView([] {
            twl::Call(twl_Script_cam_set_pos, 3496, 0);
            return twl::Value(0);
        });
        double x = 3800;
        for (int id : run.Players()) {
            ASSERT_TRUE(game.SetVariable(id, "x", x));
            x -= 16;
        }
    }
    // Keys go down after the room's first frame, as a player's would.
    ASSERT_TRUE(game.Step(1)) << game.Error();
    for (int n = 0; n <= two; ++n) game.SetKey(kKeys[n].right, true);

    double furthest = 0;
    double bossFightFrom = -1;
    for (int f = 0; f < 600; ++f) {
        // Untouchable, so that every player lives through the 600 frames.
        for (int id : run.Players()) ASSERT_TRUE(game.SetVariable(id, "miss_time", 1e9));
        ASSERT_TRUE(game.Step(1)) << game.Error();
        ASSERT_EQ(game.Room(), c.room) << "frame " << f;
        const double camX = OnView([] { return twl::Call(twl_Script_cam_x); });
        const bool autoSet = run.Num(director, "auto") != 0;
        for (int id : run.Players()) {
            SCOPED_TRACE(testing::Message() << "frame " << f << ", player n " << run.Num(id, "n"));
            const double x = run.Num(id, "x");
            furthest = std::max(furthest, x);
            if (!autoSet) {
                EXPECT_GE(x, camX + 8);
                EXPECT_LE(x, camX + 400 - 8);
            }
            EXPECT_GE(run.Num(id, "bbox_left"), camX);
            EXPECT_LE(run.Num(id, "bbox_right"), camX + 400);
            EXPECT_GE(x, 0);
            EXPECT_LE(x, roomWidth);
            if (::testing::Test::HasFailure()) return;
        }
        if (c.arena && bossFightFrom < 0 && run.Num(director, "step") == 2) bossFightFrom = f;
    }
    for (int n = 0; n <= two; ++n) game.SetKey(kKeys[n].right, false);
    EXPECT_GT(furthest, c.arena ? 3832 : 150) << "the players walked";
    if (c.arena) {
        // The fight began with enough frames left to walk to the arena's edge.
        ASSERT_GE(bossFightFrom, 0);
        EXPECT_LT(bossFightFrom, 300);
        EXPECT_EQ(furthest, 3696 + 400 - 8);
    }
}

INSTANTIATE_TEST_SUITE_P(Rooms, ArenaEdge, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(0, 1)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_two" : "_one");
                         });

}
}  // namespace ArenaEdge_test  // namespace
