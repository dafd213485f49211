// o_enemy Create: an actor pacing left at 1.5 pixels a step (ceil holds the speed).
#include "GameNames.h"

GAME_EVENT(twl_Object_o_enemy_Create_0) {
    Line(1);
    event_inherited();
    Line(2);
    me[dir] = -1;
    me[ceil] = 1.5;
}
