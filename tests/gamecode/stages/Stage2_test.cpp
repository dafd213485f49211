// Stage 2's room (room 12) and its director: the three starts by checkpoint
// (a continue restarts the room), the five sections with their inclusive
// position tests and the closing-in of the bottom limit, the pan into the
// arena at 4 pixels a step and the boss made facing left in the step it
// ends; the fight's end by the boss-room template.
#include <string>
#include <tuple>
#include <vector>

#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace Stage2_test {
namespace {

// Height of the room in pixels. With a view 240 high, the lowest camera y is 992 - 240 = 752, the
// value the first start case expects for both vertical limits.
constexpr double kRoomH = 992;

// One row for each checkpoint: the born_step put into the global before the restart, then the
// limits, camera corner, player spot and director step expected after it. bornY is checked on all
// players, bornX on the first one alone.
struct StartCase {
    int bornStep;
    double minX, maxX, minY, maxY;
    double camX, camY;
    double bornX, bornY;
    double step;
};

// The room is entered in the test body and not in a SetUp, because the test goes into it twice
// with born_step changed in between.
class Stage2Start : public StageTest, public testing::WithParamInterface<std::tuple<int, StartCase>> {};

// A continue after the checkpoint restarts the room (back_room) at its spot.
TEST_P(Stage2Start, TheCheckpointPicksTheStart) {
    const auto& [two, c] = GetParam();
    g_setup.two = two;
    // The first entry provides a running room and a back_room to go back to. The checks further
    // down are about the second entry.
    const int first = EnterDirected(room::r_stage2);
    ASSERT_GE(first, 0);
    // born_step has to be in the global before room_goto, since the new director's Create picks
    // its start from it.
    game.SetGlobal("born_step", c.bornStep);
    RunOn(first, [] { game::room_goto(twl::Value(twl::global[game::back_room])); });
    Steps(1);
    ASSERT_EQ(game.Room(), room::r_stage2);
    // The restart brings a new director, so its id is looked up again; first belongs to the run of
    // the room that has ended.
    const int stage = Stage();
    // One step has run: the limits and the start are the Create's.
    EXPECT_EQ(Num(stage, "min_x"), c.minX);
    EXPECT_EQ(Num(stage, "max_x"), c.maxX);
    EXPECT_EQ(Num(stage, "min_y"), c.minY);
    EXPECT_EQ(Num(stage, "max_y"), c.maxY);
    EXPECT_EQ(CamX(), c.camX);
    EXPECT_EQ(CamY(), c.camY);
    EXPECT_EQ(Num(stage, "step"), c.step);
    const std::vector<int> players = Players();
    ASSERT_EQ(players.size(), static_cast<size_t>(two + 1));
    EXPECT_EQ(Num(PlayerN(0), "x"), c.bornX);
    for (int id : players) EXPECT_EQ(Num(id, "y"), c.bornY);
    ASSERT_FALSE(g_music.empty());
    // The list is not cleared between the two entries, so the last record is the one to look at
    // for the restart.
    EXPECT_EQ(g_music.back().value, 16);
}

// Two player counts by three checkpoints give six runs, named like "two_born_step1". A restart at
// born_step 1 begins in step 2 and one at born_step 2 in step 4, the same steps the walked route
// reaches when it stores those values.
INSTANTIATE_TEST_SUITE_P(
    Checkpoints, Stage2Start,
    testing::Combine(testing::Values(0, 1),
                     testing::Values(StartCase{0, 0, 1312, 752, kRoomH - 240, 0, 752, 96, 895, 0},
                                     StartCase{1, 1313, 3072, 256, 256, 1313, 256, 1408, 351, 2},
                                     StartCase{2, 3936, 3984, 0, 0, 3936, 0, 4072, 191, 4})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) ? "two_" : "one_") + "born_step" +
               std::to_string(std::get<1>(info.param).bornStep);
    });

