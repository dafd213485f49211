// The rival fighter o_enemy56. Figures come from its constants: the reach
// of each attack of the rotation (56, 80, 64, 112), the pick thresholds 30,
// 60, 80, the skill at 24 points of damage on the ground, the leap at the
// seventh hit, the pauses of 20 and 15 steps, the landing test at hp 64, the
// dash at 6 pixels a step less 0.2 a step, the skill's shots at step 50
// within 104 pixels and their removal at step 170, the 200 steps of lying.
#include <cmath>
#include <map>

#include "gamecode/bosses/BossFixture.h"

namespace game {
TWL_FUNCTION(random_set_seed);
}

namespace bosstest {
namespace RivalFighter_test {
namespace {

using zandorin::object::o_enemy56;

constexpr double kFloorTop = 200;
constexpr double kGroundY = kFloorTop - 1;  // where a body stands on the floor

class RivalTest : public BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        Floor(0, kFloorTop, 60);  // 480 pixels of ground under the whole view
    }
    // The boss on the ground at x, fighting (work() called) unless waiting.
    int Boss(double x, bool fight = true) {
        const int b = Place(o_enemy56, x, kFloorTop);
        if (fight) CallOn(b, game::work);
        return b;
    }
    // A target on the ground (or dy above it) at x.
    int Target(double x, double dy = 0) { return Player(x, kGroundY + dy); }
    std::string Anim(int b) const { return Text(b, "anim"); }
    // Runs frames until the boss's state is `state` (at most `limit`);
    // the frames run.
    int PlayUntil(int b, const char* state, int limit) {
        for (int k = 1; k <= limit; ++k) {
            Play(1);
            if (!Alive(b) || Anim(b) == state) return k;
        }
        return -1;
    }
    void SetSeed(double s) {
        RunOn(m_anchor, [&] { game::random_set_seed(s); });
    }
    double Random100() {
        double r = 0;
        RunOn(m_anchor, [&] { r = twl::Value(game::random(100)).AsReal(); });
        return r;
    }
    static double Pick(double r) { return r < 30 ? 0 : r < 60 ? 1 : r < 80 ? 4 : 5; }
};

TEST_F(RivalTest, SetUpAndWaiting) {
    struct Case {
        double two, hp;
    } cases[] = {{0, 112}, {1, 144}};
    for (const Case& c : cases) {
        ASSERT_TRUE(game.SetGlobal("two", c.two));
        const int b = Boss(-50, false);  // waiting outside the view
        SCOPED_TRACE(c.two);
        EXPECT_EQ(Num(b, "hp"), c.hp);
        EXPECT_EQ(Num(b, "ohp"), c.hp);
        EXPECT_EQ(Num(b, "mask_index"), 47);
        EXPECT_EQ(Num(b, "hw"), 6);
        EXPECT_EQ(Num(b, "hh"), 21);
        EXPECT_EQ(Num(b, "ap"), 0);
        EXPECT_EQ(Num(b, "miss"), 1);
        EXPECT_EQ(Anim(b), "wait");
        Target(100);
        Play(30);
        // Waiting: not kept inside the view, no attack, no hit taken.
        EXPECT_EQ(Num(b, "x"), -50);
        EXPECT_EQ(Anim(b), "wait");
        RunOn(b, [] { game::instance_destroy(); });
    }
}

// to_attack: each attack of the rotation starts only within its reach; a
// hook at a target more than 32 pixels higher is the 45-degree one.
TEST_F(RivalTest, AttackReachTable) {
    const int b = Boss(200);
    const int p = Target(200);
    struct Case {
        double n, dx, dy;
        const char* started;  // nullptr: nothing
    } cases[] = {
        {0, 55, 0, "ssword"}, {0, -55, 0, "ssword"}, {0, 56, 0, nullptr},  {2, 55, 0, "ssword"},
        {2, 56, 0, nullptr},  {1, 79, 0, "hook"},    {1, 79, -32, "hook"}, {1, 79, -33, "hook45"},
        {3, -79, -33, "hook45"}, {1, 80, 0, nullptr}, {3, 80, -40, nullptr}, {4, 63, 0, "hook2"},
        {4, 64, 0, nullptr},  {5, 111, 0, "sword2"}, {5, -111, 0, "sword2"}, {5, 112, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " dx " << c.dx << " dy " << c.dy);
        Switch(b, "stand");
        Set(b, "x", 200);
        Set(b, "n", c.n);
        Set(p, "x", 200 + c.dx);
        Set(p, "y", kGroundY + c.dy);
        Set(b, "tag", p);
        const twl::Value r = CallOn(b, game::to_attack);
        if (c.started == nullptr) {
            EXPECT_EQ(Anim(b), "stand");
            EXPECT_FALSE(r.AsBool());
        } else {
            EXPECT_EQ(Anim(b), c.started);
            EXPECT_TRUE(r.AsBool());
            // The attack turns the boss to its target.
            EXPECT_EQ(Num(b, "image_xscale"), c.dx > 0 ? 1 : -1);
        }
        RunOn(b, [] { twl::Call(twl_Script_deact_hitbox); });
    }
}

// change_n: six fixed steps, then one pick by random(100) into 0, 1, 4 or
// 5 (never 2 or 3), then the rotation starts over at 0.
TEST_F(RivalTest, RotationWithOneSeededPickPerCycle) {
    const int b = Boss(200, false);
    for (double n = 0; n < 5; ++n) {
        Set(b, "n", n);
        Set(b, "ai", 0);
        CallOn(b, game::change_n);
        EXPECT_EQ(Num(b, "n"), n + 1);
        EXPECT_EQ(Num(b, "ai"), 0);
    }
    std::map<double, int> picks;
    for (int seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        SetSeed(seed);
        const double r = Random100();
        SetSeed(seed);
        Set(b, "n", 5);
        Set(b, "ai", 0);
        CallOn(b, game::change_n);
        EXPECT_EQ(Num(b, "n"), Pick(r)) << "r " << r;
        EXPECT_EQ(Num(b, "ai"), 1);
        picks[Num(b, "n")] += 1;
        CallOn(b, game::change_n);
        EXPECT_EQ(Num(b, "n"), 0);
        EXPECT_EQ(Num(b, "ai"), 0);
    }
    // Every pick of the mapping was met (and no other).
    EXPECT_EQ(picks.size(), 4u);
    EXPECT_EQ(picks.count(2) + picks.count(3), 0u);
}

// A fight against a target at arm's length: the attacks come in the fixed
// order, then the seeded pick, then the rotation again; each follows the
// 20-step pause in "stand".
TEST_F(RivalTest, AttacksComeInRotation) {
    const int b = Boss(200);
    Target(240);
    SetSeed(4242);
    const double pick = Pick(Random100());
    SetSeed(4242);
    std::vector<std::string> attacks;
    std::vector<int64_t> begun;
    std::string last = Anim(b);
    int64_t standSince = game.Frame();
    std::vector<int64_t> pauses;
    for (int k = 0; k < 3000 && attacks.size() < 8; ++k) {
        Play(1);
        const std::string now = Anim(b);
        if (now != last) {
            if (now == "stand") standSince = game.Frame();
            if (now != "stand" && now != "walk") {
                attacks.push_back(now);
                if (last == "stand") pauses.push_back(game.Frame() - standSince);
            }
            last = now;
        }
    }
    ASSERT_EQ(attacks.size(), 8u);
    const char* fixed[] = {"ssword", "hook", "ssword", "hook", "hook2", "sword2"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(attacks[i], fixed[i]) << i;
    const char* byPick[] = {"ssword", "hook", "", "", "hook2", "sword2"};
    EXPECT_EQ(attacks[6], byPick[static_cast<int>(pick)]) << "pick " << pick;
    EXPECT_EQ(attacks[7], "ssword");
    // An attack from "stand" begins on the 20th step of the pause.
    for (int64_t p : pauses) EXPECT_EQ(p, 20);
    EXPECT_FALSE(pauses.empty());
}

// Out of reach the boss walks at 1.8 pixels a step toward its target,
// trying the attack every step, for at most 240 steps, kept 8 pixels inside
// the view; without any player it neither counts down nor moves.
TEST_F(RivalTest, WalksTowardATargetOutOfReach) {
    {
        const int b = Boss(100);
        Play(50);
        EXPECT_EQ(Anim(b), "stand");
        EXPECT_EQ(Num(b, "act_time"), 20);
        EXPECT_EQ(Num(b, "x"), 100);
        RunOn(b, [] { game::instance_destroy(); });
    }
    {
        // 210 pixels to go; the squat cut reaches under 56: after 86 steps of
        // walking (210 - 86 x 1.8 = 55.2; positions are single precision).
        const int b = Boss(100);
        const int p = Target(310);
        Play(20);
        EXPECT_EQ(Anim(b), "walk");
        Play(85);
        EXPECT_EQ(Anim(b), "walk");
        EXPECT_NEAR(Num(b, "x"), 100 + 85 * 1.8, 1e-3);
        Play(1);
        EXPECT_EQ(Anim(b), "ssword");
        EXPECT_NEAR(Num(b, "x"), 100 + 86 * 1.8, 1e-3);
        RunOn(b, [] {
            twl::Call(twl_Script_deact_hitbox);
            game::instance_destroy();
        });
        RunOn(p, [] { game::instance_destroy(); });
    }
    {
        // A target beyond the view's right edge stays out of reach: 240 steps
        // of walking end at the edge, then the pause starts over.
        const int b = Boss(300);
        Target(600);
        Play(20 + 239);
        EXPECT_EQ(Anim(b), "walk");
        EXPECT_EQ(Num(b, "x"), 400 - 8);
        Play(1);
        EXPECT_EQ(Anim(b), "stand");
        EXPECT_EQ(Num(b, "act_time"), 20);
    }
}

TEST_F(RivalTest, PauseIsShorterAtLowHealth) {
    struct Case {
        double hp, pause;
    } cases[] = {{33, 20}, {32, 15}, {1, 15}};
    for (const Case& c : cases) {
        const int b = Boss(200);
        Set(b, "hp", c.hp);
        Switch(b, "walk");
        Switch(b, "stand");
        EXPECT_EQ(Num(b, "act_time"), c.pause) << "hp " << c.hp;
        RunOn(b, [] { game::instance_destroy(); });
    }
}

// to_hurt: the damage charges sp; 24 on the ground spends it on the skill;
// otherwise hits count toward a leap at the seventh.
TEST_F(RivalTest, HurtReactionTable) {
    struct Case {
        const char* state;
        double sp, hnum, damage;
        const char* then;
        double spAfter, hnumAfter;
    } cases[] = {
        {"stand", 0, 0, 24, "skill", 0, 0},   // spent at once
        {"stand", 0, 0, 23, "stand", 23, 1},  // not yet
        {"walk", 20, 3, 4, "skill", 0, 3},    // 24 in total
        {"stand", 48, 0, 1, "skill", 25, 0},  // left over from before
        {"stand", 10, 6, 1, "jump", 11, 0},   // the seventh hit: a leap, the count restarts
        {"jump", 20, 2, 10, "jump", 30, 3},   // in the air: no skill, the hit counts
        {"jump", 30, 6, 1, "jump", 31, 7},    // a leap while leaping changes nothing
        {"ssword", 0, 5, 2, "stand", 2, 6},   // ends nothing by itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " sp " << c.sp << " hnum " << c.hnum << " damage " << c.damage);
        const int b = Boss(200);
        Target(240);
        Switch(b, c.state);
        Set(b, "sp", c.sp);
        Set(b, "hnum", c.hnum);
        const double hp = Num(b, "hp");
        Set(b, "hp", hp - c.damage);
        CallOn(b, game::to_hurt);
        const std::string expected = std::string(c.then) == "stand" ? c.state : c.then;
        EXPECT_EQ(Anim(b), expected);
        EXPECT_EQ(Num(b, "sp"), c.spAfter);
        EXPECT_EQ(Num(b, "hnum"), c.hnumAfter);
        EXPECT_EQ(Num(b, "ohp"), hp - c.damage);
        RunOn(b, [] {
            twl::Call(twl_Script_deact_hitbox);
            game::instance_destroy();
        });
    }
}

// A real hit through the enemy parent: 24 damage on the ground starts the
// skill, which makes the boss immune, plays sound 57, sets out four sweeping
// shots from the view's top at step 50 and removes them at step 170.
TEST_F(RivalTest, SkillFromAHit) {
    SetView(0, 16);
    const int b = Boss(200);
    Target(240);
    Play(2);
    const int s = PlayerShot(200, kGroundY - 20, 24);
    Play(1);
    RunOn(s, [] { game::instance_destroy(); });
    const int64_t s0 = game.Frame();
    ASSERT_EQ(Anim(b), "skill");
    EXPECT_EQ(Num(b, "miss"), 1);
    EXPECT_EQ(Num(b, "sp"), 0);
    EXPECT_EQ(SoundFrames(57, s0 - 1), std::vector<int64_t>{1});
    const double bx = Num(b, "x");
    Play(49);
    EXPECT_TRUE(InitsOf(zandorin::object::o_blt_e52).empty());
    Play(1);
    const auto shots = InitsOf(zandorin::object::o_blt_e52, s0);
    ASSERT_EQ(shots.size(), 4u);
    struct Expect {
        double x, dir;
    } expect[] = {{bx, 1}, {bx, -1}, {bx - 104, 1}, {bx + 104, -1}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shots[i].frame - s0, 50);
        EXPECT_EQ(shots[i].x, expect[i].x);
        EXPECT_EQ(shots[i].y, 16);
        ASSERT_EQ(shots[i].args.size(), 3u);
        EXPECT_EQ(shots[i].args[0], expect[i].dir);
        EXPECT_EQ(shots[i].args[1], bx - 104);
        EXPECT_EQ(shots[i].args[2], bx + 104);
    }
    // Hits during the skill do nothing.
    const double hp = Num(b, "hp");
    const int s2 = PlayerShot(Num(b, "x"), kGroundY - 20, 5);
    Play(1);
    RunOn(s2, [] { game::instance_destroy(); });
    EXPECT_EQ(Num(b, "hp"), hp);
    Play(170 - 51 - 1);
    EXPECT_EQ(Anim(b), "skill");
    EXPECT_EQ(game.InstancesOf(zandorin::object::o_blt_e52).size(), 4u);
    Play(1);
    EXPECT_EQ(Anim(b), "stand");
    EXPECT_EQ(Num(b, "miss"), 0);
    EXPECT_TRUE(game.InstancesOf(zandorin::object::o_blt_e52).empty());
}

// The leap: toward the middle of the view with its back to it, three aimed
// throws on frames 2, 4 and 6, then a squat throw at hp 64 or below, else
// a stand.
TEST_F(RivalTest, LeapThrowsAndLanding) {
    struct Case {
        double x, hp;
        const char* after;
    } cases[] = {{300, 65, "stand"}, {300, 64, "scast"}, {100, 64, "scast"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " hp " << c.hp);
        g_shotInits.clear();
        const int b = Boss(c.x);
        const int p = Target(c.x > 200 ? 60 : 340);
        Set(b, "hp", c.hp);
        Set(b, "hnum", 4);
        Switch(b, "jump");
        const int64_t j0 = game.Frame();
        const double facing = c.x > 200 ? 1 : -1;
        EXPECT_EQ(Num(b, "image_xscale"), facing);
        EXPECT_EQ(Num(b, "xspd"), -5 * facing);
        EXPECT_EQ(Num(b, "yspd"), -5.6);
        EXPECT_EQ(Num(b, "hnum"), 0);
        const int landed = PlayUntil(b, c.after, 120);
        ASSERT_GT(landed, 0);
        EXPECT_EQ(Num(b, "y"), kGroundY);
        EXPECT_EQ(SoundFrames(14, j0), std::vector<int64_t>{landed});
        const auto throws = InitsOf(zandorin::object::o_blt_e03, j0);
        ASSERT_EQ(throws.size(), 3u);
        const int64_t at[] = {25, 35, 45};  // frames 2, 4 and 6 of the leap
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(throws[i].frame - j0, at[i]);
            ASSERT_EQ(throws[i].args.size(), 4u);
            EXPECT_EQ(throws[i].args[0], facing);
            EXPECT_EQ(throws[i].args[1], 5);
            const double aim = std::atan2(-(kGroundY - 16 - throws[i].y), Num(p, "x") - throws[i].x) * 180 / M_PI;
            // point_direction works in single precision.
            EXPECT_NEAR(throws[i].args[2], aim < 0 ? aim + 360 : aim, 1e-4);
            EXPECT_EQ(throws[i].args[3], 1);
        }
        EXPECT_EQ(SoundFrames(17, j0), (std::vector<int64_t>{25, 35, 45}));
        RunOn(b, [] { game::instance_destroy(); });
        RunOn(p, [] { game::instance_destroy(); });
    }
}

