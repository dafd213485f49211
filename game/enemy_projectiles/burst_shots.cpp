// A shot that bursts into five falling pieces, the pieces, and a shot that
// hangs still before it dashes at the nearest player. None stops when it
// hurts a player.
#include "library/Library.h"

// o_blt_e41: 6 a step up and ahead (45 degrees, or 135 facing left); bursts
// after 30 steps or at the first wall it touches. init(xs).
GAME_EVENT(twl_Object_o_blt_e41_Create_0) {
    Line(1); event_inherited();
    Line(2); me[speed] = 6;
    Line(3); me[alarm][0] = 30;
    Line(4); me[ap] = 2;
    Line(5); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e41_Create_0, init) {
    Line(1); me[image_xscale] = Arg(0);
    Line(2); me[xd] = Arg(0);
    Line(3); me[direction] = 90 - 45 * Arg(0);
    return {};
}

// A flash, five pieces thrown at -1.4, 1.4, 0, -3 and 3 a step, the sound,
// and the shot is gone.
GAME_METHOD(twl_Object_o_blt_e41_Create_0, boom) {
    Line(1); const Value f = Call(twl_Script_create, me[x], me[y], o_eft20);
    Line(2); f[image_xscale] = me[image_xscale];
    Line(3);
    for (const double s : {-1.4, 1.4, 0.0, -3.0, 3.0}) {
        const Value b = Call(twl_Script_create, me[x], me[y], o_blt_e42);
        b[init](s);
    }
    Line(4); Call(twl_Script_play_sound, 53, 1);
    Line(5); instance_destroy();
    return {};
}

GAME_METHOD(twl_Object_o_blt_e41_Create_0, hit_wall) {
    Line(1); me[boom]();
    return {};
}

GAME_EVENT(twl_Object_o_blt_e41_Alarm_0) {
    Line(1); me[boom]();
}

// o_blt_e42: a piece falling under 0.25 a step (at most 6) through floors
// and walls. init(xspd).
GAME_EVENT(twl_Object_o_blt_e42_Create_0) {
    Line(1); event_inherited();
    Line(2); me[yspd] = 0;
    Line(3); me[grav] = 0.25;
    Line(4); me[ap] = 2;
    Line(5); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e42_Create_0, init) {
    Line(1); me[xspd] = Arg(0);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e42_Step_0) {
    Line(1); me[x] += me[xspd];
    Line(2); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(3); me[y] += me[yspd];
}

// o_blt_e43: 30 steps at 3 along the course init gives, 60 steps still,
// then 6 a step at 16 pixels above the nearest living player, aimed once
// (without one: on along its first course).
GAME_EVENT(twl_Object_o_blt_e43_Create_0) {
    Line(1); event_inherited();
    Line(2); me[image_speed] = 0.8;
    Line(3); me[n] = 0;
    Line(4); me[alarm][0] = 30;
    Line(5); me[speed] = 3;
    Line(6); me[ap] = 2;
    Line(7); Call(twl_Script_play_sound, 65, 2);
    Line(8); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e43_Create_0, init) {
    Line(1); me[direction] = Arg(0);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e43_Alarm_0) {
    Line(1);
    if (me[n] == 0) {
        Line(2); me[n] = 1;
        Line(3); me[alarm][0] = 60;
        Line(4); me[speed] = 0;
    } else if (me[n] == 1) {
        Line(5); me[speed] = 6;
        Line(6); const Value p = Call(twl_Script_nearest_player);
        Line(7); if (p != noone) me[direction] = point_direction(me[x], me[y], p[x], p[y] - 16);
    }
}
