// The ground block o_plat and the platforms that move: o_plat00 runs round a
// circle, o_plat02 passes on the motion its boss gives it, o_plat05 is a lift
// that starts over at its start height once it has left the view, o_plat06 a
// lift that sinks while somebody rides it. After its own move in the step, a
// platform moves every rider by the distance it covered, without collision
// checks, so riders keep their place on it. A standing rider whose feet then
// lie within a pixel of the row above the platform's whole-pixel top row is
// put on that row: the ground tests look at whole-pixel boxes, and feet left
// a fraction above a fractional top would miss the platform on about half the
// steps and drop the rider through it. The conveyors at the end stay put and
// drag the players standing on them.
#include "library/Library.h"

namespace game {
namespace {
// The standing test, run by the rider: in the ground posture, feet above the
// top the platform had at the start of the step, and a point 4 pixels under
// either foot inside the platform.
bool stands_on(const Value& p) {
    return me[anim_event] == 2 && me[y] < p[yprevious] &&
           (position_meeting(me[x] - me[hw], me[y] + 4, p) || position_meeting(me[x] + me[hw] - 1, me[y] + 4, p));
}

// The hanging test, run by a player: hanging from this very platform.
bool hangs_from(const Value& p) { return me[anim_event] == 4 && me[hang_pole] == p[id]; }

// The lifts' replacement: a lift that has left the view on the side it moves
// to makes a new one at its start height with its speed and is removed.
bool lift_replaced(int object) {
    Line(1);
    if ((me[spd] < 0 && me[bbox_bottom] < Call(twl_Script_cam_y)) ||
        (me[spd] > 0 && me[bbox_top] > Call(twl_Script_cam_y) + 240)) {
        Line(2); const Value lift = Call(twl_Script_create, me[x], me[ystart], object);
        Line(3); lift[spd] = me[spd];
        Line(4); instance_destroy();
        return true;
    }
    return false;
}

// The carry of one rider by dx, dy; a standing rider that ends within a
// pixel of the row above the platform's top row is put on it (see the top of
// the file).
void carry(const Value& p, const Value& dx, const Value& dy, bool standing) {
    me[x] += dx;
    me[y] += dy;
    if (standing && abs(me[y] - (p[bbox_top] - 1)) < 1) me[y] = p[bbox_top] - 1;
}

// Players standing on or hanging from the lift move with it vertically.
void lift_carry() {
    Line(5); const Value p = me[id];
    const Value dy = me[y] - me[yprevious];
    TWL_WITH(o_player) {
        Line(6);
        if (stands_on(p)) {
            carry(p, 0, dy, true);
        } else if (hangs_from(p)) {
            carry(p, 0, dy, false);
        }
    }
}
}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_plat_Create_0) {
    Line(1); me[depth] = 9;
}

// o_plat00: init(ox, oy, radius, angle) from the room's creation code places
// it on its circle; it turns one degree clockwise a step.
TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_plat00_Create_0);

GAME_EVENT(twl_Object_o_plat00_Create_0) {
    Line(1); event_inherited();
    Line(2); me[init] = Method(twl_Script_init_twl_Object_o_plat00_Create_0, me);
}

GAME_SCRIPT(twl_Script_init_twl_Object_o_plat00_Create_0) {
    Line(1); me[ox] = Arg(0);
    Line(2); me[oy] = Arg(1);
    Line(3); me[radius] = Arg(2);
    Line(4); me[angle] = Arg(3);
    return {};
}

GAME_EVENT(twl_Object_o_plat00_Step_0) {
    Line(1); me[angle] -= 1;
    Line(2); me[x] = me[ox] + lengthdir_x(me[radius], me[angle]);
    me[y] = me[oy] + lengthdir_y(me[radius], me[angle]);
    Line(3); const Value p = me[id];
    const Value dx = me[x] - me[xprevious];
    const Value dy = me[y] - me[yprevious];
    TWL_WITH(o_player) {
        Line(4);
        if (stands_on(p)) {
            carry(p, dx, dy, true);
        } else if (hangs_from(p)) {
            carry(p, dx, dy, false);
        }
    }
    Line(5);
    TWL_WITH(o_enemy) {
        Line(6); if (stands_on(p)) carry(p, dx, dy, true);
    }
}

// o_plat02: part of a boss's body, half transparent; the boss moves it.
GAME_EVENT(twl_Object_o_plat02_Create_0) {
    Line(1); event_inherited();
    Line(2); me[depth] = 3;
    Line(3); me[image_alpha] = 0.5;
}

// A player whose body the leading edge overlaps while its centre is already
// beyond that edge is pushed along; a player standing on it rides along.
GAME_EVENT(twl_Object_o_plat02_Step_0) {
    Line(1); const Value dx = me[x] - me[xprevious];
    const Value p = me[id];
    Line(2);
    TWL_WITH(o_player) {
        Line(3);
        if (place_meeting(me[x], me[y], p)) {
            Line(4);
            if (dx > 0 && me[x] > p[bbox_right]) {
                me[x] += dx;
            } else if (dx < 0 && me[x] < p[bbox_left]) {
                Line(5); me[x] += dx;
            }
        }
        Line(6); if (stands_on(p)) me[x] += dx;
    }
}