// The squat throw: three throws the way the boss faces on frames 1, 3, 5,
// then "stand" without advancing the rotation.
TEST_F(RivalTest, SquatThrow) {
    const int b = Boss(200);
    Target(100);
    Set(b, "image_xscale", -1);
    Set(b, "n", 3);
    Switch(b, "scast");
    const int64_t c0 = game.Frame();
    EXPECT_EQ(Num(b, "mask_index"), 191);
    Play(36);
    const auto throws = InitsOf(zandorin::object::o_blt_e51, c0);
    ASSERT_EQ(throws.size(), 3u);
    const int64_t at[] = {7, 19, 31};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(throws[i].frame - c0, at[i]);
        EXPECT_EQ(throws[i].x, 200 - 16);
        EXPECT_EQ(throws[i].y, kGroundY - 13);
        EXPECT_EQ(throws[i].args, std::vector<double>{-1});
    }
    EXPECT_EQ(Anim(b), "stand");
    EXPECT_EQ(Num(b, "n"), 3);
}

// The dashing blades: 6 pixels a step less 0.2 each step for the 20 steps
// of frame 1: 5.8 + 5.6 + ... + 2.0 = 78 pixels.
TEST_F(RivalTest, DashCoversSeventyEightPixels) {
    const int b = Boss(100);
    Target(150);
    Set(b, "n", 4);
    ASSERT_GT(PlayUntil(b, "hook2", 30), 0);
    const double x0 = Num(b, "x");
    // Frame 1 starts 20 steps in, the step the dash began counting as the
    // first; the boss has not moved before.
    Play(18);
    EXPECT_EQ(Num(b, "anim_index"), 0);
    Play(1);
    ASSERT_EQ(Num(b, "anim_index"), 1);
    const double x1 = Num(b, "x");
    EXPECT_EQ(x1, x0);
    EXPECT_EQ(Num(b, "xspd"), 6);
    ASSERT_GT(PlayUntil(b, "stand", 25), 0);
    EXPECT_NEAR(Num(b, "x") - x1, 78, 1e-6);
}

