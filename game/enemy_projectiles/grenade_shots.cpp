// Shots on their own alarm clock: a grenade hopping along walls and ground
// until its fuse ends or it hits a player (o_blt_e32), a ring shot held in
// place until its shooter fires it (o_blt_e34), a pillar rising out of the
// ground after a delay (o_blt_e40), and a grenade that bounces to rest and
// goes off in six waves of blasts (o_blt_e53).
#include "library/Library.h"

GAME_EVENT(twl_Object_o_blt_e32_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_init_spd);
    Line(3); Call(twl_Script_set_mask, me[sprite_index], 4, 7);
    Line(4); me[yspd] = -5;
    Line(5); me[ap] = 2;
    Line(6); me[grav] = 0.3;
    Line(7); me[alarm][0] = 70;
    Line(8); BindMethods();
}

// init(dir, spd)
GAME_METHOD(twl_Object_o_blt_e32_Create_0, init) {
    Line(1); me[xd] = Arg(0);
    Line(2); me[image_xscale] = Arg(0);
    Line(3); me[xspd] = Arg(0) * Arg(1);
    return {};
}

// Out of the view it goes without a blast or a sound.
GAME_METHOD(twl_Object_o_blt_e32_Create_0, boom) {
    Line(1);
    if (Call(twl_Script_in_view)) {
        Line(2); Call(twl_Script_play_sound, 5, 2);
        Line(3); Call(twl_Script_create, me[x], me[y], o_blt_e22);
    }
    Line(4); instance_destroy();
    return {};
}

GAME_METHOD(twl_Object_o_blt_e32_Create_0, hit_enemy) {
    Line(1); me[boom]();
    return {};
}

// Walls send it back at the same speed; each landing throws it up again at
// 0.6 of the speed it landed with.
GAME_EVENT(twl_Object_o_blt_e32_Step_0) {
    Line(1); if (Call(twl_Script_move_x)) me[xspd] = -me[xspd];
    Line(2); me[yspd] = min(me[yspd] + me[grav], 6);
    Line(3); const Value v = me[yspd];
    Line(4); if (Call(twl_Script_move_y)) me[yspd] = -v * 0.6;
}

GAME_EVENT(twl_Object_o_blt_e32_Alarm_0) {
    Line(1); me[boom]();
}

// Held: n 0, no speed, frames 0 to 2; fired: n 1, frames 3 to 5.
GAME_EVENT(twl_Object_o_blt_e34_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[image_speed] = 0;
    Line(4); me[n] = 0;
    Line(5); me[alarm][0] = 5;
    Line(6); BindMethods();
}

// init(frame, dir): the frame it starts the flicker on and its later course.
GAME_METHOD(twl_Object_o_blt_e34_Create_0, init) {
    Line(1); me[image_index] = Arg(0);
    Line(2); me[direction] = Arg(1);
    return {};
}

GAME_METHOD(twl_Object_o_blt_e34_Create_0, fire) {
    Line(1); me[image_index] = 3;
    Line(2); me[speed] = 4;
    Line(3); me[n] = 1;
    return {};
}

GAME_EVENT(twl_Object_o_blt_e34_Alarm_0) {
    Line(1); me[alarm][0] = 5;
    Line(2);
    if (me[n] == 0) {
        me[image_index] = (me[image_index] + 1) % 3;
    } else {
        Line(3); me[image_index] = 3 + (me[image_index] + 1) % 3;
    }
}

// Hidden and harmless until its delay has passed.
GAME_EVENT(twl_Object_o_blt_e40_Create_0) {
    Line(1); event_inherited();
    Line(2); me[step] = 0;
    Line(3); me[ap] = 0;
    Line(4); me[image_speed] = 0;
    Line(5); me[visible] = false;
    Line(6); BindMethods();
}

// init(dir, delay)
GAME_METHOD(twl_Object_o_blt_e40_Create_0, init) {
    Line(1); me[image_xscale] = Arg(0);
    Line(2); me[xd] = Arg(0);
    Line(3); me[alarm][0] = Arg(1);
    return {};
}

// Shown on frame 0, it rises to frame 6 and sinks back to 0, a frame every
// 2 steps, and is gone 2 steps later.
GAME_EVENT(twl_Object_o_blt_e40_Alarm_0) {
    Line(1);
    switch (Switch(me[step], {0, 1, 2, 3})) {
    case 0:
        Line(2); me[step] = 1;
        me[ap] = 2;
        me[visible] = true;
        break;
    case 1:
        Line(3); me[image_index] += 1;
        if (me[image_index] >= 6) me[step] = 2;
        break;
    case 2:
        Line(4); me[image_index] -= 1;
        if (me[image_index] <= 0) me[step] = 3;
        break;
    case 3:
        Line(5); instance_destroy();
        return;
    default:
        break;
    }
    Line(6); me[alarm][0] = 2;
}

// o_blt_e53: harmless itself (ap 0); only its blasts hurt.
GAME_EVENT(twl_Object_o_blt_e53_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_init_spd);
    Line(3); Call(twl_Script_set_mask, me[sprite_index], 4, 7);
    Line(4); me[ap] = 0;
    Line(5); me[grav] = 0.2;
    Line(6); me[alarm][0] = 80;
    Line(7); me[yspd] = -3;
    Line(8); me[air] = 1;
    Line(9); me[count] = 0;
    Line(10); BindMethods();
}

// init(facing, speed): the speed it slides on with for good.
GAME_METHOD(twl_Object_o_blt_e53_Create_0, init) {
    Line(1); me[image_xscale] = Arg(0);
    Line(2); me[xspd] = Arg(0) * Arg(1);
    return {};
}

// Goes off: hidden, the first wave on the next step.
GAME_METHOD(twl_Object_o_blt_e53_Create_0, hit_enemy) {
    Line(1);
    if (me[visible]) {
        me[visible] = false;
        Line(2); me[alarm][0] = 1;
    }
    return {};
}

GAME_EVENT(twl_Object_o_blt_e53_Step_0) {
    Line(1); if (!me[visible]) return;
    Line(2); bounce_rest_roll();
}

namespace game {
namespace {

void e53_blast(const Value& bx, const Value& by) {
    const Value b = Call(twl_Script_create, bx, by, o_blt_e54);
    b[init](me[xd]);
}

}  // namespace
}  // namespace game

// The fuse, then a wave every 5 steps: inner pattern on even counts, the
// outer ring at 24 pixels on odd ones; gone with the sixth.
GAME_EVENT(twl_Object_o_blt_e53_Alarm_0) {
    Line(1);
    if (me[visible]) {
        me[hit_enemy]();
        return;
    }
    Line(2); me[alarm][0] = 5;
    Line(3); const Value cx = me[x];
    const Value cy = me[y];
    Line(4);
    if (me[count] == 0 || me[count] == 2 || me[count] == 4) {
        e53_blast(cx, cy);
        e53_blast(cx - 12, cy - 12);
        e53_blast(cx - 12, cy + 12);
        e53_blast(cx + 12, cy - 12);
        e53_blast(cx + 12, cy + 12);
    } else if (me[count] == 1 || me[count] == 3 || me[count] == 5) {
        Line(5);
        e53_blast(cx, cy - 24);
        e53_blast(cx, cy + 24);
        e53_blast(cx - 24, cy);
        e53_blast(cx + 24, cy);
        e53_blast(cx - 24, cy - 24);
        e53_blast(cx - 24, cy + 24);
        e53_blast(cx + 24, cy - 24);
        e53_blast(cx + 24, cy + 24);
    }
    Line(6); me[count] += 1;
    Line(7); if (me[count] >= 6) instance_destroy();
}
