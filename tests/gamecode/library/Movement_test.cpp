// Pixel movement and the body tests on fixture rooms built in the spare room:
// walls (o_solid, 16 x 16 blocks), floors (o_plat, 8 x 16, landed on from
// above) and ledges (o_ledge, 16 x 8, a child of o_plat). The mover is an
// o_boy with the players' body (set_mask(47, 6, 21)) unless a case says
// otherwise; the expected positions come from the rules of the movement
// functions: flush against a wall, y on a floor's origin row - 1, a ledge's
// lowest row + 30.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/library/LibraryFixture.h"

namespace libtest {
namespace Movement_test {
namespace {

namespace object = zandorin::object;
using twl::Value;

class Movement : public LibraryTest {
protected:
    double Call(int id, CompiledScriptFunction fn) { return CallOn(id, fn).AsReal(); }
    double MoveXWith(int id, double speed) { return CallOn(id, twl_Script_move_x, speed).AsReal(); }
};

// ---- move_x ----

TEST_F(Movement, MoveXTable) {
    struct Case {
        const char* what;
        double x;            // the mover's x (y 100)
        double xspd, xspd_ex, xspd_rate;
        int wall;            // wall's left column, or 0 for none
        double expectX;      // < 0: computed from the wall (flush)
        double result;
    };
    // Walls stand on rows 84..99, the body's rows are 80..100.
    const Case cases[] = {
        {"free right", 100, 3, 0, 1, 0, 103, 0},
        {"free, speed from the sum times the rate", 100, 2, 1, 0.5, 0, 101.5, 0},
        {"speed 0 does nothing", 100.5, 0, 0, 1, 140, 100.5, 0},
        {"right into a wall: flush, x = left column - hw", 112, 3, 0, 1, 120, -1, 1},
        {"fractional x snaps down first, even backwards", 100.25, 0.5, 0, 1, 106, 100, 1},
        {"sub-pixel speed stops a pixel early", 100, 0.5, 0, 1, 106, 100, 1},
        {"starting inside the wall: snapped, no walk", 110.75, 2, 0, 1, 108, 110, 1},
        {"left into a wall: flush, x = right column + 1 + hw", 123.5, -3, 0, 1, 100, -2, 1},
        {"fractional x snaps up when blocked leftwards, even backwards", 121.75, -0.5, 0, 1, 100, 122, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int body = Body(c.x, 100);
        Set(body, "xspd", c.xspd);
        Set(body, "xspd_ex", c.xspd_ex);
        Set(body, "xspd_rate", c.xspd_rate);
        int wall = -1;
        if (c.wall != 0) wall = Place(object::o_solid, c.wall, 84);
        EXPECT_EQ(Call(body, twl_Script_move_x), c.result);
        double expect = c.expectX;
        if (expect == -1) expect = Num(wall, "bbox_left") - 6;
        if (expect == -2) expect = Num(wall, "bbox_right") + 1 + 6;
        EXPECT_FLOAT_EQ(Num(body, "x"), expect);
        EXPECT_EQ(Num(body, "xspd"), c.xspd) << "move_x never clears xspd";
        RunOn(body, [] { game::instance_destroy(); });
        if (wall >= 0) RunOn(wall, [] { game::instance_destroy(); });
        ASSERT_TRUE(game.Step(1)) << game.Error();
    }
}

TEST_F(Movement, MoveXWithOneArgumentUsesIt) {
    const int body = Body(100, 100);
    Set(body, "xspd", -5);
    EXPECT_EQ(MoveXWith(body, 3), 0);
    EXPECT_EQ(Num(body, "x"), 103);
    // Two arguments: the instance's own speed.
    EXPECT_EQ(CallOn(body, twl_Script_move_x, 3, 3).AsReal(), 0);
    EXPECT_EQ(Num(body, "x"), 98);
}

// A walk of 3 pixels a frame stops flush and stays there, reporting the wall.
TEST_F(Movement, WalkingIntoAWallFrameByFrame) {
    const int body = Body(100, 100);
    const int wall = Place(object::o_solid, 130, 84);
    Set(body, "xspd", 3);
    std::vector<double> results;
    g_step = [&](CInstance*) { results.push_back(twl::Call(twl_Script_move_x).AsReal()); };
    ASSERT_TRUE(game.Step(10)) << game.Error();
    const double flush = Num(wall, "bbox_left") - 6;
    EXPECT_EQ(Num(body, "x"), flush);
    // 100, 103, ..., 121 move freely; the probe from 121 meets the wall.
    const int freeSteps = static_cast<int>((flush - 100 - 1) / 3) + 1;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(results[i], i < freeSteps ? 0 : 1) << "step " << i;
}

// ---- move_y and player_move_y ----

TEST_F(Movement, MoveYTable) {
    struct Case {
        const char* what;
        bool player;
        double y, yspd;
        int floorTop;  // o_plat's y (its top row), 0 for none
        int wallTop;   // o_solid's y, 0 for none
        double expectY;  // < 0: the floor's y - 1
        double expectYspd, result;
    };
    const Case cases[] = {
        {"no floor: 2.5 moves 2.5", false, 100, 2.5, 0, 0, 102.5, 2.5, 0},
        {"floor top 2 rows below: lands after a pixel", false, 100, 2.5, 102, 0, -1, 0, 1},
        {"0.5 right above a floor lands on the remainder", false, 101, 0.5, 102, 0, -1, 0, 1},
        {"whole speed, floor beyond reach", false, 100, 3, 110, 0, 103, 3, 0},
        {"feet in the floor's top row: move_y falls through", false, 102, 1, 102, 0, 103, 1, 0},
        {"feet in the floor's top row: a player is lifted one row", true, 102, 1, 102, 0, -1, 0, 1},
        {"rising through a floor is never stopped", false, 120, -3, 100, 0, 117, -3, 0},
        {"rising into a wall: head just below it, result 0", false, 130, -4, 0, 90, -2, 0, 0},
        {"a player rising into a wall", true, 130, -4, 0, 90, -2, 0, 0},
        {"speed 0 does nothing", false, 100.5, 0, 101, 0, 100.5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int body = Body(200, c.y);
        Set(body, "yspd", c.yspd);
        int ground = -1, wall = -1;
        if (c.floorTop != 0) ground = Place(object::o_plat, 192, c.floorTop, 2);
        if (c.wallTop != 0) wall = Place(object::o_solid, 192, c.wallTop);
        EXPECT_EQ(Call(body, c.player ? twl_Script_player_move_y : twl_Script_move_y), c.result);
        double expect = c.expectY;
        if (expect == -1) expect = Num(ground, "y") - 1;
        if (expect == -2) expect = Num(wall, "bbox_bottom") + 21;
        EXPECT_FLOAT_EQ(Num(body, "y"), expect);
        EXPECT_EQ(Num(body, "yspd"), c.expectYspd);
        for (int id : {body, ground, wall})
            if (id >= 0) RunOn(id, [] { game::instance_destroy(); });
        ASSERT_TRUE(game.Step(1)) << game.Error();
    }
}

TEST_F(Movement, LedgeCatchTable) {
    struct Case {
        const char* what;
        double y, yspd;
        int ledgeTop;
        double result;
        bool caught;
    };
    // The body at x 200 with hh 21: y - hh is the row above the head.
    const Case cases[] = {
        {"falling: the hands sweep the ledge", 150, 3, 122, 2, true},
        {"falling: its lowest row 6 rows below the head row is not caught", 150, 3, 128, 0, false},
        {"rising: the hands sweep the ledge", 150, -3, 118, 2, true},
        {"rising past a ledge out of reach", 150, -3, 100, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int body = Body(200, c.y);
        Set(body, "yspd", c.yspd);
        const int ledge = Place(object::o_ledge, 196, c.ledgeTop);
        EXPECT_EQ(Call(body, twl_Script_player_move_y), c.result);
        if (c.caught) {
            EXPECT_EQ(Num(body, "y"), Num(ledge, "bbox_bottom") + 30);
            EXPECT_EQ(Num(body, "hang_pole"), ledge);
        } else {
            EXPECT_EQ(Num(body, "y"), c.y + c.yspd);
        }
        EXPECT_EQ(Num(body, "yspd"), c.yspd) << "a catch leaves yspd";
        RunOn(body, [] { game::instance_destroy(); });
        RunOn(ledge, [] { game::instance_destroy(); });
        ASSERT_TRUE(game.Step(1)) << game.Error();
    }
}

// A jump through a one-way floor: rising from below it passes through, and
// coming down from above it lands on the floor's top.
TEST_F(Movement, AJumpThroughAOneWayFloorLandsOnIt) {
    const int floorBlock = Place(object::o_plat, 192, 100, 2);
    const int body = Body(200, 130);
    Set(body, "yspd", -8);
    std::vector<double> results;
    g_step = [&](CInstance*) {
        twl::me[game::yspd] += 0.5;
        results.push_back(twl::Call(twl_Script_move_y).AsReal());
    };
    double highest = 130;
    int landedAt = -1;
    for (int frame = 0; frame < 60 && landedAt < 0; ++frame) {
        ASSERT_TRUE(game.Step(1)) << game.Error();
        highest = std::fmin(highest, Num(body, "y"));
        if (results.back() == 1) landedAt = frame;
    }
    ASSERT_GE(landedAt, 0) << "never landed";
    EXPECT_LT(highest, Num(floorBlock, "y")) << "the jump passed above the floor";
    EXPECT_EQ(Num(body, "y"), Num(floorBlock, "y") - 1);
    EXPECT_EQ(Num(body, "yspd"), 0);
    // Standing: on_land answers true; one more move_y at speed 0 keeps it.
    EXPECT_TRUE(CallOn(body, twl_Script_on_land));
}

// ---- body set-up and ground tests ----

TEST_F(Movement, SetMaskAndInitSpd) {
    const int body = Place(object::o_boy, 50, 50);
    CallOn(body, twl_Script_set_mask, zandorin::sprite::spr_mask_191, 6, 14);
    EXPECT_EQ(Num(body, "mask_index"), zandorin::sprite::spr_mask_191);
    EXPECT_EQ(Num(body, "hw"), 6);
    EXPECT_EQ(Num(body, "hh"), 14);
    CallOn(body, twl_Script_init_spd);
    EXPECT_EQ(Num(body, "xspd"), 0);
    EXPECT_EQ(Num(body, "yspd"), 0);
    EXPECT_EQ(Num(body, "xspd_ex"), 0);
    EXPECT_EQ(Num(body, "xspd_rate"), 1);
}

TEST_F(Movement, GroundTestsTable) {
    // Body at (100, 100), hw 6: foot columns 94 and 105.
    struct Case {
        const char* what;
        int floorX, floorY;  // an 8-wide floor, or floorX 0 for none
        int floor2X, floor2Y;
        bool onLand;
        bool posRight, posLeft;  // pos_land(1) and pos_land(0 / -1 / none)
    };
    const Case cases[] = {
        {"no ground", 0, 0, 0, 0, false, false, false},
        {"ground under the left foot", 88, 101, 0, 0, true, false, true},
        {"ground only under the right foot", 104, 101, 0, 0, true, true, false},
        {"left floor at the feet row is none, right one counts", 88, 100, 104, 101, true, true, true},
        {"a floor the body stands inside is no ground", 96, 96, 0, 0, false, false, false},
        {"ground 4 rows down counts ahead, not underfoot", 104, 104, 0, 0, false, true, false},
        {"ground 5 rows down does not", 104, 105, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int body = Body(100, 100);
        std::vector<int> placed{body};
        if (c.floorX != 0) placed.push_back(Place(object::o_plat, c.floorX, c.floorY));
        if (c.floor2X != 0) placed.push_back(Place(object::o_plat, c.floor2X, c.floor2Y));
        EXPECT_EQ(static_cast<bool>(CallOn(body, twl_Script_on_land)), c.onLand);
        EXPECT_EQ(static_cast<bool>(CallOn(body, twl_Script_pos_land, 1)), c.posRight);
        EXPECT_EQ(static_cast<bool>(CallOn(body, twl_Script_pos_land, 0)), c.posLeft);
        EXPECT_EQ(static_cast<bool>(CallOn(body, twl_Script_pos_land, -1)), c.posLeft);
        EXPECT_EQ(static_cast<bool>(CallOn(body, twl_Script_pos_land)), c.posLeft);
        for (int id : placed) RunOn(id, [] { game::instance_destroy(); });
        ASSERT_TRUE(game.Step(1)) << game.Error();
    }
}

TEST_F(Movement, PlayerOnMeTable) {
    // The platform: an o_plat at (192, 120), 16 wide; the caller.
    struct Case {
        const char* what;
        double playerY;
        int animEvent;
        bool hangsFromIt;
        bool expect;
    };
    const Case cases[] = {
        {"standing on it in the ground posture", 118, 2, false, true},
        {"standing, but not in the ground posture", 118, 3, false, false},
        {"the platform's origin not below the feet", 120, 2, false, false},
        {"too high above it", 110, 2, false, false},
        {"hanging from it", 150, 4, true, true},
        {"hanging from something else", 150, 4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int platform = Place(object::o_plat, 192, 120, 2);
        EXPECT_FALSE(CallOn(platform, twl_Script_player_on_me)) << "no player yet";
        const int player = Body(200, c.playerY);
        Set(player, "anim_event", c.animEvent);
        Set(player, "hang_pole", c.hangsFromIt ? platform : -4);
        EXPECT_EQ(static_cast<bool>(CallOn(platform, twl_Script_player_on_me)), c.expect);
        RunOn(platform, [] { game::instance_destroy(); });
        RunOn(player, [] { game::instance_destroy(); });
        ASSERT_TRUE(game.Step(1)) << game.Error();
    }
}

}  // namespace
}  // namespace Movement_test
}  // namespace libtest
