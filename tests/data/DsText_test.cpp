// The data-structure text form: texts compared byte for byte with what the
// field rules give (expected bytes are built here from little-endian ints,
// longs, doubles and strings, never by the code under test), the earlier
// versions and the legacy element form, the colon form of maps, round trips
// of random containers, texts that end early (read with the missing numbers
// as 0 and missing strings without text) and forged texts (negative or huge
// counts, a broken queue or grid, deep nesting) that must be refused without
// touching the container or allocating much.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Stream.h"
#include "data/DsGrid.h"
#include "data/DsLinear.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsText.h"
#include "support/CaptureConsole.h"
#include "support/CollectedGlobal.h"
#include "support/DsFixture.h"
#include "support/Values.h"

namespace DsText_test {

namespace {

// Expected stream bytes, built from the field rules of the format.
class Bytes {
public:
    // The cast to unsigned keeps the bit pattern of a negative number, so Int(-1) gives the bytes
    // FF FF FF FF, which the forged counts below rely on.
    Bytes& Int(int32_t v) { return Raw(static_cast<uint32_t>(v), 4); }
    Bytes& Long(int64_t v) { return Raw(static_cast<uint64_t>(v), 8); }
    // Copies the bits of the double into an integer, so that Raw can emit them in a fixed order
    // whatever the machine. 1.0 comes out as 000000000000F03F.
    Bytes& Real(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return Raw(bits, 8);
    }
    // The length counts bytes and no closing zero is written: "ab" is 02000000 followed by 6162.
    Bytes& Str(const std::string& s) {
        Int(static_cast<int32_t>(s.size()));
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Whole values: kind, then payload.
    Bytes& RealV(double d) { return Int(0).Real(d); }
    Bytes& StrV(const std::string& s) { return Int(1).Str(s); }
    // Bare characters without a length before them, for texts whose stated length differs from
    // what follows.
    Bytes& Chars(const std::string& s) {
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Add(const Bytes& more) {
        m_bytes.insert(m_bytes.end(), more.m_bytes.begin(), more.m_bytes.end());
        return *this;
    }
    size_t Size() const { return m_bytes.size(); }
    // The limit n counts bytes, so the result has up to 2n digits. The cast to an unsigned byte
    // matters for values from 0x80 up: as a negative char they would index before the start of
    // digits.
    std::string Hex(size_t n = SIZE_MAX) const {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        for (size_t i = 0; i < m_bytes.size() && i < n; ++i) {
            out += digits[static_cast<uint8_t>(m_bytes[i]) >> 4];
            out += digits[static_cast<uint8_t>(m_bytes[i]) & 15];
        }
        return out;
    }

private:
    // Emits the lowest byte first. The list header 303 is 0x12F and so appears as 2F010000, the
    // start of the literal texts in KnownListTexts.
    Bytes& Raw(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) m_bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    std::vector<char> m_bytes;
};

// Takes over a MemAlloc'd text.
std::string Take(char* text) {
    // A null text becomes a visible marker, so a writer that returns nothing fails the comparison
    // with a readable message; building the string from null would be undefined behaviour.
    std::string s = text != nullptr ? text : "<null>";
    MemFree(text);
    return s;
}

RValue Str(const char* text) {
    RValue v = testvalues::Kind(VALUE_STRING);
    RValue_InitString(&v, text);
    return v;
}

// Each item is assigned into the new array's slot, so an Arr given as an item becomes a nested
// array. The calls with braces inside braces build deeper values this way.
RValue Arr(std::initializer_list<RValue> items) {
    RValue v = testvalues::Kind(VALUE_ARRAY);
    v.arr = Array_Create(static_cast<int32_t>(items.size()));
    int i = 0;
    for (const RValue& item : items) RValue_Assign(&v.arr->items[i++], &item);
    return v;
}

// A readable description of a value, nested arrays included.
std::string Describe(const RValue& v) {
    switch (v.kind) {
        case VALUE_NUMBER: return "r" + std::to_string(v.real);
        case VALUE_STRING: return v.str->text == nullptr ? "s<none>" : "s'" + std::string(v.str->text) + "'";
        case VALUE_ARRAY: {
            std::string s = "[";
            for (int i = 0; i < v.arr->length; ++i) s += (i ? "," : "") + Describe(v.arr->items[i]);
            return s + "]";
        }
        case VALUE_UNDEFINED: return "undef";
        default: return "k" + std::to_string(v.kind) + ":" + std::to_string(v.i64);
    }
}

// Adds a collected global and a captured console to the container fixture. Arrays read by the
// tests are collected objects, so the collector needs something to work against, and warnings of
// the reader and writer are compared as text.
class DsTextTest : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        OpenCollectedGlobal();
        m_saved = DebugConsole;
        DebugConsole = &console;
    }
    void TearDown() override {
        // The saved console goes back first, since the capture is a member and ends with the test
        // object. The containers are torn down next, while the collected global is still open, and
        // that is closed last.
        DebugConsole = m_saved;
        DsTest::TearDown();
        CloseCollectedGlobal();
    }
    // Runs two full collections in a row, so a value that is still there afterwards was kept by
    // its container through both.
    static void Collect() {
        GC_CollectAll();
        GC_CollectAll();
    }
    CaptureConsole console;

private:
    tagIConsole* m_saved = nullptr;
};

// One container of each kind, filled with known contents.
enum class K { Stack, Queue, List, Map, Priority, Grid };
const char* Name(K k) {
    // Indexed by the enum value, so the names must stay in the order in which K declares its
    // kinds.
    static const char* names[] = {"stack", "queue", "list", "map", "priority", "grid"};
    return names[static_cast<int>(k)];
}

// Holds one container per kind behind a common Read, Write and Contents, so a table of cases can
// cover all kinds. They start filled because both outcomes must be visible: a successful read
// replaces the old contents, and a refused one leaves them.
struct Boxes {
    CDS_Stack stack;
    CDS_Queue queue;
    CDS_List list;
    CDS_Map map;
    CDS_Priority priority;
    CDS_Grid grid{2, 1};

