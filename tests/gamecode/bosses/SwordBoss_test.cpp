// o_enemy41, the leaping sword boss: its entrance (120 immune steps and a
// hop), the wait and the counter's melee, leap, leap rotation (a run first
// beyond 40 pixels), the slash, the leap's fire volley aimed at the floor
// under the target (bounded by the room's bottom over a pit), the shot
// volley, the damage sum and the dash, the low phase below 20 hit points,
// the drawing offsets and tint, and the 30-tick death.
#include <cmath>

#include "gamecode/bosses_first/BossFixture.h"

namespace bosstest {
namespace SwordBoss_test {
namespace {

namespace object = zandorin::object;

constexpr double kTop = 192;  // the floor's top row
constexpr double kFeet = kTop - 1;
constexpr int kSprite = 103;

double Direction(double x1, double y1, double x2, double y2) {
    double d = std::atan2(-(y2 - y1), x2 - x1) * 180.0 / M_PI;
    return d < 0 ? d + 360 : d;
}

double Fold(double d) { return std::fmod(std::fmod(d, 360) + 360, 360); }

class SwordBoss : public BossTest {
protected:
    void SetUp() override {
        g_directorCalls.clear();
        StartOn(BossLinkage, 1);
    }
    // The boss's own draw in the last frame.
    DrawRecord LastDraw() const {
        DrawRecord out;
        for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
            if (d.sprite == kSprite) out = d;
        return out;
    }
    // A floor across the view and the boss at x on it, as made (not yet in
    // the fight: the entrance runs).
    int Made(double x = 300) {
        Floor(-400, kTop, 200);
        return Placed(object::o_enemy41, x, kFeet);
    }
    // The boss through its entrance, standing (in the step it landed).
    int Standing(double x = 300) {
        const int b = Made(x);
        Until(b, "stand", 400);
        EXPECT_EQ(Text(b, "anim"), "stand");
        return b;
    }
    bool Until(int boss, const char* state, int limit) {
        for (int i = 0; i < limit && Text(boss, "anim") != state; ++i) Play(1);
        return Text(boss, "anim") == state;
    }
    // Steps until the boss leaves its current state (at most limit).
    int Leaves(int boss, int limit) {
        const std::string s = Text(boss, "anim");
        for (int i = 1; i <= limit; ++i) {
            Play(1);
            if (Text(boss, "anim") != s) return i;
        }
        return -1;
    }
    void Hit(int boss, double ap) {
        const int s = ShotAt(boss, ap);
        Play(1);
        if (Alive(s)) RunOn(s, [] { game::instance_destroy(); });
    }
    double RoomHeight() {
        double h = 0;
        RunOn(m_anchor, [&] { h = twl::Value(twl::me[game::room_height]).AsReal(); });
        return h;
    }
};

TEST_F(SwordBoss, HitPointsFollowThePlayerCount) {
    for (const auto& [two, hp] : {std::pair{0.0, 96.0}, std::pair{1.0, 120.0}}) {
        ASSERT_TRUE(game.SetGlobal("two", two));
        const int b = Place(object::o_enemy41, 300, kFeet + 1);
        EXPECT_EQ(Num(b, "hp"), hp) << "two " << two;
        EXPECT_EQ(Num(b, "ohp"), hp);
        EXPECT_EQ(Num(b, "sp"), 0);
        EXPECT_EQ(Num(b, "lowhp"), 20);
        EXPECT_EQ(Num(b, "ap"), 2);
        EXPECT_EQ(Num(b, "boss"), 1);
        EXPECT_EQ(Num(b, "visible"), 1);
        EXPECT_EQ(Num(b, "miss"), 1);
        EXPECT_EQ(Num(b, "mask_index"), 216);
        EXPECT_EQ(Num(b, "hw"), 7);
        EXPECT_EQ(Num(b, "hh"), 23);
        EXPECT_EQ(Num(b, "jump_spd"), -7.4);
        EXPECT_EQ(Num(b, "y"), kFeet);
        EXPECT_EQ(Text(b, "anim"), "born");
        RunOn(b, [] { game::instance_destroy(); });
    }
}

// 120 steps on the spot, immune; then a hop straight up and down, still
// immune; landing it stands and can be hurt.
TEST_F(SwordBoss, TheEntranceIs120ImmuneStepsAndAHop) {
    const int b = Made();
    Player(100, kFeet);
    const double hp = Num(b, "hp");
    const std::vector<Run> runs = Trace(b, 220);
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[0].state, "born");
    EXPECT_EQ(runs[0].length, 120);
    EXPECT_EQ(runs[1].state, "born2");
    // From -7.4 under 0.2 it is back at its height after 73 or 74 steps
    // (74 * 7.4 - 0.2 * (1 + ... + 73) is 0 only up to rounding).
    EXPECT_GE(runs[1].length, 73);
    EXPECT_LE(runs[1].length, 75);
    EXPECT_EQ(runs[2].state, "stand");
    EXPECT_EQ(Num(b, "x"), 300);
    EXPECT_EQ(Num(b, "y"), kFeet);
    EXPECT_EQ(Num(b, "miss"), 0);
    EXPECT_EQ(Num(b, "hp"), hp);
    (void)hp;
}

TEST_F(SwordBoss, NoHitLandsDuringTheEntrance) {
    const int b = Made();
    Player(100, kFeet);
    const double hp = Num(b, "hp");
    for (int i = 0; i < 12; ++i) {
        Hit(b, 5);
        Play(15);
    }
    ASSERT_NE(Text(b, "anim"), "stand");
    EXPECT_EQ(Num(b, "hp"), hp);
}

// The wait: 60 steps at 20 hit points, 18 at 19.
TEST_F(SwordBoss, TheWaitIs60StepsOr18BelowTwentyHitPoints) {
    for (const auto& [hp, wait] : {std::pair{20.0, 60}, std::pair{19.0, 18}}) {
        SCOPED_TRACE(hp);
        const int b = Standing();
        Player(280, kFeet);
        Set(b, "hp", hp);
        Switch(b, "stand");
        EXPECT_EQ(Num(b, "act_time"), wait);
        EXPECT_EQ(Leaves(b, 100), wait);
        EXPECT_EQ(Text(b, "anim"), "sword");
        RunOn(b, [] { game::instance_destroy(); });
        Play(1);
    }
}

// The counter: melee, leap, leap, melee, ... whatever comes between.
TEST_F(SwordBoss, TheCycleIsMeleeLeapLeap) {
    const int b = Standing();
    Player(280, kFeet);
    std::vector<std::string> choices;
    std::string last = Text(b, "anim");
    for (int i = 0; i < 2000 && choices.size() < 6; ++i) {
        Play(1);
        const std::string now = Text(b, "anim");
        if (now != last && last == "stand") choices.push_back(now);
        last = now;
    }
    ASSERT_EQ(choices.size(), 6u);
    for (int k : {0, 3}) EXPECT_TRUE(choices[k] == "sword" || choices[k] == "run") << choices[k];
    for (int k : {1, 2, 4, 5}) EXPECT_EQ(choices[k], "jump") << k;
}

// The slash: the hitbox 24 ahead and 18 up at step 15, gone at 20, stand at 25.
TEST_F(SwordBoss, TheSlashHitboxLastsFromStep15To20) {
    const int b = Standing();
    Player(280, kFeet);
    Switch(b, "sword");
    Play(14);
    EXPECT_EQ(Num(b, "hitbox"), -4);
    Play(1);
    const int hb = static_cast<int>(Num(b, "hitbox"));
    ASSERT_TRUE(Alive(hb));
    EXPECT_EQ(Num(hb, "dx"), 24);
    EXPECT_EQ(Num(hb, "dy"), -18);
    EXPECT_EQ(Num(hb, "sprite_index"), 144);
    EXPECT_EQ(Num(hb, "ap"), 2);
    EXPECT_EQ(Num(b, "image_index"), 13);
    Play(4);
    EXPECT_TRUE(Alive(hb));
    Play(1);
    EXPECT_FALSE(Alive(hb));
    Play(4);
    EXPECT_EQ(Text(b, "anim"), "sword");
    Play(1);
    EXPECT_EQ(Text(b, "anim"), "stand");
}

// The run: 4 pixels a step in the facing stand chose, into a slash once
// within 40 pixels; at a margin of the view it stands instead.
TEST_F(SwordBoss, TheRunEndsInASlashOrAtTheViewMargin) {
    const int b = Standing();
    const int p = Player(100, kFeet);
    Set(b, "image_xscale", -1);
    Switch(b, "run");
    Play(40);
    EXPECT_NEAR(Num(b, "x"), 140, 1e-4);
    EXPECT_EQ(Text(b, "anim"), "run");
    Play(1);
    EXPECT_EQ(Text(b, "anim"), "sword");
    EXPECT_NEAR(Num(b, "x"), 140, 1e-4);

    Set(p, "x", -200);  // beyond the view's left edge
    Set(b, "x", 300);
    Switch(b, "run");
    int steps = 0;
    while (Text(b, "anim") == "run" && steps < 200) {
        Play(1);
        ++steps;
    }
    EXPECT_EQ(Text(b, "anim"), "stand");
    EXPECT_EQ(Num(b, "x"), 10) << "held on the margin";
    EXPECT_EQ(steps, 73) << "from 300 down to 10 at 4 a step";
}

// Moving along the ground it steps down 16 where the floor ahead drops.
TEST_F(SwordBoss, TheRunStepsDownWhereTheFloorDrops) {
    Floor(-400, kTop, 75);      // -400 to 200
    Floor(200, kTop - 16, 50);  // 200 to 600, 16 higher
    const int b = Placed(object::o_enemy41, 300, kFeet - 16);
    Until(b, "stand", 400);
    Player(-200, kFeet);
    Set(b, "image_xscale", -1);
    Switch(b, "run");
    double lowest = Num(b, "y");
    for (int i = 0; i < 40; ++i) {
        Play(1);
        lowest = std::max(lowest, Num(b, "y"));
    }
    EXPECT_EQ(Num(b, "y"), kFeet);
    EXPECT_EQ(lowest, kFeet);
}

// The leap: toward the view's middle at 5, from -7.4; the low mask from step
// 20 to 44; at step 28 three fire shots 22 degrees apart from (x, y - 17)
// aimed at the floor under the target; on landing the shot volley.
struct VolleyCase {
    const char* name;
    double px, py;     // the target
    bool pit;          // no floor under the target
    double hp;         // 96: three shots; 19: five
};

void PrintTo(const VolleyCase& c, std::ostream* os) { *os << c.name; }

class SwordBossVolley : public SwordBoss, public ::testing::WithParamInterface<VolleyCase> {};

TEST_P(SwordBossVolley, FireShotsAimAtTheFloorUnderTheTarget) {
    const VolleyCase& c = GetParam();
    if (c.pit) {
        Floor(-400, kTop, 57);  // -400 to 56
        Floor(144, kTop, 57);   // 144 to 600: a pit between
    } else {
        Floor(-400, kTop, 200);
    }
    const int b = Placed(object::o_enemy41, 300, kFeet);
    ASSERT_TRUE(Until(b, "stand", 400));
    Player(c.px, c.py);
    Set(b, "hp", c.hp);
    Set(b, "ohp", c.hp);
    Switch(b, "jump");
    EXPECT_EQ(Num(b, "image_xscale"), -1) << "faces the view's middle";
    EXPECT_EQ(Num(b, "xspd"), -5);
    EXPECT_EQ(Num(b, "yspd"), -7.4);
    const int64_t f0 = game.Frame();
    Play(19);
    EXPECT_EQ(Num(b, "mask_index"), 216);
    Play(1);
    EXPECT_EQ(Num(b, "mask_index"), 233);
    Play(7);
    EXPECT_TRUE(CreatedOf(object::o_blt_e17, f0).empty());
    Play(1);
    const std::vector<InstanceRecord> shots = CreatedOf(object::o_blt_e17, f0);
    const int k = c.hp < 20 ? 2 : 1;
    ASSERT_EQ(shots.size(), static_cast<size_t>(2 * k + 1));
    const double floorY = c.pit ? RoomHeight() : kTop - 1;
    const double aim = Direction(shots[0].x, shots[0].y, c.px, floorY);
    for (size_t i = 0; i < shots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shots[i].frame - f0, 28);
        EXPECT_EQ(shots[i].x, shots[0].x);
        EXPECT_NEAR(Fold(Num(shots[i].id, "direction")), Fold(aim + 22.0 * (static_cast<int>(i) - k)), 1e-3);
    }
    Play(16);
    EXPECT_EQ(Num(b, "mask_index"), 216);
    ASSERT_TRUE(Until(b, "shot", 100)) << "the leap lands";
}

INSTANTIATE_TEST_SUITE_P(Cases, SwordBossVolley,
                         ::testing::Values(VolleyCase{"target_on_the_floor", 100, kFeet, false, 96},
                                           VolleyCase{"target_in_mid_air", 150, 100, false, 96},
                                           VolleyCase{"low_phase_five", 100, kFeet, false, 19},
                                           VolleyCase{"target_over_a_pit", 100, 150, true, 96}),
                         [](const auto& info) { return std::string(info.param.name); });

// The shot volley, fired toward the view's middle whatever the target: from
// (x + 15 f, y - 17) at step 20, three 17 degrees apart (five in the low
// phase); standing again at step 40.
TEST_F(SwordBoss, TheShotVolleyCrossesTheViewFromItsMiddle) {
    for (const auto& [hp, dirs] : {std::pair{96.0, std::vector<double>{163, 180, 197}},
                                   std::pair{19.0, std::vector<double>{146, 163, 180, 197, 214}}}) {
        SCOPED_TRACE(hp);
        const int b = Standing();
        Player(380, kFeet);  // behind it: ignored
        Set(b, "hp", hp);
        Switch(b, "shot");
        EXPECT_EQ(Num(b, "image_xscale"), -1);
        EXPECT_EQ(Num(b, "mask_index"), 233);
        const int64_t f0 = game.Frame();
        Play(19);
        EXPECT_TRUE(CreatedOf(object::o_blt_e19, f0).empty());
        Play(1);
        const std::vector<InstanceRecord> shots = CreatedOf(object::o_blt_e19, f0);
        ASSERT_EQ(shots.size(), dirs.size());
        for (size_t i = 0; i < shots.size(); ++i) {
            EXPECT_EQ(shots[i].x, Num(b, "x") - 15);
            EXPECT_EQ(shots[i].y, Num(b, "y") - 17);
            EXPECT_NEAR(Fold(Num(shots[i].id, "direction")), dirs[i], 1e-3);
            EXPECT_EQ(Num(shots[i].id, "xd"), -1);
        }
        Play(19);
        EXPECT_EQ(Text(b, "anim"), "shot");
        Play(1);
        EXPECT_EQ(Text(b, "anim"), "stand");
        EXPECT_EQ(Num(b, "mask_index"), 216);
        RunOn(b, [] { game::instance_destroy(); });
        Play(1);
    }
}

// 28 points of damage in any mix: 50 immune steps on the spot (the sum
// restarts), then 180 steps of dashing at 9 between the view's margins,
// turning into the view at each.
TEST_F(SwordBoss, SummedDamage28GivesFiftyImmuneStepsThenTheDash) {
    const int b = Standing();
    Player(100, kFeet);
    Hit(b, 10);
    Play(15);
    Hit(b, 10);
    Play(15);
    EXPECT_EQ(Num(b, "sp"), 20);
    EXPECT_EQ(Text(b, "anim"), "stand");
    Hit(b, 8);
    ASSERT_EQ(Text(b, "anim"), "rush");
    EXPECT_EQ(Num(b, "sp"), 0);
    EXPECT_EQ(Num(b, "miss"), 1);
    const double x0 = Num(b, "x");
    Play(48);
    EXPECT_EQ(Num(b, "x"), x0);
    const double hp = Num(b, "hp");
    Hit(b, 5);
    EXPECT_EQ(Num(b, "hp"), hp) << "immune";
    EXPECT_EQ(Text(b, "anim"), "rush");
    Play(1);
    ASSERT_EQ(Text(b, "anim"), "rush2") << "after 50 steps, counted from the step after the hit";
    EXPECT_EQ(Num(b, "miss"), 0);
    int moving = 0;
    double lo = 1e9, hi = -1e9;
    int turns = 0;
    double scale = Num(b, "image_xscale");
    double px = Num(b, "x");
    for (int i = 0; i < 200 && Text(b, "anim") == "rush2"; ++i) {
        Play(1);
        if (Num(b, "x") != px) ++moving;
        px = Num(b, "x");
        lo = std::min(lo, px);
        hi = std::max(hi, px);
        if (Num(b, "image_xscale") != scale) ++turns;
        scale = Num(b, "image_xscale");
    }
    EXPECT_EQ(Text(b, "anim"), "stand");
    EXPECT_EQ(moving, 179);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 390);
    EXPECT_GE(turns, 3);
}

