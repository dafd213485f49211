// The enemy parent's Create and the methods every enemy shares. A child's
// Create runs this first (event_inherited); the child's user event 0 binds
// its state methods and user event 1 builds its states, then the child sets
// its own values and replaces the methods it changes.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy_Create_0) {
    Line(1); me[depth] = 6;
    Line(2); Call(twl_Script_init_spd);
    Line(3); me[image_speed] = 0;
    Line(4); me[hb] = o_hitbox_e;
    Line(5); me[hitbox] = noone;
    Line(6); me[tag] = noone;
    Line(7); me[grav] = 0.2;
    Line(8); me[met] = 0;
    Line(9); me[miss] = 1;
    Line(10); me[wudi] = 0;
    Line(11); me[boss] = 0;
    // Absolute step-counter values up to which the hit-stop, the hit
    // immunity, the red flash and the blocked-hit effect last.
    Line(12); me[delay_time] = 0;
    Line(13); me[miss_time] = 0;
    Line(14); me[red_time] = 0;
    Line(15); me[wudi_time] = 0;
    Line(16); me[visible] = false;
    Line(17); me[hp] = 1;
    Line(18); me[ap] = 1;
    Line(19); me[in] = 0;
    Line(20); me[sp] = 1;
    Line(21); me[y] -= 1;
    Line(22); me[n] = 0;
    Line(23); BindMethods();
    Line(24); Call(twl_Script_anim_init);
    Line(25); event_user(0);
    Line(26); event_user(1);
}

// get_hurt(damage): hp lowered, not below 0; true when that killed it.
GAME_METHOD(twl_Object_o_enemy_Create_0, get_hurt) {
    Line(1); me[hp] = max(me[hp] - Arg(0), 0);
    Line(2); return me[hp] == 0;
}

// to_hurt(): the reaction to a hit it survives; none by default.
GAME_METHOD(twl_Object_o_enemy_Create_0, to_hurt) { return {}; }

// to_die(side): the death effect drifts away from the attacker (side 1: the
// attacker is on the left, so it drifts right), the enemy goes.
GAME_METHOD(twl_Object_o_enemy_Create_0, to_die) {
    Line(1); const Value e = Call(twl_Script_create, me[getcx](), me[getcy](), o_eft02);
    Line(2);
    e[speed] = 2;
    e[direction] = 90 - 90 * Arg(0);
    Line(3); instance_destroy();
    Line(4); Call(twl_Script_play_sound, 64, 2);
    return {};
}

GAME_METHOD(twl_Object_o_enemy_Create_0, draw_me) {
    Line(1); draw_self();
    return {};
}

// The centre of the bounding box.
GAME_METHOD(twl_Object_o_enemy_Create_0, getcx) {
    Line(1); return me[bbox_left] + (me[bbox_right] - me[bbox_left]) / 2;
}

GAME_METHOD(twl_Object_o_enemy_Create_0, getcy) {
    Line(1); return me[bbox_top] + (me[bbox_bottom] - me[bbox_top]) / 2;
}

GAME_METHOD(twl_Object_o_enemy_Create_0, sync_pos) {
    Line(1); Call(twl_Script_sync_hitbox);
    return {};
}
