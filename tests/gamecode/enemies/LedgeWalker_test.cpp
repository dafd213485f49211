// The small ledge-turning walker (o_enemy40): paces at 2 a step, turning at
// ledges (before the step) and at walls (after it); it never falls, and a
// hit it survives restores its 3 hit points, so only a hit of 3 or more kills.
#include <set>
#include <string>
#include <vector>

#include "gamecode/enemies/WalkerGuardFixture.h"

namespace enemytest {
namespace LedgeWalker_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;

class LedgeWalker : public WalkerGuardTest {
protected:
    // Woken in the first step (it faces the view's middle: right, left of 200).
    int Awake(double x) {
        const int e = Placed(obj::o_enemy40, x, kFeet);
        Play(1);
        EXPECT_EQ(Text(e, "anim"), "move");
        return e;
    }
};

TEST_F(LedgeWalker, WakesInViewFacingTheMiddle) {
    Floor(0, kFloor, 50);
    const int e = Placed(obj::o_enemy40, 300, kFeet);
    EXPECT_EQ(Text(e, "anim"), "wait");
    EXPECT_EQ(Num(e, "hp"), 3);
    EXPECT_EQ(Num(e, "ap"), 2);
    EXPECT_EQ(Num(e, "mask_index"), 234);
    EXPECT_EQ(Num(e, "hw"), 7);
    EXPECT_EQ(Num(e, "hh"), 13);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "move");
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "met"), 1);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    EXPECT_EQ(Num(e, "x"), 300);
    Play(1);
    EXPECT_EQ(Num(e, "x"), 298);
    EXPECT_EQ(Num(e, "y"), kFeet);
}

struct HitCase {
    const char* name;
    std::vector<double> damage;  // one hit each, 20 steps apart
    bool dies;
};

class LedgeWalkerHits : public LedgeWalker, public ::testing::WithParamInterface<HitCase> {};

TEST_P(LedgeWalkerHits, OnlyAHitOfThreeKills) {
    const HitCase& c = GetParam();
    Floor(0, kFloor, 50);
    const int e = Awake(200);
    const int64_t since = game.Frame();
    for (double ap : c.damage) {
        ASSERT_TRUE(Alive(e)) << c.name;
        const int s = PlayerShot(Num(e, "x"), kFeet - 6, ap);
        Play(1);
        if (Alive(s)) RunOn(s, [] { game::instance_destroy(); });
        if (Alive(e)) {
            EXPECT_EQ(Num(e, "hp"), 3) << c.name;  // restored at once
            Play(19);
        }
    }
    EXPECT_EQ(Alive(e), !c.dies) << c.name;
    EXPECT_EQ(CreatedOf(obj::o_eft02, since).size(), c.dies ? 1u : 0u) << c.name;
    EXPECT_EQ(SoundFrames(64, since).size(), c.dies ? 1u : 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LedgeWalkerHits,
                         ::testing::Values(HitCase{"ones", {1, 1, 1, 1, 1, 1}, false},
                                           HitCase{"twos", {2, 2, 2, 2}, false},
                                           HitCase{"ones_and_twos", {2, 1, 2, 1, 2}, false},
                                           HitCase{"three", {3}, true}, HitCase{"five", {5}, true},
                                           HitCase{"twos_then_three", {2, 2, 3}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Up and down a platform: it turns at each edge before stepping off and its
// height never changes.
TEST_F(LedgeWalker, PacesBetweenTheEdges) {
    Floor(160, kFloor, 10);  // columns 160 to 239
    const int e = Awake(200);
    double lo = 1e9, hi = -1e9;
    std::set<double> facings;
    Play(200, m_time, [&](int) {
        lo = std::min(lo, Num(e, "x"));
        hi = std::max(hi, Num(e, "x"));
        facings.insert(Num(e, "image_xscale"));
        EXPECT_EQ(Num(e, "y"), kFeet);
    });
    // The edge is tested before the step, so the front foot overhangs it by
    // less than one step (2 pixels) before the turn.
    EXPECT_GE(lo - 7, 160 - 2);
    EXPECT_LE(hi + 6, 239 + 2);
    EXPECT_LE(lo, 170);
    EXPECT_GE(hi, 229);
    EXPECT_EQ(facings.size(), 2u);
}

struct SpotCase {
    const char* name;
    bool floor;      // a floor under it (none: nothing under either foot)
    bool ledge;      // the floor ends at its front foot
    bool wallBehind;  // a wall flush behind it
    std::vector<double> xs;  // x after each step from the second
};

class LedgeWalkerSpot : public LedgeWalker, public ::testing::WithParamInterface<SpotCase> {};

// Facing right at x 196 (woken left of the view's middle): its feet are
// columns 189 and 202.
TEST_P(LedgeWalkerSpot, Moves) {
    const SpotCase& c = GetParam();
    if (c.floor) Floor(c.ledge ? 120 : 0, kFloor, c.ledge ? 10 : 50);  // a ledge: columns 120 to 199
    if (c.wallBehind) Wall(173, 100, 16, 99);  // columns 173 to 188, flush behind it
    const int e = Awake(196);
    ASSERT_EQ(Num(e, "image_xscale"), 1);
    for (size_t k = 0; k < c.xs.size(); ++k) {
        Play(1);
        EXPECT_EQ(Num(e, "x"), c.xs[k]) << c.name << " step " << k;
        EXPECT_EQ(Num(e, "y"), kFeet) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LedgeWalkerSpot,
    ::testing::Values(SpotCase{"open_floor", true, false, false, {198, 200, 202}},
                      // Nothing under either foot: it turns every step and jitters 2 pixels.
                      SpotCase{"no_ground", false, false, false, {194, 196, 194, 196}},
                      SpotCase{"ledge_ahead", true, true, false, {194, 192, 190}},
                      // A ledge in front and a wall behind: two turns a step, it stays.
                      SpotCase{"ledge_and_wall", true, true, true, {196, 196, 196}}),
    [](const auto& info) { return std::string(info.param.name); });

// A wall ahead stops the step flush and turns it for the next one.
TEST_F(LedgeWalker, TurnsAtAWallAfterTheStep) {
    Floor(0, kFloor, 50);
    Wall(210, 100, 16, 99);
    const int e = Awake(196);
    Play(3);
    EXPECT_EQ(Num(e, "x"), 202);
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    Play(1);
    EXPECT_EQ(Num(e, "x"), 203);  // right edge 203 + 6 = 209, flush with the wall
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    Play(1);
    EXPECT_EQ(Num(e, "x"), 201);
}

// The ground going from under it does not make it fall.
TEST_F(LedgeWalker, NeverFalls) {
    const int f = Floor(0, kFloor, 50);
    const int e = Awake(200);
    RunOn(f, [] { game::instance_destroy(); });
    Play(30);
    EXPECT_EQ(Num(e, "y"), kFeet);
    EXPECT_EQ(Text(e, "anim"), "move");
}

}  // namespace
}  // namespace LedgeWalker_test
}  // namespace enemytest
