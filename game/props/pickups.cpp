// The pickups: o_item_potion is the health potion and the parent of every
// pickup. It pops up, falls to the ground, lies there 240 steps, blinks 120
// more and vanishes; a living player who touches it collects it (its sound,
// 75 steps of invulnerability, then its get(n)). Each child replaces get(n);
// the four sub-weapon pickups add throws of their own kind up to a cap.
#include "library/Library.h"

TWL_SCRIPT_DECLARE(twl_Script_get_twl_Object_o_item_potion_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_get_twl_Object_o_item_potion2_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_get_twl_Object_o_item_dart_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_get_twl_Object_o_item_dart2_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_get_twl_Object_o_item_dart3_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_get_twl_Object_o_item_bomb_Create_0);

GAME_EVENT(twl_Object_o_item_potion_Create_0) {
    Line(1); me[depth] = 9;
    Line(2); me[yspd] = -2.6;
    Line(3); me[grav] = 0.16;
    Line(4); Call(twl_Script_set_mask, me[sprite_index], 7, 15);
    Line(5); me[step] = 0;
    Line(6); me[alarm][0] = 240;
    Line(7); me[air] = 1;
    Line(8); me[sfx] = 1;
    Line(9); me[get] = Method(twl_Script_get_twl_Object_o_item_potion_Create_0, me);
}

// Health +6, at most 16; the hits counted against the level start over.
GAME_SCRIPT(twl_Script_get_twl_Object_o_item_potion_Create_0) {
    Line(1); global[hp][Arg(0)] = min(global[hp][Arg(0)] + 6, 16);
    Line(2); global[endu][Arg(0)] = 0;
    return {};
}

// Lifetime: 240 steps shown, then 120 blinking, then gone.
GAME_EVENT(twl_Object_o_item_potion_Alarm_0) {
    Line(1);
    if (me[step] == 0) {
        Line(2); me[step] = 1;
        Line(3); me[alarm][0] = 120;
    } else {
        Line(4); instance_destroy();
    }
}

// Airborne it falls (at most 6 pixels a step) until it lands; lying, it falls
// again from speed 0 when the ground under it is gone.
GAME_EVENT(twl_Object_o_item_potion_Step_0) {
    Line(1);
    if (me[air] == 1) {
        Line(2); me[yspd] = min(me[yspd] + me[grav], 6);
        Line(3); if (Call(twl_Script_move_y)) me[air] = 0;
    } else {
        Line(4); if (!Call(twl_Script_on_land)) me[air] = 1;
    }
}

// A downed player passes over it; any other collects it in any state.
GAME_EVENT(twl_Object_o_item_potion_Collision_o_player) {
    Line(1); if (!(global[hp][other[n]] > 0)) return;
    Line(2); Call(twl_Script_play_sound, me[sfx], 3);
    Line(3); other[miss_time] = global[time] + 75;
    Line(4); me[get](other[n]);
    Line(5); instance_destroy();
}

// Blinking: shown 3 steps of every 6.
GAME_EVENT(twl_Object_o_item_potion_Draw_0) {
    Line(1);
    if (me[step] == 0) {
        draw_self();
    } else if (Call(twl_Script_less_time, 6, 3)) {
        Line(2); draw_self();
    }
}

// o_item_potion2: health to full.
GAME_EVENT(twl_Object_o_item_potion2_Create_0) {
    Line(1); event_inherited();
    Line(2); me[get] = Method(twl_Script_get_twl_Object_o_item_potion2_Create_0, me);
}

GAME_SCRIPT(twl_Script_get_twl_Object_o_item_potion2_Create_0) {
    Line(1); global[hp][Arg(0)] = 16;
    Line(2); global[endu][Arg(0)] = 0;
    return {};
}

namespace game {
namespace {
// The sub-weapon pickups' rule: the same kind held gains the amount up to the
// cap; another kind (or none) is replaced by this kind with the amount.
void give_vice(const Value& pn, int kind, int amount, int cap) {
    Line(1);
    if (global[vice][pn] == kind) {
        Line(2); global[vice_num][pn] = min(global[vice_num][pn] + amount, cap);
    } else {
        Line(3); global[vice_num][pn] = amount;
        Line(4); global[vice][pn] = kind;
    }
}
}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_item_dart_Create_0) {
    Line(1); event_inherited();
    Line(2); me[sfx] = 39;
    Line(3); me[get] = Method(twl_Script_get_twl_Object_o_item_dart_Create_0, me);
}

GAME_SCRIPT(twl_Script_get_twl_Object_o_item_dart_Create_0) {
    give_vice(Arg(0), 0, 20, 40);
    return {};
}

GAME_EVENT(twl_Object_o_item_dart2_Create_0) {
    Line(1); event_inherited();
    Line(2); me[sfx] = 39;
    Line(3); me[get] = Method(twl_Script_get_twl_Object_o_item_dart2_Create_0, me);
}

GAME_SCRIPT(twl_Script_get_twl_Object_o_item_dart2_Create_0) {
    give_vice(Arg(0), 1, 15, 30);
    return {};
}

GAME_EVENT(twl_Object_o_item_dart3_Create_0) {
    Line(1); event_inherited();
    Line(2); me[sfx] = 39;
    Line(3); me[get] = Method(twl_Script_get_twl_Object_o_item_dart3_Create_0, me);
}

GAME_SCRIPT(twl_Script_get_twl_Object_o_item_dart3_Create_0) {
    give_vice(Arg(0), 2, 10, 20);
    return {};
}

GAME_EVENT(twl_Object_o_item_bomb_Create_0) {
    Line(1); event_inherited();
    Line(2); me[sfx] = 39;
    Line(3); me[get] = Method(twl_Script_get_twl_Object_o_item_bomb_Create_0, me);
}

GAME_SCRIPT(twl_Script_get_twl_Object_o_item_bomb_Create_0) {
    give_vice(Arg(0), 3, 5, 10);
    return {};
}
