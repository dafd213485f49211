// The thrown sub-weapons of kinds 0 and 1. o_blt_p02 is a spinning dart that
// breaks on its first strike or wall (a spark when it counted or hit the
// wall); o_blt_p03 is one dart of a fan of five, flying in the direction it
// is given through walls and enemies until it leaves the view.
#include "library/Library.h"

TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_blt_p02_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_hit_enemy_twl_Object_o_blt_p02_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_hit_wall_twl_Object_o_blt_p02_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_blt_p03_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_hit_enemy_twl_Object_o_blt_p03_Create_0);

GAME_EVENT(twl_Object_o_blt_p02_Create_0) {
    Line(1); event_inherited();
    Line(2); me[speed] = 5;
    Line(3); me[ang] = 0;
    Line(4); me[delay] = 8;
    Line(5); me[init] = Method(twl_Script_init_twl_Object_o_blt_p02_Create_0, me);
    Line(6); me[hit_enemy] = Method(twl_Script_hit_enemy_twl_Object_o_blt_p02_Create_0, me);
    Line(7); me[hit_wall] = Method(twl_Script_hit_wall_twl_Object_o_blt_p02_Create_0, me);
}

// init(n, dir)
GAME_SCRIPT(twl_Script_init_twl_Object_o_blt_p02_Create_0) {
    Line(1); me[n] = Arg(0);
    Line(2); me[xd] = Arg(1);
    Line(3); me[image_xscale] = Arg(1);
    Line(4); me[direction] = 90 - 90 * Arg(1);
    return {};
}

// A blocked strike breaks the dart without a spark.
GAME_SCRIPT(twl_Script_hit_enemy_twl_Object_o_blt_p02_Create_0) {
    Line(1); if (Arg(0) == 1) Call(twl_Script_create, me[x], me[y], o_eft03);
    Line(2); instance_destroy();
    return {};
}

GAME_SCRIPT(twl_Script_hit_wall_twl_Object_o_blt_p02_Create_0) {
    Line(1); Call(twl_Script_create, me[x], me[y], o_eft03);
    Line(2); instance_destroy();
    return {};
}

// 20 degrees a step, clockwise on screen when thrown to the right.
GAME_EVENT(twl_Object_o_blt_p02_Step_0) {
    Line(1); me[ang] = me[ang] - me[image_xscale] * 20;
}

GAME_EVENT(twl_Object_o_blt_p02_Other_40) {
    Line(1); instance_destroy();
}

// Drawn turned by ang; the collision mask stays unturned.
GAME_EVENT(twl_Object_o_blt_p02_Draw_0) {
    Line(1); draw_sprite_ext(me[sprite_index], 0, me[x], me[y], me[image_xscale], 1, me[ang], 0xFFFFFF, 1);
}

GAME_EVENT(twl_Object_o_blt_p03_Create_0) {
    Line(1); event_inherited();
    Line(2); me[speed] = 8;
    Line(3); me[delay] = 6;
    Line(4); me[init] = Method(twl_Script_init_twl_Object_o_blt_p03_Create_0, me);
    Line(5); me[hit_enemy] = Method(twl_Script_hit_enemy_twl_Object_o_blt_p03_Create_0, me);
}

// init(n, dir, direction): the sprite is mirrored by dir, not turned.
GAME_SCRIPT(twl_Script_init_twl_Object_o_blt_p03_Create_0) {
    Line(1); me[n] = Arg(0);
    Line(2); me[xd] = Arg(1);
    Line(3); me[image_xscale] = Arg(1);
    Line(4); me[direction] = Arg(2);
    return {};
}

GAME_SCRIPT(twl_Script_hit_enemy_twl_Object_o_blt_p03_Create_0) {
    Line(1); if (Arg(0) == 1) Call(twl_Script_create, me[x], me[y], o_eft03);
    return {};
}
