/*
 * Both loaders log the chunk length and return true; the image pointer, its size and the offset go
 * unread.
 */
#include "functions/Library_Load.h"

#include "core/Console.h"

bool Language_LoadChunk(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("Language_LoadChunk: %zu bytes accepted\n", length);
    return true;
}

bool Tags_LoadChunk(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("Tags_LoadChunk: %zu bytes accepted\n", length);
    return true;
}
