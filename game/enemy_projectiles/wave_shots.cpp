// A wave shot swinging about a centre line that may climb or sink, and two
// standing hazards that vanish after a while. None stops when it hurts a
// player or touches a wall.
#include "library/Library.h"

// o_blt_e44: 4 a step ahead, 16 pixels up and down about its centre line
// (a turn every 36 steps). init(xs, yspd, angle): the centre line's speed
// and the wave's phase in degrees.
GAME_EVENT(twl_Object_o_blt_e44_Create_0) {
    Line(1); event_inherited();
    Line(2); me[dy] = 0;
    Line(3); me[ap] = 2;
    Line(4); me[swing_time] = 0;
    Line(5); me[cy] = me[ystart];
    Line(6); me[image_speed] = 0.6;
    Line(7); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e44_Create_0, init) {
    Line(1); me[image_xscale] = Arg(0);
    Line(2); me[xd] = Arg(0);
    Line(3); me[yspd] = Arg(1);
    Line(4); me[angle] = Arg(2);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e44_Step_0) {
    Line(1); me[x] += me[image_xscale] * 4;
    Line(2); me[cy] += me[yspd];
    Line(3); me[swing_time] += 1;
    Line(4); me[dy] = Call(twl_Script_swing, -16, 16, me[angle], 0.1);
    Line(5); me[y] = me[cy] + me[dy];
}

// o_blt_e45: stands where it is made for 120 steps. init(xs).
GAME_EVENT(twl_Object_o_blt_e45_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[image_speed] = 0.8;
    Line(4); me[alarm][0] = 120;
    Line(5); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e45_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[image_xscale] = Arg(0);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e45_Alarm_0) {
    Line(1); instance_destroy();
}

// o_blt_e46: stands 360 steps, drawn behind the enemies and their shots.
GAME_EVENT(twl_Object_o_blt_e46_Create_0) {
    Line(1); event_inherited();
    Line(2); me[depth] = 10;
    Line(3); me[ap] = 2;
    Line(4); me[image_speed] = 0.6;
    Line(5); me[alarm][0] = 360;
}

GAME_EVENT(twl_Object_o_blt_e46_Alarm_0) {
    Line(1); instance_destroy();
}
