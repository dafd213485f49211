// The physics test game's compiled events: defined once in the physics tests'
// program, which every test file of the folder shares.
#include "physics/PhysicsGame.h"

TWL_EVENT(twl_Object_obj_box_Collision_obj_box, physics_test::E_BOX_BOX) { physics_test::Record(me.p, other.p, 4); }
TWL_EVENT(twl_Object_obj_box_Collision_obj_floor, physics_test::E_BOX_FLOOR) { physics_test::Record(me.p, other.p, 4); }
TWL_EVENT(twl_Object_obj_floor_Collision_obj_box, physics_test::E_FLOOR_BOX) { physics_test::Record(me.p, other.p, 4); }
TWL_EVENT(twl_Object_obj_cat_Collision, physics_test::E_CAT) {}
TWL_EVENT(twl_Object_obj_walker_Other_8, physics_test::E_PATH_END) { physics_test::Record(me.p, other.p, 7); }
