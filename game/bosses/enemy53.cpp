// o_enemy53, the second form of room 20's boss, made by o_enemy52 where it
// fell. After a 130-step entrance, untouchable and harmless, it tells the
// director and fights in a rotation of attack chains: a charged fan of three
// shots, an immune dash that rebounds from walls leaving a shot behind every
// 15 steps, and a high jump ending in a slam at the target's x with a quake
// and shots along the ground; the fourth chain is one of the three at
// random, then the rotation starts over. Between chains it waits and walks
// toward the nearest player. It regenerates 1 hp every 200 steps (every
// 150, and waits less, below 20). Its death is a 233-step burst ending in a
// ring of debris; the director hears of it when it begins and ends.
#include "bosses_first/BossDeath.h"
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy53_Create_0) {
    Line(1); event_inherited();
    Line(2); me[y] += 1;
    Line(3); me[maxhp] = 80 + 16 * global[two];
    Line(4); me[hp] = me[maxhp];
    Line(5); me[lowhp] = 20;
    Line(6); me[boss] = 1;
    Line(7); me[ap] = 2;
    Line(8); me[visible] = true;
    Line(9); Call(twl_Script_set_mask, 59, 8, 35);
    Line(10); me[alarm][1] = 200;
    Line(11); BindMethods();
}

// Frame 8 (the shot) is drawn 10 pixels forward, frame 14 (the slam) 12
// pixels lower.
GAME_METHOD(twl_Object_o_enemy53_Create_0, draw_me) {
    Line(1); Value dx = 0;
    Value dy = 0;
    Line(2); if (me[image_index] == 8) dx = 10;
    Line(3); if (me[image_index] == 14) dy = 12;
    Line(4);
    Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x] + me[image_xscale] * dx, me[y] + dy,
         me[image_xscale], 1);
    return {};
}

// The death burst, where the boss is: no knock-back, no removal yet.
GAME_METHOD(twl_Object_o_enemy53_Create_0, to_die) {
    Line(1); Call(twl_Script_anim_switch, "die");
    return {};
}

// The death burst: a tick every 8 steps, the ring on the 30th.
GAME_EVENT(twl_Object_o_enemy53_Alarm_0) { boss_death_tick(30); }

// Regeneration: 1 hp a tick up to maxhp, every 200 steps (150 below lowhp);
// at 0 hp the clock stops.
GAME_EVENT(twl_Object_o_enemy53_Alarm_1) {
    Line(1);
    if (me[hp] > 0) {
        Line(2); me[hp] = min(me[hp] + 1, me[maxhp]);
        Line(3); me[alarm][1] = me[hp] >= me[lowhp] ? 200 : 150;
    }
}

GAME_EVENT(twl_Object_o_enemy53_Other_10) { Line(1); BindMethods(); }

// The entrance: the sound as frame 3 begins; at its end the fight begins and
// the director takes this form as its boss.
GAME_METHOD(twl_Object_o_enemy53_Other_10, appear_update) {
    Line(1);
    if (Arg(0) == 9) {
        Line(2); Call(twl_Script_play_sound, 8, 1);
    } else if (Arg(0) == 0) {
        Line(3); me[miss] = 0;
        Line(4); TWL_WITH(o_stage) { event_user(0); }
        Line(5); Call(twl_Script_anim_switch, "stand");
    }
    return {};
}

namespace game {
namespace {
// Standing turned to the nearest player, for `wait` steps (`weak` below lowhp).
void e53_stand(double wait, double weak) {
    Line(100); me[mask_index] = 59;
    Line(101); me[tag] = Call(twl_Script_nearest_player);
    Line(102); Call(twl_Script_face_tag);
    Line(103); me[act_time] = me[hp] < me[lowhp] ? weak : wait;
}

// One step of a walk or dash along the ground: a wall turns it back.
void e53_move_or_turn() {
    Line(110);
    if (Call(twl_Script_move_x)) {
        Line(111); me[image_xscale] = -me[image_xscale];
        Line(112); me[xspd] = -me[xspd];
    }
}
}  // namespace
}  // namespace game

GAME_METHOD(twl_Object_o_enemy53_Other_10, stand_start) {
    Line(1); e53_stand(30, 15);
    return {};
}

GAME_METHOD(twl_Object_o_enemy53_Other_10, stand2_start) {
    Line(1); e53_stand(15, 10);
    return {};
}

