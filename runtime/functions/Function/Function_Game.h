// The game builtins: the script-visible functions of the world that act on
// instances, query collisions, move instances, switch rooms and control the
// game. InitGameFunctions registers them in their fixed order (the "Game.."
// family). Handlers follow the shared conventions: numbers fetched as 32-bit
// floats, targets as integers (-1 self, -2 other, -3 all, -4 noone, object
// index, instance id), instances returned as references (-4 for none), truths
// as the reals 1 and 0.
#pragma once
#include <cstdint>
#include <vector>

#include "core/ObjectBase.h"

class CInstance;
class CDS_List;
struct InstanceCollector;

// Registers the family's builtins (Function_GameInstances.cpp holds the
// registrar and the instance builtins, Function_GameMotion.cpp the motion,
// geometry, room and game-control builtins).
void InitGameFunctions();

// The stub of builtins this platform does not offer: the result is the real -1.
void Function_Unsupported(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Sets result to the instance's reference (kind ref, id in the low 32 bits),
// or to the real -4 for none.
void Builtin_SetInstanceRef(RValue& result, CInstance* instance);

// Bounding-box distance between two instances (boxes refreshed when stale):
// per axis the gap between the nearer edges, 0 where they overlap; 1000000
// for a missing instance, the same instance, or one that is marked,
// deactivated or destroy-pending.
float Instance_BBoxDistance(CInstance* instance, CInstance* other);
// 1 when (px, py) lies in the triangle: the edges from vertex 1 count as
// inside, the edge from vertex 2 to vertex 3 as outside.
bool Point_InTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);

// The ids of a query's hits as a list result gives them: unordered, in the
// order found; ordered, by squared distance from (px, py) to each instance's
// position, nearest first (equal distances in no defined order). A missing
// entry stands as -1.
std::vector<int32_t> InstanceList_Ids(const InstanceCollector& hits, float px, float py, bool ordered);
// Appends those ids to the ds_list as instance references; nothing without hits.
void InstanceList_ToDsList(const InstanceCollector& hits, CDS_List* list, float px, float py, bool ordered);

// ---- handlers of Function_GameMotion.cpp, registered by InitGameFunctions ----
#define TW_GAME_BUILTIN(name) void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
TW_GAME_BUILTIN(move_random);
TW_GAME_BUILTIN(place_snapped);
TW_GAME_BUILTIN(move_and_collide);
TW_GAME_BUILTIN(move_wrap);
TW_GAME_BUILTIN(motion_set);
TW_GAME_BUILTIN(motion_add);
TW_GAME_BUILTIN(distance_to_point);
TW_GAME_BUILTIN(distance_to_object);
TW_GAME_BUILTIN(path_start);
TW_GAME_BUILTIN(path_end);
TW_GAME_BUILTIN(room_goto);
TW_GAME_BUILTIN(room_goto_previous);
TW_GAME_BUILTIN(room_goto_next);
TW_GAME_BUILTIN(room_previous);
TW_GAME_BUILTIN(room_next);
TW_GAME_BUILTIN(room_restart);
TW_GAME_BUILTIN(game_end);
TW_GAME_BUILTIN(game_restart);
TW_GAME_BUILTIN(game_load);
TW_GAME_BUILTIN(game_save);
TW_GAME_BUILTIN(game_save_buffer);
TW_GAME_BUILTIN(game_load_buffer);
TW_GAME_BUILTIN(sleep);
TW_GAME_BUILTIN(scheduler_resolution_set);
TW_GAME_BUILTIN(scheduler_resolution_get);
TW_GAME_BUILTIN(point_in_rectangle);
TW_GAME_BUILTIN(point_in_triangle);
TW_GAME_BUILTIN(point_in_circle);
TW_GAME_BUILTIN(rectangle_in_rectangle);
TW_GAME_BUILTIN(rectangle_in_triangle);
TW_GAME_BUILTIN(rectangle_in_circle);
// ---- handlers of Function_MotionPlanning.cpp ----
TW_GAME_BUILTIN(mp_grid_create);
TW_GAME_BUILTIN(mp_grid_destroy);
TW_GAME_BUILTIN(mp_grid_clear_all);
TW_GAME_BUILTIN(mp_grid_clear_cell);
TW_GAME_BUILTIN(mp_grid_add_cell);
TW_GAME_BUILTIN(mp_grid_get_cell);
TW_GAME_BUILTIN(mp_grid_clear_rectangle);
TW_GAME_BUILTIN(mp_grid_add_rectangle);
TW_GAME_BUILTIN(mp_grid_add_instances);
TW_GAME_BUILTIN(mp_grid_path);
TW_GAME_BUILTIN(mp_grid_draw);
TW_GAME_BUILTIN(mp_grid_to_ds_grid);
TW_GAME_BUILTIN(mp_linear_step);
TW_GAME_BUILTIN(mp_linear_step_object);
TW_GAME_BUILTIN(mp_linear_path);
TW_GAME_BUILTIN(mp_linear_path_object);
TW_GAME_BUILTIN(mp_potential_settings);
TW_GAME_BUILTIN(mp_potential_step);
TW_GAME_BUILTIN(mp_potential_step_object);
TW_GAME_BUILTIN(mp_potential_path);
TW_GAME_BUILTIN(mp_potential_path_object);
#undef TW_GAME_BUILTIN
