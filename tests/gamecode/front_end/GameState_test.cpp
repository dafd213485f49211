// o_game's global state: the new-game values, the per-stage refill, the
// continue rule for one and two players, and the game clock that stands
// still while paused.
#include <array>
#include <string>

#include "gamecode/front_end/FrontEndFixture.h"

namespace frontend {
namespace GameState_test {
namespace {

namespace object = zandorin::object;
namespace room = zandorin::room;
using twl::Array;
using twl::global;

class GameState : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        // The controllers o_game lives among: the view (whose fonts the
        // pause menu draws with) and the input, whose start the pause reads
        // every step, made first as the game makes them.
        Make(object::o_view);
        Make(object::o_input);
        state = Make(object::o_game);
    }
    // Element i of a global array.
    double At(const twl::Variable& array, int i) {
        double v = -99;
        RunOn(state, [&] { v = static_cast<twl::Value>(global[array][i]).AsReal(); });
        return v;
    }
    std::array<double, 2> Pair(const twl::Variable& array) { return {At(array, 0), At(array, 1)}; }
    void SetPair(const twl::Variable& array, double a, double b) {
        RunOn(state, [&] { global[array] = Array{a, b}; });
    }
    int state = -1;
};

using Pair2 = std::array<double, 2>;

TEST_F(GameState, StartUpGivesTheNewGameValues) {
    const std::pair<const twl::Variable*, Pair2> arrays[] = {
        {&game::hp, {16, 16}}, {&game::endu, {0, 0}}, {&game::vice, {-1, -1}}, {&game::vice_num, {0, 0}},
        {&game::sp, {0, 0}},   {&game::bp, {0, 0}},   {&game::lv, {0, 0}},     {&game::wpn, {0, 0}},
    };
    for (const auto& [array, value] : arrays) EXPECT_EQ(Pair(*array), value) << array->record.name;
    const char* const zero[] = {"two", "play", "stage", "time", "death", "ri", "born_step"};
    for (const char* name : zero) EXPECT_EQ(game.GlobalNumber(name), 0) << name;
    RValue room;
    EXPECT_FALSE(game.ReadGlobal("back_room", &room) && room.kind != VALUE_UNSET && room.kind != VALUE_UNDEFINED);
    // The pause menu's fields.
    EXPECT_EQ(game.InstanceNumber(state, "pause_bg"), -1);
    EXPECT_EQ(game.InstanceNumber(state, "pause"), 0);
    EXPECT_EQ(game.InstanceNumber(state, "sel"), 0);
    EXPECT_EQ(game.InstanceNumber(state, "persistent"), 1);
    EXPECT_EQ(game.InstanceNumber(state, "depth"), -1000);
}

// reset puts back what a game changed, but not the room a continue restarts.
TEST_F(GameState, ResetKeepsTheContinueRoom) {
    ASSERT_TRUE(game.SetGlobal("back_room", room::r_stage0b));
    for (const char* name : {"two", "play", "stage", "death", "ri", "born_step"})
        ASSERT_TRUE(game.SetGlobal(name, 3)) << name;
    SetPair(game::lv, 2, 3);
    SetPair(game::wpn, 1, 1);
    SetPair(game::hp, 4, 0);
    Method(state, game::reset);
    for (const char* name : {"two", "play", "stage", "death", "ri", "born_step", "time"})
        EXPECT_EQ(game.GlobalNumber(name), 0) << name;
    EXPECT_EQ(Pair(game::lv), (Pair2{0, 0}));
    EXPECT_EQ(Pair(game::wpn), (Pair2{0, 0}));
    EXPECT_EQ(Pair(game::hp), (Pair2{16, 16}));
    EXPECT_EQ(game.GlobalNumber("back_room"), room::r_stage0b);
}

// reset_attr refills the per-player attributes with new arrays: a reference
// to the old one still sees the old values; level and weapon carry over.
TEST_F(GameState, RefillMakesNewArraysAndKeepsLevelAndWeapon) {
    SetPair(game::hp, 3, 5);
    SetPair(game::sp, 9, 9);
    SetPair(game::lv, 2, 1);
    SetPair(game::wpn, 1, 2);
    double kept = -1;
    RunOn(state, [&] {
        const twl::Value old = global[game::hp];
        twl::me[game::reset_attr]();
        kept = static_cast<twl::Value>(game::array_get(old, 0)).AsReal();
    });
    EXPECT_EQ(kept, 3);
    EXPECT_EQ(Pair(game::hp), (Pair2{16, 16}));
    EXPECT_EQ(Pair(game::sp), (Pair2{0, 0}));
    EXPECT_EQ(Pair(game::lv), (Pair2{2, 1}));
    EXPECT_EQ(Pair(game::wpn), (Pair2{1, 2}));
}

TEST_F(GameState, ContinueRaisesThePlayersInTheGame) {
    struct Case {
        double two;
        Pair2 lv, sp, lvAfter, spAfter;
    };
    const Case cases[] = {
        {0, {3, 0}, {5, 7}, {3, 0}, {8, 0}},  // at the cap; player 2 not in the game
        {0, {0, 2}, {16, 16}, {1, 2}, {8, 0}},
        {1, {1, 2}, {0, 3}, {2, 3}, {8, 8}},
        {1, {3, 3}, {16, 1}, {3, 3}, {8, 8}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(game.SetGlobal("two", c.two));
        ASSERT_TRUE(game.SetGlobal("back_room", room::r_spare));
        ASSERT_TRUE(game.SetGlobal("death", 2));
        SetPair(game::lv, c.lv[0], c.lv[1]);
        SetPair(game::sp, c.sp[0], c.sp[1]);
        SetPair(game::hp, 0, 0);
        SetPair(game::vice, 3, 2);
        Method(state, game::cont);
        EXPECT_EQ(game.GlobalNumber("death"), 3);
        EXPECT_EQ(Pair(game::lv), c.lvAfter) << "two " << c.two << " lv " << c.lv[0] << "," << c.lv[1];
        EXPECT_EQ(Pair(game::sp), c.spAfter) << "two " << c.two;
        EXPECT_EQ(Pair(game::hp), (Pair2{16, 16}));
        EXPECT_EQ(Pair(game::vice), (Pair2{-1, -1}));
        EXPECT_EQ(Pair(game::bp), (Pair2{0, 0}));
        ASSERT_TRUE(game.Step(1)) << game.Error();
    }
}

TEST_F(GameState, TwoContinuesCapTheLevelAtThree) {
    ASSERT_TRUE(game.SetGlobal("two", 1));
    ASSERT_TRUE(game.SetGlobal("back_room", room::r_spare));
    SetPair(game::lv, 1, 2);
    Method(state, game::cont);
    EXPECT_EQ(Pair(game::lv), (Pair2{2, 3}));
    ASSERT_TRUE(game.Step(1)) << game.Error();
    Method(state, game::cont);
    EXPECT_EQ(Pair(game::lv), (Pair2{3, 3}));
    EXPECT_EQ(game.GlobalNumber("death"), 2);
}

// cont restarts the stage room: the room's own instances are made anew, the
// persistent o_game stays, and the stage's progress carries on.
TEST_F(GameState, ContinueRestartsTheRoomAndKeepsTheProgress) {
    ASSERT_TRUE(game.SetGlobal("back_room", room::r_spare));
    const std::pair<const char*, double> kept[] = {{"stage", 2}, {"born_step", 7}, {"two", 1}};
    for (const auto& [name, value] : kept) ASSERT_TRUE(game.SetGlobal(name, value));
    SetPair(game::wpn, 2, 1);
    const int left = Make(object::o_solid);
    ASSERT_TRUE(game.Step(5)) << game.Error();
    const double clock = game.GlobalNumber("time");
    Method(state, game::cont);
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_EQ(game.Room(), room::r_spare);
    EXPECT_TRUE(game.InstancesOf(object::o_solid).empty()) << left;
    EXPECT_EQ(game.InstancesOf(object::o_game), (std::vector<int>{state}));
    for (const auto& [name, value] : kept) EXPECT_EQ(game.GlobalNumber(name), value) << name;
    EXPECT_EQ(Pair(game::wpn), (Pair2{2, 1}));
    // The clock is not set back by a continue.
    EXPECT_GE(game.GlobalNumber("time"), clock);
    EXPECT_EQ(game.GlobalNumber("death"), 1);
}

TEST_F(GameState, TheClockStopsWhilePaused) {
    struct Phase {
        bool paused;
        int steps;
        double time;  // the clock after the phase
    };
    const Phase phases[] = {{false, 10, 10}, {true, 25, 10}, {false, 1, 11}, {true, 1, 11}, {false, 4, 15}};
    for (const Phase& p : phases) {
        ASSERT_TRUE(game.SetVariable(state, "pause", p.paused ? 1.0 : 0.0));
        ASSERT_TRUE(game.Step(p.steps)) << game.Error();
        EXPECT_EQ(game.GlobalNumber("time"), p.time) << (p.paused ? "paused" : "running");
    }
}

}  // namespace
}  // namespace GameState_test
}  // namespace frontend
