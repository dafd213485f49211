// Liquid particles in a physics world: milliseconds per frame (60 fps, one
// sub-step) of a container with a few static bodies and twenty dynamic
// boxes, filled with N liquid particles, beside the same scene's rigid
// bodies alone (N = 0) to show what the particles cost. Each iteration
// builds the scene, lets the liquid fall for 60 untimed frames and times the
// next 60. The particle count at which a 60 fps frame (16.7 ms) is spent is
// read off the rows for 2,500 to 120,000 particles (ms_per_frame is CPU time;
// Google Benchmark prints it with an "s" suffix).
//
// BM_ParticleKinds steps 10,000 particles in a closed box for 600 steps
// (60 fps, one sub-step): water in one block, elastic particles in 16
// groups, and 16 rigid groups; BM_Box2DBoxes steps Box2D alone with 1,000
// dynamic boxes in the same box for 600 steps, the rigid-body baseline.
// ms_per_step is CPU time per step; check sums the particles' final
// positions.
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <cstdio>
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

// A closed box 1,600 x 1,200 pixels.
void ClosedBox(b2World* w) {
    StaticBox(w, 800, 1210, 820, 10);
    StaticBox(w, 800, -10, 820, 10);
    StaticBox(w, -10, 600, 10, 620);
    StaticBox(w, 1610, 600, 10, 620);
}

enum Kind { KIND_WATER, KIND_ELASTIC, KIND_RIGID };

std::unique_ptr<CPhysicsWorld> KindScene(Kind kind) {
    auto world = std::make_unique<CPhysicsWorld>(kScale, 60);
    ClosedBox(world->LibraryWorld());
    if (kind == KIND_WATER) {
        // 101 x 101 on the 7.5-pixel lattice.
        world->BeginParticleGroup(0, 0, 800, 800, 0, 0, 0, 0, 0xFF8000, 1, 1, 0);
        world->SetParticleGroupBox(378, 378);
        world->EndParticleGroup();
    } else {
        // 16 groups of 25 x 25, spaced apart, thrown a little.
        for (int g = 0; g < 16; ++g) {
            const float x = 200 + 400 * (g % 4), y = 250 + 230 * (g / 4);
            const uint32_t flags = kind == KIND_ELASTIC ? PARTICLE_ELASTIC : 0;
            const uint32_t groupFlags = kind == KIND_RIGID ? PARTICLE_GROUP_RIGID : 0;
            world->BeginParticleGroup(flags, groupFlags, x, y, 10.0f * g, 40.0f * (g % 3 - 1), 0, 20, 0xFF8000, 1, 1,
                                      0);
            world->SetParticleGroupBox(93, 93);
            world->EndParticleGroup();
        }
    }
    return world;
}

void BM_ParticleKinds(benchmark::State& state) {
    const Kind kind = static_cast<Kind>(state.range(0));
    constexpr int kSteps = 600;
    int particles = 0;
    double contacts = 0, check = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CPhysicsWorld> world = KindScene(kind);
        particles = world->ParticleCount();
        state.ResumeTiming();
        for (int f = 0; f < kSteps; ++f) world->Step(60, false);
        state.PauseTiming();
        contacts = static_cast<double>(world->Particles()->ContactCount());
        check = 0;
        for (int32_t i = 0; i < world->Particles()->Count(); ++i)
            check += world->Particles()->Position(i).x + 1e-3 * world->Particles()->Position(i).y;
        world.reset();
        state.ResumeTiming();
    }
    state.counters["contacts"] = contacts;
    // The particles' positions summed: the same figure before and after a
    // change that must not change what the solver does.
    char label[96];
    std::snprintf(label, sizeof label, "%s, check %.6f",
                  kind == KIND_WATER ? "water" : kind == KIND_ELASTIC ? "elastic groups" : "rigid groups", check);
    state.SetLabel(label);
    state.counters["particles"] = particles;
    state.counters["ms_per_step"] = benchmark::Counter(double(state.iterations()) * kSteps * 1e-3,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Box2DBoxes(benchmark::State& state) {
    constexpr int kSteps = 600;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
        ClosedBox(world.get());
        b2PolygonShape box;
        box.SetAsBox(12 * kScale, 12 * kScale);
        for (int i = 0; i < 1000; ++i) {
            b2BodyDef bd;
            bd.type = b2_dynamicBody;
            bd.position.Set((60 + 30 * (i % 50)) * kScale, (100 + 30 * (i / 50)) * kScale);
            world->CreateBody(&bd)->CreateFixture(&box, 1.0f);
        }
        state.ResumeTiming();
        for (int f = 0; f < kSteps; ++f) world->Step(1.0f / 60.0f, 8, 8);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["bodies"] = 1000;
    state.counters["ms_per_step"] = benchmark::Counter(double(state.iterations()) * kSteps * 1e-3,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Box2DBoxes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ParticleKinds)
    ->Arg(KIND_WATER)
    ->Arg(KIND_ELASTIC)
    ->Arg(KIND_RIGID)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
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
