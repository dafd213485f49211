// The first character's Create: the parent's Create first (methods, state
// records, "born"), then its depth, body box and tuning, its sounds and its
// after-image object.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_boy_Create_0) {
    Line(1); event_inherited();
    Line(2); me[depth] = 4;
    Line(3); Call(twl_Script_set_mask, spr_mask_47, 6, 21);
    Line(4);
    me[walk_spd] = 1.6;
    me[acc] = me[walk_spd];
    Line(5);
    me[hmove_spd] = 1.2;
    me[cmove_spd] = 1.2;
    me[jump_spd] = -6;
    me[jump_grav] = 0.8;
    me[grav] = 0.3;
    me[rush_spd] = 4.6;
    me[double_] = 1;
    me[rush_acc] = 0.2;
    Line(6);
    me[born_sfx] = 18;
    me[hurt_sfx] = 4;
    me[die_sfx] = 29;
    me[shadow] = o_boy_shadow;
}

// The character's alarm 0 does nothing.
GAME_EVENT(twl_Object_o_boy_Alarm_0) {}
