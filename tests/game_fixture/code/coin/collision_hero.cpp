// o_coin Collision with o_hero: 10 points, and the coin is gone.
#include "GameNames.h"

GAME_EVENT(twl_Object_o_coin_Collision_o_hero) {
    Line(1);
    global[points] += 10;
    Line(2);
    instance_destroy();
}
