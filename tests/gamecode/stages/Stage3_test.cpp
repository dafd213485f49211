// Stage 3's two scrolling rooms: room 13 (a run right to camera x 400, the
// climb to y 175, the view pushed up while the players run to x 3184, the
// layer "bg04" at 0.8 of the view) and room 14 (a run right, the drop to y
// 655 with the view pushed down, the checkpoint at camera x 3328 a continue
// restarts from, the exit at x 3712).
#include <algorithm>
#include <string>
#include <vector>

#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace Stage3_test {
namespace {

// Shared by the tests of both rooms, so there is no room entry in a SetUp: a test calls Start with
// its room first, and the other helpers rely on the players and the director id that gives.
class Stage3 : public StageTest, public testing::WithParamInterface<int> {
protected:
    void Start(int room) {
        g_setup.two = GetParam();
        stage = EnterDirected(room);
        ASSERT_GE(stage, 0);
    }
    // Moves the players along one axis and runs no step, so a test chooses how many steps the
    // director gets to react. LastAt below runs one itself.
    void PlayersTo(const char* axis, double v) {
        for (int id : Players()) Set(id, axis, v);
    }
    void LastAt(const char* axis, double v, double through) {
        const std::vector<int> ids = Players();
        for (int id : ids) Set(id, axis, through);
        Set(ids.back(), axis, v);
        Steps(1);
    }
    int stage = -1;
};

TEST_P(Stage3, Room13HoldsTheViewLowAndLeftUntilItReaches400) {
    Start(room::r_stage3a);
    ASSERT_EQ(g_music.size(), 1u);
    EXPECT_EQ(g_music[0].value, 50);
    // Equal limits pin the camera at y 1152 - 240 = 912, so the view cannot rise until the
    // director opens min_y.
    EXPECT_EQ(Num(stage, "min_y"), 1152 - 240);
    EXPECT_EQ(Num(stage, "max_y"), 1152 - 240);
    EXPECT_EQ(CamX(), 0);
    EXPECT_EQ(CamY(), 912);
    for (int id : Players()) EXPECT_EQ(Num(id, "y"), 1135);
    EXPECT_EQ(Num(PlayerN(0), "x"), 96);
    PlayersTo("x", 300);
    Steps(1);
    // With the view short of 400 the director must stay in step 0, however many steps run.
    EXPECT_LT(CamX(), 400);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 0);
    PlayersTo("x", 800);
    Steps(1);
    ASSERT_EQ(CamX(), 400);
    // The view reaches 400 in the step before, and the director's answer is looked for in this
    // one: the left limit shuts at 400 and the top opens to 0.
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 1);
    EXPECT_EQ(Num(stage, "min_x"), 400);
    EXPECT_EQ(Num(stage, "min_y"), 0);
    PlayersTo("x", 100);
    Steps(1);
    EXPECT_EQ(CamX(), 400) << "no way back left";
}

TEST_P(Stage3, Room13ClimbCountsY175AndThePushUpFrom600Takes150Steps) {
    Start(room::r_stage3a);
    Set(stage, "step", 1);
    Set(stage, "min_x", 400);
    Set(stage, "max_x", 400);
    Set(stage, "min_y", 0);
    LastAt("y", 175.5, 100);
    EXPECT_EQ(Num(stage, "step"), 1);
    SetCam(400, 600);
    // GetParam() is 0 or 1, so this writes one element for one player and two for two.
    for (int i = 0; i <= GetParam(); ++i) SetElement(stage, game::py, i, 175);
    LastAt("y", 175, 175);
    ASSERT_EQ(Num(stage, "step"), 2);
    // The bottom limit starts from where the view stands, here the 600 set above, so the push
    // takes 600 / 4 = 150 steps. From another height it would take a different number.
    EXPECT_EQ(Num(stage, "max_y"), 600);
    EXPECT_EQ(Num(stage, "max_x"), 3584 - 400);
    for (int k = 1; k <= 150; ++k) {
        Steps(1);
        ASSERT_EQ(Num(stage, "max_y"), 600 - 4 * k) << k;
    }
    EXPECT_EQ(CamY(), 0);
    // One step more than the push needs, to show that the limit rests at 0 and does not go
    // negative.
    Steps(1);
    EXPECT_EQ(Num(stage, "max_y"), 0);
}

TEST_P(Stage3, Room13ExitStopsThePlayersAndFadesToRoom14) {
    Start(room::r_stage3a);
    Set(stage, "step", 2);
    Set(stage, "max_x", 3184);
    // Running right makes x larger, so the through value of 3300 lies beyond the 3184 line and the
    // last player alone holds the exit back.
    LastAt("x", 3183.5, 3300);
    EXPECT_EQ(Num(stage, "step"), 2);
    LastAt("x", 3184, 3300);
    EXPECT_EQ(Num(stage, "step"), 3);
    EXPECT_EQ(Num(stage, "lock"), 1);
    for (int id : Players()) EXPECT_EQ(Num(id, "stopped"), 1);
    Steps(30);
    EXPECT_EQ(Num(stage, "step"), 4);
    EXPECT_EQ(FramesInRoom(room::r_stage3a, 60), 40) << "the fade's first step ran with the alarm";
    EXPECT_EQ(game.Room(), room::r_stage3b);
}

