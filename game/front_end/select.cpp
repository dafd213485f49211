// The character select screen (room 3): player 1 toggles the character with
// left or right (global `ri`), start confirms; 50 steps later the screen
// fades to black and goes to the stage card.
#include "library/Library.h"

namespace {
constexpr int kWhite = 16777215;
constexpr int kOrange = 4235519;
}  // namespace

GAME_EVENT(twl_Object_o_select_Create_0) {
    Line(1); global[play] = 0;
    Line(2); me[step] = 0;
    Line(3); me[alpha] = 0;
}

GAME_EVENT(twl_Object_o_select_Alarm_0) {
    Line(1); me[step] = 2;
}

GAME_EVENT(twl_Object_o_select_Step_0) {
    Line(1);
    switch (Switch(me[step], {0, 1, 2})) {
    case 0:
        Line(2);
        if (obj(o_input)[right1](0) || obj(o_input)[left1](0)) {
            Line(3); global[ri] = 1 - global[ri];
            Line(4); Call(twl_Script_play_sound, 43, 5);
        } else if (obj(o_input)[start]()) {
            Line(5); me[step] = 1;
            Line(6); Call(twl_Script_play_sound, 21, 5);
            Line(7); me[alarm][0] = 50;
        }
        break;
    case 2:
        Line(8); me[alpha] += 0.04;
        Line(9); if (me[alpha] >= 1.2) room_goto(r_cutscene);
        break;
    default: break;  // 1: waiting for alarm 0
    }
}

GAME_EVENT(twl_Object_o_select_Draw_0) {
    Line(1); Call(twl_Script_show_zh_text, 200, 40, "角色选择", 1, kOrange, 2, 2);
    Line(2); draw_sprite(307, 0, 104, 80);
    Line(3); draw_sprite(307, 1, 232, 80);
    Line(4); Call(twl_Script_show_en_text, 136, 160, "BRANOC", 1, kWhite);
    Line(5); Call(twl_Script_show_en_text, 264, 160, "ILVEN", 1, kWhite);
    Line(6); draw_sprite(260, 0, 128 + 128 * global[ri], 176);
    Line(7); if (global[two]) draw_sprite(260, 1, 128 + 128 * (1 - global[ri]), 176);
}

GAME_EVENT(twl_Object_o_select_Draw_64) {
    Line(1); Call(twl_Script_draw_black, me[alpha]);
}
