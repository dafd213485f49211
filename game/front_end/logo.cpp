// The logo screen of the start-up room: seeds the random numbers, makes the
// three persistent controllers (input, game state, music, in that order),
// shows the logo picture through the default drawing for 60 + 60 + 80 steps
// and then goes to the title room.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_logo_Create_0) {
    Line(1); randomize();
    Line(2); me[y] = 48;
    Line(3); me[image_xscale] = 0.3;
    Line(4); me[image_yscale] = 0.3;
    Line(5); Call(twl_Script_create, 0, 0, o_input);
    Line(6); Call(twl_Script_create, 0, 0, o_game);
    Line(7); Call(twl_Script_create, 0, 0, o_audio);
    Line(8); me[alarm][0] = 60;
}

GAME_EVENT(twl_Object_o_logo_Alarm_0) {
    Line(1); me[alarm][1] = 60;
}

GAME_EVENT(twl_Object_o_logo_Alarm_1) {
    Line(1); me[alarm][2] = 80;
}

GAME_EVENT(twl_Object_o_logo_Alarm_2) {
    Line(1); room_goto(r_title);
}
