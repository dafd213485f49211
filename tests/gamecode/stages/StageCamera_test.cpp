// The stage camera: the follow zone with one and two players, the limits, the
// director's auto mode and the quake (whose offsets come from the game's
// seeded random generator).
#include <cmath>
#include <vector>

#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace StageCamera_test {
namespace {

// One player for one step. The follow rules see the move from (px, py) to (x, y): {258, 120, 255,
// 120} walked 3 to the right, and two equal pairs stand for a player that stood still. These are
// room positions, not positions within the view.
struct Mover {
    double x, y;    // where it stands at the End Step
    double px, py;  // where the camera last followed it
};

// Drives a stage in the spare room by writing its variables, so a whole table of cases can run on
// one loaded game. Run replaces the players and the camera each time, while the limits stay as
// they were last set.
class StageCamera : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        Enter(room::r_spare);
        stage = game.CreateInstance(object::o_stage, 0, 0);
        ASSERT_GE(stage, 0) << game.Error();
        // Limits far apart, so that only the follow rules move the camera.
        Set(stage, "min_x", -100000);
        Set(stage, "max_x", 100000);
        Set(stage, "min_y", -100000);
        Set(stage, "max_y", 100000);
    }
    // Replaces the players by these (player n = index), places the camera
    // and runs one step.
    void Run(double camX, double camY, const std::vector<Mover>& players) {
        // Destroying o_player also takes the o_boy and o_girl of the case before, so none of them
        // is followed in this one.
        RunOn(stage, [] { game::instance_destroy(game::o_player); });
        for (size_t n = 0; n < players.size(); ++n) {
            const int id = game.CreateInstance(n == 0 ? object::o_boy : object::o_girl, 0, 0);
            ASSERT_GE(id, 0) << game.Error();
            Set(id, "n", static_cast<double>(n));
            // Written after the creation at (0, 0), so the case's position replaces whatever the
            // instance started with.
            Set(id, "x", players[n].x);
            Set(id, "y", players[n].y);
            // The stage keeps px and py itself, indexed by the player's n. Writing them here plays
            // the part of the step before; otherwise the move would be measured from where the
            // last case's players ended.
            SetElement(stage, game::px, static_cast<int>(n), players[n].px);
            SetElement(stage, game::py, static_cast<int>(n), players[n].py);
        }
        // The last case left the camera wherever its move ended, so it is placed anew. The single
        // step then applies the follow rules and the limits once.
        SetCam(camX, camY);
        Steps(1);
    }
    int stage = -1;
};

// The start of one step and the camera position wanted after it. The coordinates are whole
// numbers, so the test can compare them exactly.
struct FollowCase {
    const char* what;
    double camX, camY;
    std::vector<Mover> players;
    double wantX, wantY;
};

