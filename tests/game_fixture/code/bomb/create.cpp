// o_bomb Create.
#include "GameNames.h"

// Sets the idle state and zeroes the counters that Step and Collision raise.
GAME_EVENT(twl_Object_o_bomb_Create_0) {
    Line(1);
    me[state] = "idle";
    me[fuse] = 0;
    me[touched] = 0;
}
