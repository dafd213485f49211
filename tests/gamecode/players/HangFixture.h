// Characters set up in each posture for the hook and hanging tests: standing
// on a floor, or hanging under a ledge (o_ledge, 16 x 8 a tile) with its
// hands on the lower edge, 30 below it.
#pragma once
#include <cmath>
#include <string>

#include "gamecode/players/MoveFixture.h"

namespace movetest {

class HangTest : public PlayerTest {
protected:
    static constexpr int kNoone = -4;
    // The character Standing and HangingFrom make.
    int character = zandorin::object::o_boy;

    // A ledge of `tiles` 16-pixel tiles with its top-left corner at (x, y).
    int Ledge(double x, double y, int tiles = 1) {
        const int id = game.CreateInstance(zandorin::object::o_ledge, static_cast<float>(x), static_cast<float>(y));
        EXPECT_GE(id, 0) << game.Error();
        if (id >= 0) Set(id, "image_xscale", tiles);
        return id;
    }
    int Solid(double x, double y) {
        const int id = game.CreateInstance(zandorin::object::o_solid, static_cast<float>(x), static_cast<float>(y));
        EXPECT_GE(id, 0) << game.Error();
        return id;
    }
    // A character standing at (100, 200) on a floor whose top row is 201.
    int Standing(int n = 0, int facing = 1) {
        Floor(201);
        const int boy = Boy(100, 200, n, facing, character);
        Born();
        EXPECT_EQ(Text(boy, "anim"), "stand");
        return boy;
    }
    // A character hanging from `ledge` with its feet at (x, the ledge's
    // bottom row + 30), as a catch from the air leaves it.
    int HangingFrom(int ledge, double x, int n = 0, int facing = 1) {
        const double y = Num(ledge, "bbox_bottom") + 30;
        const int boy = Boy(x, y, n, facing, character);
        Born();
        Set(boy, "hang_pole", ledge);
        Switch(boy, "hang");
        EXPECT_EQ(Text(boy, "anim"), "hang");
        return boy;
    }
    void Destroy(int id) {
        RunOn(id, [] { game::instance_destroy(); });
    }
    int Hooks() const { return static_cast<int>(game.InstancesOf(zandorin::object::o_blt_p00).size()); }
    int Hook(int boy) const { return static_cast<int>(Num(boy, "hook")); }
};

}  // namespace movetest
