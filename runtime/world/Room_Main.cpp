// Stand-in for the room module's pending room change and current room name; the room and frame-loop modules replace it.
#include "world/Room_Main.h"

#include <atomic>

namespace {
std::atomic<int> g_newRoom{-1};
const char* g_currentRoomName = nullptr;
}  // namespace

void Run_SetNewRoom(int code) { g_newRoom.store(code); }
int Run_GetNewRoom() { return g_newRoom.load(); }

const char* Room_GetCurrentName() { return g_currentRoomName ? g_currentRoomName : "<undefined>"; }
void Room_SetCurrentName(const char* name) { g_currentRoomName = name; }
