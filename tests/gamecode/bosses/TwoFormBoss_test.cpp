// Room 20's two-form boss on the first bosses' fixture (floors, walls, a
// stand-in director whose set_quake is recorded) in an arena like the
// room's: a floor with its top at row 192 and walls closing it to x 16..384.
// The shots and effects the boss makes are the game's own, their inits
// recorded.
//
// o_enemy52: hit points by player count, the drop-in and the first shot on
// the 43rd step from the landing, the hops by n, the cling rule (only
// "jump" with n 3, yspd >= 0), the wall fan and push-off, the dash strike
// from the sixth damaging hit on the ground, the drawing offsets, and its
// death (knock-back, potion, director, second form with its facing).
// o_enemy53: hit points, the 130-step untouchable entrance, the rotation of
// chains, the waits and regeneration below 20, the shot, dash and slam
// chains, the ground shots strictly inside 0..384, the deflected dash, and
// the 233-step death. Both forms beaten through the enemy parent's hit path
// give the director its four reports.
#include <algorithm>
#include <cmath>
#include <set>

#include "gamecode/bosses_first/BossFixture.h"
#include "gamecode/enemies/StandInShot.h"

namespace game {
TWL_FUNCTION(random_set_seed);
}

namespace bosstest {
namespace TwoFormBoss_test {
namespace {

namespace object = zandorin::object;
using shottest::g_shotInits;
using shottest::ShotInit;

constexpr double kTop = 192;  // the floor's top row
constexpr double kFeet = kTop - 1;
constexpr int kSprite52 = 74;
constexpr int kSprite53 = 44;

int TwoFormLinkage(CompiledCodeLinkage* linkage) {
    BossLinkage(linkage);
    using namespace zandorin::code;
    shottest::SetRecordedShots(linkage, {{object::o_eft19, twl_Object_o_eft19_Create_0},
                                         {object::o_blt_e41, twl_Object_o_blt_e41_Create_0},
                                         {object::o_blt_e43, twl_Object_o_blt_e43_Create_0},
                                         {object::o_blt_e44, twl_Object_o_blt_e44_Create_0},
                                         {object::o_blt_e45, twl_Object_o_blt_e45_Create_0}});
    return 0;
}

class TwoFormBoss : public BossTest {
protected:
    void SetUp() override {
        g_directorCalls.clear();
        g_shotInits.clear();
        g_recorded.clear();
        StartOn(TwoFormLinkage, 1);
        Floor(-64, kTop, 70);
        Wall(0, -200, 16, 392);
        Wall(384, -200, 16, 392);
        m_director = Director();
        Record(m_director, game::set_quake);
    }

    // The first form as the director makes it: at (x, 0), turned left.
    int Dropped(double x = 360) {
        const int b = Place(object::o_enemy52, x, 0);
        Set(b, "image_xscale", -1);
        return b;
    }
    // The first form on the floor at x, landed (in "land").
    int Landed52(double x = 200) {
        const int b = Place(object::o_enemy52, x, kTop);
        Play(1);
        EXPECT_EQ(Anim(b), "land");
        Set(b, "x", x);  // back from its drift of the landing step
        return b;
    }
    // The second form made at x on the floor, as the first form makes it.
    int Made53(double x = 200) { return Place(object::o_enemy53, x, kFeet); }
    // The second form through its entrance, in its first "stand".
    int Fighting53(double x = 200) {
        const int b = Made53(x);
        Play(130);
        EXPECT_EQ(Anim(b), "stand");
        return b;
    }
    std::string Anim(int b) const { return Text(b, "anim"); }
    // Frames run until the state is `state` (-1: not within limit).
    int Until(int b, const char* state, int limit) {
        for (int k = 1; k <= limit; ++k) {
            Play(1);
            if (!Alive(b)) return -1;
            if (Anim(b) == state) return k;
        }
        return -1;
    }
    // A player's shot of ap at the boss's middle pushing toward xd, one frame.
    void Hit(int b, double ap, double xd = 1) {
        const int s = ShotAt(b, ap);
        Set(s, "xd", xd);
        Play(1);
        if (Alive(s)) RunOn(s, [] { game::instance_destroy(); });
    }
    void SetSeed(double s) {
        RunOn(m_anchor, [&] { game::random_set_seed(s); });
    }
    double Alarm(int b, int k) {
        double v = 0;
        RunOn(b, [&] { v = twl::Value(twl::me[game::alarm][k]).AsReal(); });
        return v;
    }
    void SetAlarm(int b, int k, double v) {
        RunOn(b, [&] { twl::me[game::alarm][k] = v; });
    }
    // The boss's own draw in the last frame.
    DrawRecord LastDraw(int sprite) const {
        DrawRecord out;
        for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
            if (d.sprite == sprite) out = d;
        return out;
    }
    std::vector<double> QuakeCalls() const {
        std::vector<double> out;
        for (const enemytest::Call& c : g_recorded)
            if (c.self == m_director) out.insert(out.end(), c.args.begin(), c.args.end());
        return out;
    }
    std::vector<ShotInit> Inits(int object, int64_t since) const { return shottest::ShotInitsOf(object, since); }

