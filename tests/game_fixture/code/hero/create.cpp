// o_hero Create: an actor with 5 hit points; abs counts the distance walked.
#include "GameNames.h"

GAME_EVENT(twl_Object_o_hero_Create_0) {
    Line(1);
    event_inherited();
    Line(2);
    me[hp] = 5;
    me[abs] = 0;
}
