// The title screen (room 2): the intro of the title graphics, the prompt,
// the main menu (mode and start stage), the settings menu and the message
// for a missing gamepad. One state number, `step`; alarm 0 ends the waits,
// alarm 1 starts the title tune.
#include "front_end/KeyConfig.h"
#include "library/Library.h"

namespace {
// Colour numbers hold red in the lowest byte and blue in the highest, so 255 is red and 16776960
// is cyan, not yellow.
constexpr int kWhite = 16777215;
constexpr int kRed = 255;
constexpr int kGreen = 65280;
constexpr int kCyan = 16776960;
constexpr int kYellow = 65535;
constexpr const char* kContactUrl = "https://zandorin.example.org/contact";
}  // namespace

GAME_EVENT(twl_Object_o_title_Create_0) {
    Line(1); me[ver] = "v1.1.0";
    Line(2); me[input] = false;
    // The order is tied to the cases of step 3, which use sel as the row index, and to the count
    // of 4 passed to draw_rows. The same holds for setup, with step 5 and a count of 3.
    Line(3); me[options] = Array{"单人游戏", "双人游戏", "游戏设置", "联系作者"};
    Line(4); me[setup] = Array{"键盘设置", "手柄设置", "返回"};
    // While step is 0, sel counts the phases of the intro; afterwards it is the menu cursor.
    Line(5); me[sel] = 0;
    Line(6); me[sel2] = 0;
    // The contact page opens only once global time has passed this value.
    Line(7); me[about_tm] = 0;
    Line(8); me[dx] = -100;
    Line(9); me[ky] = 0;
    Line(10); me[img] = 0;
    Line(11); me[pek_y] = 136;
    Line(12); me[step] = 0;
    Line(13); global[play] = 0;
    Line(14); audio_stop_all();
}

// Alarm 0 serves two waits of 40 steps: from step 2 it opens the main menu, otherwise (step 4) it
// leaves for the character select.
GAME_EVENT(twl_Object_o_title_Alarm_0) {
    Line(1);
    if (me[step] == 2) {
        Line(2); me[step] = 3;
    } else {
        Line(3); room_goto(r_select);
    }
}

GAME_EVENT(twl_Object_o_title_Alarm_1) {
    // Track 12 gets no loop points in o_audio's Create event, so it plays through once.
    Line(1); obj(o_audio)[bgm_play](12);
}

GAME_EVENT(twl_Object_o_title_Step_0) {
    Line(1); const Value s = obj(o_input)[start]();
    // 1 moves down a row, -1 moves up; both pressed together cancel to 0.
    Line(2); const Value v = obj(o_input)[down1](0) - obj(o_input)[up1](0);
    Line(3);
    switch (Switch(me[step], {0, 1, 3, 5, 6, 7, 8})) {
    case 0:  // the intro: logo reveal, slide, animation
        Line(4);
        switch (Switch(me[sel], {0, 1, 2})) {
        case 0:
            // ky is the visible height of the logo. At 8 a step it reaches 136 on the 17th step
            // and is cut back to 134.
            Line(5); me[ky] += 8;
            Line(6);
            if (me[ky] >= 134) {
                Line(7); me[ky] = 134;
                Line(8); me[sel] = 1;
                Line(9); Call(twl_Script_play_sound, 10, 5);
                // The slide takes 38 steps and the animation about 25, so the prompt appears some
                // 17 steps before the tune starts.
                Line(10); me[alarm][1] = 80;
            }
            break;
        case 1:
            Line(11); me[dx] += 8;
            Line(12);
            if (me[dx] >= 200) {
                Line(13); me[dx] = 200;
                Line(14); me[sel] = 2;
            }
            break;
        case 2:
            Line(15); me[img] += 0.2;
            Line(16);
            if (me[img] >= 5) {
                // Back to frame 0, which stays on show, and sel back to 0 so that the main menu
                // opens on its first row.
                Line(17); me[img] = 0;
                Line(18); me[sel] = 0;
                Line(19); me[step] = 1;
            }
            break;
        default: break;
        }
        break;
    case 1:  // the prompt
        Line(20);
        if (s) {
            Line(21); Call(twl_Script_play_sound, 21, 5);
            Line(22); me[step] = 2;
            Line(23); me[alarm][0] = 40;
            // Start can be pressed before the tune has begun; without cancelling alarm 1 it would
            // start after the bgm_stop below.
            Line(24); me[alarm][1] = -1;
            Line(25); obj(o_audio)[bgm_stop]();
        }
        break;
    case 3:  // the main menu
        Line(26);
        if (s) {
            Line(27);
            switch (Switch(me[sel], {0, 1, 2, 3})) {
            case 0:
            case 1:
                Line(28); Call(twl_Script_play_sound, 21, 5);
                // The row number is the mode: 0 for one player, 1 for two.
                Line(29); global[two] = me[sel];
                Line(30); me[step] = 4;
                Line(31); me[alarm][0] = 40;
                break;
            case 2:
                Line(32); me[step] = 5;
                Line(33); me[sel] = 0;
                break;
            case 3:
                Line(34);
                // A repeat press is ignored for a while: opened at time 1000, the page can open
                // again from 1181.
                if (global[time] > me[about_tm]) {
                    Line(35); url_open(kContactUrl);
                    Line(36); me[about_tm] = global[time] + 180;
                }
                break;
            default: break;
            }
        } else {
            Line(37);
            if (v != 0) {
                Line(38); me[sel] += v;
                Line(39); if (me[sel] > 3) me[sel] = 0;
                Line(40); if (me[sel] < 0) me[sel] = 3;
                // Moving the cursor drops the chosen start stage, so it does not carry over from
                // one mode to the other.
                Line(41); global[stage] = 0;
            }
            Line(42); const Value h = obj(o_input)[right1](0) - obj(o_input)[left1](0);
            Line(43);
            // Only the two mode rows change the stage, which wraps within 0 to 6: left from 0
            // gives 6, shown as s7.
            if (h != 0 && me[sel] < 2) {
                Line(44); global[stage] += h;
                Line(45); if (global[stage] > 6) global[stage] = 0;
                Line(46); if (global[stage] < 0) global[stage] = 6;
            }
        }
        break;
    case 5:  // the settings menu
        Line(47);
        if (s) {
            Line(48);
            switch (Switch(me[sel], {0, 1, 2})) {
            case 0:
                // sel is already 0 here, the first row of the keyboard screen, so it needs no
                // reset.
                Line(49); me[step] = 6;
                Line(50);
                // Both binding screens share tempcode, so it is refilled on entry: 16 keys here, 8
                // buttons for the gamepad screen.
                for (int i = 0; i < 16; ++i) me[tempcode][i] = obj(o_input)[key][i];
                break;
            case 1:
                Line(51);
                if (obj(o_input)[cpad][0] < 0) {
                    // sel stays 1, so closing the message returns to the gamepad row.
                    Line(52); me[step] = 8;
                } else {
                    Line(53); me[step] = 7;
                    Line(54); me[sel] = 0;
                    Line(55); me[sel2] = 0;
                    Line(56);
                    for (int i = 0; i < 8; ++i) me[tempcode][i] = obj(o_input)[pad][i];
                }
                break;
            case 2:
                Line(57); me[step] = 3;
                // The cursor returns to the settings row it came from.
                Line(58); me[sel] = 2;
                break;
            default: break;
            }
        } else if (v != 0) {
            Line(59); me[sel] += v;
            Line(60); if (me[sel] > 2) me[sel] = 0;
            Line(61); if (me[sel] < 0) me[sel] = 2;
        }
        break;
    case 6:  // the keyboard binding screen
        Line(62); key_config_step(s, v);
        break;
    case 7:  // the gamepad binding screen
        // This screen reads player 1's gamepad itself, so s and v are not passed on.
        Line(64); pad_config_step();
        break;
    case 8:  // no gamepad connected
        Line(66); if (s) me[step] = 5;
        break;
    default: break;  // steps 2 and 4: alarm 0 ends them
    }
}

