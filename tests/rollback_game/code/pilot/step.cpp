// o_pilot Step: moves 2 pixels a step by its player's left and right, and
// keeps its last 16 positions.
#include "GameNames.h"

GAME_EVENT(twl_Object_o_pilot_Step_0) {
    Line(1);
    const Value in = rollback_get_input();
    Line(2);
    const Value r = Member(in, right);
    const Value l = Member(in, left);
    const Value dx = (r - l) * 2;
    if (dx != 0) {
        Line(3);
        me[x] += dx;
        me[boost](2);
    }
    Line(4);
    array_push(me[trail], me[x]);
    if (array_length(me[trail]) > 16) array_delete(me[trail], 0, 1);
    Line(5);
    const Value stats_now = me[stats];
    Member(stats_now, steps) += 1;
}