    Boxes() {
        stack.Push(RValue(1.0));
        stack.Push(Str("old"));
        queue.Enqueue(RValue(1.0));
        queue.Enqueue(Str("old"));
        list.Add(RValue(1.0));
        list.Add(Str("old"));
        map.Add(Str("old"), RValue(1.0));
        priority.Add(Str("old"), RValue(1.0));
        RValue old = Str("old");
        grid.StoreCell(grid.CellAt(1, 0), &old);
    }
    bool Read(K k, const std::string& text, bool legacy = false) {
        switch (k) {
            case K::Stack: return stack.ReadFromString(text.c_str(), legacy);
            case K::Queue: return queue.ReadFromString(text.c_str(), legacy);
            case K::List: return list.ReadFromString(text.c_str(), legacy);
            // The reader of maps takes no legacy flag, so the parameter has no effect for this
            // kind.
            case K::Map: return map.ReadFromString(text.c_str());
            case K::Priority: return priority.ReadFromString(text.c_str(), legacy);
            case K::Grid: return grid.ReadFromString(text.c_str(), legacy);
        }
        return false;
    }
    // Describe of each value held, in the order the text gives them.
    std::string Contents(K k) const {
        std::vector<std::string> parts;
        switch (k) {
            case K::Stack:
                for (int i = 0; i < stack.count; ++i) parts.push_back(Describe(stack.items[i]));
                break;
            case K::Queue:
                // Goes over the whole storage up to the capacity and not just from head to tail,
                // because the text form of a queue stores every slot.
                for (int i = 0; i < queue.capacity; ++i) parts.push_back(Describe(queue.items[i]));
                break;
            case K::List:
                for (int i = 0; i < list.count; ++i) parts.push_back(Describe(list.items[i]));
                break;
            case K::Map:
                map.ForEach([&parts](const CDS_MapEntry& e) {
                    parts.push_back(Describe(e.key) + "=" + Describe(e.value));
                });
                // The iteration order follows the buckets and not the text, so the pairs are
                // sorted to make the expected strings independent of hashing.
                std::sort(parts.begin(), parts.end());
                break;
            case K::Priority:
                // Two passes, all priorities and then all values, as in the text. One entry with
                // priority 1 and value x gives "r1.000000 s'x'".
                for (int i = 0; i < priority.count; ++i) parts.push_back(Describe(priority.priorities[i]));
                for (int i = 0; i < priority.count; ++i) parts.push_back(Describe(priority.values[i]));
                break;
            case K::Grid:
                for (int x = 0; x < grid.width; ++x)
                    for (int y = 0; y < grid.height; ++y) parts.push_back(Describe(*grid.CellAt(x, y)));
                break;
        }
        std::string out;
        for (size_t i = 0; i < parts.size(); ++i) out += (i ? " " : "") + parts[i];
        return out;
    }
    std::string Write(K k) const {
        switch (k) {
            case K::Stack: return Take(stack.WriteToString());
            case K::Queue: return Take(queue.WriteToString());
            case K::List: return Take(list.WriteToString());
            case K::Map: return Take(map.WriteToString());
            case K::Priority: return Take(priority.WriteToString());
            case K::Grid: return Take(grid.WriteToString());
        }
        return "";
    }
};

const K kAllKinds[] = {K::Stack, K::Queue, K::List, K::Map, K::Priority, K::Grid};

// ---------------------------------------------------------------- writing

TEST_F(DsTextTest, ListOfEveryValueKindWritesItsFieldsAndReadsBack) {
    // Pairs a value with the exact bytes it must produce. Each goes alone into a list, is written,
    // read into a second list and written again, so the writer is checked against the format and
    // the reader against the writer.
    struct Case {
        const char* name;
        RValue value;
        Bytes element;
    };
    std::vector<Case> cases;
    cases.push_back({"real", RValue(1.0), Bytes().RealV(1.0)});
    cases.push_back({"string", Str("ab"), Bytes().StrV("ab")});
    cases.push_back({"empty string", Str(""), Bytes().StrV("")});
    // The 32 bits 0xFFFFFFFB are -5 when read as signed. Just four payload bytes follow the kind,
    // although the value's storage is 64 bits wide.
    cases.push_back({"int32", testvalues::Kind(VALUE_INT32, 0xFFFFFFFBull), Bytes().Int(7).Int(-5)});
    cases.push_back({"int64", testvalues::Kind(VALUE_INT64, 1ull << 40), Bytes().Int(10).Long(1ll << 40)});
    // A bool keeps its value in the real field, so its payload is the eight bytes of a double and
    // not a single byte or an integer.
    RValue b = testvalues::Kind(VALUE_BOOL);
    b.real = 1.0;
    cases.push_back({"bool", b, Bytes().Int(13).Real(1.0)});
    cases.push_back({"undefined", testvalues::Kind(VALUE_UNDEFINED), Bytes().Int(5)});
    cases.push_back({"pointer", testvalues::Kind(VALUE_PTR, 0x1234), Bytes().Int(3).Long(0x1234)});
    cases.push_back({"ref", testvalues::Kind(VALUE_REF, 0x7FF8000000000009ull), Bytes().Int(15).Long(0x7FF8000000000009ll)});
    cases.push_back({"nested array", Arr({RValue(1.0), Str("x"), Arr({RValue(2.0)}), Arr({})}),
                     Bytes().Int(2).Int(4).RealV(1).StrV("x").Int(2).Int(1).RealV(2).Int(2).Int(0)});
    RValue marked(3.0);
    // The mark sits in the kind word beside the kind itself and is dropped on writing, so the
    // element comes back as the plain number 3. The text cannot bring back the nesting.
    marked.kind |= DS_MARK_MAP;
    cases.push_back({"marked as nested map", marked, Bytes().RealV(3)});

    for (const Case& c : cases) {
        CDS_List list;
        list.Add(c.value);
        const std::string text = Take(list.WriteToString());
        EXPECT_EQ(text, Bytes().Int(303).Int(1).Add(c.element).Hex()) << c.name;

        CDS_List back;
        ASSERT_TRUE(back.ReadFromString(text.c_str(), false)) << c.name;
        ASSERT_EQ(back.count, 1) << c.name;
        // The reader sizes the storage to the count in the text, without the spare room that
        // adding elements may leave.
        EXPECT_EQ(back.capacity, 1) << c.name;
        EXPECT_EQ(back.items[0].kind, c.value.kind & VALUE_KIND_MASK) << c.name << ": marks are not written";
        // Strings and arrays hold pointers, which differ after reading, so these compare by
        // description. Other kinds hold the value itself and must match bit for bit.
        if (c.value.Kind() == VALUE_ARRAY || c.value.Kind() == VALUE_STRING)
            EXPECT_EQ(Describe(back.items[0]), Describe(c.value)) << c.name;
        else
            EXPECT_EQ(back.items[0].bits, c.value.bits) << c.name;
        EXPECT_EQ(Take(back.WriteToString()), text) << c.name;
    }
    EXPECT_EQ(console.text, "");
}

TEST_F(DsTextTest, KnownListTexts) {
    CDS_List list;
    // These literals do not go through Bytes and so check the expectation builder's rules as well.
    // The last one splits into header 2F010000, count 01000000, kind 01000000, length 02000000 and
    // the characters 6162.
    EXPECT_EQ(Take(list.WriteToString()), "2F01000000000000");
    list.Add(RValue(1.0));
    EXPECT_EQ(Take(list.WriteToString()), "2F0100000100000000000000000000000000F03F");
    CDS_List strings;
    strings.Add(Str("ab"));
    EXPECT_EQ(Take(strings.WriteToString()), "2F0100000100000001000000020000006162");
}

TEST_F(DsTextTest, EveryKindWritesItsHeaderAndBodyOrder) {
    CDS_Stack stack;
    stack.Push(RValue(1.0));
    stack.Push(Str("x"));
    EXPECT_EQ(Take(stack.WriteToString()), Bytes().Int(103).Int(2).RealV(1).StrV("x").Hex()) << "bottom first";

    CDS_Queue queue;
    for (double d : {1.0, 2.0, 3.0}) queue.Enqueue(RValue(d));
    RValue out;
    // After three enqueues and one dequeue the tail is 3 and the head is 1, within the 16 slots of
    // the first allocation. The vacated slot 0 is written as real 0 and the never used slots 3 to
    // 15 likewise.
    ASSERT_TRUE(queue.Dequeue(&out));
    Bytes q;
    q.Int(203).Int(3).Int(1).Int(16).RealV(0).RealV(2).RealV(3);
    for (int i = 3; i < 16; ++i) q.RealV(0);
    EXPECT_EQ(Take(queue.WriteToString()), q.Hex()) << "tail, head, capacity, every storage slot";

    CDS_Grid grid(2, 3);
    // The value 10x + y shows its own coordinates, so the order in the text is visible: 0, 1, 2
    // for the first column, then 10, 11, 12. Rows first would begin 0, 10, 1.
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y) grid.CellAt(x, y)->real = 10 * x + y;
    EXPECT_EQ(Take(grid.WriteToString()),
              Bytes().Int(603).Int(2).Int(3).RealV(0).RealV(1).RealV(2).RealV(10).RealV(11).RealV(12).Hex())
        << "column by column";

