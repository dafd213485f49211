// The invincible diving flyer (o_enemy31), the stage-3 boss's companion: it
// climbs to its patrol line, patrols between the view's edges, dives every
// 240 steps at where the nearest player stood, blocks every hit, and sent
// "down" by the dying boss flies to it and hands it over to "die2". With no
// boss to fly to it goes away silently.
#include <cmath>

#include "gamecode/enemies/SetPieceFixture.h"

namespace enemytest {
namespace DivingFlyer_test {
namespace {

namespace obj = zandorin::object;

class DivingFlyer : public SetPieceTest {
protected:
    // The flyer as the stage-3 director makes it: at (296, 144), init(24, 152).
    int Made(double x = 296, double y = 144, double top = 24, double bottom = 152) {
        const int e = Place(obj::o_enemy31, x, y);
        CallOn(e, game::init, {top, bottom});
        return e;
    }
    // Plays until the flyer's state is `state`; the steps it took (0: never
    // within `limit`).
    int PlayUntil(int e, const char* state, int limit) {
        for (int k = 1; k <= limit; ++k) {
            Play(1);
            if (!Alive(e) || Text(e, "anim") == state) return k;
        }
        return 0;
    }
};

TEST_F(DivingFlyer, CreateValuesAndInit) {
    SetView(0, 30);
    const int e = Made();
    EXPECT_EQ(Num(e, "y"), 144);  // the parent's lift undone
    EXPECT_EQ(Num(e, "ap"), 2);
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "wudi"), 1);
    EXPECT_EQ(Num(e, "met"), 0);
    EXPECT_EQ(Num(e, "fly_spd"), 4);
    EXPECT_EQ(Num(e, "atk_spd"), 7);
    // The lines are below the view's top as it was at init.
    EXPECT_EQ(Num(e, "min_y"), 54);
    EXPECT_EQ(Num(e, "max_y"), 182);
    SetView(0, 0);
    EXPECT_EQ(Num(e, "min_y"), 54);
    EXPECT_EQ(Text(e, "anim"), "wait");
}

// The first step leaves "wait" without any view test; the climb runs at 4 a
// step towards (cam_x + 200, min_y) and snaps onto the line.
TEST_F(DivingFlyer, ClimbsToThePatrolLineAndSnapsOntoIt) {
    const int e = Made();
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "up");
    EXPECT_EQ(Num(e, "image_xscale"), -1);  // right of the view's middle: faces it
    const double dir = Num(e, "dir");
    EXPECT_NEAR(dir, 180 - std::atan2(120.0, 96.0) * 180 / M_PI, 1e-3);
    // 120 px up at 4 sin(dir) a step: 38.4 steps, so the 39th passes the line.
    const int steps = PlayUntil(e, "fly", 60);
    EXPECT_EQ(steps, 39);
    EXPECT_EQ(Num(e, "y"), 24);
    EXPECT_EQ(Num(e, "act_time"), 240);
}

// A flyer above its line is snapped down onto it on its first climbing step.
TEST_F(DivingFlyer, StartingAboveTheLineSnapsDown) {
    const int e = Made(100, 10);
    Play(2);
    EXPECT_EQ(Text(e, "anim"), "fly");
    EXPECT_EQ(Num(e, "y"), 24);
}

// Patrolling: turns within 8 px of the view's edges, read each step.
TEST_F(DivingFlyer, PatrolTurnsAtTheViewEdges) {
    const int e = Made(20, 24);
    Player(200, 200);
    Play(2);
    ASSERT_EQ(Text(e, "anim"), "fly");
    Set(e, "image_xscale", -1);
    Set(e, "x", 9);
    Play(1);
    EXPECT_EQ(Num(e, "x"), 5);  // 9 is not below 8: no turn yet
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    EXPECT_EQ(Num(e, "x"), 9);
    // The right bound follows the camera.
    SetView(100, 0);
    Set(e, "x", 493);
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
    EXPECT_EQ(Num(e, "x"), 489);
}

