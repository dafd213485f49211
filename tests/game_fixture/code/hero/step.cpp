// o_hero Step: falls as actors do, then walks right 2 pixels a step to x 360.
#include "GameNames.h"

GAME_EVENT(twl_Object_o_hero_Step_0) {
    Line(1);
    event_inherited();
    Line(2);
    if (me[x] < 360) {
        Line(3);
        const Value before = me[x];
        me[x] = global[approach](me[x], 360, 2);
        me[abs] += abs(me[x] - before);
    }
}
