// Effects: 100 effect_create_above calls a frame through the builtin table,
// kinds 0 to 11 in turn in all three sizes, at a game speed of 60 measured at
// 60 (e = 0.5); after each frame the particles are stepped once and the
// systems cleared every 10 frames, so the particle count stays bounded. The
// room and its layers are a stand-in reached through the particle hooks; no
// peer runs this. Reported in µs per frame (the 100 calls and the update).
#include <benchmark/benchmark.h>

#include "core/MemoryManager.h"
#include "core/Random.h"
#include "core/Timing.h"
#include "functions/Function/Function_Particles.h"
#include "particles/Particle_Main.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"

namespace {

int g_room = 0;
int32_t g_elements = 0;

void BM_EffectCreateAbove(benchmark::State& state) {
    MemoryManager::Init();
    ParticleHooks& h = g_particleHooks;
    h.layerModel = [] { return true; };
    h.currentRoom = [] { return reinterpret_cast<CRoom*>(&g_room); };
    h.addElementAtDepth = [](CRoom*, int32_t, int32_t) { return ++g_elements; };
    h.roomSpeed = [](CRoom*) { return 60.0; };
    h.roomSize = [](CRoom*, float* w, float* hgt) {
        *w = 640;
        *hgt = 480;
        return true;
    };
    h.measuredFps = [] { return 60.0; };
    g_GameSpeedClock.SetFPS(60);
    Particles_Init();
    Random_SetSeed(7);
    Function_FreeAll();
    Particles_RegisterFunctions();
    int id = -1;
    Function_Find("effect_create_above", &id);
    RValue args[5];
    RValue* pointers[5];
    for (int i = 0; i < 5; ++i) pointers[i] = &args[i];
    int64_t frame = 0, particles = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            args[0].InitReal(i % 12);
            args[1].InitReal(100 + i);
            args[2].InitReal(200);
            args[3].InitReal(i / 12 % 3);
            args[4].InitReal(0x40C0FF);
            RValue result;
            Function_CallBuiltin(nullptr, nullptr, &result, 5, id, pointers);
        }
        ParticleSystem_Update(Effect_System(false));
        particles += ParticleSystem_CountParticles(Effect_System(false));
        if (++frame % 10 == 0) Effect_Clear();
    }
    state.counters["particles"] = benchmark::Counter(double(particles), benchmark::Counter::kAvgIterations);
    Function_FreeAll();
    Particles_Shutdown();
}
BENCHMARK(BM_EffectCreateAbove)->Unit(benchmark::kMicrosecond);

}  // namespace
