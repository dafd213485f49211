// The visual effects: depth, animation speed, motion and lifetime of each,
// with the lifetimes computed from the sprites' frame counts (every effect
// sprite has 6 frames) and the effects' own speeds or alarms.
#include <cmath>
#include <string>

#include "gamecode/props/PropsFixture.h"

namespace propstest {
namespace Effects_test {
namespace {

using namespace zandorin::object;

constexpr double kFrames = 6;  // frames of every effect sprite

// Steps until an animation at speed has played once: the engine keeps the
// frame position in single precision and ends the animation in the first
// step that takes it to the frame count.
int PlaysOnce(double speed) {
    float index = 0.0f;
    int steps = 0;
    while (index < static_cast<float>(kFrames)) {
        index += static_cast<float>(speed);
        ++steps;
    }
    return steps;
}

struct EffectCase {
    const char* name;
    int object;
    double depth;
    double imageSpeed;  // frames per step
    double speed;       // pixels per step, 0 still
    int lifetime;       // steps from creation to removal
};

class EffectLife : public PropsTest, public ::testing::WithParamInterface<EffectCase> {};

// Made by create (depth 0) and set going as creators do (direction 30 where
// the creator sets one), the effect keeps its own depth, animates at its
// speed, moves, and is gone exactly at the end of its lifetime.
TEST_P(EffectLife, DepthMotionAndLifetime) {
    const EffectCase& c = GetParam();
    const int e = Create(c.object, 200, 120);
    ASSERT_GE(e, 0);
    Set(e, "direction", 30);
    EXPECT_EQ(Num(e, "depth"), c.depth);
    EXPECT_FLOAT_EQ(static_cast<float>(Num(e, "image_speed")), static_cast<float>(c.imageSpeed));
    EXPECT_EQ(Num(e, "speed"), c.speed);
    Run(1);
    const double rad = 30 * M_PI / 180;
    EXPECT_NEAR(Num(e, "x"), 200 + c.speed * std::cos(rad), 1e-3);
    EXPECT_NEAR(Num(e, "y"), 120 - c.speed * std::sin(rad), 1e-3);
    EXPECT_EQ(FramesUntilGone(e, 200) + 1, c.lifetime);
}

// name, object, depth, image_speed, speed, lifetime (6 frames played at the speed, or the alarm)
INSTANTIATE_TEST_SUITE_P(
    Cases, EffectLife,
    ::testing::Values(EffectCase{"eft02_burst", o_eft02, 3, 0.5, 0, PlaysOnce(0.5)},
                      EffectCase{"eft03_hit", o_eft03, 3, 0.6, 0, PlaysOnce(0.6)},
                      EffectCase{"eft04_spark", o_eft04, 3, 0.2, 4, PlaysOnce(0.2)},
                      EffectCase{"eft05_blast", o_eft05, 3, 0.6, 0, PlaysOnce(0.6)},
                      EffectCase{"eft07_debris", o_eft07, 0, 0.4, 4, PlaysOnce(0.4)},
                      EffectCase{"eft08_splash", o_eft08, 3, 0.5, 0, PlaysOnce(0.5)},
                      EffectCase{"eft10_burst", o_eft10, 3, 0.4, 0, PlaysOnce(0.4)},
                      EffectCase{"eft16_placed", o_eft16, 3, 0.5, 0, PlaysOnce(0.5)},
                      EffectCase{"eft17_burst", o_eft17, 3, 0.6, 0, PlaysOnce(0.6)},
                      EffectCase{"eft19_flash", o_eft19, 3, 1, 0, 3},
                      EffectCase{"eft20_flash", o_eft20, 3, 1, 0, 4}),
    [](const ::testing::TestParamInfo<EffectCase>& i) { return std::string(i.param.name); });

class Effects : public PropsTest {};

// The blocked-hit spark faces the side it is given and flies off within 60
// degrees of the horizontal that way; 0 sends it straight up, unmirrored to
// nothing.
TEST_F(Effects, SparkDirectionBySide) {
    struct Side {
        double xd, low, high;
    };
    for (const Side s : {Side{1, -60, 60}, Side{-1, 120, 240}}) {
        for (int i = 0; i < 20; ++i) {
            const int e = Create(o_eft04, 100, 100);
            RunOn(e, [&] { twl::me[game::init](s.xd); });
            EXPECT_EQ(Num(e, "image_xscale"), s.xd);
            // The engine keeps direction in 0..360.
            double d = Num(e, "direction");
            if (s.xd > 0 && d > 180) d -= 360;
            EXPECT_GE(d, s.low) << s.xd;
            EXPECT_LE(d, s.high) << s.xd;
        }
    }
    const int up = Create(o_eft04, 100, 100);
    RunOn(up, [&] { twl::me[game::init](0); });
    EXPECT_EQ(Num(up, "image_xscale"), 0);
    EXPECT_EQ(Num(up, "direction"), 90);
    Run(1);
    EXPECT_NEAR(Num(up, "x"), 100, 1e-4);
    EXPECT_NEAR(Num(up, "y"), 96, 1e-4);
}

// The afterimage takes its owner's frame every step, stays where and as it
// was made, faint and behind, and leaves after 30 steps.
TEST_F(Effects, AfterimageFollowsOwnersFrame) {
    const int boss = Place(o_enemy, 150, 150);
    Set(boss, "sprite_index", 211);
    Set(boss, "image_speed", 0);
    Set(boss, "image_index", 4);
    const int e = Create(o_eft18, 140, 150);
    RunOn(e, [&] { twl::me[game::init](boss, -1, 4); });
    EXPECT_EQ(Num(e, "image_index"), 4);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    EXPECT_FLOAT_EQ(static_cast<float>(Num(e, "image_alpha")), 0.4f);
    EXPECT_EQ(Num(e, "image_speed"), 0);
    EXPECT_EQ(Num(e, "depth"), 9);
    for (int k = 1; k <= 29; ++k) {
        const double frame = (4 + k) % 18;
        Set(boss, "image_index", frame);
        Set(boss, "x", 150 + k);
        Run(1);
        ASSERT_TRUE(Alive(e)) << k;
        EXPECT_EQ(Num(e, "image_index"), frame) << k;
        EXPECT_EQ(Num(e, "x"), 140) << k;
    }
    Run(1);
    EXPECT_FALSE(Alive(e));
}

// An afterimage whose owner is gone early keeps its last frame and still
// ends on time instead of failing the game.
TEST_F(Effects, AfterimageOutlivesItsOwner) {
    const int boss = Place(o_enemy, 150, 150);
    Set(boss, "sprite_index", 211);
    Set(boss, "image_speed", 0);
    Set(boss, "image_index", 3);
    const int e = Create(o_eft18, 140, 150);
    RunOn(e, [&] { twl::me[game::init](boss, 1, 3); });
    Run(2);
    RunOn(boss, [] { game::instance_destroy(); });
    Run(5);
    ASSERT_TRUE(Alive(e));
    EXPECT_EQ(Num(e, "image_index"), 3);
    Run(23);
    EXPECT_FALSE(Alive(e));
}

// The flash faces the way its init says.
TEST_F(Effects, FlashFacesTheShooter) {
    const int e = Create(o_eft19, 100, 100);
    RunOn(e, [&] { twl::me[game::init](-1); });
    EXPECT_EQ(Num(e, "image_xscale"), -1);
}

// The turning overlay: the placed sprite is drawn, then sprite 238 turned by
// -4 degrees more every step; the effect never ends on its own.
TEST_F(Effects, OverlayTurnsAndStays) {
    const int e = Place(o_eft06, 80, 60);
    EXPECT_EQ(Num(e, "depth"), 10);
    EXPECT_FLOAT_EQ(static_cast<float>(Num(e, "image_speed")), 0.4f);
    Run(100);
    ASSERT_TRUE(Alive(e));
    EXPECT_EQ(Num(e, "angle"), -400);
    const auto draws = game.DrawsInFrame(game.Frame());
    std::vector<DrawRecord> own, overlay;
    for (const DrawRecord& d : draws) {
        if (d.sprite == 168) own.push_back(d);
        if (d.sprite == 238) overlay.push_back(d);
    }
    ASSERT_EQ(own.size(), 1u);
    ASSERT_EQ(overlay.size(), 1u);
    EXPECT_EQ(overlay[0].subimage, 0);
    EXPECT_EQ(overlay[0].x, 80);
    EXPECT_EQ(overlay[0].y, 60);
    EXPECT_EQ(overlay[0].xscale, 1);
    EXPECT_FLOAT_EQ(overlay[0].angle, -400);
}

// The rising sprite: 3 pixels a step up until its bottom edge (y + 7 for the
// 16 x 16 sprite with origin 8, 8) is above the view's top, at 0 here.
TEST_F(Effects, RisingSpriteLeavesAboveTheView) {
    struct Start {
        double y;
        int lastFrame;  // the frame whose step removes it
    };
    // Seen by the step of frame k at y0 - 3 (k - 1); removed when y + 7 < 0.
    auto removal = [](double y0) {
        int k = 1;
        while (!(y0 - 3 * (k - 1) + 7 < 0)) ++k;
        return k;
    };
    for (const Start s : {Start{100, removal(100)}, Start{230, removal(230)}, Start{-30, 1}}) {
        const int e = Create(o_eft09, 50, s.y);
        EXPECT_EQ(Num(e, "depth"), 3);
        EXPECT_EQ(FramesUntilGone(e, 200), s.lastFrame) << s.y;
    }
}

// Its mirroring follows the step counter: mirrored while time mod 8 < 4,
// for every instance alike, always its first frame.
TEST_F(Effects, RisingSpriteFlipsWithTheStepCounter) {
    m_time = 5;
    const int a = Create(o_eft09, 50, 200);
    Run(3);
    const int b = Create(o_eft09, 100, 200);
    const int64_t since = game.Frame();
    Run(12);
    for (int64_t f = since + 1; f <= game.Frame(); ++f) {
        const double t = 8 + (f - since - 1);  // the frame's time
        const float expected = std::fmod(t, 8) < 4 ? -1.0f : 1.0f;
        int seen = 0;
        for (const DrawRecord& d : game.DrawsInFrame(f)) {
            if (d.sprite != 93) continue;
            ++seen;
            EXPECT_EQ(d.xscale, expected) << "time " << t;
            EXPECT_EQ(d.subimage, 0);
        }
        EXPECT_EQ(seen, 2);
    }
    EXPECT_TRUE(Alive(a));
    EXPECT_TRUE(Alive(b));
}

// The enemy's burst sounds once when made.
TEST_F(Effects, BurstPlaysItsSound) {
    const int64_t since = game.Frame();
    Create(o_eft10, 100, 100);
    Run(1);
    // Sounds started during a Create between frames count for the next frame.
    EXPECT_EQ(SoundSteps(24, since - 1).size(), 1u);
}

}  // namespace
}  // namespace Effects_test
}  // namespace propstest
