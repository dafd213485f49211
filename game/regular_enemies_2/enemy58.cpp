// o_enemy58, the rising swaying floater: in play and hittable from creation,
// it rises a pixel a step while swaying 48 pixels either side of xstart, and
// is gone once its whole box is above the view. A kill gives no skill point.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy58_Create_0) {
    Line(1); event_inherited();
    Line(2); me[yspd] = 1;
    Line(3); me[visible] = true;
    me[miss] = 0;
    me[met] = 1;
    Line(4); me[sp] = 0;
    Line(5); me[swing_time] = 0;
}

GAME_STATES(twl_Object_o_enemy58_Other_11, "wait") {
    // state event frames  ends
    {"wait", 3,    {0}},
    {"fly",  3,    {0, 1}, {5, 10}},
};

GAME_EVENT(twl_Object_o_enemy58_Other_13) {
    Line(1);
    if (me[anim] == "wait") {
        Call(twl_Script_anim_switch, "fly");
        return;
    }
    Line(2); me[x] = Call(twl_Script_swing, me[xstart] - 48, me[xstart] + 48, 0, 0.4);
    Line(3); me[swing_time] += 1;
    Line(4); me[y] -= me[yspd];
    Line(5); if (me[bbox_bottom] < Call(twl_Script_cam_y)) instance_destroy();
}
