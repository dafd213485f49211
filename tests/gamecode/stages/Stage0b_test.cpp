// Stage 0's second room (room 6) and its director: the start low at the
// left, the climb (strict y < 112), the pull up and run right, the drop
// (inclusive y >= 448), the pull down and run to the exit at x 2400, the
// fade out to room 7.
#include <algorithm>
#include <string>
#include <vector>

#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace Stage0b_test {
namespace {

// Room 6's size and the director's constants.
constexpr double kRoomW = 2560, kRoomH = 656;

class Stage0b : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        g_setup.two = 1;
        stage = EnterDirected(room::r_stage0b);
        ASSERT_GE(stage, 0);
    }
    void PlayersTo(double x, double y) {
        for (int id : Players()) {
            Set(id, "x", x);
            Set(id, "y", y);
        }
    }
    // To the climb: the camera runs right to its first stop at 800, and the
    // step changes one step after it got there.
    void ToClimb() {
        PlayersTo(1100, 591);
        Steps(1);
        ASSERT_EQ(CamX(), 800);
        ASSERT_EQ(Num(stage, "step"), 0) << "the test uses the camera as the step began";
        Steps(1);
        ASSERT_EQ(Num(stage, "step"), 1);
    }
    // Up to the top (the camera is dragged up with the players), then right
    // to the second stop at 1616.
    void ToDrop() {
        ToClimb();
        PlayersTo(1100, 100);
        Steps(1);
        ASSERT_EQ(Num(stage, "step"), 2);
        PlayersTo(2000, 100);
        Steps(1);
        ASSERT_EQ(CamX(), 1616);
        Steps(1);
        ASSERT_EQ(Num(stage, "step"), 3);
    }
    int stage = -1;
};

TEST_F(Stage0b, StartsLowAtTheLeftInTheRain) {
    EXPECT_EQ(game.Room(), room::r_stage0b);
    ASSERT_EQ(g_music.size(), 1u);
    EXPECT_EQ(g_music[0].what, "play");
    EXPECT_EQ(g_music[0].value, 35);
    EXPECT_EQ(game.InstancesOf(object::o_rain).size(), 1u);
    EXPECT_EQ(Num(stage, "min_x"), 0);
    EXPECT_EQ(Num(stage, "max_x"), 800);
    EXPECT_EQ(Num(stage, "min_y"), 416);
    EXPECT_EQ(Num(stage, "max_y"), kRoomH - 240);
    EXPECT_EQ(CamX(), 0);
    EXPECT_EQ(CamY(), 416);
    EXPECT_EQ(Element(stage, game::alarm, 1), 1) << "the sprays come after one step";
    const std::vector<int> boys = game.InstancesOf(object::o_boy);
    const std::vector<int> girls = game.InstancesOf(object::o_girl);
    ASSERT_EQ(boys.size(), 1u);
    ASSERT_EQ(girls.size(), 1u);
    EXPECT_EQ(Num(boys[0], "x"), 96);
    EXPECT_EQ(Num(boys[0], "y"), 591);
    EXPECT_EQ(Num(boys[0], "image_xscale"), 1);
    EXPECT_EQ(Num(girls[0], "x"), 80);
    EXPECT_EQ(Num(girls[0], "y"), 591);
    Steps(1);
    EXPECT_FALSE(game.InstancesOf(object::o_spray).empty());
    const int floor = game.InstancesOf(object::o_plat).at(0);
    bool onFloor = false;
    for (int id : game.InstancesOf(object::o_spray))
        onFloor = onFloor || (Num(id, "x") == Num(floor, "bbox_left") && Num(id, "y") == Num(floor, "bbox_top") - 1);
    EXPECT_TRUE(onFloor) << "a spray stands on the first platform's top row";
    Steps(20);
    EXPECT_EQ(CamY(), 416) << "held low";
}

TEST_F(Stage0b, TheFirstStopOpensTheViewUpward) {
    ToClimb();
    EXPECT_EQ(Num(stage, "min_x"), 800);
    EXPECT_EQ(Num(stage, "max_x"), 800);
    EXPECT_EQ(Num(stage, "min_y"), 0);
    EXPECT_EQ(Num(stage, "max_y"), kRoomH - 240);
}

// The climb holds until every player is strictly above y 112.
struct ClimbCase {
    double y0, y1;
    bool passes;
};

