// Particle systems per frame: one system held near 1k, 10k and 100k live
// shape particles (disks of 64 x 64 at size 0.25 over a 1200 x 720 window)
// by a stream emitter, with a burst every 30 frames, death particles (one in
// four) and step particles (one in twenty a step) of two short-lived types.
// One frame per iteration: Start_Frame, clear, ParticleSystem_Update, the
// draw, End_Frame (copy to the window and swap) and glFinish. Reported in ms
// per frame of wall time, with the particles alive and the memory manager's
// allocations per frame ("allocs"; the aim is none once the arrays have
// grown). bench/lua/love_particles runs the same emission in LÖVE 11.4
// (bench/rows/particles-*.json); LÖVE has no death or step particles, so its
// stream is raised to hold the same count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "BenchDevice.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/room/Particle_Elements.h"
#include "graphics/textures/ImageDecode.h"
#include "particles/Particle_Main.h"

extern "C" void glFinish(void);

namespace {

constexpr int kWidth = 1200, kHeight = 720;
constexpr int kLife = 60;

struct Scene {
    int32_t system = -1, stream = -1, burst = -1;
    int32_t main = -1, spark = -1, trail = -1;
};

// A system whose steady state holds about n particles.
Scene MakeScene(int n) {
    static bool opened = false;
    if (!opened) {
        Bench_OpenDevice(kWidth, kHeight);
        BuiltinImage_UseDefaultTable();
        Particles_InstallHooks();
        opened = true;
    }
    Particles_Init();
    Random_SetSeed(99);
    Scene s;
    s.spark = ParticleType_Create();
    s.trail = ParticleType_Create();
    s.main = ParticleType_Create();
    for (int32_t id : {s.spark, s.trail, s.main}) {
        CParticleType* t = ParticleType_Get(id);
        t->shape = 1;  // disk
        t->sizeMin = 0.2f, t->sizeMax = 0.3f;
        t->colourMode = 2;
        t->colour[0] = 0x2080FF, t->colour[1] = 0x20FFFF, t->colour[2] = 0xFF4020;
        t->alpha1 = 1.0f, t->alpha2 = 0.8f, t->alpha3 = 0.0f;
        t->dirMin = 0.0f, t->dirMax = 360.0f;
        t->speedMin = 0.5f, t->speedMax = 2.0f;
    }
    ParticleType_Get(s.spark)->lifeMin = ParticleType_Get(s.spark)->lifeMax = 10;
    ParticleType_Get(s.trail)->lifeMin = ParticleType_Get(s.trail)->lifeMax = 5;
    CParticleType* m = ParticleType_Get(s.main);
    m->lifeMin = kLife / 2, m->lifeMax = kLife * 3 / 2;
    m->gravAmount = 0.02f;
    m->sizeWiggle = 0.05f;
    m->angWiggle = 10.0f;
    m->deathType = s.spark, m->deathNumber = -4;
    m->stepType = s.trail, m->stepNumber = -20;
    s.system = ParticleSystem_CreateFromAsset(-1, -1, false, 1);
    s.stream = ParticleEmitter_Create(s.system);
    s.burst = ParticleEmitter_Create(s.system);
    ParticleEmitter_Region(s.system, s.stream, 0, kWidth, 0, kHeight, 1, 0);
    ParticleEmitter_Region(s.system, s.burst, 500, 700, 300, 420, 0, 0);
    // A main particle lives kLife steps on average, one in four leaves a
    // spark of 10 steps, and every twentieth step makes a trail particle of
    // 5: kLife + 2.5 + kLife / 4 particle-steps each.
    const double perMain = kLife + 2.5 + kLife / 4.0;
    const int rate = std::max(1, static_cast<int>(n / perMain + 0.5));
    ParticleEmitter_Stream(s.system, s.stream, s.main, rate);
    return s;
}

void Frame(const Scene& s, int frame) {
    Start_Frame();
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    GR_SetViewArea(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight), 0.0f);
    GR_Clear(0xFF201810u, 1.0f, GR_CLEAR_COLOUR);
    if (frame % 30 == 0) ParticleSystem_Burst(s.system, s.burst, s.main, 50);
    ParticleSystem_Update(s.system);
    ParticleSystem_Draw(s.system, 0xFFFFFF, 1.0f);
    VertexBuilder_Flush();
    End_Frame(true);
    glFinish();
}

void BM_Particles(benchmark::State& state) {
    const Scene s = MakeScene(static_cast<int>(state.range(0)));
    int frame = 0;
    for (int i = 0; i < 3 * kLife; ++i) Frame(s, frame++);  // the arrays reach their size
    const int64_t before = MemoryManager::AllocationCount();
    for (auto _ : state) Frame(s, frame++);
    state.counters["allocs"] = benchmark::Counter(double(MemoryManager::AllocationCount() - before),
                                                  benchmark::Counter::kAvgIterations);
    state.counters["particles"] = ParticleSystem_CountParticles(s.system);
    Particles_Shutdown();
}
BENCHMARK(BM_Particles)->ArgName("particles")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The simulation alone: the update of the same systems, no drawing.
void BM_ParticleUpdate(benchmark::State& state) {
    const Scene s = MakeScene(static_cast<int>(state.range(0)));
    int frame = 0;
    for (int i = 0; i < 3 * kLife; ++i, ++frame) ParticleSystem_Update(s.system);
    const int64_t before = MemoryManager::AllocationCount();
    for (auto _ : state) {
        if (frame++ % 30 == 0) ParticleSystem_Burst(s.system, s.burst, s.main, 50);
        ParticleSystem_Update(s.system);
    }
    state.counters["allocs"] = benchmark::Counter(double(MemoryManager::AllocationCount() - before),
                                                  benchmark::Counter::kAvgIterations);
    state.counters["particles"] = ParticleSystem_CountParticles(s.system);
    Particles_Shutdown();
}
BENCHMARK(BM_ParticleUpdate)->ArgName("particles")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
