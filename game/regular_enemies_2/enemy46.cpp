// o_enemy46, the alternating strike-and-throw caster: waits unseen until it
// comes into view, faces the view's centre and every 80 steps casts, in
// strict turn, a strike with a lobbed o_blt_e28 (its speed growing with the
// distance to the nearest living player) and a strike with a straight
// o_blt_e28a aimed at that player. Its death is its own: sound 15 and bursts
// of two explosions every 10 steps, five or four by the last cast.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy46_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 8;
    me[ap] = 2;
    Line(3); me[mask_index] = 13;
    Line(4); BindMethods();
}

// The side of the attack is not used. A strike hitbox still out stays with
// it until it is gone.
GAME_METHOD(twl_Object_o_enemy46_Create_0, to_die) {
    Line(1); Call(twl_Script_anim_switch, "die");
    return {};
}

// Frame 5 is drawn 3 pixels towards its facing.
GAME_METHOD(twl_Object_o_enemy46_Create_0, draw_me) {
    Line(1); const Value offset = me[image_index] == 5 ? 3 : 0;
    Line(2); Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x] + me[image_xscale] * offset, me[y],
                  me[image_xscale], 1);
    return {};
}

GAME_EVENT(twl_Object_o_enemy46_Other_10) { Line(1); BindMethods(); }

// The last cast's hitbox goes; 80 steps to the next cast.
GAME_METHOD(twl_Object_o_enemy46_Other_10, idle_start) {
    Line(1); Call(twl_Script_deact_hitbox);
    Line(2); me[act_time] = 80;
    return {};
}

// Step 10: a strike and a lob at the nearest living player, in view only;
// the wrap ends the cast.
GAME_METHOD(twl_Object_o_enemy46_Other_10, cast_update) {
    Line(1);
    if (Arg(0) == 0) {
        Call(twl_Script_anim_switch, "idle");
        return {};
    }
    Line(2); if (!Call(twl_Script_in_view)) return {};
    Line(3); me[tag] = Call(twl_Script_nearest_player);
    if (me[tag] == noone) return {};
    Line(4); Call(twl_Script_act_hitbox, 9, -39, 261, 2, 0);
    Line(5); Call(twl_Script_face_tag);
    Line(6); const Value s = Call(twl_Script_create, me[x], me[y] - 39, o_blt_e28);
    Line(7); s[init](me[image_xscale], abs(obj(me[tag])[x] - me[x]) / 44);
    return {};
}

// Step 10: a strike and a straight shot 16 pixels above the nearest living
// player, in view only; the wrap ends the cast.
GAME_METHOD(twl_Object_o_enemy46_Other_10, cast2_update) {
    Line(1);
    if (Arg(0) == 0) {
        Call(twl_Script_anim_switch, "idle");
        return {};
    }
    Line(2); if (!Call(twl_Script_in_view)) return {};
    Line(3); me[tag] = Call(twl_Script_nearest_player);
    if (me[tag] == noone) return {};
    Line(4); Call(twl_Script_act_hitbox, 22, -22, 145, 2, 0);
    Line(5); Call(twl_Script_face_tag);
    Line(6); const Value s = Call(twl_Script_create, me[x], me[y] - 39, o_blt_e28a);
    Line(7); const Value t = me[tag];
    const Value d = point_direction(s[x], s[y], t[x], t[y] - 16);
    Line(8); s[init](me[image_xscale], d);
    return {};
}

GAME_METHOD(twl_Object_o_enemy46_Other_10, die_start) {
    death_burst_start();
    return {};
}

GAME_STATES(twl_Object_o_enemy46_Other_11, "wait") {
    // state   event frames  ends      start       update
    {"wait",   2,    {0}},
    {"idle",   2,    {0, 1}, {7, 14},  idle_start},
    {"cast",   2,    {2, 3}, {10, 20}, {},         cast_update},
    {"cast2",  2,    {4, 5}, {10, 20}, {},         cast2_update},
    {"die",    2,    {4},    {},       die_start},
};

GAME_EVENT(twl_Object_o_enemy46_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[visible] = true;
            me[miss] = 0;
            me[met] = 1;
            Line(3); Call(twl_Script_view_dir);
            Line(4); Call(twl_Script_anim_switch, "idle");
        }
    } else if (me[anim] == "idle") {
        Line(5); me[act_time] -= 1;
        Line(6); if (me[act_time] > 0) return;
        Line(7); Call(twl_Script_anim_switch, me[n] == 0 ? "cast" : "cast2");
        Line(8); me[n] = 1 - me[n];
    }
}

// The death: a burst of two explosions every 10 steps while n counts up to
// 6, then it is gone.
GAME_EVENT(twl_Object_o_enemy46_Alarm_0) { death_burst_alarm(); }
