// The runner's start-up makes the background and sprite textures once the
// graphics device exists, and its shutdown frees both tables (before the
// texture table and the data file they point into).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/Console.h"
#include "datawriter/DataWriter.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/Background.h"
#include "shell/CommandLine.h"
#include "shell/Runner.h"
#include "support/CaptureConsole.h"
#include "support/GameFile.h"

namespace RunnerTextures_test {

namespace {

class RunnerTexturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zrunner_tex_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = std::string(tmpl) + "/";
        setenv("XDG_DATA_HOME", (root + "xdg").c_str(), 1);
        g_CommandLine = CommandLineOptions();
    }
    void TearDown() override {
        g_CommandLine = CommandLineOptions();
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }
    std::string root;
};

TEST_F(RunnerTexturesTest, WindowedRunMakesTexturesAfterTheDeviceAndFreesTheTablesAtShutdown) {
    // A game without rooms (it ends at once) that has a sprite and a background.
    twdata::Writer w;
    twdata::General g;
    g.gameName = "RunnerTextures";
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(32, 32), 16);
    twdata::Background b;
    b.name = "bg_run";
    b.page = 0;
    twdata::AddBackgrounds(w, {b}, pages);
    twdata::Sprite s;
    s.name = "spr_run";
    s.frames = {0};
    twdata::SpriteSet sprites;
    sprites.sprites = {s};
    twdata::AddSprites(w, sprites, pages);
    mkdir((root + "g/").c_str(), 0755);
    std::string game = WriteGameFile(w, root + "g/data.win");

    CaptureConsole startup, output;
    tagIConsole* saved = VerboseConsole;
    tagIConsole* savedNormal = NormalConsole;
    VerboseConsole = &startup;
    NormalConsole = &output;
    std::vector<std::string> args = {"zandorin", "-game", game};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    const int rc = Runner_Main(static_cast<int>(argv.size()), argv.data());
    VerboseConsole = saved;
    NormalConsole = savedNormal;
    EXPECT_EQ(rc, 0);

    const std::string& log = startup.text;
    const size_t device = log.find("GR_D3D_Init()\n");
    const size_t backgrounds = log.find("Background_InitTextures()\n");
    const size_t spritesAt = log.find("Sprite_InitTextures()\n");
    const size_t load = log.find("LoadGameData()\n");
    ASSERT_NE(device, std::string::npos) << log;
    ASSERT_NE(backgrounds, std::string::npos) << log;
    ASSERT_NE(spritesAt, std::string::npos) << log;
    ASSERT_NE(load, std::string::npos) << log;
    EXPECT_LT(device, backgrounds);
    EXPECT_LT(backgrounds, spritesAt);
    EXPECT_LT(spritesAt, load);
    // Both chunks loaded (a broken one would fail the load with a message).
    EXPECT_EQ(output.text.find("Failed to load"), std::string::npos) << output.text;
    EXPECT_NE(output.text.find("Run_Start"), std::string::npos) << output.text;

    // The loaded tables were freed by the shutdown.
    EXPECT_EQ(Background_Count(), 0);
    EXPECT_EQ(Sprite_TableLength(), 0);
}

}  // namespace

}  // namespace RunnerTextures_test
