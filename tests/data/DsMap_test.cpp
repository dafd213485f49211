// The ds_map container: key hashing, iteration order by bucket, key identity,
// the Set key check, copying between bucket counts, a randomised run against
// a model, nested destruction through marks, and the native entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/Array.h"
#include "core/CRC32.h"
#include "core/MemoryManager.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "support/DsFixture.h"

namespace DsMap_test {

namespace {

// Each call builds a new string value, so a test that stores Str("k") and looks it up with another
// Str("k") also shows that string keys match by text, not by record.
RValue Str(const char* text) {
    RValue v;
    RValue_InitString(&v, text);
    return v;
}
RValue Real(double d) { return RValue(d); }
RValue Int32(int32_t i) {
    RValue v;
    // Clears all 8 payload bytes first, because the 32-bit write below covers only half of them
    // and the rest would be left over.
    v.bits = 0;
    v.i32 = i;
    v.kind = VALUE_INT32;
    return v;
}
RValue Int64(int64_t i) {
    RValue v;
    v.i64 = i;
    v.kind = VALUE_INT64;
    return v;
}
RValue Bool(bool b) {
    // A bool keeps its payload as the real 1.0 or 0.0 and only the kind says bool, the same form
    // DsMap_AddBool is checked for further down.
    RValue v(b ? 1.0 : 0.0);
    v.kind = VALUE_BOOL;
    return v;
}
// Puts raw payload bits under a kind with no conversion or check. This builds values the other
// helpers cannot, such as a string value without a record (bits 0).
RValue OfKind(uint32_t kind, uint64_t bits) {
    RValue v;
    v.bits = bits;
    v.kind = kind;
    return v;
}
RValue Marked(uint32_t mark, int32_t index) {
    RValue v(static_cast<double>(index));
    // The mark is OR-ed into the kind of a plain real, so the value still reads as the index.
    // Without the mark the same number names no structure.
    v.kind |= mark;
    return v;
}

// A key as text for comparing orders: strings as themselves, numbers as "#n".
std::string Describe(const RValue* key) {
    // A null key becomes text too, so a failed FindFirst or FindNext shows up as a mismatch in
    // EXPECT_EQ and not as a null dereference.
    if (key == nullptr) return "<null>";
    if (key->Kind() == VALUE_STRING) return key->AsString();
    // std::to_string prints six decimals, so 2.0 reads "#2.000000" and reals that differ only
    // further down read alike. Tests of close keys must not rely on this text.
    return "#" + std::to_string(key->AsReal());
}

std::string Describe(const RValue& key) { return Describe(&key); }

// Takes the keys in the order ForEach visits them, which makes bucket order comparable with a
// plain vector of strings.
std::vector<std::string> Order(const CDS_Map& map) {
    std::vector<std::string> out;
    map.ForEach([&out](const CDS_MapEntry& e) { out.push_back(Describe(&e.key)); });
    return out;
}

// A map stored at a new index of the map table.
int32_t NewMapAt(int32_t buckets = 256) {
    // The lock spans both reserving the index and storing the pointer, so no other thread that
    // takes it can see the slot half set up. From then on the map is reached and destroyed through
    // its index.
    DsMutexLock lock;
    const int32_t index = DsMap_ReserveIndex();
    g_DsMaps.items[index] = new CDS_Map(buckets);
    return index;
}
int32_t NewListAt() {
    DsMutexLock lock;
    const int32_t index = DsList_ReserveIndex();
    g_DsLists.items[index] = new CDS_List();
    return index;
}

class DsMapTest : public DsTest {};

// ---- hashing ----

TEST_F(DsMapTest, KeysHashWithJamCrc) {
    CRC32_BuildTable();
    // This is the usual CRC-32 check text. JamCRC leaves out the final inversion, so the result is
    // the complement of the familiar 0xCBF43926.
    EXPECT_EQ(CRC32_CalcString("123456789"), 0x340BC6D9u);
    struct Case {
        RValue key;
        uint32_t hash;
    };
    const Case cases[] = {
        {Str("a"), 0x174841BCu},
        {Str("b"), 0x8E411006u},
        {Str("c"), 0xF9462090u},
        {Real(2.0), 0xEC016106u},
        {OfKind(VALUE_UNDEFINED, 1234), 0u},
        {OfKind(VALUE_UNSET, 99), 0u},
        {Str(""), 0xFFFFFFFFu},
    };
    // The low byte picks the bucket in a 256-bucket map: "a" gives 0xBC = 188, "b" gives 6, "c"
    // gives 0x90 = 144 and 2.0 gives 6 again. The iteration test builds on these four values.
    for (const Case& c : cases) EXPECT_EQ(DsMap_HashKey(c.key), c.hash) << Describe(&c.key);

    // Integers and bools hash as the real they convert to; payload kinds as
    // their 8 payload bytes.
    EXPECT_EQ(DsMap_HashKey(Int32(7)), DsMap_HashKey(Real(7.0)));
    EXPECT_EQ(DsMap_HashKey(Int64(-3)), DsMap_HashKey(Real(-3.0)));
    EXPECT_EQ(DsMap_HashKey(Bool(true)), DsMap_HashKey(Real(1.0)));
    const uint64_t payload = 0x0123456789ABCDEFull;
    EXPECT_EQ(DsMap_HashKey(OfKind(VALUE_PTR, payload)), CRC32_Calc(&payload, 8));
    EXPECT_EQ(DsMap_HashKey(OfKind(VALUE_VEC3, payload)), CRC32_Calc(&payload, 8));
    // The real's bytes, not its value: 0.0 and -0.0 differ.
    EXPECT_NE(DsMap_HashKey(Real(0.0)), DsMap_HashKey(Real(-0.0)));
}

// Compares the key hash with the runtime CRC over texts of 0 to 69 bytes, so that short tails and
// longer runs are both covered, and over reals of widely spread size.
TEST_F(DsMapTest, KeyHashAgreesWithTheRuntimeCrcForEveryLength) {
    CRC32_BuildTable();
    std::mt19937 rng(99);
    for (int len = 0; len < 70; ++len) {
        std::string text;
        // Yields bytes 1 to 255 and never 0, so c_str() covers the whole text and the length stays
        // exactly len.
        for (int i = 0; i < len; ++i) text.push_back(static_cast<char>(1 + rng() % 255));
        EXPECT_EQ(DsMap_HashKey(Str(text.c_str())), CRC32_CalcString(text.c_str())) << len;
        // The exponent runs from -35 to 34 and odd lengths turn the sign, which varies the sign,
        // exponent and mantissa bytes of the real.
        const double d = std::ldexp(static_cast<double>(rng()), len - 35) * ((len & 1) ? -1 : 1);
        EXPECT_EQ(DsMap_HashKey(Real(d)), CRC32_Calc(&d, 8)) << d;
    }
    // A record whose bytes hold a NUL: the text ends there.
    for (int at : {0, 3, 8, 13}) {
        const int32_t n = 20;
        char* block = static_cast<char*>(MemAlloc(static_cast<size_t>(n) + 1));
        for (int i = 0; i < n; ++i) block[i] = static_cast<char>('a' + i);
        // The record still says 20 bytes, but the text now stops at this position. With at = 3
        // only "abc" may be hashed, and with at = 0 nothing.
        block[at] = '\0';
        block[n] = '\0';
        RValue v;
        v.str = RefString::Adopt(block, n);
        v.flags = 0;
        v.kind = VALUE_STRING;
        EXPECT_EQ(DsMap_HashKey(v), CRC32_Calc(block, at)) << at;
    }
    // A string value without a record or without text hashes as no bytes.
    EXPECT_EQ(DsMap_HashKey(OfKind(VALUE_STRING, 0)), 0xFFFFFFFFu);
}

// ---- iteration order ----

TEST_F(DsMapTest, IterationFollowsBucketsThenInsertion) {
    CDS_Map map;
    EXPECT_TRUE(map.Add(Str("a"), Real(1)));
    EXPECT_TRUE(map.Add(Str("b"), Real(2)));
    EXPECT_TRUE(map.Add(Str("c"), Real(3)));
    // Buckets are visited in rising order: "b" in 6, "c" in 144, "a" in 188. The order of
    // insertion was a, b, c, so it plainly does not decide here.
    EXPECT_EQ(Order(map), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(Describe(map.FindFirst()), "b");
    EXPECT_EQ(Describe(map.FindLast()), "a");
    EXPECT_EQ(Describe(map.FindNext(Str("b"))), "c");
    EXPECT_EQ(map.FindPrevious(Str("b")), nullptr);
    EXPECT_EQ(Describe(map.FindPrevious(Str("a"))), "c");
    EXPECT_EQ(map.FindNext(Str("a")), nullptr);
    // An absent key gives null just as the last key does, so a caller cannot tell the two apart by
    // the result alone.
    EXPECT_EQ(map.FindNext(Str("zz")), nullptr);
    EXPECT_EQ(map.FindPrevious(Str("zz")), nullptr);

    // 2.0 shares bucket 6 with "b" and follows it.
    EXPECT_TRUE(map.Add(Real(2.0), Real(4)));
    EXPECT_EQ(Order(map), (std::vector<std::string>{"b", Describe(Real(2.0)), "c", "a"}));

    // Deleting closes the gap without reordering.
    map.Delete(Str("b"));
    // With "b" gone, 2.0 moves up to the head of bucket 6 and so becomes the first key of the
    // whole map.
    EXPECT_EQ(Describe(map.FindFirst()), Describe(Real(2.0)));
    EXPECT_EQ(map.Size(), 3);

    CDS_Map empty;
    EXPECT_EQ(empty.FindFirst(), nullptr);
    EXPECT_EQ(empty.FindLast(), nullptr);
    EXPECT_TRUE(empty.Empty());
}

TEST_F(DsMapTest, OneBucketKeepsInsertionOrderAndCopyUsesOwnBuckets) {
    CDS_Map one(1);
    std::vector<std::string> inserted;
    for (int i = 0; i < 40; ++i) {
        // 17 and 40 share no factor, so the 40 steps give 40 different keys in a scrambled order:
        // key0, key17, key34, key11 and so on. That is why each Add must succeed.
        const std::string k = "key" + std::to_string((i * 17) % 40);
        ASSERT_TRUE(one.Add(Str(k.c_str()), Real(i)));
        inserted.push_back(k);
    }
    EXPECT_EQ(one.BucketCount(), 1);
    // With one bucket every key lands in the same chain, so iteration order is purely insertion
    // order.
    EXPECT_EQ(Order(one), inserted);
    EXPECT_EQ(Describe(one.FindLast()), inserted.back());

    // Into 16 buckets: the same entries, ordered by (hash & 15), then by the
    // source's order inside a bucket.
    CDS_Map big;
    for (int i = 0; i < 40; ++i) big.Add(Str(("key" + std::to_string(i)).c_str()), Real(i));
    CDS_Map small(16);
    // An entry put in the target beforehand shows that Copy replaces the old contents and does not
    // merge into them.
    small.Add(Str("stale"), Real(-1));
    small.Copy(big);
    EXPECT_EQ(small.BucketCount(), 16);
    EXPECT_EQ(small.Size(), 40);
    EXPECT_FALSE(small.Exists(Str("stale")));
    std::vector<std::pair<uint32_t, std::string>> expected;
    big.ForEach([&expected](const CDS_MapEntry& e) {
        expected.emplace_back(DsMap_HashKey(e.key) & 15u, Describe(&e.key));
    });
    // The sort must be stable, since ties have to keep the source's order. Source buckets 6 and 22
    // both fall into bucket 6 of 16 (22 & 15 = 6), and the keys from 6 must stay ahead.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> expectedOrder;
    for (const auto& p : expected) expectedOrder.push_back(p.second);
    EXPECT_EQ(Order(small), expectedOrder);
    for (int i = 0; i < 40; ++i) {
        const CDS_MapEntry* e = small.Find(Str(("key" + std::to_string(i)).c_str()));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value.AsReal(), i);
    }
}

TEST_F(DsMapTest, BucketCountsBelowOneUseTheDefaultAndOddCountsAreTakenAsGiven) {
    for (int32_t n : {0, -1, -1000}) {
        CDS_Map map(n);
        EXPECT_EQ(map.BucketCount(), 256) << n;
        map.Add(Str("x"), Real(1));
        EXPECT_TRUE(map.Exists(Str("x")));
    }
    // 3 buckets: mask 2, so only buckets 0 and 2 are ever used.
    CDS_Map odd(3);
    for (int i = 0; i < 50; ++i) odd.Add(Real(i), Real(i * 2));
    EXPECT_EQ(odd.table->buckets[1].first, nullptr);
    // Adding and finding use the same mask, so every key is still reachable although one bucket
    // stays empty.
    for (int i = 0; i < 50; ++i) {
        const CDS_MapEntry* e = odd.Find(Real(i));
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->value.AsReal(), i * 2);
    }
}

// ---- key identity ----

TEST_F(DsMapTest, NumericKeysAreOneWhenHashAndValueAgree) {
    struct Case {
        const char* name;
        RValue first;
        RValue second;
        bool same;
    };
    const Case cases[] = {
        {"real 1 / int32 1", Real(1), Int32(1), true},
        {"real 1 / int64 1", Real(1), Int64(1), true},
        {"real 1 / bool true", Real(1), Bool(true), true},
        {"int32 5 / int64 5", Int32(5), Int64(5), true},
        {"0.0 / -0.0", Real(0.0), Real(-0.0), false},
        {"1 / 1 + 1e-12 (equal within precision, other bytes)", Real(1), Real(1 + 1e-12), false},
        {"string 1 / real 1", Str("1"), Real(1), false},
    };
    for (const Case& c : cases) {
        CDS_Map map;
        EXPECT_TRUE(map.Add(c.first, Str("first")));
        // Add says false when the key counts as one already there. For 1 and 1 + 1e-12 the values
        // would pass as equal, but their bytes hash differently, so two entries result.
        EXPECT_EQ(map.Add(c.second, Str("second")), !c.same) << c.name;
        EXPECT_EQ(map.Size(), c.same ? 1 : 2) << c.name;
        // The lookup goes by the second key: if both are one key it finds the first value, which
        // also shows that the refused Add changed nothing.
        EXPECT_STREQ(map.Find(c.second)->value.AsString(), c.same ? "first" : "second") << c.name;
    }
}

TEST_F(DsMapTest, SetRefusesIllegalKeyKindsButGoesOn) {
    struct Case {
        const char* name;
        RValue key;
        bool illegal;
    };
    const Case cases[] = {
        {"vec3", OfKind(VALUE_VEC3, 11), true},
        {"vec4", OfKind(VALUE_VEC4, 12), true},
        {"vec44", OfKind(VALUE_VEC44, 13), true},
        {"accessor", OfKind(VALUE_ACCESSOR, 14), true},
        {"real", Real(3), false},
        {"string", Str("k"), false},
        {"int32", Int32(4), false},
        {"int64", Int64(5), false},
        {"bool", Bool(false), false},
        {"pointer", OfKind(VALUE_PTR, 0x1000), false},
        {"undefined", OfKind(VALUE_UNDEFINED, 0), false},
    };
    for (const Case& c : cases) {
        CDS_Map map;
        // The counter keeps running across cases, so each case compares with its own starting
        // count.
        const int before = Error_RaisedCount();
        map.Set(c.key, Real(8), nullptr);
        if (c.illegal) {
            EXPECT_EQ(Error_RaisedCount(), before + 1) << c.name;
            EXPECT_STREQ(Error_LastRaised(), "Illegal key type for ds_map") << c.name;
        } else {
            EXPECT_EQ(Error_RaisedCount(), before) << c.name;
        }
        // The entry is stored either way (illegal kinds never compare equal,
        // so they cannot be looked up again).
        ASSERT_EQ(map.Size(), 1) << c.name;
        EXPECT_EQ(map.FindFirst()->kind, c.key.kind) << c.name;
        if (!c.illegal) {
            EXPECT_EQ(map.Find(c.key)->value.AsReal(), 8) << c.name;
        }
    }
    // Kinds that convert through a real first still raise the key error.
    for (uint32_t kind : {uint32_t{VALUE_NULL}, uint32_t{VALUE_ITERATOR}, uint32_t{16}}) {
        CDS_Map map;
        const int before = Error_RaisedCount();
        map.Set(OfKind(kind, 0), Real(1), nullptr);
        // Asks for at least one error and not exactly one, since the conversion to a real may
        // raise its own before the key check does.
        EXPECT_GT(Error_RaisedCount(), before) << kind;
        EXPECT_EQ(map.Size(), 1) << kind;
    }
    // Add makes no kind test.
    CDS_Map map;
    const int before = Error_RaisedCount();
    EXPECT_TRUE(map.Add(OfKind(VALUE_VEC3, 11), Real(1)));
    EXPECT_EQ(Error_RaisedCount(), before);
}

// ---- replacing values ----

TEST_F(DsMapTest, AddReplaceAndSetOnPresentAndAbsentKeys) {
    CDS_Map map;
    // Replace of an absent key adds it and says false.
    EXPECT_FALSE(map.Replace(Str("k"), Real(1)));
    EXPECT_EQ(map.Find(Str("k"))->value.AsReal(), 1);
    EXPECT_TRUE(map.Replace(Str("k"), Str("two")));
    EXPECT_STREQ(map.Find(Str("k"))->value.AsString(), "two");
    // Add keeps the old value.
    EXPECT_FALSE(map.Add(Str("k"), Real(3)));
    EXPECT_STREQ(map.Find(Str("k"))->value.AsString(), "two");
    EXPECT_EQ(map.Size(), 1);

    // Set on an absent key hands out the new value; on a present key the old
    // value, and the key itself is replaced (int32 1 over real 1).
    RValue out;
    // The third argument receives a value; elsewhere nullptr is passed when the caller does not
    // want one.
    map.Set(Real(1), Str("one"), &out);
    EXPECT_STREQ(out.AsString(), "one");
    map.Set(Int32(1), Str("uno"), &out);
    EXPECT_STREQ(out.AsString(), "one");
    // The entry is found by real 1 although its key is now int32 1, because both hash as the real
    // 1.0 and compare equal.
    const CDS_MapEntry* e = map.Find(Real(1));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key.Kind(), static_cast<uint32_t>(VALUE_INT32));
    EXPECT_STREQ(e->value.AsString(), "uno");
    EXPECT_EQ(map.Size(), 2);

