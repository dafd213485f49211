// o_enemy50, the flying ring-shot boss of room 5b's second arena. Figures
// come from its constants: 52 hit points and 16 more with two players, the
// patrol at 1.4 (1.8 from the hit that leaves it below 24), the bob of 40
// pixels with a 144-step period (swing_time / 0.4 degrees from 180), the
// phases fly 210, charge 20, ring 60, launch 20, pause 30, drop 20 (180, 15,
// 50, 15, 25, 15 below 24), ring, ring, drop over and over, the ring of 16
// on a circle of 30 around a point 14 above the origin, the drop 17 ahead
// and 25 above, the aimed shot every 230 steps at 14 above the nearest
// living player, an afterimage every 9 steps of the pose a step before, and
// the 20-tick death with the director's two reports.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/bosses_first/BossFixture.h"

namespace bosstest {
namespace RingBoss_test {
namespace {

namespace object = zandorin::object;

constexpr double kMade = 120;  // the y it is made at: ystart (the parent lifts it a row)
constexpr double kMinX = 112, kMaxX = 384;

// Degrees to radians as the game's scripts turn them.
double Deg(double d) { return d * 0.017453292519943295; }

// The bob: ystart + 40 sin(180 + floor(t / 0.4) degrees) for swing_time t.
double Bob(double t) { return kMade + 40 * std::sin(Deg(180 + std::fmod(std::floor(t / 0.4), 360))); }

double Direction(double x1, double y1, double x2, double y2) {
    double d = std::atan2(-(y2 - y1), x2 - x1) * 180.0 / M_PI;
    return d < 0 ? d + 360 : d;
}

class RingBoss : public BossTest {
protected:
    // The boss as the director makes it: facing left, init(min, max).
    int Boss(double x = 360, double facing = -1) {
        const int b = Place(object::o_enemy50, x, kMade);
        Set(b, "image_xscale", facing);
        RunOn(b, [] { twl::me[game::init](kMinX, kMaxX); });
        return b;
    }
    double ListSize(int b, const char* list) {
        double out = -1;
        const double id = Num(b, list);
        RunOn(m_anchor, [&] { out = twl::Value(game::ds_list_size(id)).AsReal(); });
        return out;
    }
    bool ListExists(double id) {
        bool out = true;
        RunOn(m_anchor, [&] { out = twl::Value(game::ds_exists(id, 2)).AsBool(); });
        return out;
    }
    void Clear(int b) {
        if (Alive(b)) RunOn(b, [] { game::instance_destroy(); });
        RunOn(m_anchor, [] {
            for (int o : {object::o_bullet_e, object::o_player, object::o_eft05, object::o_eft07, object::o_eft18})
                game::instance_destroy(o);
        });
        Play(1);
    }
};

TEST_F(RingBoss, HitPointsByPlayerCountAndNothingBeforeWork) {
    struct Case {
        double two, hp;
    } cases[] = {{0, 52}, {1, 68}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.two);
        ASSERT_TRUE(game.SetGlobal("two", c.two));
        const int b = Boss();
        Player(200, 200);
        EXPECT_EQ(Num(b, "hp"), c.hp);
        EXPECT_EQ(Num(b, "y"), kMade - 1) << "the parent lifts it a row";
        EXPECT_EQ(Num(b, "ystart"), kMade);
        EXPECT_EQ(Num(b, "mask_index"), 47);
        EXPECT_EQ(Num(b, "ap"), 1);
        EXPECT_EQ(Num(b, "lowhp"), 24);
        EXPECT_EQ(Num(b, "spd"), 1.4);
        EXPECT_EQ(Num(b, "sidx"), 8);
        EXPECT_EQ(Num(b, "shot_time"), 230);
        EXPECT_EQ(Num(b, "boss"), 1);
        EXPECT_EQ(Num(b, "visible"), 1);
        EXPECT_EQ(Num(b, "miss"), 1);
        EXPECT_EQ(Anim(b), "wait");
        EXPECT_EQ(Num(b, "image_index"), 6);
        const int64_t f0 = game.Frame();
        Hit(b, 5);
        Play(240);
        EXPECT_EQ(Num(b, "hp"), c.hp) << "no hit taken";
        EXPECT_EQ(Num(b, "x"), 360);
        EXPECT_EQ(Num(b, "y"), kMade - 1);
        EXPECT_EQ(ListSize(b, "xs"), 0) << "no pose recorded";
        EXPECT_TRUE(CreatedOf(object::o_eft18, f0).empty());
        EXPECT_TRUE(CreatedOf(object::o_blt_e38, f0).empty());
        Clear(b);
    }
}

// Facing left from 360 it flies left at 1.4, bobbing from ystart upward
// first; it turns on the first step that ends at or past a bound.
TEST_F(RingBoss, PatrolAndBobOf40PixelsEachWay) {
    const int b = Boss(120, -1);
    Work(b);
    ASSERT_EQ(Anim(b), "fly");
    EXPECT_EQ(Num(b, "act_time"), 210);
    double ex = 120, xs = -1, lo = 1e9, hi = -1e9;
    for (int k = 1; k <= 200; ++k) {
        Play(1);
        SCOPED_TRACE(k);
        ASSERT_EQ(Anim(b), "fly");
        ex = static_cast<float>(ex + 1.4 * xs);  // positions are kept in single precision
        if (ex <= kMinX || ex >= kMaxX) xs = -xs;
        EXPECT_FLOAT_EQ(Num(b, "x"), ex);
        EXPECT_EQ(Num(b, "image_xscale"), xs);
        EXPECT_FLOAT_EQ(Num(b, "y"), Bob(k));
        lo = std::min(lo, Num(b, "y"));
        hi = std::max(hi, Num(b, "y"));
    }
    EXPECT_EQ(Num(b, "image_xscale"), 1) << "turned at the left bound";
    EXPECT_EQ(kMade - lo, 40);
    EXPECT_EQ(hi - kMade, 40);
    EXPECT_NEAR(Bob(144), Bob(0), 1e-12);
    EXPECT_LT(Bob(3), kMade) << "it rises first";
}

// The phases from work(): ring, ring, drop, ring, ... with each phase's
// length judged when it is entered; every switch keeps the frame position.
TEST_F(RingBoss, RingRingDropOverAndOverWithPhasesByHitPoints) {
    struct Case {
        double hp;
        int fly, charge, ring, launch, pause, drop;
    } cases[] = {{52, 210, 20, 60, 20, 30, 20}, {24, 210, 20, 60, 20, 30, 20}, {23, 180, 15, 50, 15, 25, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hp);
        const int b = Boss();
        Player(200, 200);
        Set(b, "hp", c.hp);
        Work(b);
        const int64_t f0 = game.Frame();
        std::vector<std::pair<int, std::string>> seen = {{0, "fly"}};
        bool kept = true;
        for (int k = 1; k <= 2 * (3 * c.fly + 2 * (c.charge + c.ring + c.launch) + c.pause + c.drop); ++k) {
            const double t = Num(b, "anim_time");
            Play(1);
            if (Anim(b) != seen.back().second) {
                seen.push_back({k, Anim(b)});
                kept = kept && Num(b, "anim_time") == std::fmod(t + 1, 30);
            }
        }
        std::vector<std::pair<int, std::string>> expected = {{0, "fly"}};
        int at = 0;
        for (int cycle = 0; cycle < 2; ++cycle) {
            for (int r = 0; r < 2; ++r) {
                expected.push_back({at += c.fly, "shot"});
                expected.push_back({at += c.charge, "shot2"});
                expected.push_back({at += c.ring, "shot3"});
                expected.push_back({at += c.launch, "fly"});
            }
            expected.push_back({at += c.fly, "shot4"});
            expected.push_back({at += c.pause, "shot5"});
            expected.push_back({at += c.drop, "fly"});
        }
        EXPECT_EQ(seen, expected);
        EXPECT_TRUE(kept) << "the frame position carries over";
        EXPECT_EQ(CreatedOf(object::o_blt_e34, f0).size(), 4u * 16u);
        EXPECT_EQ(CreatedOf(object::o_blt_e35, f0).size(), 2u);
        Clear(b);
    }
}

// The ring: sound 48 with the charge; 16 shots on the circle waiting in
// place, frames 0, 1, 2 in turn, each pointing outward; at the launch sound
// 48 stops, 11 plays and every waiting shot in the room flies at 4.
TEST_F(RingBoss, TheRingWaitsAroundTheBodyAndFliesOutTogether) {
    const int b = Boss(250);
    Work(b);
    const int64_t f0 = game.Frame();
    ASSERT_EQ(Until(b, "shot", 300), 210);
    EXPECT_EQ(SoundFrames(48, f0), std::vector<int64_t>{210});
    ASSERT_EQ(Until(b, "shot2", 100), 20);
    const double bx = Num(b, "x"), by = Num(b, "y");
    std::vector<int> ring = Living(object::o_blt_e34);
    ASSERT_EQ(ring.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const int s = ring[i];
        EXPECT_NEAR(Num(s, "x"), bx + 30 * std::cos(Deg(22.5 * i)), 1e-4);
        EXPECT_NEAR(Num(s, "y"), by - 14 - 30 * std::sin(Deg(22.5 * i)), 1e-4);
        EXPECT_EQ(Num(s, "image_index"), i % 3);
        EXPECT_EQ(Num(s, "direction"), 22.5 * i);
        EXPECT_EQ(Num(s, "speed"), 0);
    }
    const int stray = Place(object::o_blt_e34, 40, 40);  // another one, elsewhere
    Play(30);
    EXPECT_NEAR(Num(ring[0], "x"), bx + 30, 1e-4) << "waiting in place";
    const int64_t f1 = game.Frame();
    ASSERT_EQ(Until(b, "shot3", 100), 30);
    EXPECT_EQ(SoundFrames(11, f1), std::vector<int64_t>{30});
    EXPECT_EQ(SoundFrames(48, f0).size(), 1u);
    ring.push_back(stray);
    for (int s : ring) {
        EXPECT_EQ(Num(s, "speed"), 4);
        EXPECT_EQ(Num(s, "n"), 1);
    }
}

// The drop sequence: a pause of 30, then the shot that falls straight down
// from 17 ahead and 25 above the origin.
TEST_F(RingBoss, TheThirdPatrolLeadsToTheDrop) {
    const int b = Boss(250);
    Work(b);
    Set(b, "n", 2);  // two rings done
    const int64_t f0 = game.Frame();
    ASSERT_EQ(Until(b, "shot4", 300), 210);
    EXPECT_EQ(Num(b, "n"), 0);
    EXPECT_TRUE(SoundFrames(48, f0).empty()) << "no charge";
    ASSERT_EQ(Until(b, "shot5", 100), 30);
    const std::vector<InstanceRecord> drops = CreatedOf(object::o_blt_e35, f0);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].frame, game.Frame());
    const int d = drops[0].id;
    EXPECT_EQ(Num(d, "direction"), 270);
    EXPECT_EQ(Num(d, "speed"), 5);
    // It leaves from 17 ahead and 25 above, and falls by itself from the
    // step it is made in.
    EXPECT_NEAR(Num(d, "x"), Num(b, "x") + 17 * Num(b, "image_xscale"), 1e-4);
    EXPECT_NEAR(drops[0].y, Num(b, "y") - 25, 1e-4);
    EXPECT_NEAR(Num(d, "y"), Num(b, "y") - 25 + 5, 1e-4);
    EXPECT_TRUE(Living(object::o_blt_e34).empty());
}

