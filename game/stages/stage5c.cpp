// o_stage5c, the last room of stage 5: the boss-room template (fight at
// step 2) preceded by the first form o_enemy52, which gives way to the
// second form o_enemy53; an item box flies across every 1500 steps, in turn
// from the left and the right, until the second form's death begins.
#include "library/Library.h"
#include "stages/Stage.h"

GAME_EVENT(twl_Object_o_stage5c_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](54);
    Line(3); me[player_born](96, 191, 1);
    Line(4); const Value b = Call(twl_Script_create, 360, 0, o_enemy52);
    me[boss] = b;
    Line(5); b[image_xscale] = -1;
    Line(6); me[boss_hp] = b[hp];
    Line(7); me[alarm][1] = 1500;
    Line(8); me[bi] = 0;
    Line(9); me[bx] = 24;
}

GAME_EVENT(twl_Object_o_stage5c_Alarm_0) { boss_room_alarm0(2); }

// An item box: two with o_item_up, then one with o_item_potion.
GAME_EVENT(twl_Object_o_stage5c_Alarm_1) {
    Line(1); me[alarm][1] = 1500;
    Line(2); Value box = Call(twl_Script_create, me[bx], 114, o_box_fly);
    Line(3); box[init](me[bi] == 2 ? 109 : 234, 1.4);
    Line(4); me[bi] = (me[bi] + 1) % 3;
    Line(5); me[bx] = 400 - me[bx];
}

GAME_EVENT(twl_Object_o_stage5c_Step_0) {
    Line(1); if (me[step] == 0) me[boss_hp] = Value(me[boss])[hp];
    Line(2); boss_room_step(2);
}

GAME_EVENT(twl_Object_o_stage5c_Other_10) {
    Line(1);
    if (me[step] == 0) {
        me[step] = 1;
        me[boss_hp] = 0;
    } else if (me[step] == 1) {
        Line(2); me[step] = 2;
        Line(3); me[boss] = instance_find(o_enemy53, 0);
        Line(4); me[boss_hp] = Value(me[boss])[hp];
    } else if (me[step] == 2) {
        Line(5); me[alarm][1] = -1;
        Line(6); boss_room_user0(2, -1);
    } else if (me[step] == 3) {
        Line(7); boss_room_user0(2, -1);
    }
}

GAME_EVENT(twl_Object_o_stage5c_Draw_0) { boss_room_draw(4, "STAGE 6 CLEAR"); }
