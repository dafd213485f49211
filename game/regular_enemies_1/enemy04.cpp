// o_enemy04, the stationary striker: waits unseen until it comes into view,
// then strikes on a 60-step cycle: it rests 30 steps, turns to the nearest
// living player, and 10 steps later holds a hitbox in front of it for 20.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy04_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 2;
    Line(3); Call(twl_Script_set_mask, 191, 7, 21);
}

GAME_EVENT(twl_Object_o_enemy04_Other_10) { Line(1); BindMethods(); }

// Frame 1 (step 30) turns, frame 2 (step 40) strikes, the wrap (step 60) ends it.
GAME_METHOD(twl_Object_o_enemy04_Other_10, idle_update) {
    Line(1);
    if (Arg(0) == 0) {
        Call(twl_Script_deact_hitbox);
    } else if (Arg(0) == 1) {
        Line(2); me[tag] = Call(twl_Script_nearest_player);
        Line(3); Call(twl_Script_face_tag);
    } else {
        Line(4); Call(twl_Script_act_hitbox, 20, -17, 131, 1, 0);
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy04_Other_11, "wait") {
    // state event frames     ends          start update
    {"wait", 2,    {0}},
    {"idle", 2,    {0, 1, 2}, {30, 40, 60}, {},   idle_update},
};

GAME_EVENT(twl_Object_o_enemy04_Other_12) {
    Line(1);
    if (me[anim] == "wait" && Call(twl_Script_is_come)) {
        Line(2); me[met] = 1;
        me[visible] = true;
        me[miss] = 0;
        Line(3); Call(twl_Script_view_dir);
        Line(4); Call(twl_Script_anim_switch, "idle");
    }
}
