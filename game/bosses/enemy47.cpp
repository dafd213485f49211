// o_enemy47, the hovering boss of room 5b's first arena: it patrols between
// its bounds bobbing 24 pixels above and below its height, fires three
// volleys of three shots downward (four volleys once weak), again twice, then
// drops three bombs (four once weak), dives to the floor away from the
// view's middle, draws a sword and dashes back up, dropping one more bomb on
// arrival. The director calls init() with the bounds and work() to start
// the fight, and hears of its death twice through its user event 0.
#include "bosses_first/BossDeath.h"
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy47_Create_0) {
    Line(1); event_inherited();
    // The parent lifts every enemy a row; this one keeps the y it was made at.
    Line(2); me[y] += 1;
    Line(3); Call(twl_Script_set_mask, 216, 8, 33);
    Line(4); me[hp] = 40 + 16 * global[two];
    Line(5); me[ap] = 2;
    Line(6); me[swing_time] = 0;
    Line(7); me[lowhp] = 20;
    Line(8); me[ai] = 0;
    Line(9); me[visible] = true;
    Line(10); me[sword] = noone;
    Line(11); me[move_spd] = 1.4;
    Line(12); me[shot_spd] = 2;
    Line(13); me[boss] = 1;
    Line(14); BindMethods();
}

// init(a, b): the patrol's bounds.
GAME_METHOD(twl_Object_o_enemy47_Create_0, init) {
    Line(1); me[min_x] = Arg(0);
    Line(2); me[max_x] = Arg(1);
    return {};
}

GAME_METHOD(twl_Object_o_enemy47_Create_0, work) {
    Line(1); me[miss] = 0;
    Line(2); Call(twl_Script_anim_switch, "move");
    return {};
}

// While shooting, the blinking charge above the back and, on the volley's
// frame, the muzzle flash where the shots leave; then the body.
GAME_METHOD(twl_Object_o_enemy47_Create_0, draw_me) {
    Line(1);
    if (me[anim] == "shot" || me[anim] == "shot2") {
        const Value xs = me[image_xscale];
        Line(2); if (Call(twl_Script_less_time, 6, 3)) Call(twl_Script_draw_spr, 149, 0, me[x] - 13 * xs, me[y] - 33, xs, 1);
        Line(3); if (me[anim_index] == 1) draw_sprite(18, 0, me[x] + 7 * xs, me[y] + 8);
    }
    Line(4); draw_self();
    return {};
}

GAME_METHOD(twl_Object_o_enemy47_Create_0, to_die) {
    Line(1); Call(twl_Script_anim_switch, "die");
    return {};
}

GAME_EVENT(twl_Object_o_enemy47_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy47_Other_10, move_start) {
    Line(1); me[act_time] = me[hp] < me[lowhp] ? 45 : 60;
    Line(2); me[xspd] = me[image_xscale] * me[move_spd];
    return {};
}

namespace game {
namespace {

// One volley on the second frame of a shooting cycle; a cycle's end counts
// it, and after `volleys` cycles the boss patrols on to its next attack.
void e47_volley(const Value& frame, int volleys) {
    Line(100);
    if (frame != 0) {
        Line(101); Call(twl_Script_play_sound, 44, 2);
        Line(102);
        for (int i = -1; i <= 1; ++i) {
            const Value b = Call(twl_Script_create, me[x] + 7 * me[image_xscale], me[y] + 8, o_blt_e30);
            b[init](270 + 10 * i);
        }
    } else {
        Line(103); me[n] += 1;
        Line(104);
        if (me[n] >= volleys) {
            me[ai] += 1;
            me[n] = 0;
            Line(105); Call(twl_Script_anim_switch, "move");
        }
    }
}

// Patrol between the bounds (turning at them) and bob around ystart.
void e47_patrol() {
    Line(110); me[x] += me[xspd];
    Line(111);
    if ((me[xspd] < 0 && me[x] <= me[min_x]) || (me[xspd] > 0 && me[x] >= me[max_x])) {
        me[xspd] = -me[xspd];
        me[image_xscale] = -me[image_xscale];
    }
    Line(112); me[y] = Call(twl_Script_swing, me[ystart] - 24, me[ystart] + 24, 0, 0.3);
    Line(113); me[swing_time] += 1;
}

}  // namespace
}  // namespace game

GAME_METHOD(twl_Object_o_enemy47_Other_10, shot_update) {
    Line(1); e47_volley(Arg(0), 3);
    return {};
}

GAME_METHOD(twl_Object_o_enemy47_Other_10, shot2_update) {
    Line(1); e47_volley(Arg(0), 4);
    return {};
}

