// The general header and the options chunk, read from files made by the data writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/Timing.h"
#include "datawriter/DataWriter.h"
#include "shell/CommandLine.h"
#include "shell/GameData.h"
#include "shell/GameOptions.h"
#include "world/MainLoop.h"

namespace GameOptions_test {

namespace {

// Build failure is reported with EXPECT, not ASSERT, because a gtest ASSERT can't be used in a
// function that returns a value. The caller then goes on with whatever bytes there are.
std::vector<uint8_t> Build(twdata::Writer& w) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return bytes;
}

// The readers under test write to process-wide globals, so the fixture resets the options, the
// window switch and the load error both before and after each test.
class HeaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Option_Free();
        // A marker value: versions without window fields must leave it alone, which the version
        // test checks by expecting 2 afterwards.
        GR_DisplayFlags = 2;
        g_CommandLine.inAWindow = false;
        GameData_ClearLoadError();
    }
    void TearDown() override {
        // Reading a header of generation 2 or later switches both the run loop and the console to
        // game-speed mode. Both are put back so that the mode doesn't leak into other tests.
        Run_SetGameSpeedMode(false);
        Console_SetGameSpeedMode(false);
        Option_Free();
        g_CommandLine.inAWindow = false;
        GameData_ClearLoadError();
    }
    // Both header readers over the file's GEN8 chunk.
    bool ReadHeader(std::vector<uint8_t>& bytes) {
        twdata::ChunkSpan span = twdata::FindChunk(bytes, "GEN8");
        EXPECT_TRUE(span.found);
        // The startup reader goes first, and if it fails the second reader isn't run. Both get the
        // whole file as well as the chunk's span, because text is referred to by its offset in the
        // file and may lie outside the chunk.
        return GEN8_ReadStartup(bytes.data(), bytes.size(), span.payloadPos, span.length) &&
               GEN8_Read(bytes.data(), bytes.size(), span.payloadPos, span.length);
    }
    // Reads only the options chunk. The old layout depends on g_GameDataFile.version, so a test
    // must first read a header or set the version by hand.
    bool ReadOptions(std::vector<uint8_t>& bytes) {
        twdata::ChunkSpan span = twdata::FindChunk(bytes, "OPTN");
        EXPECT_TRUE(span.found);
        return Option_Load(bytes.data(), bytes.size(), span.payloadPos, span.length);
    }
};

// One row of the version table. Each flag tells whether the value written to the file must come
// back (true) or the field's default must stand (false).
struct VersionCase {
    uint8_t version;
    uint32_t generation;
    bool hasDisplayName;
    bool hasUsage;
    bool hasWindow;
    bool hasSpeed;
};

