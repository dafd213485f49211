/*
 * Logs the length of a chunk and reports success, reading none of its bytes.
 */
#include "shell/extensions/Extension_Load.h"

#include "core/Console.h"

bool Extension_LoadChunk(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("Extension_LoadChunk: %zu bytes accepted\n", length);
    return true;
}

bool Extension_BindAll() { return true; }
