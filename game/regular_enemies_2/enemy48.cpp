// o_enemy48, the standing gunner: waits unseen until it comes into view, then
// stands turned to the nearest living player and after every 60 steps
// attacks, a volley of three straight shots and a toss of two bombs in
// turn. Out of view it keeps its rhythm without firing.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy48_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 4;
    Line(3); me[mask_index] = 220;
    Line(4); me[n] = 0;  // the next attack: 0 the volley, 1 the toss
    Line(5); BindMethods();
}

// The first throwing frame is drawn 4 pixels towards its back.
GAME_METHOD(twl_Object_o_enemy48_Create_0, draw_me) {
    Line(1); const Value offset = me[image_index] == 3 ? -4 : 0;
    Line(2); Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x] + me[image_xscale] * offset, me[y],
                  me[image_xscale], 1);
    return {};
}

GAME_EVENT(twl_Object_o_enemy48_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy48_Other_10, idle_start) {
    Line(1); me[tag] = Call(twl_Script_nearest_player);
    Line(2); Call(twl_Script_face_tag);
    return {};
}

GAME_METHOD(twl_Object_o_enemy48_Other_10, idle_update) {
    Line(1); Call(twl_Script_anim_switch, me[n] == 0 ? "shot" : "cast");
    Line(2); me[n] = 1 - me[n];
    return {};
}

// Frames 1, 3 and 5 fire a level shot while in view; the wrap ends the volley.
GAME_METHOD(twl_Object_o_enemy48_Other_10, shot_update) {
    Line(1);
    if (Arg(0) == 0) {
        Call(twl_Script_anim_switch, "idle");
        return {};
    }
    Line(2);
    if (Arg(0) % 2 == 1 && Call(twl_Script_in_view)) {
        Line(3); Call(twl_Script_play_sound, 49, 2);
        Line(4); const Value b = Call(twl_Script_create, me[x] + 16 * me[image_xscale], me[y] - 23, o_blt_e26);
        Line(5); b[init](me[image_xscale], 90 - 90 * me[image_xscale]);
    }
    return {};
}

// Frame 1 tosses a far and a near bomb while in view; the wrap ends the toss.
GAME_METHOD(twl_Object_o_enemy48_Other_10, cast_update) {
    Line(1);
    if (Arg(0) == 0) {
        Call(twl_Script_anim_switch, "idle");
        return {};
    }
    Line(2);
    if (Call(twl_Script_in_view)) {
        Line(3); const Value bomb1 = Call(twl_Script_create, me[x], me[y] - 31, o_blt_e32);
        bomb1[init](me[image_xscale], random_range(2.4, 3));
        Line(4); const Value bomb2 = Call(twl_Script_create, me[x], me[y] - 31, o_blt_e32);
        bomb2[init](me[image_xscale], random_range(1, 1.6));
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy48_Other_11, "wait") {
    // state event frames              ends                      start       update
    {"wait", 2,    {0}},
    {"idle", 2,    {0},                {60},                     idle_start, idle_update},
    {"shot", 2,    {1, 2, 1, 2, 1, 2}, {5, 10, 15, 20, 25, 30}, {},         shot_update},
    {"cast", 2,    {3, 4},             {10, 20},                 {},         cast_update},
};

GAME_EVENT(twl_Object_o_enemy48_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[visible] = true;
            me[miss] = 0;
            me[met] = 1;
            Line(3); Call(twl_Script_anim_switch, "idle");
        }
    } else if (me[anim] == "idle") {
        Line(4); Call(twl_Script_face_tag);
    }
}
