// Hidden emitters placed in rooms or by a director, and the shots they
// release. The emitters are no shots: they hurt nobody and have none of the
// shot parent's fields.
#include "library/Library.h"

// o_blt_e13_hat, o_blt_e14_hat: hidden 160 steps, then open over frames 0, 1
// and 2 (5 steps each) and release one shot as they hide again, while the
// emitter stands inside the view widened along the shot's axis: by 32 pixels
// left and right for o_blt_e13, above and below for o_blt_e14.
namespace game {
namespace {

void hidden_hat_create() {
    Line(1); me[visible] = false;
    Line(2); me[alarm][0] = 160;
    Line(3); me[image_speed] = 0;
    Line(4); me[step] = 0;
}

// Answers true on the step the emitter hides and a shot is due.
bool hidden_hat_alarm(double widen_x, double widen_y) {
    Line(1);
    if (me[step] == 0) {
        Line(2); me[alarm][0] = 5;
        Line(3); me[visible] = true;
        Line(4); me[image_index] = 0;
        Line(5); me[step] = 1;
        return false;
    }
    if (me[image_index] < 2) {
        Line(6); me[alarm][0] = 5;
        Line(7); me[image_index] += 1;
        return false;
    }
    Line(8); me[visible] = false;
    Line(9); me[step] = 0;
    Line(10); me[alarm][0] = 160;
    Line(11); const Value vx = Call(twl_Script_cam_x), vy = Call(twl_Script_cam_y);
    Line(12);
    return me[bbox_bottom] > vy - widen_y && me[bbox_top] < vy + 240 + widen_y &&
           me[bbox_right] > vx - widen_x && me[bbox_left] < vx + 400 + widen_x;
}

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_blt_e13_hat_Create_0) { hidden_hat_create(); }

GAME_EVENT(twl_Object_o_blt_e13_hat_Alarm_0) {
    if (!hidden_hat_alarm(32, 0)) return;
    Line(13); const Value b = Call(twl_Script_create, me[x], me[y], o_blt_e13);
    Line(14); b[init](me[image_xscale]);
}

GAME_EVENT(twl_Object_o_blt_e14_hat_Create_0) { hidden_hat_create(); }

GAME_EVENT(twl_Object_o_blt_e14_hat_Alarm_0) {
    if (!hidden_hat_alarm(0, 32)) return;
    Line(13); const Value b = Call(twl_Script_create, me[x], me[y], o_blt_e14);
    Line(14); b[image_yscale] = me[image_yscale];
}

// o_blt_e20_hat: closed until its alarm is set from outside; then opens over
// frames 1 and 2 (10 steps each), fires once at the nearest living player,
// stays open 60 steps and closes for 800.
GAME_EVENT(twl_Object_o_blt_e20_hat_Create_0) {
    Line(1); me[depth] = 9;
    Line(2); me[image_speed] = 0;
    Line(3); me[step] = 0;
}

GAME_EVENT(twl_Object_o_blt_e20_hat_Alarm_0) {
    Line(1);
    if (me[step] == 0) {
        Line(2);
        if (me[image_index] < 2) {
            Line(3); me[image_index] += 1;
            Line(4); me[alarm][0] = 10;
        } else {
            Line(5); me[step] = 1;
            Line(6); me[alarm][0] = 60;
            Line(7); const Value p = Call(twl_Script_nearest_player);
            Line(8);
            if (p != noone) {
                Line(9); Call(twl_Script_play_sound, 23, 3);
                Line(10); const Value b = Call(twl_Script_create, me[x], me[y], o_blt_e20);
                Line(11); b[init](point_direction(me[x], me[y], p[x], p[y] - 16));
            }
        }
    } else if (me[step] == 1) {
        Line(12); me[step] = 0;
        Line(13); me[image_index] = 0;
        Line(14); me[alarm][0] = 800;
    }
}

// o_blt_e13: 4 pixels a step along its facing, flickering between frames 3
// and 4; gone 16 pixels past the view's side it flies to. init(d).
GAME_EVENT(twl_Object_o_blt_e13_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[image_index] = 3;
    Line(4); me[alarm][0] = 4;
    Line(5); Call(twl_Script_play_sound, 60, 3);
    Line(6); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e13_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[image_xscale] = Arg(0);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e13_Alarm_0) {
    Line(1); me[image_index] = 7 - me[image_index];
    Line(2); me[alarm][0] = 4;
}

GAME_EVENT(twl_Object_o_blt_e13_Step_0) {
    Line(1); me[x] += me[image_xscale] * 4;
    Line(2); const Value vx = Call(twl_Script_cam_x);
    Line(3);
    if (me[image_xscale] > 0 && me[x] > vx + 416) {
        instance_destroy();
    } else if (me[image_xscale] < 0 && me[x] < vx - 16) {
        Line(4); instance_destroy();
    }
}

// o_blt_e14: the vertical twin, along its image_yscale; its emitter gives it
// no facing (xd 0).
GAME_EVENT(twl_Object_o_blt_e14_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[image_index] = 3;
    Line(4); me[alarm][0] = 4;
    Line(5); Call(twl_Script_play_sound, 60, 3);
}

GAME_EVENT(twl_Object_o_blt_e14_Alarm_0) {
    Line(1); me[image_index] = 7 - me[image_index];
    Line(2); me[alarm][0] = 4;
}

GAME_EVENT(twl_Object_o_blt_e14_Step_0) {
    Line(1); me[y] += me[image_yscale] * 4;
    Line(2); const Value vy = Call(twl_Script_cam_y);
    Line(3);
    if (me[image_yscale] > 0 && me[y] > vy + 256) {
        instance_destroy();
    } else if (me[image_yscale] < 0 && me[y] < vy - 16) {
        Line(4); instance_destroy();
    }
}

// o_blt_e20: straight at 4 along the aim its emitter gives. init(angle).
GAME_EVENT(twl_Object_o_blt_e20_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[image_speed] = 0.5;
    Line(4); me[speed] = 4;
    Line(5); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e20_Create_0, init) {
    Line(1); me[direction] = Arg(0);
    return {};
}
