// o_enemy02, the ledge crawler: waits unseen until it comes into play, then
// crawls back and forth on its ledge, faster while any player stands at its
// height. No gravity and no attack: it hurts by contact only.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy02_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_set_mask, 165, 7, 7);
    Line(3); me[hp] = 2;
    Line(4); me[idle_spd] = 0.6;
    Line(5); me[walk_spd] = 2.0;
    Line(6); BindMethods();
}

// The body, and while walking a puff trailing 8 pixels behind in the second
// half of each 8-step loop.
GAME_METHOD(twl_Object_o_enemy02_Create_0, draw_me) {
    Line(1); draw_self();
    Line(2);
    if (me[anim] == "walk" && me[anim_index] == 1)
        Call(twl_Script_draw_spr, 169, 0, me[x] - me[image_xscale] * 8, me[y] - 5, me[image_xscale], 1);
    return {};
}

GAME_EVENT(twl_Object_o_enemy02_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy02_Other_10, idle_start) {
    Line(1); me[mask_index] = 165;
    return {};
}

GAME_METHOD(twl_Object_o_enemy02_Other_10, walk_start) {
    Line(1); me[mask_index] = 223;
    return {};
}

GAME_STATES(twl_Object_o_enemy02_Other_11, "wait") {
    // state event frames  ends    start
    {"wait", 2,    {0}},
    {"idle", 2,    {0},    {},     idle_start},
    {"walk", 2,    {1, 1}, {4, 8}, walk_start},
};

namespace game {
namespace {
// True when some player instance, living or not, has its feet within 8
// pixels of the crawler's height.
bool player_level() {
    for (Value i = 0; i < instance_number(o_player); i += 1) {
        const Value p = instance_find(o_player, i);
        if (abs(p[y] - me[y]) <= 8) return true;
    }
    return false;
}
}  // namespace
}  // namespace game

// Posture event, every state. The speed is set before the height test, so
// the step of a change still moves at the old state's speed.
GAME_EVENT(twl_Object_o_enemy02_Other_12) {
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
    if (!Call(twl_Script_pos_land, me[image_xscale])) {
        me[image_xscale] = -me[image_xscale];
        return;
    }
    Line(6);
    if (me[anim] == "idle") {
        me[xspd] = me[image_xscale] * me[idle_spd];
        Line(7); if (player_level()) Call(twl_Script_anim_switch, "walk");
    } else if (me[anim] == "walk") {
        Line(8); me[xspd] = me[image_xscale] * me[walk_spd];
        Line(9); if (!player_level()) Call(twl_Script_anim_switch, "idle");
    }
    Line(10); if (Call(twl_Script_move_x)) me[image_xscale] = -me[image_xscale];
}