    int m_director = -1;
};

// ---------------------------------------------------------------- o_enemy52

TEST_F(TwoFormBoss, FirstFormValuesByPlayerCount) {
    for (const auto& [two, hp] : {std::pair{0.0, 48.0}, std::pair{1.0, 64.0}}) {
        SCOPED_TRACE(two);
        ASSERT_TRUE(game.SetGlobal("two", two));
        const int b = Dropped();
        EXPECT_EQ(Num(b, "hp"), hp);
        EXPECT_EQ(Num(b, "miss"), 0) << "hits are taken from the first step";
        EXPECT_EQ(Num(b, "ap"), 2);
        EXPECT_EQ(Num(b, "boss"), 1);
        EXPECT_EQ(Num(b, "visible"), 1);
        EXPECT_EQ(Num(b, "hit"), 0);
        EXPECT_EQ(Num(b, "mask_index"), 216);
        EXPECT_EQ(Num(b, "hw"), 8);
        EXPECT_EQ(Num(b, "hh"), 35);
        EXPECT_EQ(Anim(b), "appear");
        EXPECT_EQ(Num(b, "xspd"), -1.6);
        EXPECT_EQ(Num(b, "yspd"), 4);
        RunOn(b, [] { game::instance_destroy(); });
    }
}

// Dropped from (360, 0) it drifts left at 1.6 a step and lands; the first
// shot comes in the 43rd step counting the landing step as the first: the
// flash o_eft19 first, then o_blt_e41, both at (x + 14 f, y - 47) with the
// facing f as init argument, the facing it turned to while standing.
TEST_F(TwoFormBoss, DropsInAndFiresOnThe43rdStepFromTheLanding) {
    for (const double px : {60.0, 372.0}) {
        SCOPED_TRACE(px);
        g_shotInits.clear();
        const int p = Player(px, kFeet);
        const int b = Dropped();
        const int fall = Until(b, "land", 200);
        ASSERT_GT(fall, 0);
        const int64_t landed = game.Frame();
        EXPECT_EQ(Num(b, "y"), kFeet);
        EXPECT_NEAR(Num(b, "x"), 360 - 1.6 * fall, 1e-3);
        EXPECT_EQ(Num(b, "xspd"), 0);
        EXPECT_EQ(Num(b, "mask_index"), 233);
        EXPECT_EQ(SoundFrames(58, landed - 1), std::vector<int64_t>{1});
        Play(5);
        EXPECT_EQ(Anim(b), "stand");
        EXPECT_EQ(Num(b, "mask_index"), 216);
        Play(36);
        EXPECT_TRUE(Inits(object::o_blt_e41, landed - 1).empty());
        Play(1);
        const double f = px < Num(b, "x") ? -1 : 1;
        EXPECT_EQ(Num(b, "image_xscale"), f);
        ASSERT_EQ(g_shotInits.size(), 2u);
        const ShotInit& flash = g_shotInits[0];
        const ShotInit& shot = g_shotInits[1];
        EXPECT_EQ(flash.object, object::o_eft19);
        EXPECT_EQ(shot.object, object::o_blt_e41);
        for (const ShotInit& s : {flash, shot}) {
            EXPECT_EQ(s.frame - landed + 1, 43);
            EXPECT_EQ(s.x, Num(b, "x") + 14 * f);
            EXPECT_EQ(s.y, Num(b, "y") - 47);
            EXPECT_EQ(s.args, std::vector<double>{f});
        }
        EXPECT_LT(flash.id, shot.id) << "the flash is made first";
        EXPECT_EQ(SoundFrames(52, landed - 1), std::vector<int64_t>{43});
        RunOn(b, [] { game::instance_destroy(); });
        RunOn(p, [] { game::instance_destroy(); });
    }
}

// After its shot the boss hops by n: backward (1.5 to 2), forward (2 to 3),
// a high jump at 6 a step to either side, and with any larger n the speeds
// are left as they were; n goes up by one every time.
TEST_F(TwoFormBoss, HopsBackwardForwardThenAHighJump) {
    const int b = Landed52();
    std::set<double> sides;
    for (int seed = 1; seed <= 16; ++seed) {
        for (const double f : {1.0, -1.0}) {
            for (const double n : {0.0, 1.0, 2.0, 3.0, 5.0}) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " facing " << f << " n " << n);
                SetSeed(seed);
                Set(b, "x", 200);
                Set(b, "y", kFeet);
                Set(b, "n", n);
                Set(b, "xspd", 0.7);
                Set(b, "yspd", 0.25);
                Set(b, "image_xscale", f);
                Switch(b, "shot");
                Play(41);
                ASSERT_EQ(Anim(b), "shot");
                Play(1);
                ASSERT_EQ(Anim(b), "jump");
                EXPECT_EQ(Num(b, "n"), n + 1);
                const double xs = Num(b, "xspd"), ys = Num(b, "yspd");
                if (n == 0) {
                    EXPECT_GE(-f * xs, 1.5);
                    EXPECT_LE(-f * xs, 2);
                    EXPECT_EQ(ys, -3);
                } else if (n == 1) {
                    EXPECT_GE(f * xs, 2);
                    EXPECT_LE(f * xs, 3);
                    EXPECT_EQ(ys, -4);
                } else if (n == 2) {
                    EXPECT_EQ(std::abs(xs), 6);
                    EXPECT_EQ(ys, -7);
                    sides.insert(xs);
                } else {
                    EXPECT_EQ(xs, 0.7);
                    EXPECT_EQ(ys, 0.25);
                }
            }
        }
    }
    EXPECT_EQ(sides, (std::set<double>{-6, 6}));
}

// The loop from the landing: three shots, each followed by its hop, the
// third a high jump that meets a wall and clings (n back to 0), then the
// push-off and the loop again.
TEST_F(TwoFormBoss, TheLoopEndsInClingingToAWall) {
    Player(120, kFeet);
    const int b = Dropped();
    const std::vector<Run> runs = Trace(b, 900);
    std::vector<std::string> states;
    for (const Run& r : runs) states.push_back(r.state);
    const std::vector<std::string> expect = {"appear", "land", "stand", "shot", "jump", "land", "stand", "shot",
                                             "jump",   "land", "stand", "shot", "jump", "climb", "jump", "land",
                                             "stand",  "shot"};
    ASSERT_GE(states.size(), expect.size());
    EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + expect.size()), expect);
    // The waits: 5 steps landed and 120 clinging, each counting the step it
    // began in (entered by the posture, seen after the step), 20 standing
    // and 42 shooting.
    EXPECT_EQ(runs[1].length, 5 - 1);
    EXPECT_EQ(runs[2].length, 20);
    EXPECT_EQ(runs[3].length, 42);
    EXPECT_EQ(runs[13].length, 120 - 1);
    // Three shots forward before it clings, the fan of three while clinging.
    EXPECT_EQ(Inits(object::o_blt_e41, 0).size() - Inits(object::o_blt_e41, runs[13].first).size(), 3u);
    EXPECT_EQ(Inits(object::o_blt_e43, runs[13].first - 1).size() - Inits(object::o_blt_e43, runs[14].first).size(),
              3u);
}

