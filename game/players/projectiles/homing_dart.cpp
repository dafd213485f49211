// The homing dart (sub-weapon kind 2): it flies at 6 pixels a step and every
// 3 steps checks its target, the nearest touchable enemy in the view, and
// turns toward it by at most 30 degrees. Walls do not stop it; its first
// strike or the view's edge ends it. It spins 20 degrees a step as drawn,
// while its collision mask turns only with its flight.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_blt_p06_Create_0) {
    Line(1); event_inherited();
    Line(2); me[speed] = 6;
    Line(3); me[delay] = 4;
    Line(4); me[ap] = 2;
    Line(5); me[ang] = 0;
    Line(6); me[tag] = 0;
    Line(7); me[dir_spd] = 30;
    Line(8); BindMethods();
}

// init(n, xd): the thrower's player and facing.
GAME_METHOD(twl_Object_o_blt_p06_Create_0, init) {
    Line(1); me[n] = Arg(0);
    Line(2); me[xd] = Arg(1);
    Line(3); me[image_xscale] = Arg(1);
    Line(4); me[direction] = 90 - 90 * Arg(1);
    Line(5); me[alarm][0] = 3;
    return {};
}

// A counted strike leaves a spark; any strike ends the dart.
GAME_METHOD(twl_Object_o_blt_p06_Create_0, hit_enemy) {
    Line(1); if (Arg(0) == 1) Call(twl_Script_create, me[x], me[y], o_eft03);
    Line(2); instance_destroy();
    return {};
}

GAME_EVENT(twl_Object_o_blt_p06_Step_0) {
    Line(1); me[ang] = me[ang] - me[image_xscale] * 20;
}

GAME_EVENT(twl_Object_o_blt_p06_Draw_0) {
    Line(1); draw_sprite_ext(me[sprite_index], 0, me[x], me[y], me[image_xscale], 1, me[ang], 0xFFFFFF, 1);
}

namespace game {
namespace {

// Whether the enemy is still a target: it exists, is touchable and its box
// meets the view whose corner is (vx, vy), edges included.
bool homing_target_holds(const Value& t, const Value& vx, const Value& vy) {
    Line(30); if (!instance_exists(t)) return false;
    Line(31); if (t[miss]) return false;
    Line(32); if (!(t[bbox_right] >= vx)) return false;
    Line(33); if (!(t[bbox_left] <= vx + 400)) return false;
    Line(34); if (!(t[bbox_bottom] >= vy)) return false;
    Line(35); return t[bbox_top] <= vy + 240;
}

}  // namespace
}  // namespace game

// Retargeting and steering, every 3 steps.
GAME_EVENT(twl_Object_o_blt_p06_Alarm_0) {
    Line(1); me[alarm][0] = 3;
    Line(2); const Value vx = Call(twl_Script_cam_x);
    const Value vy = Call(twl_Script_cam_y);
    Line(3); if (me[tag] != 0 && !homing_target_holds(me[tag], vx, vy)) me[tag] = 0;
    Line(4);
    if (me[tag] == 0) {
        Line(5); const Value list = ds_list_create();
        Line(6); const Value c = collision_rectangle_list(vx, vy, vx + 400, vy + 240, o_enemy, false, true, list, false);
        Line(7);
        if (c > 0) {
            Value best = 999;
            for (Value i = 0; i < c; i += 1) {
                Line(8); const Value e = ds_list_find_value(list, i);
                if (e[miss]) continue;
                Line(9); const Value d = point_distance(me[x], me[y], e[getcx](), e[getcy]());
                Line(10);
                if (d < best) {
                    best = d;
                    me[tag] = e;
                }
            }
        }
        Line(11); ds_list_destroy(list);
    }
    Line(12);
    if (me[tag] != 0) {
        const Value target = me[tag];
        Line(13); const Value t = point_direction(me[x], me[y], target[getcx](), target[getcy]());
        Line(14); const Value diff = (t - me[direction]) % 360;
        const Value a = abs(diff);
        Line(15);
        if (a > me[dir_spd] && a < 360 - me[dir_spd]) {
            Line(16);
            if (a <= 180) {
                me[direction] = me[direction] + sign(diff) * me[dir_spd];
            } else {
                Line(17); me[direction] = me[direction] - sign(diff) * me[dir_spd];
            }
        } else {
            Line(18); me[direction] = t;
        }
        Line(19); me[image_angle] = me[direction];
    }
}
