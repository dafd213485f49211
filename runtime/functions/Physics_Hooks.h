// The runtime's side of the physics layer: the builtin registrar and the
// current room's world.
#pragma once

class CPhysicsWorld;

// Registers the physics builtins (the "Physics.." family).
void InitPhysicsFunctions();
// The current room's physics world, null without one.
CPhysicsWorld* Room_PhysicsWorld();
