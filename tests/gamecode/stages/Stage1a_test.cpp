// Stage 1's first room (room 9) and its director: the walk to x 1496, the
// forced scroll of 50 steps onto the encounter with o_enemy10, the way on to
// 1760 once it is beaten, the climb above y 96 with the view pulled up, the
// run to 3696 and the exit at x 4080, the fade out to room 10.
#include <algorithm>
#include <string>
#include <vector>

#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace Stage1a_test {
namespace {

// Drives the room's director through its whole run in simulated steps, once with one player and
// once with two. The fixture enters the room. Its helpers then place the players, advance the
// frames and leave the director at a known value of `step`, from which a test probes one
// transition by its bounds, camera and locks. Later stages build on earlier ones: `ToClimb` runs
// through `ToScroll`, while the exit test writes the director's state directly. The room height
// gives the lowest view position, 496 - 240 = 256.
constexpr double kRoomH = 496;

class Stage1a : public StageTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        StageTest::SetUp();
        // The parameter is 0 or 1 and must be set before the room is entered; a value of 1 yields
        // two players.
        g_setup.two = GetParam();
        stage = EnterDirected(room::r_stage1a);
        ASSERT_GE(stage, 0);
    }
    void PlayersTo(double x, double y) {
        const std::vector<int> ids = Players();
        for (size_t i = 0; i < ids.size(); ++i) {
            Set(ids[i], "x", x);
            Set(ids[i], "y", y);
        }
    }
    // The camera at its first stop, everyone past 1496: the scroll begins.
    // Returns the frame of the step that began it.
    int64_t ToScroll() {
        // Two separate steps are needed: the first brings the camera to its stop at 1160, and only
        // the next one sees it there and can change `step`.
        PlayersTo(1400, 415);
        Steps(1);
        // These are EXPECT checks because ASSERT macros need a void function, and this one returns
        // a frame. A failure here therefore does not stop the helper.
        EXPECT_EQ(CamX(), 1160);
        EXPECT_EQ(Num(stage, "step"), 0);
        PlayersTo(1500, 415);
        Steps(1);
        EXPECT_EQ(Num(stage, "step"), 1);
        return game.Frame();
    }
    // On past the encounter: the scroll ends, the enemy reports its defeat.
    void ToClimb() {
        ToScroll();
        Steps(50);
        ASSERT_EQ(Num(stage, "step"), 2);
        // The report moves `step` from 2 to 3 at once, with no frame run in between. `boss` holds
        // the instance id as a number, hence the cast.
        ReportToStage(static_cast<int>(Num(stage, "boss")));
        ASSERT_EQ(Num(stage, "step"), 3);
        PlayersTo(2100, 415);
        Steps(1);
        ASSERT_EQ(CamX(), 1760);
        Steps(1);
        ASSERT_EQ(Num(stage, "step"), 4);
    }
    int stage = -1;
};

TEST_P(Stage1a, StartsLowAtTheLeftWithItsMusic) {
    ASSERT_EQ(g_music.size(), 1u);
    EXPECT_EQ(g_music[0].value, 55);
    EXPECT_EQ(Num(stage, "min_x"), 0);
    EXPECT_EQ(Num(stage, "max_x"), 1160);
    EXPECT_EQ(Num(stage, "min_y"), 256);
    EXPECT_EQ(Num(stage, "max_y"), kRoomH - 240);
    EXPECT_EQ(CamX(), 0);
    EXPECT_EQ(CamY(), 256);
    const std::vector<int> players = Players();
    ASSERT_EQ(players.size(), static_cast<size_t>(GetParam() + 1));
    for (int id : players) {
        EXPECT_EQ(Num(id, "y"), 415);
        EXPECT_EQ(Num(id, "image_xscale"), 1);
    }
    EXPECT_EQ(Num(PlayerN(0), "x"), 96);
}

