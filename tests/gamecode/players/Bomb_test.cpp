// The bomb on the game's own projectile, blast and enemy-parent code: the
// fuse and the 14 waves of blasts (offsets, order and values taken from the
// bomb's pattern table, written out here), going off at once inside a solid
// or on a guarding enemy's touch, the bounce at half the landing speed and
// the rest at 0.4 or slower, a ceiling that stops the rise, and rolling off
// an edge.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/players/ShotFixture.h"

namespace movetest {
namespace Bomb_test {
namespace {

namespace object = zandorin::object;
constexpr double kTol = 1e-3;
constexpr int kFuse = 80;
constexpr int kWaveGap = 5;
constexpr int kWaves = 14;
constexpr double kGrav = 0.2;
constexpr double kRoll = 1.2;
constexpr double kThrowRise = -3.4;
constexpr double kFloor = 201;  // the floor's top row

struct Offset {
    double dx, dy;
};
const std::vector<Offset> kA = {{0, -24}, {0, 24}, {-24, 0}, {24, 0}, {-24, -24}, {-24, 24}, {24, -24}, {24, 24}};
const std::vector<Offset> kB = {{-12, -36}, {-12, 36}, {12, -36}, {12, 36}, {-36, -12}, {36, -12}, {-36, 12}, {36, 12}};
const std::vector<Offset> kC = {{0, 0}, {-12, -12}, {-12, 12}, {12, -12}, {12, 12}};

class Bomb : public ShotTest {
protected:
    void SetUp() override {
        ShotTest::SetUp();
        RunOn(stage, [&] {
            vx = twl::Call(twl_Script_cam_x).AsReal();
            vy = twl::Call(twl_Script_cam_y).AsReal();
        });
    }
    int Throw(double x, double y, int n, int facing) {
        const int b = Make(object::o_blt_p07, x, y);
        Init(b, {static_cast<double>(n), static_cast<double>(facing)});
        return b;
    }
    // The blasts made in harness frame f, in the order they were made.
    std::vector<InstanceRecord> BlastsIn(int64_t f) const {
        std::vector<InstanceRecord> out;
        for (const InstanceRecord& r : game.Created())
            if (r.object == object::o_blt_p08 && r.frame == f) out.push_back(r);
        return out;
    }
    // Checks the whole sequence of waves, the first in frame first, around (bx, by).
    void ExpectWaves(int64_t first, double bx, double by, int n, int xd) {
        for (int w = 0; w < kWaves; ++w) {
            const std::vector<Offset>& pattern = w % 3 == 0 ? kA : (w % 3 == 1 ? kB : kC);
            const std::vector<InstanceRecord> made = BlastsIn(first + kWaveGap * w);
            ASSERT_EQ(made.size(), pattern.size()) << "wave " << w;
            for (size_t i = 0; i < made.size(); ++i) {
                EXPECT_NEAR(made[i].x, bx + pattern[i].dx, kTol) << "wave " << w << " blast " << i;
                EXPECT_NEAR(made[i].y, by + pattern[i].dy, kTol) << "wave " << w << " blast " << i;
            }
            // Nothing between the waves.
            for (int k = 1; k < kWaveGap && w + 1 < kWaves; ++k)
                EXPECT_TRUE(BlastsIn(first + kWaveGap * w + k).empty()) << "after wave " << w;
        }
        size_t all = 0;
        for (const InstanceRecord& r : game.Created())
            if (r.object == object::o_blt_p08) {
                ++all;
                if (Alive(r.id)) {
                    EXPECT_EQ(Num(r.id, "n"), n);
                    EXPECT_EQ(Num(r.id, "xd"), xd);
                }
            }
        EXPECT_EQ(all, 5u * kA.size() + 5u * kB.size() + 4u * kC.size());
    }
    double vx = 0, vy = 0;
};

TEST_F(Bomb, CreateAndInitSetItsValues) {
    const int b = Throw(vx + 200, vy + 60, 1, -1);
    EXPECT_EQ(Num(b, "ap"), 0);
    EXPECT_NEAR(Num(b, "grav"), kGrav, kTol);
    EXPECT_NEAR(Num(b, "yspd"), kThrowRise, kTol);
    EXPECT_NEAR(Num(b, "xspd"), -kRoll, kTol);
    EXPECT_EQ(Num(b, "air"), 1);
    EXPECT_EQ(Num(b, "count"), 0);
    EXPECT_EQ(Num(b, "hw"), 4);
    EXPECT_EQ(Num(b, "hh"), 7);
    EXPECT_EQ(Num(b, "mask_index"), 244);
    EXPECT_EQ(Num(b, "n"), 1);
    EXPECT_EQ(Num(b, "xd"), -1);
    EXPECT_EQ(Num(b, "image_xscale"), -1);
    EXPECT_EQ(Num(b, "visible"), 1);
}

TEST_F(Bomb, InOpenGroundItGoesOffAfterEightyStepsAndMakesFourteenWaves) {
    Floor(kFloor);
    const int b = Throw(vx + 150, kFloor - 1, 0, 1);
    const int64_t thrown = game.Frame();
    Steps(kFuse - 1);
    EXPECT_EQ(Num(b, "visible"), 1);
    Steps(1);
    EXPECT_EQ(Num(b, "visible"), 0) << "the fuse runs out in step 80";
    EXPECT_TRUE(BlastsIn(thrown + kFuse).empty());
    const double bx = Num(b, "x"), by = Num(b, "y");
    // Invisible, it no longer moves.
    Steps(1);
    EXPECT_EQ(Num(b, "x"), bx);
    Steps(kWaveGap * (kWaves - 1));
    EXPECT_FALSE(Alive(b)) << "destroyed with the last wave";
    ExpectWaves(thrown + kFuse + 1, bx, by, 0, 1);
    // It came to rest on the floor and rolled on at its throwing speed.
    EXPECT_NEAR(by, kFloor - 1, kTol);
}

TEST_F(Bomb, MadeInsideASolidItGoesOffWhereItWasMade) {
    const double x = vx + 150, y = vy + 100;
    Make(object::o_solid, x - 8, y - 8);
    const int b = Throw(x, y, 1, -1);
    EXPECT_EQ(Num(b, "visible"), 0);
    const int64_t thrown = game.Frame();
    Steps(1);
    EXPECT_EQ(Num(b, "x"), x);
    EXPECT_EQ(Num(b, "y"), y);
    Steps(kWaveGap * (kWaves - 1));
    EXPECT_FALSE(Alive(b));
    ExpectWaves(thrown + 1, x, y, 1, -1);
}

TEST_F(Bomb, AGuardingEnemysTouchSetsItOffWithoutDamageAndLaterTouchesChangeNothing) {
    Floor(kFloor);
    // Its box (x - 6 .. x + 5) overlaps the bomb's (x - 4 .. x + 3) from the start.
    const int e = Enemy(vx + 155, kFloor - 1, 10, /*guard=*/true);
    const int b = Throw(vx + 150, kFloor - 1, 0, 1);
    Steps(1);
    EXPECT_EQ(Num(b, "visible"), 0);
    EXPECT_EQ(Num(e, "hp"), 10);
    // A second contact does not restart the sequence.
    double alarm0 = 0;
    Steps(3);
    RunOn(b, [&] {
        twl::me[game::hit_enemy](1);
        alarm0 = twl::Value(twl::me[game::alarm][0]).AsReal();
    });
    EXPECT_EQ(alarm0, 3) << "the wave after the one of the step after going off comes as before";
    EXPECT_EQ(Num(b, "visible"), 0);
}

struct LandingCase {
    const char* name;
    double v;  // landing speed after gravity
    double rebound;
    int air;
};

class BombLanding : public Bomb, public ::testing::WithParamInterface<LandingCase> {};

// Standing on the floor with yspd set so that gravity makes it v: it lands in
// this step.
TEST_P(BombLanding, ReboundsAtHalfTheLandingSpeedAndRestsAtPointFourOrSlower) {
    const LandingCase& c = GetParam();
    Floor(kFloor);
    const int b = Throw(vx + 150, kFloor - 1, 0, 1);
    Set(b, "yspd", c.v - kGrav);
    Steps(1);
    EXPECT_NEAR(Num(b, "yspd"), c.rebound, kTol);
    EXPECT_EQ(Num(b, "air"), c.air);
    EXPECT_NEAR(Num(b, "y"), kFloor - 1, kTol);
}

INSTANTIATE_TEST_SUITE_P(Cases, BombLanding,
                         ::testing::Values(LandingCase{"fast", 3.0, -1.5, 1}, LandingCase{"slow_still_bounces", 0.6, -0.3, 1},
                                           LandingCase{"point_four_rests", 0.4, 0, 0},
                                           LandingCase{"slower_rests", 0.3, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Bomb, ACeilingStopsTheRiseWithoutABounce) {
    const double x = vx + 150, y = vy + 100;
    // A solid whose bottom row lies 9 rows above the bomb's head (y - 7 + 1).
    const int ceiling = Make(object::o_solid, x - 8, y - 30);
    const double bottom = Num(ceiling, "bbox_bottom");
    const int b = Throw(x, bottom + 7 + 2, 0, 1);
    Steps(1);
    // yspd -3.2 after gravity meets the ceiling 2 rows up.
    EXPECT_EQ(Num(b, "yspd"), 0);
    EXPECT_NEAR(Num(b, "y"), bottom + 7, kTol);
    EXPECT_EQ(Num(b, "air"), 1);
    Steps(1);
    EXPECT_NEAR(Num(b, "yspd"), kGrav, kTol) << "then it falls again";
}

TEST_F(Bomb, RestingItRollsAtItsThrowingSpeedAndFallsOffAnEdge) {
    // A short block of ground: the bomb rests on it, rolls right and drops off.
    const int ground = Make(object::o_plat, vx + 100, kFloor);
    Set(ground, "image_xscale", 4);  // 32 pixels of 8-pixel blocks
    const double right = Num(ground, "bbox_right");
    const int b = Throw(right - 10, kFloor - 1, 0, 1);
    Set(b, "yspd", 0);
    Set(b, "air", 0);
    const double x0 = Num(b, "x");
    Steps(3);
    EXPECT_NEAR(Num(b, "x"), x0 + 3 * kRoll, kTol);
    EXPECT_EQ(Num(b, "air"), 0);
    // Past the edge (both foot columns off the block) it is airborne.
    int fell = -1;
    Steps(20, {}, [&](int s) {
        if (fell < 0 && Num(b, "air") == 1) fell = s;
    });
    ASSERT_GT(fell, 0);
    EXPECT_GT(Num(b, "x") - 4, right - 20) << "it rolled to the edge";
    EXPECT_GT(Num(b, "y"), kFloor - 1) << "and falls";
}

}  // namespace
}  // namespace Bomb_test
}  // namespace movetest
