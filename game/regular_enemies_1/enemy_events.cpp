// The enemy parent's Step (hit-stop and state machine), its reactions to the
// players' shots and melee hitboxes, the red flash and the clean-up. No enemy
// replaces these events.
#include "library/Library.h"

// Frozen while the hit-stop lasts (a dead enemy never is); otherwise the
// current state runs and its frames advance, and the hitbox follows.
GAME_EVENT(twl_Object_o_enemy_Step_0) {
    Line(1); if (me[hp] > 0 && global[time] <= me[delay_time]) return;
    Line(2); Call(twl_Script_anim_update);
    Line(3); me[sync_pos]();
}

namespace game {
namespace {

// A blocked hit on an invincible enemy: sound and effect at most once per
// 14 steps; side is where the attack came from.
void blocked_hit(const Value& side) {
    if (me[wudi_time] <= global[time]) {
        Call(twl_Script_play_sound, 31, 3);
        const Value cx = me[bbox_left] + (me[bbox_right] - me[bbox_left]) / 2;
        const Value cy = me[bbox_top] + (me[bbox_bottom] - me[bbox_top]) / 2;
        const Value e = Call(twl_Script_create, cx, cy, o_eft04);
        e[init](side);
        me[wudi_time] = global[time] + 14;
    }
}

// A hit the enemy survives: immunity, flash, the attack's hit-stop (half for
// a boss), the hit sound and the enemy's own reaction.
void hurt(const Value& delay_steps, const Value& sound) {
    me[miss_time] = global[time] + 14;
    me[red_time] = global[time] + 3;
    if (delay_steps > 0) me[delay_time] = global[time] + (me[boss] ? delay_steps / 2 : delay_steps);
    Call(twl_Script_play_sound, sound, 3);
    me[to_hurt]();
}

}  // namespace
}  // namespace game

// A player's shot.
GAME_EVENT(twl_Object_o_enemy_Collision_o_bullet_p) {
    Line(1); if (me[miss] || me[miss_time] > global[time]) return;
    Line(2);
    if (me[wudi]) {
        blocked_hit(-other[xd]);
        Line(3); other[hit_enemy](0);
        return;
    }
    Line(4);
    if (other[ap] > 0) {
        Line(5);
        if (me[get_hurt](other[ap])) {
            Line(6); if (other[sp] && me[sp]) Call(twl_Script_add_sp, other[n], 1);
            Line(7); me[to_die](other[xd]);
        } else {
            Line(8); hurt(other[delay], other[hit_sfx]);
        }
    }
    Line(9); other[hit_enemy](1);
}

// A player's melee hitbox: no test of its damage; the side is its owner's.
GAME_EVENT(twl_Object_o_enemy_Collision_o_hitbox_p) {
    Line(1); if (me[miss] || me[miss_time] > global[time]) return;
    // The attacker's x: the owning player's, or the hitbox's own should the
    // owner already be gone.
    Line(2);
    const Value swinger = other[owner];
    const Value owner_x = instance_exists(swinger) ? Value(swinger[x]) : Value(other[x]);
    Line(3);
    if (me[wudi]) {
        blocked_hit(owner_x > me[x] ? 1 : -1);
        return;
    }
    Line(4);
    if (me[get_hurt](other[ap])) {
        Line(5); if (me[sp]) Call(twl_Script_add_sp, other[n], 1);
        Line(6); me[to_die](me[x] > owner_x ? 1 : -1);
    } else {
        Line(7); hurt(other[delay], 51);
    }
}

// Drawn with the flash shader while the red flash lasts.
GAME_EVENT(twl_Object_o_enemy_Draw_0) {
    Line(1); const bool flash = me[red_time] > global[time];
    Line(2); if (flash) shader_set(2);
    Line(3); me[draw_me]();
    Line(4); if (flash) shader_reset();
}

GAME_EVENT(twl_Object_o_enemy_CleanUp_0) {
    Line(1); Call(twl_Script_deact_hitbox);
    Line(2); Call(twl_Script_anim_destroy);
}

// A small enemy's death: it can no longer be hit, sound 15 plays, and one
// step on the burst begins.
void game::death_burst_start() {
    Line(1); me[miss] = 1;
    Line(2); Call(twl_Script_play_sound, 15, 2);
    Line(3); me[alarm][0] = 1;
}

// The burst: while n counts up to 6, two explosions every 10 steps at random
// points of its box (x drawn before y); then it is gone.
void game::death_burst_alarm() {
    Line(1); me[n] += 1;
    Line(2);
    if (me[n] < 6) {
        Line(3); me[alarm][0] = 10;
        for (int k = 0; k < 2; ++k) {
            Line(4); const Value ex = random_range(me[bbox_left], me[bbox_right]);
            const Value ey = random_range(me[bbox_top], me[bbox_bottom]);
            Line(5); Call(twl_Script_create, ex, ey, o_eft05);
        }
    } else {
        Line(6); instance_destroy();
    }
}
