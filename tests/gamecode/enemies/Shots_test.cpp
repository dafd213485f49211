// The enemy shot parent and the shots fired by enemies and emitters: their
// set-up, their flight step by step, their removal, and the player's side of
// a hit. Positions are computed from each shot's constants: the runtime moves
// a shot by speed along direction (gravity added first) after the alarms and
// the Step events of a frame.
#include <algorithm>
#include <cmath>

#include "gamecode/enemies/EnemyFixture.h"

namespace enemytest {
namespace Shots_test {
namespace {

namespace obj = zandorin::object;

constexpr double kRad = M_PI / 180;

class Shots : public EnemyTest {
protected:
    // A shot made as a shooter makes it: create, then init with the arguments.
    template <class... A>
    int Fire(int object, double x, double y, const A&... args) {
        const int id = Place(object, x, y);
        if (id >= 0 && sizeof...(args) > 0) RunOn(id, [&] { twl::me[game::init](args...); });
        return id;
    }
};

TEST_F(Shots, BaseCreateValues) {
    const int s = Place(obj::o_bullet_e, 100, 100);
    struct Row {
        const char* name;
        double value;
    };
    for (const Row& r : {Row{"depth", 3}, Row{"normal", 1}, Row{"ap", 1}, Row{"xd", 0}, Row{"image_speed", 0}})
        EXPECT_EQ(Num(s, r.name), r.value) << r.name;
    EXPECT_EQ(Num(Place(obj::o_hitbox_e, 100, 100), "depth"), 9);
}

// Outside view 0 a normal shot goes; one with normal 0, or with an empty
// outside-view event of its own, stays.
TEST_F(Shots, LeavingTheView) {
    struct Row {
        int object;
        double normal;
        bool stays;
    };
    for (const Row& r : {Row{obj::o_blt_e02, 1, false}, Row{obj::o_blt_e02, 0, true}, Row{obj::o_blt_e09, 1, true},
                         Row{obj::o_blt_e07, 1, true}}) {
        const int s = Place(r.object, 460, 100);  // wholly right of the 400-pixel view
        Set(s, "normal", r.normal);
        Set(s, "speed", 0);
        Set(s, "image_speed", 0);
        Set(s, "ty", 100);
        Set(s, "step", 1);
        Play(1);
        EXPECT_EQ(Alive(s), r.stays) << r.object << " normal " << r.normal;
    }
    // In view nothing happens.
    const int in = Place(obj::o_blt_e02, 200, 100);
    Play(1);
    EXPECT_TRUE(Alive(in));
}

// The wall hook runs each step of overlap; the base one lets the shot pass.
TEST_F(Shots, WallContactCallsHitWall) {
    Place(obj::o_wall, 96, 96);
    const int s = Place(obj::o_bullet_e, 100, 100);
    Set(s, "mask_index", 166);
    const int passing = Place(obj::o_blt_e02, 104, 104);
    Set(passing, "speed", 0);
    Record(s, game::hit_wall);
    Play(3);
    EXPECT_EQ(g_recorded.size(), 3u);
    EXPECT_TRUE(Alive(passing));
}

// o_blt_e10 made inside a wall bursts on the first step, before its muzzle
// delay ends, leaving the impact effect where it was.
TEST_F(Shots, BreakingShotBurstsOnWall) {
    Place(obj::o_wall, 96, 96);
    const int s = Place(obj::o_blt_e10, 104, 104);
    const int64_t since = game.Frame();
    Play(1);
    EXPECT_FALSE(Alive(s));
    const auto fx = CreatedOf(obj::o_eft03, since);
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0].x, 104);
    EXPECT_EQ(fx[0].y, 104);
}

TEST_F(Shots, CleanStageClearsNormalShotsAndMetEnemies) {
    const int normal = Place(obj::o_blt_e08, 200, 100);
    const int special = Place(obj::o_blt_e02, 200, 100);
    Set(special, "normal", 0);
    const int met = Enemy(200, 50);
    Set(met, "met", 1);
    const int waiting = Enemy(300, 50);
    RunOn(met, [] { twl::Call(twl_Script_clean_stage); });
    EXPECT_FALSE(Alive(normal));
    EXPECT_TRUE(Alive(special));
    EXPECT_FALSE(Alive(met));
    EXPECT_TRUE(Alive(waiting));
}

// The player's side: ap 0 neither hurts, turns nor calls hit_enemy; xd 0
// hurts and keeps the facing; otherwise the player turns toward -xd; an
// immune player is untouched.
TEST_F(Shots, PlayerSideContract) {
    struct Row {
        const char* name;
        double ap, xd, miss, missTime;
        bool hurt;
        double facing;  // after, from 1
    };
    for (const Row& r : {Row{"harmless", 0, 1, 0, 0, false, 1}, Row{"no_direction", 2, 0, 0, 0, true, 1},
                         Row{"from_left", 2, 1, 0, 0, true, -1}, Row{"from_right", 1, -1, 0, 0, true, 1},
                         Row{"immune", 2, -1, 1, 0, false, 1}, Row{"immune_time", 2, -1, 0, 5000, false, 1}}) {
        g_playerHurt.clear();
        g_recorded.clear();
        const int p = Player(200, 150, 1);
        Set(p, "miss", r.miss);
        Set(p, "miss_time", r.missTime);
        const int s = Place(obj::o_bullet_e, 200, 140);
        Set(s, "mask_index", 166);
        Set(s, "ap", r.ap);
        Set(s, "xd", r.xd);
        Record(s, game::hit_enemy);
        Play(1, 100);
        ASSERT_EQ(g_playerHurt.size(), r.hurt ? 1u : 0u) << r.name;
        EXPECT_EQ(g_recorded.size(), r.hurt ? 1u : 0u) << r.name;
        if (r.hurt) {
            EXPECT_EQ(g_playerHurt[0].args, (std::vector<double>{r.ap, 0})) << r.name;
            EXPECT_EQ(g_playerHurt[0].facing, r.facing) << r.name;
        }
        EXPECT_EQ(Num(p, "image_xscale"), r.facing) << r.name;
        EXPECT_TRUE(Alive(s)) << r.name;  // the base shot flies on
        RunOn(p, [] { game::instance_destroy(); });
        RunOn(s, [] { game::instance_destroy(); });
    }
}

// The enemy hitbox: the player faces the owner (owner level with it: left)
// and takes the hitbox's damage, ap 0 included.
TEST_F(Shots, PlayerSideOfTheEnemyHitbox) {
    struct Row {
        double ownerDx, ap, facing;
    };
    for (const Row& r : {Row{20, 1, 1}, Row{-20, 2, -1}, Row{0, 0, -1}}) {
        g_playerHurt.clear();
        // The owner's body is harmless (ap 0), so only the hitbox hurts.
        const int owner = Enemy(200 + r.ownerDx, 141);
        Set(owner, "ap", 0);
        const int p = Player(200, 150, r.facing == 1 ? -1 : 1);
        int box = -1;
        RunOn(owner, [&] {
            twl::Call(twl_Script_act_hitbox, -r.ownerDx, 0, 166, r.ap, 4);
            box = static_cast<int>(twl::Value(twl::me[game::hitbox]).AsReal());
        });
        EXPECT_EQ(Num(box, "x"), 200);
        Play(1, 100);
        ASSERT_EQ(g_playerHurt.size(), 1u) << r.ownerDx;
        EXPECT_EQ(g_playerHurt[0].args, (std::vector<double>{r.ap, 0}));
        EXPECT_EQ(g_playerHurt[0].facing, r.facing) << r.ownerDx;
        RunOn(owner, [] { game::instance_destroy(); });
        RunOn(p, [] { game::instance_destroy(); });
        EXPECT_FALSE(Alive(box));
    }
}

// Straight shots: (x, y, image_index) after step k, from the init values. The
// muzzle-delay shots stand at frame 0 for step 1 and fly from step 2 (their
// alarm of 2 rings there, before the motion).
struct Straight {
    const char* name;
    int object;
    std::vector<double> init;
    double speed, direction, grav;  // flight once moving
    int firstMovingStep;
    double ap, xd;
};

class StraightShot : public Shots, public ::testing::WithParamInterface<Straight> {};

TEST_P(StraightShot, PathAndFrame) {
    const Straight& c = GetParam();
    const double x0 = 200, y0 = 120;
    int s = -1;
    switch (c.init.size()) {
        case 0: s = Place(c.object, x0, y0); break;
        case 2: s = Fire(c.object, x0, y0, c.init[0], c.init[1]); break;
        case 3: s = Fire(c.object, x0, y0, c.init[0], c.init[1], c.init[2]); break;
    }
    ASSERT_GE(s, 0);
    EXPECT_EQ(Num(s, "ap"), c.ap);
    EXPECT_EQ(Num(s, "xd"), c.xd);
    double hs = 0, vs = 0, ex = x0, ey = y0;
    Play(6, 0, [&](int k) {
        if (k == c.firstMovingStep) {
            hs = c.speed * std::cos(c.direction * kRad);
            vs = -c.speed * std::sin(c.direction * kRad);
        }
        if (k >= c.firstMovingStep) {
            vs += c.grav;
            ex += hs;
            ey += vs;
        }
        EXPECT_NEAR(Num(s, "x"), ex, 1e-3) << "step " << k;
        EXPECT_NEAR(Num(s, "y"), ey, 1e-3) << "step " << k;
        if (c.firstMovingStep > 1) {
            EXPECT_EQ(Num(s, "image_index"), k < c.firstMovingStep ? 0 : 1) << "step " << k;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StraightShot,
    ::testing::Values(Straight{"e01_right", obj::o_blt_e01, {1, 0, 4}, 4, 0, 0, 2, 1, 1},
                      Straight{"e01_diagonal", obj::o_blt_e01, {-1, 225, 3}, 3, 225, 0, 2, 1, -1},
                      Straight{"e01b_up", obj::o_blt_e01b, {1, 86, 5.5}, 5.5, 86, 0.2, 2, 1, 1},
                      Straight{"e02_left", obj::o_blt_e02, {-1, 180}, 5, 180, 0, 1, 2, -1},
                      Straight{"e02_down", obj::o_blt_e02, {1, 300}, 5, 300, 0, 1, 2, 1},
                      Straight{"e08", obj::o_blt_e08, {}, 8, 180, 0, 1, 2, -1},
                      Straight{"e10", obj::o_blt_e10, {}, 3, 180, 0, 2, 2, -1},
                      Straight{"e12", obj::o_blt_e12, {1, 8, 24}, 6, 24, 0, 1, 2, 1}),
    [](const ::testing::TestParamInfo<Straight>& i) { return std::string(i.param.name); });

// o_blt_e01b straight up at 5.5 under gravity 0.2 rises while its vertical
// speed, -5.5 + 0.2 m after m steps of flight, is below 0: 27 steps.
TEST_F(Shots, MuzzleShotLaunchedUpTurnsAfterTwentySevenSteps) {
    const int s = Fire(obj::o_blt_e01b, 200, 200, 1, 90, 5.5);
    std::vector<double> ys;
    Play(40, 0, [&](int) { ys.push_back(Num(s, "y")); });
    const auto top = std::min_element(ys.begin(), ys.end()) - ys.begin();
    EXPECT_EQ(top + 1, 1 + 27);  // step 1 at the muzzle, then 27 rising steps
}

// o_blt_e08 is not removed for leaving the view, only once its x is below 0.
TEST_F(Shots, LeftwardShotGoesBelowXZero) {
    const int s = Place(obj::o_blt_e08, 12, 100);  // 4 after step 1, -4 after step 2
    Play(2);
    EXPECT_TRUE(Alive(s));
    Play(1);
    EXPECT_FALSE(Alive(s));
    const int early = Place(obj::o_blt_e08, -1, 100);
    Play(1);
    EXPECT_FALSE(Alive(early));
}

// o_blt_e12 with 8 links: 8 draws 11 pixels apart along its direction, the
// last 77 pixels from the first; its knock direction is init's first argument.
TEST_F(Shots, ChainShotDrawsItsLinks) {
    struct Row {
        double dir, count, direction;
    };
    for (const Row& r : {Row{1, 8, 0}, Row{-1, 8, 24}, Row{1, 3, 180}}) {
        const int s = Fire(obj::o_blt_e12, 100, 120, r.dir, r.count, r.direction);
        EXPECT_EQ(Num(s, "xd"), r.dir);
        EXPECT_EQ(Num(s, "image_xscale"), r.count);
        EXPECT_EQ(Num(s, "image_angle"), r.direction);
        Play(1);
        const double x = Num(s, "x"), y = Num(s, "y");
        std::vector<DrawRecord> links;
        for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
            if (d.sprite == 158) links.push_back(d);
        ASSERT_EQ(links.size(), static_cast<size_t>(r.count)) << r.direction;
        for (size_t i = 0; i < links.size(); ++i) {
            EXPECT_NEAR(links[i].x, x + i * 11 * std::cos(r.direction * kRad), 1e-3);
            EXPECT_NEAR(links[i].y, y - i * 11 * std::sin(r.direction * kRad), 1e-3);
            EXPECT_EQ(links[i].xscale, 1);
            EXPECT_NEAR(links[i].angle, r.direction, 1e-4);
        }
        const double span = std::hypot(links.back().x - links.front().x, links.back().y - links.front().y);
        EXPECT_NEAR(span, 11 * (r.count - 1), 1e-3);
        RunOn(s, [] { game::instance_destroy(); });
    }
}

// The lobbed shots, stepped by the rule yspd = min(yspd + grav, 6), y += yspd.
struct Lobbed {
    const char* name;
    int object;
    double a0, a1;          // init
    double yspd0, grav;     // from Create
    int waitSteps;          // steps at the muzzle before the flight (the alarm rings before the Step)
};

class LobbedShot : public Shots, public ::testing::WithParamInterface<Lobbed> {};

TEST_P(LobbedShot, ParabolaToTerminalSpeed) {
    const Lobbed& c = GetParam();
    // High above the view, which these shots may leave and come back to, so
    // that they reach their terminal speed before their removal line.
    const double x0 = 200, y0 = -400;
    const int s = Fire(c.object, x0, y0, c.a0, c.a1);
    EXPECT_EQ(Num(s, "xd"), c.a0);
    double ex = x0, ey = y0, vy = c.yspd0;
    Play(110, 0, [&](int k) {
        ASSERT_TRUE(Alive(s)) << "step " << k;
        if (k > c.waitSteps) {
            ex += c.a1;
            vy = std::min(vy + c.grav, 6.0);
            ey += vy;
        }
        EXPECT_NEAR(Num(s, "x"), ex, 1e-3) << "step " << k;
        EXPECT_NEAR(Num(s, "y"), ey, 1e-3) << "step " << k;
    });
    EXPECT_EQ(vy, 6);
}

INSTANTIATE_TEST_SUITE_P(Cases, LobbedShot,
                         ::testing::Values(Lobbed{"e01a", obj::o_blt_e01a, -1, -1.5, -3.6, 0.1, 1},
                                           Lobbed{"e02a", obj::o_blt_e02a, 1, 2, -7, 0.25, 0}),
                         [](const ::testing::TestParamInfo<Lobbed>& i) { return std::string(i.param.name); });

// Removal of the lobbed shots: o_blt_e01a once y > view top + 246, o_blt_e02a
// once y > room height (240) + 4, o_blt_e09 scattered once y > view top + 240
// + its sprite's height (12).
TEST_F(Shots, LobbedShotsLeaveAtTheirOwnLine) {
    struct Row {
        int object;
        double limit;
        std::vector<double> init;
    };
    for (const Row& r : {Row{obj::o_blt_e01a, 246, {1, 0}}, Row{obj::o_blt_e02a, 244, {1, 0}},
                         Row{obj::o_blt_e09, 252, {1, 0}}}) {
        const int s = Fire(r.object, 200, r.limit - 6, r.init[0], r.init[1]);
        Set(s, "xspd", 0);
        Set(s, "yspd", 6);
        Set(s, "image_index", 1);
        Set(s, "alarm", -1);
        double last = 0;
        for (int k = 0; k < 5 && Alive(s); ++k) {
            last = Num(s, "y");
            Play(1);
        }
        EXPECT_FALSE(Alive(s)) << r.object;
        EXPECT_GT(last + 6, r.limit) << r.object;
        EXPECT_LE(last, r.limit) << r.object;
    }
}

// o_blt_e09 aimed at a landing height: up at -11, down under 0.4, onto ty
// exactly, sound 9 once, then at rest for good.
TEST_F(Shots, RockLandsOnItsTarget) {
    struct Row {
        double y0, ty;
    };
    for (const Row& r : {Row{200, 200}, Row{150, 210}, Row{200, 120}}) {
        const int s = Fire(obj::o_blt_e09, 160, r.y0, -1, r.ty);
        EXPECT_EQ(Num(s, "image_xscale"), -1);
        EXPECT_EQ(Num(s, "ap"), 2);
        const int64_t since = game.Frame();
        double y = r.y0, v = -11;
        int landing = 0, apex = 0;
        for (int k = 1; landing == 0 && k < 200; ++k) {
            v = std::min(v + 0.4, 6.0);
            if (apex == 0 && v > 0) apex = k;
            if (v > 0 && y + v >= r.ty) {
                y = r.ty;
                landing = k;
            } else {
                y += v;
            }
        }
        EXPECT_EQ(apex, 28);  // yspd passes 0 between steps 27 and 28
        Play(landing + 20, 0, [&](int k) {
            if (k == landing) {
                EXPECT_EQ(Num(s, "y"), r.ty);
            }
        });
        EXPECT_EQ(Num(s, "y"), r.ty);
        EXPECT_EQ(Num(s, "x"), 160);
        EXPECT_EQ(SoundFrames(9, since), std::vector<int64_t>{landing}) << r.ty;
        RunOn(s, [] { game::instance_destroy(); });
    }
}

TEST_F(Shots, ScatteredRockDrawsItsSlant) {
    for (int i = 0; i < 20; ++i) {
        const int s = Fire(obj::o_blt_e09, 200, 100, 1, 0);
        const double xs = Num(s, "xspd"), ys = Num(s, "yspd");
        EXPECT_GE(xs, -4);
        EXPECT_LT(xs, 4);
        EXPECT_GE(ys, -8);
        EXPECT_LT(ys, -7);
        RunOn(s, [] { game::instance_destroy(); });
    }
}

// o_blt_e00: falls 2 a step until its y lies strictly inside the 26 pixels
// above a player's feet, then flies sideways at 0.1, 0.2, ... a step; on the
// ground while falling it bursts.
TEST_F(Shots, BombDropsToAPlayerLevel) {
    struct Row {
        const char* name;
        double y0, playerY;
        int turnStep;  // 0: never
    };
    // From y0 the bomb is at y0 + 2k after step k; it turns at the first k
    // with playerY - 26 < y0 + 2k < playerY.
    for (const Row& r : {Row{"turns", 100, 150, 13}, Row{"exactly_26_above", 102, 130, 1 + 1},
                         Row{"never", 100, 400, 0}}) {
        const int p = Player(50, r.playerY);
        const int s = Fire(obj::o_blt_e00, 200, r.y0, 1);
        EXPECT_EQ(Num(s, "image_xscale"), 1);
        int turned = 0;
        Play(20, 0, [&](int k) {
            if (turned == 0 && Num(s, "step") == 1) turned = k;
        });
        EXPECT_EQ(turned, r.turnStep) << r.name;
        if (turned > 0) {
            EXPECT_EQ(Num(s, "y"), r.y0 + 2 * turned);
            // 20 - turned sideways steps of 0.1, 0.2, ...
            const int m = 20 - turned;
            EXPECT_NEAR(Num(s, "x"), 200 + 0.1 * m * (m + 1) / 2, 1e-4) << r.name;
            EXPECT_EQ(Num(s, "image_speed"), 0.3f);
        } else {
            EXPECT_EQ(Num(s, "y"), r.y0 + 40);
            EXPECT_EQ(Num(s, "x"), 200);
        }
        RunOn(p, [] { game::instance_destroy(); });
        RunOn(s, [] { game::instance_destroy(); });
    }
}

TEST_F(Shots, FallingBombBurstsOnTheGround) {
    Place(obj::o_plat, 192, 150);  // 8 x 16 block, top row 150
    const int s = Fire(obj::o_blt_e00, 196, 130, -1);
    const int64_t since = game.Frame();
    // Its 12 x 12 box reaches row y + 5: it meets the ground once y + 5 >= 150.
    int gone = 0;
    Play(12, 0, [&](int k) {
        if (gone == 0 && !Alive(s)) gone = k;
    });
    EXPECT_EQ(gone, 8);  // y 146 after step 8
    const auto fx = CreatedOf(obj::o_eft03, since);
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0].y, 146);
}

// The emitter fires at 70, 100, 170, 200 ... steps after its creation; the
// sound 23 only while it is in view.
TEST_F(Shots, FlameEmitterRhythm) {
    struct Row {
        double x, side;
        bool inView;
    };
    for (const Row& r : {Row{200, 1, true}, Row{600, -1, false}}) {
        const int64_t since = game.Frame();
        const int hat = Place(obj::o_blt_e04_hat, r.x, 60);
        Set(hat, "image_xscale", r.side);
        Play(205);
        std::vector<int64_t> fired;
        for (const InstanceRecord& f : CreatedOf(obj::o_blt_e04, since)) fired.push_back(f.frame - since);
        EXPECT_EQ(fired, (std::vector<int64_t>{70, 100, 170, 200})) << r.x;
        EXPECT_EQ(SoundFrames(23, since), r.inView ? fired : std::vector<int64_t>{}) << r.x;
        RunOn(hat, [] { game::instance_destroy(); });
        for (int f : game.InstancesOf(obj::o_blt_e04)) {
            EXPECT_EQ(Num(f, "direction"), 270 + 45 * r.side);
            EXPECT_EQ(Num(f, "image_xscale"), r.side);
            EXPECT_EQ(Num(f, "xd"), r.side);
            EXPECT_EQ(Num(f, "ap"), 2);
            EXPECT_EQ(Num(f, "speed"), 3);
            RunOn(f, [] { game::instance_destroy(); });
        }
    }
}

// A flame lives until its 6-frame animation at 0.5 a frame ends: 12 steps.
TEST_F(Shots, FlameEndsWithItsAnimation) {
    const int f = Fire(obj::o_blt_e04, 100, 20, 1);
    int gone = 0;
    Play(20, 0, [&](int k) {
        if (gone == 0 && !Alive(f)) gone = k;
    });
    EXPECT_EQ(gone, 12);
}

// o_blt_e06: rises 60 steps, then drops at 8 a step from the view's top above
// the nearest living player, lands on the ground g and raises flame pieces at
// g.y - 1, - 17, - 33, - 49, 6 steps apart, and goes 24 steps after landing.
TEST_F(Shots, FireColumn) {
    Place(obj::o_plat, 96, 200);  // top row 200
    Player(100, 199);
    const int s = Place(obj::o_blt_e06, 300, 150);
    const int64_t since = game.Frame();
    EXPECT_EQ(SoundFrames(9, since - 1).size(), 1u);
    int landed = 0;
    Play(140, 0, [&](int k) {
        if (landed == 0 && Num(s, "step") >= 2) landed = k;
        if (k == 60) {
            EXPECT_EQ(Num(s, "x"), 100);
        }
    });
    // From y 0 at step 60 it falls 8 a step; its 12 x 12 box (rows y - 6 to
    // y + 5) meets the block at y + 8 when y + 13 >= 200.
    // Its Step runs after the alarm, so the fall starts in step 60 itself.
    int k = 60;
    for (double y = 0; !(y + 8 + 5 >= 200); y += 8) ++k;
    EXPECT_EQ(landed, k);
    std::vector<std::pair<int64_t, double>> pieces;
    for (const InstanceRecord& p : CreatedOf(obj::o_blt_e07, since)) pieces.emplace_back(p.frame - since, p.y);
    const std::vector<std::pair<int64_t, double>> expected{
        {landed, 199}, {landed + 6, 183}, {landed + 12, 167}, {landed + 18, 151}};
    EXPECT_EQ(pieces, expected);
    bool goneAt24 = false;
    for (const InstanceRecord& d : game.Destroyed())
        if (d.id == s) goneAt24 = d.frame - since == landed + 24;
    EXPECT_TRUE(goneAt24);
}

TEST_F(Shots, FireColumnWithoutLivingPlayerVanishes) {
    const int p = Player(100, 199);
    RunOn(p, [] { twl::global[game::hp][0] = 0; });
    const int s = Place(obj::o_blt_e06, 300, 150);
    const int64_t since = game.Frame();
    Play(60);
    EXPECT_FALSE(Alive(s));
    EXPECT_TRUE(CreatedOf(obj::o_blt_e07, since).empty());
}

}  // namespace
}  // namespace Shots_test
}  // namespace enemytest
