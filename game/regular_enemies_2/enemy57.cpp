// o_enemy57, the caster the last room's director summons during the final
// fight: it fades in, casts once (the state its creator names in `next`),
// fades out, tells the director it has gone (its user event 1) and is
// removed. It keeps the parent's miss 1 for good, so attacks pass through it
// and touching it hurts nobody; only its shots do harm. It never moves.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy57_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_set_mask, 47, 6, 21);
    Line(3); me[hp] = 16;
    Line(4); me[boss] = 1;
    Line(5); me[visible] = true;
    Line(6); me[next] = "";
}

GAME_EVENT(twl_Object_o_enemy57_Other_10) {
    Line(1); BindMethods();
}

namespace game {
namespace {
// A shot from the caster's raised hand, in front of it.
Value caster_shot(int object) { return Call(twl_Script_create, me[x] + 16 * me[image_xscale], me[y] - 21, object); }
}  // namespace
}  // namespace game

// The entrance over: the state named by the creator.
GAME_METHOD(twl_Object_o_enemy57_Other_10, come_update) {
    Line(1); if (Arg(0) == 0) Call(twl_Script_anim_switch, me[next]);
    return {};
}

// Faded out: the director hears of it, then the caster goes.
GAME_METHOD(twl_Object_o_enemy57_Other_10, leave_update) {
    Line(1);
    if (Arg(0) == 0) {
        TWL_WITH(o_stage) { event_user(1); }
        Line(2); instance_destroy();
    }
    return {};
}

// Two blades straight ahead, 15 steps apart.
GAME_METHOD(twl_Object_o_enemy57_Other_10, cast_update) {
    Line(1);
    if (Arg(0) == 1 || Arg(0) == 3) {
        Line(2); Call(twl_Script_play_sound, 17, 2);
        Line(3); const Value s = caster_shot(o_blt_e03);
        Line(4); s[init](me[image_xscale], 5, 90 - 90 * me[image_xscale], 1);
    } else if (Arg(0) == 0) {
        Line(5); Call(twl_Script_anim_switch, "leave");
    }
    return {};
}

// Five blades at once, fanning from straight down towards the front.
GAME_METHOD(twl_Object_o_enemy57_Other_10, acast_update) {
    Line(1);
    if (Arg(0) == 1) {
        Line(2); Call(twl_Script_play_sound, 17, 2);
        for (int k = 0; k < 5; ++k) {
            Line(3); const Value s = caster_shot(o_blt_e03);
            Line(4); s[init](me[image_xscale], 4, 270 + me[image_xscale] * 20 * k, 1);
        }
    } else if (Arg(0) == 0) {
        Line(5); Call(twl_Script_anim_switch, "leave");
    }
    return {};
}

// Two pairs of grenades, a slow and a fast one each; the caster turns after
// the first pair, so the second goes the other way.
GAME_METHOD(twl_Object_o_enemy57_Other_10, acast2_update) {
    Line(1);
    if (Arg(0) == 1 || Arg(0) == 3) {
        Line(2); Call(twl_Script_play_sound, 17, 2);
        Line(3); const Value slow = caster_shot(o_blt_e53);
        Line(4); slow[init](me[image_xscale], 0.55);
        Line(5); const Value fast = caster_shot(o_blt_e53);
        Line(6); fast[init](me[image_xscale], 2);
        Line(7); if (Arg(0) == 1) me[image_xscale] = -me[image_xscale];
    } else if (Arg(0) == 0) {
        Line(8); Call(twl_Script_anim_switch, "leave");
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy57_Other_11, "come") {
    // state    event frames            ends              start  update
    {"come",    2,    {0, 1, 2, 3},     {9, 18, 27, 36},  {},    come_update},
    {"leave",   2,    {3, 2, 1, 0},     {6, 12, 18, 24},  {},    leave_update},
    {"wait",    2,    {4}},
    {"cast",    2,    {31, 32, 31, 32}, {10, 15, 25, 30}, {},    cast_update},
    {"acast",   2,    {35, 36},         {8, 15},          {},    acast_update},
    {"acast2",  2,    {35, 36, 35, 36}, {7, 12, 19, 24},  {},    acast2_update},
};
