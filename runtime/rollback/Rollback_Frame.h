// The rollback frame loop: the frame body that replaces the world's own while
// a rollback game exists. The step runs only on inputs the back-end has
// synchronised, under a random generator state of its own and with the frame
// counter the saved states carry; the draw runs every rendered frame on the
// generator state of the rest of the program. It also makes the players'
// objects, fires the start event (Other 77) and performs the reset that ends
// a session. Main thread only.
#pragma once
#include <cstdint>
#include <string>

// The replacement frame body, called by the main loop once per rendered frame.
void Rollback_Frame(void* frameTime);
// Simulates one frame; true when the frame was advanced. The back-end calls
// it again through the listener when it replays frames.
bool Rollback_Advance();
// Makes the objects of every player in the players map, in ascending player id.
void Rollback_CreatePlayerObjects();
// Makes the player's object on the layer (a layer id of the current room).
void Rollback_CreatePlayerObject(int32_t layer, int32_t player);
// Makes the player's object on the players' layer (event 1016).
void Rollback_CreatePlayerObjectOnLayer(int32_t player);
// The reset is performed by the next frame; the game stops running.
void Rollback_RequestReset();
// Performs the start event on every active instance of the current room.
void Rollback_FireStartEvent(bool firstStart, bool lateJoin);
// The user's request to simulate the frame again: nothing in this system
// sets it; rollback_sync_on_frame clears it.
void Rollback_SetUserSyncRequest(bool on);
// The name a player without a record is shown by: "local player N" when the
// player count is 1 or the session is a sync test; false otherwise.
bool Rollback_LocalPlayerName(int32_t player, std::string* out);
