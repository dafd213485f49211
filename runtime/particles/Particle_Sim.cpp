// Particle simulation and drawing: creating particles at a point or in an
// emitter's region, the per-frame update of every system (life, death and
// step particles, motion, size, colour and alpha over life) and the drawing
// of sprite particles, embedded shape images and shape textures.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "particles/Particle_Main.h"
#include "particles/Particle_Tables.h"

namespace {

// This uses the same shortened pi as DirectionOf, so degrees turned into components here and back
// again there agree.
constexpr double kDegToRad = 3.1415927 / 180.0;

// Render states of the colour and alpha blend factors, kept around additive drawing.
constexpr int kBlendStates[4] = {6, 7, 34, 35};

// A step particle of the particle's own type was due in the update running now.
bool g_sameTypeSpawn = false;

// An empty or reversed range returns min without calling Random_Real, so a type with fixed values
// does not advance the random sequence. The span is computed in double and narrowed once at the
// end.
float PlainRange(float min, float max) {
    if (max - min <= 0.0f) return min;
    return static_cast<float>(static_cast<double>(min) + Random_Real(1.0) * (static_cast<double>(max) - min));
}

// Per-channel linear blend of two colours (0xBBGGRR), rounded.
uint32_t Merge(uint32_t a, uint32_t b, double amount) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        // nearbyint follows the current rounding mode, by default to the nearest whole number with
        // halves going to the even one: 0 and 255 at amount 0.5 give 127.5, stored as 128.
        double mixed = std::nearbyint(ca * (1.0 - amount) + cb * amount);
        // Kept to a byte: modulo 256 (only a blend outside 0..1 leaves 0..255).
        if (!(mixed >= 0.0 && mixed < 256.0)) {
            // fmod keeps the sign of its first argument, hence the step below that adds 256: 300
            // becomes 44, and -10 becomes 246. A result that is not finite counts as 0, because
            // converting it to an integer would be undefined.
            mixed = std::isfinite(mixed) ? std::fmod(mixed, 256.0) : 0.0;
            if (mixed < 0) mixed += 256.0;
        }
        out |= (static_cast<uint32_t>(mixed) & 0xFF) << shift;
    }
    return out;
}

// HSV (each 0..255) to a colour 0xBBGGRR.
uint32_t FromHSV(float h, float s, float v) {
    float H = h * 360.0f / 255.0f;
    // Hue 255 is a full turn and has to land on red like hue 0. Left at 360 it would give sector
    // 6, fall into the default case with frac 0 and come out as magenta.
    if (H == 360.0f) H = 0.0f;
    const float S = s / 255.0f, V = v / 255.0f;
    float r, g, b;
    if (S == 0.0f) {
        r = g = b = V;
    } else {
        // Each sector spans 60 degrees. In it one channel stays at V, one at p, and the third
        // ramps between them through q (falling) or t (rising). Hue 85 is 120 degrees: sector 2
        // with frac 0, so t equals p and full saturation gives pure green.
        const float sector = H / 60.0f;
        const int i = static_cast<int>(sector);
        const float frac = sector - static_cast<float>(i);
        const float p = (1.0f - S) * V, q = (1.0f - frac * S) * V, t = (1.0f - (1.0f - frac) * S) * V;
        switch (i) {
            case 0: r = V, g = t, b = p; break;
            case 1: r = q, g = V, b = p; break;
            case 2: r = p, g = V, b = t; break;
            case 3: r = p, g = q, b = V; break;
            case 4: r = t, g = p, b = V; break;
            default: r = V, g = p, b = q; break;
        }
    }
    auto byte = [](float c) -> uint32_t {
        const int n = static_cast<int>(c * 255.0f + 0.5f);
        return n > 254 ? 255u : (n < 0 ? 0u : static_cast<uint32_t>(n));
    };
    return byte(b) << 16 | byte(g) << 8 | byte(r);
}

