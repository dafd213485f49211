// o_stage1b, the director of stage 1's lift room: the walk onto the first
// lift and its ride up, the cut to the second lift in the shaft where 27
// timed waves come (alarm 0) while the background scrolls, the ride of the
// second lift to the top, the run to the exit and the fade out to room 11.
// A player who goes down while the view is at the shaft's left lies on the
// second lift.
#include <initializer_list>

#include "library/Library.h"
#include "stages/Stage.h"

TWL_SCRIPT_DECLARE(twl_Script_lie_pos_twl_Object_o_stage_Create_0);

GAME_EVENT(twl_Object_o_stage1b_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](55);
    Line(3); me[min_y] = me[max_y];
    Line(4); me[max_x] = 672;
    Line(5); me[plat] = Call(twl_Script_create, 992, 688, o_plat01);
    Line(6); me[plat2] = Call(twl_Script_create, 112, 384, o_plat01a);
    Line(7); Call(twl_Script_cam_set_pos, me[min_x], me[min_y]);
    Line(8); me[by] = 0;
    Line(9); me[player_born](96, 655, 1);
    Line(10); BindMethods();
}

GAME_METHOD(twl_Object_o_stage1b_Create_0, lie_pos) {
    Line(1); if (Call(twl_Script_cam_x) == 0) return Array{200, Value(me[plat2])[y] - 1};
    Line(2); return Call(twl_Script_lie_pos_twl_Object_o_stage_Create_0, Arg(0), Arg(1));
}

namespace game {
namespace {

// The lift and everyone on it rise 2 pixels.
void ride(const Value& lift) {
    Line(100); Value l = lift;
    l[y] -= 2;
    Line(101); TWL_WITH(o_player) { me[y] -= 2; }
}

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_stage1b_Step_0) {
    Line(1); const Value cx = Call(twl_Script_cam_x);
    Line(2);
    if (me[step] == 0) {
        if (every_player([&] { return me[x] >= 1056 && me[anim_event] == 2; })) {
            Line(3); TWL_WITH(o_player) { me[stop](); }
            Line(4); me[step] = 1;
            me[lock] = 1;
            me[min_x] = cx;
            Line(5); Call(twl_Script_clean_stage);
        }
    } else if (me[step] == 1) {
        Line(6); me[min_x] += 4;
        Line(7);
        if (me[min_x] >= 880) {
            me[min_x] = 880;
            me[step] = 2;
        }
        Line(8); me[max_x] = me[min_x];
    } else if (me[step] == 2) {
        Line(9); ride(me[plat]);
        Line(10);
        if (Value(me[plat])[y] <= 464) {
            // The cut to the shaft, both players side by side on the second lift.
            me[step] = 3;
            Line(11); me[min_x] = 0;
            me[max_x] = me[min_x];
            me[min_y] = 240;
            me[max_y] = me[min_y];
            Line(12); Call(twl_Script_cam_set_pos, me[min_x], me[min_y]);
            Line(13);
            TWL_WITH(o_player) {
                me[image_xscale] = 1;
                me[x] = 200 - 16 * me[n];
                me[y] = 383;
            }
            Line(14); me[lock] = 0;
            Line(15); me[alarm][0] = 90;
        }
    } else if (me[step] == 30) {
        Line(16);
        if (!Call(twl_Script_coll_rect, me[min_x], me[min_y], me[min_x] + 400, me[min_y] + 240, o_enemy, 0)) {
            me[step] = 31;
            me[alarm][0] = 60;
        }
    } else if (me[step] == 32) {
        Line(17); ride(me[plat2]);
        Line(18);
        if (Value(me[plat2])[y] <= 244) {
            me[step] = 33;
            me[min_y] = 0;
            me[max_y] = 0;
            Line(19); Call(twl_Script_cam_set_pos, me[min_x], me[min_y]);
        }
    } else if (me[step] == 33) {
        Line(20); ride(me[plat2]);
        Line(21);
        if (Value(me[plat2])[y] <= 128) {
            me[step] = 34;
            me[lock] = 0;
            me[max_x] = 880;
        }
    } else if (me[step] == 34) {
        Line(22);
        if (every_player([&] { return me[x] >= 1264; })) {
            Line(23); TWL_WITH(o_player) { me[stop](); }
            Line(24); me[step] = 35;
            me[lock] = 1;
            Line(25); Call(twl_Script_clean_stage);
            Line(26); me[alarm][0] = 30;
        }
    } else if (me[step] == 36) {
        Line(27); me[alpha] += 0.03;
        Line(28);
        if (me[alpha] > 1.2) {
            for (Value i = 0; i <= global[two]; i += 1) {
                if (global[hp][i] > 0) {
                    Line(29); room_goto(11);
                    break;
                }
            }
        }
    }
    // The shaft's background scrolls through the waves and the wait after them.
    Line(30);
    if (me[step] >= 3 && me[step] < 32) {
        me[by] += 2;
        Line(31); Call(twl_Script_background_y, "Background", me[by]);
    }
}

GAME_EVENT(twl_Object_o_stage1b_Step_2) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_background_x, "Background", Call(twl_Script_cam_x) * 0.8);
}

