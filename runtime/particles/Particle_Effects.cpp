// Effects: twelve ready-made particle bursts in three sizes, on two private
// persistent systems (one in front, one behind) and 35 private types whose
// settings are applied anew at every call. Speeds, growth and lifetimes are
// scaled by Effect_TimeScale so an effect takes the same time at any frame
// rate above 30.
#include <cmath>

#include "core/Random.h"
#include "core/Timing.h"
#include "particles/Particle_Main.h"

namespace {

// Holds the two system ids and the made flag that the functions below share. Effect_Create first
// calls Effect_Init, which makes whatever is gone, then scales the settings of one or two private
// types and emits particles from them into the chosen system. An id of -1 means that the system
// has not been made yet.
int32_t g_below = -1, g_above = -1;
bool g_typesMade = false;
// Kind 0: small, small smoke, medium, medium smoke, large, large smoke;
// kinds 1 to 9: small, medium, large; kinds 10 and 11: one each.
int32_t g_types[35];

bool LayerModel() { return g_particleHooks.layerModel != nullptr && g_particleHooks.layerModel(); }

// N / e rounded to the nearest integer, halves to even.
int32_t Life(double n, float e) { return static_cast<int32_t>(std::nearbyint(n / static_cast<double>(e))); }

// The settings an effect applies, each as the matching builtin does.
struct TypeSetter {
    // Not owned, and the setters write through it unchecked, so test it with valid() before
    // calling them.
    CParticleType* t;
    void Shape(int32_t shape) const {
        // The sprite is reset along with the shape, so no earlier sprite stays on the type.
        t->shape = shape;
        t->sprite = -1;
    }
    void Size(float min, float max, float incr, float wiggle = 0.0f) const {
        t->sizeMin = min;
        t->sizeMax = max;
        t->sizeIncr = incr;
        t->sizeWiggle = wiggle;
    }
    void Scale(float x, float y) const {
        t->xscale = x;
        t->yscale = y;
    }
    void Orientation(float min, float max, bool relative = false) const {
        t->angMin = min;
        t->angMax = max;
        t->angIncr = 0.0f;
        t->angWiggle = 0.0f;
        t->angRelative = relative ? 1 : 0;
    }
    void Direction(float min, float max, float wiggle = 0.0f) const {
        t->dirMin = min;
        t->dirMax = max;
        t->dirIncr = 0.0f;
        t->dirWiggle = wiggle;
    }
    void Speed(float min, float max, float incr = 0.0f) const {
        t->speedMin = min;
        t->speedMax = max;
        t->speedIncr = incr;
        t->speedWiggle = 0.0f;
    }
    void Alpha(float a1, float a2, float a3) const {
        t->alpha1 = a1;
        t->alpha2 = a2;
        t->alpha3 = a3;
    }
    void Life(int32_t min, int32_t max) const {
        t->lifeMin = min;
        t->lifeMax = max;
    }
    void Gravity(float amount, float dir) const {
        t->gravAmount = amount;
        t->gravDir = dir;
    }
};

// Size 0 small, 2 large, anything else medium: 0, 1 or 2.
int SizeIndex(int32_t size) { return size == 0 ? 0 : size == 2 ? 2 : 1; }

// Leaves w and h unwritten when there is no current room or a hook is missing, so use them only
// after true.
bool CurrentRoomSize(float* w, float* h) {
    CRoom* room = g_particleHooks.currentRoom != nullptr ? g_particleHooks.currentRoom() : nullptr;
    if (room == nullptr || g_particleHooks.roomSize == nullptr) return false;
    return g_particleHooks.roomSize(room, w, h);
}

}  // namespace