TEST_P(Stage1a, TheForcedScrollLasts50StepsAndEndsPinnedAt1356WithTheEncounter) {
    const int64_t begun = ToScroll();
    EXPECT_EQ(Num(stage, "lock"), 1);
    EXPECT_EQ(Num(stage, "min_x"), 1160);
    for (int id : Players()) EXPECT_EQ(Num(id, "stopped"), 1);
    // The view gains 4 a step, so it is already at 1160 + 4 * 49 = 1356 after step 49. The 50th
    // step does not move it; it releases the lock and creates the enemy.
    for (int k = 1; k <= 49; ++k) {
        Steps(1);
        ASSERT_EQ(Num(stage, "step"), 1) << k;
        ASSERT_EQ(Num(stage, "min_x"), 1160 + 4 * k) << k;
        ASSERT_EQ(Num(stage, "max_x"), 1160 + 4 * k) << k;
        ASSERT_EQ(CamX(), 1160 + 4 * k) << k;
    }
    ASSERT_TRUE(g_inits.empty());
    Steps(1);
    EXPECT_EQ(game.Frame() - begun, 50);
    EXPECT_EQ(Num(stage, "step"), 2);
    EXPECT_EQ(Num(stage, "min_x"), 1356);
    EXPECT_EQ(Num(stage, "max_x"), 1356);
    EXPECT_EQ(CamX(), 1356);
    EXPECT_EQ(Num(stage, "lock"), 0);
    ASSERT_EQ(g_inits.size(), 1u);
    EXPECT_EQ(g_inits[0].object, object::o_enemy10);
    EXPECT_EQ(g_inits[0].frame, game.Frame());
    EXPECT_EQ(g_inits[0].x, 1688);
    EXPECT_EQ(g_inits[0].y, 424);
    EXPECT_EQ(g_inits[0].args, std::vector<double>{1384});
    EXPECT_EQ(Num(stage, "boss"), g_inits[0].id);
    // Held there through the fight.
    PlayersTo(1700, 415);
    Steps(30);
    EXPECT_EQ(CamX(), 1356);
    EXPECT_EQ(Num(stage, "step"), 2);
}

TEST_P(Stage1a, OnePlayerShortOfTheLineHoldsTheScroll) {
    // Placing the camera at its stop beforehand leaves the players' positions as the only
    // condition, so a single step decides.
    SetCam(1160, 256);
    const std::vector<int> ids = Players();
    Set(ids[0], "x", 1496);
    if (ids.size() > 1) Set(ids[1], "x", 1495);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), ids.size() > 1 ? 0 : 1) << "1496 counts, 1495 does not";
    if (ids.size() > 1) {
        Steps(20);
        EXPECT_EQ(Num(stage, "step"), 0);
        Set(ids[1], "x", 1496);
        Steps(1);
        EXPECT_EQ(Num(stage, "step"), 1);
    }
}

TEST_P(Stage1a, TheEncountersReportCountsOnlyWhileItIsFought) {
    // A player stands in as the sender, which shows that the report is judged by the current
    // `step` and not by who sends it. It is ignored at 0, 1 and 3 and counts at 2.
    const int dummy = Players()[0];
    ReportToStage(dummy);
    EXPECT_EQ(Num(stage, "step"), 0);
    EXPECT_EQ(Num(stage, "max_x"), 1160);
    ToScroll();
    ReportToStage(dummy);
    EXPECT_EQ(Num(stage, "step"), 1);
    Steps(50);
    ReportToStage(dummy);
    EXPECT_EQ(Num(stage, "step"), 3);
    EXPECT_EQ(Num(stage, "max_x"), 1760);
    ReportToStage(dummy);
    EXPECT_EQ(Num(stage, "step"), 3);
    EXPECT_EQ(Num(stage, "max_x"), 1760);
}

TEST_P(Stage1a, AtTheFootOfTheClimbTheViewClosesBehindAndOpensUpward) {
    ToClimb();
    EXPECT_EQ(Num(stage, "min_x"), 1760);
    EXPECT_EQ(Num(stage, "min_y"), 0);
    EXPECT_EQ(Num(stage, "max_y"), kRoomH - 240);
}

// Everyone strictly above y 96: the view may no longer sink, and opens on to 3696.
struct ClimbCase {
    double y0, y1;
    // The result with two players; with one, the test works out its own from `y0`.
    bool passes;
};

class Stage1aClimb : public Stage1a {};

