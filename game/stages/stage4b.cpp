// o_stage4b, the last room of stage 4: a run right along the bottom, a climb,
// then the view pinned and scrolled up 2 pixels a step to the arena at the
// top, where the boss-room template runs the fight against o_enemy41 (fight
// at step 3) with two ceiling turrets that go when the boss's death begins.
// Passing the climb is a checkpoint a continue restarts from.
#include "library/Library.h"
#include "stages/Stage.h"

GAME_EVENT(twl_Object_o_stage4b_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](42);
    Line(3);
    if (global[born_step] == 0) {
        Line(4); me[min_y] = 1280;
        Line(5); Call(twl_Script_cam_set_pos, me[min_x], me[min_y]);
        Line(6); me[player_born](96, 1471, 1);
    } else if (global[born_step] == 1) {
        Line(7); me[min_y] = 160;
        me[max_y] = me[min_y];
        me[min_x] = me[max_x];
        Line(8); Call(twl_Script_cam_set_pos, me[min_x], 160);
        Line(9); me[player_born](1280, 191, 1);
        Line(10); me[step] = 2;
    }
}

GAME_EVENT(twl_Object_o_stage4b_Alarm_0) { boss_room_alarm0(3); }

GAME_EVENT(twl_Object_o_stage4b_Step_0) {
    Line(1); const Value cx = Call(twl_Script_cam_x);
    Line(2);
    if (me[step] == 0) {
        if (cx >= me[max_x]) {
            me[step] = 1;
            me[min_x] = me[max_x];
            me[min_y] = 160;
        }
    } else if (me[step] == 1) {
        Line(3);
        if (every_player([&] { return me[y] <= 207; })) {
            me[step] = 2;
            me[max_y] = me[min_y];
            global[born_step] = 1;
        }
    } else if (me[step] == 2 && me[min_y] > 0) {
        // The pinned view rises to the arena; the fight begins at the top.
        Line(4); me[min_y] = max(0, me[min_y] - 2);
        Line(5);
        if (me[min_y] <= 0) {
            me[min_y] = 0;
            me[step] = 3;
            Line(6); obj(o_audio)[bgm_play](56);
            Line(7); const Value b = Call(twl_Script_create, 1400, 208, o_enemy41);
            me[boss] = b;
            Line(8); me[boss_hp] = b[hp];
            Line(9); Value left = Call(twl_Script_create, 1248, 64, o_blt_e20_hat);
            left[alarm][0] = 700;
            Line(10); Value right = Call(twl_Script_create, 1552, 64, o_blt_e20_hat);
            right[image_xscale] = -1;
            right[alarm][0] = 1100;
        }
        Line(11); me[max_y] = me[min_y];
    }
    Line(12); boss_room_step(3);
}

GAME_EVENT(twl_Object_o_stage4b_Other_10) { boss_room_user0(3, o_blt_e20_hat); }
GAME_EVENT(twl_Object_o_stage4b_Draw_0) { boss_room_draw(5, "STAGE 5 CLEAR"); }