class Stage0bClimb : public Stage0b, public testing::WithParamInterface<ClimbCase> {};

TEST_P(Stage0bClimb, EveryPlayerStrictlyAbove112) {
    const ClimbCase c = GetParam();
    ToClimb();
    const std::vector<int> players = Players();
    ASSERT_EQ(players.size(), 2u);
    // The camera stays where it is: the players are placed where they were
    // last seen, so nothing drags it.
    Set(players[0], "y", c.y0);
    Set(players[1], "y", c.y1);
    SetElement(stage, game::py, 0, c.y0);
    SetElement(stage, game::py, 1, c.y1);
    const double cy = CamY();
    Steps(1);
    if (c.passes) {
        EXPECT_EQ(Num(stage, "step"), 2);
        EXPECT_EQ(Num(stage, "max_y"), cy) << "the view may no longer sink";
        EXPECT_EQ(Num(stage, "max_x"), 1616);
    } else {
        EXPECT_EQ(Num(stage, "step"), 1);
        EXPECT_EQ(Num(stage, "max_x"), 800);
    }
}

INSTANTIATE_TEST_SUITE_P(Heights, Stage0bClimb,
                         testing::Values(ClimbCase{112, 112, false}, ClimbCase{100, 112, false},
                                         ClimbCase{112, 100, false}, ClimbCase{111.999999, 100, false},
                                         ClimbCase{111.99, 111.5, true}, ClimbCase{100, 0, true},
                                         ClimbCase{100, 300, false}));

TEST_F(Stage0b, WithNoPlayerTheClimbPassesAtOnce) {
    ToClimb();
    RunOn(stage, [] { game::instance_destroy(game::o_player); });
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 2);
}

// Pulled up: max_y falls 4 a step from the camera's y at the climb's end,
// the view with it, never below min_y.
TEST_F(Stage0b, ThePullUpStopsAtTheTop) {
    ToClimb();
    for (int id : Players()) Set(id, "y", 100);
    for (int i = 0; i < 2; ++i) SetElement(stage, game::py, i, 100);  // not a movement: the camera stays low
    SetCam(800, 414);
    Steps(1);
    ASSERT_EQ(Num(stage, "step"), 2);
    ASSERT_EQ(Num(stage, "max_y"), 414);
    for (int k = 1; k <= 110; ++k) {
        Steps(1);
        const double want = std::max(0.0, 414.0 - 4 * k);
        ASSERT_EQ(Num(stage, "max_y"), want) << k;
        ASSERT_EQ(CamY(), want) << k;
        ASSERT_EQ(Num(stage, "step"), 2) << k;
    }
}

// The pull and the run right happen in the same steps: the second stop can
// come before the pull has reached the top.
TEST_F(Stage0b, ThePullUpRunsWhileTheViewMovesRight) {
    ToClimb();
    const std::vector<int> players = Players();
    for (int id : players) Set(id, "y", 100);
    for (int i = 0; i < 2; ++i) SetElement(stage, game::py, i, 100);
    Steps(1);
    ASSERT_EQ(Num(stage, "step"), 2);
    ASSERT_EQ(Num(stage, "max_y"), 416);
    for (int k = 1; k <= 50; ++k) {
        if (k == 50) {
            for (int id : players) Set(id, "x", 2000);
        }
        Steps(1);
        ASSERT_EQ(Num(stage, "max_y"), 416 - 4 * k) << k;
        ASSERT_EQ(CamY(), 416 - 4 * k) << k;
        ASSERT_EQ(Num(stage, "step"), 2) << k;
    }
    EXPECT_EQ(CamX(), 1616);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 3);
    EXPECT_EQ(Num(stage, "min_x"), 1616);
    EXPECT_EQ(Num(stage, "max_y"), kRoomH - 240) << "the view may sink again";
    EXPECT_EQ(CamY(), 416 - 4 * 50) << "the view is no longer pulled";
}

TEST_F(Stage0b, TheSecondStopLetsTheViewSinkAgain) {
    ToDrop();
    EXPECT_EQ(Num(stage, "min_x"), 1616);
    EXPECT_EQ(Num(stage, "max_x"), 1616);
    EXPECT_EQ(Num(stage, "max_y"), kRoomH - 240);
}

