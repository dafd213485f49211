// o_enemy12, the boomerang thrower: waits unseen until it comes into view,
// then on a 115-step cycle turns to its target for the first 20 steps and on
// step 40 throws an o_blt_e05 from 11 pixels ahead and 14 above, in view
// only.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy12_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 8;
    Line(3); Call(twl_Script_set_mask, 175, 7, 27);
    Line(4); BindMethods();
}

// The throwing frame is drawn one pixel forwards, upright and unturned.
GAME_METHOD(twl_Object_o_enemy12_Create_0, draw_me) {
    Line(1); const Value offset = me[image_index] == 2 ? 1 : 0;
    Line(2); draw_sprite_ext(me[sprite_index], me[image_index], me[x] + me[image_xscale] * offset, me[y],
                             me[image_xscale], 1, 0, 0xFFFFFF, 1);
    return {};
}

GAME_EVENT(twl_Object_o_enemy12_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy12_Other_10, cast_update) {
    Line(1);
    if (Arg(0) == 2 && Call(twl_Script_in_view)) {
        Line(2); const Value s = Call(twl_Script_create, me[x] + 11 * me[image_xscale], me[y] - 14, o_blt_e05);
        Line(3); s[init](me[id], me[image_xscale]);
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy12_Other_11, "wait") {
    // state event frames     ends            start update
    {"wait", 2,    {0}},
    {"cast", 2,    {0, 1, 2}, {20, 40, 115}, {},   cast_update},
};

GAME_EVENT(twl_Object_o_enemy12_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            me[miss] = 0;
            Line(3); Call(twl_Script_view_dir);
            Line(4); Call(twl_Script_anim_switch, "cast");
        }
    } else if (me[anim_index] == 0 && Call(twl_Script_check_tag)) {
        Line(5); Call(twl_Script_face_tag);
    }
}
