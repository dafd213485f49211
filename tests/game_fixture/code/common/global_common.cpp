// The "common" script asset's global body: its functions become methods of
// the global object, callable as global[approach](...).
#include "GameNames.h"

TWL_SCRIPT_DECLARE(twl_Script_approach);
TWL_SCRIPT_DECLARE(twl_Script_wrap_time);

GAME_GLOBAL_SCRIPT(twl_GlobalScript_common) {
    Line(1);
    global[approach] = Method(twl_Script_approach, g_pGlobal);
    Line(2);
    global[wrap_time] = Method(twl_Script_wrap_time, g_pGlobal);
    return {};
}