// A random number of a particle count: n, or for -n one with chance 1 in n.
int32_t Due(int32_t n) {
    // For n = -4 the random number is scaled to the range 0 to 4 and cut to a whole number, which
    // is 0 a quarter of the time. The negation is done in double because the smallest int32 has no
    // positive counterpart.
    if (n < 0) return static_cast<int32_t>(Random_Real(1.0) * -static_cast<double>(n)) == 0 ? 1 : 0;
    return n;
}

// Room for n more particles: the array grows to count + n (at least), the
// new slots null. n is kept so that the count stays an int32.
int32_t Reserve(CParticleEmitter* e, int32_t n, int32_t growth) {
    // Returns how many particles really fit, which is less than n only near the int32 limit and 0
    // when the count is already there. Callers must go on with the returned number.
    const int64_t room = std::numeric_limits<int32_t>::max() - static_cast<int64_t>(e->particleCount);
    if (n > room) n = static_cast<int32_t>(room);
    if (n <= 0) return 0;
    if (static_cast<int64_t>(e->particleCount) + n > e->particleCapacity) {
        // growth is the least number of slots to add beyond the count: with 100 particles in 100
        // slots, n = 1 and growth 100 give 200 slots.
        int64_t capacity = static_cast<int64_t>(e->particleCount) + std::max(n, growth);
        if (capacity > std::numeric_limits<int32_t>::max()) capacity = std::numeric_limits<int32_t>::max();
        // Only the array of pointers may move here. The particle records stay where they are, so a
        // CParticle pointer held across a spawn remains valid, while a saved copy of e->particles
        // does not.
        e->particles = static_cast<CParticle**>(MemRealloc(e->particles, sizeof(CParticle*) * static_cast<size_t>(capacity)));
        // Append takes a null slot to mean that no record was allocated yet, so new slots must not
        // keep the undefined contents of the grown block.
        for (int64_t i = e->particleCapacity; i < capacity; ++i) e->particles[i] = nullptr;
        e->particleCapacity = static_cast<int32_t>(capacity);
    }
    return n;
}

// The next slot's record, zero-filled (a record left there by compaction is reused).
CParticle* Append(CParticleEmitter* e) {
    // Growth by 100, or by half the count once that is more: appending one at
    // a time to a large emitter must not copy the array each hundred.
    const int32_t growth = std::max<int32_t>(100, e->particleCount / 2);
    if (e->particleCount >= e->particleCapacity && Reserve(e, 1, growth) == 0) return nullptr;
    CParticle*& slot = e->particles[e->particleCount++];
    if (slot == nullptr) slot = new CParticle();
    // Clearing matters for a reused record: Particle_Init does not touch components, vx or vy, so
    // a leftover components flag would make the new particle move with the velocity of a dead one.
    std::memset(slot, 0, sizeof *slot);
    return slot;
}

// Ages every particle and creates its death and step particles in a first pass, then closes the
// gaps left by the dead in a second. Removal has to wait, because spawning appends to the array
// while the first pass walks it.
void LifeStep(int32_t system, CParticleEmitter* e) {
    // The count is read again each turn: particles appended meanwhile are
    // handled too, up to the cascade limit.
    const int64_t last = static_cast<int64_t>(e->particleCount) + kParticleCascadeLimit;
    for (int32_t i = 0; i < e->particleCount && i < last; ++i) {
        CParticle* p = e->particles[i];
        const CParticleType* t = ParticleType_Get(p->type);
        ++p->age;
        // Both kinds of offspring appear where the particle stands before this update's movement,
        // since MoveStep runs after this function.
        const float x = p->x, y = p->y;
        // The age was raised just above, so a lifetime of 1, 0 or less ends the particle in its
        // first life step. It can still leave death particles, but no step particles.
        if (p->age >= p->lifetime) {
            p->alive = 0;
            if (t != nullptr) {
                const int32_t deathType = t->deathType;
                const int32_t n = Due(t->deathNumber);
                // ParticleSystem_CreateParticles puts new particles into emitter 0 of the system,
                // whichever emitter is being stepped. This loop therefore meets them in the same
                // pass only when e is emitter 0.
                if (n > 0) ParticleSystem_CreateParticles(system, x, y, deathType, n);
            }
        }
        p = e->particles[i];
        t = ParticleType_Get(p->type);
        if (p->alive && t != nullptr) {
            const int32_t n = Due(t->stepNumber);
            if (n > 0) {
                // Nothing is spawned for a type that names itself; the flag makes
                // ParticleSystem_Update report it once at the end. Two types that spawn each other
                // pass this test and are held back only by the cascade limit.
                if (t->stepType == p->type)
                    g_sameTypeSpawn = true;
                else
                    ParticleSystem_CreateParticles(system, x, y, t->stepType, n);
            }
        }
    }
    // The living keep their order at the front; records are copied, not moved.
    int32_t alive = 0;
    // This pass covers the whole count, including particles appended beyond the cascade limit.
    // With A dead and B and C alive, record 0 becomes a copy of B, record 1 a copy of C, and the
    // count drops to 2. Copying contents instead of pointers leaves every slot with its own
    // record, so none is lost or shared and Append can reuse the one in slot 2.
    for (int32_t i = 0; i < e->particleCount; ++i) {
        CParticle* p = e->particles[i];
        if (!p->alive) continue;
        if (i != alive) *e->particles[alive] = *p;
        ++alive;
    }
    e->particleCount = alive;
}