TEST_F(HeaderTest, EveryVersionGateReadsItsFields) {
    // The rows stand on both sides of each gate: window fields start at version 8, the display
    // name at 10, function usage at 12. Game speed needs version 14 and also generation 2, which
    // is why version 14 appears twice.
    const VersionCase cases[] = {
        {7, 0, false, false, false, false},   {8, 2, false, false, true, false},  {9, 2, false, false, true, false},
        {10, 2, true, false, true, false},    {11, 2, true, false, true, false},  {12, 2, true, true, true, false},
        {13, 2, true, true, true, false},     {14, 1, true, true, true, false},   {14, 2, true, true, true, true},
        {15, 3, true, true, true, true},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + " generation " + std::to_string(c.generation));
        Option_Free();
        // SetUp runs once for the whole table, so the marker is set again here. Otherwise a row
        // with window fields would leave 0x1041 for the next one.
        GR_DisplayFlags = 2;
        twdata::Writer w;
        twdata::General g;
        g.version = c.version;
        g.generation = c.generation;
        g.gameName = "Zandorin";
        g.displayName = "Shown name";
        g.configName = "Release";
        g.gameId = 0xABCD;
        g.lastInstanceId = 123456;
        g.lastTileId = 7654321;
        g.windowWidth = 1280;
        g.windowHeight = 720;
        g.displayFlags = 0x1000 | 0x40 | 1;
        // Only bit 57 is set, which lies in the upper half of the word, so a reader that took just
        // 32 bits would lose it.
        g.functionUsage = 1ull << 57;
        g.roomOrder = {4, 2, 9};
        g.fps = 30.0f;
        w.SetGeneral(g);
        std::vector<uint8_t> bytes = Build(w);
        ASSERT_TRUE(ReadHeader(bytes)) << GameData_GetLoadError();

        const GameDataFile& h = g_GameDataFile;
        EXPECT_EQ(h.version, c.version);
        ASSERT_NE(h.gameName, nullptr);
        EXPECT_STREQ(h.gameName, "Zandorin");
        EXPECT_STREQ(h.configName, "Release");
        EXPECT_EQ(h.gameId, 0xABCDu);
        EXPECT_EQ(h.lastInstanceId, 123456u);
        EXPECT_EQ(h.lastTileId, 7654321u);
        // The count must be right before the entries are indexed, so a mismatch ends the test
        // here.
        ASSERT_EQ(h.roomOrderCount, 3);
        EXPECT_EQ(h.roomOrder[0], 4);
        EXPECT_EQ(h.roomOrder[1], 2);
        EXPECT_EQ(h.roomOrder[2], 9);
        if (c.hasDisplayName) {
            ASSERT_NE(h.displayName, nullptr);
            EXPECT_STREQ(h.displayName, "Shown name");
        } else {
            EXPECT_EQ(h.displayName, nullptr);
        }
        // Without the field the mask is all ones, so every function counts as used. With it only
        // bit 57 is left: the collision-pairs check still holds and the XInput one turns false.
        EXPECT_EQ(h.functionUsage, c.hasUsage ? (1ull << 57) : ~0ull);
        EXPECT_TRUE(GameData_UsesFunction(FUNCTION_USAGE_COLLISION_PAIRS));
        EXPECT_EQ(GameData_UsesFunction(FUNCTION_USAGE_XINPUT), !c.hasUsage);
        if (c.hasWindow) {
            EXPECT_EQ(h.windowWidth, 1280u);
            EXPECT_EQ(h.windowHeight, 720u);
            // 0x1000, 0x40 and 1 together make 0x1041, and the marker's bit 2 is gone: the file's
            // flags replace the old value and aren't merged into it.
            EXPECT_EQ(GR_DisplayFlags, 0x1041u);
        } else {
            EXPECT_EQ(h.windowWidth, 800u);
            EXPECT_EQ(h.windowHeight, 480u);
            EXPECT_EQ(GR_DisplayFlags, 2u);
        }
        EXPECT_EQ(h.layerMode, c.generation >= 2);
        // The layer-based format runs on the game-speed clock.
        EXPECT_EQ(Run_GetGameSpeedMode(), c.generation >= 2);
        EXPECT_EQ(Console_GetGameSpeedMode(), c.generation >= 2);
        EXPECT_EQ(h.hasGameSpeed, c.hasSpeed);
        if (c.hasSpeed) {
            // The file's rate is a float. 30 is exact in that type, so comparing it as a double
            // brings in no rounding error.
            EXPECT_DOUBLE_EQ(h.gameSpeed, 30.0);
        }
        EXPECT_TRUE(h.headerRead);
    }
}

TEST_F(HeaderTest, MissingConfigNameIsDefaultAndInAWindowClearsFullScreen) {
    twdata::Writer w;
    twdata::General g;
    // No configuration name is set here, so the reader has to supply "Default". Two flags are
    // written to show that the window switch removes full screen and leaves vsync.
    g.displayFlags = DISPLAY_FULLSCREEN | DISPLAY_VSYNC;
    w.SetGeneral(g);
    std::vector<uint8_t> bytes = Build(w);
    g_CommandLine.inAWindow = true;
    ASSERT_TRUE(ReadHeader(bytes));
    EXPECT_STREQ(g_GameDataFile.configName, "Default");
    EXPECT_EQ(GR_DisplayFlags, DISPLAY_VSYNC);
    g_CommandLine.inAWindow = false;
    // The same bytes are read a second time without freeing anything. Full screen comes back, so
    // the switch affects only the flags in memory, not the file's data.
    ASSERT_TRUE(ReadHeader(bytes));
    EXPECT_EQ(GR_DisplayFlags, DISPLAY_FULLSCREEN | DISPLAY_VSYNC);
}

