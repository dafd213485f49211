// Stand-in: rooms have no physics world and no particle systems.
#include "physics/Physics_Frame.h"

bool Physics_RoomHasWorld() { return false; }
void Physics_WorldStep(int, bool) {}
void ParticleSystem_StepAll() {}
void ParticleSystem_ApplyDepthChanges() {}
