// The random generator, CRC-32 and the float wrap.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>
#include <zlib.h>

#include "core/CRC32.h"
#include "core/MathUtil.h"
#include "core/Random.h"

namespace Random_test {

namespace {

// Captured during static initialisation, before any test touches the generator.
const RandomState g_stateAtStartup = [] {
    // The tests share one generator and reseed it as they run, so its untouched state can only be
    // read here. DefaultStateIsTheFillOfSeedZero compares against this copy.
    RandomState s;
    Random_SaveState(&s);
    return s;
}();

// Compares raw bytes, so the index and the seed must match as well as the sixteen state words.
bool SameState(const RandomState& a, const RandomState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Reference vectors from an independent implementation of WELL512a in its
// original MAT0POS/MAT0NEG/MAT3NEG/MAT4NEG form, seeded with the fill
// x = ((x * 214013 + 2531011) mod 2^32) >> 16.
struct SeedVector {
    uint32_t seed;
    // The words right after seeding, before any draw. Each shifted value feeds the next step: seed
    // 0 gives 2531011 >> 16 = 0x26, then (0x26 * 214013 + 2531011) >> 16 = 0xA2.
    uint32_t state[16];
    // 24 draws go past the 16 state words, so the later outputs also depend on words the generator
    // wrote itself.
    uint32_t outputs[24];
};

const SeedVector kVectors[] = {
    {0,
     {0x00000026u, 0x000000A2u, 0x00000237u, 0x00000762u, 0x00001842u, 0x00004F5Du, 0x00000351u, 0x00000AFBu,
      0x00002402u, 0x000075BCu, 0x0000809Fu, 0x0000A42Cu, 0x00001844u, 0x00004F64u, 0x00000368u, 0x00000B46u},
     {0xCF0C5FECu, 0xE6E40FCEu, 0x4D8D590Eu, 0xEE447205u, 0x8CA676E8u, 0x53EA9F82u, 0x77E5A50Eu, 0xA138BB3Du,
      0x61C429B5u, 0xC848E662u, 0x309085CBu, 0xAC9B93C6u, 0xF116DC81u, 0x654BBDCFu, 0x29966548u, 0x39CCECA9u,
      0xF732AD3Au, 0xB53AE9F4u, 0x5B49B85Fu, 0x7EEE74D8u, 0x049C490Fu, 0x33F27612u, 0xF1A1FBB2u, 0x8996829Au}},
    {12345,
     {0x00009DA0u, 0x000002E3u, 0x00000993u, 0x00001F6Au, 0x000066BCu, 0x00004FA3u, 0x00000435u, 0x00000DE3u,
      0x00002D7Fu, 0x000094B8u, 0x0000E5CDu, 0x0000EE95u, 0x00000B42u, 0x000024EAu, 0x000078B2u, 0x00008A4Au},
     {0x9F2E1BC8u, 0xEA6D9B00u, 0x3610B680u, 0x57740F7Fu, 0x855F164Bu, 0x7C933449u, 0xB6EED111u, 0xEC909511u,
      0x90C830ACu, 0x1DC4EB84u, 0x32AA4918u, 0x8E0EC0E4u, 0x4034DF40u, 0x28D1B568u, 0x85DF6DB0u, 0x53BBF5D7u,
      0xF34E2E2Du, 0x43E78AF1u, 0xFAC4B81Du, 0xCA995D5Cu, 0xADFF7008u, 0xC2457831u, 0x61B6EBD4u, 0x281802CEu}},
};

// A program that never seeds must draw the same sequence as one that seeds with 0.
TEST(Random, DefaultStateIsTheFillOfSeedZero) {
    Random_SetSeed(0);
    RandomState seeded;
    Random_SaveState(&seeded);
    EXPECT_TRUE(SameState(g_stateAtStartup, seeded));
    EXPECT_EQ(g_stateAtStartup.index, 0u);
    EXPECT_EQ(g_stateAtStartup.seed, 0u);
}

TEST(Random, SeedFillAndOutputsMatchReferenceWell512a) {
    for (const SeedVector& v : kVectors) {
        SCOPED_TRACE(v.seed);
        Random_SetSeed(v.seed);
        RandomState s;
        Random_SaveState(&s);
        EXPECT_EQ(s.seed, v.seed);
        EXPECT_EQ(s.index, 0u);
        // The state was saved before the first draw, so a wrong fill shows up here, apart from a
        // wrong step in the output check below.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(s.state[i], v.state[i]) << "word " << i;
        for (int i = 0; i < 24; ++i) EXPECT_EQ(Random_Next(), v.outputs[i]) << "output " << i;
    }
}

TEST(Random, SameSeedGivesSameSequenceAndDifferentSeedsDiffer) {
    auto draw = [](uint32_t seed) {
        Random_SetSeed(seed);
        std::vector<uint32_t> out(200);
        for (auto& x : out) x = Random_Next();
        return out;
    };
    const auto a = draw(0xDEADBEEFu);
    EXPECT_EQ(a, draw(0xDEADBEEFu));
    // The two seeds differ only in the lowest bit.
    EXPECT_NE(a, draw(0xDEADBEEEu));
}

TEST(Random, SaveAndLoadStateReplaysTheSequenceMidStream) {
    Random_SetSeed(777);
    // 37 draws are two full turns of the 16 words and five more.
    for (int i = 0; i < 37; ++i) Random_Next();  // index somewhere other than 0
    RandomState saved;
    Random_SaveState(&saved);
    std::vector<uint32_t> first(50);
    for (auto& x : first) x = Random_Next();

    Random_SetSeed(1);  // disturb everything, including the seed
    Random_LoadState(&saved);
    RandomState reloaded;
    Random_SaveState(&reloaded);
    // Loading must bring back the seed too; had it restored only the words, this would read 1.
    EXPECT_EQ(reloaded.seed, 777u);
    std::vector<uint32_t> second(50);
    for (auto& x : second) x = Random_Next();
    EXPECT_EQ(first, second);
}

TEST(Random, IntIsTheUnsignedRemainderOfTheNextWord) {
    const int32_t cases[] = {6, -6, 1, -1, 7, 1000000, INT32_MAX, INT32_MIN};
    Random_SetSeed(99);
    for (int32_t n : cases) {
        SCOPED_TRACE(n);
        // Negating in unsigned arithmetic keeps INT32_MIN defined: it gives 2147483648, where -n
        // would overflow. For -6 the result is 6.
        const uint32_t range = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
        for (int k = 0; k < 20; ++k) {
            // Peeks at the next word: save, draw, then load, so that Random_Int consumes the very
            // word just seen. Each pass still moves the sequence on by one.
            RandomState s;
            Random_SaveState(&s);
            const uint32_t word = Random_Next();
            Random_LoadState(&s);
            const uint32_t r = Random_Int(n);
            EXPECT_EQ(r, word % range);
            EXPECT_LT(r, range);
        }
    }
}

TEST(Random, IntOfNegativeSixCoversZeroToFive) {
    Random_SetSeed(4242);
    std::set<uint32_t> seen;
    // Each value is expected about 100 times in 600 draws, and the fixed seed makes the outcome
    // repeatable.
    for (int i = 0; i < 600; ++i) {
        const uint32_t r = Random_Int(-6);
        ASSERT_LT(r, 6u);
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 6u);
}

TEST(Random, IntOfZeroIsZeroAndStillAdvances) {
    Random_SetSeed(5);
    // Runs at once on the fresh seed and returns the second word. Seeding again below rewinds the
    // sequence, so Random_Int(0) has to use up the first word for the last check to hold.
    const uint32_t expectedSecond = [] {
        Random_Next();
        return Random_Next();
    }();
    Random_SetSeed(5);
    EXPECT_EQ(Random_Int(0), 0u);
    EXPECT_EQ(Random_Next(), expectedSecond);
}

TEST(Random, RealScalesTheNextWord) {
    const double scales[] = {1.0, 10.0, 0.5, 360.0, -4.0};
    Random_SetSeed(2024);
    for (double x : scales) {
        SCOPED_TRACE(x);
        for (int k = 0; k < 50; ++k) {
            RandomState s;
            Random_SaveState(&s);
            const uint32_t word = Random_Next();
            Random_LoadState(&s);
            const double r = Random_Real(x);
            // The divisor is 2^32, so even the largest word gives a fraction below 1. Word
            // 0x80000000 with a scale of 360 gives 180.
            EXPECT_DOUBLE_EQ(r, static_cast<double>(word) / 4294967296.0 * x);
            // With -4.0 the results lie between -4 and 0, so these bounds hold only for positive
            // scales.
            if (x > 0) {
                EXPECT_GE(r, 0.0);
                EXPECT_LT(r, x);
            }
        }
    }
}

TEST(CRC32, MatchesInverseOfZlibCrcOverManyLengths) {
    std::mt19937 rng(17);
    std::vector<int> lengths;
    // The unbroken run from 0 to 70 meets every leftover count of a loop taking up to 32 bytes at
    // a time; the longer lengths sit on or beside powers of two.
    for (int n = 0; n <= 70; ++n) lengths.push_back(n);
    for (int n : {127, 128, 255, 256, 1000, 4096, 65537}) lengths.push_back(n);
    for (int n : lengths) {
        std::vector<uint8_t> data(static_cast<size_t>(n));
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        // CRC32_Calc leaves out the final inversion that zlib applies, hence the complement. For
        // length 0 zlib returns 0, so 0xFFFFFFFF is expected.
        const uint32_t expected = ~static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(n)));
        EXPECT_EQ(CRC32_Calc(data.data(), n), expected) << "length " << n;
    }
}

TEST(CRC32, KnownValuesAndDegenerateInputs) {
    EXPECT_EQ(CRC32_Calc("abc", 3), 0xCADBBE3Du);
    EXPECT_EQ(~CRC32_Calc("abc", 3), 0x352441C2u);
    EXPECT_EQ(CRC32_CalcString("abc"), 0xCADBBE3Du);
    EXPECT_EQ(CRC32_CalcString("123456789"), ~0xCBF43926u);
    // Null, empty and negative-length input all return the starting value 0xFFFFFFFF, even when a
    // null pointer comes with a length of 10.
    EXPECT_EQ(CRC32_CalcString(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_CalcString(""), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_Calc(nullptr, 10), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_Calc("abc", -3), 0xFFFFFFFFu);
    // The string form stops at the terminator.
    const char embedded[] = {'a', 'b', 'c', '\0', 'x'};
    EXPECT_EQ(CRC32_CalcString(embedded), CRC32_Calc(embedded, 3));
    CRC32_BuildTable();  // building again changes nothing
    EXPECT_EQ(CRC32_Calc("abc", 3), 0xCADBBE3Du);
}

TEST(MathUtil, WrapFloat) {
    struct Case {
        float a, b, expected;
    };
    // With a positive b the result lies in [0, b): -7 by 3 leaves -1, and adding 3 gives 2, while
    // exact multiples such as -3 by 3 give 0. A zero or negative b returns a unchanged, as in 12
    // by -5.
    const Case cases[] = {
        {0.5f, 1.0f, 0.5f},    {0.0f, 3.0f, 0.0f},   {3.0f, 3.0f, 0.0f},    {5.0f, 3.0f, 2.0f},
        {7.5f, 2.5f, 0.0f},    {-1.0f, 3.0f, 2.0f},  {-3.0f, 3.0f, 0.0f},   {-7.0f, 3.0f, 2.0f},
        {-0.25f, 1.0f, 0.75f}, {10.5f, 4.0f, 2.5f},  {1.5f, 0.0f, 1.5f},    {-2.0f, -1.0f, -2.0f},
        {12.0f, -5.0f, 12.0f}, {-12.5f, 5.0f, 2.5f}, {100.0f, 7.0f, 2.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Math_WrapFloat(c.a, c.b), c.expected) << c.a << " wrapped by " << c.b;
    // NaN compares unequal even to itself, so it can't be a row in the table.
    EXPECT_TRUE(std::isnan(Math_WrapFloat(NAN, 2.0f)));
}

}  // namespace

}  // namespace Random_test