TEST_F(HeaderTest, BrokenHeadersFailNamingTheChunk) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*edit)(std::vector<uint8_t>& bytes, const twdata::ChunkSpan& span);
    };
    // Each case overwrites one word at a fixed offset in the payload: the room count at 128, the
    // game name's offset at 40, the display name's offset at 100. 0xFFFFFFF0 is 16 below the
    // 32-bit limit, so adding even a short length to it in 32 bits would wrap round to a small
    // number.
    const Case cases[] = {
        {"room count past the chunk",
         [](std::vector<uint8_t>& b, const twdata::ChunkSpan& s) { twdata::PutU32(b, s.payloadPos + 128, 0x40000000); }},
        {"game name outside the file",
         [](std::vector<uint8_t>& b, const twdata::ChunkSpan& s) { twdata::PutU32(b, s.payloadPos + 40, 0xFFFFFFF0); }},
        {"display name without a NUL before the end",
         [](std::vector<uint8_t>& b, const twdata::ChunkSpan& s) {
             // The text starts two bytes before the end of the file and both bytes become 'x', so
             // the search for a terminator reaches the end of the buffer without finding one.
             twdata::PutU32(b, s.payloadPos + 100, static_cast<uint32_t>(b.size() - 2));
             b[b.size() - 1] = 'x';
             b[b.size() - 2] = 'x';
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's message also names GEN8 and would satisfy the check below if it were
        // still there.
        GameData_ClearLoadError();
        twdata::Writer w;
        twdata::General g;
        g.roomOrder = {1};
        w.SetGeneral(g);
        w.AddRawChunk("DAFL").U32(0x78787878);  // non-zero bytes at the end of the file
        std::vector<uint8_t> bytes = Build(w);
        twdata::ChunkSpan span = twdata::FindChunk(bytes, "GEN8");
        c.edit(bytes, span);
        EXPECT_FALSE(ReadHeader(bytes));
        EXPECT_NE(std::string(GameData_GetLoadError()).find("GEN8"), std::string::npos) << GameData_GetLoadError();
    }
    // A chunk too short for the fields its version has.
    GameData_ClearLoadError();
    // The buffer has 200 bytes but the chunk is said to have 64, so the read must be refused on
    // the chunk's length, even though the file is longer. The second byte is the version.
    std::vector<uint8_t> bytes(200, 0);
    bytes[1] = 14;
    EXPECT_FALSE(GEN8_ReadStartup(bytes.data(), bytes.size(), 0, 64));
    EXPECT_NE(std::string(GameData_GetLoadError()).find("GEN8"), std::string::npos);
}

// ---- options ----

TEST_F(HeaderTest, OptionBitsInBothLayouts) {
    const uint32_t kBits = (1u << OPTION_AUDIO_GROUPS) | (1u << OPTION_FREEZE_INACTIVE) |
                           (1u << OPTION_NO_IGNORE_ERRORS) | (1u << 16) | (1u << 23);
    for (auto layout : {twdata::Options::Layout::Current, twdata::Options::Layout::Old}) {
        bool old = layout == twdata::Options::Layout::Old;
        SCOPED_TRACE(old ? "old layout" : "current layout");
        Option_Free();
        Option_Reset();
        // Option_Reset keeps this bit, so it is cleared by hand. Otherwise the check below could
        // pass on a leftover from the previous layout.
        g_GameOptions.bits &= ~(1u << OPTION_AUDIO_GROUPS);
        twdata::Writer w;
        twdata::General g;
        g.version = 14;
        w.SetGeneral(g);
        twdata::Options o;
        o.layout = layout;
        o.bits = kBits | (1u << 24);
        o.windowColour = 0x123456;
        o.valueA = 77;
        o.valueD = 5;
        o.text = "some text";
        w.SetOptions(o);
        std::vector<uint8_t> bytes = Build(w);
        // The header comes first because it sets the version, 14, and the old layout takes bit 23
        // only from version 5 on.
        ASSERT_TRUE(ReadHeader(bytes));
        ASSERT_TRUE(ReadOptions(bytes)) << GameData_GetLoadError();
        EXPECT_TRUE(Option_IsSet(OPTION_AUDIO_GROUPS));
        EXPECT_TRUE(Option_IsSet(OPTION_FREEZE_INACTIVE));
        EXPECT_TRUE(Option_IsSet(OPTION_NO_IGNORE_ERRORS));
        EXPECT_TRUE(Option_IsSet(23));
        // Defaults that the chunk turned off.
        EXPECT_FALSE(Option_IsSet(OPTION_SHOW_CURSOR));
        EXPECT_FALSE(Option_IsSet(OPTION_ALT_ENTER));
        // The old layout has no word for bit 24 and clears it.
        EXPECT_EQ(Option_IsSet(24), !old);
        EXPECT_EQ(g_GameOptions.windowColour, 0x123456);
        EXPECT_EQ(g_GameOptions.valueA, 77);
        // The file holds 5 and the option comes back as 1, while valueA above keeps its number.
        EXPECT_EQ(g_GameOptions.valueD, 1);
        ASSERT_NE(g_GameOptions.optionText, nullptr);
        EXPECT_STREQ(g_GameOptions.optionText, "some text");
    }
}

TEST_F(HeaderTest, OldLayoutReadsBit23OnlyFromVersion5) {
    for (uint8_t version : {4, 5}) {
        Option_Free();
        Option_Reset();
        g_GameOptions.bits &= ~(1u << 23);
        // No header is read in this test, so the version that the options reader looks at is set
        // directly.
        g_GameDataFile.version = version;
        twdata::Writer w;
        twdata::Options o;
        o.layout = twdata::Options::Layout::Old;
        o.bits = 1u << 23;
        w.SetOptions(o);
        std::vector<uint8_t> bytes = Build(w);
        ASSERT_TRUE(ReadOptions(bytes));
        // The cast makes the message show a number, as a uint8_t would be streamed as a character.
        EXPECT_EQ(Option_IsSet(23), version >= 5) << "version " << int(version);
    }
}

TEST_F(HeaderTest, ResetRestoresDefaultsButKeepsTheUnresetBits) {
    Option_Reset();
    // The assignment turns every other bit off, so the defaults checked below can only have been
    // switched on by the reset. Of these three bits, the reset keeps the first two and clears the
    // third.
    g_GameOptions.bits = (1u << OPTION_AUDIO_GROUPS) | (1u << OPTION_INTEGER_BBOX) | (1u << OPTION_FREEZE_INACTIVE);
    g_GameOptions.windowColour = 5;
    g_GameOptions.valueD = 1;
    Error_SetDisplayErrors(false);
    Option_Reset();
    EXPECT_TRUE(Option_IsSet(OPTION_AUDIO_GROUPS));
    EXPECT_TRUE(Option_IsSet(OPTION_INTEGER_BBOX));
    EXPECT_FALSE(Option_IsSet(OPTION_FREEZE_INACTIVE));
    for (int bit : {4, 9, 10, 11, 12, 13, 14, 16, 18}) EXPECT_TRUE(Option_IsSet(bit)) << bit;
    EXPECT_EQ(g_GameOptions.windowColour, 0xFFFFFF);
    EXPECT_EQ(g_GameOptions.valueA, 100);
    EXPECT_EQ(g_GameOptions.valueD, 255);
    EXPECT_EQ(g_GameOptions.constantCount, 0);
    EXPECT_TRUE(Error_GetDisplayErrors());
}

// The next game loaded in the same process (a restart) gives no "@@"
// constants: it must not keep the first game's sleep margin and draw colour.
TEST_F(HeaderTest, NextGameWithoutAtAtConstantsKeepsNoneOfTheFirstGames) {
    // Builds a complete game file that differs only in its constants, so the two loads can be
    // compared.
    auto file = [](std::vector<std::pair<std::string, std::string>> constants) {
        twdata::Writer w;
        twdata::General g;
        w.SetGeneral(g);
        twdata::Options o;
        o.constants = std::move(constants);
        w.SetOptions(o);
        return Build(w);
    };
    std::vector<uint8_t> first = file({{"@@SleepMargin", "3"}, {"@@DrawColour", "0xFF00FF"}});
    std::vector<uint8_t> second = file({{"A", "1"}});
    ASSERT_TRUE(Code_Load(first.data(), first.size())) << GameData_GetLoadError();
    ASSERT_TRUE(LoadGameData(first.data(), first.size())) << GameData_GetLoadError();
    EXPECT_EQ(Timing_GetSleepMargin(), 3);
    ASSERT_TRUE(g_GameOptions.drawColourSet);
    GameData_Free();

    // A value other than the first game's 3. If the second load applied a remembered margin, 3
    // would come back instead of 10.
    Timing_SetSleepMargin(10);
    ASSERT_TRUE(Code_Load(second.data(), second.size())) << GameData_GetLoadError();
    ASSERT_TRUE(LoadGameData(second.data(), second.size())) << GameData_GetLoadError();
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
    EXPECT_FALSE(g_GameOptions.sleepMarginSet);
    EXPECT_FALSE(g_GameOptions.drawColourSet);
    EXPECT_EQ(g_GameOptions.drawColour, 0u);
    GameData_Free();
}

TEST_F(HeaderTest, RefusedLayoutVersionKeepsTheDefaults) {
    Option_Reset();
    twdata::Writer w;
    twdata::Options o;
    // A refused layout returns false without raising a load error, so a caller has to ask
    // GameData_HasFailed to tell it from a damaged chunk. Nothing in the chunk is applied, neither
    // bits, colour nor constants.
    o.layoutVersion = 3;
    o.bits = 1u << OPTION_FREEZE_INACTIVE;
    o.windowColour = 0x10;
    o.constants = {{"Kept", "1"}};
    w.SetOptions(o);
    std::vector<uint8_t> bytes = Build(w);
    EXPECT_FALSE(ReadOptions(bytes));
    EXPECT_FALSE(GameData_HasFailed());  // refused, not broken
    EXPECT_FALSE(Option_IsSet(OPTION_FREEZE_INACTIVE));
    EXPECT_EQ(g_GameOptions.windowColour, 0xFFFFFF);
    EXPECT_EQ(g_GameOptions.constantCount, 0);
}

// The expected number is compared only where its flag is true. keptNames lists, in file order, the
// constants that remain in the table once the "@@" ones have been taken out.
struct ConstantCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> constants;
    bool sleepSet;
    int sleep;
    bool colourSet;
    uint32_t colour;
    std::vector<std::string> keptNames;
};

