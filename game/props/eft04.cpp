// Stand-in until the effects are written: the blocked-hit effect offers init(side) and does nothing with it.
#include "GameNames.h"

TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_eft04_Create_0);

GAME_EVENT(twl_Object_o_eft04_Create_0) {
    Line(1); me[init] = Method(twl_Script_init_twl_Object_o_eft04_Create_0, me);
}

GAME_SCRIPT(twl_Script_init_twl_Object_o_eft04_Create_0) { return {}; }