    // Storing an entry's own value back keeps it intact.
    map.Replace(Str("k"), map.Find(Str("k"))->value);
    EXPECT_STREQ(map.Find(Str("k"))->value.AsString(), "two");
    map.Set(Str("k"), map.Find(Str("k"))->value, nullptr);
    EXPECT_STREQ(map.Find(Str("k"))->value.AsString(), "two");

    // Deleting an absent key is a quiet no-op that leaves the size alone.
    map.Delete(Str("absent"));
    EXPECT_EQ(map.Size(), 2);
    map.Delete(Str("k"));
    EXPECT_FALSE(map.Exists(Str("k")));
    EXPECT_EQ(map.Size(), 1);
}

// ---- randomised run against a model ----

// Keys of the model: strings, or whole numbers (never equal within the
// precision unless identical).
using ModelKey = std::variant<std::string, int>;

// Turns a model key into a map key, and FromValue turns it back. Zero always comes from an int, so
// it is 0.0 and never -0.0, which would be a second key.
RValue ToValue(const ModelKey& k) {
    if (std::holds_alternative<std::string>(k)) return Str(std::get<std::string>(k).c_str());
    return Real(std::get<int>(k));
}
ModelKey FromValue(const RValue& v) {
    if (v.Kind() == VALUE_STRING) return std::string(v.AsString());
    return static_cast<int>(v.AsReal());
}

