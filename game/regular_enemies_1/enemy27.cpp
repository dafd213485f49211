// o_enemy27, the left-firing wall cannon: waits unseen until it comes into
// play, then fires left forever on a 175-step cycle, twice from its upper
// muzzle and twice from its lower, each only while in view. Its death leaves
// a burst of its own.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy27_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 3;
    Line(3); BindMethods();
}

// The burst plays its own sound.
GAME_METHOD(twl_Object_o_enemy27_Create_0, to_die) {
    Line(1); Call(twl_Script_create, me[x], me[y] + 16, o_eft10);
    Line(2); instance_destroy();
    return {};
}

GAME_EVENT(twl_Object_o_enemy27_Other_10) { Line(1); BindMethods(); }

// Called with each new frame index of "shot"; the muzzles are left of the
// origin whatever the facing, and the shot flies left by itself.
GAME_METHOD(twl_Object_o_enemy27_Other_10, shot_update) {
    Line(1); if (!Call(twl_Script_in_view)) return {};
    Line(2); const Value i = Arg(0);
    Line(3);
    if (i == 1 || i == 3) {
        Call(twl_Script_play_sound, 46, 2);
        Call(twl_Script_create, me[x] - 20, me[y] + 6, o_blt_e10);
    } else if (i == 5 || i == 7) {
        Line(4); Call(twl_Script_play_sound, 46, 2);
        Call(twl_Script_create, me[x] - 24, me[y] + 18, o_blt_e10);
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy27_Other_11, "wait") {
    // state event frames                    ends                                      start update
    {"wait", 2,    {0}},
    {"shot", 2,    {0, 1, 0, 1, 0, 1, 0, 1}, {60, 65, 80, 85, 150, 155, 170, 175}, {},   shot_update},
};

GAME_EVENT(twl_Object_o_enemy27_Other_12) {
    Line(1);
    if (me[anim] == "wait" && Call(twl_Script_is_come)) {
        Line(2); me[met] = 1;
        me[visible] = true;
        me[miss] = 0;
        Line(3); Call(twl_Script_anim_switch, "shot");
    }
}
