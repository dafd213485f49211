// Shots that drop and grow out of one another: a slowly sinking bomb that
// bursts into a row of blasts on a wall (o_blt_e31), and a fast drop
// (o_blt_e35) that on a solid turns into a splash (o_blt_e36), which after
// one pass of its animation sends a runner to each side (o_blt_e37).
#include "library/Library.h"

GAME_EVENT(twl_Object_o_blt_e31_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[speed] = 2;
    Line(4); me[direction] = 270;
    Line(5); me[image_speed] = 0.6;
    Line(6); BindMethods();
}

// Five blasts 24 pixels apart centred on it.
GAME_METHOD(twl_Object_o_blt_e31_Create_0, hit_wall) {
    Line(1); Call(twl_Script_play_sound, 5, 2);
    Line(2);
    for (const int dx : {0, -24, 24, -48, 48}) Call(twl_Script_create, me[x] + dx, me[y], o_blt_e22);
    Line(3); instance_destroy();
    return {};
}

GAME_EVENT(twl_Object_o_blt_e35_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[speed] = 5;
    Line(4); me[image_speed] = 0.6;
    Line(5); me[direction] = 270;
}

// Only a solid at its own position turns it into the splash.
GAME_EVENT(twl_Object_o_blt_e35_Step_0) {
    Line(1);
    if (place_meeting(me[x], me[y], o_solid)) {
        Line(2); instance_destroy();
        Line(3); Call(twl_Script_create, me[x], me[y], o_blt_e36);
    }
}

GAME_EVENT(twl_Object_o_blt_e36_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[image_speed] = 0.8;
    Line(4); Call(twl_Script_play_sound, 13, 2);
}

GAME_EVENT(twl_Object_o_blt_e36_Other_7) {
    Line(1); instance_destroy();
    Line(2); const Value right = Call(twl_Script_create, me[x], me[y], o_blt_e37);
    right[init](1, 0);
    Line(3); const Value left = Call(twl_Script_create, me[x], me[y], o_blt_e37);
    left[init](-1, 180);
}

GAME_EVENT(twl_Object_o_blt_e37_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[gravity] = 0.2;
    Line(4); me[speed] = 1;
    Line(5); BindMethods();
}

// init(xd, dir): the pull points along the flight, so it gains 0.2 a step.
GAME_METHOD(twl_Object_o_blt_e37_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[direction] = Arg(1);
    Line(3); me[gravity_direction] = Arg(1);
    return {};
}
