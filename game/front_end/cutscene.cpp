// The stage title card (room 4): refills the players' attributes, plays the
// stage jingle, shows "STAGE n" (or "FINAL STAGE") for 210 steps and enters
// the first room of the stage.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_cutscene_Create_0) {
    Line(1); global[play] = 0;
    Line(2); me[alarm][0] = 210;
    Line(3); obj(o_audio)[bgm_play](40);
    Line(4); obj(o_game)[reset_attr]();
    Line(5); global[born_step] = 0;
    Line(6); me[rm] = Array{5, 9, 12, 13, 16, 18, 21};
}

GAME_EVENT(twl_Object_o_cutscene_Alarm_0) {
    Line(1); room_goto(me[rm][global[stage]]);
}

GAME_EVENT(twl_Object_o_cutscene_Draw_0) {
    Line(1);
    if (global[stage] < 6) {
        Line(2); Call(twl_Script_show_en_text, 200, 112, "STAGE " + string(global[stage] + 1), 1);
    } else {
        Line(3); Call(twl_Script_show_en_text, 200, 112, "FINAL STAGE", 1);
    }
}
