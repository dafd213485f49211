// o_actor Step: gravity.
#include "helpers/Motion.h"

GAME_EVENT(twl_Object_o_actor_Step_0) {
    Line(1);
    game::fall();
}
