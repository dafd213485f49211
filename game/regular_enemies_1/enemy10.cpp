// o_enemy10, the extending-chain shooter of room 9's set piece: shown and
// hittable from creation. It aims at its target for 60 steps, shoots its
// head out 200 px along that line in 20 steps with its ten o_enemy11 links
// spread behind, fires two three-way spreads of o_blt_e01, pulls the head back
// and moves its base to its other home (tx and xstart in turn). Its death
// takes every link with it and reports to the stage directors.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy10_Create_0) {
    Line(1); event_inherited();
    Line(2); me[visible] = true;
    Line(3); me[miss] = 0;
    Line(4); me[hp] = 12;
    Line(5); me[ap] = 2;
    // The parent lifts every enemy by 1: this one stays where it was placed.
    Line(6); me[y] += 1;
    Line(7); me[ox] = me[x];
    me[oy] = me[y];
    Line(8); me[bnum] = 10;
    Line(9); me[spd] = 10;
    Line(10); me[len] = 20;
    Line(11);
    for (int i = 0; i < me[bnum]; ++i) {
        const Value link = Call(twl_Script_create, me[x], me[y], o_enemy11);
        me[sub][i] = link;
        link[n] = i;
    }
    Line(12); BindMethods();
}

// init(tx): the base's second home x.
GAME_METHOD(twl_Object_o_enemy10_Create_0, init) {
    Line(1); me[tx] = Arg(0);
    return {};
}

// The death effect at its origin, every link killed, then the directors told.
GAME_METHOD(twl_Object_o_enemy10_Create_0, to_die) {
    Line(1); const Value e = Call(twl_Script_create, me[x], me[y], o_eft02);
    e[speed] = 2;
    e[direction] = 90 - Arg(0) * 90;
    Line(2); instance_destroy();
    Line(3);
    for (int i = 0; i < me[bnum]; ++i) {
        const Value link = me[sub][i];
        link[to_die](Arg(0));
    }
    Line(4); Call(twl_Script_play_sound, 64, 2);
    Line(5); TWL_WITH(o_stage) { event_user(0); }
    return {};
}

GAME_EVENT(twl_Object_o_enemy10_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy10_Other_10, wait_start) {
    Line(1); me[tag] = Call(twl_Script_nearest_player);
    return {};
}

GAME_METHOD(twl_Object_o_enemy10_Other_10, wait_update) {
    Line(1); Call(twl_Script_anim_switch, "appear");
    return {};
}

// Steps 40 and 100: a three-way spread 40 degrees apart at 16 above the
// target; step 140: back.
GAME_METHOD(twl_Object_o_enemy10_Other_10, move_update) {
    Line(1);
    if (Arg(0) == 1 || Arg(0) == 2) {
        if (!Call(twl_Script_check_tag)) return {};
        Line(2); Value facing = 1;
        if (me[image_angle] > 90 && me[image_angle] <= 270) facing = -1;
        Line(3);
        for (int k = -1; k <= 1; ++k) {
            const Value s = Call(twl_Script_create, me[x], me[y], o_blt_e01);
            const Value t = me[tag];
            const Value aim = point_direction(me[x], me[y], t[x], t[y] - 16);
            s[init](facing, aim + k * 40, 3.5);
        }
    } else if (Arg(0) == 0) {
        Line(4); Call(twl_Script_anim_switch, "go");
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy10_Other_11, "wait") {
    // state    event frames     ends            start       update
    {"wait",   3,    {0},       {60},           wait_start, wait_update},
    {"appear", 3,    {0}},
    {"move",   3,    {0, 0, 0}, {40, 100, 140}, {},         move_update},
    {"go",     3,    {0}},
};

GAME_EVENT(twl_Object_o_enemy10_Other_13) {
    Line(1);
    constexpr Names states{"wait", "appear", "go"};
    switch (states(me[anim])) {
    case states["wait"]:
        // Aims itself and its links at 16 above the target.
        Line(2);
        if (Call(twl_Script_check_tag)) {
            const Value t = me[tag];
            me[image_angle] = point_direction(me[x], me[y], t[x], t[y] - 16);
            for (int i = 0; i < me[bnum]; ++i) {
                const Value link = me[sub][i];
                link[image_angle] = me[image_angle];
            }
        }
        break;
    case states["appear"]:
        // Out along the aim; link i at i / bnum of the head's speed.
        Line(3); me[x] += lengthdir_x(me[spd], me[image_angle]);
        me[y] += lengthdir_y(me[spd], me[image_angle]);
        Line(4);
        for (int i = 1; i < me[bnum]; ++i) {
            const Value link = me[sub][i];
            link[x] += lengthdir_x(me[spd] / me[bnum] * i, me[image_angle]);
            link[y] += lengthdir_y(me[spd] / me[bnum] * i, me[image_angle]);
        }
        Line(5);
        if (point_distance(me[x], me[y], me[ox], me[oy]) >= me[bnum] * me[len]) Call(twl_Script_anim_switch, "move");
        break;
    case states["go"]:
        // Back the same way; home, the base moves to its other x.
        Line(6); me[x] -= lengthdir_x(me[spd], me[image_angle]);
        me[y] -= lengthdir_y(me[spd], me[image_angle]);
        Line(7);
        for (int i = 1; i < me[bnum]; ++i) {
            const Value link = me[sub][i];
            link[x] -= lengthdir_x(me[spd] / me[bnum] * i, me[image_angle]);
            link[y] -= lengthdir_y(me[spd] / me[bnum] * i, me[image_angle]);
        }
        Line(8);
        if (point_distance(me[x], me[y], me[ox], me[oy]) < 8) {
            Line(9);
            if (me[ox] != me[xstart]) me[x] = me[xstart];
            else me[x] = me[tx];
            Line(10); me[ox] = me[x];
            Line(11);
            for (int i = 0; i < me[bnum]; ++i) {
                const Value link = me[sub][i];
                link[x] = me[x];
            }
            Line(12); Call(twl_Script_anim_switch, "wait");
        }
        break;
    default:
        break;
    }
}
