// o_enemy18, the punching and kicking brawler: waits unseen until it comes
// into play, then repeats one fixed cycle for as long as it lives: stands 30
// steps turned to its target, throws three punches over 48, runs forward 12
// and dashes in a low kick for 50, turning at ledges and walls while it moves.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy18_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_set_mask, 119, 6, 27);
    Line(3); me[hp] = 8;
    Line(4); me[ap] = 2;
}

GAME_EVENT(twl_Object_o_enemy18_Other_10) { Line(1); BindMethods(); }

// The target is chosen once a cycle, here.
GAME_METHOD(twl_Object_o_enemy18_Other_10, stand_start) {
    Line(1); me[mask_index] = 119;
    Line(2); Call(twl_Script_deact_hitbox);
    Line(3); Call(twl_Script_find_near_player);
    Line(4); Call(twl_Script_face_tag);
    return {};
}

GAME_METHOD(twl_Object_o_enemy18_Other_10, stand_update) {
    Line(1); Call(twl_Script_anim_switch, "punch");
    return {};
}

GAME_METHOD(twl_Object_o_enemy18_Other_10, punch_start) {
    Line(1); Call(twl_Script_face_tag);
    Line(2); Call(twl_Script_act_hitbox, 15, -28, 145, 2, 0);
    return {};
}

// Frames 0, 2 and 4 punch, 1, 3 and 5 pull back; the loop's end starts the run.
GAME_METHOD(twl_Object_o_enemy18_Other_10, punch_update) {
    Line(1); const Value i = Arg(0);
    Line(2);
    if (i == 0) {
        Call(twl_Script_anim_switch, "run");
    } else if (i == 1 || i == 3 || i == 5) {
        Line(3); Call(twl_Script_deact_hitbox);
    } else {
        Line(4); me[punch_start]();
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy18_Other_10, run_start) {
    Line(1); me[mask_index] = 175;
    Line(2); me[xspd] = me[image_xscale] * 3;
    return {};
}

GAME_METHOD(twl_Object_o_enemy18_Other_10, run_update) {
    Line(1); if (Arg(0) == 0) Call(twl_Script_anim_switch, "kick");
    return {};
}

GAME_METHOD(twl_Object_o_enemy18_Other_10, kick_start) {
    Line(1); me[xspd] = me[image_xscale] * choose(3, 4, 5);
    Line(2); Call(twl_Script_act_hitbox, 15, -5, 145, 2, 0);
    return {};
}

GAME_METHOD(twl_Object_o_enemy18_Other_10, kick_update) {
    Line(1); Call(twl_Script_anim_switch, "stand");
    return {};
}

GAME_STATES(twl_Object_o_enemy18_Other_11, "wait") {
    // state  event frames                ends                      start        update
    {"wait",  2,    {0}},
    {"stand", 2,    {0},                  {30},                     stand_start, stand_update},
    {"punch", 2,    {1, 0, 1, 0, 1, 0},   {6, 16, 22, 32, 38, 48},  punch_start, punch_update},
    {"run",   2,    {2, 3},               {6, 12},                  run_start,   run_update},
    {"kick",  2,    {4},                  {50},                     kick_start,  kick_update},
};

namespace game {
namespace {
void turn() {
    me[image_xscale] = -me[image_xscale];
    me[xspd] = -me[xspd];
}
}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_enemy18_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            me[miss] = 0;
            Line(3); Call(twl_Script_view_dir);
            Line(4); Call(twl_Script_anim_switch, "stand");
        }
        return;
    }
    Line(5);
    if (me[anim] == "stand") {
        Call(twl_Script_face_tag);
    } else if (me[anim] == "run" || me[anim] == "kick") {
        // At a ledge it turns before moving; a wall turns it after.
        Line(6); if (!Call(twl_Script_pos_land, me[image_xscale])) turn();
        Line(7); if (Call(twl_Script_move_x)) turn();
    }
}
