// o_enemy08, the ceiling boss of the last room of stage 0: waits, rises to
// its ceiling line, hangs there firing aimed three-way spreads, sinks while
// firing single aimed shots and sliding toward the player, lands, stands
// (guarding when hit), throws pairs of lobbed shots that reach farther each
// time, and rises again. Its death is a chain of explosions; it tells the
// director when the death starts and when the boss is gone.
#include "bosses_first/BossDeath.h"
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy08_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_set_mask, 96, 10, 29);
    Line(3); me[hp] = 28 + 16 * global[two];
    Line(4); me[boss] = 1;
    Line(5); me[visible] = true;
    Line(6); me[miss] = 0;
    Line(7); me[ap] = 2;
    // The ceiling line its creator normally sets at once; without it the
    // first rise would compare against nothing.
    Line(8); me[min_y] = 44;
    Line(9);
    BindMethods();
}

// A hit while standing turns into the guard; other states only take damage.
GAME_METHOD(twl_Object_o_enemy08_Create_0, to_hurt) {
    Line(1); if (me[anim] == "stand") Call(twl_Script_anim_switch, "guard");
    return {};
}

GAME_METHOD(twl_Object_o_enemy08_Create_0, to_die) {
    Line(1); me[die_img] = me[image_index];
    Line(2); Call(twl_Script_anim_switch, "die");
    return {};
}

// Hanging, it jitters one pixel down for 5 of every 10 steps.
GAME_METHOD(twl_Object_o_enemy08_Create_0, draw_me) {
    Line(1); Value off = 0;
    Line(2); if ((me[anim] == "catch" || me[anim] == "catch2") && Call(twl_Script_less_time, 10, 5)) off = 1;
    Line(3); Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x], me[y] + off, me[image_xscale], 1);
    return {};
}

GAME_EVENT(twl_Object_o_enemy08_Other_10) { Line(1); BindMethods(); }

namespace game {
namespace {

// The aim of every aimed shot: from 20 pixels above the boss's origin to 16
// above the target's.
Value aim() {
    const Value t = me[tag];
    return point_direction(me[x], me[y] - 20, t[x], t[y] - 16);
}

// One aimed shot from the muzzle.
void aimed_shot(const Value& dir) {
    const Value b = Call(twl_Script_create, me[x], me[y] - 20, o_blt_e02);
    b[init](me[image_xscale], dir);
}

// The variant of a pair whose frames show the target close below (within 24
// pixels) or farther away.
Value near_or_far(const char* near, const char* far) {
    const Value t = me[tag];
    return abs(t[x] - me[x]) <= 24 ? Value(near) : Value(far);
}

}  // namespace
}  // namespace game

GAME_METHOD(twl_Object_o_enemy08_Other_10, wait_update) {
    Line(1); Call(twl_Script_anim_switch, "up");
    return {};
}

GAME_METHOD(twl_Object_o_enemy08_Other_10, up_start) {
    Line(1); me[xspd] = random_range(-2, 2);
    Line(2); me[yspd] = -2;
    return {};
}