// The dive: facing the view's middle, it drifts away from it while sinking.
GAME_METHOD(twl_Object_o_enemy47_Other_10, down_start) {
    Line(1); Call(twl_Script_view_dir);
    Line(2);
    if (me[hp] < me[lowhp]) {
        me[xspd] = -2.2 * me[image_xscale];
        me[yspd] = 1.8;
    } else {
        Line(3); me[xspd] = -2 * me[image_xscale];
        me[yspd] = 1.6;
    }
    return {};
}

// Halfway through the stance the sword is drawn; at its end the dash.
GAME_METHOD(twl_Object_o_enemy47_Other_10, rush_update) {
    Line(1);
    if (Arg(0) != 0) {
        Line(2); me[sword] = Call(twl_Script_create, me[x] - 2 * me[image_xscale], me[y] - 18, o_blt_e29);
        Line(3); const Value s = me[sword];
        s[image_xscale] = me[image_xscale];
    } else {
        Line(4); me[xspd] = 6 * me[image_xscale];
        Line(5); me[yspd] = 0;
        Line(6); Call(twl_Script_anim_switch, "rush2");
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy47_Other_10, die_start) {
    Line(1); me[miss] = 1;
    Line(2); me[n] = 0;
    Line(3); me[alarm][0] = 1;
    Line(4); instance_destroy(me[sword]);
    Line(5); TWL_WITH(o_stage) { event_user(0); }
    return {};
}

GAME_STATES(twl_Object_o_enemy47_Other_11, "wait") {
    // state  event frames   ends      start       update
    {"wait",  3,    {0}},
    {"move",  3,    {0},     {},       move_start},
    {"shot",  3,    {1, 2},  {20, 25}, {},         shot_update},
    {"shot2", 3,    {1, 2},  {16, 20}, {},         shot2_update},
    {"down",  3,    {3},     {},       down_start},
    {"rush",  3,    {4, 5},  {15, 30}, {},         rush_update},
    {"rush2", 3,    {6}},
    {"die",   3,    {7},     {},       die_start},
};

GAME_EVENT(twl_Object_o_enemy47_Other_13) {
    Line(1);
    constexpr Names states{"move", "shot", "shot2", "down", "rush2"};
    switch (states(me[anim])) {
    case states["move"]: {
        Line(2); me[act_time] -= 1;
        Line(3);
        if (me[act_time] <= 0) {
            const bool weak = me[hp] < me[lowhp];
            Line(4);
            if (me[ai] < 3) {
                me[xspd] = sign(me[xspd]) * me[shot_spd];
                me[n] = 0;
                Line(5); Call(twl_Script_anim_switch, weak ? "shot2" : "shot");
            } else if (me[ai] == 3) {
                Line(6); me[n] += 1;
                Line(7);
                if ((!weak && me[n] >= 4) || (weak && me[n] >= 5)) {
                    me[ai] = 4;
                } else {
                    Line(8); me[act_time] = weak ? 45 : 60;
                    Line(9); Call(twl_Script_create, me[x], me[y], o_blt_e31);
                }
            } else {
                Line(10); Call(twl_Script_anim_switch, "down");
                return;
            }
        }
        Line(11); e47_patrol();
        break;
    }
    case states["shot"]:
    case states["shot2"]:
        Line(12); e47_patrol();
        break;
    case states["down"]:
        Line(13); me[x] += me[xspd];
        Line(14); me[x] = clamp(me[x] + me[xspd], me[min_x], me[max_x]);
        Line(15); if (Call(twl_Script_move_y)) Call(twl_Script_anim_switch, "rush");
        break;
    case states["rush2"]: {
        Line(16); me[x] += me[xspd];
        Line(17); me[yspd] -= 0.14;
        Line(18); me[y] += me[yspd];
        Line(19);
        if (me[y] > me[ystart]) {
            const Value s = me[sword];
            Line(20);
            if (instance_exists(s)) {
                s[x] = me[x] - 2 * me[image_xscale];
                s[y] = me[y] - 18;
            }
        } else {
            Line(21); me[y] = me[ystart];
            Line(22); instance_destroy(me[sword]);
            Line(23); me[swing_time] = 0;
            Line(24); me[ai] = 0;
            Line(25); Call(twl_Script_anim_switch, "move");
            Line(26); Call(twl_Script_create, me[x], me[y], o_blt_e31);
        }
        break;
    }
    default:
        break;
    }
}

// The death chain, a tick every 8 steps up to the 20th.
GAME_EVENT(twl_Object_o_enemy47_Alarm_0) { boss_death_tick(20); }
