/*
 * Feeds command lines and options-file texts to the parser and checks what reaches the option
 * record, the parameter list and the subsystems that keep switches of their own. CommandLine_Parse
 * both splits the line and applies its options, so a test parses first and reads the results
 * afterwards. That state is process-wide and a second parse clears only part of it, which is why
 * the fixture resets it and some tests do so midway. Options_LoadIni writes to the same record,
 * and its result depends on what was parsed before.
 */
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/Timing.h"
#include "data/io/IniFile.h"
#include "platform/Files.h"
#include "script/Code_Class.h"
#include "script/Debug_Overlay.h"
#include "shell/Runner.h"

namespace CommandLine_test {

namespace {

// Every test starts from a clean option record and no data-file path.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_CommandLine = CommandLineOptions();
        Runner_SetDataFilePath(nullptr);
        Timing_SetSleepMargin(10);
    }
    // Undoes the switches that live outside the record, since one -headless or -oldexec would
    // otherwise reach later tests in the same process.
    void TearDown() override {
        g_CommandLine = CommandLineOptions();
        Runner_SetDataFilePath(nullptr);
        GC_SetHeadless(false);
        Error_SetHeadless(false);
        Error_SetDisplayErrors(true);
        Code_SetExecEnabled(true);
        Timing_SetSleepMargin(10);
    }
    static std::vector<std::string> Params() {
        std::vector<std::string> out;
        for (int i = 0; i < CommandLine_GetParameterCount(); ++i) out.emplace_back(CommandLine_GetParameter(i));
        return out;
    }
};