GAME_METHOD(twl_Object_o_enemy53_Other_10, walk_start) {
    Line(1); me[act_time] = 120;
    Line(2); me[tag] = Call(twl_Script_nearest_player);
    Line(3); Call(twl_Script_face_tag);
    Line(4); me[xspd] = me[image_xscale] * choose(2, 3);
    return {};
}

GAME_METHOD(twl_Object_o_enemy53_Other_10, shot_update) {
    Line(1); Call(twl_Script_anim_switch, "shot2");
    return {};
}

// The charge: 50 steps under sound 48.
GAME_METHOD(twl_Object_o_enemy53_Other_10, shot2_start) {
    Line(1); me[act_time] = 50;
    Line(2); Call(twl_Script_play_sound, 48, 2);
    return {};
}

// The three shots leave at once: level, rising and falling.
GAME_METHOD(twl_Object_o_enemy53_Other_10, shot3_start) {
    Line(1); me[mask_index] = 216;
    Line(2); audio_stop_sound(48);
    Line(3); Call(twl_Script_play_sound, 34, 3);
    Line(4); const Value f = me[image_xscale];
    Line(5); Value s = Call(twl_Script_create, me[x] + 23 * f, me[y] - 27, o_blt_e44);
    s[init](f, 0, 0);
    Line(6); s = Call(twl_Script_create, me[x] + 23 * f, me[y] - 35, o_blt_e44);
    s[init](f, -1.6, 0);
    Line(7); s = Call(twl_Script_create, me[x] + 23 * f, me[y] - 19, o_blt_e44);
    s[init](f, 1.6, 0);
    return {};
}

GAME_METHOD(twl_Object_o_enemy53_Other_10, shot3_update) {
    Line(1); if (Arg(0) == 0) Call(twl_Script_anim_switch, "stand2");
    return {};
}

// Crouched and turned to the nearest player: the dash's wind-up, the jump's
// crouch and the landing.
GAME_METHOD(twl_Object_o_enemy53_Other_10, rush_start) {
    Line(1); me[mask_index] = 233;
    Line(2); me[tag] = Call(twl_Script_nearest_player);
    Line(3); Call(twl_Script_face_tag);
    return {};
}

GAME_METHOD(twl_Object_o_enemy53_Other_10, rush_update) {
    Line(1); Call(twl_Script_anim_switch, "rush2");
    return {};
}

// The dash: immune, 7 a step, with its hitbox in front.
GAME_METHOD(twl_Object_o_enemy53_Other_10, rush2_start) {
    Line(1); me[wudi] = 1;
    Line(2); me[mask_index] = 216;
    Line(3); Call(twl_Script_play_sound, 38, 2);
    Line(4); me[xspd] = me[image_xscale] * 7;
    Line(5); Call(twl_Script_act_hitbox, 17, -22, 197, 2, 0);
    return {};
}

// A shot left behind every 15 steps; after 60 the dash ends.
GAME_METHOD(twl_Object_o_enemy53_Other_10, rush2_update) {
    Line(1);
    if (Arg(0) == 0) {
        Line(2); me[wudi] = 0;
        Line(3); Call(twl_Script_deact_hitbox);
        Line(4); Call(twl_Script_anim_switch, "rush3");
    } else {
        Line(5); const Value s = Call(twl_Script_create, me[x], me[y], o_blt_e45);
        Line(6); s[init](me[image_xscale]);
    }
    return {};
}

// Also the end of "land".
GAME_METHOD(twl_Object_o_enemy53_Other_10, rush3_update) {
    Line(1); Call(twl_Script_anim_switch, "stand2");
    return {};
}

// Take-off, a little forward.
GAME_METHOD(twl_Object_o_enemy53_Other_10, jump_update) {
    Line(1); me[yspd] = -7;
    Line(2); me[xspd] = me[image_xscale] * 0.4;
    Line(3); Call(twl_Script_anim_switch, "jump2");
    return {};
}

// The slam: down at 6 a step, reaching the target's x in 18 steps (straight
// down without a target).
GAME_METHOD(twl_Object_o_enemy53_Other_10, jump3_start) {
    Line(1); me[mask_index] = 216;
    Line(2); me[yspd] = 6;
    Line(3);
    if (Call(twl_Script_check_tag)) {
        Line(4); Call(twl_Script_face_tag);
        Line(5); me[xspd] = me[image_xscale] * abs(Value(me[tag])[x] - me[x]) / 18;
    } else {
        Line(6); me[xspd] = 0;
    }
    return {};
}