// A type whose particles change speed and direction only by gravity and
// move without wiggle: their velocity is kept as components.
bool KeepsComponents(const CParticleType* t) {
    return t->speedIncr == 0.0f && t->dirIncr == 0.0f && t->dirWiggle == 0.0f && t->speedWiggle == 0.0f;
}

// The direction in degrees (0 to 360) of a velocity in components; the
// given direction when the velocity is zero.
double DirectionOf(double vx, double vy, double direction) {
    double dir = direction;
    if (vx != 0.0) {
        // On screen y grows downward while directions count counter-clockwise, so the angle is
        // mirrored: vx = 1, vy = 1 (right and down) has atan2 at 45 degrees and gives 315, and vx
        // = 1, vy = -1 gives 45.
        const double a = std::atan2(vy, vx) * 180.0 / 3.1415927;
        dir = a > 0.0 ? 360.0 - a : -a;
    } else if (vy > 0.0) {
        dir = 270.0;
    } else if (vy < 0.0) {
        dir = 90.0;
    }
    // Folds the result into one turn, which matters for the passed-in direction, as that may have
    // left the range: -90 becomes 270 and 360 becomes 0.
    return dir - std::floor(dir / 360.0) * 360.0;
}

// Moves each particle by one step. Gravity is added to the velocity before the position changes,
// so it already acts on the current step. A particle starts with speed and direction; if its type
// allows, its first step converts it to components, and later steps take the shorter branch
// without trigonometry per particle.
void MoveStep(CParticleEmitter* e) {
    // The gravity step of the last type seen, in components.
    const CParticleType* gravityType = nullptr;
    double gx = 0.0, gy = 0.0;
    for (int32_t i = 0; i < e->particleCount; ++i) {
        CParticle* p = e->particles[i];
        const CParticleType* t = ParticleType_Get(p->type);
        if (t == nullptr) continue;
        p->xprevious = p->x;
        p->yprevious = p->y;
        if (p->components) {
            p->angle += t->angIncr;
            if (t->gravAmount != 0.0f) {
                // Neighbouring particles often share a type, so the sine and cosine are worked out
                // again only when the type changes. The cached values last for this call only, so
                // edits to a type between updates are picked up.
                if (t != gravityType) {
                    const double g = t->gravAmount, gd = t->gravDir * kDegToRad;
                    gx = g * std::cos(gd);
                    gy = g * std::sin(gd);
                    gravityType = t;
                }
                p->vx += gx;
                // The sign flips because y points down: gravity direction 270 has a sine of -1, so
                // vy grows and the particle falls.
                p->vy -= gy;
            }
            p->x = static_cast<float>(p->x + p->vx);
            p->y = static_cast<float>(p->y + p->vy);
            continue;
        }
        p->speed += t->speedIncr;
        // Deceleration stops a particle instead of sending it backwards: speed 0.3 with an
        // increment of -0.5 becomes 0.
        if (p->speed < 0.0f) p->speed = 0.0f;
        p->direction += t->dirIncr;
        p->angle += t->angIncr;
        if (KeepsComponents(t)) {
            // From now on the velocity lives in components: what the steps
            // below compute from speed and direction, without the turn back.
            const double d = p->direction * kDegToRad, s = p->speed;
            p->vx = std::cos(d) * s;
            p->vy = -(std::sin(d) * s);
            // From here speed and direction are no longer updated, so readers must go through
            // Particle_Speed and Particle_Direction. The stored direction still serves as the
            // answer while the velocity is zero.
            p->components = 1;
            if (t->gravAmount != 0.0f) {
                const double g = t->gravAmount, gd = t->gravDir * kDegToRad;
                p->vx += g * std::cos(gd);
                p->vy -= g * std::sin(gd);
            }
            p->x = static_cast<float>(p->x + p->vx);
            p->y = static_cast<float>(p->y + p->vy);
            continue;
        }
        // Types with increments or wiggle need speed and direction again next step, so gravity is
        // added in components and the sum turned back into that form.
        if (t->gravAmount != 0.0f) {
            const double g = t->gravAmount;
            const double d = p->direction * kDegToRad, gd = t->gravDir * kDegToRad;
            const double vx = p->speed * std::cos(d) + g * std::cos(gd);
            const double vy = -p->speed * std::sin(d) - g * std::sin(gd);
            p->direction = static_cast<float>(DirectionOf(vx, vy, p->direction));
            p->speed = static_cast<float>(std::sqrt(vx * vx + vy * vy));
        }
        // The wiggles shift this step only and are not stored, so they never build up in speed or
        // direction. Periods of 24 and 20 steps, with different multiples of the seed, keep the
        // two from running in step and particles from swaying together.
        const double d = (p->direction + Particle_Wiggle(p->age + 3 * p->seed, 6) * t->dirWiggle) * kDegToRad;
        const double s = p->speed + Particle_Wiggle(p->age + 4 * p->seed, 5) * t->speedWiggle;
        p->x = static_cast<float>(p->x + std::cos(d) * s);
        p->y = static_cast<float>(p->y - std::sin(d) * s);
    }
}

