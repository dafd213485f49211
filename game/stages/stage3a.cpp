// o_stage3a, the director of stage 3's first room: a short run right along
// the bottom, a climb, then the view is pushed up to the top while the
// players run right to the exit; the layer "bg04" drifts at 0.8 of the view.
#include "library/Library.h"
#include "stages/Stage.h"

GAME_EVENT(twl_Object_o_stage3a_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](50);
    Line(3); me[min_y] = me[max_y];
    Line(4); me[max_x] = 400;
    Line(5); Call(twl_Script_cam_set_pos, me[min_x], me[min_y]);
    Line(6); me[player_born](96, 1135, 1);
}

GAME_EVENT(twl_Object_o_stage3a_Alarm_0) {
    Line(1); me[step] = 4;
}

GAME_EVENT(twl_Object_o_stage3a_Step_0) {
    Line(1);
    const Value cx = Call(twl_Script_cam_x);
    const Value cy = Call(twl_Script_cam_y);
    Line(2);
    if (me[step] == 0) {
        if (cx >= me[max_x]) {
            me[step] = 1;
            me[min_x] = me[max_x];
            me[min_y] = 0;
        }
    } else if (me[step] == 1) {
        Line(3);
        if (every_player([&] { return me[y] <= 175; })) {
            me[step] = 2;
            me[max_x] = me[room_width] - 400;
            me[max_y] = cy;
        }
    } else if (me[step] == 2) {
        Line(4); if (me[max_y] > me[min_y]) me[max_y] = max(me[min_y], me[max_y] - 4);
        Line(5);
        if (every_player([&] { return me[x] >= 3184; })) {
            Line(6); TWL_WITH(o_player) { me[stop](); }
            Line(7); me[step] = 3;
            me[lock] = 1;
            Line(8); Call(twl_Script_clean_stage);
            Line(9); me[alarm][0] = 30;
        }
    } else if (me[step] == 4) {
        Line(10); me[alpha] += 0.03;
        Line(11);
        if (me[alpha] > 1.2) {
            for (Value i = 0; i <= global[two]; i += 1) {
                if (global[hp][i] > 0) {
                    Line(12); room_goto(14);
                    break;
                }
            }
        }
    }
}

GAME_EVENT(twl_Object_o_stage3a_Step_2) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_background_x, "bg04", Call(twl_Script_cam_x) * 0.8);
}
