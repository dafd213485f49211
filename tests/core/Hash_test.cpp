/*
 * Checks the hash functions, the small string helpers and the two containers CHashMap and CHash,
 * first with fixed cases and then with random operations compared against a plain model. Many
 * CHashMap tests need keys that collide, so KeysWithHome, KeyWithIntHash and the modular inverses
 * build them from the hash formulas. HoldsRobinHoodInvariant reads a map slot by slot through its
 * accessors, and both the fixed tests and RunAgainstOracle call it after changing a map.
 * RunAgainstOracle applies the same steps to a CHashMap and a std::unordered_map and stops at the
 * first difference. DeleterLog::calls outlives a single test, so a test that installs LogDeleter
 * has to clear it first.
 */
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace Hash_test {

namespace {

// ---------------------------------------------------------------------------
// MurmurHash3 and the small helpers

struct MurmurCase {
    // A std::string rather than a char pointer, so that zero bytes inside the input count and the
    // length comes from size().
    std::string bytes;
    uint32_t seed;
    uint32_t expected;
};

// The inputs run through the lengths 0 to 4 as well as longer ones, so the hash is checked with
// whole four-byte blocks, with tails of one, two and three bytes, and with both together: 13 bytes
// are three blocks and a tail of one.
TEST(MurmurHash3, MatchesReferenceVectors) {
    const MurmurCase cases[] = {
        {"", 0, 0x00000000u},
        {"", 1, 0x514E28B7u},
        {"", 0xFFFFFFFFu, 0x81F16F39u},
        {std::string("\0\0\0\0", 4), 0, 0x2362F9DEu},
        {std::string("\xFF\xFF\xFF\xFF", 4), 0, 0x76293B50u},
        {std::string("\x21\x43\x65\x87", 4), 0, 0xF55B516Bu},
        {std::string("\x21\x43\x65\x87", 4), 0x5082EDEEu, 0x2362F9DEu},
        {"\x21\x43\x65", 0, 0x7E4A8634u},
        {"\x21\x43", 0, 0xA0F7B07Au},
        {"\x21", 0, 0x72661CF4u},
        {"aaaa", 0x9747B28Cu, 0x5A97808Au},
        {"a", 0x9747B28Cu, 0x7FA09EA6u},
        {"ab", 0x9747B28Cu, 0x74875592u},
        {"abc", 0x9747B28Cu, 0xC84A62DDu},
        {"abcd", 0x9747B28Cu, 0xF0478627u},
        {"Hello, world!", 0x9747B28Cu, 0x24884CBAu},
        {"The quick brown fox jumps over the lazy dog", 0x9747B28Cu, 0x2FA826CDu},
        {"abc", 0, 0xB3DD93FAu},
    };
    for (const MurmurCase& c : cases) {
        EXPECT_EQ(MurmurHash3_x86_32(c.bytes.data(), static_cast<int>(c.bytes.size()), c.seed), c.expected)
            << "input of " << c.bytes.size() << " bytes, seed " << std::hex << c.seed;
    }
}

TEST(MurmurHash3, ReadsUnalignedBlocksAndIgnoresBadLengths) {
    const char text[] = "Hello, world!";
    // The buffer starts on a multiple of 8, so buffer + 3 is certain to be misaligned for
    // four-byte reads. Without alignas the offset could happen to land on an aligned address and
    // the test would prove nothing.
    alignas(8) char buffer[32] = {};
    // sizeof text is 14 because it counts the terminator; one less copies just the 13 characters
    // that are hashed below.
    std::memcpy(buffer + 3, text, sizeof text - 1);
    EXPECT_EQ(MurmurHash3_x86_32(buffer + 3, 13, 0x9747B28Cu), 0x24884CBAu);
    // A negative length or a null pointer hashes as no bytes at all.
    EXPECT_EQ(MurmurHash3_x86_32(text, -5, 1), 0x514E28B7u);
    // The length is 10 here, so the null test has to come before the first read. The result is the
    // one the reference table gives for no bytes with seed 1.
    EXPECT_EQ(MurmurHash3_x86_32(nullptr, 10, 1), 0x514E28B7u);
}

// Ties the text hash to the byte hash: the value for "abc" is the one in the reference table for
// seed 0. A null pointer hashes like the empty text, so the hash alone does not tell the two
// apart, although String_Equals does.
TEST(StringHelpers, StringHashIsMurmurOfTheTextWithSeedZero) {
    EXPECT_EQ(String_Hash("abc"), 0xB3DD93FAu);
    EXPECT_EQ(String_Hash(""), 0u);
    EXPECT_EQ(String_Hash(nullptr), 0u);
    const char* names[] = {"x", "hello", "image_index", "a_rather_long_variable_name_with_a_tail"};
    for (const char* name : names)
        EXPECT_EQ(String_Hash(name), MurmurHash3_x86_32(name, static_cast<int>(std::strlen(name)), 0)) << name;
    EXPECT_EQ(String_Hash("x"), 0x3E9A9B1Bu);
    EXPECT_EQ(String_Hash("hello"), 0x248BFA47u);
}

TEST(StringHelpers, StringEqualsComparesBytes) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Holds the same text at another address, so a comparison of pointers alone would fail the
    // first case.
    const std::string copy = "speed";
    const Case cases[] = {
        {"speed", copy.c_str(), true}, {"speed", "speeds", false}, {"speeds", "speed", false},
        {"", "", true},                {"a", "b", false},          {nullptr, nullptr, true},
        {nullptr, "", false},          {"", nullptr, false},       {"Speed", "speed", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String_Equals(c.a, c.b), c.equal)
            << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
}

// Powers of two map to themselves and other values go up, as 4097 does to 8192. The ends of the
// range matter to callers: 0 stays 0, and above 0x80000000 the next power does not fit in 32 bits,
// so the result is 0 and not a usable capacity.
TEST(StringHelpers, NextPowerOf2) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0},          {1, 1},           {2, 2},          {3, 4},
        {5, 8},          {8, 8},           {9, 16},         {4095, 4096},
        {4096, 4096},    {4097, 8192},     {0x40000001u, 0x80000000u}, {0x80000000u, 0x80000000u},
        {0x80000001u, 0},
    };
    for (auto [n, expected] : cases) EXPECT_EQ(NextPowerOf2(n), expected) << n;
}

// A character outside the 16-bit range is still one unit in UTF-32, so the emoji and the letter
// give 2.
TEST(StringHelpers, UTF32LengthCountsCodeUnits) {
    EXPECT_EQ(UTF32_Length(U"h\u00e9llo"), 5);
    EXPECT_EQ(UTF32_Length(U"\U0001F600a"), 2);
    EXPECT_EQ(UTF32_Length(U""), 0);
    EXPECT_EQ(UTF32_Length(static_cast<const char32_t*>(nullptr)), 0);
    // Counting stops at the first zero unit, so the 0x42 behind it is left out. 0xFFFFFFFF is no
    // valid code point but still counts, because the units are not validated.
    const uint32_t raw[] = {0x41, 0x10FFFF, 0xFFFFFFFFu, 0, 0x42};
    EXPECT_EQ(UTF32_Length(raw), 3);
}