TEST_F(HeaderTest, AtAtConstantsAreTakenAndTheRestKept) {
    // Draw colours follow C number prefixes: "010" is octal and gives 8, and 4294967295 is the
    // largest 32-bit value. Text that isn't a number gives 0 but still counts as set. The "mixed"
    // row has to stay last, because the checks after the loops read what it leaves behind.
    const ConstantCase cases[] = {
        {"only a sleep margin", {{"@@SleepMargin", "3"}}, true, 3, false, 0, {}},
        {"hexadecimal draw colour", {{"@@DrawColour", "0xFF00FF"}}, false, 0, true, 0xFF00FF, {}},
        {"octal draw colour", {{"@@DrawColour", "010"}}, false, 0, true, 8, {}},
        {"decimal draw colour", {{"@@DrawColour", "4294967295"}}, false, 0, true, 0xFFFFFFFFu, {}},
        {"empty values read as 0", {{"@@SleepMargin", ""}, {"@@DrawColour", "zz"}}, true, 0, true, 0, {}},
        {"case-sensitive names", {{"@@sleepmargin", "9"}}, false, 0, false, 0, {"@@sleepmargin"}},
        {"mixed", {{"A", "1"}, {"@@SleepMargin", "12"}, {"VersionMajor", "2"}, {"VersionMinor", "7"}},
         true, 12, false, 0, {"A", "VersionMajor", "VersionMinor"}},
    };
    for (auto layout : {twdata::Options::Layout::Current, twdata::Options::Layout::Old}) {
        for (const ConstantCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (layout == twdata::Options::Layout::Old ? " (old)" : " (current)"));
            Option_Free();
            Option_Reset();
            g_GameOptions.sleepMarginSet = g_GameOptions.drawColourSet = false;
            twdata::Writer w;
            twdata::Options o;
            o.layout = layout;
            o.constants = c.constants;
            w.SetOptions(o);
            std::vector<uint8_t> bytes = Build(w);
            ASSERT_TRUE(ReadOptions(bytes)) << GameData_GetLoadError();
            EXPECT_EQ(g_GameOptions.sleepMarginSet, c.sleepSet);
            if (c.sleepSet) {
                EXPECT_EQ(g_GameOptions.sleepMargin, c.sleep);
            }
            EXPECT_EQ(g_GameOptions.drawColourSet, c.colourSet);
            if (c.colourSet) {
                EXPECT_EQ(g_GameOptions.drawColour, c.colour);
            }
            // Checked before the loop, which indexes the name table up to this count.
            ASSERT_EQ(g_GameOptions.constantCount, static_cast<int>(c.keptNames.size()));
            for (size_t i = 0; i < c.keptNames.size(); ++i)
                EXPECT_STREQ(g_GameOptions.constantNames[i], c.keptNames[i].c_str());
        }
    }
    // These look at the state left by the last row in the old layout. The version constants stay
    // in the table and also fill the two numeric fields, while a taken "@@" constant can't be
    // looked up by name.
    EXPECT_STREQ(Option_GetConstant("VersionMinor"), "7");
    EXPECT_EQ(g_GameOptions.versionMajor, 2);
    EXPECT_EQ(g_GameOptions.versionMinor, 7);
    EXPECT_EQ(Option_GetConstant("@@SleepMargin"), nullptr);
}