// The factor is 1 unless both the target rate and the measured rate are above 30. Speeds are
// multiplied by it and lifetimes divided: at 0.5 a speed of 2 becomes 1 and a life of 10 becomes
// 20 steps.
float Effect_TimeScale() {
    double a;
    if (LayerModel()) {
        a = std::trunc(g_GameSpeedClock.GetFPS());
    } else {
        CRoom* room = g_particleHooks.currentRoom != nullptr ? g_particleHooks.currentRoom() : nullptr;
        if (room == nullptr || g_particleHooks.roomSpeed == nullptr) return 1.0f;
        a = g_particleHooks.roomSpeed(room);
    }
    const double b = g_particleHooks.measuredFps != nullptr ? g_particleHooks.measuredFps() : 0.0;
    // Written as a negated test so that a NaN rate also gives 1, as does the 0 of a missing
    // measuredFps hook.
    if (!(a > 30.0 && b > 30.0)) return 1.0f;
    // The target counts while the measured rate is close to it; beyond a ratio of 1.2 the measured
    // rate does. Target 60 with 55 measured gives 30 / 60 = 0.5; with 40 measured the ratio is 1.5
    // and the result 30 / 40 = 0.75.
    return static_cast<float>(a / b < 1.2 ? 30.0 / a : 30.0 / b);
}

// Can be called repeatedly: only missing systems are made. Depth is set just at creation, so a
// later change of the layer model does not move a system that still exists.
void Effect_Init() {
    const bool layers = LayerModel();
    if (!ParticleSystem_Exists(g_below)) {
        g_below = ParticleSystem_Create(-1, true);
        ParticleSystem_SetDepth(g_below, layers ? 50.0f : 100000.0f);
    }
    if (!ParticleSystem_Exists(g_above)) {
        g_above = ParticleSystem_Create(-1, true);
        ParticleSystem_SetDepth(g_above, layers ? -15000.0f : -100000.0f);
    }
    // The types are guarded by the flag alone, not looked up one by one, so whoever destroys them
    // all has to call Effect_TypesDestroyed.
    if (!g_typesMade) {
        g_typesMade = true;
        for (int32_t& t : g_types) t = ParticleType_Create();
    }
}

// Leaves the stale ids in g_types; the next Effect_Init overwrites all 35 before they are used
// again.
void Effect_TypesDestroyed() { g_typesMade = false; }

