// The nest (o_enemy22) and the flyer it releases (o_enemy23). The flyer is
// aimed at the nearest player once, sinks 1.6 a step until 12 above its
// living target, then crosses at 1.4 a step bobbing within 8 of that height
// and removes itself out of view. The nest, once in play, sounds at step 100
// and releases a flyer 14 below it at step 120 of each 140-step loop, each
// only while it is in view.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace NestFlyer_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFeet = 199;

class Flyer : public RegularEnemyTest {
protected:
    int Made(double x, double y) { return Place(obj::o_enemy23, x, y); }
};

TEST_F(Flyer, InPlayAndAimedAtCreation) {
    const int p = Player(100, kFeet);
    const int e = Made(200, 50);
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "met"), 1);
    EXPECT_EQ(Num(e, "sp"), 0);
    EXPECT_EQ(Num(e, "hp"), 1);
    EXPECT_EQ(Num(e, "tag"), p);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    EXPECT_EQ(Text(e, "anim"), "down");
}

struct SinkCase {
    const char* name;
    double y0;        // the flyer's y after its Create (the parent lifts it 1)
    double targetHp;  // 0: the target is dead
    bool flies;       // in "fly" after the first step
};

class FlyerSink : public Flyer, public ::testing::WithParamInterface<SinkCase> {};

// The target's feet are at 199: it flies from 187 down.
TEST_P(FlyerSink, FliesOnceTwelveAboveALivingTarget) {
    const SinkCase& c = GetParam();
    Player(300, kFeet);
    SetPlayerHp(0, c.targetHp);
    const int e = Made(200, c.y0 + 1);
    ASSERT_EQ(Num(e, "y"), c.y0);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), c.flies ? "fly" : "down") << c.name;
    EXPECT_NEAR(Num(e, "y"), c.flies ? c.y0 : c.y0 + 1.6, 1e-4) << c.name;
    if (c.flies) {
        EXPECT_EQ(Num(e, "min_y"), c.y0 - 8) << c.name;
        EXPECT_EQ(Num(e, "max_y"), c.y0 + 8) << c.name;
        EXPECT_EQ(Num(e, "x"), 200) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlyerSink,
                         ::testing::Values(SinkCase{"level", 187, 16, true}, SinkCase{"below", 230, 16, true},
                                           SinkCase{"just_above", 186.5, 16, false},
                                           SinkCase{"dead_target_level", 187, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A dead target (or none) keeps it sinking for good, out of the view too.
TEST_F(Flyer, NoLivingTargetSinksForGood) {
    const int e = Made(200, 200);
    EXPECT_EQ(Num(e, "tag"), -4);
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    Play(100);
    EXPECT_TRUE(Alive(e));
    EXPECT_EQ(Text(e, "anim"), "down");
    EXPECT_NEAR(Num(e, "y"), 199 + 160, 1e-3);
}

// The flight: from the band's centre, 8 * sin(5 degrees * step) below it,
// 1.4 a step ahead, until it leaves the view; then it is gone silently.
TEST_F(Flyer, BobsAcrossAndLeavesTheView) {
    Player(100, kFeet);
    const int e = Made(300, 188);
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "fly");
    const int64_t since = game.Frame();
    double lo = 1e9, hi = -1e9;
    int steps = 0;
    double x = 300;
    while (Alive(e) && steps < 400) {
        Play(1);
        ++steps;
        if (!Alive(e)) break;
        const double y = Num(e, "y");
        EXPECT_NEAR(y, 187 + 8 * std::sin((steps - 1) * 5 * M_PI / 180), 1e-3) << steps;
        x -= 1.4;
        EXPECT_NEAR(Num(e, "x"), x, 1e-3) << steps;
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
    EXPECT_FALSE(Alive(e));
    EXPECT_GT(steps, 200);
    EXPECT_NEAR(lo, 179, 1e-3);
    EXPECT_NEAR(hi, 195, 1e-3);
    EXPECT_TRUE(CreatedOf(obj::o_eft02, since).empty());
    EXPECT_TRUE(SoundFrames(64, since).empty());
}

// Starting its flight out of the view removes it in its first flying step.
TEST_F(Flyer, StartingToFlyOutOfViewRemovesIt) {
    Player(100, kFeet);
    const int e = Made(500, 190);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "fly");
    Play(1);
    EXPECT_FALSE(Alive(e));
}

// A kill gives no skill point.
TEST_F(Flyer, AKillScoresNothing) {
    Player(100, kFeet);
    const int e = Made(200, 100);
    PlayerShot(200, 95, 1);
    Play(1);
    EXPECT_FALSE(Alive(e));
    EXPECT_EQ(GlobalAt(game::sp, 0), 0);
}

class Nest : public RegularEnemyTest {};

struct NestCase {
    const char* name;
    int outFrom, outTo;  // frames (after it wakes at frame 1) it spends out of view; 0: none
    std::vector<int64_t> sounds, flyers;
};

class NestCycle : public Nest, public ::testing::WithParamInterface<NestCase> {};

TEST_P(NestCycle, SoundAt100FlyerAt120EachLoopInView) {
    const NestCase& c = GetParam();
    Player(100, kFeet);
    const int e = Place(obj::o_enemy22, 200, 60);
    EXPECT_EQ(Num(e, "hp"), 6);
    const int64_t since = game.Frame();
    Play(290, m_time, [&](int k) {
        if (k == 1) {
            EXPECT_EQ(Text(e, "anim"), "idle");
        }
        if (k == c.outFrom) Set(e, "x", 700);
        if (k == c.outTo) Set(e, "x", 200);
    });
    EXPECT_EQ(SoundFrames(22, since), c.sounds) << c.name;
    std::vector<int64_t> frames;
    const std::vector<InstanceRecord> flyers = CreatedOf(obj::o_enemy23, since);
    for (const InstanceRecord& r : flyers) frames.push_back(r.frame - since);
    EXPECT_EQ(frames, c.flyers) << c.name;
    if (!flyers.empty()) {
        EXPECT_EQ(flyers[0].x, 200) << c.name;
        EXPECT_EQ(flyers[0].y, Num(e, "y") + 14 - 1) << c.name;  // its parent's Create lifts it 1
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NestCycle,
                         ::testing::Values(NestCase{"in_view", 0, 0, {100, 240}, {120, 260}},
                                           NestCase{"out_at_100", 90, 110, {240}, {120, 260}},
                                           NestCase{"out_between", 105, 125, {100, 240}, {260}},
                                           NestCase{"out_first_loop", 50, 200, {240}, {260}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace NestFlyer_test
}  // namespace enemytest
