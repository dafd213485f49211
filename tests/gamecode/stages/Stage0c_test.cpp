// Stage 0's third room (room 7) and its director: the run right within the
// default bounds, the two parallax layers at 0.9 and 0.6 of the camera's x,
// the exit at x 4080 and the fade out to room 8.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gamecode/stages/StageFixture.h"

namespace game {
TWL_FUNCTION(layer_get_x);
TWL_FUNCTION(layer_get_y);
}

namespace stagetest {
namespace {

constexpr double kRoomW = 4160, kRoomH = 320;

class Stage0c : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        g_setup.two = 1;
        Enter(room::r_stage0c);
        stage = Stage();
        ASSERT_GE(stage, 0);
        // The room's placed enemies have no Create here: they wait (met 0),
        // as the enemy parent's Create leaves them.
        RunOn(stage, [] {
            for (CInstance* e : twl::With(twl::Value(game::o_enemy))) {
                (void)e;
                twl::me[game::met] = 0;
            }
        });
    }
    double Layer(const char* name, bool yAxis = false) {
        double v = NAN;
        RunOn(stage, [&] {
            const twl::Value id = game::layer_get_id(name);
            v = twl::Value(yAxis ? game::layer_get_y(id) : game::layer_get_x(id)).AsReal();
        });
        return v;
    }
    int stage = -1;
};

TEST_F(Stage0c, StartsAtTheLeftWithTheDefaultBounds) {
    EXPECT_EQ(game.Room(), room::r_stage0c);
    ASSERT_EQ(g_music.size(), 1u);
    EXPECT_EQ(g_music[0].what, "play");
    EXPECT_EQ(g_music[0].value, 35);
    EXPECT_EQ(Num(stage, "min_x"), 0);
    EXPECT_EQ(Num(stage, "max_x"), kRoomW - 400);
    EXPECT_EQ(Num(stage, "min_y"), 0);
    EXPECT_EQ(Num(stage, "max_y"), kRoomH - 240);
    EXPECT_EQ(Num(stage, "step"), 0);
    const std::vector<int> boys = game.InstancesOf(object::o_boy);
    const std::vector<int> girls = game.InstancesOf(object::o_girl);
    ASSERT_EQ(boys.size(), 1u);
    ASSERT_EQ(girls.size(), 1u);
    EXPECT_EQ(Num(boys[0], "x"), 96);
    EXPECT_EQ(Num(boys[0], "y"), 143);
    EXPECT_EQ(Num(girls[0], "x"), 80);
    EXPECT_EQ(Num(girls[0], "y"), 143);
}

// The layers' x offsets are 0.9 and 0.6 of the camera's left edge; the y
// offsets stay.
TEST_F(Stage0c, TheLayersFollowTheCamera) {
    const double y0 = Layer("Background", true), y02 = Layer("bg02", true);
    for (double cx : {1000.0, 0.0, 333.0, kRoomW - 400}) {
        SetCam(cx, 0);
        Steps(1);
        ASSERT_EQ(CamX(), cx);
        EXPECT_FLOAT_EQ(Layer("Background"), cx * 0.9) << cx;
        EXPECT_FLOAT_EQ(Layer("bg02"), cx * 0.6) << cx;
        EXPECT_EQ(Layer("Background", true), y0);
        EXPECT_EQ(Layer("bg02", true), y02);
    }
    SetCam(1000, 0);
    Steps(1);
    EXPECT_EQ(Layer("Background"), 900);
    EXPECT_EQ(Layer("bg02"), 600);
}

// The layers use the camera of the same frame, placed by the stage's End
// Step just before: no frame's lag while the players drag the view.
TEST_F(Stage0c, TheLayersNeverLagTheView) {
    const std::vector<int> players = Players();
    for (int k = 1; k <= 10; ++k) {
        for (int id : players) Set(id, "x", Num(id, "x") + 30 * k);
        Steps(1);
        const double cx = CamX();
        EXPECT_FLOAT_EQ(Layer("Background"), cx * 0.9) << k;
        EXPECT_FLOAT_EQ(Layer("bg02"), cx * 0.6) << k;
    }
    EXPECT_GT(CamX(), 0) << "the view moved";
}

TEST_F(Stage0c, EveryPlayerMustReachTheExit) {
    const std::vector<int> players = Players();
    ASSERT_EQ(players.size(), 2u);
    const int inPlay = game.CreateInstance(object::o_enemy00, 3900, 120);
    ASSERT_GE(inPlay, 0) << game.Error();
    Set(inPlay, "met", 1);
    Set(players[0], "x", 4080);
    Set(players[1], "x", 4079.5);
    Steps(3);
    EXPECT_EQ(Num(stage, "step"), 0);
    EXPECT_EQ(Num(stage, "lock"), 0);
    Set(players[1], "x", 4079.999999);  // equal within the comparison tolerance
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 1);
    EXPECT_EQ(Num(stage, "lock"), 1);
    for (int id : players) EXPECT_EQ(Num(id, "stopped"), 1);
    const std::vector<int> left = game.InstancesOf(object::o_enemy00);
    EXPECT_EQ(std::find(left.begin(), left.end(), inPlay), left.end()) << "the enemy in play is gone";
    EXPECT_EQ(game.InstancesOf(object::o_enemy01).size(), 2u) << "the room's waiting enemies stay";
}

TEST_F(Stage0c, WithNoPlayerTheExitComesAtOnce) {
    RunOn(stage, [] { game::instance_destroy(game::o_player); });
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 1);
    EXPECT_EQ(Num(stage, "lock"), 1);
}

// 30 steps after the exit the fade begins; the room changes to 8 on its
// 41st step.
TEST_F(Stage0c, FadeOutToTheBossRoom) {
    for (int id : Players()) Set(id, "x", 4100);
    Steps(1);
    ASSERT_EQ(Num(stage, "step"), 1);
    Steps(29);
    EXPECT_EQ(Num(stage, "step"), 1);
    Steps(1);
    ASSERT_EQ(Num(stage, "step"), 2);
    EXPECT_NEAR(Num(stage, "alpha"), 0.03, 1e-9);
    for (int k = 2; k <= 40; ++k) {
        Steps(1);
        ASSERT_EQ(game.Room(), room::r_stage0c) << "fade step " << k;
    }
    Steps(1);
    ASSERT_EQ(game.Room(), room::r_stage0d);
    EXPECT_EQ(game.InstancesOf(object::o_stage0d).size(), 1u);
}

struct FadeCase {
    double hp0, hp1;
    bool changes;
};

class Stage0cFade : public Stage0c, public testing::WithParamInterface<FadeCase> {};

TEST_P(Stage0cFade, WaitsForALivingPlayer) {
    const FadeCase c = GetParam();
    Set(stage, "step", 2);
    SetGlobalElement(game::hp, 0, c.hp0);
    SetGlobalElement(game::hp, 1, c.hp1);
    const int frames = FramesInRoom(room::r_stage0c, 60);
    if (c.changes) {
        EXPECT_EQ(game.Room(), room::r_stage0d);
        EXPECT_EQ(frames, 41);
    } else {
        EXPECT_EQ(game.Room(), room::r_stage0c);
        EXPECT_NEAR(Num(stage, "alpha"), 60 * 0.03, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Players, Stage0cFade,
                         testing::Values(FadeCase{0, 0, false}, FadeCase{0, 9, true}, FadeCase{2, 0, true}));

}  // namespace
}  // namespace stagetest