// Every 240 steps of patrol it dives at the nearest living player's x on the
// floor line, at 7 a step, the aim taken once; at the line it climbs again.
TEST_F(DivingFlyer, DivesEvery240StepsAtWhereThePlayerWas) {
    const int e = Made(200, 24);
    const int p = Player(100, 200);
    Play(2);
    ASSERT_EQ(Text(e, "anim"), "fly");
    EXPECT_EQ(PlayUntil(e, "attack", 300), 240);
    EXPECT_EQ(Num(e, "tag"), p);
    const double x0 = Num(e, "x"), y0 = Num(e, "y");
    EXPECT_EQ(Num(e, "image_xscale"), 100 > x0 ? 1 : -1);  // turned to the target
    // The player runs off: the dive does not follow.
    Set(p, "x", 380);
    const int steps = PlayUntil(e, "up", 40);
    const double len = std::hypot(100 - x0, 152 - y0);
    EXPECT_EQ(steps, static_cast<int>(std::ceil(len / 7)));
    EXPECT_EQ(Num(e, "y"), 152);
    EXPECT_NEAR(Num(e, "x"), 100, 7);
}

// Two players: the nearest living one is dived at; with none alive the flyer
// patrols on and tries again 240 steps later.
TEST_F(DivingFlyer, NoLivingPlayerMeansAnotherRoundOfPatrol) {
    const int e = Made(200, 24);
    const int near = Player(210, 200, 1, 0);
    const int far = Player(60, 200, 1, 1);
    SetPlayerHp(0, 0);
    SetPlayerHp(1, 0);
    Play(2);
    Play(240);
    EXPECT_EQ(Text(e, "anim"), "fly");
    EXPECT_EQ(Num(e, "act_time"), 240);
    SetPlayerHp(1, 5);
    EXPECT_EQ(PlayUntil(e, "attack", 300), 240);
    EXPECT_EQ(Num(e, "tag"), far);
    SetPlayerHp(0, 5);
    (void)near;
}

// Every hit is blocked: the blocked sound and effect at most every 14 steps,
// each shot told hit_enemy(0), hp never lowered; touching it hurts by 2.
TEST_F(DivingFlyer, HitsAreBlockedAndContactHurts) {
    const int e = Made(200, 24);
    Play(2);
    const int64_t since = game.Frame();
    for (int k = 0; k < 20; ++k) {
        const int shot = PlayerShot(Num(e, "x"), Num(e, "y") - 20, 3, 0, -1);
        Play(1);
        RunOn(shot, [] { game::instance_destroy(); });
        Set(e, "act_time", 240);
    }
    EXPECT_EQ(Num(e, "hp"), 1);
    EXPECT_TRUE(Alive(e));
    EXPECT_EQ(SoundFrames(31, since), (std::vector<int64_t>{1, 15}));
    EXPECT_EQ(CreatedOf(obj::o_eft04, since).size(), 2u);
    ASSERT_EQ(g_shotHits.size(), 20u);
    for (const Call& c : g_shotHits) EXPECT_EQ(c.args, std::vector<double>{0});
    // A sword hit is blocked too.
    const int p = Player(Num(e, "x") + 30, Num(e, "y"));
    Set(e, "wudi_time", 0);
    PlayerHitbox(Num(e, "x"), Num(e, "y") - 20, p, 5);
    Play(1);
    EXPECT_EQ(Num(e, "hp"), 1);
    EXPECT_EQ(SoundFrames(31, since).size(), 3u);
    // Contact: 2 damage to the player.
    g_playerHurt.clear();
    Set(p, "x", Num(e, "x"));
    Set(p, "y", Num(e, "y"));
    Play(1);
    ASSERT_FALSE(g_playerHurt.empty());
    EXPECT_EQ(g_playerHurt[0].args[0], 2);
}

