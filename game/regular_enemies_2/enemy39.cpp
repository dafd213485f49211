// o_enemy39, the three-posture caster: waits unseen until it comes into
// view, then stands facing its target and casts an o_blt_e16 every 90 steps
// (60 standing, 30 casting). Its posture follows the target: level, looking
// down or looking up, each with its own spawn point and its own bend or
// clamp of the aimed direction.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy39_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 6;
    Line(3); me[mask_index] = 191;
    Line(4); BindMethods();
}

// The level cast frame is drawn 3 pixels forwards, the downward one 2 lower.
GAME_METHOD(twl_Object_o_enemy39_Create_0, draw_me) {
    Line(1); const Value ox = me[image_index] == 1 ? 3 : 0;
    const Value oy = me[image_index] == 3 ? 2 : 0;
    Line(2); Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x] + me[image_xscale] * ox, me[y] + oy,
                  me[image_xscale], 1);
    return {};
}

GAME_EVENT(twl_Object_o_enemy39_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy39_Other_10, idle_update) {
    Line(1); Call(twl_Script_anim_switch, "cast");
    return {};
}

GAME_METHOD(twl_Object_o_enemy39_Other_10, idle2_update) {
    Line(1); Call(twl_Script_anim_switch, "cast2");
    return {};
}

GAME_METHOD(twl_Object_o_enemy39_Other_10, idle3_update) {
    Line(1); Call(twl_Script_anim_switch, "cast3");
    return {};
}

namespace game {
namespace {

// The shot of a cast from (sx, sy), or noone when it casts nothing (out of
// view or no target); dir gets the direction to 23 pixels above the target.
Value enemy39_cast(const Value& sx, const Value& sy, Value& dir) {
    Line(1); if (!Call(twl_Script_in_view) || !Call(twl_Script_check_tag)) return noone;
    Line(2); Call(twl_Script_face_tag);
    Line(3); const Value s = Call(twl_Script_create, sx, sy, o_blt_e16);
    Line(4); const Value t = me[tag];
    dir = point_direction(s[x], s[y], t[x], t[y] - 23);
    return s;
}

}  // namespace
}  // namespace game

// Level: a target steeply above or below gets the 45-degree shot of the
// facing side.
GAME_METHOD(twl_Object_o_enemy39_Other_10, cast_start) {
    Value d = 0;
    Line(1); const Value s = enemy39_cast(me[x], me[y] - 23, d);
    if (s == noone) return {};
    Line(2);
    if (d > 45 && d < 135) {
        d = 90 - 45 * me[image_xscale];
    } else if (d > 225 && d < 315) {
        Line(3); d = 270 + 45 * me[image_xscale];
    }
    Line(4); s[init](me[image_xscale], d);
    return {};
}

GAME_METHOD(twl_Object_o_enemy39_Other_10, cast_update) {
    Line(1); Call(twl_Script_anim_switch, "idle");
    return {};
}

// Looking down: clamped to the cone 245 to 295.
GAME_METHOD(twl_Object_o_enemy39_Other_10, cast2_start) {
    Value d = 0;
    Line(1); const Value s = enemy39_cast(me[x], me[y] + 3, d);
    if (s == noone) return {};
    Line(2); if (d < 245) d = 245;
    Line(3); if (d > 295) d = 295;
    Line(4); s[init](me[image_xscale], d);
    return {};
}

GAME_METHOD(twl_Object_o_enemy39_Other_10, cast2_update) {
    Line(1); Call(twl_Script_anim_switch, "idle2");
    return {};
}

// Looking up: clamped to the cone 65 to 115.
GAME_METHOD(twl_Object_o_enemy39_Other_10, cast3_start) {
    Value d = 0;
    Line(1); const Value s = enemy39_cast(me[x], me[y] - 30, d);
    if (s == noone) return {};
    Line(2); if (d < 65) d = 65;
    Line(3); if (d > 115) d = 115;
    Line(4); s[init](me[image_xscale], d);
    return {};
}

GAME_METHOD(twl_Object_o_enemy39_Other_10, cast3_update) {
    Line(1); Call(twl_Script_anim_switch, "idle3");
    return {};
}

GAME_STATES(twl_Object_o_enemy39_Other_11, "wait") {
    // state    event frames ends   start        update
    {"wait",    2,    {0}},
    {"idle",    2,    {0},   {60},  {},          idle_update},
    {"idle2",   2,    {2},   {60},  {},          idle2_update},
    {"idle3",   2,    {4},   {60},  {},          idle3_update},
    {"cast",    2,    {1},   {30},  cast_start,  cast_update},
    {"cast2",   2,    {3},   {30},  cast2_start, cast2_update},
    {"cast3",   2,    {5},   {30},  cast3_start, cast3_update},
};

GAME_EVENT(twl_Object_o_enemy39_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[miss] = 0;
            me[visible] = true;
            me[met] = 1;
            Line(3); Call(twl_Script_view_dir);
            Line(4); me[tag] = Call(twl_Script_nearest_player);
            Line(5); Call(twl_Script_anim_switch, "idle");
        }
        return;
    }
    Line(6); if (!Call(twl_Script_check_tag)) return;
    Line(7);
    if (me[anim] == "idle" || me[anim] == "idle2" || me[anim] == "idle3") {
        Line(8); Call(twl_Script_face_tag);
        Line(9); const Value t = me[tag];
        const Value dx = abs(t[x] - me[x]);
        const Value dy = abs(t[y] - me[y]);
        Value posture = "idle";
        Line(10);
        if (!(dx > 36 || dy <= 36)) posture = me[y] < t[y] ? "idle2" : "idle3";
        Line(11); Call(twl_Script_anim_switch_keep, posture);
    }
}
