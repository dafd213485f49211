#include "graphics/Graphics_Load.h"

#include "core/Console.h"

void Font_FindSDFShader() {}

bool Shader_LoadChunk(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("Shader_LoadChunk: %zu bytes accepted\n", length);
    return true;
}

bool Effect_LoadChunk(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("Effect_LoadChunk: %zu bytes accepted\n", length);
    return true;
}

void Layer_ResetTables() {}

