// o_stage6a, the director of the final stage's first room: the players catch
// their mounts (one orb each), then the view pans right, the players walk off
// the right edge and take flight; a wave script of 32 timed entries and an
// enemy at the top or bottom edge every 120 steps follow, and once the last
// enemy is gone the room fades out to room 22.
//
// Only a living player gets a mount, and the take-off also begins once every
// player present flies: a player down in a two-player game never leaves a
// mount nobody can take.
#include <initializer_list>

#include "library/Library.h"
#include "stages/Stage.h"

GAME_EVENT(twl_Object_o_stage6a_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](25);
    Line(3);
    me[by] = 0;
    me[by2] = 0;
    me[max_x] = 208;
    Line(4); me[player_born](96, 143, 1);
    Line(5);
    for (Value i = 0; i <= global[two]; i += 1) {
        if (global[hp][i] > 0) Call(twl_Script_create, 576 - 48 * i, 72, o_eft09a);
    }
    Line(6); me[ei] = 0;
}

// An enemy at the top edge, then one at the bottom edge, in turn.
GAME_EVENT(twl_Object_o_stage6a_Alarm_1) {
    Line(1); me[alarm][1] = 120;
    Line(2); const Value xx = Call(twl_Script_cam_x) + random_range(80, 320);
    Line(3);
    if (me[ei] == 0) {
        Call(twl_Script_create, xx, Call(twl_Script_cam_y), o_enemy42);
    } else {
        Call(twl_Script_create, xx, Call(twl_Script_cam_y) + 240, o_enemy58);
    }
    Line(4); me[ei] = 1 - me[ei];
}

GAME_EVENT(twl_Object_o_stage6a_Step_0) {
    Line(1);
    if (me[step] == 0) {
        // Every mount taken, or every player present already flying.
        const bool allCarried = instance_exists(o_player) && every_player([&] { return me[anim] == "fly2"; });
        if (!instance_exists(o_eft09a) || allCarried) {
            Line(2); instance_destroy(o_eft09a);
            Line(3); me[step] = 1;
            me[lock] = 1;
            me[auto_] = 1;
            Line(4); me[min_x] = me[max_x];
        }
    } else if (me[step] == 1) {
        Line(5); me[min_x] += 4;
        Line(6);
        if (me[min_x] >= 336) {
            me[min_x] = 336;
            me[step] = 2;
        }
        Line(7); me[max_x] = me[min_x];
    } else if (me[step] == 2) {
        Line(8); const Value edge = me[max_x] + 432;
        bool out = false;
        Line(9);
        TWL_WITH(o_player) {
            me[x] += 2;
            if (me[x] >= edge) out = true;
        }
        if (out) {
            Line(10); me[step] = 3;
            me[lock] = 0;
            me[auto_] = 0;
            Line(11); me[min_x] = 672;
            me[max_x] = me[min_x];
            Line(12); TWL_WITH(o_player) { Call(twl_Script_anim_switch, "fly"); }
            Line(13); me[alarm][0] = 120;
            me[alarm][1] = 120;
        }
    } else if (me[step] == 35) {
        Line(14);
        if (!instance_exists(o_enemy)) {
            me[step] = 36;
            me[alarm][0] = 90;
        }
    } else if (me[step] == 37) {
        Line(15); me[alpha] += 0.03;
        Line(16);
        if (me[alpha] > 1.2) {
            for (Value i = 0; i <= global[two]; i += 1) {
                if (global[hp][i] > 0) {
                    Line(17); room_goto(22);
                    break;
                }
            }
        }
    }
}

GAME_EVENT(twl_Object_o_stage6a_Step_2) {
    Line(1); event_inherited();
    Line(2);
    if (me[step] < 3) {
        const Value cx = Call(twl_Script_cam_x);
        Line(3); Call(twl_Script_background_x, "bg00", cx * 0.9);
        Line(4); Call(twl_Script_background_x, "bg01", cx * 0.7);
    } else {
        Line(5); me[by] -= 0.2;
        me[by2] -= 0.5;
        Line(6); Call(twl_Script_background_x, "bg00", me[by]);
        Line(7); Call(twl_Script_background_x, "bg01", me[by2]);
    }
}