// Only "jump" with n 3 and yspd >= 0 clings to the wall it is pushed
// against; a wall met while rising is kept pushed against until yspd
// reaches 0.
TEST_F(TwoFormBoss, OnlyTheHighJumpAtItsTopOrFallingClings) {
    struct Case {
        const char* state;
        double n, yspd;
        bool clings;
    } cases[] = {
        {"jump", 3, 0, true},    {"jump", 3, 2, true},     {"jump", 3, -1, false}, {"jump", 2, 1, false},
        {"jump", 4, 1, false},   {"appear", 3, 1, false},  {"die", 3, 1, false},
    };
    for (const Case& c : cases) {
        for (const double side : {1.0, -1.0}) {
            SCOPED_TRACE(testing::Message() << c.state << " n " << c.n << " yspd " << c.yspd << " side " << side);
            const int b = Landed52();
            const double flush = side > 0 ? 384 - 8 : 16 + 8;  // x touching the wall
            Set(b, "x", flush - side);
            Set(b, "y", 100);
            Switch(b, c.state);
            Set(b, "n", c.n);
            Set(b, "xspd", 6 * side);
            Set(b, "yspd", c.yspd);
            Play(1);
            EXPECT_EQ(Num(b, "x"), flush);
            EXPECT_EQ(Anim(b), c.clings ? "climb" : c.state);
            if (c.clings) {
                EXPECT_EQ(Num(b, "y"), 100) << "no fall in the step it clings";
                EXPECT_EQ(Num(b, "n"), 0);
            }
            if (std::string(c.state) == "jump" && c.n == 3 && c.yspd < 0) {
                // -1 rises to -0.8, ..., 0: it clings in the sixth step, against the wall all along.
                EXPECT_EQ(Until(b, "climb", 10), 5);
                EXPECT_EQ(Num(b, "x"), flush);
            }
            RunOn(b, [] { game::instance_destroy(); });
        }
    }
}

// Clinging: sound 30, the low mask, turned to the view's middle, no fall for
// 120 steps (counting the step it clung in as the first); the fan o_blt_e43
// at (x, y - 15) after 30, 50 and 70 steps toward 270 + f 40 i within 5
// degrees; the push-off at 1.6 toward the middle with yspd -1.
TEST_F(TwoFormBoss, ClingingFanAndPushOff) {
    for (const double side : {1.0, -1.0}) {
        SCOPED_TRACE(side);
        g_shotInits.clear();
        const int b = Landed52();
        const double flush = side > 0 ? 384 - 8 : 16 + 8;
        Set(b, "x", flush);
        Set(b, "y", 120);
        Set(b, "image_xscale", side);
        Switch(b, "jump");
        Set(b, "n", 3);
        Set(b, "xspd", 6 * side);
        Set(b, "yspd", 1);
        Play(1);
        ASSERT_EQ(Anim(b), "climb");
        const int64_t c0 = game.Frame();
        const double f = -side;
        EXPECT_EQ(Num(b, "image_xscale"), f);
        EXPECT_EQ(Num(b, "mask_index"), 233);
        EXPECT_EQ(SoundFrames(30, c0 - 1), std::vector<int64_t>{1});
        Play(118);
        EXPECT_EQ(Anim(b), "climb");
        EXPECT_EQ(Num(b, "x"), flush);
        EXPECT_EQ(Num(b, "y"), 120);
        const std::vector<ShotInit> fan = Inits(object::o_blt_e43, c0);
        ASSERT_EQ(fan.size(), 3u);
        const int64_t at[] = {30, 50, 70};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(fan[i].frame - c0 + 1, at[i]);
            EXPECT_EQ(fan[i].x, flush);
            EXPECT_EQ(fan[i].y, 120 - 15);
            ASSERT_EQ(fan[i].args.size(), 1u);
            EXPECT_NEAR(fan[i].args[0], 270 + f * 40 * (i + 1), 5);
        }
        Play(1);
        EXPECT_EQ(Anim(b), "jump");
        EXPECT_EQ(Num(b, "xspd"), 1.6 * f);
        EXPECT_EQ(Num(b, "yspd"), -1);
        EXPECT_EQ(Num(b, "n"), 0);
        RunOn(b, [] { game::instance_destroy(); });
    }
}

// A high jump that lands without a wall leaves n at 3: the next shot
// switches to "jump" with the speeds left at 0, so the boss lands at once
// where it stands, and n keeps growing.
TEST_F(TwoFormBoss, AHighJumpWithoutAWallNeverClingsAgain) {
    const int b = Landed52(200);
    Set(b, "n", 3);
    for (const double n : {4.0, 5.0}) {
        ASSERT_GT(Until(b, "jump", 100), 0);
        EXPECT_EQ(Num(b, "n"), n);
        Play(1);
        EXPECT_EQ(Anim(b), "land");
        EXPECT_EQ(Num(b, "x"), 200);
        EXPECT_EQ(Num(b, "y"), kFeet);
    }
}

