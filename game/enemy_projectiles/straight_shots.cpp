// Shots carried by the runtime's own motion (speed, direction, gravity).
// o_blt_e01, o_blt_e01b and o_blt_e10 wait 2 steps at the muzzle showing
// frame 0, then show frame 1 and fly.
#include "library/Library.h"

TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_blt_e01_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_blt_e01b_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_blt_e02_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_hit_wall_twl_Object_o_blt_e10_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_blt_e12_Create_0);

// o_blt_e01: init(dir, direction, spd).
GAME_EVENT(twl_Object_o_blt_e01_Create_0) {
    Line(1); event_inherited();
    Line(2); me[alarm][0] = 2;
    Line(3); me[init] = Method(twl_Script_init_twl_Object_o_blt_e01_Create_0, me);
}

GAME_SCRIPT(twl_Script_init_twl_Object_o_blt_e01_Create_0) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[direction] = Arg(1);
    Line(3); me[spd] = Arg(2);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e01_Alarm_0) {
    Line(1); me[image_index] = 1;
    Line(2); me[speed] = me[spd];
}

// o_blt_e01b: as o_blt_e01, falling once it flies.
GAME_EVENT(twl_Object_o_blt_e01b_Create_0) {
    Line(1); event_inherited();
    Line(2); me[alarm][0] = 2;
    Line(3); me[init] = Method(twl_Script_init_twl_Object_o_blt_e01b_Create_0, me);
}

GAME_SCRIPT(twl_Script_init_twl_Object_o_blt_e01b_Create_0) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[direction] = Arg(1);
    Line(3); me[spd] = Arg(2);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e01b_Alarm_0) {
    Line(1); me[image_index] = 1;
    Line(2); me[speed] = me[spd];
    Line(3); me[gravity] = 0.2;
}

// o_blt_e02: 5 pixels a step from the start; init(dir, direction) aims it.
GAME_EVENT(twl_Object_o_blt_e02_Create_0) {
    Line(1); event_inherited();
    Line(2); me[speed] = 5;
    Line(3); me[ap] = 2;
    Line(4); me[init] = Method(twl_Script_init_twl_Object_o_blt_e02_Create_0, me);
}

GAME_SCRIPT(twl_Script_init_twl_Object_o_blt_e02_Create_0) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[direction] = Arg(1);
    return {};
}

// o_blt_e08: flies left at 8 a step, off screen too, until it passes the
// room's left edge.
GAME_EVENT(twl_Object_o_blt_e08_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[xd] = -1;
    Line(4); me[speed] = 8;
    Line(5); me[direction] = 180;
}

GAME_EVENT(twl_Object_o_blt_e08_Step_0) {
    Line(1); if (me[x] < 0) instance_destroy();
}

GAME_EVENT(twl_Object_o_blt_e08_Other_40) {}

// o_blt_e10: flies left at 3 a step after the muzzle wait and bursts on the
// first wall it touches.
GAME_EVENT(twl_Object_o_blt_e10_Create_0) {
    Line(1); event_inherited();
    Line(2); me[alarm][0] = 2;
    Line(3); me[ap] = 2;
    Line(4); me[xd] = -1;
    Line(5); me[hit_wall] = Method(twl_Script_hit_wall_twl_Object_o_blt_e10_Create_0, me);
}

GAME_SCRIPT(twl_Script_hit_wall_twl_Object_o_blt_e10_Create_0) {
    Line(1); Call(twl_Script_create, me[x], me[y], o_eft03);
    Line(2); instance_destroy();
    return {};
}

GAME_EVENT(twl_Object_o_blt_e10_Alarm_0) {
    Line(1); me[image_index] = 1;
    Line(2); me[speed] = 3;
    Line(3); me[direction] = 180;
}

// o_blt_e12: a chain of links; init(dir, count, direction) stretches its
// mask count times along the line of flight.
GAME_EVENT(twl_Object_o_blt_e12_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[speed] = 6;
    Line(4); me[image_speed] = 0.6;
    Line(5); me[init] = Method(twl_Script_init_twl_Object_o_blt_e12_Create_0, me);
}

GAME_SCRIPT(twl_Script_init_twl_Object_o_blt_e12_Create_0) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[image_xscale] = Arg(1);
    Line(3); me[direction] = Arg(2);
    Line(4); me[image_angle] = Arg(2);
    return {};
}

// One link per count, 11 pixels apart along the flight.
GAME_EVENT(twl_Object_o_blt_e12_Draw_0) {
    Line(1);
    for (Value i = 0; i < me[image_xscale]; i += 1) {
        Line(2);
        draw_sprite_ext(me[sprite_index], me[image_index], me[x] + i * lengthdir_x(11, me[direction]),
                        me[y] + i * lengthdir_y(11, me[direction]), 1, 1, me[image_angle], -1, 1);
    }
}
