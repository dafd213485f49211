// The patrolling runner (o_enemy16): in play where it is made, it runs at 2
// the way it faces, turns at a ledge and moves away in the same step, stops
// at a wall and moves away in the next, and never falls.
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace PatrolRunner_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;

class PatrolRunner : public RegularEnemyTest {
protected:
    // Made as the gunner's death makes it: at its feet, with a facing.
    int Made(double x, double y, double facing) {
        const int e = Place(obj::o_enemy16, x, y);
        Set(e, "image_xscale", facing);
        return e;
    }
};

TEST_F(PatrolRunner, InPlayWhereItIsMade) {
    Floor(0, kFloor, 50);
    const int e = Made(200, kFeet, 1);
    EXPECT_EQ(Num(e, "y"), kFeet);
    EXPECT_EQ(Num(e, "hp"), 2);
    EXPECT_EQ(Num(e, "ap"), 1);
    EXPECT_EQ(Num(e, "mask_index"), 320);
    EXPECT_EQ(Num(e, "hw"), 6);
    EXPECT_EQ(Num(e, "hh"), 17);
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "met"), 1);
    EXPECT_EQ(Text(e, "anim"), "run");
    Play(3);
    EXPECT_EQ(Num(e, "x"), 206);
    EXPECT_EQ(Num(e, "y"), kFeet);
}

struct TurnCase {
    const char* name;
    bool wall;  // a wall ahead instead of a ledge
    double x0;
    std::vector<double> xs;  // x after each step
    std::vector<double> facings;
};

class PatrolRunnerTurn : public PatrolRunner, public ::testing::WithParamInterface<TurnCase> {};

// Facing right with its front foot just past the ground (x 235 over columns
// 160 to 239), or 2 short of a wall at 242 (x 234).
TEST_P(PatrolRunnerTurn, LedgeSameStepWallNextStep) {
    const TurnCase& c = GetParam();
    Floor(160, kFloor, c.wall ? 20 : 10);
    if (c.wall) Wall(242, 100, 16, 100);
    const int e = Made(c.x0, kFeet, 1);
    for (size_t i = 0; i < c.xs.size(); ++i) {
        Play(1);
        EXPECT_EQ(Num(e, "x"), c.xs[i]) << c.name << " step " << i + 1;
        EXPECT_EQ(Num(e, "image_xscale"), c.facings[i]) << c.name << " step " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PatrolRunnerTurn,
                         ::testing::Values(TurnCase{"ledge", false, 235, {233, 231, 229}, {-1, -1, -1}},
                                           TurnCase{"wall", true, 234, {236, 236, 234}, {1, -1, -1}}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no ground under either foot it turns every step and shuffles 2
// pixels back and forth, never falling.
TEST_F(PatrolRunner, ShufflesInPlaceWithoutGround) {
    const int e = Made(200, 100, 1);
    std::vector<double> xs;
    Play(4, m_time, [&](int) { xs.push_back(Num(e, "x")); });
    EXPECT_EQ(xs, (std::vector<double>{198, 200, 198, 200}));
    EXPECT_EQ(Num(e, "y"), 100);
}

// A hit it survives freezes it for the hit-stop and does not turn it; the
// second kills it through the parent's death.
TEST_F(PatrolRunner, AHitFreezesWithoutTurning) {
    Floor(0, kFloor, 50);
    const int e = Made(200, kFeet, 1);
    PlayerShot(200, kFeet - 8, 1, 5);
    Play(1);
    EXPECT_EQ(Num(e, "hp"), 1);
    const double x0 = Num(e, "x");
    Play(5);
    EXPECT_EQ(Num(e, "x"), x0);
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    Play(1);
    EXPECT_EQ(Num(e, "x"), x0 + 2);
    Play(10);  // past the immunity
    const int64_t since = game.Frame();
    PlayerShot(Num(e, "x"), kFeet - 8, 1);
    Play(20);
    EXPECT_FALSE(Alive(e));
    EXPECT_EQ(CreatedOf(obj::o_eft02, since).size(), 1u);
    EXPECT_EQ(SoundFrames(64, since).size(), 1u);
}

}  // namespace
}  // namespace PatrolRunner_test
}  // namespace enemytest
