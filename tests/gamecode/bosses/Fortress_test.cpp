// The rolling fortress o_enemy19 with its gunner, turret and platforms.
// Figures come from its constants: 1 pixel a step, stops at view left + 272
// and + 360 in turn, six shells per stop at stop steps 0, 20, 40, 100, 120,
// 140 (offsets 72, 88, 104, 72, 88, 104) and back at 200, a gun shot every
// 75 steps from x + 29 only while x <= view left + 360, the hatch 40 + 11
// steps, the death ticks every 8 steps from 1 step after death.
#include <algorithm>
#include <cmath>

#include "gamecode/bosses/BossFixture.h"

namespace bosstest {
namespace Fortress_test {
namespace {

using zandorin::object::o_blt_e01;
using zandorin::object::o_blt_e06;
using zandorin::object::o_eft05;
using zandorin::object::o_eft07;
using zandorin::object::o_enemy19;
using zandorin::object::o_enemy20;
using zandorin::object::o_enemy21;
using zandorin::object::o_plat02;

constexpr double kStartX = 512, kStartY = 96;

class FortressTest : public BossTest {
protected:
    int Boss() {
        const int b = Place(o_enemy19, kStartX, kStartY);
        by = Num(b, "y");
        return b;
    }
    // A player's shot over the boss's middle that hits once and goes.
    void HitOnce(int boss, double ap, double delay = 0) {
        HitAt((Num(boss, "bbox_left") + Num(boss, "bbox_right")) / 2, (Num(boss, "bbox_top") + Num(boss, "bbox_bottom")) / 2,
              ap, delay);
    }
    void HitAt(double x, double y, double ap, double delay = 0) {
        const int s = PlayerShot(x, y, ap, delay);
        Play(1);
        RunOn(s, [] { game::instance_destroy(); });
    }
    double by = 0;  // the boss's y after its Create
};

TEST_F(FortressTest, HitPointsFollowThePlayerCount) {
    struct Case {
        double two, hp;
    } cases[] = {{0, 36}, {1, 52}};
    for (const Case& c : cases) {
        ASSERT_TRUE(game.SetGlobal("two", c.two));
        const int b = Boss();
        EXPECT_EQ(Num(b, "hp"), c.hp) << "two " << c.two;
        EXPECT_EQ(Num(b, "depth"), 9);
        EXPECT_EQ(Num(b, "miss"), 0);
        EXPECT_EQ(Num(b, "visible"), 1);
        EXPECT_EQ(Text(b, "anim"), "forward");
        RunOn(b, [] { game::instance_destroy(); });
    }
}

TEST_F(FortressTest, PartsAreMadeAtTheirOffsets) {
    const int b = Boss();
    EXPECT_EQ(by, kStartY - 1);  // the enemy parent lifts every enemy one row
    struct Part {
        int object;
        double dx, dy, xs, ys;
    } parts[] = {{o_plat02, -112, 65, 6, 2}, {o_plat02, -64, 17, 10, 8}, {o_plat02, -48, 81, 2, 2},
                 {o_plat02, 16, -15, 14, 4}, {o_enemy20, 16, 0, 1, 1},   {o_enemy21, -48, 84, 1, 1}};
    std::vector<InstanceRecord> made;
    for (const InstanceRecord& r : game.Created())
        if (r.object == o_plat02 || r.object == o_enemy20 || r.object == o_enemy21) made.push_back(r);
    std::sort(made.begin(), made.end(), [](const InstanceRecord& a, const InstanceRecord& c) { return a.id < c.id; });
    ASSERT_EQ(made.size(), std::size(parts));
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made[i].object, parts[i].object);
        EXPECT_EQ(Num(made[i].id, "x"), kStartX + parts[i].dx);
        // Enemies lift themselves one row in their own Create.
        const double lift = parts[i].object == o_plat02 ? 0 : 1;
        EXPECT_EQ(Num(made[i].id, "y"), by + parts[i].dy - lift);
        EXPECT_EQ(Num(made[i].id, "image_xscale"), parts[i].xs);
        EXPECT_EQ(Num(made[i].id, "image_yscale"), parts[i].ys);
    }
    EXPECT_EQ(Num(game.InstancesOf(o_enemy21).at(0), "hp"), 12);
    EXPECT_EQ(Num(game.InstancesOf(o_enemy20).at(0), "miss"), 1);
    (void)b;
}

// Two advance cycles: the stops at 272 and 360, the shells of each stop and
// the roll back to the start.
TEST_F(FortressTest, AdvanceStopAndMortarTable) {
    const int b = Boss();
    const int64_t f0 = game.Frame();
    std::vector<double> xs;
    std::vector<std::string> states;
    Play(1100, m_time, [&](int) {
        xs.push_back(Num(b, "x"));
        states.push_back(Text(b, "anim"));
    });
    // First advance: 240 steps to 272, a 200-step stop, 240 steps back.
    const int stop1 = 240;
    EXPECT_EQ(xs[stop1 - 2], 273);
    EXPECT_EQ(xs[stop1 - 1], 272);
    EXPECT_EQ(states[stop1 - 2], "forward");
    EXPECT_EQ(states[stop1 - 1], "stop");
    EXPECT_EQ(states[stop1 + 199 - 1], "stop");
    EXPECT_EQ(states[stop1 + 200 - 1], "back");
    EXPECT_EQ(xs[stop1 + 200 - 1], 272);
    const int home = stop1 + 200 + 240;
    EXPECT_EQ(xs[home - 1], kStartX);
    EXPECT_EQ(states[home - 1], "forward");
    EXPECT_EQ(Num(b, "ai"), 1);
    // Second advance stops at 360: 152 steps.
    const int stop2 = home + 152;
    EXPECT_EQ(xs[stop2 - 2], 361);
    EXPECT_EQ(xs[stop2 - 1], 360);
    EXPECT_EQ(states[stop2 - 1], "stop");
    EXPECT_EQ(states[stop2 + 200 - 1], "back");
    // The shells: six per stop, at stop steps 0, 20, 40, 100, 120, 140.
    const int at[] = {0, 20, 40, 100, 120, 140};
    const double off[] = {72, 88, 104, 72, 88, 104};
    const auto shells = CreatedOf(o_blt_e06, f0);
    ASSERT_EQ(shells.size(), 12u);
    for (int s = 0; s < 2; ++s) {
        const int stop = s == 0 ? stop1 : stop2;
        const double sx = s == 0 ? 272 : 360;
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(testing::Message() << "stop " << s << " shell " << i);
            const InstanceRecord& r = shells[s * 6 + i];
            EXPECT_EQ(r.frame - f0, stop + at[i]);
            EXPECT_EQ(r.x, sx + off[i]);
            EXPECT_EQ(r.y, by);
        }
    }
}

