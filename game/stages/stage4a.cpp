// o_stage4a, the director of stage 4's first room: a run right, a climb with
// the view pulled up, a run right, a drop with the view pulled down, a run
// past the checkpoint (x 3456), a second drop and the run to the exit; the
// layer "Background" scrolls at 0.9 of the view on both axes. A continue
// after the checkpoint starts the room there.
#include "library/Library.h"
#include "stages/Stage.h"

GAME_EVENT(twl_Object_o_stage4a_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](42);
    Line(3);
    if (global[born_step] == 0) {
        me[min_y] = 512;
        me[max_y] = me[min_y];
        me[max_x] = 800;
        Line(4); Call(twl_Script_cam_set_pos, me[min_x], me[min_y]);
        Line(5); me[player_born](96, 655, 1);
    }
    Line(6);
    if (global[born_step] == 1) {
        // Resumes with the limits steps 3 and 4 leave behind: max_x 5232 and both vertical limits
        // at 256. Only min_x differs, 3360 instead of 1824, which keeps the view near the
        // checkpoint.
        me[step] = 5;
        me[min_x] = 3360;
        me[max_x] = 5232;
        me[min_y] = 256;
        me[max_y] = me[min_y];
        Line(7); Call(twl_Script_cam_set_pos, me[min_x], me[min_y]);
        Line(8); me[player_born](3488, 415, 1);
    }
}

GAME_EVENT(twl_Object_o_stage4a_Alarm_0) {
    // Ends the 30-step wait of step 8, which has no branch in Step_0, so the fade can't start
    // before this fires.
    Line(1); me[step] = 9;
}

GAME_EVENT(twl_Object_o_stage4a_Step_0) {
    Line(1);
    const Value cx = Call(twl_Script_cam_x);
    const Value cy = Call(twl_Script_cam_y);
    Line(2);
    if (me[step] == 0) {
        if (cx >= me[max_x]) {
            me[step] = 1;
            me[min_x] = me[max_x];
            // max_y stays at 512 while min_y falls to 0, so the view has the whole height of the
            // climb to move in until everyone is up.
            me[min_y] = 0;
        }
    } else if (me[step] == 1) {
        Line(3);
        if (every_player([&] { return me[y] <= 143; })) {
            me[step] = 2;
            // The lower limit starts from where the view is now. From 30, step 2 brings it to 26,
            // 22 and on down to 2, then max() makes it 0 rather than -2.
            me[max_y] = cy;
            me[max_x] = 1824;
        }
    } else if (me[step] == 2) {
        Line(4); if (me[max_y] > me[min_y]) me[max_y] = max(me[min_y], me[max_y] - 4);
        Line(5);
        if (cx >= me[max_x]) {
            me[step] = 3;
            me[min_x] = me[max_x];
            me[max_y] = 256;
        }
    } else if (me[step] == 3) {
        Line(6);
        if (every_player([&] { return me[y] >= 368; })) {
            me[step] = 4;
            // The mirror of the climb: min_y starts at the view's top and step 4 raises it by 4
            // until it meets max_y, 256.
            me[min_y] = cy;
            me[max_x] = 5232;
        }
    } else if (me[step] == 4) {
        Line(7); if (me[min_y] < me[max_y]) me[min_y] = min(me[max_y], me[min_y] + 4);
        Line(8);
        if (every_player([&] { return me[x] >= 3456; })) {
            me[step] = 5;
            global[born_step] = 1;
        }
    } else if (me[step] == 5) {
        Line(9);
        if (cx >= me[max_x]) {
            me[step] = 6;
            me[min_x] = me[max_x];
            // The view is 240 high, so at this limit its bottom edge meets the bottom of the room.
            me[max_y] = me[room_height] - 240;
        }
    } else if (me[step] == 6) {
        Line(10);
        if (every_player([&] { return me[y] >= 926; })) {
            me[step] = 7;
            me[min_y] = cy;
            me[max_x] = me[room_width] - 400;
        }
    } else if (me[step] == 7) {
        Line(11); if (me[min_y] < me[max_y]) me[min_y] = min(me[max_y], me[min_y] + 4);
        Line(12);
        if (every_player([&] { return me[x] >= 5840; })) {
            Line(13); TWL_WITH(o_player) { me[stop](); }
            Line(14); me[step] = 8;
            me[lock] = 1;
            Line(15); Call(twl_Script_clean_stage);
            Line(16); me[alarm][0] = 30;
        }
    } else if (me[step] == 9) {
        Line(17); me[alpha] += 0.03;
        Line(18);
        if (me[alpha] > 1.2) {
            for (Value i = 0; i <= global[two]; i += 1) {
                if (global[hp][i] > 0) {
                    // Cleared before leaving, because a director that reads born_step in its
                    // Create would otherwise start the next room at a checkpoint.
                    Line(19); global[born_step] = 0;
                    room_goto(17);
                    break;
                }
            }
        }
    }
}

GAME_EVENT(twl_Object_o_stage4a_Step_2) {
    Line(1); event_inherited();
    // With the view at x 1000 the layer stands at 900, so on screen it has moved only 100 pixels
    // left and looks far away. The position is read after the inherited event has run.
    Line(2); Call(twl_Script_background_x, "Background", Call(twl_Script_cam_x) * 0.9);
    Line(3); Call(twl_Script_background_y, "Background", Call(twl_Script_cam_y) * 0.9);
}
