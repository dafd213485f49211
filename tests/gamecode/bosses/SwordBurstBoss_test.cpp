// o_enemy51, the sword and ground-burst boss of room 5b's third arena.
// Figures come from its constants: 64 hit points and 16 more with two
// players, the rotation sword, sword, sword, jump, pause, punch with waits of
// 30 (20 below 28 hit points), the swings' hits on steps 8 and 12 of 20
// ("sword2": 6 and 8 of 14), the jump at -8 under gravity 0.3 (at most 6)
// lasting 54 steps onto where the target stood, the landing's 5 bursts a
// side 16 apart every 2 steps (8 while weak), the punch's bursts from bpos
// (bpos2) on its 10th step, and the 20-tick death with the director's two
// reports.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "gamecode/bosses_first/BossFixture.h"

namespace bosstest {
namespace SwordBurstBoss_test {
namespace {

namespace object = zandorin::object;

constexpr double kFloorTop = 192;
constexpr double kFeet = kFloorTop - 1;

using Pairs = std::vector<std::pair<double, double>>;  // [delay, distance]
const Pairs kBpos = {{1, 40}, {12, 48}, {24, 80}, {36, 88}, {48, 120}, {60, 128}};
const Pairs kBpos2 = {{1, 40}, {12, 52}, {24, 84}, {36, 96}, {48, 128}, {60, 140}, {72, 172}, {84, 184}};

class SwordBurstBoss : public BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        Floor(0, kFloorTop, 60);
        // The director, whose set_quake the landing calls, records it.
        m_director = Director();
        Record(m_director, game::set_quake);
    }
    // The boss as the director makes it: facing left, feet on the floor.
    int Boss(double x = 300, double y = kFloorTop) {
        const int b = Place(object::o_enemy51, x, y);
        Set(b, "image_xscale", -1);
        return b;
    }
    double Alarm0(int id) {
        double out = 0;
        RunOn(id, [&] { out = twl::Value(twl::me[game::alarm][0]).AsReal(); });
        return out;
    }
    Pairs ReadPairs(int b, const twl::Variable& name) {
        Pairs out;
        RunOn(b, [&] {
            const twl::Value a = twl::me[name];
            for (int i = 0; i < twl::Value(game::array_length(a)).AsReal(); ++i) {
                const twl::Value p = game::array_get(a, i);
                out.push_back({twl::Value(game::array_get(p, 0)).AsReal(), twl::Value(game::array_get(p, 1)).AsReal()});
            }
        });
        return out;
    }
    // The bursts alive, as (x offset from the boss, facing, delay), in the
    // order made.
    struct Burst {
        double dx, xd, delay;
        bool operator==(const Burst&) const = default;
    };
    std::vector<Burst> Bursts(int b) {
        std::vector<Burst> out;
        for (int s : Living(object::o_blt_e40)) {
            EXPECT_EQ(Num(s, "y"), Num(b, "y"));
            EXPECT_EQ(Num(s, "image_xscale"), Num(s, "xd"));
            EXPECT_EQ(Num(s, "visible"), 0);
            EXPECT_EQ(Num(s, "ap"), 0);
            out.push_back({Num(s, "x") - Num(b, "x"), Num(s, "xd"), Alarm0(s)});
        }
        return out;
    }
    void ClearBursts() {
        RunOn(m_anchor, [] { game::instance_destroy(object::o_blt_e40); });
    }
    void Clear(int b) {
        if (Alive(b)) RunOn(b, [] { game::instance_destroy(); });
        RunOn(m_anchor, [] {
            for (int o : {object::o_bullet_e, object::o_player, object::o_eft05, object::o_eft07})
                game::instance_destroy(o);
        });
        Play(1);
    }
    int m_director = -1;
};

TEST_F(SwordBurstBoss, HitPointsByPlayerCountAndHarmlessUntilWork) {
    struct Case {
        double two, hp;
    } cases[] = {{0, 64}, {1, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.two);
        ASSERT_TRUE(game.SetGlobal("two", c.two));
        g_playerHurt.clear();
        const int b = Boss(300, 100);  // in the air: it does not fall while waiting
        EXPECT_EQ(Num(b, "hp"), c.hp);
        EXPECT_EQ(Num(b, "mask_index"), 24);
        EXPECT_EQ(Num(b, "hw"), 5);
        EXPECT_EQ(Num(b, "hh"), 33);
        EXPECT_EQ(Num(b, "ap"), 2);
        EXPECT_EQ(Num(b, "grav"), 0.3);
        EXPECT_EQ(Num(b, "lowhp"), 28);
        EXPECT_EQ(Num(b, "boss"), 1);
        EXPECT_EQ(Num(b, "visible"), 1);
        EXPECT_EQ(Num(b, "miss"), 1);
        EXPECT_EQ(ReadPairs(b, game::bpos), kBpos);
        EXPECT_EQ(ReadPairs(b, game::bpos2), kBpos2);
        EXPECT_EQ(Anim(b), "wait");
        Player(300, 99);  // touching it, and behind it for a turn
        Player(360, kFeet);
        Hit(b, 5);
        Play(60);
        EXPECT_EQ(Num(b, "hp"), c.hp);
        EXPECT_EQ(Num(b, "y"), 99);
        EXPECT_EQ(Num(b, "image_xscale"), -1);
        EXPECT_EQ(Num(b, "image_index"), 0);
        EXPECT_EQ(Anim(b), "wait");
        EXPECT_TRUE(g_playerHurt.empty()) << "no contact damage before work()";
        Work(b);
        EXPECT_EQ(Num(b, "miss"), 0);
        EXPECT_EQ(Anim(b), "stand");
        Play(1);
        ASSERT_FALSE(g_playerHurt.empty());
        EXPECT_EQ(g_playerHurt[0].args[0], 2);
        Clear(b);
    }
}

// The rotation from work(): sword, sword, sword, jump, a pause of one step,
// punch, and again. A state counts the step it is entered in.
TEST_F(SwordBurstBoss, TheSixPartRotationWithTheExtraPauseStep) {
    const int b = Boss(300);
    Player(150, kFeet);
    Work(b);
    const int64_t f0 = game.Frame();
    std::vector<std::pair<int, std::string>> seen = {{0, "stand"}};
    for (int k = 1; k <= 400; ++k) {
        Play(1);
        if (Anim(b) != seen.back().second) seen.push_back({k, Anim(b)});
    }
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "stand"},   {30, "sword"},  {49, "stand"}, {79, "sword"},  {98, "stand"},
        {128, "sword"}, {147, "stand"}, {177, "jump"}, {186, "jump2"}, {240, "land"},
        {249, "stand"}, {280, "punch"}, {369, "stand"}, {399, "sword"}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(CreatedOf(object::o_blt_e39, f0).size(), 3u) << "one shot a swing (the fourth's is yet to come)";
    EXPECT_EQ(CreatedOf(object::o_blt_e40, f0).size(), 2u * 5u + 2u * 6u);
    EXPECT_EQ(SoundFrames(32, f0), std::vector<int64_t>{240});
    EXPECT_EQ(SoundFrames(34, f0), std::vector<int64_t>{289});
    EXPECT_NEAR(Num(b, "x"), 150, 1e-3) << "it came down where its target stood";
    EXPECT_EQ(Num(b, "n"), 1);
}