// Restates each key hash as arithmetic, so a changed multiplier, shift or mask shows up here. The
// results are cut to 31 bits. For example, the int hash of 1 is 0x9E3779B2 before the mask and
// 0x1E3779B2 after it. Other helpers in these tests rely on exactly these formulas to build
// colliding keys.
TEST(KeyHashes, FollowTheirFormulas) {
    EXPECT_EQ(CHashMap_HashInt(0), 1u);
    EXPECT_EQ(CHashMap_HashInt(1), (0x9E3779B1u + 1u) & 0x7FFFFFFFu);
    EXPECT_EQ(CHashMap_HashInt(100000), (100000u * 0x9E3779B1u + 1u) & 0x7FFFFFFFu);
    // A made-up address that is only hashed and never read through.
    const void* p = reinterpret_cast<const void*>(uintptr_t{0x7F12345678C0});
    // The object hash drops the low 6 bits of the address and the plain pointer hash drops 8.
    // Addresses in the same 64-byte or 256-byte block therefore share a hash, which the random
    // pointer tests make use of.
    EXPECT_EQ(CHashMap_HashObject(p), static_cast<uint32_t>(((0x7F12345678C0ull >> 6) * 7 + 1)) & 0x7FFFFFFFu);
    EXPECT_EQ(CHashMap_HashPtr(p), static_cast<uint32_t>((0x7F12345678C0ull >> 8) + 1) & 0x7FFFFFFFu);
    EXPECT_EQ(CHashMap_HashInt64(0), 1u);
    // The 64-bit hash takes the upper half of the product, and with key 1 the product is the
    // multiplier itself.
    EXPECT_EQ(CHashMap_HashInt64(1), static_cast<uint32_t>((0x9E3779B97F4A7C55ull >> 32) + 1) & 0x7FFFFFFFu);
}

// ---------------------------------------------------------------------------
// CHashMap structure checks

// Every entry has a valid stored hash, no empty slot lies between its home and
// its slot, its predecessor is at least as far from home as it is less one
// (the Robin Hood order), and Used() counts the occupied slots.
template <class Map>
::testing::AssertionResult HoldsRobinHoodInvariant(Map& map) {
    const int cap = map.Capacity();
    // A power of two has a single bit set, so cap & (cap - 1) is 0. The mask arithmetic for home
    // slots and wrapping depends on it.
    if (cap <= 0 || (cap & (cap - 1)) != 0) return ::testing::AssertionFailure() << "capacity " << cap;
    if (map.Mask() != cap - 1) return ::testing::AssertionFailure() << "mask " << map.Mask();
    int occupied = 0;
    for (int s = 0; s < cap; ++s) {
        auto* e = map.Slot(s);
        if (e == nullptr) continue;
        ++occupied;
        // A stored hash of 0 would make the slot read as empty, and the key hashes leave the top
        // bit clear, so both count as damage.
        if (e->hash == 0 || (e->hash & 0x80000000u) != 0)
            return ::testing::AssertionFailure() << "slot " << s << " stored hash " << e->hash;
        if (e->hash != Map::StoredHash(e->k))
            return ::testing::AssertionFailure() << "slot " << s << " hash does not belong to its key";
        int d = map.ProbeDistance(e->hash, s);
        if (d > 0) {
            // The mask wraps backwards as well: in a map of 8, the slot before 0 is -1 & 7, which
            // is 7.
            int prev = (s - 1) & (cap - 1);
            auto* p = map.Slot(prev);
            if (p == nullptr)
                return ::testing::AssertionFailure() << "gap before slot " << s << " at distance " << d;
            // An entry at distance 3 needs a predecessor at distance 2 or more. Since the loop
            // applies this to each occupied slot, looking one slot back is enough: the
            // predecessor's own check covers the slot before it, and so on back to the home slot,
            // so a gap anywhere in between is found.
            if (map.ProbeDistance(p->hash, prev) < d - 1)
                return ::testing::AssertionFailure() << "slot " << s << " (distance " << d
                                                     << ") follows a richer entry";
        }
    }
    if (occupied != map.Used())
        return ::testing::AssertionFailure() << "used " << map.Used() << " but " << occupied << " occupied";
    // The map tests the threshold before it inserts, so it may hold one entry more than the
    // threshold. With capacity 8 the threshold is 4 and five entries are legal.
    if (map.Used() > map.GrowThreshold() + 1)
        return ::testing::AssertionFailure() << "used " << map.Used() << " beyond threshold "
                                             << map.GrowThreshold();
    return ::testing::AssertionSuccess();
}

// Smallest non-negative int keys whose home slot in a map of the given
// capacity is `home`.
std::vector<int> KeysWithHome(int capacity, int home, int n) {
    // The capacity has to be a power of two and home has to lie below it, or the search finds no
    // match. The multiplier is odd, so each stretch of `capacity` consecutive keys hits each home
    // once, and the results lie `capacity` apart. For capacity 8 and home 3 they are 2, 10, 18 and
    // 26.
    std::vector<int> keys;
    for (int k = 0; static_cast<int>(keys.size()) < n; ++k)
        if (static_cast<int>(CHashMap_HashInt(k) & static_cast<uint32_t>(capacity - 1)) == home) keys.push_back(k);
    return keys;
}

// Inverse of an odd number modulo 2^32.
uint32_t InverseOdd32(uint32_t a) {
    // Newton's iteration. For an odd a, a * a is 1 modulo 8, so x = a is already right in its low
    // 3 bits, and each round doubles that: 6, 12, 24, 48. Five rounds are more than 32 bits need.
    // An even number has no inverse, and the result would be meaningless.
    uint32_t x = a;
    for (int i = 0; i < 5; ++i) x *= 2u - a * x;
    return x;
}
uint64_t InverseOdd64(uint64_t a) {
    // The same iteration for 64 bits: from 3 correct bits, five rounds reach 96, so six are
    // enough.
    uint64_t x = a;
    for (int i = 0; i < 6; ++i) x *= 2u - a * x;
    return x;
}

// Int key whose int hash is exactly h (h < 2^31).
int KeyWithIntHash(uint32_t h) {
    // Solves k * multiplier + 1 = h for k. Clearing the top bit of k keeps the key non-negative
    // and does no harm: it changes only the top bit of the product, which the hash masks off. For
    // the same reason h = 0x80000000 can be passed to get a key that hashes to 0.
    uint32_t k = ((h - 1u) * InverseOdd32(0x9E3779B1u)) & 0x7FFFFFFFu;
    return static_cast<int>(k);
}

// Collects what LogDeleter was given, in call order. It is static because a plain function has no
// other place to put its records.
struct DeleterLog {
    static inline std::vector<std::pair<int, int>> calls;  // (key, value)
};
// Reads the key out of the entry, so a check of the log also shows that the entry still held the
// key being replaced or removed when the deleter ran.
void LogDeleter(int* value, CHashMap<int, int>::Element* entry) {
    DeleterLog::calls.emplace_back(entry->k, *value);
}

// ---------------------------------------------------------------------------
// CHashMap behaviour