// A hit in the air only adds; the landing then turns into the dash.
TEST_F(SwordBoss, DamageInTheAirLeadsToTheDashOnLanding) {
    const int b = Standing();
    Player(100, kFeet);
    Switch(b, "jump");
    Play(10);
    Hit(b, 30);
    EXPECT_EQ(Text(b, "anim"), "jump");
    EXPECT_EQ(Num(b, "sp"), 30);
    ASSERT_TRUE(Until(b, "rush", 120));
    EXPECT_EQ(Num(b, "sp"), 0);
}

// Drawn with frame 13 12 pixels ahead and frame 7 6 pixels lower; below 20
// hit points under shader 0, but under the flash's shader 2 while it runs.
TEST_F(SwordBoss, OffsetsAndTheLowPhaseTint) {
    const int b = Standing();
    Player(280, kFeet);
    Switch(b, "sword");
    Play(15);
    ASSERT_EQ(Num(b, "image_index"), 13);
    ASSERT_EQ(LastDraw().sprite, kSprite);
    EXPECT_EQ(LastDraw().x, Num(b, "x") + 12 * Num(b, "image_xscale"));
    EXPECT_EQ(LastDraw().shader, -1);
    Switch(b, "born2");  // frame 5, then 7 at step 40
    Set(b, "yspd", -1);
    Set(b, "grav", 0);
    Play(41);
    ASSERT_EQ(Num(b, "image_index"), 7);
    EXPECT_EQ(LastDraw().y, Num(b, "y") + 6);

    for (const auto& [hp, shader] : {std::pair{20.0, -1}, std::pair{19.0, 0}}) {
        Set(b, "hp", hp);
        Play(1);
        EXPECT_EQ(LastDraw().shader, shader) << "hp " << hp;
    }
    Set(b, "red_time", m_time + 3);
    Play(1);
    EXPECT_EQ(LastDraw().shader, 2) << "the flash, not the tint";
}

