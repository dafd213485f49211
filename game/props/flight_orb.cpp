// o_eft09a, the flight orb: floats in place and catches the first jumping
// player whose head comes up into it from below, placing the player 30 pixels
// under its lower edge in "fly2"; then it is gone.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_eft09a_Create_0) {
    Line(1); me[depth] = 9;
}

GAME_EVENT(twl_Object_o_eft09a_Step_0) {
    Line(1); const Value orb = me[id];
    bool caught = false;
    Line(2);
    TWL_WITH(o_player) {
        Line(3); if (me[anim] != "jump") continue;
        Line(4);
        if (!Call(twl_Script_coll_rect, me[x] - 1, me[y] - me[hh] - 4, me[x], me[y] - me[hh] - 3 + me[yspd], orb, 0))
            continue;
        Line(5); if (me[y] - me[hh] <= orb[bbox_bottom] - 6) continue;
        Line(6); me[y] = orb[bbox_bottom] + 30;
        Line(7); me[x] = orb[x];
        Line(8); Call(twl_Script_play_sound, 30, 1);
        Line(9); Call(twl_Script_anim_switch, "fly2");
        caught = true;
        break;
    }
    Line(10); if (caught) instance_destroy();
}

GAME_EVENT(twl_Object_o_eft09a_Draw_0) {
    Line(1); me[ix] = 1;
    Line(2); if (Call(twl_Script_less_time, 8, 4)) me[ix] = -1;
    Line(3); Call(twl_Script_draw_spr, me[sprite_index], 0, me[x], me[y], me[ix], 1);
}
