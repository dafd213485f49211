// o_enemy14, the standing gunner: waits unseen until it comes into play,
// then stands turned to its target and fires a level shot every 110 steps
// while in view. Its death leaves a diving shooter and a patrolling runner,
// both facing its way.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy14_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 2;
    Line(3); Call(twl_Script_set_mask, 175, 6, 27);
    Line(4); BindMethods();
}

// The explosion stays where it is made; the two enemies are in play at once.
GAME_METHOD(twl_Object_o_enemy14_Create_0, to_die) {
    Line(1); Call(twl_Script_play_sound, 24, 2);
    Line(2); Call(twl_Script_create, me[x], me[y] - 12, o_eft02);
    Line(3); instance_destroy();
    Line(4); const Value b = Call(twl_Script_create, me[x], me[y] - 16, o_enemy15);
    b[image_xscale] = me[image_xscale];
    Line(5); const Value c = Call(twl_Script_create, me[x], me[y], o_enemy16);
    c[image_xscale] = me[image_xscale];
    return {};
}

GAME_EVENT(twl_Object_o_enemy14_Other_10) { Line(1); BindMethods(); }

// Each 110-step loop ends with a shot straight ahead, only while in view.
GAME_METHOD(twl_Object_o_enemy14_Other_10, shot_update) {
    Line(1);
    if (Call(twl_Script_in_view)) {
        Line(2); Call(twl_Script_play_sound, 46, 2);
        Line(3); const Value b = Call(twl_Script_create, me[x] + me[image_xscale] * 16, me[y] - 19, o_blt_e01);
        Line(4); b[init](me[image_xscale], 90 - me[image_xscale] * 90, 4);
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy14_Other_11, "wait") {
    // state event frames ends   start update
    {"wait", 2,    {0}},
    {"shot", 2,    {0},   {110}, {},   shot_update},
};

GAME_EVENT(twl_Object_o_enemy14_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            me[miss] = 0;
            Line(3); me[tag] = Call(twl_Script_nearest_player);
            Line(4); Call(twl_Script_anim_switch, "shot");
        }
        return;
    }
    Line(5); if (Call(twl_Script_check_tag)) Call(twl_Script_face_tag);
}
