// o_enemy07, the guarding gunner: waits unseen until it comes into play,
// then guards 50 steps (unhurt, turned to its target) and fires two shots
// over 80 steps, aimed up, level or down by its target's height or, every
// other time, level from a crouch. Dying, it freezes and bursts into small
// explosions for 51 steps before it goes.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy07_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_set_mask, 138, 5, 29);
    Line(3); me[hp] = 4;
    Line(4); me[ai] = 0;
    Line(5); BindMethods();
}

GAME_METHOD(twl_Object_o_enemy07_Create_0, to_die) {
    Line(1); me[die_img] = me[image_index];
    Line(2); Call(twl_Script_anim_switch, "die");
    return {};
}

// The death: two small explosions in its box every 10 steps, five times
// from 1 step after death, then it goes.
GAME_EVENT(twl_Object_o_enemy07_Alarm_0) { death_burst_alarm(); }

GAME_EVENT(twl_Object_o_enemy07_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy07_Other_10, guard_start) {
    Line(1); me[mask_index] = 138;
    Line(2); me[wudi] = 1;
    Line(3); me[tag] = Call(twl_Script_nearest_player);
    return {};
}

// The guard's end: the aimed turn picks its aim by the height of the target
// chosen when the guard began (gone since: level); the other turn crouches.
GAME_METHOD(twl_Object_o_enemy07_Other_10, guard_update) {
    Line(1); me[wudi] = 0;
    Line(2); Call(twl_Script_face_tag);
    Line(3);
    if (me[ai] == 0) {
        const Value t = me[tag];
        Line(4);
        if (t != noone && instance_exists(t)) {
            if (t[y] <= me[y] - 48) {
                Call(twl_Script_anim_switch, "shot_up");
            } else if (t[y] < me[y] + 32) {
                Call(twl_Script_anim_switch, "shot");
            } else {
                Call(twl_Script_anim_switch, "shot_down");
            }
        } else {
            Line(5); Call(twl_Script_anim_switch, "shot");
        }
    } else {
        Line(6); Call(twl_Script_anim_switch, "sshot");
    }
    Line(7); me[ai] = 1 - me[ai];
    return {};
}

namespace game {
namespace {
// One shooting state's update: back to guard when the loop wraps, otherwise
// a shot from (dx ahead, dy up) at direction d while in view.
void shooting(const Value& i, double dx, double dy, const Value& d) {
    if (i == 0) {
        Call(twl_Script_anim_switch, "guard");
        return;
    }
    if (!Call(twl_Script_in_view)) return;
    const Value s = me[image_xscale];
    Call(twl_Script_play_sound, 46, 2);
    const Value b = Call(twl_Script_create, me[x] + s * dx, me[y] - dy, o_blt_e01);
    b[init](s, d, 3);
}
}  // namespace
}  // namespace game

GAME_METHOD(twl_Object_o_enemy07_Other_10, shot_update) {
    Line(1); shooting(Arg(0), 18, 27, 90 - 90 * me[image_xscale]);
    return {};
}

GAME_METHOD(twl_Object_o_enemy07_Other_10, sshot_start) {
    Line(1); me[mask_index] = 183;
    return {};
}

GAME_METHOD(twl_Object_o_enemy07_Other_10, sshot_update) {
    Line(1); shooting(Arg(0), 18, 19, 90 - 90 * me[image_xscale]);
    return {};
}

GAME_METHOD(twl_Object_o_enemy07_Other_10, shot_up_update) {
    Line(1); shooting(Arg(0), 11, 36, 90 - 45 * me[image_xscale]);
    return {};
}

GAME_METHOD(twl_Object_o_enemy07_Other_10, shot_down_update) {
    Line(1); shooting(Arg(0), 11, 18, 270 + 45 * me[image_xscale]);
    return {};
}

// Dead, it shows the frame it was hit in.
GAME_METHOD(twl_Object_o_enemy07_Other_10, die_start) {
    Line(1); me[image_index] = me[die_img];
    death_burst_start();
    return {};
}

GAME_STATES(twl_Object_o_enemy07_Other_11, "wait") {
    // state        event frames     ends          start        update
    {"wait",        2,    {0}},
    {"guard",       2,    {0},       {50},         guard_start, guard_update},
    {"shot",        2,    {1, 1, 1}, {30, 60, 80}, {},          shot_update},
    {"sshot",       2,    {2, 2, 2}, {30, 60, 80}, sshot_start, sshot_update},
    {"shot_up",     2,    {3, 3, 3}, {30, 60, 80}, {},          shot_up_update},
    {"shot_down",   2,    {4, 4, 4}, {30, 60, 80}, {},          shot_down_update},
    {"die",         2,    {0},       {},           die_start},
};

GAME_EVENT(twl_Object_o_enemy07_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            me[miss] = 0;
            Line(3); Call(twl_Script_view_dir);
            Line(4); Call(twl_Script_anim_switch, "guard");
        }
    } else if (me[anim] == "guard") {
        Line(5); Call(twl_Script_face_tag);
    }
}
