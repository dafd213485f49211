// Stage 1's lift room (room 10) and its director: the walk onto the first
// lift (everyone at x 1056 or more on the ground), the scroll to 880 and the
// ride up, the cut to the shaft, the 27 waves of the wave script checked row
// by row (object, frame after the cut, position), the wait for a clear view,
// the second lift's ride in two screens, the exit at x 1264 and the fade out
// to room 11; the background's offsets and the respawn spot on the lift.
#include <string>
#include <vector>

#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace Stage1b_test {
namespace {

constexpr double kRoomH = 720;

class Stage1b : public StageTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        StageTest::SetUp();
        g_setup.two = GetParam();
        stage = EnterDirected(room::r_stage1b);
        ASSERT_GE(stage, 0);
    }
    void PlayersTo(double x, double y) {
        for (int id : Players()) {
            Set(id, "x", x);
            Set(id, "y", y);
        }
    }
    double LieX(double x, double y, double* outY) {
        double ox = NAN;
        RunOn(stage, [&] {
            twl::me[game::lie_result] = twl::me[game::lie_pos](x, y);
            ox = twl::Value(twl::me[game::lie_result][0]).AsReal();
            *outY = twl::Value(twl::me[game::lie_result][1]).AsReal();
        });
        return ox;
    }
    // From the room's start to the cut: the frame of the cut.
    int64_t ToCut() {
        PlayersTo(1000, 655);
        Steps(1);
        PlayersTo(1100, 655);
        Steps(1);
        EXPECT_EQ(Num(stage, "step"), 1);
        for (int k = 0; k < 200 && Num(stage, "step") != 3; ++k) Steps(1);
        EXPECT_EQ(Num(stage, "step"), 3);
        return game.Frame();
    }
    int stage = -1;
};

TEST_P(Stage1b, StartsOnTheBottomBandWithTwoLifts) {
    ASSERT_EQ(g_music.size(), 1u);
    EXPECT_EQ(g_music[0].value, 55);
    EXPECT_EQ(Num(stage, "max_x"), 672);
    EXPECT_EQ(Num(stage, "min_y"), kRoomH - 240);
    EXPECT_EQ(Num(stage, "max_y"), kRoomH - 240);
    EXPECT_EQ(CamX(), 0);
    EXPECT_EQ(CamY(), kRoomH - 240);
    const int plat = static_cast<int>(Num(stage, "plat"));
    const int plat2 = static_cast<int>(Num(stage, "plat2"));
    EXPECT_EQ(game.InstancesOf(object::o_plat01), std::vector<int>{plat});
    EXPECT_EQ(game.InstancesOf(object::o_plat01a), std::vector<int>{plat2});
    EXPECT_EQ(Num(plat, "x"), 992);
    EXPECT_EQ(Num(plat, "y"), 688);
    EXPECT_EQ(Num(plat2, "x"), 112);
    EXPECT_EQ(Num(plat2, "y"), 384);
    EXPECT_EQ(Num(stage, "by"), 0);
    for (int id : Players()) EXPECT_EQ(Num(id, "y"), 655);
    EXPECT_EQ(Num(PlayerN(0), "x"), 96);
}

// The first lift waits for everyone at x 1056 or more in a ground state.
TEST_P(Stage1b, AnAirbornePlayerOrOneShortOfTheLiftHoldsIt) {
    const std::vector<int> ids = Players();
    struct Case {
        double x;
        double event;
        bool passes;
    };
    for (const Case& c : {Case{1055, 2, false}, Case{1056, 3, false}, Case{1056, 2, true}}) {
        SCOPED_TRACE(c.x);
        Set(ids.back(), "x", c.x);
        Set(ids.back(), "anim_event", c.event);
        if (ids.size() > 1) Set(ids[0], "x", 1100);
        Steps(1);
        EXPECT_EQ(Num(stage, "step"), c.passes ? 1 : 0);
    }
}

TEST_P(Stage1b, TheScrollTakes52StepsTheRide112ThenTheCut) {
    PlayersTo(1000, 655);
    Steps(1);
    ASSERT_EQ(CamX(), 672);
    PlayersTo(1100, 655);
    Steps(1);
    ASSERT_EQ(Num(stage, "step"), 1);
    EXPECT_EQ(Num(stage, "lock"), 1);
    for (int id : Players()) EXPECT_EQ(Num(id, "stopped"), 1);
    Steps(51);
    EXPECT_EQ(Num(stage, "step"), 1);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 2);
    EXPECT_EQ(Num(stage, "min_x"), 880);
    EXPECT_EQ(Num(stage, "max_x"), 880);
    const int plat = static_cast<int>(Num(stage, "plat"));
    Steps(111);
    EXPECT_EQ(Num(plat, "y"), 688 - 2 * 111);
    for (int id : Players()) EXPECT_EQ(Num(id, "y"), 655 - 2 * 111);
    EXPECT_EQ(Num(stage, "step"), 2);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 3);
    EXPECT_EQ(Num(plat, "y"), 464);
    EXPECT_EQ(CamX(), 0);
    EXPECT_EQ(CamY(), 240);
    EXPECT_EQ(Num(stage, "lock"), 0);
    EXPECT_EQ(Element(stage, game::alarm, 0), 90);
    for (int id : Players()) {
        EXPECT_EQ(Num(id, "x"), 200 - 16 * Num(id, "n"));
        EXPECT_EQ(Num(id, "y"), 383);
        EXPECT_EQ(Num(id, "image_xscale"), 1);
    }
}

