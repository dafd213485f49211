// The punching and kicking brawler (o_enemy18): after it comes into play it
// repeats stand 30, punch 48, run 12, kick 50 (140 unfrozen steps), turned to
// the target chosen at each stand; runs at 3 and kicks at 3, 4 or 5, turning
// at ledges and walls; three punches live for 6 steps with 10 between them.
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace PunchKick_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;

class PunchKick : public RegularEnemyTest {
protected:
    // In play on a floor across the room, a player at (px, feet row).
    int Awake(double ex, double px, int& player) {
        Floor(-400, kFloor, 150);
        player = Player(px, kFeet);
        const int e = Placed(obj::o_enemy18, ex, kFeet);
        Play(1);
        EXPECT_EQ(Text(e, "anim"), "stand");
        return e;
    }
    int Hitbox() const {
        const std::vector<int> boxes = game.InstancesOf(obj::o_hitbox_e);
        return boxes.size() == 1 ? boxes[0] : -1;
    }
};

// Left of the view's centre it wakes facing right, then at once turns to its
// target on the left.
TEST_F(PunchKick, WakesTurnedToItsTarget) {
    Floor(0, kFloor, 50);
    const int p = Player(40, kFeet);
    const int e = Placed(obj::o_enemy18, 120, kFeet);
    EXPECT_EQ(Num(e, "hp"), 8);
    EXPECT_EQ(Num(e, "ap"), 2);
    EXPECT_EQ(Num(e, "hw"), 6);
    EXPECT_EQ(Num(e, "hh"), 27);
    EXPECT_EQ(Num(e, "miss"), 1);
    EXPECT_EQ(Num(e, "visible"), 0);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "stand");
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "mask_index"), 119);
    EXPECT_EQ(Num(e, "tag"), p);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
}

struct CycleCase {
    const char* name;
    double targetHp;  // 0: no living player
    double hitDelay;  // a hit-stop of this many steps during the punches (0: no hit)
};

class PunchKickCycle : public PunchKick, public ::testing::WithParamInterface<CycleCase> {};