// A player past the zone's edge, and moving further out, drags the camera by its whole move and
// not by the overshoot: from 255 to 258 gives 3. Standing beyond the edge gives 0. A px of -1 gets
// no special treatment, so a player placed at 300 moves the camera by 300 + 1 = 301.
TEST_F(StageCamera, FollowsPlayersMovingOutsideTheZone) {
    // With two players, the other one bounds the camera. B at 1010 allows at most 1010 - 8 = 1002,
    // so A's move of 3 from 1000 stops there. The bound can even push against the move: with the
    // camera at 100 and B at 310, the view of height 240 must reach 310 + 32, which gives 102
    // although A moved up.
    const FollowCase cases[] = {
        // One player.
        {"moves right past the zone: dragged by the whole move", 0, 0, {{260, 120, 200, 120}}, 60, 0},
        {"stands still far right: no move", 0, 0, {{300, 120, 300, 120}}, 0, 0},
        {"moves right inside the zone", 0, 0, {{250, 120, 240, 120}}, 0, 0},
        {"moves left at 150: not left of 144", 0, 0, {{150, 120, 160, 120}}, 0, 0},
        {"moves left past the zone", 100, 0, {{240, 120, 250, 120}}, 90, 0},
        {"crossing the edge from 255 to 258 moves all 3", 0, 0, {{258, 120, 255, 120}}, 3, 0},
        {"first step of a room: from -1, inside the zone", 0, 0, {{96, 120, -1, -1}}, 0, 0},
        {"first step of a room: placed right of the zone", 0, 0, {{300, 120, -1, 120}}, 301, 0},
        {"moves down past the zone", 0, 0, {{200, 160, 200, 150}}, 0, 10},
        {"moves up past the zone", 0, 100, {{200, 200, 200, 210}}, 0, 90},
        {"moves down inside the zone", 0, 0, {{200, 150, 200, 140}}, 0, 0},
        // Two players, horizontally (A is player 0, first in order).
        {"A moves, B stands: held 8 short of B", 1000, 0, {{1260, 120, 1257, 120}, {1010, 120, 1010, 120}}, 1002, 0},
        {"B moves, A stands: the same with the roles swapped", 1000, 0,
         {{1010, 120, 1010, 120}, {1260, 120, 1257, 120}}, 1002, 0},
        {"A moves, B far enough behind: the whole move", 1000, 0, {{1260, 120, 1257, 120}, {1100, 120, 1100, 120}},
         1003, 0},
        {"both right past the zone: the larger move", 1000, 0, {{1300, 120, 1298, 120}, {1270, 120, 1265, 120}}, 1005,
         0},
        {"both right, only A past: held by B", 1000, 0, {{1300, 120, 1296, 120}, {1010, 120, 1009, 120}}, 1002, 0},
        {"both right, only B past", 1000, 0, {{1200, 120, 1199, 120}, {1300, 120, 1296, 120}}, 1004, 0},
        {"both right, neither past", 1000, 0, {{1200, 120, 1199, 120}, {1250, 120, 1246, 120}}, 1000, 0},
        {"both left past the zone: the larger move", 1000, 0, {{1100, 120, 1102, 120}, {1050, 120, 1055, 120}}, 995, 0},
        {"both left, only A past: held by B", 1000, 0, {{1100, 120, 1106, 120}, {1395, 120, 1396, 120}}, 1003, 0},
        {"both left, only B past", 1000, 0, {{1300, 120, 1301, 120}, {1100, 120, 1105, 120}}, 995, 0},
        {"apart: A right past the zone, B left behind it", 1000, 0,
         {{1300, 120, 1296, 120}, {1005, 120, 1008, 120}}, 994, 0},
        {"apart, B first in the order moving right", 1000, 0, {{1005, 120, 1008, 120}, {1300, 120, 1296, 120}}, 994,
         0},
        {"both still", 1000, 0, {{1300, 120, 1300, 120}, {1005, 120, 1005, 120}}, 1000, 0},
        // Two players, vertically: 4 below the top, 32 above the bottom.
        {"A moves down, B stands high", 0, 100, {{200, 300, 200, 294}, {210, 105, 210, 105}}, 0, 101},
        {"A moves up, B stands low", 0, 100, {{200, 190, 200, 195}, {210, 310, 210, 310}}, 0, 102},
        {"both down past the zone: the larger move", 0, 100, {{200, 300, 200, 296}, {210, 280, 210, 274}}, 0, 106},
    };
    for (const FollowCase& c : cases) {
        SCOPED_TRACE(c.what);
        Run(c.camX, c.camY, c.players);
        EXPECT_EQ(CamX(), c.wantX);
        EXPECT_EQ(CamY(), c.wantY);
        // Every player followed is where the camera now measures from.
        for (size_t n = 0; n < c.players.size(); ++n) {
            // Checked also where the camera stays put. A position left behind here would make the
            // next step count the same move again.
            EXPECT_EQ(Element(stage, game::px, static_cast<int>(n)), c.players[n].x) << n;
            EXPECT_EQ(Element(stage, game::py, static_cast<int>(n)), c.players[n].y) << n;
        }
    }
}