// "wait", entered only from outside: 30 steps without rolling (the gun and
// the hatch go on), then hittable and rolling in again.
TEST_F(FortressTest, WaitHoldsThirtySteps) {
    const int b = Boss();
    Play(100);
    const double x = Num(b, "x");
    Switch(b, "wait");
    Set(b, "miss", 1);
    Set(b, "state", 1);
    Set(b, "state_time", 25);
    Play(29);
    EXPECT_EQ(Text(b, "anim"), "wait");
    EXPECT_EQ(Num(b, "x"), x);
    EXPECT_EQ(Num(b, "miss"), 1);
    EXPECT_EQ(Num(b, "state"), 2);  // the hatch opened meanwhile
    Play(1);
    EXPECT_EQ(Text(b, "anim"), "forward");
    EXPECT_EQ(Num(b, "miss"), 0);
    Play(1);
    EXPECT_EQ(Num(b, "x"), x - 1);
}

// The stopping point is relative to the view's left edge.
TEST_F(FortressTest, StopFollowsTheView) {
    SetView(100, 0);
    const int b = Boss();
    Play(139);
    EXPECT_EQ(Text(b, "anim"), "forward");
    EXPECT_EQ(Num(b, "x"), 373);
    Play(1);
    EXPECT_EQ(Text(b, "anim"), "stop");
    EXPECT_EQ(Num(b, "x"), 372);
}

// The gun: every 75 steps; a shot due while x > view left + 360 is skipped
// and the rotation waits; the rotation runs on across the stop and retreat.
TEST_F(FortressTest, GunRotationSkipsWhileFarRight) {
    const int b = Boss();
    const int64_t f0 = game.Frame();
    Play(600);
    const auto shots = InitsOf(o_blt_e01, f0);
    // The gun fires before the step's move: due at 75 (x 438) and 150 (x 363):
    // skipped; 225 (x 288): the first.
    struct Expect {
        int frame;
        double x;
        double dy, dir;
    } expect[] = {
        {225, 288, 60, 202},  // advancing
        {300, 272, 48, 180},  // stopped
        {375, 272, 36, 158},  // stopped
        {450, 281, 60, 202},  // rolling back since step 441
        {525, 356, 48, 180},  // rolling back
    };
    ASSERT_EQ(shots.size(), std::size(expect)) << "x at the end " << Num(b, "x");
    for (size_t i = 0; i < shots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shots[i].frame - f0, expect[i].frame);
        EXPECT_EQ(shots[i].x, expect[i].x + 29);
        EXPECT_EQ(shots[i].y, by + expect[i].dy);
        ASSERT_EQ(shots[i].args.size(), 3u);
        EXPECT_EQ(shots[i].args[0], -1);
        EXPECT_EQ(shots[i].args[1], expect[i].dir);
        EXPECT_EQ(shots[i].args[2], 5);
        EXPECT_EQ(Num(shots[i].id, "ap"), 2);
    }
    // Step 600 is due with x at 431 > 360: skipped, the rotation held at 2.
    EXPECT_EQ(Num(b, "count"), 2);
    EXPECT_EQ(Num(b, "shot_time"), 75);
}

