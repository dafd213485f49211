// o_enemy05, the charging runner: waits unseen until it comes into play,
// then runs, accelerating; once more than 40 pixels past its target it
// skids, turns and charges again. It jumps at walls and off ledges, and a
// hit it survives while running turns it round. Its contact hitbox stays on
// for its whole life.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy05_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 6;
    Line(3); me[spd_add] = 0.1;
    Line(4); me[spd_sub] = 0.3;
    Line(5); me[max_spd] = 4;
    Line(6); me[jump_xspd] = 1.4;
    Line(7); me[jump_spd] = -4;
    Line(8); Call(twl_Script_set_mask, 175, 7, 23);
    Line(9); BindMethods();
}

// A hit survived while running turns it round at the same speed.
GAME_METHOD(twl_Object_o_enemy05_Create_0, to_hurt) {
    Line(1);
    if (me[anim] == "run") {
        Line(2); me[image_xscale] = -me[image_xscale];
        Line(3); me[xspd] = -me[xspd];
        Line(4); Call(twl_Script_sync_hitbox);
    }
    return {};
}

GAME_EVENT(twl_Object_o_enemy05_Other_10) { Line(1); BindMethods(); }

// Every run starts from standstill.
GAME_METHOD(twl_Object_o_enemy05_Other_10, run_start) {
    Line(1); me[xspd] = 0;
    Line(2); me[yspd] = 0;
    return {};
}

GAME_METHOD(twl_Object_o_enemy05_Other_10, jump_start) {
    Line(1); me[yspd] = me[jump_spd];
    Line(2); me[xspd] = me[image_xscale] * me[jump_xspd];
    return {};
}

GAME_STATES(twl_Object_o_enemy05_Other_11, "wait") {
    // state event frames  ends     start
    {"wait", 2,    {0}},
    {"run",  2,    {1, 0}, {6, 12}, run_start},
    {"stop", 2,    {0}},
    {"jump", 3,    {0},    {},      jump_start},
    {"fall", 3,    {0}},
};

// Ground event: "wait", "run" and "stop".
GAME_EVENT(twl_Object_o_enemy05_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            me[miss] = 0;
            Line(3); Call(twl_Script_view_dir);
            Line(4); Call(twl_Script_act_hitbox, 10, -22, 296, 1, 0);
            Line(5); me[tag] = Call(twl_Script_nearest_player);
            Line(6);
            if (Call(twl_Script_on_land)) {
                Call(twl_Script_anim_switch, "run");
            } else {
                me[xspd] = me[image_xscale] * me[jump_xspd];
                Call(twl_Script_anim_switch, "fall");
            }
        }
        return;
    }
    // No player instance at all: it stands still, keeping its speed.
    Line(7); if (!Call(twl_Script_check_tag)) return;
    Line(8);
    if (me[anim] == "run") {
        // Facing away from a target more than 40 pixels behind, at speed: skid.
        Line(9); const Value t = me[tag];
        Line(10);
        if (abs(t[x] - me[x]) > 40 && me[image_xscale] == (me[x] > t[x] ? 1 : -1) && abs(me[xspd]) >= me[spd_sub]) {
            me[image_xscale] = -me[image_xscale];
            Call(twl_Script_anim_switch, "stop");
        }
        Line(11); me[xspd] += me[image_xscale] * me[spd_add];
        Line(12); if (abs(me[xspd]) > me[max_spd]) me[xspd] = sign(me[xspd]) * me[max_spd];
    } else if (me[anim] == "stop") {
        Line(13); me[xspd] += me[image_xscale] * me[spd_sub];
        Line(14); if (abs(me[xspd]) < me[spd_sub]) Call(twl_Script_anim_switch, "run");
    }
    Line(15);
    if (Call(twl_Script_pos_land, sign(me[xspd]))) {
        Line(16); if (Call(twl_Script_move_x)) Call(twl_Script_anim_switch, "jump");
    } else {
        Line(17); Call(twl_Script_anim_switch, "jump");
    }
}

// Air event: "jump" and "fall". A wall turns it only once it is no longer
// rising.
GAME_EVENT(twl_Object_o_enemy05_Other_13) {
    Line(1);
    if (Call(twl_Script_move_x) && me[yspd] >= 0) {
        me[image_xscale] = -me[image_xscale];
        me[xspd] = -me[xspd];
    }
    Line(2); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(3); if (Call(twl_Script_move_y)) Call(twl_Script_anim_switch, "run");
}