// At 28 the normal pattern still holds; at 27 the wait is 20, the swing is
// "sword2" (14 steps), a landing makes 8 bursts a side and a punch uses
// bpos2. Bursts face outward, run out 16 pixels and 2 steps apart from 12
// (landing) or at the pattern's distances and delays (punch).
TEST_F(SwordBurstBoss, WeakFrom27NotFrom28) {
    struct Case {
        double hp;
        int wait;
        const char* swing;
        int swingSteps, perSide;
        const Pairs* punch;
    } cases[] = {{28, 30, "sword", 20, 5, &kBpos}, {27, 20, "sword2", 14, 8, &kBpos2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hp);
        const int b = Boss(200);  // the farthest bursts stay in the view
        Player(100, kFeet);
        Set(b, "hp", c.hp);
        Work(b);
        EXPECT_EQ(Num(b, "act_time"), c.wait);
        EXPECT_EQ(Until(b, c.swing, 100), c.wait);
        EXPECT_EQ(Until(b, "stand", 100), c.swingSteps - 1);

        g_recorded.clear();
        Switch(b, "land");
        EXPECT_EQ(Num(b, "mask_index"), 216);
        std::vector<Burst> landing;
        for (int i = 0; i < c.perSide; ++i) {
            landing.push_back({12.0 + 16 * i, 1, 1.0 + 2 * i});
            landing.push_back({-12.0 - 16 * i, -1, 1.0 + 2 * i});
        }
        EXPECT_EQ(Bursts(b), landing);
        ASSERT_EQ(g_recorded.size(), 1u);
        EXPECT_EQ(g_recorded[0].self, m_director);
        EXPECT_EQ(g_recorded[0].args, std::vector<double>{20}) << "the view shakes for 20 steps";
        ClearBursts();

        Switch(b, "stand");  // a punch follows a wait, standing
        Switch(b, "punch");
        const int64_t f0 = game.Frame();
        Play(9);
        EXPECT_TRUE(Living(object::o_blt_e40).empty());
        EXPECT_EQ(Num(b, "mask_index"), 24);
        Play(1);
        EXPECT_EQ(Num(b, "mask_index"), 216);
        EXPECT_EQ(SoundFrames(34, f0), std::vector<int64_t>{10});
        std::vector<Burst> punch;
        for (const auto& [delay, dist] : *c.punch) {
            punch.push_back({dist, 1, delay});
            punch.push_back({-dist, -1, delay});
        }
        EXPECT_EQ(Bursts(b), punch);
        Clear(b);
    }
}

