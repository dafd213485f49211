// o_stage0a, the director of the game's first room: rain, a view rocking
// slowly up and down, a walk right to the arena, a slide of the camera onto
// it with the players held still, the fight against o_enemy03 with the boss
// bar, and after the boss's death a fade out to room 6.
#include "library/Library.h"
#include "stages/Stage.h"

GAME_EVENT(twl_Object_o_stage0a_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](35);
    Line(3); Call(twl_Script_create, 0, 0, o_rain);
    Line(4); me[max_y] = me[min_y];
    Line(5); me[max_x] = 3496;
    Line(6); me[dy] = 1;
    Line(7); me[alarm][1] = 1;
    me[alarm][2] = 12;
    Line(8); me[player_born](96, 167, 1);
}

// The end of the fight's aftermath: the fade out begins with the players held.
GAME_EVENT(twl_Object_o_stage0a_Alarm_0) {
    Line(1);
    if (me[step] == 4) {
        me[step] = 5;
        me[lock] = 1;
    }
}

// Spray on the platforms.
GAME_EVENT(twl_Object_o_stage0a_Alarm_1) {
    Line(1); stage_spray();
}

// The view's rocking: one pixel every 12 steps between y 0 and 8, resting
// 48 steps at each end.
GAME_EVENT(twl_Object_o_stage0a_Alarm_2) {
    Line(1); me[min_y] += me[dy];
    me[max_y] = me[min_y];
    Line(2);
    if (me[min_y] == 8 || me[min_y] == 0) {
        me[dy] = -me[dy];
        me[alarm][2] = 48;
    } else {
        Line(3); me[alarm][2] = 12;
    }
}

GAME_EVENT(twl_Object_o_stage0a_Step_0) {
    Line(1); const Value cx = Call(twl_Script_cam_x);
    Line(2);
    if (me[step] == 0) {
        bool all = true;
        TWL_WITH(o_player) {
            if (!(me[x] >= 3832)) {
                all = false;
                break;
            }
        }
        if (all) {
            Line(3);
            TWL_WITH(o_player) { me[stop](); }
            Line(4); me[step] = 1;
            me[lock] = 1;
            Line(5); me[min_x] = cx;
            Line(6); Call(twl_Script_clean_stage);
            Line(7); const Value b = Call(twl_Script_create, 4040, 184, o_enemy03);
            me[boss] = b;
            b[image_xscale] = -1;
        }
    } else if (me[step] == 1) {
        Line(8); me[min_x] += 4;
        Line(9);
        if (me[min_x] >= 3695) {
            me[min_x] = 3696;
            me[step] = 2;
            me[lock] = 0;
            Line(10); obj(o_audio)[bgm_play](6);
            Line(11); const Value b = me[boss];
            me[boss_hp] = b[hp];
            Line(12); b[miss] = 0;
            TWL_WITH(b) { Call(twl_Script_anim_switch, "stand"); }
        }
        Line(13); me[max_x] = me[min_x];
    } else if (me[step] == 2) {
        Line(14); const Value b = me[boss];
        me[boss_hp] = b[hp];
    } else if (me[step] == 5) {
        Line(15); me[alpha] += 0.03;
        Line(16);
        if (me[alpha] > 1.2) {
            for (Value i = 0; i <= global[two]; i += 1) {
                if (global[hp][i] > 0) {
                    Line(17); room_goto(6);
                    break;
                }
            }
        }
    }
}

// The boss's reports: its death begins (bar empty, music stopped), its death
// is over (bar hidden, the aftermath timer runs).
GAME_EVENT(twl_Object_o_stage0a_Other_10) {
    Line(1);
    if (me[step] == 2) {
        me[step] = 3;
        Line(2); obj(o_audio)[bgm_stop]();
        Line(3); me[boss_hp] = 0;
    } else if (me[step] == 3) {
        Line(4); me[step] = 4;
        me[boss_hp] = -1;
        me[alarm][0] = 180;
    }
}