// Every 230 steps of the fight, whatever the phase, a shot from the origin
// at 14 above the nearest living player; with none alive the shot is
// skipped and the count starts over.
TEST_F(RingBoss, TheAimedShotEvery230Steps) {
    const int b = Boss(250);
    const int p = Player(120, 200);
    Work(b);
    const int64_t f0 = game.Frame();
    Play(229);
    EXPECT_TRUE(CreatedOf(object::o_blt_e38, f0).empty());
    Play(1);
    std::vector<InstanceRecord> shots = CreatedOf(object::o_blt_e38, f0);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].frame - f0, 230);
    EXPECT_EQ(Anim(b), "shot2") << "during the ring phase as well";
    const double aim = Direction(Num(b, "x"), Num(b, "y"), Num(p, "x"), Num(p, "y") - 14);
    EXPECT_NEAR(Num(shots[0].id, "direction"), aim, 1e-4);
    EXPECT_EQ(Num(shots[0].id, "speed"), 3);
    EXPECT_EQ(Num(b, "tag"), p);
    SetPlayerHp(0, 0);
    Play(230);
    EXPECT_EQ(CreatedOf(object::o_blt_e38, f0).size(), 1u) << "no living player: skipped";
    EXPECT_EQ(Num(b, "shot_time"), 230);
    SetPlayerHp(0, 16);
    Play(230);
    shots = CreatedOf(object::o_blt_e38, f0);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[1].frame - f0, 690);
}

