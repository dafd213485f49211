// The chain hook and the second hook in every posture the tests can set up
// (ground, air, hanging): where the hook's tip is on each frame for the
// player's level, which hitbox the second hook makes, how the hook goes away
// when the state ends or is left, and two players each with their own.
// Expected figures come from the chain lengths by level and frame, the hand
// offsets and the angle rules of each state.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/players/HangFixture.h"

namespace movetest {
namespace Hook_test {
namespace {

namespace object = zandorin::object;
constexpr double kTol = 1e-3;
constexpr double kPi = 3.14159265358979323846;

// Chain length by player level and active frame 1 to 4.
constexpr double kHookDis[4][4] = {{22, 16, 10, 4}, {34, 24, 14, 4}, {46, 32, 18, 4}, {58, 40, 22, 4}};
// The second hook's hitbox sprite by player level.
constexpr int kHook2Sprite[4] = {193, 27, 63, 26};

enum class Posture { Ground, Air, Hang };

// The frame of a hook state at step s of the state (frames begin at 8, 11, 14, 17, 19).
int HookFrame(int s) { return s >= 19 ? 5 : s >= 17 ? 4 : s >= 14 ? 3 : s >= 11 ? 2 : s >= 8 ? 1 : 0; }

class Hooking : public HangTest {
protected:
    // The character in the posture, with player n's level; returns it. In
    // the air it has jumped one step before the attack (jump held on).
    int Ready(Posture p, int n, int level, int facing, int weapon, int who = object::o_boy) {
        character = who;
        int boy = -1;
        if (p == Posture::Hang) {
            const int ledge = Ledge(80, 150, 2);
            boy = HangingFrom(ledge, 100, n, facing);
        } else {
            Floor(201);
            boy = Boy(100, 200, n, facing, who);
            Born();
        }
        SetGlobalAt(game::wpn, n, weapon);
        SetGlobalAt(game::lv, n, level);
        if (p == Posture::Air) {
            PlayFor(n, 1, [](int) { return Keys{.jump = true}; });
            EXPECT_EQ(Text(boy, "anim"), "jump");
        }
        return boy;
    }
    // Frames with player n's keys.
    void PlayFor(int n, int frames, const std::function<Keys(int)>& keys, const std::function<void(int)>& after = {}) {
        if (n == 0) {
            Play(frames, keys, after);
            return;
        }
        Play(
            frames,
            [&](int step) {
                g_keys[1] = keys(step);
                return Keys{};
            },
            after);
    }
    std::vector<int64_t> HooksMade(int64_t since) const {
        std::vector<int64_t> out;
        for (const InstanceRecord& r : game.Created())
            if (r.object == object::o_blt_p00 && r.frame > since) out.push_back(r.frame - since);
        return out;
    }
};

struct HookCase {
    const char* name;
    Posture posture;
    int n, level, facing;
    Keys aim;  // directions held with the attack
    const char* state;
    const char* rest;
    int facingAfter;
    double handX, handY, angle;
    int object = zandorin::object::o_boy;
};

class HookThrow : public Hooking, public ::testing::WithParamInterface<HookCase> {};

TEST_P(HookThrow, TheTipFollowsTheChainOfEachFrameAndGoesAtTheWrap) {
    const HookCase& c = GetParam();
    const int boy = Ready(c.posture, c.n, c.level, c.facing, 1, c.object);
    const bool air = c.posture == Posture::Air;
    const int64_t start = game.Frame();
    int lastHook = kNoone;
    PlayFor(
        c.n, 20,
        [&](int step) {
            Keys k = step == 1 ? c.aim : Keys{};
            k.attack = step == 1;
            k.jump = air;
            return k;
        },
        [&](int s) {
            SCOPED_TRACE(testing::Message() << "step " << s);
            if (s < 20) {
                EXPECT_EQ(Text(boy, "anim"), c.state);
            }
            EXPECT_EQ(Num(boy, "image_xscale"), c.facingAfter);
            const int frame = HookFrame(s);
            if (s == 20) {
                EXPECT_EQ(Text(boy, "anim"), c.rest);
                EXPECT_EQ(Hooks(), 0);
                EXPECT_EQ(Hook(boy), kNoone);
                return;
            }
            if (frame == 0) {
                EXPECT_EQ(Hooks(), 0);
                EXPECT_EQ(Hook(boy), kNoone);
                return;
            }
            ASSERT_EQ(Hooks(), 1);
            const int h = Hook(boy);
            ASSERT_EQ(game.InstancesOf(object::o_blt_p00)[0], h);
            // A new tip at frames 1 to 4; frame 5 keeps the one of frame 4.
            const bool made = s == 8 || s == 11 || s == 14 || s == 17;
            if (!made) {
                EXPECT_EQ(h, lastHook);
            }
            lastHook = h;
            const double len = kHookDis[c.level][std::min(frame, 4) - 1];
            const double a = c.angle * kPi / 180;
            const double dx = c.facingAfter * c.handX + len * std::cos(a);
            const double dy = c.handY - len * std::sin(a);
            EXPECT_NEAR(Num(h, "dx"), dx, kTol);
            EXPECT_NEAR(Num(h, "dy"), dy, kTol);
            EXPECT_NEAR(Num(h, "x"), Num(boy, "x") + dx, kTol);
            EXPECT_NEAR(Num(h, "y"), Num(boy, "y") + dy, kTol);
            EXPECT_EQ(Num(h, "dis"), len);
            EXPECT_NEAR(Num(h, "image_angle"), c.angle, kTol);
            EXPECT_EQ(Num(h, "owner"), boy);
            EXPECT_EQ(Num(h, "n"), c.n);
            EXPECT_EQ(Num(h, "xd"), c.facingAfter);
        });
    EXPECT_EQ(HooksMade(start), (std::vector<int64_t>{8, 11, 14, 17}));
    EXPECT_EQ(SoundSteps(45, start), std::vector<int64_t>{8});
}

const Keys kNoAim{};
const Keys kUp{.up = true};
const Keys kDown{.down = true};
const Keys kUpRight{.right = true, .up = true};
const Keys kUpLeft{.left = true, .up = true};
const Keys kDownLeft{.left = true, .down = true};

INSTANTIATE_TEST_SUITE_P(
    Cases, HookThrow,
    ::testing::Values(
        HookCase{"hook_level0_right", Posture::Ground, 0, 0, 1, kNoAim, "hook", "stand", 1, 16, -22, 0},
        HookCase{"hook_level0_left", Posture::Ground, 0, 0, -1, kNoAim, "hook", "stand", -1, 16, -22, 180},
        HookCase{"hook_level3_right", Posture::Ground, 0, 3, 1, kNoAim, "hook", "stand", 1, 16, -22, 0},
        HookCase{"hook90_level3_left", Posture::Ground, 0, 3, -1, kUp, "hook90", "stand", -1, 1, -39, 90},
        HookCase{"hook45_level1_turns_left", Posture::Ground, 0, 1, 1, kUpLeft, "hook45", "stand", -1, 14, -28, 135},
        HookCase{"hook45_level2_right", Posture::Ground, 0, 2, 1, kUpRight, "hook45", "stand", 1, 14, -28, 45},
        HookCase{"shook_level2_right", Posture::Ground, 0, 2, 1, kDown, "shook", "squat", 1, 16, -14, 0},
        HookCase{"ahook_level1_right", Posture::Air, 0, 1, 1, kNoAim, "ahook", "jump", 1, 16, -22, 0},
        HookCase{"ahook45_level0_right", Posture::Air, 0, 0, 1, kUpRight, "ahook45", "jump", 1, 14, -28, 45},
        HookCase{"ahook90_level3_left", Posture::Air, 0, 3, -1, kUp, "ahook90", "jump", -1, 1, -39, 90},
        HookCase{"ahook45d_level0_right", Posture::Air, 0, 0, 1, kDown, "ahook45d", "jump", 1, 14, -16, 315},
        HookCase{"ahook45d_level2_turns_left", Posture::Air, 0, 2, 1, kDownLeft, "ahook45d", "jump", -1, 14, -16, 225},
        HookCase{"hhook_level0_right", Posture::Hang, 0, 0, 1, kNoAim, "hhook", "hang", 1, 16, -13, 0},
        HookCase{"hhook_level3_left", Posture::Hang, 0, 3, -1, kNoAim, "hhook", "hang", -1, 16, -13, 180},
        HookCase{"hhook45d_level1_right", Posture::Hang, 0, 1, 1, kDown, "hhook45d", "hang", 1, 15, -6, 315},
        HookCase{"hhook45d_level2_turns_left", Posture::Hang, 0, 2, 1, kDownLeft, "hhook45d", "hang", -1, 15, -6, 225},
        HookCase{"second_player_level2", Posture::Ground, 1, 2, 1, kNoAim, "hook", "stand", 1, 16, -22, 0},
        HookCase{"second_player_hanging", Posture::Hang, 1, 3, -1, kDown, "hhook45d", "hang", -1, 15, -6, 225},
        HookCase{"girl_hook_level1_left", Posture::Ground, 0, 1, -1, kNoAim, "hook", "stand", -1, 16, -22, 180, object::o_girl},
        HookCase{"girl_ahook45d_level3", Posture::Air, 1, 3, 1, kDown, "ahook45d", "jump", 1, 14, -16, 315, object::o_girl},
        HookCase{"girl_hhook_level2", Posture::Hang, 1, 2, 1, kNoAim, "hhook", "hang", 1, 16, -13, 0, object::o_girl}),
    [](const ::testing::TestParamInfo<HookCase>& i) { return std::string(i.param.name); });

struct WhirlCase {
    const char* name;
    Posture posture;
    int level, facing;
    Keys aim;
    const char* state;
    const char* rest;
    double handX, handY;
    int object = zandorin::object::o_boy;
};

class HookWhirl : public Hooking, public ::testing::WithParamInterface<WhirlCase> {};

// The arms turn 30 degrees a step against the facing from the second step
// on, are set to 0 on the first active step (8), and the hitbox of the level
// lives from step 8 to the wrap at step 24.
TEST_P(HookWhirl, MakesTheHitboxOfTheLevelAndTurnsTheArms) {
    const WhirlCase& c = GetParam();
    const int boy = Ready(c.posture, 0, c.level, c.facing, 3, c.object);
    const bool air = c.posture == Posture::Air;
    Set(boy, "hookdir", 77);
    const int64_t start = game.Frame();
    int box = kNoone;
    Play(
        24,
        [&](int step) {
            Keys k = step == 1 ? c.aim : Keys{};
            k.attack = step == 1;
            k.jump = air;
            return k;
        },
        [&](int s) {
            SCOPED_TRACE(testing::Message() << "step " << s);
            const double dir = s < 8 ? 77 - 30.0 * c.facing * (s - 1) : -30.0 * c.facing * (s - 8);
            if (s == 24) {
                EXPECT_EQ(Text(boy, "anim"), c.rest);
                EXPECT_TRUE(game.InstancesOf(object::o_hitbox_p).empty());
                EXPECT_EQ(Num(boy, "hitbox"), kNoone);
                return;
            }
            EXPECT_EQ(Text(boy, "anim"), c.state);
            EXPECT_EQ(Num(boy, "hookdir"), dir);
            EXPECT_EQ(Hooks(), 0);
            if (s < 8) {
                EXPECT_TRUE(game.InstancesOf(object::o_hitbox_p).empty());
                return;
            }
            const std::vector<int> boxes = game.InstancesOf(object::o_hitbox_p);
            ASSERT_EQ(boxes.size(), 1u);
            if (s == 8) box = boxes[0];
            EXPECT_EQ(boxes[0], box);
            EXPECT_EQ(Num(boy, "hitbox"), box);
            EXPECT_EQ(Num(box, "sprite_index"), kHook2Sprite[c.level]);
            EXPECT_EQ(Num(box, "ap"), 1);
            EXPECT_EQ(Num(box, "delay"), 6);
            EXPECT_EQ(Num(box, "owner"), boy);
            EXPECT_NEAR(Num(box, "x"), Num(boy, "x") + c.facing * c.handX, kTol);
            EXPECT_NEAR(Num(box, "y"), Num(boy, "y") + c.handY, kTol);
        });
    EXPECT_EQ(SoundSteps(45, start), std::vector<int64_t>{8});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HookWhirl,
    ::testing::Values(WhirlCase{"hook2_level0_right", Posture::Ground, 0, 1, kNoAim, "hook2", "stand", 15, -22},
                      WhirlCase{"hook2_level1_right", Posture::Ground, 1, 1, kNoAim, "hook2", "stand", 15, -22},
                      WhirlCase{"hook2_level2_left", Posture::Ground, 2, -1, kNoAim, "hook2", "stand", 15, -22},
                      WhirlCase{"hook2_level3_right", Posture::Ground, 3, 1, kNoAim, "hook2", "stand", 15, -22},
                      WhirlCase{"shook2_level3_left", Posture::Ground, 3, -1, kDown, "shook2", "squat", 15, -14},
                      WhirlCase{"ahook2_level1_right", Posture::Air, 1, 1, kNoAim, "ahook2", "jump", 15, -22},
                      WhirlCase{"hhook2_level0_left", Posture::Hang, 0, -1, kNoAim, "hhook2", "hang", 15, -13},
                      WhirlCase{"hhook2_level2_right", Posture::Hang, 2, 1, kNoAim, "hhook2", "hang", 15, -13},
                      WhirlCase{"girl_hook2_level1_left", Posture::Ground, 1, -1, kNoAim, "hook2", "stand", 15, -22, object::o_girl},
                      WhirlCase{"girl_hhook2_level3_right", Posture::Hang, 3, 1, kNoAim, "hhook2", "hang", 15, -13, object::o_girl}),
    [](const ::testing::TestParamInfo<WhirlCase>& i) { return std::string(i.param.name); });

// Ways out of a ground hook state at a given step: a jump or a dash before
// the throw makes no hook at all; after it they remove the hook at once.
struct ExitCase {
    const char* name;
    int step;
    Keys keys;
    const char* state;
    bool everThrown;
};

class HookExit : public Hooking, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(HookExit, LeavesNoHookBehind) {
    const ExitCase& c = GetParam();
    const int boy = Ready(Posture::Ground, 0, 2, 1, 1);
    const int64_t start = game.Frame();
    Play(c.step, [&](int step) { return step == c.step ? c.keys : Keys{.attack = step == 1}; });
    EXPECT_EQ(Text(boy, "anim"), c.state);
    EXPECT_EQ(Hooks(), 0);
    EXPECT_EQ(Hook(boy), kNoone);
    EXPECT_EQ(!HooksMade(start).empty(), c.everThrown);
    // Nothing comes back later either.
    Play(20, {});
    EXPECT_EQ(Hooks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HookExit,
                         ::testing::Values(ExitCase{"jump_before_the_throw", 5, Keys{.jump = true}, "jump", false},
                                           ExitCase{"jump_after_the_throw", 12, Keys{.jump = true}, "jump", true},
                                           ExitCase{"dash_after_the_throw", 15, Keys{.rush = true}, "rush", true}),
                         [](const ::testing::TestParamInfo<ExitCase>& i) { return std::string(i.param.name); });

// The attack held on the steps that still see frame 3 (clock 17 included:
// the posture logic runs before the frame advances) starts nothing; held on a
// step that sees frame 4 it restarts the attack at once and the running hook
// goes with the new start.
struct ChainCase {
    const char* name;
    int attackStep;
    bool restarts;
};

class HookChain : public Hooking, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(HookChain, OnlyFrameFourStartsTheNextThrow) {
    const ChainCase& c = GetParam();
    const int boy = Ready(Posture::Ground, 0, 0, 1, 1);
    Play(c.attackStep, [&](int step) { return Keys{.attack = step == 1 || step == c.attackStep}; });
    if (c.restarts) {
        EXPECT_EQ(Text(boy, "anim"), "hook");
        EXPECT_EQ(Num(boy, "anim_time"), 1);
        EXPECT_EQ(Hooks(), 0);
    } else {
        EXPECT_EQ(Hooks(), 1);
        Play(20 - c.attackStep, {});
        EXPECT_EQ(Text(boy, "anim"), "stand");
        EXPECT_EQ(Hooks(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HookChain,
                         ::testing::Values(ChainCase{"frame3_first_step", 15, false}, ChainCase{"frame3_last_step", 17, false},
                                           ChainCase{"frame4_first_step", 18, true}, ChainCase{"frame4_last_step", 19, true}),
                         [](const ::testing::TestParamInfo<ChainCase>& i) { return std::string(i.param.name); });

// stop() turns a ground hook state into "stand" but leaves the hook out at
// its offset; the next state that removes hooks takes it.
TEST_F(Hooking, StopLeavesTheHookOutUntilAJump) {
    const int boy = Ready(Posture::Ground, 0, 0, 1, 1);
    Play(9, [](int step) { return Keys{.attack = step == 1}; });
    ASSERT_EQ(Hooks(), 1);
    const int h = Hook(boy);
    RunOn(boy, [] { twl::me[game::stop](); });
    EXPECT_EQ(Text(boy, "anim"), "stand");
    Play(5, {});
    EXPECT_EQ(Text(boy, "anim"), "stand");
    ASSERT_EQ(Hooks(), 1);
    EXPECT_EQ(Hook(boy), h);
    EXPECT_NEAR(Num(h, "x"), 138, kTol);
    Play(1, [](int) { return Keys{.jump = true}; });
    EXPECT_EQ(Hooks(), 0);
}

// create_hook called directly: one hook at a time, dx mirrored, dy not, a
// chain of length 0 puts the tip at the hand.
TEST_F(Hooking, CreateHookKeepsOneHookAtTheHand) {
    const int boy = Ready(Posture::Ground, 0, 0, -1, 1);
    RunOn(boy, [] { twl::me[game::create_hook](10, -5, 90, 30); });
    const int first = Hook(boy);
    ASSERT_EQ(Hooks(), 1);
    EXPECT_NEAR(Num(first, "x"), 90, kTol);
    EXPECT_NEAR(Num(first, "y"), 165, kTol);
    RunOn(boy, [] { twl::me[game::create_hook](10, -5, 0, 0); });
    ASSERT_EQ(Hooks(), 1);
    const int second = Hook(boy);
    EXPECT_NE(second, first);
    EXPECT_EQ(game.InstancesOf(object::o_blt_p00)[0], second);
    EXPECT_NEAR(Num(second, "dx"), -10, kTol);
    EXPECT_NEAR(Num(second, "dy"), -5, kTol);
    EXPECT_EQ(Num(second, "dis"), 0);
    EXPECT_EQ(Num(second, "xd"), -1);
}

// Two players (the first and the second character) throw at once: each
// keeps its own hook at its own level.
TEST_F(Hooking, TwoPlayersEachHoldTheirOwnHook) {
    Floor(201);
    const int a = Boy(100, 200, 0, 1);
    const int b = Boy(250, 200, 1, -1, object::o_girl);
    Born();
    SetGlobalAt(game::wpn, 0, 1);
    SetGlobalAt(game::wpn, 1, 1);
    SetGlobalAt(game::lv, 1, 3);
    Play(8, [](int step) {
        g_keys[1] = Keys{.attack = step == 1};
        return Keys{.attack = step == 1};
    });
    ASSERT_EQ(Hooks(), 2);
    const int ha = Hook(a), hb = Hook(b);
    EXPECT_EQ(Num(ha, "owner"), a);
    EXPECT_EQ(Num(hb, "owner"), b);
    EXPECT_EQ(Num(hb, "n"), 1);
    EXPECT_NEAR(Num(ha, "x"), 100 + 16 + 22, kTol);
    EXPECT_NEAR(Num(hb, "x"), 250 - 16 - 58, kTol);
    // Player 1 jumps away: only its hook goes.
    Play(1, [](int) {
        g_keys[1] = Keys{.jump = true};
        return Keys{};
    });
    EXPECT_EQ(Hooks(), 1);
    EXPECT_EQ(Hook(a), ha);
    EXPECT_EQ(Hook(b), kNoone);
}

}  // namespace
}  // namespace Hook_test
}  // namespace movetest