// Platforms, gunner and turret keep their offsets; the gunner adds its slide.
TEST_F(FortressTest, PartsFollowTheBoss) {
    const int b = Boss();
    const int gunner = game.InstancesOf(o_enemy20).at(0);
    const int turret = game.InstancesOf(o_enemy21).at(0);
    const auto plats = game.InstancesOf(o_plat02);
    Set(gunner, "ex", -5);
    for (int k : {1, 100, 300, 500}) {
        Play(k == 1 ? 1 : 100);
        SCOPED_TRACE(k);
        const double d = Num(b, "x") - kStartX;
        for (int p : plats) EXPECT_EQ(Num(p, "x"), Num(p, "xstart") + d);
        EXPECT_EQ(Num(gunner, "x"), kStartX + 16 - 5 + d);
        EXPECT_EQ(Num(turret, "x"), kStartX - 48 + d);
    }
}

// The platforms carry what stands on them: a player whose feet are above the
// top is carried, one level with it is not, nor is one hanging from it; a
// player the leading edge runs into is pushed along. While the boss stops,
// nothing moves.
TEST_F(FortressTest, PlatformsCarryAndPushPlayers) {
    const int b = Boss();
    auto plats = game.InstancesOf(o_plat02);
    std::sort(plats.begin(), plats.end());
    const int low = plats.at(0);  // (x - 112, y + 65), 192 x 16
    const double top = Num(low, "y");
    const double px = Num(low, "x");
    struct Rider {
        const char* what;
        double x, y, event;
        bool hanging;
        bool moves;
    } riders[] = {
        {"standing", px, top - 1, 2, false, true},
        {"feet level with the top", px + 20, top, 2, false, false},
        {"hanging", px - 20, top - 1, 4, true, false},
        {"in the air", px + 40, top - 1, 3, false, false},
        {"run into by the leading edge", Num(low, "bbox_left") - 3, top + 8, 2, false, true},
    };
    std::vector<int> ids;
    for (const Rider& r : riders) {
        const int p = Player(r.x, r.y);
        Set(p, "hw", 6);
        Set(p, "anim_event", r.event);
        Set(p, "hang_pole", r.hanging ? low : -4);
        ids.push_back(p);
    }
    Play(50);
    ASSERT_EQ(Num(b, "x"), kStartX - 50);
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(riders[i].what);
        EXPECT_EQ(Num(ids[i], "x"), riders[i].x - (riders[i].moves ? 50 : 0));
        EXPECT_EQ(Num(ids[i], "y"), riders[i].y);
    }
    // Stopped from step 240 on: the rider stays with the platform.
    Play(240 - 50 + 20);
    ASSERT_EQ(Text(b, "anim"), "stop");
    EXPECT_EQ(Num(ids[0], "x"), riders[0].x - 240);
    EXPECT_EQ(Num(ids[0], "x") - Num(low, "x"), 0);
}

// Drawing: the hull slid right by drawx, the fixed frame around it and the
// wheel frame floor(lun) mod 3, whatever lun has grown to.
TEST_F(FortressTest, HullFrameAndWheels) {
    const int b = Boss();
    struct Case {
        double drawx, lun;
        int wheel;
    } cases[] = {{0, 0.1, 0}, {5, 1.5, 1}, {11, 2.9, 2}, {3, 31.2, 1}, {0, 48.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "drawx " << c.drawx << " lun " << c.lun);
        Set(b, "drawx", c.drawx);
        Set(b, "lun", c.lun);
        Set(b, "delay_time", 1e9);  // frozen: the step leaves them be
        Play(1);
        const double x = Num(b, "x");
        std::vector<DrawRecord> mine;
        for (const DrawRecord& r : game.DrawsInFrame(game.Frame()))
            if (r.sprite == 113 || r.sprite == 77 || r.sprite == 92) mine.push_back(r);
        ASSERT_EQ(mine.size(), 3u);
        EXPECT_EQ(mine[0].sprite, 113);
        EXPECT_EQ(mine[0].subimage, 0);
        EXPECT_EQ(mine[0].x, x + c.drawx);
        EXPECT_EQ(mine[0].y, by);
        EXPECT_EQ(mine[1].sprite, 77);
        EXPECT_EQ(mine[1].x, x);
        EXPECT_EQ(mine[1].y, by);
        EXPECT_EQ(mine[2].sprite, 92);
        EXPECT_EQ(mine[2].subimage, c.wheel);
        EXPECT_EQ(mine[2].x, x - 32);
        EXPECT_EQ(mine[2].y, by + 32);
    }
}

