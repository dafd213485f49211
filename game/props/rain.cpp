// Rain and spray of the rainy rooms. o_rain draws a sheet of rain tiles over
// the view every frame, sliding 2 pixels left and down a step so the rain
// seems to fall without end, and at long intervals a lightning flash: thunder
// and a white veil over the view for 10 steps. o_spray is the splash along
// the ground; the engine animates and draws it.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_rain_Create_0) {
    Line(1); me[depth] = 1;
    Line(2); me[alarm][0] = 30;
    Line(3); me[flash] = 0;
}

// The lightning clock: 30 steps dark at first, then 10 of flash and 360 dark.
GAME_EVENT(twl_Object_o_rain_Alarm_0) {
    Line(1); me[flash] = 1 - me[flash];
    Line(2);
    if (me[flash] == 1) {
        Line(3); Call(twl_Script_play_sound, 28, 1);
        Line(4); me[alarm][0] = 10;
    } else {
        Line(5); me[alarm][0] = 360;
    }
}

// 30 x 16 tiles from the view's corner cover the view at every offset; the
// offset follows the game's step counter, not the rain's age.
GAME_EVENT(twl_Object_o_rain_Draw_0) {
    Line(1); const Value cx = Call(twl_Script_cam_x);
    const Value cy = Call(twl_Script_cam_y);
    Line(2); const Value off = Call(twl_Script_num_time, 8, 1) * 2;
    Line(3);
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 30; ++j) {
            draw_sprite_ext(me[sprite_index], 0, cx + 16 * j - off, cy + 16 * i + off, 1, 1, 0, 0xFFFFFF, 0.5);
        }
    }
    Line(4); if (me[flash] == 1) Call(twl_Script_draw_view, 0.4, 0xFFFFFF);
}

GAME_EVENT(twl_Object_o_spray_Create_0) {
    Line(1); me[depth] = 1;
    Line(2); me[image_speed] = 0.5;
}
