// o_enemy37, the two-stance gunner: waits unseen until it comes into view,
// then stands facing its target and alternates a high stance ending in a
// volley of three o_blt_e15 20 degrees upwards and a low stance ending in
// three 20 degrees downwards. A target within 32 pixels on both axes gets a
// melee strike, after which it goes back to the stance it left.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy37_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 8;
    Line(3); me[ap] = 2;
    Line(4); me[mask_index] = 47;
    Line(5); BindMethods();
}

// The strike frame is drawn one pixel forwards.
GAME_METHOD(twl_Object_o_enemy37_Create_0, draw_me) {
    Line(1); const Value offset = me[image_index] == 4 ? 1 : 0;
    Line(2); Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x] + me[image_xscale] * offset, me[y],
                  me[image_xscale], 1);
    return {};
}

GAME_EVENT(twl_Object_o_enemy37_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy37_Other_10, stand_update) {
    Line(1); Call(twl_Script_anim_switch, "shot");
    return {};
}

GAME_METHOD(twl_Object_o_enemy37_Other_10, stand2_update) {
    Line(1); Call(twl_Script_anim_switch, "shot2");
    return {};
}

// One shot of the high volley, in view only.
GAME_METHOD(twl_Object_o_enemy37_Other_10, shot_start) {
    Line(1); if (!Call(twl_Script_in_view)) return {};
    Line(2); const Value s = Call(twl_Script_create, me[x] + 11 * me[image_xscale], me[y] - 30, o_blt_e15);
    Line(3); s[init](me[image_xscale], 90 - 70 * me[image_xscale]);
    return {};
}

// Frames 2 and 4 fire again; the wrap goes to the low stance.
GAME_METHOD(twl_Object_o_enemy37_Other_10, shot_update) {
    Line(1);
    if (Arg(0) == 0) {
        Call(twl_Script_anim_switch, "stand2");
    } else if (Arg(0) % 2 == 0) {
        Line(2); me[shot_start]();
    }
    return {};
}

// One shot of the low volley, in view only.
GAME_METHOD(twl_Object_o_enemy37_Other_10, shot2_start) {
    Line(1); if (!Call(twl_Script_in_view)) return {};
    Line(2); const Value s = Call(twl_Script_create, me[x] + 11 * me[image_xscale], me[y] - 16, o_blt_e15);
    Line(3); s[init](me[image_xscale], 270 + 70 * me[image_xscale]);
    return {};
}

GAME_METHOD(twl_Object_o_enemy37_Other_10, shot2_update) {
    Line(1);
    if (Arg(0) == 0) {
        Call(twl_Script_anim_switch, "stand");
    } else if (Arg(0) % 2 == 0) {
        Line(2); me[shot2_start]();
    }
    return {};
}

// Frame 1 puts the hitbox out, frame 2 takes it back; the wrap returns to
// the stance the strike interrupted.
GAME_METHOD(twl_Object_o_enemy37_Other_10, attack_update) {
    Line(1);
    if (Arg(0) == 1) {
        Call(twl_Script_act_hitbox, 17, -20, 145, 2, 0);
    } else if (Arg(0) == 2) {
        Line(2); Call(twl_Script_deact_hitbox);
    } else {
        Line(3); Call(twl_Script_anim_switch, me[anim_prev]);
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy37_Other_11, "wait") {
    // state     event frames              ends                      start        update
    {"wait",     2,    {0}},
    {"stand",    2,    {0},                {70},                     {},          stand_update},
    {"stand2",   2,    {2},                {70},                     {},          stand2_update},
    {"shot",     2,    {1, 0, 1, 0, 1, 0}, {5, 15, 20, 30, 35, 45}, shot_start,  shot_update},
    {"shot2",    2,    {3, 2, 3, 2, 3, 2}, {5, 15, 20, 30, 35, 45}, shot2_start, shot2_update},
    {"attack",   2,    {2, 4, 2},          {10, 20, 30},             {},          attack_update},
};

GAME_EVENT(twl_Object_o_enemy37_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[miss] = 0;
            me[visible] = true;
            me[met] = 1;
            Line(3); me[tag] = Call(twl_Script_nearest_player);
            Line(4); Call(twl_Script_anim_switch, "stand");
        }
    } else if (me[anim] == "stand" || me[anim] == "stand2") {
        Line(5);
        if (Call(twl_Script_check_tag)) {
            Line(6); Call(twl_Script_face_tag);
            Line(7);
            const Value t = me[tag];
            if (abs(t[x] - me[x]) <= 32 && abs(t[y] - me[y]) <= 32) Call(twl_Script_anim_switch, "attack");
        }
    }
}
