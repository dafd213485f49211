#include "shell/Runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/Code_Main.h"
#include "core/Timing.h"
#include "datawriter/DataWriter.h"
#include "shell/CommandLine.h"
#include "world/MainLoop.h"
#include "world/Run_Main.h"

namespace {

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Scheduler_SetResolution(0);
        Timing_SetSleepMargin(10);
    }
    void TearDown() override {
        Scheduler_SetResolution(0);
        Timing_SetSleepMargin(10);
    }
};

TEST_F(SchedulerTest, PeriodLowersSleepMarginAndUnsetRestoresIt) {
    EXPECT_EQ(Scheduler_GetResolution(), -1);
    Scheduler_SetResolution(1);
    EXPECT_EQ(Scheduler_GetResolution(), 1);
    EXPECT_EQ(Timing_GetSleepMargin(), 1);
    // A later writer (options file, options chunk) replaces the margin ...
    Timing_SetSleepMargin(8);
    // ... and ending the period brings back the margin saved when it was set.
    Scheduler_SetResolution(0);
    EXPECT_EQ(Scheduler_GetResolution(), -1);
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
}

TEST_F(SchedulerTest, MarginBelowPeriodStaysAndPeriodIsClamped) {
    Timing_SetSleepMargin(3);
    Scheduler_SetResolution(5);
    EXPECT_EQ(Timing_GetSleepMargin(), 3);
    // Setting again first ends the previous period.
    Scheduler_SetResolution(2);
    EXPECT_EQ(Scheduler_GetResolution(), 2);
    EXPECT_EQ(Timing_GetSleepMargin(), 2);
    Scheduler_SetResolution(static_cast<int32_t>(g_App.timerMaxPeriod) + 5);
    EXPECT_EQ(Scheduler_GetResolution(), static_cast<int32_t>(g_App.timerMaxPeriod));
    Scheduler_SetResolution(-4);
    EXPECT_EQ(Scheduler_GetResolution(), -1);
    EXPECT_EQ(Timing_GetSleepMargin(), 3);
}

TEST(GameGlobalsTest, InitGlobalsSetsDefaults) {
    g_Game.score = 55;
    g_Game.lives = 3;
    g_Game.health = 1.5;
    g_Game.showScore = false;
    g_Game.appSurfaceId = 7;
    Run_SetRunning(true);
    Game_InitGlobals();
    ASSERT_NE(g_Game.captionScore, nullptr);
    EXPECT_STREQ(g_Game.captionScore->text, "Score: '");
    EXPECT_EQ(g_Game.captionScore->Length(), 8);
    EXPECT_STREQ(g_Game.captionLives->text, "Lives: ");
    EXPECT_STREQ(g_Game.captionHealth->text, "Health: ");
    EXPECT_EQ(g_Game.score, 0);
    EXPECT_EQ(g_Game.lives, -1);
    EXPECT_DOUBLE_EQ(g_Game.health, 100.0);
    EXPECT_TRUE(g_Game.showScore);
    EXPECT_FALSE(g_Game.showLives);
    EXPECT_EQ(g_Game.cursorSprite, -1);
    EXPECT_TRUE(g_Game.drawEventEnabled);
    EXPECT_EQ(g_Game.appSurfaceId, 0xfeeedeadu);
    EXPECT_FALSE(Run_IsRunning());
    // Running it twice releases the first captions instead of leaking them.
    int64_t live = RefString_LiveCount();
    Game_InitGlobals();
    EXPECT_EQ(RefString_LiveCount(), live);
    Runner_FreeGlobals();
    EXPECT_EQ(g_Game.captionScore, nullptr);
    EXPECT_EQ(Runner_GetDataFilePath(), nullptr);
}