// The damaging hits are counted; from the sixth on, one in a ground state
// ("land", "stand", "shot") starts the strike and the count over; in the air
// or clinging it only counts.
TEST_F(TwoFormBoss, TheSixthDamagingHitOnTheGroundStartsTheStrike) {
    struct Case {
        const char* state;
        bool air;
        bool strikes;
    } cases[] = {{"land", false, true},  {"stand", false, true}, {"shot", false, true},
                 {"jump", true, false},  {"climb", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Player(100, kFeet);
        const int b = Landed52(200);
        Set(b, "image_xscale", 1);
        // Five hits standing: counted, nothing more.
        for (int k = 1; k <= 5; ++k) {
            Switch(b, "stand");
            Set(b, "miss_time", 0);
            Hit(b, 1);
            EXPECT_EQ(Num(b, "hit"), k);
            EXPECT_EQ(Anim(b), "stand");
        }
        EXPECT_EQ(Num(b, "hp"), 48 - 5);
        if (c.air) Set(b, "y", 100);
        Switch(b, c.state);
        Set(b, "yspd", 0);
        Set(b, "miss_time", 0);
        Hit(b, 1);
        EXPECT_EQ(Num(b, "hp"), 48 - 6);
        if (c.strikes) {
            EXPECT_EQ(Anim(b), "attack");
            EXPECT_EQ(Num(b, "hit"), 0);
            EXPECT_EQ(Num(b, "wudi"), 1);
            EXPECT_EQ(Num(b, "xspd"), 0);
            EXPECT_EQ(Num(b, "image_xscale"), -1) << "turned to the nearest player";
            // Immune through the strike: not hurt, not counted.
            Set(b, "miss_time", 0);
            const int64_t h = game.Frame();
            Hit(b, 1);
            EXPECT_EQ(Num(b, "hp"), 48 - 6);
            EXPECT_EQ(Num(b, "hit"), 0);
            EXPECT_EQ(CreatedOf(object::o_eft04, h).size(), 1u);
        } else {
            EXPECT_EQ(Anim(b), c.state);
            EXPECT_EQ(Num(b, "hit"), 6);
            // The next damaging hit on the ground strikes.
            Set(b, "y", kFeet);
            Switch(b, "stand");
            Set(b, "miss_time", 0);
            Hit(b, 1);
            EXPECT_EQ(Anim(b), "attack");
            EXPECT_EQ(Num(b, "hit"), 0);
        }
        RunOn(b, [] {
            twl::Call(twl_Script_deact_hitbox);
            game::instance_destroy();
        });
        for (int p : Living(object::o_player)) RunOn(p, [] { game::instance_destroy(); });
    }
}

// The strike: 30 steps still (frame 7 drawn 8 pixels back from step 20),
// then the hitbox 23 ahead and 26 up and the dash at 6 a step, slowing by
// 0.2: 87 pixels by step 60, where it hops backward, no longer immune.
TEST_F(TwoFormBoss, TheDashStrike) {
    for (const double f : {1.0, -1.0}) {
        SCOPED_TRACE(f);
        const int p = Player(200 + 100 * f, kFeet);
        const int b = Landed52(150 + 50 * (1 - f));
        const double x0 = Num(b, "x");
        Switch(b, "attack");
        const int64_t a0 = game.Frame();
        EXPECT_EQ(Num(b, "image_xscale"), f);
        Play(20);
        EXPECT_EQ(Num(b, "image_index"), 7);
        EXPECT_EQ(LastDraw(kSprite52).x, x0 - 8 * f);
        Play(9);
        EXPECT_EQ(Num(b, "x"), x0);
        EXPECT_EQ(Num(b, "hitbox"), -4);
        Play(1);
        EXPECT_EQ(Num(b, "xspd"), 6 * f);
        const int hb = static_cast<int>(Num(b, "hitbox"));
        ASSERT_TRUE(Alive(hb));
        EXPECT_EQ(Num(hb, "sprite_index"), 131);
        EXPECT_EQ(Num(hb, "ap"), 2);
        Play(29);
        EXPECT_EQ(Num(hb, "x"), Num(b, "x") + 23 * f) << "the hitbox follows";
        EXPECT_EQ(Num(hb, "y"), Num(b, "y") - 26);
        Play(1);
        EXPECT_EQ(game.Frame() - a0, 60);
        EXPECT_NEAR(Num(b, "x"), x0 + 87 * f, 1e-3);
        EXPECT_EQ(Anim(b), "jump");
        EXPECT_EQ(Num(b, "wudi"), 0);
        EXPECT_FALSE(Alive(hb));
        EXPECT_EQ(Num(b, "xspd"), -3 * f);
        EXPECT_EQ(Num(b, "yspd"), -2);
        RunOn(b, [] { game::instance_destroy(); });
        RunOn(p, [] { game::instance_destroy(); });
    }
}

// Killed, the boss faces the blow and flies the way it pushes at 2 a step
// from yspd -3, with the potion at (x, y - 16), sound 64 and the director's
// report; landed, it lies 30 steps and gives way to o_enemy53 where it lies,
// facing the same way. Killed clinging, it falls as well.
TEST_F(TwoFormBoss, TheFirstFormsDeathBringsTheSecond) {
    struct Case {
        double push;
        bool clinging;
    } cases[] = {{1, false}, {-1, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "push " << c.push << " clinging " << c.clinging);
        g_directorCalls.clear();
        const int b = Landed52(200);
        if (c.clinging) {
            Set(b, "x", 24);
            Set(b, "y", 120);
            Switch(b, "climb");
        }
        Set(b, "hp", 1);
        const int64_t h = game.Frame();
        Hit(b, 1, c.push);
        const int64_t dies = game.Frame();
        ASSERT_EQ(Anim(b), "die");
        const double x0 = Num(b, "x"), y0 = Num(b, "y");
        EXPECT_EQ(Num(b, "image_xscale"), -c.push);
        EXPECT_EQ(Num(b, "xspd"), 2 * c.push);
        EXPECT_EQ(Num(b, "yspd"), -3);
        EXPECT_EQ(Num(b, "miss"), 1);
        EXPECT_EQ(g_directorCalls, std::vector<int64_t>{dies});
        EXPECT_EQ(SoundFrames(64, h), std::vector<int64_t>{1});
        const std::vector<InstanceRecord> potion = CreatedOf(object::o_item_potion, h);
        ASSERT_EQ(potion.size(), 1u);
        EXPECT_EQ(potion[0].x, x0);
        EXPECT_EQ(potion[0].y, y0 - 16);
        const int flight = Until(b, "die2", 200);
        ASSERT_GT(flight, 0);
        EXPECT_EQ(Num(b, "y"), kFeet);
        EXPECT_NEAR(Num(b, "x"), x0 + 2 * c.push * flight, 1e-3);
        const double lx = Num(b, "x");
        Play(28);
        EXPECT_TRUE(Alive(b));
        EXPECT_TRUE(Living(object::o_enemy53).empty());
        Play(1);
        EXPECT_FALSE(Alive(b));
        const std::vector<int> second = Living(object::o_enemy53);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(Num(second[0], "x"), lx);
        EXPECT_EQ(Num(second[0], "y"), kFeet);
        EXPECT_EQ(Num(second[0], "image_xscale"), -c.push);
        EXPECT_EQ(Anim(second[0]), "appear");
        EXPECT_EQ(g_directorCalls.size(), 1u) << "the second form reports when its entrance ends";
        RunOn(second[0], [] { game::instance_destroy(); });
        for (int p : Living(object::o_item_potion)) RunOn(p, [] { game::instance_destroy(); });
    }
}

TEST_F(TwoFormBoss, FirstFormDrawingOffsets) {
    const int b = Dropped(200);
    Play(1);
    ASSERT_EQ(Num(b, "image_index"), 2);
    EXPECT_EQ(LastDraw(kSprite52).x, Num(b, "x"));
    EXPECT_EQ(LastDraw(kSprite52).y, Num(b, "y") - 2);
    EXPECT_EQ(LastDraw(kSprite52).xscale, -1);
    ASSERT_GT(Until(b, "stand", 200), 0);
    Play(1);
    ASSERT_EQ(Num(b, "image_index"), 0);
    EXPECT_EQ(LastDraw(kSprite52).x, Num(b, "x"));
    EXPECT_EQ(LastDraw(kSprite52).y, Num(b, "y"));
}

// ---------------------------------------------------------------- o_enemy53

TEST_F(TwoFormBoss, SecondFormValuesByPlayerCount) {
    for (const auto& [two, hp] : {std::pair{0.0, 80.0}, std::pair{1.0, 96.0}}) {
        SCOPED_TRACE(two);
        ASSERT_TRUE(game.SetGlobal("two", two));
        const int b = Made53();
        EXPECT_EQ(Num(b, "hp"), hp);
        EXPECT_EQ(Num(b, "maxhp"), hp);
        EXPECT_EQ(Num(b, "lowhp"), 20);
        EXPECT_EQ(Num(b, "y"), kFeet) << "made where the first form lay";
        EXPECT_EQ(Num(b, "miss"), 1);
        EXPECT_EQ(Num(b, "ap"), 2);
        EXPECT_EQ(Num(b, "boss"), 1);
        EXPECT_EQ(Num(b, "visible"), 1);
        EXPECT_EQ(Num(b, "mask_index"), 59);
        EXPECT_EQ(Num(b, "hw"), 8);
        EXPECT_EQ(Num(b, "hh"), 35);
        EXPECT_EQ(Alarm(b, 1), 200);
        EXPECT_EQ(Anim(b), "appear");
        RunOn(b, [] { game::instance_destroy(); });
    }
}

// 130 steps untouchable, sound 8 as frame 3 begins (step 98); then the
// director's report, hits taken, and the first "stand".
TEST_F(TwoFormBoss, TheEntranceIs130UntouchableSteps) {
    Player(100, kFeet);
    const int b = Made53();
    const int64_t m = game.Frame();
    for (int k = 1; k < 130; ++k) {
        if (k % 20 == 0) {
            Hit(b, 5);
        } else {
            Play(1);
        }
        ASSERT_EQ(Anim(b), "appear") << k;
    }
    EXPECT_EQ(Num(b, "hp"), 80);
    EXPECT_EQ(Num(b, "miss"), 1);
    EXPECT_EQ(Num(b, "image_index"), 2);
    EXPECT_EQ(SoundFrames(8, m), std::vector<int64_t>{98});
    EXPECT_TRUE(g_directorCalls.empty());
    Play(1);
    EXPECT_EQ(Anim(b), "stand");
    EXPECT_EQ(Num(b, "miss"), 0);
    EXPECT_EQ(g_directorCalls, std::vector<int64_t>{m + 130});
    EXPECT_EQ(Num(b, "image_xscale"), -1) << "turned to the nearest player";
    Hit(b, 5);
    EXPECT_EQ(Num(b, "hp"), 75);
}

// The chains after the entrance: shot, dash, jump, one at random, shot;
// each ends in "stand2" (15 steps), a 120-step walk and "stand" (30).
TEST_F(TwoFormBoss, ChainsComeInRotation) {
    Player(60, kFeet);
    const int b = Made53(300);
    const std::vector<Run> runs = Trace(b, 130 + 5 * 500);
    std::vector<std::string> chains;
    for (size_t i = 1; i < runs.size(); ++i) {
        if (runs[i - 1].state != "stand") continue;
        chains.push_back(runs[i].state);
        EXPECT_EQ(runs[i - 1].length, 30) << "the wait before chain " << chains.size();
    }
    ASSERT_GE(chains.size(), 5u);
    EXPECT_EQ(chains[0], "shot");
    EXPECT_EQ(chains[1], "rush");
    EXPECT_EQ(chains[2], "jump");
    EXPECT_TRUE(chains[3] == "shot" || chains[3] == "rush" || chains[3] == "jump") << chains[3];
    EXPECT_EQ(chains[4], "shot");
    int waits = 0;
    for (size_t i = 0; i + 2 < runs.size(); ++i) {
        if (runs[i].state != "stand2") continue;
        ++waits;
        EXPECT_EQ(runs[i].length, 15);
        EXPECT_EQ(runs[i + 1].state, "walk");
        EXPECT_EQ(runs[i + 1].length, 120);
        EXPECT_EQ(runs[i + 2].state, "stand");
    }
    EXPECT_GE(waits, 4);
}

// The fourth chain is any of the three, at random; n starts over after it.
TEST_F(TwoFormBoss, TheFourthChainIsAnyOfTheThree) {
    Player(60, kFeet);
    const int b = Fighting53();
    std::set<std::string> picked;
    for (int seed = 1; seed <= 30; ++seed) {
        SetSeed(seed);
        Switch(b, "stand");
        Set(b, "n", 3);
        Set(b, "act_time", 1);
        Play(1);
        picked.insert(Anim(b));
        EXPECT_EQ(Num(b, "n"), 0);
    }
    EXPECT_EQ(picked, (std::set<std::string>{"jump", "rush", "shot"}));
}

// Below 20 hp the waits are 15 and 10 steps, not 30 and 15.
TEST_F(TwoFormBoss, WaitsAreShorterBelowTwenty) {
    Player(60, kFeet);
    const int b = Fighting53();
    struct Case {
        double hp, stand, stand2;
    } cases[] = {{80, 30, 15}, {20, 30, 15}, {19, 15, 10}, {1, 15, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hp);
        Set(b, "hp", c.hp);
        Switch(b, "stand");
        EXPECT_EQ(Num(b, "act_time"), c.stand);
        Switch(b, "stand2");
        EXPECT_EQ(Num(b, "act_time"), c.stand2);
    }
}

// Regeneration: +1 a tick, never above maxhp; the next tick 200 steps later,
// 150 while hp is below 20; at 0 hp the clock stops.
TEST_F(TwoFormBoss, Regeneration) {
    Player(60, kFeet);
    {
        // On time from the creation: 200, then 150 below 20, then 200.
        const int b = Made53();
        Set(b, "hp", 18);
        Play(199);
        EXPECT_EQ(Num(b, "hp"), 18);
        Play(1);
        EXPECT_EQ(Num(b, "hp"), 19);
        Play(149);
        EXPECT_EQ(Num(b, "hp"), 19);
        Play(1);
        EXPECT_EQ(Num(b, "hp"), 20);
        Play(199);
        EXPECT_EQ(Num(b, "hp"), 20);
        Play(1);
        EXPECT_EQ(Num(b, "hp"), 21);
        RunOn(b, [] { game::instance_destroy(); });
    }
    struct Case {
        double hp, two, after, next;
    } cases[] = {{50, 0, 51, 200}, {18, 0, 19, 150}, {19, 0, 20, 200}, {80, 0, 80, 200},
                 {79, 0, 80, 200}, {90, 1, 91, 200}, {96, 1, 96, 200}, {0, 0, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hp " << c.hp << " two " << c.two);
        ASSERT_TRUE(game.SetGlobal("two", c.two));
        const int b = Fighting53();
        Set(b, "hp", c.hp);
        SetAlarm(b, 1, 1);
        Play(1);
        EXPECT_EQ(Num(b, "hp"), c.after);
        if (c.next > 0)
            EXPECT_EQ(Alarm(b, 1), c.next);
        else
            EXPECT_LE(Alarm(b, 1), 0);
        RunOn(b, [] { game::instance_destroy(); });
    }
}

// The shot chain: 5 steps, a 50-step charge under sound 48, then three
// o_blt_e44 at once (level, rising, falling) with sound 34 and the charge
// stopped; frame 8 drawn 10 pixels forward; "stand2" 20 steps on, counting
// the step the shots left in.
TEST_F(TwoFormBoss, TheShotChain) {
    for (const double f : {1.0, -1.0}) {
        SCOPED_TRACE(f);
        g_shotInits.clear();
        const int p = Player(200 + 120 * f, kFeet);
        const int b = Fighting53();
        Set(b, "image_xscale", f);
        Switch(b, "shot");
        const int64_t s0 = game.Frame();
        Play(5);
        EXPECT_EQ(Anim(b), "shot2");
        EXPECT_EQ(SoundFrames(48, s0), std::vector<int64_t>{5});
        Play(49);
        EXPECT_EQ(Anim(b), "shot2");
        EXPECT_TRUE(Inits(object::o_blt_e44, s0).empty());
        Play(1);
        ASSERT_EQ(Anim(b), "shot3");
        EXPECT_EQ(Num(b, "mask_index"), 216);
        EXPECT_EQ(SoundFrames(34, s0), std::vector<int64_t>{55});
        const std::vector<ShotInit> shots = Inits(object::o_blt_e44, s0);
        ASSERT_EQ(shots.size(), 3u);
        const double dy[] = {-27, -35, -19}, vs[] = {0, -1.6, 1.6};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(shots[i].frame - s0, 55);
            EXPECT_EQ(shots[i].x, 200 + 23 * f);
            EXPECT_EQ(shots[i].y, kFeet + dy[i]);
            ASSERT_EQ(shots[i].args.size(), 3u);
            EXPECT_EQ(shots[i].args[0], f);
            EXPECT_EQ(shots[i].args[1], vs[i]);
            EXPECT_EQ(shots[i].args[2], 0);
        }
        EXPECT_EQ(LastDraw(kSprite53).x, 200 + 10 * f);
        Play(18);
        EXPECT_EQ(Anim(b), "shot3");
        Play(1);
        EXPECT_EQ(Anim(b), "stand2");
        RunOn(b, [] { game::instance_destroy(); });
        RunOn(p, [] { game::instance_destroy(); });
    }
}

// The charge sound stops when the shots leave; a boss killed while charging
// leaves it to play out.
TEST_F(TwoFormBoss, TheChargeSoundStopsWhenTheShotsLeave) {
    Player(60, kFeet);
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed);
        const int b = Fighting53();
        const size_t ends = game.SoundEnds().size();
        Switch(b, "shot2");
        if (killed) {
            Set(b, "hp", 1);
            Hit(b, 1);
            ASSERT_EQ(Anim(b), "die");
        } else {
            Set(b, "act_time", 1);
            Play(1);
            ASSERT_EQ(Anim(b), "shot3");
        }
        Play(40);
        std::vector<bool> stopped;
        for (size_t i = ends; i < game.SoundEnds().size(); ++i)
            if (game.SoundEnds()[i].sound == 48) stopped.push_back(game.SoundEnds()[i].stopped);
        EXPECT_EQ(stopped, std::vector<bool>{!killed});
        RunOn(b, [] {
            twl::me[game::alarm][0] = -1;
            game::instance_destroy();
        });
    }
}

