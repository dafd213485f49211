// User event 6 of o_boy: the flying posture. "fly2" (carried) does nothing;
// the other flying states steer in eight directions at walk_spd, cast and
// dash, and keep the feet within 36..232 pixels below the top of the view.
// Also the start method of the flying dash "frush".
#include "library/Library.h"

GAME_EVENT(twl_Object_o_boy_Other_16) {
    Line(1);
    constexpr Names states{"fly2", "fly", "fsword", "fsword2", "fhook", "fhook2", "frush"};
    switch (states(me[anim])) {
    case states["fly2"]:
        return;
    case states["fly"]:
        Line(2); if (me[xi] != 0) me[image_xscale] = me[xi];
        Line(3); if (me[at]) me[to_attack]();
        break;
    case states["fsword"]:
    case states["fsword2"]:
        Line(4); if (me[at] && me[anim_index] == 3) me[to_attack]();
        break;
    case states["fhook"]:
        Line(5); if (me[at] && me[anim_index] == 4) me[to_attack]();
        break;
    case states["fhook2"]:
        Line(6); me[hookdir] -= me[image_xscale] * 30;
        Line(7); if (me[at] && me[anim_index] == 2) me[to_attack]();
        break;
    case states["frush"]:
        Line(8); me[frush_spd] = max(0, me[frush_spd] - me[rush_acc]);
        Line(9);
        if (me[frush_spd] != 0) {
            Line(10); me[x] += lengthdir_x(me[frush_spd], me[frush_dir]);
            Line(11); me[y] += lengthdir_y(me[frush_spd], me[frush_dir]);
        } else {
            Line(12); Call(twl_Script_anim_switch, "fly");
        }
        break;
    default:
        break;
    }
    Line(20);
    if (me[anim] != "frush") {
        Line(21);
        if (me[xi] != 0 && me[yi] != 0) {
            Line(22); me[x] += me[xi] * lengthdir_x(me[walk_spd], 45);
            Line(23); me[y] += me[yi] * lengthdir_y(me[walk_spd], -45);
        } else if (me[xi] != 0) {
            Line(24); me[x] += me[xi] * me[walk_spd];
        } else if (me[yi] != 0) {
            Line(25); me[y] += me[yi] * me[walk_spd];
        }
        Line(26);
        if (me[ct] && global[vice_num][me[n]] > 0) {
            Line(27); Call(twl_Script_anim_switch, "fcast");
        } else if (me[rs]) {
            Line(28); me[create_shadow]();
            Line(29); Call(twl_Script_anim_switch, "frush");
        }
    }
    Line(30); me[y] = clamp(me[y], Call(twl_Script_cam_y) + 36, Call(twl_Script_cam_y) + 232);
}

// "frush": no hitbox or hook; the dash goes the held way (turning the
// character to a held side), straight ahead with nothing held.
GAME_SCRIPT(twl_Script_frush_start_twl_Object_o_boy_Other_10) {
    Line(1); Call(twl_Script_deact_hitbox);
    Call(twl_Script_destroy_hook);
    Line(2); me[frush_spd] = me[rush_spd];
    Line(3);
    if (me[xi] != 0) {
        me[image_xscale] = me[xi];
        Line(4); me[frush_dir] = me[xi] == 1 ? 0 - me[yi] * 45 : 180 + me[yi] * 45;
        if (me[frush_dir] < 0) me[frush_dir] += 360;
    } else if (me[yi] != 0) {
        Line(5); me[frush_dir] = me[yi] == -1 ? 90 : 270;
    } else {
        Line(6); me[frush_dir] = 90 - me[image_xscale] * 90;
    }
    Line(7); Call(twl_Script_play_sound, 45, 2);
    return {};
}
