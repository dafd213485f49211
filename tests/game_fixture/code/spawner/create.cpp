// o_spawner Create: the first coin in 100 steps.
#include "GameNames.h"

GAME_EVENT(twl_Object_o_spawner_Create_0) {
    Line(1);
    me[spawned] = 0;
    Line(2);
    me[alarm][0] = 100;
}
