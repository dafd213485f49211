// The second character: the first one's creation (with every state, method
// and tuning of it), then a depth, sounds and after-image of its own; and
// its drawing, which differs in the jump frame's offset and its slashes.
#include "library/Library.h"
#include "players/CharacterDraw.h"

GAME_EVENT(twl_Object_o_girl_Create_0) {
    Line(1); event_inherited();
    Line(2);
    me[depth] = 5;
    me[born_sfx] = 61;
    me[hurt_sfx] = 41;
    me[die_sfx] = 59;
    me[shadow] = o_girl_shadow;
}

GAME_EVENT(twl_Object_o_girl_Draw_0) {
    draw_character(kGirlLook);
}
