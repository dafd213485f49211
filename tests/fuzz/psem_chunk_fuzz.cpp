// The "PSEM" chunk from outside bytes. The first word's low 31 bits pick the
// chunk payload's offset (modulo the data size plus 8, so offsets past the
// end occur); the payload runs to the end of the data, copied to a block of
// exactly its size. Every loaded emitter is instantiated in a system of its
// own and stepped (emitters of more than a few thousand particles a step, and
// types that spawn more than five from each particle, are left out; large
// counts are neither stepped again nor drawn, and once 100,000 particles are
// left no further emitter runs: their cost is the count, not the bytes). Seeds: writer-made chunks (fuzz_seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/Random.h"
#include "fuzz/FuzzSupport.h"
#include "particles/Particle_Main.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecordInput in;
    if (!fuzz::PickRecord(data, size, &in)) return 0;
    Random_SetSeed(1);
    if (ParticleEmitterAssets_Load(in.image.data(), in.image.size(), in.offset, in.length)) {
        // Types that spawn many particles from each one multiply the count
        // every step: such inputs are loaded but not run.
        bool tame = true;
        for (int32_t t = 0; t < ParticleType_Slots(); ++t)
            if (const CParticleType* type = ParticleType_Get(t)) tame = tame && type->deathNumber <= 5 && type->stepNumber <= 5;
        int64_t made = 0;  // particles left by the emitters run so far
        for (int32_t i = 0; tame && made < 100000 && i < ParticleEmitterAssets_Count() && i < 16; ++i) {
            const CParticleEmitter* asset = ParticleEmitterAsset_Get(i);
            if (asset->number > 2000 || asset->number < -2000) continue;
            const int32_t system = ParticleSystem_CreateFromAsset(-1, -1, false, 1);
            const int32_t e = ParticleEmitter_Create(system);
            CParticleEmitter* em = ParticleEmitter_Get(system, e);
            *em = *asset;
            em->inUse = 1;
            em->particles = nullptr;
            em->particleCapacity = em->particleCount = 0;
            ParticleSystem_Burst(system, e, em->particleType, em->number);
            for (int step = 0; step < 3 && ParticleSystem_CountParticles(system) < 5000; ++step)
                ParticleSystem_Update(system);
            made += ParticleSystem_CountParticles(system);
            if (ParticleSystem_CountParticles(system) < 5000) ParticleSystem_Draw(system, 0xFFFFFF, 1.0f);
        }
    } else if (Particles_LoadError()[0] == '\0') {
        fuzz::Fail("emitter chunk", "refused without a reason");
    }
    Particles_Shutdown();
    ParticleAssets_Free();
    return 0;
}
