// Sword swings on the ground and in the air: the strike frame makes the
// hitbox (o_hitbox_p) at the state's offset with its sprite, damage and hit
// stop, and above level 0 the blade with its life; the swing ends in the
// posture's rest state or chains while the attack is held. The blade objects'
// init is recorded by the fixture.
#include <algorithm>
#include <string>
#include <vector>

#include "gamecode/players/MoveFixture.h"

namespace movetest {
namespace Sword_test {
namespace {

namespace object = zandorin::object;
constexpr int kNoone = -4;
constexpr double kTol = 1e-3;

// A standing character at (100, 200) on a floor whose top row is 201.
class Sword : public PlayerTest {
protected:
    int Standing(int facing = 1) {
        Floor(201);
        const int boy = Boy(100, 200, 0, facing);
        Born();
        EXPECT_EQ(Text(boy, "anim"), "stand");
        return boy;
    }
    // The frames (steps of this call) in which a hitbox was made.
    std::vector<int64_t> HitboxesMade(int64_t since) const {
        std::vector<int64_t> out;
        for (const InstanceRecord& r : game.Created())
            if (r.object == object::o_hitbox_p && r.frame > since) out.push_back(r.frame - since);
        return out;
    }
};

struct StrikeCase {
    const char* name;
    int weapon, level, facing;
    bool down;
    const char* state;
    double x, y;  // where the hitbox and the blade appear
    int sprite, ap, delay;
    int blade;       // object of the blade (-1: none at level 0)
    double life;     // the blade's life
    int strikeStep;  // the step of the strike
};

class SwordStrike : public Sword, public ::testing::WithParamInterface<StrikeCase> {};

TEST_P(SwordStrike, MakesTheHitboxAndBladeOfItsTable) {
    const StrikeCase& c = GetParam();
    const int boy = Standing(c.facing);
    SetGlobalAt(game::wpn, 0, c.weapon);
    SetGlobalAt(game::lv, 0, c.level);
    const int64_t start = game.Frame();
    Play(c.strikeStep, [&](int) {
        Keys k;
        k.attack = true;
        k.down = c.down;
        return k;
    });
    EXPECT_EQ(Text(boy, "anim"), c.state);
    EXPECT_EQ(HitboxesMade(start), std::vector<int64_t>{c.strikeStep});
    const std::vector<int> boxes = game.InstancesOf(object::o_hitbox_p);
    ASSERT_EQ(boxes.size(), 1u);
    const int box = boxes[0];
    EXPECT_EQ(Num(boy, "hitbox"), box);
    EXPECT_NEAR(Num(box, "x"), c.x, kTol);
    EXPECT_NEAR(Num(box, "y"), c.y, kTol);
    EXPECT_EQ(Num(box, "sprite_index"), c.sprite);
    EXPECT_EQ(Num(box, "ap"), c.ap);
    EXPECT_EQ(Num(box, "delay"), c.delay);
    EXPECT_EQ(Num(box, "image_xscale"), c.facing);
    EXPECT_EQ(Num(box, "owner"), boy);
    EXPECT_EQ(Num(box, "n"), 0);
    EXPECT_EQ(Num(box, "depth"), 9);
    if (c.blade < 0) {
        EXPECT_TRUE(g_blades.empty());
    } else {
        ASSERT_EQ(g_blades.size(), 1u);
        EXPECT_EQ(g_blades[0].object, c.blade);
        EXPECT_NEAR(g_blades[0].x, c.x, kTol);
        EXPECT_NEAR(g_blades[0].y, c.y, kTol);
        EXPECT_EQ(g_blades[0].n, 0);
        EXPECT_EQ(g_blades[0].facing, c.facing);
        EXPECT_EQ(g_blades[0].time, c.life);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwordStrike,
    ::testing::Values(
        // The worked example: level 2 at (100, 200) facing right.
        StrikeCase{"sword_level2_right", 0, 2, 1, false, "sword", 115, 180, 171, 1, 8, 201, 6, 6},
        StrikeCase{"sword_level2_left", 0, 2, -1, false, "sword", 85, 180, 171, 1, 8, 201, 6, 6},
        StrikeCase{"sword_level0", 0, 0, 1, false, "sword", 115, 180, 171, 1, 8, -1, 0, 6},
        StrikeCase{"sword_level1", 0, 1, 1, false, "sword", 115, 180, 171, 1, 8, 201, 3, 6},
        StrikeCase{"sword_level3", 0, 3, 1, false, "sword", 115, 180, 171, 1, 8, 201, 9, 6},
        StrikeCase{"squat_sword2_level0", 2, 0, 1, true, "ssword2", 118, 193, 248, 2, 4, -1, 0, 12},
        StrikeCase{"sword2_level1_left", 2, 1, -1, false, "sword2", 82, 185, 248, 2, 4, 58, 3, 12},
        StrikeCase{"squat_sword_level2", 0, 2, 1, true, "ssword", 115, 188, 171, 1, 8, 201, 6, 6}),
    [](const ::testing::TestParamInfo<StrikeCase>& i) { return std::string(i.param.name); });

TEST_F(Sword, AHeldAttackStrikesEveryFifteenStepsAndNeverStands) {
    const int boy = Standing();
    const int64_t start = game.Frame();
    std::vector<std::string> states;
    Play(40, [](int) { Keys k; k.attack = true; return k; }, [&](int) { states.push_back(Text(boy, "anim")); });
    EXPECT_EQ(HitboxesMade(start), (std::vector<int64_t>{6, 21, 36}));
    EXPECT_EQ(SoundSteps(45, start), (std::vector<int64_t>{6, 21, 36}));
    for (size_t i = 0; i < states.size(); ++i) EXPECT_EQ(states[i], "sword") << i;
    // One hitbox at a time: each restart removed the last.
    EXPECT_EQ(game.InstancesOf(object::o_hitbox_p).size(), 1u);
}

TEST_F(Sword, AReleasedSwingKeepsItsHitboxFromClockSixToSixteenThenStands) {
    const int boy = Standing();
    std::vector<double> clock, hitbox;
    std::vector<std::string> states;
    Play(
        17, [](int step) { Keys k; k.attack = step == 1; return k; },
        [&](int) {
            clock.push_back(Num(boy, "anim_time"));
            hitbox.push_back(Num(boy, "hitbox"));
            states.push_back(Text(boy, "anim"));
        });
    for (int step = 1; step <= 15; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(states[step - 1], "sword");
        EXPECT_EQ(hitbox[step - 1] != kNoone, step >= 6);
        // The clock counts the step of entry: it reads the step number, and the
        // swing's fourth frame (threshold 16) wraps it to 0.
        EXPECT_EQ(clock[step - 1], step);
    }
    EXPECT_EQ(states[15], "stand");
    EXPECT_EQ(hitbox[15], kNoone);
    EXPECT_TRUE(game.InstancesOf(object::o_hitbox_p).empty());
    EXPECT_EQ(states[16], "stand");
}

TEST_F(Sword, AJumpBeforeTheStrikeLeavesNoHitbox) {
    const int boy = Standing();
    const int64_t start = game.Frame();
    Play(10, [](int step) {
        Keys k;
        k.attack = step == 1;
        k.jump = step == 3;
        return k;
    });
    EXPECT_EQ(Text(boy, "anim"), "jump");
    EXPECT_TRUE(HitboxesMade(start).empty());
    EXPECT_EQ(Num(boy, "hitbox"), kNoone);
}

TEST_F(Sword, AnAirSwingEndsInJumpAndALandingRemovesItsHitbox) {
    const int boy = Standing();
    std::vector<std::string> states;
    std::vector<double> hitbox;
    // Jump held, attack pressed at step 2: the swing strikes in the air (step 7).
    Play(
        60,
        [](int step) {
            Keys k;
            k.jump = step <= 20;
            k.attack = step == 2;
            return k;
        },
        [&](int) {
            states.push_back(Text(boy, "anim"));
            hitbox.push_back(Num(boy, "hitbox"));
        });
    EXPECT_EQ(states[1], "asword");
    EXPECT_NE(hitbox[6], kNoone);
    // Released: after its 16 steps the swing returns to "jump".
    EXPECT_EQ(states[16], "jump");
    EXPECT_EQ(hitbox[16], kNoone);
}

TEST_F(Sword, LandingDuringAnAirSwingEndsItAtOnce) {
    const int boy = Standing();
    std::vector<std::string> states;
    std::vector<double> hitbox;
    // A tapped jump rises 7 steps and lands about 11 steps later; a swing
    // started at step 10 strikes at step 15 and would last until step 25.
    Play(
        30,
        [](int step) {
            Keys k;
            k.jump = step == 1;
            k.attack = step == 10;
            return k;
        },
        [&](int) {
            states.push_back(Text(boy, "anim"));
            hitbox.push_back(Num(boy, "hitbox"));
        });
    const auto landed = std::find(states.begin(), states.end(), "land");
    ASSERT_NE(landed, states.end());
    const size_t i = static_cast<size_t>(landed - states.begin());
    EXPECT_EQ(states[i - 1], "asword");
    EXPECT_NE(hitbox[i - 1], kNoone);
    EXPECT_EQ(hitbox[i], kNoone);
}

// With the attack held, the ground posture restarts an attack when its
// chaining frame has begun: the sword's frame 3 (clock 15), the hook's frame
// 4 (clock 17), the second sword's frame 3 (clock 23) and the second hook's
// frame 2 (clock 23); so a held attack starts over every 15, 17, 23 and 23
// steps. The second hook's arms turn 30 degrees a step against the facing.
struct ChainCase {
    const char* name;
    int weapon;
    const char* state;
    int period;
    bool whirls;
};

class Chaining : public Sword, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(Chaining, RestartsAtTheChainingFrame) {
    const ChainCase& c = GetParam();
    const int boy = Standing();
    SetGlobalAt(game::wpn, 0, c.weapon);
    std::vector<int> starts;
    Play(
        60, [](int) { Keys k; k.attack = true; return k; },
        [&](int step) {
            EXPECT_EQ(Text(boy, "anim"), c.state) << step;
            if (Num(boy, "anim_time") == 1) starts.push_back(step);
            // The step that starts the attack runs the standing rules: no turn
            // yet. Each later step turns the arms by -30; the first active
            // step (clock 8) sets them to 0 after its turn. A restart happens
            // on the step after clock 23 (-450), itself turned once more.
            if (c.whirls) {
                const int clock = (step - 1) % c.period + 1;
                const double base = step <= c.period ? 0 : -480;
                const double want = clock >= 8 ? -30.0 * (clock - 8) : base - 30.0 * (clock - 1);
                EXPECT_EQ(Num(boy, "hookdir"), want) << step;
            }
        });
    std::vector<int> expected;
    for (int s = 1; s <= 60; s += c.period) expected.push_back(s);
    EXPECT_EQ(starts, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Chaining,
                         ::testing::Values(ChainCase{"sword", 0, "sword", 15, false}, ChainCase{"hook", 1, "hook", 17, false},
                                           ChainCase{"second_sword", 2, "sword2", 23, false},
                                           ChainCase{"second_hook", 3, "hook2", 23, true}),
                         [](const ::testing::TestParamInfo<ChainCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace Sword_test
}  // namespace movetest
