// o_pilot's method boost(n): counts n more pixels moved.
#include "GameNames.h"

GAME_SCRIPT(twl_Script_boost_twl_Object_o_pilot_Create_0) {
    Line(1);
    const Value stats_now = me[stats];
    Member(stats_now, moved) += Arg(0);
    return Member(stats_now, moved);
}
