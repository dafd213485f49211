// o_enemy47, the hovering boss of room 5b's first arena. Figures come from
// its constants: 40 hit points and 16 more with two players, the bob of 24
// pixels with a 108-step period (swing_time / 0.3 degrees), the patrol at
// 1.4 and 2 while shooting, turns of 60 steps (45 below 20 hit points),
// volleys on the 20th step of a 25-step cycle (16th of 20 while weak), three
// volleys (four) a phase, three drops (four) and one more at the dash's end,
// the dive at 2 and 1.6 (2.2 and 1.8) clamped to the bounds, the sword
// 15 steps into the stance and the dash at 6 climbing 0.14 a step more each
// step, and the 20-tick death with the director's two reports.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/bosses_first/BossFixture.h"

namespace bosstest {
namespace HoveringBoss_test {
namespace {

namespace object = zandorin::object;

constexpr double kFloorTop = 192;
constexpr double kHoverY = 96;  // the height it is made at: ystart
constexpr double kMinX = 128, kMaxX = 336;

// The bob: ystart + 24 sin(floor(t / 0.3) degrees) for swing_time t.
double Bob(double t) { return kHoverY + 24 * std::sin(std::fmod(std::floor(t / 0.3), 360) * 0.017453292519943295); }

class HoveringBoss : public BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        Floor(0, kFloorTop, 60);  // 480 pixels of ground under the arena
    }
    // The boss as the director makes it: at (x, ystart), init(min, max).
    int Boss(double x = 184, double facing = 1) {
        const int b = Place(object::o_enemy47, x, kHoverY);
        Set(b, "image_xscale", facing);
        RunOn(b, [] { twl::me[game::init](kMinX, kMaxX); });
        return b;
    }
    // Ends a case: the boss (if still there), the players, shots and effects go.
    void Clear(int b) {
        if (Alive(b)) RunOn(b, [] { game::instance_destroy(); });
        RunOn(m_anchor, [] {
            for (int o : {object::o_bullet_e, object::o_player, object::o_eft05, object::o_eft07})
                game::instance_destroy(o);
        });
        Play(1);
    }
};

TEST_F(HoveringBoss, HitPointsByPlayerCountAndWaitingUntilWork) {
    struct Case {
        double two, hp;
    } cases[] = {{0, 40}, {1, 56}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.two);
        ASSERT_TRUE(game.SetGlobal("two", c.two));
        const int b = Boss();
        EXPECT_EQ(Num(b, "hp"), c.hp);
        EXPECT_EQ(Num(b, "y"), kHoverY) << "keeps the y it was made at";
        EXPECT_EQ(Num(b, "ystart"), kHoverY);
        EXPECT_EQ(Num(b, "mask_index"), 216);
        EXPECT_EQ(Num(b, "hw"), 8);
        EXPECT_EQ(Num(b, "hh"), 33);
        EXPECT_EQ(Num(b, "ap"), 2);
        EXPECT_EQ(Num(b, "lowhp"), 20);
        EXPECT_EQ(Num(b, "boss"), 1);
        EXPECT_EQ(Num(b, "visible"), 1);
        EXPECT_EQ(Num(b, "sword"), -4);
        EXPECT_EQ(Num(b, "min_x"), kMinX);
        EXPECT_EQ(Num(b, "max_x"), kMaxX);
        EXPECT_EQ(Num(b, "miss"), 1);
        EXPECT_EQ(Anim(b), "wait");
        // Waiting: it neither moves nor shoots, and hits do nothing.
        const int64_t f0 = game.Frame();
        Hit(b, 5);
        Play(100);
        EXPECT_EQ(Num(b, "hp"), c.hp);
        EXPECT_EQ(Num(b, "x"), 184);
        EXPECT_EQ(Num(b, "y"), kHoverY);
        EXPECT_EQ(Anim(b), "wait");
        EXPECT_TRUE(CreatedOf(object::o_blt_e30, f0).empty());
        RunOn(b, [] { game::instance_destroy(); });
        Play(1);
    }
}