namespace game {
namespace {

// One instance of a wave: the object at an offset from the view's corner,
// a flying box's item (-1: none).
struct Spawn {
    int object;
    double dx, dy;
    int item;
};

// A wave: fires at step, which becomes next; delay for the next (0: none).
struct Wave {
    int step, next, delay;
    std::initializer_list<Spawn> spawns;
};

// Objects: 130 o_enemy13, 105 o_enemy17, 98 o_enemy01, 190 o_enemy09a,
// 96 o_enemy15, 20 o_box_fly; items 62 o_item_hook2, 0 o_item_dart,
// 109 o_item_potion, 196 o_item_sword2.
constexpr int kBox = 20, kRunner = 96;

// clang-format off
const Wave kWaves[] = {
    {3,  4,  60,  {{130, 16, 4, -1}}},
    {4,  5,  60,  {{130, 384, 4, -1}}},
    {5,  6,  60,  {{130, 16, 248, -1}}},
    {6,  7,  120, {{130, 384, 248, -1}}},
    {7,  8,  90,  {{130, 32, 4, -1}, {130, 32, 248, -1}}},
    {8,  9,  90,  {{130, 368, 4, -1}, {130, 368, 248, -1}}},
    {9,  10, 120, {{130, 200, 4, -1}, {130, 200, 248, -1}}},
    {10, 11, 40,  {{105, 80, 4, -1}}},
    {11, 12, 60,  {{105, 320, 4, -1}}},
    {12, 13, 60,  {{98, 200, 4, -1}}},
    {13, 14, 30,  {{98, 152, 4, -1}, {98, 248, 4, -1}}},
    {14, 15, 30,  {{20, 0, 88, 62}}},
    {15, 16, 120, {{20, 400, 72, 0}}},
    {16, 17, 60,  {{190, 384, 248, -1}}},
    {17, 18, 120, {{190, 16, 248, -1}}},
    {18, 19, 90,  {{105, 64, 4, -1}, {105, 336, 4, -1}}},
    {19, 20, 120, {{105, 160, 4, -1}, {105, 240, 4, -1}}},
    {20, 21, 120, {{98, 168, 4, -1}, {98, 232, 4, -1}}},
    {21, 22, 60,  {{96, 32, 248, -1}}},
    {22, 23, 180, {{96, 368, 248, -1}}},
    {23, 24, 120, {{190, 144, 248, -1}, {190, 256, 248, -1}}},
    {24, 25, 30,  {{20, 0, 72, 109}}},
    {25, 26, 120, {{20, 400, 88, 196}}},
    {26, 27, 120, {{130, 24, 4, -1}, {130, 376, 4, -1}, {130, 24, 248, -1}, {130, 376, 248, -1}}},
    {27, 28, 120, {{105, 72, 4, -1}, {105, 328, 4, -1}, {105, 120, 4, -1}, {105, 280, 4, -1}}},
    {28, 29, 60,  {{96, 224, 248, -1}, {96, 176, 248, -1}}},
    {29, 30, 0,   {{96, 264, 248, -1}, {96, 136, 248, -1}}},
};
// clang-format on

}  // namespace
}  // namespace game

// The wave script: each firing moves step on, starts the next wait and makes
// the wave (a flying box given its item, a runner turned into the view).
// It also ends the waits of steps 31 (the ride begins) and 35 (the fade).
GAME_EVENT(twl_Object_o_stage1b_Alarm_0) {
    Line(1);
    if (me[step] == 31) {
        me[step] = 32;
        Line(2); me[lock] = 1;
        Line(3); TWL_WITH(o_player) { me[stop](); }
        return;
    }
    Line(4);
    if (me[step] == 35) {
        me[step] = 36;
        return;
    }
    for (const Wave& w : kWaves) {
        if (me[step] != w.step) continue;
        Line(5); me[step] = w.next;
        Line(6); if (w.delay > 0) me[alarm][0] = w.delay;
        for (const Spawn& s : w.spawns) {
            Line(7); const Value e = Call(twl_Script_create, me[min_x] + s.dx, me[min_y] + s.dy, s.object);
            Line(8);
            if (s.object == kBox) {
                Value box = e;
                box[init](s.item, 1.4);
            } else if (s.object == kRunner) {
                TWL_WITH(e) { Call(twl_Script_view_dir); }
            }
        }
        return;
    }
}