// The dash chain: a 25-step crouch turned to the nearest player, then 60
// steps at 7 a step, immune, with the hitbox 17 ahead and 22 up and an
// o_blt_e45 left at the boss every 15 steps; a wall turns the dash back in
// the step it is met; then 20 steps of "rush3" and "stand2".
TEST_F(TwoFormBoss, TheDashChainReboundsFromWalls) {
    const int p = Player(100, kFeet);
    const int b = Fighting53(200);
    Switch(b, "rush");
    const int64_t r0 = game.Frame();
    EXPECT_EQ(Num(b, "mask_index"), 233);
    EXPECT_EQ(Num(b, "image_xscale"), -1);
    Play(25);
    ASSERT_EQ(Anim(b), "rush2");
    EXPECT_EQ(Num(b, "wudi"), 1);
    EXPECT_EQ(Num(b, "mask_index"), 216);
    EXPECT_EQ(Num(b, "xspd"), -7);
    EXPECT_EQ(SoundFrames(38, r0), std::vector<int64_t>{25});
    const int hb = static_cast<int>(Num(b, "hitbox"));
    ASSERT_TRUE(Alive(hb));
    EXPECT_EQ(Num(hb, "sprite_index"), 197);
    EXPECT_EQ(Num(hb, "ap"), 2);
    std::vector<double> xs;
    double turnedAt = -1;
    for (int k = 1; k <= 60; ++k) {
        const double before = Num(b, "image_xscale");
        Play(1);
        xs.push_back(Num(b, "x"));
        if (before < 0 && Num(b, "image_xscale") > 0) {
            turnedAt = k;
            EXPECT_EQ(Num(b, "x"), 16 + 8) << "stopped flush against the wall";
            EXPECT_EQ(Num(b, "xspd"), 7);
        }
        if (k < 60) {
            EXPECT_EQ(Num(hb, "x"), Num(b, "x") + 17 * Num(b, "image_xscale")) << k;
            EXPECT_EQ(Num(hb, "y"), Num(b, "y") - 22);
        }
    }
    // 176 pixels to the wall at 7 a step: met in the 26th step.
    EXPECT_EQ(turnedAt, 26);
    const std::vector<ShotInit> left = Inits(object::o_blt_e45, r0);
    ASSERT_EQ(left.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int step = 15 * (i + 1);
        EXPECT_EQ(left[i].frame - r0, 25 + step);
        EXPECT_EQ(left[i].x, xs[step - 1]);
        EXPECT_EQ(left[i].y, kFeet);
        EXPECT_EQ(left[i].args, std::vector<double>{step < 26 ? -1.0 : 1.0});
    }
    EXPECT_EQ(Anim(b), "rush3");
    EXPECT_EQ(Num(b, "wudi"), 0);
    EXPECT_FALSE(Alive(hb));
    const double x = Num(b, "x");
    Play(19);
    EXPECT_EQ(Num(b, "x"), x) << "rush3 stands";
    Play(1);
    EXPECT_EQ(Anim(b), "stand2");
    RunOn(p, [] { game::instance_destroy(); });
}

