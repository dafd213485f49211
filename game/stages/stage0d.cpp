// o_stage0d, the last room of stage 0: the boss-room template against
// o_enemy08, with two background layers scrolling behind the camera.
#include "library/Library.h"
#include "stages/Stage.h"

GAME_EVENT(twl_Object_o_stage0d_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](6);
    Line(3); me[player_born](136, 191, 1);
    Line(4); const Value b = Call(twl_Script_create, 304, 160, o_enemy08);
    me[boss] = b;
    Line(5); b[image_xscale] = -1;
    b[min_y] = 44;
    Line(6); me[boss_hp] = b[hp];
}

GAME_EVENT(twl_Object_o_stage0d_Alarm_0) { boss_room_alarm0(0); }
GAME_EVENT(twl_Object_o_stage0d_Step_0) { boss_room_step(0); }
GAME_EVENT(twl_Object_o_stage0d_Other_10) { boss_room_user0(0, -1); }
GAME_EVENT(twl_Object_o_stage0d_Draw_0) { boss_room_draw(2, "STAGE 1 CLEAR"); }

// The parallax: "Background" at 0.9 and "bg02" at 0.6 of the camera's x.
GAME_EVENT(twl_Object_o_stage0d_Step_2) {
    Line(1); event_inherited();
    Line(2); const Value cx = Call(twl_Script_cam_x);
    Line(3); Call(twl_Script_background_x, "Background", cx * 0.9);
    Line(4); Call(twl_Script_background_x, "bg02", cx * 0.6);
}