// From work() it patrols at 1.4 a step, turning on the first step that ends
// at or past a bound, and bobs from ystart downward; the bob goes on through
// the shooting phase (at 2 a step) with the same 108-step period.
TEST_F(HoveringBoss, PatrolTurnsAtTheBoundsAndTheBobSpans24PixelsEachWay) {
    const int b = Boss(320, 1);
    Work(b);
    EXPECT_EQ(Num(b, "miss"), 0);
    ASSERT_EQ(Anim(b), "move");
    double ex = 320, v = 1.4, lo = 1e9, hi = -1e9;
    bool turned = false;
    for (int k = 1; k <= 230; ++k) {
        const double before = Num(b, "x");
        Play(1);
        const std::string s = Anim(b);
        ASSERT_TRUE(s == "move" || s == "shot") << k << " " << s;
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(Num(b, "y"), Bob(k - 1));
        lo = std::min(lo, Num(b, "y"));
        hi = std::max(hi, Num(b, "y"));
        if (k < 60) {
            // The patrol alone: a model of the same rule.
            ex = static_cast<float>(ex + v);  // positions are kept in single precision
            if ((v < 0 && ex <= kMinX) || (v > 0 && ex >= kMaxX)) {
                v = -v;
                turned = true;
            }
            EXPECT_FLOAT_EQ(Num(b, "x"), ex);
            EXPECT_EQ(Num(b, "image_xscale"), v > 0 ? 1 : -1);
        } else if (k > 60 && s == "shot") {
            EXPECT_NEAR(std::abs(Num(b, "x") - before), 2, 1e-4) << "shooting it moves at 2";
        }
    }
    EXPECT_TRUE(turned);
    EXPECT_EQ(hi - kHoverY, 24);
    EXPECT_EQ(kHoverY - lo, 24);
    EXPECT_EQ(Bob(108), Bob(0));
    EXPECT_GT(Bob(1), kHoverY) << "it starts downward";
}

// The cycle from work(): three shooting phases (volleys of three shots at
// 260, 270 and 280 degrees from 7 ahead and 8 below the origin, sound 44),
// then the drops, then the dive. Each turn of "move" lasts 60 steps (45);
// the drops come one a turn, three of them (four), and the turn after the
// last one leads to the dive a step later.
TEST_F(HoveringBoss, ShootingPhasesDropsAndTheDiveByHitPoints) {
    struct Case {
        double hp;
        const char* shot;
        int turn, cycle, first, volleys, drops;
    } cases[] = {{40, "shot", 60, 25, 20, 3, 3}, {20, "shot", 60, 25, 20, 3, 3}, {19, "shot2", 45, 20, 16, 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hp);
        const int b = Boss(184, 1);
        Player(200, kFloorTop - 1);
        Set(b, "hp", c.hp);
        Work(b);
        const int64_t f0 = game.Frame();
        std::vector<std::pair<int, std::string>> seen = {{0, "move"}};
        std::vector<std::pair<double, double>> courses;  // of each shot as it is made
        for (int k = 1; k <= 900 && Anim(b) != "down"; ++k) {
            Play(1);
            if (Anim(b) != seen.back().second) seen.push_back({k, Anim(b)});
            for (const InstanceRecord& r : CreatedOf(object::o_blt_e30, game.Frame() - 1))
                courses.push_back({Num(r.id, "direction"), Num(r.id, "speed")});
        }
        // A phase counts the step it is entered in: it lasts volleys x cycle
        // steps less one.
        const int phase = c.volleys * c.cycle - 1;
        std::vector<std::pair<int, std::string>> expected;
        int at = 0;
        expected.push_back({0, "move"});
        for (int p = 0; p < 3; ++p) {
            at += c.turn;
            expected.push_back({at, c.shot});
            at += phase;
            expected.push_back({at, "move"});
        }
        const int dropsFrom = at;
        at += c.turn * (c.drops + 1) + 1;
        expected.push_back({at, "down"});
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(Num(b, "ai"), 4);

        // The volleys: on the first frame's end of every cycle.
        const std::vector<InstanceRecord> shots = CreatedOf(object::o_blt_e30, f0);
        ASSERT_EQ(shots.size(), 27u + (c.volleys - 3) * 9u);
        ASSERT_EQ(courses.size(), shots.size());
        const std::vector<int64_t> sounds = SoundFrames(44, f0);
        ASSERT_EQ(sounds.size(), shots.size() / 3);
        size_t i = 0;
        for (int p = 0; p < 3; ++p) {
            const int entered = expected[1 + 2 * p].first;
            for (int v = 0; v < c.volleys; ++v, ++i) {
                EXPECT_EQ(sounds[i], entered + c.first - 1 + v * c.cycle) << "phase " << p << " volley " << v;
                for (int s = 0; s < 3; ++s) {
                    const InstanceRecord& r = shots[3 * i + s];
                    EXPECT_EQ(r.frame - f0, sounds[i]);
                    EXPECT_EQ(courses[3 * i + s], std::make_pair(260.0 + 10 * s, 6.0));
                }
            }
        }
        // The drops, at the boss, one a turn.
        const std::vector<InstanceRecord> drops = CreatedOf(object::o_blt_e31, f0);
        ASSERT_EQ(static_cast<int>(drops.size()), c.drops);
        for (int d = 0; d < c.drops; ++d) EXPECT_EQ(drops[d].frame - f0, dropsFrom + c.turn * (d + 1)) << d;
        Clear(b);
    }
}

