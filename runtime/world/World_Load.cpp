#include "world/World_Load.h"

#include "core/Console.h"
#include "world/Object_Lists.h"

void Path_Init() {}

bool Path_Load(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("Path_Load: %zu bytes accepted\n", length);
    return true;
}

void Path_FreeAll() {}

void TimeLine_Init() {}

bool TimeLine_Load(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("TimeLine_Load: %zu bytes accepted\n", length);
    return true;
}

void TimeLine_FreeAll() {}

bool TimeLine_Prepare() { return true; }

// The per-event object lists (and collision pairs) the frame loop walks.
bool Object_Prepare() {
    Object_CreateEventLists();
    return true;
}

// Room_Init and Room_Load live with the room table (world/Room_Main.cpp).

bool Game_Prepare() { return true; }
