// o_enemy43, the fan-firing turret: stands on the ground or hangs from a
// ceiling (image_yscale -1); hidden until it comes into play, then a
// 105-step cycle: rest, blink 20 steps, and fire a fan of o_blt_e23 away
// from its base, four shots (0-180 by 60) and three (30-150 by 60) in turn,
// mirrored downwards when hanging. Out of view nothing is fired, but the
// four/three alternation runs on.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy43_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 2;
    // A hanging turret keeps its placed y (the parent lifts every enemy by 1).
    Line(3); if (me[image_yscale] < 0) me[y] += 1;
    Line(4); BindMethods();
}

// Drawn on every other step during the warning frame.
GAME_METHOD(twl_Object_o_enemy43_Create_0, draw_me) {
    Line(1);
    if (me[anim_index] != 1 || !Call(twl_Script_less_time, 2, 1)) draw_self();
    return {};
}

GAME_EVENT(twl_Object_o_enemy43_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy43_Other_10, idle_update) {
    Line(1); if (Arg(0) != 2) return {};
    Line(2);
    if (Call(twl_Script_in_view)) {
        Line(3); Call(twl_Script_play_sound, 2, 2);
        if (me[n] != 0) {
            for (Value i = 0; i < 3; i += 1) {
                Line(4); Value s = Call(twl_Script_create, me[x], me[y] - 8 * me[image_yscale], o_blt_e23);
                s[init](me[image_yscale] * (30 + 60 * i));
            }
        } else {
            for (Value i = 0; i < 4; i += 1) {
                Line(5); Value s = Call(twl_Script_create, me[x], me[y] - 8 * me[image_yscale], o_blt_e23);
                s[init](me[image_yscale] * 60 * i);
            }
        }
    }
    Line(6); me[n] = 1 - me[n];
    return {};
}

GAME_STATES(twl_Object_o_enemy43_Other_11, "wait") {
    // state event frames     ends            start update
    {"wait", 2,    {0}},
    {"idle", 2,    {0, 0, 1}, {80, 100, 105}, {},   idle_update},
};

GAME_EVENT(twl_Object_o_enemy43_Other_12) {
    Line(1);
    if (me[anim] == "wait" && Call(twl_Script_is_come)) {
        Line(2); me[visible] = true;
        me[miss] = 0;
        me[met] = 1;
        Line(3); Call(twl_Script_anim_switch, "idle");
    }
}