TEST(CHashMap, InitSetsThresholdInSinglePrecision) {
    // Each threshold is 0.6 of the capacity rounded down: 8 gives 4.8 and so 4, and 65536 gives
    // 39321.6 and so 39321. Capacity 1 gets threshold 0, which still lets one entry in.
    const std::pair<int, int> cases[] = {{1, 0}, {2, 1}, {4, 2}, {8, 4}, {16, 9},
                                         {32, 19}, {128, 76}, {1024, 614}, {65536, 39321}};
    for (auto [cap, threshold] : cases) {
        CHashMap<int, int> map(cap);
        EXPECT_EQ(map.Capacity(), cap);
        EXPECT_EQ(map.Mask(), cap - 1);
        EXPECT_EQ(map.GrowThreshold(), threshold) << cap;
        EXPECT_EQ(map.Used(), 0);
        for (int s = 0; s < cap; ++s) ASSERT_EQ(map.Slot(s), nullptr);
    }
    // Capacities that are not powers of two are rounded up.
    EXPECT_EQ((CHashMap<int, int>(5).Capacity()), 8);
    // Zero and negative requests end up at 1, so a map has at least one slot after construction.
    EXPECT_EQ((CHashMap<int, int>(0).Capacity()), 1);
    EXPECT_EQ((CHashMap<int, int>(-3).Capacity()), 1);
}

// With capacity 8 and threshold 4, the fifth insert sees 4 entries, which is not above 4, and
// stays. The sixth sees 5 and doubles the array before it stores its entry.
TEST(CHashMap, GrowsOnlyWhenUsedExceedsThresholdBeforeInsert) {
    CHashMap<int, int> map(8);
    for (int i = 0; i < 5; ++i) map.Insert(i * 10, i);
    EXPECT_EQ(map.Capacity(), 8) << "the 5th insert must not grow";
    EXPECT_EQ(map.Used(), 5);
    map.Insert(50, 5);
    EXPECT_EQ(map.Capacity(), 16) << "the 6th insert doubles";
    EXPECT_EQ(map.GrowThreshold(), 9);
    EXPECT_EQ(map.Used(), 6);
    for (int i = 0; i < 6; ++i) {
        auto* e = map.Find(i * 10);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->v, i);
        EXPECT_EQ(e->k, i * 10);
    }
    EXPECT_TRUE(HoldsRobinHoodInvariant(map));

    // A map of capacity 1 is full after one insert and grows on the next.
    CHashMap<int, int> tiny(1);
    tiny.Insert(7, 70);
    EXPECT_EQ(tiny.Capacity(), 1);
    // The single slot is taken, so this search meets no empty slot to stop at. It must still end
    // and report nothing.
    EXPECT_EQ(tiny.Find(8), nullptr);
    tiny.Insert(8, 80);
    EXPECT_EQ(tiny.Capacity(), 2);
    EXPECT_EQ(tiny.Find(7)->v, 70);
    EXPECT_EQ(tiny.Find(8)->v, 80);
}

TEST(CHashMap, ReinsertReplacesValueCallsDeleterOnceAndKeepsUsed) {
    DeleterLog::calls.clear();
    CHashMap<int, int> map(8);
    map.deleter = LogDeleter;
    // Keys sharing one home slot, so the replaced key sits inside a run.
    std::vector<int> keys = KeysWithHome(8, 3, 4);
    // The keys are 2, 10, 18 and 26, all with home 3, so they fill slots 3 to 6. Four entries do
    // not exceed the threshold, so the overwrite below does not grow the map either.
    for (int i = 0; i < 4; ++i) map.Insert(keys[i], i);
    ASSERT_EQ(map.Used(), 4);
    map.Insert(keys[2], 99);
    EXPECT_EQ(map.Used(), 4);
    ASSERT_EQ(DeleterLog::calls.size(), 1u);
    // The deleter gets the value being replaced, 2, and not the new 99.
    EXPECT_EQ(DeleterLog::calls[0], std::make_pair(keys[2], 2));
    EXPECT_EQ(map.Find(keys[2])->v, 99);
    EXPECT_EQ(map.Find(keys[3])->v, 3);
    EXPECT_TRUE(HoldsRobinHoodInvariant(map));

    // Remove hands the value to the deleter too; a missing key calls nothing.
    EXPECT_TRUE(map.Remove(keys[0]));
    EXPECT_FALSE(map.Remove(keys[0]));
    ASSERT_EQ(DeleterLog::calls.size(), 2u);
    EXPECT_EQ(DeleterLog::calls[1], std::make_pair(keys[0], 0));

    // Clear passes every remaining value.
    map.Clear();
    // Two calls were logged before, and three entries were left to clear.
    EXPECT_EQ(DeleterLog::calls.size(), 5u);
    EXPECT_EQ(map.Used(), 0);
    EXPECT_EQ(map.Find(keys[1]), nullptr);
    EXPECT_TRUE(HoldsRobinHoodInvariant(map));
}

TEST(CHashMap, RemovingFromDisplacedRunPullsTheRestBack) {
    CHashMap<int, int> map(16);
    std::vector<int> keys = KeysWithHome(16, 14, 5);  // run wraps past the end
    // The keys are 13, 29, 45, 61 and 77. Five entries stay below the threshold of 9, so no rehash
    // disturbs the slots checked next.
    for (int i = 0; i < 5; ++i) map.Insert(keys[i], 100 + i);
    // All five share home 14, so they fill 14, 15, 0, 1, 2 in insert order.
    const int expectedSlots[] = {14, 15, 0, 1, 2};
    for (int i = 0; i < 5; ++i) ASSERT_EQ(map.FindSlot(keys[i]), expectedSlots[i]) << i;

    // Removes the entry in slot 15. The three behind it are away from home, so each moves back by
    // one, across the end of the array, and the hole ends up in slot 2. A hole left in slot 15
    // would cut the lookups of the later keys short.
    ASSERT_TRUE(map.Remove(keys[1]));
    EXPECT_EQ(map.FindSlot(keys[0]), 14);
    EXPECT_EQ(map.FindSlot(keys[1]), -1);
    EXPECT_EQ(map.FindSlot(keys[2]), 15);
    EXPECT_EQ(map.FindSlot(keys[3]), 0);
    EXPECT_EQ(map.FindSlot(keys[4]), 1);
    EXPECT_EQ(map.Slot(2), nullptr) << "the last slot moved from is cleared";
    for (int i : {0, 2, 3, 4}) EXPECT_EQ(map.Find(keys[i])->v, 100 + i);
    EXPECT_TRUE(HoldsRobinHoodInvariant(map));

    // An entry at its home stops the shift: removing before it leaves it.
    std::vector<int> other = KeysWithHome(16, 1, 1);
    CHashMap<int, int> map2(16);
    map2.Insert(keys[0], 0);
    map2.Insert(keys[2], 2);       // slot 15
    map2.Insert(other[0], 7);      // home 1, slot 1
    // Empties slot 14, and the displaced entry from slot 15 moves into its home there. Slot 0 is
    // empty, so the entry in slot 1 is not touched; moving it would put it before its own home,
    // where a search would miss it.
    ASSERT_TRUE(map2.Remove(keys[0]));
    EXPECT_EQ(map2.FindSlot(keys[2]), 14);
    EXPECT_EQ(map2.FindSlot(other[0]), 1);
    EXPECT_TRUE(HoldsRobinHoodInvariant(map2));
}

