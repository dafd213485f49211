// After-images: a still copy of a character's frame where a dash began,
// behind the characters, fading out over 25 steps. o_girl_shadow takes its
// creation and fading from o_boy_shadow and draws with its own offsets.
#include "library/Library.h"
#include "players/CharacterDraw.h"

namespace game {
namespace {
// The body frame at the character's offset for the state it showed (no
// "fly2": no after-image is made in it), through the after-image shader.
void draw_after_image(bool withJump) {
    Line(1); const BodyOffset o = body_offset(me[anim], me[anim_index], me[image_xscale], withJump, false);
    Line(2); shader_set(1);
    Line(3); draw_sprite_ext(me[sprite_index], floor(me[image_index]), me[x] + o.bx * o.dx, me[y] + o.dy, o.bx, 1, 0, 16777215, me[image_alpha]);
    Line(4); shader_reset();
}
}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_boy_shadow_Create_0) {
    Line(1); me[depth] = 8;
    Line(2); me[image_speed] = 0;
}

// Fading: gone in the step its alpha reaches 0 (the 25th).
GAME_EVENT(twl_Object_o_boy_shadow_Step_0) {
    Line(1); me[image_alpha] = me[image_alpha] - 0.04;
    Line(2); if (me[image_alpha] <= 0) instance_destroy();
}

GAME_EVENT(twl_Object_o_boy_shadow_Draw_0) {
    draw_after_image(true);
}

GAME_EVENT(twl_Object_o_girl_shadow_Draw_0) {
    draw_after_image(false);
}
