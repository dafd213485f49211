// Collision: the shape tests that every query uses (separating axes on
// four-corner boxes), the R-tree of the instances that can collide, the
// bookkeeping that keeps their entries fresh, the preparation of the tree for
// a query and the per-frame collision phase that fires the collision events.
// Main thread only.
#pragma once
#include <cstdint>

class CInstance;
class CObjectDef;

// ---- four-corner boxes (world/Instance_Collision.cpp) ----
// A box is 8 floats: four corners (x, y) in order around the box. All tests
// are strict: touching counts as apart.
bool OrientedBox_Overlaps(const float a[8], const float b[8]);
// The ellipse centred on (cx, cy) with radii rx, ry.
bool OrientedBox_OverlapsEllipse(const float box[8], float cx, float cy, float rx, float ry);
bool OrientedBox_OverlapsLine(const float box[8], float x1, float y1, float x2, float y2);
bool OrientedBox_ContainsPoint(const float box[8], float x, float y);
// Dot products of count points (x, y pairs) with the axis (ax, ay): least and greatest.
void Points_ProjectOnAxis(const float* points, int count, float ax, float ay, float* outMin, float* outMax);

// ---- the R-tree and its bookkeeping (world/Collision.cpp, world/RTree.h) ----

// Called for each instance a search finds; returning false stops the search.
using CollisionVisitor = bool (*)(CInstance* instance, void* context);

// Whether the tree exists, and the level of its root (0: a leaf).
bool Collision_TreeExists();
int Collision_TreeRootLevel();
// Visits every entry whose box overlaps [minX, maxX] x [minY, maxY] (edges
// inclusive); returns the number of overlapping entries seen.
int Collision_Search(float minX, float minY, float maxX, float maxY, CollisionVisitor visit, void* context);
// Visits every entry whose box (with one-pixel inclusive right and bottom
// edges) the line from (x1, y1) to (x2, y2) meets; the ends may come in
// either order.
int Collision_SearchLine(float x1, float y1, float x2, float y2, CollisionVisitor visit, void* context);

// An instance joins the room: the tree is made when absent, the box computed
// with the tree update and the instance joins the event list.
void Collision_AddInstance(CInstance* instance);
// Brings the tree up to date with every instance of the dirty list; the list
// ends empty. Every query calls this first.
void Collision_UpdateDirty();
// Deletes the tree, makes an empty one and empties both collision lists.
void Collision_ResetTree();
// Deletes the tree and builds it again from the current room's instances;
// clearTargets also forgets which objects were queried (object flag 0x20).
void Collision_RebuildTree(bool clearTargets);
// Frees the tree entirely (shutdown, tests); the next use makes it again.
void Collision_FreeTree();

// What a query on target should do: use the tree, test instances one by one,
// or nothing can match. outObject (may be null) receives the target's object.
enum CollisionQueryMode { COLLISION_QUERY_NONE = -1, COLLISION_QUERY_TREE = 1, COLLISION_QUERY_EACH = 2 };
int Collision_PrepareQuery(int target, CObjectDef** outObject);

// Whether every instance is kept in the tree (set by the first query against
// all instances, cleared when a room is cleared).
bool Collision_AllInstancesInTree();
void Collision_SetAllInstancesInTree(bool on);
// Adds or removes the managed flag (0x200000) to the instances the tree
// leaves out, rebuilding the tree both times.
void Collision_SetRollbackExclusion(bool on);
// The mask of instance flags that keeps an instance out of a rebuild or a
// query preparation.
uint32_t Collision_GetExclusionMask();

// The frame's collision phase: gathers the pairs of instances whose objects
// have a collision event with each other and dispatches each pair.
void HandleCollision();
// One pair: the solid push-back, both collision events and, for solids, the
// move along their speeds and the second push-back.
void Collision_DispatchPair(CInstance* first, CInstance* second);
// Collision passes run so far.
int32_t Collision_GetPassCounter();
