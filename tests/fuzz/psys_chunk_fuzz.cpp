// The "PSYS" chunk from outside bytes, picked as the emitter chunk's target
// picks its chunk (the first word's low 31 bits). Two emitter assets stand in
// the table, so entries name real and missing emitters alike; every loaded
// system asset is instantiated, stepped, drawn and destroyed. Seeds:
// writer-made chunks (fuzz_seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Random.h"
#include "fuzz/FuzzSupport.h"
#include "particles/Particle_Main.h"

namespace {

// Two stream emitters of one particle a step, laid out as a PSEM chunk.
void LoadTwoEmitters() {
    static uint8_t chunk[8 + 2 * 4 + 2 * 188] = {};
    static bool made = false;
    if (!made) {
        const uint32_t head[4] = {0, 2, 16, 16 + 188};
        std::memcpy(chunk, head, sizeof head);
        for (int i = 0; i < 2; ++i) {
            uint8_t* e = chunk + 16 + 188 * i;
            const int32_t number = 1, sprite = -1;
            const float life = 5.0f, one = 1.0f;
            std::memcpy(e + 8, &number, 4);
            std::memcpy(e + 40, &sprite, 4);
            std::memcpy(e + 80, &life, 4);
            std::memcpy(e + 84, &life, 4);
            std::memcpy(e + 96, &one, 4);
            std::memcpy(e + 100, &one, 4);
        }
        made = true;
    }
    ParticleEmitterAssets_Load(chunk, sizeof chunk, 0, sizeof chunk);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecordInput in;
    if (!fuzz::PickRecord(data, size, &in)) return 0;
    Random_SetSeed(1);
    LoadTwoEmitters();
    if (ParticleSystemAssets_Load(in.image.data(), in.image.size(), in.offset, in.length)) {
        for (int32_t i = 0; i < ParticleSystemAssets_Count() && i < 64; ++i) {
            const int32_t system = ParticleSystem_CreateFromAsset(i, -1, false, 1);
            for (int step = 0; step < 3; ++step) ParticleSystem_Update(system);
            ParticleSystem_Draw(system, 0xFFFFFF, 1.0f);
            if (i % 2 == 1) ParticleSystem_Destroy(system);
        }
        ParticleSystemAsset_Find("ps");
    } else if (Particles_LoadError()[0] == '\0') {
        fuzz::Fail("system chunk", "refused without a reason");
    }
    Particles_Shutdown();
    ParticleAssets_Free();
    return 0;
}
