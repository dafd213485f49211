// The state changes of the ground and air postures that need something
// around the character (ladders, ledges, walls) or the per-player gauges:
// casts, the skill, climbing, squatting attacks and the drop through a ledge.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/players/MoveFixture.h"

namespace movetest {
namespace Transitions_test {
namespace {

namespace object = zandorin::object;

enum class Ground { Floor, LadderBelow, LadderHere, LadderAbove, Ledge, LedgeOverWall };

struct TransitionCase {
    const char* name;
    Ground ground = Ground::Floor;
    double viceNum = 0, sp = 0;
    std::vector<Keys> steps;
    const char* state = "stand";
    double x = NAN, y = NAN;  // expected position when given
};

class Transition : public PlayerTest, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(Transition, GoesToItsState) {
    const TransitionCase& c = GetParam();
    // The character stands at (100, 199): on the floor (top row 200) or on a
    // 16 x 8 ledge at (92, 200).
    int ledge = -1;
    switch (c.ground) {
    case Ground::Floor: Floor(200); break;
    case Ground::LadderBelow:
        Floor(200);
        ASSERT_GE(game.CreateInstance(object::o_ladder, 96, 200), 0);  // contains (100, 203)
        break;
    case Ground::LadderHere:
        Floor(200);
        ASSERT_GE(game.CreateInstance(object::o_ladder, 96, 190), 0);  // contains (100, 199)
        break;
    case Ground::LadderAbove:
        Floor(200);
        ASSERT_GE(game.CreateInstance(object::o_ladder, 96, 170), 0);  // contains (100, 185), not (100, 199)
        break;
    case Ground::Ledge:
    case Ground::LedgeOverWall:
        ledge = game.CreateInstance(object::o_ledge, 92, 200);
        ASSERT_GE(ledge, 0);
        if (c.ground == Ground::LedgeOverWall) {
            ASSERT_GE(game.CreateInstance(object::o_solid, 92, 204), 0);
        }
        break;
    }
    const int boy = Boy(100, 199);
    Born();
    ASSERT_EQ(Text(boy, "anim"), "stand");
    SetGlobalAt(game::vice_num, 0, c.viceNum);
    SetGlobalAt(game::sp, 0, c.sp);
    const double x0 = Num(boy, "x"), y0 = Num(boy, "y");
    Play(static_cast<int>(c.steps.size()), [&](int step) { return c.steps[step - 1]; });
    EXPECT_EQ(Text(boy, "anim"), c.state);
    if (!std::isnan(c.x)) {
        EXPECT_NEAR(Num(boy, "x"), c.x, 1e-3);
    }
    if (!std::isnan(c.y)) {
        EXPECT_NEAR(Num(boy, "y"), c.y, 1e-3);
    }
    if (std::string(c.state) == "cross_down") {
        // Aimed at the ledge's bottom row (207) + 30 over the 24 steps of the crossing.
        EXPECT_EQ(Num(boy, "hang_pole"), ledge);
        EXPECT_NEAR(Num(boy, "yspd"), (207 + 30 - 199) / 24.0, 1e-9);
        EXPECT_NEAR(Num(boy, "y"), y0, 1e-3);
        EXPECT_NEAR(Num(boy, "x"), x0, 1e-3);
    }
}

const Keys kNone{};
const Keys kDown{.down = true};
const Keys kJump{.jump = true};

INSTANTIATE_TEST_SUITE_P(
    Cases, Transition,
    ::testing::Values(
        TransitionCase{.name = "cast_with_throws_left", .viceNum = 1, .steps = {Keys{.cast = true}}, .state = "cast"},
        TransitionCase{.name = "cast_without_throws_lets_the_attack_run", .steps = {Keys{.attack = true, .cast = true}}, .state = "sword"},
        TransitionCase{.name = "skill_with_up_and_a_full_gauge", .viceNum = 1, .sp = 16, .steps = {Keys{.up = true, .cast = true}}, .state = "skill"},
        TransitionCase{.name = "gauge_of_15_casts_instead", .viceNum = 1, .sp = 15, .steps = {Keys{.up = true, .cast = true}}, .state = "cast"},
        TransitionCase{.name = "down_over_a_ladder_climbs_down", .ground = Ground::LadderBelow, .steps = {kDown}, .state = "climb", .x = 104, .y = 200},
        TransitionCase{.name = "up_at_a_ladder_climbs", .ground = Ground::LadderHere, .steps = {Keys{.up = true}}, .state = "climb", .x = 104, .y = 199},
        TransitionCase{.name = "down_elsewhere_squats", .steps = {kDown}, .state = "squat", .x = 100, .y = 199},
        TransitionCase{.name = "attack_with_down_swings_squatting", .steps = {Keys{.down = true, .attack = true}}, .state = "ssword"},
        TransitionCase{.name = "squatting_cast", .viceNum = 2, .steps = {kDown, Keys{.down = true, .cast = true}}, .state = "scast"},
        TransitionCase{.name = "squatting_dash", .steps = {kDown, Keys{.down = true, .rush = true}}, .state = "rush"},
        TransitionCase{.name = "drop_through_a_ledge", .ground = Ground::Ledge, .steps = {kDown, Keys{.down = true, .jump = true}}, .state = "cross_down"},
        TransitionCase{.name = "a_wall_below_refuses_the_drop",
                       .ground = Ground::LedgeOverWall,
                       .steps = {kDown, Keys{.down = true, .jump = true}},
                       .state = "squat",
                       .x = 100,
                       .y = 199},
        TransitionCase{.name = "jump_held_without_a_ledge_does_nothing", .steps = {kDown, Keys{.right = true, .down = true, .jump = true}}, .state = "squat", .x = 100},
        // The take-off step makes no vertical move: the next step tests 14 above the floor.
        TransitionCase{.name = "air_up_at_a_ladder_climbs",
                       .ground = Ground::LadderAbove,
                       .steps = {kJump, Keys{.up = true, .jump = true}},
                       .state = "climb",
                       .x = 104,
                       .y = 199},
        TransitionCase{.name = "air_cast", .viceNum = 1, .steps = {kJump, Keys{.jump = true, .cast = true}}, .state = "acast"},
        TransitionCase{.name = "air_skill", .sp = 16, .steps = {kJump, Keys{.up = true, .jump = true, .cast = true}}, .state = "skill"},
        TransitionCase{.name = "air_attack", .steps = {kJump, Keys{.attack = true, .jump = true}}, .state = "asword"},
        TransitionCase{.name = "dash_then_jump_press_falls_straight", .steps = {kJump, Keys{.jump = true, .rush = true}, kNone, kJump}, .state = "jump"}),
    [](const ::testing::TestParamInfo<TransitionCase>& i) { return std::string(i.param.name); });

// How a flight ends: landing on the floor, or catching a 16 x 8 ledge at
// (96, 150) (bottom row 157) with the hands while rising: the character
// then hangs 30 below the ledge's bottom row. A hurt character lands in
// "hurt2", or hangs with miss cleared and 75 steps of protection; with no
// health left a caught ledge holds nothing.
struct FlightCase {
    const char* name;
    const char* state;  // the air state the character is put in
    bool ledge;
    double hp = 16;
    double yspd = -6, y = 199;
    const char* after;
    double yAfter;
    int sound;  // -1: none
};

class FlightEnd : public PlayerTest, public ::testing::WithParamInterface<FlightCase> {};

TEST_P(FlightEnd, LandsOrHangs) {
    const FlightCase& c = GetParam();
    Floor(200);
    int ledge = -1;
    if (c.ledge) {
        ledge = game.CreateInstance(object::o_ledge, 96, 150);
        ASSERT_GE(ledge, 0);
    }
    const int boy = Boy(100, 199);
    Born();
    RunOn(stage, [] { twl::global[game::time] = 500; });
    SetGlobalAt(game::hp, 0, c.hp);
    Switch(boy, c.state);
    Set(boy, "miss", 1);
    Set(boy, "y", c.y);
    Set(boy, "yspd", c.yspd);
    const int64_t start = game.Frame();
    std::string state = c.state;
    for (int step = 1; step <= 40 && state == c.state; ++step) {
        Play(1, {});
        state = Text(boy, "anim");
    }
    EXPECT_EQ(state, c.after);
    EXPECT_NEAR(Num(boy, "y"), c.yAfter, 1e-3);
    if (std::string(c.after) == "hang") {
        EXPECT_EQ(Num(boy, "hang_pole"), ledge);
        if (std::string(c.state) == "hurt") {
            EXPECT_EQ(Num(boy, "miss"), 0);
            EXPECT_EQ(Num(boy, "miss_time"), 500 + 75);
        }
    }
    int sounds = 0;
    for (const SoundRecord& r : game.Sounds()) sounds += r.frame > start && (r.sound == 14 || r.sound == 30);
    EXPECT_EQ(sounds, c.sound < 0 ? 0 : 1);
    if (c.sound >= 0) {
        EXPECT_EQ(SoundSteps(c.sound, start).size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlightEnd,
    ::testing::Values(FlightCase{"jump_catches_a_ledge", "jump", true, 16, -6, 199, "hang", 187, 30},
                      FlightCase{"hurt_catches_a_ledge_protected", "hurt", true, 16, -6, 199, "hang", 187, 30},
                      FlightCase{"hurt_lands_in_hurt2", "hurt", false, 16, 1, 190, "hurt2", 199, 14},
                      FlightCase{"jump_lands", "jump", false, 16, 1, 190, "land", 199, 14},
                      // No health: a caught ledge only places the character below it, never
                      // "hang"; the first change of state is the landing back on the floor.
                      FlightCase{"no_health_holds_no_ledge", "jump", true, 0, -6, 199, "land", 199, 14}),
    [](const ::testing::TestParamInfo<FlightCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace Transitions_test
}  // namespace movetest
