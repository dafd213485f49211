// The stage's HUD. Draw (room coordinates, anchored to the camera): per
// player a 16-cell health column (a revive gauge while the player is down),
// a skill-point column, the level text and the sub-weapon with its count; on
// the right the boss's layered health column while boss_hp is 0 or more; a
// green tint while a skill move runs. Draw GUI: the black fade of alpha.
// Sprite 34 holds the cells (4 pixels apart), sprite 173 the sub-weapons.
#include "library/Library.h"

namespace {
constexpr int kCellSprite = 34;
constexpr int kViceSprite = 173;
}  // namespace

namespace game {
namespace {
// Cells j = 0 .. 15 of a column at x from bottom y up: the first `filled`
// of them with sub-image full, the rest with sub-image empty.
void draw_column(const Value& cx, const Value& cy, const Value& filled, const Value& full, const Value& empty) {
    Value j = 0;
    for (; j < filled && j < 16; j += 1) draw_sprite(kCellSprite, full, cx, cy - 4 * j);
    for (; j < 16; j += 1) draw_sprite(kCellSprite, empty, cx, cy - 4 * j);
}
}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_stage_Draw_0) {
    Line(1); const Value X = Call(twl_Script_cam_x) + 16;
    const Value Y = Call(twl_Script_cam_y) + 72;
    const Value blink = Call(twl_Script_less_time, 20, 10);
    Line(2);
    for (Value i = 0; i <= global[two]; i += 1) {
        const Value Yi = Y + 152 * i;
        const Value c = global[ri] == i ? 0 : 1;
        Line(3);
        if (global[bp][i] > 0) {
            if (global[bp][i] == 16) {
                draw_column(X, Yi, 16, blink ? Value(14) : 2 + c, 2 + c);
            } else {
                draw_column(X, Yi, global[bp][i], 14, 2 + c);
            }
        } else {
            Line(4);
            if (global[hp][i] <= 4 && blink) {
                draw_column(X, Yi, 0, c, 2 + c);
            } else {
                draw_column(X, Yi, global[hp][i], c, 2 + c);
            }
        }
        Line(5);
        if (global[sp][i] == 16) {
            draw_column(X + 9, Yi, 16, 6, 6);
        } else {
            draw_column(X + 9, Yi, global[sp][i], 4, 5);
        }
        Line(6);
        if (global[lv][i] == 0 || global[endu][i] < 3 ||
            (global[endu][i] == 3 && Call(twl_Script_less_time, 50, 25)) ||
            (global[endu][i] == 4 && Call(twl_Script_less_time, 20, 10))) {
            const Value ty = i == 0 ? Yi - 60 : Yi - 4;
            Call(twl_Script_show_en_shadow_text, X + 18, ty, "Lv" + string(global[lv][i] + 1));
        }
        Line(7);
        if (global[vice_num][i] > 0) {
            const Value vy0 = i == 0 ? Yi - 51 : Yi - 11;
            draw_sprite(kViceSprite, global[vice][i], X + 19, vy0);
            Call(twl_Script_show_en_shadow_text, X + 26, vy0 - 1, Call(twl_Script_num_string, global[vice_num][i], 2));
        }
    }
    Line(8);
    if (me[boss_hp] >= 0) {
        const Value bx = Call(twl_Script_cam_x) + 400 - 24;
        if (me[boss_hp] == 0) {
            draw_column(bx, Y, 0, 7, 7);
        } else {
            Line(9); me[s] = ceil(me[boss_hp] / 16) + 7;
            const Value top = ((me[boss_hp] - 1) % 16) + 1;
            draw_column(bx, Y, top, me[s], me[s] - 1);
        }
    }
    Line(10); if (me[skill] > 0) Call(twl_Script_draw_view, 0.2, 32768);
}

GAME_EVENT(twl_Object_o_stage_Draw_64) {
    Line(1); Call(twl_Script_draw_black, me[alpha]);
}