// The limits bound the camera position, which is the view's top left corner, and not the players.
struct LimitCase {
    const char* what;
    double minX, maxX, minY, maxY;
    double camX, camY;
    double wantX, wantY;
};

// When the limits cross, the upper one wins: 400 is first raised to min_x 500 and then cut to
// max_x 300. With equal limits the camera has a single place, whatever its start.
TEST_F(StageCamera, StaysWithinTheLimits) {
    const LimitCase cases[] = {
        {"inside", 0, 3696, 0, 16, 100, 8, 100, 8},
        {"left of min_x", 50, 3696, 0, 16, 10, 8, 50, 8},
        {"right of max_x", 0, 300, 0, 16, 310, 8, 300, 8},
        {"above min_y and below max_y", 0, 300, 4, 6, 0, 20, 0, 6},
        {"min_x above max_x: max_x", 500, 300, 0, 0, 400, 0, 300, 0},
        {"pinned: min_x = max_x", 3696, 3696, 8, 8, 3000, 0, 3696, 8},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // All four are written in every case, over the far limits from SetUp and those of the case
        // before.
        Set(stage, "min_x", c.minX);
        Set(stage, "max_x", c.maxX);
        Set(stage, "min_y", c.minY);
        Set(stage, "max_y", c.maxY);
        // With no players there is nothing to follow, so the camera moves only if a limit moves
        // it.
        Run(c.camX, c.camY, {});
        EXPECT_EQ(CamX(), c.wantX);
        EXPECT_EQ(CamY(), c.wantY);
    }
}

// With auto set, the camera moves here only because min_x pushes it. The player is 290 from the
// view's left edge after a move of 90, which would drag the camera without auto.
TEST_F(StageCamera, AutoLeavesThePlayersAloneAndTheDirectorScrolls) {
    Set(stage, "auto", 1);
    Set(stage, "min_x", 100);
    Set(stage, "max_x", 5000);
    Run(100, 0, {{390, 120, 300, 120}});
    EXPECT_EQ(CamX(), 100);
    EXPECT_EQ(Element(stage, game::px, 0), 300);  // not written
    for (int k = 1; k <= 5; ++k) {
        // The camera rests on min_x, so raising the limit by 1 carries it along by 1 each step,
        // from 101 up to 105. max_x stays far out of reach.
        Set(stage, "min_x", 100 + k);
        Steps(1);
        EXPECT_EQ(CamX(), 100 + k) << k;
    }
}

// The offsets of a 10-step quake around (500, 50) and the camera after it.
struct QuakeRun {
    std::vector<double> qx, qy;
    // NAN equals nothing, so an end position that was never read cannot pass a comparison.
    double endX = NAN, endY = NAN;
    bool ok = false;
};

