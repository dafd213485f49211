/*
 * Fills the shared tables once per process, then plays them back with linear interpolation.
 * Constructing an object builds the tables under a lock; Next blends two neighbouring entries at
 * the phase and moves the phase on by increment. SetRate and SetSampleRate both recompute
 * increment, which starts at 0, so the phase stands still until one of them has run.
 */
#include "audio/effects/WavetableLFO.h"

#include <atomic>
#include <cmath>
#include <mutex>

namespace {

// The tables live for the whole process (freed at exit with the program).
float g_tables[WavetableLFO::kShapeCount][WavetableLFO::kTableSize];
std::atomic<bool> g_built{false};
std::mutex g_buildLock;

float Generate(int shape, float x) {
    switch (shape) {
        case 0: return 1.0f - x;
        case 1: return x;
        case 2: return (std::sin(x * 6.2831855f - 1.5707964f) + 1.0f) * 0.5f;
        case 3: return x < 0.5f ? 0.0f : 1.0f;
        default: return x < 0.5f ? 2.0f * x : 2.0f - 2.0f * x;
    }
}

void BuildTables() {
    if (g_built.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(g_buildLock);
    // Another thread may have built the tables while this one waited; the mutex already gives the
    // ordering, so a relaxed load is enough.
    if (g_built.load(std::memory_order_relaxed)) return;
    for (int s = 0; s < WavetableLFO::kShapeCount; ++s)
        for (int j = 0; j < WavetableLFO::kTableSize; ++j)
            g_tables[s][j] = Generate(s, static_cast<float>(j) * 0.001953125f);
    g_built.store(true, std::memory_order_release);
}

}  // namespace

const float* WavetableLFO::Table(int s) {
    if (s < 0 || s >= kShapeCount || !g_built.load(std::memory_order_acquire)) return nullptr;
    return g_tables[s];
}

WavetableLFO::WavetableLFO() { BuildTables(); }

void WavetableLFO::SetRate(float hz) {
    rate = hz < 0.0f ? 0.0f : (hz > 20.0f ? 20.0f : hz);
    // NaN fails both comparisons above and passes through the clamp, so it is caught here before
    // it reaches increment.
    if (std::isnan(hz)) rate = 0.0f;
    increment = rate / static_cast<float>(sampleRate);
}

void WavetableLFO::SetSampleRate(uint64_t n) {
    if (n == 0) return;
    sampleRate = n;
    increment = rate / static_cast<float>(n);
}

void WavetableLFO::SetShape(int s) { shape = s < 0 ? 0 : (s > 4 ? 4 : s); }

void WavetableLFO::SetOffset(float o) {
    o = o < 0.0f ? 0.0f : (o > 1.0f ? 1.0f : o);
    if (std::isnan(o)) o = 0.0f;
    // Shifts the running phase by the change alone: going from offset 0.25 to 0.75 at phase 0.625
    // gives 1.125, which wraps to 0.125.
    phase += o - offset;
    offset = o;
    while (phase >= 1.0f) phase -= 1.0f;
    while (phase < 0.0f) phase += 1.0f;
}

float WavetableLFO::Next() {
    const float* table = Table(shape);
    if (table == nullptr) return 1.0f;
    float p = phase < 0.0f ? 0.0f : (phase > 1.0f ? 1.0f : phase);
    p *= static_cast<float>(kTableSize);
    float ipart = 0.0f;
    const float f = std::modf(p, &ipart);
    int i = static_cast<int>(ipart);
    // A phase of exactly 1 gives p = 512, which wraps to entries 0 and 1; from entry 511 the
    // neighbour is entry 0.
    const float lo = table[i >= kTableSize ? i - kTableSize : i];
    const float hi = table[i + 1 >= kTableSize ? i + 1 - kTableSize : i + 1];
    // The wrap ends for any finite step (a loop of subtractions would not for
    // a huge one).
    phase += increment;
    if (phase >= 1.0f) phase -= std::floor(phase);
    // The negated test also catches NaN, which an infinite phase leaves after the line above.
    if (!(phase >= 0.0f && phase < 1.0f)) phase = 0.0f;
    return lo + (hi - lo) * f;
}
