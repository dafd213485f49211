// The thrown blade that comes back to its thrower (o_blt_e05). The runtime's
// motion carries it: thrown at 7.2 with a pull of 0.2 toward the thrower, it
// stops after 36 steps and flies back along the same line. A player's shot or
// sword knocks it down, as does losing its thrower; it then drops straight
// down and is gone below the view. It never stops when it hurts a player.
#include "library/Library.h"

namespace game {
namespace {

// Flying turns into falling: the picture stops and it drops.
void e05_knock_down() {
    me[image_speed] = 0;
    me[speed] = 0;
    me[gravity] = 0.2;
    me[gravity_direction] = 270;
}

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_blt_e05_Create_0) {
    Line(1); event_inherited();
    Line(2); me[image_speed] = 0.5;
    Line(3); me[speed] = 7.2;
    Line(4); me[gravity] = 0.2;
    Line(5); BindMethods();
}

// init(owner, dir): thrown right for 1, left for -1, pulled back toward the
// thrower.
GAME_METHOD(twl_Object_o_blt_e05_Create_0, init) {
    Line(1); me[owner] = Arg(0);
    Line(2); me[xd] = Arg(1);
    Line(3); me[image_xscale] = Arg(1);
    Line(4); me[direction] = 90 - 90 * Arg(1);
    Line(5); me[gravity_direction] = 180 - me[direction];
    return {};
}

// image_speed tells the states apart: 0 falling, else flying.
GAME_EVENT(twl_Object_o_blt_e05_Step_0) {
    Line(1);
    if (me[image_speed] == 0) {
        Line(2); if (me[bbox_top] >= Call(twl_Script_cam_y) + 240) instance_destroy();
    } else if (!instance_exists(me[owner])) {
        Line(3); e05_knock_down();
    }
}

// A player's shot knocks a flying blade down silently; the shot hears of the
// hit in any case.
GAME_EVENT(twl_Object_o_blt_e05_Collision_o_bullet_p) {
    Line(1); if (me[image_speed] > 0) e05_knock_down();
    Line(2); other[hit_enemy](0);
}

GAME_EVENT(twl_Object_o_blt_e05_Collision_o_hitbox_p) {
    Line(1);
    if (me[image_speed] > 0) {
        e05_knock_down();
        Line(2); Call(twl_Script_play_sound, 51, 3);
    }
}

// Caught by its own thrower on the way back.
GAME_EVENT(twl_Object_o_blt_e05_Collision_o_enemy12) {
    Line(1);
    if (me[image_speed] != 0 && me[direction] == me[gravity_direction] && me[owner] == other[id]) instance_destroy();
}

// It may fly out of the view and come back.
GAME_EVENT(twl_Object_o_blt_e05_Other_40) {}
