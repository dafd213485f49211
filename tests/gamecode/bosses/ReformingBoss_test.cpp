// o_enemy25, the re-forming boss: its 100-step re-forming out of six pieces,
// the order walk, walk, lunge of what follows, the walk and close attack,
// the lunge (from 10 losing 0.2 a step), breaking apart on the fourth hit
// and re-forming under the nearest player, and its 20-tick death.
#include <cmath>

#include "gamecode/bosses_first/BossFixture.h"

namespace bosstest {
namespace ReformingBoss_test {
namespace {

namespace object = zandorin::object;

constexpr double kTop = 192;     // the floor's top row
constexpr double kFeet = kTop - 1;
constexpr int kSprite = 143;     // the boss's own sprite

class ReformingBoss : public BossTest {
protected:
    // A floor 800 pixels wide from x 0 (blocks are 8 pixels wide) and the
    // boss on it facing left.
    int Boss(double x = 300) {
        Floor(0, kTop, 100);
        const int b = Place(object::o_enemy25, x, kFeet);
        Set(b, "image_xscale", -1);
        return b;
    }
    bool Until(int boss, const char* state, int limit) {
        for (int i = 0; i < limit && Text(boss, "anim") != state; ++i) Play(1);
        return Text(boss, "anim") == state;
    }
    void Hit(int boss, double ap = 1) {
        const int s = ShotAt(boss, ap);
        Play(1);
        if (Alive(s)) RunOn(s, [] { game::instance_destroy(); });
    }
    // The body pieces (o_blt_e09 and its four children) made since the frame.
    std::vector<InstanceRecord> PiecesMade(int64_t since) const {
        std::vector<InstanceRecord> out;
        for (const InstanceRecord& r : game.Created())
            if (r.frame > since && (r.object == 181 || r.object == 5 || r.object == 241 || r.object == 2 || r.object == 174))
                out.push_back(r);
        return out;
    }
    // Every piece gone at once, as if they had all left the view.
    void ClearPieces() {
        RunOn(m_anchor, [] { game::instance_destroy(game::o_blt_e09); });
    }
};

TEST_F(ReformingBoss, HitPointsFollowThePlayerCount) {
    for (const auto& [two, hp] : {std::pair{0.0, 44.0}, std::pair{1.0, 62.0}}) {
        ASSERT_TRUE(game.SetGlobal("two", two));
        const int b = Place(object::o_enemy25, 300, kFeet);
        EXPECT_EQ(Num(b, "hp"), hp) << "two " << two;
        EXPECT_EQ(Num(b, "y"), kFeet) << "keeps the y it was put at";
        EXPECT_EQ(Num(b, "mask_index"), 302);
        EXPECT_EQ(Num(b, "hw"), 10);
        EXPECT_EQ(Num(b, "hh"), 39);
        EXPECT_EQ(Num(b, "walk_spd"), 1.6);
        EXPECT_EQ(Num(b, "boss"), 1);
        EXPECT_EQ(Num(b, "visible"), 0);
        EXPECT_EQ(Num(b, "miss"), 1);
        EXPECT_EQ(Text(b, "anim"), "wait");
        RunOn(b, [] { game::instance_destroy(); });
    }
}

// The first re-forming where it was put: a piece leaps out of the ground 64
// pixels below at steps 10, 20, 21, 30, 40 and 60 toward its slot; at step
// 100 the pieces go and the boss shows itself and walks.
TEST_F(ReformingBoss, AReformingTakesExactly100StepsWithSixPiecesInTheirSlots) {
    const int b = Boss();
    Player(100, kTop);
    const int64_t f0 = game.Frame();
    const std::vector<Run> runs = Trace(b, 101);
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0].state, "wait");
    EXPECT_EQ(runs[0].length, 100) << "observed before the first step and after steps 1 to 99";
    EXPECT_EQ(runs[1].state, "walk");
    EXPECT_EQ(runs[1].first, f0 + 100);

