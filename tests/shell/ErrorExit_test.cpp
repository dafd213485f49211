// A script error that nothing catches ends the game through the same shutdown
// as a game that ends by itself: the runner returns the error's exit code
// instead of the process ending on the spot, no more of the game's events
// run, and the room, object, sprite, layer and shader tables are torn down.
// Each case is its own process (CTest runs them one by one), so under the
// AddressSanitizer build LeakSanitizer checks at exit that nothing of the
// ended game was left behind.
#include "shell/Runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/device/Surface.h"
#include "graphics/shader/Shader.h"
#include "graphics/sprites/SpriteTable.h"
#include "script/Exception.h"
#include "shell/CommandLine.h"
#include "shell/GameData.h"
#include "support/GameFile.h"
#include "support/TestLinkage.h"
#include "world/Object_Main.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"

namespace ErrorExit_test {

namespace {

// Where the hero's code raises the error; kNone ends the game after
// kEndFrame frames.
enum class FailIn { kNone, kCreate, kStep, kDraw };
constexpr int kFailFrame = 3;
constexpr int kEndFrame = 10;

FailIn g_failIn = FailIn::kNone;
int g_steps = 0;
int g_draws = 0;
int g_gameEnds = 0;

// Drawing part of a surface that does not exist raises the error.
void DrawMissingSurface() { GR_Surface_DrawPart(987654, 0, 0, 8, 8, 0, 0, 1, 1, 0xFFFFFF, 1); }

void twl_Object_obj_hero_Create_0(CInstance*, CInstance*) {
    if (g_failIn == FailIn::kCreate) DrawMissingSurface();
}

void twl_Object_obj_hero_Step_0(CInstance*, CInstance*) {
    ++g_steps;
    if (g_failIn == FailIn::kStep && g_steps == kFailFrame) DrawMissingSurface();
    if (g_steps == kEndFrame) Run_SetNewRoom(-100);
}

void twl_Object_obj_hero_Draw_0(CInstance*, CInstance*) {
    ++g_draws;
    if (g_failIn == FailIn::kDraw && g_steps == kFailFrame) DrawMissingSurface();
}

void twl_Object_Other_3(CInstance*, CInstance*) { ++g_gameEnds; }

const TestCode kCode[] = {
    TW_TEST_CODE(twl_Object_obj_hero_Create_0),
    TW_TEST_CODE(twl_Object_obj_hero_Step_0),
    TW_TEST_CODE(twl_Object_obj_hero_Draw_0),
    TW_TEST_CODE(twl_Object_Other_3),
};
TestLinkage<4> g_linkage;
int Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 4, 4); }

struct Case {
    const char* name;
    FailIn failIn;
    int exitCode;
    int steps;      // Step events run
    int gameEnds;   // Game End events run (the hero and three coins)
};

class ErrorExitTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zerrexit_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        g_CommandLine = CommandLineOptions();
        g_steps = g_draws = g_gameEnds = 0;
    }
    void TearDown() override {
        g_CommandLine = CommandLineOptions();
        g_failIn = FailIn::kNone;
        GameData_SetLinkageFunction(nullptr);
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }
    std::string root;
};

TEST_P(ErrorExitTest, EndsThroughTheNormalShutdown) {
    const Case& c = GetParam();
    const std::string game = SaveGameFile(root + "/data.win", WriteManifestText(ReadFixture("error_exit.json")));
    g_failIn = c.failIn;
    GameData_SetLinkageFunction(Link);
    std::string args[] = {"zandorin", "-game", game};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data()};

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = Runner_Main(3, argv);
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

    // Reaching this line at all is the point: the run came back to its caller.
    EXPECT_EQ(rc, c.exitCode) << out;
    const bool failed = c.failIn != FailIn::kNone;
    EXPECT_EQ(out.find("Trying to use non-existing surface.") != std::string::npos, failed) << out;
    EXPECT_EQ(g_steps, c.steps);
    if (c.failIn == FailIn::kCreate) {
        EXPECT_EQ(g_draws, 0);
    }
    // After the error no event of the game runs, Game End included.
    EXPECT_EQ(g_gameEnds, c.gameEnds);
    EXPECT_FALSE(Run_IsRunning());
    // Every table of the game is gone.
    EXPECT_EQ(Room_GetCurrent(), nullptr);
    EXPECT_EQ(Room_GetCount(), 0);
    EXPECT_EQ(Object_Get(0), nullptr);
    EXPECT_EQ(Sprite_Count(), 0);
    EXPECT_EQ(Shader_GetCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrorExitTest,
                         ::testing::Values(Case{"EndsByItself", FailIn::kNone, 0, kEndFrame, 4},
                                           Case{"ErrorInCreate", FailIn::kCreate, 1, 0, 0},
                                           Case{"ErrorInStep", FailIn::kStep, 1, kFailFrame, 0},
                                           Case{"ErrorInDraw", FailIn::kDraw, 1, kFailFrame, 0}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace ErrorExit_test
