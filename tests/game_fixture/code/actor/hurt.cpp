// o_actor's method hurt(n): n damage, then 60 steps in which hits are ignored.
#include "GameNames.h"

GAME_SCRIPT(twl_Script_hurt_twl_Object_o_actor_Create_0) {
    Line(1);
    if (global[time] < me[miss_time]) return me[hp];
    Line(2);
    me[hp] -= Arg(0);
    me[hits] += 1;
    Line(3);
    me[miss_time] = global[time] + 60;
    me[last_hit] = global[time];
    return me[hp];
}
