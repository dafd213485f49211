/*
 * Both chunk loaders log the payload length and report success without reading the image, and the
 * prepare pass simply reports success.
 */
#include "sequence/Sequence_Load.h"

#include "core/Console.h"

bool AnimCurve_LoadChunk(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("AnimCurve_LoadChunk: %zu bytes accepted\n", length);
    return true;
}

bool Sequence_LoadChunk(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("Sequence_LoadChunk: %zu bytes accepted\n", length);
    return true;
}

bool Sequence_Prepare() { return true; }
