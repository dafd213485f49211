// o_enemy26, the walker that lobs shots: waits unseen until it comes into
// play, then walks back and forth (turning at ledges, walls and 16 pixels
// outside the view); with its target within 72 pixels in x it stops and lobs
// a shot every 30 steps, its horizontal speed min(1, distance / 74); it
// walks again once the target is 100 or more away.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy26_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 2;
    Line(3); Call(twl_Script_set_mask, 47, 6, 23);
    Line(4); me[walk_spd] = 2.4;
}

GAME_EVENT(twl_Object_o_enemy26_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy26_Other_10, walk_start) {
    Line(1); me[mask_index] = 47;
    Line(2); if (Call(twl_Script_check_tag)) Call(twl_Script_face_tag);
    return {};
}

GAME_METHOD(twl_Object_o_enemy26_Other_10, shot_start) {
    Line(1); me[mask_index] = 191;
    Line(2); Call(twl_Script_face_tag);
    return {};
}

// Frame 1 (step 10 of the loop) lobs a shot while in view; the loop's end
// (frame 0) walks on when the target is 100 or more away.
GAME_METHOD(twl_Object_o_enemy26_Other_10, shot_update) {
    Line(1); if (!Call(twl_Script_check_tag)) return {};
    Line(2); const Value t = me[tag];
    Line(3);
    if (Arg(0) != 0) {
        Call(twl_Script_face_tag);
        Line(4);
        if (Call(twl_Script_in_view)) {
            Line(5); const Value b = Call(twl_Script_create, me[x] + me[image_xscale] * 6, me[y] - 19, o_blt_e01a);
            Line(6); const Value d = abs(t[x] - me[x]);
            Line(7); me[xspd] = min(1, d / 74) * me[image_xscale];
            Line(8); b[init](me[image_xscale], me[xspd]);
        }
    } else if (abs(t[x] - me[x]) >= 100) {
        Line(9); Call(twl_Script_anim_switch, "walk");
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy26_Other_11, "wait") {
    // state event frames     ends          start       update
    {"wait", 2,    {0}},
    {"walk", 2,    {0, 1, 2}, {6, 12, 18}, walk_start},
    {"shot", 2,    {3, 3},    {10, 30},    shot_start, shot_update},
};

namespace game {
namespace {
void lob_reverse() { me[image_xscale] = -me[image_xscale]; }
}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_enemy26_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            me[miss] = 0;
            Line(3); me[tag] = Call(twl_Script_nearest_player);
            Line(4); Call(twl_Script_anim_switch, "walk");
        }
        return;
    }
    if (me[anim] != "walk") return;
    Line(5);
    if (Call(twl_Script_check_tag) && abs(obj(me[tag])[x] - me[x]) <= 72) {
        Call(twl_Script_anim_switch, "shot");
        return;
    }
    Line(6); if (!Call(twl_Script_pos_land, me[image_xscale])) lob_reverse();
    Line(7); const Value cx = Call(twl_Script_cam_x);
    Line(8);
    if (me[image_xscale] > 0 && me[x] > cx + 400 + 16) {
        lob_reverse();
    } else if (me[image_xscale] < 0 && me[x] < cx - 16) {
        lob_reverse();
    }
    Line(9); me[xspd] = me[image_xscale] * me[walk_spd];
    Line(10); if (Call(twl_Script_move_x)) lob_reverse();
}
