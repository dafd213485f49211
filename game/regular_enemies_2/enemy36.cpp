// o_enemy36, the hand-and-head launching body: waits unseen until it comes
// into play, then stands facing its target and every 50 steps throws its hand
// (o_enemy36a), which comes back to it. Only a destroyed hand lets it send its
// head (o_enemy36b), which homes in on the nearest player; with the head
// destroyed too it stands headless 120 steps, revives 60 and has its 8 hit
// points again. The hand and the head are enemies of their own.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy36_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 8;
    Line(3); me[ap] = 2;
    Line(4); me[mask_index] = 175;
}

GAME_EVENT(twl_Object_o_enemy36_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy36_Other_10, stand_update) {
    Line(1); Call(twl_Script_anim_switch, "hand");
    return {};
}

// The hand, 11 in front and 21 above, takes this body and its facing.
GAME_METHOD(twl_Object_o_enemy36_Other_10, hand_start) {
    Line(1); me[hand] = Call(twl_Script_create, me[x] + me[image_xscale] * 11, me[y] - 21, o_enemy36a);
    Line(2); const Value h = me[hand];
    h[init](me[id], me[image_xscale]);
    return {};
}

GAME_METHOD(twl_Object_o_enemy36_Other_10, head_update) {
    Line(1); me[head] = Call(twl_Script_create, me[x], me[y] - 30, o_enemy36b);
    Line(2); Call(twl_Script_anim_switch, "stand2");
    return {};
}

GAME_METHOD(twl_Object_o_enemy36_Other_10, stand3_update) {
    Line(1); Call(twl_Script_anim_switch, "revive");
    return {};
}

GAME_METHOD(twl_Object_o_enemy36_Other_10, revive_start) {
    Line(1); me[act_time] = 60;
    return {};
}

GAME_STATES(twl_Object_o_enemy36_Other_11, "wait") {
    // state    event frames  ends     start         update
    {"wait",   2,    {0}},
    {"stand",  2,    {0},    {50},    {},           stand_update},
    {"hand",   2,    {1},    {},      hand_start},
    {"head",   2,    {2},    {20},    {},           head_update},
    {"stand2", 2,    {3}},
    {"stand3", 2,    {3},    {120},   {},           stand3_update},
    {"revive", 2,    {0, 3}, {5, 10}, revive_start},
};

GAME_EVENT(twl_Object_o_enemy36_Other_12) {
    Line(1);
    constexpr Names states{"wait", "stand", "hand", "stand2", "revive"};
    switch (states(me[anim])) {
    case states["wait"]:
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            me[miss] = 0;
            Line(3); me[tag] = Call(twl_Script_nearest_player);
            Line(4); Call(twl_Script_anim_switch, "stand");
        }
        break;
    case states["stand"]:
        Line(5); if (Call(twl_Script_check_tag)) Call(twl_Script_face_tag);
        break;
    case states["hand"]:
        // The players destroyed the hand: the head goes next.
        Line(6); if (!instance_exists(me[hand])) Call(twl_Script_anim_switch, "head");
        break;
    case states["stand2"]:
        Line(7); if (!instance_exists(me[head])) Call(twl_Script_anim_switch, "stand3");
        break;
    case states["revive"]:
        Line(8); me[act_time] -= 1;
        Line(9);
        if (me[act_time] <= 0) {
            me[hp] = 8;
            Call(twl_Script_anim_switch, "stand");
        }
        break;
    default:
        break;
    }
}
