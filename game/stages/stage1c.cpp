// o_stage1c, the last room of stage 1: the boss-room template against
// o_enemy19, which keeps the facing its own Create gives it.
#include "library/Library.h"
#include "stages/Stage.h"

GAME_EVENT(twl_Object_o_stage1c_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](6);
    Line(3); me[player_born](96, 207, 1);
    Line(4); const Value b = Call(twl_Script_create, 512, 96, o_enemy19);
    me[boss] = b;
    Line(5); me[boss_hp] = b[hp];
}

GAME_EVENT(twl_Object_o_stage1c_Alarm_0) { boss_room_alarm0(0); }
GAME_EVENT(twl_Object_o_stage1c_Step_0) { boss_room_step(0); }
GAME_EVENT(twl_Object_o_stage1c_Other_10) { boss_room_user0(0, -1); }
GAME_EVENT(twl_Object_o_stage1c_Draw_0) { boss_room_draw(2, "STAGE 2 CLEAR"); }