void DrawEmitter(const CParticleSystem* s, const CParticleEmitter* e, bool newestFirst, uint32_t colour, float alpha) {
    const ParticleHooks& h = g_particleHooks;
    uint32_t kept[4] = {};
    // The blend states are read before the first particle is drawn, since switching to additive
    // drawing may change them and restore has to bring back the caller's values.
    if (h.getRenderState != nullptr)
        for (int k = 0; k < 4; ++k) kept[k] = h.getRenderState(kBlendStates[k]);
    bool additive = false;
    auto restore = [&] {
        if (!additive) return;
        if (h.setRenderState != nullptr)
            for (int k = 0; k < 4; ++k) h.setRenderState(kBlendStates[k], kept[k]);
        additive = false;
    };
    const int32_t n = e->particleCount;
    for (int32_t k = 0; k < n; ++k) {
        // Append adds at the end and LifeStep keeps the order, so the index follows age: walking
        // from the end draws the newest first and leaves the oldest on top.
        const CParticle* p = e->particles[newestFirst ? n - 1 - k : k];
        const CParticleType* t = ParticleType_Get(p->type);
        if (t == nullptr) continue;
        // The stretched animation below divides by the lifetime, so it must be above zero. A
        // particle without one ends the loop for this emitter.
        if (p->lifetime <= 0) break;
        const bool sprite = h.spriteExists != nullptr && h.spriteExists(t->sprite);
        int32_t subimage = 0;
        void* image = nullptr;
        void* texture = nullptr;
        if (sprite) {
            const int32_t frames = h.spriteFrames != nullptr ? h.spriteFrames(t->sprite) : 0;
            if (frames <= 0) break;
            // A stretched animation plays once over the whole life: 8 frames at age 15 of 60
            // advance by 2. Without stretch it advances one frame per step. The product is taken
            // in 64 bits so that a long life cannot overflow it.
            if (!t->animate)
                subimage = p->frame;
            else if (t->stretch)
                subimage = p->frame + static_cast<int32_t>(static_cast<int64_t>(frames) * p->age / p->lifetime);
            else
                subimage = p->frame + p->age;
        } else {
            if (t->shape < 0 || t->shape >= kParticleShapeCount) break;
            // The embedded image takes precedence; the generated texture is used only when the
            // shape has none.
            image = Particles_ShapeImage(t->shape);
            if (image == nullptr) texture = Particles_ShapeTexture(t->shape);
            if (image == nullptr && texture == nullptr) break;
        }
        float angle = p->angle;
        if (t->angRelative) angle += Particle_Direction(p);
        // Angle and size wiggle both repeat every 16 steps but use different multiples of the
        // seed, so they need not peak together. Both are applied only for drawing and leave the
        // particle unchanged.
        angle += Particle_Wiggle(p->age + 2 * p->seed, 4) * t->angWiggle;
        const float size = p->size + Particle_Wiggle(p->age + p->seed, 4) * t->sizeWiggle;
        // The blend mode is set once for a run of additive particles and put back at the first one
        // that is not, which keeps the drawing order while limiting state changes.
        if (t->additive) {
            if (!additive && h.setBlendMode != nullptr) h.setBlendMode(1);
            additive = true;
        } else {
            restore();
        }
        uint32_t c = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const double pc = (p->colour >> shift) & 0xFF, gc = (colour >> shift) & 0xFF;
            // Each channel is scaled by the tint and cut down to a whole number: 200 under a tint
            // of 128 gives 100, and a white tint changes nothing.
            c |= (static_cast<uint32_t>(pc * gc / 255.0) & 0xFF) << shift;
        }
        const float a = alpha * p->alpha;
        const float x = s->x + p->x, y = s->y + p->y;
        const float xs = size * t->xscale, ys = size * t->yscale;
        if (sprite) {
            if (h.drawSprite != nullptr) h.drawSprite(t->sprite, subimage, x, y, xs, ys, angle, c, a);
        } else if (image != nullptr) {
            if (h.drawImage != nullptr) h.drawImage(image, x, y, xs, ys, angle * 0.017453292f, c, a);
        } else if (h.allocVerts != nullptr) {
            auto* v = static_cast<ParticleVertex*>(h.allocVerts(texture, 6));
            if (v == nullptr) continue;
            // Texture quads are centred on whole coordinates, cut toward zero (10.7 becomes 10),
            // while their corners keep fractions. The sprite and image branches pass the position
            // on uncut.
            const float cx = static_cast<float>(static_cast<int32_t>(x)), cy = static_cast<float>(static_cast<int32_t>(y));
            const float left = -32.0f * xs, right = 32.0f * xs, top = -32.0f * ys, bottom = 32.0f * ys;
            float ab = a * 255.0f;
            // The negated comparison also catches NaN, which must not reach the integer conversion
            // below.
            if (!(ab >= 0.0f)) ab = 0.0f;
            if (ab > 255.0f) ab = 255.0f;
            const uint32_t word = (static_cast<uint32_t>(ab) << 24) | (c & 0xFFFFFF);
            const float z = h.drawDepth != nullptr ? h.drawDepth() : 0.0f;
            auto corner = [&](ParticleVertex* out, float lx, float ly, float u, float vv) {
                if (std::fabs(angle) < 0.0001f) {
                    out->x = cx + lx;
                    out->y = cy + ly;
                } else {
                    const float r = angle * 0.017453292f;
                    // A positive angle turns counter-clockwise on screen: at 90 degrees the local
                    // point (32, 0) ends up 32 above the centre.
                    const float cs = std::cos(r), sn = std::sin(r);
                    out->x = cx + cs * lx + sn * ly;
                    out->y = cy - sn * lx + cs * ly;
                }
                out->u = u;
                out->v = vv;
                out->colour = word;
                out->z = z;
            };
            // Two triangles share the diagonal from the top left to the bottom right corner, so
            // those two corners are written twice.
            corner(&v[0], left, top, 0.0f, 0.0f);
            corner(&v[1], right, top, 1.0f, 0.0f);
            corner(&v[2], right, bottom, 1.0f, 1.0f);
            corner(&v[3], right, bottom, 1.0f, 1.0f);
            corner(&v[4], left, bottom, 0.0f, 1.0f);
            corner(&v[5], left, top, 0.0f, 0.0f);
        }
    }
    // Each break in the loop also arrives here, so additive blending does not leak into whatever
    // is drawn next.
    restore();
}

}  // namespace

