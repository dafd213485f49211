// o_enemy51, the sword boss of room 5b's third arena: on the ground it takes
// turns in a fixed rotation (three two-hit sword swings, the second hit with
// a shot; a jump onto where its target stood, whose landing shakes the view
// and sends ground bursts out on both sides; a pause; a punch that sets off
// two series of delayed ground bursts), waiting between turns facing its
// target. Below 28 hit points it waits less, swings faster and its bursts
// reach farther. The director calls work() to start the fight and hears of
// its death twice through its user event 0.
#include "bosses_first/BossDeath.h"
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy51_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_set_mask, 24, 5, 33);
    Line(3); me[hp] = 64 + 16 * global[two];
    Line(4); me[ap] = 2;
    Line(5); me[grav] = 0.3;
    Line(6); me[lowhp] = 28;
    Line(7); me[boss] = 1;
    Line(8); me[visible] = true;
    // The punch's bursts, pairs of [delay, distance], and the farther set
    // used while weak.
    Line(9);
    me[bpos] = Array{Value(Array{1, 40}), Value(Array{12, 48}), Value(Array{24, 80}),
                     Value(Array{36, 88}), Value(Array{48, 120}), Value(Array{60, 128})};
    Line(10);
    me[bpos2] = Array{Value(Array{1, 40}), Value(Array{12, 52}), Value(Array{24, 84}), Value(Array{36, 96}),
                      Value(Array{48, 128}), Value(Array{60, 140}), Value(Array{72, 172}), Value(Array{84, 184})};
    Line(11); BindMethods();
}

GAME_METHOD(twl_Object_o_enemy51_Create_0, work) {
    Line(1); me[miss] = 0;
    Line(2); Call(twl_Script_anim_switch, "stand");
    return {};
}

GAME_METHOD(twl_Object_o_enemy51_Create_0, to_die) {
    Line(1); Call(twl_Script_anim_switch, "die");
    return {};
}

// The first swing frame sits 9 pixels back, the air frame 2 lower.
GAME_METHOD(twl_Object_o_enemy51_Create_0, draw_me) {
    Line(1); Value dx = 0;
    Value dy = 0;
    Line(2); if (me[image_index] == 1) dx = -9;
    Line(3); if (me[image_index] == 5) dy = 2;
    Line(4); Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x] + me[image_xscale] * dx, me[y] + dy, me[image_xscale], 1);
    return {};
}

GAME_EVENT(twl_Object_o_enemy51_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy51_Other_10, stand_start) {
    Line(1); me[mask_index] = 24;
    Line(2); me[act_time] = me[hp] < me[lowhp] ? 20 : 30;
    Line(3); me[tag] = Call(twl_Script_nearest_player);
    return {};
}

namespace game {
namespace {

// A ground burst at (bx, y) facing dir, breaking out after delay steps.
void e51_burst(const Value& bx, const Value& dir, const Value& delay) {
    Line(100); const Value b = Call(twl_Script_create, bx, me[y], o_blt_e40);
    Line(101); b[init](dir, delay);
}

}  // namespace
}  // namespace game