// A volley leaves from (x + 7 facing, y + 8), the frame where the boss is.
TEST_F(HoveringBoss, VolleysLeaveFromTheMuzzle) {
    const int b = Boss(250, -1);
    Work(b);
    ASSERT_EQ(Until(b, "shot", 100), 60);
    Play(18);
    const int64_t f = game.Frame();
    Play(1);
    const std::vector<InstanceRecord> shots = CreatedOf(object::o_blt_e30, f);
    ASSERT_EQ(shots.size(), 3u);
    const double xs = Num(b, "image_xscale");
    for (int s = 0; s < 3; ++s) {
        EXPECT_NEAR(shots[s].x, Num(b, "x") + 7 * xs, 1e-3);
        EXPECT_NEAR(shots[s].y, Num(b, "y") + 8, 1e-3);
    }
}

// The dive from near a bound: facing the view's middle it drifts the other
// way, 2 x xspd a step, and never past the bound; on the floor the stance,
// the sword 15 steps in, the dash at 6 towards the middle climbing back to
// ystart with the sword carried along; on arrival the sword goes, one more
// drop, and the cycle starts over.
TEST_F(HoveringBoss, TheDiveStaysInsideTheBoundsAndTheDashRunsAtSix) {
    struct Case {
        double x, hp, xspd, yspd, facing;
    } cases[] = {{140, 40, -2, 1.6, 1}, {330, 40, 2, 1.6, -1}, {140, 10, -2.2, 1.8, 1}, {330, 19, 2.2, 1.8, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x + c.hp);
        const int b = Boss(c.x, -c.facing);
        Set(b, "hp", c.hp);
        Set(b, "miss", 0);
        Set(b, "ai", 4);
        Switch(b, "down");
        EXPECT_EQ(Num(b, "image_xscale"), c.facing) << "faces the view's middle";
        EXPECT_EQ(Num(b, "xspd"), c.xspd);
        EXPECT_EQ(Num(b, "yspd"), c.yspd);
        const double bound = c.xspd < 0 ? kMinX : kMaxX;
        double ey = kHoverY;
        int k = 0;
        while (Anim(b) == "down" && k < 200) {
            const double x0 = Num(b, "x");
            Play(1);
            ++k;
            EXPECT_GE(Num(b, "x"), kMinX);
            EXPECT_LE(Num(b, "x"), kMaxX);
            EXPECT_NEAR(Num(b, "x"), std::clamp(x0 + 2 * c.xspd, kMinX, kMaxX), 1e-4);
            ey += c.yspd;
            if (Anim(b) == "down") {
                EXPECT_NEAR(Num(b, "y"), ey, 1e-3);
            }
        }
        ASSERT_EQ(Anim(b), "rush");
        EXPECT_EQ(Num(b, "x"), bound);
        EXPECT_EQ(Num(b, "y"), kFloorTop - 1) << "on the floor";
        const int64_t landed = game.Frame();
        // The stance: the sword on its 15th step (the landing step is the first).
        Play(13);
        EXPECT_TRUE(Living(object::o_blt_e29).empty());
        Play(1);
        const std::vector<int> swords = Living(object::o_blt_e29);
        ASSERT_EQ(swords.size(), 1u);
        const int sw = swords[0];
        EXPECT_EQ(Num(b, "sword"), sw);
        EXPECT_EQ(Num(sw, "x"), bound - 2 * c.facing);
        EXPECT_EQ(Num(sw, "y"), kFloorTop - 1 - 18);
        EXPECT_EQ(Num(sw, "image_xscale"), c.facing);
        EXPECT_EQ(Num(sw, "ap"), 3);
        Play(15);
        ASSERT_EQ(Anim(b), "rush2");
        EXPECT_EQ(game.Frame() - landed, 29);
        EXPECT_EQ(Num(b, "xspd"), 6 * c.facing) << "the dash is 6 at any hp";
        // The dash: 6 a step, climbing 0.14 a step faster each step, the
        // sword 2 behind and 18 above.
        double vy = 0, y = kFloorTop - 1;
        int steps = 0;
        while (Anim(b) == "rush2" && steps < 100) {
            const double x0 = Num(b, "x");
            Play(1);
            ++steps;
            EXPECT_NEAR(Num(b, "x") - x0, 6 * c.facing, 1e-4);
            vy -= 0.14;
            y += vy;
            if (Anim(b) == "rush2") {
                EXPECT_NEAR(Num(b, "y"), y, 1e-3);
                EXPECT_NEAR(Num(sw, "x"), Num(b, "x") - 2 * c.facing, 1e-4);
                EXPECT_NEAR(Num(sw, "y"), Num(b, "y") - 18, 1e-4);
            }
        }
        ASSERT_EQ(Anim(b), "move");
        EXPECT_LE(y, kHoverY);
        EXPECT_EQ(Num(b, "y"), kHoverY);
        EXPECT_FALSE(Alive(sw)) << "the sword goes on arrival";
        EXPECT_EQ(Num(b, "ai"), 0);
        EXPECT_EQ(Num(b, "swing_time"), 0);
        const std::vector<InstanceRecord> drops = CreatedOf(object::o_blt_e31, landed);
        ASSERT_EQ(drops.size(), 1u);
        EXPECT_EQ(drops[0].frame, game.Frame());
        EXPECT_NEAR(drops[0].x, Num(b, "x"), 1e-3);
        EXPECT_NEAR(drops[0].y, kHoverY, 1e-3);
        Clear(b);
    }
}

