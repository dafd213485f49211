// Scripts: loading the script chunk from a data-file image (and refusing
// broken ones), lookups by index, id, full and short name and by function,
// preparation (binding, the global-initialisation code and its stop on game
// end) and calls with their arguments and argument globals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Code_Main.h"
#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "script/Code_Class.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "core/ScriptRef.h"
#include "script/Script_Main.h"
#include "support/Values.h"
#include "world/Instance.h"
#include "world/Room_Main.h"

namespace Script_test {

namespace {

// A data-file image: texts and script records, then the script chunk.
class Image {
public:
    // The eight filler bytes put the first text or record at offset 8, so offset 0 stays free to
    // mark an empty slot in the chunk.
    Image() : bytes(8, 0xEE) {}  // a header the chunk never points at
    // Copies the terminating zero too (strlen + 1 bytes) and returns the offset where the text
    // starts, ready to be used as a record's name offset.
    uint32_t Text(const char* text) {
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
        return at;
    }
    // A record is eight bytes: name offset, then code index. Nothing is padded, so after the 22
    // bytes of "twl_Script_play_sound" starting at 8 the record lands at 30, which is not a
    // multiple of 4.
    uint32_t Record(uint32_t nameOffset, uint32_t codeIndex) {
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        Put(nameOffset);
        Put(codeIndex);
        return at;
    }
    // Adds a script with a new name text; returns its record offset.
    uint32_t Script(const char* name, uint32_t codeIndex) { return Record(Text(name), codeIndex); }
    // Appends the chunk: the count and the record offsets.
    void Chunk(const std::vector<uint32_t>& records) {
        // Must come after the records it lists, because their offsets have to be known. The size
        // is 4 + 4 * n bytes, so five slots give 24; bytes appended later lie outside the chunk.
        chunkOffset = bytes.size();
        Put(static_cast<uint32_t>(records.size()));
        for (uint32_t r : records) Put(r);
        chunkSize = bytes.size() - chunkOffset;
    }
    bool Load() const { return Script_LoadChunk(bytes.data(), bytes.size(), chunkOffset, chunkSize); }
    // Writes in the machine's own byte order, which the cases that patch single bytes or words of
    // the image rely on.
    void Put(uint32_t v) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
    }