// An insert walks on while the entry it meets is at least as far from home as the new one, and
// takes the slot from one that is nearer. The entry pushed out then looks for a place further
// along.
TEST(CHashMap, RicherEntryGivesWayToPoorerOne) {
    CHashMap<int, int> map(16);
    std::vector<int> home5 = KeysWithHome(16, 5, 3);
    std::vector<int> home6 = KeysWithHome(16, 6, 1);
    map.Insert(home6[0], 60);  // slot 6, distance 0
    map.Insert(home5[0], 50);  // slot 5
    map.Insert(home5[1], 51);  // slot 6 is richer (distance 0 < 1): takes it
    EXPECT_EQ(map.FindSlot(home5[1]), 6);
    EXPECT_EQ(map.FindSlot(home6[0]), 7);
    // This key ties with the entries in slots 5 and 6, at distances 0 and 1, and ties do not
    // displace. In slot 7 its distance is 2 against 1, so it takes that slot and the other entry
    // moves to 8.
    map.Insert(home5[2], 52);
    EXPECT_EQ(map.FindSlot(home5[2]), 7);
    EXPECT_EQ(map.FindSlot(home6[0]), 8);
    EXPECT_TRUE(HoldsRobinHoodInvariant(map));
}

TEST(CHashMap, KeyWithZeroHashIsStoredAndKeptApartFromItsSubstitute) {
    // A stored hash of 0 marks an empty slot, so a key that hashes to 0 is stored under
    // kCHashMapZeroHash instead. The second key has that value as its real hash, so both carry the
    // same stored hash and the match has to keep them apart by other means.
    const int zeroKey = KeyWithIntHash(0x80000000u);  // hash wraps to 0 after masking
    ASSERT_EQ(CHashMap_HashInt(zeroKey), 0u);
    const int substituteKey = KeyWithIntHash(kCHashMapZeroHash);
    ASSERT_EQ(CHashMap_HashInt(substituteKey), kCHashMapZeroHash);
    ASSERT_NE(zeroKey, substituteKey);

    CHashMap<int, int> map(8);
    map.Insert(zeroKey, 1);
    ASSERT_NE(map.Find(zeroKey), nullptr);
    EXPECT_EQ(map.Find(zeroKey)->v, 1);
    // Both keys lead to the same slot with the same stored hash. A match on the hash alone would
    // answer with the wrong entry here.
    EXPECT_EQ(map.Find(substituteKey), nullptr);
    map.Insert(substituteKey, 2);
    EXPECT_EQ(map.Used(), 2);
    EXPECT_EQ(map.Find(zeroKey)->v, 1);
    EXPECT_EQ(map.Find(substituteKey)->v, 2);
    EXPECT_TRUE(HoldsRobinHoodInvariant(map));
    EXPECT_TRUE(map.Remove(zeroKey));
    EXPECT_EQ(map.Find(zeroKey), nullptr);
    EXPECT_EQ(map.Find(substituteKey)->v, 2);
}

TEST(CHashMap, IntKeyTestsDifferOnlyForKeysDifferingInTheTopBit) {
    const int a = 12345;
    // Setting the top bit of the key adds 0x80000000 times an odd number to the product, which
    // changes only its top bit. The hash masks that bit off, so a and b hash alike.
    const int b = static_cast<int>(static_cast<uint32_t>(a) | 0x80000000u);
    ASSERT_EQ(CHashMap_HashInt(a), CHashMap_HashInt(b));

    // Stored hash only: the two keys are one entry.
    CHashMap<int, int> byHash;
    // CHashMapIntTraits, the default for int, takes b for a, so the second insert overwrites the
    // first. Maps whose keys may differ in the top bit alone need CHashMapIntKeyTraits.
    byHash.Insert(a, 1);
    byHash.Insert(b, 2);
    EXPECT_EQ(byHash.Used(), 1);
    EXPECT_EQ(byHash.Find(a)->v, 2);

    // Hash, then key: two entries.
    CHashMap<int, int, CHashMapIntKeyTraits> byKey;
    byKey.Insert(a, 1);
    byKey.Insert(b, 2);
    EXPECT_EQ(byKey.Used(), 2);
    EXPECT_EQ(byKey.Find(a)->v, 1);
    EXPECT_EQ(byKey.Find(b)->v, 2);
    EXPECT_TRUE(byKey.Remove(a));
    EXPECT_EQ(byKey.Find(a), nullptr);
    EXPECT_EQ(byKey.Find(b)->v, 2);
}

TEST(CHashMap, SetCapacityShrinksAndRegrowsKeepingEntries) {
    CHashMap<void*, int> set(8);
    // Owns the blocks for the whole test. The vector may move the unique_ptrs as it grows, but the
    // blocks stay where they are, so the addresses used as keys remain valid and distinct,
    // including those of removed keys that are looked up again.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 100; ++i) {
        blocks.emplace_back(new char[32]);
        set.Insert(blocks.back().get(), i);
    }
    // Doubling from 8, the thresholds passed are 4, 9, 19, 38 and 76. Capacity 256 allows 153, so
    // the hundred entries fit there.
    EXPECT_EQ(set.Capacity(), 256);
    for (int i = 10; i < 100; ++i) ASSERT_TRUE(set.Remove(blocks[i].get()));
    // Ten entries just fit: the last one to go back in sees 9 entries, which is not above the
    // threshold of 9.
    set.SetCapacity(16);
    EXPECT_EQ(set.Capacity(), 16);
    EXPECT_EQ(set.GrowThreshold(), 9);
    EXPECT_EQ(set.Used(), 10);
    EXPECT_TRUE(HoldsRobinHoodInvariant(set));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(set.Find(blocks[i].get())->v, i);
    for (int i = 10; i < 100; ++i) EXPECT_EQ(set.Find(blocks[i].get()), nullptr);

    // Too small a capacity grows while the entries go back in.
    set.SetCapacity(2);
    // Starting from 2, the reinserts double the array whenever the threshold is passed, so the
    // requested capacity is a starting point and not a promise. No entry may be lost on the way.
    EXPECT_EQ(set.Used(), 10);
    EXPECT_GE(set.Capacity(), 16);
    EXPECT_TRUE(HoldsRobinHoodInvariant(set));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(set.Find(blocks[i].get())->v, i);
}

TEST(CHashMap, FreeReleasesEntriesAndMapCanBeReused) {
    CHashMap<int, int> map(8);
    map.Insert(1, 10);
    HashMap_Free(&map);
    EXPECT_FALSE(map.HasEntries());
    EXPECT_EQ(map.Find(1), nullptr);
    // After the free there is no slot array, and lookups, removal and slot access must all answer
    // "nothing" without one. The next insert has to provide a new array.
    EXPECT_EQ(map.FindSlot(1), -1);
    EXPECT_FALSE(map.Remove(1));
    EXPECT_EQ(map.Slot(0), nullptr);
    map.Insert(2, 20);
    EXPECT_EQ(map.Find(2)->v, 20);
    EXPECT_EQ(map.Used(), 1);
    // A null map is accepted. The template arguments are spelled out because they cannot be
    // deduced from nullptr.
    HashMap_Free<int, int, CHashMapIntTraits>(nullptr);
}