    struct Slot {
        int step, object;
        double dx;
    } slots[] = {{10, 181, -13}, {20, 181, 11}, {21, 5, 0}, {30, 241, 4}, {40, 2, 0}, {60, 174, -13}};
    const std::vector<InstanceRecord> made = PiecesMade(f0);
    ASSERT_EQ(made.size(), std::size(slots));
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made[i].frame - f0, slots[i].step);
        EXPECT_EQ(made[i].object, slots[i].object);
        // Facing left: x offsets mirrored; made 64 pixels below the origin
        // (it rose at once in its first step: recorded after the event phase).
        EXPECT_EQ(made[i].x, 300 - slots[i].dx);
    }
    // Their targets and facings, read from the records while they lived.
    EXPECT_TRUE(Living(181).empty() && Living(5).empty() && Living(174).empty()) << "the pieces went at step 100";
    EXPECT_EQ(Num(b, "visible"), 1);
    EXPECT_EQ(Num(b, "miss"), 0);
    EXPECT_EQ(Num(b, "n"), 0);
    EXPECT_EQ(Num(b, "ai"), 1);
}

TEST_F(ReformingBoss, PiecesLeapFrom64BelowToTheirRestingRows) {
    const int b = Boss();
    Player(100, kTop);
    Play(60);  // all six made, the last in this frame
    struct Slot {
        int object;
        double dx, dy, xscale;
    } slots[] = {{181, -13, 0, 1}, {181, 11, 0, -1}, {5, 0, -15, -1}, {241, 4, -31, -1}, {2, 0, -44, -1}, {174, -13, -65, -1}};
    std::vector<int> pieces;
    for (const InstanceRecord& r : PiecesMade(0)) pieces.push_back(r.id);
    ASSERT_EQ(pieces.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Num(pieces[i], "ty"), kFeet + slots[i].dy);
        EXPECT_EQ(Num(pieces[i], "image_xscale"), slots[i].xscale);
        EXPECT_EQ(Num(pieces[i], "x"), 300 - slots[i].dx);
    }
    // The last one, made this step, starts 64 below the boss.
    EXPECT_EQ(Num(pieces[5], "y"), kFeet + 64);
    Play(39);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Num(pieces[i], "y"), kFeet + slots[i].dy) << i << " at rest";
    (void)b;
}

// Re-formings end walk, walk, lunge and over again.
TEST_F(ReformingBoss, ReformingsEndWalkWalkLungeOverAndOver) {
    const int b = Boss();
    Player(100, kTop);
    // The first re-forming counts from the first step; a later one from the
    // step in which the last piece went (entered inside the step's logic).
    Play(99);
    ASSERT_EQ(Text(b, "anim"), "wait");
    Play(1);
    ASSERT_EQ(Text(b, "anim"), "walk");
    const char* expected[] = {"walk", "attack2", "walk", "walk", "attack2"};
    for (const char* e : expected) {
        SCOPED_TRACE(e);
        Switch(b, "hide");
        ClearPieces();
        Play(1);
        ASSERT_EQ(Text(b, "anim"), "wait");
        Play(98);
        ASSERT_EQ(Text(b, "anim"), "wait");
        Play(1);
        ASSERT_EQ(Text(b, "anim"), e);
    }
}

// The walk: toward the nearest player at 1.6 a step, turning at the floor's
// edge; at the end of a 12-step cycle a target within 48 pixels draws the
// close attack.
TEST_F(ReformingBoss, TheWalkTurnsToAttackWithin48PixelsAtTheCycleEnd) {
    for (const auto& [distance, attacks] : {std::pair{48.0, true}, std::pair{49.0, false}}) {
        SCOPED_TRACE(distance);
        const int b = Boss();
        const int p = Player(300 - distance, kTop);
        Play(100);
        ASSERT_EQ(Text(b, "anim"), "walk");
        Set(b, "walk_spd", 0);  // standing in place: the distance stays
        Play(11);
        EXPECT_EQ(Text(b, "anim"), "walk");
        Play(1);
        EXPECT_EQ(Text(b, "anim"), attacks ? "attack" : "walk");
        for (int id : {b, p}) RunOn(id, [] { game::instance_destroy(); });
        ClearPieces();
        Play(1);
    }
}

