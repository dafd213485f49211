// The shots of the later bosses and of the rival fighter, step by step: one
// table of where each shot stands after step k of its flight (position,
// frame, alive, what it made), then the behaviours a table row cannot show.
// Shots are made between frames as a shooter makes them (create, then init);
// the runtime runs a frame's alarms, then its Step events, then moves a shot
// by speed along direction (gravity added first).
#include <algorithm>
#include <cmath>
#include <limits>

#include "gamecode/enemies/EnemyFixture.h"

namespace enemytest {
namespace ShotTable_test {
namespace {

namespace obj = zandorin::object;

constexpr double kDeg = M_PI / 180;
constexpr double kSkip = std::numeric_limits<double>::quiet_NaN();

class LaterShots : public EnemyTest {
protected:
    int Fire(int object, double x, double y, const std::vector<double>& a) {
        const int id = Place(object, x, y);
        if (id < 0) return id;
        RunOn(id, [&] {
            using twl::me;
            switch (a.size()) {
            case 0: break;
            case 1: me[game::init](a[0]); break;
            case 2: me[game::init](a[0], a[1]); break;
            default: me[game::init](a[0], a[1], a[2]); break;
            }
        });
        return id;
    }
    std::vector<int> MadeSince(int64_t since) const {
        std::vector<int> out;
        for (const InstanceRecord& r : game.Created())
            if (r.frame > since) out.push_back(r.object);
        return out;
    }
};

struct Row {
    const char* name;
    int object;
    std::vector<double> init;
    double x0, y0;
    int step;
    double x, y, frame;  // frame NaN: not checked
    bool alive;
    std::vector<int> made;  // objects made by the shot up to step k, in order
    double ap, xd;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class ShotTable : public LaterShots, public ::testing::WithParamInterface<Row> {};

TEST_P(ShotTable, AfterStepK) {
    const Row& c = GetParam();
    const int s = Fire(c.object, c.x0, c.y0, c.init);
    ASSERT_GE(s, 0);
    EXPECT_EQ(Num(s, "ap"), c.ap);
    EXPECT_EQ(Num(s, "xd"), c.xd);
    const int64_t since = game.Frame();
    Play(c.step);
    EXPECT_EQ(Alive(s), c.alive);
    if (c.alive) {
        EXPECT_NEAR(Num(s, "x"), c.x, 1e-3);
        EXPECT_NEAR(Num(s, "y"), c.y, 1e-3);
        if (!std::isnan(c.frame)) {
            EXPECT_NEAR(Num(s, "image_index"), c.frame, 1e-4);
        }
    }
    EXPECT_EQ(MadeSince(since), c.made);
}

const double d45 = 29 * 6 * std::cos(45 * kDeg);  // 29 steps at 6 on a diagonal

INSTANTIATE_TEST_SUITE_P(
    Cases, ShotTable,
    ::testing::Values(
        // Straight, spinning and lobbed.
        Row{"e30_right", obj::o_blt_e30, {0}, 100, 120, 5, 130, 120, 0, true, {}, 2, 0},
        Row{"e30_up", obj::o_blt_e30, {90}, 100, 120, 5, 100, 90, 0, true, {}, 2, 0},
        Row{"e33_sideways", obj::o_blt_e33, {0}, 100, 120, 10, 140, 120 + 0.2 * 55, 0, true, {}, 1, 0},
        Row{"e38_left", obj::o_blt_e38, {180}, 200, 120, 5, 185, 120, 0, true, {}, 2, 0},
        Row{"e39_right", obj::o_blt_e39, {1}, 100, 120, 10, 160, 120, 0, true, {}, 2, 1},
        Row{"e39_left", obj::o_blt_e39, {-1}, 300, 120, 10, 240, 120, 0, true, {}, 2, -1},
        // Burst, pieces, pausing shot.
        Row{"e41_right_before", obj::o_blt_e41, {1}, 100, 200, 29, 100 + d45, 200 - d45, 0, true, {}, 2, 1},
        Row{"e41_left_before", obj::o_blt_e41, {-1}, 300, 200, 29, 300 - d45, 200 - d45, 0, true, {}, 2, -1},
        Row{"e41_burst",
            obj::o_blt_e41,
            {1},
            100,
            200,
            30,
            0,
            0,
            kSkip,
            false,
            {obj::o_eft20, obj::o_blt_e42, obj::o_blt_e42, obj::o_blt_e42, obj::o_blt_e42, obj::o_blt_e42},
            2,
            1},
        Row{"e42_cap", obj::o_blt_e42, {3}, 100, 0, 24, 172, 0.25 * 300, 0, true, {}, 2, 0},
        Row{"e42_capped", obj::o_blt_e42, {-1.4}, 100, 0, 30, 100 - 42, 75 + 36, 0, true, {}, 2, 0},
        Row{"e43_slow", obj::o_blt_e43, {270}, 200, 20, 29, 200, 20 + 87, kSkip, true, {}, 2, 0},
        Row{"e43_paused", obj::o_blt_e43, {270}, 200, 20, 89, 200, 20 + 87, kSkip, true, {}, 2, 0},
        Row{"e43_on_without_player", obj::o_blt_e43, {270}, 200, 20, 90, 200, 20 + 93, kSkip, true, {}, 2, 0},
        // Wave shot and standing hazards.
        Row{"e44_first_step", obj::o_blt_e44, {1, 0, 0}, 100, 120, 1, 104, 120 + 16 * std::sin(10 * kDeg), kSkip, true,
            {}, 2, 1},
        Row{"e44_left", obj::o_blt_e44, {-1, 0, 0}, 300, 120, 9, 264, 136, kSkip, true, {}, 2, -1},
        Row{"e45_lasts", obj::o_blt_e45, {-1}, 200, 120, 119, 200, 120, kSkip, true, {}, 2, -1},
        Row{"e45_gone", obj::o_blt_e45, {1}, 200, 120, 120, 0, 0, kSkip, false, {}, 2, 1},
        Row{"e46_lasts", obj::o_blt_e46, {}, 200, 120, 359, 200, 120, kSkip, true, {}, 2, 0},
        Row{"e46_gone", obj::o_blt_e46, {}, 200, 120, 360, 0, 0, kSkip, false, {}, 2, 0},
        // The rival's and its kin's.
        Row{"e47_slow_start", obj::o_blt_e47, {1, 0}, 100, 120, 10, 107.5, 120, kSkip, true, {}, 2, 1},
        // Made between frames, a timed shot first moves in step 1 and is gone
        // at step 4 after 3 moves; made in its shooter's step it moves once
        // more (38.4 pixels in the squat cut's 4 steps: RivalFighter_test).
        Row{"e48_life", obj::o_blt_e48, {1, 4}, 100, 120, 3, 128.8, 120, kSkip, true, {}, 1, 1},
        Row{"e48_gone", obj::o_blt_e48, {1, 4}, 100, 120, 4, 0, 0, kSkip, false, {}, 1, 1},
        Row{"e50_life", obj::o_blt_e50, {-1, 4}, 300, 120, 3, 280.5, 120, kSkip, true, {}, 2, -1},
        Row{"e50_gone", obj::o_blt_e50, {-1, 4}, 300, 120, 4, 0, 0, kSkip, false, {}, 2, -1},
        Row{"e51_left", obj::o_blt_e51, {-1}, 300, 120, 5, 260, 120, 0, true, {}, 1, -1},
        Row{"e52_from_min", obj::o_blt_e52, {1, 100, 200}, 100, 16, 14, 198, 16, kSkip, true, {}, 2, 1},
        Row{"e52_onto_max", obj::o_blt_e52, {1, 100, 200}, 100, 16, 15, 200, 16, kSkip, true, {}, 2, 1},
        Row{"e52_back", obj::o_blt_e52, {1, 100, 200}, 100, 16, 16, 193, 16, kSkip, true, {}, 2, 1},
        Row{"e54_strikes", obj::o_blt_e54, {-1}, 200, 120, 3, 200, 120, kSkip, true, {}, 2, -1},
        Row{"e54_gone", obj::o_blt_e54, {-1}, 200, 120, 4, 0, 0, kSkip, false, {}, 2, -1}),
    [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

// o_blt_e41's burst at its position: a flash facing its way and five pieces
// at -1.4, 1.4, 0, -3, 3, with sound 53; the pieces start together (made in
// the alarm phase, they take their first step in the burst's own frame) and
// reach the fall cap of 6 after 24 steps.
TEST_F(LaterShots, BurstThrowsFivePieces) {
    for (double xs : {1.0, -1.0}) {
        const int s = Fire(obj::o_blt_e41, 200, 220, {xs});
        const int64_t since = game.Frame();
        Play(29);
        const double bx = Num(s, "x"), by = Num(s, "y");
        Play(1);
        ASSERT_FALSE(Alive(s));
        EXPECT_EQ(SoundFrames(53, since), std::vector<int64_t>{30});
        const auto flash = CreatedOf(obj::o_eft20, since);
        ASSERT_EQ(flash.size(), 1u);
        EXPECT_EQ(Num(flash[0].id, "image_xscale"), xs);
        EXPECT_EQ(Num(flash[0].id, "x"), static_cast<float>(bx));
        const auto pieces = CreatedOf(obj::o_blt_e42, since);
        ASSERT_EQ(pieces.size(), 5u);
        const double speeds[] = {-1.4, 1.4, 0, -3, 3};
        auto check = [&](int k) {
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(Num(pieces[i].id, "xspd"), speeds[i]) << i;
                EXPECT_EQ(Num(pieces[i].id, "yspd"), std::min(0.25 * k, 6.0)) << i << " step " << k;
                EXPECT_NEAR(Num(pieces[i].id, "x"), bx + k * speeds[i], 1e-3) << i << " step " << k;
                EXPECT_NEAR(Num(pieces[i].id, "y"), by + 0.25 * k * (k + 1) / 2, 1e-3) << i << " step " << k;
            }
        };
        check(1);
        Play(22);
        check(23);
        Play(1);
        check(24);
        for (int i = 0; i < 5; ++i) RunOn(pieces[i].id, [] { game::instance_destroy(); });
    }
}

// A wall cuts the flight short: the burst comes at the first step of contact.
TEST_F(LaterShots, BurstOnAWall) {
    Place(obj::o_wall, 224, 172);  // 16 x 16 block up and right of the shot
    const int s = Fire(obj::o_blt_e41, 200, 200, {1});
    const int64_t since = game.Frame();
    int gone = 0;
    Play(10, 0, [&](int k) {
        if (gone == 0 && !Alive(s)) gone = k;
    });
    EXPECT_GT(gone, 0);
    EXPECT_LT(gone, 10);
    EXPECT_EQ(CreatedOf(obj::o_blt_e42, since).size(), 5u);
    EXPECT_EQ(SoundFrames(53, since), std::vector<int64_t>{gone});
}

// o_blt_e43: sound 65 when made; its pause runs from step 30 to step 90; then
// it dashes at 6 toward 16 pixels above the nearest living player.
TEST_F(LaterShots, PausingShotAimsAboveTheTarget) {
    const int p = Player(60, 200);
    const int64_t before = game.Frame();
    const int s = Fire(obj::o_blt_e43, 200, 40, {300});
    EXPECT_EQ(SoundFrames(65, before - 1).size(), 1u);
    EXPECT_EQ(Num(s, "image_speed"), 0.8f);
    const double ex = 200 + 29 * 3 * std::cos(300 * kDeg), ey = 40 - 29 * 3 * std::sin(300 * kDeg);
    Play(29);
    EXPECT_NEAR(Num(s, "x"), ex, 1e-3);
    Play(60);
    EXPECT_NEAR(Num(s, "x"), ex, 1e-3);
    EXPECT_NEAR(Num(s, "y"), ey, 1e-3);
    EXPECT_EQ(Num(s, "speed"), 0);
    Play(1);
    EXPECT_EQ(Num(s, "speed"), 6);
    const double aim = std::atan2(-(184 - ey), 60 - ex) / kDeg + 360;
    EXPECT_NEAR(Num(s, "direction"), aim, 1e-3);
    EXPECT_NEAR(Num(s, "x"), ex + 6 * std::cos(aim * kDeg), 1e-3);
    // Aimed once: the target moving away later changes nothing.
    Set(p, "x", 390);
    Play(1);
    EXPECT_NEAR(Num(s, "direction"), aim, 1e-3);
}

// Three wave shots of one volley stay in phase: the outer two part by 3.2 a
// step; the wave repeats every 36 steps, 16 pixels about the centre line.
TEST_F(LaterShots, WaveVolleyStaysInPhase) {
    const int mid = Fire(obj::o_blt_e44, 100, 120, {1, 0, 0});
    const int up = Fire(obj::o_blt_e44, 100, 112, {1, -1.6, 0});
    const int down = Fire(obj::o_blt_e44, 100, 128, {1, 1.6, 0});
    Play(40, 0, [&](int k) {
        const double dy = 16 * std::sin(std::fmod(std::floor(k / 0.1), 360) * kDeg);
        EXPECT_NEAR(Num(mid, "x"), 100 + 4 * k, 1e-3) << k;
        EXPECT_NEAR(Num(mid, "y"), 120 + dy, 1e-3) << k;
        EXPECT_NEAR(Num(up, "y"), 112 - 1.6 * k + dy, 1e-3) << k;
        EXPECT_NEAR(Num(down, "y") - Num(up, "y"), 16 + 3.2 * k, 1e-3) << k;
        EXPECT_NEAR(Num(mid, "dy"), dy, 1e-3) << k;
    });
    EXPECT_NEAR(Num(mid, "y"), 120 + 16 * std::sin(40 * kDeg), 1e-3);  // step 40 = step 4 of the next turn
    EXPECT_EQ(Num(up, "image_xscale"), 1);
    EXPECT_EQ(Num(mid, "image_speed"), 0.6f);
}

// o_blt_e33 thrown upward leaves the top of the view and lives on; it goes
// in the first Step that finds its top edge below the view's bottom.
TEST_F(LaterShots, LobbedShotGoesOnlyBelowTheView) {
    const int s = Fire(obj::o_blt_e33, 200, 20, {90});
    bool above = false;
    int below = 0, gone = 0;
    Play(200, 0, [&](int k) {
        if (gone != 0) return;
        if (!Alive(s)) {
            gone = k;
            return;
        }
        above = above || Num(s, "bbox_bottom") < 0;
        if (below == 0 && Num(s, "bbox_top") > 240) below = k;
    });
    EXPECT_TRUE(above);
    ASSERT_GT(below, 0);
    EXPECT_EQ(gone, below + 1);
}

// o_blt_e38 turns its picture 10 degrees a step; its course stays.
TEST_F(LaterShots, SpinningShotTurnsItsPicture) {
    const int s = Fire(obj::o_blt_e38, 200, 120, {200});
    Play(9);
    EXPECT_NEAR(std::fmod(Num(s, "image_angle"), 360), 90, 1e-3);
    EXPECT_NEAR(Num(s, "direction"), 200, 1e-3);
    EXPECT_NEAR(Num(s, "x"), 200 + 27 * std::cos(200 * kDeg), 1e-3);
}

// o_blt_e39 plays its sound when made.
TEST_F(LaterShots, SwordWaveSound) {
    const int64_t since = game.Frame();
    Fire(obj::o_blt_e39, 100, 120, {1});
    EXPECT_EQ(SoundFrames(27, since - 1).size(), 1u);
}

// o_blt_e47: 0.1 a step faster along its course until the first step its
// speed has reached 6, then 6 for good; facing left it is mirrored and flies
// its course all the same.
TEST_F(LaterShots, AcceleratingShotCapsAtSix) {
    for (const double dir : {1.0, -1.0}) {
        const double angle = dir > 0 ? 30 : 150, x0 = dir > 0 ? 20 : 380, y0 = 220;
        const int s = Fire(obj::o_blt_e47, x0, y0, {dir, angle});
        EXPECT_EQ(Num(s, "image_xscale"), dir);
        EXPECT_EQ(Num(s, "gravity_direction"), angle);
        double dist = 0, v = 0.2;
        bool capped = false;
        int cappedAt = 0;
        Play(66, 0, [&](int k) {
            if (!capped && v >= 6 - 1e-5) {
                capped = true;
                cappedAt = k;
                v = 6;
            }
            if (!capped) v += 0.1;
            dist += v;
            EXPECT_LE(Num(s, "speed"), 6 + 1e-4) << k;
            EXPECT_NEAR(Num(s, "x"), x0 + dist * std::cos(angle * kDeg), 1e-2) << k;
            EXPECT_NEAR(Num(s, "y"), y0 - dist * std::sin(angle * kDeg), 1e-2) << k;
        });
        EXPECT_EQ(cappedAt, 59);
        EXPECT_EQ(Num(s, "gravity"), 0);
        EXPECT_NEAR(Num(s, "speed"), 6, 1e-5);
        RunOn(s, [] { game::instance_destroy(); });
    }
}

// o_blt_e52 patrols min_x..max_x at 7: a step that would reach or pass the
// bound it heads for puts it on that bound, turned, and the next step moves
// it back; xd keeps init's value; leaving the view does not remove it.
TEST_F(LaterShots, PatrolTurnsOnItsBounds) {
    struct Case {
        double x0, dir, x1;  // after one step
        double xscale1;
    } cases[] = {
        {100, 1, 107, 1},    // at min_x moving right: just moves
        {193, 1, 200, -1},   // reaches max_x exactly
        {195, 1, 200, -1},   // would pass it
        {230, 1, 200, -1},   // already beyond
        {108, -1, 101, -1},  // a step short of min_x: moves
        {107, -1, 100, 1},   // reaches min_x exactly
        {40, -1, 100, 1},    // already beyond min_x
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << " dir " << c.dir);
        const int s = Fire(obj::o_blt_e52, c.x0, 16, {c.dir, 100, 200});
        Play(1);
        EXPECT_EQ(Num(s, "x"), c.x1);
        EXPECT_EQ(Num(s, "image_xscale"), c.xscale1);
        EXPECT_EQ(Num(s, "xd"), c.dir);
        RunOn(s, [] { game::instance_destroy(); });
    }
    // Bounds outside the view: it goes off screen and comes back.
    const int s = Fire(obj::o_blt_e52, 300, 16, {1, 300, 500});
    Play(30);
    EXPECT_TRUE(Alive(s));
    EXPECT_EQ(Num(s, "x"), 500 - (30 - 29) * 7);  // 28 steps to 496, the 29th onto 500, then back
}

// The chain hook draws its head, then a link (frame 1) every 2 pixels back
// along its angle, dis / 2 of them: none below 2, 22 at 45.
TEST_F(LaterShots, HookDrawsHeadAndChain) {
    struct Case {
        double dis, angle;
        size_t links;
    } cases[] = {{1, 0, 0}, {0, 45, 0}, {2, 180, 1}, {45, 45, 22}, {58, 0, 29}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dis " << c.dis << " angle " << c.angle);
        const int h = Place(obj::o_blt_e49, 200, 120);
        Set(h, "dis", c.dis);
        Set(h, "image_angle", c.angle);
        Set(h, "xd", 1);
        Play(1);
        std::vector<DrawRecord> mine;
        for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
            if (d.sprite == 198) mine.push_back(d);
        ASSERT_EQ(mine.size(), 1 + c.links);
        EXPECT_EQ(mine[0].subimage, 0);
        EXPECT_EQ(mine[0].x, 200);
        EXPECT_NEAR(mine[0].angle, c.angle, 1e-4);
        for (size_t i = 1; i < mine.size(); ++i) {
            EXPECT_EQ(mine[i].subimage, 1);
            EXPECT_NEAR(mine[i].x, 200 - 2.0 * i * std::cos(c.angle * kDeg), 1e-3) << i;
            EXPECT_NEAR(mine[i].y, 120 + 2.0 * i * std::sin(c.angle * kDeg), 1e-3) << i;
            EXPECT_NEAR(mine[i].angle, c.angle, 1e-4);
            EXPECT_EQ(mine[i].xscale, 1);
        }
        RunOn(h, [] { game::instance_destroy(); });
    }
    // Held beyond the view's edge it stays.
    const int far = Place(obj::o_blt_e49, 600, 120);
    Set(far, "dis", 10);
    Play(2);
    EXPECT_TRUE(Alive(far));
}

// Touching a player hurts it (its facing turned against xd when xd is set)
// and uses none of the shots up.
TEST_F(LaterShots, NoneIsUsedUpByAHit) {
    struct Case {
        int object;
        std::vector<double> init;
        double ap, xd;
    } cases[] = {
        {obj::o_blt_e30, {0}, 2, 0},       {obj::o_blt_e33, {0}, 1, 0},        {obj::o_blt_e38, {0}, 2, 0},
        {obj::o_blt_e39, {1}, 2, 1},       {obj::o_blt_e41, {-1}, 2, -1},      {obj::o_blt_e42, {0}, 2, 0},
        {obj::o_blt_e43, {0}, 2, 0},       {obj::o_blt_e44, {1, 0, 0}, 2, 1},  {obj::o_blt_e45, {-1}, 2, -1},
        {obj::o_blt_e46, {}, 2, 0},        {obj::o_blt_e47, {1, 0}, 2, 1},     {obj::o_blt_e48, {-1, 20}, 1, -1},
        {obj::o_blt_e50, {1, 20}, 2, 1},   {obj::o_blt_e51, {1}, 1, 1},        {obj::o_blt_e52, {-1, 0, 400}, 2, -1},
        {obj::o_blt_e54, {1}, 2, 1},       {obj::o_blt_e13, {-1}, 2, -1},      {obj::o_blt_e14, {}, 2, 0},
        {obj::o_blt_e20, {0}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        g_playerHurt.clear();
        const int p = Player(200, 130, 1);
        const int s = Fire(c.object, 200, 118, c.init);
        Set(s, "speed", 0);
        Set(s, "gravity", 0);
        Set(s, "spd", 0);
        Set(s, "image_speed", 0);
        Play(1, 100);
        ASSERT_EQ(g_playerHurt.size(), 1u);
        EXPECT_EQ(g_playerHurt[0].args, (std::vector<double>{c.ap, 0}));
        EXPECT_EQ(g_playerHurt[0].facing, c.xd == 0 ? 1 : -c.xd);
        EXPECT_TRUE(Alive(s));
        RunOn(p, [] { game::instance_destroy(); });
        RunOn(s, [] { game::instance_destroy(); });
    }
}

// Leaving the view: the shots with normal set go; the lobbed shot, the
// patrolling shot and the hook stay.
TEST_F(LaterShots, LeavingTheView) {
    struct Case {
        int object;
        std::vector<double> init;
        bool stays;
    } cases[] = {
        {obj::o_blt_e30, {0}, false},  {obj::o_blt_e38, {0}, false},        {obj::o_blt_e44, {1, 0, 0}, false},
        {obj::o_blt_e46, {}, false},   {obj::o_blt_e51, {1}, false},        {obj::o_blt_e33, {0}, true},
        {obj::o_blt_e52, {1, 0, 900}, true}, {obj::o_blt_e49, {}, true},
    };
    for (const Case& c : cases) {
        const int s = Fire(c.object, 460, 100, c.init);
        Set(s, "speed", 0);
        Set(s, "gravity", 0);
        Set(s, "spd", 0);
        Set(s, "dis", 0);
        Play(1);
        EXPECT_EQ(Alive(s), c.stays) << c.object;
        if (Alive(s)) RunOn(s, [] { game::instance_destroy(); });
    }
}

// The standing hazards animate where they stand; the floor row is drawn
// behind the enemies (depth 6) and the other shots (depth 3).
TEST_F(LaterShots, StandingHazards) {
    const int a = Fire(obj::o_blt_e45, 100, 200, {-1});
    const int b = Fire(obj::o_blt_e46, 140, 200, {});
    EXPECT_EQ(Num(a, "depth"), 3);
    EXPECT_EQ(Num(b, "depth"), 10);
    EXPECT_EQ(Num(a, "image_xscale"), -1);
    EXPECT_EQ(Num(a, "image_speed"), 0.8f);
    EXPECT_EQ(Num(b, "image_speed"), 0.6f);
    Play(5);
    EXPECT_EQ(Num(a, "x"), 100);
    EXPECT_EQ(Num(b, "y"), 200);
}

// The stage clean-up takes every one of them (normal set throughout).
TEST_F(LaterShots, CleanStageTakesThem) {
    std::vector<int> shots;
    for (int o : {obj::o_blt_e33, obj::o_blt_e45, obj::o_blt_e46, obj::o_blt_e49, obj::o_blt_e52, obj::o_blt_e43})
        shots.push_back(Place(o, 200, 100));
    RunOn(m_anchor, [] { twl::Call(twl_Script_clean_stage); });
    for (int s : shots) EXPECT_FALSE(Alive(s)) << s;
}

}  // namespace
}  // namespace ShotTable_test
}  // namespace enemytest
