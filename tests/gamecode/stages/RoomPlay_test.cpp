// Room 6 played by keys on the game's own code: one player walks to its
// first stop, climbs the stair to the deck, runs right and drops to the
// floor, runs to the exit, and the room changes to 7 on the fade's 41st
// step; room 7 then starts with the player at its start point. The placed
// enemies are taken out first: the run checks the room and its director,
// not a fight.
#include <algorithm>
#include <cmath>
#include <vector>

#include "GameLinkage.h"
#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace RoomPlay_test {
namespace {

constexpr int kRight = 68;  // D, player 1's default keys
constexpr int kLeft = 65;   // A
constexpr int kJump = 75;   // K


class RoomPlay : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error(); }
    double Num(int id, const char* name) const { return game.InstanceNumber(id, name); }
    void NoEnemies() {
        RunOn(game.InstancesOf(object::o_view).at(0), [] {
            for (CInstance* e : twl::With(twl::Value(game::o_enemy))) {
                (void)e;
                game::instance_destroy();
            }
        });
    }
    int StageStep() const {
        double s = NAN;
        RunOn(game.InstancesOf(object::o_view).at(0), [&] {
            s = twl::Value(twl::Value(game::instance_find(game::o_stage, 0))[game::step]).AsReal();
        });
        return static_cast<int>(s);
    }
    void Keys(bool right, bool left, bool jump) {
        game.SetKey(kRight, right);
        game.SetKey(kLeft, left);
        game.SetKey(kJump, jump);
    }
    // Runs frames until the room changes or the frame limit; the frame of
    // the change, or -1.
    int64_t UntilRoomChange(int room, int limit) {
        for (int k = 0; k < limit; ++k) {
            if (!game.Step(1)) {
                ADD_FAILURE() << game.Error();
                return -1;
            }
            if (game.Room() != room) return game.Frame();
        }
        return -1;
    }
    double Cam(bool yAxis) const {
        double v = NAN;
        RunOn(game.InstancesOf(object::o_view).at(0), [&] {
            v = twl::Call(yAxis ? twl_Script_cam_y : twl_Script_cam_x).AsReal();
        });
        return v;
    }
    double Hp(int n) const {
        double v = NAN;
        RunOn(game.InstancesOf(object::o_view).at(0), [&] { v = twl::Value(twl::global[game::hp][n]).AsReal(); });
        return v;
    }
    GameHarness game;
};

TEST_F(RoomPlay, Room6ByKeysIntoRoom7) {
    ASSERT_TRUE(game.EnterRoomWithControllers(room::r_stage0b)) << game.Error();
    NoEnemies();
    const std::vector<int> boys = game.InstancesOf(object::o_boy);
    ASSERT_EQ(boys.size(), 1u);
    const int boy = boys[0];
    ASSERT_TRUE(game.Step(60)) << game.Error();
    // To the first stop: the view reaches x 800 and the room opens upward.
    Keys(true, false, false);
    for (int k = 0; k < 1200 && StageStep() == 0; ++k) ASSERT_TRUE(game.Step(1)) << game.Error();
    ASSERT_EQ(StageStep(), 1) << "at " << Num(boy, "x") << "," << Num(boy, "y") << " " << game.InstanceText(boy, "anim");
    // Back to the foot of the stair.
    Keys(false, true, false);
    for (int k = 0; k < 600 && Num(boy, "x") > 850; ++k) ASSERT_TRUE(game.Step(1)) << game.Error();
    Keys(false, false, false);
    ASSERT_TRUE(game.Step(20)) << game.Error();
    // Up the stair, a step 40 pixels up and 24 right each time: jump, right
    // held for 15 frames (24 pixels at the air speed 1.6), then let it land.
    for (int cycle = 0; cycle < 20 && StageStep() == 1; ++cycle) {
        for (int f = 0; f < 45 && StageStep() == 1; ++f) {
            Keys(f < 15, false, f < 20);
            ASSERT_TRUE(game.Step(1)) << game.Error();
        }
    }
    ASSERT_EQ(StageStep(), 2) << "climbed to y " << Num(boy, "y");
    EXPECT_LT(Num(boy, "y"), 112);
    // Along the deck to the second stop and off the deck's end; right is let
    // go during the fall (held, it would carry the player against the
    // pinned view's edge), and held again on the floor to the exit.
    Keys(true, false, false);
    for (int k = 0; k < 1500 && StageStep() < 5; ++k) {
        const bool falling = StageStep() == 3 && Num(boy, "y") > 115 && Num(boy, "y") < 591;
        Keys(!falling, false, false);
        ASSERT_TRUE(game.Step(1)) << game.Error();
    }
    ASSERT_EQ(StageStep(), 5) << "at " << Num(boy, "x") << "," << Num(boy, "y") << " " << game.InstanceText(boy, "anim");
    EXPECT_GE(Num(boy, "x"), 2400);
    EXPECT_GE(Num(boy, "y"), 448);
    Keys(false, false, false);
    // 30 steps of the exit pause, then the fade's 41 steps: 70 frames.
    const int64_t exitFrame = game.Frame();
    EXPECT_EQ(UntilRoomChange(room::r_stage0b, 200), exitFrame + 70);
    ASSERT_EQ(game.Room(), room::r_stage0c);
    // Room 7: a run right to the exit.
    NoEnemies();
    const std::vector<int> again = game.InstancesOf(object::o_boy);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(Num(again[0], "x"), 96);
    EXPECT_EQ(Num(again[0], "y"), 143);
    // Room 7 runs on (its pits are played in Room7PitFall below, its run to
    // the exit in the stage's end-to-end test).
    ASSERT_TRUE(game.Step(60)) << game.Error();
    EXPECT_EQ(game.Room(), room::r_stage0c);
    EXPECT_FALSE(game.Failed());
}

