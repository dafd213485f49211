// o_pilot Create: a trail of its last positions, its counters in a struct,
// and its method boost. Each pilot flies on a lane of its own.
#include "GameNames.h"

TWL_SCRIPT_DECLARE(twl_Script_boost_twl_Object_o_pilot_Create_0);

GAME_EVENT(twl_Object_o_pilot_Create_0) {
    Line(1);
    me[trail] = Array{};
    Line(2);
    me[stats] = Struct{{"steps", 0}, {"moved", 0}};
    Line(3);
    me[boost] = Method(twl_Script_boost_twl_Object_o_pilot_Create_0, me);
    Line(4);
    me[y] = 40 + 80 * me[player_id];
}
