// The carried homing flyer (o_enemy13, and o_enemy13a): it comes into play
// when its box overlaps the view (strictly), flies at 0.8 (13a: 1) turning
// at most 4 degrees a step towards 12 above its target's feet; a hit it
// survives in flight releases the carrier o_eft09 and it falls (at most 6 a
// step), lands, then stands 20 steps and walks 30 at 1.7.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace HomingFlyer_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;

class HomingFlyer : public RegularEnemyTest {};

TEST_F(HomingFlyer, CreateValuesAndTheFasterVariant) {
    const int e = Place(obj::o_enemy13, 100, 50);
    const int f = Place(obj::o_enemy13a, 100, 50);
    EXPECT_EQ(Num(e, "y"), 50);
    EXPECT_EQ(Num(f, "y"), 51);
    for (int id : {e, f}) {
        EXPECT_EQ(Num(id, "hp"), 4);
        EXPECT_EQ(Num(id, "hw"), 10);
        EXPECT_EQ(Num(id, "hh"), 13);
        EXPECT_DOUBLE_EQ(Num(id, "walk_spd"), 1.7);
        EXPECT_EQ(Num(id, "dir_spd"), 4);
        EXPECT_EQ(Text(id, "anim"), "wait");
    }
    EXPECT_DOUBLE_EQ(Num(e, "fly_spd"), 0.8);
    EXPECT_EQ(Num(f, "fly_spd"), 1);
}

struct EdgeCase {
    const char* name;
    const char* edge;  // the box edge placed on a view edge
    double past;       // how far past that view edge, into the view
    bool comes;
};

class HomingFlyerView : public HomingFlyer, public ::testing::WithParamInterface<EdgeCase> {};

