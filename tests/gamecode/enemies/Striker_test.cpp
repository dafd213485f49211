// The stationary striker (o_enemy04): a 60-step cycle from its entry into
// the view: at step 30 it turns to the nearest living player (point
// distance), at step 40 a hitbox (20, -17; ap 1) stands in front of it, at
// step 60 the hitbox goes and the cycle starts again.
#include <string>
#include <vector>

#include "gamecode/enemies/WalkerGuardFixture.h"

namespace enemytest {
namespace Striker_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;
constexpr double kEX = 200;  // woken facing left (not left of the view's middle)

class Striker : public WalkerGuardTest {};

TEST_F(Striker, FirstStrike40StepsAfterEnteringTheView) {
    Floor(0, kFloor, 50);
    const int e = Placed(obj::o_enemy04, kEX, kFeet);
    EXPECT_EQ(Num(e, "hp"), 2);
    EXPECT_EQ(Num(e, "mask_index"), 191);
    EXPECT_EQ(Num(e, "hw"), 7);
    EXPECT_EQ(Num(e, "hh"), 21);
    const int64_t since = game.Frame();
    std::vector<int64_t> made, gone;
    size_t boxes = 0;
    Play(160, m_time, [&](int k) {
        const size_t now = Hitboxes().size();
        if (now > boxes) made.push_back(k);
        if (now < boxes) gone.push_back(k);
        boxes = now;
        if (k == 1) {
            EXPECT_EQ(Text(e, "anim"), "idle");
            EXPECT_EQ(Num(e, "visible"), 1);
            EXPECT_EQ(Num(e, "miss"), 0);
            EXPECT_EQ(Num(e, "met"), 1);
        }
        EXPECT_EQ(Num(e, "x"), kEX);  // it never moves
    });
    EXPECT_EQ(made, (std::vector<int64_t>{40, 100, 160}));
    EXPECT_EQ(gone, (std::vector<int64_t>{60, 120}));
    const std::vector<InstanceRecord> boxesMade = CreatedOf(obj::o_hitbox_e, since);
    ASSERT_EQ(boxesMade.size(), 3u);
    EXPECT_EQ(Num(boxesMade[2].id, "ap"), 1);
    EXPECT_EQ(Num(boxesMade[2].id, "sprite_index"), 131);
    EXPECT_EQ(Num(boxesMade[2].id, "x"), kEX - 20);
    EXPECT_EQ(Num(boxesMade[2].id, "y"), kFeet - 17);
}

struct AimCase {
    const char* name;
    std::vector<double> dxs, dys, hps;  // players n 0, 1 from the enemy's feet
    double facing;                      // from step 30 on
};

class StrikerAim : public Striker, public ::testing::WithParamInterface<AimCase> {};

// It faces the nearest living player at step 30 and strikes that way at step
// 40 even after the players change sides.
TEST_P(StrikerAim, FacesTheNearestAtStep30) {
    const AimCase& c = GetParam();
    Floor(0, kFloor, 50);
    std::vector<int> players;
    for (size_t i = 0; i < c.dxs.size(); ++i) {
        players.push_back(Player(kEX + c.dxs[i], kFeet + c.dys[i], 1, static_cast<double>(i)));
        SetPlayerHp(static_cast<int>(i), c.hps[i]);
    }
    const int e = Placed(obj::o_enemy04, kEX, kFeet);
    Play(29);
    EXPECT_EQ(Num(e, "image_xscale"), -1) << c.name;
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), c.facing) << c.name;
    for (size_t i = 0; i < players.size(); ++i) Set(players[i], "x", kEX - c.dxs[i]);
    Play(10);
    const std::vector<int> boxes = Hitboxes();
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_EQ(Num(e, "image_xscale"), c.facing) << c.name;
    EXPECT_EQ(Num(boxes[0], "x"), kEX + 20 * c.facing) << c.name;
    EXPECT_EQ(Num(boxes[0], "image_xscale"), c.facing) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrikerAim,
    ::testing::Values(AimCase{"one_right", {50}, {0}, {16}, 1}, AimCase{"one_left", {-50}, {0}, {16}, -1},
                      // No living player: it keeps its facing and still strikes.
                      AimCase{"none_living", {50}, {0}, {0}, -1},
                      AimCase{"two_nearer_right", {40, -60}, {0, 0}, {16, 16}, 1},
                      // Nearer in x but farther by point distance.
                      AimCase{"two_point_distance", {20, -50}, {-80, 0}, {16, 16}, -1},
                      AimCase{"nearer_is_dead", {20, -50}, {0, 0}, {0, 16}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Killed with its hitbox standing: the hitbox goes with it.
TEST_F(Striker, KilledMidStrikeLeavesNoHitbox) {
    Floor(0, kFloor, 50);
    const int e = Placed(obj::o_enemy04, kEX, kFeet);
    Play(45);
    ASSERT_EQ(Hitboxes().size(), 1u);
    const int64_t since = game.Frame();
    PlayerShot(kEX, kFeet - 8, 2);
    Play(1);
    EXPECT_FALSE(Alive(e));
    EXPECT_TRUE(Hitboxes().empty());
    EXPECT_EQ(CreatedOf(obj::o_eft02, since).size(), 1u);
    EXPECT_EQ(SoundFrames(64, since).size(), 1u);
}

}  // namespace
}  // namespace Striker_test
}  // namespace enemytest
