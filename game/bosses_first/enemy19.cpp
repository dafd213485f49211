// o_enemy19, the rolling fortress: rolls in from the right, stops to lob six
// mortar shells, rolls back to where it started and comes in again, stopping
// alternately 272 and 360 pixels right of the view's left edge. Its gun fires
// a three-way rotation every 75 steps; a hit while the hatch is shut opens
// the hatch for the gunner (o_enemy20), and the boss is immune while the
// gunner is out. Its platforms (o_plat02), gunner and turret (o_enemy21)
// keep their offsets from it.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy19_Create_0) {
    Line(1); event_inherited();
    Line(2); me[depth] = 9;
    Line(3); me[hp] = 36 + 16 * global[two];
    Line(4); me[boss] = 1;
    Line(5); me[visible] = true;
    Line(6); me[miss] = 0;
    Line(7);
    me[lun] = 0;
    me[ai] = 0;
    me[tx] = 272;
    me[shot_time] = 75;
    me[count] = 0;
    me[state] = 0;
    me[drawx] = 0;
    // The four platform blocks, the gunner and the turret, at their offsets
    // from the boss.
    Line(8);
    Value p = Call(twl_Script_create, me[x] - 112, me[y] + 65, o_plat02);
    p[image_xscale] = 6;
    p[image_yscale] = 2;
    Line(9);
    p = Call(twl_Script_create, me[x] - 64, me[y] + 17, o_plat02);
    p[image_xscale] = 10;
    p[image_yscale] = 8;
    Line(10);
    p = Call(twl_Script_create, me[x] - 48, me[y] + 81, o_plat02);
    p[image_xscale] = 2;
    p[image_yscale] = 2;
    Line(11);
    p = Call(twl_Script_create, me[x] + 16, me[y] - 15, o_plat02);
    p[image_xscale] = 14;
    p[image_yscale] = 4;
    Line(12); Call(twl_Script_create, me[x] + 16, me[y], o_enemy20);
    Line(13); Call(twl_Script_create, me[x] - 48, me[y] + 84, o_enemy21);
    Line(14);
    BindMethods();
}

// A hit taken with the hatch shut starts the hatch cycle.
GAME_METHOD(twl_Object_o_enemy19_Create_0, to_hurt) {
    Line(1);
    if (me[state] == 0) {
        Line(2); me[state] = 1;
        Line(3); me[state_time] = 40;
    }
    return {};
}

// Death: no explosion of the parent's; the "die" state runs the sequence.
GAME_METHOD(twl_Object_o_enemy19_Create_0, to_die) {
    Line(1); Call(twl_Script_anim_switch, "die");
    return {};
}

// The hull slides right by drawx to open the hatch; the frame around it and
// the wheels stay.
GAME_METHOD(twl_Object_o_enemy19_Create_0, draw_me) {
    Line(1); draw_sprite(me[sprite_index], 0, me[x] + me[drawx], me[y]);
    Line(2); draw_sprite(77, 0, me[x], me[y]);
    Line(3); draw_sprite(92, floor(me[lun]) % 3, me[x] - 32, me[y] + 32);
    return {};
}

// Death ticks: explosions every 8 steps, then the sparks, and the boss and
// its platforms go.
GAME_EVENT(twl_Object_o_enemy19_Alarm_0) {
    Line(1); me[n] += 1;
    Line(2);
    if (me[n] < 20) {
        Line(3); if (me[n] % 3 == 1) Call(twl_Script_play_sound, 63, 2);
        Line(4); me[alarm][0] = 8;
        // Each point's x is drawn before its y.
        Line(5);
        const Value x1 = random_range(me[x], me[x] + 64);
        const Value y1 = random_range(me[y], me[y] + 32);
        Call(twl_Script_create, x1, y1, o_eft05);
        Line(6);
        const Value x2 = random_range(me[x], me[x] + 64);
        const Value y2 = random_range(me[y] + 32, me[y] + 64);
        Call(twl_Script_create, x2, y2, o_eft05);
    } else {
        Line(7);
        for (Value i = 0; i < 12; i += 1) {
            const Value e = Call(twl_Script_create, me[x], me[y] - me[sprite_height] / 2, o_eft07);
            e[direction] = i * 30;
        }
        Line(8); instance_destroy();
        Line(9); instance_destroy(o_plat02);
        Line(10);
        TWL_WITH(o_stage) { event_user(0); }
    }
}

GAME_EVENT(twl_Object_o_enemy19_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy19_Other_10, wait_update) {
    Line(1); me[miss] = 0;
    Line(2); Call(twl_Script_anim_switch, "forward");
    return {};
}

