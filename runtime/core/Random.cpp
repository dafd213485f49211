#include "core/Random.h"

namespace {

// The seeding fill: a linear congruential step whose upper 16 bits feed the next word.
constexpr RandomState MakeSeededState(uint32_t seed) {
    RandomState s{};
    uint32_t x = seed;
    for (uint32_t& word : s.state) {
        x = (x * 214013u + 2531011u) >> 16;
        word = x;
    }
    s.index = 0;
    s.seed = seed;
    return s;
}

// Before any seed is given the generator runs from the fill of seed 0.
constinit RandomState g_random = MakeSeededState(0);

}  // namespace

void Random_SetSeed(uint32_t seed) { g_random = MakeSeededState(seed); }

uint32_t Random_Next() {
    uint32_t* s = g_random.state;
    const uint32_t i = g_random.index & 15u;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = s[i] = b ^ c;
    const uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    const uint32_t next = (i + 15) & 15;
    g_random.index = next;
    a = s[next];
    s[next] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return s[next];
}

uint32_t Random_Int(int32_t n) {
    // |n| taken in unsigned arithmetic so that INT32_MIN is 2^31, not overflow.
    const uint32_t range = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    const uint32_t r = Random_Next();
    if (range == 0) return 0;
    return r % range;
}

double Random_Real(double x) {
    const double unit = static_cast<double>(Random_Next()) * (1.0 / 4294967296.0);
    if (x == 1.0) return unit;
    return unit * x;
}

void Random_SaveState(RandomState* out) {
    if (out) *out = g_random;
}

void Random_LoadState(const RandomState* in) {
    if (!in) return;
    g_random = *in;
    g_random.index &= 15u;
}
