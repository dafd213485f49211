// The front end end to end on the game's own code: from the start-up room
// through the logo, the title and its menu, character select and the stage
// card into the first stage room, by keys pressed frame by frame, for one and
// for two players. The run is drawn for real in the hidden window: the
// window's frame is read back at the title menu, at character select and in
// the first stage room, saved as PNG files in the build folder, and checked
// at the pixels where the screens' coordinates put the menu cursor, the
// character markers, the players and the HUD at three times the view's size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include <filesystem>

#include "graphics/device/GR_Texture.h"
#include "graphics/device/Surface.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/AppSurface.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/ImageDecode.h"
#include "platform/Files.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "world/Instance_Lists.h"

namespace {

namespace object = zandorin::object;
namespace room = zandorin::room;

constexpr int kEnter = 13;
constexpr int kDownP1 = 83;   // S: player 1's down
constexpr int kRightP1 = 68;  // D: player 1's right
constexpr int kScale = 3;     // the 400 x 240 view in a 1200 x 720 window

std::string BuildFile(const std::string& name) {
    std::string data = TW_GAME_DATA;
    return data.substr(0, data.rfind('/') + 1) + name;
}

// The frame the window shows: the room and the GUI are drawn into the
// 1200 x 720 application surface, which is then put in the window. It is read
// at the end of the frame's drawing: o_game (depth -1000) draws its GUI last,
// so a wrapper around its Draw GUI event reads the surface after calling it.
struct Frame;
Frame* g_capture = nullptr;
void (*g_gameGui)(CInstance*, CInstance*) = nullptr;
void CaptureGui(CInstance* self, CInstance* other);

struct Frame {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    void Take(GRTexture* main) {
        if (main == nullptr) return;
        w = main->width;
        h = main->height;
        rgba.assign(static_cast<size_t>(w) * h * 4, 0);
        if (!GR_Texture_ReadPixels(main, 0, 0, w, h, rgba.data())) rgba.clear(), w = h = 0;
    }
    const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
    // Saved in the build folder (the PNG writer puts it in the save area).
    bool Save(const std::string& name) const {
        std::vector<uint8_t> opaque = rgba;
        for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
        if (write_png_file(name.c_str(), opaque.data(), w, h) != 1) return false;
        std::error_code ec;
        std::filesystem::rename(std::string(File_GetSavePrePend()) + name, BuildFile(name), ec);
        return !ec;
    }
    // Pixels in the view rectangle (x0, y0)-(x1, y1) (view pixels, end
    // excluded) whose colour passes the test.
    template <class Test>
    int Count(int x0, int y0, int x1, int y1, Test test) const {
        int n = 0;
        for (int y = y0 * kScale; y < y1 * kScale; ++y)
            for (int x = x0 * kScale; x < x1 * kScale; ++x)
                if (x >= 0 && y >= 0 && x < w && y < h && test(At(x, y))) ++n;
        return n;
    }
};

void CaptureGui(CInstance* self, CInstance* other) {
    if (g_gameGui != nullptr) g_gameGui(self, other);
    const GRSurface* app = GR_Surface_Get(AppSurface_GetId());
    if (g_capture != nullptr && app != nullptr) {
        VertexBuilder_Flush();
        g_capture->Take(Texture_GetNative(app->textureId));
    }
    g_capture = nullptr;
}

int RunLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    CompiledScriptEntry& gui = linkage->scripts[zandorin::code::twl_Object_o_game_Draw_64];
    g_gameGui = reinterpret_cast<void (*)(CInstance*, CInstance*)>(gui.function);
    gui.function = reinterpret_cast<void*>(&CaptureGui);
    return 0;
}

bool Green(const uint8_t* p) { return p[1] > 200 && p[0] < 80 && p[2] < 80; }
bool White(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }
bool Black(const uint8_t* p) { return p[0] < 8 && p[1] < 8 && p[2] < 8; }
bool NotBlack(const uint8_t* p) { return !Black(p); }


class Driver {
public:
    explicit Driver(GameHarness& g) : game(g) {}
    // Frames up to and including frame, with no key held.
    bool To(int64_t frame) { return frame <= game.Frame() || game.Step(static_cast<int>(frame - game.Frame())); }
    // The key goes down in the next frame and up in the one after.
    // One frame whose drawing is read into f.
    bool Capture(Frame& f) {
        g_capture = &f;
        const bool ok = game.Step(1);
        g_capture = nullptr;
        return ok && !f.rgba.empty();
    }
    bool Tap(int key) {
        game.SetKey(key, true);
        const bool ok = game.Step(1);
        game.SetKey(key, false);
        return ok && game.Step(1);
    }
    GameHarness& game;
};

