// Shots of the rival fighter and its kin: an accelerating shot, shots with a
// life of their own, a straight shot, a shot patrolling between two bounds,
// a standing strike and the chain hook. None is used up by hurting a player
// and none stops at walls.
#include "library/Library.h"

// o_blt_e47: starts at 0.2 a step and gains 0.1 a step along its course
// (its gravity pulls the way it flies) until it reaches 6. init(dir, angle).
GAME_EVENT(twl_Object_o_blt_e47_Create_0) {
    Line(1); event_inherited();
    Line(2); me[image_speed] = 0.6;
    Line(3); me[gravity] = 0.1;
    Line(4); me[speed] = 0.2;
    Line(5); me[ap] = 2;
    Line(6); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e47_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[image_xscale] = Arg(0);
    Line(3); me[direction] = Arg(1);
    Line(4); me[gravity_direction] = Arg(1);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e47_Step_0) {
    Line(1);
    if (me[speed] >= 6 && me[gravity] > 0) {
        Line(2); me[speed] = 6;
        Line(3); me[gravity] = 0;
    }
}

// o_blt_e48: a sword wave at 9.6 a step that lasts `life` steps.
// init(dir, life).
GAME_EVENT(twl_Object_o_blt_e48_Create_0) {
    Line(1); event_inherited();
    Line(2); me[speed] = 9.6;
    Line(3); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e48_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[image_xscale] = Arg(0);
    Line(3); me[direction] = 90 - 90 * Arg(0);
    Line(4); me[alarm][0] = Arg(1);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e48_Alarm_0) {
    Line(1); instance_destroy();
}

// o_blt_e50: as o_blt_e48 at 6.5 a step, damage 2. init(dir, life).
GAME_EVENT(twl_Object_o_blt_e50_Create_0) {
    Line(1); event_inherited();
    Line(2); me[speed] = 6.5;
    Line(3); me[ap] = 2;
    Line(4); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e50_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[image_xscale] = Arg(0);
    Line(3); me[direction] = 90 - 90 * Arg(0);
    Line(4); me[alarm][0] = Arg(1);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e50_Alarm_0) {
    Line(1); instance_destroy();
}

// o_blt_e51: straight at 8 the way its shooter faces. init(dir).
GAME_EVENT(twl_Object_o_blt_e51_Create_0) {
    Line(1); event_inherited();
    Line(2); me[speed] = 8;
    Line(3); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e51_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[image_xscale] = Arg(0);
    Line(3); me[direction] = 90 - 90 * Arg(0);
    return {};
}

// o_blt_e52: back and forth between min_x and max_x at spd a step, off
// screen too, until its maker removes it. A step that would reach or pass a
// bound puts it on the bound and turns it there. init(dir, min_x, max_x).
GAME_EVENT(twl_Object_o_blt_e52_Create_0) {
    Line(1); event_inherited();
    Line(2); me[spd] = 7;
    Line(3); me[ap] = 2;
    Line(4); me[image_speed] = 0.3;
    Line(5); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e52_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[image_xscale] = Arg(0);
    Line(3); me[min_x] = Arg(1);
    Line(4); me[max_x] = Arg(2);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e52_Step_0) {
    Line(1);
    if (me[image_xscale] <= 0) {
        Line(2);
        if (me[x] - me[spd] > me[min_x]) {
            me[x] -= me[spd];
        } else {
            Line(3); me[x] = me[min_x];
            Line(4); me[image_xscale] = -me[image_xscale];
        }
    } else {
        Line(5);
        if (me[x] + me[spd] < me[max_x]) {
            me[x] += me[spd];
        } else {
            Line(6); me[x] = me[max_x];
            Line(7); me[image_xscale] = -me[image_xscale];
        }
    }
}

GAME_EVENT(twl_Object_o_blt_e52_Other_40) {}

// o_blt_e54: a strike standing where it is made for one run of its
// animation. init(dir).
GAME_EVENT(twl_Object_o_blt_e54_Create_0) {
    Line(1); event_inherited();
    Line(2); me[image_speed] = 0.6;
    Line(3); me[ap] = 2;
    Line(4); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e54_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e54_Other_7) {
    Line(1); instance_destroy();
}

// o_blt_e49: the rival's chain hook, set up and moved by its owner. Its head
// is drawn as it stands, then a link (frame 1) every 2 pixels back toward
// the owner over the chain's length dis.
GAME_EVENT(twl_Object_o_blt_e49_Draw_0) {
    Line(1); draw_self();
    Line(2);
    for (Value i = 1; i <= me[dis] / 2; i += 1) {
        Line(3);
        draw_sprite_ext(me[sprite_index], 1, me[x] - lengthdir_x(2, me[image_angle]) * i,
                        me[y] - lengthdir_y(2, me[image_angle]) * i, 1, 1, me[image_angle], -1, 1);
    }
}

// The owner holds the hook beyond the view's edge too.
GAME_EVENT(twl_Object_o_blt_e49_Other_40) {}
