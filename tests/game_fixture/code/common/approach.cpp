// function approach(from, to, step): from moved toward to by step, not past it.
#include "GameNames.h"

GAME_SCRIPT(twl_Script_approach) {
    Line(1);
    if (Arg(0) < Arg(1)) return min(Arg(0) + Arg(2), Arg(1));
    Line(2);
    return max(Arg(0) - Arg(2), Arg(1));
}
