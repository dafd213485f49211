// o_enemy50, the flying boss of room 5b's second arena: it patrols between
// its bounds bobbing 40 pixels above and below its height and between patrols
// charges a ring of 16 shots and sends it outward (twice), then drops a shot
// straight down, over and over. Every 230 steps it fires at the nearest
// player, and every 9 steps it leaves a faint afterimage of the pose it had a
// step before. Weakened below 24 hit points it patrols faster and every
// phase is shorter. The director calls init() with the bounds and work() to
// start the fight, and hears of its death twice through its user event 0.
#include "bosses_first/BossDeath.h"
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy50_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 52 + 16 * global[two];
    Line(3); me[mask_index] = 47;
    Line(4); me[lowhp] = 24;
    Line(5); me[boss] = 1;
    Line(6); me[spd] = 1.4;
    Line(7); me[swing_time] = 0;
    Line(8); me[visible] = true;
    Line(9); me[shadow_time] = 0;
    Line(10); me[sidx] = 8;
    Line(11); me[shot_time] = 230;
    // The pose history the afterimages are made from, oldest first.
    Line(12); me[xs] = ds_list_create();
    me[ys] = ds_list_create();
    me[ixs] = ds_list_create();
    me[ims] = ds_list_create();
    Line(13); BindMethods();
}

// init(a, b): the patrol's bounds.
GAME_METHOD(twl_Object_o_enemy50_Create_0, init) {
    Line(1); me[min_x] = Arg(0);
    Line(2); me[max_x] = Arg(1);
    return {};
}

// Dying, it is drawn 8 pixels further back.
GAME_METHOD(twl_Object_o_enemy50_Create_0, draw_me) {
    Line(1); const Value off = me[image_index] > 14 ? -8 : 0;
    Line(2); Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x] + me[image_xscale] * off, me[y], me[image_xscale], 1);
    return {};
}

// The first hit that leaves it below lowhp speeds up its patrol, once.
GAME_METHOD(twl_Object_o_enemy50_Create_0, to_hurt) {
    Line(1); if (me[hp] < me[lowhp] && me[spd] < 1.6) me[spd] = 1.8;
    return {};
}

GAME_METHOD(twl_Object_o_enemy50_Create_0, work) {
    Line(1); me[miss] = 0;
    Line(2); Call(twl_Script_anim_switch, "fly");
    return {};
}

GAME_METHOD(twl_Object_o_enemy50_Create_0, to_die) {
    Line(1); Call(twl_Script_anim_switch, "die");
    return {};
}

GAME_EVENT(twl_Object_o_enemy50_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy50_Other_10, fly_start) {
    Line(1); me[act_time] = me[hp] < me[lowhp] ? 180 : 210;
    return {};
}

// The ring's charge.
GAME_METHOD(twl_Object_o_enemy50_Other_10, shot_start) {
    Line(1); Call(twl_Script_play_sound, 48, 1);
    Line(2); me[act_time] = me[hp] < me[lowhp] ? 15 : 20;
    return {};
}

// Sixteen shots on a circle of 30 pixels around a point 14 above the origin,
// each pointing away from it, waiting in place.
GAME_METHOD(twl_Object_o_enemy50_Other_10, shot2_start) {
    Line(1); me[act_time] = me[hp] < me[lowhp] ? 50 : 60;
    Line(2);
    for (Value i = 0; i < 16; i += 1) {
        const Value d = 22.5 * i;
        Line(3); const Value b = Call(twl_Script_create, me[x] + lengthdir_x(30, d), me[y] - 14 + lengthdir_y(30, d), o_blt_e34);
        Line(4); b[init](i % 3, d);
    }
    return {};
}

// The ring goes: every waiting shot in the room flies outward.
GAME_METHOD(twl_Object_o_enemy50_Other_10, shot3_start) {
    Line(1); me[act_time] = me[hp] < me[lowhp] ? 15 : 20;
    Line(2); audio_stop_sound(48);
    Line(3); Call(twl_Script_play_sound, 11, 2);
    Line(4); TWL_WITH(o_blt_e34) { me[fire](); }
    return {};
}

GAME_METHOD(twl_Object_o_enemy50_Other_10, shot4_start) {
    Line(1); me[act_time] = me[hp] < me[lowhp] ? 25 : 30;
    Line(2); me[n] = 0;
    return {};
}

// The drop, just ahead of and above the origin.
GAME_METHOD(twl_Object_o_enemy50_Other_10, shot5_start) {
    Line(1); me[act_time] = me[hp] < me[lowhp] ? 15 : 20;
    Line(2); Call(twl_Script_create, me[x] + 17 * me[image_xscale], me[y] - 25, o_blt_e35);
    return {};
}

GAME_METHOD(twl_Object_o_enemy50_Other_10, die_start) {
    Line(1); instance_destroy(o_blt_e34);
    Line(2); me[miss] = 1;
    Line(3); me[n] = 0;
    Line(4); me[alarm][0] = 1;
    Line(5); TWL_WITH(o_stage) { event_user(0); }
    return {};
}

