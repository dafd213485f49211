// The physics particle builtins with outside numbers: each input is a run of
// calls (a builtin of the particle family, its arguments picked from edge
// values, any combination of the particle and group flag bits, or raw
// bytes: groups, flags, ranges, buffers, lists, NaN and huge values) on one
// world, with frames stepped in between, so that every behaviour the flags
// switch on (and off again) runs. Every call must end
// without a crash, an unbounded allocation or a particle count past the
// maximum; what the builtins refuse they report as errors.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "data/DsList.h"
#include "data/DsTable.h"
#include "data/buffer/Buffer_Table.h"
#include "fuzz/FuzzSupport.h"
#include "physics/Function_Physics.h"
#include "physics/PhysicsParticles.h"
#include "physics/PhysicsWorld_Class.h"
#include "physics/Physics_Hooks.h"

namespace {

CPhysicsWorld* g_world = nullptr;
std::vector<uint8_t> g_verts;
int32_t g_buffers[3] = {-1, -1, -1};

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    double Number() {
        static const double kEdge[] = {0, 1, -1, 2, 3, 4, 8, 16, 31, 32, 0.5, -0.5, 10, 100, 1000, 1e6, 1e9,
                                       -1e9, 2147483647.0, -2147483648.0, 4294967295.0, 1e30, -1e30,
                                       INFINITY, -INFINITY, NAN, 0.0005, 360, 3e-7};
        const uint8_t pick = Byte();
        if (pick < 200) return kEdge[pick % (sizeof kEdge / sizeof kEdge[0])];
        if (pick >= 230 && pick < 246) {
            // Any combination of the particle and group flag bits (0 to 15).
            const uint32_t low = Byte();
            return static_cast<double>(low | (static_cast<uint32_t>(Byte()) << 8));
        }
        if (pick < 230) {
            // A buffer or list index.
            const uint8_t b = Byte() % 5;
            return b < 3 ? g_buffers[b] : (b == 3 ? 0 : 99);
        }
        double v = 0;
        uint8_t raw[8] = {};
        for (uint8_t& r : raw) r = Byte();
        std::memcpy(&v, raw, 8);
        return v;
    }
};

void Call(const PhysicsBuiltin& b, Input* in) {
    RValue values[16];
    const int argc = b.argc < 16 ? b.argc : 16;
    double args[16] = {};
    for (int i = 0; i < argc; ++i) args[i] = in->Number();
    const std::string name = b.name;
    // Keep runs short: no limit above a few thousand particles.
    if (name == "physics_particle_set_max_count" && !(args[0] >= 1 && args[0] <= 4000)) return;
    for (int i = 0; i < argc; ++i) {
        values[i].InitReal(args[i]);
        values[i].flags = 0;
    }
    RValue result;
    result.kind = VALUE_UNDEFINED;
    b.handler(result, nullptr, nullptr, argc, argc > 0 ? values : nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    Error_SetSuppressed(true);
    g_physicsHooks.hasRoom = [] { return true; };
    g_physicsHooks.currentWorld = [] { return g_world; };
    g_physicsHooks.spriteFrameCount = [](int32_t sprite) { return sprite == 1 ? 4 : (sprite == 2 ? 0 : -1); };
    g_physicsHooks.spriteFrame = [](int32_t, int32_t frame, PhysicsSpriteFrame* out) {
        if (frame < 0 || frame >= 4) std::abort();
        out->texture = &g_verts;
        out->width = out->height = 2;
        return true;
    };
    g_physicsHooks.allocVerts = [](void*, int n) -> void* {
        if (n <= 0 || n > 6 * PARTICLE_HARD_LIMIT) std::abort();
        g_verts.assign(static_cast<size_t>(n) * 24, 0);
        return g_verts.data();
    };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    Input in{data, size};
    g_world = new CPhysicsWorld(0.1f, 60);
    g_world->SetParticleMaxCount(4000);
    g_buffers[0] = Buffer_New(16, 0, 1);   // fixed
    g_buffers[1] = Buffer_New(8, 1, 4);    // grow
    g_buffers[2] = Buffer_New(12, 2, 1);   // wrap
    int count = 0;
    const PhysicsBuiltin* table = Physics_GetBuiltins(&count);
    // The particle family follows the joints in the table.
    int first = 0;
    while (first < count && std::strncmp(table[first].name, "physics_particle_", 17) != 0) ++first;
    for (int calls = 0; in.More() && calls < 64; ++calls) {
        const uint8_t op = in.Byte();
        if (op % 8 == 0) {
            g_world->Step(60, false);
        } else {
            Call(table[first + op % (count - first)], &in);
        }
        const int32_t limit = g_world->GetParticleMaxCount();
        if (limit > 0 && g_world->ParticleCount() > limit) {
            std::fprintf(stderr, "particle count %d past the maximum %d\n", g_world->ParticleCount(), limit);
            std::abort();
        }
    }
    g_world->Step(60, false);
    delete g_world;
    g_world = nullptr;
    for (int32_t& b : g_buffers) {
        Buffer_Delete(b);
        b = -1;
    }
    return 0;
}