TEST_F(DsMapTest, RandomOperationsMatchAModel) {
    // Covers the default count, a single long chain, a smaller power of two, and 5, whose mask 4
    // leaves only buckets 0 and 4 in use.
    for (int32_t buckets : {256, 1, 16, 5}) {
        std::mt19937 rng(20240601u + static_cast<uint32_t>(buckets));
        CDS_Map map(buckets);
        std::map<ModelKey, double> model;
        // There are 60 strings and 60 whole numbers from -30 to 29. With 120 possible keys and
        // 4000 steps, operations meet both present and absent keys often.
        auto randomKey = [&rng]() -> ModelKey {
            const int n = static_cast<int>(rng() % 60);
            if (rng() % 2 == 0) return "s" + std::to_string(n);
            return n - 30;
        };
        for (int step = 0; step < 4000; ++step) {
            const ModelKey k = randomKey();
            const RValue key = ToValue(k);
            // The step number serves as the value, so every write differs and a stale or misplaced
            // value is noticed.
            const double v = static_cast<double>(step);
            // Read before the switch, because the branches change the model and the return values
            // are judged by the state before the operation.
            const bool present = model.count(k) != 0;
            switch (rng() % 5) {
                case 0:
                    ASSERT_EQ(map.Add(key, Real(v)), !present);
                    if (!present) model[k] = v;
                    break;
                case 1:
                    map.Set(key, Real(v), nullptr);
                    model[k] = v;
                    break;
                case 2:
                    // Replace stores the value either way; its result only tells whether the key
                    // was there, so the model is updated without a condition.
                    ASSERT_EQ(map.Replace(key, Real(v)), present);
                    model[k] = v;
                    break;
                case 3:
                    map.Delete(key);
                    model.erase(k);
                    break;
                default: {
                    const CDS_MapEntry* e = map.Find(key);
                    ASSERT_EQ(e != nullptr, present);
                    if (e != nullptr) {
                        // model[k] would insert a missing key, but the assertion above has already
                        // shown that the key is present whenever an entry was found.
                        ASSERT_EQ(e->value.AsReal(), model[k]);
                    }
                }
            }
            ASSERT_EQ(map.Size(), static_cast<int32_t>(model.size())) << "step " << step;
        }
        // Full iteration gives exactly the model.
        std::map<ModelKey, double> seen;
        map.ForEach([&seen](const CDS_MapEntry& e) {
            // emplace reports false for a key seen before, so this also catches an entry that is
            // visited twice.
            EXPECT_TRUE(seen.emplace(FromValue(e.key), e.value.AsReal()).second);
        });
        EXPECT_EQ(seen, model) << buckets;

        // A FindNext walk visits every key once in iteration order; a
        // FindPrevious walk gives the reverse.
        std::vector<ModelKey> forward, backward, iteration;
        map.ForEach([&iteration](const CDS_MapEntry& e) { iteration.push_back(FromValue(e.key)); });
        // Each step looks the current key up again to find its neighbour. The map is not changed
        // during the walk, so the returned key pointers stay usable.
        for (const RValue* k = map.FindFirst(); k != nullptr; k = map.FindNext(*k)) forward.push_back(FromValue(*k));
        for (const RValue* k = map.FindLast(); k != nullptr; k = map.FindPrevious(*k)) backward.push_back(FromValue(*k));
        EXPECT_EQ(forward, iteration);
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, iteration);
    }
}

