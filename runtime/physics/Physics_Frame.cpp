// Stand-in: rooms have no physics world.
#include "physics/Physics_Frame.h"

bool Physics_RoomHasWorld() { return false; }
void Physics_WorldStep(int, bool) {}
