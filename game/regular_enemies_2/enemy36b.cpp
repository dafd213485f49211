// o_enemy36b, the homing head: flies at 1.6 a step towards 16 above the
// nearest player, turning at most 8 degrees a step, through walls, until it
// is destroyed. It starts flying straight down until it has a target.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy36b_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[sp] = 0;
    Line(4); me[dir_spd] = 8;
    Line(5); me[spd] = 1.6;
    // A head launched while no player lives must still have a direction to
    // turn from once it finds one.
    Line(6); me[dir] = 270;
}

GAME_EVENT(twl_Object_o_enemy36b_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy36b_Other_10, fly_start) {
    Line(1); me[miss] = 0;
    me[visible] = true;
    me[met] = 1;
    Line(2); me[tag] = Call(twl_Script_nearest_player);
    Line(3);
    if (me[tag] != noone) {
        Call(twl_Script_face_tag);
        const Value t = me[tag];
        me[dir] = point_direction(me[x], me[y], t[x], t[y] - 16);
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy36b_Other_11, "wait") {
    // state  event frames  ends     start
    {"wait", 3,    {0}},
    {"fly",  3,    {0, 1}, {5, 10}, fly_start},
};

GAME_EVENT(twl_Object_o_enemy36b_Other_13) {
    Line(1);
    if (me[anim] == "wait") {
        Call(twl_Script_anim_switch, "fly");
        return;
    }
    // With no player instance at all it hangs where it is.
    Line(2); if (!Call(twl_Script_check_tag)) return;
    Line(3); Call(twl_Script_face_tag);
    Line(4); const Value t = me[tag];
    const Value target = point_direction(me[x], me[y], t[x], t[y] - 16);
    Line(5); const Value diff = target - me[dir];
    const Value gap = abs(diff);
    // Within 8 degrees (across the 0/360 seam too) it snaps on; otherwise it
    // turns the short way.
    Line(6);
    if (gap <= me[dir_spd] || gap >= 360 - me[dir_spd]) {
        me[dir] = target;
    } else if (gap <= 180) {
        Line(7); me[dir] += sign(diff) * me[dir_spd];
    } else {
        Line(8); me[dir] -= sign(diff) * me[dir_spd];
    }
    Line(9); me[x] += lengthdir_x(me[spd], me[dir]);
    me[y] += lengthdir_y(me[spd], me[dir]);
}