// DrainEach hands every entry over once and leaves the map empty with its
// capacity: the old keys are not found again (their bytes stay behind the
// cleared hashes), and keys inserted afterwards, colliding or not, are.
TEST(CHashMap, DrainEachVisitsEveryEntryOnceAndLeavesAnEmptyReusableMap) {
    struct Case {
        std::vector<int> before;
        std::vector<int> after;
    };
    const Case cases[] = {
        {{}, {1}},
        {{1, 2, 3}, {4, 5}},
        {{8, 16, 24, 32, 40}, {8, 48}},  // one displaced run, and a key of it again
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, {3, 99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.size());
        CHashMap<int, int> map(8);
        for (int k : c.before) map.Insert(k, k * 10);
        // Read after the inserts, since they may have grown the map: the case with 17 keys starts
        // at 8 and ends at 32.
        const int capacity = map.Capacity();
        std::vector<int> seen;
        map.DrainEach([&](CHashMap<int, int>::Element& e) {
            EXPECT_EQ(e.v, e.k * 10);
            seen.push_back(e.k);
        });
        // The map hands entries over in an order of its own, so both lists are sorted before they
        // are compared.
        std::sort(seen.begin(), seen.end());
        std::vector<int> expected = c.before;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(map.Used(), 0);
        EXPECT_EQ(map.Capacity(), capacity);
        for (int k : c.before) EXPECT_EQ(map.Find(k), nullptr) << k;
        for (int i = 0; i < map.Capacity(); ++i) EXPECT_EQ(map.Slot(i), nullptr) << i;
        for (int k : c.after) map.Insert(k, k + 1);
        EXPECT_EQ(map.Used(), static_cast<int>(c.after.size()));
        EXPECT_TRUE(HoldsRobinHoodInvariant(map));
        for (int k : c.after) {
            ASSERT_NE(map.Find(k), nullptr) << k;
            EXPECT_EQ(map.Find(k)->v, k + 1);
        }
        // Inserting new keys must not bring drained ones back. In the case of the displaced run, 8
        // is inserted again and found, while 16 to 40 must stay missing.
        for (int k : c.before) {
            if (std::find(c.after.begin(), c.after.end(), k) == c.after.end()) {
                EXPECT_EQ(map.Find(k), nullptr) << k;
            }
        }
    }
}

