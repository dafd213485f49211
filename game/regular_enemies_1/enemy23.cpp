// o_enemy23, the flyer a nest releases: in play from its creation and aimed
// at the nearest player once, it sinks 1.6 a step until 12 above its living
// target, then crosses the screen at 1.4 a step bobbing 8 pixels about that
// height, and removes itself once out of the view. Hits give no skill points.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy23_Create_0) {
    Line(1); event_inherited();
    Line(2); me[visible] = true;
    Line(3); me[miss] = 0;
    Line(4); me[met] = 1;
    Line(5); me[swing_time] = 0;
    Line(6); me[sp] = 0;
    Line(7); me[tag] = Call(twl_Script_nearest_player);
    Line(8); Call(twl_Script_face_tag);
}

GAME_STATES(twl_Object_o_enemy23_Other_11, "down") {
    // state event frames  ends
    {"down", 3,    {0}},
    {"fly",  3,    {1, 0}, {5, 10}},
};

GAME_EVENT(twl_Object_o_enemy23_Other_13) {
    Line(1);
    if (me[anim] == "down") {
        Line(2); const Value t = me[tag];
        if (Call(twl_Script_player_live, t) && me[y] >= t[y] - 12) {
            Line(3); me[min_y] = me[y] - 8;
            me[max_y] = me[y] + 8;
            Line(4); Call(twl_Script_anim_switch, "fly");
        } else {
            Line(5); me[y] += 1.6;
        }
    } else if (me[anim] == "fly") {
        Line(6); me[y] = Call(twl_Script_swing, me[min_y], me[max_y], 0, 0.2);
        Line(7); me[swing_time] += 1;
        Line(8); me[x] += me[image_xscale] * 1.4;
        Line(9); if (!Call(twl_Script_in_view)) instance_destroy();
    }
}
