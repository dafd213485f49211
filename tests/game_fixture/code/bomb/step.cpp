// o_bomb Step: idle until step 30, then armed for 90 steps, then done.
// With global trigger_error 1 it raises an error (a square root of -1).
#include "GameNames.h"

GAME_EVENT(twl_Object_o_bomb_Step_0) {
    Line(1);
    constexpr Names states{"idle", "armed", "done"};
    switch (states(me[state])) {
    case states["idle"]:
        Line(2);
        if (global[time] >= 30) me[state] = "armed";
        break;
    case states["armed"]:
        Line(3);
        me[fuse] += 1;
        if (me[fuse] >= 90) me[state] = "done";
        break;
    default: break;
    }
    Line(4);
    if (global[trigger_error] == 1) sqrt(-1);
}
