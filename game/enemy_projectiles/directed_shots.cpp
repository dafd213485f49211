// Shots on a course set when they are made: straight shots the runtime's
// motion carries (o_blt_e16, o_blt_e19, o_blt_e23, o_blt_e26, o_blt_e28a), a
// shot that loops round (o_blt_e15), a fire shot that bursts into a ground
// flame where it meets ground (o_blt_e17, o_blt_e18), a bomb that hangs and
// then drops (o_blt_e27) and a lobbed shot (o_blt_e28). None stops when it
// hurts a player or touches a wall.
#include "library/Library.h"

// o_blt_e15: 20 steps straight at 4.2, 37 steps turning 6 degrees a step,
// 18 steps straight on the new course, then gone. init(d, angle).
GAME_EVENT(twl_Object_o_blt_e15_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[step] = 0;
    // A course the turn table does not know flies straight.
    Line(4); me[dir_spd] = 0;
    Line(5); me[speed] = 4.2;
    Line(6); me[alarm][0] = 20;
    Line(7); Call(twl_Script_play_sound, 9, 2);
    Line(8); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e15_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[direction] = Arg(1);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e15_Step_0) {
    Line(1); if (me[step] == 1) me[direction] += me[dir_spd];
}

// Up-left or down-right courses turn counter-clockwise, up-right and
// down-left ones clockwise, so each loops back toward its shooter's side.
GAME_EVENT(twl_Object_o_blt_e15_Alarm_0) {
    Line(1);
    if (me[step] == 0) {
        Line(2);
        if (me[direction] == 160 || me[direction] == 340) {
            me[dir_spd] = 6;
        } else if (me[direction] == 20 || me[direction] == 200) {
            me[dir_spd] = -6;
        }
        Line(3); me[alarm][0] = 37;
        Line(4); me[step] = 1;
    } else if (me[step] == 1) {
        Line(5); me[alarm][0] = 18;
        Line(6); me[step] = 2;
    } else {
        Line(7); instance_destroy();
    }
}

// o_blt_e16: straight at 4, its picture turned to its course.
GAME_EVENT(twl_Object_o_blt_e16_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[speed] = 4;
    Line(4); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e16_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[direction] = Arg(1);
    Line(3); me[image_angle] = Arg(1);
    return {};
}

// o_blt_e17: straight at 6 until it meets ground, where it bursts into an
// explosion and a ground flame standing on the ground's top; gone without a
// burst once it leaves the view. init(angle).
GAME_EVENT(twl_Object_o_blt_e17_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[speed] = 6;
    Line(4); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e17_Create_0, init) {
    Line(1); me[direction] = Arg(0);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e17_Step_0) {
    Line(1); const Value g = instance_place(me[x], me[y], o_plat);
    Line(2);
    if (g != noone) {
        Line(3); const Value top = g[bbox_top] - 1;
        Line(4); Call(twl_Script_create, me[x], top, o_eft17);
        Line(5); Call(twl_Script_create, me[x], top, o_blt_e18);
        Line(6); instance_destroy();
    } else if (!Call(twl_Script_in_view)) {
        Line(7); instance_destroy();
    }
}

// o_blt_e18: a ground flame rising from half to full height in five steps
// of 0.1, 3 steps apart, burning 70 steps, mirrored every animation loop.
GAME_EVENT(twl_Object_o_blt_e18_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[step] = 0;
    Line(4); me[image_speed] = 0.5;
    Line(5); me[image_yscale] = 0.5;
    Line(6); me[alarm][0] = 3;
}

GAME_EVENT(twl_Object_o_blt_e18_Alarm_0) {
    Line(1);
    if (me[step] != 0) {
        instance_destroy();
        return;
    }
    Line(2); me[image_yscale] += 0.1;
    // 0.5 + 5 * 0.1 is 1 only within the comparison tolerance.
    Line(3);
    if (me[image_yscale] == 1) {
        me[step] = 1;
        me[alarm][0] = 70;
    } else {
        Line(4); me[alarm][0] = 3;
    }
}

GAME_EVENT(twl_Object_o_blt_e18_Other_7) {
    Line(1); me[image_xscale] = -me[image_xscale];
}

// o_blt_e19: straight at 6, mirrored by its facing. init(d, angle).
GAME_EVENT(twl_Object_o_blt_e19_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[speed] = 6;
    Line(4); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e19_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[image_xscale] = Arg(0);
    Line(3); me[direction] = Arg(1);
    return {};
}

// o_blt_e23: straight at 3.5; it knocks toward the side of its course, and
// not at all when fired straight up or down. init(angle).
GAME_EVENT(twl_Object_o_blt_e23_Create_0) {
    Line(1); event_inherited();
    Line(2); me[speed] = 3.5;
    Line(3); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e23_Create_0, init) {
    Line(1); const Value angle = Arg(0);
    Line(2);
    if (angle < 90 || angle > 270) {
        me[xd] = 1;
    } else if (angle > 90 && angle < 270) {
        Line(3); me[xd] = -1;
    }
    Line(4); me[direction] = angle;
    return {};
}

// o_blt_e26: straight at 4, mirrored by its facing. init(d, angle).
GAME_EVENT(twl_Object_o_blt_e26_Create_0) {
    Line(1); event_inherited();
    Line(2); me[speed] = 4;
    Line(3); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e26_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[image_xscale] = Arg(0);
    Line(3); me[direction] = Arg(1);
    return {};
}

// o_blt_e27: hangs 4 steps, then falls straight down at 6 showing frame 1.
GAME_EVENT(twl_Object_o_blt_e27_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[alarm][0] = 4;
    Line(4); Call(twl_Script_play_sound, 33, 2);
}

GAME_EVENT(twl_Object_o_blt_e27_Alarm_0) {
    Line(1); me[image_index] = 1;
    Line(2); me[speed] = 6;
    Line(3); me[direction] = 270;
}

// o_blt_e28: lobbed from yspd -6 under 0.3 a step (at most 6 down), through
// ground and walls, gone once wholly below the view. init(d, k): xspd d * k.
GAME_EVENT(twl_Object_o_blt_e28_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[grav] = 0.3;
    Line(4); me[yspd] = -6;
    Line(5); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e28_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[image_xscale] = Arg(0);
    Line(3); me[xspd] = Arg(0) * Arg(1);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e28_Step_0) {
    Line(1); me[x] += me[xspd];
    Line(2); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(3); me[y] += me[yspd];
    Line(4); if (me[bbox_top] > Call(twl_Script_cam_y) + 240) instance_destroy();
}

// o_blt_e28a: straight at 6, mirrored by its facing. init(d, angle).
GAME_EVENT(twl_Object_o_blt_e28a_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[speed] = 6;
    Line(4); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e28a_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[image_xscale] = Arg(0);
    Line(3); me[direction] = Arg(1);
    return {};
}
