// The player projectile parent. It carries what a struck enemy, item box or
// enemy shot reads (damage, hit stop, skill-point credit, hit sound) and two
// answers a child may override: hit_enemy(flag), called by whatever it struck
// (1 the strike counted, 0 it was blocked), and hit_wall(), called in every
// step it overlaps a wall. The parent's answers do nothing, so a projectile
// passes through targets and walls unless its object says otherwise.
#include "library/Library.h"

TWL_SCRIPT_DECLARE(twl_Script_hit_enemy_twl_Object_o_bullet_p_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_hit_wall_twl_Object_o_bullet_p_Create_0);

GAME_EVENT(twl_Object_o_bullet_p_Create_0) {
    Line(1); me[depth] = 3;
    Line(2); me[ap] = 1;
    Line(3); me[image_speed] = 0;
    Line(4); me[delay] = 0;
    Line(5); me[sp] = 1;
    Line(6); me[hit_sfx] = 3;
    Line(7); me[hit_enemy] = Method(twl_Script_hit_enemy_twl_Object_o_bullet_p_Create_0, me);
    Line(8); me[hit_wall] = Method(twl_Script_hit_wall_twl_Object_o_bullet_p_Create_0, me);
}

GAME_SCRIPT(twl_Script_hit_enemy_twl_Object_o_bullet_p_Create_0) { return {}; }

GAME_SCRIPT(twl_Script_hit_wall_twl_Object_o_bullet_p_Create_0) { return {}; }

GAME_EVENT(twl_Object_o_bullet_p_Collision_o_wall) {
    Line(1); me[hit_wall]();
}

// Outside view 0: gone, nothing made or credited.
GAME_EVENT(twl_Object_o_bullet_p_Other_40) {
    Line(1); instance_destroy();
}
