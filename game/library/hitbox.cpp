// Hitboxes and hooks: a melee attack is an instance of the maker's hitbox
// object (hb) that follows the maker, mirrored with its facing; a player's
// chain hook follows unmirrored. A maker holds at most one of each.
#include "library/Library.h"

// act_hitbox(dx, dy, sprite, ap, delay): the current hitbox replaced by a new
// one at the offset, carrying the maker's facing, id, player number, the
// damage and the freeze time.
GAME_SCRIPT(twl_Script_act_hitbox) {
    Line(1); Call(twl_Script_deact_hitbox);
    Line(2);
    me[hitbox] = Call(twl_Script_create, me[x] + me[image_xscale] * Arg(0), me[y] + me[image_yscale] * Arg(1), me[hb]);
    Line(3); const Value h = me[hitbox];
    h[dx] = Arg(0);
    h[dy] = Arg(1);
    h[sprite_index] = Arg(2);
    h[image_xscale] = me[image_xscale];
    h[image_yscale] = me[image_yscale];
    h[owner] = me[id];
    h[n] = me[n];
    h[ap] = Arg(3);
    h[delay] = Arg(4);
    return {};
}

// sync_hitbox(): the hitbox at its offset, mirrored by the maker's scales.
GAME_SCRIPT(twl_Script_sync_hitbox) {
    Line(1);
    TWL_WITH(me[hitbox]) {
        Line(2); me[x] = other[x] + me[dx] * other[image_xscale];
        Line(3); me[y] = other[y] + me[dy] * other[image_yscale];
    }
    return {};
}

// sync_hook(): the hook at its offset, whatever the maker's facing.
GAME_SCRIPT(twl_Script_sync_hook) {
    Line(1);
    TWL_WITH(me[hook]) {
        Line(2); me[x] = other[x] + me[dx];
        Line(3); me[y] = other[y] + me[dy];
    }
    return {};
}

// deact_hitbox(): the hitbox destroyed (its destroy event run), then none.
GAME_SCRIPT(twl_Script_deact_hitbox) {
    Line(1);
    if (me[hitbox] != noone) {
        Line(2); instance_destroy(me[hitbox]);
        Line(3); me[hitbox] = noone;
    }
    return {};
}

// destroy_hook(): the same for the hook.
GAME_SCRIPT(twl_Script_destroy_hook) {
    Line(1);
    if (me[hook] != noone) {
        Line(2); instance_destroy(me[hook]);
        Line(3); me[hook] = noone;
    }
    return {};
}
