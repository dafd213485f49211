// Shots that move by hand: three lobbed along a parabola (yspd grows by grav
// to at most 6 a step) and a bomb that drops until level with a player and
// then flies sideways at that height.
#include "library/Library.h"

TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_blt_e00_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_blt_e01a_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_blt_e02a_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_blt_e09_Create_0);

// o_blt_e00: step 0 falling at spd, 1 flying sideways; init(dir).
GAME_EVENT(twl_Object_o_blt_e00_Create_0) {
    Line(1); event_inherited();
    Line(2); me[step] = 0;
    Line(3); me[spd] = 2;
    Line(4); me[image_xscale] = -1;
    Line(5); me[init] = Method(twl_Script_init_twl_Object_o_blt_e00_Create_0, me);
}

GAME_SCRIPT(twl_Script_init_twl_Object_o_blt_e00_Create_0) {
    Line(1); me[image_xscale] = Arg(0);
    Line(2); me[xd] = Arg(0);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e00_Step_0) {
    Line(1);
    if (me[step] == 0) {
        Line(2); me[y] += me[spd];
        // Level with a player: strictly within the 26 pixels above its feet.
        Line(3); Value t = me[y];
        TWL_WITH(o_player) {
            Line(4); if (me[y] > t && t > me[y] - 26) t = -1;
        }
        Line(5);
        if (t < 0) {
            me[image_speed] = 0.3;
            me[step] = 1;
            me[spd] = 0;
        }
        Line(6);
        if (place_meeting(me[x], me[y], o_plat)) {
            Line(7); Call(twl_Script_create, me[x], me[y], o_eft03);
            Line(8); instance_destroy();
        }
    } else if (me[step] == 1) {
        Line(9); me[spd] += 0.1;
        Line(10); me[x] += me[spd] * me[image_xscale];
    }
}

// o_blt_e01a: waits 2 steps at the muzzle (frame 0), then flies while it
// shows frame 1; init(dir, xspd).
GAME_EVENT(twl_Object_o_blt_e01a_Create_0) {
    Line(1); event_inherited();
    Line(2); me[alarm][0] = 2;
    Line(3); me[grav] = 0.1;
    Line(4); me[yspd] = -3.6;
    Line(5); me[init] = Method(twl_Script_init_twl_Object_o_blt_e01a_Create_0, me);
}

GAME_SCRIPT(twl_Script_init_twl_Object_o_blt_e01a_Create_0) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[xspd] = Arg(1);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e01a_Alarm_0) {
    Line(1); me[image_index] = 1;
}

GAME_EVENT(twl_Object_o_blt_e01a_Step_0) {
    Line(1); if (me[image_index] != 1) return;
    Line(2); me[x] += me[xspd];
    Line(3); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(4); me[y] += me[yspd];
    Line(5); if (me[y] > Call(twl_Script_cam_y) + 240 + 6) instance_destroy();
}

GAME_EVENT(twl_Object_o_blt_e01a_Other_40) {}

// o_blt_e02a: init(dir, xspd); removed below the room, not the view.
GAME_EVENT(twl_Object_o_blt_e02a_Create_0) {
    Line(1); event_inherited();
    Line(2); me[yspd] = -7;
    Line(3); me[grav] = 0.25;
    Line(4); me[ap] = 2;
    Line(5); me[init] = Method(twl_Script_init_twl_Object_o_blt_e02a_Create_0, me);
}

GAME_SCRIPT(twl_Script_init_twl_Object_o_blt_e02a_Create_0) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[xspd] = Arg(1);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e02a_Step_0) {
    Line(1); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(2); me[y] += me[yspd];
    Line(3); me[x] += me[xspd];
    Line(4); if (me[y] > me[room_height] + 4) instance_destroy();
}

GAME_EVENT(twl_Object_o_blt_e02a_Other_40) {}

// o_blt_e09: init(xscale, ty). With a landing height ty it rises straight
// and comes down onto ty for good; with ty 0 it scatters at a random slant
// and falls out of the view.
GAME_EVENT(twl_Object_o_blt_e09_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[grav] = 0.4;
    Line(4); me[init] = Method(twl_Script_init_twl_Object_o_blt_e09_Create_0, me);
}

GAME_SCRIPT(twl_Script_init_twl_Object_o_blt_e09_Create_0) {
    Line(1); me[image_xscale] = Arg(0);
    Line(2); me[ty] = Arg(1);
    Line(3);
    if (me[ty] != 0) {
        me[yspd] = -11;
        me[step] = 0;
    } else {
        Line(4); me[yspd] = random_range(-8, -7);
        Line(5); me[xspd] = random_range(-4, 4);
    }
    return {};
}

GAME_EVENT(twl_Object_o_blt_e09_Step_0) {
    Line(1);
    if (me[ty] == 0) {
        Line(2); me[yspd] = min(me[yspd] + me[grav], 6);
        Line(3); me[y] += me[yspd];
        Line(4); me[x] += me[xspd];
        Line(5); if (me[y] > Call(twl_Script_cam_y) + 240 + me[sprite_height]) instance_destroy();
    } else if (me[step] == 0) {
        Line(6); me[yspd] = min(me[yspd] + me[grav], 6);
        Line(7);
        if (me[yspd] > 0 && me[y] + me[yspd] >= me[ty]) {
            Line(8); me[y] = me[ty];
            Line(9); Call(twl_Script_play_sound, 9, 2);
            Line(10); me[step] = 1;
        } else {
            Line(11); me[y] += me[yspd];
        }
    }
}

GAME_EVENT(twl_Object_o_blt_e09_Other_40) {}