TEST_F(ReformingBoss, TheWalkMovesAt16AndTurnsAtTheFloorEdge) {
    Floor(0, kTop, 40);  // 0 to 320
    const int b = Place(object::o_enemy25, 300, kFeet);
    Set(b, "image_xscale", 1);
    Player(600, kTop);  // off the floor to the right
    Play(100);
    ASSERT_EQ(Text(b, "anim"), "walk");
    const double x0 = Num(b, "x");
    Play(1);
    EXPECT_NEAR(Num(b, "x"), x0 + 1.6, 1e-4);  // positions are kept in single precision
    double most = 0;
    double scale = 1;
    for (int i = 0; i < 60; ++i) {
        Play(1);
        most = std::max(most, Num(b, "x"));
        scale = std::min(scale, Num(b, "image_xscale"));
    }
    EXPECT_EQ(scale, -1) << "turned at the edge";
    EXPECT_LE(most, 320 - 10 + 2) << "the front foot never leaves the floor";
}

TEST_F(ReformingBoss, TheCloseAttackSwingsBackThenFrontThenBody) {
    const int b = Boss();
    Player(100, kTop);
    Play(100);
    Switch(b, "attack");
    const int64_t f0 = game.Frame();
    struct Beat {
        int step;
        double dx, dy, sprite, ap;
        int frame;
    } beats[] = {{14, -32, -21, 208, 3, 2}, {22, 30, -21, 208, 3, 3}, {32, -12, -46, 130, 2, 0}};
    int at = 0;
    for (const Beat& beat : beats) {
        SCOPED_TRACE(beat.step);
        Play(beat.step - at - 1);
        EXPECT_NE(Num(b, "image_index"), beat.frame);
        Play(1);
        at = beat.step;
        const int hb = static_cast<int>(Num(b, "hitbox"));
        ASSERT_TRUE(Alive(hb));
        EXPECT_EQ(Num(hb, "dx"), beat.dx);
        EXPECT_EQ(Num(hb, "dy"), beat.dy);
        EXPECT_EQ(Num(hb, "sprite_index"), beat.sprite);
        EXPECT_EQ(Num(hb, "ap"), beat.ap);
        EXPECT_EQ(Num(b, "image_index"), beat.frame);
        EXPECT_EQ(Text(b, "anim"), "attack");
    }
    Play(9);
    EXPECT_EQ(Text(b, "anim"), "attack");
    Play(1);
    EXPECT_EQ(Text(b, "anim"), "walk");
    EXPECT_EQ(game.Frame() - f0, 42);
}

// The lunge: 18 wind-up steps, then from 10 losing 0.2 a step: 50 steps and
// 245 pixels on open floor.
TEST_F(ReformingBoss, TheLungeLasts50StepsAndCovers245Pixels) {
    const int b = Boss(600);
    Player(100, kTop);
    Play(100);
    Switch(b, "attack2");
    EXPECT_EQ(Num(b, "image_xscale"), -1) << "faces the target";
    EXPECT_EQ(Num(Num(b, "hitbox"), "dx"), -32);
    Play(17);
    EXPECT_EQ(Text(b, "anim"), "attack2");
    Play(1);
    ASSERT_EQ(Text(b, "anim"), "attack2a");
    EXPECT_EQ(Num(b, "xspd"), -10);
    EXPECT_EQ(Num(Num(b, "hitbox"), "dx"), 30);
    const double x0 = Num(b, "x");
    const std::vector<Run> runs = Trace(b, 51);
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0].state, "attack2a");
    EXPECT_EQ(runs[0].length, 50);
    EXPECT_EQ(runs[1].state, "walk");
    // The walk's first step follows the lunge's end.
    EXPECT_NEAR(Num(b, "x"), x0 - 245 - 1.6, 1e-3);
}