// The drop passes once every player is at y 448 or below.
struct DropCase {
    double y0, y1;
    bool passes;
};

class Stage0bDrop : public Stage0b, public testing::WithParamInterface<DropCase> {};

TEST_P(Stage0bDrop, EveryPlayerAt448OrLower) {
    const DropCase c = GetParam();
    ToDrop();
    const std::vector<int> players = Players();
    Set(players[0], "y", c.y0);
    Set(players[1], "y", c.y1);
    SetElement(stage, game::py, 0, c.y0);
    SetElement(stage, game::py, 1, c.y1);
    const double cy = CamY();
    Steps(1);
    if (c.passes) {
        EXPECT_EQ(Num(stage, "step"), 4);
        EXPECT_EQ(Num(stage, "min_y"), cy) << "the view may no longer rise";
        EXPECT_EQ(Num(stage, "max_x"), kRoomW - 400);
    } else {
        EXPECT_EQ(Num(stage, "step"), 3);
        EXPECT_EQ(Num(stage, "max_x"), 1616);
    }
}

INSTANTIATE_TEST_SUITE_P(Heights, Stage0bDrop,
                         testing::Values(DropCase{448, 448, true}, DropCase{447.999999, 591, true},
                                         DropCase{447.5, 591, false}, DropCase{591, 447, false},
                                         DropCase{500, 591, true}));

// Pulled down: min_y rises 4 a step to max_y; the exit may come first.
TEST_F(Stage0b, ThePullDownAndTheExit) {
    ToDrop();
    const std::vector<int> players = Players();
    for (int id : players) Set(id, "y", 591);
    for (int i = 0; i < 2; ++i) SetElement(stage, game::py, i, 591);  // the camera stays at the top
    const double cy = CamY();
    ASSERT_LT(cy, 100);
    Steps(1);
    ASSERT_EQ(Num(stage, "step"), 4);
    ASSERT_EQ(Num(stage, "min_y"), cy);
    const int inPlay = game.CreateInstance(object::o_enemy00, 2300, 500);
    ASSERT_GE(inPlay, 0) << game.Error();
    Set(inPlay, "met", 1);
    for (int k = 1; k <= 20; ++k) {
        Steps(1);
        ASSERT_EQ(Num(stage, "min_y"), std::min(416.0, cy + 4 * k)) << k;
        ASSERT_EQ(CamY(), std::min(416.0, cy + 4 * k)) << k;
    }
    // One player at the exit, one short of it: the room holds.
    Set(players[0], "x", 2400);
    Set(players[1], "x", 2399.5);
    Steps(2);
    EXPECT_EQ(Num(stage, "step"), 4);
    EXPECT_EQ(Num(stage, "lock"), 0);
    Set(players[1], "x", 2400);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 5);
    EXPECT_EQ(Num(stage, "lock"), 1);
    for (int id : players) EXPECT_EQ(Num(id, "stopped"), 1);
    const std::vector<int> left = game.InstancesOf(object::o_enemy00);
    EXPECT_EQ(std::find(left.begin(), left.end(), inPlay), left.end()) << "the enemy in play is gone";
    EXPECT_EQ(Num(stage, "min_y"), cy + 4 * 23) << "the pull ran in the exit's step";
}

// 30 steps after the exit the fade begins; the room changes to 7 on its 41st
// step, and room 7's director starts.
TEST_F(Stage0b, FadeOutToRoom7) {
    PlayersTo(2400, 591);
    Set(stage, "step", 4);
    Steps(1);
    ASSERT_EQ(Num(stage, "step"), 5);
    Steps(29);
    EXPECT_EQ(Num(stage, "step"), 5);
    EXPECT_EQ(Num(stage, "alpha"), 0);
    Steps(1);
    ASSERT_EQ(Num(stage, "step"), 6);
    EXPECT_NEAR(Num(stage, "alpha"), 0.03, 1e-9) << "the fade's first step runs with the alarm";
    for (int k = 2; k <= 40; ++k) {
        Steps(1);
        ASSERT_EQ(game.Room(), room::r_stage0b) << "fade step " << k;
    }
    Steps(1);
    ASSERT_EQ(game.Room(), room::r_stage0c);
    EXPECT_EQ(game.InstancesOf(object::o_stage0c).size(), 1u);
}

}  // namespace
}  // namespace Stage0b_test
}  // namespace stagetest