// Sent "down" by the boss: untouchable, it flies at 3 a step straight to 20
// above the boss (aimed once) and on arrival goes, switching the boss to "die2".
TEST_F(DivingFlyer, DownFliesToTheBossAndHandsItOverToDie2) {
    const int e = Made(100, 24);
    const int b = Boss(312, 177);
    ASSERT_EQ(Num(b, "y"), 176);
    const int p = Player(150, 200);
    Play(5);
    // Beaten, the boss hangs where it is and sends every flyer "down".
    Set(b, "hp", 0);
    Switch(b, "die");
    EXPECT_EQ(Text(e, "anim"), "down");
    EXPECT_EQ(Num(e, "miss"), 1);
    EXPECT_EQ(Num(e, "tag"), p);
    const double x0 = Num(e, "x"), y0 = Num(e, "y");
    EXPECT_NEAR(Num(e, "dir"), 360 - std::atan2(156 - y0, 312 - x0) * 180 / M_PI, 1e-3);
    // Attacks pass through it silently, and touching it hurts no one.
    const int64_t since = game.Frame();
    g_playerHurt.clear();
    PlayerShot(x0, y0 - 20, 3);
    Set(p, "x", x0);
    Set(p, "y", y0);
    Play(1);
    EXPECT_TRUE(g_shotHits.empty());
    EXPECT_TRUE(SoundFrames(31, since).empty());
    EXPECT_TRUE(g_playerHurt.empty());
    Set(p, "x", 150);
    Set(p, "y", 200);
    // The flight: one step after the first fell within 3 px of (312, 156).
    const double len = std::hypot(312 - x0, 156 - y0);
    int steps = 1;
    while (Alive(e) && steps < 200) {
        Play(1);
        ++steps;
        if (Alive(e)) {
            EXPECT_EQ(Text(b, "anim"), "die") << steps;
        }
    }
    EXPECT_FALSE(Alive(e));
    EXPECT_EQ(steps, static_cast<int>(std::ceil((len - 3) / 3)));
    EXPECT_EQ(Text(b, "anim"), "die2");
    EXPECT_EQ(Num(b, "n"), 0);
    EXPECT_TRUE(CreatedOf(obj::o_eft02, since).empty());
    EXPECT_TRUE(SoundFrames(64, since).empty());
}

// With no boss to fly to, "down" removes the flyer silently: at once when
// there is none, or on the step the boss is found gone mid-flight.
TEST_F(DivingFlyer, DownWithoutABossRemovesItSilently) {
    const int lone = Made(100, 24);
    Play(3);
    const int64_t since = game.Frame();
    Switch(lone, "down");
    EXPECT_FALSE(Alive(lone));
    Play(2);
    EXPECT_FALSE(game.Failed()) << game.Error();

    const int e = Made(100, 24);
    const int b = Boss(312, 177);
    Play(3);
    Switch(e, "down");
    Play(3);
    ASSERT_TRUE(Alive(e));
    RunOn(b, [] { game::instance_destroy(); });
    Play(1);
    EXPECT_FALSE(Alive(e));
    Play(2);
    EXPECT_TRUE(CreatedOf(obj::o_eft02, since).empty());
    EXPECT_TRUE(SoundFrames(64, since).empty());
}

// Its draw: frame 1 of the wing beat is drawn 10 px lower.
TEST_F(DivingFlyer, WingBeatFrameOneDrawsLower) {
    const int e = Made(200, 24);
    Play(2);
    for (double frame : {0.0, 1.0, 2.0}) {
        Set(e, "image_index", frame);
        Play(1);
        Set(e, "act_time", 240);
        bool seen = false;
        for (const DrawRecord& d : game.Draws()) {
            if (d.sprite != 82 || d.frame != game.Frame()) continue;
            seen = true;
            EXPECT_NEAR(d.y, Num(e, "y") + (d.subimage == 1 ? 10 : 0), 1e-3) << frame;
        }
        EXPECT_TRUE(seen);
    }
}

}  // namespace
}  // namespace DivingFlyer_test
}  // namespace enemytest
