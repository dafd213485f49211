// o_enemy55, the sweeping fan-shooter flyer: on its first step it shows
// itself and glides 60 px towards the view's middle, bobs there firing three
// fans of five o_blt_e47 120 steps apart, dashes out of the view at 5 a step,
// hides 60 steps and comes back at a random height from where it left. Its
// death is a run of paired explosions, one pair fewer for every volley of the
// pass it was in.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy55_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 10;
    me[ap] = 2;
    // The parent lifts every enemy by 1: this one stays where it was placed.
    Line(3); me[y] += 1;
    Line(4); BindMethods();
}

// The side is ignored: the death plays out in "die".
GAME_METHOD(twl_Object_o_enemy55_Create_0, to_die) {
    Line(1); Call(twl_Script_anim_switch, "die");
    return {};
}

// The death sequence: a pair of explosions every 10 steps until n reaches 6.
GAME_EVENT(twl_Object_o_enemy55_Alarm_0) { death_burst_alarm(); }

GAME_EVENT(twl_Object_o_enemy55_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy55_Other_10, appear_start) {
    Line(1); Call(twl_Script_view_dir);
    Line(2); me[act_time] = 20;
    return {};
}

GAME_METHOD(twl_Object_o_enemy55_Other_10, fly_start) {
    Line(1); me[swing_time] = 0;
    Line(2); me[min_y] = me[y] - 32;
    me[max_y] = me[y] + 32;
    Line(3); me[act_time] = 30;
    Line(4); me[n] = 0;
    return {};
}

GAME_METHOD(twl_Object_o_enemy55_Other_10, hide_start) {
    Line(1); me[miss] = 1;
    Line(2); me[visible] = false;
    return {};
}

// Back from hiding at a random height, from the side where it left.
GAME_METHOD(twl_Object_o_enemy55_Other_10, hide_update) {
    Line(1); me[miss] = 0;
    me[visible] = true;
    Line(2); me[y] = Call(twl_Script_cam_y) + random_range(72, 168);
    Line(3); Call(twl_Script_anim_switch, "appear");
    return {};
}

GAME_METHOD(twl_Object_o_enemy55_Other_10, die_start) {
    death_burst_start();
    return {};
}

GAME_STATES(twl_Object_o_enemy55_Other_11, "wait") {
    // state    event frames  ends     start         update
    {"wait",   3,    {0}},
    {"appear", 3,    {0, 1}, {5, 10}, appear_start},
    {"fly",    3,    {0, 1}, {5, 10}, fly_start},
    {"rush",   3,    {0, 1}, {5, 10}},
    {"rush2",  3,    {0, 1}, {5, 10}},
    {"die",    3,    {0},    {},      die_start},
    {"hide",   3,    {0},    {60},    hide_start,   hide_update},
};

GAME_EVENT(twl_Object_o_enemy55_Other_13) {
    Line(1);
    constexpr Names states{"wait", "appear", "fly", "rush", "rush2"};
    switch (states(me[anim])) {
    case states["wait"]:
        // No view test: it shows itself on its first step wherever it is.
        Line(2); me[visible] = true;
        me[miss] = 0;
        me[met] = 1;
        Line(3); Call(twl_Script_anim_switch, "appear");
        break;
    case states["appear"]:
        Line(4); me[x] += 3 * me[image_xscale];
        Line(5); me[act_time] -= 1;
        if (me[act_time] <= 0) Call(twl_Script_anim_switch_keep, "fly");
        break;
    case states["fly"]:
        Line(6); me[y] = Call(twl_Script_swing, me[min_y], me[max_y], 0, 0.4);
        Line(7); me[swing_time] += 1;
        Line(8); me[act_time] -= 1;
        if (me[act_time] > 0) break;
        Line(9); me[n] += 1;
        Line(10);
        if (me[n] > 3) {
            me[act_time] = 10;
            Call(twl_Script_anim_switch_keep, "rush");
            break;
        }
        // A volley: five shots fanned 30 degrees apart around the facing.
        Line(11); me[act_time] = 120;
        Line(12); Call(twl_Script_play_sound, 52, 2);
        Line(13);
        for (int i = -2; i <= 2; ++i) {
            const Value s = Call(twl_Script_create, me[x] + 15 * me[image_xscale], me[y] - 13, o_blt_e47);
            s[init](me[image_xscale], 90 - 90 * me[image_xscale] + 30 * i);
        }
        break;
    case states["rush"]:
        Line(14); me[act_time] -= 1;
        if (me[act_time] <= 0) Call(twl_Script_anim_switch_keep, "rush2");
        break;
    case states["rush2"]: {
        Line(15); me[x] += 5 * me[image_xscale];
        Line(16); const Value cx = Call(twl_Script_cam_x);
        if (me[x] < cx - 20 || me[x] > cx + 420) Call(twl_Script_anim_switch, "hide");
        break;
    }
    default:
        break;
    }
}
