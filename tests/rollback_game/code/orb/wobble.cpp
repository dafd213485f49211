// o_orb's method wobble(d): moves the orb d pixels down.
#include "GameNames.h"

GAME_SCRIPT(twl_Script_wobble_twl_Object_o_orb_Create_0) {
    Line(1);
    me[y] += Arg(0);
    return me[y];
}
