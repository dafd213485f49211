// User event 5 of o_boy: the climbing posture. On a ladder the character
// moves up and down at cmove_spd, steps off at the top, stands when it
// reaches a floor, drops when the ladder ends under it, lets go, casts or
// attacks; left and right only turn it. It moves the body directly: no
// gravity, no wall test. Every ladder test is made on the centre line x.
#include "library/Library.h"

namespace game {
namespace {

bool ladder_at(const Value& px, const Value& py) { return bool(position_meeting(px, py, 162)); }

// Let go: one pixel down, the air dash back, into the air.
void let_go() {
    Line(100); me[y] += 1;
    me[double_] = 1;
    Line(101); Call(twl_Script_anim_switch, "jump");
}

bool can_cast() { return me[ct] && global[vice_num][me[n]] > 0; }

// "climb" and "cmove".
void group_climb() {
    Line(200); if (me[xi] != 0) me[image_xscale] = me[xi];
    Line(201);
    if (me[jp1]) {
        let_go();
        return;
    }
    Line(202);
    if (can_cast()) {
        Call(twl_Script_anim_switch, "ccast");
        return;
    }
    Line(203);
    if (me[at]) {
        me[to_attack]();
        return;
    }
    Line(204);
    if (me[yi] == -1) {
        // The top: neither the feet nor the probe point 14 pixels up would
        // still be on the ladder. The feet rise to the first clear row.
        Line(205);
        if (!ladder_at(me[x], me[y] - me[cmove_spd]) && !ladder_at(me[x], me[y] - 14 - me[cmove_spd])) {
            Line(206); me[y] = floor(me[y]);
            Line(207); while (ladder_at(me[x], me[y])) me[y] -= 1;
            Line(208); Call(twl_Script_anim_switch, "stand");
            return;
        }
        Line(209); me[y] -= me[cmove_spd];
        Call(twl_Script_anim_switch, "cmove");
        return;
    }
    Line(210);
    if (me[yi] == 1) {
        // The ladder ended under the character.
        Line(211);
        if (!ladder_at(me[x], me[y] - 14) && !ladder_at(me[x], me[y])) {
            let_go();
            return;
        }
        // A floor just below, outside the ladder (the piece at the ladder's
        // own top lies inside it and does not stop the descent).
        Line(212);
        const Value g = instance_position(me[x], me[y] + me[cmove_spd], 111);
        if (g != noone && !ladder_at(me[x], me[y] + me[cmove_spd])) {
            Line(213); me[y] = g[y] - 1;
            Line(214); Call(twl_Script_anim_switch, "stand");
            return;
        }
        Line(215); me[y] += me[cmove_spd];
        Call(twl_Script_anim_switch, "cmove");
        return;
    }
    Line(216); Call(twl_Script_anim_switch, "climb");
}

// The attack states on a ladder: jump lets go, cast interrupts, and attack
// held on the last frame (last_frame) restarts the swing or throw.
void group_attack(int last_frame) {
    Line(300);
    if (me[jp1]) {
        let_go();
        return;
    }
    Line(301);
    if (can_cast()) {
        Call(twl_Script_anim_switch, "ccast");
        return;
    }
    Line(302); if (me[at] && me[anim_index] == last_frame) me[to_attack]();
}

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_boy_Other_15) {
    Line(1);
    constexpr Names states{"climb", "cmove", "csword", "csword2", "chook", "chook2"};
    switch (states(me[anim])) {
        case states["climb"]:
        case states["cmove"]:
            group_climb();
            break;
        case states["csword"]:
        case states["csword2"]:
            group_attack(3);
            break;
        case states["chook"]:
            group_attack(4);
            break;
        case states["chook2"]:
            // The second hook's arms turn 30 degrees on every step.
            Line(2); me[hookdir] -= me[image_xscale] * 30;
            group_attack(2);
            break;
        default:
            // "ccast" and any other state: its update method ends it.
            break;
    }
}
