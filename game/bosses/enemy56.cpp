// o_enemy56, the rival fighter of the last room: a swordsman with the
// players' own kinds of moves. It attacks in a fixed rotation (squat cut,
// hook, squat cut, hook, dashing blades, second sword) closed by one random
// pick, answers 24 points of damage taken with its skill, leaps away after
// seven hits, throws while it leaps and, once worn down, follows each leap
// with a squat throw. The director makes it, calls work() to start the fight
// and hears of its death twice through its user event 0.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy56_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_set_mask, 47, 6, 21);
    Line(3); me[hp] = 112 + 32 * global[two];
    Line(4); me[lowhp] = 32;
    Line(5); me[ap] = 0;
    Line(6); me[boss] = 1;
    Line(7); me[visible] = true;
    Line(8); me[walk_spd] = 1.8;
    Line(9); me[hook] = noone;
    Line(10); me[hookdir] = 0;
    Line(11); me[hook_dis] = Array{58, 40, 22, 4};
    Line(12); me[ai] = 0;
    Line(13); me[hnum] = 0;
    Line(14); me[ohp] = me[hp];
    Line(15); me[sp] = 0;
    Line(16); BindMethods();
}

// work(): the fight begins.
GAME_METHOD(twl_Object_o_enemy56_Create_0, work) {
    Line(1); me[miss] = 0;
    Line(2); Call(twl_Script_anim_switch, "stand");
    return {};
}

// to_attack(): the attack the rotation holds, when the target is in its
// reach; true when it began.
GAME_METHOD(twl_Object_o_enemy56_Create_0, to_attack) {
    Line(1); const Value t = me[tag];
    const Value d = abs(t[x] - me[x]);
    Line(2);
    switch (Switch(me[n], {0, 2, 1, 3, 4, 5})) {
    case 0:
    case 2:
        Line(3);
        if (d < 56) {
            Call(twl_Script_anim_switch, "ssword");
            return true;
        }
        break;
    case 1:
    case 3:
        Line(4);
        if (d < 80) {
            Call(twl_Script_anim_switch, t[y] < me[y] - 32 ? "hook45" : "hook");
            return true;
        }
        break;
    case 4:
        Line(5);
        if (d < 64) {
            Call(twl_Script_anim_switch, "hook2");
            return true;
        }
        break;
    case 5:
        Line(6);
        if (d < 112) {
            Call(twl_Script_anim_switch, "sword2");
            return true;
        }
        break;
    default:
        break;
    }
    return {};
}

// change_n(): the next attack of the rotation; after the sixth comes one
// random pick, then the rotation starts over.
GAME_METHOD(twl_Object_o_enemy56_Create_0, change_n) {
    Line(1);
    if (me[ai] == 0) {
        Line(2); me[n] += 1;
        Line(3);
        if (me[n] > 5) {
            Line(4); me[ai] = 1;
            Line(5); const Value r = random(100);
            Line(6);
            if (r < 30)
                me[n] = 0;
            else if (r < 60)
                me[n] = 1;
            else if (r < 80)
                me[n] = 4;
            else
                me[n] = 5;
        }
    } else {
        Line(7); me[n] = 0;
        Line(8); me[ai] = 0;
    }
    return {};
}

// to_hurt(): damage charges the skill; on the ground a full charge spends
// it, otherwise the seventh hit since the last leap starts a leap.
GAME_METHOD(twl_Object_o_enemy56_Create_0, to_hurt) {
    Line(1); me[sp] += me[ohp] - me[hp];
    Line(2); me[ohp] = me[hp];
    Line(3);
    if (me[sp] >= 24 && me[anim_event] == 2) {
        Line(4); Call(twl_Script_anim_switch, "skill");
    } else {
        Line(5); me[hnum] += 1;
        Line(6); if (me[hnum] >= 7) Call(twl_Script_anim_switch, "jump");
    }
    return {};
}

// to_die(dir): turns to face the attacker and falls.
GAME_METHOD(twl_Object_o_enemy56_Create_0, to_die) {
    Line(1); me[image_xscale] = -Arg(0);
    Line(2); Call(twl_Script_anim_switch, "die");
    return {};
}

// create_hook(xoff, yoff, dir, dis): a new hook dis pixels along dir from the
// hand at (xoff mirrored, yoff).
GAME_METHOD(twl_Object_o_enemy56_Create_0, create_hook) {
    Line(1); Call(twl_Script_destroy_hook);
    Line(2);
    const Value tx0 = me[x] + me[image_xscale] * Arg(0) + lengthdir_x(Arg(3), Arg(2));
    const Value ty0 = me[y] + Arg(1) + lengthdir_y(Arg(3), Arg(2));
    Line(3); me[hook] = Call(twl_Script_create, tx0, ty0, 187);
    Line(4);
    const Value h = me[hook];
    h[image_angle] = Arg(2);
    h[owner] = me[id];
    h[xd] = me[image_xscale];
    h[dx] = tx0 - me[x];
    h[dy] = ty0 - me[y];
    h[dis] = Arg(3);
    return {};
}

