// o_enemy Step: paces between x 150 and 350, turning at either end.
#include "GameNames.h"

GAME_EVENT(twl_Object_o_enemy_Step_0) {
    Line(1);
    event_inherited();
    Line(2);
    me[x] = clamp(me[x] + me[dir] * me[ceil], 150, 350);
    Line(3);
    if (me[x] <= 150 || me[x] >= 350) me[dir] = -sign(me[dir]);
}
