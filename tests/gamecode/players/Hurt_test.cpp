// Hurt, knock-down and death of both characters: the knock-back of a hit and
// the recovery on landing, the fall that goes on as a jump, the knock-down on
// a respawn spot after a pit fall, death and removal, and the continue when
// the last character is gone, with one and two players. Every figure comes
// from the states' constants: knock-back 0.8 a step away from the facing,
// rise -3, gravity 0.3, "hurt" 30 steps, "hurt2" 8, "lie" 60 (frame 18, then
// 17 from the 40th), "die" 150, protection 75 steps after recovering. A state
// entered by the posture logic counts the entering step as its first; one
// entered by another state's update starts counting on the next step.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/players/MoveFixture.h"
#include "world/Instance_Lists.h"

namespace movetest {
namespace Hurt_test {
namespace {

namespace object = zandorin::object;
using twl::me;

constexpr double kTime = 100;  // the step counter while a test runs
constexpr double kKnockBack = 0.8, kRise = -3, kGravity = 0.3;
constexpr int kHurtSteps = 30, kHurt2Steps = 8, kLieSteps = 60, kLieFirstFrame = 40, kDieSteps = 150;
constexpr double kProtection = 75;
constexpr int kMaskStanding = 47, kLieSound = 7;

// A character object and its sounds.
struct Character {
    const char* name;
    int object;
    int hurtSound, dieSound;
};
const Character kBoy{"boy", object::o_boy, 4, 29};
const Character kGirl{"girl", object::o_girl, 41, 59};

int g_conts = 0;
RValue& ContCounter(CInstance*, CInstance*, RValue& result, int, RValue**) {
    ++g_conts;
    return result;
}

class Hurt : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        g_conts = 0;
        RunOn(stage, [] { twl::global[game::time] = kTime; });
        // The game object's continue, counted (its own events are off here).
        const int g = game.CreateInstance(object::o_game, 0, 0);
        ASSERT_GE(g, 0) << game.Error();
        CInstance* gi = Instance_FindById(g);
        RunOn(g, [gi] { me[game::cont] = twl::Method(&ContCounter, gi); });
    }
    // A hit of the given damage (no fall), as the hurt collisions give it.
    void Hit(int id, double damage) {
        RunOn(id, [damage] { me[game::get_hurt](damage, 0); });
    }
    bool Exists(int id) const {
        for (int object : {object::o_boy, object::o_girl})
            for (int i : game.InstancesOf(object))
                if (i == id) return true;
        return false;
    }
    double StageAt(const twl::Variable& name, int i) {
        double out = NAN;
        RunOn(stage, [&] { out = twl::Value(me[name][i]).AsReal(); });
        return out;
    }
    // Steps until the state is no longer `state` (at most limit); the count.
    int StepsIn(int id, const char* state, int limit) {
        for (int k = 1; k <= limit; ++k) {
            Play(1, {});
            if (!Exists(id) || Text(id, "anim") != state) return k;
        }
        return limit + 1;
    }
};

class HurtEach : public Hurt, public ::testing::WithParamInterface<Character> {};

// A hit knocks the character up and back, away from where it faces, drops
// its attack, makes it unhurtable and plays its hurt sound; it flies with
// gravity and its own knock-back until it lands in "hurt2", which protects it
// for 75 steps and gives way to "stand" after 8 steps.
TEST_P(HurtEach, AHitKnocksBackAndRecoversOnLanding) {
    const Character& c = GetParam();
    for (int facing : {1, -1}) {
        SCOPED_TRACE(facing);
        Floor(200);
        const int id = Boy(200, 199, 0, facing, c.object);
        Born();
        ASSERT_EQ(Text(id, "anim"), "stand");
        const int64_t start = game.Frame();
        Hit(id, 1);
        EXPECT_EQ(Text(id, "anim"), "hurt");
        EXPECT_EQ(Num(id, "miss"), 1);
        EXPECT_EQ(Num(id, "xspd"), -facing * kKnockBack);
        EXPECT_EQ(Num(id, "yspd"), kRise);
        EXPECT_EQ(Num(id, "mask_index"), kMaskStanding);
        EXPECT_EQ(GlobalAt(game::hp, 0), 15);
        Play(1, {});
        EXPECT_FALSE(SoundSteps(c.hurtSound, start - 1).empty());
        // In the air: each step gravity, then the move.
        double y = 199, yspd = kRise;
        int k = 1;
        yspd += kGravity;
        y += yspd;
        EXPECT_NEAR(Num(id, "x"), 200 - facing * kKnockBack, 1e-4);
        EXPECT_NEAR(Num(id, "y"), y, 1e-4);
        // It lands in the step whose move would take its feet below the
        // floor's top row (feet at 199 still stand above it).
        int arc = 1;
        for (double ay = y, as = yspd;;) {
            as += kGravity;
            ++arc;
            if (ay + as > 199 + 1e-6) break;
            ay += as;
        }
        while (Text(id, "anim") == "hurt" && k < 60) {
            Play(1, {});
            ++k;
        }
        EXPECT_EQ(k, arc);
        EXPECT_EQ(Text(id, "anim"), "hurt2");
        EXPECT_NEAR(Num(id, "x"), 200 - facing * kKnockBack * arc, 1e-3);
        EXPECT_EQ(Num(id, "y"), 199);
        EXPECT_EQ(Num(id, "xspd"), 0);
        EXPECT_EQ(Num(id, "miss"), 0);
        EXPECT_EQ(Num(id, "miss_time"), kTime + kProtection);
        EXPECT_EQ(Num(id, "image_xscale"), facing);
        // "hurt2" counts its entering step.
        EXPECT_EQ(StepsIn(id, "hurt2", 20), kHurt2Steps - 1);
        EXPECT_EQ(Text(id, "anim"), "stand");
        RunOn(id, [] { game::instance_destroy(); });
        SetGlobalAt(game::hp, 0, 16);
        Play(1, {});
    }
}

// A character still in the air 30 steps after a hit falls on as "jump",
// hurtable again 75 steps later and without its air dash; one left without
// health keeps flying back, its cycles running out without effect.
TEST_P(HurtEach, ThirtyStepsInTheAirFallOnAsAJump) {
    const Character& c = GetParam();
    struct Case {
        double hp, damage;
        const char* after;
    };
    for (const Case& k : {Case{16, 1, "jump"}, Case{1, 1, "hurt"}}) {
        SCOPED_TRACE(k.hp);
        // No floor: the character is high in the view and falls freely.
        const int id = Boy(200, 60, 0, 1, c.object);
        Switch(id, "jump");
        Set(id, "double", 1);
        SetGlobalAt(game::hp, 0, k.hp);
        Hit(id, k.damage);
        ASSERT_EQ(Text(id, "anim"), "hurt");
        Play(kHurtSteps - 1, {});
        EXPECT_EQ(Text(id, "anim"), "hurt");
        EXPECT_EQ(Num(id, "miss"), 1);
        Play(1, {});
        EXPECT_EQ(Text(id, "anim"), k.after);
        if (std::string(k.after) == "jump") {
            EXPECT_EQ(Num(id, "miss"), 0);
            EXPECT_EQ(Num(id, "miss_time"), kTime + kProtection);
            EXPECT_EQ(Num(id, "double"), 0);
        } else {
            EXPECT_EQ(Num(id, "miss"), 1);
            // Another half cycle, still above the pit.
            Play(kHurtSteps / 2, {});
            EXPECT_EQ(Text(id, "anim"), "hurt");
        }
        RunOn(id, [] { game::instance_destroy(); });
        Play(1, {});
    }
}

// The last health lost to a hit: the character still flies back and lands,
// its controls no longer read, lies in "hurt2" for 8 steps, then dies (no
// health, no skill points, unhurtable, its death sound) and is removed after
// 150 steps; alone, its removal starts the continue.
TEST_P(HurtEach, TheLastHealthLostToAHitEndsInDeath) {
    const Character& c = GetParam();
    Floor(200);
    const int id = Boy(200, 199, 0, 1, c.object);
    Born();
    SetGlobalAt(game::hp, 0, 2);
    SetGlobalAt(game::sp, 0, 9);
    Hit(id, 3);
    EXPECT_EQ(GlobalAt(game::hp, 0), 0);
    ASSERT_EQ(Text(id, "anim"), "hurt");
    // Holding right and jump changes nothing for a character without health.
    const int inAir = StepsIn(id, "hurt", 60);
    ASSERT_EQ(Text(id, "anim"), "hurt2");
    EXPECT_LT(inAir, 60);
    const int64_t since = game.Frame();
    int k = 1;
    for (; k < 20 && Text(id, "anim") == "hurt2"; ++k) {
        Play(1, [](int) {
            Keys keys;
            keys.right = keys.jump = keys.attack = true;
            return keys;
        });
    }
    EXPECT_EQ(k, kHurt2Steps);
    EXPECT_EQ(Text(id, "anim"), "die");
    EXPECT_EQ(GlobalAt(game::hp, 0), 0);
    EXPECT_EQ(GlobalAt(game::sp, 0), 0);
    EXPECT_EQ(Num(id, "miss"), 1);
    EXPECT_EQ(Num(id, "miss_time"), 0);
    EXPECT_EQ(SoundSteps(c.dieSound, since).size(), 1u);
    // "die" began in the update that ended "hurt2", after that step's clock:
    // its 150 steps are the ones that follow.
    Play(kDieSteps - 1, {});
    EXPECT_TRUE(Exists(id));
    EXPECT_EQ(g_conts, 0);
    Play(1, {});
    EXPECT_FALSE(Exists(id));
    EXPECT_EQ(g_conts, 1);
}

// A pit fall with health left: in that step the character is put on the
// nearest valid respawn spot (the stage records the position), lies there
// unhurtable for 60 steps (frame 17 from the 40th) and stands up
// protected for 75 more. Player 1 or player 2, either character.
TEST_P(HurtEach, APitFallKnocksDownOnTheNearestSpot) {
    const Character& c = GetParam();
    for (int p : {0, 1}) {
        SCOPED_TRACE(p);
        Floor(200);
        if (p == 1) RunOn(stage, [] { twl::global[game::two] = 1; });
        // Spots (their Create lifts them a pixel onto the floor): the nearest
        // valid one to (100, 265) is the one at 60; the one at 396 is outside
        // the bounds a player keeps to, the one at 300 is farther.
        for (double sx : {60.0, 300.0, 396.0}) ASSERT_GE(game.CreateInstance(object::o_born, sx, 200), 0);
        const int id = Boy(100, 199, p, 1, c.object);
        Born();
        SetGlobalAt(game::hp, p, 10);
        Set(id, "xspd", 1.5);
        const int64_t since = game.Frame();
        Set(id, "y", 265);
        Play(1, {});
        ASSERT_EQ(Text(id, "anim"), "lie");
        EXPECT_EQ(GlobalAt(game::hp, p), 6);
        EXPECT_EQ(Num(id, "x"), 60);
        EXPECT_EQ(Num(id, "y"), 199);
        EXPECT_EQ(StageAt(game::px, p), 60);
        EXPECT_EQ(StageAt(game::py, p), 199);
        EXPECT_EQ(Num(id, "xspd"), 0);
        EXPECT_EQ(Num(id, "yspd"), 0);
        EXPECT_EQ(Num(id, "miss"), 1);
        EXPECT_EQ(Num(id, "miss_time"), 0);
        EXPECT_EQ(SoundSteps(kLieSound, since), (std::vector<int64_t>{1}));
        EXPECT_TRUE(SoundSteps(c.hurtSound, since).empty());
        for (int step = 2; step <= kLieSteps; ++step) {
            const double frame = Num(id, "image_index");
            // The 40th step (the entering one counted) begins frame 17.
            EXPECT_EQ(frame, step - 1 < kLieFirstFrame ? 18 : 17) << "step " << step - 1;
            Play(1, {});
            if (step < kLieSteps) {
                ASSERT_EQ(Text(id, "anim"), "lie") << "step " << step;
                EXPECT_EQ(Num(id, "x"), 60);
                EXPECT_EQ(Num(id, "y"), 199);
            }
        }
        EXPECT_EQ(Text(id, "anim"), "stand");
        EXPECT_EQ(Num(id, "miss"), 0);
        EXPECT_EQ(Num(id, "miss_time"), kTime + kProtection);
        RunOn(id, [] { game::instance_destroy(); });
        for (int b : game.InstancesOf(object::o_born)) RunOn(b, [] { game::instance_destroy(); });
        Play(1, {});
    }
}

INSTANTIATE_TEST_SUITE_P(Characters, HurtEach, ::testing::Values(kBoy, kGirl),
                         [](const ::testing::TestParamInfo<Character>& i) { return std::string(i.param.name); });

// A pit fall that empties the health: the character dies invisibly where it
// fell and is removed after 150 steps. With two players the first removal
// leaves the partner and no continue; the last one starts it, once.
TEST_F(Hurt, TheLastCharacterOutStartsTheContinue) {
    RunOn(stage, [] { twl::global[game::two] = 1; });
    Floor(200);
    const int boy = Boy(100, 199, 0, 1, object::o_boy);
    const int girl = Boy(200, 199, 1, 1, object::o_girl);
    Born();
    struct Fall {
        int id, n;
        bool last;
    };
    for (const Fall& f : {Fall{boy, 0, false}, Fall{girl, 1, true}}) {
        SCOPED_TRACE(f.n);
        SetGlobalAt(game::hp, f.n, 4);
        SetGlobalAt(game::sp, f.n, 7);
        Set(f.id, "y", 265);
        Play(1, {});
        ASSERT_EQ(Text(f.id, "anim"), "die");
        EXPECT_EQ(Num(f.id, "visible"), 0);
        EXPECT_EQ(GlobalAt(game::hp, f.n), 0);
        EXPECT_EQ(GlobalAt(game::sp, f.n), 0);
        Play(kDieSteps - 2, {});
        EXPECT_TRUE(Exists(f.id));
        EXPECT_EQ(Num(f.id, "y"), 265);
        Play(1, {});
        EXPECT_FALSE(Exists(f.id));
        EXPECT_EQ(g_conts, f.last ? 1 : 0);
    }
    Play(5, {});
    EXPECT_EQ(g_conts, 1);
}

// "die" empties health and skill points whatever they were.
TEST_F(Hurt, DeathEmptiesHealthAndSkillPoints) {
    Floor(200);
    const int id = Boy(100, 199, 0, 1, object::o_girl);
    Born();
    SetGlobalAt(game::hp, 0, 5);
    SetGlobalAt(game::sp, 0, 9);
    Set(id, "miss_time", kTime + 30);
    Switch(id, "die");
    EXPECT_EQ(GlobalAt(game::hp, 0), 0);
    EXPECT_EQ(GlobalAt(game::sp, 0), 0);
    EXPECT_EQ(Num(id, "miss_time"), 0);
    EXPECT_EQ(Num(id, "xspd"), 0);
}

}  // namespace
}  // namespace Hurt_test
}  // namespace movetest
