// o_control Create: the game clock and the points.
#include "GameNames.h"

GAME_EVENT(twl_Object_o_control_Create_0) {
    Line(1);
    global[time] = 0;
    Line(2);
    global[points] = 0;
    Line(3);
    global[trigger_error] = 0;
}