// While shooting: sprite 149 at (x - 13 facing, y - 33) three steps of
// every six of the global step counter, sprite 18 at the muzzle on the
// volley frame, the body always.
TEST_F(HoveringBoss, ShootingDrawsTheBlinkAndTheMuzzle) {
    const int b = Boss(200, -1);
    Set(b, "miss", 0);
    Switch(b, "shot");
    int blinks = 0, muzzles = 0;
    for (int k = 1; k <= 25; ++k) {
        const double t = m_time;
        Play(1);
        bool blink = false, muzzle = false, body = false;
        const double bx = Num(b, "x"), by = Num(b, "y");
        for (const DrawRecord& d : game.DrawsInFrame(game.Frame())) {
            if (d.sprite == 149) {
                blink = true;
                EXPECT_EQ(d.x, static_cast<float>(bx + 13));
                EXPECT_EQ(d.y, static_cast<float>(by - 33));
                EXPECT_EQ(d.xscale, -1);
            } else if (d.sprite == 18) {
                muzzle = true;
                EXPECT_EQ(d.x, static_cast<float>(bx - 7));
                EXPECT_EQ(d.y, static_cast<float>(by + 8));
            } else if (d.sprite == 160) {
                body = true;
                EXPECT_EQ(d.subimage, Num(b, "image_index"));
            }
        }
        EXPECT_EQ(blink, std::fmod(t, 6) < 3) << k;
        EXPECT_EQ(muzzle, Num(b, "anim_index") == 1) << k;
        EXPECT_TRUE(body) << k;
        blinks += blink;
        muzzles += muzzle;
    }
    EXPECT_GT(blinks, 0);
    EXPECT_EQ(muzzles, 5);
}