// The two sword cuts: on frame 1 the swing sound, the melee hitbox at its
// offset and a shot; at the end of the cut the hitbox goes, the boss stands
// and the rotation moves on.
TEST_F(RivalTest, SwordCutsMakeHitboxAndShot) {
    struct Case {
        double n, dx;
        const char* state;
        int frame1, end;  // steps of the state: frame 1 entered, the cut ends
        double hdx, hdy, sprite, ap;
        int shot;
        double shotArg;
    } cases[] = {
        {0, 40, "ssword", 10, 20, 15, -12, 171, 1, zandorin::object::o_blt_e48, 4},
        {0, -40, "ssword", 10, 20, 15, -12, 171, 1, zandorin::object::o_blt_e48, 4},
        {5, 90, "sword2", 14, 26, 18, -15, 248, 2, zandorin::object::o_blt_e50, 20},
        {5, -90, "sword2", 14, 26, 18, -15, 248, 2, zandorin::object::o_blt_e50, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " dx " << c.dx);
        const int b = Boss(200);
        const int p = Target(200 + c.dx);
        const double xs = c.dx > 0 ? 1 : -1;
        Set(b, "n", c.n);
        Set(b, "tag", p);
        ASSERT_TRUE(CallOn(b, game::to_attack).AsBool());
        ASSERT_EQ(Anim(b), c.state);
        const int64_t a0 = game.Frame();
        Play(c.frame1 - 1);
        EXPECT_EQ(Num(b, "hitbox"), -4);
        Play(1);
        EXPECT_EQ(SoundFrames(45, a0), std::vector<int64_t>{c.frame1});
        const double h = Num(b, "hitbox");
        ASSERT_GE(h, 0);
        const int hb = static_cast<int>(h);
        EXPECT_EQ(Num(hb, "x"), 200 + xs * c.hdx);
        EXPECT_EQ(Num(hb, "y"), kGroundY + c.hdy);
        EXPECT_EQ(Num(hb, "sprite_index"), c.sprite);
        EXPECT_EQ(Num(hb, "ap"), c.ap);
        EXPECT_EQ(Num(hb, "delay"), 0);
        EXPECT_EQ(Num(hb, "owner"), b);
        const auto shots = InitsOf(c.shot, a0);
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_EQ(shots[0].x, 200 + xs * c.hdx);
        EXPECT_EQ(shots[0].y, kGroundY + c.hdy);
        EXPECT_EQ(shots[0].args, (std::vector<double>{xs, c.shotArg}));
        Play(c.end - c.frame1 - 1);
        EXPECT_EQ(Anim(b), c.state);
        Play(1);
        EXPECT_EQ(Anim(b), "stand");
        EXPECT_FALSE(Alive(hb));
        EXPECT_EQ(Num(b, "hitbox"), -4);
        if (c.n == 5) {
            // The last of the fixed six: the pick follows.
            EXPECT_EQ(Num(b, "ai"), 1);
            const double n = Num(b, "n");
            EXPECT_TRUE(n == 0 || n == 1 || n == 4 || n == 5) << n;
        } else {
            EXPECT_EQ(Num(b, "n"), c.n + 1);
        }
        RunOn(b, [] { game::instance_destroy(); });
        RunOn(p, [] { game::instance_destroy(); });
    }
}

