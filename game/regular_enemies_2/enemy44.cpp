// o_enemy44, the patrolling fan-shooter: waits unseen until it comes into
// play, then walks at 1.2, turning back at ledges and walls; every 75 walking
// steps it stops, faces the nearest living player and fires a fan of three
// o_blt_e26 25 degrees apart (in view only), then turns back and walks on.
// Killed, it faces the attacker and drifts away from it for 20 steps, then
// goes without an explosion.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy44_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_set_mask, 220, 5, 23);
    Line(3); me[hp] = 2;
    me[act_time] = 75;
    me[walk_spd] = 1.2;
    Line(4); BindMethods();
}

// to_die(side): faces the attacker and drifts away from it, untouchable.
GAME_METHOD(twl_Object_o_enemy44_Create_0, to_die) {
    Line(1); me[image_xscale] = -Arg(0);
    Line(2); me[xspd] = -me[image_xscale] * 1.5;
    Line(3); me[yspd] = -0.5;
    Line(4); me[miss] = 1;
    Line(5); Call(twl_Script_play_sound, 64, 2);
    Line(6); Call(twl_Script_anim_switch, "die");
    return {};
}

GAME_EVENT(twl_Object_o_enemy44_Other_10) { Line(1); BindMethods(); }

// Frame 0: the cycle is over, back to the walking direction; frame 1
// (step 10): the fan, in view only.
GAME_METHOD(twl_Object_o_enemy44_Other_10, shot_update) {
    Line(1);
    if (Arg(0) == 0) {
        me[image_xscale] = me[xdir];
        Line(2); Call(twl_Script_anim_switch, "walk");
    }
    Line(3);
    if (Arg(0) == 1 && Call(twl_Script_in_view)) {
        Line(4); Call(twl_Script_play_sound, 49, 2);
        for (Value i = -1; i <= 1; i += 1) {
            Line(5); Value s = Call(twl_Script_create, me[x] + 9 * me[image_xscale], me[y] - 18, o_blt_e26);
            Line(6); s[init](me[image_xscale], 90 - 90 * me[image_xscale] + 25 * i);
        }
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy44_Other_10, die_update) {
    Line(1); instance_destroy();
    return {};
}

GAME_STATES(twl_Object_o_enemy44_Other_11, "wait") {
    // state event frames     ends          start update
    {"wait", 2,    {0}},
    {"walk", 2,    {0, 1, 2}, {5, 10, 15}},
    {"shot", 2,    {3, 3},    {10, 20},     {},   shot_update},
    {"die",  3,    {5},       {20},         {},   die_update},
};

namespace game {
namespace {

void enemy44_turn() {
    me[image_xscale] = -me[image_xscale];
    me[xdir] = -me[xdir];
}

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_enemy44_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[visible] = true;
            me[miss] = 0;
            me[met] = 1;
            Line(3); Call(twl_Script_view_dir);
            Line(4); me[xdir] = me[image_xscale];
            Line(5); Call(twl_Script_anim_switch, "walk");
        }
    } else if (me[anim] == "walk") {
        Line(6); me[act_time] -= 1;
        Line(7);
        if (me[act_time] > 0) {
            Line(8); if (!Call(twl_Script_pos_land, me[image_xscale])) enemy44_turn();
            Line(9); me[xspd] = me[xdir] * me[walk_spd];
            Line(10); if (Call(twl_Script_move_x)) enemy44_turn();
        } else {
            Line(11); me[act_time] = 75;
            Line(12); me[tag] = Call(twl_Script_nearest_player);
            Line(13); Call(twl_Script_face_tag);
            Line(14); Call(twl_Script_anim_switch, "shot");
        }
    }
}

// The drift of "die": through walls, no gravity.
GAME_EVENT(twl_Object_o_enemy44_Other_13) {
    Line(1);
    if (me[anim] == "die") {
        me[x] += me[xspd];
        me[y] += me[yspd];
    }
}
