// The game-running flag that the application's main loop polls, and the
// binding of the frame loop to the instances, objects and events.
#pragma once
#include "world/MainLoop.h"

// Whether the game is running (set once the game starts, cleared at game end or quit).
void Run_SetRunning(bool running);
bool Run_IsRunning();

// Binds the frame loop's instance walks, instance fields and event calls to
// the instance, object and event modules, and registers the object-change
// step of the queued list changes. The room entries are left as they are.
void Run_InstallInstanceHooks();

// Every instance of the objects that have the event (type, subtype): object
// by object in list order, each object's instances in list order (the next
// node is taken first: the event may take the instance out).
void Run_WalkListed(int type, int subtype, InstanceVisitor visit, void* context);
