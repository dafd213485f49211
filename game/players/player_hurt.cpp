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
