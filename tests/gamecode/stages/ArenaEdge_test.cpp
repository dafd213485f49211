// Holding right never carries a player out of the view. In the first
// stage's rooms and room 11, with one and with two players, every player
// holds right for 600 frames on the game's own code; on each of them every
// player's x stays 8 pixels inside the view's sides (unless the director has
// set auto), its body (the collision box) inside the view and its x inside
// the room.
//
// Every arena of every stage (the boss rooms, room 5's and room 19's three
// gated ones), with one and with two players: each player holds right until
// it stops, then left until it stops, through the boss fight. On every frame
// the checks above hold and no player's body reaches into a wall or an arena
// gate; where a player stops, it is at the view's margin or against a wall,
// and in room 19 against the arena's gates.
#include <gtest/gtest.h>

#include <cmath>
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
};

const Case kCases[] = {
    {"room5", room::r_stage0a, object::o_stage0a},
    {"room6", room::r_stage0b, object::o_stage0b},
    {"room7", room::r_stage0c, object::o_stage0c},
    {"room8", room::r_stage0d, object::o_stage0d},
    {"room11", room::r_stage1c, object::o_stage1c},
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
    // Keys go down after the room's first frame, as a player's would.
    ASSERT_TRUE(game.Step(1)) << game.Error();
    for (int n = 0; n <= two; ++n) game.SetKey(kKeys[n].right, true);

    double furthest = 0;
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
    }
    for (int n = 0; n <= two; ++n) game.SetKey(kKeys[n].right, false);
    EXPECT_GT(furthest, 150) << "the players walked";
}

INSTANTIATE_TEST_SUITE_P(Rooms, ArenaEdge, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(0, 1)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_two" : "_one");
                         });


// ---- the arenas ----

struct Arena {
    const char* name;
    int room;
    int director;
    int bornStep;    // the checkpoint the room is entered at
    int fight;       // the director's step while the boss is fought
    int rightHold;   // frames right is held, then
    int leftHold;    // frames left is held
    bool gated;      // room 19: the players stop at the arena's gates
};

void PrintTo(const Arena& a, std::ostream* os) { *os << a.name; }

// Boss rooms fight from the start, rooms 12, 17 and 22 after a walk or a pan
// from their last checkpoint, room 19's arenas from the checkpoint inside
// each (the gates rise, the fight starts 30 steps on).
const Arena kArenas[] = {
    {"room5", room::r_stage0a, object::o_stage0a, 0, 2, 600, 300, false},
    {"room8", room::r_stage0d, object::o_stage0d, 0, 0, 300, 300, false},
    {"room11", room::r_stage1c, object::o_stage1c, 0, 0, 400, 450, false},
    {"room12", room::r_stage2, object::o_stage2, 2, 6, 500, 300, false},
    {"room15", room::r_stage3c, object::o_stage3c, 0, 0, 300, 300, false},
    {"room17", room::r_stage4b, object::o_stage4b, 1, 3, 300, 300, false},
    {"room19_first", room::r_stage5b, object::o_stage5b, 1, 5, 250, 300, true},
    {"room19_second", room::r_stage5b, object::o_stage5b, 3, 12, 250, 300, true},
    {"room19_third", room::r_stage5b, object::o_stage5b, 5, 19, 250, 300, true},
    {"room20", room::r_stage5c, object::o_stage5c, 0, 0, 300, 300, false},
    {"room22", room::r_stage6b, object::o_stage6b, 1, 4, 700, 300, false},
};

class ArenaBounds : public ::testing::TestWithParam<std::tuple<Arena, int>> {
protected:
    void SetUp() override { ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error(); }

    // The first instance of the object that meets the rectangle, or -1.
    static int Meets(double x1, double y1, double x2, double y2, int obj) {
        return static_cast<int>(OnView([&] {
            const twl::Value hit = game::collision_rectangle(x1, y1, x2, y2, obj, false, true);
            return twl::Value(hit.AsReal() >= 0 ? hit.AsReal() : -1);
        }));
    }
    // Player id's body (columns x - hw .. x + hw - 1, rows y - hh + 1 .. y)
    // moved by dx; -1 for none.
    int BodyMeets(int id, double dx, int obj) const {
        const double x = run.Num(id, "x") + dx, y = run.Num(id, "y");
        const double hw = run.Num(id, "hw"), hh = run.Num(id, "hh");
        return Meets(x - hw, y - hh + 1, x + hw - 1, y, obj);
    }
    // The column just beyond the body on the side dir (1 right, -1 left).
    int BesideMeets(int id, int dir, int obj) const {
        const double x = run.Num(id, "x"), y = run.Num(id, "y");
        const double hw = run.Num(id, "hw"), hh = run.Num(id, "hh");
        const double c = dir > 0 ? x + hw : x - hw - 1;
        return Meets(c, y - hh + 1, c, y, obj);
    }

    GameHarness game;
    Driver run{game};
};