class Stage2 : public StageTest, public testing::WithParamInterface<int> {
protected:
    // The player choice is set before the room is entered, because the players are made on entry.
    // A failed assertion here keeps the test body from running.
    void SetUp() override {
        StageTest::SetUp();
        g_setup.two = GetParam();
        stage = EnterDirected(room::r_stage2);
        ASSERT_GE(stage, 0);
    }
    void PlayersTo(double x, double y) {
        const std::vector<int> ids = Players();
        for (size_t i = 0; i < ids.size(); ++i) {
            Set(ids[i], "x", x);
            Set(ids[i], "y", y);
        }
    }
    // Places the last player at v on the axis (the others well through) and
    // runs a step.
    void LastAt(const char* axis, double v, double through) {
        const std::vector<int> ids = Players();
        for (int id : ids) Set(id, axis, through);
        // This must follow the loop. With one player, the last is also the first, so v replaces
        // the through value; with two, the other stays well past the line and the result hangs on
        // this one.
        Set(ids.back(), axis, v);
        Steps(1);
    }
    int stage = -1;
};

TEST_P(Stage2, TheBottomRunEndsAt1312AndTheClimbCountsY351AsThrough) {
    EXPECT_EQ(Num(stage, "max_x"), 1312);
    PlayersTo(1700, 895);
    Steps(1);
    ASSERT_EQ(CamX(), 1312);
    // The view arrives at 1312 in the step before; the director's move to step 1 is checked one
    // step later.
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 1);
    EXPECT_EQ(Num(stage, "min_x"), 1312);
    EXPECT_EQ(Num(stage, "min_y"), 256);
    // Half a pixel short fails and 351 itself passes, which pins the test as inclusive. Climbing
    // makes y smaller, so the through value of 300 lies past the line.
    LastAt("y", 351.5, 300);
    EXPECT_EQ(Num(stage, "step"), 1);
    EXPECT_EQ(Global("born_step"), 0);
    // Read before the passing step, because the bottom limit is expected to close at the height
    // the view had then.
    const double cy = CamY();
    LastAt("y", 351, 300);
    EXPECT_EQ(Num(stage, "step"), 2);
    EXPECT_EQ(Num(stage, "max_x"), 3072);
    EXPECT_EQ(Num(stage, "max_y"), cy);
    EXPECT_EQ(Global("born_step"), 1);
}

TEST_P(Stage2, TheUpperRunsCloseTheViewIn4AStepAndTheSecondClimbCountsY143) {
    Set(stage, "step", 2);
    Set(stage, "min_x", 1312);
    Set(stage, "max_x", 3072);
    Set(stage, "min_y", 256);
    Set(stage, "max_y", 300);
    Steps(1);
    EXPECT_EQ(Num(stage, "max_y"), 296);
    // From 296 the limit needs 10 steps of 4 to reach 256. The other 10 show that it stops at
    // min_y.
    Steps(20);
    EXPECT_EQ(Num(stage, "max_y"), 256) << "no further than min_y";
    // Pulling max_x back to min_x puts the view at the section's right end without a run of 1760
    // pixels. Two steps leave time for the view to settle and the director to react.
    Set(stage, "max_x", 1312);
    Steps(2);
    EXPECT_EQ(Num(stage, "step"), 3);
    EXPECT_EQ(Num(stage, "min_y"), 0);
    LastAt("y", 143.5, 100);
    EXPECT_EQ(Num(stage, "step"), 3);
    const double cy = CamY();
    LastAt("y", 143, 100);
    EXPECT_EQ(Num(stage, "step"), 4);
    EXPECT_EQ(Num(stage, "max_x"), 3984);
    EXPECT_EQ(Num(stage, "max_y"), cy);
}

