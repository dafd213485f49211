// o_enemy09a, the leaping caster: in play at once, it leaps towards the view's
// centre, lands and casts, then falls away below the view. o_enemy09b, its
// one-way variant, leaps once higher and farther and falls through floors
// and platforms until it is well below the view.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy09a_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 4;
    Line(3); me[jump_xspd] = 2;
    Line(4); me[jump_spd] = -6;
    Line(5); me[grav] = 0.14;
    Line(6); me[y] += 1;
    Line(7); Call(twl_Script_set_mask, 234, 7, 13);
}

GAME_EVENT(twl_Object_o_enemy09a_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy09a_Other_10, jump_start) {
    Line(1); me[xspd] = me[image_xscale] * me[jump_xspd];
    Line(2); me[yspd] = me[jump_spd];
    return {};
}

GAME_METHOD(twl_Object_o_enemy09a_Other_10, fall_start) {
    Line(1); me[yspd] = 1;
    Line(2); me[mask_index] = 234;
    return {};
}

GAME_METHOD(twl_Object_o_enemy09a_Other_10, cast_start) {
    Line(1); me[xspd] = 0;
    Line(2); me[mask_index] = 232;
    Line(3); me[tag] = Call(twl_Script_nearest_player);
    Line(4); Call(twl_Script_face_tag);
    return {};
}

// The wrap ends the cast; frames 1, 3 and 5 fire a straight o_blt_e03 in view.
GAME_METHOD(twl_Object_o_enemy09a_Other_10, cast_update) {
    Line(1);
    if (Arg(0) == 0) {
        Call(twl_Script_anim_switch, "fall");
        return {};
    }
    Line(2);
    if (Arg(0) % 2 == 1 && Call(twl_Script_in_view)) {
        Line(3); const Value s = Call(twl_Script_create, me[x] + 15 * me[image_xscale], me[y] - 19, o_blt_e03);
        Line(4); s[init](me[image_xscale], 3.5, 90 - 90 * me[image_xscale], 1);
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy09a_Other_11, "wait") {
    // state event frames                 ends                          start       update
    {"wait", 2,    {0}},
    {"jump", 3,    {2, 3, 4, 5},          {5, 10, 15, 20},              jump_start},
    {"fall", 3,    {2, 3, 4, 5},          {5, 10, 15, 20},              fall_start},
    {"cast", 2,    {6, 7, 6, 7, 6, 7, 6}, {30, 36, 42, 48, 54, 60, 80}, cast_start, cast_update},
};

// No wait for the view: the leap starts in its first step.
GAME_EVENT(twl_Object_o_enemy09a_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        Line(2); me[met] = 1;
        me[visible] = true;
        me[miss] = 0;
        Line(3); Call(twl_Script_view_dir);
        Line(4); Call(twl_Script_anim_switch, "jump");
    } else if (me[anim] == "cast") {
        Line(5); if (Call(twl_Script_check_tag)) Call(twl_Script_face_tag);
    }
}

GAME_EVENT(twl_Object_o_enemy09a_Other_13) {
    Line(1); Call(twl_Script_move_x);
    Line(2); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(3);
    if (me[anim] == "jump") {
        if (Call(twl_Script_move_y)) Call(twl_Script_anim_switch, "cast");
    } else if (me[anim] == "fall") {
        Line(4); me[y] += me[yspd];
        Line(5); if (me[y] > Call(twl_Script_cam_y) + 408) instance_destroy();
    }
}

GAME_EVENT(twl_Object_o_enemy09b_Create_0) {
    Line(1); event_inherited();
    Line(2); me[jump_xspd] = 4;
    Line(3); me[jump_spd] = -8;
    Line(4); me[grav] = 0.2;
    Line(5); me[ap] = 2;
}

// The one leap: walls stop it sideways, nothing stops its fall.
GAME_EVENT(twl_Object_o_enemy09b_Other_13) {
    Line(1); Call(twl_Script_move_x);
    Line(2); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(3); me[y] += me[yspd];
    Line(4); if (me[y] > Call(twl_Script_cam_y) + 408) instance_destroy();
}