// With m = 4 the values at k = 0, 4, 8, 12 and 16 are -1, 0, 1, 0 and -1. k must not be negative,
// because the remainder would keep its sign and the result fall below -1.
float Particle_Wiggle(int32_t k, int32_t m) {
    const int32_t r = k % (4 * m);
    float t = static_cast<float>(r) / static_cast<float>(m);
    if (t > 2.0f) t = 4.0f - t;
    return t - 1.0f;
}

float Particle_RandomRange(float min, float max, int32_t distribution) {
    if (max - min <= 0.0f) return min;
    if (distribution != 1 && distribution != 2) return PlainRange(min, max);
    float x = 0.0f;
    do {
        // Rejection sampling of a bell curve: x is drawn evenly from -3 to 3 and kept with
        // probability exp(-x * x / 2), so the centre is nearly always accepted and the ends
        // rarely. The number of random draws therefore varies from call to call.
        x = static_cast<float>((Random_Real(1.0) - 0.5) * 6.0);
    } while (!(std::exp(-static_cast<double>(x) * x / 2.0) > Random_Real(1.0)));
    if (distribution == 1) return min + (x + 3.0f) * 0.16666667f * (max - min);
    // Swaps the halves of the bell so that values gather at both ends of the range: over 0 to 1, x
    // = 0.5 gives about 0.08 and x = -0.5 about 0.92.
    if (x < 0.0f) x += 6.0f;
    return min + x * 0.16666667f * (max - min);
}

