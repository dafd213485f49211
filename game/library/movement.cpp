// Pixel movement through walls (o_solid, 100), floors landed on from above
// (o_plat, 111; ledges are its children) and ledges a player catches
// (o_ledge, 172). The body box of the mover: columns x - hw to x + hw - 1,
// rows y - hh + 1 to y (y is the row of the feet). Positions stay
// fractional; every query is a bounding-box rectangle that never finds the
// mover itself.
#include "library/Library.h"

// move_x([speed]): moves by (xspd + xspd_ex) * xspd_rate, or by the one
// argument given. 1 when a wall stopped it (now flush against the wall).
GAME_SCRIPT(twl_Script_move_x) {
    Line(1); Value spd = (me[xspd] + me[xspd_ex]) * me[xspd_rate];
    if (argument_count == 1) spd = Arg(0);
    Line(2); if (spd == 0) return 0;
    // The probe reaches at least one pixel ahead, even at sub-pixel speeds.
    Line(3); const Value d = sign(spd) * max(abs(spd), 1);
    if (d > 0) {
        Line(4);
        const Value w = collision_rectangle(me[x], me[y] - me[hh] + 1, me[x] + me[hw] - 1 + d, me[y], o_solid, false, true);
        if (w) {
            Line(5); me[x] = floor(me[x]);
            Line(6);
            while (!collision_rectangle(me[x], me[y] - me[hh] + 1, me[x] + me[hw], me[y], w, false, true)) me[x] += 1;
            return 1;
        }
    } else {
        Line(7);
        const Value w = collision_rectangle(me[x] - me[hw] + d, me[y] - me[hh] + 1, me[x], me[y], o_solid, false, true);
        if (w) {
            Line(8); me[x] = ceil(me[x]);
            Line(9);
            while (!collision_rectangle(me[x] - me[hw] - 1, me[y] - me[hh] + 1, me[x], me[y], w, false, true)) me[x] -= 1;
            return 1;
        }
    }
    Line(10); me[x] += spd;
    return 0;
}

namespace game {
namespace {
// The landing test at the current position: a floor under the feet row or
// the row below, which does not reach into the band from floor(y - 4) down
// to band_end (a floor the body passes through or stands in is not landed
// on: floors are one-way). On landing: y on the floor's own origin row - 1,
// yspd 0.
bool landed(const Value& band_end) {
    Line(20);
    const Value g = Call(twl_Script_coll_rect, me[x] - me[hw], floor(me[y]), me[x] + me[hw] - 1, floor(me[y] + 1), o_plat, false);
    if (!g) return false;
    Line(21);
    if (Call(twl_Script_coll_rect, me[x] - me[hw], floor(me[y] - 4), me[x] + me[hw] - 1, band_end, g, false)) return false;
    Line(22); me[y] = g[y] - 1;
    me[yspd] = 0;
    return true;
}

// The falling walk: one whole pixel per pass with a landing test before each,
// then the fraction of yspd after one more test. 1 when it landed.
Value fall(bool player) {
    Line(30); Value k = me[yspd];
    while (true) {
        Line(31); k -= 1;
        if (k < 0) break;
        Line(32); if (landed(player ? floor(me[y] - 1) : floor(me[y]))) return 1;
        Line(33); me[y] += 1;
    }
    Line(34);
    if (k < 0) {
        k += 1;
        Line(35); if (landed(player ? floor(me[y] - 1) : floor(me[y]))) return 1;
        Line(36); me[y] += k;
    }
    return 0;
}

// Rising: the head row's whole path in one query; a wall above stops the
// head just below it.
Value rise() {
    Line(40);
    const Value t = Call(twl_Script_coll_rect, me[x] - me[hw], me[y] - me[hh] + me[yspd], me[x] + me[hw] - 1, me[y] - me[hh] + 1, o_solid, false);
    if (t) {
        Line(41); me[y] = t[bbox_bottom] + me[hh];
        me[yspd] = 0;
        return 0;
    }
    Line(42); me[y] += me[yspd];
    return 0;
}

// A ledge met by the two columns x - 1 and x between rows top and bottom is
// caught while y - hh lies below its bottom row - 6: the player hangs with y
// = its bottom row + 30.
bool caught_ledge(const Value& top, const Value& bottom) {
    Line(50); const Value h = Call(twl_Script_coll_rect, me[x] - 1, top, me[x], bottom, o_ledge, false);
    if (h && me[y] - me[hh] > h[bbox_bottom] - 6) {
        Line(51); me[y] = h[bbox_bottom] + 30;
        me[hang_pole] = h;
        return true;
    }
    return false;
}
}  // namespace
}  // namespace game

// move_y(): falls onto floors (1 on landing) or rises until a wall (0).
GAME_SCRIPT(twl_Script_move_y) {
    Line(1); if (me[yspd] == 0) return 0;
    Line(2); if (me[yspd] > 0) return fall(false);
    Line(3); return rise();
}

// player_move_y(): move_y for the players: a ledge the hands sweep is caught
// first (2), and a landing tolerates feet already one row inside the floor.
GAME_SCRIPT(twl_Script_player_move_y) {
    Line(1); if (me[yspd] == 0) return 0;
    Line(2);
    if (me[yspd] > 0) {
        Line(3); if (caught_ledge(me[y] - me[hh] - 4, me[y] - me[hh] - 3 + me[yspd])) return 2;
        Line(4); return fall(true);
    }
    Line(5); if (caught_ledge(me[y] - me[hh] - 3 + me[yspd], me[y] - me[hh] - 2)) return 2;
    Line(6); return rise();
}

// Airborne, the body falls (at most 6 a step); each landing bounces it at
// half the speed it landed with, until the bounce would not outlast one step
// of gravity (|yspd| - grav at most 0, as scripts compare: within 0.00001),
// when it rests. Resting, it falls again once no ground is under it. Either
// way it rolls on by xspd, stopped by walls.
void game::bounce_rest_roll() {
    if (me[air] == 1) {
        Line(3); me[yspd] = min(me[yspd] + me[grav], 6);
        Line(4); const Value v = me[yspd];
        Line(5);
        if (Call(twl_Script_move_y)) {
            Line(6); me[yspd] = -v / 2;
            Line(7);
            if (abs(me[yspd]) - me[grav] <= 0) {
                me[yspd] = 0;
                me[air] = 0;
            }
        }
    } else {
        Line(8); if (!Call(twl_Script_on_land)) me[air] = 1;
    }
    Line(9); Call(twl_Script_move_x);
}
