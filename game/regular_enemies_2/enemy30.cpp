// o_enemy30, the waypoint patrol gunner: waits unseen until it comes into
// play, then follows the cyclic route its room gives it in `pos` ([axis,
// target] pairs, axis 0 along x, any other along y), one axis at a time at
// `spd`, and every 240 steps, in view only, fires an o_blt_e01 to each side.
// It leaves a potion where it dies. o_enemy30a is the same at twice the speed
// with a three-way spread to each side.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy30_Create_0) {
    Line(1); event_inherited();
    // The parent lifts every enemy by 1: this one stays where it was placed.
    Line(2); me[y] += 1;
    Line(3); me[hp] = 16;
    Line(4); me[ap] = 2;
    Line(5); me[spd] = 0.5;
    Line(6); me[n] = 0;
    Line(7); BindMethods();
}

// The parent's death, then a potion at its origin.
GAME_METHOD(twl_Object_o_enemy30_Create_0, to_die) {
    Line(1); const Value e = Call(twl_Script_create, me[getcx](), me[getcy](), o_eft02);
    e[speed] = 2;
    e[direction] = 90 - Arg(0) * 90;
    Line(2); instance_destroy();
    Line(3); Call(twl_Script_play_sound, 64, 2);
    Line(4); Call(twl_Script_create, me[x], me[y], o_item_potion);
    return {};
}

GAME_EVENT(twl_Object_o_enemy30_Other_10) { Line(1); BindMethods(); }

// Frame 4 of "move" (step 220 of 240): one shot to each side, in view only.
GAME_METHOD(twl_Object_o_enemy30_Other_10, move_update) {
    Line(1);
    if (Arg(0) == 4 && Call(twl_Script_in_view)) {
        Line(2); Call(twl_Script_create, me[x] + 16, me[y], o_blt_e01)[init](1, 0, 4);
        Line(3); Call(twl_Script_create, me[x] - 16, me[y], o_blt_e01)[init](-1, 180, 4);
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy30_Other_11, "wait") {
    // state  event frames           ends                      start update
    {"wait", 3,    {0}},
    {"move", 3,    {0, 1, 2, 1, 0}, {120, 140, 200, 220, 240}, {},   move_update},
};

GAME_EVENT(twl_Object_o_enemy30_Other_13) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            me[miss] = 0;
            Line(3); Call(twl_Script_anim_switch, "move");
        }
        return;
    }
    if (me[anim] != "move") return;
    // Towards the current waypoint along its axis; on it (after the move), the
    // next one. Walls and ground do not stop it.
    Line(4); const Value w = me[pos][me[n]];
    const Value target = array_get(w, 1);
    Line(5);
    if (array_get(w, 0) == 0) {
        if (me[x] < target) me[x] += me[spd];
        else me[x] -= me[spd];
        Line(6); if (me[x] == target) me[n] = (me[n] + 1) % array_length(me[pos]);
    } else {
        Line(7);
        if (me[y] < target) me[y] += me[spd];
        else me[y] -= me[spd];
        Line(8); if (me[y] == target) me[n] = (me[n] + 1) % array_length(me[pos]);
    }
}

GAME_EVENT(twl_Object_o_enemy30a_Create_0) {
    Line(1); event_inherited();
    Line(2); me[spd] = 1;
}

GAME_EVENT(twl_Object_o_enemy30a_Other_10) { Line(1); BindMethods(); }

// Frame 4: a three-way spread, 36 degrees apart, to each side.
GAME_METHOD(twl_Object_o_enemy30a_Other_10, move_update) {
    Line(1);
    if (Arg(0) == 4 && Call(twl_Script_in_view)) {
        for (int i = -1; i <= 1; ++i) {
            Line(2); Call(twl_Script_create, me[x] + 16, me[y], o_blt_e01)[init](1, i * 36, 4);
            Line(3); Call(twl_Script_create, me[x] - 16, me[y], o_blt_e01)[init](-1, 180 + i * 36, 4);
        }
    }
    return {};
}