// Applies the settings to the type first and emits afterwards. A type that no longer exists ends
// the call without particles.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour) {
    Effect_Init();
    const int32_t system = below ? g_below : g_above;
    // Checked after Effect_Init, so even an unknown kind leaves both systems and the types in
    // place.
    if (kind < 0 || kind > 11) return;
    const float e = Effect_TimeScale();
    const int s = SizeIndex(size);
    auto type = [&](int index) { return TypeSetter{ParticleType_Get(g_types[index])}; };
    auto valid = [](const TypeSetter& t) { return t.t != nullptr; };
    auto burst = [&](int index, float px, float py, int32_t n, uint32_t c) {
        ParticleSystem_CreateParticles(system, px, py, g_types[index], n, true, c);
    };
    switch (kind) {
        case 0: {
            // Main and smoke types alternate by size: medium (s = 1) uses types 2 and 3, large
            // uses 4 and 5.
            const int main = s * 2, smoke = s * 2 + 1;
            TypeSetter t = type(main);
            if (!valid(t)) return;
            static const float kSize[3] = {0.1f, 0.3f, 0.4f}, kIncr[3] = {0.05f, 0.1f, 0.2f},
                               kSpeed[3] = {2.0f, 4.0f, 7.0f}, kSpeedIncr[3] = {-0.1f, -0.18f, -0.2f};
            static const int kLifeMin[3] = {10, 12, 15}, kLifeMax[3] = {15, 17, 20};
            t.Shape(10);
            t.Size(kSize[s], kSize[s], kIncr[s] * e);
            t.Orientation(0, 360);
            t.Direction(0, 360);
            t.Speed(kSpeed[s] * e, kSpeed[s] * e, kSpeedIncr[s] * e);
            t.Alpha(0.6f, 0.3f, 0.0f);
            t.Life(Life(kLifeMin[s], e), Life(kLifeMax[s], e));
            // The smoke gets no speed or direction here and keeps those its type already has.
            TypeSetter m = type(smoke);
            // Both types are looked up before the first burst, so the explosion appears whole or
            // not at all.
            if (!valid(m)) return;
            static const float kSmokeIncr[3] = {0.1f, 0.2f, 0.4f};
            static const int kSmokeLife[3] = {15, 17, 20};
            m.Shape(10);
            m.Size(kSize[s], kSize[s], kSmokeIncr[s] * e);
            m.Orientation(0, 360);
            m.Alpha(0.8f, 0.4f, 0.0f);
            m.Life(Life(kSmokeLife[s], e), Life(kSmokeLife[s], e));
            // Size changes the settings, not the counts. The smoke ignores the caller's colour and
            // is passed 0.
            burst(main, x, y, 20, colour);
            burst(smoke, x, y, 1, 0);
            return;
        }
        case 1:
        case 2: {
            // Kind 1 takes types 6 to 8 and kind 2 takes 9 to 11; a large ellipse is 6 + 3 + 2 =
            // 11.
            const int index = 6 + (kind - 1) * 3 + s;
            TypeSetter t = type(index);
            if (!valid(t)) return;
            static const float kRing[3] = {0.15f, 0.25f, 0.4f}, kEllipse[3] = {0.2f, 0.35f, 0.6f};
            static const int kLifeMin[3] = {10, 13, 18}, kLifeMax[3] = {12, 15, 20};
            t.Shape(6);
            // Starts at size 0, so the whole visible size comes from the growth per step.
            t.Size(0, 0, (kind == 1 ? kRing[s] : kEllipse[s]) * e);
            t.Alpha(1.0f, 0.5f, 0.0f);
            if (kind == 2) t.Scale(1.0f, 0.5f);
            t.Life(Life(kLifeMin[s], e), Life(kLifeMax[s], e));
            burst(index, x, y, 1, colour);
            return;
        }
        case 3: {
            const int index = 12 + 1;  // the firework uses its medium type for every size
            TypeSetter t = type(index);
            if (!valid(t)) return;
            // All sizes write to the same type, so everything that depends on the size must be set
            // again before each burst.
            static const float kSpeed[3] = {3.0f, 6.0f, 8.0f}, kGravity[3] = {0.1f, 0.15f, 0.17f};
            static const int kLifeMin[3] = {15, 20, 30}, kLifeMax[3] = {25, 30, 40}, kCount[3] = {75, 150, 250};
            t.Shape(8);
            t.Size(0.1f, 0.2f, 0);
            t.Speed(0.5f * e, kSpeed[s] * e);
            t.Direction(0, 360);
            t.Alpha(1.0f, 0.7f, 0.4f);
            t.Life(Life(kLifeMin[s], e), Life(kLifeMax[s], e));
            t.Gravity(kGravity[s] * e, 270);
            burst(index, x, y, kCount[s], colour);
            return;
        }
        case 4:
        case 5: {
            // Kind 4 takes types 15 to 17 and kind 5 takes 18 to 20. They differ in that only kind
            // 5 is given a speed and a direction, straight up.
            const int index = 15 + (kind - 4) * 3 + s;
            TypeSetter t = type(index);
            if (!valid(t)) return;
            static const float kMin[3] = {0.2f, 0.4f, 0.4f}, kMax[3] = {0.4f, 0.7f, 1.0f};
            static const int kLife[3] = {25, 30, 50}, kCount[3] = {6, 11, 16}, kSpread[3] = {5, 15, 30};
            t.Shape(10);
            t.Size(kMin[s], kMax[s], -0.01f * e);
            t.Alpha(0.4f, 0.2f, 0.0f);
            t.Life(Life(kLife[s], e), Life(kLife[s], e));
            if (kind == 5) {
                static const float kSpeedMin[3] = {3, 5, 6}, kSpeedMax[3] = {4, 6, 7};
                t.Speed(kSpeedMin[s] * e, kSpeedMax[s] * e);
                t.Direction(90, 90);
            }
            // Half the side of the square the particles are scattered over. Subtracting it centres
            // the square on the point: at medium size (15) a draw of 0 lands 15 to the left or
            // above.
            const int d = kSpread[s];
            for (int i = 0; i < kCount[s]; ++i) {
                // The y offset is drawn first.
                const float dy = static_cast<float>(Random_Int(2 * d));
                // Separate statements fix the order of the draws; within one argument list C++
                // would leave it open, and the same random sequence could then give other
                // positions.
                const float dx = static_cast<float>(Random_Int(2 * d));
                burst(index, x - static_cast<float>(d) + dx, y - static_cast<float>(d) + dy, 1, colour);
            }
            return;
        }
        case 6:
        case 7:
        case 8: {
            // Three types per kind from 21 on; kind 8 at large size is 21 + 6 + 2 = 29.
            const int index = 21 + (kind - 6) * 3 + s;
            TypeSetter t = type(index);
            if (!valid(t)) return;
            static const int kShape[3] = {4, 9, 8};
            static const float kSize[3] = {0.4f, 0.75f, 1.2f}, kIncr[3] = {-0.02f, -0.03f, -0.04f};
            static const int kLife[3] = {20, 25, 30};
            t.Shape(kShape[kind - 6]);
            // Shrink rate and life are matched so that the particle reaches size 0 as it dies: 0.4
            // - 20 * 0.02, 0.75 - 25 * 0.03 and 1.2 - 30 * 0.04 are all 0. Change one and the
            // other has to follow.
            t.Size(kSize[s], kSize[s], kIncr[s] * e);
            t.Orientation(0, 360);
            t.Life(Life(kLife[s], e), Life(kLife[s], e));
            burst(index, x, y, 1, colour);
            return;
        }
        case 9: {
            const int index = 30 + s;
            TypeSetter t = type(index);
            if (!valid(t)) return;
            static const float kSize[3] = {2, 4, 8};
            t.Shape(10);
            t.Size(kSize[s], kSize[s], 0);
            t.Scale(1.0f, 0.5f);
            // Fades in from nothing to 0.3 and out again, so the cloud neither pops up nor
            // vanishes abruptly.
            t.Alpha(0.0f, 0.3f, 0.0f);
            t.Life(Life(100, e), Life(100, e));
            burst(index, x, y, 1, colour);
            return;
        }
        case 10:
        case 11: {
            float w, h;
            // Rain and snow are placed by the room and ignore x and y, so without a room size
            // nothing is emitted.
            if (!CurrentRoomSize(&w, &h)) return;
            const int index = kind == 10 ? 33 : 34;
            TypeSetter t = type(index);
            if (!valid(t)) return;
            if (kind == 10) {
                t.Shape(3);
                t.Size(0.2f, 0.3f, 0);
                t.Orientation(0, 0, true);
                t.Speed(7 * e, 7 * e);
                t.Direction(260, 260);
                t.Alpha(0.4f, 0.4f, 0.4f);
                // Life follows the room height so that drops get past the bottom: in a room 1000
                // high they live 200 steps at speed 7, a path of 1400. The time scale cancels out
                // of that product.
                const int32_t life = Life(static_cast<double>(h) * 0.2, e);
                t.Life(life, life);
            } else {
                t.Shape(13);
                t.Size(0.1f, 0.25f, 0);
                t.Alpha(0.6f, 0.6f, 0.6f);
                t.Orientation(0, 360);
                t.Speed(2.5f * e, 3 * e);
                t.Direction(240, 300, 20);
                // Snow is slower and lives longer: 2.5 to 3 per step over half the height in steps
                // makes a path of 1.25 to 1.5 room heights.
                const int32_t life = Life(static_cast<double>(h) * 0.5, e);
                t.Life(life, life);
            }
            static const int kRain[3] = {2, 5, 9}, kSnow[3] = {1, 3, 7};
            // One call adds only these few particles, so steady rain or snow takes repeated calls.
            const int n = kind == 10 ? kRain[s] : kSnow[s];
            for (int i = 0; i < n; ++i) {
                // The x factor is drawn first.
                const double fx = Random_Real(1.0);
                const double fy = Random_Real(20.0);
                // Spreads the start over 1.2 room widths, as the particles drift sideways while
                // falling. In a room 1000 wide, rain starts between 0 and 1200 and snow between
                // -60 and 1140.
                const float px = static_cast<float>(w * fx * 1.2) - (kind == 11 ? 60.0f : 0.0f);
                // Starts 10 to 30 above the top edge, so particles do not appear inside the room.
                burst(index, px, static_cast<float>(fy - 30.0), 1, colour);
            }
            return;
        }
        default:
            return;
    }
}

// Removes the particles only; the systems, their depths and the types stay for the next effect.
void Effect_Clear() {
    ParticleSystem_ClearParticles(g_below);
    ParticleSystem_ClearParticles(g_above);
}

// Gives -1 until Effect_Init has made the system.
int32_t Effect_System(bool below) { return below ? g_below : g_above; }

// Destroys nothing, only forgets the ids, so that the next Effect_Init makes new systems and
// types.
void Effect_Reset() {
    g_below = g_above = -1;
    g_typesMade = false;
}
