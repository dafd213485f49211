// Every object of zparticles linked with core only: the link fails if the
// particle layer needs a symbol of the runtime library above it. Run, with
// its hooks unset (no layer model, nothing drawn), it loads an emitter chunk
// and runs a system made by hand.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/MemoryManager.h"
#include "core/Random.h"
#include "particles/Particle_Main.h"
#include "support/LinksAlone.h"

int main() {
    LinksAlone alone("zparticles");
    MemoryManager::Init();
    Random_SetSeed(7);

    // A chunk of one emitter entry (188 bytes) at 16, its name at 204.
    std::vector<uint8_t> file(220, 0);
    const uint32_t head[] = {0, 1, 16};
    std::memcpy(file.data(), head, sizeof head);
    const uint32_t name = 204;
    std::memcpy(&file[16], &name, 4);
    std::memcpy(&file[204], "em", 3);
    alone.Check(ParticleEmitterAssets_Load(file.data(), file.size(), 0, 16), "an emitter chunk is refused");
    alone.Check(ParticleEmitterAssets_Count() == 1 && ParticleType_Exists(0), "the emitter's type was not made");
    const uint32_t lying = 1000;
    std::memcpy(&file[4], &lying, 4);
    alone.Check(!ParticleEmitterAssets_Load(file.data(), file.size(), 0, 16), "a lying entry count loaded");

    alone.Check(ParticleSystem_Create(-1, false) == -1, "a system was made without the layer model");
    const int32_t system = ParticleSystem_CreateFromAsset(-1, -1, false, 5);  // on an element
    const int32_t type = ParticleType_Create();
    ParticleType_Get(type)->lifeMin = ParticleType_Get(type)->lifeMax = 2;
    ParticleSystem_CreateParticles(system, 10, 10, type, 3);
    alone.Check(ParticleSystem_CountParticles(system) == 3, "three particles were not made");
    ParticleSystem_Update(system);
    ParticleSystem_Update(system);
    alone.Check(ParticleSystem_CountParticles(system) == 0, "particles outlived their life");
    ParticleSystem_Draw(system, 0xFFFFFF, 1.0f);  // nothing to draw with: no hooks

    Particles_Shutdown();
    ParticleAssets_Free();
    alone.Check(ParticleSystem_Slots() == 0 && ParticleType_Slots() == 0, "the tables kept entries");
    return alone.ExitCode();
}
