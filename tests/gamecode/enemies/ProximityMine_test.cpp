// The proximity mine (o_enemy35): shown, still, never hittable; a player of
// any health less than 34 px to the side and 0 to under 56 px above arms it;
// 22 steps later it blows up: invisible, an enemy hitbox (sprite 150, ap 2)
// on its spot, six bursts of three o_eft17 three steps apart, and 19 steps
// after the explosion began it is gone with its hitbox.
#include <string>

#include "gamecode/enemies/SetPieceFixture.h"

namespace enemytest {
namespace ProximityMine_test {
namespace {

namespace obj = zandorin::object;

class Mine : public SetPieceTest {};

struct ArmCase {
    const char* name;
    double dx, dy;  // the player's origin from the mine's
    bool arms;
};

class MineArming : public Mine, public ::testing::WithParamInterface<ArmCase> {};

TEST_P(MineArming, TriggerZone) {
    const ArmCase& c = GetParam();
    const int m = Placed(obj::o_enemy35, 200, 150);
    ASSERT_EQ(Num(m, "y"), 150);
    Player(200 + c.dx, 150 + c.dy);
    Play(1);
    EXPECT_EQ(Text(m, "anim"), c.arms ? "active" : "idle") << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MineArming,
    ::testing::Values(ArmCase{"same_height", 0, 0, true}, ArmCase{"one_lower", 0, 1, false},
                      ArmCase{"left_33", -33, -10, true}, ArmCase{"right_34", 34, -10, false},
                      ArmCase{"left_34", -34, -10, false}, ArmCase{"above_55", 10, -55, true},
                      ArmCase{"above_56", 10, -56, false},
                      // The value comparison's tolerance: 34 less a hair is not below 34.
                      ArmCase{"side_within_tolerance", 33.999999, -10, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Either of two players arms it, even one whose health is 0.
TEST_F(Mine, AnyPlayerOfAnyHealthArmsIt) {
    const int m = Placed(obj::o_enemy35, 200, 150);
    Player(50, 150, 1, 0);
    Player(210, 140, 1, 1);
    SetPlayerHp(1, 0);
    Play(1);
    EXPECT_EQ(Text(m, "anim"), "active");
}

// Armed, it counts 22 steps down (blinking every 2) whatever the players do,
// then explodes; the bursts come 1, 4, ..., 16 steps after, and at 19 the
// mine and its hitbox are gone.
TEST_F(Mine, ExplosionSequence) {
    const int m = Placed(obj::o_enemy35, 200, 150);
    const int p = Player(200, 150);
    Play(1);
    ASSERT_EQ(Text(m, "anim"), "active");
    EXPECT_EQ(Num(m, "act_time"), 22);
    Set(p, "x", 500);  // gone from the zone: the countdown runs on
    Play(2);
    EXPECT_EQ(Num(m, "image_index"), 1);
    Play(19);
    EXPECT_EQ(Text(m, "anim"), "active");
    const int64_t armedOut = game.Frame();
    Play(1);
    EXPECT_EQ(Text(m, "anim"), "bomb");
    EXPECT_EQ(Num(m, "visible"), 0);
    EXPECT_EQ(SoundFrames(24, armedOut), std::vector<int64_t>{1});
    const std::vector<int> boxes = game.InstancesOf(obj::o_hitbox_e);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Num(boxes[0], "sprite_index"), 150);
    EXPECT_EQ(Num(boxes[0], "ap"), 2);
    EXPECT_EQ(Num(boxes[0], "x"), 200);
    EXPECT_EQ(Num(boxes[0], "y"), 150);
    const int64_t began = game.Frame();
    std::vector<int64_t> bursts;
    for (int k = 1; k <= 19; ++k) {
        Play(1);
        const size_t made = CreatedOf(obj::o_eft17, game.Frame() - 1).size();
        if (made > 0) {
            EXPECT_EQ(made, 3u);
            bursts.push_back(k);
        }
        if (k < 19) {
            EXPECT_TRUE(Alive(m)) << k;
            EXPECT_EQ(game.InstancesOf(obj::o_hitbox_e).size(), 1u) << k;
        }
    }
    EXPECT_EQ(bursts, (std::vector<int64_t>{1, 4, 7, 10, 13, 16}));
    EXPECT_FALSE(Alive(m));
    EXPECT_TRUE(game.InstancesOf(obj::o_hitbox_e).empty());
    // Every effect within its burst's box above the mine.
    for (const InstanceRecord& r : CreatedOf(obj::o_eft17, began)) {
        EXPECT_GE(r.x, 200 - 24);
        EXPECT_LE(r.x, 200 + 24);
        EXPECT_GE(r.y, 150 - 56);
        EXPECT_LE(r.y, 150 - 8);
    }
}

// Player attacks pass through it at every stage; it never hurts by contact.
TEST_F(Mine, AttacksPassThrough) {
    const int m = Placed(obj::o_enemy35, 200, 150);
    const int p = Player(200, 150);
    for (int stage = 0; stage < 3; ++stage) {
        PlayerShot(200, 140, 5);
        PlayerHitbox(200, 140, p, 5);
        Play(stage == 1 ? 22 : 1);
    }
    EXPECT_EQ(Text(m, "anim"), "bomb");
    EXPECT_EQ(Num(m, "hp"), 1);
    EXPECT_TRUE(g_shotHits.empty());
    EXPECT_TRUE(SoundFrames(51, 0).empty());
    // Only the explosion's hitbox hurts, with its ap 2.
    ASSERT_FALSE(g_playerHurt.empty());
    for (const Call& c : g_playerHurt) EXPECT_EQ(c.args[0], 2);
}

}  // namespace
}  // namespace ProximityMine_test
}  // namespace enemytest
