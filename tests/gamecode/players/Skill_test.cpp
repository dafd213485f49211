// The special skill: cast with up held on a full gauge (16) freezes the
// character, protected, for 108 steps; the gauge and the hit count are
// emptied; at step 48 four blades start from the view's top edge and the
// director's skill count rises; at step 108 the blades go, the count falls,
// the character stands and stays protected for 75 more steps. Leaving the
// state any other way ends the skill just the same.
#include <string>
#include <vector>

#include "gamecode/players/ShotFixture.h"

namespace movetest {
namespace Skill_test {
namespace {

namespace object = zandorin::object;
constexpr double kTol = 1e-3;
constexpr double kFloor = 201;  // feet on row 200
constexpr int kSkillSteps = 108;
constexpr int kRelease = 48;

class Skill : public ShotTest {
protected:
    int Standing(int n = 0, double x = 200, int facing = 1, int character = object::o_boy) {
        const int boy = Boy(x, kFloor - 1, n, facing, character);
        return boy;
    }
    void Ready() {
        Floor(kFloor);
    }
    // Runs frames in which player n presses cast with up held on step `on`.
    void Steps1(int frames, int on, int n, const std::function<void(int)>& after = {}) {
        Steps(
            frames,
            [&](int step) {
                Keys k;
                k.up = true;
                k.cast = step == on;
                if (n == 1) {
                    g_keys[1] = k;
                    return Keys{};
                }
                return k;
            },
            after);
    }
    double StageSkill() const { return Num(stage, "skill"); }
    std::vector<int> BladesOf(int n) const {
        std::vector<int> out;
        for (int b : game.InstancesOf(object::o_blt_p05))
            if (Num(b, "n") == n) out.push_back(b);
        return out;
    }
};

TEST_F(Skill, AGaugeOfFifteenCastsTheSubWeaponInstead) {
    Ready();
    const int boy = Standing();
    Steps(30);
    SetGlobalAt(game::sp, 0, 15);
    SetGlobalAt(game::vice, 0, 0);
    SetGlobalAt(game::vice_num, 0, 2);
    Steps1(1, 1, 0);
    EXPECT_EQ(Text(boy, "anim"), "cast");
    EXPECT_EQ(GlobalAt(game::sp, 0), 15);
    // Without a sub-weapon nothing happens at all.
    Steps(12);
    ASSERT_EQ(Text(boy, "anim"), "stand");
    SetGlobalAt(game::vice_num, 0, 0);
    SetGlobalAt(game::vice, 0, -1);
    Steps1(3, 1, 0);
    EXPECT_EQ(Text(boy, "anim"), "stand");
    EXPECT_EQ(GlobalAt(game::sp, 0), 15);
}

class SkillOf : public Skill, public ::testing::WithParamInterface<int> {};

TEST_P(SkillOf, RunsItsTimelineFromTheFullGauge) {
    Ready();
    const int boy = Standing(0, 200, 1, GetParam());
    Steps(30);
    SetGlobalAt(game::sp, 0, 16);
    SetGlobalAt(game::endu, 0, 3);
    SetGlobalAt(game::lv, 0, 2);
    const int64_t since = game.Frame();
    double t0 = 0;
    std::vector<int> blades;
    std::vector<double> xs, ys;
    Steps1(kSkillSteps, 1, 0, [&](int step) {
        if (step == kRelease) {
            blades = game.InstancesOf(object::o_blt_p05);
            for (int b : blades) {
                xs.push_back(Num(b, "xstart"));
                ys.push_back(Num(b, "ystart"));
            }
        }
        if (step == 1) {
            t0 = Clock();
            EXPECT_EQ(Text(boy, "anim"), "skill");
            EXPECT_EQ(GlobalAt(game::sp, 0), 0);
            EXPECT_EQ(GlobalAt(game::endu, 0), 0);
            EXPECT_EQ(Num(boy, "mask_index"), 47);
        }
        if (step < kSkillSteps) {
            EXPECT_EQ(Text(boy, "anim"), "skill") << "step " << step;
            EXPECT_EQ(Num(boy, "miss"), 1) << "step " << step;
            EXPECT_NEAR(Num(boy, "x"), 200, kTol) << "step " << step;
            EXPECT_NEAR(Num(boy, "y"), 200, kTol) << "step " << step;
            const bool out = step >= kRelease;
            EXPECT_EQ(StageSkill(), out ? 1 : 0) << "step " << step;
            EXPECT_EQ(Count(object::o_blt_p05), out ? 4 : 0) << "step " << step;
        }
    });
    EXPECT_EQ(SoundSteps(57, since), std::vector<int64_t>{1});
    // The blades were made in step 48, from the view's top edge, in order.
    ASSERT_EQ(blades.size(), 4u);
    EXPECT_EQ(MadeSince(object::o_blt_p05, since), blades);
    for (const InstanceRecord& r : game.Created()) {
        if (r.object == object::o_blt_p05) {
            EXPECT_EQ(r.frame - since, kRelease);
        }
    }
    const double start[] = {200, 200, 8, 392};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(xs[i], start[i], kTol) << "blade " << i;
        EXPECT_NEAR(ys[i], 0, kTol) << "blade " << i;
        EXPECT_FALSE(Alive(blades[i]));
    }
    // Step 108: the skill is over.
    EXPECT_EQ(Text(boy, "anim"), "stand");
    EXPECT_EQ(StageSkill(), 0);
    EXPECT_EQ(Num(boy, "miss"), 0);
    EXPECT_EQ(Num(boy, "miss_time"), t0 + kSkillSteps - 1 + 75);
    EXPECT_EQ(GlobalAt(game::sp, 0), 0);
    EXPECT_EQ(GlobalAt(game::lv, 0), 2);
}

INSTANTIATE_TEST_SUITE_P(Characters, SkillOf, ::testing::Values(object::o_boy, object::o_girl),
                         [](const auto& info) { return std::string(info.param == object::o_boy ? "boy" : "girl"); });

TEST_F(Skill, TheBladesStartOutwardAndInwardAtTheViewsTopEdge) {
    Ready();
    const int boy = Standing();
    Steps(30);
    // The view elsewhere: the blades start from its edges, not the room's.
    RunOn(stage, [] { twl::Call(twl_Script_cam_set_pos, 40, 16); });
    Set(stage, "auto", 1);  // the character is not held inside the view
    SetGlobalAt(game::sp, 0, 16);
    const int64_t since = game.Frame();
    Steps1(kRelease - 1, 1, 0);
    ASSERT_EQ(Count(object::o_blt_p05), 0);
    Steps1(1, 0, 0);
    EXPECT_EQ(Text(boy, "anim"), "skill");
    const std::vector<int> blades = MadeSince(object::o_blt_p05, since);
    ASSERT_EQ(blades.size(), 4u);
    const double start[] = {240, 240, 48, 432};
    const double scale[] = {1.5, -1.5, 1.5, -1.5};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(Num(blades[i], "xstart"), start[i], kTol) << "blade " << i;
        EXPECT_NEAR(Num(blades[i], "ystart"), 16, kTol) << "blade " << i;
        EXPECT_NEAR(Num(blades[i], "image_xscale"), scale[i], kTol) << "blade " << i;
        EXPECT_EQ(Num(blades[i], "n"), 0);
    }
}

TEST_F(Skill, InTheAirTheCharacterHangsStillThenFalls) {
    Ready();
    const int boy = Standing();
    Steps(30);
    SetGlobalAt(game::sp, 0, 16);
    // Jump for 6 steps, then the skill.
    Steps(6, [](int) {
        Keys k;
        k.jump = true;
        return k;
    });
    ASSERT_EQ(Text(boy, "anim"), "jump");
    const double y0 = Num(boy, "y");
    const double x0 = Num(boy, "x");
    ASSERT_LT(y0, 200);
    Steps1(kSkillSteps, 1, 0, [&](int step) {
        if (step < kSkillSteps) {
            EXPECT_NEAR(Num(boy, "y"), y0, kTol) << "step " << step;
            EXPECT_NEAR(Num(boy, "x"), x0, kTol) << "step " << step;
        }
    });
    EXPECT_EQ(Text(boy, "anim"), "stand");
    Steps(60);
    EXPECT_NEAR(Num(boy, "y"), 200, kTol) << "fell back onto the floor";
}

TEST_F(Skill, ProtectionLastsSeventyFiveStepsAfterTheEnd) {
    Ready();
    const int boy = Standing();
    Steps(30);
    SetGlobalAt(game::sp, 0, 16);
    Steps1(kSkillSteps, 1, 0);
    ASSERT_EQ(Text(boy, "anim"), "stand");
    const double end = Clock();
    // An enemy shot parked on the character from now on.
    const int s = Make(object::o_bullet_e, 200, 199);
    Set(s, "sprite_index", zandorin::sprite::spr_mask_47);
    Set(s, "ap", 1);
    Set(s, "xd", 0);
    double hitAt = -1;
    Steps(80, {}, [&](int) {
        if (hitAt < 0 && GlobalAt(game::hp, 0) < 16) hitAt = Clock();
    });
    EXPECT_EQ(hitAt, end + 75) << "ignored up to end + 74, taken at end + 75";
}

TEST_F(Skill, TwoSkillsCountTwiceAndEachEndTakesOnlyItsOwnBlades) {
    Ready();
    const int p0 = Standing(0, 150);
    const int p1 = Standing(1, 250, -1, object::o_girl);
    Steps(30);
    SetGlobalAt(game::sp, 0, 16);
    SetGlobalAt(game::sp, 1, 16);
    // Player 0 starts at step 1, player 1 at step 21.
    Steps(kSkillSteps + 20, [&](int step) {
        Keys k0, k1;
        k0.up = k1.up = true;
        k0.cast = step == 1;
        k1.cast = step == 21;
        g_keys[1] = k1;
        return k0;
    }, [&](int step) {
        if (step >= kRelease + 20 && step < kSkillSteps) {
            EXPECT_EQ(StageSkill(), 2) << "step " << step;
            EXPECT_EQ(BladesOf(0).size(), 4u);
            EXPECT_EQ(BladesOf(1).size(), 4u);
        }
        if (step == kSkillSteps) {
            EXPECT_EQ(Text(p0, "anim"), "stand");
            EXPECT_EQ(StageSkill(), 1);
            EXPECT_TRUE(BladesOf(0).empty());
            EXPECT_EQ(BladesOf(1).size(), 4u);
            EXPECT_EQ(Text(p1, "anim"), "skill");
        }
    });
    EXPECT_EQ(Text(p1, "anim"), "stand");
    EXPECT_EQ(StageSkill(), 0);
    EXPECT_EQ(Count(object::o_blt_p05), 0);
}

// A director's switch out of the skill ends it as its own end would.
struct CutCase {
    const char* name;
    int atStep;
    const char* to;
};

class SkillCut : public Skill, public ::testing::WithParamInterface<CutCase> {};

TEST_P(SkillCut, LeavingTheStateEndsTheSkill) {
    const CutCase& c = GetParam();
    Ready();
    const int boy = Standing();
    Steps(30);
    SetGlobalAt(game::sp, 0, 16);
    Steps1(c.atStep, 1, 0);
    ASSERT_EQ(Text(boy, "anim"), "skill");
    Switch(boy, c.to);
    EXPECT_EQ(Text(boy, "anim"), c.to);
    EXPECT_EQ(StageSkill(), 0);
    EXPECT_EQ(Count(object::o_blt_p05), 0);
    EXPECT_EQ(Num(boy, "miss"), 0);
    EXPECT_EQ(Num(boy, "miss_time"), Clock() + 75);
    // Nothing more of the skill happens afterwards.
    Steps(kSkillSteps);
    EXPECT_EQ(StageSkill(), 0);
    EXPECT_EQ(Count(object::o_blt_p05), 0);
}

INSTANTIATE_TEST_SUITE_P(Skill, SkillCut,
                         ::testing::Values(CutCase{"before_the_release", 20, "jump"},
                                           CutCase{"with_the_blades_out", 60, "jump"},
                                           CutCase{"to_stand", 70, "stand"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Skill_test
}  // namespace movetest
