// o_enemy32, the first form of stage 3's boss: its choice of attack by the
// target's distance (112 air kick, 48 kick, 113 jump), the kick's lunge, the
// knock-back on the fourth hit taken standing, and its death: the companion
// sent down, the 15 burst volleys of "die2" and, on its 91st step, the
// second form made and handed the fight through the director.
#include <cmath>

#include "gamecode/bosses_first/BossFixture.h"

namespace bosstest {
namespace KickingBoss_test {
namespace {

namespace object = zandorin::object;

constexpr double kTop = 192;
constexpr double kFeet = kTop - 1;
constexpr double kBossX = 312;


class KickingBoss : public BossTest {
protected:
    void SetUp() override {
        g_directorCalls.clear();
        StartOn(BossLinkage, 1);
    }
    // A floor across the room and the boss as its director makes it.
    int Boss(double x = kBossX) {
        Floor(-400, kTop, 200);
        const int b = Placed(object::o_enemy32, x, kFeet);
        Set(b, "image_xscale", -1);
        return b;
    }
    // The companion, made as the director makes it.
    int Companion() {
        const int c = game.CreateInstance(object::o_enemy31, 296, 144);
        RunOn(c, [] { twl::me[game::init](24, 152); });
        return c;
    }
    void Hit(int boss, double ap = 1) {
        const int s = ShotAt(boss, ap);
        Play(1);
        if (Alive(s)) RunOn(s, [] { game::instance_destroy(); });
    }
    bool Until(int boss, const char* state, int limit) {
        for (int i = 0; i < limit && Text(boss, "anim") != state; ++i) Play(1);
        return Text(boss, "anim") == state;
    }
};

TEST_F(KickingBoss, HitPointsFollowThePlayerCount) {
    for (const auto& [two, hp] : {std::pair{0.0, 16.0}, std::pair{1.0, 24.0}}) {
        ASSERT_TRUE(game.SetGlobal("two", two));
        const int b = Placed(object::o_enemy32, kBossX, kFeet);
        EXPECT_EQ(Num(b, "hp"), hp) << "two " << two;
        EXPECT_EQ(Num(b, "ap"), 2);
        EXPECT_EQ(Num(b, "miss"), 0);
        EXPECT_EQ(Num(b, "visible"), 1);
        EXPECT_EQ(Num(b, "boss"), 1);
        EXPECT_EQ(Num(b, "mask_index"), 205);
        EXPECT_EQ(Num(b, "hw"), 5);
        EXPECT_EQ(Num(b, "hh"), 29);
        EXPECT_EQ(Text(b, "anim"), "stand");
        RunOn(b, [] { game::instance_destroy(); });
    }
}

// Every 50 standing steps the attack by the horizontal distance.
TEST_F(KickingBoss, TheDistanceChoosesTheAttack) {
    struct Case {
        double distance;
        const char* attack;
    } cases[] = {{112, "akick"}, {48, "kick"}, {113, "jump"}, {49, "akick"}, {20, "kick"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        const int b = Boss();
        const int p = Player(kBossX - c.distance, kFeet);
        Play(49);
        EXPECT_EQ(Text(b, "anim"), "stand");
        Play(1);
        EXPECT_EQ(Text(b, "anim"), c.attack);
        for (int id : {b, p}) RunOn(id, [] { game::instance_destroy(); });
        Play(1);
    }
}

// The kick: frame 1 for 10 steps, then the foot out and a lunge from 6 losing
// 0.3 a step (57 pixels in 20 steps); at step 30 it stands, the foot in.
TEST_F(KickingBoss, TheKickLungesFiftySevenPixels) {
    const int b = Boss();
    Player(kBossX - 30, kFeet);
    Switch(b, "kick");
    const double x0 = Num(b, "x");
    Play(9);
    EXPECT_EQ(Num(b, "x"), x0);
    EXPECT_EQ(Num(b, "hitbox"), -4);
    Play(1);
    EXPECT_EQ(Num(b, "xspd"), -6);
    const int hb = static_cast<int>(Num(b, "hitbox"));
    ASSERT_TRUE(Alive(hb));
    EXPECT_EQ(Num(hb, "dx"), 11);
    EXPECT_EQ(Num(hb, "dy"), -24);
    EXPECT_EQ(Num(hb, "sprite_index"), 145);
    EXPECT_EQ(Num(hb, "ap"), 2);
    Play(1);
    EXPECT_NEAR(Num(b, "x"), x0 - 5.7, 1e-4);
    Play(18);
    EXPECT_EQ(Text(b, "anim"), "kick");
    Play(1);
    EXPECT_EQ(Text(b, "anim"), "stand");
    EXPECT_NEAR(Num(b, "x"), x0 - 57, 1e-3);
    EXPECT_FALSE(Alive(hb));
}

// The air kick: up at 5, at step 10 the rise stops and it kicks forward at
// 4 with the foot out; landing it stands.
TEST_F(KickingBoss, TheAirKickStopsItsRiseAndKicksForward) {
    const int b = Boss();
    Player(kBossX - 100, kFeet);
    Switch(b, "akick");
    EXPECT_EQ(Num(b, "yspd"), -5);
    EXPECT_EQ(Num(b, "xspd"), -1);
    Play(10);
    EXPECT_EQ(Num(b, "yspd"), 0);
    EXPECT_EQ(Num(b, "xspd"), -4);
    EXPECT_TRUE(Alive(static_cast<int>(Num(b, "hitbox"))));
    EXPECT_LT(Num(b, "y"), kFeet);
    ASSERT_TRUE(Until(b, "stand", 100));
    EXPECT_EQ(Num(b, "y"), kFeet);
    EXPECT_EQ(Num(b, "hitbox"), -4);
}

// Three hits standing and a fourth while kicking: no knock-back; the fifth,
// standing, knocks it back (immune, backwards and up) and resets the count;
// landing it counters at once by the distance.
TEST_F(KickingBoss, TheFifthHitStandingKnocksItBackNotTheFourthKicking) {
    const int b = Boss();
    Player(kBossX - 30, kFeet);
    for (int k = 0; k < 3; ++k) {
        Hit(b);
        Play(14);
    }
    EXPECT_EQ(Num(b, "n"), 3);
    ASSERT_TRUE(Until(b, "kick", 60));
    Play(1);
    Hit(b);
    EXPECT_EQ(Num(b, "n"), 4);
    EXPECT_EQ(Text(b, "anim"), "kick");
    ASSERT_TRUE(Until(b, "stand", 60));
    Play(1);
    const double x0 = Num(b, "x");
    Hit(b);
    ASSERT_EQ(Text(b, "anim"), "hurt");
    EXPECT_EQ(Num(b, "n"), 0);
    EXPECT_EQ(Num(b, "miss"), 1);
    const double facing = Num(b, "image_xscale");
    EXPECT_EQ(Num(b, "xspd"), -2 * facing) << "backwards";
    EXPECT_EQ(Num(b, "yspd"), -3);
    EXPECT_EQ(Num(b, "hitbox"), -4);
    Play(1);
    EXPECT_LT((Num(b, "x") - x0) * facing, 0);
    EXPECT_LT(Num(b, "y"), kFeet);
    for (int i = 0; i < 60 && Text(b, "anim") == "hurt"; ++i) Play(1);
    const std::string landed = Text(b, "anim");
    EXPECT_EQ(Num(b, "miss"), 0);
    EXPECT_EQ(Num(b, "y"), kFeet);
    EXPECT_TRUE(landed == "kick" || landed == "akick") << landed << ": a counter at once";
}

// Frame 2 is drawn 5 pixels forward.
TEST_F(KickingBoss, TheSecondKickFrameIsDrawnFivePixelsForward) {
    const int b = Boss();
    Player(kBossX - 30, kFeet);
    Switch(b, "kick");
    for (int i = 1; i <= 12; ++i) {
        Play(1);
        for (const DrawRecord& d : game.DrawsInFrame(game.Frame())) {
            if (d.sprite != 151) continue;
            const double dx = Num(b, "image_index") == 2 ? 5 : 0;
            EXPECT_EQ(d.x, static_cast<float>(Num(b, "x") - dx)) << i;
        }
    }
}

// Beaten: frozen and immune, the companion sent down; when it arrives, 15
// volleys of two bursts 6 steps apart (sound 24 on the 8 odd ones) and on
// the 91st step the second form at its place, init(56, 176), made the
// director's boss with its hit points on the bar. The first form never
// reports to the director.
TEST_F(KickingBoss, DeathHandsTheFightToTheSecondForm) {
    const int b = Boss();
    Player(kBossX - 30, kFeet);
    const int c = Companion();
    const int d = Director();
    Play(5);
    Set(b, "hp", 1);
    Hit(b);
    ASSERT_EQ(Text(b, "anim"), "die");
    EXPECT_EQ(Num(b, "miss"), 1);
    EXPECT_EQ(Text(c, "anim"), "down") << "the companion is sent down";
    const double bx = Num(b, "x"), by = Num(b, "y");
    ASSERT_TRUE(Until(b, "die2", 600)) << "the companion arrives";
    const int64_t s = game.Frame();
    Play(90);
    ASSERT_TRUE(Alive(b));
    EXPECT_EQ(CreatedOf(object::o_eft16, s).size(), 30u);
    EXPECT_EQ(SoundFrames(24, s).size(), 8u);
    EXPECT_TRUE(CreatedOf(object::o_enemy33, s).empty());
    Play(1);
    EXPECT_FALSE(Alive(b));
    const std::vector<InstanceRecord> second = CreatedOf(object::o_enemy33, s);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].frame - s, 91);
    const int f = second[0].id;
    EXPECT_EQ(Num(f, "x"), bx);
    EXPECT_EQ(Num(f, "y"), by);
    EXPECT_EQ(Num(f, "min_y"), 56);
    EXPECT_EQ(Num(f, "max_y"), 176);
    EXPECT_EQ(Num(d, "boss"), f);
    EXPECT_EQ(Num(d, "boss_hp"), 52);
    EXPECT_TRUE(g_directorCalls.empty());
}

// Killed at the top of a jump it hangs there until the second form comes.
TEST_F(KickingBoss, KilledInTheAirItStaysThere) {
    const int b = Boss();
    Player(kBossX - 200, kFeet);
    Companion();
    Director();
    Switch(b, "jump");
    Play(20);
    const double y = Num(b, "y");
    ASSERT_LT(y, kFeet);
    Set(b, "hp", 1);
    Hit(b);
    const double held = Num(b, "y");
    EXPECT_NEAR(held, y, 6);
    for (int i = 0; i < 80; ++i) {
        Play(1);
        ASSERT_EQ(Num(b, "y"), held);
    }
}

}  // namespace
}  // namespace KickingBoss_test
}  // namespace bosstest