// The waves of the two cuts, made in the boss's step: the squat cut's lives 4
// steps (38.4 pixels at 9.6), the second cut's 20 (130 at 6.5), both flying
// the way the boss faces.
TEST_F(RivalTest, SwordWavesLiveTheirLife) {
    struct Case {
        double n, dx;
        int shot;
        int life;
        double speed;
    } cases[] = {{0, 40, zandorin::object::o_blt_e48, 4, 9.6}, {0, -40, zandorin::object::o_blt_e48, 4, 9.6},
                 {5, 90, zandorin::object::o_blt_e50, 20, 6.5}, {5, -90, zandorin::object::o_blt_e50, 20, 6.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shot << " dx " << c.dx);
        const int b = Boss(200);
        const int p = Target(200 + c.dx);
        const double xs = c.dx > 0 ? 1 : -1;
        Set(b, "n", c.n);
        Set(b, "tag", p);
        ASSERT_TRUE(CallOn(b, game::to_attack).AsBool());
        const int64_t a0 = game.Frame();
        int made = 0;
        for (int k = 0; k < 40 && made == 0; ++k) {
            Play(1);
            if (!InitsOf(c.shot, a0).empty()) made = InitsOf(c.shot, a0)[0].id;
        }
        ASSERT_GT(made, 0);
        const double x0 = InitsOf(c.shot, a0)[0].x;
        Play(c.life - 1);
        ASSERT_TRUE(Alive(made));
        EXPECT_NEAR(Num(made, "x"), x0 + xs * c.speed * c.life, 1e-3);
        EXPECT_EQ(Num(made, "xd"), xs);
        Play(1);
        EXPECT_FALSE(Alive(made));
        RunOn(b, [] {
            twl::Call(twl_Script_deact_hitbox);
            game::instance_destroy();
        });
        RunOn(p, [] { game::instance_destroy(); });
    }
}

