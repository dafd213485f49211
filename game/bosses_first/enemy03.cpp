// o_enemy03, the brawler of the first room: waits, immune, until its director
// starts the fight, then loops stand, punch, run, kick (twice) and stand,
// punch, slide punch. It hurts by contact and by its fist and foot hitboxes.
// Its death tells the director twice: when it starts and 40 steps later,
// when it is gone.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy03_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_set_mask, 119, 6, 27);
    Line(3); me[hp] = 20 + 8 * global[two];
    Line(4); me[visible] = true;
    Line(5); me[boss] = 1;
    Line(6); me[ap] = 2;
    Line(7); me[ai] = 0;
    Line(8); BindMethods();
}

// Its own death instead of the parent's explosion; the attacker's side is
// not used.
GAME_METHOD(twl_Object_o_enemy03_Create_0, to_die) {
    Line(1); Call(twl_Script_anim_switch, "die");
    return {};
}

GAME_EVENT(twl_Object_o_enemy03_Other_10) { Line(1); BindMethods(); }

// The stance: the standing mask back, no hitbox, facing the nearest player.
GAME_METHOD(twl_Object_o_enemy03_Other_10, stand_start) {
    Line(1); me[mask_index] = 119;
    Line(2); Call(twl_Script_deact_hitbox);
    Line(3); Call(twl_Script_find_near_player);
    Line(4); Call(twl_Script_face_tag);
    return {};
}

GAME_METHOD(twl_Object_o_enemy03_Other_10, stand_update) {
    Line(1); Call(twl_Script_anim_switch, "punch");
    return {};
}

// One jab: turn to the target and put the fist out.
GAME_METHOD(twl_Object_o_enemy03_Other_10, punch_start) {
    Line(1); Call(twl_Script_face_tag);
    Line(2); Call(twl_Script_act_hitbox, 15, -28, 145, 2, 0);
    return {};
}

// Three jabs 16 steps apart, each fist out for 6 steps; the first two
// combinations end in the run and kick, the third in the slide punch.
GAME_METHOD(twl_Object_o_enemy03_Other_10, punch_update) {
    Line(1); const Value i = Arg(0);
    Line(2);
    if (i == 1 || i == 3 || i == 5) {
        Call(twl_Script_deact_hitbox);
    } else if (i == 2 || i == 4) {
        Line(3); me[punch_start]();
    } else if (i == 0) {
        Line(4);
        if (me[ai] < 2) {
            me[ai] += 1;
            Call(twl_Script_anim_switch, "run");
        } else {
            Line(5); me[ai] = 0;
            Call(twl_Script_anim_switch, "punch2");
        }
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy03_Other_10, run_start) {
    Line(1); me[mask_index] = 175;
    Line(2); me[xspd] = me[image_xscale] * 3;
    return {};
}

GAME_METHOD(twl_Object_o_enemy03_Other_10, run_update) {
    Line(1); if (Arg(0) == 0) Call(twl_Script_anim_switch, "kick");
    return {};
}

// The flying kick keeps the run's facing at 5, 6 or 7 pixels a step.
GAME_METHOD(twl_Object_o_enemy03_Other_10, kick_start) {
    Line(1); me[xspd] = me[image_xscale] * choose(5, 6, 7);
    Line(2); Call(twl_Script_act_hitbox, 15, -5, 145, 2, 0);
    return {};
}

GAME_METHOD(twl_Object_o_enemy03_Other_10, kick_update) {
    Line(1); Call(twl_Script_anim_switch, "stand");
    return {};
}

// Entering "punch2" goes straight on to the slide.
GAME_METHOD(twl_Object_o_enemy03_Other_10, punch2_update) {
    Line(1); Call(twl_Script_anim_switch, "punch2a");
    return {};
}

GAME_METHOD(twl_Object_o_enemy03_Other_10, punch2a_start) {
    Line(1); me[punch_start]();
    Line(2); me[xspd] = me[image_xscale] * random_range(7, 9);
    return {};
}

// Death begins: immune and harmless, and the director's first report.
GAME_METHOD(twl_Object_o_enemy03_Other_10, die_start) {
    Line(1); me[miss] = 1;
    Line(2); Call(twl_Script_deact_hitbox);
    Line(3); TWL_WITH(o_stage) { event_user(0); }
    return {};
}

// At the end of the second death frame: the sound, the director's second
// report, and the boss is gone.
GAME_METHOD(twl_Object_o_enemy03_Other_10, die_update) {
    Line(1); if (Arg(0) != 0) return {};
    Line(2); Call(twl_Script_play_sound, 63, 3);
    Line(3); TWL_WITH(o_stage) { event_user(0); }
    Line(4); instance_destroy();
    return {};
}

// "punch2": its start is the switch on to "punch2a".
// "die": user event 3 has no body here, so only the frames run.
GAME_STATES(twl_Object_o_enemy03_Other_11, "wait") {
    // state    event frames              ends                     start          update
    {"wait",    2,    {0}},
    {"stand",   2,    {0},                {30},                    stand_start,   stand_update},
    {"punch",   2,    {1, 0, 1, 0, 1, 0}, {6, 16, 22, 32, 38, 48}, punch_start,   punch_update},
    {"run",     2,    {2, 3},             {6, 12},                 run_start,     run_update},
    {"kick",    2,    {4},                {90},                    kick_start,    kick_update},
    {"punch2",  2,    {5},                {10},                    punch2_update},
    {"punch2a", 2,    {1},                {},                      punch2a_start},
    {"die",     3,    {5, 6},             {20, 40},                die_start,     die_update},
};

namespace game {
namespace {

// Turns round, keeping the speed: at the end of its floor and at a wall.
void turn_round() {
    me[image_xscale] = -me[image_xscale];
    me[xspd] = -me[xspd];
}

// A step along the floor that never leaves it and rebounds from walls.
void move_on_floor() {
    if (!Call(twl_Script_pos_land, me[image_xscale])) turn_round();
    if (Call(twl_Script_move_x)) turn_round();
}

}  // namespace
}  // namespace game

// Per step: turn to the target while standing; run, kick and slide along
// the floor, the slide slowing by 0.2 a step until it stops.
GAME_EVENT(twl_Object_o_enemy03_Other_12) {
    Line(1);
    constexpr Names states{"stand", "run", "kick", "punch2a"};
    switch (states(me[anim])) {
        case states["stand"]:
            Line(2); Call(twl_Script_face_tag);
            break;
        case states["run"]:
        case states["kick"]:
            Line(3); move_on_floor();
            break;
        case states["punch2a"]:
            Line(4); me[xspd] -= sign(me[xspd]) * 0.2;
            Line(5);
            if (abs(me[xspd]) > 0.2) {
                move_on_floor();
            } else {
                Line(6); Call(twl_Script_anim_switch, "stand");
            }
            break;
        default:
            break;
    }
}
