// The first character's drawing (players/character_draw.cpp).
#include "library/Library.h"
#include "players/CharacterDraw.h"

GAME_EVENT(twl_Object_o_boy_Draw_0) {
    draw_character(kBoyLook);
}
