// The "PSEM" (emitter assets with their particle types) and "PSYS"
// (particle-system assets) chunks of the data file. Every count, offset and
// text is checked against the file; a broken chunk fails with a reason.
#include <cmath>
#include <cstring>
#include <limits>

#include "core/MemoryManager.h"
#include "particles/Particle_Main.h"
#include "particles/Particle_Tables.h"

namespace {

// Loads both chunks in two passes: the first checks every entry through a Reader, the second frees
// the old assets and builds new ones in g_particles, where the getters find them. This pointer
// holds the reason of the last failure, a string literal that is not freed. A later success does
// not clear it, so read it only after a loader has returned false.
const char* g_error = nullptr;

// Bounds-checked little-endian reads of the loaded image.
struct Reader {
    const uint8_t* data;
    size_t size;
    // Once false it stays false and further reads give 0, so a run of reads can be checked once at
    // its end.
    bool ok = true;

    bool Has(size_t at, size_t n) {
        // Compares n with the space left instead of adding at + n, which could wrap. With size
        // 100, 4 bytes at 98 fail because only 2 are left.
        if (at > size || n > size - at) ok = false;
        return ok;
    }
    uint32_t U32(size_t at) {
        if (!Has(at, 4)) return 0;
        uint32_t v;
        // Copied bytewise because offsets in the file need not be aligned.
        std::memcpy(&v, data + at, 4);
        return v;
    }
    int32_t I32(size_t at) { return static_cast<int32_t>(U32(at)); }
    float F32(size_t at) {
        const uint32_t u = U32(at);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // The text a string offset names (0: none); a text that does not end
    // inside the file fails the read.
    const char* Text(size_t at) {
        // Counted from the start of the image, not of the chunk.
        const uint32_t offset = U32(at);
        if (!ok || offset == 0) return nullptr;
        if (offset >= size || std::memchr(data + offset, 0, size - offset) == nullptr) {
            ok = false;
            return nullptr;
        }
        return reinterpret_cast<const char*>(data + offset);
    }
};

// The copy belongs to the asset and is released with MemFree; null stays null.
char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MemAllocNoClear(n));
    std::memcpy(copy, text, n);
    return copy;
}

// Returns false so that a check can fail and return in one statement. The text is kept by pointer
// and must outlive the call.
bool Fail(const char* why) {
    g_error = why;
    return false;
}

// A float read from the file that must become an integer: truncated, and
// clamped to the int32 range (NaN: 0).
int32_t TruncateToInt(float f) {
    if (std::isnan(f)) return 0;
    // As a float this constant rounds up to 2147483648, so >= catches the first value that no
    // longer fits. Casting such a value would be undefined behaviour.
    if (f >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (f <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(f);
}

// The header shared by both chunks: N and the N entry offsets.
bool ReadHeader(Reader& r, size_t chunkOffset, size_t length, uint32_t* count) {
    // The length test also keeps length - 8 below from wrapping around.
    if (!r.Has(chunkOffset, length) || length < 8) return Fail("the chunk is shorter than its header");
    *count = r.U32(chunkOffset + 4);
    // Divides the room instead of multiplying the count, which avoids overflow. A chunk of 20
    // bytes can hold (20 - 8) / 4 = 3 offsets.
    if (*count > (length - 8) / 4) return Fail("the entry count is larger than the chunk");
    return true;
}

// The last field read, stepNumber, starts at 184 and takes 4 bytes.
constexpr size_t kEmitterEntryBytes = 188;

void FreeEmitterAssets() {
    for (CParticleEmitter& e : g_particles.emitterAssets) MemFree(const_cast<char*>(e.name));
    g_particles.emitterAssets.clear();
}

// Name and emitter list come from the memory manager and the asset itself from new, so each is
// released its own way.
void FreeSystemAssets() {
    for (CParticleSystemAsset* a : g_particles.systemAssets) {
        if (a == nullptr) continue;
        MemFree(a->name);
        MemFree(a->emitters);
        delete a;
    }
    g_particles.systemAssets.clear();
}

}  // namespace

const char* Particles_LoadError() { return g_error != nullptr ? g_error : ""; }

// A failed load leaves the assets loaded before it untouched, because nothing is freed until every
// entry has passed.
bool ParticleEmitterAssets_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    Reader r{image, imageSize};
    uint32_t n = 0;
    if (!ReadHeader(r, chunkOffset, length, &n)) return false;
    // Every entry is checked before anything is made.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = r.U32(chunkOffset + 8 + 4ull * i);
        if (!r.Has(at, kEmitterEntryBytes)) return Fail("an emitter entry lies outside the file");
        // Read only for its effect on r.ok; the text itself is fetched again when the asset is
        // built.
        r.Text(at);
        if (!r.ok) return Fail("an emitter name lies outside the file");
    }
    FreeEmitterAssets();
    g_particles.emitterAssets.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        // The second pass needs no checks of its own: it reads the same offsets that the first one
        // accepted.
        const size_t at = r.U32(chunkOffset + 8 + 4ull * i);
        const int32_t typeId = ParticleType_Create();
        CParticleType* t = ParticleType_Get(typeId);
        t->sprite = r.I32(at + 40);
        t->shape = r.I32(at + 44);
        t->frame = TruncateToInt(r.F32(at + 48));
        t->animate = r.U32(at + 52) != 0;
        t->stretch = r.U32(at + 56) != 0;
        t->random = r.U32(at + 60) != 0;
        for (int c = 0; c < 3; ++c) t->colour[c] = r.U32(at + 64 + 4ull * c);
        // The alphas sit in the top byte of the three colours: 0x80 there gives 128 / 255, about
        // 0.5.
        t->alpha1 = static_cast<float>(t->colour[0] >> 24) / 255.0f;
        t->alpha2 = static_cast<float>(t->colour[1] >> 24) / 255.0f;
        t->alpha3 = static_cast<float>(t->colour[2] >> 24) / 255.0f;
        t->additive = r.U32(at + 76) != 0;
        t->lifeMin = TruncateToInt(r.F32(at + 80));
        t->lifeMax = TruncateToInt(r.F32(at + 84));
        t->xscale = r.F32(at + 88);
        t->yscale = r.F32(at + 92);
        // Each pointer is the first of four floats filled in a row, so the three fields after it
        // must stay adjacent in CParticleType and in file order. Gravity lies between speed and
        // direction in the file (128 and 132), hence the jump from 112 to 136.
        float* fours[4] = {&t->sizeMin, &t->speedMin, &t->dirMin, &t->angMin};
        const size_t fourAt[4] = {96, 112, 136, 152};
        for (int k = 0; k < 4; ++k) {
            float* f = fours[k];
            for (int j = 0; j < 4; ++j) f[j] = r.F32(at + fourAt[k] + 4ull * j);
        }
        t->gravAmount = r.F32(at + 128);
        t->gravDir = r.F32(at + 132);
        t->angRelative = r.U32(at + 168) != 0;
        t->deathType = r.I32(at + 172);
        t->deathNumber = r.I32(at + 176);
        t->stepType = r.I32(at + 180);
        t->stepNumber = r.I32(at + 184);
        t->colourMode = 2;

        CParticleEmitter& e = g_particles.emitterAssets[i];
        std::memset(&e, 0, sizeof e);
        e.name = CopyText(r.Text(at));
        e.mode = r.I32(at + 4);
        e.number = r.I32(at + 8);
        e.distribution = r.I32(at + 12);
        e.shape = r.I32(at + 16);
        const float x = r.F32(at + 20), y = r.F32(at + 24), w = r.F32(at + 28), h = r.F32(at + 32);
        // The file stores centre and extent, the emitter its edges: x = 100 with w = 40 becomes 80
        // to 120.
        e.xmin = x - w / 2.0f;
        e.xmax = x + w / 2.0f;
        e.ymin = y - h / 2.0f;
        e.ymax = y + h / 2.0f;
        // Ties the emitter to the type made for it above.
        e.particleType = typeId;
    }
    return true;
}