// ---- nested structures and the collector proxy ----

TEST_F(DsMapTest, ClearDestroysMarkedStructuresDeleteAndCopyDoNot) {
    const int32_t outer = NewMapAt();
    const int32_t innerMap = NewMapAt();
    const int32_t innerList = NewListAt();
    const int32_t kept = NewMapAt();
    g_DsMaps.Get(innerMap)->Add(Str("deep"), Str("text"));
    g_DsLists.Get(innerList)->Add(Str("item"));
    CDS_Map* m = g_DsMaps.Get(outer);
    m->Add(Str("m"), Marked(DS_MARK_MAP, innerMap));
    m->Add(Str("l"), Marked(DS_MARK_LIST, innerList));
    m->Add(Str("k"), Marked(DS_MARK_MAP, kept));
    m->Add(Str("plain"), Real(innerMap));  // unmarked: just a number

    // Delete drops the entry only.
    m->Delete(Str("k"));
    EXPECT_TRUE(g_DsMaps.Valid(kept));

    // Copy keeps the marks; clearing the copy's old entries destroys nothing.
    CDS_Map copy;
    copy.Add(Str("k2"), Marked(DS_MARK_MAP, kept));
    copy.Copy(*m);
    EXPECT_TRUE(g_DsMaps.Valid(kept));
    // Compares the raw kind field, which includes the mark bits.
    EXPECT_EQ(copy.Find(Str("m"))->value.kind, m->Find(Str("m"))->value.kind);

    // The marks under "m" and "l" take the inner map and list with them. "plain" holds the same
    // number as "m" without a mark, and "k" was deleted earlier, so neither destroys anything.
    m->Clear();
    EXPECT_TRUE(m->Empty());
    EXPECT_FALSE(g_DsMaps.Valid(innerMap));
    EXPECT_FALSE(g_DsLists.Valid(innerList));
    EXPECT_TRUE(g_DsMaps.Valid(outer));
    EXPECT_TRUE(g_DsMaps.Valid(kept));
    // The copy's marks now name free slots: clearing it finds nothing to destroy.
    copy.Clear();
    EXPECT_TRUE(g_DsMaps.Valid(kept));
}

