// Stand-in for the room module's pending room change and current room name; the room and frame-loop modules replace it.
#pragma once

// New-room code: -1 no change, -100 end the game, -200 restart, -300 load,
// -400 quit, 0 or more a room index. Acted on at the end of the frame.
void Run_SetNewRoom(int code);
int Run_GetNewRoom();

// The current room's name; "<undefined>" when there is no room.
const char* Room_GetCurrentName();
void Room_SetCurrentName(const char* name);
