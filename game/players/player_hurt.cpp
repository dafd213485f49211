// Damage taken by a player: the three hurt collisions of o_player (an enemy's
// melee hitbox, an enemy's body, an enemy shot) and the method get_hurt, which
// the collisions and the pit below the view end in.
#include "library/Library.h"

namespace game {
namespace {
// A hit counts while miss is clear and miss_time has been reached (a
// miss_time that cannot be compared with time counts as reached).
bool can_be_hurt() {
    Line(100); return !me[miss] && !(me[miss_time] > global[time]);
}
}  // namespace
}  // namespace game

// get_hurt(damage, fall): health, level endurance and the gauges; a fall into
// the pit knocks down ("lie") or kills ("die") without sound or points, a hit
// plays the hurt sound and knocks back ("hurt"; "fly" while flying).
GAME_SCRIPT(twl_Script_get_hurt_twl_Object_o_player_Create_0) {
    const Value damage = Arg(0);
    const Value fall = Arg(1);
    const Value p = me[n];
    Line(1); global[hp][p] = max(global[hp][p] - damage, 0);
    Line(2);
    if (global[lv][p] > 0) {
        global[endu][p] += 1;
        Line(3);
        if (global[endu][p] >= 5) {
            global[endu][p] = 0;
            global[lv][p] -= 1;
        }
    }
    Line(4);
    if (fall) {
        Line(5);
        if (global[hp][p] != 0) {
            Call(twl_Script_anim_switch, "lie");
        } else {
            Line(6); me[visible] = false;
            Call(twl_Script_anim_switch, "die");
        }
        return {};
    }
    Line(7); if (global[hp][p] > 0) Call(twl_Script_add_sp, p, damage);
    Line(8); if (global[two] && global[hp][1 - p] > 0) global[sp][1 - p] = min(global[sp][1 - p] + damage, 16);
    Line(9); Call(twl_Script_play_sound, me[hurt_sfx], 3);
    Line(10);
    if (me[anim_event] == 6 && global[hp][p] > 0) {
        Line(11); Call(twl_Script_deact_hitbox);
        Call(twl_Script_destroy_hook);
        Line(12); Call(twl_Script_anim_switch, "fly");
        Line(13); me[miss_time] = global[time] + 75;
        return {};
    }
    Line(14); Call(twl_Script_anim_switch, "hurt");
    return {};
}

// An enemy's melee hitbox: the player turns toward the enemy that swung (a
// hitbox whose enemy is gone leaves the facing as it is) and takes its ap,
// even 0.
GAME_EVENT(twl_Object_o_player_Collision_o_hitbox_e) {
    Line(1); if (!can_be_hurt()) return;
    Line(2);
    const Value swinger = other[owner];
    if (instance_exists(swinger)) me[image_xscale] = swinger[x] > me[x] ? 1 : -1;
    Line(3); me[get_hurt](other[ap], 0);
}

// An enemy's body: harmless with ap 0 or while the enemy cannot be touched.
GAME_EVENT(twl_Object_o_player_Collision_o_enemy) {
    Line(1); if (!can_be_hurt()) return;
    Line(2); if (other[ap] == 0 || other[miss]) return;
    Line(3); me[image_xscale] = other[x] > me[x] ? 1 : -1;
    Line(4); me[get_hurt](other[ap], 0);
}

// An enemy shot: harmless with ap 0; the player turns to where it came from
// (a shot without a direction leaves the facing), then the shot's own
// hit_enemy runs.
GAME_EVENT(twl_Object_o_player_Collision_o_bullet_e) {
    Line(1); if (!can_be_hurt()) return;
    Line(2); if (other[ap] == 0) return;
    Line(3); if (other[xd] != 0) me[image_xscale] = -other[xd];
    Line(4); me[get_hurt](other[ap], 0);
    Line(5); other[hit_enemy]();
}

// The four states a hit or a fall leads to: "hurt" (knocked back through the
// air), "hurt2" (the short recovery on the ground), "lie" (put back on a
// respawn spot after a fall) and "die". Their start and update methods are
// bound by the character's user event 0; an update runs with the frame index
// just begun, 0 when the state's cycle has run out.

