// o_coin Draw.
#include "GameNames.h"

GAME_EVENT(twl_Object_o_coin_Draw_0) {
    Line(1);
    draw_self();
}
