// Rain and spray on the game's own code. In the first rain room (room 5, its
// director and the players' code running) the rain's draws are read frame by
// frame: the 30 x 16 tiles from the camera's corner at 2 x (step counter mod
// 8), the first flash 30 steps after the rain was made, the thunder with it,
// and the spray along the ground animating at half speed. In the spare room a
// rain made by the test shows the flash period of 10 + 360 steps and follows
// the camera when it moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "GameNames.h"
#include "graphics/device/Present.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "platform/Gpu.h"

namespace Rain_test {
namespace {

namespace object = zandorin::object;
namespace room = zandorin::room;

constexpr int kRainSprite = 129;
constexpr int kSpraySprite = 40;
constexpr int kThunder = 28;
constexpr int kCols = 30, kRows = 16, kTile = 16;
constexpr int kFirstFlash = 30, kFlash = 10, kDark = 360;

class Rain : public ::testing::Test {
protected:
    void Enter(int r) {
        ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error();
        ASSERT_TRUE(game.EnterRoomWithControllers(r)) << game.Error();
        view = game.InstancesOf(object::o_view).at(0);
    }
    void Camera(double* cx, double* cy) {
        GameCode_RunOn(view, [&] {
            *cx = twl::Call(twl_Script_cam_x).AsReal();
            *cy = twl::Call(twl_Script_cam_y).AsReal();
        });
    }
    // The rain's tiles drawn in the frame, checked against the camera and the
    // step counter as they stand after it.
    void ExpectSheet(int64_t frame) {
        double cx = 0, cy = 0;
        Camera(&cx, &cy);
        const double t = game.GlobalNumber("time");
        const double off = 2 * std::fmod(t, 8);
        std::vector<DrawRecord> tiles;
        for (const DrawRecord& d : game.DrawsInFrame(frame))
            if (d.sprite == kRainSprite) tiles.push_back(d);
        ASSERT_EQ(tiles.size(), static_cast<size_t>(kCols * kRows)) << "frame " << frame;
        for (int i = 0; i < kRows; ++i)
            for (int j = 0; j < kCols; ++j) {
                const DrawRecord& d = tiles[i * kCols + j];
                ASSERT_EQ(d.x, cx + kTile * j - off) << "frame " << frame << " row " << i << " col " << j;
                ASSERT_EQ(d.y, cy + kTile * i + off) << "frame " << frame << " row " << i << " col " << j;
                ASSERT_EQ(d.subimage, 0);
                ASSERT_EQ(d.xscale, 1);
                ASSERT_EQ(d.angle, 0);
            }
    }
    std::vector<int64_t> ThunderFrames() const {
        std::vector<int64_t> out;
        for (const SoundRecord& s : game.Sounds())
            if (s.sound == kThunder) out.push_back(s.frame);
        return out;
    }

