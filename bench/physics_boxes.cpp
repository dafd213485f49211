// 1,000 dynamic boxes settling on a static floor: microseconds per frame
// through the physics layer (bodies bound by the fixture builtins in a
// writer-made physics room, the world's frame step with its write-back and
// collision events) beside the same scene in Box2D called directly.
// bench/love/physics.sh runs the scene in LÖVE 11.4's love.physics too.
// Each iteration builds the scene and runs 300 frames (5 s at 60 fps); the
// figures are the thread's CPU time over those frames. BM_PhysicsBoxesRatio
// runs both in each iteration and gives their ratio.
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "BenchWorld.h"
#include "datawriter/DataWriter.h"
#include "physics/PhysicsWorld_Class.h"
#include "twl/Twl.h"
#include "functions/Physics_Hooks.h"

namespace {

constexpr int kFrames = 300;
constexpr float kScale = 0.1f;
constexpr int OBJ_BOX = 0, OBJ_FLOOR = 1;
enum Code { E_BOX_BOX, E_BOX_FLOOR, E_FLOOR_BOX };

}  // namespace

// Empty collision events: they give the objects their categories (and the
// frame its event dispatch), as a game's would.
TWL_EVENT(twl_Object_obj_box_Collision_obj_box, E_BOX_BOX) {}
TWL_EVENT(twl_Object_obj_box_Collision_obj_floor, E_BOX_FLOOR) {}
TWL_EVENT(twl_Object_obj_floor_Collision_obj_box, E_FLOOR_BOX) {}

namespace {

int Link(CompiledCodeLinkage* linkage) { return twl::Link(linkage); }

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    twdata::General g;
    g.version = 14;
    g.generation = 2;
    g.roomOrder = {0};
    g.lastInstanceId = 100010;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());
    auto ev = [](int32_t subtype, int32_t code) { return twdata::ObjectEvent{.type = 4, .subtype = subtype, .codeIndex = code}; };
    twdata::Object box;
    box.name = "obj_box";
    box.events = {ev(OBJ_BOX, E_BOX_BOX), ev(OBJ_FLOOR, E_BOX_FLOOR)};
    twdata::Object floor;
    floor.name = "obj_floor";
    floor.events = {ev(OBJ_BOX, E_FLOOR_BOX)};
    twdata::AddObjects(w, {box, floor});
    twdata::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.kind = 2;
    twdata::Room room;
    room.name = "rm_boxes";
    room.speed = 60;
    room.width = 4000;
    room.height = 1000;
    room.recordVersion = 2;
    room.physics = true;
    room.gravityY = 10.0f;
    room.pixelsToMetres = kScale;
    room.layers = {layer};
    twdata::AddRooms(w, {room});
    std::vector<uint8_t> bytes;
    std::string error;
    w.Build(&bytes, &error);
    return bytes;
}

// The boxes: 50 columns of 20, 16 x 16 pixels, 2 pixels apart, above a
// floor 1,200 pixels wide.
struct Placed {
    float x, y;
};
std::vector<Placed> Boxes(int count) {
    std::vector<Placed> out;
    for (int i = 0; i < count; ++i) out.push_back({400.0f + (i % 50) * 18.0f, 600.0f - (i / 50) * 18.0f});
    return out;
}

double Builtin(const char* name, CInstance* self, std::vector<double> args) {
    int id = -1;
    if (!Function_Find(name, &id)) return -1;
    std::vector<RValue> values(args.size());
    std::vector<RValue*> pointers;
    for (size_t i = 0; i < args.size(); ++i) {
        values[i].InitReal(args[i]);
        values[i].flags = 0;
        pointers.push_back(&values[i]);
    }
    RValue result;
    result.kind = VALUE_UNDEFINED;
    Function_CallBuiltin(self, nullptr, &result, int(args.size()), id, pointers.empty() ? nullptr : pointers.data());
    return result.Kind() == VALUE_NUMBER ? result.real : -1;
}

// Thread CPU time, seconds.
double CpuNow() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void RegisterOnce() {
    benchworld::InitRuntime();
    static bool registered = false;
    if (!registered) {
        registered = true;
        InitPhysicsFunctions();
    }
}