// The hook attacks: the hook's tip 58, 40, 22 and 4 pixels from the hand on
// frames 1 to 4 (steps 16, 19, 22, 25), straight ahead or 45 degrees up,
// replaced each frame and gone at step 29.
TEST_F(RivalTest, HookLengthsAndAngles) {
    struct Case {
        double dx, dy;
        const char* state;
        double hx, hy, dir;
    } cases[] = {
        {60, 0, "hook", 16, -22, 0},      {-60, 0, "hook", 16, -22, 180},
        {60, -40, "hook45", 14, -28, 45}, {-60, -40, "hook45", 14, -28, 135},
    };
    const double lengths[] = {58, 40, 22, 4};
    const int steps[] = {16, 19, 22, 25};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " dx " << c.dx);
        const int b = Boss(200);
        const int p = Target(200 + c.dx, c.dy);
        const double xs = c.dx > 0 ? 1 : -1;
        Set(b, "n", 1);
        Set(b, "tag", p);
        ASSERT_TRUE(CallOn(b, game::to_attack).AsBool());
        ASSERT_EQ(Anim(b), c.state);
        const int64_t a0 = game.Frame();
        int prevHook = -4;
        for (int f = 0; f < 4; ++f) {
            SCOPED_TRACE(f + 1);
            Play(static_cast<int>(a0 + steps[f] - game.Frame()));
            const int hook = static_cast<int>(Num(b, "hook"));
            ASSERT_GE(hook, 0);
            if (prevHook >= 0) {
                EXPECT_FALSE(Alive(prevHook));
            }
            prevHook = hook;
            const double rad = c.dir * M_PI / 180;
            const double tx = 200 + xs * c.hx + lengths[f] * std::cos(rad);
            const double ty = kGroundY + c.hy - lengths[f] * std::sin(rad);
            EXPECT_NEAR(Num(hook, "x"), tx, 1e-4);
            EXPECT_NEAR(Num(hook, "y"), ty, 1e-4);
            EXPECT_EQ(Num(hook, "image_angle"), c.dir);
            EXPECT_EQ(Num(hook, "owner"), b);
            EXPECT_EQ(Num(hook, "xd"), xs);
            EXPECT_NEAR(Num(hook, "dx"), tx - 200, 1e-4);
            EXPECT_NEAR(Num(hook, "dy"), ty - kGroundY, 1e-4);
            EXPECT_EQ(Num(hook, "dis"), lengths[f]);
        }
        EXPECT_EQ(SoundFrames(45, a0), std::vector<int64_t>{16});
        Play(3);
        EXPECT_EQ(Anim(b), c.state);
        Play(1);
        EXPECT_EQ(Anim(b), "stand");
        EXPECT_FALSE(Alive(prevHook));
        EXPECT_EQ(Num(b, "hook"), -4);
        EXPECT_EQ(Num(b, "n"), 2);
        RunOn(b, [] { game::instance_destroy(); });
        RunOn(p, [] { game::instance_destroy(); });
    }
}

