// o_enemy24, the slow walking gunner: waits unseen until it comes into view,
// then paces at 0.3 pixels a step, turning at the edge of its ground and at
// walls, and every 120 steps on the ground fires a shot slanting down ahead
// of it (only while in view). It falls when the ground goes.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy24_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_set_mask, 110, 6, 29);
    Line(3); me[ap] = 2;
    me[hp] = 10;
    me[walk_spd] = 0.3;
    me[shot_tm] = 120;
}

GAME_STATES(twl_Object_o_enemy24_Other_11, "wait") {
    // state event frames     ends
    {"wait", 2,    {0}},
    {"walk", 2,    {0, 1, 2}, {8, 16, 24}},
    {"fall", 3,    {1}},
};

GAME_EVENT(twl_Object_o_enemy24_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[visible] = true;
            me[miss] = 0;
            me[met] = 1;
            Line(3); Call(twl_Script_view_dir);
            Line(4); Call(twl_Script_anim_switch, "walk");
            Line(5); me[act_time] = me[shot_tm];
        }
        return;
    }
    Line(6);
    if (!Call(twl_Script_on_land)) {
        Call(twl_Script_anim_switch, "fall");
        return;
    }
    // The countdown runs out of view as well; only the shot waits for the view.
    Line(7); me[act_time] -= 1;
    if (me[act_time] <= 0) {
        Line(8); me[act_time] = me[shot_tm];
        Line(9);
        if (Call(twl_Script_in_view)) {
            Line(10); Call(twl_Script_play_sound, 46, 2);
            Line(11); const Value b = Call(twl_Script_create, me[x] + 6 * me[image_xscale], me[y] - 44, o_blt_e01);
            Line(12); b[init](me[image_xscale], 270 + 60 * me[image_xscale], 4);
        }
    }
    Line(13); me[xspd] = me[image_xscale] * me[walk_spd];
    Line(14);
    if (!Call(twl_Script_pos_land, me[image_xscale])) {
        me[image_xscale] = -me[image_xscale];
        me[xspd] = -me[xspd];
    }
    Line(15); if (Call(twl_Script_move_x)) me[image_xscale] = -me[image_xscale];
}

// Falling straight down; it walks on where it lands.
GAME_EVENT(twl_Object_o_enemy24_Other_13) {
    Line(1); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(2); if (Call(twl_Script_move_y)) Call(twl_Script_anim_switch, "walk");
}
