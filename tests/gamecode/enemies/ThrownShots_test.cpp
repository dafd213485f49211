// The boomerang, the spinning and orbiting shots, the standing hazards, the
// falling bombs with their splash and runners, the fused grenade, the held
// ring shot, the delayed pillar and the bouncing grenade: one table of
// (object, where it is made, its init, then at step k its position, frame,
// fields and whether it is alive, and what it made), then each one's own
// rules. Positions come from each shot's constants: the runtime moves a shot
// by speed along direction (gravity added first) after the alarms and the
// Step events of a frame.
//
// o_blt_e54, the blast of the bouncing grenade, runs its own code; its inits
// are recorded (StandInShot.h).
#include <cmath>
#include <limits>
#include <utility>

#include "gamecode/enemies/RegularEnemyFixture.h"
#include "gamecode/enemies/StandInShot.h"

namespace enemytest {
namespace ThrownShots_test {
namespace {

namespace obj = zandorin::object;

constexpr double kAny = std::numeric_limits<double>::quiet_NaN();
// In an init: the id of an instance standing for the thrower.
constexpr double kOwner = -12345;

int ThrownShotsLinkage(CompiledCodeLinkage* linkage) {
    EnemyLinkage(linkage);
    shottest::SetRecordedShots(linkage, {{obj::o_blt_e54, zandorin::code::twl_Object_o_blt_e54_Create_0}});
    return 0;
}

// o_blt_e37 after k steps from speed 1 gaining 0.2 a step.
double Runner(double from, double dir, int k) { return from + dir * (k + 0.1 * k * (k + 1)); }

struct Check {
    int step;
    double x = kAny, y = kAny;
    double frame = kAny;
    bool alive = true;
    std::vector<std::pair<const char*, double>> vars = {};
};

struct ShotCase {
    const char* name;
    int object;
    double x, y;
    std::vector<double> init;  // empty: no init
    // Values right after init.
    std::vector<std::pair<const char*, double>> made;
    std::vector<Check> checks;
    // What it made up to its last check: (object, how many).
    std::vector<std::pair<int, size_t>> created = {};
};

void PrintTo(const ShotCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ShotCase>& Cases() {
    static const std::vector<ShotCase> cases = {
        // Out at 7.2 losing 0.2 a step: 126 px out after 36 steps, back past
        // its start after 72, coming back along its pull.
        {"e05_thrown_right", obj::o_blt_e05, 100, 100, {kOwner, 1},
         {{"xd", 1}, {"image_xscale", 1}, {"direction", 0}, {"gravity_direction", 180}, {"speed", 7.2},
          {"ap", 1}, {"image_speed", 0.5}},
         {{1, 107}, {36, 226, 100}, {72, 92.8, 100, kAny, true, {{"direction", 180}}}}},
        {"e05_thrown_left", obj::o_blt_e05, 300, 100, {kOwner, -1},
         {{"xd", -1}, {"image_xscale", -1}, {"direction", 180}, {"gravity_direction", 0}},
         {{36, 174, 100}, {72, 307.2, 100, kAny, true, {{"direction", 0}}}}},
        // The picture turns 20 degrees a step against its facing; the mask does not.
        {"e03_right", obj::o_blt_e03, 100, 100, {1, 3.5, 0, 1},
         {{"xd", 1}, {"image_xscale", 1}, {"ap", 1}, {"speed", 3.5}},
         {{10, 135, 100, kAny, true, {{"ang", -200}, {"image_angle", 0}}}}},
        {"e03_left_shooters_damage", obj::o_blt_e03, 300, 100, {-1, 3.5, 180, 2},
         {{"xd", -1}, {"image_xscale", -1}, {"ap", 2}},
         {{10, 265, 100, kAny, true, {{"ang", 200}, {"image_angle", 0}}}}},
        // Placed at (100, 100), start angle 0, clockwise: centre (68, 100).
        {"e11_clockwise", obj::o_blt_e11, 100, 100, {32, 0, -1},
         {{"ox", 68}, {"oy", 100}, {"ap", 2}, {"normal", 0}, {"image_speed", 0.5}},
         {{90, 68, 132}, {180, 36, 100}, {360, 100, 100}}},
        // Start angle 90: the centre lies 32 below; counter-clockwise.
        {"e11_from_the_top", obj::o_blt_e11, 100, 100, {32, 90, 1},
         {{"ox", 100}, {"oy", 132}},
         {{90, 68, 132}, {180, 100, 164}}},
        {"e21_placed_hazard", obj::o_blt_e21, 200, 100, {},
         {{"depth", 9}, {"ap", 2}, {"normal", 0}, {"image_speed", 0.5}},
         {{100, 200, 100}}},
        {"e24_placed_hazard", obj::o_blt_e24, 200, 100, {},
         {{"depth", 10}, {"ap", 2}, {"normal", 0}, {"image_speed", 0.4}},
         {{100, 200, 100}}, {{obj::o_solid, 1}}},
        {"e25_placed_hazard", obj::o_blt_e25, 200, 100, {},
         {{"depth", 3}, {"ap", 2}, {"normal", 0}, {"image_speed", 0.5}},
         {{100, 200, 100}}},
        {"e29_boss_blade", obj::o_blt_e29, 200, 100, {},
         {{"depth", 3}, {"ap", 3}, {"normal", 1}, {"image_speed", 0.6}},
         {{100, 200, 100}}},
        // Two frames at 0.7 a step: gone in the third step.
        {"e22_one_pass", obj::o_blt_e22, 200, 100, {},
         {{"ap", 2}, {"normal", 1}, {"image_speed", 0.7}},
         {{2, 200, 100}, {3, kAny, kAny, kAny, false}}},
        {"e31_sinks", obj::o_blt_e31, 200, 40, {},
         {{"ap", 2}, {"speed", 2}, {"direction", 270}, {"image_speed", 0.6}},
         {{10, 200, 60}}},
        {"e35_drops", obj::o_blt_e35, 200, 40, {},
         {{"ap", 2}, {"speed", 5}, {"direction", 270}, {"image_speed", 0.6}},
         {{10, 200, 90}}},
        // Four frames at 0.8 a step, then a runner each way from its spot.
        {"e36_splash", obj::o_blt_e36, 200, 100, {},
         {{"ap", 2}, {"image_speed", 0.8}, {"speed", 0}},
         {{4, 200, 100}, {5, kAny, kAny, kAny, false}}, {{obj::o_blt_e37, 2}}},
        {"e37_right", obj::o_blt_e37, 200, 100, {1, 0},
         {{"xd", 1}, {"direction", 0}, {"gravity_direction", 0}, {"gravity", 0.2}, {"speed", 1}, {"ap", 2}},
         {{10, Runner(200, 1, 10), 100}, {20, Runner(200, 1, 20), 100}}},
        {"e37_left", obj::o_blt_e37, 200, 100, {-1, 180},
         {{"xd", -1}, {"direction", 180}, {"gravity_direction", 180}},
         {{10, Runner(200, -1, 10), 100}}},
        // Thrown from yspd -5 under 0.3: 33.5 up after 10 steps at 2 a step.
        {"e32_thrown", obj::o_blt_e32, 100, 120, {1, 2},
         {{"xd", 1}, {"image_xscale", 1}, {"xspd", 2}, {"yspd", -5}, {"grav", 0.3}, {"ap", 2}, {"hw", 4}, {"hh", 7}},
         {{10, 120, 86.5}}},
        // Held on frame 2: 0, 1, 2 ... every 5 steps, hanging where made.
        {"e34_held", obj::o_blt_e34, 200, 100, {2, 90},
         {{"image_index", 2}, {"direction", 90}, {"speed", 0}, {"n", 0}, {"ap", 2}},
         {{4, 200, 100, 2}, {5, 200, 100, 0}, {10, 200, 100, 1}, {15, 200, 100, 2}, {20, 200, 100, 0}}},
        // Hidden and harmless 30 steps; frame 0 for 2, up to 6 a frame every
        // 2 steps, down to 0, gone 2 steps later: 26 steps seen.
        {"e40_delayed_pillar", obj::o_blt_e40, 200, 100, {1, 30},
         {{"xd", 1}, {"image_xscale", 1}, {"ap", 0}, {"visible", 0}, {"step", 0}},
         {{29, 200, 100, 0, true, {{"ap", 0}, {"visible", 0}}},
          {30, 200, 100, 0, true, {{"ap", 2}, {"visible", 1}}},
          {32, kAny, kAny, 1},
          {42, kAny, kAny, 6},
          {44, kAny, kAny, 5},
          {54, kAny, kAny, 0, true, {{"ap", 2}}},
          {55, kAny, kAny, 0},
          {56, kAny, kAny, kAny, false}}},
        {"e40_other_side", obj::o_blt_e40, 200, 100, {-1, 10},
         {{"xd", -1}, {"image_xscale", -1}},
         {{9, kAny, kAny, kAny, true, {{"visible", 0}}}, {10, kAny, kAny, 0, true, {{"visible", 1}}}, {36, kAny, kAny, kAny, false}}},
        // Harmless itself; thrown from yspd -3 under 0.2.
        {"e53_thrown", obj::o_blt_e53, 100, 100, {1, 2},
         {{"ap", 0}, {"xd", 0}, {"image_xscale", 1}, {"xspd", 2}, {"yspd", -3}, {"grav", 0.2}, {"air", 1}, {"count", 0}},
         {{10, 120, 81}}},
    };
    return cases;
}

class ThrownShots : public RegularEnemyTest {
protected:
    void SetUp() override {
        shottest::g_shotInits.clear();
        StartOn(ThrownShotsLinkage, 1);
    }
    // A shot made as a shooter makes it: create, then init with the arguments.
    int Fire(int object, double x, double y, std::vector<double> args) {
        const int id = Place(object, x, y);
        if (id < 0 || args.empty()) return id;
        for (double& a : args)
            if (a == kOwner) a = m_anchor;
        RunOn(id, [&] {
            switch (args.size()) {
            case 1: twl::me[game::init](args[0]); break;
            case 2: twl::me[game::init](args[0], args[1]); break;
            case 3: twl::me[game::init](args[0], args[1], args[2]); break;
            default: twl::me[game::init](args[0], args[1], args[2], args[3]); break;
            }
        });
        return id;
    }
    void SetView(double x, double y) {
        RunOn(m_anchor, [&] { twl::Call(twl_Script_cam_set_pos, x, y); });
    }
    void CleanStage() {
        RunOn(m_anchor, [] { twl::Call(twl_Script_clean_stage); });
    }
};

class ThrownShotTable : public ThrownShots, public ::testing::WithParamInterface<ShotCase> {};

TEST_P(ThrownShotTable, CourseFrameAndLife) {
    const ShotCase& c = GetParam();
    // What Place makes between frames is counted in the frame last run.
    const int64_t since = game.Frame() - 1;
    const int s = Fire(c.object, c.x, c.y, c.init);
    ASSERT_GE(s, 0);
    for (const auto& [name, value] : c.made) EXPECT_NEAR(Num(s, name), value, 1e-4) << name;
    int at = 0;
    for (const Check& k : c.checks) {
        SCOPED_TRACE(k.step);
        Play(k.step - at);
        at = k.step;
        ASSERT_EQ(Alive(s), k.alive);
        if (!k.alive) continue;
        if (!std::isnan(k.x)) {
            EXPECT_NEAR(Num(s, "x"), k.x, 1e-2);
        }
        if (!std::isnan(k.y)) {
            EXPECT_NEAR(Num(s, "y"), k.y, 1e-2);
        }
        if (!std::isnan(k.frame)) {
            EXPECT_EQ(Num(s, "image_index"), k.frame);
        }
        for (const auto& [name, value] : k.vars) EXPECT_NEAR(Num(s, name), value, 1e-3) << name;
    }
    for (const auto& [object, count] : c.created) EXPECT_EQ(CreatedOf(object, since).size(), count) << object;
}

INSTANTIATE_TEST_SUITE_P(Shots, ThrownShotTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the boomerang ---------------------------------------------------------

constexpr double kFloorTop = 192;
constexpr double kFeet = kFloorTop - 1;

// The thrower throws it in view 40 steps into its cycle, from 11 ahead and 14
// up, and catches it on its way back: never before it turns.
TEST_F(ThrownShots, BoomerangComesBackToItsThrower) {
    Floor(0, kFloorTop, 50);
    Player(260, kFeet);
    const int e = Placed(obj::o_enemy12, 100, kFeet);
    const int64_t since = game.Frame();
    Play(40);
    const std::vector<InstanceRecord> thrown = CreatedOf(obj::o_blt_e05, since);
    ASSERT_EQ(thrown.size(), 1u);
    const int b = thrown[0].id;
    EXPECT_EQ(Num(b, "owner"), e);
    EXPECT_EQ(thrown[0].x, 111);
    int steps = 0;
    while (Alive(b) && steps < 200) {
        EXPECT_FALSE(steps < 30 && Num(b, "direction") != 0) << steps;
        Play(1);
        ++steps;
    }
    EXPECT_FALSE(Alive(b));
    EXPECT_GT(steps, 36);
    EXPECT_LT(steps, 80);
    EXPECT_TRUE(Alive(e));
}

// It hurts going out and coming back (knocking the player the way it was
// thrown), and is never used up.
TEST_F(ThrownShots, BoomerangHurtsOutAndBack) {
    const int p = Player(200, 110);
    const int b = Fire(obj::o_blt_e05, 100, 100, {kOwner, 1});
    bool out = false, back = false;
    for (int k = 0; k < 72; ++k) {
        g_playerHurt.clear();
        Set(p, "image_xscale", 1);
        Play(1);
        if (g_playerHurt.empty()) continue;
        EXPECT_EQ(g_playerHurt[0].args[0], 1);
        (Num(b, "direction") == 0 ? out : back) = true;
        EXPECT_EQ(Num(p, "image_xscale"), -1);
    }
    EXPECT_TRUE(out);
    EXPECT_TRUE(back);
    EXPECT_TRUE(Alive(b));
}

struct KnockCase {
    const char* name;
    int by;  // 0 a player's shot, 1 a player's sword, 2 its thrower gone
    size_t shotHits;
    size_t sounds51;
};

class BoomerangKnockedDown : public ThrownShots, public ::testing::WithParamInterface<KnockCase> {};

// Knocked down it drops straight from where it was, still harmful, and is
// gone once its top has passed the view's bottom edge.
TEST_P(BoomerangKnockedDown, DropsAndGoesBelowTheView) {
    const KnockCase& c = GetParam();
    const int owner = Place(obj::o_wall, -200, -200);
    const int b = Place(obj::o_blt_e05, 100, 100);
    RunOn(b, [&] { twl::me[game::init](owner, 1); });
    Play(5);
    const double x0 = Num(b, "x");
    const int64_t since = game.Frame();
    g_shotHits.clear();
    if (c.by == 0) PlayerShot(x0, 100, 1);
    if (c.by == 1) PlayerHitbox(x0, 100, m_anchor, 1);
    if (c.by == 2) RunOn(owner, [] { game::instance_destroy(); });
    Play(1);
    EXPECT_EQ(Num(b, "image_speed"), 0);
    EXPECT_EQ(Num(b, "gravity_direction"), 270);
    EXPECT_EQ(Num(b, "ap"), 1);
    EXPECT_EQ(g_shotHits.size(), c.shotHits);
    for (const Call& h : g_shotHits) EXPECT_EQ(h.args, std::vector<double>{0});
    EXPECT_EQ(SoundFrames(51, since).size(), c.sounds51);
    // From now on it only falls.
    const double x1 = Num(b, "x");
    EXPECT_LE(std::abs(x1 - x0), 7.2);
    Play(1);
    EXPECT_NEAR(Num(b, "x"), x1, 1e-4);
    EXPECT_GT(Num(b, "speed"), 0);
    EXPECT_LE(Num(b, "speed"), 0.4 + 1e-4);
    // Its Step removes it once its top edge has reached the view's bottom.
    int steps = 0;
    while (Num(b, "bbox_top") < 240 && steps < 100) {
        Play(1);
        ++steps;
    }
    ASSERT_TRUE(Alive(b));
    Play(1);
    EXPECT_FALSE(Alive(b));
}

INSTANTIATE_TEST_SUITE_P(Ways, BoomerangKnockedDown,
                         ::testing::Values(KnockCase{"player_shot", 0, 1, 0}, KnockCase{"sword", 1, 0, 1},
                                           KnockCase{"thrower_gone", 2, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A shot touching a falling blade changes nothing but is still told of the
// hit; the blade still hurts.
TEST_F(ThrownShots, FallingBoomerangIgnoresShotsAndStillHurts) {
    const int b = Fire(obj::o_blt_e05, 100, 100, {kOwner, 1});
    Play(3);
    Set(b, "image_speed", 0);
    Set(b, "speed", 0);
    Set(b, "gravity_direction", 270);
    Play(1);
    g_shotHits.clear();
    const double x0 = Num(b, "x");
    PlayerShot(x0, Num(b, "y"), 1);
    Player(x0, Num(b, "y") + 12);
    g_playerHurt.clear();
    Play(1);
    ASSERT_EQ(g_shotHits.size(), 1u);
    EXPECT_EQ(g_shotHits[0].args, std::vector<double>{0});
    EXPECT_EQ(Num(b, "gravity_direction"), 270);
    EXPECT_NEAR(Num(b, "speed"), 0.4, 1e-4);
    EXPECT_FALSE(g_playerHurt.empty());
}

// A blade whose thrower has stepped away is not caught: past its start it
// keeps speeding up along its way back.
TEST_F(ThrownShots, BoomerangPastItsStartKeepsGoing) {
    const int b = Fire(obj::o_blt_e05, 300, 100, {kOwner, 1});
    Play(90);
    ASSERT_TRUE(Alive(b));
    EXPECT_EQ(Num(b, "direction"), 180);
    EXPECT_NEAR(Num(b, "speed"), 0.2 * 90 - 7.2, 1e-3);
}

// ---- the spinning blade and the orbiting fireball ------------------------

// Drawn at its own angle and facing, frame 0; its mask stays upright.
TEST_F(ThrownShots, SpinningBladeDrawsTurnedWithAnUprightMask) {
    const int s = Fire(obj::o_blt_e03, 200, 100, {-1, 0, 180, 1});
    Play(3);
    const int64_t frame = game.Frame();
    bool drawn = false;
    for (const DrawRecord& d : game.DrawsInFrame(frame)) {
        if (d.sprite != 80) continue;
        drawn = true;
        EXPECT_EQ(d.subimage, 0);
        EXPECT_FLOAT_EQ(d.xscale, -1);
        EXPECT_FLOAT_EQ(d.yscale, 1);
        EXPECT_FLOAT_EQ(std::fmod(d.angle + 360, 360), 60);
    }
    EXPECT_TRUE(drawn);
    EXPECT_EQ(Num(s, "bbox_bottom") - Num(s, "bbox_top"), 11);
    EXPECT_EQ(Num(s, "bbox_right") - Num(s, "bbox_left"), 11);
}

// Which hazards stay after the view has moved on and after the stage
// clean-up.
TEST_F(ThrownShots, WhatScrollingAndTheCleanUpRemove) {
    struct Row {
        int object;
        std::vector<double> init;
        bool afterScroll, afterClean;
    };
    const Row rows[] = {{obj::o_blt_e11, {32, 0, -1}, true, true}, {obj::o_blt_e21, {}, true, true},
                        {obj::o_blt_e24, {}, true, true},          {obj::o_blt_e25, {}, true, true},
                        {obj::o_blt_e29, {}, true, false}};
    std::vector<int> ids;
    for (const Row& r : rows) ids.push_back(Fire(r.object, 100, 100, r.init));
    SetView(800, 0);
    Play(5);
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(Alive(ids[i]), rows[i].afterScroll) << rows[i].object;
    CleanStage();
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(Alive(ids[i]), rows[i].afterClean) << rows[i].object;
    // The fireball keeps circling off screen.
    const double x = Num(ids[0], "x");
    Play(10);
    EXPECT_NE(Num(ids[0], "x"), x);
}

// The standing block: o_solid four times wide and twice high where the
// hazard stands, left there; a grenade thrown at it comes back.
TEST_F(ThrownShots, StandingHazardRaisesASolidBlock) {
    const int64_t since = game.Frame() - 1;
    const int h = Place(obj::o_blt_e24, 200, 160);
    const std::vector<InstanceRecord> made = CreatedOf(obj::o_solid, since);
    ASSERT_EQ(made.size(), 1u);
    const int block = made[0].id;
    EXPECT_EQ(Num(block, "x"), 200);
    EXPECT_EQ(Num(block, "y"), 160);
    EXPECT_EQ(Num(block, "bbox_right") - Num(block, "bbox_left"), 63);
    EXPECT_EQ(Num(block, "bbox_bottom") - Num(block, "bbox_top"), 31);
    const int g = Fire(obj::o_blt_e32, 170, 190, {1, 2});
    Set(g, "yspd", 0);
    Set(g, "grav", 0);
    int steps = 0;
    while (Num(g, "xspd") > 0 && steps < 30) {
        Play(1);
        ++steps;
    }
    EXPECT_EQ(Num(g, "xspd"), -2);
    EXPECT_LE(Num(g, "x") + 4, 200);
    EXPECT_TRUE(Alive(h));
}

// ---- the bombs, the splash and the runners ---------------------------------

// On a wall: sound 5 and five blasts 24 apart at its height, centred on it;
// the bomb is gone in that step. A player does not set it off.
TEST_F(ThrownShots, SinkingBombBurstsIntoFiveBlastsOnAWall) {
    Wall(160, 120, 80, 16);
    Player(200, 100);
    const int b = Place(obj::o_blt_e31, 200, 40);
    const int64_t since = game.Frame();
    int steps = 0;
    while (Alive(b) && steps < 60) {
        Play(1);
        ++steps;
    }
    ASSERT_FALSE(Alive(b));
    const std::vector<InstanceRecord> blasts = CreatedOf(obj::o_blt_e22, since);
    ASSERT_EQ(blasts.size(), 5u);
    const double xs[5] = {200, 176, 224, 152, 248};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(blasts[i].x, xs[i]);
        EXPECT_EQ(blasts[i].y, blasts[0].y);
    }
    // Its mask (12 high, origin 6) first meets the wall's top row 120.
    EXPECT_EQ(blasts[0].y, 116);
    EXPECT_EQ(SoundFrames(5, since), std::vector<int64_t>{steps});
    EXPECT_FALSE(g_playerHurt.empty());
}

TEST_F(ThrownShots, SinkingBombPastEveryWallLeavesUnexploded) {
    Wall(0, 120, 80, 16);
    const int b = Place(obj::o_blt_e31, 200, 40);
    const int64_t since = game.Frame();
    int steps = 0;
    while (Alive(b) && steps < 200) {
        Play(1);
        ++steps;
    }
    EXPECT_FALSE(Alive(b));
    EXPECT_TRUE(CreatedOf(obj::o_blt_e22, since).empty());
    EXPECT_TRUE(SoundFrames(5, since).empty());
    // Removed by leaving the view: 200 px down at 2 a step, plus its half height.
    EXPECT_GE(steps, 103);
    EXPECT_LE(steps, 104);
}

// The drop on a solid: a splash where it was (sound 13), then after one
// pass two runners each way from the splash's spot.
TEST_F(ThrownShots, DropBecomesASplashThenTwoRunners) {
    Wall(160, 120, 80, 16);
    const int d = Place(obj::o_blt_e35, 200, 40);
    const int64_t since = game.Frame();
    int steps = 0;
    while (Alive(d) && steps < 60) {
        Play(1);
        ++steps;
    }
    ASSERT_FALSE(Alive(d));
    const std::vector<InstanceRecord> splash = CreatedOf(obj::o_blt_e36, since);
    ASSERT_EQ(splash.size(), 1u);
    EXPECT_EQ(splash[0].x, 200);
    // It stops on the first step its mask (12 high, origin 6) meets the solid.
    EXPECT_EQ(splash[0].y, 115);
    EXPECT_EQ(SoundFrames(13, since), std::vector<int64_t>{steps});
    const int64_t splashed = game.Frame();
    Play(5);
    EXPECT_FALSE(Alive(splash[0].id));
    const std::vector<InstanceRecord> runners = CreatedOf(obj::o_blt_e37, splashed);
    ASSERT_EQ(runners.size(), 2u);
    EXPECT_EQ(Num(runners[0].id, "xd"), 1);
    EXPECT_EQ(Num(runners[1].id, "xd"), -1);
    Play(10);
    // The splash's animation ends before the motion: they move in the step
    // that made them.
    const int k = static_cast<int>(game.Frame() - runners[0].frame) + 1;
    EXPECT_NEAR(Num(runners[0].id, "x"), Runner(200, 1, k), 1e-2);
    EXPECT_NEAR(Num(runners[1].id, "x"), Runner(200, -1, k), 1e-2);
    EXPECT_EQ(Num(runners[0].id, "y"), Num(runners[1].id, "y"));
}

// ---- the fused grenade --------------------------------------------------

// A wall sends it back at the same speed; a landing at 5 throws it up at 3.
TEST_F(ThrownShots, FusedGrenadeBouncesOffWallsAndGround) {
    Wall(240, 100, 16, 100);
    const int g = Fire(obj::o_blt_e32, 236, 150, {1, 2});
    Set(g, "grav", 0);
    Set(g, "yspd", 0);
    Play(1);
    EXPECT_EQ(Num(g, "xspd"), -2);
    Play(1);
    EXPECT_EQ(Num(g, "xspd"), -2);

    Floor(0, kFloorTop, 50);
    const int h = Fire(obj::o_blt_e32, 100, kFloorTop - 4, {1, 0});
    Set(h, "yspd", 4.7);  // 5 after this step's gravity
    Play(1);
    EXPECT_EQ(Num(h, "y"), kFeet);
    EXPECT_NEAR(Num(h, "yspd"), -3, 1e-4);
}

// It goes off after 70 steps (sound 5, a blast where it is) or at once on a
// player; out of view it goes without either.
TEST_F(ThrownShots, FusedGrenadeGoesOff) {
    Floor(0, kFloorTop, 50);
    const int g = Fire(obj::o_blt_e32, 100, kFeet, {1, 0});
    Set(g, "yspd", 0);
    int64_t since = game.Frame();
    Play(69);
    EXPECT_TRUE(Alive(g));
    Play(1);
    EXPECT_FALSE(Alive(g));
    std::vector<InstanceRecord> blasts = CreatedOf(obj::o_blt_e22, since);
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_EQ(blasts[0].x, 100);
    EXPECT_EQ(SoundFrames(5, since), std::vector<int64_t>{70});

    const int hit = Fire(obj::o_blt_e32, 200, kFeet, {1, 0});
    Set(hit, "yspd", 0);
    Player(200, kFeet);
    since = game.Frame();
    g_playerHurt.clear();
    Play(1);
    ASSERT_EQ(g_playerHurt.size(), 1u);
    EXPECT_EQ(g_playerHurt[0].args[0], 2);
    EXPECT_FALSE(Alive(hit));
    EXPECT_EQ(CreatedOf(obj::o_blt_e22, since).size(), 1u);
    EXPECT_EQ(SoundFrames(5, since).size(), 1u);

    const int away = Fire(obj::o_blt_e32, 600, kFeet, {1, 0});
    Set(away, "normal", 0);  // kept outside the view until its fuse ends
    since = game.Frame();
    Play(70);
    EXPECT_FALSE(Alive(away));
    EXPECT_TRUE(CreatedOf(obj::o_blt_e22, since).empty());
    EXPECT_TRUE(SoundFrames(5, since).empty());
}

// ---- the ring shot --------------------------------------------------------

// Fired: frame 3, then 4, 5, 3 ... every 5 steps, 4 px a step along the
// course its init gave it.
TEST_F(ThrownShots, RingShotFlies) {
    const int r = Fire(obj::o_blt_e34, 200, 100, {1, 90});
    Play(7);
    EXPECT_EQ(Num(r, "image_index"), 2);
    RunOn(r, [] { twl::me[game::fire](); });
    EXPECT_EQ(Num(r, "image_index"), 3);
    EXPECT_EQ(Num(r, "n"), 1);
    Play(3);  // the alarm of step 10
    EXPECT_EQ(Num(r, "image_index"), 4);
    EXPECT_NEAR(Num(r, "y"), 88, 1e-3);
    Play(5);
    EXPECT_EQ(Num(r, "image_index"), 5);
    Play(5);
    EXPECT_EQ(Num(r, "image_index"), 3);
    EXPECT_NEAR(Num(r, "x"), 200, 1e-3);
    EXPECT_NEAR(Num(r, "y"), 48, 1e-3);
    // Held it hurts all the same.
    const int held = Fire(obj::o_blt_e34, 300, 100, {0, 0});
    Player(300, 110);
    g_playerHurt.clear();
    Play(1);
    ASSERT_FALSE(g_playerHurt.empty());
    EXPECT_EQ(g_playerHurt[0].args[0], 2);
    EXPECT_TRUE(Alive(held));
}

// The hidden pillar hurts nobody; shown, it hurts with 2.
TEST_F(ThrownShots, DelayedPillarHurtsOnlyWhenShown) {
    const int p = Fire(obj::o_blt_e40, 200, 100, {-1, 30});
    Player(200, 110);
    g_playerHurt.clear();
    Play(29);
    EXPECT_TRUE(g_playerHurt.empty());
    Play(1);
    ASSERT_EQ(g_playerHurt.size(), 1u);
    EXPECT_EQ(g_playerHurt[0].args[0], 2);
    EXPECT_TRUE(Alive(p));
}

// ---- the bouncing grenade -------------------------------------------------

// Each landing bounces it at half the speed it landed with (6 gives 3) until
// a bounce would not outlast a step of gravity; then it slides on at its
// thrown speed, falling again off a ledge.
TEST_F(ThrownShots, BouncingGrenadeBouncesToRestAndSlidesOn) {
    Floor(0, kFloorTop, 30);  // to x 240
    const int g = Fire(obj::o_blt_e53, 100, kFloorTop - 4, {1, 1});
    Set(g, "yspd", 5.8);  // 6 after this step's gravity
    Play(1);
    EXPECT_EQ(Num(g, "y"), kFeet);
    EXPECT_NEAR(Num(g, "yspd"), -3, 1e-4);
    EXPECT_EQ(Num(g, "air"), 1);
    std::vector<double> bounces;
    int steps = 0;
    while (Num(g, "air") == 1 && steps < 200) {
        const double before = Num(g, "yspd");
        Play(1);
        ++steps;
        if (before > 0 && Num(g, "yspd") <= 0) bounces.push_back(Num(g, "yspd"));
    }
    ASSERT_EQ(Num(g, "air"), 0);
    ASSERT_GE(bounces.size(), 2u);
    EXPECT_EQ(bounces.back(), 0);
    for (size_t i = 0; i + 1 < bounces.size(); ++i) EXPECT_GT(-bounces[i] - 0.2, 0.00001) << i;
    EXPECT_EQ(Num(g, "y"), kFeet);
    const double x = Num(g, "x");
    Play(5);
    EXPECT_NEAR(Num(g, "x"), x + 5, 1e-3);
    EXPECT_EQ(Num(g, "y"), kFeet);
    // Off the floor's end it falls again from yspd 0.
    Set(g, "x", 250);
    Play(1);
    EXPECT_EQ(Num(g, "air"), 1);
    EXPECT_EQ(Num(g, "yspd"), 0);
    Play(1);
    EXPECT_NEAR(Num(g, "yspd"), 0.2, 1e-4);
}

// A solid above stops a rise at once, without a bounce.
TEST_F(ThrownShots, BouncingGrenadeStoppedRisingFallsBack) {
    Wall(80, 60, 40, 16);
    const int g = Fire(obj::o_blt_e53, 100, 84, {1, 0});
    Play(1);
    EXPECT_EQ(Num(g, "yspd"), 0);
    EXPECT_EQ(Num(g, "y"), 75 + 7);  // its head just below the wall's bottom row
    Play(1);
    EXPECT_NEAR(Num(g, "yspd"), 0.2, 1e-4);
}

// The fuse ends at step 80 (hidden); six waves at 81, 86 ... 106, inner 5 and
// outer 8 in turn around where it lay, each blast given its xd; 39 in all,
// and it is gone with the sixth. A player walking through it is not hurt.
TEST_F(ThrownShots, BouncingGrenadeGoesOffInSixWaves) {
    Floor(0, kFloorTop, 50);
    const int g = Fire(obj::o_blt_e53, 100, kFeet, {1, 0});
    Set(g, "yspd", 0);
    Set(g, "air", 0);
    Set(g, "xd", -1);
    Player(100, kFeet);
    g_playerHurt.clear();
    const int64_t since = game.Frame();
    Play(79);
    EXPECT_TRUE(g_playerHurt.empty());
    EXPECT_EQ(Num(g, "visible"), 1);
    Play(1);
    EXPECT_EQ(Num(g, "visible"), 0);
    EXPECT_TRUE(shottest::ShotInitsOf(obj::o_blt_e54, since).empty());
    Play(26);
    EXPECT_FALSE(Alive(g));
    const std::vector<shottest::ShotInit> blasts = shottest::ShotInitsOf(obj::o_blt_e54, since);
    ASSERT_EQ(blasts.size(), 39u);
    const double inner[5][2] = {{0, 0}, {-12, -12}, {-12, 12}, {12, -12}, {12, 12}};
    const double outer[8][2] = {{0, -24}, {0, 24}, {-24, 0}, {24, 0}, {-24, -24}, {-24, 24}, {24, -24}, {24, 24}};
    size_t i = 0;
    for (int wave = 0; wave < 6; ++wave) {
        const bool in = wave % 2 == 0;
        for (int k = 0; k < (in ? 5 : 8); ++k, ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(blasts[i].frame - since, 81 + 5 * wave);
            EXPECT_EQ(blasts[i].x, 100 + (in ? inner[k][0] : outer[k][0]));
            EXPECT_EQ(blasts[i].y, kFeet + (in ? inner[k][1] : outer[k][1]));
            EXPECT_EQ(blasts[i].args, std::vector<double>{-1});
        }
    }
}

// Out of the view it is removed as any shot: no more waves.
TEST_F(ThrownShots, BouncingGrenadeOutOfViewStopsItsWaves) {
    Floor(0, kFloorTop, 50);
    const int g = Fire(obj::o_blt_e53, 100, kFeet, {1, 0});
    Set(g, "yspd", 0);
    Set(g, "air", 0);
    const int64_t since = game.Frame();
    Play(86);
    EXPECT_EQ(shottest::ShotInitsOf(obj::o_blt_e54, since).size(), 13u);
    SetView(400, 0);
    Play(30);
    EXPECT_FALSE(Alive(g));
    EXPECT_EQ(shottest::ShotInitsOf(obj::o_blt_e54, since).size(), 13u);
}

}  // namespace
}  // namespace ThrownShots_test
}  // namespace enemytest
