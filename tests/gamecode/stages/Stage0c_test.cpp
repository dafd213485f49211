// Stage 0's third room (room 7) and its director: the run right within the
// default bounds over the room's pits, the two parallax layers at 0.9 and
// 0.6 of the camera's x, the exit at x 4080 and the fade out to room 8.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace Stage0c_test {
namespace {

constexpr double kRoomW = 4160, kRoomH = 320;

class Stage0c : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        g_setup.two = 1;
        stage = EnterDirected(room::r_stage0c);
        ASSERT_GE(stage, 0);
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

// The room's ground: floor (top row 144, so feet at 143) under the players'
// start (player 2 16 pixels behind), the placed enemies and box, every
// respawn spot and the exit; its pits lie only over circles of the circling
// platforms that never rise to the floor, and each is narrower than a
// running jump: 40 airborne steps (a held jump of speed -6 under gravity 0.3
// rises 20 steps and falls 20) at the walk speed of 1.6.
TEST_F(Stage0c, PitsLieOverTheLowCirclesAndSolidGroundWhereThePlayersNeedIt) {
    auto ground = [&](double x, double y) {
        bool met = false;
        RunOn(stage, [&] { met = twl::Value(game::position_meeting(x, y, game::o_plat)).AsReal() != 0; });
        return met;
    };
    constexpr double kFloor = 144, kHw = 6;
    std::vector<double> need = {96, 80, 1000, 2000, 3000, 4080, kRoomW - kHw};
    for (int id : game.InstancesOf(object::o_born)) {
        EXPECT_EQ(Num(id, "y"), kFloor - 1) << "spot " << Num(id, "x");
        need.push_back(Num(id, "x"));
    }
    EXPECT_FALSE(game.InstancesOf(object::o_born).empty());
    for (double x : need) {
        EXPECT_TRUE(ground(x - kHw, kFloor)) << x;
        EXPECT_TRUE(ground(x + kHw - 1, kFloor)) << x;
    }
    // The circles (centre x, centre y) of the room's circling platforms; a
    // platform is 32 wide (x - 16 to x + 15) on a radius of 56.
    const double circles[][2] = {{368, 112},  {624, 224},  {1184, 0},   {1408, 128}, {1680, 216},
                                 {1680, 16},  {2224, 240}, {2648, 248}, {2832, 216}, {2736, 48},
                                 {3056, 8},   {3848, 216}, {3872, 16},  {3360, 240}, {3472, 80}};
    const double jump = 40 * 1.6;
    int pits = 0;
    double pitStart = -1;
    for (double x = 0; x < kRoomW; ++x) {
        const bool floor = ground(x, kFloor);
        if (!floor && pitStart < 0) pitStart = x;
        if (floor && pitStart >= 0) {
            ++pits;
            SCOPED_TRACE(testing::Message() << "pit " << pitStart << " to " << x - 1);
            EXPECT_LT(x - pitStart, jump);
            bool under = false;
            for (const auto& c : circles)
                under = under || (c[1] - 56 > kFloor && pitStart >= c[0] - 56 - 16 && x - 1 <= c[0] + 56 + 15);
            EXPECT_TRUE(under);
            pitStart = -1;
        }
    }
    EXPECT_LT(pitStart, 0) << "the floor reaches the room's right edge";
    EXPECT_GT(pits, 0) << "the room has pits";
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

}  // namespace
}  // namespace Stage0c_test
}  // namespace stagetest
