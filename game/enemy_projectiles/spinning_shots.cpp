// A thrown blade whose picture spins while it flies straight (o_blt_e03), and
// a fireball circling a fixed centre for as long as its room lasts
// (o_blt_e11).
#include "library/Library.h"

GAME_EVENT(twl_Object_o_blt_e03_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ang] = 0;
    Line(3); BindMethods();
}

// init(xscale, speed, direction, ap): the damage is the thrower's to choose.
GAME_METHOD(twl_Object_o_blt_e03_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[image_xscale] = Arg(0);
    Line(3); me[speed] = Arg(1);
    Line(4); me[direction] = Arg(2);
    Line(5); me[ap] = Arg(3);
    return {};
}

// Thrown right it turns clockwise on screen, thrown left counter-clockwise.
GAME_EVENT(twl_Object_o_blt_e03_Step_0) {
    Line(1); me[ang] -= me[image_xscale] * 20;
}

// Only the picture turns: image_angle stays 0, so the mask does not.
GAME_EVENT(twl_Object_o_blt_e03_Draw_0) {
    Line(1); draw_sprite_ext(me[sprite_index], 0, me[x], me[y], me[image_xscale], 1, me[ang], -1, 1);
}

// normal 0: neither leaving the view nor the stage clean-up removes it.
GAME_EVENT(twl_Object_o_blt_e11_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[normal] = 0;
    Line(4); me[image_speed] = 0.5;
    Line(5); BindMethods();
}

// init(radius, angle, spd): where it was placed is the point of the circle
// at the start angle; the centre lies radius away the other way.
GAME_METHOD(twl_Object_o_blt_e11_Create_0, init) {
    Line(1); me[ox] = me[x] - lengthdir_x(Arg(0), Arg(1));
    Line(2); me[oy] = me[y] - lengthdir_y(Arg(0), Arg(1));
    Line(3); me[radius] = Arg(0);
    Line(4); me[angle] = Arg(1);
    Line(5); me[spd] = Arg(2);
    return {};
}

// spd degrees a step: positive counter-clockwise on screen.
GAME_EVENT(twl_Object_o_blt_e11_Step_0) {
    Line(1); me[angle] += me[spd];
    Line(2); me[x] = me[ox] + lengthdir_x(me[radius], me[angle]);
    Line(3); me[y] = me[oy] + lengthdir_y(me[radius], me[angle]);
}