// Once every 12 steps while hanging: after 18 cycles it lets go; in cycles 5
// to 15 it fires a spread of three aimed shots 25 degrees apart.
GAME_METHOD(twl_Object_o_enemy08_Other_10, catch_update) {
    Line(1); if (Arg(0) != 0) return {};
    Line(2); me[n] += 1;
    Line(3);
    if (me[n] > 18) {
        Line(4); if (Call(twl_Script_check_tag)) Call(twl_Script_face_tag);
        Line(5); me[xd] = me[image_xscale];
        Line(6); me[xspd] = 0;
        Line(7); me[yspd] = 1;
        Line(8); me[act_time] = 65;
        Line(9); Call(twl_Script_anim_switch_keep, me[anim] == "catch" ? "down" : "down2");
    } else if (me[n] >= 5 && me[n] <= 15 && Call(twl_Script_in_view) && Call(twl_Script_check_tag)) {
        Line(10); Call(twl_Script_play_sound, 9, 2);
        Line(11); const Value dir = aim();
        Line(12); for (int k = -1; k <= 1; ++k) aimed_shot(dir + 25 * k);
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy08_Other_10, stand_update) {
    Line(1); me[n] = 0;
    Line(2); Call(twl_Script_anim_switch, "shot");
    return {};
}

GAME_METHOD(twl_Object_o_enemy08_Other_10, guard_start) {
    Line(1); me[wudi] = 1;
    return {};
}

GAME_METHOD(twl_Object_o_enemy08_Other_10, guard_update) {
    Line(1); me[wudi] = 0;
    Line(2); me[stand_update]();
    return {};
}

// Every 12 steps: ten pairs of lobbed shots reaching farther each time, then
// back up after the 13th call.
GAME_METHOD(twl_Object_o_enemy08_Other_10, shot_update) {
    Line(1); me[n] += 1;
    Line(2);
    if (me[n] > 12) {
        Call(twl_Script_anim_switch, "up");
    } else if (me[n] <= 10 && Call(twl_Script_in_view)) {
        Line(3); Call(twl_Script_play_sound, 9, 2);
        Line(4); const Value s = me[image_xscale] * (0.2 + 0.2 * me[n]);
        Line(5);
        const Value rear = Call(twl_Script_create, me[x] - me[image_xscale], me[y] - 46, o_blt_e02a);
        rear[init](me[image_xscale], s);
        Line(6);
        const Value front = Call(twl_Script_create, me[x] + 14 * me[image_xscale], me[y] - 46, o_blt_e02a);
        front[init](me[image_xscale], 2 * s);
    }
    return {};
}

// Death begins: the picture freezes, no more hits or contact damage, the
// explosion chain starts next step and the director hears of it.
GAME_METHOD(twl_Object_o_enemy08_Other_10, die_start) {
    Line(1); me[image_index] = me[die_img];
    Line(2); me[miss] = 1;
    Line(3); me[n] = 0;
    Line(4); me[alarm][0] = 1;
    Line(5); TWL_WITH(o_stage) { event_user(0); }
    return {};
}

// "die": no time, so its frame never advances.
GAME_STATES(twl_Object_o_enemy08_Other_11, "wait") {
    // state   event frames  ends     start        update
    {"wait",   2,    {0},    {40},    {},          wait_update},
    {"up",     3,    {3, 4}, {6, 12}, up_start},
    {"catch",  3,    {5, 6}, {6, 12}, {},          catch_update},
    {"catch2", 3,    {7, 8}, {6, 12}, {},          catch_update},
    {"down",   3,    {5, 6}, {6, 12}},
    {"down2",  3,    {7, 8}, {6, 12}},
    {"stand",  2,    {0},    {60},    {},          stand_update},
    {"guard",  2,    {1},    {60},    guard_start, guard_update},
    {"shot",   2,    {2},    {12},    {},          shot_update},
    {"die",    2,    {0},    {},      die_start},
};

// Standing, guarding and throwing: keep turned to the target.
GAME_EVENT(twl_Object_o_enemy08_Other_12) {
    Line(1);
    if (me[anim] == "stand" || me[anim] == "guard" || me[anim] == "shot") {
        Line(2); if (Call(twl_Script_check_tag)) Call(twl_Script_face_tag);
    }
}

// Airborne states: the rise, the hang and the descent.
GAME_EVENT(twl_Object_o_enemy08_Other_13) {
    Line(1);
    constexpr Names states{"up", "catch", "catch2", "down", "down2"};
    switch (states(me[anim])) {
        case states["up"]:
            // Straight up through anything, bouncing sideways off walls.
            Line(2); if (Call(twl_Script_move_x)) me[xspd] = -me[xspd];
            Line(3);
            if (me[y] + me[yspd] > me[min_y]) {
                me[y] += me[yspd];
            } else {
                Line(4); me[y] = me[min_y];
                Line(5); me[tag] = Call(twl_Script_nearest_player);
                Line(6); me[n] = 0;
                Line(7); Call(twl_Script_anim_switch, "catch");
            }
            break;
        case states["catch"]:
        case states["catch2"]:
            Line(8);
            if (Call(twl_Script_check_tag)) {
                Call(twl_Script_face_tag);
                Line(9); Call(twl_Script_anim_switch_keep, near_or_far("catch", "catch2"));
            }
            break;
        case states["down"]:
        case states["down2"]:
            Line(10);
            if (Call(twl_Script_check_tag)) {
                Line(11); me[act_time] -= 1;
                Line(12);
                if (me[act_time] <= 0) {
                    me[act_time] = 50;
                    Line(13);
                    if (Call(twl_Script_in_view)) {
                        Call(twl_Script_play_sound, 9, 2);
                        Line(14); aimed_shot(aim());
                    }
                }
                Line(15); Call(twl_Script_face_tag);
                Line(16); Call(twl_Script_anim_switch_keep, near_or_far("down", "down2"));
            }
            // The slide gains 0.2 a step toward the side it now faces.
            Line(17);
            if (me[image_xscale] != me[xd]) {
                me[xspd] -= 0.2 * me[xd];
            } else {
                me[xspd] += 0.2 * me[xd];
            }
            Line(18); if (Call(twl_Script_move_x)) me[xspd] = 0;
            Line(19);
            if (Call(twl_Script_move_y)) {
                Call(twl_Script_play_sound, 9, 2);
                Line(20); Call(twl_Script_anim_switch, "stand");
            }
            break;
        default:
            break;
    }
}

// The death chain, a tick every 8 steps up to the 20th.
GAME_EVENT(twl_Object_o_enemy08_Alarm_0) { boss_death_tick(20); }
