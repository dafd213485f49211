// o_enemy41, the leaping sword boss of stage 4's second room: an entrance on
// the spot and a hop, then a fixed cycle chosen by a counter: a slash (after
// a run when the target is more than 40 pixels away), then two leaps, each
// with a fan of fire shots aimed at the floor under the target and, after
// landing, a fan of straight shots across the view. Whenever the damage since
// its last dash reaches 28 it stops, immune, for 50 steps and then dashes
// between the view's margins for 180 steps. Below 20 hit points it waits
// less, fires fans of five and is drawn tinted. Its death is a 30-tick chain
// of explosions ending in a ring of sparks.
#include "bosses_first/BossDeath.h"
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy41_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_set_mask, 216, 7, 23);
    Line(3); me[hp] = 96 + 24 * global[two];
    Line(4); me[ap] = 2;
    Line(5); me[boss] = 1;
    Line(6); me[visible] = true;
    Line(7); me[jump_spd] = -7.4;
    Line(8); me[n] = 0;
    Line(9); me[ohp] = me[hp];
    Line(10); me[sp] = 0;
    Line(11); me[lowhp] = 20;
    Line(12); BindMethods();
}

namespace game {
namespace {

bool e41_low() { return me[hp] < me[lowhp]; }

// A step along the ground at speed s in the facing direction: up 16 where
// the ground ahead rises into the feet, down 16 where none lies ahead; walls
// are not tested. Returns x_in_cam(10): 1 or -1 on a margin of the view.
Value e41_ground_move(double s) {
    Line(100); const Value v = me[image_xscale] * s;
    me[xspd] = v;
    Line(101); const Value left = me[x] - me[hw] + v;
    const Value right = me[x] + me[hw] - 1 + v;
    Line(102);
    if (Call(twl_Script_coll_rect, left, me[y] - 4, right, me[y], o_plat, false) != noone) {
        me[y] -= 16;
    } else if (Call(twl_Script_coll_rect, left, me[y] - 4, right, me[y] + 4, o_plat, false) == noone) {
        Line(103); me[y] += 16;
    }
    Line(104); me[x] += v;
    Line(105); return Call(twl_Script_x_in_cam, 10);
}

// Three shots (five in the low phase) per fan.
int e41_fan_half() { return e41_low() ? 2 : 1; }

// The fire volley: aimed at the floor under the target. Over a pit the
// search for that floor stops at the bottom of the room.
void e41_fire_volley() {
    Line(110); const Value t = me[tag];
    Line(111); Value r = floor(t[y]);
    Line(112); while (r < me[room_height] && !collision_point(t[x], r + 1, o_plat, false, true)) r += 1;
    Line(113); const Value aim = point_direction(me[x], me[y] - 17, t[x], r);
    Line(114);
    const int k = e41_fan_half();
    for (int i = -k; i <= k; ++i) {
        const Value b = Call(twl_Script_create, me[x], me[y] - 17, o_blt_e17);
        b[init](aim + 22 * i);
    }
}

}  // namespace
}  // namespace game

GAME_METHOD(twl_Object_o_enemy41_Create_0, draw_me) {
    Line(1); const Value dx = me[image_index] == 13 ? 12 : 0;
    Line(2); const Value dy = me[image_index] == 7 ? 6 : 0;
    // The low-phase tint, but not over the red hit flash.
    Line(3); const bool tint = e41_low() && me[hp] > 0 && me[red_time] <= global[time];
    Line(4); if (tint) shader_set(0);
    Line(5);
    Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x] + dx * me[image_xscale], me[y] + dy,
         me[image_xscale], 1);
    Line(6); if (tint) shader_reset();
    return {};
}

GAME_METHOD(twl_Object_o_enemy41_Create_0, to_die) {
    Line(1); Call(twl_Script_anim_switch, "die");
    return {};
}

// The damage adds up; 28 or more on the ground starts the dash at once, in
// the air the landing does.
GAME_METHOD(twl_Object_o_enemy41_Create_0, to_hurt) {
    Line(1); me[sp] += me[ohp] - me[hp];
    Line(2); me[ohp] = me[hp];
    Line(3); if (me[sp] >= 28 && me[anim_event] == 2) Call(twl_Script_anim_switch, "rush");
    return {};
}