TEST_F(HeaderTest, BrokenOptionsFailAndTakeNothing) {
    Option_Reset();
    twdata::Writer w;
    twdata::Options o;
    o.bits = 1u << OPTION_FREEZE_INACTIVE;
    o.constants = {{"A", "1"}};
    w.SetOptions(o);
    std::vector<uint8_t> good = Build(w);

    std::vector<uint8_t> bytes = good;
    // The option word before the count is intact, yet its bit must stay off below: a chunk that
    // fails must not be applied in part.
    twdata::PutU32InChunk(bytes, "OPTN", 60, 0x10000000);  // constant count
    EXPECT_FALSE(ReadOptions(bytes));
    EXPECT_NE(std::string(GameData_GetLoadError()).find("OPTN"), std::string::npos);
    EXPECT_FALSE(Option_IsSet(OPTION_FREEZE_INACTIVE));
    EXPECT_EQ(g_GameOptions.constantCount, 0);

    // Cleared between the steps, or the earlier OPTN message would make the next check pass by
    // itself.
    GameData_ClearLoadError();
    bytes = good;
    // The count takes the four bytes at 60, so the first constant's name is at 64 and its value at
    // 68. The new offset lies far beyond the end of the file.
    twdata::PutU32InChunk(bytes, "OPTN", 68, 0x7FFFFFF0);  // the constant's value text
    EXPECT_FALSE(ReadOptions(bytes));
    EXPECT_NE(std::string(GameData_GetLoadError()).find("OPTN"), std::string::npos);

    GameData_ClearLoadError();
    bytes = good;
    twdata::ChunkSpan span = twdata::FindChunk(bytes, "OPTN");
    // The bytes are undamaged and only the stated length is short: 40 ends before the constant
    // count at 60.
    EXPECT_FALSE(Option_Load(bytes.data(), bytes.size(), span.payloadPos, 40));
    EXPECT_TRUE(GameData_HasFailed());
}

}  // namespace

}  // namespace GameOptions_test
