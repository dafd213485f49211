// o_enemy09, the swimming leaper: waits unseen until it comes into view,
// then swims along the line it was placed on (ystart) in 40-step strokes,
// turning to the nearest living player at each; hits pass through it there.
// A stroke that starts with a player within 80 pixels in x makes it leap at
// the player, hittable: landed on ground it casts three straight o_blt_e03
// and drops back to its line, or it comes down to the line unlanded.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy09_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 4;
    me[swim_spd] = 3;
    me[jump_xspd] = 2;
    me[grav] = 0.14;
    // The parent lifts every enemy by 1: this one swims on its placed line.
    Line(3); me[y] += 1;
    Line(4); Call(twl_Script_set_mask, 234, 7, 13);
    Line(5); BindMethods();
}

// The first stroke frame is drawn 5 pixels towards its back, upright.
GAME_METHOD(twl_Object_o_enemy09_Create_0, draw_me) {
    Line(1); const Value offset = me[image_index] == 1 ? -5 : 0;
    Line(2); draw_sprite_ext(me[sprite_index], me[image_index], me[x] + me[image_xscale] * offset, me[y],
                             me[image_xscale], 1, 0, 0xFFFFFF, 1);
    return {};
}

GAME_EVENT(twl_Object_o_enemy09_Other_10) { Line(1); BindMethods(); }

// A new stroke: a living player within 80 in x is leapt at; otherwise it
// turns to the nearest one and strokes on.
GAME_METHOD(twl_Object_o_enemy09_Other_10, swim_update) {
    Line(1); if (Arg(0) != 0) return {};
    Line(2); me[tag] = Call(twl_Script_nearest_player);
    Line(3);
    if (me[tag] != noone) {
        if (abs(obj(me[tag])[x] - me[x]) <= 80) {
            Line(4); Call(twl_Script_create, me[x], me[y] - 15, o_eft08);
            Line(5); Call(twl_Script_anim_switch, "jump");
            return {};
        }
        Line(6); Call(twl_Script_face_tag);
    }
    Line(7); me[xspd] = me[image_xscale] * me[swim_spd];
    return {};
}

GAME_METHOD(twl_Object_o_enemy09_Other_10, jump_start) {
    Line(1); me[miss] = 0;
    Line(2); Call(twl_Script_face_tag);
    Line(3); me[yspd] = -6;
    Line(4); me[xspd] = me[image_xscale] * me[jump_xspd];
    return {};
}

GAME_METHOD(twl_Object_o_enemy09_Other_10, fall_start) {
    Line(1); me[yspd] = 1;
    Line(2); me[mask_index] = 234;
    return {};
}

GAME_METHOD(twl_Object_o_enemy09_Other_10, cast_start) {
    Line(1); me[xspd] = 0;
    Line(2); me[mask_index] = 232;
    Line(3); Call(twl_Script_face_tag);
    return {};
}

// The wrap ends the cast; frames 1, 3 and 5 fire a straight o_blt_e03 in view.
GAME_METHOD(twl_Object_o_enemy09_Other_10, cast_update) {
    Line(1);
    if (Arg(0) == 0) {
        Call(twl_Script_anim_switch, "fall");
        return {};
    }
    Line(2);
    if (Arg(0) % 2 == 1 && Call(twl_Script_in_view)) {
        Line(3); const Value s = Call(twl_Script_create, me[x] + 15 * me[image_xscale], me[y] - 19, o_blt_e03);
        Line(4); s[init](me[image_xscale], 3.5, 90 - 90 * me[image_xscale], 1);
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy09_Other_11, "wait") {
    // state event frames                 ends                          start       update
    {"wait", 2,    {0}},
    {"swim", 2,    {1, 0},                {20, 40},                     {},         swim_update},
    {"jump", 3,    {2, 3, 4, 5},          {5, 10, 15, 20},              jump_start},
    {"fall", 3,    {2, 3, 4, 5},          {5, 10, 15, 20},              fall_start},
    {"cast", 2,    {6, 7, 6, 7, 6, 7, 6}, {30, 36, 42, 48, 54, 60, 80}, cast_start, cast_update},
};

GAME_EVENT(twl_Object_o_enemy09_Other_12) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            Line(3); Call(twl_Script_view_dir);
            Line(4); me[xspd] = me[image_xscale] * me[swim_spd];
            Line(5); Call(twl_Script_anim_switch, "swim");
        }
    } else if (me[anim] == "swim") {
        Line(6); if (me[anim_index] == 1) me[xspd] = lerp(me[xspd], 0, 0.08);
        Line(7); Call(twl_Script_move_x);
    } else {
        Line(8); if (Call(twl_Script_check_tag)) Call(twl_Script_face_tag);
    }
}

namespace game {
namespace {

// The ground test of the leap's descent: ground at the feet that does not
// already overlap the lowest 4 pixels of the body lands it.
bool enemy09_landed() {
    Line(20);
    const Value g = Call(twl_Script_coll_rect, me[x] - me[hw], floor(me[y]), me[x] + me[hw] - 1, floor(me[y] + 1), o_plat, false);
    if (!g) return false;
    Line(21);
    if (Call(twl_Script_coll_rect, me[x] - me[hw], floor(me[y] - 4), me[x] + me[hw] - 1, floor(me[y]), g, false)) return false;
    Line(22); me[y] = g[y] - 1;
    me[yspd] = 0;
    return true;
}

// Back on the line: a splash, a new stroke, not hittable.
void enemy09_to_line() {
    Line(30); me[y] = me[ystart];
    Line(31); Call(twl_Script_create, me[x], me[y] - 15, o_eft08);
    Line(32); me[xspd] = me[image_xscale] * me[swim_spd];
    Line(33); me[miss] = 1;
    Line(34); Call(twl_Script_anim_switch, "swim");
}

}  // namespace
}  // namespace game

// In the air: rising passes everything; falling lands on ground (unless the
// body is in a wall) and flies on stopped by walls; the drop of "fall"
// passes everything down to the line.
GAME_EVENT(twl_Object_o_enemy09_Other_13) {
    Line(1); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(2);
    if (me[anim] == "jump") {
        if (!(me[yspd] > 0)) {
            Line(3); me[y] += me[yspd];
            me[x] += me[xspd];
            return;
        }
        Line(4);
        if (Call(twl_Script_coll_rect, me[x] - me[hw], me[y] - me[hh], me[x] + me[hw] - 1, me[y], o_solid, false)) {
            me[y] += me[yspd];
        } else {
            Line(5); Value c = me[yspd];
            bool landed = false;
            while (true) {
                c -= 1;
                if (c < 0) break;
                Line(6); if ((landed = enemy09_landed())) break;
                Line(7); me[y] += 1;
            }
            Line(8);
            if (!landed && c < 0) {
                c += 1;
                if (!enemy09_landed()) me[y] += c;
            }
        }
        Line(9);
        if (me[yspd] != 0) {
            Call(twl_Script_move_x);
        } else {
            Line(10); Call(twl_Script_anim_switch, "cast");
        }
        Line(11); if (me[y] >= me[ystart]) enemy09_to_line();
    } else {
        Line(12); me[y] += me[yspd];
        Line(13); if (me[y] >= me[ystart]) enemy09_to_line();
    }
}
