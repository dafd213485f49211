// o_enemy38, the shield guard: waits unseen until it comes into view, then
// guards for 90 steps (hits are blocked), turns to the nearest living player
// and strikes every 40 steps: a 30-step wind-up, then 10 steps with a hitbox
// in front of it. A hit it survives sends it back into the guard.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy38_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 2;
    me[ap] = 2;
    Line(3); me[mask_index] = 191;
    Line(4); BindMethods();
}

GAME_METHOD(twl_Object_o_enemy38_Create_0, to_hurt) {
    Line(1); Call(twl_Script_anim_switch, "guard");
    return {};
}

GAME_EVENT(twl_Object_o_enemy38_Other_10) { Line(1); BindMethods(); }

// An interrupted strike loses its hitbox at once.
GAME_METHOD(twl_Object_o_enemy38_Other_10, guard_start) {
    Line(1); Call(twl_Script_deact_hitbox);
    Line(2); me[wudi] = 1;
    return {};
}

GAME_METHOD(twl_Object_o_enemy38_Other_10, guard_update) {
    Line(1); me[tag] = Call(twl_Script_nearest_player);
    Line(2); if (me[tag] != noone) Call(twl_Script_face_tag);
    Line(3); me[wudi] = 0;
    Line(4); Call(twl_Script_anim_switch, "attack");
    return {};
}

// Frame 1 is the strike; the wrap to frame 0 ends it and aims again.
GAME_METHOD(twl_Object_o_enemy38_Other_10, attack_update) {
    Line(1);
    if (Arg(0) == 1) {
        Call(twl_Script_act_hitbox, 19, -14, 131, 2, 0);
    } else if (Arg(0) == 0) {
        Line(2); Call(twl_Script_deact_hitbox);
        Line(3); me[tag] = Call(twl_Script_nearest_player);
        Line(4); if (me[tag] != noone) Call(twl_Script_face_tag);
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy38_Other_11, "wait") {
    // state   event frames  ends      start        update
    {"wait",   2,    {0}},
    {"guard",  2,    {0},    {90},     guard_start, guard_update},
    {"attack", 2,    {1, 2}, {30, 40}, {},          attack_update},
};

GAME_EVENT(twl_Object_o_enemy38_Other_12) {
    Line(1);
    if (me[anim] == "wait" && Call(twl_Script_is_come)) {
        Line(2); me[miss] = 0;
        me[visible] = true;
        me[met] = 1;
        Line(3); Call(twl_Script_view_dir);
        Line(4); Call(twl_Script_anim_switch, "guard");
    }
}
