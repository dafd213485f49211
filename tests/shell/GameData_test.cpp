// The data-file container, both passes over its chunks, the bytecode and
// reference patches, and broken files, with files made by the data writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "datawriter/DataWriter.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "shell/CommandLine.h"
#include "shell/GameData.h"
#include "shell/GameOptions.h"
#include "world/Object_Main.h"
#include "world/Room_Main.h"

namespace GameData_test {

namespace {

// Empty on purpose: the patch tests compare only the number that the lookup gives for a name, so
// the function just has to exist.
void TestBuiltin(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Reads through memcpy because a bytecode offset in the file need not be a multiple of 4. There is
// no bounds check, so the caller must keep pos + 4 within the buffer.
uint32_t WordAt(const std::vector<uint8_t>& b, size_t pos) {
    uint32_t v;
    std::memcpy(&v, b.data() + pos, 4);
    return v;
}

// Runs each test against the loader's process-wide state. Files are made in memory with the data
// writer and handed to the pre-pass (Code_Load) and the main pass (LoadGameData). Since that state
// outlives a test, it is freed both before and after each one.
class GameDataTest : public ::testing::Test {
protected:
    // The lookup comes first so that each name is added once even when the suite is run again in
    // the same process. The id it fills in is not needed here.
    static void SetUpTestSuite() {
        int id;
        if (!Function_Find("zz_loader_fn", &id)) Function_Add("zz_loader_fn", TestBuiltin, 0, 0);
        if (!Function_Find("zz_loader_other", &id)) Function_Add("zz_loader_other", TestBuiltin, 0, 0);
    }
    // Freeing the data and clearing the error text are two separate calls; a message left by an
    // earlier test could otherwise be taken for this test's result.
    void SetUp() override {
        GameData_Free();
        GameData_ClearLoadError();
    }
    void TearDown() override { GameData_Free(); }

    // Only the version is set, the rest of the header stays at the writer's defaults. The tests
    // use 14 for the old bytecode format and 15 for the current one.
    static twdata::General Header(uint8_t version) {
        twdata::General g;
        g.version = version;
        return g;
    }
    // Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failed
    // build the test therefore goes on with whatever bytes there are.
    std::vector<uint8_t> Build(twdata::Writer& w) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(w.Build(&bytes, &error)) << error;
        return bytes;
    }
    // Both passes over the bytes in place.
    bool LoadBoth(std::vector<uint8_t>& bytes) {
        // Each result goes into its own variable so that the main pass runs even when the pre-pass
        // has failed; joining the calls with && would skip it. The passes patch the vector itself,
        // so a test that needs the unpatched bytes has to copy them first.
        bool pre = Code_Load(bytes.data(), bytes.size());
        bool main = LoadGameData(bytes.data(), bytes.size());
        return pre && main;
    }
    // Returns a copy, so a message kept from one pass survives the next pass replacing the
    // loader's text.
    std::string Error() const { return GameData_GetLoadError(); }
};

TEST_F(GameDataTest, MinimalFileLoadsBothPassesAndKeepsTheLists) {
    twdata::Writer w;
    w.SetGeneral(Header(14));
    w.AddString("first");
    w.AddString("second");
    w.AddGlobalInit(0);
    w.AddGlobalInit(3);
    w.AddGameEnd(7);
    twdata::StringRef feature = w.AddString("feature_a");
    // The payload is a count of 1 followed by one string reference, the same count-then-entries
    // form that the broken-file cases below edit at bytes 0 and 4.
    w.AddRawChunk("FEAT").U32(1).Text(feature);
    // Two words make a payload of 8 bytes, which is the length checked further down.
    w.AddRawChunk("TPAG").U32(0).U32(0);
    w.AddRawChunk("NINE").U32(0);
    std::vector<uint8_t> bytes = Build(w);
    ASSERT_TRUE(LoadBoth(bytes)) << Error();

    // A lower bound, because the test counts only the three strings it adds itself. For the same
    // reason the order is checked by searching for "first" and not by fixed indices.
    EXPECT_GE(GameData_GetStringCount(), 3);
    std::vector<std::string> texts;
    for (int i = 0; i < GameData_GetStringCount(); ++i) {
        // Must stop the test here: building a std::string from a null pointer on the next line is
        // undefined.
        ASSERT_NE(GameData_GetString(i), nullptr) << i;
        texts.push_back(GameData_GetString(i));
    }
    auto first = std::find(texts.begin(), texts.end(), "first");
    // Both asserts are needed before the dereference: the first makes first + 1 a valid iterator,
    // the second makes sure there is an element at it.
    ASSERT_NE(first, texts.end());
    ASSERT_NE(first + 1, texts.end());
    EXPECT_EQ(*(first + 1), "second");
    // The count itself is the first index out of range. It and -1 have to give null and not read
    // beside the list.
    EXPECT_EQ(GameData_GetString(GameData_GetStringCount()), nullptr);
    EXPECT_EQ(GameData_GetString(-1), nullptr);
    ASSERT_EQ(GameData_GetGlobalInitCount(), 2);
    EXPECT_EQ(GameData_GetGlobalInitIds()[1], 3);
    ASSERT_EQ(GameData_GetGameEndCount(), 1);
    EXPECT_EQ(GameData_GetGameEndIds()[0], 7);
    ASSERT_EQ(GameData_GetFeatureCount(), 1);
    EXPECT_STREQ(GameData_GetFeature(0), "feature_a");
    EXPECT_EQ(GameData_GetTPAGLength(), 8u);
    // The offset is counted from the start of the file and points at the payload, past the chunk's
    // tag and length word.
    EXPECT_EQ(GameData_GetTPAGOffset(), twdata::FindChunk(bytes, "TPAG").payloadPos);
    EXPECT_TRUE(g_GameDataFile.headerRead);
}

// The file holds no code and no objects, so what is checked here comes from the load itself and
// not from any chunk's records.
TEST_F(GameDataTest, MainPassMakesTheGlobalObjectWithItsRootContainer) {
    twdata::Writer w;
    w.SetGeneral(Header(14));
    std::vector<uint8_t> bytes = Build(w);
    ASSERT_TRUE(LoadBoth(bytes)) << Error();
    // Stops the test when there is no global object, since the checks below hand the pointer on.
    ASSERT_NE(g_pGlobal, nullptr);
    EXPECT_NE(GC_GetObjectContainer(), nullptr);
    EXPECT_NE(ZVObjectBase::FindOrAddSlotByName(g_pGlobal, "ObjectContainer"), nullptr);
    EXPECT_TRUE(GC_GetGeneration(4)->IsRemembered(g_pGlobal));
    // New objects go back to generation 0 once the load is over.
    EXPECT_EQ(GC_GetNewObjectGeneration(), 0);
}

TEST_F(GameDataTest, UnknownChunkFailsTheLoadAfterEveryOtherChunkIsRead) {
    twdata::Writer w;
    w.SetGeneral(Header(14));
    w.AddRawChunk("ZZZZ").U32(1);
    w.AddRawChunk("GEN7").U32(1);  // a header tag the pre-pass takes but the main pass does not
    w.AddRawChunk("QQQQ", {});      // length 0: skipped without a look at its tag
    w.AddGameEnd(5);
    // The unknown tag stands ahead of QEND. A loader that gave up at the first tag it does not
    // know would never reach the game-end list, and the count of 1 below would be 0.
    w.SetChunkOrder({"GEN8", "ZZZZ", "QQQQ", "QEND"});
    std::vector<uint8_t> bytes = Build(w);
    // GEN7 holds only 4 bytes, which the pre-pass cannot read as a header.
    EXPECT_FALSE(Code_Load(bytes.data(), bytes.size()));
    // The message speaks of GEN8 although the chunk that could not be read is tagged GEN7: the
    // header is reported under one name.
    EXPECT_NE(Error().find("GEN8"), std::string::npos);
    // Run in spite of the failed pre-pass. It returns false with an empty message, so callers must
    // go by the return value and not by the text. The empty text also shows that the GEN8 message
    // of the pre-pass does not outlive the main pass.
    EXPECT_FALSE(LoadGameData(bytes.data(), bytes.size()));
    EXPECT_EQ(GameData_GetGameEndCount(), 1);  // the chunk after the unknown one was still read
    EXPECT_EQ(Error(), "");                      // unknown tags are not broken chunks
}

TEST_F(GameDataTest, AudioGroupsFollowTheOptionBit) {
    // The chunk is accepted either way; what matters is that the load succeeds in both cases.
    for (bool on : {false, true}) {
        twdata::Writer w;
        w.SetGeneral(Header(14));
        twdata::Options o;
        // OPTION_AUDIO_GROUPS is a bit number and not a mask, hence the shift.
        o.bits = on ? (1u << OPTION_AUDIO_GROUPS) : 0;
        w.SetOptions(o);
        w.AddRawChunk("AGRP").U32(0);
        std::vector<uint8_t> bytes = Build(w);
        EXPECT_TRUE(LoadBoth(bytes)) << Error();
        EXPECT_EQ(Option_IsSet(OPTION_AUDIO_GROUPS), on);
        // Frees inside the loop so that the second round, with the bit set, does not start on top
        // of the first file's data.
        GameData_Free();
    }
}

// ---- old-format bytecode ----

TEST_F(GameDataTest, OldBytecodeIsRenumberedThroughTheTable) {
    // Indexed by old opcode, giving the new one. The six old opcodes 0x11 to 0x16 all become 21
    // (0x15), and what told them apart moves into bits 8-15 as old opcode minus 0x10. For example
    // 0x13120034 becomes 0x15120334, kind 3.
    const uint8_t kTable[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};
    std::vector<uint32_t> words;
    // One instruction for each old opcode. The low bits are not zero, so the test sees whether
    // they are carried over, and bit 6 of the top byte is clear in all 32, so none of these words
    // is followed by an operand.
    for (uint32_t op = 0; op < 32; ++op) words.push_back(op << 24 | 0x00120034u);
    // Flag bits 5 and 7 are kept; bit 6 carries an operand of the type in bits 16-23.
    words.push_back(0xA4000000u);
    words.push_back(0x41000000u);  // type 0: an 8-byte operand follows
    // Read as an instruction this word would be an old compare and get changed, so it shows
    // whether the walk really steps over both operand words.
    words.push_back(0x13131313u);  // operand words, left alone
    words.push_back(0x14141414u);
    words.push_back(0x41060000u);  // type 6: a 4-byte operand
    // The same value as the last word below, but here it is the operand of type 6 and must stay.
    // After type 9 it is an instruction and must change. A wrong operand length breaks one of the
    // two.
    words.push_back(0x13000000u);
    words.push_back(0x41090000u);  // type 9: no operand
    words.push_back(0x13000000u);
    twdata::Writer w;
    w.SetGeneral(Header(14));
    int code = w.AddCode({.name = "twl_Script_a", .bytecode = twdata::Words(words)});
    std::vector<uint8_t> bytes = Build(w);
    // Asked for after Build, when the layout of the file is settled.
    size_t at = w.CodeBytecodeOffset(code);
    ASSERT_TRUE(LoadBoth(bytes)) << Error();

    for (uint32_t op = 0; op < 32; ++op) {
        uint32_t got = WordAt(bytes, at + op * 4);
        uint32_t expect = static_cast<uint32_t>(kTable[op]) << 24 | 0x00120034u;
        // Bits 8-15 are cleared before the kind goes in, so the expected value does not depend on
        // what the fill pattern has there.
        if (kTable[op] == 21) expect = (expect & 0xFFFF00FFu) | ((op - 0x10) << 8);
        EXPECT_EQ(got, expect) << "old opcode " << op;
    }
    // Skips the 32 words of the opcode sweep; the eight words from here on are the flag and
    // operand cases.
    size_t p = at + 32 * 4;
    // 0xA4 is flag bits 0xA0 with opcode 4. The table turns 4 into 8, and with the flags put back
    // the byte is 0xA8.
    EXPECT_EQ(WordAt(bytes, p), 0xA8000000u);
    // 0x41 is bit 6 with opcode 1, which becomes 5, so the byte turns into 0x45 and the operand
    // bit stays.
    EXPECT_EQ(WordAt(bytes, p + 4), 0x45000000u);
    EXPECT_EQ(WordAt(bytes, p + 8), 0x13131313u);
    EXPECT_EQ(WordAt(bytes, p + 12), 0x14141414u);
    EXPECT_EQ(WordAt(bytes, p + 16), 0x45060000u);
    EXPECT_EQ(WordAt(bytes, p + 20), 0x13000000u);
    EXPECT_EQ(WordAt(bytes, p + 24), 0x45090000u);
    EXPECT_EQ(WordAt(bytes, p + 28), 0x15000300u);  // compare, kind 3
}

TEST_F(GameDataTest, CurrentBytecodeIsLeftAlone) {
    twdata::Writer w;
    w.SetGeneral(Header(15));
    // Both words would change under version 14, to 0x15000300 and 0x05000000, so a renumbering
    // that ignored the version would show up.
    int a = w.AddCode({.name = "a", .bytecode = twdata::Words({0x13000000u, 0x01000000u})});
    // This entry has no bytecode of its own and starts 4 bytes into the code of "a". Code used by
    // two entries must come through unchanged as well.
    w.AddCode({.name = "b", .bytecode = {}, .shareOf = a, .scriptOffset = 4});
    std::vector<uint8_t> bytes = Build(w);
    // The load works in place, so a copy is needed to compare with. Comparing the whole file also
    // catches a write outside the bytecode.
    std::vector<uint8_t> before = bytes;
    ASSERT_TRUE(LoadBoth(bytes)) << Error();
    EXPECT_EQ(bytes, before);
}

// ---- reference patches ----

TEST_F(GameDataTest, FunctionChainsArePatchedInBothFormats) {
    // The numbers depend on what has been registered in this process, so they are looked up and
    // not written into the test.
    int fn = -1, other = -1;
    ASSERT_TRUE(Function_Find("zz_loader_fn", &fn));
    ASSERT_TRUE(Function_Find("zz_loader_other", &other));
    for (uint8_t version : {14, 15}) {
        SCOPED_TRACE("version " + std::to_string(version));
        twdata::Writer w;
        w.SetGeneral(Header(version));
        // 64 bytes for each entry, enough for the last patch at byte 32 + 4 of c1.
        std::vector<uint32_t> code(16, 0u);
        int c0 = w.AddCode({.name = "a", .bytecode = twdata::Words(code)});
        int c1 = w.AddCode({.name = "b", .bytecode = twdata::Words(code)});
        // The three references run from one code entry into the next, so following them must not
        // stop at the end of c0.
        w.AddFunction({.name = "zz_loader_fn", .refs = {{c0, 0}, {c0, 16}, {c1, 8}}});
        w.AddFunction({.name = "zz_loader_other", .refs = {{c1, 32}}});
        std::vector<uint8_t> bytes = Build(w);
        ASSERT_TRUE(LoadBoth(bytes)) << Error();
        // In version 14 the function number goes into the word after the recorded position, in
        // version 15 into the word at that position. The reference at 16 is thus patched at byte
        // 20 or at byte 16.
        size_t wordAdd = version >= 15 ? 0 : 4;
        EXPECT_EQ(WordAt(bytes, w.CodeBytecodeOffset(c0) + 0 + wordAdd), static_cast<uint32_t>(fn));
        EXPECT_EQ(WordAt(bytes, w.CodeBytecodeOffset(c0) + 16 + wordAdd), static_cast<uint32_t>(fn));
        EXPECT_EQ(WordAt(bytes, w.CodeBytecodeOffset(c1) + 8 + wordAdd), static_cast<uint32_t>(fn));
        EXPECT_EQ(WordAt(bytes, w.CodeBytecodeOffset(c1) + 32 + wordAdd), static_cast<uint32_t>(other));
        // Needed before the next version is loaded; the bytes and the writer are made anew in each
        // round.
        GameData_Free();
    }
}

TEST_F(GameDataTest, VariableChainsKeepTheTopBitsOfEachWord) {
    for (uint8_t version : {14, 15}) {
        SCOPED_TRACE("version " + std::to_string(version));
        twdata::Writer w;
        w.SetGeneral(Header(version));
        w.SetVariableHead({.globals = 1, .instances = 3, .maxLocals = 6});
        // 0xA0000000 sets bits 31 and 29, both among the top five bits that the patch must keep,
        // while the 27 bits for the variable id start as zero.
        std::vector<uint32_t> code(24, 0xA0000000u);
        int c0 = w.AddCode({.name = "a", .bytecode = twdata::Words(code)});
        w.AddVariable({.name = "zz_hp", .refs = {{c0, 0}, {c0, 40}}});
        w.AddVariable({.name = "zz_score", .refs = {{c0, 16}}});
        // Has no references at all, so a variable whose chain is empty gets loaded too.
        w.AddVariable({.name = "zz_pad", .refs = {}});
        std::vector<uint8_t> bytes = Build(w);
        // Only the pre-pass is run: the variable words are already patched when it returns.
        ASSERT_TRUE(Code_Load(bytes.data(), bytes.size())) << Error();
        size_t base = w.CodeBytecodeOffset(c0);
        // For variables the patched word is the one after the reference in both versions, unlike
        // functions. References 0, 40 and 16 are therefore read at 4, 44 and 20.
        uint32_t hp = WordAt(bytes, base + 4), hp2 = WordAt(bytes, base + 44), score = WordAt(bytes, base + 20);
        EXPECT_EQ(hp >> 27, 0xA0000000u >> 27);
        EXPECT_EQ(hp & 0x07FFFFFFu, hp2 & 0x07FFFFFFu);
        EXPECT_NE(hp & 0x07FFFFFFu, score & 0x07FFFFFFu);
        // The two versions get their ids from different calls. Declaring the name again must give
        // back the id that the loader got for it.
        int hpId = version >= 15 ? Variable_Declare("zz_hp") : Variable_DeclareLegacy("zz_hp");
        // Only the low 27 bits fit beside the kept top bits, so the id is cut to the same width
        // before comparing.
        EXPECT_EQ(static_cast<int>(hp & 0x07FFFFFFu), hpId & 0x07FFFFFF);
        if (version >= 15) {
            EXPECT_EQ(GameData_GetMaxLocals(), 6);
        }
        GameData_Free();
    }
}

TEST_F(GameDataTest, UnresolvableFunctionNameFailsTheLoad) {
    twdata::Writer w;
    w.SetGeneral(Header(15));
    // Two words are enough for the reference at 0 to lie within the code, which leaves the unknown
    // name as the thing that can go wrong.
    int c0 = w.AddCode({.name = "a", .bytecode = twdata::Words({0, 0})});
    w.AddFunction({.name = "zz_no_such_function", .refs = {{c0, 0}}});
    std::vector<uint8_t> bytes = Build(w);
    EXPECT_FALSE(LoadBoth(bytes));
    // Read after both passes, so this is the message that stands once the main pass has returned.
    // It has to name the function.
    EXPECT_NE(Error().find("Unable to find function zz_no_such_function"), std::string::npos) << Error();
}

// ---- broken files ----

struct BrokenCase {
    // Printed with a failure through SCOPED_TRACE, to tell the cases apart.
    const char* what;
    const char* chunk;  // the chunk the message must name
    // Changes the finished bytes in place. The writer is passed along for edits that need to know
    // where it put a record. The lambdas capture nothing, which lets them convert to a plain
    // function pointer.
    void (*edit)(std::vector<uint8_t>& bytes, twdata::Writer& w);
};

TEST_F(GameDataTest, BrokenFilesFailCleanlyNamingTheChunk) {
    const BrokenCase cases[] = {
        {"size word 4 too small", "FORM", [](std::vector<uint8_t>& b, twdata::Writer&) {
             // A correct size word is the file size less the 8 bytes of the tag and the word
             // itself; taking off 12 makes it 4 too small.
             twdata::SetSizeWord(b, static_cast<uint32_t>(b.size() - 12));
         }},
        {"no FORM tag", "FORM", [](std::vector<uint8_t>& b, twdata::Writer&) { twdata::SetFormTag(b, "MROF"); }},
        {"truncated last chunk", "STRG", [](std::vector<uint8_t>& b, twdata::Writer&) {
             twdata::Truncate(b, b.size() - 6);
             // The size word is set to match the shortened file. Without this the outer size check
             // would refuse the file first and the message would name FORM.
             twdata::SetSizeWord(b, static_cast<uint32_t>(b.size() - 8));
         }},
        {"chunk length past the end", "CODE", [](std::vector<uint8_t>& b, twdata::Writer&) {
             // Still positive as a signed 32-bit number, but it passes 0x7FFFFFFF as soon as the
             // chunk's position is added to it.
             twdata::SetChunkLength(b, "CODE", 0x7FFFFFF0);
         }},
        {"dangling chunk head", "FORM", [](std::vector<uint8_t>& b, twdata::Writer&) {
             // A tag with no length word behind it. The size word takes in the four bytes, so the
             // walk over the chunks does reach them.
             b.insert(b.end(), {'A', 'B', 'C', 'D'});
             twdata::SetSizeWord(b, static_cast<uint32_t>(b.size() - 8));
         }},
        {"string entry past the end", "STRG", [](std::vector<uint8_t>& b, twdata::Writer&) {
             // Word 0 is the count and word 1 the first entry's offset. The new offset lies inside
             // the file, but only 2 bytes remain there, too few for the 4-byte length that starts
             // an entry.
             twdata::PutU32InChunk(b, "STRG", 4, static_cast<uint32_t>(b.size() - 2));
         }},
        {"string count too large", "STRG", [](std::vector<uint8_t>& b, twdata::Writer&) {
             // Four bytes for each entry make 0x100000000, which is 0 in 32 bits, so a size check
             // done in 32 bits would let this count through.
             twdata::PutU32InChunk(b, "STRG", 0, 0x40000000);
         }},
        {"code entry offset past the end", "CODE", [](std::vector<uint8_t>& b, twdata::Writer&) {
             // Near the top of the 32-bit range: adding 16 already wraps around to 0, so an end
             // computed in 32 bits would look as if it lay inside the file.
             twdata::PutU32InChunk(b, "CODE", 4, 0xFFFFFFF0);
         }},
        {"bytecode length past the end", "CODE", [](std::vector<uint8_t>& b, twdata::Writer& w) {
             // The length is the second word of the code entry itself, which is why its place
             // comes from the writer and not from the chunk's start.
             twdata::PutU32(b, w.CodeEntryOffset(0) + 4, 0x7FFFFFF0);
         }},
        {"function occurrence past the end", "FUNC", [](std::vector<uint8_t>& b, twdata::Writer&) {
             // The record has the name at 0, the number of references at 4 and the first reference
             // at 8; the next two cases edit the other two words.
             twdata::PutU32InChunk(b, "FUNC", 8, 0xFFFFFF00);
         }},
        {"function occurrence count huge", "FUNC", [](std::vector<uint8_t>& b, twdata::Writer&) {
             // The same bits are -1 when taken as signed, so the count must be refused in either
             // reading.
             twdata::PutU32InChunk(b, "FUNC", 4, 0xFFFFFFFF);
         }},
        {"function name outside the file", "FUNC", [](std::vector<uint8_t>& b, twdata::Writer&) {
             twdata::PutU32InChunk(b, "FUNC", 0, 0xFFFFFFF0);
         }},
        {"variable name outside the file", "VARI", [](std::vector<uint8_t>& b, twdata::Writer&) {
             // Not past the end like most offsets here: byte 2 lies within the FORM tag, where no
             // string can be.
             twdata::PutU32InChunk(b, "VARI", 0, 2);
         }},
        {"variable occurrence past the end", "VARI", [](std::vector<uint8_t>& b, twdata::Writer&) {
             twdata::PutU32InChunk(b, "VARI", 8, 0x7FFFFFF0);
         }},
        {"script record outside the file", "SCPT", [](std::vector<uint8_t>& b, twdata::Writer&) {
             // Word 1 is the offset of the first script record. Eight bytes on from this value a
             // 32-bit sum is back at 0.
             twdata::PutU32InChunk(b, "SCPT", 4, 0xFFFFFFF8);
         }},
        {"global-init list too long", "GLOB", [](std::vector<uint8_t>& b, twdata::Writer&) {
             // One id was added, so the count now promises 999 more than the list holds.
             twdata::PutU32InChunk(b, "GLOB", 0, 1000);
         }},
        {"feature text outside the file", "FEAT", [](std::vector<uint8_t>& b, twdata::Writer&) {
             twdata::PutU32InChunk(b, "FEAT", 4, 0xFFFFFFF0);
         }},
        {"options constant count huge", "OPTN", [](std::vector<uint8_t>& b, twdata::Writer&) {
             // Byte 60 holds the number of constants, which is 1 in the unbroken file.
             twdata::PutU32InChunk(b, "OPTN", 60, 0x20000000);
         }},
        {"header room count huge", "GEN8", [](std::vector<uint8_t>& b, twdata::Writer&) {
             twdata::PutU32InChunk(b, "GEN8", 128, 0x20000000);
         }},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left a partly loaded file behind.
        GameData_Free();
        twdata::Writer w;
        w.SetGeneral(Header(14));
        twdata::Options o;
        // One constant, so that the options chunk has a real list behind the count that a case
        // edits.
        o.constants = {{"A", "1"}};
        w.SetOptions(o);
        w.AddString("a string");
        // Four words hold both references made below: the function's at 0 and the variable's at 8,
        // each with the word after it.
        int c0 = w.AddCode({.name = "twl_Script_a", .bytecode = twdata::Words({0, 0, 0, 0})});
        w.AddScript({.name = "twl_Script_a", .codeIndex = 0});
        w.AddGlobalInit(0);
        w.AddFunction({.name = "zz_loader_fn", .refs = {{c0, 0}}});
        w.AddVariable({.name = "zz_v", .refs = {{c0, 8}}});
        w.AddVariable({.name = "zz_w", .refs = {}});
        w.AddVariable({.name = "zz_x", .refs = {}});
        twdata::StringRef f = w.AddString("feat");
        w.AddRawChunk("FEAT").U32(1).Text(f);
        // STRG last, so that cutting the file cuts it.
        w.SetChunkOrder({"GEN8", "OPTN", "SCPT", "GLOB", "CODE", "VARI", "FUNC", "FEAT", "STRG"});
        std::vector<uint8_t> bytes = Build(w);
        {
            // Loaded from a copy because the passes write into the bytes, and the edit has to
            // start from the file as it was built. That this copy loads shows that the refusal
            // further down comes from the edit.
            std::vector<uint8_t> good = bytes;
            ASSERT_TRUE(LoadBoth(good)) << "the unbroken file must load: " << Error();
            GameData_Free();
        }
        c.edit(bytes, w);
        bool pre = Code_Load(bytes.data(), bytes.size());
        // Has to be saved before the main pass, which puts its own result in place of the text.
        std::string preError = Error();
        bool main = LoadGameData(bytes.data(), bytes.size());
        // Takes the message of the pass that refused first. The main pass runs over the damaged
        // bytes even after the pre-pass has turned them down, so it must cope with them by itself.
        std::string message = pre ? Error() : preError;
        EXPECT_FALSE(pre && main);
        // rfind with position 0 tests for a prefix, so the message must begin with the tag and a
        // colon; a tag mentioned further on does not count.
        EXPECT_EQ(message.rfind(std::string(c.chunk) + ":", 0), 0u) << message;
    }
}

// A last string whose terminator would lie one byte past the file: the
// image is handed over with a zero byte behind it (as the runner reads files)
// so that only the bounds check, not the byte found there, can refuse it.
TEST_F(GameDataTest, LastStringWhoseTerminatorLiesPastTheFileFailsThePrePass) {
    twdata::Writer w;
    w.SetGeneral(Header(14));
    twdata::StringRef last = w.AddString("abc");
    w.SetChunkOrder({"GEN8", "STRG"});
    std::vector<uint8_t> bytes = Build(w);
    // An entry is a 4-byte length, the text and a terminating zero, so "abc" takes 8 bytes.
    const uint32_t entry = w.EntryOffset(last);
    ASSERT_EQ(entry + 4 + 3 + 1, bytes.size()) << "the string must end the file";
    const size_t size = bytes.size();
    {
        std::vector<uint8_t> image = bytes;
        image.push_back(0);
        // Passes the size without the added byte, so the loader is told that the file ends right
        // behind the terminator.
        EXPECT_TRUE(Code_Load(image.data(), size)) << Error();
        EXPECT_STREQ(GameData_GetString(GameData_GetStringCount() - 1), "abc");
    }
    GameData_Free();
    GameData_ClearLoadError();
    // With a length of 4 the terminator is due at entry + 4 + 4, which equals the file size and so
    // is the first byte outside. The zero added below sits at just that spot.
    twdata::PutU32(bytes, entry, 4);  // "abc" plus its NUL counted as text
    bytes.push_back(0);
    EXPECT_FALSE(Code_Load(bytes.data(), size));
    EXPECT_EQ(Error().rfind("STRG: ", 0), 0u) << Error();
    // A refused string chunk must not leave a half-built list that could still be asked for.
    EXPECT_EQ(GameData_GetStringCount(), 0);
}

// A second chunk with a tag the file already had would load over the first
// one's records (and lose them): the file is refused with a message naming
// the tag, whichever pass reads it, for every kind of chunk.
TEST_F(GameDataTest, ARepeatedChunkRefusesTheFile) {
    twdata::Writer w;
    w.SetGeneral(Header(14));
    twdata::Options o;
    o.constants = {{"A", "1"}};
    w.SetOptions(o);
    w.AddString("a string");
    int c0 = w.AddCode({.name = "twl_Script_a", .bytecode = twdata::Words({0, 0, 0, 0})});
    w.AddScript({.name = "twl_Script_a", .codeIndex = 0});
    w.AddGlobalInit(0);
    w.AddGameEnd(0);
    w.AddFunction({.name = "zz_loader_fn", .refs = {{c0, 0}}});
    w.AddVariable({.name = "zz_v", .refs = {{c0, 8}}});
    w.AddVariable({.name = "zz_w", .refs = {}});
    w.AddVariable({.name = "zz_x", .refs = {}});
    twdata::Object obj;
    obj.name = "obj_twice";
    twdata::AddObjects(w, {obj});
    twdata::Room room;
    room.name = "rm_twice";
    // Refers to object 0, the single object added above.
    room.instances = {{.x = 1, .y = 2, .object = 0, .id = 100001}};
    twdata::AddRooms(w, {room});
    twdata::StringRef f = w.AddString("feat");
    w.AddRawChunk("FEAT").U32(1).Text(f);
    w.AddRawChunk("ZZZZ").U32(7);  // unknown tags are refused as well when repeated
    std::vector<uint8_t> bytes = Build(w);
    {
        std::vector<uint8_t> good = bytes;
        ASSERT_TRUE(Code_Load(good.data(), good.size())) << Error();
        // The result is not checked by a macro, since false is expected here. The empty message
        // below is what shows that no known chunk was refused.
        LoadGameData(good.data(), good.size());  // false: the unknown chunk
        ASSERT_EQ(Error(), "");
        EXPECT_EQ(Room_GetCount(), 1);
        // Rooms and objects have free calls of their own. They are made here and after each round
        // below, so that the next load starts with none.
        Room_FreeAll();
        Object_FreeAll();
        GameData_Free();
    }
    for (const char* tag : {"GEN8", "OPTN", "STRG", "SCPT", "GLOB", "QEND", "CODE", "VARI", "FUNC", "OBJT", "ROOM",
                            "FEAT", "ZZZZ"}) {
        SCOPED_TRACE(tag);
        GameData_ClearLoadError();
        // The copy's offsets point into the file as the original's do.
        twdata::ChunkSpan span = twdata::FindChunk(bytes, tag);
        // Without a match the positions used below would mean nothing.
        ASSERT_TRUE(span.found);
        std::vector<uint8_t> twice = bytes;
        // Copies the chunk with its tag and length word to the end of the file. The source is the
        // untouched vector: inserting a vector's own range into itself is not allowed, as growing
        // it invalidates the iterators.
        twice.insert(twice.end(), bytes.begin() + span.tagPos, bytes.begin() + span.payloadPos + span.length);
        // Brings the size word up to date so that the added chunk counts as part of the file.
        twdata::SetSizeWord(twice, static_cast<uint32_t>(twice.size() - 8));
        bool pre = Code_Load(twice.data(), twice.size());
        std::string preError = Error();
        // Unlike LoadBoth, this skips the main pass when the pre-pass has refused the file. Either
        // way main ends up false and the message comes from the pass that saw the repeat.
        bool main = pre && LoadGameData(twice.data(), twice.size());
        std::string message = pre ? Error() : preError;
        EXPECT_FALSE(main);
        EXPECT_EQ(message.rfind(std::string(tag) + ": a second chunk", 0), 0u) << message;
        Room_FreeAll();
        Object_FreeAll();
        GameData_Free();
    }
}

TEST_F(GameDataTest, NoImageFailsTheMainPass) {
    EXPECT_FALSE(Code_Load(nullptr, 0));
    EXPECT_FALSE(LoadGameData(nullptr, 0));
    // Just a FORM head with a size of 0: a correct tag alone, with no chunk behind it, must not
    // count as a game.
    uint8_t tiny[8] = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    EXPECT_FALSE(LoadGameData(tiny, sizeof tiny));
}

// ---- locating the file ----

TEST_F(GameDataTest, RunnerLoadGameReadsTheFileOrReportsItMissing) {
    // A writable array, as mkdtemp replaces the X characters in place with the name it has made.
    char folder[] = "/tmp/zloaderXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string missing = std::string(folder) + "/missing.win";
    // The working folder is remembered apart from the game data, so freeing the data is not enough
    // to start afresh.
    GameData_ResetWorkingFolder();
    EXPECT_FALSE(RunnerLoadGame(missing.c_str()));
    EXPECT_EQ(Error().rfind("Unable to find game!!: ", 0), 0u) << Error();
    EXPECT_NE(Error().find("missing.win"), std::string::npos);
    GameData_Free();

    twdata::Writer w;
    w.SetGeneral(Header(14));
    std::vector<uint8_t> bytes = Build(w);
    std::string path = std::string(folder) + "/game.win";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    GameData_ResetWorkingFolder();
    GameData_ClearLoadError();
    ASSERT_TRUE(RunnerLoadGame(path.c_str())) << Error();
    EXPECT_EQ(GameData_GetImageSize(), bytes.size());
    ASSERT_NE(GameData_GetImage(), nullptr);
    EXPECT_EQ(std::memcmp(GameData_GetImage(), bytes.data(), bytes.size()), 0);
    EXPECT_STREQ(GameData_GetPath(), path.c_str());
    // The folder comes back with its trailing slash, so a file name can be appended directly.
    EXPECT_EQ(std::string(GameData_GetWorkingFolder()), std::string(folder) + "/");
    EXPECT_EQ(std::string(Game_GetFolder()), std::string(folder) + "/");
    // RunnerLoadGame has only brought the bytes in, as the comparison above shows; the two passes
    // are still to be run on the image, in this order.
    EXPECT_TRUE(Code_Load(GameData_GetImage(), GameData_GetImageSize()));
    EXPECT_TRUE(LoadGameData(GameData_GetImage(), GameData_GetImageSize())) << Error();
    GameData_Free();
    GameData_ResetWorkingFolder();
    // The file goes first because rmdir removes only empty folders.
    std::remove(path.c_str());
    rmdir(folder);
}

// The message keeps its text and adds why the named file did not read.
TEST_F(GameDataTest, TheMissingGameMessageSaysWhy) {
    char folder[] = "/tmp/zloaderXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir(folder);
    const std::string locked = dir + "/locked.win";
    FILE* f = std::fopen(locked.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("FORM", f);
    std::fclose(f);
    // Takes away all permissions, so the file exists but cannot be opened by an ordinary user.
    chmod(locked.c_str(), 0);
    struct Case {
        std::string path;
        const char* why;
    };
    // A missing folder on the way gives the same reason as a missing file, while a path that names
    // a folder gets its own.
    std::vector<Case> cases = {{dir + "/missing.win", "no such file"},
                               {dir + "/missing/data.win", "no such file"},
                               {dir, "a folder, not a file"}};
    // Permissions do not stop the superuser.
    if (geteuid() != 0) cases.push_back({locked, "no permission to read it"});
    for (const Case& c : cases) {
        GameData_ResetWorkingFolder();
        GameData_ClearLoadError();
        EXPECT_FALSE(RunnerLoadGame(c.path.c_str())) << c.path;
        // Compares the whole text, so the path must appear exactly as it was passed in, with the
        // reason in brackets after it.
        EXPECT_EQ(Error(), "Unable to find game!!: " + c.path + " (" + c.why + ")");
        GameData_Free();
    }
    GameData_ResetWorkingFolder();
    // Works in spite of the file's mode, since deleting needs write permission on the folder and
    // not on the file.
    std::remove(locked.c_str());
    rmdir(folder);
}

// "-game" with nothing after it gives an empty path, which takes the place
// of the data file beside the program: the message says that
// "-game" needs a path rather than naming that file, which may well exist.
// With no path at all the message names the file looked for beside the
// program.
TEST_F(GameDataTest, AnEmptyPathSaysThatGameNeedsAPath) {
    // The flag is shared by the whole process and is put back at the end. The checks in between
    // are EXPECTs, which do not leave the function, so a failed one cannot skip that.
    const bool headless = g_CommandLine.headless;
    g_CommandLine.headless = true;  // no file dialog
    GameData_ResetWorkingFolder();
    GameData_ClearLoadError();
    EXPECT_FALSE(RunnerLoadGame(""));
    EXPECT_EQ(Error(), "Unable to find game!!: -game needs a path: the data file to run, as in -game /path/to/data.win");
    GameData_Free();

    GameData_ResetWorkingFolder();
    GameData_ClearLoadError();
    // A null pointer means that no path was given, unlike the empty string above, and leads to the
    // search beside the program. The test counts on no data.win lying next to the test executable.
    EXPECT_FALSE(RunnerLoadGame(nullptr));
    EXPECT_EQ(Error(), "Unable to find game!!: " + File_FolderOf(File_GetExecutablePath()) +
                           "data.win (no data file there, and none named with -game)");
    GameData_Free();
    GameData_ResetWorkingFolder();
    g_CommandLine.headless = headless;
}

// The image holds the file's bytes and a zero byte after them whatever the
// file's length (a whole number of pages too), with sound data that stays on
// disk between chunks that are read and with an audio chunk that does not
// read, and the loader's writes into it never reach the file.
TEST_F(GameDataTest, TheImageIsTheFilesBytesAndItsWritesStayInMemory) {
    char folder[] = "/tmp/zloaderXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    twdata::Writer w;
    w.SetGeneral(Header(14));
    const std::vector<uint8_t> game = Build(w);
    std::vector<uint8_t> paged = game;
    // Rounds up to the next whole page, so 5000 bytes would become 8192. Such a file leaves no
    // spare room in its last page, which makes the zero byte behind it the hard case.
    paged.resize((game.size() / 4096 + 1) * 4096, 0xA5);
    // Three sound entries of several pages in the audio chunk, after its
    // offset table, and a chunk after it.
    twdata::Writer ws;
    ws.SetGeneral(Header(14));
    twdata::Payload& audo = ws.AddRawChunk("AUDO");
    // At 9000 bytes an entry contains at least one whole 4096-byte page wherever it starts.
    constexpr uint32_t kEntries = 3, kEntryBytes = 9000;
    audo.U32(kEntries);
    for (uint32_t i = 0; i < kEntries; ++i) {
        twdata::Mark entry = audo.Here();
        // The entries are not written yet, so the mark is moved to where each will be: past the
        // count and three offsets (16 bytes), then 9004 bytes for each entry before it. That gives
        // 16, 9020 and 18024 from the start of the payload.
        entry.pos = 4 + 4 * kEntries + i * (4 + kEntryBytes);
        audo.Offset(entry);
    }
    for (uint32_t i = 0; i < kEntries; ++i) {
        audo.U32(kEntryBytes);
        // Changing values, so that a stretch left zero in the image cannot compare equal to the
        // file.
        for (uint32_t b = 0; b < kEntryBytes; ++b) audo.U8(static_cast<uint8_t>(b * 13 + i));
    }
    ws.AddRawChunk("XTRA").Zeros(100).U32(0x12345678);
    const std::vector<uint8_t> sounds = Build(ws);
    // The same with an offset table longer than its chunk: no span stays on
    // disk, and the bytes are still the file's (the loader's walk reports it).
    std::vector<uint8_t> brokenSounds = sounds;
    const uint32_t huge = 0x40000000;
    // Overwrites the number of entries. At 4 bytes each the table would be 0x100000000 bytes long,
    // which is 0 in 32 bits.
    std::memcpy(brokenSounds.data() + ws.ChunkOffset("AUDO"), &huge, 4);
    for (const std::vector<uint8_t>* bytes :
         std::vector<const std::vector<uint8_t>*>{&game, &paged, &sounds, &brokenSounds}) {
        SCOPED_TRACE(bytes->size());
        const std::string path = std::string(folder) + "/game.win";
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes->data(), 1, bytes->size(), f);
        std::fclose(f);
        GameData_ResetWorkingFolder();
        GameData_ClearLoadError();
        // Neither pass is run here, so even the file with the damaged audio table has to be read
        // in.
        ASSERT_TRUE(RunnerLoadGame(path.c_str())) << Error();
        ASSERT_EQ(GameData_GetImageSize(), bytes->size());
        uint8_t* image = GameData_GetImage();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(std::memcmp(image, bytes->data(), bytes->size()), 0);
        EXPECT_EQ(image[bytes->size()], 0);
        // Writes near the start, in the middle and at the last byte, to reach parts of the image
        // that may have been brought in differently.
        image[8] ^= 0xFF;
        image[bytes->size() / 2] ^= 0xFF;
        image[bytes->size() - 1] ^= 0xFF;
        GameData_SetImage(image, bytes->size());  // taken again as it is: kept
        EXPECT_EQ(GameData_GetImage(), image);
        // Freed before the file is read again, so a write-back that happened only on release would
        // be noticed as well.
        GameData_Free();
        size_t size = 0;
        uint8_t* file = File_ReadWhole(path.c_str(), &size);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(file, file + size), *bytes);
        // The buffer from File_ReadWhole belongs to the caller and goes back through MemFree.
        MemFree(file);
        std::remove(path.c_str());
    }
    GameData_ResetWorkingFolder();
    rmdir(folder);
}

TEST_F(GameDataTest, AFileOnlyInTheSaveAreaIsReadFromThere) {
    char home[] = "/tmp/zloaderXXXXXX";
    char gameFolder[] = "/tmp/zloaderXXXXXX";
    ASSERT_NE(mkdtemp(home), nullptr);
    ASSERT_NE(mkdtemp(gameFolder), nullptr);
    const char* oldHome = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the pointer from getenv. After that oldHome is only
    // compared with null, to tell an unset variable from an empty one.
    std::string savedHome = oldHome != nullptr ? oldHome : "";
    setenv("XDG_DATA_HOME", home, 1);
    // Follows the change of the variable here and again at the end, so that the save area is
    // worked out from the value now in force.
    File_ResetSaveArea();
    File_SetGameName("LoaderTestGame");
    std::string saveFolder = std::string(home) + "/LoaderTestGame";
    // Makes the folders above the given path, so the "x" is just a last part to be left out; no
    // such file is created.
    ASSERT_TRUE(File_CreateParentDirectory((saveFolder + "/x").c_str()));

    twdata::Writer w;
    w.SetGeneral(Header(14));
    std::vector<uint8_t> bytes = Build(w);
    std::string savePath = saveFolder + "/saved.win";
    FILE* f = std::fopen(savePath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    GameData_ResetWorkingFolder();
    // Names the file in a folder that does not hold it; the copy in the save area is the only one.
    std::string asked = std::string(gameFolder) + "/saved.win";
    EXPECT_TRUE(RunnerLoadGame(asked.c_str())) << Error();
    EXPECT_EQ(GameData_GetImageSize(), bytes.size());
    // The path reported is that of the file really read and not the one asked for.
    EXPECT_STREQ(GameData_GetPath(), savePath.c_str());
    // The working folder is the folder the name was given in.
    EXPECT_EQ(std::string(GameData_GetWorkingFolder()), std::string(gameFolder) + "/");

    GameData_Free();
    GameData_ResetWorkingFolder();
    std::remove(savePath.c_str());
    rmdir(saveFolder.c_str());
    rmdir(home);
    rmdir(gameFolder);
    if (oldHome != nullptr)
        setenv("XDG_DATA_HOME", savedHome.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    File_ResetSaveArea();
}

TEST_F(GameDataTest, DebugInformationBesideTheFileIsRead) {
    char folder[] = "/tmp/zloaderXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    twdata::Writer w;
    w.SetGeneral(Header(14));
    std::vector<uint8_t> bytes = Build(w);
    std::string path = std::string(folder) + "/game.win";
    std::string debugPath = std::string(folder) + "/game.zvdebug";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // DBGI: index map {1, 0}, record offsets {0 (none), 40}; the record follows the chunk.
    std::vector<uint32_t> d = {0, 0, 0, 24, 2, 1, 0, 2, 0, 40, 0xC0DE};
    std::memcpy(&d[0], "FORM", 4);
    // 11 words are 44 bytes, so the size word becomes 36. It covers the record after the chunk
    // too, which lies at byte 40 as the second record offset says.
    d[1] = static_cast<uint32_t>(d.size() * 4 - 8);
    std::memcpy(&d[2], "DBGI", 4);
    f = std::fopen(debugPath.c_str(), "wb");
    std::fwrite(d.data(), 4, d.size(), f);
    std::fclose(f);

    GameData_ResetWorkingFolder();
    ASSERT_TRUE(RunnerLoadGame(path.c_str())) << Error();
    ASSERT_TRUE(GameData_HasDebugInfo());
    // Code 0 maps to index 1, whose offset 40 leads to the record. Code 1 maps to index 0, whose
    // offset 0 means no record, so it gives null, as do 2 and -1 outside the map.
    const uint8_t* record = Code_GetDebugInfo(0);
    ASSERT_NE(record, nullptr);
    uint32_t value;
    std::memcpy(&value, record, 4);
    EXPECT_EQ(value, 0xC0DEu);
    EXPECT_EQ(Code_GetDebugInfo(1), nullptr);
    EXPECT_EQ(Code_GetDebugInfo(2), nullptr);
    EXPECT_EQ(Code_GetDebugInfo(-1), nullptr);
    GameData_Free();
    GameData_ResetWorkingFolder();
    std::remove(path.c_str());
    std::remove(debugPath.c_str());
    rmdir(folder);
}

}  // namespace

}  // namespace GameData_test
