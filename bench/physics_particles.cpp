// Liquid particles in a physics world: milliseconds per frame (60 fps, one
// sub-step) of a container with a few static bodies and twenty dynamic
// boxes, filled with N liquid particles, beside the same scene's rigid
// bodies alone (N = 0) to show what the particles cost. Each iteration
// builds the scene, lets the liquid fall for 60 untimed frames and times the
// next 60. The particle count at which a 60 fps frame (16.7 ms) is spent is
// read off the rows for 2,500 to 120,000 particles (ms_per_frame is CPU time;
// Google Benchmark prints it with an "s" suffix).
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <memory>

#include "physics/PhysicsParticles.h"
#include "physics/PhysicsWorld_Class.h"

namespace {

constexpr float kScale = 0.1f;
constexpr int kWarm = 60, kTimed = 60;

void StaticBox(b2World* world, float x, float y, float hw, float hh, float angle = 0.0f) {
    b2BodyDef def;
    def.position.Set(x * kScale, y * kScale);
    def.angle = angle;
    b2PolygonShape shape;
    shape.SetAsBox(hw * kScale, hh * kScale);
    world->CreateBody(&def)->CreateFixture(&shape, 0.0f);
}

// A container 2,400 pixels wide, three static obstacles in it, twenty
// dynamic boxes, and the liquid: a block of about n particles.
std::unique_ptr<CPhysicsWorld> Scene(int n) {
    auto world = std::make_unique<CPhysicsWorld>(kScale, 60);
    b2World* w = world->LibraryWorld();
    StaticBox(w, 1200, 1210, 1220, 20);
    StaticBox(w, -10, 700, 20, 520);
    StaticBox(w, 2410, 700, 20, 520);
    StaticBox(w, 600, 1000, 120, 20, 0.3f);
    StaticBox(w, 1200, 900, 80, 80);
    b2BodyDef circleDef;
    circleDef.position.Set(1800 * kScale, 1000 * kScale);
    b2CircleShape circle;
    circle.m_radius = 100 * kScale;
    w->CreateBody(&circleDef)->CreateFixture(&circle, 0.0f);
    b2PolygonShape box;
    box.SetAsBox(12 * kScale, 12 * kScale);
    for (int i = 0; i < 20; ++i) {
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position.Set((200 + 100 * i) * kScale, 300 * kScale);
        w->CreateBody(&bd)->CreateFixture(&box, 1.0f);
    }
    if (n > 0) {
        // The lattice is 7.5 pixels: a block of n particles 2,200 pixels wide.
        const float width = 2200.0f, height = 7.5f * 7.5f * n / width;
        world->BeginParticleGroup(0, 0, 1200, 600 - height / 2, 0, 0, 0, 0, 0xFF8000, 1, 1, 0);
        world->SetParticleGroupBox(width / 2, height / 2);
        world->EndParticleGroup();
    }
    return world;
}

void BM_PhysicsLiquid(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    int particles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CPhysicsWorld> world = Scene(n);
        for (int f = 0; f < kWarm; ++f) world->Step(60, false);
        particles = world->ParticleCount();
        state.ResumeTiming();
        for (int f = 0; f < kTimed; ++f) world->Step(60, false);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["particles"] = particles;
    state.counters["ms_per_frame"] = benchmark::Counter(double(state.iterations()) * kTimed * 1e-3,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_PhysicsLiquid)
    ->Arg(0)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Arg(120000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
