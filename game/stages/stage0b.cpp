// o_stage0b, stage 0's second room: a detour in height under the rain. The
// view starts low at the left and is held while the players climb to the
// top, is pulled up and let run right, is held while they drop down, is
// pulled down and let run to the exit, where the players stop and the room
// fades out to room 7.
#include "library/Library.h"
#include "stages/Stage.h"

GAME_EVENT(twl_Object_o_stage0b_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](35);
    Line(3); Call(twl_Script_create, 0, 0, o_rain);
    Line(4); me[min_y] = 416;
    Line(5); me[max_x] = 800;
    Line(6); Call(twl_Script_cam_set_pos, me[min_x], me[min_y]);
    Line(7); me[alarm][1] = 1;
    Line(8); me[player_born](96, 591, 1);
}

// The exit pause is over: the fade out begins.
GAME_EVENT(twl_Object_o_stage0b_Alarm_0) {
    Line(1); me[step] = 6;
}

// Spray on the platforms.
GAME_EVENT(twl_Object_o_stage0b_Alarm_1) {
    Line(1); stage_spray();
}

GAME_EVENT(twl_Object_o_stage0b_Step_0) {
    Line(1); const Value cx = Call(twl_Script_cam_x);
    const Value cy = Call(twl_Script_cam_y);
    Line(2);
    if (me[step] == 0) {
        // Run right, low: at the first stop the view may rise to the top.
        if (cx >= me[max_x]) {
            Line(3); me[step] = 1;
            me[min_x] = me[max_x];
            me[min_y] = 0;
        }
    } else if (me[step] == 1) {
        // Climb: once every player is above y 112 the view may no longer sink.
        Line(4);
        bool all = true;
        TWL_WITH(o_player) {
            if (!(me[y] < 112)) {
                all = false;
                break;
            }
        }
        if (all) {
            Line(5); me[step] = 2;
            me[max_y] = cy;
            me[max_x] = 1616;
        }
    } else if (me[step] == 2) {
        // Pulled up 4 pixels a step while the view runs right to the second stop.
        Line(6); if (me[max_y] > me[min_y]) me[max_y] = max(me[min_y], me[max_y] - 4);
        Line(7);
        if (cx >= me[max_x]) {
            me[step] = 3;
            me[min_x] = me[max_x];
            me[max_y] = me[room_height] - 240;
        }
    } else if (me[step] == 3) {
        // Drop: once every player is at y 448 or below the view may no longer rise.
        Line(8);
        bool all = true;
        TWL_WITH(o_player) {
            if (!(me[y] >= 448)) {
                all = false;
                break;
            }
        }
        if (all) {
            Line(9); me[step] = 4;
            me[min_y] = cy;
            me[max_x] = me[room_width] - 400;
        }
    } else if (me[step] == 4) {
        // Pulled down 4 pixels a step while the players run to the exit.
        Line(10); if (me[min_y] < me[max_y]) me[min_y] = min(me[max_y], me[min_y] + 4);
        Line(11);
        bool all = true;
        TWL_WITH(o_player) {
            if (!(me[x] >= 2400)) {
                all = false;
                break;
            }
        }
        if (all) {
            Line(12); TWL_WITH(o_player) { me[stop](); }
            Line(13); me[step] = 5;
            me[lock] = 1;
            Line(14); Call(twl_Script_clean_stage);
            Line(15); me[alarm][0] = 30;
        }
    } else if (me[step] == 6) {
        Line(16); me[alpha] += 0.03;
        Line(17);
        if (me[alpha] > 1.2) {
            for (Value i = 0; i <= global[two]; i += 1) {
                if (global[hp][i] > 0) {
                    Line(18); room_goto(7);
                    break;
                }
            }
        }
    }
}