namespace game {
namespace {
// The rows of a menu centred from (200, pek_y), 12 pixels apart; the cursor
// row green, the others white.
void draw_rows(const Variable& rows, int count) {
    for (int i = 0; i < count; ++i) {
        Line(1);
        Call(twl_Script_show_zh_text, 200, me[pek_y] + 12 * i, me[rows][i], 1, me[sel] == i ? kGreen : kWhite);
    }
}
}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_title_Draw_0) {
    // Only the top ky pixels are drawn, which uncovers the logo downwards during the intro.
    Line(1); draw_sprite_part(me[sprite_index], 0, 0, 0, 103, me[ky], me[x], me[y]);
    // img grows by 0.2 a step, so each frame lasts about five steps.
    Line(2); draw_sprite(282, me[img], me[dx], 10);
    Line(3);
    if (me[step] > 0) {
        Line(4); Call(twl_Script_show_en_text, 256, 40, me[ver], 0, kRed);
        Line(5); draw_sprite(251, 0, 240, 100);
    }
    Line(6);
    switch (Switch(me[step], {1, 2, 3, 4, 5, 8, 6, 7})) {
    case 1:
        Line(7);
        if (Call(twl_Script_less_time, 40, 20)) Call(twl_Script_show_zh_text, 200, me[pek_y], "按回车键开始", 1, kWhite);
        break;
    case 2:
        Line(8); Call(twl_Script_show_zh_text, 200, me[pek_y], "按回车键开始", 1, kWhite);
        break;
    case 3:
    case 4:
        // Step 4 keeps the menu on screen while alarm 0 runs; the step event no longer moves the
        // cursor or stage then.
        Line(9); draw_rows(options, 4);
        Line(10);
        // Stage 0 shows no label; stage 2 shows s3. The label stays beside the first row, even
        // with the cursor on the second.
        if (global[stage] != 0) {
            Call(twl_Script_show_en_text, 256, me[pek_y] + 2, "s" + string(global[stage] + 1), 0, kWhite);
        }
        break;
    case 5:
    case 8:
        Line(11); draw_rows(setup, 3);
        Line(12);
        if (me[step] == 8) {
            // Drawn after the rows so that it darkens them, and before the message so that the
            // text stays bright.
            Line(13); Call(twl_Script_draw_black, 0.8);
            Line(14); Call(twl_Script_show_zh_text, 200, 112, "尚未连接游戏手柄", 1, kWhite);
        }
        break;
    case 6:
        Line(18); key_config_draw();
        break;
    case 7:
        Line(19); pad_config_draw();
        break;
    default: break;
    }
    Line(15);
    // The credits are left out during the intro, on the binding screens, whose keyboard hint also
    // sits at y 200, and behind the missing gamepad message.
    if (me[step] > 0 && me[step] <= 5) {
        Line(16); Call(twl_Script_show_zh_text, 200, 200, "制作：赞多林工作室", 1, kCyan);
        Line(17); Call(twl_Script_show_en_text, 200, 216, kContactUrl, 1, kYellow);
    }
}