struct Made {
    int frame;  // after the cut
    int object;
    double x, y;  // absolute, the view's corner at (0, 240)
};

// The lift room's wave script: the frames after the cut, objects
// and positions (y 244 the view's top, 488 just below it).
const std::vector<Made> kWaves = {
    {90, 130, 16, 244},    {150, 130, 384, 244},  {210, 130, 16, 488},   {270, 130, 384, 488},
    {390, 130, 32, 244},   {390, 130, 32, 488},   {480, 130, 368, 244},  {480, 130, 368, 488},
    {570, 130, 200, 244},  {570, 130, 200, 488},  {690, 105, 80, 244},   {730, 105, 320, 244},
    {790, 98, 200, 244},   {850, 98, 152, 244},   {850, 98, 248, 244},   {880, 20, 0, 328},
    {910, 20, 400, 312},   {1030, 190, 384, 488}, {1090, 190, 16, 488},  {1210, 105, 64, 244},
    {1210, 105, 336, 244}, {1300, 105, 160, 244}, {1300, 105, 240, 244}, {1420, 98, 168, 244},
    {1420, 98, 232, 244},  {1540, 96, 32, 488},   {1600, 96, 368, 488},  {1780, 190, 144, 488},
    {1780, 190, 256, 488}, {1900, 20, 0, 312},    {1930, 20, 400, 328},  {2050, 130, 24, 244},
    {2050, 130, 376, 244}, {2050, 130, 24, 488},  {2050, 130, 376, 488}, {2170, 105, 72, 244},
    {2170, 105, 328, 244}, {2170, 105, 120, 244}, {2170, 105, 280, 244}, {2290, 96, 224, 488},
    {2290, 96, 176, 488},  {2350, 96, 264, 488},  {2350, 96, 136, 488},
};

TEST_P(Stage1b, TheWavesComeRowByRowAfterTheCut) {
    const int64_t cut = ToCut();
    game.ClearRecords();
    g_inits.clear();
    // Run to the last wave and a little beyond; every enemy made stays (their
    // code is not run here).
    for (int k = 0; k < 2400; ++k) {
        Steps(1);
        if (Num(stage, "step") >= 3 && Num(stage, "step") < 30) {
            ASSERT_EQ(Num(stage, "lock"), 0) << "the players fight through the waves";
        }
    }
    std::vector<Made> made;
    for (const InstanceRecord& r : game.Created()) {
        if (r.object == object::o_boy_shadow || r.object == object::o_girl_shadow) continue;
        made.push_back({static_cast<int>(r.frame - cut), r.object, r.x, r.y});
    }
    ASSERT_EQ(made.size(), kWaves.size());
    for (size_t i = 0; i < kWaves.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made[i].frame, kWaves[i].frame);
        EXPECT_EQ(made[i].object, kWaves[i].object);
        EXPECT_EQ(made[i].x, kWaves[i].x);
        EXPECT_EQ(made[i].y, kWaves[i].y);
    }
    EXPECT_EQ(Num(stage, "step"), 30);
    EXPECT_EQ(Element(stage, game::alarm, 0), -1) << "no alarm after the last wave";
    // The four flying boxes: init(item, 1.4), each made after step moved on.
    const std::vector<std::vector<double>> items = {{62, 1.4}, {0, 1.4}, {109, 1.4}, {196, 1.4}};
    const std::vector<int> boxes = game.InstancesOf(object::o_box_fly);
    ASSERT_EQ(g_inits.size(), 4u);
    const int stepsAfter[] = {15, 16, 25, 26};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(g_inits[i].args, items[i]);
        EXPECT_EQ(Num(g_inits[i].id, "made_at_step"), stepsAfter[i]);
    }
    // The runners face into the view.
    for (int id : game.InstancesOf(object::o_enemy15)) {
        if (Num(id, "y") != 488) continue;  // the room's own runner
        EXPECT_EQ(Num(id, "image_xscale"), Num(id, "x") < 200 ? 1 : -1) << Num(id, "x");
    }
}