TEST_P(Stage3, Room13LayerBg04DriftsAt08OfTheView) {
    Start(room::r_stage3a);
    PlayersTo("x", 400);
    Steps(1);
    double bx = NAN;
    RunOn(stage, [&] { bx = twl::Value(game::layer_get_x(game::layer_get_id("bg04"))).AsReal(); });
    // Keeps the check below from passing trivially: at camera x 0 the layer would be at 0 with any
    // factor.
    ASSERT_GT(CamX(), 0);
    EXPECT_NEAR(bx, 0.8 * CamX(), 1e-4);
}

TEST_P(Stage3, Room14RunsRightDropsAndStoresTheCheckpointAt3328) {
    Start(room::r_stage3b);
    ASSERT_EQ(g_music.size(), 1u);
    EXPECT_EQ(g_music[0].value, 50) << "the track of room 13: o_audio does not restart it";
    EXPECT_EQ(Num(stage, "max_x"), 768);
    EXPECT_EQ(CamX(), 0);
    EXPECT_EQ(CamY(), 240);
    EXPECT_EQ(Num(PlayerN(0), "x"), 48);
    for (int id : Players()) EXPECT_EQ(Num(id, "y"), 383);
    PlayersTo("x", 1100);
    Steps(1);
    ASSERT_EQ(CamX(), 768);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 1);
    EXPECT_EQ(Num(stage, "max_y"), 496);
    // This section is a drop, so y grows on the way: 654.5 is half a pixel short, 655 is through,
    // and 687 is well below the line.
    LastAt("y", 654.5, 687);
    EXPECT_EQ(Num(stage, "step"), 1);
    // Taken before the passing step, as the top limit is expected to close at the view's height
    // from then.
    const double cy = CamY();
    LastAt("y", 655, 687);
    ASSERT_EQ(Num(stage, "step"), 2);
    EXPECT_EQ(Num(stage, "min_y"), cy);
    EXPECT_EQ(Num(stage, "max_x"), 3328);
    // The upper limit sinks 4 a step to 496.
    double last = cy;
    // Bounded so that a limit that stops moving fails the check after the loop and does not hang.
    // Even from the start's camera y of 240 the way to 496 is 64 steps.
    for (int k = 0; k < 100 && Num(stage, "min_y") < 496; ++k) {
        Steps(1);
        // The min covers a last move shorter than 4, when the distance from cy is not a multiple
        // of 4.
        EXPECT_EQ(Num(stage, "min_y"), std::min(496.0, last + 4));
        last = Num(stage, "min_y");
    }
    EXPECT_EQ(Num(stage, "min_y"), 496);
    EXPECT_EQ(Global("born_step"), 0);
    PlayersTo("x", 3700);
    for (int k = 0; k < 100 && CamX() < 3328; ++k) Steps(1);
    ASSERT_EQ(CamX(), 3328);
    // The checkpoint is not stored in the step the view arrives at 3328 but in the next one,
    // together with the move to step 3.
    EXPECT_EQ(Global("born_step"), 0);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 3);
    EXPECT_EQ(Num(stage, "min_x"), 3328);
    // The top limit opens again after the drop had brought it down to 496.
    EXPECT_EQ(Num(stage, "min_y"), 0);
    EXPECT_EQ(Global("born_step"), 1);
    // The through value is the exit line itself, so with two players the first also checks that
    // 3712 counts.
    LastAt("x", 3711.5, 3712);
    EXPECT_EQ(Num(stage, "step"), 3);
    LastAt("x", 3712, 3712);
    EXPECT_EQ(Num(stage, "step"), 4);
    EXPECT_EQ(Num(stage, "lock"), 1);
    for (int id : Players()) EXPECT_EQ(Num(id, "stopped"), 0) << "room 14 locks without stop";
    Steps(30);
    EXPECT_EQ(Num(stage, "step"), 5);
    EXPECT_EQ(FramesInRoom(room::r_stage3b, 60), 40);
    EXPECT_EQ(game.Room(), room::r_stage3c);
}

// A continue after the checkpoint restarts the room at its right end.
TEST_P(Stage3, Room14AfterTheCheckpointStartsInPhase3AtTheRightEnd) {
    Start(room::r_stage3b);
    // Set while the room is running and before room_goto, so that the restarted room's Create
    // finds it.
    game.SetGlobal("born_step", 1);
    RunOn(stage, [] { game::room_goto(twl::Value(twl::global[game::back_room])); });
    Steps(1);
    ASSERT_EQ(game.Room(), room::r_stage3b);
    stage = Stage();
    EXPECT_EQ(Num(stage, "step"), 3);
    // Both limits are 3728 - 400 = 3328, which fixes the view at the right end. The first player
    // starts 40 pixels inside it, at 3368.
    EXPECT_EQ(Num(stage, "min_x"), 3728 - 400);
    EXPECT_EQ(Num(stage, "max_x"), 3728 - 400);
    EXPECT_EQ(CamX(), 3328);
    EXPECT_EQ(CamY(), 720 - 240);
    EXPECT_EQ(Num(PlayerN(0), "x"), 3368);
    for (int id : Players()) EXPECT_EQ(Num(id, "y"), 687);
    EXPECT_EQ(Num(stage, "min_y"), 0) << "camera y is free";
    EXPECT_EQ(Num(stage, "max_y"), 480);
}

INSTANTIATE_TEST_SUITE_P(Players, Stage3, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "two" : "one"; });

}  // namespace
}  // namespace Stage3_test
}  // namespace stagetest
