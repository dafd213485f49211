// The room that runs, for the few hot paths that read it inline (the event
// walks ask for it on every instance). Everything else goes through
// Room_GetCurrent and Room_HasCurrent (world/Room_Main.h).
#pragma once

class CRoom;

// Null when no room runs; set by Room_SetCurrent only. Main thread only.
extern CRoom* g_RoomCurrent;