// o_plat05: rises (spd -1) or sinks at its speed.
GAME_EVENT(twl_Object_o_plat05_Create_0) {
    Line(1); event_inherited();
    Line(2); me[spd] = -1;
}

GAME_EVENT(twl_Object_o_plat05_Step_0) {
    if (lift_replaced(o_plat05)) return;
    Line(7); me[y] += me[spd];
    lift_carry();
}

// o_plat06: rises at its speed while empty, sinks a pixel a step under a rider.
GAME_EVENT(twl_Object_o_plat06_Create_0) {
    Line(1); event_inherited();
    Line(2); me[spd] = -1;
}

GAME_EVENT(twl_Object_o_plat06_Step_0) {
    if (lift_replaced(o_plat06)) return;
    Line(7);
    if (Call(twl_Script_player_on_me)) {
        me[y] += 1;
    } else {
        me[y] += me[spd];
    }
    lift_carry();
}

// The conveyors: platforms that stay put and drag every player standing on
// them by spd pixels a step (positive to the right), walls stopping each
// player on its own, while the belt animates. The reversed variants only
// flip the belt's animation and the drag.
namespace game {
namespace {
void conveyor_drag() {
    Line(1); const Value p = me[id];
    TWL_WITH(o_player) {
        Line(2); if (stands_on(p)) Call(twl_Script_move_x, p[spd]);
    }
}
}  // namespace
}  // namespace game

// o_plat03: belt pieces 32 pixels wide; si when the scale the room gave it
// ends the belt in a half piece.
GAME_EVENT(twl_Object_o_plat03_Create_0) {
    Line(1); event_inherited();
    Line(2); me[image_speed] = 0.5;
    Line(3); me[spd] = 1;
    Line(4); me[si] = me[image_xscale] > floor(me[image_xscale]);
}

GAME_EVENT(twl_Object_o_plat03_Step_0) { conveyor_drag(); }

// A half belt starts with the right half of a piece at x, whole pieces
// follow from x + 16; otherwise whole pieces from x.
GAME_EVENT(twl_Object_o_plat03_Draw_0) {
    Line(1);
    if (me[si]) {
        for (Value i = 0; i < floor(me[image_xscale]); i += 1) {
            Line(2); draw_sprite(me[sprite_index], me[image_index], me[x] + 16 + 32 * i, me[y]);
        }
        Line(3); draw_sprite_part(me[sprite_index], me[image_index], 16, 0, 16, 16, me[x], me[y]);
    } else {
        for (Value i = 0; i < me[image_xscale]; i += 1) {
            Line(4); draw_sprite(me[sprite_index], me[image_index], me[x] + 32 * i, me[y]);
        }
    }
}

GAME_EVENT(twl_Object_o_plat03r_Create_0) {
    Line(1); event_inherited();
    Line(2); me[image_speed] = -0.5;
    Line(3); me[spd] = -1;
}

// o_plat07: a belt of 16-pixel pieces, its sprites in spr: left end, right
// end, middle.
GAME_EVENT(twl_Object_o_plat07_Create_0) {
    Line(1); event_inherited();
    Line(2); me[image_speed] = 0.5;
    Line(3); me[spd] = -0.6;
    Line(4); me[spr] = Array{3, 153, 38};
}

GAME_EVENT(twl_Object_o_plat07_Step_0) { conveyor_drag(); }

GAME_EVENT(twl_Object_o_plat07_Draw_0) {
    Line(1); draw_sprite(me[spr][0], me[image_index], me[x], me[y]);
    Line(2); draw_sprite(me[spr][1], me[image_index], me[x] + (me[image_xscale] - 1) * 16, me[y]);
    for (Value i = 1; i < me[image_xscale] - 1; i += 1) {
        Line(3); draw_sprite(me[spr][2], me[image_index], me[x] + 16 * i, me[y]);
    }
}

GAME_EVENT(twl_Object_o_plat07a_Create_0) {
    Line(1); event_inherited();
    Line(2); me[image_speed] = -0.5;
    Line(3); me[spd] = 0.6;
}

// o_plat08: drawn as a plain instance.
GAME_EVENT(twl_Object_o_plat08_Create_0) {
    Line(1); event_inherited();
    Line(2); me[image_speed] = 0.5;
    Line(3); me[spd] = 0.6;
}

GAME_EVENT(twl_Object_o_plat08_Step_0) { conveyor_drag(); }

GAME_EVENT(twl_Object_o_plat08a_Create_0) {
    Line(1); event_inherited();
    Line(2); me[image_speed] = -0.5;
    Line(3); me[spd] = -0.6;
}
