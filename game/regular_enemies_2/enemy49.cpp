// o_enemy49, the slow walker that bursts: waits unseen until it comes into
// view, then walks at half a pixel a step, turning at ledges and walls; it
// never falls. Killed, it blinks in place for 80 steps and bursts into a
// fountain of five shots (only while in view) before it goes.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy49_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 10;
    me[ap] = 2;
    me[walk_spd] = 0.5;
    Line(3); Call(twl_Script_set_mask, 24, 7, 30);
    Line(4); BindMethods();
}

// The death plays out in "die"; the side of the attack is not used.
GAME_METHOD(twl_Object_o_enemy49_Create_0, to_die) {
    Line(1); me[miss] = 1;
    Line(2); Call(twl_Script_play_sound, 48, 2);
    Line(3); Call(twl_Script_anim_switch, "die");
    return {};
}

// Dying, it is drawn on every other step.
GAME_METHOD(twl_Object_o_enemy49_Create_0, draw_me) {
    Line(1);
    if (me[anim] != "die") {
        draw_self();
    } else if (!Call(twl_Script_less_time, 2, 1)) {
        Line(2); draw_self();
    }
    return {};
}

GAME_EVENT(twl_Object_o_enemy49_Other_10) { Line(1); BindMethods(); }

// The end of the 80 dying steps: the burst, fanning from up-right to up-left.
GAME_METHOD(twl_Object_o_enemy49_Other_10, die_update) {
    Line(1);
    if (Call(twl_Script_in_view)) {
        Line(2); Call(twl_Script_play_sound, 13, 2);
        static const double kBands[5][2] = {{45, 60}, {65, 85}, {85, 95}, {100, 115}, {120, 135}};
        for (const auto& band : kBands) {
            Line(3); const Value b = Call(twl_Script_create, me[x], me[y] - 32, o_blt_e33);
            Line(4); b[init](random_range(band[0], band[1]));
        }
    }
    Line(5); instance_destroy();
    return {};
}

GAME_STATES(twl_Object_o_enemy49_Other_11, "wait") {
    // state event frames     ends         start update
    {"wait", 2,    {0}},
    {"walk", 2,    {0, 1, 2}, {8, 16, 24}},
    {"die",  2,    {2},       {80},        {},   die_update},
};

GAME_EVENT(twl_Object_o_enemy49_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[visible] = true;
            me[miss] = 0;
            me[met] = 1;
            Line(3); Call(twl_Script_view_dir);
            Line(4); Call(twl_Script_anim_switch, "walk");
        }
    } else if (me[anim] == "walk") {
        Line(5); if (!Call(twl_Script_pos_land, me[image_xscale])) me[image_xscale] = -me[image_xscale];
        Line(6); me[xspd] = me[image_xscale] * me[walk_spd];
        // A wall turns it for the next step; this step's speed keeps its way.
        Line(7); if (Call(twl_Script_move_x)) me[image_xscale] = -me[image_xscale];
    }
}