    CDS_Priority priority;
    // The entry with the higher priority is added first and stays first: the text keeps storage
    // order and is not sorted by priority.
    priority.Add(Str("a"), RValue(5.0));
    priority.Add(Str("b"), RValue(1.0));
    EXPECT_EQ(Take(priority.WriteToString()),
              Bytes().Int(503).Int(2).RealV(5).RealV(1).StrV("a").StrV("b").Hex())
        << "priorities, then values";

    // With a single bucket the pairs come out in the order they were added, so the bytes can be
    // spelled out. The larger map below spreads over buckets, and its expected bytes are collected
    // by the same iteration the writer must follow.
    CDS_Map oneBucket(1);
    oneBucket.Add(Str("k1"), RValue(1.0));
    oneBucket.Add(RValue(2.0), Str("v"));
    EXPECT_EQ(Take(oneBucket.WriteToString()), Bytes().Int(403).Int(2).StrV("k1").RealV(1).RealV(2).StrV("v").Hex());

    CDS_Map map;
    Bytes expected;
    for (int i = 0; i < 20; ++i) map.Add(RValue(static_cast<double>(i * 7)), Str(std::to_string(i).c_str()));
    expected.Int(403).Int(20);
    map.ForEach([&expected](const CDS_MapEntry& e) { expected.RealV(e.key.real).StrV(e.value.AsString()); });
    EXPECT_EQ(Take(map.WriteToString()), expected.Hex()) << "pairs in iteration order";

