// Item boxes: o_box_potion is the box that drops the health potion and the
// parent of every other box; its children only choose another pickup, and
// o_box_fly crosses the view under a flapping carrier. A box breaks under
// the players' melee hitboxes and projectiles, leaves an explosion and drops
// its pickup.
#include "library/Library.h"

TWL_SCRIPT_DECLARE(twl_Script_hide_twl_Object_o_box_potion_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_box_fly_Create_0);

namespace game {
namespace {

// The box breaks: the sound, the explosion 6 pixels up, the pickup at
// (x, y + drop_dy), and the box is gone.
void box_break(double drop_dy) {
    Line(100); Call(twl_Script_play_sound, 64, 2);
    Line(101); Call(twl_Script_create, me[x], me[y] - 6, 103);
    Line(102); Call(twl_Script_create, me[x], me[y] + drop_dy, me[item]);
    Line(103); instance_destroy();
}

// A melee hitbox (other) strikes; true when the box broke.
bool box_hit_melee() {
    Line(110); if (me[miss_time] > global[time]) return false;
    Line(111); me[hp] -= other[ap];
    Line(112);
    if (me[hp] > 0) {
        Call(twl_Script_play_sound, 51, 3);
        Line(113); me[miss_time] = global[time] + 14;
        return false;
    }
    Line(114); box_break(-2);
    return true;
}

// A player projectile (other) strikes; true when the box broke. The
// projectile is told of the hit whatever its damage, unless the box is in
// its pause.
bool box_hit_shot() {
    Line(120); if (me[miss_time] > global[time]) return false;
    bool broke = false;
    Line(121);
    if (other[ap] > 0) {
        Line(122); me[hp] -= other[ap];
        Line(123);
        if (me[hp] > 0) {
            Call(twl_Script_play_sound, 3, 3);
            Line(124); me[miss_time] = global[time] + 14;
        } else {
            Line(125); box_break(0);
            broke = true;
        }
    }
    Line(126); other[hit_enemy](1);
    return broke;
}

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_box_potion_Create_0) {
    Line(1); me[depth] = 9;
    Line(2); me[hp] = 1;
    Line(3); me[item] = 109;
    Line(4); me[miss_time] = 0;
    Line(5); me[hide] = Method(twl_Script_hide_twl_Object_o_box_potion_Create_0, me);
}

// hide(): a hidden box takes three points of damage and is never drawn.
GAME_SCRIPT(twl_Script_hide_twl_Object_o_box_potion_Create_0) {
    Line(1); me[hp] = 3;
    Line(2); me[visible] = false;
    return {};
}

GAME_EVENT(twl_Object_o_box_potion_Collision_o_hitbox_p) {
    Line(1); box_hit_melee();
}

GAME_EVENT(twl_Object_o_box_potion_Collision_o_bullet_p) {
    Line(1); box_hit_shot();
}

GAME_EVENT(twl_Object_o_box_potion_Draw_0) {
    Line(1); draw_sprite(162, 0, me[x], me[y]);
}

// The children choose their pickup by object index.
#define BOX_CHILD(box, pickup)                \
    GAME_EVENT(twl_Object_##box##_Create_0) { \
        Line(1); event_inherited();           \
        Line(2); me[item] = pickup;           \
    }

BOX_CHILD(o_box_potion2, 89)
BOX_CHILD(o_box_dart, 0)
BOX_CHILD(o_box_dart2, 55)
BOX_CHILD(o_box_dart3, 30)
BOX_CHILD(o_box_bomb, 57)
BOX_CHILD(o_box_sword, 204)
BOX_CHILD(o_box_sword2, 196)
BOX_CHILD(o_box_hook, 165)
BOX_CHILD(o_box_hook2, 62)
BOX_CHILD(o_box_up, 234)
BOX_CHILD(o_box_book, 6)

#undef BOX_CHILD

// The flying box: one point of damage breaks it; init gives its pickup and
// sends it toward the far side of the view.
GAME_EVENT(twl_Object_o_box_fly_Create_0) {
    Line(1); event_inherited();
    Line(2); me[init] = Method(twl_Script_init_twl_Object_o_box_fly_Create_0, me);
}

// init(item, speed): leftward when right of the view's centre line, else
// rightward.
GAME_SCRIPT(twl_Script_init_twl_Object_o_box_fly_Create_0) {
    Line(1); me[item] = Arg(0);
    Line(2);
    if (me[x] > Call(twl_Script_cam_x) + 200)
        me[xspd] = -Arg(1);
    else
        me[xspd] = Arg(1);
    return {};
}

// Straight across; gone, dropping nothing, 6 pixels past the far edge.
GAME_EVENT(twl_Object_o_box_fly_Step_0) {
    Line(1); me[x] += me[xspd];
    Line(2);
    if ((me[xspd] > 0 && me[x] > Call(twl_Script_cam_x) + 400 + 6) || (me[xspd] < 0 && me[x] < Call(twl_Script_cam_x) - 6))
        instance_destroy();
}

// A broken flying box also lets its carrier fly off where it was drawn.
GAME_EVENT(twl_Object_o_box_fly_Collision_o_bullet_p) {
    Line(1); if (box_hit_shot()) Call(twl_Script_create, me[x], me[y] - 14, 81);
}

GAME_EVENT(twl_Object_o_box_fly_Collision_o_hitbox_p) {
    Line(1); if (box_hit_melee()) Call(twl_Script_create, me[x], me[y] - 14, 81);
}

// The carrier flips every 4 steps, in phase with every other blink.
GAME_EVENT(twl_Object_o_box_fly_Draw_0) {
    Line(1); const int s = Call(twl_Script_less_time, 8, 4) ? -1 : 1;
    Line(2); Call(twl_Script_draw_spr, 65, 0, me[x], me[y] - 14, s, 1);
    Line(3); draw_sprite(162, 0, me[x], me[y]);
}