// At age 0 this picks the starting colour; later calls recompute only the two blends over life, so
// a randomly chosen colour stays with the particle. Type, age and lifetime must be set before the
// call.
void Particle_UpdateColour(CParticle* p) {
    const CParticleType* t = ParticleType_Get(p->type);
    if (t == nullptr) return;
    if (p->age > 0 && p->lifetime > 0) {
        if (t->colourMode == 1) {
            p->colour = Merge(t->colour[0], t->colour[1], std::min(1.0, static_cast<double>(p->age) / p->lifetime));
        } else if (t->colourMode == 2) {
            // f runs from 0 to 2 over the life, with the middle colour at 1: for a lifetime of 60,
            // age 15 gives 0.5, halfway from the first to the second, and age 45 gives 1.5,
            // halfway from the second to the third.
            const double f = std::min(2.0, 2.0 * p->age / p->lifetime);
            p->colour = f < 1.0 ? Merge(t->colour[0], t->colour[1], f) : Merge(t->colour[1], t->colour[2], f - 1.0);
        }
        return;
    }
    auto draw = [&](int k) {
        // In the random modes the six colour entries are three pairs of minimum and maximum, one
        // pair per channel, starting at k = 0, 2 and 4.
        return static_cast<int32_t>(Particle_RandomRange(static_cast<float>(t->colour[k]),
                                                         static_cast<float>(t->colour[k + 1]), 0));
    };
    switch (t->colourMode) {
        case 0:
        case 1:
        case 2: p->colour = t->colour[0] & 0xFFFFFF; break;
        case 3: {
            const uint32_t r = static_cast<uint32_t>(draw(0)) & 0xFF, g = static_cast<uint32_t>(draw(2)) & 0xFF,
                           b = static_cast<uint32_t>(draw(4)) & 0xFF;
            p->colour = r + g * 256 + b * 65536;
            break;
        }
        case 4: {
            auto clamp = [](int32_t v) { return static_cast<float>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
            const float hue = clamp(draw(0)), sat = clamp(draw(2)), val = clamp(draw(4));
            p->colour = FromHSV(hue, sat, val);
            break;
        }
        case 5: p->colour = Merge(t->colour[0], t->colour[1], Random_Real(1.0)); break;
        default: break;
    }
}

float Particle_Speed(const CParticle* p) {
    if (!p->components) return p->speed;
    return static_cast<float>(std::sqrt(p->vx * p->vx + p->vy * p->vy));
}

float Particle_Direction(const CParticle* p) {
    if (!p->components) return p->direction;
    return static_cast<float>(DirectionOf(p->vx, p->vy, p->direction));
}

// Fills in a record that Append has zeroed. An unknown type leaves it untouched, so it stays not
// alive and the next LifeStep drops it.
void Particle_Init(CParticle* p, float x, float y, int32_t type) {
    const CParticleType* t = ParticleType_Get(type);
    if (t == nullptr) return;
    p->x = p->xprevious = x;
    p->y = p->yprevious = y;
    p->alive = 1;
    p->type = type;
    p->speed = PlainRange(t->speedMin, t->speedMax);
    p->direction = PlainRange(t->dirMin, t->dirMax);
    p->angle = PlainRange(t->angMin, t->angMax);
    const float life = PlainRange(static_cast<float>(t->lifeMin), static_cast<float>(t->lifeMax));
    // Converting a float outside the int32 range is undefined, so the limit is the largest float
    // below 2 to the power 31. Anything beyond becomes 0, and the particle dies in its first life
    // step.
    p->lifetime = std::isfinite(life) && std::fabs(life) < 2147483520.0f ? static_cast<int32_t>(life) : 0;
    p->age = 0;
    // This has to come after the type, lifetime and age are set: a reused age above 0 would select
    // the blend over life instead of the starting colour.
    Particle_UpdateColour(p);
    p->alpha = t->alpha1;
    p->size = PlainRange(t->sizeMin, t->sizeMax);
    p->frame = t->random ? static_cast<int32_t>(Random_Int(10000)) : t->frame;
    p->seed = static_cast<int32_t>(Random_Int(100000));
}

// n is a plain count here, and zero or less makes nothing; the negative "one in n" form is
// resolved by Due or ParticleSystem_Burst. On reaching the int32 limit it stops and keeps the
// particles already made.
void ParticleEmitter_Spawn(int32_t system, int32_t emitter, float x, float y, int32_t type, int32_t n, bool withColour,
                           uint32_t colour) {
    CParticleEmitter* e = ParticleEmitter_Get(system, emitter);
    if (e == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        CParticle* p = Append(e);
        if (p == nullptr) return;
        Particle_Init(p, x, y, type);
        // The given colour replaces the one from Particle_Init. For types that blend over life it
        // lasts only until the next update recomputes the colour.
        if (withColour) p->colour = colour;
    }
}

void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t n, bool withColour,
                                    uint32_t colour) {
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) {
        if (DebugConsole != nullptr) DebugConsole->Output("part_particles_create :: particle system does not exist!");
        return;
    }
    if (!ParticleType_Exists(type)) {
        if (DebugConsole != nullptr) DebugConsole->Output("part_particles_create :: particle type does not exist!");
        return;
    }
    // Loose particles live in emitter 0, which is made on first need, so even a system without
    // emitters of its own can hold them.
    const int32_t emitter = s->emitterCount > 0 ? 0 : ParticleEmitter_Create(system);
    ParticleEmitter_Spawn(system, emitter, x, y, type, n, withColour, colour);
}

