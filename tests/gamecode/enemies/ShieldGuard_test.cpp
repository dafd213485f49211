// The shield guard (o_enemy38): from its entry into the view it guards 90
// steps (hits blocked), then strikes every 40 steps (wind-up 30, a hitbox
// (19, -14; ap 2) for the last 10), re-aiming at the nearest living player
// before each strike; a hit it survives in the wind-up or strike sends it
// back into the guard and removes the hitbox.
#include <string>
#include <vector>

#include "gamecode/enemies/WalkerGuardFixture.h"

namespace enemytest {
namespace ShieldGuard_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;
constexpr double kEX = 200;

class ShieldGuard : public WalkerGuardTest {
protected:
    int Awake() {
        Floor(0, kFloor, 50);
        const int e = Placed(obj::o_enemy38, kEX, kFeet);
        Play(1);
        EXPECT_EQ(Text(e, "anim"), "guard");
        return e;
    }
    int Hit(int e, double ap = 1) {
        const int s = PlayerShot(kEX, kFeet - 6, ap);
        Play(1);
        if (Alive(s)) RunOn(s, [] { game::instance_destroy(); });
        return e;
    }
};

TEST_F(ShieldGuard, GuardsThenStrikesEvery40Steps) {
    Floor(0, kFloor, 50);
    const int p = Player(kEX + 50, kFeet);
    const int e = Placed(obj::o_enemy38, kEX, kFeet);
    EXPECT_EQ(Num(e, "hp"), 2);
    EXPECT_EQ(Num(e, "ap"), 2);
    EXPECT_EQ(Num(e, "mask_index"), 191);
    std::vector<int64_t> made, gone;
    size_t boxes = 0;
    Play(245, m_time, [&](int k) {
        const size_t now = Hitboxes().size();
        if (now > boxes) made.push_back(k);
        if (now < boxes) gone.push_back(k);
        boxes = now;
        if (k == 1) {
            EXPECT_EQ(Num(e, "wudi"), 1);
            EXPECT_EQ(Num(e, "visible"), 1);
            EXPECT_EQ(Num(e, "miss"), 0);
            EXPECT_EQ(Num(e, "met"), 1);
            EXPECT_EQ(Num(e, "image_xscale"), -1);  // the view's middle
        }
        if (k == 89) {
            EXPECT_EQ(Text(e, "anim"), "guard");
        }
        if (k == 90) {
            EXPECT_EQ(Text(e, "anim"), "attack");
            EXPECT_EQ(Num(e, "wudi"), 0);
            EXPECT_EQ(Num(e, "tag"), p);
            EXPECT_EQ(Num(e, "image_xscale"), 1);
        }
    });
    EXPECT_EQ(made, (std::vector<int64_t>{120, 160, 200, 240}));
    EXPECT_EQ(gone, (std::vector<int64_t>{130, 170, 210}));
    const std::vector<int> now = Hitboxes();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(Num(now[0], "ap"), 2);
    EXPECT_EQ(Num(now[0], "sprite_index"), 131);
    EXPECT_EQ(Num(now[0], "x"), kEX + 19);
    EXPECT_EQ(Num(now[0], "y"), kFeet - 14);
}

// Hits during the guard are blocked (spark and sound 31) and do not restart it.
TEST_F(ShieldGuard, GuardBlocksWithoutRestarting) {
    const int e = Awake();
    Play(40);
    const int64_t since = game.Frame();
    Hit(e);  // step 42 of the guard
    EXPECT_EQ(Num(e, "hp"), 2);
    EXPECT_EQ(Text(e, "anim"), "guard");
    EXPECT_EQ(SoundFrames(31, since).size(), 1u);
    EXPECT_EQ(CreatedOf(obj::o_eft04, since).size(), 1u);
    Play(20);
    Hit(e);
    EXPECT_EQ(Num(e, "hp"), 2);
    Play(26);  // step 89
    EXPECT_EQ(Text(e, "anim"), "guard");
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "attack");
}

struct StrikeHitCase {
    const char* name;
    int attackSteps;  // steps into "attack" before the hit
    bool hadHitbox;
};

class ShieldGuardStrikeHit : public ShieldGuard, public ::testing::WithParamInterface<StrikeHitCase> {};

// A hit in the wind-up or the strike hurts and starts the guard, which
// removes a standing hitbox at once; the new guard lasts 90 steps.
TEST_P(ShieldGuardStrikeHit, HurtsAndGuards) {
    const StrikeHitCase& c = GetParam();
    const int e = Awake();
    Play(89 + c.attackSteps);
    ASSERT_EQ(Text(e, "anim"), "attack") << c.name;
    EXPECT_EQ(Hitboxes().size(), c.hadHitbox ? 1u : 0u) << c.name;
    const int64_t since = game.Frame();
    Hit(e);
    EXPECT_EQ(Num(e, "hp"), 1) << c.name;
    EXPECT_EQ(Text(e, "anim"), "guard") << c.name;
    EXPECT_EQ(Num(e, "wudi"), 1) << c.name;
    EXPECT_TRUE(Hitboxes().empty()) << c.name;
    EXPECT_EQ(SoundFrames(3, since).size(), 1u) << c.name;  // the shot's hit sound
    Play(89);
    EXPECT_EQ(Text(e, "anim"), "guard") << c.name;
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "attack") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ShieldGuardStrikeHit,
                         ::testing::Values(StrikeHitCase{"wind_up", 10, false},
                                           StrikeHitCase{"strike", 33, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no living player it keeps its facing and still strikes every 40 steps.
TEST_F(ShieldGuard, StrikesWithNoLivingPlayer) {
    SetPlayerHp(0, 0);
    SetPlayerHp(1, 0);
    Player(kEX + 50, kFeet);
    const int e = Awake();
    const int64_t since = game.Frame();
    Play(200);
    EXPECT_EQ(Num(e, "tag"), -4);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    const std::vector<InstanceRecord> boxes = CreatedOf(obj::o_hitbox_e, since);
    ASSERT_EQ(boxes.size(), 3u);
    for (size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(boxes[i].frame - since, 119 + 40 * static_cast<int64_t>(i));
}

// Two players: the target is chosen again after each strike.
TEST_F(ShieldGuard, ReAimsAfterEachStrike) {
    const int p0 = Player(kEX + 30, kFeet, 1, 0);
    const int p1 = Player(kEX - 60, kFeet, 1, 1);
    const int e = Awake();
    Play(89);
    EXPECT_EQ(Num(e, "tag"), p0);
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    Set(p0, "x", kEX + 100);
    Play(35);  // mid-strike: the facing holds
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    Play(5);  // the cycle wraps
    EXPECT_EQ(Num(e, "tag"), p1);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    Play(30);
    const std::vector<int> boxes = Hitboxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Num(boxes[0], "x"), kEX - 19);
}

}  // namespace
}  // namespace ShieldGuard_test
}  // namespace enemytest
