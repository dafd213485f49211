// A player character on the game's own code in the spare room (r_spare, one
// 400 x 240 view at 0, 0): the real o_player and o_boy events run; around
// them stand two small drivers, so the character can be tested on its own:
//
//   - o_input: its Create binds left, right, up, down, attack, jump, jump1,
//     rush and cast to methods that answer from g_pad[n] (its begin step is
//     off), so a test holds controls per frame without the key layer;
//   - o_stage: its Create sets lock and auto to 0; its other events are off;
//   - the projectiles o_blt_p01 and o_blt_p04: their Create binds an init
//     that records its arguments in g_inits;
//   - the players' Step can be held (g_hold_step) to look at one pose.
//
// Globals are set as a fresh game sets them for two players (hp 16, lv 0,
// wpn 0 each), and the step counter time stays where the test puts it.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameHarness.h"
#include "library/Library.h"

namespace playertest {

// The controls one player holds (1 held or pressed this step).
struct Pad {
    int left = 0, right = 0, up = 0, down = 0, attack = 0, jump = 0, jump1 = 0, rush = 0, cast = 0;
};
extern Pad g_pad[2];
extern bool g_hold_step;

// An init call of a projectile: the instance and its arguments.
struct InitCall {
    int object = -1;
    double x = 0, y = 0;
    std::vector<double> args;
};
extern std::vector<InitCall> g_inits;

int CharacterLinkage(CompiledCodeLinkage* linkage);

// Runs body as code of the instance (self and other the instance).
void RunOn(int id, const std::function<void()>& body);

class CharacterTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // o_boy made at depth 0, as the stage director makes it, then given its
    // player number and facing, with no control held.
    int Boy(double x, double y, int n = 0, double facing = 1);
    int Place(int object, double x, double y);
    // A floor across the room (o_plat) whose top row is top: feet at top - 1
    // stand on it.
    int Floor(double top);
    double Num(int id, const char* name) const { return game.InstanceNumber(id, name); }
    std::string Text(int id, const char* name) const { return game.InstanceText(id, name); }
    void Set(int id, const char* name, double v) { ASSERT_TRUE(game.SetVariable(id, name, v)) << name; }
    void SetText(int id, const char* name, const std::string& v) {
        ASSERT_TRUE(game.SetVariableText(id, name, v)) << name;
    }
    // Element i of a per-player global array (hp, lv, wpn ...).
    void SetPlayerGlobal(const twl::Variable& name, int i, double v);
    // The director's lock or auto.
    void SetStage(const char* name, double v) { Set(stage, name, v); }

    GameHarness game;
    int stage = -1;
    int input = -1;
};

}  // namespace playertest
