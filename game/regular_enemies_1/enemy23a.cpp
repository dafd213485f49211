// o_enemy23a, the bobbing straight flyer: on its first step it shows itself
// and flies 2 pixels a step towards the side of the view's centre, bobbing
// 16 pixels about its starting height, and is gone once out of the view.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy23a_Create_0) {
    Line(1); event_inherited();
    // The parent lifts every enemy by 1: this one flies at its placed height.
    Line(2); me[y] += 1;
    Line(3); me[hp] = 2;
    Line(4); me[swing_time] = 0;
    Line(5); Call(twl_Script_view_dir);
}

GAME_STATES(twl_Object_o_enemy23a_Other_11, "wait") {
    // state event frames  ends
    {"wait", 3,    {1}},
    {"fly",  3,    {1, 0}, {5, 10}},
};

GAME_EVENT(twl_Object_o_enemy23a_Other_13) {
    Line(1);
    if (me[anim] == "wait") {
        Line(2); me[visible] = true;
        me[miss] = 0;
        me[met] = 1;
        Line(3); Call(twl_Script_view_dir);
        Line(4); Call(twl_Script_anim_switch, "fly");
        return;
    }
    Line(5); me[y] = Call(twl_Script_swing, me[ystart] - 16, me[ystart] + 16, 0, 0.2);
    Line(6); me[swing_time] += 1;
    Line(7); me[x] += me[image_xscale] * 2;
    Line(8); if (!Call(twl_Script_in_view)) instance_destroy();
}
