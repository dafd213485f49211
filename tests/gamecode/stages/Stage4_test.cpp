// Stage 4's two rooms: room 16 (the start or the checkpoint start a continue
// restarts from, the climb to y 143, the drops to y 368 and 926, the
// checkpoint at x 3456, the exit at x 5840, all inclusive; the fade clears
// the checkpoint) and room 17 (the climb to y 207, the 80-step scroll to
// the arena, the boss and both turrets made in the step the view reaches
// the top, the turrets gone with the enemy shots when the boss's death
// begins).
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace Stage4_test {
namespace {

// The tests enter through Start, and some go on with Continue to restart the same room at its
// checkpoint. stage is then the new director's id, so ids read before a Continue must not be used
// after it.
class Stage4 : public StageTest, public testing::WithParamInterface<int> {
protected:
    void Start(int room, double bornStep = 0) {
        g_setup.two = GetParam();
        g_setup.born_step = bornStep;
        stage = EnterDirected(room);
        ASSERT_GE(stage, 0);
    }
    // A continue: the room restarts from back_room with the checkpoint.
    void Continue(int room, double bornStep) {
        // Needs a room already entered by Start: the jump runs on the current director and goes to
        // the back_room that entry left. The global is written first because the restarted room
        // reads it.
        game.SetGlobal("born_step", bornStep);
        RunOn(stage, [] { game::room_goto(twl::Value(twl::global[game::back_room])); });
        Steps(1);
        ASSERT_EQ(game.Room(), room);
        // The restart replaces the director, so the stored id has to be renewed before a test
        // reads from it.
        stage = Stage();
    }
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

TEST_P(Stage4, Room16StartsLowOrAtTheCheckpoint) {
    Start(room::r_stage4a);
    EXPECT_EQ(g_music.back().value, 42);
    EXPECT_EQ(Num(stage, "step"), 0);
    EXPECT_EQ(Num(stage, "max_x"), 800);
    EXPECT_EQ(Num(stage, "min_y"), 512);
    EXPECT_EQ(Num(stage, "max_y"), 512);
    EXPECT_EQ(CamX(), 0);
    EXPECT_EQ(CamY(), 512);
    EXPECT_EQ(Num(PlayerN(0), "x"), 96);
    for (int id : Players()) EXPECT_EQ(Num(id, "y"), 655);
    Continue(room::r_stage4a, 1);
    // Step 5 is also where passing the checkpoint line at x 3456 leads from step 4, so a continue
    // takes up the route at the same section.
    EXPECT_EQ(Num(stage, "step"), 5);
    EXPECT_EQ(Num(stage, "min_x"), 3360);
    EXPECT_EQ(Num(stage, "max_x"), 5232);
    EXPECT_EQ(Num(stage, "min_y"), 256);
    EXPECT_EQ(Num(stage, "max_y"), 256);
    EXPECT_EQ(CamX(), 3360);
    EXPECT_EQ(CamY(), 256);
    EXPECT_EQ(Num(PlayerN(0), "x"), 3488);
    for (int id : Players()) EXPECT_EQ(Num(id, "y"), 415);
}

// Each section's test on the last player: the value that fails, the one that
// passes (inclusive), the step before and after.
struct SectionCase {
    const char* name;
    double step;
    const char* axis;
    // fails and passes are half a pixel apart on the two sides of the line. through lies past it
    // in the direction of travel: smaller than passes for the climb, larger for the drops and the
    // runs.
    double fails, passes, through;
    double next;
};

TEST_P(Stage4, Room16SectionTestsAreInclusive) {
    static const SectionCase kCases[] = {
        {"climb", 1, "y", 143.5, 143, 100, 2},         {"first_drop", 3, "y", 367.5, 368, 400, 4},
        {"checkpoint", 4, "x", 3455.5, 3456, 3500, 5}, {"second_drop", 6, "y", 925.5, 926, 930, 7},
        {"exit", 7, "x", 5839.5, 5840, 5850, 8},
    };
    Start(room::r_stage4a);
    for (const SectionCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The step is set by hand, so a case does not depend on the one before it. The order still
        // matters at the end: exit must be last, because the checks after the loop read the lock,
        // stops and alarm it leaves.
        Set(stage, "step", c.step);
        Set(stage, "min_y", 0);
        Set(stage, "max_y", 0);
        LastAt(c.axis, c.fails, c.through);
        EXPECT_EQ(Num(stage, "step"), c.step);
        LastAt(c.axis, c.passes, c.through);
        EXPECT_EQ(Num(stage, "step"), c.next);
    }
    // Stored by the checkpoint case and still there after the two cases that follow it.
    EXPECT_EQ(Global("born_step"), 1) << "the checkpoint stored";
    EXPECT_EQ(Num(stage, "lock"), 1);
    for (int id : Players()) EXPECT_EQ(Num(id, "stopped"), 1);
    EXPECT_EQ(Element(stage, game::alarm, 0), 30);
    Steps(30);
    EXPECT_EQ(Num(stage, "step"), 9);
    EXPECT_EQ(FramesInRoom(room::r_stage4a, 60), 40);
    EXPECT_EQ(game.Room(), room::r_stage4b);
    // A value of 1 carried over would start room 17 at its own checkpoint, in step 2, and skip the
    // climb.
    EXPECT_EQ(Global("born_step"), 0) << "cleared on the way to the boss room";
}

TEST_P(Stage4, Room16ViewIsPulledUpThenDownAt4AStep) {
    Start(room::r_stage4a);
    Set(stage, "step", 2);
    Set(stage, "min_x", 800);
    Set(stage, "max_x", 1824);
    Set(stage, "min_y", 0);
    Set(stage, "max_y", 40);
    Steps(1);
    EXPECT_EQ(Num(stage, "max_y"), 36);
    // From 36 the limit needs 9 steps to reach 0; the others show that it stops at min_y.
    Steps(20);
    EXPECT_EQ(Num(stage, "max_y"), 0);
    // In step 4 the other limit moves: min_y sinks towards max_y, from 244 to 256 in 3 of the 10
    // steps, and then stays.
    Set(stage, "step", 4);
    Set(stage, "min_y", 240);
    Set(stage, "max_y", 256);
    Steps(1);
    EXPECT_EQ(Num(stage, "min_y"), 244);
    Steps(10);
    EXPECT_EQ(Num(stage, "min_y"), 256);
}

TEST_P(Stage4, Room17StartsLowOrPinnedAtTheRightEnd) {
    Start(room::r_stage4b);
    EXPECT_EQ(g_music.back().value, 42);
    EXPECT_EQ(Num(stage, "min_y"), 1280);
    EXPECT_EQ(CamY(), 1280);
    EXPECT_EQ(Num(PlayerN(0), "x"), 96);
    for (int id : Players()) EXPECT_EQ(Num(id, "y"), 1471);
    Continue(room::r_stage4b, 1);
    EXPECT_EQ(Num(stage, "step"), 2);
    // The view is held at 1600 - 400 = 1200 across and at 160 down, the height from which the
    // scroll to the arena begins. The first player stands 80 pixels inside it.
    EXPECT_EQ(Num(stage, "min_x"), 1600 - 400);
    EXPECT_EQ(Num(stage, "min_y"), 160);
    EXPECT_EQ(Num(stage, "max_y"), 160);
    EXPECT_EQ(CamX(), 1200);
    EXPECT_EQ(CamY(), 160);
    EXPECT_EQ(Num(PlayerN(0), "x"), 1280);
    for (int id : Players()) EXPECT_EQ(Num(id, "y"), 191);
}

TEST_P(Stage4, Room17ClimbThenEightyStepsUpToTheFight) {
    Start(room::r_stage4b);
    PlayersTo("x", 1500);
    Steps(1);
    ASSERT_EQ(CamX(), 1200);
    Steps(1);
    ASSERT_EQ(Num(stage, "step"), 1);
    EXPECT_EQ(Num(stage, "min_y"), 160);
    LastAt("y", 207.5, 200);
    EXPECT_EQ(Num(stage, "step"), 1);
    LastAt("y", 207, 200);
    // The step that passed the climb is already over, so the count of 80 starts with the first
    // step of the scroll.
    const int64_t begun = game.Frame();
    ASSERT_EQ(Num(stage, "step"), 2);
    EXPECT_EQ(Num(stage, "max_y"), 160);
    EXPECT_EQ(Global("born_step"), 1);
    // Both limits move together by 2 and carry the view with them, so 160 / 2 = 80 steps bring it
    // to 0. The loop covers 79 of them, down to 2, and shows that neither the boss nor a turret
    // comes early.
    for (int k = 1; k < 80; ++k) {
        Steps(1);
        ASSERT_EQ(Num(stage, "min_y"), 160 - 2 * k) << k;
        ASSERT_EQ(Num(stage, "max_y"), 160 - 2 * k) << k;
        ASSERT_TRUE(game.InstancesOf(object::o_enemy41).empty()) << k;
        ASSERT_TRUE(game.InstancesOf(object::o_blt_e20_hat).empty()) << k;
    }
    // Cleared before the last step so that the one record counted after it is the fight's track.
    g_music.clear();
    Steps(1);
    EXPECT_EQ(game.Frame() - begun, 80);
    EXPECT_EQ(Num(stage, "step"), 3);
    EXPECT_EQ(CamY(), 0);
    ASSERT_EQ(g_music.size(), 1u);
    EXPECT_EQ(g_music[0].value, 56);
    const std::vector<int> bosses = game.InstancesOf(object::o_enemy41);
    ASSERT_EQ(bosses.size(), 1u);
    EXPECT_EQ(Num(bosses[0], "x"), 1400);
    EXPECT_EQ(Num(bosses[0], "y"), 208);
    EXPECT_EQ(Num(stage, "boss_hp"), g_bossHp);
    const std::vector<int> hats = game.InstancesOf(object::o_blt_e20_hat);
    ASSERT_EQ(hats.size(), 2u);
    // The turrets stand 152 pixels to either side of the boss at 1400, which is 48 in from each
    // edge of a view reaching from 1200 to 1600. Their scales of 1 and -1 mirror them.
    EXPECT_EQ(Num(hats[0], "x"), 1248);
    EXPECT_EQ(Num(hats[0], "y"), 64);
    EXPECT_EQ(Num(hats[0], "image_xscale"), 1);
    // The two alarms are 400 frames apart, so the turrets do not act together.
    EXPECT_EQ(Element(hats[0], game::alarm, 0), 700);
    EXPECT_EQ(Num(hats[1], "x"), 1552);
    EXPECT_EQ(Num(hats[1], "image_xscale"), -1);
    EXPECT_EQ(Element(hats[1], game::alarm, 0), 1100);
    // The boss's death begins: the turrets go with the enemy shots, a
    // regular enemy stays.
    const int shot = game.CreateInstance(object::o_bullet_e, 1300, 100);
    const int enemy = game.CreateInstance(object::o_enemy13, 1300, 150);
    ReportToStage(bosses[0]);
    EXPECT_EQ(Num(stage, "step"), 4);
    EXPECT_TRUE(game.InstancesOf(object::o_blt_e20_hat).empty());
    // Num gives NaN for an instance that is gone, which is how the shot's removal and the enemy's
    // survival are told.
    EXPECT_TRUE(std::isnan(Num(shot, "x")));
    EXPECT_FALSE(std::isnan(Num(enemy, "x")));
}

TEST_P(Stage4, Room17CheckpointScrollAlsoTakes80Steps) {
    Start(room::r_stage4b);
    Continue(room::r_stage4b, 1);
    // Continue has already run one step, and the view is still at 160 after it, so the full 80
    // remain. The loop below gives up after 200 frames if the step never changes.
    const int64_t begun = game.Frame();
    while (Num(stage, "step") == 2 && game.Frame() - begun < 200) Steps(1);
    EXPECT_EQ(game.Frame() - begun, 80);
    EXPECT_EQ(game.InstancesOf(object::o_blt_e20_hat).size(), 2u);
}

// The parameter goes into g_setup.two through Start, so all the tests run with one player and with
// two.
INSTANTIATE_TEST_SUITE_P(Players, Stage4, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "two" : "one"; });

}  // namespace
}  // namespace Stage4_test
}  // namespace stagetest