TEST_F(ReformingBoss, TheLungeTurnsBackAtTheFloorEdge) {
    Floor(0, kTop, 40);  // 0 to 320
    const int b = Place(object::o_enemy25, 250, kFeet);
    Set(b, "image_xscale", 1);
    Player(600, kTop);
    Play(100);
    Switch(b, "attack2a");
    double most = 0;
    for (int i = 0; i < 49; ++i) {
        Play(1);
        most = std::max(most, Num(b, "x"));
    }
    EXPECT_EQ(Text(b, "anim"), "attack2a");
    EXPECT_EQ(Num(b, "image_xscale"), -1) << "turned back";
    EXPECT_LT(Num(b, "xspd"), 0);
    Play(1);
    EXPECT_EQ(Text(b, "anim"), "walk") << "still 50 steps";
    EXPECT_LT(most, 320 + 10) << "never off the floor";
    EXPECT_LT(Num(b, "x"), most) << "came back";
}

// The fourth hit breaks it (into six scattering pieces, invisible and
// immune); a fourth hit during the lunge does not, the first after it does.
TEST_F(ReformingBoss, TheFourthHitBreaksItButNotDuringTheLunge) {
    const int b = Boss();
    Player(100, kTop);
    Play(100);
    ASSERT_EQ(Text(b, "anim"), "walk");
    const double hp0 = Num(b, "hp");
    for (int k = 1; k <= 3; ++k) {
        Hit(b);
        EXPECT_EQ(Num(b, "n"), k);
        EXPECT_NE(Text(b, "anim"), "hide");
        Play(15);
    }
    const int64_t f = game.Frame();
    Hit(b);
    EXPECT_EQ(Num(b, "hp"), hp0 - 4);
    ASSERT_EQ(Text(b, "anim"), "hide");
    EXPECT_EQ(Num(b, "visible"), 0);
    EXPECT_EQ(Num(b, "miss"), 1);
    EXPECT_EQ(Num(b, "hitbox"), -4);
    EXPECT_EQ(SoundFrames(37, f).size(), 1u);
    EXPECT_EQ(PiecesMade(f).size(), 6u);

    // In the lunge the fourth hit only counts.
    ClearPieces();
    Play(101);
    ASSERT_EQ(Num(b, "miss"), 0) << "re-formed";
    Switch(b, "attack2a");
    Set(b, "n", 3);
    Hit(b);
    EXPECT_EQ(Num(b, "n"), 4);
    EXPECT_EQ(Text(b, "anim"), "attack2a");
    ASSERT_TRUE(Until(b, "walk", 60));
    Play(15);
    Hit(b);
    EXPECT_EQ(Text(b, "anim"), "hide");
}

// Broken apart it waits, immune, for as long as a single piece remains; then
// it re-forms at the nearest living player's x, or where it broke.
TEST_F(ReformingBoss, ItWaitsForEveryPieceAndReformsUnderTheNearestPlayer) {
    const int b = Boss();
    const int p = Player(180, kTop);
    Play(100);
    Switch(b, "hide");
    std::vector<int> pieces = Living(181);
    ASSERT_EQ(pieces.size(), 2u);
    // All but one leave; the last stays put for good.
    RunOn(m_anchor, [] {
        game::instance_destroy(game::o_blt_e09_seg3);
        game::instance_destroy(game::o_blt_e09_seg4);
        game::instance_destroy(game::o_blt_e09_seg5);
        game::instance_destroy(game::o_blt_e09_seg6);
    });
    RunOn(pieces[1], [] { game::instance_destroy(); });
    Set(pieces[0], "ty", 1);
    Set(pieces[0], "step", 1);
    Play(400);
    EXPECT_EQ(Text(b, "anim"), "hide");
    EXPECT_EQ(Num(b, "visible"), 0);
    const double hp = Num(b, "hp");
    Hit(b);
    EXPECT_EQ(Num(b, "hp"), hp) << "immune";
    RunOn(pieces[0], [] { game::instance_destroy(); });
    Play(1);
    EXPECT_EQ(Text(b, "anim"), "wait");
    EXPECT_EQ(Num(b, "x"), 180);
    EXPECT_EQ(Num(b, "image_xscale"), 1) << "faces the middle of the view";

    // No living player: where it broke.
    Play(100);
    Set(b, "x", 250);
    Set(p, "x", 60);
    SetPlayerHp(0, 0);
    SetPlayerHp(1, 0);
    Switch(b, "hide");
    ClearPieces();
    Play(1);
    EXPECT_EQ(Text(b, "anim"), "wait");
    EXPECT_EQ(Num(b, "x"), 250);
}