TEST_F(DsMapTest, CyclesOfMarksDestroyEachStructureOnce) {
    // A map that holds itself, cleared: it survives its own clear.
    const int32_t self = NewMapAt();
    g_DsMaps.Get(self)->Add(Str("me"), Marked(DS_MARK_MAP, self));
    g_DsMaps.Get(self)->Clear();
    ASSERT_TRUE(g_DsMaps.Valid(self));
    EXPECT_TRUE(g_DsMaps.Get(self)->Empty());

    // a -> b -> list c -> a, and a -> a: destroying a takes b and c with it,
    // each once (a second destruction is a double free under the sanitizer).
    const int32_t a = NewMapAt();
    // Four buckets here, so that nested destruction also passes through a map whose bucket count
    // is not the default.
    const int32_t b = NewMapAt(4);
    const int32_t c = NewListAt();
    g_DsMaps.Get(a)->Add(Str("b"), Marked(DS_MARK_MAP, b));
    g_DsMaps.Get(a)->Add(Str("self"), Marked(DS_MARK_MAP, a));
    g_DsMaps.Get(b)->Add(Str("c"), Marked(DS_MARK_LIST, c));
    g_DsLists.Get(c)->Add(Marked(DS_MARK_MAP, a));
    // This extra link makes b reachable twice, from a and from c, besides the loop back to a.
    g_DsLists.Get(c)->Add(Marked(DS_MARK_MAP, b));
    DsMap_Destroy(a);
    EXPECT_FALSE(g_DsMaps.Valid(a));
    EXPECT_FALSE(g_DsMaps.Valid(b));
    EXPECT_FALSE(g_DsLists.Valid(c));
    // Nothing in the cycle names this map, so it must be left standing.
    EXPECT_TRUE(g_DsMaps.Valid(self));
    // Destroying a free slot does nothing.
    DsMap_Destroy(a);
    DsMap_Destroy(-1);
}