// A hit with the hatch shut: 40 steps waiting, 11 opening, then the boss is
// immune while the gunner slides 18 out, fires nine shots, holds 60 steps
// and slides back; then the hatch closes over 11 steps.
TEST_F(FortressTest, HatchCycleAfterAHit) {
    const int b = Boss();
    const int gunner = game.InstancesOf(o_enemy20).at(0);
    Play(10);
    HitOnce(b, 1);
    const int64_t h = game.Frame();
    EXPECT_EQ(Num(b, "hp"), 35);
    EXPECT_EQ(Num(b, "state"), 1);
    EXPECT_EQ(Num(b, "state_time"), 40);
    std::vector<double> state, drawx, miss, ex;
    Play(160, m_time, [&](int) {
        state.push_back(Num(b, "state"));
        drawx.push_back(Num(b, "drawx"));
        miss.push_back(Num(b, "miss"));
        ex.push_back(Num(gunner, "ex"));
    });
    auto at = [](const std::vector<double>& v, int k) { return v[k - 1]; };  // k steps after the hit
    EXPECT_EQ(at(state, 39), 1);
    EXPECT_EQ(at(state, 40), 2);
    EXPECT_EQ(at(drawx, 50), 10);
    EXPECT_EQ(at(state, 51), 3);
    EXPECT_EQ(at(drawx, 51), 11);
    EXPECT_EQ(at(miss, 50), 0);
    EXPECT_EQ(at(miss, 51), 1);
    // The gunner starts on the next step and is out after 18.
    EXPECT_EQ(at(ex, 52), -1);
    EXPECT_EQ(at(ex, 69), -18);
    const auto fan = InitsOf(o_blt_e01, h);
    ASSERT_EQ(fan.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fan[i].frame - h, 69);
        EXPECT_EQ(fan[i].args[1], 90 + 11.25 * i);
        EXPECT_EQ(fan[i].args[2], 5);
        EXPECT_EQ(Num(fan[i].id, "ap"), 2);
    }
    // The 60-step hold counts its first step; then 18 steps back, which
    // free the boss in the step the gunner is home.
    const int home = 69 + 59 + 18;
    EXPECT_EQ(at(ex, home - 1), -1);
    EXPECT_EQ(at(ex, home), 0);
    EXPECT_EQ(at(miss, home - 1), 1);
    EXPECT_EQ(at(miss, home), 0);
    // The boss steps after the gunner: the hatch closes from that same step.
    EXPECT_EQ(at(state, home), 4);
    EXPECT_EQ(at(drawx, home), 10);
    EXPECT_EQ(at(state, home + 9), 4);
    EXPECT_EQ(at(state, home + 10), 0);
    EXPECT_EQ(at(drawx, home + 10), 0);
    EXPECT_EQ(Text(gunner, "anim"), "wait");
    EXPECT_EQ(Num(gunner, "miss"), 1);
}

// While the gunner is out hits are ignored and touching the boss is harmless;
// hits while the hatch waits do damage without restarting it.
TEST_F(FortressTest, ImmuneOnlyWhileTheGunnerIsOut) {
    const int b = Boss();
    HitOnce(b, 2);
    EXPECT_EQ(Num(b, "hp"), 34);
    Play(20);
    HitOnce(b, 2);  // state 1, 21 steps into the wait
    EXPECT_EQ(Num(b, "hp"), 32);
    EXPECT_EQ(Num(b, "state"), 1);
    EXPECT_EQ(Num(b, "state_time"), 19);
    Play(40);
    ASSERT_EQ(Num(b, "state"), 3);
    // A spot of the hull clear of the gunner (32 wide, its origin 2 left of
    // the boss's once out): the hull's left end.
    auto left = [&] { return Num(b, "x") - 26; };
    const size_t hitsBefore = enemytest::g_shotHits.size();
    HitAt(left(), Num(b, "y") - 50, 2);
    EXPECT_EQ(Num(b, "hp"), 32);
    EXPECT_EQ(enemytest::g_shotHits.size(), hitsBefore);
    enemytest::g_playerHurt.clear();
    const int p = Player(left(), Num(b, "y") - 30);
    Play(3);
    EXPECT_TRUE(enemytest::g_playerHurt.empty());
    RunOn(p, [] { game::instance_destroy(); });
    Play(100);
    ASSERT_EQ(Num(b, "miss"), 0);
    const int q = Player(left(), Num(b, "y") - 30);
    Play(1);
    ASSERT_FALSE(enemytest::g_playerHurt.empty());
    EXPECT_EQ(enemytest::g_playerHurt.back().args.at(0), 1);
    (void)q;
}

