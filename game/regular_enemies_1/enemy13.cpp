// o_enemy13, the carried homing flyer: waits unseen until it comes into play,
// then flies at its nearest player turning at most 4 degrees a step. A hit
// it survives in flight releases its carrier; it drops, lands and from then
// on stands 20 steps facing its target and walks 30 straight ahead, turning
// at walls. o_enemy13a flies faster and starts a pixel lower.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy13_Create_0) {
    Line(1); event_inherited();
    Line(2); me[y] += 1;
    Line(3); me[hp] = 4;
    Line(4); Call(twl_Script_set_mask, 20, 10, 13);
    Line(5); me[fly_spd] = 0.8;
    Line(6); me[dir_spd] = 4;
    Line(7); me[walk_spd] = 1.7;
    Line(8); BindMethods();
}

// Drawn with its carrier 16 above while flying, mirrored every 4 steps.
GAME_METHOD(twl_Object_o_enemy13_Create_0, draw_me) {
    Line(1); draw_self();
    Line(2);
    if (me[anim] == "fly") {
        const Value s = Call(twl_Script_less_time, 8, 4) ? -1 : 1;
        Line(3); Call(twl_Script_draw_spr, 65, 0, me[x], me[y] - 16, s, 1);
    }
    return {};
}

// A hit survived in flight lets the carrier go; it drops.
GAME_METHOD(twl_Object_o_enemy13_Create_0, to_hurt) {
    Line(1);
    if (me[anim] == "fly") {
        Call(twl_Script_create, me[x], me[y] - 16, o_eft09);
        Line(2); Call(twl_Script_anim_switch, "fall");
    }
    return {};
}

GAME_EVENT(twl_Object_o_enemy13_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy13_Other_10, fall_start) {
    Line(1); me[xspd] = 0;
    Line(2); me[yspd] = 0;
    return {};
}

GAME_METHOD(twl_Object_o_enemy13_Other_10, stand_update) {
    Line(1); Call(twl_Script_anim_switch, "walk");
    return {};
}

GAME_METHOD(twl_Object_o_enemy13_Other_10, walk_update) {
    Line(1); if (Arg(0) == 0) Call(twl_Script_anim_switch, "stand");
    return {};
}

GAME_STATES(twl_Object_o_enemy13_Other_11, "wait") {
    // state event frames           ends                start       update
    {"wait",  3,   {0}},
    {"fly",   3,   {0}},
    {"fall",  3,   {1},             {},                 fall_start},
    {"stand", 2,   {1},             {20},               {},         stand_update},
    {"walk",  2,   {0, 1, 0, 1, 0}, {6, 12, 18, 24, 30}, {},        walk_update},
};

// Ground: "stand" and "walk"; no ground under either foot starts a fall.
GAME_EVENT(twl_Object_o_enemy13_Other_12) {
    Line(1);
    if (!Call(twl_Script_on_land)) {
        me[y] += 1;
        Call(twl_Script_anim_switch, "fall");
        return;
    }
    Line(2);
    if (me[anim] == "stand") {
        if (Call(twl_Script_check_tag)) Call(twl_Script_face_tag);
    } else {
        Line(3); me[xspd] = me[image_xscale] * me[walk_spd];
        Line(4); if (Call(twl_Script_move_x)) me[image_xscale] = -me[image_xscale];
    }
}

// Air: "wait", "fly" and "fall".
GAME_EVENT(twl_Object_o_enemy13_Other_13) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            me[miss] = 0;
            Line(3); me[tag] = Call(twl_Script_nearest_player);
            Line(4);
            if (me[tag] != noone) {
                const Value t = me[tag];
                me[direction] = point_direction(me[x], me[y], t[x], t[y] - 12);
            } else {
                me[direction] = 270;
            }
            Line(5); Call(twl_Script_anim_switch, "fly");
        }
    } else if (me[anim] == "fly") {
        Line(6);
        if (Call(twl_Script_check_tag)) {
            Call(twl_Script_face_tag);
            // Turns by dir_spd along the shorter arc, snapping on when closer.
            Line(7); const Value t = me[tag];
            const Value d = point_direction(me[x], me[y], t[x], t[y] - 12);
            const Value turn = d - me[direction];
            const Value a = abs(turn);
            Line(8);
            if (a <= me[dir_spd] || a >= 360 - me[dir_spd]) {
                me[direction] = d;
            } else if (a <= 180) {
                Line(9); me[direction] += sign(turn) * me[dir_spd];
            } else {
                Line(10); me[direction] -= sign(turn) * me[dir_spd];
            }
        }
        Line(11); me[x] += lengthdir_x(me[fly_spd], me[direction]);
        me[y] += lengthdir_y(me[fly_spd], me[direction]);
    } else {
        Line(12); me[yspd] = min(me[yspd] + me[grav], 6);
        // Inside a solid it drops straight through; clear of it, it lands on
        // ground from above only.
        Line(13);
        if (Call(twl_Script_coll_rect, me[x] - me[hw], me[y] - me[hh], me[x] + me[hw] - 1, me[y], o_solid, 0)) {
            me[y] += me[yspd];
        } else {
            Line(14); Call(twl_Script_move_y);
        }
        Line(15); if (me[yspd] == 0) Call(twl_Script_anim_switch, "stand");
        Line(16); if (me[bbox_top] > me[room_height]) instance_destroy();
    }
}

GAME_EVENT(twl_Object_o_enemy13a_Create_0) {
    Line(1); event_inherited();
    Line(2); me[y] += 1;
    Line(3); me[hp] = 4;
    Line(4); Call(twl_Script_set_mask, 20, 10, 13);
    Line(5); me[fly_spd] = 1;
}