    // A negative side is kept as it was given, but such a grid has no cells. The text therefore
    // ends after the two sizes, and reading it restores the sizes with a null cell array.
    CDS_Grid negative(-3, 2);
    EXPECT_EQ(Take(negative.WriteToString()), Bytes().Int(603).Int(-3).Int(2).Hex());
    CDS_Grid back(1, 1);
    ASSERT_TRUE(back.ReadFromString(Bytes().Int(603).Int(-3).Int(2).Hex().c_str(), false));
    EXPECT_EQ(back.width, -3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.cells, nullptr);
}

TEST_F(DsTextTest, ReadQueueKeepsItsSlotsAndPositions) {
    Bytes q;
    // The fields are tail 3, head 1 and capacity 4. Slot 0 lies before the head, so its 9 cannot
    // be dequeued, but it is still kept and written again. The head value is slot 1 and the tail
    // value is slot 2, the one before the tail position.
    q.Int(203).Int(3).Int(1).Int(4).RealV(9).RealV(2).StrV("c").RealV(0);
    CDS_Queue queue;
    queue.Enqueue(RValue(7.0));
    ASSERT_TRUE(queue.ReadFromString(q.Hex().c_str(), false));
    EXPECT_EQ(queue.tail, 3);
    EXPECT_EQ(queue.head, 1);
    EXPECT_EQ(queue.capacity, 4);
    EXPECT_EQ(Describe(*queue.Head()), "r2.000000");
    EXPECT_EQ(Describe(*queue.Tail()), "s'c'");
    EXPECT_EQ(Take(queue.WriteToString()), q.Hex());
}

// A kind that the format cannot carry is reduced to its kind word, here 6, and takes no payload.
// The reader has to agree on that, or it would take the following bytes for the missing payload.
TEST_F(DsTextTest, UnsupportedKindsWriteTheirKindAndReadAsUndefined) {
    CDS_Map map;
    map.Add(Str("s"), NativeMethodValue(nullptr));
    const std::string text = Take(map.WriteToString());
    EXPECT_EQ(text, Bytes().Int(403).Int(1).StrV("s").Int(6).Hex());
    EXPECT_EQ(console.text, "Attempting to WriteValue for unsupported type 6\n");

    // The writer's message is removed so that the reader's own message can be compared exactly.
    console.text.clear();
    CDS_Map back;
    ASSERT_TRUE(back.ReadFromString(text.c_str()));
    const CDS_MapEntry* e = back.Find(Str("s"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value.kind, VALUE_UNDEFINED);
    EXPECT_EQ(console.text, "Attempting to ReadValue for unsupported type 6\n");
}

TEST_F(DsTextTest, ArraysThatContainThemselvesOrNestTooDeeplyWriteAsUndefined) {
    RValue cyclic = Arr({RValue(1.0), RValue(0.0)});
    // The second element now refers to the array that holds it. The writer has to notice this and
    // put undefined, kind 5, in its place; following the reference would not end.
    RValue_Assign(&cyclic.arr->items[1], &cyclic);
    CDS_List list;
    list.Add(cyclic);
    EXPECT_EQ(Take(list.WriteToString()), Bytes().Int(303).Int(1).Int(2).Int(2).RealV(1).Int(5).Hex());
    EXPECT_NE(console.text.find("contains itself"), std::string::npos);

    // DS_TEXT_MAX_DEPTH + 5 arrays, each holding the next.
    RValue deep = Arr({RValue(1.0)});
    // Starts from one array and wraps it DS_TEXT_MAX_DEPTH + 4 times, which goes five levels past
    // the limit.
    for (int i = 0; i < DS_TEXT_MAX_DEPTH + 4; ++i) deep = Arr({deep});
    CDS_List nested;
    nested.Add(deep);
    const std::string text = Take(nested.WriteToString());
    CDS_List back;
    ASSERT_TRUE(back.ReadFromString(text.c_str(), false)) << "what the writer writes, the reader reads";
    const RValue* v = &back.items[0];
    int depth = 0;
    // Follows the first element down and counts the arrays. Exactly DS_TEXT_MAX_DEPTH of them
    // survive, and where the next would be there is undefined, so the writer cuts the value at the
    // depth its reader still accepts.
    while (v->kind == VALUE_ARRAY) {
        v = &v->arr->items[0];
        ++depth;
    }
    EXPECT_EQ(depth, DS_TEXT_MAX_DEPTH);
    EXPECT_EQ(v->kind, VALUE_UNDEFINED);
}

// ---------------------------------------------------------------- reading forms

TEST_F(DsTextTest, LowerCaseTextReadsTheSame) {
    CDS_List list;
    list.Add(Str("Zandorin"));
    list.Add(RValue(-0.125));
    list.Add(Arr({testvalues::Kind(VALUE_INT64, 0xABCDEFull)}));
    const std::string upper = Take(list.WriteToString());
    std::string lower = upper;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Makes sure that the text contains hex letters at all; one made of the digits 0 to 9 alone
    // would be unchanged by lower-casing and the test would prove nothing.
    ASSERT_NE(lower, upper);
    CDS_List back;
    ASSERT_TRUE(back.ReadFromString(lower.c_str(), false));
    EXPECT_EQ(Take(back.WriteToString()), upper);
}

TEST_F(DsTextTest, EarlierVersionsAndTheLegacyForm) {
    struct Case {
        const char* name;
        Bytes text;
        bool legacy;
        std::string elements;  // Describe of each element, joined by ' '
    };
    // Arrays of versions 1 and 2 give a number of rows and then, per row, a length and its values.
    // Version 2 unwraps a single row into a flat array, while version 1 keeps the outer array
    // around it. A legacy element has a kind, a real and a string in every case, and the string is
    // what survives.
    const std::vector<Case> cases = {
        {"v1 array is two-dimensional",
         Bytes().Int(301).Int(1).Int(2).Int(2).Int(2).RealV(1).RealV(2).Int(1).StrV("s"), false,
         "[[r1.000000,r2.000000],[s's']]"},
        {"v1 array of one row stays two-dimensional", Bytes().Int(301).Int(1).Int(2).Int(1).Int(1).RealV(7), false,
         "[[r7.000000]]"},
        {"v1 empty string has no text", Bytes().Int(301).Int(1).StrV(""), false, "s<none>"},
        {"v1 other kinds read no payload", Bytes().Int(301).Int(3).Int(13).Int(6).RealV(4), false,
         "k13:0 undef r4.000000"},
        {"v2 array of one row is that row", Bytes().Int(302).Int(1).Int(2).Int(1).Int(2).RealV(1).RealV(2), false,
         "[r1.000000,r2.000000]"},
        {"v2 array of two rows nests", Bytes().Int(302).Int(1).Int(2).Int(2).Int(1).RealV(1).Int(1).RealV(2), false,
         "[[r1.000000],[r2.000000]]"},
        {"v2 empty string is empty text", Bytes().Int(302).Int(1).StrV(""), false, "s''"},
        {"legacy keeps the string field only",
         Bytes().Int(303).Int(3).Int(0).Real(5).Str("five").Int(2).Real(0).Str("").Int(77).Real(1).Str("x"), true,
         "s'five' s<none> s'x'"},
        {"legacy overrides the version", Bytes().Int(301).Int(1).Int(0).Real(5).Str("v"), true, "s'v'"},
    };
    for (const Case& c : cases) {
        CDS_List list;
        // Something for the read to replace: if old elements were kept, the 99 would show up in
        // front of the expected ones.
        list.Add(RValue(99.0));
        ASSERT_TRUE(list.ReadFromString(c.text.Hex().c_str(), c.legacy)) << c.name;
        std::string got;
        for (int i = 0; i < list.count; ++i) got += (i ? " " : "") + Describe(list.items[i]);
        EXPECT_EQ(got, c.elements) << c.name;
    }

    // Maps read earlier versions in their header's mode.
    CDS_Map map;
    ASSERT_TRUE(map.ReadFromString(
        Bytes().Int(402).Int(1).StrV("k").Int(2).Int(1).Int(2).RealV(1).RealV(2).Hex().c_str()));
    const CDS_MapEntry* e = map.Find(Str("k"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Describe(e->value), "[r1.000000,r2.000000]");

    // The legacy flag works for every reader but the map's.
    CDS_Grid grid(0, 0);
    // The flag makes the reader expect the kind, real and string triple for the cell as well, and
    // the 0 by 0 grid takes on the 1 by 1 size from the text.
    ASSERT_TRUE(grid.ReadFromString(Bytes().Int(603).Int(1).Int(1).Int(0).Real(3).Str("g").Hex().c_str(), true));
    EXPECT_EQ(Describe(*grid.CellAt(0, 0)), "s'g'");
}

TEST_F(DsTextTest, ColonFormOfMaps) {
    struct Case {
        const char* text;
        bool ok;
        std::string entries;  // key=value in iteration order
    };
    // The leading digit says which side is a string: 1 the key, 2 the value, 3 both and 0 neither.
    // Reals are written from the highest byte, and missing digits count as zeros on the right, so
    // 3FF0 is 1.0. Odd digit counts, lower case and more than 16 digits are refused.
    const std::vector<Case> cases = {
        {"1:61:3FF0000000000000", true, "s'a'=r1.000000"},
        {"0:3FF0:4000000000000000", true, "r1.000000=r2.000000"},
        {"3:6162:7879", true, "s'ab'=s'xy'"},
        {"2:4000000000000000:", true, "r2.000000=s''"},
        {"1:61:3FF0000000000000,1:61:4000000000000000", true, "s'a'=r1.000000 s'a'=r2.000000"},
        {"1:6:3FF0", false, ""},
        {"1:61:3ff0", false, ""},
        {"1:61:3FF00000000000000000", false, ""},
        {"1:61:3F0", false, ""},
        {"1:61", false, ""},
        {"1:61:00;", false, ""},
        {"1:61:3FF0,1:6", false, ""},
    };
    for (const Case& c : cases) {
        // One bucket keeps the entries in the order of the text. That matters for the case that
        // names key "a" twice, where both entries stay and the first comes out first.
        CDS_Map map(1);
        map.Add(Str("old"), RValue(1.0));
        EXPECT_EQ(map.ReadFromString(c.text), c.ok) << c.text;
        std::string got;
        map.ForEach([&got](const CDS_MapEntry& e) {
            got += (got.empty() ? "" : " ") + Describe(e.key) + "=" + Describe(e.value);
        });
        // A bad second pair also empties the map: "1:61:3FF0,1:6" starts with a complete pair, and
        // yet nothing of it remains.
        EXPECT_EQ(got, c.entries) << c.text << ": the map is cleared first either way";
    }
    // The helper stops at the first character that is no hex digit and leaves the cursor on it, so
    // its caller can check the separator. The text it returns is released by the caller.
    const char* cursor = "6162:rest";
    char* text = DS_ReadHexText(&cursor);
    EXPECT_STREQ(text, "ab");
    EXPECT_STREQ(cursor, ":rest");
    MemFree(text);
}

TEST_F(DsTextTest, ForgedKindWordsNeverBecomeNestingMarks) {
    // A real map whose index is later given as a plain number in the forged list. If a mark from
    // the text were accepted, ending the list would destroy this map, so the check for it comes
    // after the list's block has closed.
    const int32_t map = DsMap_CreateFromPairs({{"k", 1.0, nullptr}});
    {
        CDS_List list;
        // A kind word that names no kind has no payload: the next value follows it.
        const Bytes text = Bytes().Int(303).Int(3).Int(static_cast<int32_t>(DS_MARK_MAP)).Int(
            static_cast<int32_t>(DS_MARK_LIST | VALUE_STRING)).RealV(map);
        ASSERT_TRUE(list.ReadFromString(text.Hex().c_str(), false));
        EXPECT_EQ(list.items[0].kind, VALUE_UNDEFINED);
        EXPECT_EQ(list.items[1].kind, VALUE_UNDEFINED);
        EXPECT_EQ(list.items[2].kind, VALUE_NUMBER);
        ASSERT_TRUE(list.ReadFromString(Bytes().Int(301).Int(1).Int(static_cast<int32_t>(DS_MARK_MAP)).Hex().c_str(), false));
        EXPECT_EQ(list.items[0].kind, VALUE_UNDEFINED) << "version 1 keeps no marked or unknown kind word";
        ASSERT_TRUE(list.ReadFromString(Bytes().Int(301).Int(1).Int(VALUE_STRUCT).Hex().c_str(), false));
        EXPECT_EQ(list.items[0].kind, VALUE_UNDEFINED) << "a struct without an object is no value";
    }
    EXPECT_NE(DsMap_Get(map), nullptr) << "the list did not own the map";
}

// ---------------------------------------------------------------- collector

TEST_F(DsTextTest, ArraysReadIntoAnyContainerStayAlive) {
    // The same array bytes go into every place that can hold a value, map keys and priorities
    // included. A container that does not tell the collector about one of these places would lose
    // the array in the collection below.
    const Bytes arr = Bytes().Int(2).Int(2).RealV(5).StrV("in");
    Boxes boxes;
    ASSERT_TRUE(boxes.Read(K::Stack, Bytes().Int(103).Int(1).Add(arr).Hex()));
    // Tail 2 and head 1 leave slot 1 as the only live one, though the text has an array in slot 0
    // too. That one is read to get past its bytes and then replaced by undefined.
    ASSERT_TRUE(boxes.Read(K::Queue, Bytes().Int(203).Int(2).Int(1).Int(2).Add(arr).Add(arr).Hex()));
    ASSERT_TRUE(boxes.Read(K::List, Bytes().Int(303).Int(1).Add(arr).Hex()));
    ASSERT_TRUE(boxes.Read(K::Map, Bytes().Int(403).Int(1).Add(arr).Add(arr).Hex()));
    ASSERT_TRUE(boxes.Read(K::Priority, Bytes().Int(503).Int(1).Add(arr).Add(arr).Hex()));
    ASSERT_TRUE(boxes.Read(K::Grid, Bytes().Int(603).Int(1).Int(1).Add(arr).Hex()));
    Collect();
    // The addresses are taken after all reads, because each read replaces the storage of its
    // container.
    std::vector<const RValue*> held = {&boxes.stack.items[0], &boxes.queue.items[1], &boxes.list.items[0],
                                       &boxes.priority.priorities[0], &boxes.priority.values[0],
                                       boxes.grid.CellAt(0, 0)};
    boxes.map.ForEach([&held](const CDS_MapEntry& e) {
        held.push_back(&e.key);
        held.push_back(&e.value);
    });
    for (const RValue* v : held) {
        ASSERT_EQ(v->kind, VALUE_ARRAY);
        EXPECT_TRUE(GC_IsInTable(v->arr));
        EXPECT_EQ(Describe(*v), "[r5.000000,s'in']");
    }
    EXPECT_EQ(boxes.queue.items[0].kind, VALUE_UNDEFINED) << "no collected value is kept in a dead queue slot";
}

// ---------------------------------------------------------------- round trips

RValue RandomValue(std::mt19937& rng, int depth) {
    // The eighth choice, an array, exists only below depth 3, which ends the recursion. A value
    // asked for at depth 0 nests at most three arrays, and one asked for at depth 3 is no array at
    // all.
    switch (rng() % (depth < 3 ? 8 : 7)) {
        // Multiples of one eighth between -125 and 125 are exact in binary, so no rounding enters
        // the comparison.
        case 0: return RValue(static_cast<double>(static_cast<int>(rng() % 2001) - 1000) / 8);
        case 1: return Str(std::string(rng() % 6, static_cast<char>('a' + rng() % 26)).c_str());
        case 2: return testvalues::Kind(VALUE_INT32, rng() & 0xFFFFFFFFull);
        case 3: return testvalues::Kind(VALUE_INT64, (static_cast<uint64_t>(rng()) << 32) | rng());
        case 4: {
            RValue b = testvalues::Kind(VALUE_BOOL);
            b.real = rng() % 2;
            return b;
        }
        case 5: return testvalues::Kind(VALUE_UNDEFINED);
        // Gives -1e300, 0 or 1e300, magnitudes whose bits a detour through decimal digits or a
        // float would not keep.
        case 6: return RValue(1e300 * ((rng() % 3) - 1.0));
        default: {
            const int n = static_cast<int>(rng() % 4);
            RValue a = testvalues::Kind(VALUE_ARRAY);
            a.arr = Array_Create(n);
            for (int i = 0; i < n; ++i) {
                RValue item = RandomValue(rng, depth + 1);
                RValue_Assign(&a.arr->items[i], &item);
            }
            return a;
        }
    }
}

TEST_F(DsTextTest, RandomContainersWriteReadWriteTheSameText) {
    // The fixed seed gives the same sequence on every run, so a failure reported with its round
    // number can be repeated.
    std::mt19937 rng(20241215);
    for (int round = 0; round < 40; ++round) {
        Boxes source;
        const int n = static_cast<int>(rng() % 12);
        source.grid.SetSize(static_cast<int32_t>(rng() % 4), static_cast<int32_t>(rng() % 4));
        for (int i = 0; i < n; ++i) {
            source.stack.Push(RandomValue(rng, 0));
            source.queue.Enqueue(RandomValue(rng, 0));
            // About every third step removes an element again, so the head moves away from slot 0
            // and the text contains slots outside the live range.
            if (rng() % 3 == 0) {
                RValue out;
                source.queue.Dequeue(&out);
            }
            source.list.Add(RandomValue(rng, 0));
            // Array keys hash by address, so a read map files them elsewhere.
            source.map.Replace(RandomValue(rng, 3), RandomValue(rng, 0));
            source.priority.Add(RandomValue(rng, 0), RandomValue(rng, 0));
        }
        for (int x = 0; x < source.grid.width; ++x)
            for (int y = 0; y < source.grid.height; ++y) {
                RValue v = RandomValue(rng, 0);
                source.grid.StoreCell(source.grid.CellAt(x, y), &v);
            }
        // The target starts with its own old entries, and then the collector runs before anything
        // is written. The source's arrays must survive it, or the first text would already be
        // wrong.
        Boxes target;
        Collect();
        for (K k : kAllKinds) {
            const std::string text = source.Write(k);
            ASSERT_TRUE(target.Read(k, text)) << Name(k) << " round " << round;
            EXPECT_EQ(target.Write(k), text) << Name(k) << " round " << round;
        }
    }
}

// ---------------------------------------------------------------- forged texts

// Valid texts with at least one value: the header, the other container
// fields and each value (for a map key and value, for a priority queue the
// priorities and then the values) in the order of the text.
struct Valid {
    // Splits a text into its parts so that a test can tell where the fields end and where each
    // value ends. Whole joins them in order; the header is not part of fields, which is why its 4
    // bytes are added separately when offsets are worked out.
    K kind;
    int32_t header;
    Bytes fields;
    std::vector<Bytes> values;

    Bytes Whole() const {
        Bytes b;
        b.Int(header).Add(fields);
        for (const Bytes& v : values) b.Add(v);
        return b;
    }
};

std::vector<Valid> ValidTexts() {
    return {
        {K::Stack, 103, Bytes().Int(2), {Bytes().RealV(4), Bytes().StrV("ab")}},
        {K::Queue, 203, Bytes().Int(2).Int(1).Int(3), {Bytes().RealV(0), Bytes().RealV(5), Bytes().StrV("q")}},
        {K::List, 303, Bytes().Int(2), {Bytes().RealV(4), Bytes().Int(2).Int(2).StrV("x").Int(7).Int(9)}},
        {K::Map, 403, Bytes().Int(1), {Bytes().StrV("k"), Bytes().Int(10).Long(5)}},
        {K::Priority, 503, Bytes().Int(1), {Bytes().RealV(2), Bytes().StrV("p")}},
        {K::Grid, 603, Bytes().Int(1).Int(2), {Bytes().RealV(1), Bytes().Int(13).Real(1)}},
    };
}

// Reads a text into the filled boxes and checks the result; a refused text
// leaves the container as it was (the map: cleared, as its reader clears first).
void ExpectRefused(K k, const std::string& text, bool legacy, const std::string& what) {
    // Fresh boxes for every text, so one case cannot hide damage done by another. The contents
    // before and after are compared in written form, which covers sizes, positions and every
    // stored value.
    Boxes boxes;
    const std::string before = boxes.Write(k);
    EXPECT_FALSE(boxes.Read(k, text, legacy)) << Name(k) << ": " << what;
    if (k == K::Map)
        EXPECT_EQ(boxes.map.Size(), 0) << what;
    else
        EXPECT_EQ(boxes.Write(k), before) << Name(k) << ": " << what;
}

TEST_F(DsTextTest, TextsCutShortAnywhereReadTheMissingValuesAsZero) {
    for (const Valid& v : ValidTexts()) {
        const Bytes whole = v.Whole();
        // The offset of the first value: 4 header bytes and the fields. For the stack text that is
        // 8; its real ends at 20 and its string at 30.
        const size_t fieldBytes = 4 + v.fields.Size();
        size_t boundary = fieldBytes;
        size_t present = 0;  // values wholly before the cut
        for (size_t cut = 0; cut < whole.Size(); ++cut) {
            // Moves the boundary on when the cut reaches the end of the next value. Since the cut
            // advances one byte at a time, no end is skipped. In the stack text a cut at 20 sets
            // present to 1.
            if (present < v.values.size() && cut == boundary + v.values[present].Size())
                boundary += v.values[present++].Size();
            // An odd number of digits reads as the whole bytes before it.
            for (size_t digits : {2 * cut, 2 * cut + 1}) {
                const std::string text = whole.Hex().substr(0, digits);
                const std::string where = std::string(Name(v.kind)) + " cut at byte " + std::to_string(cut);
                Boxes boxes;
                const std::string before = boxes.Write(v.kind);
                const bool read = boxes.Read(v.kind, text);
                if (cut < fieldBytes) {
                    // Missing fields read as 0: a queue whose tail is then
                    // past its capacity is refused, nothing else.
                    if (!read && v.kind != K::Map) {
                        EXPECT_EQ(boxes.Write(v.kind), before) << where;
                    }
                    continue;
                }
                ASSERT_TRUE(read) << where;
                // A cut inside a value only has to read without being refused. What the partial
                // value becomes is spelled out case by case in
                // ShortTextsOfEveryKindReadWhatTheyHold.
                if (cut != boundary) continue;
                // Cut between values: the values there are, then real 0 for each one missing.
                Bytes expected;
                expected.Int(v.header).Add(v.fields);
                // Past the end a kind word reads as 0, which is the kind of a real, and its
                // payload is 0 as well. The stack text cut at 20 must thus be written back as the
                // real 4 and a real 0.
                for (size_t i = 0; i < v.values.size(); ++i) i < present ? expected.Add(v.values[i]) : expected.RealV(0);
                EXPECT_EQ(boxes.Write(v.kind), expected.Hex()) << where;
            }
        }
    }
}

TEST_F(DsTextTest, ShortTextsOfEveryKindReadWhatTheyHold) {
    struct Case {
        K kind;
        const char* name;
        std::string text;
        bool legacy;
        std::string contents;  // Boxes::Contents after the read
    };
    // Missing bytes count as the high zero bytes of a number: a count of just 02 is 2, and an
    // int32 with only 02 01 is 0x0102, or 258. A string takes the characters there are, so a
    // stated length of 1000 with two left gives 'ab'. In the legacy form a missing element is a
    // string without text.
    const std::vector<Case> cases = {
        {K::List, "legacy element without its string field", "2F0100000100000000000000000000000000F03F", true,
         "s<none>"},
        {K::List, "count only", Bytes().Int(303).Int(2).Hex(), false, "r0.000000 r0.000000"},
        {K::List, "count cut to one byte", "2F01000002", false, "r0.000000 r0.000000"},
        {K::List, "no count", Bytes().Int(303).Hex(), false, ""},
        {K::List, "count above the values", Bytes().Int(303).Int(3).RealV(1).RealV(2).Hex(), false,
         "r1.000000 r2.000000 r0.000000"},
        {K::List, "string longer than the text", Bytes().Int(303).Int(1).Int(1).Int(1000).Chars("ab").Hex(), false,
         "s'ab'"},
        {K::List, "string length missing", Bytes().Int(303).Int(1).Int(1).Hex(), false, "s''"},
        {K::List, "array cut", Bytes().Int(303).Int(1).Int(2).Int(3).RealV(1).Hex(), false,
         "[r1.000000,r0.000000,r0.000000]"},
        {K::List, "v1 rows cut", Bytes().Int(301).Int(1).Int(2).Int(2).Int(1).RealV(5).Hex(), false,
         "[[r5.000000],[]]"},
        {K::List, "v1 string cut", Bytes().Int(301).Int(1).Int(1).Hex(), false, "s<none>"},
        {K::List, "int32 cut in its payload", Bytes().Int(303).Int(1).Int(7).Hex() + "0201", false, "k7:258"},
        {K::Stack, "values missing", Bytes().Int(103).Int(2).StrV("x").Hex(), false, "s'x' r0.000000"},
        {K::Stack, "legacy, second element missing", Bytes().Int(103).Int(2).Int(1).Real(0).Str("x").Hex(), true,
         "s'x' s<none>"},
        {K::Queue, "slots missing", Bytes().Int(203).Int(2).Int(0).Int(3).RealV(4).Hex(), false,
         "r4.000000 r0.000000 r0.000000"},
        {K::Queue, "legacy slot cut in its real", Bytes().Int(203).Int(1).Int(0).Int(2).Int(1).Hex(), true,
         "s<none> s<none>"},
        {K::Queue, "no fields", Bytes().Int(203).Hex(), false, ""},
        {K::Map, "value missing", Bytes().Int(403).Int(2).StrV("a").RealV(1).StrV("b").Hex(), false,
         "s'a'=r1.000000 s'b'=r0.000000"},
        {K::Priority, "values missing", Bytes().Int(503).Int(2).RealV(1).RealV(2).StrV("x").Hex(), false,
         "r1.000000 r2.000000 s'x' r0.000000"},
        {K::Priority, "legacy, values missing", Bytes().Int(503).Int(1).Int(0).Real(0).Str("p").Hex(), true,
         "s'p' s<none>"},
        {K::Grid, "cells missing", Bytes().Int(603).Int(2).Int(2).RealV(1).RealV(2).RealV(3).Hex(), false,
         "r1.000000 r2.000000 r3.000000 r0.000000"},
        {K::Grid, "height missing", Bytes().Int(603).Int(3).Hex(), false, ""},
        {K::Grid, "legacy, cells missing", Bytes().Int(603).Int(1).Int(2).Int(0).Real(0).Str("g").Hex(), true,
         "s'g' s<none>"},
    };
    for (const Case& c : cases) {
        Boxes boxes;
        ASSERT_TRUE(boxes.Read(c.kind, c.text, c.legacy)) << Name(c.kind) << ": " << c.name;
        EXPECT_EQ(boxes.Contents(c.kind), c.contents) << Name(c.kind) << ": " << c.name;
    }
    // The bound on values from past the end: just within it reads, one more is refused.
    CDS_List list;
    // The text has only a header and a count, so all the elements come from past its end. The
    // bound limits these made-up values, and exactly that many are still accepted.
    ASSERT_TRUE(list.ReadFromString(Bytes().Int(303).Int(DS_TEXT_MAX_MISSING_VALUES).Hex().c_str(), false));
    EXPECT_EQ(list.count, DS_TEXT_MAX_MISSING_VALUES);
    ExpectRefused(K::List, Bytes().Int(303).Int(DS_TEXT_MAX_MISSING_VALUES + 1).Hex(), false, "one past the bound");
    ExpectRefused(K::List, Bytes().Int(303).Int(1).Int(2).Int(DS_TEXT_MAX_MISSING_VALUES + 1).Hex(), false,
                  "an array one past the bound");
    // The list takes all but two of the bound, its first value (an array) three more.
    ExpectRefused(K::List, Bytes().Int(303).Int(DS_TEXT_MAX_MISSING_VALUES).Int(2).Int(3).Hex(), false,
                  "the bound shared by nested arrays");
}

TEST_F(DsTextTest, ForgedCountsSizesAndPositionsAreRefused) {
    const int32_t huge = 0x7FFFFFFF;
    std::string deep;
    {
        // 100000 arrays of one element, each costing just 8 bytes of input. A reader that called
        // itself for each level without a limit would run out of stack on this.
        Bytes b;
        b.Int(303).Int(1);
        for (int i = 0; i < 100000; ++i) b.Int(2).Int(1);
        b.RealV(0);
        deep = b.Hex();
    }
    // The grid's 0x10000 by 0x10001 cells come to 65536 when multiplied in 32 bits, so the product
    // has to be checked in a wider type. The header 0x80000067 is 103 apart from its top bit and
    // must not be taken for a stack.
    const std::vector<std::pair<K, std::pair<std::string, Bytes>>> cases = {
        {K::Stack, {"negative count", Bytes().Int(103).Int(-1)}},
        {K::Stack, {"huge count", Bytes().Int(103).Int(huge).RealV(1)}},
        {K::List, {"negative string length", Bytes().Int(303).Int(1).Int(1).Int(-1)}},
        {K::List, {"negative array count", Bytes().Int(303).Int(1).Int(2).Int(-5)}},
        {K::List, {"huge array count", Bytes().Int(303).Int(1).Int(2).Int(0x40000000).RealV(1)}},
        {K::List, {"v2 huge row", Bytes().Int(302).Int(1).Int(2).Int(1).Int(huge).RealV(1)}},
        {K::List, {"v1 huge rows", Bytes().Int(301).Int(1).Int(2).Int(huge).Int(0)}},
        {K::List, {"v1 huge row length", Bytes().Int(301).Int(1).Int(2).Int(1).Int(huge).RealV(1)}},
        {K::Queue, {"head after tail", Bytes().Int(203).Int(1).Int(2).Int(2).RealV(1).RealV(2)}},
        {K::Queue, {"tail past capacity", Bytes().Int(203).Int(3).Int(0).Int(2).RealV(1).RealV(2)}},
        {K::Queue, {"negative head", Bytes().Int(203).Int(1).Int(-1).Int(2).RealV(1).RealV(2)}},
        {K::Queue, {"negative capacity", Bytes().Int(203).Int(0).Int(0).Int(-1)}},
        {K::Queue, {"huge capacity", Bytes().Int(203).Int(0).Int(0).Int(huge).RealV(1)}},
        {K::Grid, {"cell count overflows", Bytes().Int(603).Int(0x10000).Int(0x10001).RealV(1)}},
        {K::Priority, {"negative count", Bytes().Int(503).Int(-2)}},
        {K::Map, {"negative count", Bytes().Int(403).Int(-1)}},
        {K::Map, {"wrong header", Bytes().Int(303).Int(0)}},
        {K::Stack, {"version 4", Bytes().Int(104).Int(0)}},
        {K::Stack, {"header with the top bit set", Bytes().Int(static_cast<int32_t>(0x80000067u)).Int(0)}},
        {K::Grid, {"header of another kind", Bytes().Int(503).Int(0)}},
    };
    for (const auto& c : cases) {
        // The peak can only rise, so both it and the present use are recorded first. The case may
        // not go past the old peak or, if higher, 1 MiB above the present use; reserving storage
        // for a count of 0x7FFFFFFF before checking it would go far beyond.
        const int64_t peakBefore = MemoryManager::PeakHeapBytes();
        const int64_t heapBefore = MemoryManager::HeapBytes();
        ExpectRefused(c.first, c.second.second.Hex(), false, c.second.first);
        EXPECT_LE(MemoryManager::PeakHeapBytes(), std::max(peakBefore, heapBefore + (1 << 20))) << c.second.first;
    }
    ExpectRefused(K::List, deep, false, "arrays nested 100000 deep");
    // An empty text, one without hex digits, half a header, and a valid empty list with letters in
    // front of it: the reader does not skip ahead to find a header.
    for (const char* bad : {"", "zz", "2F", "XYZ2F01000000000000"}) ExpectRefused(K::List, bad, false, bad);
}

TEST_F(DsTextTest, NestingUpToTheLimitReads) {
    // The limit itself is allowed and one level more is refused. Here the reader is stricter than
    // the writer, which replaces the part that is too deep by undefined: the whole list is turned
    // down.
    for (int depth : {DS_TEXT_MAX_DEPTH, DS_TEXT_MAX_DEPTH + 1}) {
        Bytes b;
        b.Int(303).Int(1);
        for (int i = 0; i < depth; ++i) b.Int(2).Int(1);
        b.RealV(0);
        CDS_List list;
        EXPECT_EQ(list.ReadFromString(b.Hex().c_str(), false), depth <= DS_TEXT_MAX_DEPTH) << depth;
    }
}

TEST_F(DsTextTest, ReadValueReadsACutValueAndLeavesTheStreamWhereItWasWhenRefused) {
    const Bytes whole = Bytes().StrV("abc").RealV(2);
    CStream stream(0);
    stream.SetFromHexString(whole.Hex().c_str());
    RValue v;
    // Each call takes one value and leaves the stream at the start of the next, so two calls give
    // the string and then the real.
    ASSERT_TRUE(ReadValue(&stream, DS_TEXT_MODE_CURRENT, &v));
    EXPECT_EQ(Describe(v), "s'abc'");
    ASSERT_TRUE(ReadValue(&stream, DS_TEXT_MODE_CURRENT, &v));
    EXPECT_EQ(Describe(v), "r2.000000");

    CStream cut(0);
    // Ten bytes are the kind, the length 3 and two of the three characters. The read succeeds with
    // what is there, and the position stops at the end of the data, 10, and not at the 11 that the
    // length asks for.
    cut.SetFromHexString(whole.Hex(10).c_str());
    ASSERT_TRUE(ReadValue(&cut, DS_TEXT_MODE_CURRENT, &v));
    EXPECT_EQ(Describe(v), "s'ab'");
    EXPECT_EQ(cut.position, 10);

    CStream forged(0);
    // A negative length is refused only after the kind and the length have been read, so the
    // position must be set back to 0. The output, which still held the string 'ab', is set to
    // undefined.
    forged.SetFromHexString(Bytes().Int(1).Int(-1).Hex().c_str());
    EXPECT_FALSE(ReadValue(&forged, DS_TEXT_MODE_CURRENT, &v));
    EXPECT_EQ(v.kind, VALUE_UNDEFINED);
    EXPECT_EQ(forged.position, 0);
}

}  // namespace

}  // namespace DsText_test
