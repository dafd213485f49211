// o_enemy17, the walker: waits unseen until it comes into play, then walks
// straight on at 1.6, turning at walls and hopping off ledges; killed, it
// slides away from the blow for 20 steps and vanishes. o_enemy17_hat, its
// invisible spawner, makes one every 200 steps while in view.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy17_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 2;
    Line(3); me[walk_spd] = 1.6;
    Line(4); Call(twl_Script_set_mask, 220, 6, 27);
    Line(5); BindMethods();
}

// to_die(dir): faces the attacker and slides away.
GAME_METHOD(twl_Object_o_enemy17_Create_0, to_die) {
    Line(1); me[image_xscale] = -Arg(0);
    Line(2); Call(twl_Script_anim_switch, "die");
    return {};
}

GAME_EVENT(twl_Object_o_enemy17_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy17_Other_10, die_start) {
    Line(1); Call(twl_Script_play_sound, 64, 2);
    Line(2); me[miss] = 1;
    Line(3); me[xspd] = -me[image_xscale] * me[walk_spd];
    return {};
}

GAME_METHOD(twl_Object_o_enemy17_Other_10, die_update) {
    Line(1); instance_destroy();
    return {};
}

GAME_STATES(twl_Object_o_enemy17_Other_11, "wait") {
    // state event frames     ends         start      update
    {"wait", 2,    {0}},
    {"walk", 2,    {0, 1, 2}, {5, 10, 15}},
    {"jump", 3,    {1}},
    {"die",  3,    {3},       {20},        die_start, die_update},
};

GAME_EVENT(twl_Object_o_enemy17_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            me[miss] = 0;
            Line(3); Call(twl_Script_view_dir);
            Line(4); Call(twl_Script_anim_switch, Call(twl_Script_on_land) ? "walk" : "jump");
        }
        return;
    }
    Line(5);
    if (!Call(twl_Script_pos_land, me[image_xscale])) {
        // Off the ledge with a hop, walking on.
        Line(6); me[yspd] = -4;
        Line(7); Call(twl_Script_anim_switch, "jump");
    } else {
        Line(8); me[xspd] = me[image_xscale] * me[walk_spd];
        Line(9); if (Call(twl_Script_move_x)) me[image_xscale] = -me[image_xscale];
    }
}

GAME_EVENT(twl_Object_o_enemy17_Other_13) {
    Line(1);
    if (me[anim] == "die") {
        // The slide passes through walls.
        Line(2); me[x] += me[xspd];
        return;
    }
    // In the air walls stop it but do not turn it.
    Line(3); me[xspd] = me[image_xscale] * me[walk_spd];
    Line(4); Call(twl_Script_move_x);
    Line(5); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(6);
    if (Call(twl_Script_move_y)) {
        Call(twl_Script_anim_switch, "walk");
    } else if (me[bbox_bottom] > me[room_height]) {
        // Fallen out of the room: gone without a sound.
        Line(7); instance_destroy();
    }
}

GAME_EVENT(twl_Object_o_enemy17_hat_Create_0) {
    Line(1); me[visible] = false;
    Line(2); me[alarm][0] = 200;
}

// Spawned walkers give no skill points.
GAME_EVENT(twl_Object_o_enemy17_hat_Alarm_0) {
    Line(1);
    if (Call(twl_Script_in_view)) {
        Line(2); const Value e = Call(twl_Script_create, me[x], me[y], o_enemy17);
        e[sp] = 0;
        Line(3); me[alarm][0] = 200;
    } else {
        Line(4); me[alarm][0] = 30;
    }
}
