#include "world/World_Load.h"

#include "core/Console.h"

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

void Object_Init() {}

bool Object_Load(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("Object_Load: %zu bytes accepted\n", length);
    return true;
}

bool Object_Prepare() { return true; }

void Room_Init() {}

bool Room_Load(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("Room_Load: %zu bytes accepted\n", length);
    return true;
}

bool Game_Prepare() { return true; }