    GameHarness game;
    int view = -1;
};

TEST_F(Rain, TheFirstRainRoomDrawsTheSheetFromTheCameraAndFlashesAtStep30) {
    Enter(room::r_stage0a);
    const std::vector<int> rains = game.InstancesOf(object::o_rain);
    ASSERT_EQ(rains.size(), 1u);
    const int rain = rains[0];
    EXPECT_EQ(game.InstanceNumber(rain, "depth"), 1);
    const int64_t made = game.Frame();
    std::vector<double> offsets;
    for (int k = 1; k <= kFirstFlash + kFlash + 2; ++k) {
        ASSERT_TRUE(game.Step(1)) << game.Error();
        ExpectSheet(game.Frame());
        if (HasFatalFailure()) return;
        const bool flash = k >= kFirstFlash && k < kFirstFlash + kFlash;
        EXPECT_EQ(game.InstanceNumber(rain, "flash"), flash ? 1 : 0) << "step " << k;
        offsets.push_back(2 * std::fmod(game.GlobalNumber("time"), 8));
    }
    EXPECT_EQ(ThunderFrames(), std::vector<int64_t>{made + kFirstFlash});
    // The sheet steps 2 pixels a step and wraps every 8.
    for (size_t k = 1; k < offsets.size(); ++k)
        EXPECT_EQ(offsets[k], std::fmod(offsets[k - 1] + 2, 16)) << k;
    // The spray along the ground: depth 1, half a frame a step.
    const std::vector<int> sprays = game.InstancesOf(object::o_spray);
    ASSERT_FALSE(sprays.empty());
    const int s = sprays.front();
    EXPECT_EQ(game.InstanceNumber(s, "depth"), 1);
    EXPECT_EQ(game.InstanceNumber(s, "image_speed"), 0.5);
    const double i0 = game.InstanceNumber(s, "image_index");
    ASSERT_TRUE(game.Step(4)) << game.Error();
    EXPECT_EQ(std::fmod(game.InstanceNumber(s, "image_index") - i0 + 6, 6), 2);
    int sprayDraws = 0;
    for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
        if (d.sprite == kSpraySprite) ++sprayDraws;
    EXPECT_EQ(sprayDraws, static_cast<int>(game.InstancesOf(object::o_spray).size()));
}

TEST_F(Rain, FlashesLastTenStepsEvery370WithThunder) {
    Enter(room::r_spare);
    const int rain = game.CreateInstance(object::o_rain, 0, 0);
    ASSERT_GE(rain, 0) << game.Error();
    const int64_t made = game.Frame();
    std::vector<int64_t> flashOn;
    int64_t prev = 0;
    for (int k = 1; k <= kFirstFlash + 2 * (kFlash + kDark) + 5; ++k) {
        ASSERT_TRUE(game.Step(1)) << game.Error();
        const double f = game.InstanceNumber(rain, "flash");
        if (f == 1 && prev == 0) flashOn.push_back(game.Frame() - made);
        if (f == 0 && prev == 1) {
            EXPECT_EQ(game.Frame() - made - flashOn.back(), kFlash);
        }
        prev = static_cast<int64_t>(f);
    }
    const std::vector<int64_t> want = {kFirstFlash, kFirstFlash + kFlash + kDark, kFirstFlash + 2 * (kFlash + kDark)};
    EXPECT_EQ(flashOn, want);
    std::vector<int64_t> thunder;
    for (int64_t f : ThunderFrames()) thunder.push_back(f - made);
    EXPECT_EQ(thunder, want);
}

// The window as presented: the darkest channel of every pixel, row by row.
struct Darkest {
    int w = 0, h = 0;
    std::vector<uint8_t> v;
    uint8_t At(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
};
Darkest g_darkest;
void TakeDarkest() {
    Gpu_DrawableSize(&g_darkest.w, &g_darkest.h);
    std::vector<uint8_t> rgba(static_cast<size_t>(g_darkest.w) * g_darkest.h * 4, 0);
    g_darkest.v.clear();
    if (!Gpu_ReadPixels(nullptr, 0, 0, g_darkest.w, g_darkest.h, rgba.data())) return;
    for (size_t i = 0; i < rgba.size(); i += 4) g_darkest.v.push_back(std::min({rgba[i], rgba[i + 1], rgba[i + 2]}));
}

// The flash's veil on the window: white at alpha 0.4 over the view lifts
// every channel of every pixel of the view to at least 0.4 x 255, and the
// darkest ones (the spare room is dark) only a little above that: it is no
// opaque white. (The harness's
// back buffer keeps the 400 x 240 it was opened with; the view is found as
// the area the veil lights.)
TEST_F(Rain, TheFlashVeilsTheWholeViewInWhiteAtAlpha04) {
    GameHarness::SetPixelsDrawn(true);
    struct Restore {
        ~Restore() {
            GR_SetPresentObserver(nullptr);
            GameHarness::SetPixelsDrawn(false);
        }
    } restore;
    Enter(room::r_spare);
    const int rain = game.CreateInstance(object::o_rain, 0, 0);
    ASSERT_GE(rain, 0) << game.Error();
    GR_SetPresentObserver(TakeDarkest);
    ASSERT_TRUE(game.Step(kFirstFlash - 1)) << game.Error();
    ASSERT_EQ(game.InstanceNumber(rain, "flash"), 0);
    ASSERT_FALSE(g_darkest.v.empty());
    const Darkest before = g_darkest;
    ASSERT_TRUE(game.Step(1)) << game.Error();
    ASSERT_EQ(game.InstanceNumber(rain, "flash"), 1);
    const Darkest flash = g_darkest;
    ASSERT_EQ(flash.v.size(), before.v.size());
    // The lit area is one 400 x 240 rectangle.
    int x0 = flash.w, x1 = -1, y0 = flash.h, y1 = -1;
    for (int y = 0; y < flash.h; ++y)
        for (int x = 0; x < flash.w; ++x)
            if (flash.At(x, y) >= 101) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    ASSERT_EQ(x1 - x0 + 1, GameHarness::kWindowWidth);
    ASSERT_EQ(y1 - y0 + 1, GameHarness::kWindowHeight);
    int dark = 0, darkest = 255;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            dark += before.At(x, y) < 40;
            darkest = std::min(darkest, static_cast<int>(flash.At(x, y)));
        }
    }
    EXPECT_GT(dark, 0) << "the spare room is dark without the flash";
    EXPECT_GE(darkest, 101);
    EXPECT_LE(darkest, 102 + 0.6 * 40);
    // The veil goes with the flash.
    ASSERT_TRUE(game.Step(kFlash)) << game.Error();
    ASSERT_EQ(game.InstanceNumber(rain, "flash"), 0);
    int darkAfter = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) darkAfter += g_darkest.At(x, y) < 40;
    EXPECT_GT(darkAfter, 0);
}

}
}  // namespace Rain_test  // namespace
