// o_enemy33, the flying second form of stage 3's boss: it hovers on the top
// line of its band, dives at the nearest player to the bottom line, waits,
// and then climbs back to one of four columns of the view or sweeps out
// along the bottom and comes back along the top from a random side. Every
// second arrival on the top line brings three fans of chain shots; its hit
// points falling past 38, 24 and 10 release a minion each. Its death is a
// chain of explosion ticks 8 steps apart and a ring of sparks; it tells the
// director when it starts and when the boss is gone.
#include "bosses_first/BossDeath.h"
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy33_Create_0) {
    Line(1); event_inherited();
    // The parent lifts every enemy a row; this one keeps the y it was made at.
    Line(2); me[y] += 1;
    Line(3); me[mask_index] = 205;
    Line(4); me[hp] = 52 + global[two] * 20;
    Line(5); me[ap] = 2;
    Line(6); me[miss] = 0;
    Line(7); me[visible] = true;
    Line(8); me[fly_spd] = 5;
    Line(9); me[atk_spd] = 8;
    Line(10); me[n] = 0;
    Line(11); me[boss] = 1;
    Line(12); me[ai] = 0;
    Line(13); me[ohp] = me[hp];
    Line(14); BindMethods();
}

// The band, relative to the view's top edge when it is called.
GAME_METHOD(twl_Object_o_enemy33_Create_0, init) {
    Line(1); me[min_y] = Call(twl_Script_cam_y) + Arg(0);
    Line(2); me[max_y] = Call(twl_Script_cam_y) + Arg(1);
    return {};
}

// One minion for each of 38, 24 and 10 its hit points fall to or past.
GAME_METHOD(twl_Object_o_enemy33_Create_0, to_hurt) {
    Line(1);
    if ((me[ohp] > 38 && me[hp] <= 38) || (me[ohp] > 24 && me[hp] <= 24) || (me[ohp] > 10 && me[hp] <= 10)) {
        Line(2); me[ohp] = me[hp];
        Line(3); const Value m = Call(twl_Script_create, me[x], me[y], o_enemy33a);
        Line(4); m[init](me[min_y] + 32, me[max_y]);
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy33_Create_0, to_die) {
    Line(1); me[die_img] = me[image_index];
    Line(2); Call(twl_Script_anim_switch, "die");
    return {};
}

// Hovering, it bobs a pixel down on its second frame.
GAME_METHOD(twl_Object_o_enemy33_Create_0, draw_me) {
    Line(1); const bool hover = me[anim] == "idle" || me[anim] == "idle2";
    Line(2); const Value off = hover && me[image_index] == 1 ? 1 : 0;
    Line(3); Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x], me[y] + off, me[image_xscale], 1);
    return {};
}

GAME_EVENT(twl_Object_o_enemy33_Other_10) { Line(1); BindMethods(); }

// The climb: straight toward one of four columns of the view on the top line.
GAME_METHOD(twl_Object_o_enemy33_Other_10, up_start) {
    Line(1); const Value tx = Call(twl_Script_cam_x) + choose(64, 144, 256, 336);
    Line(2); me[dir] = point_direction(me[x], me[y], tx, me[min_y]);
    return {};
}

GAME_METHOD(twl_Object_o_enemy33_Other_10, idle_start) {
    Line(1); me[tag] = Call(twl_Script_nearest_player);
    Line(2); Call(twl_Script_face_tag);
    Line(3); me[act_time] = choose(120, 140);
    return {};
}

GAME_METHOD(twl_Object_o_enemy33_Other_10, idle2_start) {
    Line(1); me[act_time] = 50;
    return {};
}

// The dive aims at the x the target has now, on the bottom line.
GAME_METHOD(twl_Object_o_enemy33_Other_10, down_start) {
    Line(1); const Value t = me[tag];
    Line(2); me[dir] = point_direction(me[x], me[y], t[x], me[max_y]);
    return {};
}

// Back along the top line from 64 pixels outside a random side.
GAME_METHOD(twl_Object_o_enemy33_Other_10, come_start) {
    Line(1); me[x] = Call(twl_Script_cam_x) + choose(-64, 464);
    Line(2); me[y] = me[min_y];
    Line(3); Call(twl_Script_view_dir);
    return {};
}

GAME_METHOD(twl_Object_o_enemy33_Other_10, shot_start) {
    Line(1); me[tag] = Call(twl_Script_nearest_player);
    Line(2); Call(twl_Script_face_tag);
    return {};
}

