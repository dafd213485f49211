// o_enemy45, the patrolling bomber: waits unseen until it comes into play,
// then glides between the bounds its init gives, reversing at each, and every
// 50 steps drops an o_blt_e27 just below it, alternately right and left of
// its centre (a drop only in view; the side alternates regardless).
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy45_Create_0) {
    Line(1); event_inherited();
    // The parent lifts every enemy by 1: this one stays where it was placed.
    Line(2); me[y] += 1;
    Line(3); me[hp] = 10;
    me[ap] = 2;
    me[spd] = 0.4;
    me[n] = 1;
    Line(4); BindMethods();
}

// init(xdir, min_x, max_x): the start direction and the patrol bounds.
GAME_METHOD(twl_Object_o_enemy45_Create_0, init) {
    Line(1); me[xdir] = Arg(0);
    Line(2); me[min_x] = Arg(1);
    Line(3); me[max_x] = Arg(2);
    return {};
}

GAME_EVENT(twl_Object_o_enemy45_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy45_Other_10, move_update) {
    Line(1); if (Call(twl_Script_in_view)) Call(twl_Script_create, me[x] + 7 * me[n], me[y] + 4, o_blt_e27);
    Line(2); me[n] = -me[n];
    return {};
}

GAME_STATES(twl_Object_o_enemy45_Other_11, "wait") {
    // state event frames ends  start update
    {"wait", 2,    {0}},
    {"move", 2,    {0},   {50}, {},   move_update},
};

GAME_EVENT(twl_Object_o_enemy45_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[visible] = true;
            me[miss] = 0;
            me[met] = 1;
            Line(3); Call(twl_Script_anim_switch, "move");
        }
        return;
    }
    Line(4); me[x] += me[xdir] * me[spd];
    Line(5); if (me[x] <= me[min_x] || me[x] >= me[max_x]) me[xdir] = -me[xdir];
}