// The scene through the physics layer: CPU seconds of its 300 frames; a
// negative figure when the game does not start.
double RunWrapper(int count, std::vector<uint8_t>& bytes, std::string* error) {
    if (!benchworld::Start(bytes, Link, error)) return -1;
    CRoom* room = Room_GetCurrent();
    const double floor = Builtin("physics_fixture_create", nullptr, {});
    Builtin("physics_fixture_set_box_shape", nullptr, {floor, 600, 10});
    const double box = Builtin("physics_fixture_create", nullptr, {});
    Builtin("physics_fixture_set_box_shape", nullptr, {box, 8, 8});
    Builtin("physics_fixture_set_density", nullptr, {box, 1});
    CInstance* f = room->CreateInstance(850, 700, OBJ_FLOOR);
    Builtin("physics_fixture_bind", f, {floor, -1});
    for (const Placed& p : Boxes(count)) {
        CInstance* i = room->CreateInstance(p.x, p.y, OBJ_BOX);
        Builtin("physics_fixture_bind", i, {box, -1});
    }
    CPhysicsWorld* world = room->physicsWorld;
    const double t0 = CpuNow();
    for (int frame = 0; frame < kFrames; ++frame) world->Step(60, false);
    const double spent = CpuNow() - t0;
    Builtin("physics_fixture_delete", nullptr, {floor});
    Builtin("physics_fixture_delete", nullptr, {box});
    benchworld::Stop();
    return spent;
}

// The same scene in Box2D called directly: CPU seconds of its 300 frames.
double RunBox2D(int count) {
    auto owned = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
    b2World& world = *owned;
    world.SetAutoClearForces(false);
    b2BodyDef fd;
    fd.position.Set(850 * kScale, 700 * kScale);
    b2Body* floor = world.CreateBody(&fd);
    b2PolygonShape floorShape;
    floorShape.SetAsBox(600 * kScale, 10 * kScale);
    floor->CreateFixture(&floorShape, 0.0f);
    b2PolygonShape boxShape;
    boxShape.SetAsBox(8 * kScale, 8 * kScale);
    for (const Placed& p : Boxes(count)) {
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position.Set(p.x * kScale, p.y * kScale);
        b2FixtureDef def;
        def.shape = &boxShape;
        def.density = 1.0f;
        def.friction = 0.2f;
        world.CreateBody(&bd)->CreateFixture(&def);
    }
    const double t0 = CpuNow();
    for (int frame = 0; frame < kFrames; ++frame) {
        world.Step(1.0f / 60.0f, 10, 10);
        world.ClearForces();
    }
    return CpuNow() - t0;
}

void BM_PhysicsBoxesWrapper(benchmark::State& state) {
    const int count = int(state.range(0));
    RegisterOnce();
    std::vector<uint8_t> bytes = WriteGame();
    std::string error;
    double spent = 0;
    for (auto _ : state) {
        const double s = RunWrapper(count, bytes, &error);
        if (s < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        spent += s;
        state.SetIterationTime(s);
    }
    state.counters["us_per_frame"] = 1e6 * spent / (double(state.iterations()) * kFrames);
}

void BM_PhysicsBoxesBox2D(benchmark::State& state) {
    const int count = int(state.range(0));
    double spent = 0;
    for (auto _ : state) {
        const double s = RunBox2D(count);
        spent += s;
        state.SetIterationTime(s);
    }
    state.counters["us_per_frame"] = 1e6 * spent / (double(state.iterations()) * kFrames);
}

// Both, one after the other in every iteration (which goes first takes
// turns), so that a machine busy with other work weighs on both alike:
// ratio is the layer's CPU time over Box2D's, the median of the iterations.
void BM_PhysicsBoxesRatio(benchmark::State& state) {
    const int count = int(state.range(0));
    RegisterOnce();
    std::vector<uint8_t> bytes = WriteGame();
    std::string error;
    std::vector<double> ratios;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const bool wrapperFirst = ratios.size() % 2 == 0;
        double a = 0, b = 0;
        if (!wrapperFirst) b = RunBox2D(count);
        a = RunWrapper(count, bytes, &error);
        if (a < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        if (wrapperFirst) b = RunBox2D(count);
        ours += a;
        theirs += b;
        ratios.push_back(a / b);
        state.SetIterationTime(a + b);
    }
    std::sort(ratios.begin(), ratios.end());
    const size_t k = ratios.size();
    state.counters["ratio"] = k % 2 == 1 ? ratios[k / 2] : 0.5 * (ratios[k / 2 - 1] + ratios[k / 2]);
    state.counters["ours_us_per_frame"] = 1e6 * ours / (double(k) * kFrames);
    state.counters["box2d_us_per_frame"] = 1e6 * theirs / (double(k) * kFrames);
}

}  // namespace

BENCHMARK(BM_PhysicsBoxesWrapper)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PhysicsBoxesBox2D)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PhysicsBoxesRatio)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();
