// o_enemy52, the first form of room 20's boss: it drops in from the top of
// the room, then loops: it stands turned to the nearest player, fires a shot
// forward and hops (backward, forward, then a high jump to a random side).
// The high jump that carries it against a wall makes it cling there, turned
// to the middle of the view, fire a fan of three shots and push off. From
// its sixth damaging hit on, any damaging hit that finds it on the ground
// starts an immune dash strike. Killed, it is knocked back, tells the
// director, drops a potion, lies 30 steps and gives way to its second form
// o_enemy53 facing the same way.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy52_Create_0) {
    Line(1); event_inherited();
    Line(2); me[visible] = true;
    Line(3); me[miss] = 0;
    Line(4); me[hp] = 48 + 16 * global[two];
    Line(5); me[ap] = 2;
    Line(6); me[boss] = 1;
    Line(7); Call(twl_Script_set_mask, 216, 8, 35);
    Line(8); me[hit] = 0;
    Line(9); BindMethods();
}

// Frame 2 (in the air) is drawn 2 pixels higher, frame 7 (the strike's
// wind-up) 8 pixels backward.
GAME_METHOD(twl_Object_o_enemy52_Create_0, draw_me) {
    Line(1); const Value dx = me[image_index] == 7 ? -8 : 0;
    Line(2); const Value dy = me[image_index] == 2 ? -2 : 0;
    Line(3);
    Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x] + me[image_xscale] * dx, me[y] + dy,
         me[image_xscale], 1);
    return {};
}

// A damaging hit it survives: from the sixth one on (counted since the last
// strike began), one on the ground starts the dash strike.
GAME_METHOD(twl_Object_o_enemy52_Create_0, to_hurt) {
    Line(1); me[hit] += 1;
    Line(2); if (me[hit] >= 6 && me[anim_event] == 2) Call(twl_Script_anim_switch, "attack");
    return {};
}

// to_die(d): d is the way the blow pushes; the boss turns to face the blow.
GAME_METHOD(twl_Object_o_enemy52_Create_0, to_die) {
    Line(1); me[image_xscale] = -Arg(0);
    Line(2); Call(twl_Script_anim_switch, "die");
    return {};
}

GAME_EVENT(twl_Object_o_enemy52_Other_10) { Line(1); BindMethods(); }

// Dropping in from the top of the room, drifting left.
GAME_METHOD(twl_Object_o_enemy52_Other_10, appear_start) {
    Line(1); me[yspd] = 4;
    Line(2); me[xspd] = -1.6;
    return {};
}

GAME_METHOD(twl_Object_o_enemy52_Other_10, land_start) {
    Line(1); me[xspd] = 0;
    Line(2); Call(twl_Script_play_sound, 58, 1);
    Line(3); me[mask_index] = 233;
    return {};
}

GAME_METHOD(twl_Object_o_enemy52_Other_10, land_update) {
    Line(1); Call(twl_Script_anim_switch, "stand");
    return {};
}

// Also the start of "jump".
GAME_METHOD(twl_Object_o_enemy52_Other_10, stand_start) {
    Line(1); me[mask_index] = 216;
    Line(2); me[tag] = Call(twl_Script_nearest_player);
    return {};
}

GAME_METHOD(twl_Object_o_enemy52_Other_10, stand_update) {
    Line(1); Call(twl_Script_anim_switch, "shot");
    return {};
}

// The shot forward with its muzzle flash on frame 3; the hop chosen by n at
// the end: backward, forward, then a high jump to a random side. Any later n
// keeps the speeds as they are.
GAME_METHOD(twl_Object_o_enemy52_Other_10, shot_update) {
    Line(1); const Value xs = me[image_xscale];
    Line(2);
    if (Arg(0) == 3) {
        Line(3); const Value f = Call(twl_Script_create, me[x] + 14 * xs, me[y] - 47, o_eft19);
        Line(4); f[init](xs);
        Line(5); const Value s = Call(twl_Script_create, me[x] + 14 * xs, me[y] - 47, o_blt_e41);
        Line(6); s[init](xs);
        Line(7); Call(twl_Script_play_sound, 52, 2);
    } else if (Arg(0) == 5) {
        Line(8); me[mask_index] = 233;
    } else if (Arg(0) == 0) {
        Line(9);
        switch (Switch(me[n], {0, 1, 2})) {
        case 0:
            Line(10); me[xspd] = -xs * random_range(1.5, 2);
            me[yspd] = -3;
            break;
        case 1:
            Line(11); me[xspd] = xs * random_range(2, 3);
            me[yspd] = -4;
            break;
        case 2:
            Line(12); me[xspd] = choose(-6, 6);
            me[yspd] = -7;
            break;
        default:
            break;
        }
        Line(13); me[n] += 1;
        Line(14); Call(twl_Script_anim_switch, "jump");
    }
    return {};
}

// Clinging to a wall: turned to the middle of the view.
GAME_METHOD(twl_Object_o_enemy52_Other_10, climb_start) {
    Line(1); me[n] = 0;
    Line(2); Call(twl_Script_play_sound, 30, 1);
    Line(3); me[mask_index] = 233;
    Line(4); Call(twl_Script_view_dir);
    return {};
}