GAME_STATES(twl_Object_o_enemy50_Other_11, "wait") {
    // state  event frames                     ends                         start
    {"wait",  3,    {6}},
    {"fly",   3,    {6, 7, 6, 8, 7, 8},        {5, 10, 15, 20, 25, 30},     fly_start},
    {"shot",  3,    {3, 4, 3, 5, 4, 5},        {5, 10, 15, 20, 25, 30},     shot_start},
    {"shot2", 3,    {0, 1, 0, 2, 1, 2},        {5, 10, 15, 20, 25, 30},     shot2_start},
    {"shot3", 3,    {3, 4, 3, 5, 4, 5},        {5, 10, 15, 20, 25, 30},     shot3_start},
    {"shot4", 3,    {9, 10, 9, 11, 10, 11},    {5, 10, 15, 20, 25, 30},     shot4_start},
    {"shot5", 3,    {12, 13, 12, 14, 13, 14},  {5, 10, 15, 20, 25, 30},     shot5_start},
    {"die",   3,    {15, 16, 15, 17, 16, 17},  {5, 10, 15, 20, 25, 30},     die_start},
};

namespace game {
namespace {

// A phase counted down; at its end the next one, on the same frame position.
void e50_phase(const char* next) {
    Line(100); me[act_time] -= 1;
    Line(101); if (me[act_time] <= 0) Call(twl_Script_anim_switch_keep, next);
}

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_enemy50_Other_13) {
    Line(1); if (me[anim] == "wait") return;
    Line(2);
    constexpr Names states{"fly", "shot", "shot2", "shot3", "shot4", "shot5"};
    switch (states(me[anim])) {
    case states["fly"]:
        Line(3); me[act_time] -= 1;
        Line(4);
        if (me[act_time] > 0) {
            Line(5); me[x] += me[spd] * me[image_xscale];
            Line(6); if (me[x] <= me[min_x] || me[x] >= me[max_x]) me[image_xscale] = -me[image_xscale];
            Line(7); me[swing_time] += 1;
            Line(8); me[y] = Call(twl_Script_swing, me[ystart] - 40, me[ystart] + 40, 180, 0.4);
        } else {
            Line(9); me[n] += 1;
            Line(10); Call(twl_Script_anim_switch_keep, me[n] < 3 ? "shot" : "shot4");
        }
        break;
    case states["shot"]: e50_phase("shot2"); break;
    case states["shot2"]: e50_phase("shot3"); break;
    case states["shot3"]: e50_phase("fly"); break;
    case states["shot4"]: e50_phase("shot5"); break;
    case states["shot5"]: e50_phase("fly"); break;
    default: break;
    }
    Line(11);
    if (me[hp] > 0) {
        // The aimed shot, at a point 14 pixels above the nearest living player.
        Line(12); me[shot_time] -= 1;
        Line(13);
        if (me[shot_time] <= 0) {
            me[shot_time] = 230;
            Line(14); me[tag] = Call(twl_Script_nearest_player);
            Line(15);
            if (me[tag] != noone) {
                const Value t = me[tag];
                Line(16); const Value b = Call(twl_Script_create, me[x], me[y], o_blt_e38);
                Line(17); b[init](point_direction(me[x], me[y], t[x], t[y] - 14));
            }
        }
        // This step's pose; every ninth step an afterimage of the last one.
        Line(18); ds_list_add(me[xs], me[x]);
        ds_list_add(me[ys], me[y]);
        ds_list_add(me[ixs], me[image_xscale]);
        ds_list_add(me[ims], me[image_index]);
        Line(19); me[shadow_time] += 1;
        Line(20);
        if (me[shadow_time] > me[sidx]) {
            const Value k = me[sidx] - 1;
            Line(21);
            const Value e = Call(twl_Script_create, ds_list_find_value(me[xs], k), ds_list_find_value(me[ys], k), o_eft18);
            Line(22); e[init](me[id], ds_list_find_value(me[ixs], k), ds_list_find_value(me[ims], k));
            Line(23); me[shadow_time] = 0;
        }
        Line(24);
        if (ds_list_size(me[xs]) > me[sidx]) {
            ds_list_delete(me[xs], 0);
            ds_list_delete(me[ys], 0);
            ds_list_delete(me[ixs], 0);
            ds_list_delete(me[ims], 0);
        }
    }
}

// The death chain, a tick every 8 steps up to the 20th.
GAME_EVENT(twl_Object_o_enemy50_Alarm_0) { boss_death_tick(20); }

GAME_EVENT(twl_Object_o_enemy50_CleanUp_0) {
    Line(1); event_inherited();
    Line(2); ds_list_destroy(me[xs]);
    ds_list_destroy(me[ys]);
    ds_list_destroy(me[ixs]);
    ds_list_destroy(me[ims]);
}