// An afterimage on the 9th step after work() and every 9th after it, made
// at the pose of the step before (position, facing, frame), owned by the
// boss, faint, behind it, gone after 30 steps: never more than 4.
TEST_F(RingBoss, AfterimagesEveryNinthStepFromThePoseOfTheStepBefore) {
    const int b = Boss(130);  // turns at the left bound on the way
    Work(b);
    const int64_t f0 = game.Frame();
    struct Pose {
        double x, y, xs, frame;
    };
    std::vector<Pose> poses = {{Num(b, "x"), Num(b, "y"), Num(b, "image_xscale"), Num(b, "image_index")}};
    size_t most = 0;
    for (int k = 1; k <= 300; ++k) {
        Play(1);
        poses.push_back({Num(b, "x"), Num(b, "y"), Num(b, "image_xscale"), Num(b, "image_index")});
        most = std::max(most, Living(object::o_eft18).size());
        EXPECT_LE(ListSize(b, "xs"), 8);
    }
    const std::vector<InstanceRecord> images = CreatedOf(object::o_eft18, f0);
    ASSERT_EQ(images.size(), 300u / 9u);
    bool turned = false;
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        const int64_t k = images[i].frame - f0;
        EXPECT_EQ(k, 9 * static_cast<int64_t>(i + 1));
        const Pose& was = poses[k - 1];
        EXPECT_NEAR(images[i].x, was.x, 1e-3);
        EXPECT_NEAR(images[i].y, was.y, 1e-3);
        turned = turned || was.xs > 0;
        if (Alive(images[i].id)) {
            EXPECT_EQ(Num(images[i].id, "image_xscale"), was.xs);
            EXPECT_EQ(Num(images[i].id, "owner"), b);
            EXPECT_EQ(Num(images[i].id, "depth"), 9);
            EXPECT_NEAR(Num(images[i].id, "image_alpha"), 0.4, 1e-6);
        }
    }
    EXPECT_TRUE(turned) << "an afterimage keeps the facing it was made with";
    EXPECT_EQ(most, 4u);
}