// A leap or the skill cuts an attack short: its hitbox or hook goes with it
// and the rotation does not move on.
TEST_F(RivalTest, CutShortAttacksLeaveNothingBehind) {
    const int b = Boss(200);
    const int p = Target(240);
    Set(b, "n", 1);
    Set(b, "tag", p);
    ASSERT_TRUE(CallOn(b, game::to_attack).AsBool());
    Play(17);
    const int hook = static_cast<int>(Num(b, "hook"));
    ASSERT_GE(hook, 0);
    Set(b, "sp", 30);
    Set(b, "hp", Num(b, "hp") - 1);
    CallOn(b, game::to_hurt);
    EXPECT_EQ(Anim(b), "skill");
    EXPECT_FALSE(Alive(hook));
    EXPECT_EQ(Num(b, "hook"), -4);
    EXPECT_EQ(Num(b, "n"), 1);
    Play(170);
    ASSERT_EQ(Anim(b), "stand");
    Set(b, "n", 0);
    Set(b, "tag", p);
    ASSERT_TRUE(CallOn(b, game::to_attack).AsBool());
    Play(10);
    const int hb = static_cast<int>(Num(b, "hitbox"));
    ASSERT_GE(hb, 0);
    Set(b, "hnum", 6);
    Set(b, "hp", Num(b, "hp") - 1);
    CallOn(b, game::to_hurt);
    EXPECT_EQ(Anim(b), "jump");
    EXPECT_FALSE(Alive(hb));
    EXPECT_EQ(Num(b, "hitbox"), -4);
    EXPECT_EQ(Num(b, "n"), 0);
}

