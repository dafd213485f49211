// The test game (tests/game_fixture): two dozen files of game code written
// as the game's own are, against its own manifest, its names declared once
// in the generated GameNames.h. It runs 600 frames through the harness and
// ends where its rules put it; an error in one of its collision events fails
// the step with a report that names the collision, and the next game in the
// same process runs clean.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameHarness.h"

namespace FixtureGame_test {

namespace {

namespace object = zandorin::object;

class FixtureGame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GameLinkage_Problem(), nullptr) << GameLinkage_Problem();
        ASSERT_TRUE(game.Load(TW_FIXTURE_GAME_DATA, GameLinkage_Fill)) << game.Error();
        ASSERT_TRUE(game.Start(zandorin::room::r_field)) << game.Error();
    }
    int One(int objectIndex) {
        const std::vector<int> ids = game.InstancesOf(objectIndex);
        EXPECT_EQ(ids.size(), 1u) << objectIndex;
        return ids.empty() ? -1 : ids[0];
    }
    GameHarness game;
};

TEST_F(FixtureGame, SixHundredFramesEndWhereTheRulesPutThem) {
    ASSERT_TRUE(game.Step(600)) << game.Error();

    // o_control: the clock (a game variable named time) and the phase a
    // script computes with floor.
    EXPECT_EQ(game.GlobalNumber("time"), 600.0);
    EXPECT_EQ(game.GlobalNumber("phase"), 600.0 - std::floor(600.0 / 7) * 7);

    // o_hero (a child of o_actor): fell to its floor, walked to 360 through
    // the global script's approach, abs counting the 320 pixels.
    const int hero = One(object::o_hero);
    EXPECT_EQ(game.InstanceNumber(hero, "x"), 360.0);
    EXPECT_EQ(game.InstanceNumber(hero, "y"), 200.0);
    EXPECT_EQ(game.InstanceNumber(hero, "floor"), 200.0);
    EXPECT_EQ(game.InstanceNumber(hero, "landed"), 1.0);
    EXPECT_EQ(game.InstanceNumber(hero, "abs"), 320.0);
    // Hurt by the pacing enemies through its own method, at most once in 60 steps.
    const double hits = game.InstanceNumber(hero, "hits");
    EXPECT_GE(hits, 1.0);
    EXPECT_LE(hits, 10.0);
    EXPECT_EQ(game.InstanceNumber(hero, "hp"), 5.0 - hits);

    // o_enemy: two, inside their beat, never hurt, standing.
    const std::vector<int> enemies = game.InstancesOf(object::o_enemy);
    ASSERT_EQ(enemies.size(), 2u);
    for (int e : enemies) {
        EXPECT_GE(game.InstanceNumber(e, "x"), 150.0);
        EXPECT_LE(game.InstanceNumber(e, "x"), 350.0);
        EXPECT_EQ(game.InstanceNumber(e, "y"), 200.0);
        EXPECT_EQ(game.InstanceNumber(e, "hp"), 3.0);
        EXPECT_EQ(game.InstanceNumber(e, "ceil"), 1.5);
        EXPECT_EQ(std::fabs(game.InstanceNumber(e, "dir")), 1.0);
    }

    // Three coins placed in the room and three spawned at the walk's end, all taken.
    EXPECT_TRUE(game.InstancesOf(object::o_coin).empty());
    EXPECT_EQ(game.InstanceNumber(One(object::o_spawner), "spawned"), 3.0);
    EXPECT_EQ(game.GlobalNumber("points"), 60.0);
    int coinsMade = 0, coinsGone = 0;
    for (const InstanceRecord& r : game.Created()) coinsMade += r.object == object::o_coin && r.frame > 0 ? 1 : 0;
    for (const InstanceRecord& r : game.Destroyed()) coinsGone += r.object == object::o_coin ? 1 : 0;
    EXPECT_EQ(coinsMade, 3);
    EXPECT_EQ(coinsGone, 6);

    // o_bomb: its switch went idle, armed (90 steps), done; the hero stands on it.
    const int bomb = One(object::o_bomb);
    EXPECT_EQ(game.InstanceText(bomb, "state"), "done");
    EXPECT_EQ(game.InstanceNumber(bomb, "fuse"), 90.0);
    EXPECT_GT(game.InstanceNumber(bomb, "touched"), 0.0);

    // The last frame drew the hero where it stands.
    bool heroDrawn = false;
    for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
        if (d.sprite == zandorin::sprite::spr_hero && d.x == 360.0f && d.y == 200.0f) heroDrawn = true;
    EXPECT_TRUE(heroDrawn);
}

// A square root of -1 in the bomb's collision with the hero: the step fails,
// and the report names the collision event and the other object.
TEST_F(FixtureGame, AnErrorInACollisionEventFailsTheStepNamingTheCollision) {
    ASSERT_TRUE(game.Step(10)) << game.Error();
    ASSERT_TRUE(game.SetGlobal("trigger_error", 2.0));
    EXPECT_FALSE(game.Step(300));
    ASSERT_TRUE(game.Failed());
    EXPECT_EQ(game.ScriptError().message, "Cannot apply sqrt to negative number.");
    EXPECT_NE(game.ScriptError().longMessage.find("of Collision Event with object o_hero\nfor object o_bomb"),
              std::string::npos)
        << game.ScriptError().longMessage;
    ASSERT_FALSE(game.ScriptError().stack.empty());
    EXPECT_EQ(game.ScriptError().stack[0], "twl_Object_o_bomb_Collision_o_hero (line 2)");
}

// The same in a step event; and after the two failures above, in the same
// process, the game runs clean again.
TEST_F(FixtureGame, AnErrorInAStepEventFailsTheStepWithItsLine) {
    ASSERT_TRUE(game.SetGlobal("trigger_error", 1.0));
    EXPECT_FALSE(game.Step(1));
    EXPECT_EQ(game.ScriptError().message, "Cannot apply sqrt to negative number.");
    ASSERT_FALSE(game.ScriptError().stack.empty());
    EXPECT_EQ(game.ScriptError().stack[0], "twl_Object_o_bomb_Step_0 (line 4)");
}

TEST_F(FixtureGame, AGameAfterAFailedOneRunsClean) {
    ASSERT_TRUE(game.Step(200)) << game.Error();
    EXPECT_FALSE(game.Failed());
    EXPECT_EQ(game.GlobalNumber("time"), 200.0);
    EXPECT_EQ(game.GlobalNumber("trigger_error"), 0.0);
    EXPECT_EQ(game.InstanceNumber(One(object::o_hero), "x"), 360.0);
}

}  // namespace

}  // namespace FixtureGame_test
