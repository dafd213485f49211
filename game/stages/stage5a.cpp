// o_stage5a, the director of stage 5's first room: a walk right with an
// o_enemy42 dropped from the top every 120 steps in turn over four bands of
// the view (right, middle, left, middle) while the view is away from the
// room's ends, three layers in parallax, and the exit at x 4080.
#include "library/Library.h"
#include "stages/Stage.h"

GAME_EVENT(twl_Object_o_stage5a_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](26);
    Line(3); me[player_born](96, 159, 1);
    Line(4); me[alarm][1] = 1;
    Line(5); me[ei] = 0;
}

GAME_EVENT(twl_Object_o_stage5a_Alarm_0) {
    Line(1); me[step] = 2;
}

// A drop from the top edge, in the band ei names.
GAME_EVENT(twl_Object_o_stage5a_Alarm_1) {
    Line(1); me[alarm][1] = 120;
    Line(2); const Value xx = Call(twl_Script_cam_x);
    Line(3);
    if (xx >= 8 && xx < me[room_width] - 400 - 8) {
        Line(4);
        Value offset;
        if (me[ei] == 0) {
            offset = random_range(280, 360);
        } else if (me[ei] == 2) {
            offset = random_range(120, 200);
        } else {
            offset = random_range(200, 280);
        }
        Line(5); Call(twl_Script_create, xx + offset, 0, o_enemy42);
        Line(6); me[ei] = (me[ei] + 1) % 4;
    }
}

GAME_EVENT(twl_Object_o_stage5a_Step_0) {
    Line(1);
    if (me[step] == 0) {
        if (every_player([&] { return me[x] >= 4080; })) {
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
                    Line(8); room_goto(19);
                    break;
                }
            }
        }
    }
}

GAME_EVENT(twl_Object_o_stage5a_Step_2) {
    Line(1); event_inherited();
    Line(2); const Value xx = Call(twl_Script_cam_x);
    Line(3); Call(twl_Script_background_x, "bg00", xx * 0.95);
    Line(4); Call(twl_Script_background_x, "bg01", xx * 0.8);
    Line(5); Call(twl_Script_background_x, "bg02", xx * 0.4);
}
