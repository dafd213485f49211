// A character on a ladder is seen in front of it. In rooms 13 and 16 (the
// title's stage choices 4 and 5) the player walks right to the room's ladder
// by keys, holds up and climbs on the game's own code: the ladder lies
// behind the climber in depth and in the frame's draws, and in the picture
// the window presents, the climber looks the same over the ladder as it does
// with the ladder hidden.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "gamecode/e2e/Stage0Driver.h"
#include "graphics/device/Present.h"
#include "graphics/textures/ImageDecode.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "platform/Files.h"
#include "platform/Gpu.h"
#include "platform/Window.h"

namespace ClimbView_test {
namespace {

using namespace stage0run;

// What the window shows when a frame is presented (RGBA rows, top first).
struct Shown {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
    // Written to the save area, for a look at a failure.
    void Save(const std::string& name) const {
        std::vector<uint8_t> opaque = rgba;
        for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
        if (write_png_file(name.c_str(), opaque.data(), w, h) == 1)
            std::printf("saved %s%s\n", File_GetSavePrePend(), name.c_str());
    }
};
Shown g_shown;
void TakeShown() {
    Gpu_DrawableSize(&g_shown.w, &g_shown.h);
    g_shown.rgba.assign(static_cast<size_t>(g_shown.w) * g_shown.h * 4, 0);
    if (!Gpu_ReadPixels(nullptr, 0, 0, g_shown.w, g_shown.h, g_shown.rgba.data())) g_shown.rgba.clear();
}

struct Case {
    const char* name;
    int room;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

double OnView(const std::function<twl::Value()>& body) {
    CInstance* any = Room_GetCurrent()->active.head;
    TwlFrame frame("test", any);
    twl::Code code(frame, any, any);
    return body().AsReal();
}

class ClimbView : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // The window is made as large as the game makes it (three times the
        // view): the offscreen driver's back buffer keeps the size the
        // window was made with.
        PlatformWindow_OverrideScreen(1920, 1080, 0, 0);
        GameHarness::SetWindowSize(1200, 720);
        ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error();
    }
    void TearDown() override {
        GR_SetPresentObserver(nullptr);
        GameHarness::SetPixelsDrawn(false);
    }
    // One frame with every player untouchable.
    bool Frame() {
        for (int id : run.Players()) game.SetVariable(id, "miss_time", 1e9);
        return game.Step(1);
    }
    GameHarness game;
    Driver run{game};
};

TEST_P(ClimbView, TheClimberIsInFrontOfTheLadder) {
    const Case c = GetParam();
    ASSERT_TRUE(game.EnterRoomWithControllers(c.room)) << game.Error();
    ASSERT_TRUE(game.Step(1)) << game.Error();
    const std::vector<int> ladders = game.InstancesOf(object::o_ladder);
    ASSERT_EQ(ladders.size(), 1u);
    const int ladder = ladders[0];
    const double lx = run.Num(ladder, "x");
    ASSERT_EQ(run.Players().size(), 1u);
    const int boy = run.Players()[0];
    const double startY = run.Num(boy, "y");

    // Right to the ladder, then up.
    game.SetKey(kKeys[0].right, true);
    for (int f = 0; f < 900 && !(run.Num(boy, "x") > lx + 2 && run.Num(boy, "x") < lx + 14); ++f)
        ASSERT_TRUE(Frame()) << game.Error();
    game.SetKey(kKeys[0].right, false);
    ASSERT_GT(run.Num(boy, "x"), lx + 2) << "walked to the ladder";
    game.SetKey(kKeys[0].up, true);
    for (int f = 0; f < 40; ++f) ASSERT_TRUE(Frame()) << game.Error();
    game.SetKey(kKeys[0].up, false);
    ASSERT_TRUE(Frame()) << game.Error();
    const std::string anim = game.InstanceText(boy, "anim");
    ASSERT_TRUE(anim == "climb" || anim == "cmove") << anim;
    EXPECT_EQ(run.Num(boy, "x"), lx + 8) << "centred on the ladder";
    EXPECT_LT(run.Num(boy, "y"), startY - 30) << "climbed";

    // Behind the climber in depth (the climber alternates 4 and 5) and in
    // the order of the frame's draws.
    EXPECT_GT(run.Num(ladder, "depth"), 5);
    const int ladderSprite = static_cast<int>(run.Num(ladder, "sprite_index"));
    const int boySprite = static_cast<int>(run.Num(boy, "sprite_index"));
    int ladderDraw = -1, boyDraw = -1, k = 0;
    for (const DrawRecord& d : game.DrawsInFrame(game.Frame())) {
        if (d.sprite == ladderSprite && d.x == lx) ladderDraw = k;
        if (d.sprite == boySprite && d.x == run.Num(boy, "x")) boyDraw = k;
        ++k;
    }
    ASSERT_GE(ladderDraw, 0);
    ASSERT_GE(boyDraw, 0);
    EXPECT_GT(boyDraw, ladderDraw) << "the climber is drawn after the ladder";

    // The presented picture, in four still frames (enemies and shots
    // removed, so that only the two change): the ladder and the climber each
    // shown or hidden. Wherever the climber shows over the ladder's column
    // without the ladder, it shows the same with the ladder behind it.
    OnView([] {
        game::instance_destroy(game::o_enemy);
        game::instance_destroy(game::o_bullet_e);
        return twl::Value(0);
    });
    GameHarness::SetPixelsDrawn(true);
    GR_SetPresentObserver(TakeShown);
    auto picture = [&](bool ladderShown, bool climberShown, Shown& out) {
        ASSERT_TRUE(game.SetVariable(ladder, "visible", ladderShown));
        ASSERT_TRUE(game.SetVariable(boy, "visible", climberShown));
        ASSERT_TRUE(Frame()) << game.Error();
        ASSERT_FALSE(g_shown.rgba.empty());
        out = g_shown;
    };
    Shown both, ladderOnly, climberOnly, neither;
    picture(true, true, both);
    if (HasFatalFailure()) return;
    picture(true, false, ladderOnly);
    if (HasFatalFailure()) return;
    picture(false, true, climberOnly);
    if (HasFatalFailure()) return;
    picture(false, false, neither);
    if (HasFatalFailure()) return;
    ASSERT_EQ(game.InstanceText(boy, "anim"), anim) << "still on the ladder";
    ASSERT_EQ(run.Num(boy, "x"), lx + 8);
    // The view fills the window at a whole scale (the game's window size).
    const int scale = g_shown.w / 400;
    ASSERT_GE(scale, 1);
    ASSERT_EQ(g_shown.w, 400 * scale);
    ASSERT_EQ(g_shown.h, 240 * scale);
    const double camX = OnView([] { return twl::Call(twl_Script_cam_x); });
    const double camY = OnView([] { return twl::Call(twl_Script_cam_y); });
    const int top = static_cast<int>(run.Num(boy, "bbox_top") - camY) * scale;
    const int bottom = static_cast<int>(run.Num(boy, "bbox_bottom") - camY + 1) * scale - 1;
    const int left = static_cast<int>(lx - camX) * scale;
    const int width = 16 * scale;
    ASSERT_GE(left, 0);
    ASSERT_LE(left + width, g_shown.w);
    ASSERT_GE(top, 0);
    ASSERT_LT(bottom, g_shown.h);
    auto same = [](const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; };
    int ladderPixels = 0, climberPixels = 0, hidden = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x < left + width; ++x) {
            ladderPixels += !same(ladderOnly.At(x, y), neither.At(x, y));
            if (same(climberOnly.At(x, y), neither.At(x, y))) continue;
            ++climberPixels;
            // A climber pixel the ladder covers shows the ladder alone; one
            // of the climber's soft edges over the ladder shows a blend of
            // the two, which is the climber in front.
            hidden += !same(both.At(x, y), climberOnly.At(x, y)) && same(both.At(x, y), ladderOnly.At(x, y));
        }
    }
    const int area = (bottom - top + 1) * width;
    EXPECT_GT(ladderPixels, area / 4) << "the ladder is drawn in its column";
    EXPECT_GT(climberPixels, area / 4) << "the climber is drawn over the ladder's column";
    EXPECT_EQ(hidden, 0) << "climber pixels the ladder covers";
    if (HasFailure()) {
        both.Save(std::string("climb_view_") + c.name + "_both.png");
        climberOnly.Save(std::string("climb_view_") + c.name + "_climber.png");
    }
}

INSTANTIATE_TEST_SUITE_P(Rooms, ClimbView,
                         ::testing::Values(Case{"room13", room::r_stage3a}, Case{"room16", room::r_stage4a}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ClimbView_test
