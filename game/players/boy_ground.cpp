// User event 2 of o_boy: the ground posture. Every step of a ground state it
// tests for lost ground, then runs the rules of the state's group (first rule
// that applies decides), and ends either at once or with the horizontal move
// (the tail). States entered here count this step as their first.
#include "library/Library.h"

namespace game {
namespace {

// What the rest of the step does after a rule decided.
enum class Then { End, Tail };

// Jump: upward speed, the air dash available again, into "jump".
Then ground_jump() {
    Line(100); me[yspd] = me[jump_spd];
    me[double_] = 1;
    Call(twl_Script_anim_switch, "jump");
    return Then::End;
}

// Dash: an after-image, then "rush" (its start turns and launches the body).
Then ground_dash() {
    Line(110); me[create_shadow]();
    Line(111); Call(twl_Script_anim_switch, "rush");
    return Then::Tail;
}

// Skill: only with up held and a full gauge.
bool ground_skill() {
    Line(120);
    if (me[yi] == -1 && global[sp][me[n]] == 16) {
        Call(twl_Script_anim_switch, "skill");
        return true;
    }
    return false;
}

// Brake(a): the speed toward 0 by a, never past it.
void brake(const Value& a) {
    Line(130);
    if (me[xspd] != 0) me[xspd] = sign(me[xspd]) * max(0, abs(me[xspd]) - a);
}

Then ground_attack() {
    Line(140); me[to_attack]();
    return Then::Tail;
}

// "stand", "walk", "land", "hurt2".
Then group_stand() {
    Line(200); if (me[xi] != 0) me[image_xscale] = me[xi];
    Line(201); if (me[jp1]) return ground_jump();
    Line(202); if (me[rs]) return ground_dash();
    Line(203);
    if (me[ct]) {
        if (ground_skill()) return Then::End;
        Line(204);
        if (global[vice_num][me[n]] > 0) {
            Call(twl_Script_anim_switch, "cast");
            return Then::Tail;
        }
    }
    Line(205); if (me[at]) return ground_attack();
    Line(206);
    if (me[yi] == 1) {
        const Value ladder = instance_position(me[x], me[y] + 4, o_ladder);
        if (ladder != noone) {
            Line(207); me[x] = ladder[x] + 8;
            me[y] = ladder[y];
            me[xspd] = 0;
            Call(twl_Script_anim_switch, "climb");
            return Then::End;
        }
        Line(208); Call(twl_Script_anim_switch, "squat");
        return Then::Tail;
    }
    Line(209);
    if (me[yi] == -1) {
        const Value ladder = instance_position(me[x], me[y], o_ladder);
        if (ladder != noone) {
            Line(210); me[x] = ladder[x] + 8;
            me[xspd] = 0;
            Call(twl_Script_anim_switch, "climb");
            return Then::End;
        }
    }
    Line(211);
    if (me[xi] != 0) {
        me[xspd] += me[xi] * me[acc];
        Line(212); if (abs(me[xspd]) > me[walk_spd]) me[xspd] = sign(me[xspd]) * me[walk_spd];
        Line(213); Call(twl_Script_anim_switch, "walk");
        return Then::Tail;
    }
    Line(214); brake(me[acc]);
    Line(215); if (me[anim] != "land" && me[anim] != "hurt2") Call(twl_Script_anim_switch, "stand");
    return Then::Tail;
}

// "squat".
Then group_squat() {
    Line(300);
    if (me[yi] != 1) {
        Call(twl_Script_anim_switch, "stand");
        return Then::Tail;
    }
    Line(301);
    if (me[jp]) {
        // Drop through the ledge under the feet, unless a wall fills the way
        // down to one pixel below it: "cross_down" takes 24 steps to the
        // hanging height (the ledge's bottom + 30).
        const Value ledge = Call(twl_Script_coll_rect, me[x] - me[hw], me[y], me[x] + me[hw] - 1, me[y] + 4, o_ledge, 0);
        Line(302);
        if (ledge && !Call(twl_Script_coll_rect, me[x] - me[hw], me[y], me[x] + me[hw] - 1, ledge[bbox_bottom] + 1, o_solid, 0)) {
            Line(303); me[hang_pole] = ledge;
            me[yspd] = (ledge[bbox_bottom] + 30 - me[y]) / 24;
            Line(304); Call(twl_Script_anim_switch, "cross_down");
        }
        return Then::End;
    }
    Line(305); if (me[xi] != 0) me[image_xscale] = me[xi];
    Line(306);
    if (me[ct] && global[vice_num][me[n]] > 0) {
        Call(twl_Script_anim_switch, "scast");
        return Then::Tail;
    }
    Line(307); if (me[at]) return ground_attack();
    Line(308); if (me[rs]) return ground_dash();
    Line(309); brake(me[acc]);
    return Then::Tail;
}

// "rush": the dash slows by rush_acc a step and ends in "rush2" at 0.
Then group_rush() {
    Line(400); if (me[jp1]) return ground_jump();
    Line(401); if (me[ct] && ground_skill()) return Then::End;
    Line(402); brake(me[rush_acc]);
    Line(403); if (me[xspd] == 0) Call(twl_Script_anim_switch, "rush2");
    return Then::Tail;
}

// "rush2": the dash recovery, ended by its update method.
Then group_rush2() {
    Line(500); if (me[jp1]) return ground_jump();
    Line(501); if (me[ct] && ground_skill()) return Then::End;
    return Then::Tail;
}

// The ground attacks: sword (chain frame 3), hook (4), second hook (2).
Then group_attack(const Value& chain, bool second_hook) {
    Line(600); if (second_hook) me[hookdir] -= me[image_xscale] * 30;
    Line(601); if (me[jp1]) return ground_jump();
    Line(602); if (me[rs]) return ground_dash();
    Line(603);
    if (me[ct]) {
        if (ground_skill()) return Then::End;
        Line(604);
        if (global[vice_num][me[n]] > 0) {
            const bool squatting = me[anim] == "ssword" || me[anim] == "ssword2" || me[anim] == "shook" || me[anim] == "shook2";
            Line(605); Call(twl_Script_anim_switch, squatting ? "scast" : "cast");
            return Then::Tail;
        }
    }
    Line(606); if (me[at] && me[anim_index] == chain) return ground_attack();
    Line(607); brake(me[acc]);
    return Then::Tail;
}

// "cast", "scast".
Then group_cast() {
    Line(700); if (me[jp1]) return ground_jump();
    Line(701); if (me[rs]) return ground_dash();
    Line(702); brake(me[acc]);
    return Then::Tail;
}

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_boy_Other_12) {
    // Ground lost under both ends of the feet: a fall begins (not while born).
    Line(1);
    if (me[anim] != "born" && !Call(twl_Script_on_land)) {
        Line(2); me[y] += 1;
        me[double_] = 1;
        Line(3); Call(twl_Script_anim_switch, "jump");
        return;
    }
    Line(4);
    Then then = Then::Tail;
    constexpr Names states{"stand", "walk", "land", "hurt2", "squat", "rush", "rush2", "sword", "ssword", "sword2",
        "ssword2", "hook", "hook90", "hook45", "shook", "hook2", "shook2", "cast", "scast"};
    switch (states(me[anim])) {
    case states["stand"]: case states["walk"]: case states["land"]: case states["hurt2"]:
        then = group_stand();
        break;
    case states["squat"]: then = group_squat(); break;
    case states["rush"]: then = group_rush(); break;
    case states["rush2"]: then = group_rush2(); break;
    case states["sword"]: case states["ssword"]: case states["sword2"]: case states["ssword2"]:
        then = group_attack(3, false);
        break;
    case states["hook"]: case states["hook90"]: case states["hook45"]: case states["shook"]:
        then = group_attack(4, false);
        break;
    case states["hook2"]: case states["shook2"]: then = group_attack(2, true); break;
    case states["cast"]: case states["scast"]: then = group_cast(); break;
    default: break;
    }
    Line(5); if (then == Then::Tail) Call(twl_Script_move_x);
}
