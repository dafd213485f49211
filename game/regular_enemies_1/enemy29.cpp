// o_enemy29, the sword patroller: waits unseen until it comes into play,
// then stands 60 steps and patrols 50 along its platform (turning at ledges
// and walls, never falling), slashing whenever its target is within 28
// pixels in x. A hit it survives makes it spin: 24 steps winding up, then
// 119 steps rushing at 3.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy29_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_set_mask, 191, 6, 21);
    Line(3); me[hp] = 4;
    Line(4); me[walk_spd] = 1.2;
    Line(5); me[atk_spd] = 3;
    Line(6); BindMethods();
}

// Unless already spinning: turn to the nearest player, drop any slash, spin.
GAME_METHOD(twl_Object_o_enemy29_Create_0, to_hurt) {
    Line(1); if (me[anim] == "cyclone" || me[anim] == "cyclone2") return {};
    Line(2); me[tag] = Call(twl_Script_nearest_player);
    Line(3); Call(twl_Script_face_tag);
    Line(4); Call(twl_Script_deact_hitbox);
    Line(5); Call(twl_Script_anim_switch, "cyclone");
    return {};
}

// Spinning, the picture is mirrored on odd frames; the facing is unchanged.
GAME_METHOD(twl_Object_o_enemy29_Create_0, draw_me) {
    Line(1); Value xs = me[image_xscale];
    Line(2);
    if ((me[anim] == "cyclone" || me[anim] == "cyclone2") && me[anim_index] % 2 == 1) xs = -me[image_xscale];
    Line(3); Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x], me[y], xs, 1);
    return {};
}

GAME_EVENT(twl_Object_o_enemy29_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy29_Other_10, sword_start) {
    Line(1); Call(twl_Script_face_tag);
    Line(2); Call(twl_Script_act_hitbox, 16, -19, 145, 1, 0);
    return {};
}

// The blade hurts for the first 10 steps; the slash ends at 25.
GAME_METHOD(twl_Object_o_enemy29_Other_10, sword_update) {
    Line(1);
    if (Arg(0) == 1) {
        Call(twl_Script_deact_hitbox);
    } else if (Arg(0) == 0) {
        Line(2); Call(twl_Script_anim_switch, "stand");
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy29_Other_10, stand_update) {
    Line(1); Call(twl_Script_anim_switch, "walk");
    return {};
}

GAME_METHOD(twl_Object_o_enemy29_Other_10, walk_update) {
    Line(1); if (Arg(0) == 0) Call(twl_Script_anim_switch, "stand");
    return {};
}

GAME_METHOD(twl_Object_o_enemy29_Other_10, cyclone_update) {
    Line(1); if (Arg(0) == 0) Call(twl_Script_anim_switch, "cyclone2");
    return {};
}

GAME_METHOD(twl_Object_o_enemy29_Other_10, cyclone2_start) {
    Line(1); me[act_time] = 120;
    return {};
}

GAME_STATES(twl_Object_o_enemy29_Other_11, "wait") {
    // state     event frames           ends                  start           update
    {"wait",     2,    {0}},
    {"stand",    2,    {0},             {60},                 {},             stand_update},
    {"walk",     2,    {1, 2, 1, 2, 1}, {10, 20, 30, 40, 50}, {},             walk_update},
    {"sword",    2,    {3, 4},          {10, 25},             sword_start,    sword_update},
    {"cyclone",  2,    {5, 5, 5, 5},    {6, 12, 18, 24},      {},             cyclone_update},
    {"cyclone2", 2,    {6, 6},          {4, 8},               cyclone2_start},
};

namespace game {
namespace {
bool target_within_28() {
    return Call(twl_Script_check_tag) && abs(obj(me[tag])[x] - me[x]) <= 28;
}

// Along the platform at speed, turning at a ledge before the move and at a
// wall after it.
void patrol(const Value& speed) {
    if (!Call(twl_Script_pos_land, me[image_xscale])) me[image_xscale] = -me[image_xscale];
    me[xspd] = me[image_xscale] * speed;
    if (Call(twl_Script_move_x)) me[image_xscale] = -me[image_xscale];
}
}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_enemy29_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            me[miss] = 0;
            Line(3); me[tag] = Call(twl_Script_nearest_player);
            Line(4); Call(twl_Script_face_tag);
            Line(5); Call(twl_Script_anim_switch, "stand");
        }
    } else if (me[anim] == "stand") {
        Line(6); if (target_within_28()) Call(twl_Script_anim_switch, "sword");
    } else if (me[anim] == "walk") {
        Line(7);
        if (target_within_28()) {
            Call(twl_Script_anim_switch, "sword");
            return;
        }
        Line(8); patrol(me[walk_spd]);
    } else if (me[anim] == "cyclone2") {
        Line(9); me[act_time] -= 1;
        Line(10);
        if (me[act_time] <= 0) {
            Call(twl_Script_anim_switch, "stand");
            return;
        }
        Line(11); patrol(me[atk_spd]);
    }
}
