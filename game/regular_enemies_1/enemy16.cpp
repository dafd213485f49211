// o_enemy16, the patrolling runner left behind by the standing gunner: in
// play at once, it runs back and forth along the ground at 2, turning at
// ledges and walls. It never falls and has no attack but its touch.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy16_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 2;
    Line(3); Call(twl_Script_set_mask, 320, 6, 17);
    Line(4); me[run_spd] = 2;
    Line(5); me[visible] = true;
    Line(6); me[miss] = 0;
    Line(7); me[met] = 1;
    // Its feet stand exactly where it was made.
    Line(8); me[y] += 1;
}

GAME_STATES(twl_Object_o_enemy16_Other_11, "run") {
    // state event frames  ends
    {"run",  2,    {0, 1}, {4, 8}},
};

// At a ledge it turns and moves away in the same step; a wall stops it, and
// the turned speed follows in the next step.
GAME_EVENT(twl_Object_o_enemy16_Other_12) {
    Line(1); me[xspd] = me[image_xscale] * me[run_spd];
    Line(2);
    if (!Call(twl_Script_pos_land, me[image_xscale])) {
        me[image_xscale] = -me[image_xscale];
        me[xspd] = -me[xspd];
    }
    Line(3); if (Call(twl_Script_move_x)) me[image_xscale] = -me[image_xscale];
}