void ParticleSystem_Burst(int32_t system, int32_t emitter, int32_t type, int32_t n) {
    CParticleEmitter* e = ParticleEmitter_Get(system, emitter);
    if (e == nullptr || !e->inUse) return;
    if (n < 0) {
        // The smallest int32 cannot be negated, so the largest one stands in for it.
        if (Random_Int(n == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -n) != 0) return;
        n = 1;
    }
    // Makes room for the whole burst at once, so that Append does not grow the array again inside
    // the loop.
    n = Reserve(e, n, 0);
    for (int32_t i = 0; i < n; ++i) {
        float u, v;
        for (;;) {
            u = Particle_RandomRange(0.0f, 1.0f, e->distribution);
            v = Particle_RandomRange(0.0f, 1.0f, e->distribution);
            // With both coordinates drawn toward the ends, particles would gather in the corners.
            // Making one of them even, chosen at random, spreads them along the edges instead. A
            // line uses only u and needs no such step.
            if (e->distribution == 2 && e->shape != 3) {
                if (Random_Real(1.0) < 0.5)
                    u = static_cast<float>(Random_Real(1.0));
                else
                    v = static_cast<float>(Random_Real(1.0));
            }
            // Points of the unit square outside the shape are drawn again. For the ellipse, (0.1,
            // 0.1) gives 0.16 + 0.16 = 0.32, above 0.25, and is rejected. The scaling below then
            // stretches the circle to the region.
            if (e->shape == 1 && (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) > 0.25f) continue;
            if (e->shape == 2 && std::fabs(u - 0.5f) + std::fabs(v - 0.5f) > 0.5f) continue;
            break;
        }
        const float x = e->xmin + (e->xmax - e->xmin) * u;
        // A line takes u for both axes, so it runs from (xmin, ymin) to (xmax, ymax). A region
        // with its maximum below its minimum also works, since the span is simply negative.
        const float y = e->ymin + (e->ymax - e->ymin) * (e->shape == 3 ? u : v);
        CParticle* p = Append(e);
        if (p == nullptr) return;
        Particle_Init(p, x, y, type);
    }
}