// At steps 30, 60 and 90 a fan of three chain shots 24 degrees apart, aimed
// 16 pixels above the bottom line under the target; at 120 back to hovering.
GAME_METHOD(twl_Object_o_enemy33_Other_10, shot_update) {
    Line(1);
    if (Arg(0) == 0) {
        Call(twl_Script_anim_switch, "idle");
        return {};
    }
    Line(2); if (!Call(twl_Script_check_tag)) return {};
    Line(3); Call(twl_Script_face_tag);
    Line(4); const Value t = me[tag];
    Line(5); const Value d = point_direction(me[x], me[y] - 30, t[x], me[max_y] - 16);
    Line(6);
    for (int k = -1; k <= 1; ++k) {
        const Value b = Call(twl_Script_create, me[x], me[y] - 30, o_blt_e12);
        b[init](me[image_xscale], 8, d + 24 * k);
    }
    return {};
}

// Death begins: frozen on the frame it showed, immune and harmless, the
// chain next step and the director's first report.
GAME_METHOD(twl_Object_o_enemy33_Other_10, die_start) {
    Line(1); me[image_index] = me[die_img];
    Line(2); me[miss] = 1;
    Line(3); me[n] = 0;
    Line(4); me[alarm][0] = 1;
    Line(5); TWL_WITH(o_stage) { event_user(0); }
    return {};
}

GAME_STATES(twl_Object_o_enemy33_Other_11, "wait") {
    // state  event frames        ends                 start        update
    {"wait",  3,    {0}},
    {"up",    3,    {0, 1},       {5, 10},             up_start},
    {"idle",  3,    {0, 1},       {7, 14},             idle_start},
    {"down",  3,    {0, 1},       {5, 10},             down_start},
    {"idle2", 3,    {0, 1},       {7, 14},             idle2_start},
    {"rush",  3,    {0, 1},       {5, 10}},
    {"come",  3,    {0, 1},       {7, 14},             come_start},
    {"shot",  3,    {2, 2, 2, 2}, {30, 60, 90, 120},   shot_start,  shot_update},
    {"die",   3,    {0},          {},                  die_start},
};

namespace game {
namespace {

// On the top line: hover, or every second time shoot first.
void e33_arrive() {
    Line(100); me[y] = me[min_y];
    Line(101); Call(twl_Script_anim_switch, me[ai] == 0 ? "idle" : "shot");
    Line(102); me[ai] = 1 - me[ai];
}

void e33_fly(const Value& spd) {
    Line(110); me[x] += lengthdir_x(spd, me[dir]);
    Line(111); me[y] += lengthdir_y(spd, me[dir]);
}

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_enemy33_Other_13) {
    Line(1);
    constexpr Names states{"wait", "up", "idle", "down", "idle2", "rush", "come", "shot"};
    switch (states(me[anim])) {
        case states["wait"]:
            Line(2); Call(twl_Script_anim_switch, "up");
            break;
        case states["up"]:
            Line(3); e33_fly(me[fly_spd]);
            Line(4); if (me[y] <= me[min_y]) e33_arrive();
            break;
        case states["idle"]:
            Line(5);
            if (Call(twl_Script_check_tag)) {
                Call(twl_Script_face_tag);
                Line(6); me[act_time] -= 1;
                Line(7); if (me[act_time] <= 0) Call(twl_Script_anim_switch, "down");
            }
            break;
        case states["down"]:
            Line(8); e33_fly(me[atk_spd]);
            Line(9);
            if (me[y] >= me[max_y]) {
                me[y] = me[max_y];
                Line(10); Call(twl_Script_anim_switch, "idle2");
            }
            break;
        case states["idle2"]:
            Line(11);
            if (Call(twl_Script_check_tag)) {
                Call(twl_Script_face_tag);
                Line(12); me[act_time] -= 1;
                Line(13);
                if (me[act_time] <= 0) {
                    Call(twl_Script_anim_switch, me[n] == 0 ? "up" : "rush");
                    Line(14); me[n] = 1 - me[n];
                }
            }
            break;
        case states["rush"]: {
            Line(15); me[x] += me[image_xscale] * me[fly_spd];
            Line(16); const Value cx = Call(twl_Script_cam_x);
            Line(17); if (me[x] < cx - 48 || me[x] > cx + 400 + 48) Call(twl_Script_anim_switch, "come");
            break;
        }
        case states["come"]: {
            Line(18); me[x] += me[image_xscale] * me[fly_spd];
            Line(19); const Value cx = Call(twl_Script_cam_x);
            Line(20);
            if ((me[image_xscale] > 0 && me[x] >= cx + 48) || (me[image_xscale] < 0 && me[x] <= cx + 400 - 48)) e33_arrive();
            break;
        }
        case states["shot"]:
            Line(21); if (Call(twl_Script_check_tag)) Call(twl_Script_face_tag);
            break;
        default:
            break;
    }
}

// The death chain, a tick every 8 steps up to the 20th.
GAME_EVENT(twl_Object_o_enemy33_Alarm_0) { boss_death_tick(20); }