// The body (one pixel forward while leaping), then the weapon of the state.
GAME_METHOD(twl_Object_o_enemy56_Create_0, draw_me) {
    Line(1); const Value xs = me[image_xscale];
    const Value k = me[anim] == "jump" ? 1 : 0;
    Line(2); Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x] + xs * k, me[y], xs, 1);
    Line(3); const Value i = me[anim_index];
    Line(4);
    if (me[anim] == "ssword") {
        if (i == 1)
            Call(twl_Script_draw_spr, 75, 0, me[x] + 9 * xs, me[y] - 15, xs, 1);
        else if (i >= 2)
            Call(twl_Script_draw_spr, 75, 1, me[x] + 9 * xs, me[y] - 23, xs, 1);
    } else if (me[anim] == "hook" || me[anim] == "hook45") {
        Line(5); if (i == 0) Call(twl_Script_draw_spr, 246, 0, me[x] - 7 * xs, me[y] - 23, -xs, 1);
    } else if (me[anim] == "hook2") {
        Line(6);
        if (i == 0) {
            Call(twl_Script_draw_spr, 246, 2, me[x] - 7 * xs, me[y] - 23, -xs, 1);
        } else if (i == 1) {
            Line(7);
            for (Value a = 0; a < 360; a += 120)
                draw_sprite_ext(213, 2, me[x] + 15 * xs, me[y] - 22, xs, 1, me[hookdir] + a, 16777215, 1);
        }
    } else if (me[anim] == "sword2") {
        Line(8);
        if (i == 1)
            Call(twl_Script_draw_spr, 9, 0, me[x] + 2 * xs, me[y] - 23, xs, 1);
        else if (i >= 2)
            Call(twl_Script_draw_spr, 9, 1, me[x] + 2 * xs, me[y] - 33, xs, 1);
    }
    return {};
}

GAME_EVENT(twl_Object_o_enemy56_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy56_Other_10, stand_start) {
    Line(1); me[mask_index] = 47;
    Line(2); me[act_time] = me[hp] <= me[lowhp] ? 15 : 20;
    Line(3); me[tag] = Call(twl_Script_nearest_player);
    Line(4); me[xspd] = 0;
    return {};
}

GAME_METHOD(twl_Object_o_enemy56_Other_10, walk_start) {
    Line(1); me[mask_index] = 47;
    Line(2); me[act_time] = 240;
    Line(3); me[tag] = Call(twl_Script_nearest_player);
    return {};
}

GAME_METHOD(twl_Object_o_enemy56_Other_10, ssword_start) {
    Line(1); me[mask_index] = 191;
    Line(2); Call(twl_Script_face_tag);
    return {};
}

namespace game {
namespace {
// The sword attacks: on frame 1 the strike, its hitbox (mask, power ap) and
// its shot (object shot, sent on at speed) at (ox, oy) in front; back to
// standing at the end.
void sword_frame(const Value& frame, const Value& ox, const Value& oy, const Value& mask, const Value& ap,
                 const Value& shot, const Value& speed) {
    Line(1); const Value xs = me[image_xscale];
    Line(2);
    if (frame == 0) {
        Line(3); Call(twl_Script_deact_hitbox);
        Line(4); Call(twl_Script_anim_switch, "stand");
        Line(5); me[change_n]();
    } else if (frame == 1) {
        Line(6); Call(twl_Script_play_sound, 45, 2);
        Line(7); Call(twl_Script_act_hitbox, ox, oy, mask, ap, 0);
        Line(8); const Value s = Call(twl_Script_create, me[x] + ox * xs, me[y] + oy, shot);
        Line(9); s[init](xs, speed);
    }
}
}  // namespace
}  // namespace game

GAME_METHOD(twl_Object_o_enemy56_Other_10, ssword_update) {
    Line(1); sword_frame(Arg(0), 15, -12, 171, 1, 47, 4);
    return {};
}

// Also the start of hook45, hook2 and sword2.
GAME_METHOD(twl_Object_o_enemy56_Other_10, hook_start) {
    Line(1); me[xspd] = 0;
    Line(2); me[mask_index] = 47;
    Line(3); Call(twl_Script_face_tag);
    return {};
}

