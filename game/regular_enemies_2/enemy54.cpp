// o_enemy54, the floating dasher: in play on its first step wherever it is,
// it hovers 50 steps, then dashes 20 steps at spd a step towards 16 pixels
// above the nearest living player (aimed once), through walls and ground.
// Killed, it blinks 30 steps untouchable, then bursts: an o_blt_e22 and a
// ring of twelve o_blt_e23, in view or not.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy54_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 8;
    me[ap] = 2;
    me[spd] = 3;
    // The parent lifts every enemy by 1: this one floats where it was placed.
    Line(3); me[y] += 1;
    Line(4); BindMethods();
}

// The death plays out in "die"; the side of the attack is not used.
GAME_METHOD(twl_Object_o_enemy54_Create_0, to_die) {
    Line(1); Call(twl_Script_anim_switch, "die");
    return {};
}

// Dying, it is drawn on 2 steps of every 4.
GAME_METHOD(twl_Object_o_enemy54_Create_0, draw_me) {
    Line(1);
    if (me[anim] != "die" || Call(twl_Script_less_time, 4, 2)) draw_self();
    return {};
}

GAME_EVENT(twl_Object_o_enemy54_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy54_Other_10, idle_update) {
    Line(1); me[tag] = Call(twl_Script_nearest_player);
    Line(2);
    if (me[tag] != noone) {
        const Value t = me[tag];
        Line(3); me[dir] = point_direction(me[x], me[y], t[x], t[y] - 16);
        Line(4); Call(twl_Script_anim_switch, "move");
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy54_Other_10, move_update) {
    Line(1); Call(twl_Script_anim_switch, "idle");
    return {};
}

GAME_METHOD(twl_Object_o_enemy54_Other_10, die_start) {
    Line(1); me[miss] = 1;
    return {};
}

GAME_METHOD(twl_Object_o_enemy54_Other_10, die_update) {
    Line(1); Call(twl_Script_play_sound, 5, 2);
    Line(2); Call(twl_Script_create, me[x], me[y], o_blt_e22);
    for (Value i = 0; i < 12; i += 1) {
        Line(3); const Value s = Call(twl_Script_create, me[x], me[y], o_blt_e23);
        Line(4); s[init](i * 30);
    }
    Line(5); instance_destroy();
    return {};
}

GAME_STATES(twl_Object_o_enemy54_Other_11, "wait") {
    // state event frames ends  start      update
    {"wait", 3,    {0}},
    {"idle", 3,    {0},   {50}, {},        idle_update},
    {"move", 3,    {0},   {20}, {},        move_update},
    {"die",  3,    {0},   {30}, die_start, die_update},
};

GAME_EVENT(twl_Object_o_enemy54_Other_13) {
    Line(1);
    if (me[anim] == "wait") {
        Line(2); me[visible] = true;
        me[miss] = 0;
        me[met] = 1;
        Line(3); Call(twl_Script_anim_switch, "idle");
    } else if (me[anim] == "move") {
        Line(4); me[x] += lengthdir_x(me[spd], me[dir]);
        me[y] += lengthdir_y(me[spd], me[dir]);
    }
}
