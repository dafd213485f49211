// Every object of zparticles linked with core only: the link fails if the
// particle layer needs a symbol of the runtime library above it. Run, its
// loaders accept their chunks on their own.
#include <cstdint>

#include "particles/Particle_Load.h"
#include "support/LinksAlone.h"

int main() {
    LinksAlone alone("zparticles");
    const uint8_t image[16] = {};
    alone.Check(ParticleEmitter_LoadChunk(image, sizeof image, 8, 8), "an emitter chunk is refused");
    alone.Check(ParticleSystem_LoadChunk(image, sizeof image, 8, 8), "a system chunk is refused");
    return alone.ExitCode();
}
