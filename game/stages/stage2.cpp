// o_stage2, the one room of stage 2: five sections unlocked one after the
// other (a run along the bottom, a climb, a run right, a second climb, a run
// to the right end), then a pan into the arena and the boss-room template
// against o_enemy25 (fight at step 6). Passing the first climb and reaching
// the right end are checkpoints a continue restarts from.
#include "library/Library.h"
#include "stages/Stage.h"

GAME_EVENT(twl_Object_o_stage2_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](16);
    Line(3);
    if (global[born_step] == 0) {
        Line(4); me[min_y] = 752;
        me[max_x] = 1312;
        Line(5); Call(twl_Script_cam_set_pos, me[min_x], me[min_y]);
        Line(6); me[player_born](96, 895, 1);
    } else if (global[born_step] == 1) {
        Line(7); me[min_y] = 256;
        me[max_y] = 256;
        me[min_x] = 1313;
        me[max_x] = 3072;
        Line(8); Call(twl_Script_cam_set_pos, 1313, 256);
        Line(9); me[player_born](1408, 351, 1);
        Line(10); me[step] = 2;
    } else if (global[born_step] == 2) {
        Line(11); me[min_x] = 3936;
        me[max_x] = 3984;
        me[max_y] = 0;
        Line(12); Call(twl_Script_cam_set_pos, 3936, 0);
        Line(13); me[player_born](4072, 191, 1);
        Line(14); me[step] = 4;
    }
}

GAME_EVENT(twl_Object_o_stage2_Alarm_0) { boss_room_alarm0(6); }

namespace game {
namespace {

// The bottom limit closes in 4 pixels a step, pushing the view up.
void close_in() {
    Line(100); if (me[max_y] > me[min_y]) me[max_y] = max(me[min_y], me[max_y] - 4);
}

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_stage2_Step_0) {
    Line(1);
    const Value cx = Call(twl_Script_cam_x);
    const Value cy = Call(twl_Script_cam_y);
    Line(2);
    if (me[step] == 0) {
        if (cx >= me[max_x]) {
            me[step] = 1;
            me[min_x] = me[max_x];
            me[min_y] = 256;
        }
    } else if (me[step] == 1) {
        Line(3);
        if (every_player([&] { return me[y] <= 351; })) {
            me[step] = 2;
            me[max_x] = 3072;
            me[max_y] = cy;
            global[born_step] = 1;
        }
    } else if (me[step] == 2) {
        Line(4); close_in();
        Line(5);
        if (cx >= me[max_x]) {
            me[step] = 3;
            me[min_x] = me[max_x];
            me[min_y] = 0;
        }
    } else if (me[step] == 3) {
        Line(6);
        if (every_player([&] { return me[y] <= 143; })) {
            me[step] = 4;
            me[max_x] = 3984;
            me[max_y] = cy;
        }
    } else if (me[step] == 4) {
        Line(7); close_in();
        Line(8);
        if (every_player([&] { return me[x] >= 4352; })) {
            Line(9); TWL_WITH(o_player) { me[stop](); }
            Line(10); me[step] = 5;
            me[lock] = 1;
            Line(11); Call(twl_Script_clean_stage);
            Line(12); me[min_x] = cx;
            Line(13); global[born_step] = 2;
        }
    } else if (me[step] == 5) {
        // The pan into the arena; the boss comes in the step it ends.
        Line(14); me[min_x] += 4;
        Line(15);
        if (me[min_x] >= 4208) {
            me[min_x] = 4208;
            me[step] = 6;
            me[lock] = 0;
            Line(16); obj(o_audio)[bgm_play](6);
            Line(17); const Value b = Call(twl_Script_create, 4480, 191, o_enemy25);
            me[boss] = b;
            b[image_xscale] = -1;
            Line(18); me[boss_hp] = b[hp];
        }
        Line(19); me[max_x] = me[min_x];
    }
    Line(20); boss_room_step(6);
}

GAME_EVENT(twl_Object_o_stage2_Step_2) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_background_x, "Background", Call(twl_Script_cam_x) * 0.9);
    Line(3); Call(twl_Script_background_y, "Background", Call(twl_Script_cam_y) * 0.9);
}

GAME_EVENT(twl_Object_o_stage2_Other_10) { boss_room_user0(6, -1); }
GAME_EVENT(twl_Object_o_stage2_Draw_0) { boss_room_draw(8, "STAGE 3 CLEAR"); }
