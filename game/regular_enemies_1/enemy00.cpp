// o_enemy00, the foot soldier: waits unseen until it comes into view, then
// paces slowly about its spot; a living player within 112 pixels in x is
// chased, and struck with a short hitbox once within 16 pixels and roughly
// level. It hops at ledges and walls while chasing and whenever the ground
// goes from under it.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy00_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_set_mask, 183, 5, 25);
    Line(3); me[hp] = 2;
    Line(4); me[idle_spd] = 0.1;
    Line(5); me[walk_spd] = 1.4;
    Line(6); me[jump_spd] = -4;
    Line(7); me[atk_dis] = 16;
    Line(8); BindMethods();
}

// The nearest living player within 112 pixels in x, the first found on a tie.
GAME_METHOD(twl_Object_o_enemy00_Create_0, findPlayer) {
    Line(1); me[tag] = noone;
    Value best = 112;
    Line(2);
    for (Value i = 0; i < instance_number(o_player); i += 1) {
        const Value p = instance_find(o_player, i);
        const Value d = abs(p[x] - me[x]);
        Line(3);
        if (global[hp][p[n]] > 0 && d < best) {
            best = d;
            me[tag] = p;
        }
    }
    return {};
}

GAME_EVENT(twl_Object_o_enemy00_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy00_Other_10, idle_start) {
    Line(1); me[mx] = me[x];
    return {};
}

GAME_METHOD(twl_Object_o_enemy00_Other_10, walk_start) {
    Line(1); Call(twl_Script_face_tag);
    return {};
}

GAME_METHOD(twl_Object_o_enemy00_Other_10, attack_start) {
    Line(1); Call(twl_Script_face_tag);
    Line(2); me[xspd] = 0;
    Line(3); Call(twl_Script_act_hitbox, 8, -22, 261, 1, 0);
    return {};
}

// Frame 1 (after 20 steps) ends the strike; the wrap goes back to the chase.
GAME_METHOD(twl_Object_o_enemy00_Other_10, attack_update) {
    Line(1);
    if (Arg(0) == 0) {
        Call(twl_Script_anim_switch, Call(twl_Script_player_live, me[tag]) ? "walk" : "idle");
    } else {
        Line(2); Call(twl_Script_deact_hitbox);
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy00_Other_10, jump_start) {
    Line(1); me[yspd] = me[jump_spd];
    Line(2); me[xspd] = me[walk_spd] * me[image_xscale];
    Line(3); me[mask_index] = 33;
    return {};
}

GAME_STATES(twl_Object_o_enemy00_Other_11, "wait") {
    // state   event frames        ends              start         update
    {"wait",   2,    {0}},
    {"idle",   2,    {0, 1, 0, 2}, {20, 40, 60, 80}, idle_start},
    {"walk",   2,    {0, 1, 0, 2}, {12, 24, 36, 48}, walk_start},
    {"attack", 2,    {3, 1},       {20, 40},         attack_start, attack_update},
    {"jump",   3,    {4},          {},               jump_start},
};

GAME_EVENT(twl_Object_o_enemy00_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            me[miss] = 0;
            Line(3); Call(twl_Script_view_dir);
            Line(4); Call(twl_Script_anim_switch, "idle");
        }
        return;
    }
    Line(5);
    if (!Call(twl_Script_on_land)) {
        me[y] += 1;
        Call(twl_Script_anim_switch, "jump");
        return;
    }
    if (me[anim] == "idle") {
        Line(6); me[findPlayer]();
        Line(7);
        if (me[tag] != noone) {
            Call(twl_Script_anim_switch_keep, "walk");
            return;
        }
        Line(8);
        if (!Call(twl_Script_pos_land, me[image_xscale])) {
            Call(twl_Script_anim_switch, "jump");
            return;
        }
        // Pacing about mx: a wall turns it back at once.
        Line(9); if (abs(me[x] - me[mx]) >= 4) me[image_xscale] = -me[image_xscale];
        Line(10); me[xspd] = me[idle_spd] * me[image_xscale];
        Line(11); if (Call(twl_Script_move_x)) me[image_xscale] = -me[image_xscale];
    } else if (me[anim] == "walk") {
        Line(12);
        if (!Call(twl_Script_player_live, me[tag])) {
            Call(twl_Script_anim_switch_keep, "idle");
            return;
        }
        Line(13); const Value t = me[tag];
        const Value dx = abs(t[x] - me[x]);
        Line(14);
        if (dx <= me[atk_dis] && t[y] >= me[y] - 32 && t[y] <= me[y] + 16) {
            Call(twl_Script_anim_switch, "attack");
            return;
        }
        // Within 36 pixels it keeps its facing, so it can walk past a player.
        Line(15);
        if (dx > 36 && ((me[image_xscale] == 1 && me[x] > t[x]) || (me[image_xscale] == -1 && me[x] <= t[x]))) {
            me[image_xscale] = -me[image_xscale];
        }
        Line(16);
        if (!Call(twl_Script_pos_land, me[image_xscale])) {
            Call(twl_Script_anim_switch, "jump");
        } else {
            Line(17); me[xspd] = me[walk_spd] * me[image_xscale];
            Line(18); if (Call(twl_Script_move_x)) Call(twl_Script_anim_switch, "jump");
        }
    }
}

// The hop: the speed jump_start gave, gravity, and a landing back on foot.
GAME_EVENT(twl_Object_o_enemy00_Other_13) {
    Line(1); Call(twl_Script_move_x);
    Line(2); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(3);
    if (Call(twl_Script_move_y)) {
        me[mask_index] = 183;
        Line(4); Call(twl_Script_anim_switch, Call(twl_Script_player_live, me[tag]) ? "walk" : "idle");
    }
}
