// o_enemy33, the flying second form of stage 3's boss, and its minion
// o_enemy33a: the band its init sets relative to the view, the order of its
// turns (every second arrival on the top line brings three fans of three
// chain shots at steps 30, 60 and 90), the dive ending exactly on the bottom
// line, the minions released at 38, 24 and 10 hit points, its 20-tick death
// with the director's two reports, and the minion's own cycle.
#include <cmath>

#include "gamecode/bosses_first/BossFixture.h"

namespace bosstest {
namespace FlyingBoss_test {
namespace {

namespace object = zandorin::object;

constexpr double kTop = 192;

double Direction(double x1, double y1, double x2, double y2) {
    double d = std::atan2(-(y2 - y1), x2 - x1) * 180.0 / M_PI;
    return d < 0 ? d + 360 : d;
}

double Fold(double d) { return std::fmod(std::fmod(d, 360) + 360, 360); }

class FlyingBoss : public BossTest {
protected:
    // The second form as the first makes it: at (x, y) with init(56, 176).
    int Boss(double x = 312, double y = 175) {
        const int b = Place(object::o_enemy33, x, y);
        RunOn(b, [] { twl::me[game::init](56, 176); });
        return b;
    }
    void Hit(int id, double ap) {
        const int s = ShotAt(id, ap);
        Play(1);
        if (Alive(s)) RunOn(s, [] { game::instance_destroy(); });
    }
    void SetView(double x, double y) {
        RunOn(m_anchor, [&] { twl::Call(twl_Script_cam_set_pos, x, y); });
    }
    bool Until(int id, const char* state, int limit) {
        for (int i = 0; i < limit && Text(id, "anim") != state; ++i) Play(1);
        return Text(id, "anim") == state;
    }
};

TEST_F(FlyingBoss, HitPointsFollowThePlayerCountAndTheBandFollowsTheView) {
    SetView(0, 0);
    for (const auto& [two, hp] : {std::pair{0.0, 52.0}, std::pair{1.0, 72.0}}) {
        ASSERT_TRUE(game.SetGlobal("two", two));
        const int b = Boss();
        EXPECT_EQ(Num(b, "hp"), hp) << "two " << two;
        EXPECT_EQ(Num(b, "ohp"), hp);
        EXPECT_EQ(Num(b, "y"), 175) << "keeps the y it was made at";
        EXPECT_EQ(Num(b, "mask_index"), 205);
        EXPECT_EQ(Num(b, "ap"), 2);
        EXPECT_EQ(Num(b, "miss"), 0);
        EXPECT_EQ(Num(b, "visible"), 1);
        EXPECT_EQ(Num(b, "boss"), 1);
        EXPECT_EQ(Num(b, "min_y"), 56);
        EXPECT_EQ(Num(b, "max_y"), 176);
        EXPECT_EQ(Text(b, "anim"), "wait");
        RunOn(b, [] { game::instance_destroy(); });
    }
    const int b = Place(object::o_enemy33, 312, 175);
    SetView(0, 100);
    RunOn(b, [] { twl::me[game::init](56, 176); });
    SetView(0, 0);
    EXPECT_EQ(Num(b, "min_y"), 156) << "relative to the view when init runs";
    EXPECT_EQ(Num(b, "max_y"), 276);
}

// The turns: up, idle, down, idle2, up, shot, idle, down, idle2, rush, come,
// idle, down, idle2, up, shot, ...; the first step is "wait" going "up".
TEST_F(FlyingBoss, EverySecondArrivalShootsAndTheDiveEndsOnTheBottomLine) {
    const int b = Boss();
    Player(150, kTop - 1);
    std::vector<std::string> states;
    states.push_back(Text(b, "anim"));
    bool exact = true;
    for (int i = 0; i < 2400 && states.size() < 17; ++i) {
        Play(1);
        const std::string s = Text(b, "anim");
        if (s != states.back()) {
            states.push_back(s);
            if (s == "idle2") exact = exact && Num(b, "y") == 176;
            if (s == "idle" || s == "shot") exact = exact && Num(b, "y") == 56;
        }
    }
    const std::vector<std::string> expected = {"wait", "up",   "idle", "down", "idle2", "up",   "shot", "idle", "down",
                                               "idle2", "rush", "come", "idle", "down", "idle2", "up",  "shot"};
    EXPECT_EQ(states, expected);
    EXPECT_TRUE(exact) << "arrivals on the lines set y exactly";
}

// Three fans of three chain shots (8 links) from (x, y - 30), 24 degrees
// apart around the point 16 above the bottom line under the target, at the
// 30th, 60th and 90th step of "shot"; at the 120th it hovers.
TEST_F(FlyingBoss, TheShotStateFiresThreeFansOfThree) {
    const int b = Boss(200, 56);
    Player(150, kTop - 1);
    Play(1);
    Switch(b, "shot");  // entered from outside: counts from the next step
    const int64_t f0 = game.Frame();
    Play(29);
    EXPECT_TRUE(CreatedOf(object::o_blt_e12, f0).empty());
    for (int volley = 1; volley <= 3; ++volley) {
        SCOPED_TRACE(volley);
        Play(1);
        const std::vector<InstanceRecord> shots = CreatedOf(object::o_blt_e12, game.Frame() - 1);
        ASSERT_EQ(shots.size(), 3u);
        const double aim = Direction(Num(b, "x"), Num(b, "y") - 30, 150, 176 - 16);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(shots[k].frame - f0, 30 * volley);
            EXPECT_EQ(shots[k].x, Num(b, "x"));
            EXPECT_EQ(shots[k].y, Num(b, "y") - 30);
            EXPECT_EQ(Num(shots[k].id, "image_xscale"), 8) << "eight links";
            EXPECT_EQ(Num(shots[k].id, "xd"), -1);
            EXPECT_NEAR(Fold(Num(shots[k].id, "direction")), Fold(aim + 24 * (k - 1)), 1e-3);
        }
        if (volley < 3) Play(29);
    }
    EXPECT_EQ(CreatedOf(object::o_blt_e12, f0).size(), 9u);
    Play(29);
    EXPECT_EQ(Text(b, "anim"), "shot");
    Play(1);
    EXPECT_EQ(Text(b, "anim"), "idle");
}

// Minions at 38, 24 and 10 with one player, one per hit however far it
// falls; none for the killing hit; with two players none in the first 34.
TEST_F(FlyingBoss, MinionsAtThirtyEightTwentyFourAndTen) {
    struct Case {
        double two;
        std::vector<double> hits;
        std::vector<int> minions;  // minions alive after each hit
    } cases[] = {
        {0, {13, 1, 13, 1, 13, 1, 10}, {0, 1, 1, 2, 2, 3, 3}},
        // 24 (past 38 and 24: one), 14 (none), 10 (past 10), 1 (none)
        {0, {28, 10, 4, 9}, {1, 1, 2, 2}},
        {1, {33, 1}, {0, 1}},  // 72: nothing for the first 33 points, 38 after 34
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.two);
        ASSERT_TRUE(game.SetGlobal("two", c.two));
        const int b = Boss(200, 56);
        Set(b, "anim_event", 0);  // held still: only the hits act
        for (size_t i = 0; i < c.hits.size(); ++i) {
            Hit(b, c.hits[i]);
            EXPECT_EQ(static_cast<int>(Living(object::o_enemy33a).size()), c.minions[i]) << "hit " << i;
            Play(15);
        }
        for (int m : Living(object::o_enemy33a)) {
            EXPECT_EQ(Num(m, "min_y"), 56 + 32);
            EXPECT_EQ(Num(m, "max_y"), 176);
            RunOn(m, [] { game::instance_destroy(); });
        }
        RunOn(b, [] { game::instance_destroy(); });
        Play(1);
    }
}

TEST_F(FlyingBoss, NoMinionForTheKillingHit) {
    const int b = Boss(200, 56);
    Set(b, "anim_event", 0);
    Set(b, "hp", 11);
    Set(b, "ohp", 11);
    Hit(b, 11);
    EXPECT_TRUE(Living(object::o_enemy33a).empty());
    EXPECT_EQ(Text(b, "anim"), "die");
}

// Death: frozen on its frame (2 while shooting), immune; the director's
// user event 0 at the blow and 153 steps later, sound 63 seven times, 38
// explosions, twelve sparks at 0, 30, ..., 330.
TEST_F(FlyingBoss, DeathChainAndTheDirectorsTwoReports) {
    const int b = Boss(200, 56);
    Player(150, kTop - 1);
    Director();
    Play(1);
    Switch(b, "shot");
    Play(5);
    ASSERT_EQ(Num(b, "image_index"), 2);
    Set(b, "hp", 1);
    const double bx = Num(b, "x"), by = Num(b, "y");
    Hit(b, 1);
    const int64_t dies = game.Frame();
    ASSERT_EQ(Text(b, "anim"), "die");
    EXPECT_EQ(Num(b, "image_index"), 2);
    EXPECT_EQ(Num(b, "miss"), 1);
    ASSERT_EQ(g_directorCalls.size(), 1u);
    EXPECT_EQ(g_directorCalls[0], dies);
    Play(100);
    EXPECT_EQ(Num(b, "x"), bx);
    EXPECT_EQ(Num(b, "y"), by);
    EXPECT_TRUE(CreatedOf(object::o_blt_e12, dies).empty()) << "no volley after the blow";
    Play(53);
    EXPECT_FALSE(Alive(b));
    ASSERT_EQ(g_directorCalls.size(), 2u);
    EXPECT_EQ(g_directorCalls[1] - g_directorCalls[0], 153);
    EXPECT_EQ(SoundFrames(63, dies).size(), 7u);
    EXPECT_EQ(CreatedOf(object::o_eft05, dies).size(), 38u);
    const std::vector<InstanceRecord> sparks = CreatedOf(object::o_eft07, dies);
    ASSERT_EQ(sparks.size(), 12u);
    for (size_t i = 0; i < sparks.size(); ++i) {
        EXPECT_EQ(Num(sparks[i].id, "direction"), 30.0 * i);
        EXPECT_EQ(sparks[i].y, by - 32);
    }
}

// Hovering it bobs one pixel down on its second frame.
TEST_F(FlyingBoss, HoveringItBobsOnePixel) {
    const int b = Boss(200, 56);
    Player(150, kTop - 1);
    ASSERT_TRUE(Until(b, "idle", 100));
    for (int i = 0; i < 20; ++i) {
        Play(1);
        for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
            if (d.sprite == 156) {
                EXPECT_EQ(d.y, Num(b, "y") + (Num(b, "image_index") == 1 ? 1 : 0));
            }
    }
}

// The minion: 7 hit points with one or two players, in play for the stage
// clean-up; released on the boss's top line it starts 32 above its own and
// descends to it, hovers 180 steps, dives to the bottom line, waits 80 and
// climbs again.
TEST_F(FlyingBoss, TheMinionDescendsToItsLineHoversDivesAndClimbs) {
    for (double two : {0.0, 1.0}) {
        ASSERT_TRUE(game.SetGlobal("two", two));
        const int m = Place(object::o_enemy33a, 200, 56);
        EXPECT_EQ(Num(m, "hp"), 7);
        EXPECT_EQ(Num(m, "met"), 1);
        EXPECT_EQ(Num(m, "boss"), 0);
        RunOn(m, [] { game::instance_destroy(); });
    }
    Player(150, kTop - 1);
    const int m = Place(object::o_enemy33a, 200, 56);
    RunOn(m, [] { twl::me[game::init](88, 176); });
    EXPECT_EQ(Num(m, "y"), 55) << "the parent lifts it a row";
    Play(1);
    ASSERT_EQ(Text(m, "anim"), "up");
    EXPECT_EQ(Num(m, "dy"), 1) << "it starts above its line";
    ASSERT_TRUE(Until(m, "idle", 100));
    EXPECT_EQ(Num(m, "y"), 88);
    EXPECT_EQ(Num(m, "act_time"), 180);
    const int64_t hover = game.Frame();
    ASSERT_TRUE(Until(m, "down", 300));
    EXPECT_EQ(game.Frame() - hover, 180);
    ASSERT_TRUE(Until(m, "idle2", 100));
    EXPECT_EQ(Num(m, "y"), 176);
    const int64_t wait = game.Frame();
    ASSERT_TRUE(Until(m, "up", 200));
    EXPECT_EQ(game.Frame() - wait, 80);
    EXPECT_EQ(Num(m, "dy"), 0) << "from the bottom it climbs";
}

}  // namespace
}  // namespace FlyingBoss_test
}  // namespace bosstest
