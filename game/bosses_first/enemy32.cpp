// o_enemy32, the first form of stage 3's boss: a fighter on foot who kicks a
// near target, air-kicks one farther off and jumps toward a far one, and is
// knocked back by the fourth hit taken while standing. Beaten, it freezes,
// its companion o_enemy31 dives into it, and after a burst sequence it makes
// its second form, o_enemy33, and hands it the fight through the director.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy32_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_set_mask, 205, 5, 29);
    Line(3); me[hp] = 16 + 8 * global[two];
    Line(4); me[ap] = 2;
    Line(5); me[miss] = 0;
    Line(6); me[visible] = true;
    Line(7); me[boss] = 1;
    Line(8); BindMethods();
}

namespace game {
namespace {

// By the target's horizontal distance: beyond 112 a jump toward it, beyond
// 48 an air kick, else a kick.
void e32_choose_attack() {
    Line(100); const Value t = me[tag];
    Line(101); const Value d = abs(t[x] - me[x]);
    Line(102);
    if (d > 112) {
        Call(twl_Script_anim_switch, "jump");
    } else if (d > 48) {
        Line(103); Call(twl_Script_anim_switch, "akick");
    } else {
        Line(104); Call(twl_Script_anim_switch, "kick");
    }
}

void e32_kick_hitbox() { Call(twl_Script_act_hitbox, 11, -24, 145, 2, 0); }

}  // namespace
}  // namespace game

// The second kick frame is drawn 5 pixels forward.
GAME_METHOD(twl_Object_o_enemy32_Create_0, draw_me) {
    Line(1); const Value dx = me[image_index] == 2 ? 5 : 0;
    Line(2);
    Call(twl_Script_draw_spr, me[sprite_index], me[image_index], me[x] + me[image_xscale] * dx, me[y], me[image_xscale], 1);
    return {};
}

GAME_METHOD(twl_Object_o_enemy32_Create_0, to_die) {
    Line(1); Call(twl_Script_anim_switch, "die");
    return {};
}

// Hits count; the fourth or a later one taken while standing knocks it back.
GAME_METHOD(twl_Object_o_enemy32_Create_0, to_hurt) {
    Line(1); me[n] += 1;
    Line(2); if (me[n] >= 4 && me[anim] == "stand") Call(twl_Script_anim_switch, "hurt");
    return {};
}

GAME_EVENT(twl_Object_o_enemy32_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy32_Other_10, stand_start) {
    Line(1); Call(twl_Script_deact_hitbox);
    Line(2); me[tag] = Call(twl_Script_nearest_player);
    Line(3); Call(twl_Script_face_tag);
    return {};
}

// Every 50 steps standing: an attack chosen by the target's distance.
GAME_METHOD(twl_Object_o_enemy32_Other_10, stand_update) {
    Line(1);
    if (Call(twl_Script_check_tag)) {
        Call(twl_Script_face_tag);
        Line(2); e32_choose_attack();
    }
    return {};
}

// The kick lunges from 6, losing 0.3 a step, with the foot's hitbox out.
GAME_METHOD(twl_Object_o_enemy32_Other_10, kick_update) {
    Line(1);
    if (Arg(0) == 1) {
        me[xspd] = me[image_xscale] * 6;
        Line(2); e32_kick_hitbox();
    } else {
        Line(3); me[xspd] = 0;
        Line(4); Call(twl_Script_anim_switch, "stand");
    }
    return {};
}

GAME_METHOD(twl_Object_o_enemy32_Other_10, jump_start) {
    Line(1); me[yspd] = -5;
    Line(2); me[xspd] = me[image_xscale] * 2;
    return {};
}

GAME_METHOD(twl_Object_o_enemy32_Other_10, akick_start) {
    Line(1); me[yspd] = -5;
    Line(2); me[xspd] = me[image_xscale] * 1;
    return {};
}

// Ten steps up, the rise stops and it kicks down and forward.
GAME_METHOD(twl_Object_o_enemy32_Other_10, akick_update) {
    Line(1);
    if (Arg(0) == 1) {
        me[yspd] = 0;
        Line(2); me[xspd] = me[image_xscale] * 4;
        Line(3); e32_kick_hitbox();
    }
    return {};
}

