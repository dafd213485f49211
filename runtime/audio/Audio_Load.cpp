/*
 * Accepts the audio chunks without reading them: each loader logs the length it is given and
 * returns true, while the start-up and prepare hooks do nothing.
 */
#include "audio/Audio_Load.h"

#include "core/Console.h"

void Audio_Init() {}

bool Audio_Load(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("Audio_Load: %zu bytes accepted\n", length);
    return true;
}

bool AudioGroup_Load(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("AudioGroup_Load: %zu bytes accepted\n", length);
    return true;
}

bool Audio_WAVs(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("Audio_WAVs: %zu bytes accepted\n", length);
    return true;
}

void Audio_Prepare() {}