// Steps each emitter in a fixed order: life, motion, then size, colour and alpha, and last the
// stream. Streamed particles are thus first drawn with their starting values and begin to age in
// the next update.
void ParticleSystem_Update(int32_t id) {
    CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr) return;
    g_sameTypeSpawn = false;
    // The emitter array is read again each turn: spawns may add an emitter.
    for (int32_t k = 0; (s = ParticleSystem_Get(id)) != nullptr && k < s->emitterCount; ++k) {
        CParticleEmitter* e = s->emitters[k];
        if (e == nullptr) continue;
        LifeStep(id, e);
        MoveStep(e);
        for (int32_t i = 0; i < e->particleCount; ++i) {
            CParticle* p = e->particles[i];
            const CParticleType* t = ParticleType_Get(p->type);
            if (t == nullptr) continue;
            p->size += t->sizeIncr;
            if (p->size < 0.0f) p->size = 0.0f;
            Particle_UpdateColour(p);
            // Alpha goes from alpha1 through alpha2 at half life to alpha3: at age 45 of 60, f is
            // 1.5 and the result is half alpha2 and half alpha3.
            const float f = p->lifetime > 0 ? 2.0f * static_cast<float>(p->age) / static_cast<float>(p->lifetime) : 1.0f;
            p->alpha = f < 1.0f ? (1.0f - f) * t->alpha1 + f * t->alpha2 : (f - 1.0f) * t->alpha3 + (2.0f - f) * t->alpha2;
        }
        // Burst emitters (mode 1) do not stream. The test is for not zero, because a negative
        // number is a valid chance of one particle per step.
        if (e->inUse && e->mode != 1 && e->number != 0) ParticleSystem_Burst(id, k, e->particleType, e->number);
    }
    // Raised once the system is consistent again: the report may end the game.
    if (g_sameTypeSpawn) {
        // Cleared before the report, which may not return here.
        g_sameTypeSpawn = false;
        Error_Raise("Error: a particle cannot spawn another of the same type");
    }
}

void ParticleSystem_UpdateAll() {
    // The slot count is read again each turn, so the loop follows a table that changes while
    // systems are updated.
    for (int32_t id = 0; id < ParticleSystem_Slots(); ++id) {
        const CParticleSystem* s = ParticleSystem_Get(id);
        if (s != nullptr && s->automaticUpdate) ParticleSystem_Update(id);
    }
}

// colour and alpha tint the whole system. Emitters are drawn in slot order, so the draw order
// setting reverses particles only within each emitter.
void ParticleSystem_Draw(int32_t id, uint32_t colour, float alpha) {
    const CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr) return;
    for (int32_t k = 0; k < s->emitterCount; ++k)
        if (const CParticleEmitter* e = s->emitters[k]) DrawEmitter(s, e, s->drawOrder == 0, colour, alpha);
}