// The lengths of the states in steps over a whole cycle, from the first
// "punch" on; a hit-stop during the punches lengthens them by its steps.
TEST_P(PunchKickCycle, Is140UnfrozenSteps) {
    const CycleCase& c = GetParam();
    int p = -1;
    const int e = Awake(200, 260, p);
    SetPlayerHp(0, c.targetHp);
    SetPlayerHp(1, c.targetHp);
    std::vector<std::pair<std::string, int>> runs;
    int shot = -1;
    Play(330, m_time, [&](int) {
        if (shot >= 0) {
            RunOn(shot, [] { game::instance_destroy(); });
            shot = -2;
        }
        const std::string s = Text(e, "anim");
        if (runs.empty() || runs.back().first != s) {
            runs.emplace_back(s, 1);
        } else {
            ++runs.back().second;
        }
        if (c.hitDelay > 0 && shot == -1 && s == "punch" && runs.back().second == 20) {
            shot = PlayerShot(Num(e, "x"), kFeet - 10, 1, c.hitDelay);
        }
    });
    ASSERT_GE(runs.size(), 6u) << c.name;
    const std::vector<std::pair<std::string, int>> expect = {
        {"punch", 48 + static_cast<int>(c.hitDelay)}, {"run", 12}, {"kick", 50}, {"stand", 30}};
    for (size_t i = 0; i < expect.size(); ++i) {
        EXPECT_EQ(runs[i + 1], expect[i]) << c.name << " state " << i;
    }
    EXPECT_EQ(runs[5].first, "punch") << c.name;
    EXPECT_EQ(Num(e, "hp"), c.hitDelay > 0 ? 7 : 8) << c.name;
    if (c.targetHp == 0) {
        EXPECT_EQ(Num(e, "tag"), -4) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PunchKickCycle,
                         ::testing::Values(CycleCase{"plain", 16, 0}, CycleCase{"no_living_player", 0, 0},
                                           CycleCase{"hit_stop_8", 16, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three punches, each with a hitbox 15 ahead and 28 up in steps 0-5, 16-21
// and 32-37 of the state, and no movement though xspd is left over.
TEST_F(PunchKick, ThreePunchesStandingStill) {
    int p = -1;
    const int e = Awake(200, 300, p);
    Switch(e, "punch");
    Set(e, "xspd", 4);
    const double x0 = Num(e, "x");
    std::vector<int> live;
    live.push_back(0);  // step 0: the switch's punch_start
    ASSERT_GE(Hitbox(), 0);
    EXPECT_EQ(Num(Hitbox(), "x"), x0 + 15);
    EXPECT_EQ(Num(Hitbox(), "y"), Num(e, "y") - 28);
    EXPECT_EQ(Num(Hitbox(), "ap"), 2);
    Play(47, m_time, [&](int k) {
        if (Hitbox() >= 0) live.push_back(k);
    });
    std::vector<int> expect;
    for (int from : {0, 16, 32})
        for (int k = from; k < from + 6; ++k) expect.push_back(k);
    EXPECT_EQ(live, expect);
    EXPECT_EQ(Num(e, "x"), x0);
    EXPECT_EQ(Text(e, "anim"), "punch");
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "run");
}

// Every run is at 3 the way it faces; every kick at 3, 4 or 5 (the fixed
// seed gives more than one of them over ten cycles), with a hitbox 15 ahead
// at foot height.
TEST_F(PunchKick, RunAt3KickAt3To5) {
    int p = -1;
    const int e = Awake(200, 260, p);
    std::set<double> kicks;
    std::string last = "stand";
    int runs = 0;
    Play(1400, m_time, [&](int) {
        const std::string s = Text(e, "anim");
        if (s != last && s == "run") {
            ++runs;
            EXPECT_EQ(std::fabs(Num(e, "xspd")), 3);
            EXPECT_EQ(Num(e, "mask_index"), 175);
        }
        if (s != last && s == "kick") {
            const double v = Num(e, "xspd");
            EXPECT_EQ(v > 0 ? 1 : -1, Num(e, "image_xscale"));
            kicks.insert(std::fabs(v));
            const int h = Hitbox();
            EXPECT_GE(h, 0);
            if (h >= 0) {
                EXPECT_EQ(Num(h, "y"), Num(e, "y") - 5);
            }
        }
        last = s;
    });
    EXPECT_EQ(runs, 10);
    EXPECT_GE(kicks.size(), 2u);
    for (double v : kicks) EXPECT_TRUE(v == 3 || v == 4 || v == 5) << v;
}

// A kick at a ledge faces about before it moves, and its hitbox is on the new
// front side in the same step.
TEST_F(PunchKick, KickAtALedgeTurnsFirst) {
    Floor(160, kFloor, 10);  // columns 160 to 239
    const int p = Player(100, kFeet);
    const int e = Placed(obj::o_enemy18, 200, kFeet);
    (void)p;
    Play(1);
    Switch(e, "kick");
    Set(e, "image_xscale", 1);
    Set(e, "xspd", 4);
    Set(e, "x", 235);  // right foot on column 240: no ground ahead
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    EXPECT_EQ(Num(e, "xspd"), -4);
    EXPECT_EQ(Num(e, "x"), 231);
    ASSERT_GE(Hitbox(), 0);
    EXPECT_EQ(Num(Hitbox(), "x"), 231 - 15);
}

// A wall turns a run after the move.
TEST_F(PunchKick, RunIntoAWallTurns) {
    int p = -1;
    const int e = Awake(200, 100, p);
    Wall(216, 100, 16, 100);  // its right foot is at 206 before the step
    Switch(e, "run");
    Set(e, "image_xscale", 1);
    Set(e, "xspd", 3);
    Play(5);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    EXPECT_LT(Num(e, "xspd"), 0);
    EXPECT_LE(Num(e, "bbox_right"), 216);
}

// The target stays the one chosen at the stand's start, and the facing
// follows it through the stand.
TEST_F(PunchKick, TargetChosenOnlyWhenTheStandStarts) {
    int p0 = -1;
    const int e = Awake(200, 300, p0);
    const int p1 = Player(20, kFeet, 1, 1);
    Switch(e, "stand");
    ASSERT_EQ(Num(e, "tag"), p0);
    Set(p1, "x", 190);  // now nearer, on its left
    Set(p0, "x", 150);  // its target moves behind it
    Play(1);
    EXPECT_EQ(Num(e, "tag"), p0);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
}

}  // namespace
}  // namespace PunchKick_test
}  // namespace enemytest