namespace game {
namespace {
// The hook attacks: full length on frame 1, drawn back on frames 2 to 4,
// gone at the end.
void hook_frame(const Value& frame, const Value& ox, const Value& oy, const Value& dir) {
    Line(1);
    if (frame == 0) {
        Line(2); Call(twl_Script_destroy_hook);
        Line(3); Call(twl_Script_anim_switch, "stand");
        Line(4); me[change_n]();
    } else {
        Line(5); if (frame == 1) Call(twl_Script_play_sound, 45, 2);
        Line(6); me[create_hook](ox, oy, dir, me[hook_dis][frame - 1]);
    }
}
}  // namespace
}  // namespace game

GAME_METHOD(twl_Object_o_enemy56_Other_10, hook_update) {
    Line(1); hook_frame(Arg(0), 16, -22, 90 - 90 * me[image_xscale]);
    return {};
}

GAME_METHOD(twl_Object_o_enemy56_Other_10, hook45_update) {
    Line(1); hook_frame(Arg(0), 14, -28, 90 - 45 * me[image_xscale]);
    return {};
}

GAME_METHOD(twl_Object_o_enemy56_Other_10, hook2_update) {
    Line(1);
    if (Arg(0) == 0) {
        Line(2); Call(twl_Script_deact_hitbox);
        Line(3); Call(twl_Script_anim_switch, "stand");
        Line(4); me[change_n]();
    } else if (Arg(0) == 1) {
        Line(5); me[hookdir] = 0;
        Line(6); Call(twl_Script_play_sound, 45, 2);
        Line(7); Call(twl_Script_act_hitbox, 15, -22, 63, 1, 0);
        Line(8); me[xspd] = 6 * me[image_xscale];
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy56_Other_10, sword2_update) {
    Line(1); sword_frame(Arg(0), 18, -15, 248, 2, 70, 20);
    return {};
}

// The leap: away from the nearer edge of the view, back to the middle.
GAME_METHOD(twl_Object_o_enemy56_Other_10, jump_start) {
    Line(1); Call(twl_Script_deact_hitbox);
    Line(2); Call(twl_Script_destroy_hook);
    Line(3); me[yspd] = -5.6;
    Line(4); me[image_xscale] = me[x] > Call(twl_Script_cam_x) + 200 ? 1 : -1;
    Line(5); me[xspd] = -5 * me[image_xscale];
    Line(6); me[hnum] = 0;
    return {};
}

// Three aimed throws during the leap, at the nearest living player.
GAME_METHOD(twl_Object_o_enemy56_Other_10, jump_update) {
    Line(1);
    if (Arg(0) == 2 || Arg(0) == 4 || Arg(0) == 6) {
        Line(2); me[tag] = Call(twl_Script_nearest_player);
        Line(3);
        if (me[tag] != noone) {
            const Value t = me[tag];
            const Value xs = me[image_xscale];
            Line(4); Call(twl_Script_play_sound, 17, 1);
            Line(5); const Value s = Call(twl_Script_create, me[x] + 16 * xs, me[y] - 21, 69);
            Line(6); const Value a = point_direction(s[x], s[y], t[x], t[y] - 16);
            Line(7); s[init](xs, 5, a, 1);
        }
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy56_Other_10, scast_start) {
    Line(1); me[mask_index] = 191;
    return {};
}

GAME_METHOD(twl_Object_o_enemy56_Other_10, scast_update) {
    Line(1);
    if (Arg(0) == 0) {
        Line(2); Call(twl_Script_anim_switch, "stand");
    } else if (Arg(0) == 1 || Arg(0) == 3 || Arg(0) == 5) {
        Line(3); const Value xs = me[image_xscale];
        Line(4); Call(twl_Script_play_sound, 17, 1);
        Line(5); const Value s = Call(twl_Script_create, me[x] + 16 * xs, me[y] - 13, 206);
        Line(6); s[init](xs);
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy56_Other_10, skill_start) {
    Line(1); me[miss] = 1;
    Line(2); me[sp] -= 24;
    Line(3); Call(twl_Script_deact_hitbox);
    Line(4); Call(twl_Script_destroy_hook);
    Line(5); Call(twl_Script_play_sound, 57, 3);
    return {};
}

// Four sweeping shots from the top of the view, kept within 104 pixels of
// where the boss stands; all of them go when the skill ends.
GAME_METHOD(twl_Object_o_enemy56_Other_10, skill_update) {
    Line(1);
    if (Arg(0) == 6) {
        Line(2); const Value cy = Call(twl_Script_cam_y);
        Line(3); const Value lo = me[x] - 104;
        const Value hi = me[x] + 104;
        Line(4); Value s = Call(twl_Script_create, me[x], cy, 66);
        s[init](1, lo, hi);
        Line(5); s = Call(twl_Script_create, me[x], cy, 66);
        s[init](-1, lo, hi);
        Line(6); s = Call(twl_Script_create, lo, cy, 66);
        s[init](1, lo, hi);
        Line(7); s = Call(twl_Script_create, hi, cy, 66);
        s[init](-1, lo, hi);
    } else if (Arg(0) == 0) {
        Line(8); me[miss] = 0;
        Line(9); Call(twl_Script_anim_switch, "stand");
        Line(10); instance_destroy(66);
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy56_Other_10, die_start) {
    Line(1); Call(twl_Script_deact_hitbox);
    Line(2); Call(twl_Script_destroy_hook);
    Line(3); Call(twl_Script_play_sound, 29, 3);
    Line(4); me[miss] = 1;
    Line(5); me[yspd] = -3;
    Line(6); me[xspd] = -2 * me[image_xscale];
    Line(7);
    TWL_WITH(o_stage) { event_user(0); }
    return {};
}

GAME_METHOD(twl_Object_o_enemy56_Other_10, die2_update) {
    Line(1);
    if (Arg(0) == 0) {
        Line(2); instance_destroy();
        Line(3);
        TWL_WITH(o_stage) { event_user(0); }
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy56_Other_11, "wait") {
    // state   event frames                          ends                               start         update
    {"wait",   2,    {8}},
    {"stand",  2,    {4},                            {},                                stand_start},
    {"walk",   2,    {5, 6, 7},                      {8, 16, 24},                       walk_start},
    {"ssword", 2,    {18, 19, 20},                   {10, 14, 20},                      ssword_start, ssword_update},
    {"hook",   2,    {24, 25, 25, 25, 25},           {16, 19, 22, 25, 29},              hook_start,   hook_update},
    {"hook45", 2,    {24, 26, 26, 26, 26},           {16, 19, 22, 25, 29},              hook_start,   hook45_update},
    {"hook2",  2,    {24, 25},                       {20, 40},                          hook_start,   hook2_update},
    {"sword2", 2,    {15, 16, 17},                   {14, 19, 26},                      hook_start,   sword2_update},
    {"jump",   3,    {9, 35, 36, 35, 36, 35, 36, 9}, {20, 25, 30, 35, 40, 45, 50, 200}, jump_start,   jump_update},
    {"scast",  2,    {33, 34, 33, 34, 33, 34},       {7, 12, 19, 24, 31, 36},           scast_start,  scast_update},
    {"skill",  2,    {37, 38, 39, 40, 41, 42, 40},   {7, 14, 35, 40, 45, 50, 170},      skill_start,  skill_update},
    {"die",    3,    {12},                           {},                                die_start},
    {"die2",   2,    {13, 14},                       {100, 200},                        {},           die2_update},
};

// Ground logic.
GAME_EVENT(twl_Object_o_enemy56_Other_12) {
    Line(1); if (me[anim] == "wait") return;
    Line(2);
    if (me[anim] == "stand") {
        if (Call(twl_Script_check_tag)) {
            Line(3); Call(twl_Script_face_tag);
            Line(4); me[act_time] -= 1;
            Line(5);
            if (me[act_time] <= 0) {
                if (!me[to_attack]()) Call(twl_Script_anim_switch, "walk");
            }
        }
    } else if (me[anim] == "walk") {
        Line(6);
        if (Call(twl_Script_check_tag)) {
            Line(7); Call(twl_Script_face_tag);
            Line(8); me[act_time] -= 1;
            Line(9);
            if (me[act_time] <= 0) {
                Call(twl_Script_anim_switch, "stand");
            } else {
                Line(10); me[xspd] = me[image_xscale] * me[walk_spd];
                Line(11); Call(twl_Script_move_x);
                Line(12); me[to_attack]();
            }
        }
    } else if (me[anim] == "hook2") {
        Line(13);
        if (me[anim_index] == 1) {
            me[hookdir] -= 30 * me[image_xscale];
            Line(14); me[xspd] -= sign(me[xspd]) * 0.2;
            Line(15); Call(twl_Script_move_x);
        }
    }
    Line(16); Call(twl_Script_x_in_cam, 8);
}

// Air logic: the leap and the fall of death.
GAME_EVENT(twl_Object_o_enemy56_Other_13) {
    Line(1); Call(twl_Script_move_x);
    Line(2); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(3);
    if (Call(twl_Script_move_y) == 1) {
        Line(4); Call(twl_Script_play_sound, 14, 1);
        Line(5);
        if (me[anim] == "jump") {
            Call(twl_Script_anim_switch, me[hp] <= 64 ? "scast" : "stand");
        } else if (me[anim] == "die") {
            Line(6); Call(twl_Script_anim_switch, "die2");
        }
    }
    Line(7); Call(twl_Script_x_in_cam, 8);
}