// Death: 30 ticks 8 steps apart from the step after the blow, sound 63 on
// ticks 1, 4, ..., 28, two explosions each of the 29 first; the ring of
// sparks and the second report 233 steps after the first.
TEST_F(SwordBoss, DeathIsA233StepChainAndTwoReports) {
    const int b = Standing();
    Player(280, kFeet);
    Director();
    Switch(b, "sword");
    Play(15);
    const int hb = static_cast<int>(Num(b, "hitbox"));
    ASSERT_TRUE(Alive(hb));
    Set(b, "hp", 1);
    Hit(b, 1);
    const int64_t dies = game.Frame();
    EXPECT_EQ(Text(b, "anim"), "die");
    EXPECT_FALSE(Alive(hb)) << "the killing hit removes the sword's hitbox";
    EXPECT_EQ(Num(b, "miss"), 1);
    ASSERT_EQ(g_directorCalls.size(), 1u);
    EXPECT_EQ(g_directorCalls[0], dies);
    Play(232);
    EXPECT_TRUE(Alive(b));
    Play(1);
    EXPECT_FALSE(Alive(b));
    ASSERT_EQ(g_directorCalls.size(), 2u);
    EXPECT_EQ(g_directorCalls[1] - dies, 233);
    const std::vector<int64_t> sounds = SoundFrames(63, dies);
    ASSERT_EQ(sounds.size(), 10u);
    EXPECT_EQ(sounds.front(), 1);
    EXPECT_EQ(sounds.back(), 1 + 27 * 8);
    EXPECT_EQ(CreatedOf(object::o_eft05, dies).size(), 58u);
    const std::vector<InstanceRecord> sparks = CreatedOf(object::o_eft07, dies);
    ASSERT_EQ(sparks.size(), 12u);
    for (size_t i = 0; i < sparks.size(); ++i) EXPECT_EQ(Num(sparks[i].id, "direction"), 30.0 * i);
}

}  // namespace
}  // namespace SwordBoss_test
}  // namespace bosstest
