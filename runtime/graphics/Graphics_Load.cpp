/*
 * Accepts every effect chunk unread: logs its length and reports success.
 */
#include "graphics/Graphics_Load.h"

#include "core/Console.h"

bool Effect_LoadChunk(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("Effect_LoadChunk: %zu bytes accepted\n", length);
    return true;
}

