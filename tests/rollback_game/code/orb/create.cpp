// o_orb Create: a spin, a ring array that its info struct shares, and its
// method wobble.
#include "GameNames.h"

TWL_SCRIPT_DECLARE(twl_Script_wobble_twl_Object_o_orb_Create_0);

GAME_EVENT(twl_Object_o_orb_Create_0) {
    Line(1);
    me[spin] = 0;
    me[ring] = Array{1, 2, 3};
    Line(2);
    const Value shared = me[ring];
    me[info] = Struct{{"count", 0}, {"ring", shared}};
    Line(3);
    me[wobble] = Method(twl_Script_wobble_twl_Object_o_orb_Create_0, me);
}
