// o_enemy Collision with o_hero: the hero is hurt through its own method.
#include "GameNames.h"

GAME_EVENT(twl_Object_o_enemy_Collision_o_hero) {
    Line(1);
    other[hurt](1);
}