// Death: frozen on its frame, 19 ticks 8 steps apart from the step after the
// killing hit (sound 63 on ticks 1, 4, ..., 19; two explosions each), then
// twelve sparks and the second report 153 steps after the first.
TEST_F(ReformingBoss, DeathTicksSoundsExplosionsSparksAndTwoReports) {
    const int b = Boss();
    Player(100, kTop);
    Director();
    Play(100);
    Switch(b, "attack");
    Play(14);
    ASSERT_EQ(Num(b, "image_index"), 2);
    Set(b, "hp", 1);
    const double bx = Num(b, "x"), by = Num(b, "y");
    Hit(b);
    const int64_t dies = game.Frame();
    ASSERT_EQ(Text(b, "anim"), "die");
    EXPECT_EQ(Num(b, "image_index"), 2) << "frozen on the frame it showed";
    EXPECT_EQ(Num(b, "miss"), 1);
    EXPECT_EQ(Num(b, "hitbox"), -4);
    ASSERT_EQ(g_directorCalls.size(), 1u);
    EXPECT_EQ(g_directorCalls[0], dies);
    Play(152);
    EXPECT_TRUE(Alive(b));
    Play(1);
    EXPECT_FALSE(Alive(b));
    ASSERT_EQ(g_directorCalls.size(), 2u);
    EXPECT_EQ(g_directorCalls[1] - g_directorCalls[0], 153);
    const std::vector<int64_t> sounds = SoundFrames(63, dies);
    ASSERT_EQ(sounds.size(), 7u);
    for (size_t i = 0; i < sounds.size(); ++i) EXPECT_EQ(sounds[i], 1 + 24 * static_cast<int64_t>(i));
    EXPECT_EQ(CreatedOf(object::o_eft05, dies).size(), 38u);
    const std::vector<InstanceRecord> sparks = CreatedOf(object::o_eft07, dies);
    ASSERT_EQ(sparks.size(), 12u);
    for (size_t i = 0; i < sparks.size(); ++i) {
        EXPECT_EQ(sparks[i].frame - dies, 153);
        EXPECT_EQ(sparks[i].x, bx);
        EXPECT_EQ(sparks[i].y, by - 32);
        EXPECT_EQ(Num(sparks[i].id, "direction"), 30.0 * i);
    }
}

// Frame 2 is drawn 32 pixels toward the boss's back; other frames at x.
TEST_F(ReformingBoss, TheBackSwingFrameIsDrawn32PixelsBack) {
    const int b = Boss();
    Player(100, kTop);
    Play(100);
    Switch(b, "attack");
    Set(b, "walk_spd", 0);
    for (int i = 1; i <= 30; ++i) {
        Play(1);
        const DrawRecord* d = nullptr;
        const std::vector<DrawRecord> draws = game.DrawsInFrame(game.Frame());
        for (const DrawRecord& r : draws)
            if (r.sprite == kSprite) d = &r;
        ASSERT_NE(d, nullptr) << i;
        const double xs = Num(b, "image_xscale");
        const double off = Num(b, "image_index") == 2 ? -32 : 0;
        EXPECT_EQ(d->x, Num(b, "x") + off * xs) << "step " << i << " frame " << Num(b, "image_index");
        EXPECT_EQ(d->subimage, Num(b, "image_index"));
        EXPECT_EQ(d->xscale, xs);
    }
}

}  // namespace
}  // namespace ReformingBoss_test
}  // namespace bosstest
