// o_enemy01, the hopping leaper: waits unseen until it comes into play,
// sways on the spot, hops to face a player who comes within 120 pixels,
// walks that way and leaps at the player once in reach.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy01_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_set_mask, 234, 7, 13);
    Line(3); me[idle_spd] = 0.08;
    Line(4); me[walk_spd] = 2.4;
    Line(5); me[jump_spd] = -4.0;
    Line(6); me[jump_xspd] = 3.0;
    Line(7); me[atk_dis] = 48;
    Line(8); me[grav] = 0.3;
    Line(9); me[ap] = 2;
    Line(10); BindMethods();
}

// findPlayer(): tag becomes the living player nearest in x, strictly under
// 120 pixels away (height ignored; on a tie the first found stays).
GAME_METHOD(twl_Object_o_enemy01_Create_0, findPlayer) {
    Line(1); me[tag] = noone;
    Line(2); Value best = 120;
    Line(3);
    for (Value i = 0; i < instance_number(o_player); i += 1) {
        Line(4); const Value p = instance_find(o_player, i);
        Line(5);
        if (global[hp][p[n]] > 0 && abs(p[x] - me[x]) < best) {
            Line(6); best = abs(p[x] - me[x]);
            Line(7); me[tag] = p;
        }
    }
    return {};
}

// User event 0: the state methods.
GAME_EVENT(twl_Object_o_enemy01_Other_10) { Line(1); BindMethods(); }

// The sway is centred where the idle began.
GAME_METHOD(twl_Object_o_enemy01_Other_10, idle_start) {
    Line(1); me[mx] = me[x];
    return {};
}

GAME_METHOD(twl_Object_o_enemy01_Other_10, walk_start) {
    Line(1); Call(twl_Script_face_tag);
    return {};
}

// The leap: forward and up, with a damaging hitbox ahead of the body.
GAME_METHOD(twl_Object_o_enemy01_Other_10, attack_start) {
    Line(1); Call(twl_Script_face_tag);
    Line(2); me[xspd] = me[image_xscale] * me[jump_xspd];
    Line(3); me[yspd] = me[jump_spd];
    Line(4); Call(twl_Script_act_hitbox, 9, -12, 296, 2, 0);
    return {};
}

// A hop straight up.
GAME_METHOD(twl_Object_o_enemy01_Other_10, jump_start) {
    Line(1); Call(twl_Script_face_tag);
    Line(2); me[xspd] = 0;
    Line(3); me[yspd] = me[jump_spd];
    return {};
}

// User event 1: the states.
GAME_STATES(twl_Object_o_enemy01_Other_11, "wait") {
    // state   event  frames  ends      start
    {"wait",   2,     {0}},
    {"idle",   2,     {0, 1}, {20, 40}, idle_start},
    {"walk",   2,     {0, 1}, {10, 20}, walk_start},
    {"jump",   3,     {0, 1}, {10, 20}, jump_start},
    {"fall",   3,     {0, 1}, {10, 20}},
    {"attack", 3,     {2},    {},       attack_start},
};

namespace game {
namespace {
void reverse() { me[image_xscale] = -me[image_xscale]; }
}  // namespace
}  // namespace game

// Ground event: "wait", "idle" and "walk".
GAME_EVENT(twl_Object_o_enemy01_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            me[miss] = 0;
            Line(3); Call(twl_Script_view_dir);
            Line(4);
            if (Call(twl_Script_on_land))
                Call(twl_Script_anim_switch, "idle");
            else
                Call(twl_Script_anim_switch, "fall");
        }
        return;
    }
    Line(5);
    if (!Call(twl_Script_on_land)) {
        me[y] += 1;
        Call(twl_Script_anim_switch, "jump");
        return;
    }
    Line(6);
    if (me[anim] == "idle") {
        Line(7); me[findPlayer]();
        Line(8);
        if (me[tag] != noone) {
            Call(twl_Script_anim_switch, "jump");
        } else if (Call(twl_Script_pos_land, me[image_xscale])) {
            Line(9); if (abs(me[mx] - me[x]) >= 4) reverse();
            Line(10); me[xspd] = me[image_xscale] * me[idle_spd];
            Line(11); if (Call(twl_Script_move_x)) reverse();
        } else {
            Line(12); reverse();
        }
        return;
    }
    Line(13);
    if (me[anim] == "walk") {
        Line(14);
        if (!Call(twl_Script_player_live, me[tag])) {
            Call(twl_Script_anim_switch, "idle");
            return;
        }
        Line(15); const Value t = me[tag];
        Line(16);
        if (abs(t[x] - me[x]) <= me[atk_dis] && t[y] >= me[y] - 48 && t[y] <= me[y] + 32) {
            Call(twl_Script_anim_switch, "attack");
            return;
        }
        Line(17); if (!Call(twl_Script_pos_land, me[image_xscale])) reverse();
        Line(18);
        if (me[image_xscale] > 0 && me[x] > Call(twl_Script_cam_x) + 400 + 64)
            reverse();
        else if (me[image_xscale] < 0 && me[x] < Call(twl_Script_cam_x) - 64)
            reverse();
        Line(19); me[xspd] = me[image_xscale] * me[walk_spd];
        Line(20); if (Call(twl_Script_move_x)) reverse();
    }
}

// Air event: "jump", "fall" and "attack". The first landing swaps the mask
// for the smaller one for good.
GAME_EVENT(twl_Object_o_enemy01_Other_13) {
    Line(1); Call(twl_Script_move_x);
    Line(2); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(3);
    if (Call(twl_Script_move_y)) {
        Line(4); Call(twl_Script_deact_hitbox);
        Line(5); me[mask_index] = 183;
        Line(6);
        if (Call(twl_Script_player_live, me[tag])) {
            Line(7);
            if (me[anim] == "attack") {
                Call(twl_Script_anim_switch, "jump");
            } else {
                Line(8); const Value t = me[tag];
                if (abs(t[x] - me[x]) <= me[atk_dis])
                    Call(twl_Script_anim_switch, "attack");
                else
                    Call(twl_Script_anim_switch, "walk");
            }
        } else {
            Line(9); Call(twl_Script_anim_switch, "idle");
        }
    }
}