TEST_P(ArenaBounds, PlayersStopAtTheArenasSides) {
    const Arena a = std::get<0>(GetParam());
    const bool two = std::get<1>(GetParam());
    ASSERT_TRUE(game.EnterRoomWithControllers(a.room)) << game.Error();
    // Entered as the stage card or a continue enters it, with every player alive.
    ASSERT_TRUE(game.SetGlobal("two", two));
    ASSERT_TRUE(GameCode_RunOn(game.InstancesOf(object::o_view).at(0), [&] {
        twl::global[game::hp][0] = 16;
        twl::global[game::hp][1] = 16;
        twl::global[game::bp][0] = 0;
        twl::global[game::bp][1] = 0;
        twl::global[game::born_step] = a.bornStep;
        game::room_goto(a.room);
    }));
    ASSERT_TRUE(game.Step(1)) << game.Error();
    ASSERT_EQ(game.Room(), a.room);
    ASSERT_EQ(run.Players().size(), static_cast<size_t>(1 + two));
    const int director = run.First(a.director);
    ASSERT_GE(director, 0);
    if (a.room == room::r_stage0a) {
        // The view at its last stop before the arena, the players just
        // short of the trigger (x 3832).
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
    const double roomWidth = OnView([] { return twl::Value(twl::me[game::room_width]); });

    int64_t fightFrom = -1;
    int gatesSeen = 0;
    // Holds one direction for the frames; false once a check has failed.
    auto hold = [&](int dir, int frames) {
        const int key = dir > 0 ? 0 : 1;
        for (int n = 0; n <= two; ++n) {
            game.SetKey(kKeys[n].right, key == 0);
            game.SetKey(kKeys[n].left, key == 1);
        }
        for (int f = 0; f < frames; ++f) {
            // Untouchable, so that every player lives through the fight.
            for (int id : run.Players()) EXPECT_TRUE(game.SetVariable(id, "miss_time", 1e9));
            if (!game.Step(1)) {
                ADD_FAILURE() << game.Error();
                return false;
            }
            if (game.Room() != a.room) {
                ADD_FAILURE() << "the room changed, frame " << game.Frame();
                return false;
            }
            if (fightFrom < 0 && run.Num(director, "step") == a.fight) fightFrom = game.Frame();
            const std::vector<int> gates = game.InstancesOf(object::o_plat09);
            if (!gates.empty()) ++gatesSeen;
            const double camX = OnView([] { return twl::Call(twl_Script_cam_x); });
            const bool autoSet = run.Num(director, "auto") != 0;
            for (int id : run.Players()) {
                SCOPED_TRACE(testing::Message() << "frame " << game.Frame() << ", player n " << run.Num(id, "n")
                                                << " at " << run.Num(id, "x") << ", " << run.Num(id, "y"));
                const double x = run.Num(id, "x");
                if (!autoSet) {
                    EXPECT_GE(x, camX + 8);
                    EXPECT_LE(x, camX + 400 - 8);
                }
                EXPECT_GE(run.Num(id, "bbox_left"), camX);
                EXPECT_LE(run.Num(id, "bbox_right"), camX + 400);
                EXPECT_GE(x, 0);
                EXPECT_LE(x, roomWidth);
                EXPECT_LT(BodyMeets(id, 0, object::o_solid), 0) << "inside a wall";
                EXPECT_LT(BodyMeets(id, 0, object::o_plat09), 0) << "inside a gate";
                if (::testing::Test::HasFailure()) return false;
            }
        }
        // Stopped: at the view's margin or against a wall (room 19: a gate).
        const double camX = OnView([] { return twl::Call(twl_Script_cam_x); });
        for (int id : run.Players()) {
            SCOPED_TRACE(testing::Message() << (dir > 0 ? "right" : "left") << " held, player n " << run.Num(id, "n")
                                            << " at " << run.Num(id, "x") << ", " << run.Num(id, "y") << " in \""
                                            << game.InstanceText(id, "anim") << "\", view x " << camX
                                            << ", director step " << run.Num(director, "step"));
            const double x = run.Num(id, "x");
            const bool atMargin = x == (dir > 0 ? camX + 400 - 8 : camX + 8);
            if (a.gated) {
                EXPECT_GE(BesideMeets(id, dir, object::o_plat09), 0) << "against the gate";
                EXPECT_GE(BesideMeets(id, dir, object::o_solid), 0) << "which stops it";
                EXPECT_FALSE(atMargin);
            } else {
                EXPECT_TRUE(atMargin || BesideMeets(id, dir, object::o_solid) >= 0) << "not stopped";
            }
        }
        return !::testing::Test::HasFailure();
    };

    // Keys go down after the room's first frame, as a player's would.
    ASSERT_TRUE(game.Step(1)) << game.Error();
    if (!hold(1, a.rightHold)) return;
    ASSERT_GE(fightFrom, 0) << "the fight began while right was held";
    if (!hold(-1, a.leftHold)) return;
    for (int n = 0; n <= two; ++n) game.SetKey(kKeys[n].left, false);
    EXPECT_EQ(run.Num(director, "step"), a.fight) << "the fight goes on";
    if (a.gated) {
        EXPECT_EQ(game.InstancesOf(object::o_plat09).size(), 2u);
        EXPECT_GT(gatesSeen, a.rightHold);
    }
}

INSTANTIATE_TEST_SUITE_P(Arenas, ArenaBounds, ::testing::Combine(::testing::ValuesIn(kArenas), ::testing::Values(0, 1)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_two" : "_one");
                         });

}
}  // namespace ArenaEdge_test  // namespace