// Knocked back: immune, thrown backwards and up; the count starts over.
GAME_METHOD(twl_Object_o_enemy32_Other_10, hurt_start) {
    Line(1); me[n] = 0;
    Line(2); me[miss] = 1;
    Line(3); me[xspd] = -me[image_xscale] * 2;
    Line(4); me[yspd] = -3;
    Line(5); Call(twl_Script_deact_hitbox);
    return {};
}

// Beaten: it freezes, immune, and its companion dives into it.
GAME_METHOD(twl_Object_o_enemy32_Other_10, die_start) {
    Line(1); me[miss] = 1;
    Line(2); Call(twl_Script_deact_hitbox);
    Line(3); TWL_WITH(o_enemy31) { Call(twl_Script_anim_switch, "down"); }
    return {};
}

// Struck by its companion: the burst sequence.
GAME_METHOD(twl_Object_o_enemy32_Other_10, die2_start) {
    Line(1); me[n] = 0;
    Line(2); me[alarm][0] = 1;
    return {};
}

GAME_STATES(twl_Object_o_enemy32_Other_11, "stand") {
    // state  event frames  ends       start        update
    {"stand", 2,    {0},    {50},      stand_start, stand_update},
    {"kick",  2,    {1, 2}, {10, 30},  {},          kick_update},
    {"jump",  3,    {3},    {},        jump_start},
    {"akick", 3,    {1, 2}, {10, 200}, akick_start, akick_update},
    {"hurt",  3,    {4},    {},        hurt_start},
    {"die",   3,    {4},    {},        die_start},
    {"die2",  3,    {4},    {},        die2_start},
};

// Standing it keeps turned to the target; the kick's lunge slows to a stop.
GAME_EVENT(twl_Object_o_enemy32_Other_12) {
    Line(1);
    if (me[anim] == "stand") {
        Call(twl_Script_face_tag);
    } else if (me[anim] == "kick" && me[anim_index] == 1) {
        Line(2); me[xspd] -= sign(me[xspd]) * 0.3;
        Line(3); Call(twl_Script_move_x);
        Line(4); Call(twl_Script_x_in_cam, 8);
    }
}

// In the air (and beaten): moved by its speeds, kept in the view, landing
// into a stand, or from the knock-back straight into a counter. A beaten
// boss hangs where it died.
GAME_EVENT(twl_Object_o_enemy32_Other_13) {
    Line(1); if (me[hp] <= 0) return;
    Line(2); Call(twl_Script_move_x);
    Line(3); Call(twl_Script_x_in_cam, 8);
    Line(4); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(5); if (!Call(twl_Script_move_y)) return;
    Line(6);
    if (me[anim] == "hurt") {
        me[xspd] = 0;
        Line(7); me[miss] = 0;
        Line(8); me[tag] = Call(twl_Script_nearest_player);
        Line(9);
        if (me[tag] != noone) {
            Call(twl_Script_face_tag);
            Line(10); e32_choose_attack();
        } else {
            Line(11); Call(twl_Script_anim_switch, "stand");
        }
    } else {
        Line(12); Call(twl_Script_anim_switch, "stand");
    }
}

// Fifteen volleys of two bursts 6 steps apart (the sound on odd ones); at
// the sixteenth tick the second form takes its place as the director's boss.
GAME_EVENT(twl_Object_o_enemy32_Alarm_0) {
    Line(1); me[n] += 1;
    Line(2);
    if (me[n] < 16) {
        Line(3); if (me[n] % 2 == 1) Call(twl_Script_play_sound, 24, 2);
        Line(4); me[alarm][0] = 6;
        Line(5);
        for (int k = 0; k < 2; ++k) {
            const Value ex = random_range(me[bbox_left], me[bbox_right]);
            const Value ey = random_range(me[bbox_top], me[bbox_bottom]);
            Call(twl_Script_create, ex, ey, o_eft16);
        }
    } else {
        Line(6); const Value bx = me[x];
        const Value by = me[y];
        Line(7);
        TWL_WITH(o_stage) {
            Line(8); me[boss] = Call(twl_Script_create, bx, by, o_enemy33);
            Line(9); const Value next = me[boss];
            next[init](56, 176);
            Line(10); me[boss_hp] = next[hp];
        }
        Line(11); instance_destroy();
    }
}