// The swings: the first hit (sprite 197 at 13 ahead, 52 up) and the second
// (sprite 131 at 28 ahead, 15 up) with the shot from 16 ahead flying the way
// the boss faces; at the end no hitbox and back to standing.
TEST_F(SwordBurstBoss, SwingHitsAndTheShotOfTheSecondHit) {
    struct Case {
        const char* state;
        int first, second, end;
    } cases[] = {{"sword", 8, 12, 20}, {"sword2", 6, 8, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const int b = Boss(300);
        Set(b, "miss", 0);
        Switch(b, c.state);
        EXPECT_EQ(Num(b, "mask_index"), 216);
        const int64_t f0 = game.Frame();
        Play(c.first - 1);
        EXPECT_EQ(Num(b, "hitbox"), -4);
        Play(1);
        const int h1 = static_cast<int>(Num(b, "hitbox"));
        ASSERT_TRUE(Alive(h1));
        EXPECT_EQ(Num(h1, "sprite_index"), 197);
        EXPECT_EQ(Num(h1, "ap"), 2);
        EXPECT_EQ(Num(h1, "x"), 300 - 13);
        EXPECT_EQ(Num(h1, "y"), kFeet - 52);
        Play(c.second - c.first);
        const int h2 = static_cast<int>(Num(b, "hitbox"));
        EXPECT_FALSE(Alive(h1));
        ASSERT_TRUE(Alive(h2));
        EXPECT_EQ(Num(h2, "sprite_index"), 131);
        EXPECT_EQ(Num(h2, "x"), 300 - 28);
        EXPECT_EQ(Num(h2, "y"), kFeet - 15);
        const std::vector<InstanceRecord> shots = CreatedOf(object::o_blt_e39, f0);
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_EQ(shots[0].frame - f0, c.second);
        const int s = shots[0].id;
        EXPECT_EQ(Num(s, "xd"), -1);
        EXPECT_EQ(Num(s, "direction"), 180);
        EXPECT_EQ(Num(s, "y"), kFeet);
        EXPECT_EQ(shots[0].x, 300 - 16) << "made 16 ahead";
        EXPECT_EQ(Num(s, "x"), 300 - 16 - 6) << "flying from the step it is made in";
        Play(c.end - c.second - 1);
        EXPECT_EQ(Anim(b), c.state);
        Play(1);
        EXPECT_EQ(Anim(b), "stand");
        EXPECT_EQ(Num(b, "hitbox"), -4);
        EXPECT_FALSE(Alive(h2));
        EXPECT_EQ(Num(b, "mask_index"), 24);
        Clear(b);
    }
}

// The jump from the end of the crouch: facing the target, 54 steps in the
// air, down on the x the target had at the launch (straight up when the
// target stands on the boss's own x), whatever the target does meanwhile.
TEST_F(SwordBurstBoss, TheJumpComesDownWhereTheTargetStood) {
    for (const double dx : {0.0, -120.0, 81.0}) {
        SCOPED_TRACE(dx);
        const int b = Boss(300);
        const int p = Player(300 + dx, kFeet);
        Set(b, "miss", 0);
        Switch(b, "jump");
        EXPECT_EQ(Num(b, "mask_index"), 216);
        Play(9);
        EXPECT_EQ(Anim(b), "jump");
        Play(1);
        ASSERT_EQ(Anim(b), "jump2");
        const double facing = dx > 0 ? 1 : -1;
        EXPECT_EQ(Num(b, "image_xscale"), facing);
        EXPECT_EQ(Num(b, "mask_index"), 24);
        EXPECT_EQ(Num(b, "yspd"), -8);
        EXPECT_NEAR(Num(b, "xspd"), dx / 54, 1e-12);
        Set(p, "x", 300 - dx + 40);  // the target moves away: no matter
        double top = kFeet;
        for (int k = 1; k <= 53; ++k) {
            Play(1);
            ASSERT_EQ(Anim(b), "jump2") << k;
            EXPECT_EQ(Num(b, "image_xscale"), facing);
            top = std::min(top, Num(b, "y"));
        }
        Play(1);
        ASSERT_EQ(Anim(b), "land");
        EXPECT_NEAR(Num(b, "x"), 300 + dx, 1e-3);
        EXPECT_EQ(Num(b, "y"), kFeet);
        EXPECT_LT(top, kFeet - 100);
        Clear(b);
    }
}

// With no player at all the crouch goes on, retried every 10 steps.
TEST_F(SwordBurstBoss, WithoutATargetItStaysCrouched) {
    const int b = Boss(300);
    Set(b, "miss", 0);
    Switch(b, "jump");
    Play(45);
    EXPECT_EQ(Anim(b), "jump");
    EXPECT_EQ(Num(b, "y"), kFeet);
    EXPECT_EQ(Num(b, "mask_index"), 216);
    EXPECT_EQ(Num(b, "xspd"), 0);
}

// Drawn at its origin but for the first swing frame (9 back) and the air
// frame (2 lower), mirrored by its facing.
TEST_F(SwordBurstBoss, DrawOffsetsOfTheSwingAndAirFrames) {
    struct Case {
        const char* state;
        double frame, dx, dy;
    } cases[] = {{"stand", 0, 0, 0}, {"sword", 1, 9, 0}, {"jump2", 5, 0, 2}, {"punch", 6, 0, 0}};
    const int b = Boss(300, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Switch(b, c.state);
        Set(b, "y", 100);
        Set(b, "yspd", 0);
        Play(1);
        ASSERT_EQ(Num(b, "image_index"), c.frame);
        bool drawn = false;
        for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
            if (d.sprite == 224) {
                drawn = true;
                EXPECT_EQ(d.subimage, c.frame);
                EXPECT_EQ(d.x, static_cast<float>(Num(b, "x") + c.dx));
                EXPECT_EQ(d.y, static_cast<float>(Num(b, "y") + c.dy));
                EXPECT_EQ(d.xscale, -1);
            }
        EXPECT_TRUE(drawn);
    }
}

// Killed during a swing its hitbox goes at once; the director hears at the
// blow and 153 steps later.
TEST_F(SwordBurstBoss, KilledDuringASwingItLosesTheHitbox) {
    const int b = Boss(300);
    Set(b, "miss", 0);
    Switch(b, "sword");
    Play(13);
    const int h = static_cast<int>(Num(b, "hitbox"));
    ASSERT_TRUE(Alive(h));
    Set(b, "hp", 1);
    Hit(b, 1);
    const int64_t blow = game.Frame();
    EXPECT_EQ(Anim(b), "die");
    EXPECT_EQ(Num(b, "image_index"), 8);
    EXPECT_EQ(Num(b, "miss"), 1);
    EXPECT_FALSE(Alive(h));
    EXPECT_EQ(Num(b, "hitbox"), -4);
    ASSERT_EQ(g_directorCalls.size(), 1u);
    EXPECT_EQ(g_directorCalls[0], blow);
    Play(153);
    EXPECT_FALSE(Alive(b));
    ASSERT_EQ(g_directorCalls.size(), 2u);
    EXPECT_EQ(g_directorCalls[1] - blow, 153);
}

// Killed in the air it hangs there for its whole death: 19 ticks of two
// explosions, sound 63 on ticks 1, 4, ..., 19, twelve sparks from the
// middle at 30-degree steps, then gone with the director's second report.
TEST_F(SwordBurstBoss, KilledInTheAirItFreezesThere) {
    const int b = Boss(300);
    Player(200, kFeet);
    Set(b, "miss", 0);
    Switch(b, "jump");
    Play(25);
    ASSERT_EQ(Anim(b), "jump2");
    Set(b, "hp", 2);
    Hit(b, 3);
    const int64_t blow = game.Frame();
    ASSERT_EQ(Anim(b), "die");
    const double hx = Num(b, "x"), hy = Num(b, "y");
    EXPECT_LT(hy, kFeet - 50);
    Play(152);
    EXPECT_EQ(Num(b, "x"), hx);
    EXPECT_EQ(Num(b, "y"), hy);
    EXPECT_EQ(g_directorCalls.size(), 1u);
    Play(1);
    EXPECT_FALSE(Alive(b));
    ASSERT_EQ(g_directorCalls.size(), 2u);
    EXPECT_EQ(g_directorCalls[0], blow);
    EXPECT_EQ(g_directorCalls[1] - blow, 153);
    EXPECT_EQ(SoundFrames(63, blow), (std::vector<int64_t>{1, 25, 49, 73, 97, 121, 145}));
    EXPECT_EQ(CreatedOf(object::o_eft05, blow).size(), 38u);
    const std::vector<InstanceRecord> sparks = CreatedOf(object::o_eft07, blow);
    ASSERT_EQ(sparks.size(), 12u);
    for (size_t i = 0; i < sparks.size(); ++i) {
        EXPECT_EQ(Num(sparks[i].id, "direction"), 30.0 * i);
        EXPECT_EQ(sparks[i].x, static_cast<float>(hx));
        EXPECT_EQ(sparks[i].y, static_cast<float>(hy - 32));
    }
}

// The whole fight through the enemy parent's hit path: a 4-point shot at
// the body every 15 steps beats it with one player (16 hits) and two (20).
TEST_F(SwordBurstBoss, BeatenByShotsWithOneAndTwoPlayers) {
    for (const auto& [two, hits] : {std::pair{0.0, 16}, std::pair{1.0, 20}}) {
        SCOPED_TRACE(two);
        g_directorCalls.clear();
        ASSERT_TRUE(game.SetGlobal("two", two));
        const int b = Boss(300);
        Player(150, kFeet);
        Work(b);
        EXPECT_EQ(BeatWithShots(b, 4), hits);
        ExpectSecondReport(b, 153);
        Clear(b);
    }
}

}  // namespace
}  // namespace SwordBurstBoss_test
}  // namespace bosstest
