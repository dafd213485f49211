// o_enemy03, the brawler: waiting immune for its director, the stand, punch,
// run, kick and slide rotation with its hitboxes, its floor and walls, the
// hits it takes without flinching, and its death with the director's two
// reports and sound 63.
#include <cmath>
#include <set>

#include "gamecode/bosses_first/BossFixture.h"

namespace bosstest {
namespace Brawler_test {
namespace {

namespace object = zandorin::object;

constexpr double kTop = 200;  // the floor's top row: the boss's feet

// What the boss showed after one frame.
struct Obs {
    std::string anim;
    double x = 0, xspd = 0, xs = 0, image = 0;
    int hitbox = -4;
    double hx = 0, hy = 0, hap = 0, hsprite = -1, howner = -1;
};

class Brawler : public BossTest {
protected:
    // A room 800 wide: floor 0 to 800, walls 16 wide at both ends.
    void Arena() {
        Floor(0, kTop, 100);
        Wall(0, kTop - 100, 16, 100);
        Wall(784, kTop - 100, 16, 100);
    }
    int Boss(double x) {
        const int b = Placed(object::o_enemy03, x, kTop);
        Set(b, "image_xscale", -1);
        return b;
    }
    // What the director does when the fight begins.
    void Begin(int boss) {
        Set(boss, "miss", 0);
        Switch(boss, "stand");
    }
    Obs Look(int boss) {
        Obs o;
        o.anim = Text(boss, "anim");
        o.x = Num(boss, "x");
        o.xspd = Num(boss, "xspd");
        o.xs = Num(boss, "image_xscale");
        o.image = Num(boss, "image_index");
        o.hitbox = static_cast<int>(Num(boss, "hitbox"));
        if (o.hitbox >= 0 && Alive(o.hitbox)) {
            o.hx = Num(o.hitbox, "x");
            o.hy = Num(o.hitbox, "y");
            o.hap = Num(o.hitbox, "ap");
            o.hsprite = Num(o.hitbox, "sprite_index");
            o.howner = Num(o.hitbox, "owner");
        }
        return o;
    }
    // The state before the first frame, then after each frame.
    std::vector<Obs> Watch(int boss, int frames) {
        std::vector<Obs> out{Look(boss)};
        Play(frames, m_time, [&](int) { out.push_back(Look(boss)); });
        return out;
    }
    // A floor from 200 to 440; with walls, 16-wide walls at its ends. Over
    // two kick cycles the boss turns at the ends and keeps its speed.
    void TurnsAtTheEnds(bool walls) {
        Floor(200, kTop, 30);
        if (walls) {
            Wall(200, kTop - 100, 16, 100);
            Wall(424, kTop - 100, 16, 100);
        }
        const int b = Boss(320);
        Player(300, kTop);
        Begin(b);
        const std::vector<Obs> obs = Watch(b, 2 * 180);
        int turns = 0;
        double lo = 1e9, hi = -1e9;
        for (size_t i = 1; i < obs.size(); ++i) {
            lo = std::min(lo, obs[i].x);
            hi = std::max(hi, obs[i].x);
            const bool moving = obs[i].anim == "run" || obs[i].anim == "kick";
            if (moving && obs[i - 1].anim == obs[i].anim && obs[i].xs != obs[i - 1].xs) {
                ++turns;
                EXPECT_EQ(std::fabs(obs[i].xspd), std::fabs(obs[i - 1].xspd)) << "a turn keeps the speed, step " << i;
                EXPECT_GT(obs[i].xspd * obs[i].xs, 0) << "it moves the way it faces, step " << i;
            }
        }
        EXPECT_GT(turns, 0);
        EXPECT_EQ(Num(b, "y"), kTop) << "it never leaves its floor";
        if (walls) {
            // The body (6 either side) never enters a wall.
            EXPECT_GE(lo - 6, 216);
            EXPECT_LE(hi + 6, 424);
        } else {
            // The front foot is tested before each move: at most one move of
            // at most 7 past the edge.
            EXPECT_GE(lo - 6, 200 - 7);
            EXPECT_LE(hi + 6, 440 + 7);
        }
    }
    // A player's shot at the boss for one frame, then removed.
    void Hit(int boss, double ap, double delay = 0) {
        const int s = ShotAt(boss, ap, delay);
        Play(1);
        if (Alive(s)) RunOn(s, [] { game::instance_destroy(); });
    }
};

// Runs of equal states: (state, length, index of the first observation).
struct Span {
    std::string anim;
    int length;
    size_t first;
};
std::vector<Span> Spans(const std::vector<Obs>& obs) {
    std::vector<Span> out;
    for (size_t i = 0; i < obs.size(); ++i) {
        if (out.empty() || out.back().anim != obs[i].anim) out.push_back(Span{obs[i].anim, 0, i});
        out.back().length += 1;
    }
    return out;
}

// Moves of a slide from start speed s: the speed loses 0.2 a step and the
// boss moves while it is still above 0.2 (numbers within 0.00001 are equal).
int SlideMoves(double s) {
    int moves = 0;
    for (double v = s - 0.2; v > 0.2 + 1e-5; v -= 0.2) ++moves;
    return moves;
}

TEST_F(Brawler, HitPointsFollowThePlayerCount) {
    struct Case {
        double two, hp;
    };
    for (const Case c : {Case{0, 20}, Case{1, 28}}) {
        ASSERT_TRUE(game.SetGlobal("two", c.two));
        const int b = Placed(object::o_enemy03, 300, kTop);
        EXPECT_EQ(Num(b, "hp"), c.hp) << "two " << c.two;
        EXPECT_EQ(Num(b, "ap"), 2);
        EXPECT_EQ(Num(b, "boss"), 1);
        EXPECT_EQ(Num(b, "visible"), 1);
        EXPECT_EQ(Num(b, "miss"), 1);
        EXPECT_EQ(Num(b, "ai"), 0);
        EXPECT_EQ(Num(b, "y"), kTop) << "placed one row low, lifted by the parent";
        EXPECT_EQ(Num(b, "mask_index"), 119);
        EXPECT_EQ(Text(b, "anim"), "wait");
    }
}

TEST_F(Brawler, BeforeTheFightItIsImmuneHarmlessAndStill) {
    Arena();
    const int b = Boss(400);
    Player(400, kTop);  // standing inside the boss
    ShotAt(b, 5);
    Play(100);
    EXPECT_EQ(Num(b, "hp"), 20);
    EXPECT_TRUE(g_shotHits.empty()) << "an ignored hit does not reach the shot";
    EXPECT_TRUE(g_playerHurt.empty()) << "touching the waiting boss does no harm";
    EXPECT_EQ(Text(b, "anim"), "wait");
    EXPECT_EQ(Num(b, "x"), 400);
    EXPECT_EQ(Num(b, "hitbox"), -4);
}

TEST_F(Brawler, TheRotationRunsStandPunchRunKickTwiceThenTheSlide) {
    Arena();
    const int b = Boss(500);
    Player(200, kTop);
    Begin(b);
    const std::vector<Obs> obs = Watch(b, 2 * 180 + 30 + 48 + 50 + 60);
    const std::vector<Span> spans = Spans(obs);
    // Entered between frames, each state lasts its full count; the slide's
    // stand is entered inside the step that counts as its first.
    struct Want {
        const char* anim;
        int length;
    };
    const Want cycle[] = {{"stand", 30}, {"punch", 48}, {"run", 12}, {"kick", 90}, {"stand", 30},
                          {"punch", 48}, {"run", 12},   {"kick", 90}, {"stand", 30}, {"punch", 48}};
    ASSERT_GE(spans.size(), 13u);
    for (size_t i = 0; i < std::size(cycle); ++i) {
        EXPECT_EQ(spans[i].anim, cycle[i].anim) << "span " << i;
        EXPECT_EQ(spans[i].length, cycle[i].length) << "span " << i << " " << spans[i].anim;
    }
    // The slide: "punch2" is passed through within one call.
    const Span& slide = spans[10];
    ASSERT_EQ(slide.anim, "punch2a");
    const double s = std::fabs(obs[slide.first].xspd);
    EXPECT_GE(s, 7);
    EXPECT_LT(s, 9);
    const int moves = SlideMoves(s);
    EXPECT_EQ(slide.length, moves + 1) << "start speed " << s;
    EXPECT_GE(moves, 33);
    EXPECT_LE(moves, 43);
    for (const Obs& o : obs) EXPECT_NE(o.anim, "punch2");
    EXPECT_EQ(spans[11].anim, "stand");
    EXPECT_EQ(spans[11].length, 29);
    EXPECT_EQ(spans[12].anim, "punch");
    // The combination counter: back to 0 after the slide.
    EXPECT_EQ(Num(b, "ai"), 0);
    // Run at 3, the kick at one of 5, 6, 7 throughout; a slide never turns
    // by slowing down.
    for (const Span& sp : spans) {
        for (size_t i = sp.first; i < sp.first + sp.length; ++i) {
            if (sp.anim == "run") {
                EXPECT_EQ(std::fabs(obs[i].xspd), 3) << i;
            }
            if (sp.anim == "kick") {
                const double k = std::fabs(obs[i].xspd);
                EXPECT_TRUE(k == 5 || k == 6 || k == 7) << i << " " << k;
                EXPECT_EQ(k, std::fabs(obs[sp.first].xspd)) << "no decay";
            }
            if (sp.anim == "punch2a" && i > sp.first) {
                EXPECT_TRUE(obs[i].xspd * obs[i].xs > 0 || std::fabs(obs[i].xspd) <= 0.2 + 1e-5) << i;
            }
        }
    }
}

TEST_F(Brawler, HitboxesFollowTheAttackFrames) {
    Arena();
    const int b = Boss(500);
    Player(200, kTop);
    Begin(b);
    const std::vector<Obs> obs = Watch(b, 2 * 180 + 30 + 48 + 50);
    const std::vector<Span> spans = Spans(obs);
    int punches = 0, kicks = 0, slides = 0;
    for (const Span& sp : spans) {
        for (int k = 0; k < sp.length; ++k) {
            const Obs& o = obs[sp.first + k];
            bool on = false;
            double dy = 0;
            if (sp.anim == "punch") {
                on = (k < 6) || (k >= 16 && k < 22) || (k >= 32 && k < 38);
                dy = -28;
            } else if (sp.anim == "kick") {
                on = true;
                dy = -5;
            } else if (sp.anim == "punch2a") {
                on = true;
                dy = -28;
            }
            ASSERT_EQ(o.hitbox >= 0, on) << sp.anim << " step " << k;
            if (!on) continue;
            EXPECT_EQ(o.hx, o.x + 15 * o.xs) << sp.anim << " step " << k;
            EXPECT_EQ(o.hy, kTop + dy) << sp.anim << " step " << k;
            EXPECT_EQ(o.hap, 2);
            EXPECT_EQ(o.hsprite, 145);
            EXPECT_EQ(o.howner, b);
        }
        punches += sp.anim == "punch";
        kicks += sp.anim == "kick";
        slides += sp.anim == "punch2a";
    }
    EXPECT_EQ(punches, 3);
    EXPECT_EQ(kicks, 2);
    EXPECT_EQ(slides, 1);
    // Exactly one hitbox at a time: each jab replaces the last.
    EXPECT_LE(Living(object::o_hitbox_e).size(), 1u);
}

TEST_F(Brawler, ItTurnsAtTheEndOfItsFloor) { TurnsAtTheEnds(false); }
TEST_F(Brawler, ItReboundsFromWalls) { TurnsAtTheEnds(true); }

TEST_F(Brawler, HitsDoNotInterruptItAndFreezeItForHalfTheDelay) {
    Arena();
    const int b = Boss(500);
    Player(200, kTop);
    Begin(b);
    Play(40);  // 10 steps into the first punch combination
    ASSERT_EQ(Text(b, "anim"), "punch");
    const double t0 = Num(b, "anim_time");
    Hit(b, 1, 10);  // its step ran before the hit: one step on
    EXPECT_EQ(Num(b, "hp"), 19);
    EXPECT_EQ(Text(b, "anim"), "punch");
    EXPECT_EQ(Num(b, "anim_time"), t0 + 1);
    // A boss is held for half of the 10-step delay.
    Play(5);
    EXPECT_EQ(Num(b, "anim_time"), t0 + 1) << "held";
    Play(1);
    EXPECT_EQ(Num(b, "anim_time"), t0 + 2) << "free again";
    EXPECT_EQ(Text(b, "anim"), "punch");
}

TEST_F(Brawler, WithNoPlayerAliveItKeepsItsFacingAndTheRotation) {
    Arena();
    const int b = Boss(500);
    Player(600, kTop);  // behind it, but down
    SetPlayerHp(0, 0);
    SetPlayerHp(1, 0);
    Begin(b);
    const std::vector<Obs> obs = Watch(b, 30 + 48 + 2);
    EXPECT_EQ(Num(b, "tag"), -4);
    const std::vector<Span> spans = Spans(obs);
    ASSERT_GE(spans.size(), 3u);
    EXPECT_EQ(spans[0].anim, "stand");
    EXPECT_EQ(spans[1].anim, "punch");
    EXPECT_EQ(spans[2].anim, "run");
    for (size_t i = 0; i + 2 < obs.size(); ++i) EXPECT_EQ(obs[i].xs, -1) << i;
}

TEST_F(Brawler, DeathReportsTwiceFortyStepsApartAndPlaysSound63Once) {
    Arena();
    Director();
    const int b = Boss(500);
    Player(200, kTop);
    Begin(b);
    Play(35);  // into the first combination, fist out
    ASSERT_EQ(Text(b, "anim"), "punch");
    ASSERT_GE(Num(b, "hitbox"), 0);
    const int64_t since = game.Frame();
    Hit(b, 20);
    const int64_t death = game.Frame();
    EXPECT_EQ(Num(b, "hp"), 0);
    EXPECT_EQ(Text(b, "anim"), "die");
    EXPECT_EQ(Num(b, "miss"), 1);
    EXPECT_EQ(Num(b, "hitbox"), -4);
    EXPECT_TRUE(Living(object::o_hitbox_e).empty());
    ASSERT_EQ(g_directorCalls.size(), 1u);
    EXPECT_EQ(g_directorCalls[0], death);
    const double x0 = Num(b, "x");
    // Frames 5 then 6, 20 steps each; hits in the meantime are ignored.
    Play(19);
    EXPECT_EQ(Num(b, "image_index"), 5);
    const int s = ShotAt(b, 3);
    Play(1);
    EXPECT_EQ(Num(b, "image_index"), 6);
    RunOn(s, [] { game::instance_destroy(); });
    Play(19);
    EXPECT_TRUE(Alive(b));
    EXPECT_EQ(Num(b, "x"), x0);
    EXPECT_EQ(g_directorCalls.size(), 1u);
    Play(1);
    EXPECT_FALSE(Alive(b));
    ASSERT_EQ(g_directorCalls.size(), 2u);
    EXPECT_EQ(g_directorCalls[1] - g_directorCalls[0], 40);
    Play(60);
    EXPECT_EQ(g_directorCalls.size(), 2u);
    const std::vector<int64_t> sound = SoundFrames(63, since);
    ASSERT_EQ(sound.size(), 1u);
    EXPECT_EQ(sound[0], death + 40 - since);
    // Its own death: not the parent's explosion and sound.
    EXPECT_TRUE(CreatedOf(object::o_eft02, since).empty());
    EXPECT_TRUE(SoundFrames(64, since).empty());
}

}  // namespace
}  // namespace Brawler_test
}  // namespace bosstest
