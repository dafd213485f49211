// o_actor Create: what every actor starts with, and its method hurt.
#include "GameNames.h"

TWL_SCRIPT_DECLARE(twl_Script_hurt_twl_Object_o_actor_Create_0);

GAME_EVENT(twl_Object_o_actor_Create_0) {
    Line(1);
    me[hp] = 3;
    me[hits] = 0;
    me[miss_time] = 0;
    Line(2);
    me[xspd] = 0;
    me[yspd] = 0;
    me[landed] = 0;
    Line(3);
    me[floor] = 200;
    Line(4);
    me[hurt] = Method(twl_Script_hurt_twl_Object_o_actor_Create_0, me);
}
