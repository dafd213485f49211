#include "particles/Particle_Load.h"

#include "core/Console.h"

bool ParticleEmitter_LoadChunk(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("ParticleEmitter_LoadChunk: %zu bytes accepted\n", length);
    return true;
}

bool ParticleSystem_LoadChunk(const uint8_t*, size_t, size_t, size_t length) {
    VerboseConsole->Output("ParticleSystem_LoadChunk: %zu bytes accepted\n", length);
    return true;
}

void Particle_RegisterShapeNames() {}
