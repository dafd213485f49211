// The rollback frame loop: simulating one frame on synchronised inputs and
// making the players' objects.
#pragma once
#include <cstdint>

// Simulates one frame; true when the frame was advanced.
bool Rollback_Advance();
// Makes the player's object on the players' layer (event 1016).
void Rollback_CreatePlayerObjectOnLayer(int32_t player);