// Loads a game of its own, because the seed has to be given on entering the room and
// StageTest::Enter passes none. Every early return leaves ok false, so callers must check ok
// before they use the offsets.
QuakeRun RunQuake(uint32_t seed, double camX, double camY, double minX) {
    QuakeRun out;
    ResetStandIns();
    GameHarness game;
    if (!game.Load(TW_GAME_DATA, StageLinkage) || !game.EnterRoomWithControllers(room::r_spare, seed)) {
        ADD_FAILURE() << game.Error();
        return out;
    }
    const int stage = game.CreateInstance(object::o_stage, 0, 0);
    if (stage < 0) return out;
    game.SetVariable(stage, "min_x", minX);
    game.SetVariable(stage, "max_x", 100000);
    game.SetVariable(stage, "min_y", -100000);
    game.SetVariable(stage, "max_y", 100000);
    const int view = game.InstancesOf(object::o_view).at(0);
    // The camera scripts need an instance as self, and the view serves for that.
    auto cam = [&](double* x, double* y) {
        RunOn(view, [&] {
            *x = twl::Call(twl_Script_cam_x).AsReal();
            *y = twl::Call(twl_Script_cam_y).AsReal();
        });
    };
    RunOn(view, [&] { twl::Call(twl_Script_cam_set_pos, camX, camY); });
    // set_quake is a method held by the stage, so it is looked up and called with the stage as
    // self.
    RunOn(stage, [] { twl::me[game::set_quake](10); });
    for (int k = 1; k <= 10; ++k) {
        if (!game.Step(1)) {
            ADD_FAILURE() << game.Error();
            return out;
        }
        double x = NAN, y = NAN;
        cam(&x, &y);
        // Steps 1 to 9 shake and the tenth ends the quake, so qx and qy collect nine offsets each.
        if (k < 10) {
            EXPECT_EQ(game.InstanceNumber(stage, "quake"), 1) << k;
            // The shake is the offset of this step around the rest position.
            EXPECT_EQ(game.InstanceNumber(stage, "vx"), camX) << k;
            EXPECT_EQ(game.InstanceNumber(stage, "vy"), camY) << k;
            // Kept for the caller, which checks their range and compares whole runs with each
            // other.
            out.qx.push_back(game.InstanceNumber(stage, "qx"));
            out.qy.push_back(game.InstanceNumber(stage, "qy"));
            // The view keeps its position in single precision.
            EXPECT_FLOAT_EQ(x, std::max(camX + out.qx.back(), minX + out.qx.back())) << k;
            EXPECT_FLOAT_EQ(y, camY + out.qy.back()) << k;
        } else {
            EXPECT_EQ(game.InstanceNumber(stage, "quake"), 0);
            EXPECT_EQ(game.InstanceNumber(stage, "qx"), 0);
            out.endX = x;
            out.endY = y;
        }
    }
    out.ok = true;
    return out;
}

TEST(StageQuake, ShakesWithinTwoPixelsFromTheSeededGeneratorThenRests) {
    const QuakeRun a = RunQuake(GameHarness::kDefaultSeed, 500, 50, -100000);
    ASSERT_TRUE(a.ok);
    // One offset for each shaking step; the tenth step is the rest.
    ASSERT_EQ(a.qx.size(), 9u);
    bool varied = false;
    for (size_t k = 0; k < a.qx.size(); ++k) {
        EXPECT_GE(a.qx[k], -2) << k;
        EXPECT_LT(a.qx[k], 2) << k;
        EXPECT_GE(a.qy[k], -2) << k;
        EXPECT_LT(a.qy[k], 2) << k;
        // One value that differs from the first is enough to rule out a constant offset.
        if (a.qx[k] != a.qx[0]) varied = true;
    }
    EXPECT_TRUE(varied) << "every step draws a fresh offset";
    // Alarm 11 puts the camera back at the rest position.
    EXPECT_EQ(a.endX, 500);
    EXPECT_EQ(a.endY, 50);
    // The same seed shakes the same way; another seed another way.
    const QuakeRun b = RunQuake(GameHarness::kDefaultSeed, 500, 50, -100000);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(a.qx, b.qx);
    EXPECT_EQ(a.qy, b.qy);
    const QuakeRun c = RunQuake(GameHarness::kDefaultSeed + 1, 500, 50, -100000);
    ASSERT_TRUE(c.ok);
    EXPECT_NE(a.qx, c.qx);
}

// If the left limit stayed at 0, an offset of -1.5 would be clamped back to 0. RunQuake therefore
// expects the larger of camX + qx and minX + qx, which is -1.5 here.
TEST(StageQuake, ShakesAtTheRoomsLeftEdgeToo) {
    // min_x 0 moves with the offset, so the view still goes left of 0.
    const QuakeRun a = RunQuake(GameHarness::kDefaultSeed, 0, 0, 0);
    ASSERT_TRUE(a.ok);
    bool left = false;
    // Without a leftward offset the limit would never come into play and the run would prove
    // nothing about the edge.
    for (double q : a.qx) left = left || q < 0;
    ASSERT_TRUE(left) << "the seeded offsets include a leftward one";
    EXPECT_EQ(a.endX, 0);
}

}  // namespace
}  // namespace StageCamera_test
}  // namespace stagetest