// Room 7's first pit (x 600 to 647), walked into without a jump: the player
// falls with the view until it is more than 24 pixels below the view's
// bottom edge, loses 4 hp and lies at the usable respawn spot (inside the
// view) nearest where it fell, seen in the view; 60 steps later it stands.
TEST_F(RoomPlay, Room7PitFall) {
    ASSERT_TRUE(game.EnterRoomWithControllers(room::r_stage0c)) << game.Error();
    NoEnemies();
    const std::vector<int> boys = game.InstancesOf(object::o_boy);
    ASSERT_EQ(boys.size(), 1u);
    const int boy = boys[0];
    ASSERT_TRUE(game.Step(60)) << game.Error();
    const double hp = Hp(0);
    Keys(true, false, false);
    // Where the player and the view were as the fatal step began.
    double fx = NAN, fy = NAN, cx = NAN, cy = NAN;
    double leftGround = NAN;  // the x at which the player left the floor
    for (int k = 0; k < 1500 && game.InstanceText(boy, "anim") != "lie"; ++k) {
        if (std::isnan(leftGround) && Num(boy, "anim_event") != 2) leftGround = Num(boy, "x");
        fx = Num(boy, "x");
        fy = Num(boy, "y");
        cx = Cam(false);
        cy = Cam(true);
        ASSERT_TRUE(game.Step(1)) << game.Error();
    }
    Keys(false, false, false);
    ASSERT_EQ(game.InstanceText(boy, "anim"), "lie") << "at " << Num(boy, "x") << "," << Num(boy, "y");
    EXPECT_GT(fy, cy + 264);
    EXPECT_GE(leftGround, 600);
    EXPECT_LT(leftGround, 648);
    EXPECT_EQ(Hp(0), hp - 4);
    double best = 900, wantX = NAN, wantY = NAN;
    for (int spot : game.InstancesOf(object::o_born)) {
        const double sx = Num(spot, "x"), sy = Num(spot, "y");
        if (sx < cx + 8 || sx > cx + 392 || sy < cy + 4 || sy > cy + 240) continue;
        const double d = std::hypot(sx - fx, sy - fy);
        if (d < best) {
            best = d;
            wantX = sx;
            wantY = sy;
        }
    }
    ASSERT_FALSE(std::isnan(wantX)) << "a spot was in view";
    EXPECT_EQ(Num(boy, "x"), wantX);
    EXPECT_EQ(Num(boy, "y"), wantY);
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_GE(Num(boy, "y"), Cam(true) + 4);
    EXPECT_LE(Num(boy, "y"), Cam(true) + 240);
    EXPECT_EQ(Hp(0), hp - 4) << "knocked down once";
    ASSERT_TRUE(game.Step(59)) << game.Error();
    EXPECT_EQ(game.InstanceText(boy, "anim"), "stand");
    EXPECT_EQ(Hp(0), hp - 4);
    EXPECT_FALSE(game.Failed());
}

}  // namespace
}  // namespace RoomPlay_test
}  // namespace stagetest