GAME_EVENT(twl_Object_o_enemy41_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy41_Other_10, born_update) {
    Line(1);
    if (Arg(0) == 0) {
        me[yspd] = me[jump_spd];
        Line(2); Call(twl_Script_anim_switch, "born2");
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy41_Other_10, stand_start) {
    Line(1); me[tag] = Call(twl_Script_nearest_player);
    Line(2); me[act_time] = e41_low() ? 18 : 60;
    return {};
}

GAME_METHOD(twl_Object_o_enemy41_Other_10, sword_update) {
    Line(1);
    switch (Switch(Arg(0), {1, 2, 0})) {
        case 1: Line(2); Call(twl_Script_act_hitbox, 24, -18, 144, 2, 0); break;
        case 2: Line(3); Call(twl_Script_deact_hitbox); break;
        case 0: Line(4); Call(twl_Script_anim_switch, "stand"); break;
        default: break;
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy41_Other_10, jump_start) {
    Line(1); Call(twl_Script_view_dir);
    Line(2); me[xspd] = 5 * me[image_xscale];
    Line(3); me[yspd] = me[jump_spd];
    return {};
}

// The leap's low mask over its middle, and the fire volley at its top.
GAME_METHOD(twl_Object_o_enemy41_Other_10, jump_update) {
    Line(1);
    switch (Switch(Arg(0), {1, 2, 4})) {
        case 1: Line(2); me[mask_index] = 233; break;
        case 2: Line(3); if (Call(twl_Script_check_tag)) e41_fire_volley(); break;
        case 4: Line(4); me[mask_index] = 216; break;
        default: break;
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy41_Other_10, shot_start) {
    Line(1); Call(twl_Script_view_dir);
    Line(2); me[mask_index] = 233;
    return {};
}

// The straight fan across the view, toward where shot_start turned it.
GAME_METHOD(twl_Object_o_enemy41_Other_10, shot_update) {
    Line(1);
    if (Arg(0) == 1) {
        const int k = e41_fan_half();
        Line(2);
        for (int i = -k; i <= k; ++i) {
            const Value b = Call(twl_Script_create, me[x] + 15 * me[image_xscale], me[y] - 17, o_blt_e19);
            b[init](me[image_xscale], 90 - 90 * me[image_xscale] + 17 * i);
        }
    } else if (Arg(0) == 0) {
        Line(3); me[mask_index] = 216;
        Line(4); Call(twl_Script_anim_switch, "stand");
    }
    return {};
}

// The dash's wind-up: 50 steps still, immune and harmless; the sum restarts.
GAME_METHOD(twl_Object_o_enemy41_Other_10, rush_start) {
    Line(1); Call(twl_Script_deact_hitbox);
    Line(2); me[miss] = 1;
    Line(3); me[sp] = 0;
    return {};
}

GAME_METHOD(twl_Object_o_enemy41_Other_10, rush_update) {
    Line(1); Call(twl_Script_anim_switch, "rush2");
    return {};
}

GAME_METHOD(twl_Object_o_enemy41_Other_10, rush2_start) {
    Line(1); me[mask_index] = 216;
    Line(2); me[act_time] = 180;
    Line(3); me[miss] = 0;
    return {};
}

// Death begins: no hitbox, immune and harmless, the chain next step and the
// director's first report.
GAME_METHOD(twl_Object_o_enemy41_Other_10, die_start) {
    Line(1); Call(twl_Script_deact_hitbox);
    Line(2); me[miss] = 1;
    Line(3); me[n] = 0;
    Line(4); me[alarm][0] = 1;
    Line(5); TWL_WITH(o_stage) { event_user(0); }
    return {};
}

GAME_STATES(twl_Object_o_enemy41_Other_11, "born") {
    // state   event frames              ends                      start        update
    {"born",   2,    {0, 1, 2, 3, 4},    {8, 16, 24, 100, 120},    {},          born_update},
    {"born2",  3,    {5, 6, 7},          {20, 40, 100}},
    {"stand",  2,    {8},                {},                       stand_start},
    {"run",    2,    {9, 10, 11},        {4, 8, 12}},
    {"sword",  2,    {12, 13, 14},       {15, 20, 25},             {},          sword_update},
    {"jump",   3,    {7, 15, 16, 17, 7}, {20, 28, 36, 44, 200},    jump_start,  jump_update},
    {"shot",   2,    {18, 19, 20},       {20, 30, 40},             shot_start,  shot_update},
    {"rush",   2,    {18},               {50},                     rush_start,  rush_update},
    {"rush2",  2,    {9, 10, 11},        {2, 4, 6},                rush2_start},
    {"die",    2,    {21, 22},           {100, 1000},              die_start},
};

// The ground states: waiting and choosing, the run to the target and the
// dash between the view's margins.
GAME_EVENT(twl_Object_o_enemy41_Other_12) {
    Line(1);
    constexpr Names states{"stand", "run", "rush2"};
    switch (states(me[anim])) {
        case states["stand"]: {
            Line(2); if (!Call(twl_Script_check_tag)) break;
            Line(3); Call(twl_Script_face_tag);
            Line(4); me[act_time] -= 1;
            Line(5); if (me[act_time] > 0) break;
            Line(6);
            if (me[n] == 0) {
                const Value t = me[tag];
                Call(twl_Script_anim_switch, abs(t[x] - me[x]) <= 40 ? "sword" : "run");
            } else {
                Line(7); Call(twl_Script_anim_switch, "jump");
            }
            Line(8); me[n] = (me[n] + 1) % 3;
            break;
        }
        case states["run"]: {
            Line(9); if (!Call(twl_Script_check_tag)) break;
            Line(10); const Value t = me[tag];
            Line(11);
            if (abs(t[x] - me[x]) <= 40) {
                Call(twl_Script_anim_switch, "sword");
            } else if (e41_ground_move(4) != 0) {
                Line(12); Call(twl_Script_anim_switch, "stand");
            }
            break;
        }
        case states["rush2"]: {
            Line(13); if (!Call(twl_Script_check_tag)) break;
            Line(14); me[act_time] -= 1;
            Line(15);
            if (me[act_time] <= 0) {
                Call(twl_Script_anim_switch, "stand");
            } else {
                Line(16); const Value side = e41_ground_move(9);
                Line(17); if (side != 0) me[image_xscale] = side;
            }
            break;
        }
        default:
            break;
    }
}

// The airborne states: the entrance hop and the leap, kept inside the view.
GAME_EVENT(twl_Object_o_enemy41_Other_13) {
    Line(1); Call(twl_Script_move_x);
    Line(2); Call(twl_Script_x_in_cam, 10);
    Line(3); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(4); if (!Call(twl_Script_move_y)) return;
    Line(5);
    if (me[anim] == "born2") {
        me[miss] = 0;
        Call(twl_Script_anim_switch, "stand");
    } else if (me[anim] == "jump") {
        Line(6);
        if (me[sp] >= 28) {
            Call(twl_Script_view_dir);
            Call(twl_Script_anim_switch, "rush");
        } else {
            Line(7); Call(twl_Script_anim_switch, "shot");
        }
    }
}

// The death chain, a tick every 8 steps up to the 30th.
GAME_EVENT(twl_Object_o_enemy41_Alarm_0) { boss_death_tick(30); }
