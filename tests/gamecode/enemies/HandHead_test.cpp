// The hand-and-head launching body (o_enemy36), its boomerang hand
// (o_enemy36a) and its homing head (o_enemy36b): a hand every 50 steps plus
// its flight; the head only once a hand is destroyed; headless 120 steps,
// reviving 60, then 8 hp again. The hand: out at 7 less 0.2 a step, turning
// on its 35th step, rejoining on its 36th back about 11 px in front. The head:
// re-targets every step, snaps within 8 degrees (or 352), aims 16 above.
#include <cmath>
#include <string>

#include "gamecode/enemies/SetPieceFixture.h"
#include "world/Instance_Lists.h"

namespace enemytest {
namespace HandHead_test {
namespace {

namespace obj = zandorin::object;

class HandHead : public SetPieceTest {
protected:
    int PlayUntil(int e, const char* state, int limit) {
        for (int k = 1; k <= limit; ++k) {
            Play(1);
            if (!Alive(e) || Text(e, "anim") == state) return k;
        }
        return 0;
    }
    // A hit that kills the instance (one hit point).
    // A hit on its box's centre that kills it (its hit points), one step long.
    void Kill(int id, int player) {
        Set(id, "miss_time", 0);
        const int box = PlayerHitbox((Num(id, "bbox_left") + Num(id, "bbox_right")) / 2,
                                     (Num(id, "bbox_top") + Num(id, "bbox_bottom")) / 2, player, Num(id, "hp"));
        Play(1);
        RunOn(box, [] { game::instance_destroy(); });
    }
};

TEST_F(HandHead, BodyWakesAndThrowsAHandEvery50Steps) {
    const int b = Place(obj::o_enemy36, 200, 201);
    EXPECT_EQ(Num(b, "hp"), 8);
    EXPECT_EQ(Num(b, "ap"), 2);
    EXPECT_EQ(Num(b, "mask_index"), 175);
    const int p = Player(100, 200);
    Play(1);
    EXPECT_EQ(Text(b, "anim"), "stand");
    EXPECT_EQ(Num(b, "tag"), p);
    EXPECT_EQ(Num(b, "met"), 1);
    const int64_t since = game.Frame();
    Play(1);
    EXPECT_EQ(Num(b, "image_xscale"), -1);  // faces its target while it stands
    // The step it woke in is the first of its 50.
    EXPECT_EQ(PlayUntil(b, "hand", 60), 48);
    const std::vector<InstanceRecord> hands = CreatedOf(obj::o_enemy36a, since);
    ASSERT_EQ(hands.size(), 1u);
    const int h = hands[0].id;
    EXPECT_EQ(Num(b, "hand"), h);
    EXPECT_NEAR(hands[0].x, 189, 1e-3);
    EXPECT_NEAR(hands[0].y, 178, 1e-3);  // its own Create lifts it by 1
    EXPECT_EQ(Num(h, "owner"), b);
    EXPECT_EQ(Num(h, "image_xscale"), -1);
    EXPECT_EQ(Num(h, "ap"), 2);
    EXPECT_EQ(Num(h, "sp"), 0);
    EXPECT_EQ(Num(h, "hp"), 1);
    // The facing is fixed from the throw on.
    Set(p, "x", 300);
    // The hand: 35 steps out (the turn on the 35th), 36 back, rejoining.
    Play(1);
    EXPECT_EQ(Text(h, "anim"), "forward");
    EXPECT_EQ(Num(h, "visible"), 1);
    EXPECT_EQ(Num(h, "miss"), 0);
    EXPECT_EQ(PlayUntil(h, "back", 40), 35);
    EXPECT_EQ(Num(h, "image_xscale"), 1);
    // -7 with 0.2 added 35 times is a hair above 0 in double arithmetic.
    EXPECT_GT(Num(h, "xspd"), 0);
    EXPECT_LT(Num(h, "xspd"), 1e-12);
    EXPECT_NEAR(Num(h, "x"), 189 - 126, 1e-4);
    int back = 0;
    while (Alive(h) && back < 60) {
        Play(1);
        ++back;
    }
    EXPECT_EQ(back, 36);
    EXPECT_EQ(Text(b, "anim"), "stand");
    EXPECT_EQ(Num(b, "image_xscale"), -1);
    EXPECT_TRUE(CreatedOf(obj::o_eft02, since).empty()) << "a rejoining hand goes without the effect";
    // A hand that rejoins never leads to the head: the next hand 50 steps on.
    EXPECT_EQ(PlayUntil(b, "hand", 60), 50);
    EXPECT_TRUE(CreatedOf(obj::o_enemy36b, since).empty());
}

// The rejoin point: about 11 in front of the body's origin.
TEST_F(HandHead, HandRejoinsAbout11InFront) {
    const int b = Place(obj::o_enemy36, 200, 201);
    Player(300, 200);
    Play(1);
    PlayUntil(b, "hand", 60);
    const int h = static_cast<int>(Num(b, "hand"));
    double x = 0;
    while (Alive(h)) {
        Play(1);
        if (Alive(h)) x = Num(h, "x");
    }
    // The last position seen was 16 or more away; the next step fell within 16.
    EXPECT_GT(std::fabs(x - 200), 16 - 1e-9);
    EXPECT_NEAR(x - 200, 11 + 7.2, 1.5);
}

// The hand passes walls; with its owner dead it flies out of the view and goes.
TEST_F(HandHead, OwnerlessHandLeavesTheView) {
    const int b = Place(obj::o_enemy36, 200, 201);
    const int p = Player(330, 200);
    Wall(230, 150, 16, 60);
    Play(1);
    PlayUntil(b, "hand", 60);
    const int h = static_cast<int>(Num(b, "hand"));
    Play(10);
    EXPECT_GT(Num(h, "x"), 246) << "through the wall";
    Set(b, "hp", 1);
    Kill(b, p);
    ASSERT_FALSE(Alive(b));
    int steps = 0;
    while (Alive(h) && steps < 300) {
        Play(1);
        ++steps;
    }
    EXPECT_FALSE(Alive(h));
    EXPECT_LT(steps, 300);
}

// A destroyed hand sends the head 20 steps later, 30 above the body; the head
// destroyed, 120 headless steps, 60 reviving, then 8 hp and a new hand.
TEST_F(HandHead, DestroyedHandThenHeadThenRevival) {
    const int b = Place(obj::o_enemy36, 200, 201);
    const int p = Player(100, 200);
    Play(1);
    PlayUntil(b, "hand", 60);
    const int h = static_cast<int>(Num(b, "hand"));
    Play(3);
    const int64_t since = game.Frame();
    Kill(h, p);
    EXPECT_FALSE(Alive(h));
    EXPECT_EQ(GlobalAt(game::sp, 0), 0) << "no skill point for the hand";
    Play(1);
    EXPECT_EQ(Text(b, "anim"), "head");
    EXPECT_EQ(Num(b, "image_index"), 2);
    EXPECT_EQ(PlayUntil(b, "stand2", 30), 19);
    const std::vector<InstanceRecord> heads = CreatedOf(obj::o_enemy36b, since);
    ASSERT_EQ(heads.size(), 1u);
    const int hd = heads[0].id;
    EXPECT_EQ(Num(b, "head"), hd);
    EXPECT_NEAR(heads[0].x, 200, 1e-3);
    EXPECT_NEAR(heads[0].y, 169, 1e-3);
    // Damage on the body during the cycle...
    Set(b, "hp", 3);
    Play(5);
    EXPECT_EQ(Text(b, "anim"), "stand2");
    Kill(hd, p);
    EXPECT_FALSE(Alive(hd));
    Play(1);
    EXPECT_EQ(Text(b, "anim"), "stand3");
    EXPECT_EQ(PlayUntil(b, "revive", 130), 119);
    EXPECT_EQ(PlayUntil(b, "stand", 70), 60);
    // ... is undone by the revival.
    EXPECT_EQ(Num(b, "hp"), 8);
    EXPECT_EQ(PlayUntil(b, "hand", 60), 49);
}

struct TurnCase {
    const char* name;
    double dir;     // the head's direction before the step
    double target;  // the direction of 16 above the player from the head
    double after;
};

class HeadTurn : public HandHead, public ::testing::WithParamInterface<TurnCase> {};

// Snaps within 8 (or beyond 352), else turns 8 the short way; a gap of 180
// turns by sign(diff) x 8.
TEST_P(HeadTurn, TurnRule) {
    const TurnCase& c = GetParam();
    const int hd = Place(obj::o_enemy36b, 200, 150);
    // The player 100 px away along the target direction (16 above its origin).
    const double r = c.target * M_PI / 180;
    const int p = Player(200 + 100 * std::cos(r), 150 - 100 * std::sin(r) + 16);
    Play(1);  // "fly": aimed straight at it
    ASSERT_EQ(Num(hd, "tag"), p);
    Set(hd, "x", 200);
    Set(hd, "y", 150);
    Set(hd, "dir", c.dir);
    Play(1);
    EXPECT_NEAR(Num(hd, "dir"), c.after, 1e-3) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadTurn,
                         ::testing::Values(TurnCase{"gap_8_snaps", 100, 108, 108}, TurnCase{"gap_9_turns", 100, 109, 108},
                                           TurnCase{"gap_352_snaps", 358, 6, 6}, TurnCase{"gap_351_turns", 359, 8, 367},
                                           TurnCase{"gap_180_up", 0, 180, 8}, TurnCase{"behind_short_way", 10, 300, 2},
                                           TurnCase{"down", 200, 150, 192}),
                         [](const auto& info) { return std::string(info.param.name); });

// It aims at 16 above its target every step, flies at 1.6, re-targets to the
// nearest player instance (alive or not) when its own dies, hangs with none.
TEST_F(HandHead, HeadHomesAndRetargets) {
    const int hd = Place(obj::o_enemy36b, 200, 151);  // lifted to 150 by its Create
    EXPECT_EQ(Num(hd, "ap"), 2);
    EXPECT_EQ(Num(hd, "sp"), 0);
    EXPECT_EQ(Num(hd, "dir_spd"), 8);
    EXPECT_EQ(Num(hd, "spd"), 1.6);
    EXPECT_EQ(Num(hd, "dir"), 270);
    const int a = Player(100, 166, 1, 0);
    const int b = Player(260, 166, 1, 1);
    Play(1);
    EXPECT_EQ(Num(hd, "tag"), b);
    EXPECT_EQ(Num(hd, "dir"), 0);
    Play(1);
    EXPECT_NEAR(Num(hd, "x"), 201.6, 1e-3);
    EXPECT_EQ(Num(hd, "image_xscale"), 1);
    // Its target dies: the nearest instance is taken, dead or not (here b again).
    SetPlayerHp(1, 0);
    Play(1);
    EXPECT_EQ(Num(hd, "tag"), b);
    // No player instance: it hangs.
    RunOn(a, [] { game::instance_destroy(); });
    RunOn(b, [] { game::instance_destroy(); });
    const double x = Num(hd, "x"), y = Num(hd, "y");
    Play(3);
    EXPECT_EQ(Num(hd, "x"), x);
    EXPECT_EQ(Num(hd, "y"), y);
}

// Launched while no player lives and then finding one: it turns from 270.
TEST_F(HandHead, HeadWithoutATargetStartsFromStraightDown) {
    const int hd = Place(obj::o_enemy36b, 200, 150);
    SetPlayerHp(0, 0);
    SetPlayerHp(1, 0);
    const int p = Player(300, 166, 1, 0);
    Play(1);
    EXPECT_EQ(Num(hd, "tag"), -4);
    EXPECT_EQ(Num(hd, "dir"), 270);
    Play(1);
    EXPECT_EQ(Num(hd, "tag"), p);
    EXPECT_EQ(Num(hd, "dir"), 278);
}

}  // namespace
}  // namespace HandHead_test
}  // namespace enemytest
