// User event 4 of o_boy: the hanging posture, hands on the lower edge of a
// ledge (o_ledge). Every step of a hanging state it tests the hold (not while
// crossing), then runs the rules of the state's group, the first that applies
// deciding. Also the four state methods of hanging and crossing a ledge.
#include "library/Library.h"

namespace game {
namespace {

// Dash away from the ledge, whatever double is.
bool hang_dash() {
    Line(100);
    if (!me[rs]) return false;
    Line(101); me[create_shadow]();
    Line(102); Call(twl_Script_anim_switch, "arush");
    return true;
}

// Throw the sub-weapon while any is left.
bool hang_cast() {
    Line(110);
    if (!me[ct] || !(global[vice_num][me[n]] > 0)) return false;
    Line(111); Call(twl_Script_anim_switch, "hcast");
    return true;
}

// "hang", "hmove".
void group_hang() {
    Line(200);
    if (me[jp1]) {
        Line(201); me[y] += 1;
        me[double_] = 1;
        Line(202); Call(twl_Script_anim_switch, "jump");
        return;
    }
    Line(203); if (hang_dash()) return;
    Line(204); if (hang_cast()) return;
    Line(205);
    if (me[at]) {
        me[xspd] = 0;
        Line(206); me[to_attack]();
        return;
    }
    // Climb up when nothing solid fills the column from the feet to 4 above
    // the ledge's top. A ledge that no longer exists blocks the climb.
    Line(207);
    if (me[yi] == -1 && instance_exists(me[hang_pole])) {
        const Value pole = me[hang_pole];
        Line(208);
        if (!Call(twl_Script_coll_rect, me[x] - me[hw], me[y], me[x] + me[hw] - 1, pole[y] - 4, o_solid, 0)) {
            Line(209); me[yspd] = -(me[y] - pole[y] + 1) / 24;
            Line(210); Call(twl_Script_anim_switch, "cross_up");
            return;
        }
    }
    // Shuffle along the ledge, or rest.
    Line(211);
    if (me[xi] != 0) {
        me[image_xscale] = me[xi];
        Line(212); me[xspd] = me[xi] * me[hmove_spd];
        Line(213); Call(twl_Script_anim_switch, "hmove");
    } else {
        Line(214); Call(twl_Script_anim_switch, "hang");
    }
    Line(215); Call(twl_Script_move_x);
}

// The hanging attacks: sword (chain frame 3), hook (4), second hook (2).
void group_attack(const Value& chain, bool second_hook) {
    Line(300); if (second_hook) me[hookdir] -= me[image_xscale] * 30;
    Line(301); if (hang_dash()) return;
    Line(302); if (hang_cast()) return;
    Line(303); if (me[at] && me[anim_index] == chain) me[to_attack]();
}

// "cross_up", "cross_down": the ledge gone drops the character.
void group_cross() {
    Line(400);
    if (!instance_exists(me[hang_pole])) {
        Line(401); me[miss] = 0;
        me[hang_pole] = noone;
        me[double_] = 1;
        me[yspd] = 0;
        Line(402); Call(twl_Script_anim_switch, "jump");
        return;
    }
    Line(403); me[y] += me[yspd];
}

// A crossing's end with its ledge gone: the same drop as during the crossing.
bool cross_lost() {
    Line(500);
    if (instance_exists(me[hang_pole])) return false;
    Line(501); group_cross();
    return true;
}

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_boy_Other_14) {
    // The hold: a ledge in the 2-pixel strip 21 to 34 above the feet.
    Line(1);
    if (me[anim] != "cross_up" && me[anim] != "cross_down" &&
        !Call(twl_Script_coll_rect, me[x] - 1, me[y] - me[hh], me[x], me[y] - 34, o_ledge, 0)) {
        Line(2); me[y] += 1;
        me[double_] = 1;
        Line(3); Call(twl_Script_anim_switch, "jump");
        return;
    }
    Line(4);
    constexpr Names states{"hang", "hmove", "hsword", "hsword2", "hhook", "hhook45d", "hhook2", "cross_up",
        "cross_down"};
    switch (states(me[anim])) {
    case states["hang"]: case states["hmove"]: group_hang(); break;
    case states["hsword"]: case states["hsword2"]: group_attack(3, false); break;
    case states["hhook"]: case states["hhook45d"]: group_attack(4, false); break;
    case states["hhook2"]: group_attack(2, true); break;
    case states["cross_up"]: case states["cross_down"]: group_cross(); break;
    default: break;
    }
}

// "hang" (and "fly2"): no hitbox, no hook, still.
GAME_SCRIPT(twl_Script_hang_start_twl_Object_o_boy_Other_10) {
    Line(1); Call(twl_Script_deact_hitbox);
    Line(2); Call(twl_Script_destroy_hook);
    Line(3);
    me[xspd] = 0;
    me[yspd] = 0;
    return {};
}

// "cross_up", "cross_down": unhittable, still sideways, the standing mask.
GAME_SCRIPT(twl_Script_cross_start_twl_Object_o_boy_Other_10) {
    Line(1); me[miss] = 1;
    Line(2); me[xspd] = 0;
    Line(3); me[mask_index] = 47;
    return {};
}

// The climb's 24 steps done: standing on the ledge, hittable again.
GAME_SCRIPT(twl_Script_cross_up_update_twl_Object_o_boy_Other_10) {
    Line(1);
    if (Arg(0) == 0 && !cross_lost()) {
        const Value pole = me[hang_pole];
        Line(2); me[miss] = 0;
        Line(3); me[y] = pole[y] - 1;
        Line(4); Call(twl_Script_play_sound, 14, 1);
        Line(5); Call(twl_Script_anim_switch, "land");
    }
    return {};
}

// The drop's 24 steps done: hanging at the height of a catch from the air.
GAME_SCRIPT(twl_Script_cross_down_update_twl_Object_o_boy_Other_10) {
    Line(1);
    if (Arg(0) == 0 && !cross_lost()) {
        const Value pole = me[hang_pole];
        Line(2); me[miss] = 0;
        Line(3); me[y] = pole[bbox_bottom] + 30;
        Line(4); Call(twl_Script_anim_switch, "hang");
    }
    return {};
}
