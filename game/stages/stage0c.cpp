// o_stage0c, stage 0's third room: a plain run to the right over a
// two-layer parallax background. When every player has reached x 4080 the
// players stop and the room fades out to the boss room (room 8).
#include "library/Library.h"

GAME_EVENT(twl_Object_o_stage0c_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](35);
    Line(3); me[player_born](96, 143, 1);
}

// The exit pause is over: the fade out begins.
GAME_EVENT(twl_Object_o_stage0c_Alarm_0) {
    Line(1); me[step] = 2;
}

GAME_EVENT(twl_Object_o_stage0c_Step_0) {
    Line(1);
    if (me[step] == 0) {
        bool all = true;
        TWL_WITH(o_player) {
            if (!(me[x] >= 4080)) {
                all = false;
                break;
            }
        }
        if (all) {
            Line(2); TWL_WITH(o_player) { me[stop](); }
            Line(3); me[step] = 1;
            me[lock] = 1;
            Line(4); Call(twl_Script_clean_stage);
            Line(5); me[alarm][0] = 30;
        }
    } else if (me[step] == 2) {
        Line(6); me[alpha] += 0.03;
        Line(7);
        if (me[alpha] > 1.2) {
            for (Value i = 0; i <= global[two]; i += 1) {
                if (global[hp][i] > 0) {
                    Line(8); room_goto(8);
                    break;
                }
            }
        }
    }
}

// The parallax, from the camera just placed by the stage's End Step:
// "Background" at 0.9 and "bg02" at 0.6 of the camera's x.
GAME_EVENT(twl_Object_o_stage0c_Step_2) {
    Line(1); event_inherited();
    Line(2); const Value cx = Call(twl_Script_cam_x);
    Line(3); Call(twl_Script_background_x, "Background", cx * 0.9);
    Line(4); Call(twl_Script_background_x, "bg02", cx * 0.6);
}
