// The one-way leaper (o_enemy09b): in its first step it leaps towards the
// view's centre at 4 across and 8 up (gravity 0.2, falling at most 6), falls
// through floors, and is removed only once y > the view's top + 408.
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace OneWayLeaper_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;

class OneWayLeaper : public RegularEnemyTest {};

struct SideCase {
    const char* name;
    double x;
    double xspd;
};

class OneWayLeaperSide : public OneWayLeaper, public ::testing::WithParamInterface<SideCase> {};

// Left of the view's centre (200) it leaps right; at or right of it, left.
TEST_P(OneWayLeaperSide, LeapsTowardsTheCentre) {
    const SideCase& c = GetParam();
    Floor(0, kFloor, 50);
    const int e = Place(obj::o_enemy09b, c.x, kFeet);
    EXPECT_EQ(Num(e, "y"), kFeet);
    EXPECT_EQ(Num(e, "hp"), 4);
    EXPECT_EQ(Num(e, "ap"), 2);
    EXPECT_EQ(Num(e, "hw"), 7);
    EXPECT_EQ(Num(e, "hh"), 13);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "jump") << c.name;
    EXPECT_EQ(Num(e, "visible"), 1) << c.name;
    EXPECT_EQ(Num(e, "miss"), 0) << c.name;
    EXPECT_EQ(Num(e, "xspd"), c.xspd) << c.name;
    EXPECT_EQ(Num(e, "yspd"), -8) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, OneWayLeaperSide,
                         ::testing::Values(SideCase{"left_of_centre", 199, 4}, SideCase{"at_centre", 200, -4},
                                           SideCase{"right_of_centre", 300, -4}),
                         [](const auto& info) { return std::string(info.param.name); });

// It rises 39 steps, falls through the floor at most 6 a step, stays while
// its y is at most 408, and goes silently once past it.
TEST_F(OneWayLeaper, FallsThroughFloorsUntilBelowTheView) {
    Floor(0, kFloor, 50);
    const int e = Place(obj::o_enemy09b, 100, kFeet);
    Play(1);
    const int64_t since = game.Frame();
    double y = Num(e, "y"), top = y, lastY = y, maxDrop = 0;
    int steps = 0;
    while (Alive(e) && steps < 300) {
        Play(1);
        ++steps;
        if (!Alive(e)) break;
        const double ny = Num(e, "y");
        maxDrop = std::max(maxDrop, ny - y);
        top = std::min(top, ny);
        y = ny;
        lastY = ny;
    }
    EXPECT_FALSE(Alive(e));
    EXPECT_NEAR(kFeet - top, 156, 1);
    EXPECT_NEAR(maxDrop, 6, 1e-4);
    EXPECT_LE(lastY, 408);
    EXPECT_GT(lastY + 6, 408);
    EXPECT_TRUE(CreatedOf(obj::o_eft02, since).empty());
    EXPECT_TRUE(SoundFrames(64, since).empty());
}

// A wall stops it sideways but not its rise.
TEST_F(OneWayLeaper, AWallStopsItSideways) {
    Wall(120, 0, 16, 240);
    const int e = Place(obj::o_enemy09b, 110, 150);
    Play(1);
    Play(3);
    EXPECT_EQ(Num(e, "x"), 113);  // its right edge against the wall
    EXPECT_LT(Num(e, "y"), 150 - 15);
}

}  // namespace
}  // namespace OneWayLeaper_test
}  // namespace enemytest