TEST_F(DsMapTest, CollectedValuesGetAProxyUntilCleared) {
    CDS_Map map;
    map.Add(Str("n"), Real(1));
    // A real needs no proxy, so none exists until the array is stored below.
    EXPECT_EQ(map.proxy, nullptr);
    RValue arr;
    arr.kind = VALUE_ARRAY;
    arr.flags = 0;
    arr.arr = Array_Create(3);
    map.Set(Str("a"), arr, nullptr);
    ASSERT_NE(map.proxy, nullptr);
    EXPECT_EQ(map.proxy->dsKind, DS_KIND_MAP);
    // The proxy points back at its own map. That is why a copy needs a separate one: a shared
    // proxy would lead to the wrong container.
    EXPECT_EQ(map.proxy->container, &map);
    // The map holds the same array record, not a duplicate of its contents.
    EXPECT_EQ(map.Find(Str("a"))->value.arr, arr.arr);
    // The copy made from a map with a proxy has its own.
    CDS_Map copy(8);
    copy.Copy(map);
    ASSERT_NE(copy.proxy, nullptr);
    EXPECT_EQ(copy.proxy->container, &copy);
    map.Clear();
    EXPECT_EQ(map.proxy, nullptr);
}

// ---- native entries ----

TEST_F(DsMapTest, NativeAddsCheckTheirArguments) {
    const int32_t index = NewMapAt();
    EXPECT_EQ(DsMap_Get(index), g_DsMaps.Get(index));
    EXPECT_EQ(DsMap_Get(-1), nullptr);
    EXPECT_EQ(DsMap_Get(1 << 20), nullptr);

    // The result tells whether the index and key were usable, not whether an entry was added, so
    // the repeated "r" below also gives true.
    EXPECT_TRUE(DsMap_AddReal(index, "r", 2.5));
    EXPECT_TRUE(DsMap_AddReal(index, "r", 9.0));  // true, old value kept
    EXPECT_TRUE(DsMap_AddBool(index, "t", true));
    EXPECT_FALSE(DsMap_AddReal(index, nullptr, 1));
    EXPECT_FALSE(DsMap_AddReal(-1, "x", 1));
    EXPECT_FALSE(DsMap_AddBool(index + 1, "x", true));  // free slot
    EXPECT_FALSE(DsMap_AddBool(1 << 20, "x", true));
    const CDS_Map* m = DsMap_Get(index);
    EXPECT_EQ(m->Size(), 2);
    EXPECT_EQ(m->Find(Str("r"))->value.AsReal(), 2.5);
    const RValue& t = m->Find(Str("t"))->value;
    EXPECT_EQ(t.Kind(), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(t.real, 1.0);
}

TEST_F(DsMapTest, CreateFromPairsKeepsTheFirstValueOfARepeatedKey) {
    // Each pair is a key, a number and a text. The text is the value if it is not null, otherwise
    // the number is. Of the five pairs, the repeated "id" and the one with a null key add nothing,
    // which leaves three entries.
    const int32_t index = DsMap_CreateFromPairs({
        {"id", 4, nullptr},
        {"status", 0, "ok"},
        {"id", 5, "later"},
        {nullptr, 7, "no key"},
        {"", -1, nullptr},
    });
    const CDS_Map* m = DsMap_Get(index);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Size(), 3);
    EXPECT_EQ(m->Find(Str("id"))->value.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(m->Find(Str("id"))->value.AsReal(), 4);
    EXPECT_STREQ(m->Find(Str("status"))->value.AsString(), "ok");
    EXPECT_EQ(m->Find(Str(""))->value.AsReal(), -1);
    EXPECT_EQ(m->BucketCount(), 256);
    // The lowest free slot is reused.
    DsMap_Destroy(index);
    EXPECT_EQ(DsMap_CreateFromPairs({}), index);
    EXPECT_TRUE(DsMap_Get(index)->Empty());
    // A null array gives an empty map even with a count of 3, so the count must not be trusted on
    // its own.
    const int32_t none = DsMap_CreateFromPairs(nullptr, 3);
    EXPECT_NE(none, index);
    EXPECT_TRUE(DsMap_Get(none)->Empty());
}

TEST_F(DsMapTest, CreateFromPairsFromTwoThreadsGivesDistinctMaps) {
    constexpr int kPerThread = 300;
    std::vector<int32_t> got[2];
    // Each thread appends only to its own vector, so the test needs no lock for its results; the
    // shared state under test is the map table.
    auto work = [&got](int t) {
        for (int i = 0; i < kPerThread; ++i) {
            // This string dies at the end of each pass, while the text is checked after both
            // threads end. The check therefore also shows that the map keeps its own copy.
            const std::string value = std::to_string(t) + ":" + std::to_string(i);
            got[t].push_back(DsMap_CreateFromPairs({{"thread", static_cast<double>(t), nullptr},
                                                    {"value", 0, value.c_str()}}));
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    // Both joins must come before the vectors are read.
    first.join();
    second.join();
    std::set<int32_t> all;
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < kPerThread; ++i) {
            const int32_t index = got[t][static_cast<size_t>(i)];
            // A failed insert means that both threads, or one thread twice, were given the same
            // index.
            EXPECT_TRUE(all.insert(index).second) << index;
            const CDS_Map* m = DsMap_Get(index);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->Find(Str("thread"))->value.AsReal(), t);
            EXPECT_EQ(m->Find(Str("value"))->value.AsString(), std::to_string(t) + ":" + std::to_string(i));
        }
    EXPECT_EQ(*all.begin(), 0);
    // 600 different indices with lowest 0 and highest 599 leave no gap. This holds only if the
    // table is empty when the test starts and no map is destroyed during the run.
    EXPECT_EQ(*all.rbegin(), 2 * kPerThread - 1);
}

}  // namespace

}  // namespace DsMap_test
