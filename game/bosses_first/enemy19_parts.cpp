// The fortress's own enemies. o_enemy20, the gunner: invincible, it waits
// inside the hull until the boss calls attack(), slides 18 pixels out, fires
// a fan of nine shots from straight up to straight left, holds 60 steps,
// slides back and hands control back to the boss. o_enemy21, the turret low
// on the hull: 12 hit points, a shot to the left at the end of every
// 210-step cycle.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy20_Create_0) {
    Line(1); event_inherited();
    Line(2); me[depth] = 10;
    Line(3); me[ap] = 2;
    Line(4); me[wudi] = 1;
    Line(5); me[visible] = true;
    Line(6); me[ex] = 0;
    Line(7); BindMethods();
}

GAME_METHOD(twl_Object_o_enemy20_Create_0, attack) {
    Line(1); me[miss] = 0;
    Line(2); Call(twl_Script_anim_switch, "appear");
    return {};
}

GAME_EVENT(twl_Object_o_enemy20_Other_10) { Line(1); BindMethods(); }

// The fan: 90 to 180 degrees in steps of 11.25.
GAME_METHOD(twl_Object_o_enemy20_Other_10, shot_start) {
    Line(1);
    for (Value i = 0; i < 9; i += 1) {
        Line(2); const Value s = Call(twl_Script_create, me[x], me[y], o_blt_e01);
        Line(3); s[init](-1, 90 + i * 11.25, 5);
        Line(4); s[ap] = 2;
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy20_Other_10, shot_update) {
    Line(1); Call(twl_Script_anim_switch, "back");
    return {};
}

GAME_STATES(twl_Object_o_enemy20_Other_11, "wait") {
    // state   event frames ends  start       update
    {"wait",   2,    {0}},
    {"appear", 2,    {0}},
    {"shot",   2,    {0},   {60}, shot_start, shot_update},
    {"back",   2,    {0}},
};

// The slide out and back; at home again the boss resumes.
GAME_EVENT(twl_Object_o_enemy20_Other_12) {
    Line(1);
    if (me[anim] == "appear") {
        Line(2); me[ex] -= 1;
        Line(3); if (me[ex] <= -18) Call(twl_Script_anim_switch, "shot");
    } else if (me[anim] == "back") {
        Line(4); me[ex] += 1;
        Line(5);
        if (me[ex] >= 0) {
            Line(6); me[miss] = 1;
            Line(7); Call(twl_Script_anim_switch, "wait");
            Line(8);
            TWL_WITH(o_enemy19) {
                me[miss] = 0;
                me[state] = 4;
            }
        }
    }
}

GAME_EVENT(twl_Object_o_enemy21_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[depth] = 8;
    Line(4); me[hp] = 12;
    Line(5); me[miss] = 0;
    Line(6); me[visible] = true;
}

GAME_EVENT(twl_Object_o_enemy21_Other_10) { Line(1); BindMethods(); }

// At the wrap of the cycle: one shot to the left from the turret itself.
GAME_METHOD(twl_Object_o_enemy21_Other_10, shot_update) {
    Line(1);
    if (Arg(0) == 0) {
        Line(2); Call(twl_Script_play_sound, 60, 2);
        Line(3); Call(twl_Script_create, me[x], me[y], o_blt_e08);
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy21_Other_11, "shot") {
    // state event frames        ends                  start update
    {"shot", 2,    {0, 1, 2, 1}, {180, 190, 200, 210}, {},   shot_update},
};