// SlotHolding checks a remembered slot index in one probe: it answers a key's
// entry only where the key is, whatever the map went through since the index
// was taken - removals that pulled entries back, a drain, a rehash to another
// size (the index is taken modulo the capacity), a freed array. Key 0, which
// is also the key an emptied slot holds, is answered only from a slot in use.
TEST(CHashMap, SlotHoldingAnswersAKeyOnlyFromTheSlotThatHoldsIt) {
    using Map = CHashMap<int, int>;
    struct Case {
        const char* what;
        std::vector<int> keys;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing.
        void (*change)(Map& map);
    };
    // In the second case all five keys have home 1 and fill slots 1 to 5. Removing 8 pulls the
    // rest back, so key 0 moves from slot 4 to 3, and the index remembered for it now leads to key
    // 32. SlotHolding must then answer null and not that entry.
    const Case cases[] = {
        {"unchanged", {0, 1, 2, 3}, [](Map&) {}},
        {"a run pulled back by a removal", {8, 16, 24, 0, 32}, [](Map& m) { m.Remove(8); }},
        {"the key itself removed", {0, 5, 13}, [](Map& m) { m.Remove(0); m.Remove(5); }},
        {"drained", {0, 1, 9, 17}, [](Map& m) { m.DrainEach([](Map::Element&) {}); }},
        {"drained and filled again in another order", {0, 1, 9, 17},
         [](Map& m) {
             m.DrainEach([](Map::Element&) {});
             for (int k : {17, 9, 1, 0}) m.Insert(k, k * 10);
         }},
        {"grown", {0, 1, 2, 3}, [](Map& m) { for (int k = 100; k < 120; ++k) m.Insert(k, k * 10); }},
        {"shrunk", {0, 1, 2, 3}, [](Map& m) { m.SetCapacity(4); }},
        {"cleared", {0, 4, 7}, [](Map& m) { m.Clear(); }},
        {"freed", {0, 4, 7}, [](Map& m) { HashMap_Free(&m); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Map map(8);
        // Each value is ten times its key, also for the entries the changes add, so the value
        // check below works for whatever entry is found.
        for (int k : c.keys) map.Insert(k, k * 10);
        std::vector<int> remembered;
        for (int k : c.keys) {
            const int at = map.FindSlot(k);
            ASSERT_GE(at, 0) << k;
            ASSERT_EQ(map.SlotHolding(static_cast<uint32_t>(at), k), map.Find(k)) << k;
            remembered.push_back(at);
        }
        c.change(map);
        const uint32_t capacity = static_cast<uint32_t>(map.Capacity());
        for (size_t i = 0; i < c.keys.size(); ++i) {
            const int k = c.keys[i];
            // The remembered index, the same index past the capacity (taken
            // from a bigger array), and every index of the array.
            std::vector<uint32_t> probes = {static_cast<uint32_t>(remembered[i]),
                                            static_cast<uint32_t>(remembered[i]) + capacity};
            for (uint32_t s = 0; s < capacity; ++s) probes.push_back(s);
            for (uint32_t at : probes) {
                const Map::Element* held = map.SlotHolding(at, k);
                // The expected answer is read straight from the slot. The index is masked here
                // because SlotHolding takes it modulo the capacity, while Slot is given a plain
                // slot number.
                const Map::Element* there = map.Slot(static_cast<int>(at & (capacity - 1)));
                const bool holds = there != nullptr && there->k == k;
                ASSERT_EQ(held, holds ? there : nullptr) << "key " << k << " index " << at;
                if (held != nullptr) {
                    EXPECT_EQ(held->v, k * 10);
                }
            }
        }
    }
}

// ForEach visits the entries in use once each, in slot order, whatever the
// removals left behind (runs pulled back, holes before the last entry), and
// leaves the map as it was.
TEST(CHashMap, ForEachVisitsEveryEntryOnceInSlotOrder) {
    struct Case {
        std::vector<int> inserted;
        std::vector<int> removed;
    };
    const Case cases[] = {
        {{}, {}},
        {{7}, {}},
        {{1, 2, 3}, {2}},
        {{8, 16, 24, 32, 40}, {16}},  // a displaced run with a key taken out of it
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, {17, 1, 9}},
        {{5, 6}, {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inserted.size());
        CHashMap<int, int> map(8);
        for (int k : c.inserted) map.Insert(k, k * 10);
        for (int k : c.removed) map.Remove(k);
        std::vector<int> inSlotOrder;
        for (int i = 0; i < map.Capacity(); ++i)
            if (const auto* e = map.Slot(i)) inSlotOrder.push_back(e->k);
        std::vector<int> seen;
        // Going through a const reference makes the compiler check that ForEach can be called on a
        // map that must not change.
        const CHashMap<int, int>& view = map;
        view.ForEach([&](const CHashMap<int, int>::Element& e) {
            EXPECT_EQ(e.v, e.k * 10);
            seen.push_back(e.k);
        });
        // Compared without sorting, because slot order is part of what ForEach promises.
        EXPECT_EQ(seen, inSlotOrder);
        // The subtraction holds only while each removed key is also in the inserted list and
        // appears once; new cases have to keep to that.
        EXPECT_EQ(static_cast<int>(seen.size()), static_cast<int>(c.inserted.size() - c.removed.size()));
        EXPECT_EQ(map.Used(), static_cast<int>(seen.size()));
        EXPECT_TRUE(HoldsRobinHoodInvariant(map));
    }
}

TEST(CHashMap, MoveTransfersEntries) {
    CHashMap<int, int> a(8);
    for (int i = 0; i < 20; ++i) a.Insert(i, i * i);
    CHashMap<int, int> b(std::move(a));
    EXPECT_EQ(b.Used(), 20);
    EXPECT_EQ(b.Find(7)->v, 49);
    // Looks into the moved-from map on purpose: it has to behave as an empty one.
    EXPECT_EQ(a.Find(7), nullptr);
    CHashMap<int, int> c(4);
    c.Insert(100, 1);
    // The target already holds an entry, which must be gone after the assignment and not mixed
    // with those moved in.
    c = std::move(b);
    EXPECT_EQ(c.Find(100), nullptr);
    EXPECT_EQ(c.Find(19)->v, 361);
    static_assert(!std::is_copy_constructible_v<CHashMap<int, int>>);
    static_assert(!std::is_copy_assignable_v<CHashMap<int, int>>);
}

TEST(CHashMap, DefaultTraitsFollowKeyType) {
    struct Obj {
        int x;
    };
    // A pointer key is compared as text for const char*, as a plain address for void*, and with
    // the object hash for other pointer types. Choosing the wrong kind would change which keys
    // count as equal, so the choice is fixed at compile time.
    static_assert(std::is_same_v<CHashMapDefaultTraits<int>, CHashMapIntTraits>);
    static_assert(std::is_same_v<CHashMapDefaultTraits<Obj*>, CHashMapObjectTraits<Obj*>>);
    static_assert(std::is_same_v<CHashMapDefaultTraits<void*>, CHashMapPtrTraits<void*>>);
    static_assert(std::is_same_v<CHashMapDefaultTraits<const char*>, CHashMapStringTraits<const char*>>);
    static_assert(std::is_same_v<CHashMapDefaultTraits<int64_t>, CHashMapInt64Traits<int64_t>>);
    // Entry layouts: value, key, hash.
    static_assert(sizeof(CHashMap<int, void*>::Element) == 16);
    // With 8-byte pointers, the int value is padded to 8 bytes, the key takes 8, and the 4-byte
    // hash is padded at the end, which makes 24.
    static_assert(sizeof(CHashMap<const char*, int>::Element) == 24);
    using IntPtrElement = CHashMap<int, void*>::Element;
    // Uses the alias because offsetof is a macro and would split the type at the comma between the
    // template arguments.
    static_assert(offsetof(IntPtrElement, k) == 8);
    static_assert(offsetof(IntPtrElement, hash) == 12);

    // String keys compare text, not pointers.
    CHashMap<const char*, int> names(8);
    names.Insert("x", 1);
    // A second buffer with the same text, so the lookup succeeds only if the characters are
    // compared.
    std::string probe = "x";
    ASSERT_NE(names.Find(probe.c_str()), nullptr);
    EXPECT_EQ(names.Find(probe.c_str())->v, 1);
    EXPECT_EQ(names.Find(static_cast<const char*>(nullptr)), nullptr);
}

TEST(CHashMap, Int64KeysWithEqualHashesStayDistinct) {
    // Multiples of the inverse of the multiplier all hash alike.
    const uint64_t step = InverseOdd64(0x9E3779B97F4A7C55ull);
    CHashMap<int64_t, int> map(8);
    std::vector<int64_t> keys;
    for (int j = 0; j < 40; ++j) keys.push_back(static_cast<int64_t>(step * static_cast<uint64_t>(j)));
    for (int j = 0; j < 40; ++j) ASSERT_EQ(CHashMap_HashInt64(keys[j]), 1u) << j;
    for (int j = 0; j < 40; ++j) map.Insert(keys[j], j);
    EXPECT_EQ(map.Used(), 40);
    for (int j = 0; j < 40; ++j) EXPECT_EQ(map.Find(keys[j])->v, j);
    // Takes out every third key, from 0 to 39, so the removals hit the one long run at its start,
    // in its middle and near its end.
    for (int j = 0; j < 40; j += 3) EXPECT_TRUE(map.Remove(keys[j]));
    EXPECT_TRUE(HoldsRobinHoodInvariant(map));
    for (int j = 0; j < 40; ++j) EXPECT_EQ(map.Find(keys[j]) != nullptr, j % 3 != 0) << j;
}

// ---------------------------------------------------------------------------
// Randomised comparison with std::unordered_map

template <class K, class Traits>
void RunAgainstOracle(const std::vector<K>& pool, const std::vector<K>& probes, unsigned seed, int steps,
                      int initialCapacity) {
    using Map = CHashMap<K, int, Traits>;
    // Static so that the deleter lambda can reach them without capturing. They outlive the call
    // and are shared by runs with the same template arguments, so the counter is reset before each
    // run.
    static int removedValue;
    static int deleterCalls;
    deleterCalls = 0;
    Map map(initialCapacity);
    map.deleter = [](int* value, typename Map::Element*) {
        removedValue = *value;
        ++deleterCalls;
    };
    // Keyed by position in the pool, so that no std::hash for K is needed. This requires that no
    // two pool entries are equal under Traits; otherwise the map would hold one entry where the
    // oracle holds two.
    std::unordered_map<size_t, int> oracle;  // index into pool -> value
    // The seed is fixed and the engine's sequence is defined by the standard, so a failing step
    // number can be reached again by running the same test.
    std::mt19937 rng(seed);
    int expectedDeleterCalls = 0;
    // A failed ASSERT returns from this function only, so a caller that loops over seeds goes on
    // with the next run.
    for (int step = 0; step < steps; ++step) {
        size_t idx = rng() % pool.size();
        int op = static_cast<int>(rng() % 10);
        const K& key = pool[idx];
        // Out of ten draws, five insert, three remove and the rest look up, so the map tends to
        // fill while runs are still broken up often. A few of the draws with op 8 resize or drain
        // the map instead.
        if (op < 5) {
            int value = static_cast<int>(rng() & 0xFFFFF);
            auto it = oracle.find(idx);
            if (it != oracle.end()) {
                // Inserting over a present key must hand the old value to the deleter, and a first
                // insert must not call it. The count is compared at the end of the step.
                ++expectedDeleterCalls;
                map.Insert(key, value);
                ASSERT_EQ(removedValue, it->second) << "step " << step;
                it->second = value;
            } else {
                map.Insert(key, value);
                oracle[idx] = value;
            }
        } else if (op < 8) {
            auto it = oracle.find(idx);
            bool removed = map.Remove(key);
            ASSERT_EQ(removed, it != oracle.end()) << "step " << step;
            if (removed) {
                ++expectedDeleterCalls;
                ASSERT_EQ(removedValue, it->second) << "step " << step;
                oracle.erase(it);
            }
        } else if (op == 8 && step % 97 == 0) {
            // Asks for the smallest power of two above the entry count, which can be too little
            // for the threshold: 40 entries ask for 64, which allows 38, so the map must grow
            // again while refilling. Rehashing must not call the deleter, and the expected count
            // stays as it is to check that.
            map.SetCapacity(static_cast<int>(NextPowerOf2(static_cast<uint32_t>(oracle.size()) + 1)));
        } else if (op == 8 && step % 89 == 0) {
            // Emptied as an object's map is for its next use: every value
            // handed over, no deleter call.
            std::vector<int> handed, held;
            map.DrainEach([&](typename Map::Element& e) { handed.push_back(e.v); });
            for (const auto& entry : oracle) held.push_back(entry.second);
            std::sort(handed.begin(), handed.end());
            std::sort(held.begin(), held.end());
            ASSERT_EQ(handed, held) << "step " << step;
            oracle.clear();
        } else {
            auto* e = map.Find(key);
            auto it = oracle.find(idx);
            ASSERT_EQ(e != nullptr, it != oracle.end()) << "step " << step;
            if (e != nullptr) {
                ASSERT_EQ(e->v, it->second);
            }
        }
        // Checked after each step and not at the end, so that a wrong count or a broken run is
        // reported at the operation that caused it.
        ASSERT_EQ(deleterCalls, expectedDeleterCalls) << "step " << step;
        ASSERT_EQ(map.Used(), static_cast<int>(oracle.size())) << "step " << step;
        ASSERT_TRUE(HoldsRobinHoodInvariant(map)) << "step " << step;
        // The full sweep looks up the whole pool and, for integer keys, tries each slot for each
        // key. That is slow, so it runs on every sixteenth step.
        if (step % 16 == 0) {
            for (size_t i = 0; i < pool.size(); ++i) {
                auto* e = map.Find(pool[i]);
                auto it = oracle.find(i);
                ASSERT_EQ(e != nullptr, it != oracle.end()) << "step " << step << " key #" << i;
                if (e != nullptr) {
                    ASSERT_EQ(e->v, it->second);
                    ASSERT_EQ(map.Slot(map.FindSlot(pool[i])), e);
                    ASSERT_TRUE(Traits::Match(*e, pool[i], Map::StoredHash(pool[i])));
                }
                if constexpr (std::is_integral_v<K>) {
                    // A remembered index finds the key exactly where it is.
                    for (int at = 0; at < map.Capacity(); ++at) {
                        const auto* held = map.SlotHolding(static_cast<uint32_t>(at), pool[i]);
                        // The && is evaluated before the ?:, so the entry is expected only at the
                        // slot FindSlot names, and null at each other index or when the key is
                        // absent.
                        ASSERT_EQ(held, e != nullptr && map.FindSlot(pool[i]) == at ? e : nullptr)
                            << "step " << step << " key #" << i << " index " << at;
                    }
                }
            }
            // The probes must not be in the pool, since they are expected to be missing throughout
            // the run.
            for (const K& p : probes) ASSERT_EQ(map.Find(p), nullptr) << "step " << step;
        }
    }
}

TEST(CHashMapRandomised, IntKeys) {
    std::vector<int> pool;
    // Small keys crowd the low slots; keys sharing homes make long runs; the
    // zero-hash key and its substitute share a stored hash.
    for (int k = 0; k < 150; ++k) pool.push_back(k);
    // 0x10000000 is a multiple of 64, so adding it leaves the home in a map of 64 at 9 while
    // moving the keys clear of the small ones above.
    for (int k : KeysWithHome(64, 9, 60)) pool.push_back(k + 0x10000000);
    pool.push_back(KeyWithIntHash(0x80000000u));
    pool.push_back(KeyWithIntHash(kCHashMapZeroHash));
    std::sort(pool.begin(), pool.end());
    // Removes only neighbours that are equal, hence the sort first. A duplicate would break the
    // one-entry-per-pool-index rule of RunAgainstOracle.
    pool.erase(std::unique(pool.begin(), pool.end()), pool.end());
    std::vector<int> probes = {1000000, 2000000, 0x7FFFFFFE, 5000};
    // Matching by stored hash works for this pool because its keys are non-negative, so no two of
    // them differ in the top bit alone. The last run compares keys and starts at capacity 1, to go
    // through growth from the smallest array.
    for (unsigned seed : {1u, 2u, 3u})
        RunAgainstOracle<int, CHashMapIntTraits>(pool, probes, seed, 4000, 8);
    RunAgainstOracle<int, CHashMapIntKeyTraits>(pool, probes, 4u, 4000, 1);
}

// Each pool value comes twice, once with the top bit set, and both have the same hash. With
// CHashMapIntTraits each pair would collapse into one entry and the counts would differ from the
// oracle.
TEST(CHashMapRandomised, IntKeysWithKeyCompareAcrossTheTopBit) {
    std::vector<int> pool;
    for (int k = 0; k < 80; ++k) {
        pool.push_back(k * 3);
        pool.push_back(static_cast<int>(static_cast<uint32_t>(k * 3) | 0x80000000u));
    }
    RunAgainstOracle<int, CHashMapIntKeyTraits>(pool, {7, -7, 100000}, 5u, 5000, 8);
}

TEST(CHashMapRandomised, PointerKeys) {
    // 16-byte steps: sixteen keys share each pointer hash, so only the key
    // compare tells them apart.
    alignas(256) static char arena[8192];
    std::vector<void*> pool;
    // 200 keys at 16-byte steps cover 3200 bytes and so only 13 different hashes, because the
    // arena starts on a 256-byte boundary. The probes lie beyond that range but still inside the
    // arena.
    for (int i = 0; i < 200; ++i) pool.push_back(arena + i * 16);
    std::vector<void*> probes = {arena + 4000, arena + 4001, arena + 8000};
    RunAgainstOracle<void*, CHashMapPtrTraits<void*>>(pool, probes, 11u, 5000, 8);
}

TEST(CHashMapRandomised, ObjectPointerKeys) {
    struct Obj {
        char pad[8];
    };
    alignas(64) static Obj objects[300];
    std::vector<Obj*> pool;
    // The object hash drops 6 bits, so with 8-byte objects in an array aligned to 64, the 240 keys
    // have 30 different hashes.
    for (int i = 0; i < 240; ++i) pool.push_back(&objects[i]);  // 8 objects per hash
    std::vector<Obj*> probes = {&objects[250], &objects[299]};
    RunAgainstOracle<Obj*, CHashMapObjectTraits<Obj*>>(pool, probes, 12u, 5000, 4);
}

TEST(CHashMapRandomised, StringKeys) {
    static std::vector<std::string> texts;
    texts.clear();
    // 7919 and 1000 have no common factor, so the 250 numbers are all different, and they come in
    // scattered order.
    for (int i = 0; i < 250; ++i) texts.push_back("name_" + std::to_string(i * 7919 % 1000));
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    texts.push_back("");
    std::vector<const char*> pool;
    // Taken only after the last change to texts: sorting or growing the vector can move the
    // characters and leave these pointers dangling.
    for (const std::string& t : texts) pool.push_back(t.c_str());
    // Near misses: a bare prefix, a different ending, and a text that differs in case only.
    static std::vector<std::string> probeTexts = {"name_", "name_x", "Name_1"};
    std::vector<const char*> probes;
    for (const std::string& t : probeTexts) probes.push_back(t.c_str());
    RunAgainstOracle<const char*, CHashMapStringTraits<const char*>>(pool, probes, 13u, 5000, 8);
}

TEST(CHashMapRandomised, Int64Keys) {
    const uint64_t step = InverseOdd64(0x9E3779B97F4A7C55ull);
    std::vector<int64_t> pool;
    for (int j = 0; j < 60; ++j) pool.push_back(static_cast<int64_t>(step * static_cast<uint64_t>(j)));
    std::mt19937_64 rng(99);
    for (int j = 0; j < 150; ++j) pool.push_back(static_cast<int64_t>(rng()));
    // These keys differ only in the upper 32 bits, so a compare cut to int would take them for one
    // key.
    for (int j = 0; j < 40; ++j) pool.push_back((int64_t{j} << 32) | 5);  // same low word
    std::sort(pool.begin(), pool.end());
    pool.erase(std::unique(pool.begin(), pool.end()), pool.end());
    // The first probe hashes to 1 like the sixty multiples at the start of the pool, so its lookup
    // meets entries with an equal stored hash and must still reject them by key.
    std::vector<int64_t> probes = {static_cast<int64_t>(step * 1000u), -1, int64_t{1} << 62};
    RunAgainstOracle<int64_t, CHashMapInt64Traits<int64_t>>(pool, probes, 14u, 5000, 8);
}

// ---------------------------------------------------------------------------
// CHash

TEST(CHash, ChainsKeysPerBucketInInsertOrder) {
    CHash<int> table(8);
    EXPECT_EQ(table.BucketCount(), 8);
    EXPECT_EQ(table.Mask(), 7);
    // 3, 11 and 19 share bucket 3.
    table.Insert(3, 30);
    table.Insert(11, 110);
    table.Insert(19, 190);
    table.Insert(4, 40);
    EXPECT_EQ(table.Count(), 4);
    ASSERT_NE(table.Find(11), nullptr);
    EXPECT_EQ(*table.Find(11), 110);
    EXPECT_EQ(*table.Find(19), 190);
    // 27 & 7 is 3 as well, so this search walks the whole chain before it gives up.
    EXPECT_EQ(table.Find(27), nullptr);
    std::vector<int> chain;
    for (auto* n = table.BucketHead(3); n != nullptr; n = n->next) chain.push_back(n->key);
    EXPECT_EQ(chain, (std::vector<int>{3, 11, 19}));

    // The first node of a repeated key wins until it is deleted.
    table.Insert(11, 111);
    // Unlike CHashMap, CHash does not replace on insert. The second node for 11 goes to the end of
    // the chain, so the lookup still meets the older one first.
    EXPECT_EQ(*table.Find(11), 110);
    // Deletes only the first matching node, from the middle of the chain. This uncovers the value
    // 111 and brings the count back from 5 to 4.
    EXPECT_TRUE(table.Delete(11));
    EXPECT_EQ(*table.Find(11), 111);
    EXPECT_EQ(table.Count(), 4);

    // Unlinking head, middle and tail keeps the chain whole.
    EXPECT_TRUE(table.Delete(3));
    // The remaining 11 is now the last node, so this unlinks the tail. If the tail were not
    // updated, the insert of 35 below would be attached to a deleted node.
    EXPECT_TRUE(table.Delete(11));
    EXPECT_FALSE(table.Delete(11));
    chain.clear();
    for (auto* n = table.BucketHead(3); n != nullptr; n = n->next) chain.push_back(n->key);
    EXPECT_EQ(chain, (std::vector<int>{19}));
    table.Insert(35, 350);
    EXPECT_EQ(table.BucketHead(3)->next->key, 35);
    // Follows next and then prev back to the start, to show that an appended node is linked in
    // both directions.
    EXPECT_EQ(table.BucketHead(3)->next->prev->key, 19);
    EXPECT_EQ(table.Count(), 3);

    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Find(19), nullptr);
    EXPECT_EQ(table.Find(4), nullptr);
    table.Insert(19, 1);
    EXPECT_EQ(*table.Find(19), 1);
}

TEST(CHash, NegativeKeysFindNothingAndBucketCountRoundsUp) {
    CHash<void*> table(500);
    EXPECT_EQ(table.BucketCount(), 512);
    int marker = 0;
    // A negative key is accepted: -1 & 511 puts it in the last bucket and it is counted. Find and
    // Delete refuse negative keys, so the entry can be reached only through BucketHead.
    table.Insert(-1, &marker);
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(table.Find(-1), nullptr);
    EXPECT_FALSE(table.Delete(-1));
    EXPECT_EQ(table.BucketHead(511)->value, &marker);
    // Bucket numbers outside 0 to 511 give null; they are not wrapped into range as keys are.
    EXPECT_EQ(table.BucketHead(-1), nullptr);
    EXPECT_EQ(table.BucketHead(512), nullptr);
}

TEST(CHash, MatchesOracleUnderRandomOperations) {
    CHash<int> table(16);
    std::unordered_multimap<int, int> oracle;
    // A linear search from the front finds the oldest pair for a key, which is the node that Find
    // and Delete must pick when a key was inserted several times.
    std::vector<std::pair<int, int>> order;  // insertion order for first-match semantics
    std::mt19937 rng(21);
    for (int step = 0; step < 3000; ++step) {
        // 200 keys in 16 buckets put 12 or 13 different keys on each chain, besides the repeated
        // ones.
        int key = static_cast<int>(rng() % 200);
        if (rng() % 3 != 0) {
            // The step number is a different value for each insert, so picking the wrong one of
            // several nodes with the same key shows up in the value compare.
            int value = step;
            table.Insert(key, value);
            order.emplace_back(key, value);
        } else {
            auto it = std::find_if(order.begin(), order.end(), [&](auto& p) { return p.first == key; });
            ASSERT_EQ(table.Delete(key), it != order.end());
            if (it != order.end()) order.erase(it);
        }
        ASSERT_EQ(table.Count(), static_cast<int>(order.size()));
        int probe = static_cast<int>(rng() % 200);
        auto it = std::find_if(order.begin(), order.end(), [&](auto& p) { return p.first == probe; });
        int* found = table.Find(probe);
        ASSERT_EQ(found != nullptr, it != order.end());
        if (found != nullptr) {
            ASSERT_EQ(*found, it->second);
        }
    }
}

}  // namespace

}  // namespace Hash_test
