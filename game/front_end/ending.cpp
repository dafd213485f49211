// The ending screen (room 23): the ending music, "THE END", the number of
// continues used and the closing lines. Start pressed twice within 30 steps
// resets the game and returns to the title; a first press only arms it.
#include "library/Library.h"

namespace {
constexpr int kEndRed = 255;
constexpr int kEndGreen = 65280;
constexpr int kEndCyan = 16776960;
constexpr int kEndYellow = 65535;
constexpr const char* kEndCredit = "制作：赞多林工作室";
constexpr const char* kEndAddress = "https://zandorin.example.org/contact";
}  // namespace

GAME_EVENT(twl_Object_o_end_Create_0) {
    Line(1); global[play] = 0;
    Line(2); me[step] = 0;
    me[w2] = 200;
    Line(3); obj(o_audio)[bgm_play](0);
}

GAME_EVENT(twl_Object_o_end_Step_0) {
    Line(1);
    if (obj(o_input)[start]()) {
        Line(2);
        if (me[step] != 0) {
            Line(3); obj(o_audio)[bgm_stop]();
            Line(4); obj(o_game)[reset]();
            Line(5); room_goto(2);
        } else {
            Line(6); me[step] = 1;
            Line(7); me[alarm][0] = 30;
        }
    }
}

// The second press came too late: the next press arms the screen again.
GAME_EVENT(twl_Object_o_end_Alarm_0) {
    Line(1); me[step] = 0;
}

GAME_EVENT(twl_Object_o_end_Draw_0) {
    Line(1); draw_self();
    Line(2); Call(twl_Script_show_en_text, 208, 40, "THE", 0, kEndRed, 4, 4);
    Line(3); Call(twl_Script_show_en_text, 280, 88, "END", 0, kEndRed, 4, 4);
    Line(4); Call(twl_Script_show_zh_text, me[w2], 156, "重试次数 " + string(global[death]), 1);
    Line(5); Call(twl_Script_show_zh_text, me[w2], 184, "感谢你的游玩！下个游戏再见！", 1, kEndGreen);
    Line(6); Call(twl_Script_show_zh_text, me[w2], 200, kEndCredit, 1, kEndCyan);
    Line(7); Call(twl_Script_show_en_text, me[w2], 216, kEndAddress, 1, kEndYellow);
}
