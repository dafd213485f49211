// The three-posture caster (o_enemy39): from its entry into the view, 60
// steps of standing in the posture its target gives (level "idle", looking
// down "idle2", looking up "idle3", one shared count), then 30 steps of that
// posture's cast with an o_blt_e16 on entry, aimed 23 pixels above the
// target and bent (level) or clamped (down 245-295, up 65-115).
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/enemies/WalkerGuardFixture.h"

namespace enemytest {
namespace PostureCaster_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;
constexpr double kEX = 200;

class PostureCaster : public WalkerGuardTest {
protected:
    int Make() {
        Floor(0, kFloor, 50);
        return Placed(obj::o_enemy39, kEX, kFeet);
    }
};

struct PostureCase {
    const char* name;
    double dx, dy;  // the target from the enemy
    const char* posture;
    double facing;
    double sy;   // the shot's y from the enemy's
    double dir;  // the direction given to init
};

class CasterPostures : public PostureCaster, public ::testing::WithParamInterface<PostureCase> {};

TEST_P(CasterPostures, CastOfThePosture) {
    const PostureCase& c = GetParam();
    Player(kEX + c.dx, kFeet + c.dy);
    const int e = Make();
    EXPECT_EQ(Num(e, "hp"), 6);
    EXPECT_EQ(Num(e, "ap"), 1);
    EXPECT_EQ(Num(e, "mask_index"), 191);
    const int64_t since = game.Frame();
    Play(2);
    EXPECT_EQ(Text(e, "anim"), c.posture) << c.name;
    EXPECT_EQ(Num(e, "image_xscale"), c.facing) << c.name;
    Play(57);
    EXPECT_TRUE(InitsOf(obj::o_blt_e16, since).empty());
    Play(1);
    std::vector<ShotInit> shots = InitsOf(obj::o_blt_e16, since);
    ASSERT_EQ(shots.size(), 1u) << c.name;
    EXPECT_EQ(shots[0].frame - since, 60);
    EXPECT_EQ(shots[0].x, kEX) << c.name;
    EXPECT_EQ(shots[0].y, kFeet + c.sy) << c.name;
    ASSERT_EQ(shots[0].args.size(), 2u);
    EXPECT_EQ(shots[0].args[0], c.facing) << c.name;
    EXPECT_NEAR(shots[0].args[1], c.dir, 1e-3) << c.name;
    const std::string cast = std::string("cast") + (std::string(c.posture).size() > 4 ? c.posture + 4 : "");
    EXPECT_EQ(Text(e, "anim"), cast) << c.name;
    Play(30);  // back to the same posture, a full 60 steps to the next cast
    EXPECT_EQ(Text(e, "anim"), c.posture) << c.name;
    Play(59);
    EXPECT_EQ(InitsOf(obj::o_blt_e16, since).size(), 1u);
    Play(1);
    EXPECT_EQ(InitsOf(obj::o_blt_e16, since).size(), 2u);
    EXPECT_EQ(InitsOf(obj::o_blt_e16, since).back().frame - since, 150);
}

double Deg(double dx, double dyUp) {
    double d = std::atan2(dyUp, dx) * 180 / M_PI;
    return d < 0 ? d + 360 : d;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CasterPostures,
    ::testing::Values(
        // 36 away and 40 below: looking down; the shallow 339 degrees clamps to 295.
        PostureCase{"down_right", 36, 40, "idle2", 1, 3, 295},
        // 37 away: level whatever the height; steeply below bends to 315.
        PostureCase{"level_37", 37, 40, "idle", 1, -23, 315},
        // Below left at 201 degrees: 245.
        PostureCase{"down_left", -36, 40, "idle2", -1, 3, 245},
        // Straight above by 36: level, facing left (x equal), 90 bent to 135.
        PostureCase{"above_36", 0, -36, "idle", -1, -23, 135},
        // 45 and 135 exactly pass.
        PostureCase{"level_45", 50, -50, "idle", 1, -23, 45},
        PostureCase{"level_135", -50, -50, "idle", -1, -23, 135},
        // Level and shallow: the aim itself.
        PostureCase{"level_far", 100, 0, "idle", 1, -23, 0},
        PostureCase{"level_far_left", -100, -10, "idle", -1, -23, Deg(-100, 10)},
        // Above within 36 in x: looking up, 42.5 degrees clamps to 65, 67.7 stays.
        PostureCase{"up_clamped", 36, -40, "idle3", 1, -30, 65},
        PostureCase{"up_aimed", 30, -80, "idle3", 1, -30, Deg(30, 73)},
        PostureCase{"up_left_clamped", -36, -40, "idle3", -1, -30, 115}),
    [](const auto& info) { return std::string(info.param.name); });

// A posture change at step 50 of the standing count brings the new
// posture's cast 10 steps later.
TEST_F(PostureCaster, PostureChangeKeepsTheCount) {
    const int p = Player(kEX + 100, kFeet);
    const int e = Make();
    const int64_t since = game.Frame();
    Play(49);
    ASSERT_EQ(Text(e, "anim"), "idle");
    Set(p, "x", kEX + 10);
    Set(p, "y", kFeet + 60);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "idle2");
    Play(10);
    EXPECT_EQ(Text(e, "anim"), "cast2");
    const std::vector<ShotInit> shots = InitsOf(obj::o_blt_e16, since);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].frame - since, 60);
    EXPECT_EQ(shots[0].y, kFeet + 3);
}

// Out of view a cast makes no shot; with no player at all nothing turns and
// no shot comes, but the cycle runs on.
TEST_F(PostureCaster, NoShotOutOfViewOrWithoutPlayer) {
    Player(kEX + 100, kFeet);
    const int e = Make();
    const int64_t since = game.Frame();
    Play(1);
    SetView(400, 0);
    Play(89);
    EXPECT_EQ(Text(e, "anim"), "idle");
    EXPECT_TRUE(InitsOf(obj::o_blt_e16, since).empty());
    SetView(0, 0);
    Play(60);
    EXPECT_EQ(InitsOf(obj::o_blt_e16, since).size(), 1u);
}

TEST_F(PostureCaster, NoPlayerCyclesWithoutShots) {
    const int e = Make();
    Set(e, "x", 300);  // right of the view's centre: it faces left on waking
    const int64_t since = game.Frame();
    Play(60);
    EXPECT_EQ(Text(e, "anim"), "cast");
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    Play(30);
    EXPECT_EQ(Text(e, "anim"), "idle");
    EXPECT_TRUE(InitsOf(obj::o_blt_e16, since).empty());
}

// Frames 1 and 3 are drawn shifted: 3 forwards, 2 lower.
TEST_F(PostureCaster, CastFramesDrawnShifted) {
    const int p = Player(kEX - 100, kFeet);
    const int e = Make();
    const int sprite = static_cast<int>(Num(e, "sprite_index"));
    auto drawn = [&]() {
        for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
            if (d.sprite == sprite) return std::vector<double>{d.x, d.y};
        return std::vector<double>{};
    };
    Play(60);
    ASSERT_EQ(Num(e, "image_index"), 1);
    EXPECT_EQ(drawn(), (std::vector<double>{kEX - 3, kFeet}));
    Set(p, "x", kEX - 10);
    Set(p, "y", kFeet + 60);
    Play(90);
    ASSERT_EQ(Num(e, "image_index"), 3);
    EXPECT_EQ(drawn(), (std::vector<double>{kEX, kFeet + 2}));
}

}  // namespace
}  // namespace PostureCaster_test
}  // namespace enemytest
