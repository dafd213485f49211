// The chain hook's head. Its player makes it and keeps it at the chain's tip
// (angle, owner, player number, side, offset and chain length are set by the
// maker); it stays out of view as long as the hook is out, and it draws its
// head with a link every 2 pixels back along its angle.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_blt_p00_Create_0) {
    Line(1); event_inherited();
    Line(2); me[delay] = 10;
    Line(3); me[hit_sfx] = 51;
}

// Outside the view the hook stays: its player withdraws it.
GAME_EVENT(twl_Object_o_blt_p00_Other_40) {}

// Blinks with its player's protection after a hit (two steps hidden, two
// shown, by the game's step counter).
GAME_EVENT(twl_Object_o_blt_p00_Draw_0) {
    Line(1);
    const Value player = me[owner];
    if (global[time] < player[miss_time] && Call(twl_Script_less_time, 4, 2)) return;
    Line(2); draw_self();
    Line(3);
    for (Value i = 1; i <= me[dis] / 2; i += 1) {
        Line(4);
        draw_sprite_ext(me[sprite_index], 1, me[x] - i * lengthdir_x(2, me[image_angle]),
                        me[y] - i * lengthdir_y(2, me[image_angle]), 1, 1, me[image_angle], 0xFFFFFF, 1);
    }
}
