// User event 3 of o_boy: the air posture. Every step of an air state (but
// "die" and "lie") it applies gravity, runs the rules of the state's group,
// then moves the body and turns a landing into a ground state and a caught
// ledge into "hang".
#include "library/Library.h"

namespace game {
namespace {

enum class Then { End, Tail, Next };

// Air dash: only while the air dash is available.
Then air_dash() {
    Line(100);
    if (!me[double_]) return Then::Next;
    Line(101); me[create_shadow]();
    Line(102); Call(twl_Script_anim_switch, "arush");
    return Then::Tail;
}

// Skill: only with up held and a full gauge.
Then air_skill() {
    Line(110);
    if (me[yi] == -1 && global[sp][me[n]] == 16) {
        Call(twl_Script_anim_switch, "skill");
        return Then::End;
    }
    return Then::Next;
}

// Cast: only with throws left.
Then air_cast() {
    Line(120);
    if (global[vice_num][me[n]] > 0) {
        Call(twl_Script_anim_switch, "acast");
        return Then::Tail;
    }
    return Then::Next;
}

// Steer: no inertia in the air.
void steer() {
    Line(130);
    if (me[xi] == 0)
        me[xspd] = 0;
    else
        me[xspd] = me[xi] * me[walk_spd];
}

// Ladder: up held with a ladder 14 pixels above the feet grabs it at once.
Then air_ladder() {
    Line(140);
    if (me[yi] == -1) {
        const Value ladder = instance_position(me[x], me[y] - 14, o_ladder);
        if (ladder != noone) {
            Line(141); me[x] = ladder[x] + 8;
            me[xspd] = 0;
            me[yspd] = 0;
            Line(142); Call(twl_Script_anim_switch, "climb");
            return Then::End;
        }
    }
    return Then::Next;
}

// "jump".
Then group_jump() {
    Line(200);
    if (me[rs]) {
        const Then t = air_dash();
        if (t != Then::Next) return t;
    }
    Line(201); steer();
    if (me[xi] != 0) me[image_xscale] = me[xi];
    Line(202);
    if (me[ct]) {
        Then t = air_skill();
        if (t != Then::Next) return t;
        t = air_cast();
        if (t != Then::Next) return t;
    }
    Line(203);
    if (me[at]) {
        me[to_attack]();
        return Then::Tail;
    }
    Line(204); if (air_ladder() == Then::End) return Then::End;
    return Then::Tail;
}

// "arush": flat, slowing by rush_acc a step; a jump press drops it.
Then group_arush() {
    Line(300); if (me[ct] && air_skill() == Then::End) return Then::End;
    Line(301);
    if (me[jp1]) {
        me[xspd] = 0;
        Call(twl_Script_anim_switch, "jump");
        return Then::Tail;
    }
    Line(302); if (air_ladder() == Then::End) return Then::End;
    Line(303); me[xspd] = sign(me[xspd]) * max(0, abs(me[xspd]) - me[rush_acc]);
    Line(304); if (me[xspd] == 0) Call(twl_Script_anim_switch, "jump");
    return Then::Tail;
}

// The air attacks: sword (chain frame 3), hook (4), second hook (2).
Then group_attack(const Value& chain, bool second_hook) {
    Line(400); if (second_hook) me[hookdir] -= me[image_xscale] * 30;
    Line(401);
    if (me[rs]) {
        const Then t = air_dash();
        if (t != Then::Next) return t;
    }
    Line(402);
    if (me[ct]) {
        Then t = air_skill();
        if (t != Then::Next) return t;
        t = air_cast();
        if (t != Then::Next) return t;
    }
    Line(403);
    if (me[at] && me[anim_index] == chain) {
        me[to_attack]();
        return Then::Tail;
    }
    Line(404); steer();
    return Then::Tail;
}

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_boy_Other_13) {
    Line(1); if (me[anim] == "die" || me[anim] == "lie") return;
    // Gravity: a rise without the jump control held brakes harder.
    Line(2);
    if (me[yspd] < 0 && !me[jp] && me[anim] != "hurt") {
        me[yspd] = min(me[yspd] + me[jump_grav], 6);
    } else if (me[anim] != "arush" && me[anim] != "skill") {
        Line(3); me[yspd] = min(me[yspd] + me[grav], 6);
    }
    Line(4);
    Then then = Then::Tail;
    constexpr Names states{"jump", "arush", "asword", "asword2", "ahook", "ahook45", "ahook90", "ahook45d", "ahook2"};
    switch (states(me[anim])) {
    case states["jump"]: then = group_jump(); break;
    case states["arush"]: then = group_arush(); break;
    case states["asword"]: case states["asword2"]: then = group_attack(3, false); break;
    case states["ahook"]: case states["ahook45"]: case states["ahook90"]: case states["ahook45d"]:
        then = group_attack(4, false);
        break;
    case states["ahook2"]: then = group_attack(2, true); break;
    default: break;
    }
    if (then == Then::End) return;
    // The move; the skill moves the body itself.
    Line(5); if (me[anim] == "skill") return;
    Line(6); Call(twl_Script_move_x);
    Line(7); const Value r = Call(twl_Script_player_move_y);
    if (r == 1) {
        // Landed: an air attack or cast ends with the landing.
        Line(8); Call(twl_Script_destroy_hook);
        Call(twl_Script_deact_hitbox);
        Line(9);
        if (me[anim] == "hurt")
            Call(twl_Script_anim_switch, "hurt2");
        else if (me[xi] == 0)
            Call(twl_Script_anim_switch, "land");
        else
            Call(twl_Script_anim_switch, "walk");
        Line(10); Call(twl_Script_play_sound, 14, 1);
    } else if (r == 2 && global[hp][me[n]] > 0) {
        // A ledge caught: a hurt player hangs with 75 steps of protection.
        Line(11);
        if (me[anim] == "hurt") {
            me[miss] = 0;
            me[miss_time] = global[time] + 75;
        }
        Line(12); Call(twl_Script_destroy_hook);
        Call(twl_Script_deact_hitbox);
        Line(13); Call(twl_Script_anim_switch, "hang");
        Line(14); Call(twl_Script_play_sound, 30, 1);
    }
}
