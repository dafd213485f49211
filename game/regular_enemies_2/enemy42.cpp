// o_enemy42, the drifting falling bomb: in play and hittable from creation,
// it sinks 1.2 a step, drifting towards the player nearest when it started;
// a wall or a hit bursts it (an o_blt_e22 and a sound, in view only), and
// below the room it is gone without a burst.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy42_Create_0) {
    Line(1); event_inherited();
    Line(2); me[yspd] = 1.2;
    Line(3); me[visible] = true;
    me[miss] = 0;
    me[met] = 1;
    me[sp] = 0;
    Line(4); BindMethods();
}

// The burst; the side of the hit is not used.
GAME_METHOD(twl_Object_o_enemy42_Create_0, to_die) {
    Line(1); instance_destroy();
    Line(2);
    if (Call(twl_Script_in_view)) {
        Line(3); Call(twl_Script_play_sound, 5, 2);
        Line(4); Call(twl_Script_create, me[x], me[y], o_blt_e22);
    }
    return {};
}

GAME_EVENT(twl_Object_o_enemy42_Other_10) { Line(1); BindMethods(); }

// The drift: towards the nearest living player, at one of two speeds; with
// none it falls straight down.
GAME_METHOD(twl_Object_o_enemy42_Other_10, down_start) {
    Line(1); me[tag] = Call(twl_Script_nearest_player);
    Line(2);
    if (me[tag] != noone) {
        Line(3); Call(twl_Script_face_tag);
        Line(4); me[xspd] = me[image_xscale] * choose(0.4, 0.7);
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy42_Other_11, "wait") {
    // state event frames  ends     start
    {"wait", 3,    {0}},
    {"down", 3,    {0, 1}, {5, 10}, down_start},
};

GAME_EVENT(twl_Object_o_enemy42_Other_13) {
    Line(1);
    if (me[anim] == "wait") {
        Line(2); me[tag] = Call(twl_Script_nearest_player);
        Line(3); Call(twl_Script_anim_switch, "down");
        return;
    }
    Line(4); me[y] += me[yspd];
    me[x] += me[xspd];
    Line(5);
    if (me[bbox_top] <= me[room_height]) {
        Line(6); if (place_meeting(me[x], me[y], o_solid)) me[to_die](0);
    } else {
        Line(7); instance_destroy();
    }
}
