// o_enemy25, the re-forming boss of stage 2: it re-forms out of six pieces
// that leap out of the ground (100 steps, invisible and immune), walks at the
// nearest player swinging when within 48 pixels, and after four hits breaks
// into its pieces, which scatter out of the view; when the last is gone it
// re-forms under the nearest player. Every third re-forming ends in a lunge
// across the floor. Its death is a chain of explosion ticks 8 steps apart
// and a ring of sparks; it tells the director when it starts and when the
// boss is gone.
#include "bosses_first/BossDeath.h"
#include "library/Library.h"

namespace game {
namespace {

// The six body pieces: object, x offset (times the facing), y offset and
// the sign of the facing their init gets.
struct E25Slot {
    int object;
    double dx, dy, side;
};

constexpr E25Slot kE25Slots[6] = {
    {181, -13, 0, -1}, {181, 11, 0, 1}, {5, 0, -15, 1}, {241, 4, -31, 1}, {2, 0, -44, 1}, {174, -13, -65, 1},
};

// Piece k (0-5) made at (x + dx * facing, y + from_dy), told to come to rest
// at ty (0: scatter).
void e25_piece(int k, double from_dy, const Value& ty) {
    const E25Slot& s = kE25Slots[k];
    const Value xs = me[image_xscale];
    const Value p = Call(twl_Script_create, me[x] + s.dx * xs, me[y] + from_dy, s.object);
    p[init](xs * s.side, ty);
}

void e25_body_hitbox() { Call(twl_Script_act_hitbox, -12, -46, 130, 2, 0); }
void e25_back_swing() { Call(twl_Script_act_hitbox, -32, -21, 208, 3, 0); }
void e25_front_swing() { Call(twl_Script_act_hitbox, 30, -21, 208, 3, 0); }

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_enemy25_Create_0) {
    Line(1); event_inherited();
    // The parent lifts every enemy a row; the boss keeps the y it was put at.
    Line(2); me[y] += 1;
    Line(3); Call(twl_Script_set_mask, 302, 10, 39);
    Line(4); me[hp] = 44 + 18 * global[two];
    Line(5); me[walk_spd] = 1.6;
    Line(6); me[boss] = 1;
    Line(7); me[ai] = 0;
    Line(8); BindMethods();
}

GAME_METHOD(twl_Object_o_enemy25_Create_0, draw_me) {
    // The back-swing frame is drawn 32 pixels toward the boss's back.
    Line(1); const Value off = me[image_index] == 2 ? -32 : 0;
    Line(2);
    Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x] + off * me[image_xscale], me[y], me[image_xscale], 1);
    return {};
}

// The fourth hit since the last re-forming breaks it, but not in the lunge.
GAME_METHOD(twl_Object_o_enemy25_Create_0, to_hurt) {
    Line(1); me[n] += 1;
    Line(2); if (me[n] >= 4 && me[anim] != "attack2a") Call(twl_Script_anim_switch, "hide");
    return {};
}

GAME_METHOD(twl_Object_o_enemy25_Create_0, to_die) {
    Line(1); me[die_img] = me[image_index];
    Line(2); Call(twl_Script_anim_switch, "die");
    return {};
}

GAME_EVENT(twl_Object_o_enemy25_Other_10) { Line(1); BindMethods(); }