TEST_P(Stage2, TheRightEndStopsEveryoneAndPansIntoTheArenaWhereTheBossComes) {
    Set(stage, "step", 4);
    Set(stage, "min_x", 3072);
    Set(stage, "max_x", 3984);
    Set(stage, "min_y", 0);
    Set(stage, "max_y", 0);
    SetCam(3984, 0);
    LastAt("x", 4351.5, 4400);
    EXPECT_EQ(Num(stage, "step"), 4);
    // Emptied here so that the single record found after the pan must be the boss's track.
    g_music.clear();
    LastAt("x", 4352, 4400);
    // Taken after the step that began the pan, so that step is not part of the 56 counted below.
    const int64_t begun = game.Frame();
    EXPECT_EQ(Num(stage, "step"), 5);
    EXPECT_EQ(Num(stage, "lock"), 1);
    EXPECT_EQ(Num(stage, "min_x"), 3984);
    EXPECT_EQ(Global("born_step"), 2);
    for (int id : Players()) EXPECT_EQ(Num(id, "stopped"), 1);
    // (4208 - 3984) / 4 = 56 steps of pan.
    for (int k = 1; k < 56; ++k) {
        Steps(1);
        ASSERT_EQ(Num(stage, "min_x"), 3984 + 4 * k) << k;
        ASSERT_EQ(Num(stage, "max_x"), 3984 + 4 * k) << k;
        ASSERT_TRUE(game.InstancesOf(object::o_enemy25).empty());
    }
    Steps(1);
    EXPECT_EQ(game.Frame() - begun, 56);
    EXPECT_EQ(Num(stage, "step"), 6);
    EXPECT_EQ(Num(stage, "min_x"), 4208);
    EXPECT_EQ(Num(stage, "max_x"), 4208);
    EXPECT_EQ(Num(stage, "lock"), 0);
    const std::vector<int> bosses = game.InstancesOf(object::o_enemy25);
    ASSERT_EQ(bosses.size(), 1u);
    EXPECT_EQ(Num(stage, "boss"), bosses[0]);
    EXPECT_EQ(Num(bosses[0], "x"), 4480);
    EXPECT_EQ(Num(bosses[0], "y"), 191);
    EXPECT_EQ(Num(bosses[0], "image_xscale"), -1);
    EXPECT_EQ(Num(stage, "boss_hp"), g_bossHp);
    ASSERT_EQ(g_music.size(), 1u);
    EXPECT_EQ(g_music[0].value, 6);
    // The template: the two reports, then the pause before the banner.
    ReportToStage(bosses[0]);
    EXPECT_EQ(Num(stage, "step"), 7);
    EXPECT_EQ(Num(stage, "boss_hp"), 0);
    ReportToStage(bosses[0]);
    EXPECT_EQ(Num(stage, "step"), 8);
}

TEST_P(Stage2, WithNoPlayerEverySectionTestHolds) {
    // No LastAt is needed here: with nobody left to hold the section back, the climb's test passes
    // at once and the director goes from 1 to 2 in a single step.
    Set(stage, "step", 1);
    RunOn(stage, [] { game::instance_destroy(game::o_player); });
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 2);
}

TEST_P(Stage2, TheBackgroundScrollsAtATenthOfTheView) {
    PlayersTo(800, 895);
    Steps(1);
    double bx = NAN, by = NAN;
    RunOn(stage, [&] {
        bx = twl::Value(game::layer_get_x(game::layer_get_id("Background"))).AsReal();
        by = twl::Value(game::layer_get_y(game::layer_get_id("Background"))).AsReal();
    });
    // The layer is moved by 0.9 of the camera, so on screen it slides by the remaining tenth: a
    // camera move of 100 shifts the layer by 90 and the picture by 10.
    EXPECT_NEAR(bx, 0.9 * CamX(), 1e-4);
    EXPECT_NEAR(by, 0.9 * CamY(), 1e-4);
    // With the camera still at 0 the x check would hold for any factor.
    EXPECT_GT(CamX(), 0);
}

INSTANTIATE_TEST_SUITE_P(Players, Stage2, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "two" : "one"; });

}  // namespace
}  // namespace Stage2_test
}  // namespace stagetest