// Hit stop freezes the gun, the rolling and the mortar timer alike; the stop
// still fires all six shells.
TEST_F(FortressTest, HitStopDelaysButKeepsSixShells) {
    const int b = Boss();
    Play(245);  // stopped at step 240, shells at 240 and 260 to come
    HitOnce(b, 1, 20);  // a boss takes half: 10 steps of hit stop
    const int64_t h = game.Frame();
    Play(260);
    const auto shells = CreatedOf(o_blt_e06, 0);
    ASSERT_EQ(shells.size(), 6u);
    // Shell 2 was due at 260 (15 steps after the hit): 10 steps later.
    EXPECT_EQ(shells[1].frame, 260 + 10);
    EXPECT_EQ(Text(b, "anim"), "back");
    (void)h;
}

// Death: the director is told at once and 153 steps later; gunner and turret
// go at once; 19 ticks of two explosions with sound 63 on ticks 1, 4, ..., 19;
// twelve sparks at 30-degree steps; the boss and its platforms go at the end.
TEST_F(FortressTest, DeathSequence) {
    Director();
    const int b = Boss();
    Play(30);
    Set(b, "hp", 1);
    HitOnce(b, 1);
    const int64_t d = game.Frame();
    const double deadX = Num(b, "x");
    ASSERT_EQ(g_directorCalls.size(), 1u);
    EXPECT_EQ(g_directorCalls[0], d);
    EXPECT_EQ(Text(b, "anim"), "die");
    EXPECT_EQ(Num(b, "miss"), 1);
    EXPECT_TRUE(game.InstancesOf(o_enemy20).empty());
    EXPECT_TRUE(game.InstancesOf(o_enemy21).empty());
    const auto plats = game.InstancesOf(o_plat02);
    std::vector<double> platX;
    for (int p : plats) platX.push_back(Num(p, "x"));
    Play(152);
    ASSERT_TRUE(Alive(b));
    EXPECT_EQ(Num(b, "x"), deadX);
    for (size_t i = 0; i < plats.size(); ++i) EXPECT_EQ(Num(plats[i], "x"), platX[i]);
    EXPECT_TRUE(InitsOf(o_blt_e01, d).empty());
    EXPECT_TRUE(CreatedOf(o_blt_e06, d).empty());
    EXPECT_EQ(g_directorCalls.size(), 1u);
    Play(1);
    EXPECT_FALSE(Alive(b));
    for (int p : plats) EXPECT_FALSE(Alive(p));
    ASSERT_EQ(g_directorCalls.size(), 2u);
    EXPECT_EQ(g_directorCalls[1] - d, 153);
    std::vector<int64_t> sounds = SoundFrames(63, d);
    std::vector<int64_t> ticks;
    for (int k = 1; k < 20; k += 3) ticks.push_back(1 + 8 * (k - 1));
    EXPECT_EQ(sounds, ticks);
    const auto booms = CreatedOf(o_eft05, d);
    ASSERT_EQ(booms.size(), 38u);
    for (size_t i = 0; i < booms.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(booms[i].frame - d, 1 + 8 * static_cast<int>(i / 2));
        EXPECT_GE(booms[i].x, deadX);
        EXPECT_LE(booms[i].x, deadX + 64);
        const double top = i % 2 == 0 ? by : by + 32;
        EXPECT_GE(booms[i].y, top);
        EXPECT_LE(booms[i].y, top + 32);
    }
    std::vector<int> sparks;
    for (const InstanceRecord& r : game.Created())
        if (r.object == o_eft07 && r.frame > d) sparks.push_back(r.id);
    ASSERT_EQ(sparks.size(), 12u);
    for (size_t i = 0; i < sparks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(Num(sparks[i], "direction"), 30.0 * i, 1e-9);
    }
}

}  // namespace
}  // namespace Fortress_test
}  // namespace bosstest