// Drawing: the body (one pixel forward while leaping), then the weapon of
// the state and frame. Each case is drawn frozen in hit stop.
TEST_F(RivalTest, WeaponOverlays) {
    struct Overlay {
        int sprite, frame;
        double dx, dy, xscale;  // dx mirrored by the facing; xscale times the facing
    };
    struct Case {
        const char* state;
        int index;
        double hookdir;
        std::vector<Overlay> overlays;
        double bodyDx;
    } cases[] = {
        {"stand", 0, 0, {}, 0},
        {"jump", 1, 0, {}, 1},
        {"ssword", 1, 0, {{75, 0, 9, -15, 1}}, 0},
        {"ssword", 2, 0, {{75, 1, 9, -23, 1}}, 0},
        {"hook", 0, 0, {{246, 0, -7, -23, -1}}, 0},
        {"hook45", 0, 0, {{246, 0, -7, -23, -1}}, 0},
        {"hook", 1, 0, {}, 0},
        {"hook2", 0, 0, {{246, 2, -7, -23, -1}}, 0},
        {"hook2", 1, 30, {{213, 2, 15, -22, 1}, {213, 2, 15, -22, 1}, {213, 2, 15, -22, 1}}, 0},
        {"sword2", 1, 0, {{9, 0, 2, -23, 1}}, 0},
        {"sword2", 2, 0, {{9, 1, 2, -33, 1}}, 0},
    };
    for (double xs : {1.0, -1.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.state << " frame " << c.index << " facing " << xs);
            const int b = Boss(200);
            Switch(b, c.state);
            Set(b, "image_xscale", xs);
            Set(b, "anim_index", c.index);
            Set(b, "hookdir", c.hookdir);
            Set(b, "delay_time", 1e9);
            RunOn(b, [] { twl::Call(twl_Script_deact_hitbox); });
            Play(1);
            std::vector<DrawRecord> mine;
            for (const DrawRecord& r : game.DrawsInFrame(game.Frame()))
                if (r.sprite == 122 || r.sprite == 75 || r.sprite == 246 || r.sprite == 213 || r.sprite == 9)
                    mine.push_back(r);
            ASSERT_EQ(mine.size(), 1 + c.overlays.size());
            EXPECT_EQ(mine[0].sprite, 122);
            EXPECT_EQ(mine[0].x, 200 + xs * c.bodyDx);
            EXPECT_EQ(mine[0].y, kGroundY);
            EXPECT_EQ(mine[0].xscale, xs);
            for (size_t i = 0; i < c.overlays.size(); ++i) {
                const Overlay& o = c.overlays[i];
                const DrawRecord& r = mine[i + 1];
                EXPECT_EQ(r.sprite, o.sprite);
                EXPECT_EQ(r.subimage, o.frame);
                EXPECT_EQ(r.x, 200 + xs * o.dx);
                EXPECT_EQ(r.y, kGroundY + o.dy);
                EXPECT_EQ(r.xscale, xs * o.xscale);
                EXPECT_EQ(r.yscale, 1);
                if (o.sprite == 213) {
                    EXPECT_NEAR(r.angle, c.hookdir + 120.0 * i, 1e-4);
                } else {
                    EXPECT_EQ(r.angle, 0);
                }
            }
            RunOn(b, [] { game::instance_destroy(); });
            Play(1);
        }
    }
}