// The view is 0..400 x 0..240: a box that only touches it stays out.
TEST_P(HomingFlyerView, InViewIsStrictOnAllEdges) {
    const EdgeCase& c = GetParam();
    Player(200, kFeet);
    const int e = Place(obj::o_enemy13, 200, 120);
    const std::string edge = c.edge;
    if (edge == "right") Set(e, "x", Num(e, "x") - Num(e, "bbox_right") + c.past);
    if (edge == "left") Set(e, "x", Num(e, "x") - Num(e, "bbox_left") + 400 - c.past);
    if (edge == "bottom") Set(e, "y", Num(e, "y") - Num(e, "bbox_bottom") + c.past);
    if (edge == "top") Set(e, "y", Num(e, "y") - Num(e, "bbox_top") + 240 - c.past);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), c.comes ? "fly" : "wait") << c.name;
    EXPECT_EQ(Num(e, "visible"), c.comes ? 1 : 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, HomingFlyerView,
                         ::testing::Values(EdgeCase{"left_touch", "right", 0, false},
                                           EdgeCase{"left_in", "right", 1, true},
                                           EdgeCase{"right_touch", "left", 0, false},
                                           EdgeCase{"right_in", "left", 1, true},
                                           EdgeCase{"top_touch", "bottom", 0, false},
                                           EdgeCase{"top_in", "bottom", 1, true},
                                           EdgeCase{"bottom_touch", "top", 0, false},
                                           EdgeCase{"bottom_in", "top", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TurnCase {
    const char* name;
    double targetDx;  // the target 100 to the right (heading 0) or left (180)
    double heading;   // before the step
    double after;
};

class HomingFlyerTurn : public HomingFlyer, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(HomingFlyerTurn, TurnsAtMostFourDegrees) {
    const TurnCase& c = GetParam();
    const int e = Place(obj::o_enemy13, 200, 100);
    Player(200 + c.targetDx, 112);  // 12 above its feet is level with the flyer
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "fly");
    Set(e, "direction", c.heading);
    Set(e, "x", 200);
    Set(e, "y", 100);
    Play(1);
    EXPECT_NEAR(Num(e, "direction"), c.after, 1e-4) << c.name;  // single precision
    const double rad = c.after * M_PI / 180;
    EXPECT_NEAR(Num(e, "x"), 200 + 0.8 * std::cos(rad), 1e-4) << c.name;
    EXPECT_NEAR(Num(e, "y"), 100 - 0.8 * std::sin(rad), 1e-4) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, HomingFlyerTurn,
                         ::testing::Values(TurnCase{"diff_4_snaps", 100, 4, 0}, TurnCase{"diff_356_snaps", 100, 356, 0},
                                           TurnCase{"diff_4_01_turns", 100, 4.01, 0.01},
                                           TurnCase{"diff_355_99_turns", 100, 355.99, 359.99},
                                           TurnCase{"t_minus_180", 100, 180, 176},
                                           TurnCase{"t_plus_180", -100, 0, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no living player it flies straight down.
TEST_F(HomingFlyer, NoTargetFliesDown) {
    const int e = Place(obj::o_enemy13, 200, 100);
    Play(1);
    EXPECT_EQ(Num(e, "direction"), 270);
    Play(1);
    EXPECT_NEAR(Num(e, "y"), 100.8, 1e-4);
    EXPECT_NEAR(Num(e, "x"), 200, 1e-4);
}

// A hit it survives in flight: the carrier 16 above, then the fall (0.2,
// 0.4, ..., at most 6 a step, straight down), the landing, stand 20, walk 30.
TEST_F(HomingFlyer, HitReleasesTheCarrierThenFallsAndWalks) {
    Floor(0, kFloor, 50);
    Player(100, kFeet);
    const int e = Place(obj::o_enemy13, 300, 20);
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "fly");
    const int64_t since = game.Frame();
    const double ex = Num(e, "x"), ey = Num(e, "y");
    PlayerShot(ex, ey - 6, 1);
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "fall");
    const std::vector<InstanceRecord> carrier = CreatedOf(obj::o_eft09, since);
    ASSERT_EQ(carrier.size(), 1u);
    EXPECT_NEAR(carrier[0].x, Num(e, "x"), 1e-4);
    EXPECT_NEAR(carrier[0].y, Num(e, "y") - 16, 1e-4);
    const double x0 = Num(e, "x");
    double y = Num(e, "y"), maxDrop = 0;
    std::vector<double> drops;
    int steps = 0;
    while (Text(e, "anim") == "fall" && steps < 200) {
        Play(1);
        ++steps;
        drops.push_back(Num(e, "y") - y);
        maxDrop = std::max(maxDrop, Num(e, "y") - y);
        y = Num(e, "y");
        EXPECT_EQ(Num(e, "x"), x0);
    }
    ASSERT_GE(drops.size(), 2u);
    EXPECT_NEAR(drops[0], 0.2, 1e-4);
    EXPECT_NEAR(drops[1], 0.4, 1e-4);
    EXPECT_LE(maxDrop, 6 + 1e-4);
    EXPECT_EQ(Text(e, "anim"), "stand");
    EXPECT_EQ(Num(e, "y"), kFeet);
    // The landing step is the stand's first; the walk, entered at the
    // stand's end, starts in the step after.
    Play(18);
    EXPECT_EQ(Text(e, "anim"), "stand");
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "walk");
    Play(1);
    EXPECT_NEAR(Num(e, "x"), x0 - 1.7, 1e-3);
    Play(28);
    EXPECT_EQ(Text(e, "anim"), "walk");
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "stand");
    // A later hit that does not kill changes nothing but the flash.
    PlayerShot(Num(e, "x"), kFeet - 6, 1);
    Play(1);
    EXPECT_EQ(Num(e, "hp"), 2);
    EXPECT_EQ(Text(e, "anim"), "stand");
    EXPECT_EQ(CreatedOf(obj::o_eft09, since).size(), 1u);
}

// A lethal hit in flight gives the parent's explosion and no carrier.
TEST_F(HomingFlyer, KilledInFlightKeepsItsCarrier) {
    Player(100, kFeet);
    const int e = Place(obj::o_enemy13, 300, 20);
    Play(1);
    const int64_t since = game.Frame();
    PlayerShot(Num(e, "x"), Num(e, "y") - 6, 4);
    Play(1);
    EXPECT_FALSE(Alive(e));
    EXPECT_TRUE(CreatedOf(obj::o_eft09, since).empty());
    EXPECT_EQ(CreatedOf(obj::o_eft02, since).size(), 1u);
}

}  // namespace
}  // namespace HomingFlyer_test
}  // namespace enemytest
