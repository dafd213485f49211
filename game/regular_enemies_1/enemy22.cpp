// o_enemy22, the hatching nest: waits unseen until it comes into play, then
// opens on a 140-step cycle, with a sound as it half opens (step 100) and a
// flyer released 14 below it once open (step 120), each only while in view.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy22_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 6;
}

GAME_EVENT(twl_Object_o_enemy22_Other_10) { Line(1); BindMethods(); }

// Called with each new frame index of "idle".
GAME_METHOD(twl_Object_o_enemy22_Other_10, idle_update) {
    Line(1); if (!Call(twl_Script_in_view)) return {};
    Line(2);
    if (Arg(0) == 1) {
        Call(twl_Script_play_sound, 22, 1);
    } else if (Arg(0) == 3) {
        Line(3); Call(twl_Script_create, me[x], me[y] + 14, o_enemy23);
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy22_Other_11, "wait") {
    // state event frames           ends                      start update
    {"wait", 2,    {0}},
    {"idle", 2,    {0, 1, 2, 2, 1}, {100, 105, 120, 135, 140}, {},   idle_update},
};

GAME_EVENT(twl_Object_o_enemy22_Other_12) {
    Line(1);
    if (me[anim] == "wait" && Call(twl_Script_is_come)) {
        Line(2); me[visible] = true;
        me[miss] = 0;
        me[met] = 1;
        Line(3); Call(twl_Script_anim_switch, "idle");
    }
}
