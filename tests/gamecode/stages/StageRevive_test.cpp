// Two-player revive at the end of the stage's End Step.
#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace StageRevive_test {
namespace {

// Creating the stage also sets the global play to 1, which the second test relies on without
// setting it.
class StageRevive : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        Enter(room::r_spare);
        stage = game.CreateInstance(object::o_stage, 0, 0);
        ASSERT_GE(stage, 0) << game.Error();
    }
    int stage = -1;
};

// One step with one player down; revived tells whether that step has to bring the player back.
struct ReviveCase {
    const char* what;
    int two, play, lock;
    int down;  // the player number that is down (its partner is the other)
    double hpDown, hpPartner, bpDown;
    bool jump;
    int partnerObject;
    double partnerEvent;  // the partner's posture event
    bool dyingStillThere;  // a second player instance (the downed one dying)
    bool revived;
};

TEST_F(StageRevive, ADownedPlayerWithAFullGaugeComesBackByHoldingJump) {
    const int boy = object::o_boy, girl = object::o_girl;
    // The first row meets every condition, and each refused row differs from it in one value only,
    // so a failure points at a single condition. The gauge must reach 16, and the partner must be
    // alive with posture event 2 or 3.
    const ReviveCase cases[] = {
        {"standing partner", 1, 1, 0, 0, 0, 12, 16, true, boy, 2, false, true},
        {"partner in the air", 1, 1, 0, 0, -2, 12, 16, true, boy, 3, false, true},
        {"player 2 down, girl partner", 1, 1, 0, 1, 0, 5, 16, true, girl, 2, false, true},
        {"one-player play", 0, 1, 0, 0, 0, 12, 16, true, boy, 2, false, false},
        {"no game running", 1, 0, 0, 0, 0, 12, 16, true, boy, 2, false, false},
        {"a scripted scene (lock)", 1, 1, 1, 0, 0, 12, 16, true, boy, 2, false, false},
        {"gauge at 15", 1, 1, 0, 0, 0, 12, 15, true, boy, 2, false, false},
        {"jump not held", 1, 1, 0, 0, 0, 12, 16, false, boy, 2, false, false},
        {"partner hanging", 1, 1, 0, 0, 0, 12, 16, true, boy, 4, false, false},
        {"partner climbing", 1, 1, 0, 0, 0, 12, 16, true, boy, 5, false, false},
        {"partner flying", 1, 1, 0, 0, 0, 12, 16, true, boy, 6, false, false},
        {"both down", 1, 1, 0, 0, 0, 0, 16, true, boy, 2, false, false},
        {"the downed player still dying on screen", 1, 1, 0, 0, 0, 12, 16, true, boy, 2, true, false},
    };
    for (const ReviveCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Players from the case before, revived ones included, would otherwise count as still on
        // screen.
        RunOn(stage, [] { game::instance_destroy(game::o_player); });
        const int partnerN = 1 - c.down;
        ASSERT_TRUE(game.SetGlobal("two", c.two));
        ASSERT_TRUE(game.SetGlobal("play", c.play));
        Set(stage, "lock", c.lock);
        SetGlobalElement(game::hp, c.down, c.hpDown);
        SetGlobalElement(game::hp, partnerN, c.hpPartner);
        SetGlobalElement(game::bp, c.down, c.bpDown);
        SetGlobalElement(game::bp, partnerN, 0);
        // Starts above 0 so that the reset to 0 on revival can be seen.
        SetGlobalElement(game::endu, c.down, 3);
        g_jump[c.down] = c.jump;
        // Released, so only the downed player's own button can bring about the revive.
        g_jump[partnerN] = false;
        const int partner = game.CreateInstance(c.partnerObject, 1200, 150);
        ASSERT_GE(partner, 0) << game.Error();
        // The partner is created directly and not by player_born, so its number, facing and
        // posture are set by hand, after its Create has put anim_event at 2.
        Set(partner, "n", partnerN);
        Set(partner, "image_xscale", -1);
        Set(partner, "anim_event", c.partnerEvent);
        if (c.dyingStillThere) {
            const int dying = game.CreateInstance(c.partnerObject == boy ? girl : boy, 1100, 150);
            ASSERT_GE(dying, 0) << game.Error();
            Set(dying, "n", c.down);
        }
        Steps(1);
        int back = -1;
        // A dying instance carries the same n as a revived one, so that case leaves back at -1 and
        // is judged by the unchanged hp and gauge.
        for (int id : Players())
            if (id != partner && Num(id, "n") == c.down && !c.dyingStillThere) back = id;
        if (!c.revived) {
            EXPECT_EQ(back, -1);
            EXPECT_EQ(GlobalElement(game::hp, c.down), c.hpDown);
            EXPECT_EQ(GlobalElement(game::bp, c.down), c.bpDown);
            continue;
        }
        // The revived player is the other character, placed at the partner's position and facing,
        // with 10 hp and the gauge of 16 spent.
        ASSERT_NE(back, -1);
        EXPECT_EQ(Players().size(), 2u);
        EXPECT_EQ(Num(back, "object_index"), c.partnerObject == boy ? girl : boy);
        EXPECT_EQ(Num(back, "x"), 1200);
        EXPECT_EQ(Num(back, "y"), 150);
        EXPECT_EQ(Num(back, "image_xscale"), -1);
        EXPECT_EQ(Num(back, "reborn"), 1);
        EXPECT_EQ(GlobalElement(game::hp, c.down), 10);
        EXPECT_EQ(GlobalElement(game::endu, c.down), 0);
        EXPECT_EQ(GlobalElement(game::bp, c.down), 0);
    }
}

// Holding jump through a scripted scene, or while the gauge fills: the
// revive comes on the first step that allows it, and only once.
TEST_F(StageRevive, HappensOnTheFirstStepThatAllowsIt) {
    ASSERT_TRUE(game.SetGlobal("two", 1));
    SetGlobalElement(game::hp, 0, 0);
    // Two conditions block the revive at first, a gauge of 14 and the lock. Filling the gauge
    // removes one, so the next three steps test the lock alone.
    SetGlobalElement(game::bp, 0, 14);
    const int partner = game.CreateInstance(object::o_boy, 300, 150);
    ASSERT_GE(partner, 0) << game.Error();
    Set(partner, "n", 1);
    g_jump[0] = true;
    Set(stage, "lock", 1);
    Steps(3);
    SetGlobalElement(game::bp, 0, 16);
    Steps(3);
    EXPECT_EQ(Players().size(), 1u) << "no revive while locked";
    Set(stage, "lock", 0);
    Steps(1);
    EXPECT_EQ(Players().size(), 2u);
    EXPECT_EQ(GlobalElement(game::hp, 0), 10);
    // Jump is still held here, but the player now has 10 hp and an empty gauge, so no further
    // revive may follow.
    Steps(5);
    EXPECT_EQ(Players().size(), 2u) << "one revive";
}

}  // namespace
}  // namespace StageRevive_test
}  // namespace stagetest
