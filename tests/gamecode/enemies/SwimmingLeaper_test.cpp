// The swimming leaper (o_enemy09): from its entry into the view it swims its
// line (ystart) in 40-step strokes, not hittable; a stroke that starts with
// a living player within 80 in x makes it leap (o_eft08 at the line),
// hittable; landed on ground it casts three o_blt_e03 at steps 30, 42, 54
// and drops back through everything to its line, or it comes down to the
// line unlanded. The leaping caster (o_enemy09a) casts the same way and
// falls away until it is 408 below the view's top.
#include <string>
#include <vector>

#include "gamecode/enemies/WalkerGuardFixture.h"

namespace enemytest {
namespace SwimmingLeaper_test {
namespace {

namespace obj = zandorin::object;

constexpr double kLine = 200;

class SwimmingLeaper : public WalkerGuardTest {
protected:
    // A leaper on its line at x that keeps its x while swimming.
    int Make(double x) {
        const int e = Place(obj::o_enemy09, x, kLine);
        Set(e, "swim_spd", 0);
        return e;
    }
    void Hit(int e) {
        const int s = PlayerShot(Num(e, "x"), Num(e, "y") - 6, 1);
        Play(1);
        if (Alive(s)) RunOn(s, [] { game::instance_destroy(); });
    }
};

TEST_F(SwimmingLeaper, CreateValues) {
    const int e = Place(obj::o_enemy09, 100, kLine);
    EXPECT_EQ(Num(e, "hp"), 4);
    EXPECT_EQ(Num(e, "swim_spd"), 3);
    EXPECT_EQ(Num(e, "jump_xspd"), 2);
    EXPECT_EQ(Num(e, "grav"), 0.14);
    EXPECT_EQ(Num(e, "y"), kLine);
    EXPECT_EQ(Num(e, "ystart"), kLine);
    EXPECT_EQ(Num(e, "mask_index"), 234);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "swim");
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 1);
    EXPECT_EQ(Num(e, "met"), 1);
    EXPECT_EQ(Num(e, "xspd"), 3) << "the first stroke towards the view's centre";
    Play(20);
    EXPECT_NEAR(Num(e, "xspd"), 3 * 0.92, 1e-9) << "slowing in the stroke's second half";
}

struct ReachCase {
    const char* name;
    double dx, dy, hp;
    bool leaps;
};

class LeaperReach : public SwimmingLeaper, public ::testing::WithParamInterface<ReachCase> {};

// A leap only when a stroke starts (40 steps after it began swimming) with a
// living player within 80 in x, at any height.
TEST_P(LeaperReach, LeapsWithin80AtAStrokeStart) {
    const ReachCase& c = GetParam();
    Player(200 + c.dx, kLine + c.dy);
    SetPlayerHp(0, c.hp);
    const int e = Make(200);
    const int64_t since = game.Frame();
    Play(39);
    EXPECT_EQ(Text(e, "anim"), "swim");
    Play(1);
    EXPECT_EQ(Text(e, "anim"), c.leaps ? "jump" : "swim") << c.name;
    const std::vector<InstanceRecord> splash = CreatedOf(obj::o_eft08, since);
    EXPECT_EQ(splash.size(), c.leaps ? 1u : 0u) << c.name;
    if (!c.leaps) return;
    EXPECT_EQ(splash[0].x, 200);
    EXPECT_EQ(splash[0].y, kLine - 15);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "yspd"), -6);
    EXPECT_EQ(Num(e, "xspd"), 2 * (c.dx > 0 ? 1 : -1));
}