TEST_P(Stage1b, AClearViewStartsTheSecondLiftInTwoScreens) {
    ToCut();
    Set(stage, "step", 30);
    SetElement(stage, game::alarm, 0, -1);
    // An enemy inside the view holds the room; one just below it does not.
    const int below = game.CreateInstance(object::o_enemy13, 200, 520);
    const int inside = game.CreateInstance(object::o_enemy13, 200, 400);
    ASSERT_GE(inside, 0);
    Steps(5);
    EXPECT_EQ(Num(stage, "step"), 30);
    RunOn(inside, [] { game::instance_destroy(); });
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 31);
    EXPECT_GE(Num(below, "x"), 0) << "the one below stays";
    EXPECT_EQ(Element(stage, game::alarm, 0), 60);
    const double by = Num(stage, "by");
    Steps(59);
    EXPECT_EQ(Num(stage, "step"), 31);
    const int plat2 = static_cast<int>(Num(stage, "plat2"));
    Steps(1);
    // The alarm moved on to 32 and the ride began in the same frame.
    EXPECT_EQ(Num(stage, "step"), 32);
    EXPECT_EQ(Num(stage, "lock"), 1);
    for (int id : Players()) EXPECT_EQ(Num(id, "stopped"), 2) << "once at the first lift, once now";
    EXPECT_EQ(Num(plat2, "y"), 382);
    // The alarm moved step on before the Step: the background's last move
    // was in the step before.
    EXPECT_EQ(Num(stage, "by"), by + 2 * 59) << "the background stops scrolling with the ride";
    double bgY = NAN;
    RunOn(stage, [&] { bgY = twl::Value(game::layer_get_y(game::layer_get_id("Background"))).AsReal(); });
    EXPECT_EQ(bgY, by + 2 * 59);
    Steps(69);
    EXPECT_EQ(Num(plat2, "y"), 244);
    EXPECT_EQ(Num(stage, "step"), 33);
    EXPECT_EQ(CamY(), 0);
    Steps(57);
    EXPECT_EQ(Num(stage, "step"), 33);
    Steps(1);
    EXPECT_EQ(Num(plat2, "y"), 128);
    EXPECT_EQ(Num(stage, "step"), 34);
    EXPECT_EQ(Num(stage, "lock"), 0);
    EXPECT_EQ(Num(stage, "max_x"), 880);
    EXPECT_EQ(Num(stage, "by"), by + 2 * 59);
}

TEST_P(Stage1b, AlarmZeroOutsideTheWavesDoesNothing) {
    for (double step : {30.0, 32.0, 33.0, 34.0, 36.0, 2.0}) {
        SCOPED_TRACE(step);
        const size_t before = game.Created().size();
        Set(stage, "step", step);
        RunOn(stage, [] { game::event_perform(2, 0); });  // ev_alarm, alarm 0
        EXPECT_EQ(Num(stage, "step"), step);
        EXPECT_EQ(game.Created().size(), before);
    }
}

TEST_P(Stage1b, TheExitAt1264HoldsThePlayersAndFadesToRoom11) {
    Set(stage, "step", 34);
    Set(stage, "max_x", 880);
    SetCam(880, 0);
    PlayersTo(1263, 127);
    Steps(2);
    EXPECT_EQ(Num(stage, "step"), 34);
    PlayersTo(1264, 127);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 35);
    EXPECT_EQ(Num(stage, "lock"), 1);
    EXPECT_EQ(Element(stage, game::alarm, 0), 30);
    Steps(30);
    EXPECT_EQ(Num(stage, "step"), 36);
    EXPECT_EQ(FramesInRoom(room::r_stage1b, 60), 40);
    EXPECT_EQ(game.Room(), room::r_stage1c);
}

// While the view is at x 0 a downed player lies on the second lift, whatever
// the point asked for (kept as the game has it).
TEST_P(Stage1b, TheRespawnSpotIsOnTheSecondLiftWhileTheViewIsAtTheLeft) {
    double y = NAN;
    EXPECT_EQ(LieX(900, 600, &y), 200);
    EXPECT_EQ(y, 383);
    SetCam(300, kRoomH - 240);
    Set(stage, "min_x", 300);
    Set(stage, "max_x", 300);
    Steps(1);
    ASSERT_EQ(CamX(), 300);
    EXPECT_NE(LieX(500, 655, &y), 200);
}

TEST_P(Stage1b, TheBackgroundFollowsAtEightTenthsOfTheView) {
    PlayersTo(600, 655);
    Steps(1);
    const double cx = CamX();
    ASSERT_GT(cx, 0);
    double bx = NAN;
    RunOn(stage, [&] {
        bx = twl::Value(game::layer_get_x(game::layer_get_id("Background"))).AsReal();
    });
    EXPECT_NEAR(bx, 0.8 * cx, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Players, Stage1b, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "two" : "one"; });

}  // namespace
}  // namespace Stage1b_test
}  // namespace stagetest
