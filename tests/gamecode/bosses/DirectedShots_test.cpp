// The directed, looping, falling and lobbed enemy shots: one table of
// (object, where it is made, its init, then at step k its position, course,
// frame and whether it is alive), with the figures taken from their speeds
// and timers; then the fire shot's burst into a ground flame, the flame's
// growth, and the knock direction of o_blt_e23.
#include <cmath>
#include <limits>
#include <optional>

#include "gamecode/bosses_first/BossFixture.h"

namespace bosstest {
namespace DirectedShots_test {
namespace {

namespace object = zandorin::object;

constexpr double kAny = std::numeric_limits<double>::quiet_NaN();

// Where a shot moving at `speed` along `dir` degrees is after `steps` steps.
double Ahead(double from, double speed, double dir, int steps, bool vertical) {
    const double r = dir * M_PI / 180.0;
    return vertical ? from - steps * speed * std::sin(r) : from + steps * speed * std::cos(r);
}

struct Check {
    int step;
    double x = kAny, y = kAny;
    double direction = kAny;  // folded into [0, 360)
    double frame = kAny;
    bool alive = true;
};

struct ShotCase {
    const char* name;
    int object;
    double x, y;
    std::vector<double> init;  // empty: no init
    std::vector<Check> checks;
    // Values right after init.
    double xd = kAny, xscale = kAny, angle = kAny, ap = kAny;
};

void PrintTo(const ShotCase& c, std::ostream* os) { *os << c.name; }

// The looping shot from (200, 120) at its four start angles: straight for
// the first 19 steps, turning from step 20 to 56 (37 turns of 6 degrees),
// straight from 57, gone at 75.
ShotCase Loop(const char* name, double start, double end) {
    const double turn = (end - start) / 37.0;
    return {name, object::o_blt_e15, 200, 120, {start > 90 && start < 270 ? -1.0 : 1.0, start},
            {{19, Ahead(200, 4.2, start, 19, false), Ahead(120, 4.2, start, 19, true), start},
             {20, kAny, kAny, start + turn},
             {56, kAny, kAny, std::fmod(end + 360, 360)},
             {74, kAny, kAny, std::fmod(end + 360, 360)},
             {75, kAny, kAny, kAny, kAny, false}},
            start > 90 && start < 270 ? -1.0 : 1.0, kAny, kAny, 2};
}

const std::vector<ShotCase>& Cases() {
    static const std::vector<ShotCase> cases = {
        Loop("e15_up_right_20", 20, 20 - 222),
        Loop("e15_up_left_160", 160, 160 + 222),
        Loop("e15_down_left_200", 200, 200 - 222),
        Loop("e15_down_right_340", 340, 340 + 222),
        // Another start angle has no turn rate: it flies straight, and goes
        // on its timer.
        {"e15_other_angle_flies_straight", object::o_blt_e15, 40, 120, {1, 10},
         {{60, Ahead(40, 4.2, 10, 60, false), Ahead(120, 4.2, 10, 60, true), 10}, {75, kAny, kAny, kAny, kAny, false}},
         1, kAny, kAny, 2},
        {"e16_turned_to_its_course", object::o_blt_e16, 200, 120, {1, 30},
         {{10, Ahead(200, 4, 30, 10, false), Ahead(120, 4, 30, 10, true), 30}}, 1, 1, 30, 2},
        {"e19_mirrored_by_facing", object::o_blt_e19, 300, 120, {-1, 180},
         {{10, 240, 120, 180}}, -1, -1, 0, 2},
        {"e23_right", object::o_blt_e23, 200, 120, {45},
         {{10, Ahead(200, 3.5, 45, 10, false), Ahead(120, 3.5, 45, 10, true), 45}}, 1, 1, 0, 1},
        {"e23_left", object::o_blt_e23, 200, 120, {135}, {{10, Ahead(200, 3.5, 135, 10, false), kAny, 135}}, -1, 1, 0, 1},
        {"e23_up", object::o_blt_e23, 200, 120, {90}, {{10, 200, 85, 90}}, 0, 1, 0, 1},
        {"e23_down", object::o_blt_e23, 200, 120, {270}, {{10, 200, 155, 270}}, 0, 1, 0, 1},
        {"e26_mirrored_by_facing", object::o_blt_e26, 200, 120, {-1, 200},
         {{10, Ahead(200, 4, 200, 10, false), Ahead(120, 4, 200, 10, true), 200}}, -1, -1, 0, 1},
        {"e28a_straight_at_6", object::o_blt_e28a, 100, 120, {1, 10},
         {{10, Ahead(100, 6, 10, 10, false), Ahead(120, 6, 10, 10, true), 10}}, 1, 1, 0, 2},
        // Hangs 4 steps on frame 0, then drops at 6 on frame 1.
        {"e27_hangs_then_drops", object::o_blt_e27, 200, 60, {},
         {{3, 200, 60, kAny, 0}, {4, 200, 66, 270, 1}, {10, 200, 102, 270, 1}}, 0, 1, 0, 2},
        // Lobbed from yspd -6 under 0.3: 57 up after 19 steps, level again
        // after 39, through the floor line and on down.
        {"e28_lobbed", object::o_blt_e28, 100, 150, {1, 2},
         {{19, 138, 93}, {20, 140, 93}, {39, 178, 150}, {40, 180, 156}}, 1, 1, 0, 2},
        {"e28_straight_up_and_down", object::o_blt_e28, 100, 150, {-1, 0},
         {{19, 100, 93}, {39, 100, 150}}, -1, -1, 0, 2},
    };
    return cases;
}

class DirectedShotTable : public BossTest, public ::testing::WithParamInterface<ShotCase> {};

TEST_P(DirectedShotTable, CourseFrameAndLife) {
    const ShotCase& c = GetParam();
    const int s = Place(c.object, c.x, c.y);
    ASSERT_GE(s, 0);
    if (!c.init.empty()) {
        RunOn(s, [&] {
            if (c.init.size() == 1)
                twl::me[game::init](c.init[0]);
            else
                twl::me[game::init](c.init[0], c.init[1]);
        });
    }
    if (!std::isnan(c.xd)) {
        EXPECT_EQ(Num(s, "xd"), c.xd);
    }
    if (!std::isnan(c.xscale)) {
        EXPECT_EQ(Num(s, "image_xscale"), c.xscale);
    }
    if (!std::isnan(c.angle)) {
        EXPECT_EQ(Num(s, "image_angle"), c.angle);
    }
    if (!std::isnan(c.ap)) {
        EXPECT_EQ(Num(s, "ap"), c.ap);
    }
    EXPECT_EQ(Num(s, "normal"), 1);
    int at = 0;
    for (const Check& k : c.checks) {
        SCOPED_TRACE(k.step);
        Play(k.step - at);
        at = k.step;
        ASSERT_EQ(Alive(s), k.alive);
        if (!k.alive) continue;
        if (!std::isnan(k.x)) {
            EXPECT_NEAR(Num(s, "x"), k.x, 1e-3);
        }
        if (!std::isnan(k.y)) {
            EXPECT_NEAR(Num(s, "y"), k.y, 1e-3);
        }
        if (!std::isnan(k.direction)) {
            EXPECT_NEAR(std::fmod(Num(s, "direction") + 360, 360), k.direction, 1e-3);
        }
        if (!std::isnan(k.frame)) {
            EXPECT_EQ(Num(s, "image_index"), k.frame);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shots, DirectedShotTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

class FireShot : public BossTest {
protected:
    static constexpr double kTop = 200;
    int Shot(double x, double y, double angle) {
        const int s = Place(object::o_blt_e17, x, y);
        RunOn(s, [&] { twl::me[game::init](angle); });
        return s;
    }
    // Frames (after since) of the burst: the explosion and the flame.
    std::pair<std::vector<InstanceRecord>, std::vector<InstanceRecord>> Burst(int64_t since) const {
        return {CreatedOf(object::o_eft17, since), CreatedOf(object::o_blt_e18, since)};
    }
};

// Falling at 6 from y 150 onto ground at 200: its box (6 below the origin)
// first overlaps the ground in step 9 (y 198), and it bursts there: the
// explosion and the flame one pixel above the ground's top, at its x.
TEST_F(FireShot, BurstsOnGroundIntoAnExplosionAndAFlameOnePixelAbove) {
    Floor(0, kTop, 50);
    const int64_t f0 = game.Frame();
    const int s = Shot(100, 150, 270);
    EXPECT_EQ(Num(s, "speed"), 6);
    EXPECT_EQ(Num(s, "ap"), 2);
    Play(8);
    ASSERT_TRUE(Alive(s));
    EXPECT_TRUE(Burst(f0).first.empty());
    Play(1);
    EXPECT_FALSE(Alive(s));
    const auto [effects, flames] = Burst(f0);
    ASSERT_EQ(effects.size(), 1u);
    ASSERT_EQ(flames.size(), 1u);
    EXPECT_EQ(effects[0].frame - f0, 9);
    EXPECT_EQ(effects[0].x, 100);
    EXPECT_EQ(effects[0].y, kTop - 1);
    EXPECT_EQ(flames[0].x, 100);
    EXPECT_EQ(flames[0].y, kTop - 1);
}

TEST_F(FireShot, MadeInGroundItBurstsInItsFirstStep) {
    Floor(0, kTop, 50);
    const int64_t f0 = game.Frame();
    Shot(100, kTop + 4, 0);
    Play(1);
    EXPECT_EQ(Burst(f0).second.size(), 1u);
}

TEST_F(FireShot, LeavingTheViewWithoutGroundItGoesWithoutABurst) {
    Floor(0, kTop, 50);
    const int64_t f0 = game.Frame();
    const int s = Shot(100, 100, 90);
    Play(30);
    EXPECT_FALSE(Alive(s));
    EXPECT_TRUE(Burst(f0).first.empty());
    EXPECT_TRUE(Burst(f0).second.empty());
}

// The flame grows 0.1 every 3 steps from half height and stands at exactly
// full height after the fifth growth (step 15), burns 70 steps and goes at
// step 85; it mirrors itself at the end of every animation loop.
TEST_F(FireShot, TheFlameReachesFullHeightAfterFiveGrowthsAndBurns70Steps) {
    const int f = Place(object::o_blt_e18, 100, 199);
    EXPECT_EQ(Num(f, "image_yscale"), 0.5);
    EXPECT_EQ(Num(f, "image_speed"), 0.5);
    EXPECT_EQ(Num(f, "ap"), 2);
    double xscale = Num(f, "image_xscale");
    int flips = 0;
    for (int k = 1; k <= 85; ++k) {
        SCOPED_TRACE(k);
        Play(1);
        if (k == 85) {
            EXPECT_FALSE(Alive(f));
            break;
        }
        ASSERT_TRUE(Alive(f));
        const int growths = std::min(k / 3, 5);
        EXPECT_NEAR(Num(f, "image_yscale"), 0.5 + 0.1 * growths, 1e-5);  // kept in single precision
        EXPECT_EQ(Num(f, "step"), k >= 15 ? 1 : 0);
        if (Num(f, "image_xscale") != xscale) ++flips;
        xscale = Num(f, "image_xscale");
    }
    // Four frames at 0.5 a step: a loop every 8 steps, ten in 84 steps.
    EXPECT_EQ(flips, 10);
}

// o_blt_e23 hurting a player: the player turns to face where it came from,
// or keeps its facing when the shot flew straight up or down.
TEST_F(FireShot, TheStraightShotKnocksTowardItsSideOrNotAtAll) {
    struct Case {
        double angle, facing, turned;
    } cases[] = {{90, -1, -1}, {270, 1, 1}, {0, 1, -1}, {180, -1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        g_playerHurt.clear();
        const int p = Player(200, 150, c.facing);
        const int s = Place(object::o_blt_e23, 200, 140);
        RunOn(s, [&] { twl::me[game::init](c.angle); });
        Play(1);
        ASSERT_EQ(g_playerHurt.size(), 1u);
        EXPECT_EQ(g_playerHurt[0].args.at(0), 1);
        EXPECT_EQ(g_playerHurt[0].facing, c.turned);
        EXPECT_TRUE(Alive(s)) << "it flies on";
        for (int id : {p, s}) RunOn(id, [] { game::instance_destroy(); });
    }
}

// The bomb's creation sound and the loop shot's.
TEST_F(FireShot, TheBombAndTheLoopShotSoundWhenMade) {
    const int64_t f0 = game.Frame();
    Place(object::o_blt_e27, 100, 50);
    Place(object::o_blt_e15, 100, 50);
    Play(1);
    int s33 = 0, s9 = 0;
    for (const SoundRecord& r : game.Sounds()) {
        s33 += r.sound == 33 && r.frame >= f0 ? 1 : 0;
        s9 += r.sound == 9 && r.frame >= f0 ? 1 : 0;
    }
    EXPECT_EQ(s33, 1);
    EXPECT_EQ(s9, 1);
}

}  // namespace
}  // namespace DirectedShots_test
}  // namespace bosstest