    std::vector<uint8_t> bytes;
    size_t chunkOffset = 0;
    size_t chunkSize = 0;
};

// ---- compiled functions ----

struct Seen {
    std::string name;
    CInstance* self;
    CInstance* other;
    int argc;
    std::vector<double> args;  // numbers, NaN for undefined
    // The two argument globals as they stood while the function ran, so a test can tell the values
    // during the call from those restored after it.
    RValue* argumentGlobal;
    int argumentCountGlobal;
};
std::vector<Seen> g_seen;

// N makes each instantiation a separate function with its own recorded name and result:
// Recorded<1> logs "fn1" and returns 1.
template <int N>
RValue& Recorded(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    Seen s{"fn" + std::to_string(N), self, other, argc, {}, g_pCurrentArguments, g_CurrentArgumentCount};
    // An undefined argument is stored as -1.0, which the expected lists can compare with plain
    // equality.
    for (int i = 0; i < argc; ++i)
        s.args.push_back(args[i]->Kind() == VALUE_UNDEFINED ? -1.0 : args[i]->real);
    g_seen.push_back(s);
    result.InitReal(N);
    return result;
}

// Requests room -100 from inside the call. The global-initialisation test relies on this to stop
// the list before its next entry.
RValue& EndsTheGame(CInstance*, CInstance*, RValue& result, int, RValue**) {
    g_seen.push_back({"end", nullptr, nullptr, 0, {}, nullptr, 0});
    Run_SetNewRoom(-100);
    return result;
}

// A type of its own, so the test that expects it cannot be satisfied by some other exception
// raised on the way.
struct ScriptThrew {};
RValue& Throws(CInstance*, CInstance*, RValue&, int, RValue**) { throw ScriptThrew{}; }

// Takes two parameters where the script functions take five. The table stores plain void pointers,
// so its entry 5 must not be listed or called as a script.
void Event(CInstance*, CInstance*) { g_seen.push_back({"event", nullptr, nullptr, 0, {}, nullptr, 0}); }

// The position in this table is the code index that script records and the global-initialisation
// list refer to, so inserting or reordering entries changes what the tests bind.
CompiledScriptEntry g_table[] = {
    {"twl_Script_play_sound", reinterpret_cast<void*>(&Recorded<0>), nullptr},
    {"twl_Script_num_time", reinterpret_cast<void*>(&Recorded<1>), nullptr},
    {"twl_GlobalScript_common", reinterpret_cast<void*>(&Recorded<2>), nullptr},
    {"twl_GlobalScript_quit", reinterpret_cast<void*>(&EndsTheGame), nullptr},
    {"twl_Script_throws", reinterpret_cast<void*>(&Throws), nullptr},
    {"twl_Object_o_boy_Create_0", reinterpret_cast<void*>(&Event), nullptr},
    {"twl_GlobalScript_late", reinterpret_cast<void*>(&Recorded<6>), nullptr},
};
constexpr uint32_t kEntries = sizeof g_table / sizeof g_table[0];

// Sets just the script count and table; the other linkage fields stay as the loader passed them
// in.
int FillLinkage(CompiledCodeLinkage* linkage) {
    linkage->scriptEntryCount = kEntries;
    linkage->scripts = g_table;
    return 0;
}

class Scripts : public ::testing::Test {
protected:
    void SetUp() override {
        CompiledLinkage_Load(FillLinkage);
        Script_Init();
        Script_SetGlobalInitList(nullptr, 0);
        // Clears a room request left by EndsTheGame, which would otherwise cut short the global
        // initialisation of a later test.
        Run_SetNewRoom(-1);
        Error_SetSuppressed(true);
        g_seen.clear();
    }
    void TearDown() override {
        // The scripts go before the linkage, since preparation leaves them pointing at its
        // entries.
        Script_Free();
        Script_SetGlobalInitList(nullptr, 0);
        CompiledLinkage_Free();
        Run_SetNewRoom(-1);
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }
    // Scripts 0..4: play_sound, an empty slot, num_time, play_sound again
    // (statics bit set), "play_sound" literally.
    void LoadUsual() {
        // Replacing the image drops the old bytes, so script names from an earlier load must not
        // be read until the Load below has replaced the table.
        usual = Image();
        Image& image = usual;
        const uint32_t a = image.Script("twl_Script_play_sound", 0);
        const uint32_t c = image.Script("twl_Script_num_time", 1);
        // The low bits are 0, so without the top bit this is the same code index as script 0.
        const uint32_t d = image.Script("twl_Script_play_sound", 0x80000000u);
        const uint32_t e = image.Script("play_sound", 1);
        image.Chunk({a, 0, c, d, e});
        // A fatal assertion in a helper returns from the helper alone; the calling test carries
        // on.
        ASSERT_TRUE(image.Load()) << Script_GetLoadError();
    }
    Image usual;  // scripts keep pointing at their names in the image
};

TEST_F(Scripts, TheChunkFillsTheTableWithEmptySlotsKept) {
    LoadUsual();
    ASSERT_EQ(Script_GetCount(), 5);
    EXPECT_EQ(Script_GetByIndex(1), nullptr);
    EXPECT_EQ(Script_GetName(1), nullptr);
    ASSERT_NE(Script_GetByIndex(3), nullptr);
    EXPECT_STREQ(Script_GetByIndex(3)->name, "twl_Script_play_sound");
    EXPECT_STREQ(Script_GetName(3), "twl_Script_play_sound");
    EXPECT_NE(Script_GetName(3), Script_GetByIndex(3)->name);  // the table keeps its own copy
    // Loading keeps the raw value with its top bit; the bit is disregarded later, when the script
    // is bound.
    EXPECT_EQ(static_cast<uint32_t>(Script_GetByIndex(3)->codeIndex), 0x80000000u);
    EXPECT_EQ(Script_GetByIndex(5), nullptr);
    EXPECT_EQ(Script_GetByIndex(-1), nullptr);
    EXPECT_STREQ(Script_GetLoadError(), "");

    // Loading again replaces the table.
    Image image;
    // The argument is evaluated before Chunk's body, so the record is already in the image when
    // the chunk offset is taken.
    image.Chunk({image.Script("twl_Script_num_time", 1)});
    ASSERT_TRUE(image.Load());
    EXPECT_EQ(Script_GetCount(), 1);
    EXPECT_EQ(Script_Find("twl_Script_play_sound"), -1);
}

TEST_F(Scripts, ABrokenChunkFailsTheLoadCleanly) {
    struct Case {
        const char* what;
        void (*build)(Image&);
    };
    const Case cases[] = {
        {"count larger than the chunk", [](Image& im) {
             const uint32_t r = im.Script("twl_Script_a", 0);
             im.Chunk({r});
             // Patches the lowest byte of the count, turning 1 into 200 on a little-endian
             // machine, while the chunk still has room for one offset.
             im.bytes[im.chunkOffset] = 200;
         }},
        {"record outside the file", [](Image& im) { im.Chunk({0x7fffff00u}); }},
        {"record cut by the end of the file", [](Image& im) {
             im.Chunk({0});
             // The image is 16 bytes here, so the record would start at 14 and have two of its
             // eight bytes inside the file. The copy skips the four-byte count to reach the first
             // offset.
             const uint32_t at = static_cast<uint32_t>(im.bytes.size() - 2);
             std::memcpy(&im.bytes[im.chunkOffset + 4], &at, 4);
         }},
        {"name outside the file", [](Image& im) { im.Chunk({im.Record(0xfffffff0u, 0)}); }},
        {"name without its terminating zero", [](Image& im) {
             const uint32_t r = im.Record(0, 0);
             im.Chunk({r});
             // The name offset is filled in after the chunk is written so that the text is the
             // last thing in the file: it starts at 24, and "xy" ends the image with no zero
             // behind it.
             const uint32_t name = static_cast<uint32_t>(im.bytes.size());
             std::memcpy(&im.bytes[r], &name, 4);
             im.bytes.push_back('x');
             im.bytes.push_back('y');
         }},
        {"chunk beyond the file", [](Image& im) {
             im.Chunk({});
             // The image is 12 bytes long and the chunk starts at 8, so a size of 64 runs well
             // past the end.
             im.chunkSize = 64;
         }},
        {"chunk smaller than its count", [](Image& im) {
             im.Chunk({});
             // Three bytes cannot hold even the four-byte count.
             im.chunkSize = 3;
         }},
    };
    for (const Case& c : cases) {
        // A good table is loaded before each case, so the checks below show that a failed load
        // also discards what was there, in the name search as well.
        LoadUsual();
        Image image;
        c.build(image);
        EXPECT_FALSE(image.Load()) << c.what;
        EXPECT_STRNE(Script_GetLoadError(), "") << c.what;
        EXPECT_EQ(Script_GetCount(), 0) << c.what;
        EXPECT_EQ(Script_Find("twl_Script_play_sound"), -1) << c.what;
    }
    EXPECT_FALSE(Script_LoadChunk(nullptr, 0, 0, 0));
}

TEST_F(Scripts, LookupsByIndexIdAndName) {
    LoadUsual();
    // An id is the index plus 100000, and both forms are accepted.
    EXPECT_EQ(Script_Exists(100003), Script_Exists(3));
    EXPECT_TRUE(Script_Exists(3));
    EXPECT_FALSE(Script_Exists(1));       // empty slot
    EXPECT_FALSE(Script_Exists(100001));  // its id
    EXPECT_FALSE(Script_Exists(-1));
    EXPECT_FALSE(Script_Exists(5));
    EXPECT_FALSE(Script_Exists(100005));

    // Two scripts with the same full name: the higher index.
    EXPECT_EQ(Script_Find("twl_Script_play_sound"), 3);
    EXPECT_EQ(Script_Find("twl_Script_num_time"), 2);
    // A mere beginning of a name does not match.
    EXPECT_EQ(Script_Find("twl_Script_num"), -1);
    EXPECT_EQ(Script_Find(nullptr), -1);

    // Unlike Script_Find, this search returns ids. It accepts a full name as well as one without
    // its prefix, and an empty name finds nothing.
    const struct {
        const char* shortName;
        int id;
    } shortNames[] = {
        {"play_sound", 100004},  // the literal name is the last script
        {"num_time", 100002},
        {"twl_Script_num_time", 100002},
        {"missing", -1},
        {"", -1},
    };
    for (const auto& c : shortNames) EXPECT_EQ(Script_FindByShortName(c.shortName), c.id) << c.shortName;

    // 99999 lies just below the first id, so it is taken as an index, far out of range.
    const struct {
        int indexOrId;
        const char* shortName;
    } names[] = {
        {2, "num_time"}, {100002, "num_time"}, {4, "play_sound"}, {1, "<undefined>"}, {99999, "<undefined>"},
        {-1, "<undefined>"},
    };
    for (const auto& c : names) EXPECT_STREQ(Script_GetShortName(c.indexOrId), c.shortName) << c.indexOrId;
}

// A table loaded after searches answers with its own names only.
TEST_F(Scripts, SearchesFollowANewlyLoadedTable) {
    LoadUsual();
    // These searches come before the second load on purpose: results remembered from the old table
    // would show up as wrong answers below.
    EXPECT_EQ(Script_Find("twl_Script_play_sound"), 3);
    EXPECT_EQ(Script_Find("twl_Script_num_time"), 2);

    Image other;
    const uint32_t a = other.Script("twl_Script_num_time", 0);
    const uint32_t b = other.Script("twl_Script_fresh", 1);
    other.Chunk({a, b});
    ASSERT_TRUE(other.Load()) << Script_GetLoadError();
    EXPECT_EQ(Script_Find("twl_Script_play_sound"), -1);
    // The same name has moved from index 2 to index 0.
    EXPECT_EQ(Script_Find("twl_Script_num_time"), 0);
    EXPECT_EQ(Script_Find("twl_Script_fresh"), 1);

    Script_Free();
    EXPECT_EQ(Script_Find("twl_Script_fresh"), -1);
}

TEST_F(Scripts, PreparationBindsEveryScriptToItsCompiledEntry) {
    LoadUsual();
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(Script_GetByIndex(0)->compiledEntry, &g_table[0]);
    EXPECT_EQ(Script_GetByIndex(3)->compiledEntry, &g_table[0]);  // statics bit ignored
    EXPECT_EQ(Script_GetByIndex(2)->compiledEntry, &g_table[1]);
    EXPECT_EQ(Script_GetByIndex(0)->GetCode(), nullptr);
    EXPECT_EQ(Script_FindByFunction(reinterpret_cast<void*>(&Recorded<1>)), Script_GetByIndex(2));
    // Scripts 0 and 3 share this function and the lower index is returned, whereas Script_Find
    // gives the higher one for a shared name.
    EXPECT_EQ(Script_FindByFunction(reinterpret_cast<void*>(&Recorded<0>)), Script_GetByIndex(0));
    // Throws is in the linkage table, but no loaded script uses its code index.
    EXPECT_EQ(Script_FindByFunction(reinterpret_cast<void*>(&Throws)), nullptr);
    EXPECT_EQ(Script_FindByCodeIndex(0), nullptr);
    EXPECT_NE(Method_PeekPrototype(), nullptr);
}

TEST_F(Scripts, AScriptThatCannotBeBoundStopsPreparation) {
    Image image;
    const uint32_t good = image.Script("twl_Script_play_sound", 0);
    // With seven entries this asks for code index 12, past the end of the table.
    const uint32_t bad = image.Script("twl_Script_lost", kEntries + 5);
    image.Chunk({good, bad});
    ASSERT_TRUE(image.Load());
    // Code index 2 would record a call if it ran, which gives the empty log below its meaning:
    // binding fails before any initialisation code starts.
    const int32_t initList[] = {2};
    Script_SetGlobalInitList(initList, 1);
    // The last error text is appended to the raised message after a line break.
    Error_SetLastText("previous failure");
    EXPECT_FALSE(Script_Prepare());
    EXPECT_STREQ(Error_LastRaised(), "COMPILATION ERROR in Script: twl_Script_lost\nprevious failure");
    EXPECT_TRUE(g_seen.empty());  // the global-initialisation code never ran
    EXPECT_EQ(Script_GetGlobalInitCount(), 0);
    Error_SetLastText(nullptr);
}

TEST_F(Scripts, GlobalInitialisationRunsInOrderOnTheGlobalObjectUntilGameEnd) {
    LoadUsual();
    ZVObjectBase* const savedGlobal = g_pGlobal;
    CInstance global;
    g_pGlobal = &global;
    // These are code indices into g_table: common, quit and late.
    const int32_t initList[] = {2, 3, 6};
    Script_SetGlobalInitList(initList, 3);
    EXPECT_TRUE(Script_Prepare());
    // Restored before the first ASSERT, because a fatal one would leave the test with the global
    // pointing at a dead local.
    g_pGlobal = savedGlobal;

    ASSERT_EQ(g_seen.size(), 2u);  // "late" never ran: the game was ending
    EXPECT_EQ(g_seen[0].name, "fn2");
    EXPECT_EQ(g_seen[0].self, &global);
    EXPECT_EQ(g_seen[0].other, &global);
    EXPECT_EQ(g_seen[0].argc, 0);
    EXPECT_EQ(g_seen[1].name, "end");
    // The entry that ended the game is counted; the one never reached is not.
    ASSERT_EQ(Script_GetGlobalInitCount(), 2);
    EXPECT_EQ(Script_GetGlobalInitCode(0)->codeIndex, 2u);
    EXPECT_EQ(Script_GetGlobalInitCode(1)->scriptFlag, 1u);
    EXPECT_EQ(Script_GetGlobalInitCode(2), nullptr);
}

TEST_F(Scripts, CallsPassArgumentsAndSetTheArgumentGlobalsForTheCall) {
    LoadUsual();
    ASSERT_TRUE(Script_Prepare());
    RValue values[3] = {RValue(1.5), RValue(2.5), RValue(3.5)};
    ArgumentArray args{values, 3};
    CInstance self, other;
    // Stands in for the arguments of an enclosing call, which must be back in the globals after
    // each Script_Call.
    RValue outerArgs[1];
    g_pCurrentArguments = outerArgs;
    g_CurrentArgumentCount = 1;

    const struct {
        int indexOrId;
        int argc;
        std::vector<double> expected;
    } cases[] = {
        {2, 3, {1.5, 2.5, 3.5}},
        {100002, 2, {1.5, 2.5}},
        {2, 5, {1.5, 2.5, 3.5, -1.0, -1.0}},  // beyond the array: undefined
        {2, 0, {}},
    };
    for (const auto& c : cases) {
        g_seen.clear();
        RValue result;
        EXPECT_TRUE(Script_Call(c.indexOrId, &self, &other, c.argc, &result, &args));
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_EQ(g_seen[0].name, "fn1");
        EXPECT_EQ(g_seen[0].self, &self);
        EXPECT_EQ(g_seen[0].other, &other);
        EXPECT_EQ(g_seen[0].argc, c.argc);
        EXPECT_EQ(g_seen[0].args, c.expected);
        // The global points at the caller's own array, not at a copy. The count follows the call,
        // so it is 5 in the third case although the array holds three values.
        EXPECT_EQ(g_seen[0].argumentGlobal, values);
        EXPECT_EQ(g_seen[0].argumentCountGlobal, c.argc);
        EXPECT_EQ(result.real, 1.0);
        EXPECT_EQ(g_pCurrentArguments, outerArgs);
        EXPECT_EQ(g_CurrentArgumentCount, 1);
    }
    // A compiled script leaves its argument values as they were.
    EXPECT_EQ(values[2].real, 3.5);

    // Without an argument array every argument reads as undefined.
    g_seen.clear();
    RValue result;
    EXPECT_TRUE(Script_Call(0, nullptr, nullptr, 2, &result, nullptr));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].args, (std::vector<double>{-1.0, -1.0}));
    // During this call the global is null, not the enclosing call's array left over.
    EXPECT_EQ(g_seen[0].argumentGlobal, nullptr);
    // outerArgs is a local, so the global must let go of it before the test ends.
    g_pCurrentArguments = nullptr;
    g_CurrentArgumentCount = 0;
}

