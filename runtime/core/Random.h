// The script language's random generator (WELL512a) and its saveable state.
#pragma once
#include <cstdint>

// A copy of the generator: the 16 state words, the index and the last seed.
struct RandomState {
    uint32_t state[16];
    uint32_t index;
    uint32_t seed;
};
static_assert(sizeof(RandomState) == 72, "RandomState is saved and restored as 72 bytes");

// Stores the seed and refills the state words from it; index restarts at 0.
void Random_SetSeed(uint32_t seed);
// One step of WELL512a.
uint32_t Random_Next();
// A value in [0, |n|); 0 when n is 0.
uint32_t Random_Int(int32_t n);
// A value in [0, x).
double Random_Real(double x);

void Random_SaveState(RandomState* out);
void Random_LoadState(const RandomState* in);