// A quote may open inside a token and keeps blanks until it closes, so /my" gam"es/d.win is one
// token. The byte 0x01 separates like a tab, while bytes from 0x80 up belong to the token; where
// char is signed they are negative, and a plain comparison with the blank would split the UTF-8
// names. An empty pair of quotes still makes a token.
TEST_F(CommandLineTest, TokensHandleQuotesBlanksAndControlBytes) {
    struct Case {
        const char* line;
        std::vector<std::string> tokens;
    } cases[] = {
        {"prog -game \"/my games/data.win\"", {"prog", "-game", "/my games/data.win"}},
        {"prog -game /my\" gam\"es/d.win", {"prog", "-game", "/my games/d.win"}},
        {"  prog\t\x01-x\r\n", {"prog", "-x"}},
        {"prog /sp\xC3\xA4t/\xE6\x97\xA5.win", {"prog", "/sp\xC3\xA4t/\xE6\x97\xA5.win"}},
        {"prog \"\" x", {"prog", "", "x"}},
        {"prog \"unterminated quote", {"prog", "unterminated quote"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        CommandLine_Parse(c.line);
        EXPECT_EQ(Params(), c.tokens) << c.line;
    }
}

TEST_F(CommandLineTest, LongTokenIsCutAndParametersAreCopies) {
    std::string big(5000, 'a');
    // The 5000 letters are cut to 4095 and the other 905 are dropped, not turned into a further
    // token, hence a count of 2. The string passed in dies at the end of this statement, so the
    // parameter read below must be the list's own copy.
    CommandLine_Parse(("prog " + big).c_str());
    ASSERT_EQ(CommandLine_GetParameterCount(), 2);
    EXPECT_EQ(std::string(CommandLine_GetParameter(1)), std::string(4095, 'a'));
    // parameter_string outside [0, count) gives no text.
    EXPECT_EQ(CommandLine_GetParameter(2), nullptr);
    EXPECT_EQ(CommandLine_GetParameter(-1), nullptr);
    // Parsing again empties the list.
    CommandLine_Parse("prog");
    EXPECT_EQ(CommandLine_GetParameterCount(), 1);
    CommandLine_Parse(nullptr);
    EXPECT_EQ(CommandLine_GetParameterCount(), 0);
}

// Options act from left to right. -debug counts only while no data file is set, so it works before
// -game and is ignored after it.
TEST_F(CommandLineTest, GameSetsDataPathAndDebugDependsOnOrder) {
    CommandLine_Parse("prog -debug -game \"/a b/x.win\"");
    ASSERT_NE(Runner_GetDataFilePath(), nullptr);
    EXPECT_STREQ(Runner_GetDataFilePath(), "/a b/x.win");
    EXPECT_TRUE(g_CommandLine.debugMode);
    EXPECT_EQ(DebugOverlay_Flags, 2);

    // The path outlives a parse. It is cleared so that the -game in the next line, not the path
    // left from above, is what turns -debug off.
    Runner_SetDataFilePath(nullptr);
    CommandLine_Parse("prog -game /x.win -debug");
    EXPECT_FALSE(g_CommandLine.debugMode);
    EXPECT_EQ(DebugOverlay_Flags, 0);

    // A data file found beside the program disables "-debug" entirely.
    Runner_SetDataFilePath("/beside/data.win");
    CommandLine_Parse("prog -debug");
    EXPECT_FALSE(g_CommandLine.debugMode);
    EXPECT_STREQ(Runner_GetDataFilePath(), "/beside/data.win");
}

TEST_F(CommandLineTest, SwitchesActOnTheirSubsystems) {
    CommandLine_Parse("prog -headless -noerrors -oldexec -sleepmargin 4 -audiodebug -trace -noaudio");
    EXPECT_TRUE(g_CommandLine.headless);
    EXPECT_TRUE(GC_IsHeadless());
    EXPECT_TRUE(Error_GetHeadless());
    EXPECT_FALSE(Error_GetDisplayErrors());
    EXPECT_FALSE(Code_GetExecEnabled());
    EXPECT_EQ(Timing_GetSleepMargin(), 4);
    EXPECT_TRUE(g_CommandLine.sleepMarginGiven);
    EXPECT_EQ(DebugOverlay_Flags, 0x10);
    EXPECT_TRUE(g_CommandLine.trace);
    EXPECT_TRUE(g_CommandLine.noAudio);

    // The next parse restores the per-parse defaults but keeps the others.
    CommandLine_Parse("prog");
    EXPECT_TRUE(Code_GetExecEnabled());
    EXPECT_FALSE(g_CommandLine.noAudio);
    EXPECT_EQ(DebugOverlay_Flags, 0);
    EXPECT_TRUE(g_CommandLine.headless);
    EXPECT_TRUE(g_CommandLine.trace);
}

// An option with a value takes the token after it; -profiledump takes two, the file and then the
// interval 30.
TEST_F(CommandLineTest, ValuedOptionsReadFollowingTokens) {
    CommandLine_Parse(
        "prog -record in.rec -profiledump prof.txt 30 -exit \"/n g/next.win\" -monitor span -minidumpdir d "
        "-dir x -zvdebugpath z -unknown stray");
    EXPECT_TRUE(g_CommandLine.record);
    EXPECT_EQ(g_CommandLine.recordFile, "in.rec");
    EXPECT_EQ(g_CommandLine.profileDumpFile, "prof.txt");
    EXPECT_EQ(g_CommandLine.profileDumpInterval, 30);
    EXPECT_EQ(g_CommandLine.exitGame, "/n g/next.win");
    EXPECT_EQ(g_CommandLine.monitor, "span");
    EXPECT_EQ(g_CommandLine.minidumpDir, "d");
    EXPECT_EQ(g_CommandLine.dir, "x");
    EXPECT_EQ(g_CommandLine.zvdebugPath, "z");
    // "-playback" shares the value slot with "-record".
    CommandLine_Parse("prog -playback back.rec");
    EXPECT_TRUE(g_CommandLine.playback);
    EXPECT_FALSE(g_CommandLine.record);
    EXPECT_EQ(g_CommandLine.recordFile, "back.rec");
    // A value missing at the end of the line reads as empty.
    CommandLine_Parse("prog -game");
    // An empty path differs from a null one: -game was given, so the path is set, though to no
    // text.
    ASSERT_NE(Runner_GetDataFilePath(), nullptr);
    EXPECT_STREQ(Runner_GetDataFilePath(), "");
    // Option names are case-sensitive.
    CommandLine_Parse("prog -HEADLESS -NoAudio");
    EXPECT_FALSE(g_CommandLine.noAudio);
}

// A token that matches no option is skipped (unknown options and stray
// values are ignored): it sets nothing, takes no value with it (the option
// after it still acts), and stays in the parameter list that parameter_count
// and parameter_string read.
TEST_F(CommandLineTest, UnknownOptionsAndStrayValuesAreIgnoredButKeptAsParameters) {
    CommandLine_Parse("prog --help -frobnicate -noaudio stray -Game /x.win -headles");
    EXPECT_EQ(Params(), (std::vector<std::string>{"prog", "--help", "-frobnicate", "-noaudio", "stray", "-Game",
                                                  "/x.win", "-headles"}));
    EXPECT_TRUE(g_CommandLine.noAudio);  // not taken as -frobnicate's value
    EXPECT_EQ(Runner_GetDataFilePath(), nullptr);
    EXPECT_FALSE(g_CommandLine.headless);
    // Nothing else of the record changed: the same line without the unknown
    // tokens gives the same options.
    const CommandLineOptions a = g_CommandLine;
    const int32_t flagsA = DebugOverlay_Flags;
    // Options such as headless survive a parse, so the record is emptied first; otherwise the
    // second line could inherit what the first had set and the comparison would prove nothing.
    g_CommandLine = CommandLineOptions();
    CommandLine_Parse("prog -noaudio");
    const CommandLineOptions& b = g_CommandLine;
    EXPECT_EQ(flagsA, DebugOverlay_Flags);
    // Lays the flags and numbers out as one list so a single check compares them. A field missing
    // from both this list and the text list below is not compared, so a new option needs its
    // entry.
    const auto switches = [](const CommandLineOptions& o) {
        return std::vector<int>{o.execEnabled,   o.debugMode,      o.extCallsOff, o.record,
                                o.playback,      o.noAudio,         o.inAWindow,      o.trace,       o.vmTrace,
                                o.showErrors,    o.minidump,        o.fullMinidump,   o.steam,       o.software,
                                o.intel,         o.vanillaGFX,      o.compressTextures, o.runTest,   o.networkDebug,
                                o.headless,      o.sleepMarginGiven, o.vertexBufferMethod, o.alternateSync,
                                o.noDirectInput, o.wallpaper,       o.outputDebugString, o.profileDumpInterval};
    };
    const auto values = [](const CommandLineOptions& o) {
        return std::vector<std::string>{o.exitGame, o.minidumpDir, o.dir,        o.zvdebugPath,     o.recordFile,
                                        o.outputFile, o.debugOutputFile, o.profileDumpFile, o.monitor};
    };
    EXPECT_EQ(switches(a), switches(b));
    EXPECT_EQ(values(a), values(b));
}

TEST_F(CommandLineTest, JoinRoundTripsThroughTheTokeniser) {
    const char* argv[] = {"/bin/zandorin", "-game", "/my games/data.win", "", "plain"};
    // Join has to quote the argument with a blank and the empty one. Unquoted, the first would
    // split in two and the second vanish: 5 + 1 - 1 is still five tokens, so the texts are
    // compared, not just the count.
    std::string line = CommandLine_Join(5, const_cast<char**>(argv));
    CommandLine_Parse(line.c_str());
    EXPECT_EQ(Params(), (std::vector<std::string>{"/bin/zandorin", "-game", "/my games/data.win", "", "plain"}));
}

TEST(IniFileTest, MissingFileIsEmpty) {
    IniFile ini("/no/such/options.ini");
    EXPECT_FALSE(ini.Loaded());
    EXPECT_TRUE(ini.Sections().empty());
}

IniFile Ini(const char* text) {
    IniFile ini(nullptr, false);
    ini.ParseText(text);
    return ini;
}

// A later load replaces the margin of an earlier one, and -3 is raised to 0. Once the command line
// has given 4, the file's 8 no longer counts.
TEST_F(CommandLineTest, OptionsFileSleepMarginYieldsToCommandLine) {
    Options_LoadIni(Ini("[Windows]\nSleepMargin=8\n"));
    EXPECT_EQ(Timing_GetSleepMargin(), 8);
    Options_LoadIni(Ini("[Windows]\nSleepMargin=-3\n"));
    EXPECT_EQ(Timing_GetSleepMargin(), 0);

    CommandLine_Parse("prog -sleepmargin 4");
    Options_LoadIni(Ini("[Windows]\nSleepMargin=8\n"));
    EXPECT_EQ(Timing_GetSleepMargin(), 4);
}

// A number other than 0 counts as true, so 7 is stored as 1 and Trace=2 turns tracing on.
TEST_F(CommandLineTest, OptionsFileDefaultKeys) {
    Options_LoadIni(Ini("[DEFAULT]\nOrientLandscape=True\nOrientLandscapeFlipped=False\nOrientPortrait=7\n"
                        "OrientPortraitFlipped=true\nDebug=1\nTrace=2\n"
                        "[Windows]\nVertexBufferMethod=3\nAlternateSyncMethod=1\n"));
    EXPECT_EQ(g_CommandLine.orientLandscape, 1);
    EXPECT_EQ(g_CommandLine.orientLandscapeFlipped, 0);
    EXPECT_EQ(g_CommandLine.orientPortrait, 1);
    EXPECT_EQ(g_CommandLine.orientPortraitFlipped, 0);  // only exactly "True" is the word
    EXPECT_TRUE(g_CommandLine.debugMode);
    EXPECT_EQ(DebugOverlay_Flags, 2);
    EXPECT_TRUE(g_CommandLine.trace);
    EXPECT_EQ(g_CommandLine.vertexBufferMethod, 0);  // 3 is no method
    EXPECT_TRUE(g_CommandLine.alternateSync);

    g_CommandLine = CommandLineOptions();
    CommandLine_Parse("prog -novb");
    Options_LoadIni(Ini("[Windows]\nVertexBufferMethod=1\n[DEFAULT]\nTrace=0\n"));
    EXPECT_EQ(g_CommandLine.vertexBufferMethod, 2);
    EXPECT_FALSE(g_CommandLine.trace);
}

// first.so lies in the game folder, second.so only in the save area. The first becomes a full
// path; the second keeps the bare name from the file, which shows that the save area was not
// searched. An absent argument reads as empty text.
TEST_F(CommandLineTest, PreGraphicsLibrariesResolveInGameFolderOnly) {
    char tmpl[] = "/tmp/zcmd_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = std::string(tmpl) + "/";
    std::string game = root + "game/";
    ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
    setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
    File_ResetSaveArea();
    File_SetGameName("G");
    File_SetGameFolder(game.c_str());
    std::ofstream(game + "first.so") << "x";
    // ofstream creates no folders, so data/G must exist before second.so can be written; without
    // that file the check on the bare name would prove nothing.
    ASSERT_TRUE(File_CreateParentDirectory((root + "data/G/second.so").c_str()));
    std::ofstream(root + "data/G/second.so") << "x";

    Options_LoadIni(Ini("[A]\nPreGraphicsInitFile=first.so\nPreGraphicsInitArg=go\n"
                        "[B]\nPreGraphicsInitFile=second.so\n"));
    ASSERT_EQ(g_CommandLine.preGraphicsInitCount, 2);
    EXPECT_EQ(g_CommandLine.preGraphicsInit[0].library, game + "first.so");
    EXPECT_EQ(g_CommandLine.preGraphicsInit[0].argument, "go");
    EXPECT_EQ(g_CommandLine.preGraphicsInit[1].library, "second.so");
    EXPECT_EQ(g_CommandLine.preGraphicsInit[1].argument, "");

    // Both settings are process-wide and point into the directory about to be deleted.
    File_SetGameFolder(nullptr);
    File_ResetSaveArea();
    ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace

}  // namespace CommandLine_test
