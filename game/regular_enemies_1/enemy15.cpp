// o_enemy15, the diving shooter: in play from its creation, it climbs to 40
// pixels below the view's top, patrols across the view for 180 steps, drops
// to its target's height (closing to 72 pixels in x), fires up to three level
// shots and climbs again. It flies through walls and ground.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy15_Create_0) {
    Line(1); event_inherited();
    Line(2); me[y] += 1;
    Line(3); me[hp] = 4;
    Line(4); me[mask_index] = 234;
    Line(5); me[visible] = true;
    Line(6); me[miss] = 0;
    Line(7); me[met] = 1;
    Line(8); me[fly_spd] = 2;
    Line(9); me[shot_dis] = 72;
    Line(10); BindMethods();
}

// Frame 0 drawn 3 pixels further back; the first half of each flap in "fly"
// and "shot" 1 pixel higher.
GAME_METHOD(twl_Object_o_enemy15_Create_0, draw_me) {
    Line(1); Value dx = 0;
    Value dy = 0;
    Line(2); if (me[image_index] == 0) dx = -3;
    Line(3); if ((me[anim] == "fly" || me[anim] == "shot") && me[anim_index] == 0) dy = -1;
    Line(4);
    draw_sprite_ext(me[sprite_index], me[image_index], me[x] + me[image_xscale] * dx, me[y] + dy, me[image_xscale], 1, 0,
                    0xFFFFFF, 1);
    return {};
}

GAME_EVENT(twl_Object_o_enemy15_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy15_Other_10, fly_start) {
    Line(1); me[act_time] = 180;
    return {};
}

GAME_METHOD(twl_Object_o_enemy15_Other_10, down_start) {
    Line(1); me[tag] = Call(twl_Script_nearest_player);
    Line(2); if (me[tag] != noone) Call(twl_Script_face_tag);
    return {};
}

GAME_METHOD(twl_Object_o_enemy15_Other_10, shot_start) {
    Line(1); me[n] = 0;
    Line(2); me[act_time] = 10;
    return {};
}

GAME_STATES(twl_Object_o_enemy15_Other_11, "up") {
    // state event frames  ends     start
    {"up",   3,    {0, 1}, {6, 12}},
    {"fly",  3,    {0, 1}, {6, 12}, fly_start},
    {"down", 3,    {0, 1}, {6, 12}, down_start},
    {"shot", 3,    {2, 3}, {6, 12}, shot_start},
};

namespace game {
namespace {
// Moves y towards e by fly_spd, snapping onto it within one step; true once
// it is there.
bool approach_height(const Value& e) {
    if (me[y] <= e) {
        if (me[y] + me[fly_spd] < e) {
            me[y] += me[fly_spd];
            return false;
        }
    } else if (me[y] - me[fly_spd] > e) {
        me[y] -= me[fly_spd];
        return false;
    }
    me[y] = e;
    return true;
}
}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_enemy15_Other_13) {
    Line(1);
    if (me[anim] == "up") {
        Line(2); if (approach_height(Call(twl_Script_cam_y) + 40)) Call(twl_Script_anim_switch_keep, "fly");
    } else if (me[anim] == "fly") {
        Line(3); me[act_time] -= 1;
        Line(4);
        if (me[act_time] > 0) {
            me[x] += me[image_xscale] * me[fly_spd];
            // It turns 12 pixels inside either edge of the view.
            Line(5); const Value cx = Call(twl_Script_cam_x);
            Line(6);
            if (me[image_xscale] > 0 && me[x] > cx + 400 - 12) {
                me[image_xscale] = -me[image_xscale];
            } else if (me[image_xscale] < 0 && me[x] < cx + 12) {
                me[image_xscale] = -me[image_xscale];
            }
        } else {
            Line(7); Call(twl_Script_anim_switch_keep, "down");
        }
    } else if (me[anim] == "down") {
        Line(8); if (!Call(twl_Script_check_tag)) return;
        Line(9); Call(twl_Script_face_tag);
        Line(10); const Value t = me[tag];
        Line(11); if (abs(t[x] - me[x]) > me[shot_dis]) me[x] += me[image_xscale] * me[fly_spd];
        Line(12); if (approach_height(t[y] - 22)) Call(twl_Script_anim_switch_keep, "shot");
    } else if (me[anim] == "shot") {
        Line(13); if (Call(twl_Script_check_tag)) Call(twl_Script_face_tag);
        Line(14); me[act_time] -= 1;
        Line(15);
        if (me[act_time] <= 0) {
            Line(16); me[act_time] = me[n] < 2 ? 20 : 30;
            Line(17);
            if (me[n] < 3 && Call(twl_Script_in_view)) {
                Line(18); Call(twl_Script_play_sound, 46, 2);
                Line(19); const Value b = Call(twl_Script_create, me[x] + me[image_xscale] * 16, me[y] - 2, o_blt_e01);
                Line(20); b[init](me[image_xscale], 90 - me[image_xscale] * 90, 4);
            } else {
                Line(21); Call(twl_Script_anim_switch, "up");
            }
            Line(22); me[n] += 1;
        }
    }
}