namespace game {
namespace {

// One instance of an entry: the object at x from the view's left edge and
// y from its top (or, for a flying box, at the room's y), a box's item
// (-1: none).
struct Spawn {
    int object;
    double dx, dy;
    int item;
};

struct Entry {
    int step, delay;  // delay 0: alarm 0 is not set again
    std::initializer_list<Spawn> spawns;
};

// Objects: 82 o_enemy13a, 216 o_enemy23a, 56 o_enemy09b, 12 o_enemy30a,
// 93 o_enemy54, 96 o_enemy15, 189 o_enemy55, 20 o_box_fly (its y is the
// room's).
constexpr int kBox = 20, kMover = 12, kRunner = 96;

// clang-format off
const Entry kEntries[] = {
    {3,  60,  {{82, 400, 4, -1}}},
    {4,  60,  {{82, 400, 248, -1}}},
    {5,  60,  {{82, 0, 4, -1}}},
    {6,  120, {{82, 0, 248, -1}}},
    {7,  90,  {{82, 0, 128, -1}, {82, 400, 128, -1}}},
    {8,  180, {{82, 200, 4, -1}, {82, 200, 248, -1}}},
    {9,  60,  {{216, 400, 48, -1}}},
    {10, 60,  {{216, 400, 192, -1}}},
    {11, 60,  {{216, 0, 96, -1}, {82, 336, 4, -1}, {82, 64, 4, -1}}},
    {12, 120, {{216, 400, 144, -1}, {82, 336, 248, -1}, {82, 64, 248, -1}}},
    {13, 180, {{20, 400, 104, 62}, {20, 0, 136, 196}}},
    {14, 90,  {{216, 0, 48, -1}, {216, 0, 80, -1}, {216, 0, 112, -1}}},
    {15, 120, {{216, 400, 192, -1}, {216, 400, 160, -1}, {216, 400, 128, -1}}},
    {16, 90,  {{216, 400, 64, -1}, {216, 400, 104, -1}, {216, 400, 144, -1}, {216, 400, 184, -1}}},
    {17, 180, {{216, 0, 176, -1}, {216, 0, 136, -1}, {216, 0, 96, -1}, {216, 0, 56, -1}}},
    {18, 60,  {{56, 0, 176, -1}}},
    {19, 60,  {{56, 400, 176, -1}}},
    {20, 60,  {{56, 400, 320, -1}, {56, 400, 284, -1}, {56, 400, 248, -1}, {56, 400, 212, -1},
               {56, 400, 176, -1}, {56, 400, 140, -1}}},
    {21, 120, {{56, 0, 320, -1}, {56, 0, 284, -1}, {56, 0, 248, -1}, {56, 0, 212, -1},
               {56, 0, 176, -1}, {56, 0, 140, -1}}},
    {22, 180, {{20, 400, 144, 55}, {20, 0, 96, 234}}},
    {23, 210, {{12, 0, 32, -1}, {12, 400, 208, -1}}},
    {24, 120, {{93, -32, 110, -1}}},
    {25, 180, {{93, 432, 130, -1}}},
    {26, 120, {{93, 200, -32, -1}}},
    {27, 210, {{93, 200, 272, -1}}},
    {28, 60,  {{96, 160, 248, -1}, {96, 240, 248, -1}}},
    {29, 210, {{96, 60, 248, -1}, {96, 340, 248, -1}}},
    {30, 180, {{20, 0, 160, 30}, {20, 400, 80, 57}}},
    {31, 150, {{189, 420, 168, -1}}},
    {32, 150, {{189, -20, 72, -1}}},
    {33, 150, {{189, 420, 100, -1}}},
    {34, 0,   {{189, -20, 140, -1}}},
};
// clang-format on

// The moves of a mover made at the left edge (1) or the right edge (-1):
// across, down (up), back, and home, in turn.
Value mover_moves(const Value& e, int side) {
    Line(100);
    return Array{Array{0, e[xstart] + side * 368}, Array{1, e[ystart] + side * 176}, Array{0, e[xstart] + side * 32},
                 Array{1, e[ystart]}};
}

}  // namespace
}  // namespace game

// The wave script: each run moves step on, starts the next wait and makes
// the entry's instances; the last entry stops the edge enemies.
GAME_EVENT(twl_Object_o_stage6a_Alarm_0) {
    Line(1);
    const Value vx = me[min_x];
    const Value vy = me[min_y];
    Line(2);
    if (me[step] == 36) {
        me[step] = 37;
        me[lock] = 1;
        return;
    }
    for (const Entry& w : kEntries) {
        if (me[step] != w.step) continue;
        Line(3); me[step] += 1;
        Line(4); if (w.delay > 0) me[alarm][0] = w.delay;
        for (const Spawn& s : w.spawns) {
            Line(5);
            const Value e = Call(twl_Script_create, vx + s.dx, s.object == kBox ? Value(s.dy) : vy + s.dy, s.object);
            Line(6);
            if (s.object == kBox) {
                Value box = e;
                box[init](s.item, 1.4);
            } else if (s.object == kMover) {
                Value mover = e;
                mover[pos] = mover_moves(e, s.dx == 0 ? 1 : -1);
            } else if (s.object == kRunner) {
                TWL_WITH(e) { Call(twl_Script_view_dir); }
            }
        }
        Line(7); if (w.step == 34) me[alarm][1] = -1;
        return;
    }
}
