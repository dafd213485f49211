// o_enemy34, the guarding fountain-shooter jumper: waits unseen until it
// comes into view, then guards, taking no damage, until a living player
// comes within 64 pixels in x; it then fires a fountain of six o_blt_e01b
// and alternates 60 steps of standing with a jump at the nearest living
// player, firing again after a landing close to one. Fallen 32 pixels below
// the room it is gone without an explosion.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy34_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 8;
    me[ap] = 2;
    me[wudi] = 1;
    me[grav] = 0.3;
    Line(3); Call(twl_Script_set_mask, 106, 8, 23);
}

GAME_EVENT(twl_Object_o_enemy34_Other_10) { Line(1); BindMethods(); }

// Every second step of the guard: a living player within 64 in x, at any
// height, ends it for good.
GAME_METHOD(twl_Object_o_enemy34_Other_10, guard_update) {
    Line(1); me[tag] = Call(twl_Script_nearest_player);
    Line(2);
    if (me[tag] != noone && abs(obj(me[tag])[x] - me[x]) <= 64) {
        Line(3); me[wudi] = 0;
        Line(4); Call(twl_Script_anim_switch, "shot");
    }
    return {};
}

// Step 15: the fountain, in view only (the last pair is 33 and 137 degrees);
// the wrap goes back to standing.
GAME_METHOD(twl_Object_o_enemy34_Other_10, shot_update) {
    Line(1);
    if (Arg(0) == 0) {
        Call(twl_Script_anim_switch, "stand");
        return {};
    }
    Line(2); if (!Call(twl_Script_in_view)) return {};
    static const double kFountain[6][5] = {
        // dx   dy   xd  dir  spd
        {6, -27, 1, 86, 5.5},  {-6, -27, -1, 94, 5.5}, {13, -23, 1, 70, 4},
        {-13, -23, -1, 110, 4}, {16, -16, 1, 33, 4},    {-16, -16, -1, 137, 4},
    };
    for (const auto& f : kFountain) {
        Line(3); const Value s = Call(twl_Script_create, me[x] + f[0], me[y] + f[1], o_blt_e01b);
        Line(4); s[init](f[2], f[3], f[4]);
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy34_Other_10, stand_start) {
    Line(1); me[act_time] = 60;
    return {};
}

// A jump at the nearest living player (straight up with none); the jumping
// mask stays from now on.
GAME_METHOD(twl_Object_o_enemy34_Other_10, jump_start) {
    Line(1); me[yspd] = -7;
    Line(2); me[mask_index] = 13;
    Line(3); me[tag] = Call(twl_Script_nearest_player);
    Line(4);
    if (me[tag] != noone) {
        me[xspd] = obj(me[tag])[x] > me[x] ? 2 : -2;
    } else {
        Line(5); me[xspd] = 0;
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy34_Other_11, "wait") {
    // state   event frames  ends      start       update
    {"wait",   2,    {0}},
    {"guard",  2,    {0},    {2},      {},         guard_update},
    {"stand",  2,    {1, 2}, {6, 12},  stand_start},
    {"shot",   2,    {4, 4}, {15, 25}, {},         shot_update},
    {"jump",   3,    {3},    {},       jump_start},
};

GAME_EVENT(twl_Object_o_enemy34_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            me[miss] = 0;
            Line(3); me[tag] = Call(twl_Script_nearest_player);
            Line(4); Call(twl_Script_anim_switch, "guard");
        }
    } else if (me[anim] == "stand") {
        Line(5); me[act_time] -= 1;
        Line(6); if (me[act_time] <= 0) Call(twl_Script_anim_switch, "jump");
    }
}

// The jump: walls turn it back; a landing close to the nearest living player
// (64 in x, 56 in y) fires the fountain, any other stands.
GAME_EVENT(twl_Object_o_enemy34_Other_13) {
    Line(1); if (Call(twl_Script_move_x)) me[xspd] = -me[xspd];
    Line(2); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(3);
    if (Call(twl_Script_move_y)) {
        Line(4); me[tag] = Call(twl_Script_nearest_player);
        Line(5);
        const Value t = me[tag];
        if (t != noone && abs(t[x] - me[x]) <= 64 && abs(t[y] - me[y]) <= 56) {
            Call(twl_Script_anim_switch, "shot");
        } else {
            Line(6); Call(twl_Script_anim_switch, "stand");
        }
    }
    Line(7); if (me[y] > me[room_height] + 32) instance_destroy();
}
