// o_stage3b, the director of stage 3's second room: a run right, a drop
// with the view pushed down, a run right past the checkpoint to the exit.
// A continue after the checkpoint starts at the right end of the room.
#include "library/Library.h"
#include "stages/Stage.h"

GAME_EVENT(twl_Object_o_stage3b_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](50);
    Line(3);
    if (global[born_step] == 0) {
        Line(4); me[min_y] = 240;
        me[max_y] = 240;
        me[max_x] = 768;
        Line(5); Call(twl_Script_cam_set_pos, me[min_x], me[min_y]);
        Line(6); me[player_born](48, 383, 1);
    } else if (global[born_step] == 1) {
        // A continue resumes at step 3, the last run. Raising min_x to the inherited max_x leaves
        // the view pinned at the right end.
        Line(7); me[step] = 3;
        me[min_x] = me[max_x];
        Line(8); Call(twl_Script_cam_set_pos, me[min_x], me[max_y]);
        Line(9); me[player_born](3368, 687, 1);
    }
}

GAME_EVENT(twl_Object_o_stage3b_Alarm_0) {
    Line(1); me[step] = 5;
}

GAME_EVENT(twl_Object_o_stage3b_Step_0) {
    Line(1);
    const Value cx = Call(twl_Script_cam_x);
    const Value cy = Call(twl_Script_cam_y);
    Line(2);
    if (me[step] == 0) {
        if (cx >= me[max_x]) {
            me[step] = 1;
            // Raising min_x to max_x shuts the way back left as the larger max_y opens the drop.
            me[min_x] = me[max_x];
            me[max_y] = 496;
        }
    } else if (me[step] == 1) {
        Line(3);
        if (every_player([&] { return me[y] >= 655; })) {
            me[step] = 2;
            // The upper limit starts from the view's present top rather than 496, so step 2 can
            // push the view down gradually: from 440 it takes 14 steps of 4, and min() stops it at
            // max_y.
            me[min_y] = cy;
            me[max_x] = 3328;
        }
    } else if (me[step] == 2) {
        Line(4); if (me[max_y] > me[min_y]) me[min_y] = min(me[max_y], me[min_y] + 4);
        Line(5);
        if (cx >= me[max_x]) {
            me[step] = 3;
            me[min_x] = me[max_x];
            me[min_y] = 0;
            global[born_step] = 1;
        }
    } else if (me[step] == 3) {
        Line(6);
        if (every_player([&] { return me[x] >= 3712; })) {
            Line(7); me[step] = 4;
            // Step 4 has no branch here, so the director idles for 30 steps until Alarm_0 sets
            // step 5 and the fade begins.
            me[lock] = 1;
            Line(8); Call(twl_Script_clean_stage);
            Line(9); me[alarm][0] = 30;
        }
    } else if (me[step] == 5) {
        Line(10); me[alpha] += 0.03;
        Line(11);
        if (me[alpha] > 1.2) {
            // The bound is inclusive: global[two] is the last index tried. The first player with
            // hp left changes the room; if none has any, the room stays.
            for (Value i = 0; i <= global[two]; i += 1) {
                if (global[hp][i] > 0) {
                    Line(12); room_goto(15);
                    break;
                }
            }
        }
    }
}
