// What a player leaves behind or carries along: an after-image of its pose,
// a blade or shot placed in front of it, the hitbox and hook kept at their
// offsets, and a calm hittable state when a scripted sequence begins.
#include "library/Library.h"

// create_shadow(): an after-image showing this moment's pose and frame.
GAME_SCRIPT(twl_Script_create_shadow_twl_Object_o_player_Create_0) {
    Line(1); const Value s = Call(twl_Script_create, me[x], me[y], me[shadow]);
    Line(2);
    s[image_xscale] = me[image_xscale];
    s[image_index] = me[image_index];
    s[anim] = me[anim];
    s[anim_index] = me[anim_index];
    return {};
}

// create_aura(dx, dy, object, time): dx mirrored by the facing, dy not; the
// new instance's init gets the player number, the facing and the time.
GAME_SCRIPT(twl_Script_create_aura_twl_Object_o_player_Create_0) {
    Line(1); const Value a = Call(twl_Script_create, me[x] + me[image_xscale] * Arg(0), me[y] + Arg(1), Arg(2));
    Line(2); a[init](me[n], me[image_xscale], Arg(3));
    return {};
}

// sync_pos(): the hitbox follows mirrored by the facing, the hook as made.
GAME_SCRIPT(twl_Script_sync_pos_twl_Object_o_player_Create_0) {
    Line(1); Call(twl_Script_sync_hitbox);
    Line(2); Call(twl_Script_sync_hook);
    return {};
}

// stop(): a ground state becomes "stand"; any invulnerability ends.
GAME_SCRIPT(twl_Script_stop_twl_Object_o_player_Create_0) {
    Line(1); if (me[anim_event] == 2) Call(twl_Script_anim_switch, "stand");
    Line(2);
    me[miss] = 0;
    me[miss_time] = 0;
    return {};
}