// The death begins: the burst next step, the regeneration stopped, the
// director's report.
GAME_METHOD(twl_Object_o_enemy53_Other_10, die_start) {
    Line(1); Call(twl_Script_deact_hitbox);
    Line(2); me[miss] = 1;
    Line(3); me[n] = 0;
    Line(4); me[alarm][0] = 1;
    Line(5); me[alarm][1] = -1;
    Line(6); TWL_WITH(o_stage) { event_user(0); }
    return {};
}

GAME_STATES(twl_Object_o_enemy53_Other_11, "appear") {
    // state   event frames                               ends                                            start         update
    {"appear", 2,    {0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2},  {60, 64, 68, 72, 76, 80, 84, 88, 98, 120, 130},  {},           appear_update},
    {"stand",  2,    {1},                                 {30},                                           stand_start},
    {"stand2", 2,    {1},                                 {15},                                           stand2_start},
    {"shot",   2,    {2},                                 {5},                                            {},           shot_update},
    {"shot2",  2,    {3, 7},                              {3, 6},                                         shot2_start},
    {"shot3",  2,    {8, 9},                              {15, 20},                                       shot3_start,  shot3_update},
    {"walk",   2,    {4, 5, 4, 6},                        {8, 16, 24, 32},                                walk_start},
    {"rush",   2,    {10},                                {25},                                           rush_start,   rush_update},
    {"rush2",  2,    {11, 11, 11, 11},                    {15, 30, 45, 60},                               rush2_start,  rush2_update},
    {"rush3",  2,    {9},                                 {20},                                           {},           rush3_update},
    {"jump",   2,    {10},                                {15},                                           rush_start,   jump_update},
    {"jump2",  3,    {13}},
    {"jump3",  3,    {14},                                {},                                             jump3_start},
    {"land",   2,    {10},                                {20},                                           rush_start,   rush3_update},
    {"die",    2,    {12},                                {},                                             die_start},
};

// On the ground: the waits, the charge, the walk and the dash.
GAME_EVENT(twl_Object_o_enemy53_Other_12) {
    Line(1);
    constexpr Names states{"stand", "stand2", "shot2", "walk", "rush2"};
    switch (states(me[anim])) {
    case states["stand"]:
        Line(2); if (Call(twl_Script_check_tag)) Call(twl_Script_face_tag);
        Line(3); me[act_time] -= 1;
        Line(4);
        if (me[act_time] <= 0) {
            Line(5);
            switch (Switch(me[n], {0, 1, 2, 3})) {
            case 0: Call(twl_Script_anim_switch, "shot"); break;
            case 1: Call(twl_Script_anim_switch, "rush"); break;
            case 2: Call(twl_Script_anim_switch, "jump"); break;
            case 3: Call(twl_Script_anim_switch, choose("shot", "rush", "jump")); break;
            default: break;
            }
            Line(6); me[n] = (me[n] + 1) % 4;
        }
        break;
    case states["stand2"]:
        Line(7); me[act_time] -= 1;
        Line(8); if (me[act_time] <= 0) Call(twl_Script_anim_switch, "walk");
        break;
    case states["shot2"]:
        Line(9); me[act_time] -= 1;
        Line(10); if (me[act_time] <= 0) Call(twl_Script_anim_switch, "shot3");
        break;
    case states["walk"]:
        Line(11); me[act_time] -= 1;
        Line(12);
        if (me[act_time] <= 0)
            Call(twl_Script_anim_switch, "stand");
        else
            e53_move_or_turn();
        break;
    case states["rush2"]:
        Line(13); e53_move_or_turn();
        break;
    default:
        break;
    }
}

// In the air: the rise, the slam and its landing, which shakes the view and
// sets shots along the ground strictly inside the 384-pixel arena.
GAME_EVENT(twl_Object_o_enemy53_Other_13) {
    Line(1); Call(twl_Script_move_x);
    Line(2); if (me[anim] == "jump2" && me[yspd] >= 0) Call(twl_Script_anim_switch, "jump3");
    Line(3); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(4);
    if (Call(twl_Script_move_y)) {
        Line(5); Call(twl_Script_play_sound, 32, 1);
        Line(6); obj(o_stage)[set_quake](10);
        Line(7); const Value xx = floor(me[x] / 16) * 16 - 32;
        Line(8);
        for (Value i = xx; i <= xx + 48; i += 16) {
            if (0 < i && i < 384) Call(twl_Script_create, i, me[y] + 1, o_blt_e46);
        }
        Line(9); Call(twl_Script_anim_switch, "land");
    }
}
