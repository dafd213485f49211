// Stand-in for the physics world of a frame; the physics module replaces it.
#pragma once

// Whether the current room has a physics world (then it moves the instances).
bool Physics_RoomHasWorld();
// One step of the room's physics world at the given rate.
void Physics_WorldStep(int rate, bool anyOnPath);
