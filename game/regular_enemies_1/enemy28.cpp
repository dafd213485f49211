// o_enemy28, the hopping guard-and-punch enemy: waits unseen until it comes
// into play, then stands turned to its target and hops towards it every 30
// steps. Struck while standing it blocks for 50 steps, then lunges with a
// punch for 30.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy28_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[hp] = 8;
    Line(4); Call(twl_Script_set_mask, 47, 6, 13);
    Line(5); me[jump_spd] = -5;
    Line(6); me[grav] = 0.15;
    Line(7); me[jump_xspd] = 4;
    Line(8); BindMethods();
}

// A hit survived while standing starts the block; the hit itself counted.
GAME_METHOD(twl_Object_o_enemy28_Create_0, to_hurt) {
    Line(1); if (me[anim] == "stand") Call(twl_Script_anim_switch, "guard");
    return {};
}

GAME_EVENT(twl_Object_o_enemy28_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy28_Other_10, stand_start) {
    Line(1); me[mask_index] = 47;
    Line(2); me[tag] = Call(twl_Script_nearest_player);
    return {};
}

GAME_METHOD(twl_Object_o_enemy28_Other_10, stand_update) {
    Line(1); me[xspd] = me[image_xscale] * me[jump_xspd];
    Line(2); me[yspd] = me[jump_spd];
    Line(3); Call(twl_Script_anim_switch, "jump");
    return {};
}

GAME_METHOD(twl_Object_o_enemy28_Other_10, jump_start) {
    Line(1); me[mask_index] = 234;
    return {};
}

GAME_METHOD(twl_Object_o_enemy28_Other_10, guard_start) {
    Line(1); me[wudi] = 1;
    return {};
}

GAME_METHOD(twl_Object_o_enemy28_Other_10, guard_update) {
    Line(1);
    if (Arg(0) == 0) {
        me[wudi] = 0;
        Line(2); Call(twl_Script_anim_switch, "punch");
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy28_Other_10, punch_start) {
    Line(1); me[tag] = Call(twl_Script_nearest_player);
    Line(2); Call(twl_Script_face_tag);
    Line(3); me[xspd] = me[image_xscale] * 5.5;
    Line(4); Call(twl_Script_act_hitbox, 11, -22, 296, 2, 0);
    return {};
}

GAME_METHOD(twl_Object_o_enemy28_Other_10, punch_update) {
    Line(1); Call(twl_Script_deact_hitbox);
    Line(2); Call(twl_Script_anim_switch, "stand");
    return {};
}

GAME_STATES(twl_Object_o_enemy28_Other_11, "wait") {
    // state   event frames        ends            start        update
    {"wait",   2,    {0}},
    {"stand",  2,    {0},          {30},           stand_start, stand_update},
    {"jump",   3,    {4, 5, 6, 7}, {4, 8, 12, 16}, jump_start},
    {"guard",  2,    {1, 2},       {40, 50},       guard_start, guard_update},
    {"punch",  2,    {3},          {30},           punch_start, punch_update},
};

namespace game {
namespace {
void hop_turn() {
    me[image_xscale] = -me[image_xscale];
    me[xspd] = -me[xspd];
}
}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_enemy28_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            me[miss] = 0;
            Line(3); Call(twl_Script_anim_switch, "stand");
        }
    } else if (me[anim] == "stand") {
        Line(4); if (Call(twl_Script_check_tag)) Call(twl_Script_face_tag);
    } else if (me[anim] == "punch") {
        // The lunge slows by 0.2 a step; a ledge turns it before the move.
        Line(5); me[xspd] -= sign(me[xspd]) * 0.2;
        Line(6); if (!Call(twl_Script_pos_land, me[image_xscale])) hop_turn();
        Line(7); if (Call(twl_Script_move_x)) hop_turn();
    }
}

// The hop: turned back 4 pixels inside the view's edges and by walls.
GAME_EVENT(twl_Object_o_enemy28_Other_13) {
    Line(1);
    const Value cx = Call(twl_Script_cam_x);
    if ((me[xspd] > 0 && me[x] > cx + 400 - 4) || (me[xspd] < 0 && me[x] < cx + 4)) hop_turn();
    Line(2); if (Call(twl_Script_move_x)) hop_turn();
    Line(3); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(4); if (Call(twl_Script_move_y)) Call(twl_Script_anim_switch, "stand");
}