// Death: the boss turns to the attacker, is thrown 2 pixels a step its way
// with an upward speed of 3, lies 200 steps from its landing and goes; the
// director hears of it at the killing hit and at the removal.
TEST_F(RivalTest, DeathAndTheDirector) {
    Director();
    const int b = Boss(200);
    Target(240);
    Play(2);
    Set(b, "hp", 3);
    const int s = PlayerShot(200, kGroundY - 20, 5, 0, /*xd=*/1);
    Play(1);
    RunOn(s, [] { game::instance_destroy(); });
    const int64_t d = game.Frame();
    ASSERT_EQ(Anim(b), "die");
    EXPECT_EQ(Num(b, "image_xscale"), -1);
    EXPECT_EQ(Num(b, "xspd"), 2);
    EXPECT_EQ(Num(b, "yspd"), -3);
    EXPECT_EQ(Num(b, "miss"), 1);
    EXPECT_EQ(SoundFrames(29, d - 1), std::vector<int64_t>{1});
    ASSERT_EQ(g_directorCalls, std::vector<int64_t>{d});
    const int landed = PlayUntil(b, "die2", 120);
    ASSERT_GT(landed, 0);
    EXPECT_GT(Num(b, "x"), 200);
    EXPECT_EQ(Num(b, "y"), kGroundY);
    const int64_t l = game.Frame();
    // The landing step is the first of the 200.
    Play(198);
    EXPECT_TRUE(Alive(b));
    EXPECT_EQ(g_directorCalls.size(), 1u);
    Play(1);
    EXPECT_FALSE(Alive(b));
    ASSERT_EQ(g_directorCalls.size(), 2u);
    EXPECT_EQ(g_directorCalls[1] - l, 199);
}

}  // namespace
}  // namespace RivalFighter_test
}  // namespace bosstest
