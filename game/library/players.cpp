// Player lookups for enemies (every player is an instance of a child of
// o_player, 122) and the per-player skill and revive gauges. A player is
// alive while its entry of global hp is above 0; a candidate must be nearer
// than 999 pixels, and the first in instance order wins a tie.
#include "library/Library.h"

// player_live(p): p exists and its hp is above 0.
GAME_SCRIPT(twl_Script_player_live) {
    Line(1); const Value p = Arg(0);
    Line(2); return instance_exists(p) && global[hp][p[n]] > 0;
}

// find_near_player(): tag = the living player horizontally nearest, or noone.
GAME_SCRIPT(twl_Script_find_near_player) {
    Line(1); me[tag] = noone;
    Value best = 999;
    Line(2); const Value count = instance_number(o_player);
    Line(3);
    for (Value i = 0; i < count; i += 1) {
        const Value p = instance_find(o_player, i);
        const Value d = abs(p[x] - me[x]);
        if (global[hp][p[n]] > 0 && d < best) {
            best = d;
            me[tag] = p;
        }
    }
    return {};
}

// nearest_player(): the living player nearest in a straight line, or noone.
GAME_SCRIPT(twl_Script_nearest_player) {
    Line(1); Value result = noone;
    Value best = 999;
    const Value count = instance_number(o_player);
    Line(2);
    for (Value i = 0; i < count; i += 1) {
        const Value p = instance_find(o_player, i);
        if (global[hp][p[n]] <= 0) continue;
        const Value d = point_distance(me[x], me[y], p[x], p[y]);
        if (d < best) {
            best = d;
            result = p;
        }
    }
    Line(3); return result;
}

// check_tag(): a dead or missing target gives way to the nearest player,
// alive or not; true when there is a target.
GAME_SCRIPT(twl_Script_check_tag) {
    Line(1); if (!Call(twl_Script_player_live, me[tag])) me[tag] = instance_nearest(me[x], me[y], o_player);
    Line(2); return me[tag] != noone;
}

// face_tag(): faces a living target (left when level with it).
GAME_SCRIPT(twl_Script_face_tag) {
    Line(1);
    if (Call(twl_Script_player_live, me[tag])) {
        Line(2); me[image_xscale] = obj(me[tag])[x] > me[x] ? 1 : -1;
    }
    return {};
}

// add_sp(n, amount): player n's skill points, capped at 16; in two-player
// play with the partner down (one player instance left), the partner's
// revive gauge rises by as much, capped at 16.
GAME_SCRIPT(twl_Script_add_sp) {
    Line(1); global[sp][Arg(0)] = min(global[sp][Arg(0)] + Arg(1), 16);
    Line(2);
    if (global[two] && instance_number(o_player) == 1) {
        Line(3); global[bp][1 - Arg(0)] = min(global[bp][1 - Arg(0)] + Arg(1), 16);
    }
    return {};
}