// A fan of three shots sweeping from down-forward to up-forward, then the
// push-off toward the middle of the view.
GAME_METHOD(twl_Object_o_enemy52_Other_10, climb_update) {
    Line(1); const Value i = Arg(0);
    Line(2);
    if (i == 1 || i == 2 || i == 3) {
        Line(3); const Value s = Call(twl_Script_create, me[x], me[y] - 15, o_blt_e43);
        Line(4); s[init](270 + me[image_xscale] * 40 * i + random_range(-5, 5));
    } else if (i == 0) {
        Line(5); me[xspd] = me[image_xscale] * 1.6;
        Line(6); me[yspd] = -1;
        Line(7); Call(twl_Script_anim_switch, "jump");
    }
    return {};
}

// The dash strike: immune from its wind-up on; the hit count starts over.
GAME_METHOD(twl_Object_o_enemy52_Other_10, attack_start) {
    Line(1); me[wudi] = 1;
    Line(2); me[xspd] = 0;
    Line(3); me[hit] = 0;
    Line(4); me[tag] = Call(twl_Script_nearest_player);
    Line(5); Call(twl_Script_face_tag);
    return {};
}

// The dash with its hitbox at the 30th step, then a hop backward at the end.
GAME_METHOD(twl_Object_o_enemy52_Other_10, attack_update) {
    Line(1);
    if (Arg(0) == 2) {
        Line(2); me[xspd] = 6 * me[image_xscale];
        Line(3); Call(twl_Script_act_hitbox, 23, -26, 131, 2, 0);
    } else if (Arg(0) == 0) {
        Line(4); me[wudi] = 0;
        Line(5); Call(twl_Script_deact_hitbox);
        Line(6); me[xspd] = -3 * me[image_xscale];
        Line(7); me[yspd] = -2;
        Line(8); Call(twl_Script_anim_switch, "jump");
    }
    return {};
}

// Knocked back away from the blow; the potion, and the director's report.
GAME_METHOD(twl_Object_o_enemy52_Other_10, die_start) {
    Line(1); me[miss] = 1;
    Line(2); Call(twl_Script_deact_hitbox);
    Line(3); Call(twl_Script_play_sound, 64, 2);
    Line(4); Call(twl_Script_create, me[x], me[y] - 16, o_item_potion);
    Line(5); me[yspd] = -3;
    Line(6); me[xspd] = -2 * me[image_xscale];
    Line(7); TWL_WITH(o_stage) { event_user(0); }
    return {};
}

// The second form takes its place, facing the same way.
GAME_METHOD(twl_Object_o_enemy52_Other_10, die2_update) {
    Line(1); const Value e = Call(twl_Script_create, me[x], me[y], o_enemy53);
    Line(2); e[image_xscale] = me[image_xscale];
    Line(3); instance_destroy();
    return {};
}

// "climb" runs user event 4, which this object does not have: clinging, the
// boss neither moves nor falls.
GAME_STATES(twl_Object_o_enemy52_Other_11, "appear") {
    // state   event frames                ends                      start          update
    {"appear", 3,    {2},                  {},                       appear_start},
    {"land",   2,    {1},                  {5},                      land_start,    land_update},
    {"stand",  2,    {0},                  {20},                     stand_start,   stand_update},
    {"shot",   2,    {3, 4, 3, 5, 3, 1},   {6, 12, 18, 30, 36, 42},  {},            shot_update},
    {"jump",   3,    {2},                  {},                       stand_start},
    {"climb",  4,    {9, 10, 10, 10, 9},   {30, 50, 70, 90, 120},    climb_start,   climb_update},
    {"attack", 2,    {6, 7, 8},            {20, 30, 60},             attack_start,  attack_update},
    {"die",    3,    {11},                 {},                       die_start},
    {"die2",   2,    {11},                 {30},                     {},            die2_update},
};

// On the ground: turned to the target while standing; the strike's dash
// slows by 0.2 a step from the 30th step.
GAME_EVENT(twl_Object_o_enemy52_Other_12) {
    Line(1);
    if (me[anim] == "stand") {
        Line(2); if (Call(twl_Script_check_tag)) Call(twl_Script_face_tag);
    } else if (me[anim] == "attack") {
        Line(3); if (me[anim_index] == 2) me[xspd] -= 0.2 * me[image_xscale];
        Line(4); Call(twl_Script_move_x);
    }
}

// In the air: only the high jump (n 3), at its top or falling, clings to the
// wall it meets; a landing ends the hop, or the knock-back of death.
GAME_EVENT(twl_Object_o_enemy52_Other_13) {
    Line(1);
    if (Call(twl_Script_move_x) && me[anim] == "jump" && me[n] == 3 && me[yspd] >= 0) {
        Line(2); Call(twl_Script_anim_switch, "climb");
        return;
    }
    Line(3); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(4);
    if (Call(twl_Script_move_y)) {
        Line(5); Call(twl_Script_anim_switch, me[anim] == "die" ? "die2" : "land");
    }
}