// Hits in the dash ("rush2") are deflected; in its crouch and after it they
// hurt.
TEST_F(TwoFormBoss, OnlyTheDashIsDeflected) {
    Player(60, kFeet);
    for (const char* state : {"rush", "rush2", "rush3"}) {
        SCOPED_TRACE(state);
        const int b = Fighting53(200);
        Switch(b, state);
        const int64_t h = game.Frame();
        Hit(b, 3);
        const bool deflected = std::string(state) == "rush2";
        EXPECT_EQ(Num(b, "hp"), deflected ? 80 : 77);
        EXPECT_EQ(CreatedOf(object::o_eft04, h).size(), deflected ? 1u : 0u);
        RunOn(b, [] {
            twl::Call(twl_Script_deact_hitbox);
            game::instance_destroy();
        });
    }
}

// The jump chain: a 15-step crouch, take-off at -7 with 0.4 forward, the
// rise, then the slam at 6 a step with the speed that covers the distance
// to the target's x in 18 steps; the landing: sound 32, a quake of 10 and
// the ground shots; "land" for 20 steps counting the landing step; then
// "stand2".
TEST_F(TwoFormBoss, TheJumpChainEndsInASlam) {
    const int p = Player(300, kFeet);
    const int b = Fighting53(200);
    Switch(b, "jump");
    const int64_t j0 = game.Frame();
    EXPECT_EQ(Num(b, "mask_index"), 233);
    EXPECT_EQ(Num(b, "image_xscale"), 1);
    Play(15);
    ASSERT_EQ(Anim(b), "jump2");
    EXPECT_EQ(Num(b, "yspd"), -7);
    EXPECT_EQ(Num(b, "xspd"), 0.4);
    const int rise = Until(b, "jump3", 60);
    ASSERT_GT(rise, 0);
    EXPECT_EQ(Num(b, "yspd"), 6);
    EXPECT_EQ(Num(b, "mask_index"), 216);
    EXPECT_NEAR(Num(b, "xspd"), (300 - Num(b, "x")) / 18, 1e-4);
    EXPECT_EQ(Num(b, "image_index"), 14);
    EXPECT_EQ(LastDraw(kSprite53).y, Num(b, "y") + 12);
    const int fall = Until(b, "land", 60);
    ASSERT_GT(fall, 0);
    const int64_t l = game.Frame();
    EXPECT_EQ(Num(b, "y"), kFeet);
    EXPECT_EQ(SoundFrames(32, j0), std::vector<int64_t>{l - j0});
    EXPECT_EQ(QuakeCalls(), std::vector<double>{10});
    const double xx = std::floor(Num(b, "x") / 16) * 16 - 32;
    const std::vector<InstanceRecord> ground = CreatedOf(object::o_blt_e46, j0);
    ASSERT_EQ(ground.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ground[i].frame, l);
        EXPECT_EQ(ground[i].x, xx + 16 * i);
        EXPECT_EQ(ground[i].y, kTop);
    }
    Play(18);
    EXPECT_EQ(Anim(b), "land");
    Play(1);
    EXPECT_EQ(Anim(b), "stand2");
    RunOn(p, [] { game::instance_destroy(); });
}

