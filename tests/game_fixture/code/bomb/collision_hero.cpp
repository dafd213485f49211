// o_bomb Collision with o_hero: counts the steps touched. With global
// trigger_error 2 it raises an error (a square root of -1).
#include "GameNames.h"

GAME_EVENT(twl_Object_o_bomb_Collision_o_hero) {
    Line(1);
    me[touched] += 1;
    Line(2);
    if (global[trigger_error] == 2) sqrt(-1);
}
