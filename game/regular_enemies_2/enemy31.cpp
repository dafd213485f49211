// o_enemy31, the invincible diving companion of the stage-3 boss: shown and
// touchable from creation, every hit blocked. It climbs to its patrol line,
// patrols between the view's edges, dives at the nearest player's x every 240
// steps down to its floor line and climbs back. Sent "down" by the dying boss
// (o_enemy32), it flies untouchable to 20 above the boss and switches it to
// "die2" on arrival; with no boss left to fly to it goes away silently.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy31_Create_0) {
    Line(1); event_inherited();
    // The parent lifts every enemy by 1: this one stays where it was made.
    Line(2); me[y] += 1;
    Line(3); me[ap] = 2;
    Line(4); me[visible] = true;
    Line(5); me[miss] = 0;
    Line(6); me[wudi] = 1;
    Line(7); me[fly_spd] = 4;
    Line(8); me[atk_spd] = 7;
    Line(9); BindMethods();
}

// init(top, bottom): the patrol and floor lines below the view's top edge.
GAME_METHOD(twl_Object_o_enemy31_Create_0, init) {
    Line(1); const Value cy = Call(twl_Script_cam_y);
    Line(2); me[min_y] = cy + Arg(0);
    Line(3); me[max_y] = cy + Arg(1);
    return {};
}

// The second wing-beat frame is drawn 10 lower.
GAME_METHOD(twl_Object_o_enemy31_Create_0, draw_me) {
    Line(1); const Value offset = me[image_index] == 1 ? 10 : 0;
    Line(2); Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x], me[y] + offset, me[image_xscale], 1);
    return {};
}

GAME_EVENT(twl_Object_o_enemy31_Other_10) { Line(1); BindMethods(); }

// Towards the middle of the view's width on the patrol line, facing it.
GAME_METHOD(twl_Object_o_enemy31_Other_10, up_start) {
    Line(1); me[dir] = point_direction(me[x], me[y], Call(twl_Script_cam_x) + 200, me[min_y]);
    Line(2); Call(twl_Script_view_dir);
    return {};
}

GAME_METHOD(twl_Object_o_enemy31_Other_10, fly_start) {
    Line(1); me[act_time] = 240;
    return {};
}

// The dive aims once at the target's x on the floor line.
GAME_METHOD(twl_Object_o_enemy31_Other_10, attack_start) {
    Line(1); Call(twl_Script_face_tag);
    Line(2); const Value t = me[tag];
    me[dir] = point_direction(me[x], me[y], t[x], me[max_y]);
    return {};
}

// Untouchable from here on, aimed once at 20 above the boss. Without a boss
// there is nothing to fly to: the flyer goes away.
GAME_METHOD(twl_Object_o_enemy31_Other_10, down_start) {
    Line(1); me[miss] = 1;
    Line(2); me[tag] = Call(twl_Script_nearest_player);
    Line(3); Call(twl_Script_face_tag);
    Line(4);
    if (!instance_exists(o_enemy32)) {
        instance_destroy();
        return {};
    }
    Line(5); me[dir] = point_direction(me[x], me[y], obj(o_enemy32)[x], obj(o_enemy32)[y] - 20);
    return {};
}

GAME_STATES(twl_Object_o_enemy31_Other_11, "wait") {
    // state    event frames  ends     start
    {"wait",   3,    {0}},
    {"up",     3,    {0, 1}, {5, 10}, up_start},
    {"fly",    3,    {0, 1}, {5, 10}, fly_start},
    {"attack", 3,    {2},    {},      attack_start},
    {"down",   3,    {0, 1}, {5, 10}, down_start},
};

GAME_EVENT(twl_Object_o_enemy31_Other_13) {
    Line(1);
    constexpr Names states{"wait", "up", "fly", "attack", "down"};
    switch (states(me[anim])) {
    case states["wait"]:
        // It does not wait for the view.
        Line(2); Call(twl_Script_anim_switch, "up");
        break;
    case states["up"]:
        Line(3); me[x] += lengthdir_x(me[fly_spd], me[dir]);
        me[y] += lengthdir_y(me[fly_spd], me[dir]);
        Line(4);
        if (me[y] <= me[min_y]) {
            me[y] = me[min_y];
            Call(twl_Script_anim_switch_keep, "fly");
        }
        break;
    case states["fly"]: {
        Line(5); me[act_time] -= 1;
        if (me[act_time] <= 0) {
            Line(6); me[tag] = Call(twl_Script_nearest_player);
            if (me[tag] != noone) {
                Call(twl_Script_anim_switch, "attack");
                break;
            }
            Line(7); me[act_time] = 240;
        }
        // It turns within 8 of the view's left or right edge.
        Line(8); const Value cx = Call(twl_Script_cam_x);
        if ((me[image_xscale] < 0 && me[x] < cx + 8) || (me[image_xscale] > 0 && me[x] > cx + 400 - 8))
            me[image_xscale] = -me[image_xscale];
        Line(9); me[x] += me[image_xscale] * me[fly_spd];
        break;
    }
    case states["attack"]:
        Line(10); me[x] += lengthdir_x(me[atk_spd], me[dir]);
        me[y] += lengthdir_y(me[atk_spd], me[dir]);
        Line(11);
        if (me[y] >= me[max_y]) {
            me[y] = me[max_y];
            Call(twl_Script_anim_switch, "up");
        }
        break;
    case states["down"]: {
        Line(12); me[x] += lengthdir_x(3, me[dir]);
        me[y] += lengthdir_y(3, me[dir]);
        // The boss may have gone meanwhile: then so does the flyer.
        Line(13);
        if (!instance_exists(o_enemy32)) {
            instance_destroy();
            break;
        }
        Line(14);
        if (point_distance(me[x], me[y], obj(o_enemy32)[x], obj(o_enemy32)[y] - 20) <= 3) {
            Line(15); instance_destroy();
            Line(16); TWL_WITH(o_enemy32) { Call(twl_Script_anim_switch, "die2"); }
        }
        break;
    }
    default:
        break;
    }
}