// The patrol speeds up on the hit that leaves it below 24, and only once;
// a hit down to 24 or hit points set without a hit change nothing.
TEST_F(RingBoss, PatrolSpeedRisesFromTheHitThatLeavesItBelow24) {
    struct Case {
        double hp, ap, spd;
    } cases[] = {{30, 6, 1.4}, {24, 1, 1.8}, {30, 7, 1.8}, {40, 30, 1.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hp * 100 + c.ap);
        const int b = Boss(250);
        Work(b);
        Set(b, "hp", c.hp);
        Hit(b, c.ap);
        EXPECT_EQ(Num(b, "hp"), c.hp - c.ap);
        EXPECT_EQ(Num(b, "spd"), c.spd);
        const double x0 = Num(b, "x");
        Play(1);
        EXPECT_NEAR(x0 - Num(b, "x"), c.spd, 1e-4) << "flying left at its speed";
        Play(14);
        Hit(b, 1);
        EXPECT_EQ(Num(b, "spd"), 1.8) << "below 24 now: faster, or kept";
        Clear(b);
    }
    const int b = Boss(250);
    Work(b);
    Set(b, "hp", 10);
    Play(5);
    EXPECT_EQ(Num(b, "spd"), 1.4) << "no hit, no speed-up";
}

// Killed while its ring waits: the ring goes (and any shot of it in flight),
// no pose, afterimage or aimed shot after the blow; the director hears at
// the blow and 153 steps later; the lists go with the boss.
TEST_F(RingBoss, DeathClearsTheRingAndReportsTwice) {
    Director();
    const int b = Boss(250);
    Player(120, 200);
    Work(b);
    Set(b, "shot_time", 400);
    ASSERT_GT(Until(b, "shot2", 300), 0);
    Play(5);
    const int flying = Place(object::o_blt_e34, 40, 40);
    RunOn(flying, [] { twl::me[game::fire](); });
    Play(1);
    ASSERT_EQ(Living(object::o_blt_e34).size(), 17u);
    const double lists[] = {Num(b, "xs"), Num(b, "ys"), Num(b, "ixs"), Num(b, "ims")};
    Set(b, "hp", 2);
    const int s = ShotAt(b, 2);
    Play(1);
    const int64_t blow = game.Frame();
    RunOn(s, [] { game::instance_destroy(); });
    ASSERT_EQ(Anim(b), "die");
    EXPECT_EQ(Num(b, "miss"), 1);
    EXPECT_TRUE(Living(object::o_blt_e34).empty());
    ASSERT_EQ(g_directorCalls.size(), 1u);
    EXPECT_EQ(g_directorCalls[0], blow);
    const double size = ListSize(b, "xs");
    const double hx = Num(b, "x"), hy = Num(b, "y");
    Play(152);
    EXPECT_EQ(ListSize(b, "xs"), size);
    EXPECT_TRUE(CreatedOf(object::o_eft18, blow).empty());
    EXPECT_TRUE(CreatedOf(object::o_blt_e38, blow).empty());
    EXPECT_EQ(Num(b, "x"), hx);
    EXPECT_EQ(Num(b, "y"), hy);
    EXPECT_GE(Num(b, "image_index"), 15);
    EXPECT_TRUE(Living(object::o_eft18).empty()) << "the last afterimage is long gone";
    for (double l : lists) EXPECT_TRUE(ListExists(l));
    Play(1);
    EXPECT_FALSE(Alive(b));
    ASSERT_EQ(g_directorCalls.size(), 2u);
    EXPECT_EQ(g_directorCalls[1] - blow, 153);
    EXPECT_EQ(SoundFrames(63, blow).size(), 7u);
    EXPECT_EQ(CreatedOf(object::o_eft05, blow).size(), 38u);
    const std::vector<InstanceRecord> sparks = CreatedOf(object::o_eft07, blow);
    ASSERT_EQ(sparks.size(), 12u);
    for (size_t i = 0; i < sparks.size(); ++i) EXPECT_EQ(Num(sparks[i].id, "direction"), 30.0 * i);
    for (double l : lists) EXPECT_FALSE(ListExists(l)) << "its clean-up frees the pose lists";
}