TEST_F(Scripts, CallsOfMissingScriptsFailAndLeaveTheResult) {
    LoadUsual();
    ASSERT_TRUE(Script_Prepare());
    // The empty slot, the first index past the end, each also as an id, then two values outside
    // both ranges.
    for (int id : {1, 100001, 5, 100005, -1, 99999}) {
        // 42 is a marker: a failed call must not write to the result.
        RValue result(42.0);
        EXPECT_FALSE(Script_Call(id, nullptr, nullptr, 0, &result, nullptr)) << id;
        EXPECT_EQ(result.real, 42.0) << id;
    }
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(Scripts, AnExceptionLeavingAScriptRestoresTheArgumentGlobals) {
    Image image;
    // Code index 4 is Throws.
    image.Chunk({image.Script("twl_Script_throws", 4)});
    ASSERT_TRUE(image.Load());
    ASSERT_TRUE(Script_Prepare());
    RValue values[20];
    for (int i = 0; i < 20; ++i) values[i].InitReal(i);
    ArgumentArray args{values, 20};
    RValue outer[2];
    g_pCurrentArguments = outer;
    g_CurrentArgumentCount = 2;
    RValue result;
    EXPECT_THROW(Script_Call(0, nullptr, nullptr, 20, &result, &args), ScriptThrew);
    // The exception skips the normal return path, so the globals must be put back during
    // unwinding.
    EXPECT_EQ(g_pCurrentArguments, outer);
    EXPECT_EQ(g_CurrentArgumentCount, 2);
    g_pCurrentArguments = nullptr;
    g_CurrentArgumentCount = 0;
}

}  // namespace

}  // namespace Script_test
