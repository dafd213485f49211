// The game's script library on the harness: the game's own data file and
// compiled code in the spare room (r_spare), with fixture rooms built in it
// from the manifest's objects (walls o_solid 100, floors o_plat 111, ledges
// o_ledge 172, players, enemies, shots). The objects' own events are emptied
// for these tests, so that only the library runs; a few are replaced by
// drivers that call the test's code with the instance as self:
//
//   - the players' Step (o_player, inherited by o_boy and o_girl): Step hook
//   - o_boy's Draw: Draw hook
//   - o_boy's user event 2 (the ground posture's event number): User hook
//   - the players' Clean Up: CleanUp hook (the game runs anim_destroy there)
//
// Library functions are also run directly on an instance with RunOn. Boxes
// are integer bounding boxes (the geometry the movement functions count in).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameHarness.h"
#include "library/Library.h"

namespace libtest {

using Hook = std::function<void(CInstance* self)>;

// The hooks the drivers call (cleared by the fixture after each test).
extern Hook g_step;
extern Hook g_draw;
extern Hook g_user;
extern Hook g_cleanup;

// The game's linkage with every object event and room creation code emptied
// and the drivers in place.
int LibraryLinkage(CompiledCodeLinkage* linkage);

// The instance of an id (null when there is none).
CInstance* Find(int id);

// Runs body as a compiled function of the instance would (self and other the
// instance, a stack-trace frame), so library calls inside act on it.
void RunOn(int id, const std::function<void()>& body);

// A library function called on the instance with the arguments.
template <class... A>
twl::Value CallOn(int id, CompiledScriptFunction fn, const A&... args) {
    twl::Value result;
    RunOn(id, [&] { result = twl::Call(fn, args...); });
    return result;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An instance of the object at (x, y), scaled (the placeholder blocks are
    // 16 x 16 walls, 8 x 16 floors and 16 x 8 ledges).
    int Place(int object, double x, double y, double xscale = 1, double yscale = 1);
    // A body for the movement functions: o_boy at (x, y) with set_mask(47,
    // hw, hh) and init_spd.
    int Body(double x, double y, double hw = 6, double hh = 21);
    double Num(int id, const char* name) const { return game.InstanceNumber(id, name); }
    void Set(int id, const char* name, double v) { ASSERT_TRUE(game.SetVariable(id, name, v)) << name; }

    GameHarness game;
};

}  // namespace libtest
