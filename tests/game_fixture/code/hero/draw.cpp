// o_hero Draw.
#include "GameNames.h"

// Draws frame 0 of spr_hero at the hero's position, whatever its image_index.
GAME_EVENT(twl_Object_o_hero_Draw_0) {
    Line(1);
    draw_sprite(spr_hero, 0, me[x], me[y]);
}