// A stop begins with the first shell at once.
GAME_METHOD(twl_Object_o_enemy19_Other_10, stop_start) {
    Line(1); me[n] = 0;
    Line(2); me[act_time] = 20;
    Line(3); Call(twl_Script_create, me[x] + 72, me[y], o_blt_e06);
    return {};
}

GAME_METHOD(twl_Object_o_enemy19_Other_10, die_start) {
    Line(1); me[miss] = 1;
    Line(2); me[n] = 0;
    Line(3); me[alarm][0] = 1;
    Line(4);
    TWL_WITH(o_stage) { event_user(0); }
    Line(5); instance_destroy(o_enemy20);
    Line(6); instance_destroy(o_enemy21);
    return {};
}

GAME_STATES(twl_Object_o_enemy19_Other_11, "forward") {
    // state    event frames ends  start       update
    {"wait",    2,    {0},   {30}, {},         wait_update},
    {"forward", 2,    {0}},
    {"stop",    2,    {0},   {},   stop_start},
    {"back",    2,    {0}},
    {"die",     2,    {0},   {},   die_start},
};

// Every step but while dying: the gun, the rolling, the hatch, then the
// parts follow.
GAME_EVENT(twl_Object_o_enemy19_Other_12) {
    Line(1); if (me[anim] == "die") return;
    Line(2); const Value left = Call(twl_Script_cam_x);
    // The gun: a shot due while the boss is more than 360 pixels into the
    // view is skipped and the rotation does not advance.
    Line(3); me[shot_time] -= 1;
    Line(4);
    if (me[shot_time] <= 0) {
        me[shot_time] = 75;
        Line(5);
        if (me[x] <= left + 360) {
            Line(6);
            const Value h = me[count] == 0 ? 60 : (me[count] == 1 ? 48 : 36);
            const Value dir = me[count] == 0 ? 202 : (me[count] == 1 ? 180 : 158);
            const Value s = Call(twl_Script_create, me[x] + 29, me[y] + h, o_blt_e01);
            s[init](-1, dir, 5);
            s[ap] = 2;
            Line(7); me[count] = (me[count] + 1) % 3;
        }
    }
    Line(8);
    if (me[anim] == "forward") {
        Line(9); me[x] -= 1;
        Line(10); if (me[x] <= left + me[tx]) Call(twl_Script_anim_switch, "stop");
        Line(11); me[lun] -= 0.2;
        if (me[lun] < 0) me[lun] += 3;
    } else if (me[anim] == "stop") {
        // Six shells: 72, 88, 104, 72, 88, 104, then back.
        Line(12); me[act_time] -= 1;
        Line(13);
        if (me[act_time] <= 0) {
            switch (Switch(me[n], {0, 3, 1, 4, 2, 5})) {
            case 0:
            case 3:
                Line(14); me[act_time] = 20;
                Call(twl_Script_create, me[x] + 88, me[y], o_blt_e06);
                break;
            case 1:
            case 4:
                Line(15); me[act_time] = 60;
                Call(twl_Script_create, me[x] + 104, me[y], o_blt_e06);
                break;
            case 2:
                Line(16); me[act_time] = 20;
                Call(twl_Script_create, me[x] + 72, me[y], o_blt_e06);
                break;
            case 5:
                Line(17); Call(twl_Script_anim_switch, "back");
                break;
            default:
                break;
            }
            Line(18); me[n] += 1;
        }
    } else if (me[anim] == "back") {
        Line(19); me[x] += 1;
        Line(20);
        if (me[x] < me[xstart]) {
            me[lun] += 0.2;
        } else {
            // Back at the start: the next advance goes the other distance.
            Line(21); me[tx] = me[ai] == 0 ? 360 : 272;
            Line(22); me[ai] = 1 - me[ai];
            Line(23); Call(twl_Script_anim_switch, "forward");
        }
    }
    // The hatch.
    Line(24);
    if (me[state] == 1) {
        me[state_time] -= 1;
        if (me[state_time] <= 0) me[state] = 2;
    } else if (me[state] == 2) {
        Line(25); me[drawx] += 1;
        if (me[drawx] >= 11) {
            Line(26); me[state] = 3;
            Line(27); me[miss] = 1;
            Line(28); if (instance_exists(o_enemy20)) obj(o_enemy20)[attack]();
        }
    } else if (me[state] == 4) {
        Line(29); me[drawx] -= 1;
        if (me[drawx] <= 0) me[state] = 0;
    }
    // The parts keep their offsets; the gunner adds its slide.
    Line(30); const Value d = me[x] - me[xstart];
    Line(31);
    TWL_WITH(o_plat02) { me[x] = me[xstart] + d; }
    Line(32);
    TWL_WITH(o_enemy20) { me[x] = me[xstart] + me[ex] + d; }
    Line(33);
    TWL_WITH(o_enemy21) { me[x] = me[xstart] + d; }
}
