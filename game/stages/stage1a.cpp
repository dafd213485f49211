// o_stage1a, the director of stage 1's first room: a walk right, a forced
// scroll onto the encounter with o_enemy10, a climb to the top of the room
// while the view is pulled up, a run right to the exit and a fade out to
// room 10.
#include "library/Library.h"
#include "stages/Stage.h"

GAME_EVENT(twl_Object_o_stage1a_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](55);
    Line(3); me[min_y] = 256;
    Line(4); me[max_x] = 1160;
    Line(5); Call(twl_Script_cam_set_pos, me[min_x], me[min_y]);
    Line(6); me[player_born](96, 415, 1);
}

GAME_EVENT(twl_Object_o_stage1a_Alarm_0) {
    Line(1); me[step] = 8;
}

GAME_EVENT(twl_Object_o_stage1a_Step_0) {
    Line(1);
    const Value cx = Call(twl_Script_cam_x);
    const Value cy = Call(twl_Script_cam_y);
    Line(2);
    if (me[step] == 0) {
        if (every_player([&] { return me[x] >= 1496; })) {
            Line(3); TWL_WITH(o_player) { me[stop](); }
            Line(4); me[step] = 1;
            me[lock] = 1;
            me[min_x] = cx;
            Line(5); Call(twl_Script_clean_stage);
        }
    } else if (me[step] == 1) {
        // The forced scroll: the view pinned 4 pixels further right each step.
        Line(6); me[min_x] += 4;
        Line(7);
        if (me[min_x] >= 1360) {
            me[min_x] = me[max_x];
            me[step] = 2;
            me[lock] = 0;
            Line(8); const Value b = Call(twl_Script_create, 1688, 424, o_enemy10);
            me[boss] = b;
            Line(9); b[init](1384);
        }
        Line(10); me[max_x] = me[min_x];
    } else if (me[step] == 3) {
        Line(11);
        if (cx >= me[max_x]) {
            me[step] = 4;
            me[min_x] = me[max_x];
            me[min_y] = 0;
        }
    } else if (me[step] == 4) {
        Line(12);
        if (every_player([&] { return me[y] < 96; })) {
            Line(13); me[step] = 5;
            me[max_y] = cy;
            me[max_x] = 3696;
        }
    } else if (me[step] == 5) {
        // The view pulled up to the top of the room, then on to 3696.
        Line(14); if (me[max_y] > me[min_y]) me[max_y] = max(me[min_y], me[max_y] - 4);
        Line(15);
        if (cx >= me[max_x]) {
            me[step] = 6;
            me[min_x] = me[max_x];
            me[max_y] = me[room_height] - 240;
        }
    } else if (me[step] == 6) {
        Line(16);
        if (every_player([&] { return me[x] >= 4080; })) {
            Line(17); TWL_WITH(o_player) { me[stop](); }
            Line(18); me[step] = 7;
            me[lock] = 1;
            Line(19); Call(twl_Script_clean_stage);
            Line(20); me[alarm][0] = 30;
        }
    } else if (me[step] == 8) {
        Line(21); me[alpha] += 0.03;
        Line(22);
        if (me[alpha] > 1.2) {
            for (Value i = 0; i <= global[two]; i += 1) {
                if (global[hp][i] > 0) {
                    Line(23); room_goto(10);
                    break;
                }
            }
        }
    }
}

// The encounter enemy is beaten: the view may follow on to 1760.
GAME_EVENT(twl_Object_o_stage1a_Other_10) {
    Line(1);
    if (me[step] == 2) {
        me[step] = 3;
        me[max_x] = 1760;
    }
}