// Re-forming: a piece leaps out of the ground 64 pixels below at each frame
// change; at the end of the cycle the boss shows itself and the pieces go.
GAME_METHOD(twl_Object_o_enemy25_Other_10, wait_update) {
    Line(1); const Value i = Arg(0);
    Line(2);
    if (i >= 1 && i <= 6) {
        const int k = static_cast<int>(i.AsReal()) - 1;
        e25_piece(k, 64, me[y] + kE25Slots[k].dy);
        return {};
    }
    Line(3); me[visible] = true;
    Line(4); me[miss] = 0;
    Line(5); me[n] = 0;
    Line(6); instance_destroy(o_blt_e09);
    Line(7);
    if (me[ai] < 2) {
        Call(twl_Script_anim_switch, "walk");
        me[ai] += 1;
    } else {
        Line(8); Call(twl_Script_anim_switch, "attack2");
        me[ai] = 0;
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy25_Other_10, walk_start) {
    Line(1); me[tag] = Call(twl_Script_nearest_player);
    Line(2); Call(twl_Script_face_tag);
    Line(3); e25_body_hitbox();
    return {};
}

// At the end of each 12-step walk cycle: turn to the target and swing when
// it is within 48 pixels.
GAME_METHOD(twl_Object_o_enemy25_Other_10, walk_update) {
    Line(1); if (Arg(0) != 0) return {};
    Line(2);
    if (Call(twl_Script_check_tag)) {
        Call(twl_Script_face_tag);
        Line(3);
        const Value t = me[tag];
        if (abs(t[x] - me[x]) <= 48) Call(twl_Script_anim_switch, "attack");
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy25_Other_10, attack_update) {
    Line(1);
    switch (Switch(Arg(0), {1, 2, 3, 0})) {
        case 1: Line(2); e25_back_swing(); break;
        case 2: Line(3); e25_front_swing(); break;
        case 3: Line(4); e25_body_hitbox(); break;
        case 0: Line(5); Call(twl_Script_anim_switch, "walk"); break;
        default: break;
    }
    return {};
}

// Breaking apart: invisible and immune while the six pieces scatter.
GAME_METHOD(twl_Object_o_enemy25_Other_10, hide_start) {
    Line(1); Call(twl_Script_play_sound, 37, 2);
    Line(2); me[visible] = false;
    Line(3); me[miss] = 1;
    Line(4); Call(twl_Script_deact_hitbox);
    Line(5); for (int k = 0; k < 6; ++k) e25_piece(k, kE25Slots[k].dy, 0);
    return {};
}

GAME_METHOD(twl_Object_o_enemy25_Other_10, attack2_start) {
    Line(1); Call(twl_Script_face_tag);
    Line(2); e25_back_swing();
    return {};
}

GAME_METHOD(twl_Object_o_enemy25_Other_10, attack2_update) {
    Line(1); Call(twl_Script_anim_switch, "attack2a");
    return {};
}

GAME_METHOD(twl_Object_o_enemy25_Other_10, attack2a_start) {
    Line(1); me[xspd] = me[image_xscale] * 10;
    Line(2); e25_front_swing();
    return {};
}

// Death begins: frozen on the frame it showed, immune and harmless, the
// explosion chain next step and the director's first report.
GAME_METHOD(twl_Object_o_enemy25_Other_10, die_start) {
    Line(1); Call(twl_Script_deact_hitbox);
    Line(2); me[image_index] = me[die_img];
    Line(3); me[miss] = 1;
    Line(4); me[n] = 0;
    Line(5); me[alarm][0] = 1;
    Line(6); TWL_WITH(o_stage) { event_user(0); }
    return {};
}

GAME_STATES(twl_Object_o_enemy25_Other_11, "wait") {
    // state     event frames                 ends                            start           update
    {"wait",     2,    {0, 0, 0, 0, 0, 0, 0}, {10, 20, 20, 30, 40, 60, 100}, {},             wait_update},
    {"walk",     2,    {1, 0},                {6, 12},                        walk_start,     walk_update},
    {"attack",   2,    {0, 2, 3, 0},          {14, 22, 32, 42},               {},             attack_update},
    {"hide",     2,    {0},                   {},                             hide_start},
    {"attack2",  2,    {2},                   {18},                           attack2_start,  attack2_update},
    {"attack2a", 2,    {3},                   {},                             attack2a_start},
    {"die",      2,    {0},                   {},                             die_start},
};

// Per step: the walk and the lunge along the floor (turning at its edges);
// broken apart, the re-forming under the nearest player once no piece is
// left.
GAME_EVENT(twl_Object_o_enemy25_Other_12) {
    Line(1);
    constexpr Names states{"walk", "attack2a", "hide"};
    switch (states(me[anim])) {
        case states["walk"]:
            Line(2); if (!Call(twl_Script_pos_land, me[image_xscale])) me[image_xscale] = -me[image_xscale];
            Line(3); me[xspd] = me[image_xscale] * me[walk_spd];
            Line(4); Call(twl_Script_move_x);
            break;
        case states["attack2a"]:
            Line(5); me[xspd] -= sign(me[xspd]) * 0.2;
            Line(6);
            if (me[xspd] != 0) {
                Line(7);
                if (!Call(twl_Script_pos_land, me[image_xscale])) {
                    me[image_xscale] = -me[image_xscale];
                    me[xspd] = -me[xspd];
                }
                Line(8); Call(twl_Script_move_x);
            } else {
                Line(9); Call(twl_Script_anim_switch, "walk");
            }
            break;
        case states["hide"]:
            Line(10); if (instance_exists(o_blt_e09)) break;
            Line(11); me[tag] = Call(twl_Script_nearest_player);
            Line(12);
            if (me[tag] != noone) {
                const Value t = me[tag];
                me[x] = t[x];
            }
            Line(13); Call(twl_Script_view_dir);
            Line(14); Call(twl_Script_anim_switch, "wait");
            break;
        default:
            break;
    }
}

// The death chain, a tick every 8 steps up to the 20th.
GAME_EVENT(twl_Object_o_enemy25_Alarm_0) { boss_death_tick(20); }