// Killed during the dash: the sword goes at once, the boss hangs where it
// is; the director hears at the blow and 153 steps later, when the boss is
// gone; 19 ticks of two explosions (sound 63 on ticks 1, 4, ..., 19) and
// twelve sparks from the middle at 30-degree steps.
TEST_F(HoveringBoss, KilledDuringTheDashItLosesTheSwordAndReportsTwice) {
    Director();
    const int b = Boss(140, -1);
    Set(b, "miss", 0);
    Switch(b, "down");
    ASSERT_GT(Until(b, "rush2", 200), 0);
    Play(3);
    const std::vector<int> swords = Living(object::o_blt_e29);
    ASSERT_EQ(swords.size(), 1u);
    Set(b, "hp", 3);
    const int s = ShotAt(b, 4);
    Play(1);
    const int64_t blow = game.Frame();
    RunOn(s, [] { game::instance_destroy(); });
    ASSERT_EQ(Anim(b), "die");
    EXPECT_EQ(Num(b, "hp"), 0);
    EXPECT_EQ(Num(b, "miss"), 1);
    EXPECT_EQ(Num(b, "image_index"), 7);
    EXPECT_FALSE(Alive(swords[0])) << "the sword goes with the blow";
    ASSERT_EQ(g_directorCalls.size(), 1u);
    EXPECT_EQ(g_directorCalls[0], blow);
    const double hx = Num(b, "x"), hy = Num(b, "y");
    Play(152);
    ASSERT_TRUE(Alive(b));
    EXPECT_EQ(Num(b, "x"), hx);
    EXPECT_EQ(Num(b, "y"), hy) << "it hangs where it died";
    EXPECT_EQ(g_directorCalls.size(), 1u);
    Play(1);
    EXPECT_FALSE(Alive(b));
    ASSERT_EQ(g_directorCalls.size(), 2u);
    EXPECT_EQ(g_directorCalls[1] - blow, 153);
    EXPECT_EQ(SoundFrames(63, blow), (std::vector<int64_t>{1, 25, 49, 73, 97, 121, 145}));
    EXPECT_EQ(CreatedOf(object::o_eft05, blow).size(), 38u);
    const std::vector<InstanceRecord> sparks = CreatedOf(object::o_eft07, blow);
    ASSERT_EQ(sparks.size(), 12u);
    for (size_t i = 0; i < sparks.size(); ++i) {
        EXPECT_EQ(Num(sparks[i].id, "direction"), 30.0 * i);
        EXPECT_EQ(sparks[i].x, static_cast<float>(hx));
        EXPECT_EQ(sparks[i].y, static_cast<float>(hy - 32));  // half the 64-pixel sprite
    }
    EXPECT_TRUE(Living(object::o_blt_e29).empty());
}

// The whole fight through the enemy parent's hit path: a 4-point shot at the
// body every 15 steps (each hit makes it immune for 14) beats it with one
// player (10 hits) and two (14); the director hears twice, 153 steps apart.
TEST_F(HoveringBoss, BeatenByShotsWithOneAndTwoPlayers) {
    for (const auto& [two, hits] : {std::pair{0.0, 10}, std::pair{1.0, 14}}) {
        SCOPED_TRACE(two);
        g_directorCalls.clear();
        ASSERT_TRUE(game.SetGlobal("two", two));
        const int d = Director();
        const int b = Boss(184, 1);
        Player(260, kFloorTop - 1);
        Work(b);
        Play(30);
        EXPECT_EQ(BeatWithShots(b, 4), hits);
        ExpectSecondReport(b, 153);
        RunOn(d, [] { game::instance_destroy(); });
        Clear(b);
    }
}

}  // namespace
}  // namespace HoveringBoss_test
}  // namespace bosstest
