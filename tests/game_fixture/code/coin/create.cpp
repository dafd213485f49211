// o_coin Create.
#include "GameNames.h"

// Marks each new coin idle by setting its state string.
GAME_EVENT(twl_Object_o_coin_Create_0) {
    Line(1);
    me[state] = "idle";
}
