// function wrap_time(t, period): t within [0, period).
#include "GameNames.h"

GAME_SCRIPT(twl_Script_wrap_time) {
    Line(1);
    return Arg(0) - floor(Arg(0) / Arg(1)) * Arg(1);
}