TEST_P(Stage1aClimb, EveryPlayerAbove96) {
    ToClimb();
    static const ClimbCase kCases[] = {{96, 95, false}, {95, 96, false}, {95.99, 95, true}, {0, 50, true}};
    const std::vector<int> ids = Players();
    for (const ClimbCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.y0 << " " << c.y1);
        // With one player the case {95, 96} passes, since 95 < 96 and the second height is not
        // used, although its `passes` is false.
        const bool passes = ids.size() > 1 ? c.passes : c.y0 < 96;  // one player: only y0 counts
        // A passing case leaves `step` at 5 and `max_x` at 3696, so each case first restores the
        // state of the climb.
        Set(stage, "step", 4);
        Set(stage, "max_y", kRoomH - 240);
        Set(stage, "max_x", 1760);
        Set(ids[0], "y", c.y0);
        // The remembered height must match the new one, or the camera would follow the jump and
        // `max_y` would not equal `cy`.
        SetElement(stage, game::py, 0, c.y0);
        if (ids.size() > 1) {
            Set(ids[1], "y", c.y1);
            SetElement(stage, game::py, 1, c.y1);
        }
        const double cy = CamY();
        Steps(1);
        EXPECT_EQ(Num(stage, "step"), passes ? 5 : 4);
        EXPECT_EQ(Num(stage, "max_x"), passes ? 3696 : 1760);
        if (passes) {
            EXPECT_EQ(Num(stage, "max_y"), cy);
        }
    }
}

TEST_P(Stage1a, TheViewIsPulledToTheTopThenTheWayRightEndsAt3696) {
    ToClimb();
    SetCam(1760, 200);
    for (size_t i = 0; i < Players().size(); ++i) {
        Set(Players()[i], "y", 80);
        SetElement(stage, game::py, static_cast<int>(i), 80);
    }
    Steps(1);
    ASSERT_EQ(Num(stage, "step"), 5);
    ASSERT_EQ(Num(stage, "max_y"), 200);
    // From 200 the limit reaches 0 at k = 50; the last five steps check that it stays there.
    for (int k = 1; k <= 55; ++k) {
        Steps(1);
        ASSERT_EQ(Num(stage, "max_y"), std::max(0, 200 - 4 * k)) << k;
        ASSERT_EQ(CamY(), std::max(0, 200 - 4 * k)) << k;
    }
    PlayersTo(4050, 80);
    // The cap of 100 steps keeps a camera that never arrives from hanging the test; the assertion
    // after the loop then reports it.
    for (int k = 0; k < 100 && CamX() < 3696; ++k) {
        ASSERT_EQ(Num(stage, "step"), 5);
        Steps(1);
    }
    ASSERT_EQ(CamX(), 3696);
    ASSERT_EQ(Num(stage, "step"), 5) << "the test uses the camera as the step began";
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 6);
    EXPECT_EQ(Num(stage, "min_x"), 3696);
    EXPECT_EQ(Num(stage, "max_y"), kRoomH - 240);
}

TEST_P(Stage1a, TheExitHoldsThePlayersAndFadesAfter30Steps) {
    // Starts at the last stretch without playing the earlier ones. Both x bounds are pinned to
    // 3696 so that the camera stays put while the players are moved.
    Set(stage, "step", 6);
    Set(stage, "min_x", 3696);
    Set(stage, "max_x", 3696);
    SetCam(3696, 256);
    const std::vector<int> ids = Players();
    PlayersTo(4079, 415);
    Steps(3);
    EXPECT_EQ(Num(stage, "step"), 6) << "4079 is not through";
    PlayersTo(4080, 415);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 7);
    EXPECT_EQ(Num(stage, "lock"), 1);
    for (int id : ids) EXPECT_EQ(Num(id, "stopped"), 1);
    // The alarm still reads its full 30 after the step that set it, so 29 more steps leave `step`
    // at 7 and the 30th moves it to 8.
    EXPECT_EQ(Element(stage, game::alarm, 0), 30);
    Steps(29);
    EXPECT_EQ(Num(stage, "step"), 7);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 8);
    EXPECT_EQ(FramesInRoom(room::r_stage1a, 60), 40) << "the fade's first step ran with the alarm";
    EXPECT_EQ(game.Room(), room::r_stage1b);
}

TEST_P(Stage1a, WithNoPlayerEveryPositionTestHolds) {
    SetCam(1160, 256);
    // With nobody left, no player can fail the test on positions, so the scroll begins as soon as
    // the camera is at 1160.
    RunOn(stage, [] { game::instance_destroy(game::o_player); });
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 1);
}

INSTANTIATE_TEST_SUITE_P(Players, Stage1a, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "two" : "one"; });
// The derived fixture is a suite of its own and needs its own instantiation; the one for `Stage1a`
// does not cover it.
INSTANTIATE_TEST_SUITE_P(Players, Stage1aClimb, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "two" : "one"; });

}  // namespace
}  // namespace Stage1a_test
}  // namespace stagetest
