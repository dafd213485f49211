// The short-lived visual effects: sparks, explosions, debris, flashes, a
// rising sprite, a turning overlay and a boss's afterimage. Each sets its
// depth and animation speed and removes itself when its animation has played
// once (the animation-end event) or when its alarm 0 fires.
#include "library/Library.h"

namespace game {
namespace {
// The common pattern: depth and frames per step.
void effect_setup(const Value& d, const Value& speed) {
    Line(1); me[depth] = d;
    Line(2); me[image_speed] = speed;
}
}  // namespace
}  // namespace game

// o_eft02: the burst of a dying enemy or a breaking box; the creator sets its
// speed and direction.
GAME_EVENT(twl_Object_o_eft02_Create_0) { effect_setup(3, 0.5); }
GAME_EVENT(twl_Object_o_eft02_Other_7) { Line(1); instance_destroy(); }

// o_eft03: where a shot hits.
GAME_EVENT(twl_Object_o_eft03_Create_0) { effect_setup(3, 0.6); }
GAME_EVENT(twl_Object_o_eft03_Other_7) { Line(1); instance_destroy(); }

// o_eft04: the spark of a blocked hit, flying off to the side init names.
TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_eft04_Create_0);

GAME_EVENT(twl_Object_o_eft04_Create_0) {
    effect_setup(3, 0.2);
    Line(3); me[speed] = 4;
    Line(4); me[init] = Method(twl_Script_init_twl_Object_o_eft04_Create_0, me);
}

// init(xd): faces xd and flies within 60 degrees of the horizontal that way
// (xd 0: straight up).
GAME_SCRIPT(twl_Script_init_twl_Object_o_eft04_Create_0) {
    Line(1); me[image_xscale] = Arg(0);
    Line(2); me[direction] = 90 - Arg(0) * random_range(30, 150);
    return {};
}

GAME_EVENT(twl_Object_o_eft04_Other_7) { Line(1); instance_destroy(); }

// o_eft05: a boss's death blast.
GAME_EVENT(twl_Object_o_eft05_Create_0) { effect_setup(3, 0.6); }
GAME_EVENT(twl_Object_o_eft05_Other_7) { Line(1); instance_destroy(); }

// o_eft06: a placed sprite with an overlay turning 4 degrees clockwise a step;
// it stays for the whole room.
GAME_EVENT(twl_Object_o_eft06_Create_0) {
    effect_setup(10, 0.4);
    Line(3); me[angle_spd] = -4;
    Line(4); me[angle] = 0;
}

GAME_EVENT(twl_Object_o_eft06_Step_0) {
    Line(1); me[angle] += me[angle_spd];
}

GAME_EVENT(twl_Object_o_eft06_Draw_0) {
    Line(1); draw_self();
    Line(2); draw_sprite_ext(spr_turn_overlay, 0, me[x], me[y], 1, 1, me[angle], 16777215, 1);
}

// o_eft07: the debris of a boss's end, flying at speed 4 along the direction
// its creator sets; in front of the other effects.
GAME_EVENT(twl_Object_o_eft07_Create_0) {
    effect_setup(0, 0.4);
    Line(3); me[speed] = 4;
}
GAME_EVENT(twl_Object_o_eft07_Other_7) { Line(1); instance_destroy(); }

// o_eft08: a swimmer's splash.
GAME_EVENT(twl_Object_o_eft08_Create_0) { effect_setup(3, 0.5); }
GAME_EVENT(twl_Object_o_eft08_Other_7) { Line(1); instance_destroy(); }

// o_eft09: rises at 3 pixels a step until wholly above the view, mirrored
// 4 steps out of 8 in phase with the step counter.
GAME_EVENT(twl_Object_o_eft09_Create_0) {
    Line(1); me[depth] = 3;
    Line(2); me[speed] = 3;
    Line(3); me[direction] = 90;
}

GAME_EVENT(twl_Object_o_eft09_Step_0) {
    Line(1); if (me[bbox_bottom] < Call(twl_Script_cam_y)) instance_destroy();
}

GAME_EVENT(twl_Object_o_eft09_Draw_0) {
    Line(1); me[ix] = 1;
    Line(2); if (Call(twl_Script_less_time, 8, 4)) me[ix] = -1;
    Line(3); Call(twl_Script_draw_spr, me[sprite_index], 0, me[x], me[y], me[ix], 1);
}

// o_eft10: an enemy's burst with its sound.
GAME_EVENT(twl_Object_o_eft10_Create_0) {
    effect_setup(3, 0.4);
    Line(3); Call(twl_Script_play_sound, 24, 2);
}
GAME_EVENT(twl_Object_o_eft10_Other_7) { Line(1); instance_destroy(); }

// o_eft16: placed by rooms; plays once.
GAME_EVENT(twl_Object_o_eft16_Create_0) { effect_setup(3, 0.5); }
GAME_EVENT(twl_Object_o_eft16_Other_7) { Line(1); instance_destroy(); }

// o_eft17: a shot's burst.
GAME_EVENT(twl_Object_o_eft17_Create_0) { effect_setup(3, 0.6); }
GAME_EVENT(twl_Object_o_eft17_Other_7) { Line(1); instance_destroy(); }

// o_eft18: a boss's afterimage, faint and behind it, showing the frame its
// owner shows now for 30 steps.
TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_eft18_Create_0);

GAME_EVENT(twl_Object_o_eft18_Create_0) {
    effect_setup(9, 0);
    Line(3); me[alarm][0] = 30;
    Line(4); me[image_alpha] = 0.4;
    Line(5); me[init] = Method(twl_Script_init_twl_Object_o_eft18_Create_0, me);
}

// init(owner, xscale, frame)
GAME_SCRIPT(twl_Script_init_twl_Object_o_eft18_Create_0) {
    Line(1); me[owner] = Arg(0);
    Line(2); me[image_xscale] = Arg(1);
    Line(3); me[image_index] = Arg(2);
    return {};
}

GAME_EVENT(twl_Object_o_eft18_Step_0) {
    // An owner gone early leaves the last frame it showed.
    Line(1); if (instance_exists(me[owner])) me[image_index] = Value(me[owner])[image_index];
}

GAME_EVENT(twl_Object_o_eft18_Alarm_0) { Line(1); instance_destroy(); }

// o_eft19: a muzzle flash of 3 steps, facing the shooter's way.
TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_eft19_Create_0);

GAME_EVENT(twl_Object_o_eft19_Create_0) {
    Line(1); me[depth] = 3;
    Line(2); me[alarm][0] = 3;
    Line(3); me[init] = Method(twl_Script_init_twl_Object_o_eft19_Create_0, me);
}

// init(xscale)
GAME_SCRIPT(twl_Script_init_twl_Object_o_eft19_Create_0) {
    Line(1); me[image_xscale] = Arg(0);
    return {};
}

GAME_EVENT(twl_Object_o_eft19_Alarm_0) { Line(1); instance_destroy(); }

// o_eft20: a shot's burst of 4 steps; the creator sets its facing.
GAME_EVENT(twl_Object_o_eft20_Create_0) {
    Line(1); me[depth] = 3;
    Line(2); me[alarm][0] = 4;
}

GAME_EVENT(twl_Object_o_eft20_Alarm_0) { Line(1); instance_destroy(); }
