// Hazards that stand where they are and hurt a player who touches them:
// room-placed ones that stay for the whole room, off screen and through the
// stage clean-up (o_blt_e21, o_blt_e24 with its solid block, o_blt_e25), a
// blast lasting one pass of its animation (o_blt_e22) and the blade its boss
// carries and removes (o_blt_e29).
#include "library/Library.h"

GAME_EVENT(twl_Object_o_blt_e21_Create_0) {
    Line(1); event_inherited();
    Line(2); me[depth] = 9;
    Line(3); me[ap] = 2;
    Line(4); me[normal] = 0;
    Line(5); me[image_speed] = 0.5;
}

GAME_EVENT(twl_Object_o_blt_e22_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[image_speed] = 0.7;
}

GAME_EVENT(twl_Object_o_blt_e22_Other_7) {
    Line(1); instance_destroy();
}

// Drawn behind the enemies; a block four solids wide and two high stands on
// it and stops whoever walks into it.
GAME_EVENT(twl_Object_o_blt_e24_Create_0) {
    Line(1); event_inherited();
    Line(2); me[depth] = 10;
    Line(3); me[image_speed] = 0.4;
    Line(4); me[normal] = 0;
    Line(5); me[ap] = 2;
    Line(6); const Value block = Call(twl_Script_create, me[x], me[y], o_solid);
    Line(7); block[image_xscale] = 4;
    Line(8); block[image_yscale] = 2;
}

GAME_EVENT(twl_Object_o_blt_e25_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[image_speed] = 0.5;
    Line(4); me[normal] = 0;
}

// Its boss moves it and removes it; leaving the view does not.
GAME_EVENT(twl_Object_o_blt_e29_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 3;
    Line(3); me[image_speed] = 0.6;
}

GAME_EVENT(twl_Object_o_blt_e29_Other_40) {}
