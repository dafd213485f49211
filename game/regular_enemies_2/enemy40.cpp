// o_enemy40, the small walker that turns at ledges: waits unseen until it
// comes into view, then paces at 2 pixels a step, turning at the edge of its
// ground and at walls. It never falls. A hit it survives restores its health,
// so only one hit of 3 or more kills it.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy40_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 3;
    Line(3); me[ap] = 2;
    Line(4); Call(twl_Script_set_mask, 234, 7, 13);
    Line(5); BindMethods();
}

GAME_METHOD(twl_Object_o_enemy40_Create_0, to_hurt) {
    Line(1); me[hp] = 3;
    return {};
}

GAME_STATES(twl_Object_o_enemy40_Other_11, "wait") {
    // state event frames     ends
    {"wait", 2,    {0}},
    {"move", 2,    {0, 1, 2}, {5, 10, 15}},
};

GAME_EVENT(twl_Object_o_enemy40_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[miss] = 0;
            me[visible] = true;
            me[met] = 1;
            Line(3); Call(twl_Script_view_dir);
            Line(4); Call(twl_Script_anim_switch, "move");
        }
    } else if (me[anim] == "move") {
        // A turn at a wall takes effect on the next step, when xspd is set again.
        Line(5); if (!Call(twl_Script_pos_land, me[image_xscale])) me[image_xscale] = -me[image_xscale];
        Line(6); me[xspd] = me[image_xscale] * 2;
        Line(7); if (Call(twl_Script_move_x)) me[image_xscale] = -me[image_xscale];
    }
}
