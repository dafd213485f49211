// The start-up splash: the fitted rectangle, the waits between its frames,
// the image as the window shows it, and no splash in a headless run.
#include "shell/Splash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/DrawState.h"
#include "graphics/device/Present.h"
#include "graphics/textures/ImageDecode.h"
#include "platform/Files.h"
#include "support/GpuFixture.h"

namespace Splash_test {

namespace {

std::vector<int64_t> g_waits;
void CountWait(int64_t micros) { g_waits.push_back(micros); }

TEST(SplashFitTest, LetterboxesToTheWindow) {
    struct Case {
        int w, h, iw, ih;
        SplashRect want;
    };
    const Case cases[] = {
        {160, 96, 32, 16, {0, 8, 160, 88}},     // wider than the window: bars above and below
        {160, 96, 16, 16, {32, 0, 128, 96}},    // narrower: bars left and right
        {160, 96, 320, 192, {0, 0, 160, 96}},   // same aspect: fills the window
        {160, 0, 16, 16, {0, 0, 160, 0}},       // no window height: the whole window
        {160, 96, 16, 0, {0, 0, 160, 96}},      // no image height: the whole window
    };
    for (const Case& c : cases) {
        const SplashRect r = Splash_Fit(c.w, c.h, c.iw, c.ih);
        EXPECT_FLOAT_EQ(r.x0, c.want.x0) << c.iw << "x" << c.ih;
        EXPECT_FLOAT_EQ(r.y0, c.want.y0) << c.iw << "x" << c.ih;
        EXPECT_FLOAT_EQ(r.x1, c.want.x1) << c.iw << "x" << c.ih;
        EXPECT_FLOAT_EQ(r.y1, c.want.y1) << c.iw << "x" << c.ih;
    }
}

class SplashTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        char tmpl[] = "/tmp/zsplash_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        std::filesystem::create_directories(root + "/game");
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        File_ResetSaveArea();
        File_SetGameName("SplashGame");
        File_SetGameFolder((root + "/game/").c_str());
        g_waits.clear();
        Splash_SetSleepHook(CountWait);
    }
    void TearDown() override {
        Splash_Draw(-1);
        Splash_SetSleepHook(nullptr);
        File_SetGameFolder(nullptr);
        File_ResetSaveArea();
        std::filesystem::remove_all(root);
    }
    // A 32 x 16 image, red on the left half and green on the right, as "splash.png".
    void WriteSplash() {
        std::vector<uint32_t> pixels(32 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) pixels[y * 32 + x] = x < 16 ? 0xFF0000FFu : 0xFF00FF00u;
        ASSERT_EQ(write_png_file("splash.png", pixels.data(), 32, 16), 1);
        std::filesystem::rename(root + "/data/SplashGame/splash.png", root + "/game/splash.png");
        ASSERT_TRUE(Splash_IsAvailable());
    }
    // One splash frame as the window shows it, read before the swap.
    std::vector<gpu_test::Rgba> DrawAndShow(int32_t frame) {
        gpu_test::PlainPixelStates();
        DrawState_Reset();
        GR_D3D_BeginScene();
        GR_D3D_Clear(0.0f, 0.0f, 0.0f, 1.0f);
        Splash_Draw(frame);
        VertexBuilder_Flush();
        GR_D3D_EndScene();
        GR_D3D_BlitToBackBuffer();
        return gpu_test::ReadTarget(nullptr, 0, 0, gpu_test::kWindowW, gpu_test::kWindowH);
    }

    std::string root;
};

TEST_F(SplashTest, ShowsTheImageBetweenBarsAndWaitsAfterTheFirstCall) {
    EXPECT_FALSE(Splash_IsAvailable());
    EXPECT_EQ(Splash_Draw(0), 0);  // no file: nothing drawn, nothing counted
    WriteSplash();
    const int w = gpu_test::kWindowW, h = gpu_test::kWindowH;
    const std::vector<gpu_test::Rgba> shown = DrawAndShow(0);
    // The 2:1 image in a 160 x 96 window: rows 8 to 87, red then green.
    const gpu_test::Rgba black{0, 0, 0, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255};
    gpu_test::CountMismatches(
        shown, w, h,
        [&](int x, int y) {
            if (y < 8 || y >= 88) return black;
            return x < 80 ? red : green;
        },
        "splash frame", 0, false);
    // The process's first call returns at once; every later one waits 500 ms.
    EXPECT_TRUE(g_waits.empty());
    for (int f = 1; f < 5; ++f) DrawAndShow(f);
    EXPECT_EQ(g_waits, std::vector<int64_t>(4, 500000));
    // A second start-up in the same process waits on its first frame too.
    Splash_Draw(-1);
    g_waits.clear();
    DrawAndShow(0);
    EXPECT_EQ(g_waits, std::vector<int64_t>(1, 500000));
}

TEST_F(SplashTest, HeadlessNeverShowsIt) {
    WriteSplash();
    const int32_t before = Splash_Draw(-1);
    Splash_Show(true);
    EXPECT_EQ(Splash_Draw(-1), before);
    EXPECT_TRUE(g_waits.empty());
    // With a window the five frames are drawn.
    Splash_Show(false);
    EXPECT_EQ(Splash_Draw(-1), before + 5);
}

}  // namespace

}  // namespace Splash_test