// In the air a wall stops the boss but turns nothing back.
TEST_F(TwoFormBoss, AJumpMeetingAWallKeepsItsFacing) {
    Player(60, kFeet);
    const int b = Fighting53(30);
    Set(b, "y", 100);
    Switch(b, "jump2");
    Set(b, "image_xscale", -1);
    Set(b, "xspd", -3);
    Set(b, "yspd", -2);
    Play(3);
    EXPECT_EQ(Num(b, "x"), 16 + 8);
    EXPECT_EQ(Num(b, "image_xscale"), -1);
    EXPECT_EQ(Num(b, "xspd"), -3);
    EXPECT_EQ(Anim(b), "jump2");
}

// The ground shots only strictly inside 0..384 (the arena): fewer than four
// near either wall. Without any player the slam falls straight down.
TEST_F(TwoFormBoss, GroundShotsStayInsideTheArena) {
    struct Case {
        double x;
        std::vector<double> at;
    } cases[] = {{40, {16, 32, 48}}, {47, {16, 32, 48}}, {48, {16, 32, 48, 64}}, {200, {160, 176, 192, 208}},
                 {367, {320, 336, 352, 368}}, {368, {336, 352, 368}}, {370, {336, 352, 368}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const int b = Fighting53(c.x);
        Set(b, "y", 120);
        Switch(b, "jump3");
        EXPECT_EQ(Num(b, "xspd"), 0);
        const int64_t s0 = game.Frame();
        ASSERT_GT(Until(b, "land", 30), 0);
        EXPECT_EQ(Num(b, "x"), c.x);
        std::vector<double> at;
        for (const InstanceRecord& r : CreatedOf(object::o_blt_e46, s0)) at.push_back(r.x);
        EXPECT_EQ(at, c.at);
        RunOn(b, [] { game::instance_destroy(); });
        for (int s : Living(object::o_blt_e46)) RunOn(s, [] { game::instance_destroy(); });
    }
}

// A walk goes toward the nearest player at 2 or 3 a step; a wall turns it
// back in the same step.
TEST_F(TwoFormBoss, TheWalkTurnsBackAtAWall) {
    const int p = Player(330, kFeet);
    const int b = Fighting53(360);
    Switch(b, "walk");
    EXPECT_EQ(Num(b, "act_time"), 120);
    EXPECT_EQ(Num(b, "image_xscale"), -1);
    const double v = Num(b, "xspd");
    EXPECT_TRUE(v == -2 || v == -3) << v;
    RunOn(p, [] { game::instance_destroy(); });
    Player(60, kFeet);
    Set(b, "image_xscale", 1);
    Set(b, "xspd", -v);
    bool turned = false;
    for (int k = 0; k < 10 && !turned; ++k) {
        Play(1);
        if (Num(b, "image_xscale") < 0) {
            turned = true;
            EXPECT_EQ(Num(b, "x"), 384 - 8);
            EXPECT_EQ(Num(b, "xspd"), v);
        }
    }
    EXPECT_TRUE(turned);
    const double x = Num(b, "x");
    Play(1);
    EXPECT_EQ(Num(b, "x"), x + v);
}

// Death: the director hears of it at once; the boss stays where it was hit
// (in the air as well), 58 explosions, sound 63 ten times, no regeneration;
// 233 steps on the twelve debris at (x, y - 32) at 0, 30, ..., 330, the boss
// gone and the director's second report.
TEST_F(TwoFormBoss, TheSecondFormsDeathBurst) {
    Player(60, kFeet);
    const int b = Fighting53(200);
    Set(b, "y", 100);
    Switch(b, "jump2");
    Set(b, "yspd", -2);
    Set(b, "n", 2);
    Set(b, "hp", 1);
    SetAlarm(b, 1, 5);
    g_directorCalls.clear();
    Hit(b, 1);
    const int64_t dies = game.Frame();
    ASSERT_EQ(Anim(b), "die");
    const double x = Num(b, "x"), y = Num(b, "y");
    EXPECT_EQ(Num(b, "miss"), 1);
    EXPECT_EQ(Num(b, "n"), 0);
    EXPECT_EQ(g_directorCalls, std::vector<int64_t>{dies});
    Play(232);
    EXPECT_TRUE(Alive(b));
    EXPECT_EQ(Num(b, "x"), x);
    EXPECT_EQ(Num(b, "y"), y);
    EXPECT_EQ(Num(b, "hp"), 0);
    Play(1);
    EXPECT_FALSE(Alive(b));
    EXPECT_EQ(g_directorCalls, (std::vector<int64_t>{dies, dies + 233}));
    const std::vector<int64_t> sounds = SoundFrames(63, dies);
    ASSERT_EQ(sounds.size(), 10u);
    EXPECT_EQ(sounds.front(), 1);
    EXPECT_EQ(sounds.back(), 1 + 27 * 8);
    EXPECT_EQ(CreatedOf(object::o_eft05, dies).size(), 58u);
    const std::vector<InstanceRecord> ring = CreatedOf(object::o_eft07, dies);
    ASSERT_EQ(ring.size(), 12u);
    for (size_t i = 0; i < ring.size(); ++i) {
        EXPECT_EQ(ring[i].frame, dies + 233);
        EXPECT_EQ(ring[i].x, x);
        EXPECT_EQ(ring[i].y, y - 32);
        EXPECT_EQ(Num(ring[i].id, "direction"), 30.0 * i);
    }
}

TEST_F(TwoFormBoss, SecondFormDrawingOffsets) {
    Player(60, kFeet);
    const int b = Fighting53(200);
    Play(1);
    ASSERT_EQ(Num(b, "image_index"), 1);
    EXPECT_EQ(LastDraw(kSprite53).x, Num(b, "x"));
    EXPECT_EQ(LastDraw(kSprite53).y, Num(b, "y"));
    EXPECT_EQ(LastDraw(kSprite53).xscale, -1);
}

// ------------------------------------------------------------- both forms

// Both forms beaten by player shots through the enemy parent's hit path (a
// shot of 2 at the boss's middle every 15 steps, two players' hit points):
// the director hears four reports: the first form's death, the second's
// entrance end 130 steps after it is made, its death and, 233 steps on, its
// end.
TEST_F(TwoFormBoss, BothFormsBeatenGiveTheDirectorFourReports) {
    ASSERT_TRUE(game.SetGlobal("two", 1));
    Player(60, kFeet);
    const int first = Dropped();
    EXPECT_EQ(Num(first, "hp"), 64);
    int64_t firstDied = -1, secondMade = -1, secondDied = -1;
    int second = -1;
    for (int k = 0; k < 20000 && g_directorCalls.size() < 4; ++k) {
        std::vector<int> bosses = Living(object::o_enemy52);
        const std::vector<int> b53 = Living(object::o_enemy53);
        bosses.insert(bosses.end(), b53.begin(), b53.end());
        if (second < 0 && !b53.empty()) {
            second = b53[0];
            secondMade = game.Frame();
            EXPECT_EQ(Num(second, "hp"), 96);
        }
        if (k % 15 == 0 && !bosses.empty()) {
            Hit(bosses[0], 2, -1);
        } else {
            Play(1);
        }
        if (firstDied < 0 && Alive(first) && Anim(first) == "die") firstDied = game.Frame();
        if (second >= 0 && secondDied < 0 && Alive(second) && Anim(second) == "die") secondDied = game.Frame();
    }
    ASSERT_EQ(g_directorCalls.size(), 4u);
    ASSERT_GT(firstDied, 0);
    ASSERT_GT(secondMade, firstDied);
    ASSERT_GT(secondDied, secondMade);
    EXPECT_EQ(g_directorCalls[0], firstDied);
    EXPECT_EQ(g_directorCalls[1], secondMade + 130);
    EXPECT_EQ(g_directorCalls[2], secondDied);
    EXPECT_EQ(g_directorCalls[3], secondDied + 233);
    EXPECT_FALSE(Alive(first));
    EXPECT_FALSE(Alive(second));
    EXPECT_EQ(CreatedOf(object::o_item_potion, 0).size(), 1u);
}

}  // namespace
}  // namespace TwoFormBoss_test
}  // namespace bosstest
