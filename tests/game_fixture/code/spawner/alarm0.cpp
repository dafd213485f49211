// o_spawner Alarm 0: a coin where the hero ends its walk, three in all, one
// every 100 steps.
#include "GameNames.h"

GAME_EVENT(twl_Object_o_spawner_Alarm_0) {
    Line(1);
    if (me[spawned] < 3) {
        Line(2);
        instance_create_depth(360, 200, 0, o_coin);
        me[spawned] += 1;
    }
    Line(3);
    me[alarm][0] = 100;
}
