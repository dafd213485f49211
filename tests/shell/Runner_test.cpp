#include "shell/Runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/Code_Main.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "core/Timing.h"
#include "datawriter/DataWriter.h"
#include "script/Error.h"
#include "script/Exception.h"
#include "script/Script_Class.h"
#include "script/Script_Main.h"
#include "twl/TwlHelpers.h"
#include "shell/CommandLine.h"
#include "shell/GameData.h"
#include "support/GameFile.h"
#include "support/TestLinkage.h"
#include "world/MainLoop.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"

namespace Runner_test {

namespace {

// ---- a game of compiled events for whole runs ----
//
// Its global-init script starts a record of the run; the Create event of its
// one instance looks at the function object of script 0 (it must be this
// run's own, with no statics from an earlier run); the Step event counts the
// frames and ends the game after kFramesPerRun of them.

constexpr int kFramesPerRun = 3;

struct RunRecord {
    int frames = 0;
    bool ownFunctionObject = false;  // the cached object is this run's script's
    bool staticsLeftOver = false;    // it already held the static "calls"
};
std::vector<RunRecord> g_runs;
// Set by a test: the global-init script fails, after installing an
// unhandled-exception handler that returns g_handlerResult when it is not 0.
bool g_initFails = false;
int g_handlerResult = 0;

RValue& twl_Script_on_unhandled(CInstance*, CInstance*, RValue& result, int, RValue**) {
    RValue_Destroy(&result);
    result = RValue(static_cast<double>(g_handlerResult));
    return result;
}

RValue& twl_GlobalScript_init(CInstance* self, CInstance*, RValue& result, int, RValue**) {
    TwlScriptFrame frame("twl_GlobalScript_init", self, result);
    g_runs.emplace_back();
    if (g_initFails) {
        if (g_handlerResult != 0) {
            RValue handler;
            RValue_InitMethod(&handler, reinterpret_cast<void*>(&twl_Script_on_unhandled), nullptr);
            Exception_SetUnhandledHandler(&handler, nullptr);
        }
        Error_Raise("the global init failed on purpose");
    }
    return result;
}

void twl_Object_obj_frames_Create_0(CInstance*, CInstance*) {
    RunRecord& run = g_runs.back();
    ZVObjectBase* object = Script_GetFunctionObject(SCRIPT_ID_BASE + 0);
    CScript* script = Script_GetByIndex(0);
    run.ownFunctionObject = object != nullptr && script != nullptr && object == script->functionObject;
    if (!run.ownFunctionObject) return;  // an earlier run's object is not touched
    RValue* calls = ZVObjectBase::FindSlotByName(object, "calls");
    run.staticsLeftOver = calls != nullptr && calls->Kind() != VALUE_UNSET;
    object->AddInt("calls", 1);
}

void twl_Object_obj_frames_Step_0(CInstance*, CInstance*) {
    if (++g_runs.back().frames == kFramesPerRun) Run_SetNewRoom(-100);
}

const TestCode kFrameGameCode[] = {
    TW_TEST_CODE(twl_GlobalScript_init),
    TW_TEST_CODE(twl_Script_on_unhandled),
    TW_TEST_CODE(twl_Object_obj_frames_Create_0),
    TW_TEST_CODE(twl_Object_obj_frames_Step_0),
};
TestLinkage<4> g_frameGameLinkage;
int FrameGameLink(CompiledCodeLinkage* linkage) { return g_frameGameLinkage.Fill(linkage, kFrameGameCode, 4, 4); }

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
        g_initFails = false;
        g_handlerResult = 0;
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }
    std::string WriteGame(const std::string& folder, const std::string& name, bool breakSize = false) {
        twdata::Writer w;
        twdata::General g;
        g.gameName = "RunnerTest";
        w.SetGeneral(g);
        w.SetOptions(twdata::Options());
        w.AddString("hello");
        std::vector<uint8_t> bytes = BuildGameFile(w);
        if (breakSize) twdata::SetSizeWord(bytes, 1);
        mkdir(folder.c_str(), 0755);
        return SaveGameFile(folder + name, bytes);
    }
    int Run(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return Runner_Main(static_cast<int>(argv.size()), argv.data());
    }
    // The game of compiled events above, in folder/name.
    std::string WriteFrameGame(const std::string& folder, const std::string& name) {
        twdata::Writer w;
        twdata::General g;
        g.gameName = "RunnerFrames";
        g.roomOrder = {0};
        g.lastInstanceId = 100010;
        w.SetGeneral(g);
        w.SetOptions(twdata::Options());
        w.AddScript({.name = "twl_Script_on_unhandled", .codeIndex = 1});
        w.AddGlobalInit(0);
        twdata::Object obj;
        obj.name = "obj_frames";
        obj.events = {{.type = 0, .subtype = 0, .codeIndex = 2}, {.type = 3, .subtype = 0, .codeIndex = 3}};
        twdata::AddObjects(w, {obj});
        twdata::Room room;
        room.name = "rm_frames";
        room.speed = 240;
        room.instances = {{.x = 8, .y = 8, .object = 0, .id = 100001}};
        twdata::AddRooms(w, {room});
        mkdir(folder.c_str(), 0755);
        return WriteGameFile(w, folder + name);
    }
    // Runs the program with the game's compiled events linked in.
    int RunFrameGame(std::vector<std::string> args) {
        g_runs.clear();
        GameData_SetLinkageFunction(FrameGameLink);
        int rc = Run(std::move(args));
        GameData_SetLinkageFunction(nullptr);
        return rc;
    }
    std::string root;
};

