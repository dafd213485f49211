// The enemy shot parent and the enemy melee hitbox. Neither hurts anybody by
// itself: the player's collision events read their damage (ap), the shot's
// knock direction (xd) and the hitbox's owner, and call the shot's hit_enemy.
#include "library/Library.h"

TWL_SCRIPT_DECLARE(twl_Script_hit_enemy_twl_Object_o_bullet_e_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_hit_wall_twl_Object_o_bullet_e_Create_0);

// normal shots vanish outside the view and in the stage clean-up; xd 0 leaves
// a struck player's facing alone.
GAME_EVENT(twl_Object_o_bullet_e_Create_0) {
    Line(1); me[depth] = 3;
    Line(2); me[normal] = 1;
    Line(3); me[ap] = 1;
    Line(4); me[xd] = 0;
    Line(5); me[image_speed] = 0;
    Line(6); me[hit_enemy] = Method(twl_Script_hit_enemy_twl_Object_o_bullet_e_Create_0, me);
    Line(7); me[hit_wall] = Method(twl_Script_hit_wall_twl_Object_o_bullet_e_Create_0, me);
}

// After hurting a player: a shot flies on unless its object says otherwise.
GAME_SCRIPT(twl_Script_hit_enemy_twl_Object_o_bullet_e_Create_0) { return {}; }

// While touching a wall: a shot flies through unless its object says otherwise.
GAME_SCRIPT(twl_Script_hit_wall_twl_Object_o_bullet_e_Create_0) { return {}; }

GAME_EVENT(twl_Object_o_bullet_e_Collision_o_wall) {
    Line(1); me[hit_wall]();
}

// Outside view 0.
GAME_EVENT(twl_Object_o_bullet_e_Other_40) {
    Line(1); if (me[normal]) instance_destroy();
}

// act_hitbox gives the hitbox its shape, offset, owner and damage.
GAME_EVENT(twl_Object_o_hitbox_e_Create_0) {
    Line(1); me[depth] = 9;
}