// hurt_start(): the attack in progress is dropped; the character flies up
// and back, away from where it faces, and cannot be hurt until it recovers.
GAME_SCRIPT(twl_Script_hurt_start_twl_Object_o_boy_Other_10) {
    Line(1); Call(twl_Script_deact_hitbox);
    Call(twl_Script_destroy_hook);
    Line(2); me[miss] = 1;
    Line(3); me[yspd] = -3;
    Line(4); me[xspd] = -me[image_xscale] * 0.8;
    Line(5); me[mask_index] = spr_mask_47;
    Line(6); Call(twl_Script_play_sound, me[hurt_sfx], 3);
    return {};
}

// hurt_update(i): 30 steps in the air. A living character falls on as
// "jump", protected for 75 more steps and without its air dash; a dead one
// keeps flying back until it lands.
GAME_SCRIPT(twl_Script_hurt_update_twl_Object_o_boy_Other_10) {
    Line(1);
    if (global[hp][me[n]] > 0) {
        Line(2); me[miss] = 0;
        Line(3); me[miss_time] = global[time] + 75;
        Line(4); me[double_] = 0;
        Line(5); Call(twl_Script_anim_switch, "jump");
    }
    return {};
}

// hurt2_start(): landed from "hurt": standing still, protected for 75 steps.
GAME_SCRIPT(twl_Script_hurt2_start_twl_Object_o_boy_Other_10) {
    Line(1); me[xspd] = 0;
    Line(2); me[miss] = 0;
    Line(3); me[miss_time] = global[time] + 75;
    return {};
}

// hurt2_update(i): after 8 steps a character without health dies, any other
// stands.
GAME_SCRIPT(twl_Script_hurt2_update_twl_Object_o_boy_Other_10) {
    Line(1);
    if (global[hp][me[n]] <= 0)
        Call(twl_Script_anim_switch, "die");
    else
        Call(twl_Script_anim_switch, "stand");
    return {};
}

// lie_start(): fallen into the pit with health left: put down on the nearest
// valid respawn spot, lying there unhurtable; the stage's record of the
// player's position follows.
GAME_SCRIPT(twl_Script_lie_start_twl_Object_o_boy_Other_10) {
    Line(1); Call(twl_Script_deact_hitbox);
    Call(twl_Script_destroy_hook);
    Line(2);
    me[miss] = 1;
    me[miss_time] = 0;
    Line(3);
    me[xspd] = 0;
    me[yspd] = 0;
    Line(4); const Value p = obj(o_stage)[lie_pos](me[x], me[y]);
    Line(5);
    me[x] = array_get(p, 0);
    me[y] = array_get(p, 1);
    Line(6);
    obj(o_stage)[px][me[n]] = me[x];
    obj(o_stage)[py][me[n]] = me[y];
    Line(7); Call(twl_Script_play_sound, 7, 3);
    return {};
}

// lie_update(i): at the end of the 60 steps the character stands up,
// protected for 75 more; the change of frame at step 40 does nothing.
GAME_SCRIPT(twl_Script_lie_update_twl_Object_o_boy_Other_10) {
    Line(1);
    if (Arg(0) == 0) {
        Line(2); me[miss] = 0;
        Line(3); me[miss_time] = global[time] + 75;
        Line(4); Call(twl_Script_anim_switch, "stand");
    }
    return {};
}

// die_start(): the character is down: no health, no skill points, still.
GAME_SCRIPT(twl_Script_die_start_twl_Object_o_boy_Other_10) {
    Line(1); Call(twl_Script_deact_hitbox);
    Call(twl_Script_destroy_hook);
    Line(2);
    me[miss] = 1;
    me[miss_time] = 0;
    Line(3);
    global[hp][me[n]] = 0;
    global[sp][me[n]] = 0;
    Line(4);
    me[xspd] = 0;
    me[yspd] = 0;
    Line(5); Call(twl_Script_play_sound, me[die_sfx], 3);
    return {};
}

// die_update(i): after 150 steps the character is removed; the last one out
// ends the game for everyone with the continue.
GAME_SCRIPT(twl_Script_die_update_twl_Object_o_boy_Other_10) {
    Line(1);
    if (Arg(0) == 0) {
        Line(2); instance_destroy();
        Line(3); if (!instance_exists(o_player)) obj(o_game)[cont]();
    }
    return {};
}
