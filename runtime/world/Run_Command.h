// The instance commands behind the instance, collision, movement, room and
// game builtins: creation, change and destruction of instances with their
// events in a fixed order, counts and look-ups, collision and position
// queries for a target, step-wise movement against obstacles, and the
// requests to change room, restart and end the game. Main thread only.
//
// A target is -3 (all), an object index (the object and its descendants) or
// an instance id (100000 or more). A matching instance carries none of the
// flags 0x100003 and, for an object target, its object or an ancestor has the
// target index. Every operation that moves or tests self requires self to be
// an instance (object kind 1); otherwise it raises "current self is not an
// instance" and gives its neutral answer.
#pragma once
#include <cstdint>
#include <vector>

#include "world/Instance_Lists.h"

class CInstance;
class ZVObjectBase;
struct RValue;

// The hits of a query with a list result, in the order found.
struct InstanceCollector {
    std::vector<CInstance*> hits;
};

// ---- creation ----
// Null when there is no room or the object does not exist ("Creating instance
// for non-existing object: <index>"). PreCreate runs before the variables of
// the struct are applied, Create after.
CInstance* Instance_CreateDepth(int objectIndex, float x, float y, float depth, ZVObjectBase* ownerSequence,
                                ZVObjectBase* variables);
// On the layer with the id ("Specified layer does not exist\n" on the debug
// console when there is none) or with the name, compared without case
// ("instance_create_layer :: specified layer \"%s\" does not exist").
CInstance* Instance_CreateLayer(int objectIndex, float x, float y, int layerId, ZVObjectBase* ownerSequence,
                                ZVObjectBase* variables);
CInstance* Instance_CreateLayerByName(int objectIndex, float x, float y, const char* layerName,
                                      ZVObjectBase* ownerSequence, ZVObjectBase* variables);
// Copies every own variable of the struct into the instance; methods bound to
// the struct are rebound to the instance.
void Instance_ApplyCreateVariables(CInstance* instance, ZVObjectBase* variables);

// ---- change and destroy ----
void Instance_Change(CInstance* self, int objectIndex, bool performEvents);
void Instance_PositionChange(float x, float y, int objectIndex, bool performEvents);
void Instance_PositionDestroy(float x, float y);
// The direct entry of instance_destroy for compiled code: no argument
// destroys self with its Destroy event; one gives the target; two also
// whether the Destroy event runs.
void Instance_DestroyFromArgs(CInstance* self, CInstance* other, int argc, RValue* args);

// Removals counted this frame (destroys and removal marks); the room's
// removal of marked instances reads and clears it.
void Run_CountRemoval();
int Run_GetRemovalCount();
void Run_ResetRemovalCount();

// ---- counts and look-ups ----
int Instance_Number(int target);
// -1 self and -2 other exist when present and usable; other targets when
// Instance_Number is not 0.
bool Instance_Exists(CInstance* self, CInstance* other, int target);
CInstance* Instance_Nearest(float x, float y, int target);
CInstance* Instance_Furthest(float x, float y, int target);
void Instance_Activate(CInstance* self, CInstance* other, int target);

// ---- cached instance lists of the activation builtins ----
// Every usable instance of the room's active list, then (while activation
// changes are queued) every usable one of its deactivated list. Rebuilt only
// when ActiveListDirty is raised.
const InstanceArray& Instance_GetActiveList();
// The deactivated instances (neither marked nor destroy-pending). Rebuilt
// when DeactivatedListDirty is raised or a visitor is given; the visitor sees
// each instance of the room's deactivated list before it is listed.
using InstanceListVisitor = void (*)(CInstance* instance, void* context);
const InstanceArray& Instance_GetDeactivatedList(InstanceListVisitor visitor = nullptr, void* context = nullptr);

// ---- collision queries: the first hit, or with a collector every hit and none returned ----
CInstance* Instance_CollisionPoint(CInstance* self, float x, float y, int target, bool precise, bool notme,
                                   InstanceCollector* collector);
CInstance* Instance_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int target,
                                       bool precise, bool notme, InstanceCollector* collector);
CInstance* Instance_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int target,
                                     bool precise, bool notme, InstanceCollector* collector);
CInstance* Instance_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int target, bool precise,
                                  bool notme, InstanceCollector* collector);
// Self placed at (x, y).
CInstance* Instance_Place(CInstance* self, float x, float y, int target, InstanceCollector* collector);
// The instances covering the point (precise).
CInstance* Instance_Position(float x, float y, int target, InstanceCollector* collector);
bool Instance_PlaceEmpty(CInstance* self, float x, float y, int target);
bool Instance_PlaceFree(CInstance* self, float x, float y);
bool Instance_PlaceMeeting(CInstance* self, float x, float y, int target);
bool Instance_PositionMeetingAny(float x, float y, int target);
// The direct entry of position_meeting: -1 is self's id, -2 other's.
bool Instance_PositionMeeting(CInstance* self, CInstance* other, float x, float y, int target);

// An instance id with its squared distance from a point, for ordered lists.
struct InstanceDistance {
    int32_t id;
    float distanceSq;
};
// Orders by distance, ascending (a strict weak order for std::sort).
bool Instance_CompareDistance(const InstanceDistance& a, const InstanceDistance& b);

// ---- movement ----
void Instance_Bounce(CInstance* self, bool advanced, bool againstAll);
void Instance_MoveContact(CInstance* self, float direction, float maxDistance, bool againstAll);
void Instance_MoveOutside(CInstance* self, float direction, float maxDistance, bool againstAll);
void Instance_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
void Instance_MoveSnap(CInstance* self, float hsnap, float vsnap);

// ---- rooms and game ----
// Requests the room at the end of the frame; false (and the game ends with
// "Unexisting room number: <n>") when it does not exist.
bool Room_Goto(int roomIndex);
void Room_GotoNext();
void Room_GotoPrevious();
void Game_Restart();
// Runs the game-end scripts once and requests the end of the game.
void Game_RunEndScripts();
// Whether the game-end scripts are running now.
bool Game_EndScriptsRunning();
// The direct entry of game_end: an argument sets the exit code; then the
// end scripts, the end request and "###game_end###<code>" on the normal console.
void Game_EndWithCode(int argc, RValue* args);
// Forgets what a run left (end scripts run, removal count); called before a game starts.
void Run_ResetCommands();