// The landing: a shake and two waves of bursts running outward, one every 16
// pixels every 2 steps, 5 a side (8 while weak).
GAME_METHOD(twl_Object_o_enemy51_Other_10, land_start) {
    Line(1); Call(twl_Script_play_sound, 32, 1);
    Line(2); me[mask_index] = 216;
    Line(3); obj(o_stage)[set_quake](20);
    Line(4); const Value last = me[hp] < me[lowhp] ? 7 : 4;
    Line(5);
    for (Value i = 0; i <= last; i += 1) {
        e51_burst(me[x] + 12 + 16 * i, 1, 1 + 2 * i);
        e51_burst(me[x] - 12 - 16 * i, -1, 1 + 2 * i);
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy51_Other_10, land_update) {
    Line(1); Call(twl_Script_anim_switch, "stand");
    return {};
}

// The two hits of a swing; the second sends a shot ahead.
GAME_METHOD(twl_Object_o_enemy51_Other_10, sword_update) {
    Line(1); const Value xs = me[image_xscale];
    Line(2);
    if (Arg(0) == 1) {
        Line(3); Call(twl_Script_act_hitbox, 13, -52, 197, 2, 0);
    } else if (Arg(0) == 2) {
        Line(4); const Value s = Call(twl_Script_create, me[x] + 16 * xs, me[y], o_blt_e39);
        Line(5); s[init](xs);
        Line(6); Call(twl_Script_act_hitbox, 28, -15, 131, 2, 0);
    } else {
        Line(7); Call(twl_Script_deact_hitbox);
        Line(8); Call(twl_Script_anim_switch, "stand");
    }
    return {};
}

// Also the start of both swings.
GAME_METHOD(twl_Object_o_enemy51_Other_10, jump_start) {
    Line(1); me[mask_index] = 216;
    return {};
}

// At the end of the crouch the leap: 54 steps over level ground, so it comes
// down where its target stood. Without a target it crouches on.
GAME_METHOD(twl_Object_o_enemy51_Other_10, jump_update) {
    Line(1);
    if (Call(twl_Script_check_tag)) {
        Line(2); Call(twl_Script_face_tag);
        Line(3); me[mask_index] = 24;
        Line(4); me[yspd] = -8;
        Line(5); me[xspd] = me[image_xscale] * abs(Value(me[tag])[x] - me[x]) / 54;
        Line(6); Call(twl_Script_anim_switch, "jump2");
    }
    return {};
}

// The punch lands on its second frame: the bursts break out on both sides.
GAME_METHOD(twl_Object_o_enemy51_Other_10, punch_update) {
    Line(1);
    if (Arg(0) == 1) {
        Line(2); me[mask_index] = 216;
        Line(3); Call(twl_Script_play_sound, 34, 2);
        Line(4); const Value pos = me[hp] < me[lowhp] ? me[bpos2] : me[bpos];
        Line(5);
        for (Value i = 0; i < array_length(pos); i += 1) {
            const Value p = array_get(pos, i);
            const Value delay = array_get(p, 0);
            const Value dist = array_get(p, 1);
            e51_burst(me[x] + dist, 1, delay);
            e51_burst(me[x] - dist, -1, delay);
        }
    } else {
        Line(6); Call(twl_Script_anim_switch, "stand");
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy51_Other_10, die_start) {
    Line(1); Call(twl_Script_deact_hitbox);
    Line(2); me[miss] = 1;
    Line(3); me[n] = 0;
    Line(4); me[alarm][0] = 1;
    Line(5); TWL_WITH(o_stage) { event_user(0); }
    return {};
}

GAME_STATES(twl_Object_o_enemy51_Other_11, "wait") {
    // state   event frames     ends         start        update
    {"wait",   2,    {0}},
    {"stand",  2,    {0},       {20},        stand_start},
    {"land",   2,    {4},       {10},        land_start,  land_update},
    {"sword",  2,    {1, 2, 3}, {8, 12, 20}, jump_start,  sword_update},
    {"sword2", 2,    {1, 2, 3}, {6, 8, 14},  jump_start,  sword_update},
    {"jump",   2,    {4},       {10},        jump_start,  jump_update},
    {"jump2",  3,    {5}},
    {"punch",  2,    {6, 7},    {10, 90},    {},          punch_update},
    {"die",    2,    {8},       {},          die_start},
};

// Standing: it faces its target and, when the wait is over, takes its turn
// (swing, swing, swing, jump, a pause of one step, punch).
GAME_EVENT(twl_Object_o_enemy51_Other_12) {
    Line(1); if (me[anim] != "stand") return;
    Line(2); if (Call(twl_Script_check_tag)) Call(twl_Script_face_tag);
    Line(3); me[act_time] -= 1;
    Line(4);
    if (me[act_time] <= 0) {
        Line(5);
        switch (Switch(me[n], {0, 1, 2, 3, 5})) {
        case 0:
        case 1:
        case 2:
            Line(6); Call(twl_Script_anim_switch, me[hp] < me[lowhp] ? "sword2" : "sword");
            break;
        case 3:
            Line(7); Call(twl_Script_anim_switch, "jump");
            break;
        case 5:
            Line(8); Call(twl_Script_anim_switch, "punch");
            break;
        default:
            break;
        }
        Line(9); me[n] = (me[n] + 1) % 6;
    }
}

// In the air: across, falling, until it lands.
GAME_EVENT(twl_Object_o_enemy51_Other_13) {
    Line(1); Call(twl_Script_move_x);
    Line(2); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(3); if (Call(twl_Script_move_y)) Call(twl_Script_anim_switch, "land");
}

// The death chain, a tick every 8 steps up to the 20th.
GAME_EVENT(twl_Object_o_enemy51_Alarm_0) { boss_death_tick(20); }