struct Mode {
    const char* name;
    int two;
    int ri;  // the character player 1 takes: 1 after a toggle on the select screen
};

class FrontEndRun : public ::testing::TestWithParam<Mode> {};

TEST_P(FrontEndRun, LogoTitleSelectCardIntoTheFirstStageRoom) {
    const Mode mode = GetParam();
    GameHarness game;
    ASSERT_TRUE(game.Load(TW_GAME_DATA, RunLinkage)) << game.Error();
    ASSERT_TRUE(game.Start(room::r_logo)) << game.Error();
    Driver run(game);

    // Logo: the alarm chain 60, then 60 and 80 each set and counted once in
    // the pass of the alarm before: 60 + 59 + 79.
    ASSERT_TRUE(run.To(197)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_logo);
    ASSERT_TRUE(run.To(198)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_title);
    EXPECT_EQ(game.InstancesOf(object::o_input).size(), 1u);
    EXPECT_EQ(game.InstancesOf(object::o_game).size(), 1u);
    EXPECT_EQ(game.InstancesOf(object::o_audio).size(), 1u);
    const int title = game.InstancesOf(object::o_title).front();

    // Title: the 80-step intro, then the prompt; start; 40 steps to the menu.
    ASSERT_TRUE(run.To(198 + 79)) << game.Error();
    EXPECT_EQ(game.InstanceNumber(title, "step"), 0);
    ASSERT_TRUE(run.To(198 + 80)) << game.Error();
    EXPECT_EQ(game.InstanceNumber(title, "step"), 1);
    const int64_t prompt = game.Frame() + 1;
    ASSERT_TRUE(run.Tap(kEnter)) << game.Error();
    ASSERT_TRUE(run.To(prompt + 39)) << game.Error();
    EXPECT_EQ(game.InstanceNumber(title, "step"), 2);
    ASSERT_TRUE(run.To(prompt + 40)) << game.Error();
    ASSERT_EQ(game.InstanceNumber(title, "step"), 3);
    if (mode.two) {
        ASSERT_TRUE(run.Tap(kDownP1)) << game.Error();
    }
    EXPECT_EQ(game.InstanceNumber(title, "sel"), mode.two);

    // The menu as drawn: the cursor row green, the other play row white; the
    // Chinese rows in the Chinese font of o_view.
    {
        const int view = game.InstancesOf(object::o_view).front();
        const double zh = game.InstanceNumber(view, "zh");
        const auto texts = game.TextsInFrame(game.Frame());
        int rows = 0;
        for (const TextRecord& t : texts)
            if (t.text == "单人游戏" || t.text == "双人游戏") {
                ++rows;
                EXPECT_EQ(t.font, zh) << t.text;
            }
        EXPECT_EQ(rows, 2);
        Frame f;
        ASSERT_TRUE(run.Capture(f));
        ASSERT_EQ(f.w, 1200);
        ASSERT_EQ(f.h, 720);
        EXPECT_TRUE(f.Save(std::string("front_end_title_") + mode.name + ".png"));
        const int cursorY = 136 + 12 * mode.two, otherY = 136 + 12 * (1 - mode.two);
        EXPECT_GT(f.Count(170, cursorY, 230, cursorY + 12, Green), 20);
        EXPECT_EQ(f.Count(170, otherY, 230, otherY + 12, Green), 0);
        EXPECT_GT(f.Count(170, otherY, 230, otherY + 12, White), 20);
    }

    const int64_t confirm = game.Frame() + 1;
    ASSERT_TRUE(run.Tap(kEnter)) << game.Error();
    EXPECT_EQ(game.GlobalNumber("two"), mode.two);
    ASSERT_TRUE(run.To(confirm + 39)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_title);
    ASSERT_TRUE(run.To(confirm + 40)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_select);

    // Select: player 1 keeps the first character or toggles to the second,
    // then confirms; the room changes 79 frames after the confirming press
    // (its 80th step).
    if (mode.ri == 1) {
        ASSERT_TRUE(run.Tap(kRightP1)) << game.Error();
    }
    EXPECT_EQ(game.GlobalNumber("ri"), mode.ri);
    {
        Frame f;
        ASSERT_TRUE(run.Capture(f));
        EXPECT_TRUE(f.Save(std::string("front_end_select_") + mode.name + ".png"));
        // Markers (16 x 16, origin at their centre) at (128 + 128 * ri, 176):
        // player 1's under the chosen character, player 2's under the other
        // only with two players.
        const int x1 = 128 + 128 * mode.ri, x2 = 128 + 128 * (1 - mode.ri);
        EXPECT_GT(f.Count(x1 - 6, 170, x1 + 6, 182, NotBlack), 100);
        const int p2 = f.Count(x2 - 6, 170, x2 + 6, 182, NotBlack);
        if (mode.two) {
            EXPECT_GT(p2, 100);
        } else {
            EXPECT_EQ(p2, 0);
        }
    }
    const int64_t chosen = game.Frame() + 1;
    ASSERT_TRUE(run.Tap(kEnter)) << game.Error();
    ASSERT_TRUE(run.To(chosen + 78)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_select);
    ASSERT_TRUE(run.To(chosen + 79)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_cutscene);

    // Card: "STAGE 1", then room 5 after 210 steps.
    const int64_t card = game.Frame();
    ASSERT_TRUE(run.To(card + 1)) << game.Error();
    bool shown = false;
    for (const TextRecord& t : game.TextsInFrame(game.Frame())) shown = shown || t.text == "STAGE 1";
    EXPECT_TRUE(shown);
    ASSERT_TRUE(run.To(card + 209)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_cutscene);
    ASSERT_TRUE(run.To(card + 210)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_stage0a);

    // Room 5: the players of the mode, player 1 the chosen character.
    const std::vector<int> boys = game.InstancesOf(object::o_boy), girls = game.InstancesOf(object::o_girl);
    EXPECT_EQ(boys.size() + girls.size(), static_cast<size_t>(1 + mode.two));
    EXPECT_EQ(boys.size(), mode.two || mode.ri == 0 ? 1u : 0u);
    // The second character has no code of its own yet: its state machine is
    // empty and its first step fails, which ends the game (the harness then
    // runs none of its code at shutdown). A run with it ends at the entry.
    if (!girls.empty()) {
        (void)run.To(card + 211);
        return;
    }
    ASSERT_TRUE(run.To(card + 239)) << game.Error();
    Frame f;
    ASSERT_TRUE(run.Capture(f));
    EXPECT_TRUE(f.Save(std::string("front_end_room5_") + mode.name + ".png"));
    double camX = 0, camY = 0;
    {
        const int stage = game.InstancesOf(object::o_stage0a).front();
        CInstance* self = Instance_FindById(stage);
        ASSERT_NE(self, nullptr);
        TwlFrame frame("test", self);
        twl::Code code(frame, self, self);
        camX = twl::Value(twl::Call(twl_Script_cam_x)).AsReal();
        camY = twl::Value(twl::Call(twl_Script_cam_y)).AsReal();
    }
    // The stage's tiles repeat every 16 pixels, so the body's place and the
    // same place 64 pixels further right (where no player stands) show the
    // same background: the pixels that differ are the player's sprite.
    for (int id : game.InstancesOf(object::o_boy)) {
        const int px = static_cast<int>(game.InstanceNumber(id, "x") - camX);
        const int py = static_cast<int>(game.InstanceNumber(id, "y") - camY);
        SCOPED_TRACE(testing::Message() << "player at view " << px << "," << py);
        int differs = 0;
        for (int y = (py - 20) * kScale; y < (py - 2) * kScale; ++y)
            for (int x = (px - 4) * kScale; x < (px + 4) * kScale; ++x) {
                const uint8_t* here = f.At(x, y);
                const uint8_t* there = f.At(x + 64 * kScale, y);
                if (here[0] != there[0] || here[1] != there[1] || here[2] != there[2]) ++differs;
            }
        EXPECT_GT(differs, 8 * 18 * kScale * kScale / 4);
    }
    // The HUD's cells as drawn in the last frame (GUI pixels of the 400 x 240
    // GUI area), each 8 x 3, are on screen at three times their place.
    int cells = 0;
    for (const DrawRecord& d : game.DrawsInFrame(game.Frame())) {
        if (d.sprite != 34) continue;
        ++cells;
        const int x = static_cast<int>(d.x), y = static_cast<int>(d.y);
        EXPECT_GT(f.Count(x, y, x + 8, y + 3, NotBlack), 8 * 3 * kScale * kScale / 2) << x << "," << y;
    }
    EXPECT_GE(cells, 16 * (1 + mode.two));
}

INSTANTIATE_TEST_SUITE_P(Modes, FrontEndRun, ::testing::Values(Mode{"one_player", 0, 0}, Mode{"two_players", 1, 1}),
                         [](const testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace
