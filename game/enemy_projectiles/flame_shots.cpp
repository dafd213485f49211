// The flame emitter and its diagonal flame; the fire-column carrier and its
// flame pieces.
#include "library/Library.h"

TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_blt_e04_Create_0);

// o_blt_e04_hat: an invisible emitter placed in a room, firing to the side of
// its image_xscale 70 steps after creation and then after 30 and 70 steps in
// turn. It is no shot and never hurts anybody itself.
GAME_EVENT(twl_Object_o_blt_e04_hat_Create_0) {
    Line(1); me[visible] = false;
    Line(2); me[step] = 0;
    Line(3); me[alarm][0] = 70;
}

GAME_EVENT(twl_Object_o_blt_e04_hat_Alarm_0) {
    Line(1); me[alarm][0] = me[step] == 0 ? 30 : 70;
    Line(2); me[step] = 1 - me[step];
    // Fired in view or not; only the sound needs the view.
    Line(3); if (Call(twl_Script_in_view)) Call(twl_Script_play_sound, 23, 2);
    Line(4); const Value b = Call(twl_Script_create, me[x], me[y], o_blt_e04);
    Line(5); b[init](me[image_xscale]);
}

// o_blt_e04: flies diagonally down at 3 a step until its animation ends.
GAME_EVENT(twl_Object_o_blt_e04_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[speed] = 3;
    Line(4); me[image_speed] = 0.5;
    Line(5); me[init] = Method(twl_Script_init_twl_Object_o_blt_e04_Create_0, me);
}

// init(dir): 315 degrees (down right) for 1, 225 (down left) for -1.
GAME_SCRIPT(twl_Script_init_twl_Object_o_blt_e04_Create_0) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[image_xscale] = Arg(0);
    Line(3); me[direction] = 270 + 45 * Arg(0);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e04_Other_7) {
    Line(1); instance_destroy();
}

// o_blt_e06: step 0 rises out of the view; at its first alarm (60 steps) it
// reappears at the top of the view above the nearest player (step 1) and
// drops onto the ground, where it turns into an invisible, harmless marker
// raising four flame pieces 16 pixels apart, one every 6 steps (steps 2 to
// 5), and then goes.
GAME_EVENT(twl_Object_o_blt_e06_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[step] = 0;
    Line(4); me[spd] = 8;
    Line(5); me[alarm][0] = 60;
    Line(6); Call(twl_Script_play_sound, 9, 2);
}

GAME_EVENT(twl_Object_o_blt_e06_Step_0) {
    Line(1);
    if (me[step] == 0) {
        Line(2); me[y] -= me[spd];
    } else if (me[step] == 1) {
        Line(3); const Value g = instance_place(me[x], me[y] + me[spd], o_plat);
        Line(4);
        if (g != noone) {
            Line(5); Call(twl_Script_create, me[x], g[y] - 1, o_blt_e07);
            Line(6); me[ap] = 0;
            Line(7); me[visible] = false;
            Line(8); me[step] = 2;
            Line(9); me[alarm][0] = 6;
            Line(10); me[y] = g[y] - 17;
        } else {
            Line(11); me[y] += me[spd];
        }
    }
}

GAME_EVENT(twl_Object_o_blt_e06_Alarm_0) {
    Line(1);
    if (me[step] == 0) {
        Line(2); const Value p = Call(twl_Script_nearest_player);
        Line(3);
        if (p != noone) {
            Line(4); me[step] = 1;
            Line(5); me[x] = p[x];
            Line(6); me[y] = Call(twl_Script_cam_y);
        } else {
            Line(7); instance_destroy();
        }
    } else {
        Line(8); me[step] += 1;
        Line(9);
        if (me[step] <= 5) {
            Line(10); Call(twl_Script_create, me[x], me[y], o_blt_e07);
            Line(11); me[alarm][0] = 6;
            Line(12); me[y] -= 16;
        } else {
            Line(13); instance_destroy();
        }
    }
}

GAME_EVENT(twl_Object_o_blt_e06_Other_40) {}

// o_blt_e07: a flame piece standing where it was made until its animation
// ends, off screen too.
GAME_EVENT(twl_Object_o_blt_e07_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[image_speed] = 0.25;
}

GAME_EVENT(twl_Object_o_blt_e07_Other_7) {
    Line(1); instance_destroy();
}

GAME_EVENT(twl_Object_o_blt_e07_Other_40) {}
