// o_enemy33a, the flying boss's minion: it flies to a random point of its
// top line, hovers facing the nearest player, dives at that player to the
// bottom line, waits there and climbs again, for as long as it lives. Its
// hits and death are the enemy parent's.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy33a_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 7;
    Line(3); me[mask_index] = 205;
    Line(4); me[miss] = 0;
    Line(5); me[visible] = true;
    Line(6); me[met] = 1;
    Line(7); me[fly_spd] = 4;
    Line(8); me[atk_spd] = 6;
    Line(9); BindMethods();
}

// Its band in room coordinates.
GAME_METHOD(twl_Object_o_enemy33a_Create_0, init) {
    Line(1); me[min_y] = Arg(0);
    Line(2); me[max_y] = Arg(1);
    return {};
}

GAME_METHOD(twl_Object_o_enemy33a_Create_0, draw_me) {
    Line(1); const bool hover = me[anim] == "idle" || me[anim] == "idle2";
    Line(2); const Value off = hover && me[image_index] == 1 ? 1 : 0;
    Line(3); Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x], me[y] + off, me[image_xscale], 1);
    return {};
}

GAME_EVENT(twl_Object_o_enemy33a_Other_10) { Line(1); BindMethods(); }

// Toward a random point of the top line: down to it when it starts above.
GAME_METHOD(twl_Object_o_enemy33a_Other_10, up_start) {
    Line(1); me[dy] = me[y] < me[min_y] ? 1 : 0;
    Line(2); const Value tx = Call(twl_Script_cam_x) + random_range(64, 336);
    Line(3); me[dir] = point_direction(me[x], me[y], tx, me[min_y]);
    return {};
}

GAME_METHOD(twl_Object_o_enemy33a_Other_10, idle_start) {
    Line(1); me[tag] = Call(twl_Script_nearest_player);
    Line(2); Call(twl_Script_face_tag);
    Line(3); me[act_time] = 180;
    return {};
}

GAME_METHOD(twl_Object_o_enemy33a_Other_10, down_start) {
    Line(1); const Value t = me[tag];
    Line(2); me[dir] = point_direction(me[x], me[y], t[x], me[max_y]);
    return {};
}

GAME_METHOD(twl_Object_o_enemy33a_Other_10, idle2_start) {
    Line(1); me[act_time] = 80;
    return {};
}

GAME_STATES(twl_Object_o_enemy33a_Other_11, "wait") {
    // state  event frames  ends      start
    {"wait",  3,    {0}},
    {"up",    3,    {0, 1}, {8, 16},  up_start},
    {"idle",  3,    {0, 1}, {10, 20}, idle_start},
    {"down",  3,    {0, 1}, {8, 16},  down_start},
    {"idle2", 3,    {0, 1}, {10, 20}, idle2_start},
};

namespace game {
namespace {

// A hovering countdown with a target; true once it has run out.
bool e33a_hover_done() {
    Line(100); if (!Call(twl_Script_check_tag)) return false;
    Line(101); Call(twl_Script_face_tag);
    Line(102); me[act_time] -= 1;
    Line(103); return me[act_time] <= 0;
}

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_enemy33a_Other_13) {
    Line(1);
    constexpr Names states{"wait", "up", "idle", "down", "idle2"};
    switch (states(me[anim])) {
        case states["wait"]:
            Line(2); Call(twl_Script_anim_switch, "up");
            break;
        case states["up"]:
            Line(3); me[x] += lengthdir_x(me[fly_spd], me[dir]);
            Line(4); me[y] += lengthdir_y(me[fly_spd], me[dir]);
            Line(5);
            if ((me[dy] == 0 && me[y] <= me[min_y]) || (me[dy] == 1 && me[y] >= me[min_y])) {
                me[y] = me[min_y];
                Line(6); Call(twl_Script_anim_switch, "idle");
            }
            break;
        case states["idle"]:
            Line(7); if (e33a_hover_done()) Call(twl_Script_anim_switch, "down");
            break;
        case states["down"]:
            Line(8); me[x] += lengthdir_x(me[atk_spd], me[dir]);
            Line(9); me[y] += lengthdir_y(me[atk_spd], me[dir]);
            Line(10);
            if (me[y] >= me[max_y]) {
                me[y] = me[max_y];
                Line(11); Call(twl_Script_anim_switch, "idle2");
            }
            break;
        case states["idle2"]:
            Line(12); if (e33a_hover_done()) Call(twl_Script_anim_switch, "up");
            break;
        default:
            break;
    }
}
