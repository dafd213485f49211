// The program ends with sound playing on the output device (SDL's dummy
// driver: its own mixing thread) by every way a game ends: the game ends
// itself, an uncaught script error, the window's quit request. The game's
// own data file runs in the program's runner with o_logo's Create starting a
// looping effect and the music track, and o_view's Step ending the game on a
// chosen frame. The run must come back to its caller with the sound system
// shut down; each case is its own process (CTest runs them one by one), so
// the sanitizer builds check at exit that nothing of the sound system ran or
// was left behind after the runner returned.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "audio/Audio_System.h"
#include "audio/Audio_Voice.h"
#include "core/Error.h"
#include "harness/GameCode.h"
#include "twl/Twl.h"
#include "shell/CommandLine.h"
#include "shell/GameData.h"
#include "shell/Runner.h"
#include "shell/Window.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"

namespace SoundExit_test {
namespace {

namespace code = zandorin::code;

enum class End { kGameEnd, kError, kQuit };
End g_end = End::kGameEnd;
constexpr int kEndFrame = 20;
int g_steps = 0;
int g_started = 0;

TWL_FUNCTION(audio_play_sound);

void LogoCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("test_create", self);
    twl::Code body(frame, self, other);
    // A looping effect and the (silent) music track keep voices busy.
    if (audio_play_sound(18, 1, true) >= 400001) ++g_started;
    if (audio_play_sound(0, 10, true) >= 400001) ++g_started;
}

void ViewStep(CInstance*, CInstance*) {
    if (++g_steps != kEndFrame) return;
    switch (g_end) {
        case End::kGameEnd: Run_SetNewRoom(-100); break;
        case End::kError: Error_Raise("the test ends the game with an error"); break;
        case End::kQuit: Window_PostQuit(); break;
    }
}

int ExitLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    GameCode_KeepObjects(linkage);
    linkage->scripts[code::twl_Object_o_logo_Create_0].function = reinterpret_cast<void*>(&LogoCreate);
    linkage->scripts[code::twl_Object_o_view_Step_0].function = reinterpret_cast<void*>(&ViewStep);
    return 0;
}

struct Case {
    const char* name;
    End end;
    int exitCode;
};

class SoundExit : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zsoundexit_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        g_CommandLine = CommandLineOptions();
        g_steps = g_started = 0;
    }
    void TearDown() override {
        g_CommandLine = CommandLineOptions();
        GameData_SetLinkageFunction(nullptr);
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }
    std::string root;
};

TEST_P(SoundExit, TheRunnerComesBackWithTheSoundSystemShutDown) {
    const Case& c = GetParam();
    g_end = c.end;
    GameData_SetLinkageFunction(ExitLinkage);
    std::string args[] = {"zandorin", "-game", TW_GAME_DATA};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data()};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = Runner_Main(3, argv);
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, c.exitCode) << out;
    // Both sounds played on the open device until the end.
    EXPECT_EQ(g_started, 2) << out;
    EXPECT_EQ(g_steps, kEndFrame);
    // Nothing of the sound system is left: no device, no voice, the flag off.
    EXPECT_FALSE(Audio_IsOn());
    EXPECT_TRUE(Audio_VoiceTable().empty());
    EXPECT_FALSE(Run_IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Ends, SoundExit,
                         ::testing::Values(Case{"GameEnd", End::kGameEnd, 0}, Case{"UncaughtError", End::kError, 1},
                                           Case{"WindowQuit", End::kQuit, 0}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}
}  // namespace SoundExit_test  // namespace
