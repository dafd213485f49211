// o_enemy08, the ceiling boss: its wait, rise, hang, descent, stand and
// throw cycle with the aimed spreads, aimed shots and lobbed pairs; the
// guard after a hit while standing; and its death chain of 20 alarm ticks
// with the director's reports at the death and 153 steps later.
#include <cmath>
#include <map>
#include <set>

#include "gamecode/bosses_first/BossFixture.h"

namespace bosstest {
namespace CeilingBoss_test {
namespace {

namespace object = zandorin::object;

constexpr double kTop = 200;   // the floor's top row
constexpr double kMinY = 44;   // the ceiling line its director sets
constexpr double kBossX = 304;
constexpr double kBossY = 160;

// point_direction with y pointing down, in degrees [0, 360).
double Direction(double x1, double y1, double x2, double y2) {
    double d = std::atan2(-(y2 - y1), x2 - x1) * 180.0 / M_PI;
    if (d < 0) d += 360;
    return d;
}

// The angle a minus b folded into (-180, 180].
double AngleDiff(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d <= -180) d += 360;
    return d;
}

class CeilingBoss : public BossTest {
protected:
    // The boss room: a floor across the view between two walls, and the
    // boss as its director makes it.
    int Room() {
        Floor(-400, kTop, 300);
        Wall(0, 0, 16, kTop);
        Wall(384, 0, 16, kTop);
        const int b = Place(object::o_enemy08, kBossX, kBossY);
        Set(b, "image_xscale", -1);
        Set(b, "min_y", kMinY);
        return b;
    }
    // Frames until the boss is in the state (at most limit); false if never.
    bool Until(int boss, const char* state, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (Text(boss, "anim") == state) return true;
            Play(1);
        }
        return Text(boss, "anim") == state;
    }
    void Hit(int boss, double ap, double delay = 0) {
        const int s = ShotAt(boss, ap, delay);
        Play(1);
        if (Alive(s)) RunOn(s, [] { game::instance_destroy(); });
    }
    // Frames (since `since`) in which instances of the object were created,
    // with how many each.
    std::map<int64_t, int> CreatedFrames(int object, int64_t since) const {
        std::map<int64_t, int> out;
        for (const InstanceRecord& r : CreatedOf(object, since)) out[r.frame - since] += 1;
        return out;
    }
};

TEST_F(CeilingBoss, CreationFollowsThePlayerCount) {
    struct Case {
        double two, hp;
    };
    for (const Case c : {Case{0, 28}, Case{1, 44}}) {
        ASSERT_TRUE(game.SetGlobal("two", c.two));
        const int b = Place(object::o_enemy08, kBossX, kBossY);
        EXPECT_EQ(Num(b, "hp"), c.hp) << "two " << c.two;
        EXPECT_EQ(Num(b, "ap"), 2);
        EXPECT_EQ(Num(b, "boss"), 1);
        EXPECT_EQ(Num(b, "miss"), 0) << "hittable at once";
        EXPECT_EQ(Num(b, "visible"), 1);
        EXPECT_EQ(Num(b, "mask_index"), 96);
        EXPECT_EQ(Num(b, "y"), kBossY - 1);
        EXPECT_EQ(Text(b, "anim"), "wait");
    }
}

// The whole cycle with a target standing in view, step by step against the
// table of the cycle.
TEST_F(CeilingBoss, TheCycleRisesHangsSinksStandsThrowsAndRisesAgain) {
    const int b = Room();
    const int p = Player(100, kTop);
    // "wait": 40 steps from creation.
    Play(39);
    EXPECT_EQ(Text(b, "anim"), "wait");
    Play(1);
    ASSERT_EQ(Text(b, "anim"), "up");
    const double xspd = Num(b, "xspd");
    EXPECT_GE(xspd, -2);
    EXPECT_LT(xspd, 2);
    EXPECT_EQ(Num(b, "yspd"), -2);
    // "up": 2 a step until the next step would pass the line; then exactly on it.
    const double y0 = kBossY - 1;
    const int rise = static_cast<int>(std::ceil((y0 - kMinY) / 2));
    Play(rise - 1);
    EXPECT_EQ(Text(b, "anim"), "up");
    EXPECT_EQ(Num(b, "y"), y0 - 2 * (rise - 1));
    Play(1);
    ASSERT_EQ(Text(b, "anim"), "catch");
    EXPECT_EQ(Num(b, "y"), kMinY);
    EXPECT_EQ(Num(b, "tag"), p);
    // Hanging: 19 cycles of 12 steps, the step it arrived in the first;
    // spreads of three in cycles 5 to 15.
    const int64_t hang = game.Frame();
    const double hx = Num(b, "x");
    Play(1);
    EXPECT_EQ(Text(b, "anim"), "catch2") << "the target is far below: the far variant";
    EXPECT_EQ(Num(b, "image_xscale"), -1);
    Play(19 * 12 - 2);
    EXPECT_EQ(Text(b, "anim"), "down2");
    EXPECT_EQ(Num(b, "x"), hx) << "still while hanging";
    const std::map<int64_t, int> spreads = CreatedFrames(object::o_blt_e02, hang);
    std::map<int64_t, int> want;
    for (int c = 5; c <= 15; ++c) want[12 * c - 1] = 3;
    EXPECT_EQ(spreads, want);
    const double aim = Direction(hx, kMinY - 20, 100, kTop - 16);
    std::vector<double> offsets;
    for (const InstanceRecord& r : CreatedOf(object::o_blt_e02, hang)) {
        if (r.frame - hang != 12 * 5 - 1) continue;
        EXPECT_EQ(r.x, hx);
        EXPECT_EQ(r.y, kMinY - 20);
    }
    // The last spread's shots are still in the air: their directions.
    for (int id : Living(object::o_blt_e02)) {
        offsets.push_back(AngleDiff(Num(id, "direction"), aim));
        EXPECT_EQ(Num(id, "xd"), -1);
    }
    ASSERT_FALSE(offsets.empty());
    for (double o : offsets) {
        const double k = std::round(o / 25);
        EXPECT_NEAR(o, 25 * k, 1e-3);
        EXPECT_LE(std::fabs(k), 1);
    }
    EXPECT_EQ(Num(b, "xd"), -1);
    EXPECT_EQ(Num(b, "yspd"), 1);
    // Sinking 1 a step: an aimed shot at step 65 and every 50 after, the
    // slide gaining 0.2 a step toward its facing.
    const int64_t down = game.Frame();
    // Feet come to rest on the row above the floor's top; the step that
    // reaches it also finds the ground.
    const double landY = kTop - 1;
    const int sink = static_cast<int>(landY - kMinY);
    Play(1);
    EXPECT_NEAR(Num(b, "xspd"), -0.2, 1e-9);
    Play(sink - 2);
    EXPECT_EQ(Text(b, "anim").substr(0, 4), "down");
    Play(1);
    ASSERT_EQ(Text(b, "anim"), "stand") << "y " << Num(b, "y");
    EXPECT_EQ(Num(b, "y"), landY);
    std::map<int64_t, int> aimed = CreatedFrames(object::o_blt_e02, down);
    std::map<int64_t, int> wantAimed;
    for (int k = 65; k <= sink; k += 50) wantAimed[k] = 1;
    EXPECT_EQ(aimed, wantAimed);
    // Sound 9: every spread, every aimed shot and the landing.
    EXPECT_EQ(SoundFrames(9, hang).size(), 11u + wantAimed.size() + 1u);
    // "stand": 60 steps counted from the landing step, then "shot": a pair
    // every 12 steps for ten volleys, back up at the 13th.
    const int64_t land = game.Frame();
    Play(59);
    ASSERT_EQ(Text(b, "anim"), "shot");
    EXPECT_EQ(game.Frame() - land, 59);
    const int64_t shot = game.Frame();
    Play(12 * 13);
    EXPECT_EQ(Text(b, "anim"), "up");
    const std::vector<InstanceRecord> lobbed = CreatedOf(object::o_blt_e02a, shot);
    ASSERT_EQ(lobbed.size(), 20u);
    for (size_t i = 0; i < lobbed.size(); i += 2) {
        const int n = static_cast<int>(i / 2) + 1;
        EXPECT_EQ(lobbed[i].frame - shot, 12 * n);
        EXPECT_EQ(lobbed[i + 1].frame, lobbed[i].frame);
    }
}

TEST_F(CeilingBoss, LobbedPairsStartBehindAndAheadAndReachFartherEachVolley) {
    const int b = Room();
    Player(100, kTop);
    ASSERT_TRUE(Until(b, "shot", 1000));
    const double bx = Num(b, "x"), by = Num(b, "y"), xs = Num(b, "image_xscale");
    for (int n = 1; n <= 10; ++n) {
        Play(12);
        // The pair of this volley, rear first.
        const std::vector<InstanceRecord> made = CreatedOf(object::o_blt_e02a, game.Frame() - 1);
        ASSERT_EQ(made.size(), 2u) << "volley " << n;
        const int rear = made[0].id, front = made[1].id;
        const double s = xs * (0.2 + 0.2 * n);
        EXPECT_NEAR(Num(rear, "xspd"), s, 1e-9) << "volley " << n;
        EXPECT_NEAR(Num(front, "xspd"), 2 * s, 1e-9) << "volley " << n;
        EXPECT_EQ(Num(rear, "xd"), xs);
        EXPECT_EQ(made[0].x, bx - xs);
        EXPECT_EQ(made[1].x, bx + 14 * xs);
        EXPECT_EQ(made[0].y, by - 46);
        EXPECT_EQ(made[1].y, by - 46);
    }
    Play(24);
    EXPECT_EQ(Text(b, "anim"), "shot");
    EXPECT_TRUE(CreatedOf(object::o_blt_e02a, game.Frame() - 24).empty()) << "volleys 11 and 12 are empty";
    Play(12);
    EXPECT_EQ(Text(b, "anim"), "up");
}

TEST_F(CeilingBoss, HangingAndSinkingShowTheNearOrFarVariant) {
    struct Case {
        double dx;
        const char* hang;
        double frame0, frame1;
    };
    for (const Case c : {Case{24, "catch", 5, 6}, Case{-24, "catch", 5, 6}, Case{25, "catch2", 7, 8},
                         Case{-60, "catch2", 7, 8}}) {
        SCOPED_TRACE(c.dx);
        const int b = Room();
        const int p = Player(100, kTop);
        ASSERT_TRUE(Until(b, "catch2", 200));
        Set(p, "x", Num(b, "x") + c.dx);
        std::set<double> frames;
        for (int i = 0; i < 12; ++i) {
            Play(1);
            EXPECT_EQ(Text(b, "anim"), c.hang);
            frames.insert(Num(b, "image_index"));
        }
        EXPECT_EQ(frames, (std::set<double>{c.frame0, c.frame1}));
        RunOn(b, [] { game::instance_destroy(); });
        RunOn(p, [] { game::instance_destroy(); });
        Play(1);
    }
}

// Drawn from its own sprite at its frame and facing; hanging, one pixel lower
// while the step counter mod 10 is below 5.
TEST_F(CeilingBoss, HangingItJittersOnePixelDownHalfTheTime) {
    const int b = Room();
    Player(100, kTop);
    ASSERT_TRUE(Until(b, "up", 100));
    ASSERT_TRUE(Until(b, "catch2", 200));
    for (int i = 0; i < 30; ++i) {
        const double t = m_time;
        Play(1);
        const std::vector<DrawRecord> draws = game.DrawsInFrame(game.Frame());
        const DrawRecord* d = nullptr;
        for (const DrawRecord& r : draws)
            if (r.sprite == 124) d = &r;
        ASSERT_NE(d, nullptr) << "frame " << i;
        ASSERT_EQ(Text(b, "anim"), "catch2");
        const int mod = static_cast<int>(std::fmod(t, 10));
        EXPECT_EQ(d->y, Num(b, "y") + (mod < 5 ? 1 : 0)) << "time " << t;
        EXPECT_EQ(d->x, Num(b, "x"));
        EXPECT_EQ(d->subimage, Num(b, "image_index"));
        EXPECT_EQ(d->xscale, Num(b, "image_xscale"));
    }
    // Standing on the floor: no offset.
    ASSERT_TRUE(Until(b, "stand", 400));
    for (int i = 0; i < 10; ++i) {
        Play(1);
        for (const DrawRecord& r : game.DrawsInFrame(game.Frame())) {
            if (r.sprite == 124) {
                EXPECT_EQ(r.y, Num(b, "y"));
            }
        }
    }
}

TEST_F(CeilingBoss, AHitWhileStandingTurnsIntoAGuardThatBlocksFor60Steps) {
    const int b = Room();
    Player(100, kTop);
    ASSERT_TRUE(Until(b, "stand", 1000));
    Play(10);
    const double hp0 = Num(b, "hp");
    Hit(b, 1);
    EXPECT_EQ(Num(b, "hp"), hp0 - 1);
    ASSERT_EQ(Text(b, "anim"), "guard");
    EXPECT_EQ(Num(b, "wudi"), 1);
    EXPECT_EQ(Num(b, "image_index"), 1);
    const int64_t guard = game.Frame();
    Play(20);  // past the parent's 14 steps of immunity
    const size_t hitsBefore = g_shotHits.size();
    Hit(b, 3);
    EXPECT_EQ(Num(b, "hp"), hp0 - 1) << "a guarded hit does no damage";
    EXPECT_GT(g_shotHits.size(), hitsBefore);
    EXPECT_EQ(Text(b, "anim"), "guard");
    EXPECT_EQ(SoundFrames(31, guard).size(), 1u) << "the guard sound";
    // 60 steps after the guard began: "shot", counting its volleys from 0.
    Play(static_cast<int>(guard + 60 - game.Frame() - 1));
    EXPECT_EQ(Text(b, "anim"), "guard");
    Play(1);
    EXPECT_EQ(Text(b, "anim"), "shot");
    EXPECT_EQ(Num(b, "wudi"), 0);
    EXPECT_EQ(Num(b, "n"), 0);
    const int64_t shot = game.Frame();
    Play(12);
    EXPECT_EQ(CreatedOf(object::o_blt_e02a, shot).size(), 2u);
    EXPECT_EQ(Num(b, "n"), 1);
}

TEST_F(CeilingBoss, AHitInAnyOtherStateOnlyDamages) {
    const int b = Room();
    Player(100, kTop);
    for (const char* state : {"up", "catch2", "down2", "shot"}) {
        ASSERT_TRUE(Until(b, state, 1000)) << state;
        Play(3);
        ASSERT_EQ(Text(b, "anim"), state);
        const double hp0 = Num(b, "hp");
        Hit(b, 1);
        EXPECT_EQ(Num(b, "hp"), hp0 - 1) << state;
        EXPECT_EQ(Text(b, "anim"), state);
        EXPECT_EQ(Num(b, "wudi"), 0) << state;
    }
}

TEST_F(CeilingBoss, WithoutAPlayerTheVolleysNeedingATargetAreSkippedOnTime) {
    const int b = Room();
    ASSERT_TRUE(Until(b, "catch", 200));
    const int64_t hang = game.Frame();
    ASSERT_TRUE(Until(b, "down", 300));
    EXPECT_EQ(game.Frame() - hang, 19 * 12 - 1) << "the hanging counter still runs";
    EXPECT_TRUE(CreatedOf(object::o_blt_e02, hang).empty());
    ASSERT_TRUE(Until(b, "stand", 300));
    EXPECT_TRUE(CreatedOf(object::o_blt_e02, hang).empty()) << "no aimed shot while sinking either";
    EXPECT_EQ(Num(b, "act_time"), 65) << "the countdown waits for a target";
    // The throws need no target.
    const int64_t stand = game.Frame();
    ASSERT_TRUE(Until(b, "up", 300));
    EXPECT_EQ(CreatedOf(object::o_blt_e02a, stand).size(), 20u);
}

TEST_F(CeilingBoss, OutOfTheViewItHoldsItsFire) {
    Floor(-400, kTop, 300);
    const int b = Place(object::o_enemy08, 700, kBossY);  // the view is 0 to 400
    Set(b, "min_y", kMinY);
    Player(650, kTop);
    const int64_t since = game.Frame();
    ASSERT_TRUE(Until(b, "up", 100));
    ASSERT_TRUE(Until(b, "stand", 800));
    ASSERT_TRUE(Until(b, "up", 300));
    EXPECT_TRUE(CreatedOf(object::o_blt_e02, since).empty());
    EXPECT_TRUE(CreatedOf(object::o_blt_e02a, since).empty());
    // Landing makes its sound wherever it is.
    EXPECT_EQ(SoundFrames(9, since).size(), 1u);
}

TEST_F(CeilingBoss, DeathChainOf20TicksReportsAtOnceAnd153StepsLater) {
    Director();
    const int b = Room();
    Player(100, kTop);
    ASSERT_TRUE(Until(b, "catch2", 200));
    Play(7);
    const double img = Num(b, "image_index");
    const double x0 = Num(b, "x");
    const int64_t since = game.Frame();
    Hit(b, 28);
    const int64_t death = game.Frame();
    ASSERT_EQ(Text(b, "anim"), "die");
    EXPECT_EQ(Num(b, "image_index"), img) << "the picture at death";
    EXPECT_EQ(Num(b, "miss"), 1);
    ASSERT_EQ(g_directorCalls.size(), 1u);
    EXPECT_EQ(g_directorCalls[0], death);
    // Hits are ignored, and it hangs on at the ceiling line.
    const int s = ShotAt(b, 5);
    Play(152);
    RunOn(s, [] { game::instance_destroy(); });
    EXPECT_TRUE(Alive(b));
    EXPECT_EQ(Num(b, "y"), kMinY);
    EXPECT_EQ(Num(b, "x"), x0);
    EXPECT_EQ(Num(b, "image_index"), img);
    EXPECT_EQ(g_directorCalls.size(), 1u);
    Play(1);
    EXPECT_FALSE(Alive(b));
    ASSERT_EQ(g_directorCalls.size(), 2u);
    EXPECT_EQ(g_directorCalls[1] - death, 153);
    Play(30);
    EXPECT_EQ(g_directorCalls.size(), 2u);
    // Ticks 1 to 19, 8 steps apart from one step after the death: two
    // explosions each, sound 63 on ticks 1, 4, ..., 19.
    std::map<int64_t, int> booms, want;
    for (const InstanceRecord& r : CreatedOf(object::o_eft05, death)) booms[r.frame - death] += 1;
    std::vector<int64_t> wantSound;
    for (int tick = 1; tick <= 19; ++tick) {
        want[1 + 8 * (tick - 1)] = 2;
        if (tick % 3 == 1) wantSound.push_back(death - since + 1 + 8 * (tick - 1));
    }
    EXPECT_EQ(booms, want);
    EXPECT_EQ(SoundFrames(63, since), wantSound);
    // Every explosion inside the body's box.
    for (const InstanceRecord& r : CreatedOf(object::o_eft05, death)) {
        EXPECT_GE(r.x, x0 - 10);
        EXPECT_LE(r.x, x0 + 10);
        EXPECT_GE(r.y, kMinY - 29);
        EXPECT_LE(r.y, kMinY);
    }
    // Tick 20: twelve flares from the middle of the sprite, 30 degrees apart.
    const std::vector<InstanceRecord> flares = CreatedOf(object::o_eft07, death);
    ASSERT_EQ(flares.size(), 12u);
    for (const InstanceRecord& r : flares) {
        EXPECT_EQ(r.frame - death, 153);
        EXPECT_EQ(r.x, x0);
        EXPECT_EQ(r.y, kMinY - 32);
    }
    std::set<double> dirs;
    for (int id : Living(object::o_eft07)) dirs.insert(Num(id, "direction"));
    std::set<double> wantDirs;
    for (int i = 0; i < 12; ++i) wantDirs.insert(30 * i);
    EXPECT_EQ(dirs, wantDirs);
    EXPECT_TRUE(CreatedOf(object::o_eft02, since).empty());
}

}  // namespace
}  // namespace CeilingBoss_test
}  // namespace bosstest