// Dying, it is drawn 8 pixels back against its facing.
TEST_F(RingBoss, TheDyingBodyIsDrawnEightPixelsBack) {
    const int b = Boss(250, -1);
    Work(b);
    for (const bool dying : {false, true}) {
        if (dying) RunOn(b, [] { twl::me[game::to_die](1); });
        Play(1);
        bool drawn = false;
        for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
            if (d.sprite == 211) {
                drawn = true;
                EXPECT_EQ(d.x, static_cast<float>(Num(b, "x") + (dying ? 8 : 0))) << dying;
                EXPECT_EQ(d.xscale, -1);
                EXPECT_EQ(d.subimage, Num(b, "image_index"));
            }
        EXPECT_TRUE(drawn);
    }
}

// The whole fight through the enemy parent's hit path: a 4-point shot at
// the body every 15 steps beats it with one player (13 hits) and two (17).
TEST_F(RingBoss, BeatenByShotsWithOneAndTwoPlayers) {
    for (const auto& [two, hits] : {std::pair{0.0, 13}, std::pair{1.0, 17}}) {
        SCOPED_TRACE(two);
        g_directorCalls.clear();
        ASSERT_TRUE(game.SetGlobal("two", two));
        const int d = Director();
        const int b = Boss(250);
        Player(120, 200);
        Work(b);
        EXPECT_EQ(BeatWithShots(b, 4), hits);
        ExpectSecondReport(b, 153);
        RunOn(d, [] { game::instance_destroy(); });
        Clear(b);
    }
}

}  // namespace
}  // namespace RingBoss_test
}  // namespace bosstest