INSTANTIATE_TEST_SUITE_P(Cases, LeaperReach,
                         ::testing::Values(ReachCase{"at_80", 80, 0, 16, true},
                                           ReachCase{"at_80_left_far_above", -80, -150, 16, true},
                                           ReachCase{"within_tolerance", 80.000001, 0, 16, true},
                                           ReachCase{"beyond_tolerance", 80.001, 0, 16, false},
                                           ReachCase{"close_but_down", 10, 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A player who comes near mid-stroke is leapt at only at the next stroke start.
TEST_F(SwimmingLeaper, LeapDecidedOnlyAtStrokeStarts) {
    const int p = Player(400, kLine);
    const int e = Make(200);
    Play(50);
    Set(p, "x", 230);
    Play(29);
    EXPECT_EQ(Text(e, "anim"), "swim");
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "jump");
}

// Hits pass through it on its line and count from the leap on; unlanded it
// comes back down to its line, splashes and swims again, unhittable.
TEST_F(SwimmingLeaper, HitsOnlyOffItsLineAndBackUnlanded) {
    Player(250, 100);
    const int e = Make(200);
    Play(10);
    Hit(e);
    EXPECT_EQ(Num(e, "hp"), 4) << "ignored while swimming";
    Play(29);
    ASSERT_EQ(Text(e, "anim"), "jump");
    Play(3);
    Hit(e);
    EXPECT_EQ(Num(e, "hp"), 3) << "counts in the air";
    const int64_t since = game.Frame();
    int steps = 0;
    while (Text(e, "anim") == "jump" && steps < 300) {
        Play(1);
        ++steps;
    }
    EXPECT_EQ(Text(e, "anim"), "swim");
    EXPECT_EQ(Num(e, "y"), kLine);
    EXPECT_EQ(Num(e, "miss"), 1);
    EXPECT_EQ(CreatedOf(obj::o_eft08, since).size(), 1u);
}

struct CastCase {
    const char* name;
    bool inView;
};

class LeaperCast : public SwimmingLeaper, public ::testing::WithParamInterface<CastCase> {};

// Landed on ground above its line: three shots from 15 ahead and 19 up at
// steps 30, 42, 54 of the cast (in view only), then after 80 steps the drop
// through the ground straight down to its line.
TEST_P(LeaperCast, CastsOnGroundThenDropsToTheLine) {
    const CastCase& c = GetParam();
    Floor(0, 170, 60);
    Player(160, 160);
    const int e = Make(100);
    Play(40);
    ASSERT_EQ(Text(e, "anim"), "jump");
    int steps = 0;
    while (Text(e, "anim") == "jump" && steps < 300) {
        Play(1);
        ++steps;
    }
    ASSERT_EQ(Text(e, "anim"), "cast");
    const int64_t cast = game.Frame();
    const double x = Num(e, "x");
    EXPECT_EQ(Num(e, "y"), 169);
    EXPECT_EQ(Num(e, "mask_index"), 232);
    EXPECT_EQ(Num(e, "xspd"), 0);
    const double f = Num(e, "image_xscale");
    if (!c.inView) SetView(x + 100, 0);
    Play(80);
    EXPECT_EQ(Text(e, "anim"), "fall") << c.name;
    const std::vector<ShotInit> shots = InitsOf(obj::o_blt_e03, cast);
    ASSERT_EQ(shots.size(), c.inView ? 3u : 0u) << c.name;
    // The landing step is the cast's first: steps 30, 42, 54 are 29, 41, 53 after it.
    const int64_t at[3] = {29, 41, 53};
    for (size_t i = 0; i < shots.size(); ++i) {
        EXPECT_EQ(shots[i].frame - cast, at[i]);
        EXPECT_EQ(shots[i].x, x + 15 * f);
        EXPECT_EQ(shots[i].y, 169 - 19);
        EXPECT_EQ(shots[i].args, (std::vector<double>{f, 3.5, 90 - 90 * f, 1}));
    }
    EXPECT_EQ(Num(e, "mask_index"), 234);
    steps = 0;
    while (Text(e, "anim") == "fall" && steps < 300) {
        Play(1);
        ++steps;
        ASSERT_EQ(Num(e, "x"), x) << "straight down";
    }
    EXPECT_EQ(Text(e, "anim"), "swim");
    EXPECT_EQ(Num(e, "y"), kLine);
    EXPECT_EQ(Num(e, "miss"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, LeaperCast, ::testing::Values(CastCase{"in_view", true}, CastCase{"out_of_view", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LandCase {
    double top;  // the ground's top row from the feet when the fall begins
    bool lands;
};

class LeaperLanding : public SwimmingLeaper, public ::testing::WithParamInterface<LandCase> {};

// Falling, it lands only on ground below its lowest 4 pixels: ground the
// body already reaches into is passed through, down to the line.
TEST_P(LeaperLanding, OnlyOnGroundBelowItsLowest4Pixels) {
    const LandCase& c = GetParam();
    const int e = Make(100);  // its line at 200
    Play(1);
    Floor(60, 150 + c.top, 10);
    Switch(e, "jump");
    Set(e, "y", 150);
    Set(e, "yspd", 2);
    int steps = 0;
    while (Text(e, "anim") == "jump" && steps < 100) {
        Play(1);
        ++steps;
    }
    EXPECT_EQ(Text(e, "anim"), c.lands ? "cast" : "swim") << c.top;
    EXPECT_EQ(Num(e, "y"), c.lands ? 150 + c.top - 1 : kLine) << c.top;
}

INSTANTIATE_TEST_SUITE_P(Cases, LeaperLanding,
                         ::testing::Values(LandCase{5, true}, LandCase{1, true}, LandCase{0, false},
                                           LandCase{-2, false}));

// Frame 1 (a stroke's first half) is drawn 5 pixels towards its back.
TEST_F(SwimmingLeaper, StrokeFrameDrawnBackwards) {
    const int e = Make(100);
    const int sprite = static_cast<int>(Num(e, "sprite_index"));
    Play(5);
    ASSERT_EQ(Num(e, "image_index"), 1);
    double drawn = -1;
    for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
        if (d.sprite == sprite) drawn = d.x;
    EXPECT_EQ(drawn, 100 - 5);
}

class LeapingCaster : public WalkerGuardTest {};

// 09a leaps the way view_dir sets, whatever the players; it casts three
// shots on landing, then falls until y passes the view's top + 408.
TEST_F(LeapingCaster, CastsThenFallsAway) {
    Floor(0, 200, 60);
    Player(20, 199);  // behind it: the leap still goes right
    const int e = Place(obj::o_enemy09a, 100, 200);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "jump");
    EXPECT_EQ(Num(e, "xspd"), 2);
    EXPECT_EQ(Num(e, "miss"), 0);
    int steps = 0;
    while (Text(e, "anim") == "jump" && steps < 300) {
        Play(1);
        ++steps;
    }
    ASSERT_EQ(Text(e, "anim"), "cast");
    const int64_t cast = game.Frame();
    const double x = Num(e, "x");
    Play(80);
    const std::vector<ShotInit> shots = InitsOf(obj::o_blt_e03, cast);
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[0].frame - cast, 29);  // the landing step is the cast's first
    EXPECT_EQ(shots[2].frame - cast, 53);
    EXPECT_EQ(shots[0].x, x - 15) << "the cast faces the player";
    EXPECT_EQ(shots[0].args, (std::vector<double>{-1, 3.5, 180, 1}));
    EXPECT_EQ(Text(e, "anim"), "fall");
    SetView(0, 40);
    double lastY = 0;
    steps = 0;
    while (Alive(e) && steps < 400) {
        lastY = Num(e, "y");
        Play(1);
        ++steps;
    }
    EXPECT_FALSE(Alive(e));
    EXPECT_LE(lastY, 40 + 408);
    EXPECT_GT(lastY + 6, 40 + 408);
}

}  // namespace
}  // namespace SwimmingLeaper_test
}  // namespace enemytest