bool ParticleSystemAssets_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    Reader r{image, imageSize};
    uint32_t n = 0;
    if (!ReadHeader(r, chunkOffset, length, &n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = r.U32(chunkOffset + 8 + 4ull * i);
        if (!r.Has(at, 20)) return Fail("a particle system entry lies outside the file");
        r.Text(at);
        const uint32_t m = r.U32(at + 16);
        if (!r.ok) return Fail("a particle system name lies outside the file");
        // The product is taken in 64 bits; in 32 bits a count of 0x40000000 would wrap to 0 and
        // pass.
        if (!r.Has(at + 20, 4ull * m)) return Fail("a particle system's emitter list lies outside the file");
    }
    FreeSystemAssets();
    for (uint32_t i = 0; i < n; ++i) {
        const size_t at = r.U32(chunkOffset + 8 + 4ull * i);
        auto* a = new CParticleSystemAsset();
        a->name = CopyText(r.Text(at));
        a->originX = r.I32(at + 4);
        a->originY = r.I32(at + 8);
        a->drawOrder = r.I32(at + 12);
        // The list was emptied above, so the id equals the index that ParticleSystemAsset_Get
        // expects.
        a->id = static_cast<int32_t>(g_particles.systemAssets.size());
        a->emitterCount = static_cast<int32_t>(r.U32(at + 16));
        a->emitters = a->emitterCount > 0
                          ? static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * static_cast<size_t>(a->emitterCount)))
                          : nullptr;
        for (int32_t k = 0; k < a->emitterCount; ++k) a->emitters[k] = r.I32(at + 20 + 4ull * static_cast<size_t>(k));
        g_particles.systemAssets.push_back(a);
    }
    return true;
}

int32_t ParticleEmitterAssets_Count() { return static_cast<int32_t>(g_particles.emitterAssets.size()); }

// Points into the vector, so the next load or ParticleAssets_Free makes the result invalid.
const CParticleEmitter* ParticleEmitterAsset_Get(int32_t index) {
    if (index < 0 || index >= ParticleEmitterAssets_Count()) return nullptr;
    return &g_particles.emitterAssets[static_cast<size_t>(index)];
}

int32_t ParticleSystemAssets_Count() { return static_cast<int32_t>(g_particles.systemAssets.size()); }

const CParticleSystemAsset* ParticleSystemAsset_Get(int32_t index) {
    if (index < 0 || index >= ParticleSystemAssets_Count()) return nullptr;
    return g_particles.systemAssets[static_cast<size_t>(index)];
}

// Compares exactly, including case. If a name occurs twice the first asset wins; -1 means none.
int32_t ParticleSystemAsset_Find(const char* name) {
    if (name == nullptr) return -1;
    for (const CParticleSystemAsset* a : g_particles.systemAssets)
        if (a != nullptr && a->name != nullptr && std::strcmp(a->name, name) == 0) return a->id;
    return -1;
}

// Ends the life of every pointer handed out by the two getters.
void ParticleAssets_Free() {
    FreeEmitterAssets();
    FreeSystemAssets();
}