// A restart ("-exit") on the windowed path runs the second game as the first:
// its global-init script, its first room and its frames, and with its own
// function objects, not the first game's (whose statics and prototype it
// would otherwise see).
TEST_F(RunnerMainTest, ExitRestartRunsTheNextGameFromItsStartThroughItsFrames) {
    std::string first = WriteFrameGame(root + "one/", "data.win");
    std::string second = WriteFrameGame(root + "two/", "data.win");
    testing::internal::CaptureStdout();
    int rc = RunFrameGame({"zandorin", "-game", first, "-exit", second});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out.find("Game ended before loading first room"), std::string::npos) << out;
    ASSERT_EQ(g_runs.size(), 2u) << "the second game's global-init script did not run";
    for (size_t i = 0; i < g_runs.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "first game" : "second game");
        EXPECT_EQ(g_runs[i].frames, kFramesPerRun);
        EXPECT_TRUE(g_runs[i].ownFunctionObject);
        EXPECT_FALSE(g_runs[i].staticsLeftOver);
    }
    EXPECT_FALSE(Run_IsRunning());
}

// A script error in a global-init script is reported like any uncaught
// script exception: its message and stack trace and exit code 1, or the
// game's unhandled-exception handler and its result. The game does not run
// and the "-exit" game does not follow.
TEST_F(RunnerMainTest, ScriptErrorInGlobalInitIsReportedAsUncaught) {
    std::string game = WriteFrameGame(root + "err/", "data.win");
    std::string next = WriteFrameGame(root + "next/", "data.win");
    g_initFails = true;

    g_handlerResult = 7;
    EXPECT_EQ(RunFrameGame({"zandorin", "-game", game, "-headless", "-exit", next}), 7);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].frames, 0);

    // Without a handler (the first run's went with it): the report and 1.
    g_handlerResult = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int rc = RunFrameGame({"zandorin", "-game", game, "-exit", next});
    std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(g_runs.size(), 1u);
    EXPECT_NE(out.find("the global init failed on purpose"), std::string::npos) << out;
    EXPECT_NE(out.find("twl_GlobalScript_init"), std::string::npos) << out;  // the stack trace
    EXPECT_EQ(out.find("Unhandled exception during start-up"), std::string::npos) << out;
    EXPECT_FALSE(Run_IsRunning());
}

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

}  // namespace Runner_test
