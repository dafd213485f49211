// The fan-firing turret (o_enemy43): hidden until it comes into play, then a
// 105-step cycle firing on its 100th step a fan of o_blt_e23 from 8 pixels
// away from its base, four shots (0, 60, 120, 180) and three (30, 90, 150)
// in turn, negated when it hangs (image_yscale -1); out of view no fan and no
// sound, the alternation running on; it blinks through the warning frame.
//
// Its shots are the game's own o_blt_e23: each is read in the step it is
// made (where it stands, its course folded into [0, 360)).
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace Enemy43_test {
namespace {

namespace obj = zandorin::object;

struct TurretShot {
    int64_t frame;
    double x, y, dir;
};
std::vector<TurretShot> g_turretShots;

double Fold(double d) { return std::fmod(std::fmod(d, 360) + 360, 360); }

std::vector<double> Folded(std::vector<double> d) {
    for (double& v : d) v = Fold(v);
    return d;
}

class Turret : public RegularEnemyTest {
protected:
    void SetUp() override {
        g_turretShots.clear();
        StartOn(EnemyLinkage, 1);
    }
    // Frames, each followed by a reading of the shots it made.
    void Run(int frames) {
        Play(frames, m_time, [&](int) {
            for (const InstanceRecord& r : CreatedOf(obj::o_blt_e23, game.Frame() - 1))
                g_turretShots.push_back({r.frame, r.x, r.y, Fold(Num(r.id, "direction"))});
        });
    }
    std::vector<double> Dirs(size_t from, size_t to) const {
        std::vector<double> d;
        for (size_t i = from; i < to && i < g_turretShots.size(); ++i) d.push_back(g_turretShots[i].dir);
        return d;
    }
};

TEST_F(Turret, CreateValues) {
    const int e = Place(obj::o_enemy43, 200, 150);
    EXPECT_EQ(Num(e, "hp"), 2);
    EXPECT_EQ(Num(e, "y"), 149);
    EXPECT_EQ(Text(e, "anim"), "wait");
    EXPECT_EQ(Num(e, "miss"), 1);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "idle");
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
}

struct FanCase {
    const char* name;
    double yscale;
    double oy;  // the shots' y offset
    std::vector<double> four, three;
};

class TurretFans : public Turret, public ::testing::WithParamInterface<FanCase> {};

// Fans on the 100th step of each cycle (the waking step counts as the
// first of the first cycle), then every 105 steps, four then three shots,
// all in one step, sound 2 each time.
TEST_P(TurretFans, FourThenThreeEvery105Steps) {
    const FanCase& c = GetParam();
    const int e = Place(obj::o_enemy43, 200, 150);
    Set(e, "image_yscale", c.yscale);
    const double y = Num(e, "y");
    Run(1);
    const int64_t woke = game.Frame();
    Run(98);
    EXPECT_TRUE(g_turretShots.empty());
    Run(1);
    ASSERT_EQ(g_turretShots.size(), 4u);
    EXPECT_EQ(Dirs(0, 4), Folded(c.four));
    for (const TurretShot& s : g_turretShots) {
        EXPECT_EQ(s.frame, woke + 99);
        EXPECT_NEAR(s.x, 200, 1e-4);
        EXPECT_NEAR(s.y, y + c.oy, 1e-4);
    }
    EXPECT_EQ(Num(e, "n"), 1);
    Run(105);
    ASSERT_EQ(g_turretShots.size(), 7u);
    EXPECT_EQ(g_turretShots[4].frame, woke + 99 + 105);
    EXPECT_EQ(Dirs(4, 7), Folded(c.three));
    Run(105);
    ASSERT_EQ(g_turretShots.size(), 11u);
    EXPECT_EQ(Dirs(7, 11), Folded(c.four));
    EXPECT_EQ(SoundFrames(2, woke), (std::vector<int64_t>{99, 204, 309}));
}

INSTANTIATE_TEST_SUITE_P(Cases, TurretFans,
                         ::testing::Values(FanCase{"standing", 1, -8, {0, 60, 120, 180}, {30, 90, 150}},
                                           FanCase{"hanging", -1, 8, {0, -60, -120, -180}, {-30, -90, -150}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Out of the view a fan is neither fired nor sounded; the alternation runs on.
TEST_F(Turret, OutOfViewTheAlternationRunsOn) {
    const int e = Place(obj::o_enemy43, 200, 150);
    Run(1);
    const int64_t woke = game.Frame();
    Set(e, "x", 700);
    Run(99);
    EXPECT_TRUE(g_turretShots.empty());
    EXPECT_TRUE(SoundFrames(2, woke).empty());
    EXPECT_EQ(Num(e, "n"), 1);
    Set(e, "x", 200);
    Run(105);
    EXPECT_EQ(Dirs(0, 10), (std::vector<double>{30, 90, 150})) << "the three-shot fan comes next";
}

// Drawn every step but on every other step of the 20 warning steps (steps
// 80 to 99 of the cycle, the waking step its first); the firing frame
// steadily.
TEST_F(Turret, BlinksThroughTheWarning) {
    const int e = Place(obj::o_enemy43, 200, 150);
    Run(1);
    const int64_t woke = game.Frame();
    const int sprite = static_cast<int>(Num(e, "sprite_index"));
    Run(104);
    std::vector<int> drawn(105, 0);
    for (const DrawRecord& d : game.Draws())
        if (d.sprite == sprite && d.frame > woke && d.frame <= woke + 104) drawn[d.frame - woke] += 1;
    int warning = 0;
    for (int k = 1; k <= 104; ++k) {
        if (k >= 79 && k < 99) {
            warning += drawn[k];
        } else {
            EXPECT_EQ(drawn[k], 1) << "step " << k;
        }
    }
    EXPECT_EQ(warning, 10) << "every other step of the warning";
}

}  // namespace
}  // namespace Enemy43_test
}  // namespace enemytest