TEST(RestartTest, ExitOptionPreparesFreshCommandLine) {
    g_CommandLine = CommandLineOptions();
    g_App.restart = false;
    g_App.fatal = false;
    Runner_PrepareRestart();
    EXPECT_FALSE(g_App.restart);

    CommandLine_Parse("prog -exit \"/games/second game.win\" -noaudio");
    Runner_PrepareRestart();
    EXPECT_TRUE(g_App.restart);
    EXPECT_EQ(g_App.commandLine, "-game \"/games/second game.win\"");
    EXPECT_TRUE(g_CommandLine.exitGame.empty());
    // The next pass parses only what the new line says.
    Runner_SetDataFilePath(nullptr);
    CommandLine_Parse(g_App.commandLine.c_str());
    EXPECT_STREQ(Runner_GetDataFilePath(), "/games/second game.win");
    EXPECT_FALSE(g_CommandLine.noAudio);
    Runner_SetDataFilePath(nullptr);
    g_App.restart = false;
}

// Whole runs of the program on data files written into a scratch folder.
class RunnerMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zrunner_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = std::string(tmpl) + "/";
        setenv("XDG_DATA_HOME", (root + "xdg").c_str(), 1);
        g_CommandLine = CommandLineOptions();
        g_App.unflattened = false;
    }
    void TearDown() override {
        g_CommandLine = CommandLineOptions();
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }
    std::string WriteGame(const std::string& folder, const std::string& name, bool breakSize = false) {
        twdata::Writer w;
        twdata::General g;
        g.gameName = "RunnerTest";
        w.SetGeneral(g);
        w.SetOptions(twdata::Options());
        w.AddString("hello");
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(w.Build(&bytes, &error)) << error;
        if (breakSize) twdata::SetSizeWord(bytes, 1);
        mkdir(folder.c_str(), 0755);
        std::string path = folder + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    int Run(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return Runner_Main(static_cast<int>(argv.size()), argv.data());
    }
    std::string root;
};

TEST_F(RunnerMainTest, HeadlessRunStartsFirstRoomAndRestartsWithExitGame) {
    std::string first = WriteGame(root + "one/", "data.win");
    std::string second = WriteGame(root + "two/", "other.win");
    // A flattened name in the game folder is unflattened at start.
    std::ofstream(root + "one/sub@file.txt") << "x";
    int starts = MainLoop_StartCount();
    int iterations = MainLoop_IterateCount();
    int ends = MainLoop_EndGameCount();

    EXPECT_EQ(Run({"zandorin", "-game", first, "-headless", "-exit", second}), 0);

    // Both games started their first room; headless runs no frame and,
    // with the run flag still set, skips the game end.
    EXPECT_EQ(MainLoop_StartCount(), starts + 2);
    EXPECT_EQ(MainLoop_IterateCount(), iterations);
    EXPECT_EQ(MainLoop_EndGameCount(), ends);
    EXPECT_FALSE(g_App.restart);
    struct stat st;
    EXPECT_EQ(stat((root + "one/sub/file.txt").c_str(), &st), 0);
    EXPECT_EQ(Scheduler_GetResolution(), -1);
}

TEST_F(RunnerMainTest, FailuresEndWithCodeOneAndNoRestart) {
    std::string broken = WriteGame(root + "bad/", "data.win", true);
    std::string good = WriteGame(root + "good/", "data.win");
    int starts = MainLoop_StartCount();

    EXPECT_EQ(Run({"zandorin", "-game", root + "missing/data.win", "-headless", "-exit", good}), 1);
    EXPECT_EQ(Run({"zandorin", "-game", broken, "-headless"}), 1);
    EXPECT_EQ(MainLoop_StartCount(), starts);
    EXPECT_FALSE(Run_IsRunning());
}

TEST_F(RunnerMainTest, WindowedRunIteratesUntilTheGameEnds) {
    std::string game = WriteGame(root + "w/", "data.win");
    int iterations = MainLoop_IterateCount();
    int ends = MainLoop_EndGameCount();
    EXPECT_EQ(Run({"zandorin", "-game", game}), 0);
    EXPECT_EQ(MainLoop_IterateCount(), iterations + 1);
    EXPECT_EQ(MainLoop_EndGameCount(), ends + 1);
}

}  // namespace
