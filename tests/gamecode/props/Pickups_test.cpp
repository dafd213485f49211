// The pickups: the pop-up and fall (yspd -2.6, gravity 0.16, at most 6 a
// step), the lifetime (240 steps shown, 120 blinking), collection by living
// players (sound, miss_time = time + 75, get) and the effect of each pickup
// on the collector's globals. Pickup sprites are 14 x 15 with the origin at
// the bottom centre (columns x - 7 to x + 6, rows y - 14 to y); get(n) uses
// set_mask(sprite, 7, 15).
#include <algorithm>
#include <string>

#include "gamecode/props/PropsFixture.h"

namespace propstest {
namespace Pickups_test {
namespace {

using namespace zandorin::object;

constexpr double kPop = -2.6, kGrav = 0.16, kMaxFall = 6;
constexpr double kT = 500;  // the step counter at the first frame of a collection

class Pickups : public PropsTest {
protected:
    // A held player standing at (x, y) with its number and health.
    int Collector(double x, double y, int n, double hp) {
        g_holdPlayers = true;
        const int b = Boy(x, y, n);
        SetAt(game::hp, n, hp);
        return b;
    }
};

// Made in the air with no ground below: it rises 16 steps, then falls,
// reaching 6 pixels a step on its 54th step and keeping that speed.
TEST_F(Pickups, PopsUpThenFallsToTerminalSpeed) {
    const int p = Create(o_item_potion, 100, -200);
    EXPECT_EQ(Num(p, "depth"), 9);
    EXPECT_EQ(Num(p, "hw"), 7);
    EXPECT_EQ(Num(p, "hh"), 15);
    EXPECT_EQ(Num(p, "mask_index"), Num(p, "sprite_index"));
    double y = -200, yspd = kPop;
    int lastRising = 0, firstTerminal = 0;
    for (int k = 1; k <= 80; ++k) {
        yspd = std::min(yspd + kGrav, kMaxFall);
        y += yspd;
        Run(1);
        ASSERT_NEAR(Num(p, "yspd"), yspd, 1e-9) << k;
        ASSERT_NEAR(Num(p, "y"), y, 1e-3) << k;  // positions are single precision
        EXPECT_EQ(Num(p, "air"), 1);
        if (yspd < 0) lastRising = k;
        if (firstTerminal == 0 && yspd == kMaxFall) firstTerminal = k;
    }
    EXPECT_EQ(lastRising, 16);
    EXPECT_EQ(firstTerminal, 54);
}

// It comes to rest one row above a floor, lying (air 0, speed 0).
TEST_F(Pickups, LandsOnTheFloor) {
    Floor(200);
    const int p = Create(o_item_dart, 100, 180);
    Run(40);
    EXPECT_EQ(Num(p, "air"), 0);
    EXPECT_EQ(Num(p, "yspd"), 0);
    EXPECT_EQ(Num(p, "y"), 199);
}

// Under a ceiling (a 16 x 16 wall, rows 60 to 75) it stops with its head
// just below it (y = 75 + 15) and falls from there.
TEST_F(Pickups, StopsUnderACeilingThenFalls) {
    Floor(200);
    Place(o_solid, 92, 60);
    const int p = Create(o_item_potion, 100, 95);
    double highest = 1e9;
    int stoppedAt = 0;
    for (int k = 1; k <= 60; ++k) {
        Run(1);
        const double y = Num(p, "y");
        if (y < highest) {
            highest = y;
            stoppedAt = k;
        }
    }
    EXPECT_EQ(highest, 90);
    EXPECT_LT(stoppedAt, 16);  // before it would have stopped rising on its own
    EXPECT_EQ(Num(p, "y"), 199);
    EXPECT_EQ(Num(p, "air"), 0);
}

// Lying on a block that goes away, it falls again from speed 0.
TEST_F(Pickups, FallsAgainWhenTheGroundGoes) {
    const int block = Place(o_plat, 88, 150);
    Set(block, "image_xscale", 3);  // columns 88 to 111, under both feet
    const int p = Create(o_item_bomb, 100, 140);
    Run(60);
    ASSERT_EQ(Num(p, "air"), 0);
    ASSERT_EQ(Num(p, "y"), 149);
    RunOn(block, [] { game::instance_destroy(); });
    Run(1);
    EXPECT_EQ(Num(p, "air"), 1);
    EXPECT_EQ(Num(p, "y"), 149);
    Run(1);
    EXPECT_NEAR(Num(p, "y"), 149 + kGrav, 1e-4);
    Run(1);
    EXPECT_NEAR(Num(p, "y"), 149 + kGrav + 2 * kGrav, 1e-4);
}

// 240 steps drawn every step, then 120 steps drawn while time mod 6 < 3,
// then gone.
TEST_F(Pickups, BlinksAfter240AndVanishesAfter360) {
    Floor(200);
    const int p = Create(o_item_potion2, 100, 199);
    const int64_t since = game.Frame();
    auto drawn = [&](int64_t frame) {
        for (const DrawRecord& d : game.DrawsInFrame(frame))
            if (d.sprite == 102) return true;
        return false;
    };
    Run(239);
    EXPECT_EQ(Num(p, "step"), 0);
    for (int64_t f = since + 1; f <= game.Frame(); ++f) ASSERT_TRUE(drawn(f)) << f - since;
    Run(1);
    EXPECT_EQ(Num(p, "step"), 1);
    const int64_t blinkFrom = game.Frame() + 1;
    Run(119);
    ASSERT_TRUE(Alive(p));
    for (int64_t f = blinkFrom; f <= game.Frame(); ++f) {
        const double t = static_cast<double>(f - since - 1);  // the frame's time (from 0)
        EXPECT_EQ(drawn(f), static_cast<int64_t>(t) % 6 < 3) << "time " << t;
    }
    Run(1);
    EXPECT_FALSE(Alive(p));
}

struct GetCase {
    const char* name;
    int object;
    double hp, endu, vice, viceNum;        // before
    double hpAfter, viceAfter, numAfter;   // after; endu always 0 for health pickups
    bool health;
    int sound;
};

class Collect : public Pickups, public ::testing::WithParamInterface<GetCase> {};

TEST_P(Collect, EffectSoundAndInvulnerability) {
    const GetCase& c = GetParam();
    const int b = Collector(100, 150, 0, c.hp);
    Set(b, "miss_time", 99999);  // replaced even when it would end later
    SetAt(game::endu, 0, c.endu);
    SetAt(game::vice, 0, c.vice);
    SetAt(game::vice_num, 0, c.viceNum);
    m_time = kT;
    const int p = Create(c.object, 100, 150);
    const int64_t since = game.Frame();
    Run(1);
    EXPECT_FALSE(Alive(p));
    EXPECT_EQ(At(game::hp, 0), c.hpAfter);
    EXPECT_EQ(At(game::endu, 0), c.health ? 0 : c.endu);
    EXPECT_EQ(At(game::vice, 0), c.viceAfter);
    EXPECT_EQ(At(game::vice_num, 0), c.numAfter);
    EXPECT_EQ(Num(b, "miss_time"), kT + 75);
    EXPECT_EQ(SoundSteps(c.sound, since), std::vector<int64_t>{1});
}

// name, object | hp, endu, vice, throws before | hp, vice, throws after, health pickup, sound
INSTANTIATE_TEST_SUITE_P(
    Cases, Collect,
    ::testing::Values(GetCase{"potion_plus_six", o_item_potion, 5, 2, -1, 0, 11, -1, 0, true, 1},
                      GetCase{"potion_capped", o_item_potion, 12, 4, -1, 0, 16, -1, 0, true, 1},
                      GetCase{"potion_at_full", o_item_potion, 16, 3, 0, 7, 16, 0, 7, true, 1},
                      GetCase{"potion2_fills", o_item_potion2, 3, 1, 2, 4, 16, 2, 4, true, 1},
                      GetCase{"dart_same_kind_capped", o_item_dart, 10, 2, 0, 35, 10, 0, 40, false, 39},
                      GetCase{"dart_same_kind", o_item_dart, 10, 2, 0, 5, 10, 0, 25, false, 39},
                      GetCase{"dart_none_held", o_item_dart, 10, 2, -1, 0, 10, 0, 20, false, 39},
                      GetCase{"dart_replaces_bomb", o_item_dart, 10, 2, 3, 9, 10, 0, 20, false, 39},
                      GetCase{"dart2_same_kind", o_item_dart2, 10, 2, 1, 10, 10, 1, 25, false, 39},
                      GetCase{"dart2_capped", o_item_dart2, 10, 2, 1, 20, 10, 1, 30, false, 39},
                      GetCase{"dart2_none_held", o_item_dart2, 10, 2, -1, 0, 10, 1, 15, false, 39},
                      GetCase{"dart3_capped", o_item_dart3, 10, 2, 2, 15, 10, 2, 20, false, 39},
                      GetCase{"dart3_replaces_dart", o_item_dart3, 10, 2, 0, 35, 10, 2, 10, false, 39},
                      GetCase{"bomb_replaces_dart", o_item_bomb, 10, 2, 0, 35, 10, 3, 5, false, 39},
                      GetCase{"bomb_same_kind", o_item_bomb, 10, 2, 3, 2, 10, 3, 7, false, 39},
                      GetCase{"bomb_capped", o_item_bomb, 10, 2, 3, 8, 10, 3, 10, false, 39}),
    [](const ::testing::TestParamInfo<GetCase>& i) { return std::string(i.param.name); });

// A downed player passes over a pickup: nothing changes and it stays, until
// the living partner touches it.
TEST_F(Pickups, OnlyLivingPlayersCollect) {
    const int down = Collector(100, 150, 0, 0);
    Set(down, "miss_time", 7);
    m_time = kT;
    const int p = Create(o_item_potion, 100, 150);
    const int64_t since = game.Frame();
    Run(5);
    EXPECT_TRUE(Alive(p));
    EXPECT_EQ(At(game::hp, 0), 0);
    EXPECT_EQ(Num(down, "miss_time"), 7);
    EXPECT_TRUE(SoundSteps(1, since).empty());

    const double y = Num(p, "y");
    const int partner = Collector(100, y, 1, 9);
    Run(1);
    EXPECT_FALSE(Alive(p));
    EXPECT_EQ(At(game::hp, 1), 15);
    EXPECT_EQ(At(game::hp, 0), 0);
    EXPECT_EQ(Num(partner, "miss_time"), kT + 5 + 75);
    EXPECT_EQ(Num(down, "miss_time"), 7);
}

// Two living players touching it in the same step: one collects it, once.
TEST_F(Pickups, CollectedOnceByOneOfTwo) {
    const int a = Collector(100, 150, 0, 5);
    const int b = Collector(102, 150, 1, 5);
    m_time = kT;
    const int p = Create(o_item_potion, 100, 150);
    const int64_t since = game.Frame();
    Run(1);
    EXPECT_FALSE(Alive(p));
    EXPECT_EQ(At(game::hp, 0) + At(game::hp, 1), 5 + 5 + 6);
    const bool first = At(game::hp, 0) == 11;
    EXPECT_EQ(Num(first ? a : b, "miss_time"), kT + 75);
    EXPECT_EQ(Num(first ? b : a, "miss_time"), 0);
    EXPECT_EQ(SoundSteps(1, since).size(), 1u);
}

// Collected in every phase of its life: rising, falling, lying and blinking.
TEST_F(Pickups, CollectedInAnyPhase) {
    Floor(200);
    struct Phase {
        const char* name;
        int steps;  // steps of the pickup's own life before the player arrives
    };
    for (const Phase ph : {Phase{"rising", 3}, Phase{"falling", 20}, Phase{"lying", 100}, Phase{"blinking", 300}}) {
        SCOPED_TRACE(ph.name);
        const int p = Create(o_item_dart, 100, 150);
        Run(ph.steps);
        ASSERT_TRUE(Alive(p));
        const int b = Collector(Num(p, "x"), Num(p, "y"), 0, 10);
        Run(1);
        EXPECT_FALSE(Alive(p));
        RunOn(b, [] { game::instance_destroy(); });
        Run(1);
    }
}

}  // namespace
}  // namespace Pickups_test
}  // namespace propstest
