// o_stage3c, the last room of stage 3: the boss-room template against
// o_enemy32 and its companion o_enemy31. o_enemy32 hands over to o_enemy33
// (writing boss), whose two reports end the fight and whose o_enemy33a
// helpers go when its death begins.
#include "library/Library.h"
#include "stages/Stage.h"

GAME_EVENT(twl_Object_o_stage3c_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](6);
    Line(3); me[player_born](96, 175, 1);
    Line(4); const Value mate = Call(twl_Script_create, 296, 144, o_enemy31);
    mate[init](24, 152);
    Line(5); const Value b = Call(twl_Script_create, 312, 176, o_enemy32);
    me[boss] = b;
    Line(6); b[image_xscale] = -1;
    Line(7); me[boss_hp] = b[hp];
}

GAME_EVENT(twl_Object_o_stage3c_Alarm_0) { boss_room_alarm0(0); }
GAME_EVENT(twl_Object_o_stage3c_Step_0) { boss_room_step(0); }
GAME_EVENT(twl_Object_o_stage3c_Other_10) { boss_room_user0(0, o_enemy33a); }
GAME_EVENT(twl_Object_o_stage3c_Draw_0) { boss_room_draw(2, "STAGE 4 CLEAR"); }
