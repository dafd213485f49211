// The binding screens of the title: the keyboard screen edits both players'
// eight keys, the gamepad screen their four buttons. Each works on the copy
// `tempcode`; every confirmed change goes at once into o_input's bindings
// and the settings file. A capture never leaves one key bound twice (the
// cell that had the new key takes the old one) and never binds a key
// without a name, such as Enter, the key that starts the capture.
#include "front_end/KeyConfig.h"

#include "library/Library.h"

namespace game {
namespace {

constexpr int kCfgWhite = 16777215;
constexpr int kCfgRed = 255;
constexpr int kCfgGreen = 65280;
constexpr int kCfgYellow = 65535;
constexpr int kCfgOrange = 4235519;

// Gamepad buttons the screen reads itself.
constexpr int kPadStart = 32778;
constexpr int kPadUp = 32781;
constexpr int kPadDown = 32782;
constexpr int kPadLeft = 32783;
constexpr int kPadRight = 32784;

void copy_keys_to_temp() {
    for (int i = 0; i < 16; ++i) me[tempcode][i] = obj(o_input)[key][i];
}

// Label and name colours of a cell: the cursor's cell green, its name yellow
// while a capture waits; every other cell white.
int cell_label_colour(int row, int col) { return me[sel] == row && me[sel2] == col ? kCfgGreen : kCfgWhite; }
int cell_name_colour(int row, int col) {
    if (!(me[sel] == row && me[sel2] == col)) return kCfgWhite;
    return me[input] ? kCfgYellow : kCfgGreen;
}

void draw_player_headings(int y) {
    for (int j = 0; j < 2; ++j) {
        Line(60); Call(twl_Script_show_zh_text, 80 + 160 * j, y, "玩家" + string(j + 1), 0, kCfgWhite);
    }
}

void draw_menu_row(const char* text, int y, int row) {
    Line(61); Call(twl_Script_show_zh_text, 200, y, text, 1, me[sel] == row ? kCfgGreen : kCfgWhite);
}

}  // namespace

void key_config_step(const Value& s, const Value& v) {
    if (s) {
        Line(1);
        if (me[sel] <= 7) {
            me[input] = !me[input];
        } else if (me[sel] == 8) {
            Line(2); obj(o_input)[reset_key]();
            Line(3); copy_keys_to_temp();
        } else if (me[sel] == 9) {
            Line(4);
            for (int i = 0; i < 8; ++i) {
                obj(o_input)[key][i] = me[tempcode][i + 8];
                obj(o_input)[key][i + 8] = me[tempcode][i];
            }
            Line(5); obj(o_input)[save_key]();
            Line(6); copy_keys_to_temp();
        } else {
            Line(7); me[step] = 5;
            me[sel] = 0;
        }
        return;
    }
    if (me[input]) {
        Line(8); const Value k = me[keyboard_key];
        const Value slot = me[sel] + 8 * me[sel2];
        Line(9);
        if (k != 0 && k != me[tempcode][slot] && obj(o_input)[valid_key](k)) {
            Line(10);
            for (int i = 0; i < 16; ++i) {
                if (i != slot && me[tempcode][i] == k) {
                    me[tempcode][i] = me[tempcode][slot];
                    break;
                }
            }
            Line(11); me[tempcode][slot] = k;
            Line(12); for (int i = 0; i < 16; ++i) obj(o_input)[key][i] = me[tempcode][i];
            Line(13); obj(o_input)[save_key]();
            Line(14); me[input] = false;
        }
        return;
    }
    if (v != 0) {
        Line(15); me[sel] += v;
        if (me[sel] > 10) me[sel] = 0;
        if (me[sel] < 0) me[sel] = 10;
        return;
    }
    Line(16);
    if ((obj(o_input)[right1](0) || obj(o_input)[left1](0)) && me[sel] < 8) me[sel2] = 1 - me[sel2];
}

void pad_config_step() {
    Line(20); if (obj(o_input)[cpad][0] < 0) return;
    const Value d = obj(o_input)[cpad][0];
    Line(21); const Value st = gamepad_button_check_pressed(d, kPadStart);
    const Value v = gamepad_button_check_pressed(d, kPadDown) - gamepad_button_check_pressed(d, kPadUp);
    Line(22);
    if (st) {
        if (me[sel] <= 3) {
            me[input] = !me[input];
        } else if (me[sel] == 4) {
            Line(23); obj(o_input)[reset_pad]();
            Line(24); for (int i = 0; i < 8; ++i) me[tempcode][i] = obj(o_input)[pad][i];
        } else {
            Line(25); me[step] = 5;
            me[sel] = 1;
        }
    }
    Line(26);
    if (me[input]) {
        const Value slot = me[sel] + 4 * me[sel2];
        Value b = -1;
        // The first ten of the list: the select button is never offered.
        Line(27);
        for (int i = 0; i < 10; ++i) {
            const Value candidate = obj(o_input)[pad_list][i];
            if (candidate != me[tempcode][slot] && gamepad_button_check_pressed(d, candidate)) {
                b = candidate;
                break;
            }
        }
        Line(28);
        if (b != -1) {
            // Only the same player's cells give way: both players may use one
            // button, each on their own gamepad.
            const Value first = 4 * me[sel2];
            Line(29);
            for (Value j = first; j < first + 4; j += 1) {
                if (j != slot && me[tempcode][j] == b) {
                    me[tempcode][j] = me[tempcode][slot];
                    break;
                }
            }
            Line(30); me[tempcode][slot] = b;
            Line(31); for (Value j = first; j < first + 4; j += 1) obj(o_input)[pad][j] = me[tempcode][j];
            Line(32); obj(o_input)[save_pad]();
            Line(33); me[input] = false;
        }
        return;
    }
    Line(34);
    if (v != 0) {
        me[sel] += v;
        if (me[sel] > 5) me[sel] = 0;
        if (me[sel] < 0) me[sel] = 5;
    } else if ((gamepad_button_check_pressed(d, kPadLeft) || gamepad_button_check_pressed(d, kPadRight)) &&
               me[sel] < 4) {
        Line(35); me[sel2] = 1 - me[sel2];
    }
}

void key_config_draw() {
    Line(40); Call(twl_Script_draw_black, 0.8);
    Line(41); Call(twl_Script_show_zh_text, 200, 24, "键盘设置", 1, kCfgOrange);
    Line(42); draw_player_headings(40);
    Line(43);
    for (int i = 0; i < 8; ++i) {
        const int y = 56 + 12 * i;
        for (int j = 0; j < 2; ++j) {
            Call(twl_Script_show_zh_text, 80 + 160 * j, y, obj(o_input)[sstr][i], 0, cell_label_colour(i, j));
            Call(twl_Script_show_en_text, 136 + 160 * j, y + 3, obj(o_input)[key2str](me[tempcode][i + 8 * j]), 0,
                 cell_name_colour(i, j));
        }
    }
    Line(44); draw_menu_row("键位重置", 160, 8);
    draw_menu_row("键位互换", 172, 9);
    draw_menu_row("返回", 184, 10);
    Line(45);
    const char* hint = nullptr;
    if (me[sel] == 8) hint = "还原默认键位";
    else if (me[sel] == 9) hint = "双方玩家键位互换";
    else if (me[sel] <= 7) hint = me[input] ? "按任意键确定键位" : "按回车键设置键位";
    if (hint != nullptr) Call(twl_Script_show_zh_text, 200, 200, hint, 1, kCfgRed);
}

void pad_config_draw() {
    Line(50); Call(twl_Script_draw_black, 0.8);
    Line(51); Call(twl_Script_show_zh_text, 200, 40, "手柄设置", 1, kCfgOrange);
    Line(52); draw_player_headings(56);
    Line(53);
    for (int i = 0; i < 4; ++i) {
        const int y = 72 + 12 * i;
        for (int j = 0; j < 2; ++j) {
            Call(twl_Script_show_zh_text, 80 + 160 * j, y, obj(o_input)[sstr][i + 4], 0, cell_label_colour(i, j));
            Call(twl_Script_show_en_text, 136 + 160 * j, y + 3, obj(o_input)[pad2str](me[tempcode][i + 4 * j]), 0,
                 cell_name_colour(i, j));
        }
    }
    Line(54); draw_menu_row("键位重置", 128, 4);
    draw_menu_row("返回", 140, 5);
    Line(55);
    const char* hint = nullptr;
    if (me[sel] == 4) hint = "还原默认键位";
    else if (me[sel] <= 3) hint = me[input] ? "按任意键确定键位" : "按开始键设置键位";
    if (hint != nullptr) Call(twl_Script_show_zh_text, 200, 160, hint, 1, kCfgRed);
}

}  // namespace game
