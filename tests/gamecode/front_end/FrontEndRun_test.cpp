// The front end end to end on the game's own code: from the start-up room
// through the logo, the title and its menu, character select and the stage
// card into the first stage room, by keys pressed frame by frame, for one and
// for two players; with one player on through a death's restart of the room
// and back to the title from the pause menu. The run is drawn for real in the
// hidden window: the application surface is read back at the title menu, at
// character select and in the first stage room, saved as PNG files in the
// build folder, and checked at the pixels where the screens' coordinates put
// the menu cursor, the character markers, the players and the HUD at three
// times the view's size. What the window shows is read too: its back buffer
// as each present hands it over, in the first presented frame after every
// room change (and at the three screens above). It must be the application
// surface at 1:1 over the whole 1200 x 720 window (the 400 x 240 view at three
// times its size), under the GUI's fade where one is drawn, with nothing of
// earlier frames around it: so with the main render target drawn straight in
// the window's back buffer and, in the runs named "texture", without (the
// picture copied from the target's texture at each present).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include <filesystem>

#include "GameNames.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Present.h"
#include "harness/GameCode.h"
#include "platform/Gpu.h"
#include "platform/Window.h"
#include "graphics/device/Surface.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/AppSurface.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/ImageDecode.h"
#include "platform/Files.h"
#include "shell/WindowGeometry.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "world/Instance_Lists.h"

namespace FrontEndRun_test {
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

// What the window shows in one frame: its back buffer as the present hands
// it to the window system (after the main render target's copy, before the
// swap), and the application surface of the same frame.
struct Shown {
    Frame window;
    Frame app;
    bool onWindow = false;  // the main render target was drawn in the back buffer
    bool taken = false;
    // The alpha of the GUI's fade drawn in that frame (0: none), read when
    // the frame is presented.
    std::function<double()> fadeOf;
    double fade = 0;
};
Shown* g_shown = nullptr;

void TakeShown() {
    if (g_shown == nullptr) return;
    Shown& s = *g_shown;
    g_shown = nullptr;
    s.taken = true;
    s.onWindow = GR_MainTargetOnWindow();
    if (s.fadeOf) s.fade = s.fadeOf();
    Gpu_DrawableSize(&s.window.w, &s.window.h);
    s.window.rgba.assign(static_cast<size_t>(s.window.w) * s.window.h * 4, 0);
    if (!Gpu_ReadPixels(nullptr, 0, 0, s.window.w, s.window.h, s.window.rgba.data())) s.window.rgba.clear();
    if (const GRSurface* app = GR_Surface_Get(AppSurface_GetId())) s.app.Take(Texture_GetNative(app->textureId));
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
    // The next frame presented (the first that To, Tap or Capture steps) is
    // also read as the window shows it.
    void Arm(Shown& s, std::function<double()> fadeOf = {}) {
        s = Shown();
        s.fadeOf = std::move(fadeOf);
        g_shown = &s;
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
    bool windowPath;  // the main render target may be drawn in the window's back buffer
};

// The window's picture of a frame is the application surface at 1:1 over the
// whole window, darkened by the GUI's fade (a black rectangle of that alpha
// over the whole 400 x 240 GUI; 0 for none): each colour channel within 2 of
// the surface's times 1 - alpha (the alpha as the vertex colour's byte).
void ExpectShownIsTheSurface(const Shown& s, const std::string& where, const Mode& mode) {
    SCOPED_TRACE(where);
    ASSERT_TRUE(s.taken) << "nothing was presented";
    ASSERT_FALSE(s.window.rgba.empty()) << "the window's back buffer could not be read";
    ASSERT_FALSE(s.app.rgba.empty()) << "the application surface could not be read";
    EXPECT_EQ(s.window.w, 1200);
    EXPECT_EQ(s.window.h, 720);
    ASSERT_EQ(s.app.w, 1200);
    ASSERT_EQ(s.app.h, 720);
    if (s.window.w != s.app.w || s.window.h != s.app.h) return;
    EXPECT_EQ(s.onWindow, mode.windowPath && Gpu_WindowKeepsContent());
    const double alpha = std::min(1.0, std::max(0.0, s.fade));
    const int keep = 255 - static_cast<int>(alpha * 255.0);  // of 255
    int wrong = 0;
    const uint8_t* shown = s.window.rgba.data();
    const uint8_t* app = s.app.rgba.data();
    for (size_t i = 0; i < s.window.rgba.size(); i += 4)
        for (size_t c = 0; c < 3; ++c) {
            // Within 2 of app * keep / 255, in units of 1/255.
            const int diff = shown[i + c] * 255 - app[i + c] * keep;
            if (diff > 2 * 255 || diff < -2 * 255) {
                if (wrong < 5) {
                    const size_t pixel = i / 4;
                    ADD_FAILURE() << "window pixel " << pixel % s.window.w << "," << pixel / s.window.w << " channel "
                                  << c << " is " << int(shown[i + c]) << ", the surface's " << int(app[i + c])
                                  << " under the fade " << alpha << " gives " << app[i + c] * keep / 255.0;
                }
                ++wrong;
                break;
            }
        }
    EXPECT_EQ(wrong, 0);
    if (wrong > 0) {
        s.window.Save("front_end_shown_" + where + "_" + mode.name + ".png");
        s.app.Save("front_end_surface_" + where + "_" + mode.name + ".png");
    }
}

class FrontEndRun : public ::testing::TestWithParam<Mode> {};

TEST_P(FrontEndRun, LogoTitleSelectCardIntoTheFirstStageRoom) {
    const Mode mode = GetParam();
    // The window is made as large as o_view makes it: the offscreen driver's
    // back buffer keeps the size the window was made with.
    PlatformWindow_OverrideScreen(1920, 1080, 0, 0);
    GameHarness::SetWindowSize(1200, 720);
    GameHarness::SetPixelsDrawn(true);
    GameHarness game;
    ASSERT_TRUE(game.Load(TW_GAME_DATA, RunLinkage)) << game.Error();
    struct Restore {
        ~Restore() {
            GR_SetPresentObserver(nullptr);
            g_shown = nullptr;
            Gpu_SetWindowKeepsContentUsed(true);
        }
    } restore;
    Gpu_SetWindowKeepsContentUsed(mode.windowPath);
    GR_SetPresentObserver(TakeShown);
    // The window as the program opens it, the header's 400 x 240 (the rooms'
    // ports), which o_view makes 1200 x 720 with a display reset that makes
    // every surface again; a fresh main render target.
    GR_Window_SetSize(GameHarness::kWindowWidth, GameHarness::kWindowHeight);
    while (GR_GetDisplayResetRequest() > 0) GR_ServiceDisplayResetRequest();
    ASSERT_TRUE(GR_RecreateMainRenderTarget());
    ASSERT_TRUE(game.Start(room::r_logo)) << game.Error();
    Driver run(game);
    Shown shown;

    // Logo: the alarm chain 60, then 60 and 80 each set and counted once in
    // the pass of the alarm before: 60 + 59 + 79.
    // The window was made 1200 x 720 and reset long before the logo's last
    // frame: the logo is shown over all of it.
    ASSERT_TRUE(run.To(196)) << game.Error();
    run.Arm(shown);
    ASSERT_TRUE(run.To(197)) << game.Error();
    ExpectShownIsTheSurface(shown, "logo", mode);
    ASSERT_EQ(game.Room(), room::r_logo);
    // The frame that changes the room is not shown.
    run.Arm(shown);
    ASSERT_TRUE(run.To(198)) << game.Error();
    EXPECT_FALSE(shown.taken);
    g_shown = nullptr;
    ASSERT_EQ(game.Room(), room::r_title);
    // The first frame of the title: no fade.
    run.Arm(shown);
    ASSERT_TRUE(run.To(199)) << game.Error();
    ExpectShownIsTheSurface(shown, "title_first", mode);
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
        run.Arm(shown);
        ASSERT_TRUE(run.Capture(f));
        ASSERT_EQ(f.w, 1200);
        ASSERT_EQ(f.h, 720);
        EXPECT_TRUE(f.Save(std::string("front_end_title_") + mode.name + ".png"));
        ExpectShownIsTheSurface(shown, "title_menu", mode);
        const int cursorY = 136 + 12 * mode.two, otherY = 136 + 12 * (1 - mode.two);
        for (const Frame* p : {&f, &shown.window}) {
            SCOPED_TRACE(p == &f ? "the application surface" : "the window");
            EXPECT_GT(p->Count(170, cursorY, 230, cursorY + 12, Green), 20);
            EXPECT_EQ(p->Count(170, otherY, 230, otherY + 12, Green), 0);
            EXPECT_GT(p->Count(170, otherY, 230, otherY + 12, White), 20);
        }
    }

    const int64_t confirm = game.Frame() + 1;
    ASSERT_TRUE(run.Tap(kEnter)) << game.Error();
    EXPECT_EQ(game.GlobalNumber("two"), mode.two);
    ASSERT_TRUE(run.To(confirm + 39)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_title);
    ASSERT_TRUE(run.To(confirm + 40)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_select);
    const int select = game.InstancesOf(object::o_select).front();

    // Select: player 1 keeps the first character or toggles to the second,
    // then confirms; the room changes 79 frames after the confirming press
    // (its 80th step). Its first frame, under o_select's fade.
    auto selectFade = [&game, select] { return game.InstanceNumber(select, "alpha"); };
    run.Arm(shown, selectFade);
    if (mode.ri == 1) {
        ASSERT_TRUE(run.Tap(kRightP1)) << game.Error();
    } else {
        ASSERT_TRUE(run.To(confirm + 41)) << game.Error();
    }
    ExpectShownIsTheSurface(shown, "select_first", mode);
    EXPECT_EQ(game.GlobalNumber("ri"), mode.ri);
    {
        Frame f;
        Shown menu;
        run.Arm(menu, selectFade);
        ASSERT_TRUE(run.Capture(f));
        EXPECT_TRUE(f.Save(std::string("front_end_select_") + mode.name + ".png"));
        ExpectShownIsTheSurface(menu, "select", mode);
        // Markers (16 x 16, origin at their centre) at (128 + 128 * ri, 176):
        // player 1's under the chosen character, player 2's under the other
        // only with two players.
        const int x1 = 128 + 128 * mode.ri, x2 = 128 + 128 * (1 - mode.ri);
        for (const Frame* p : {&f, &menu.window}) {
            SCOPED_TRACE(p == &f ? "the application surface" : "the window");
            EXPECT_GT(p->Count(x1 - 6, 170, x1 + 6, 182, NotBlack), 100);
            const int p2 = p->Count(x2 - 6, 170, x2 + 6, 182, NotBlack);
            if (mode.two) {
                EXPECT_GT(p2, 100);
            } else {
                EXPECT_EQ(p2, 0);
            }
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
    run.Arm(shown);
    ASSERT_TRUE(run.To(card + 1)) << game.Error();
    ExpectShownIsTheSurface(shown, "card_first", mode);
    bool titled = false;
    for (const TextRecord& t : game.TextsInFrame(game.Frame())) titled = titled || t.text == "STAGE 1";
    EXPECT_TRUE(titled);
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
    // The first frame of room 5, under the stage's fade.
    const int stage = game.InstancesOf(object::o_stage0a).front();
    auto stageFade = [&game](int id) { return [&game, id] { return game.InstanceNumber(id, "alpha"); }; };
    run.Arm(shown, stageFade(stage));
    ASSERT_TRUE(run.To(card + 211)) << game.Error();
    ExpectShownIsTheSurface(shown, "room5_first", mode);
    ASSERT_TRUE(run.To(card + 239)) << game.Error();
    Frame f;
    run.Arm(shown, stageFade(stage));
    ASSERT_TRUE(run.Capture(f));
    EXPECT_TRUE(f.Save(std::string("front_end_room5_") + mode.name + ".png"));
    ExpectShownIsTheSurface(shown, "room5", mode);
    double camX = 0, camY = 0;
    {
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
    for (const Frame* p : {&f, &shown.window}) {
        SCOPED_TRACE(p == &f ? "the application surface" : "the window");
        for (int id : game.InstancesOf(object::o_boy)) {
            const int px = static_cast<int>(game.InstanceNumber(id, "x") - camX);
            const int py = static_cast<int>(game.InstanceNumber(id, "y") - camY);
            SCOPED_TRACE(testing::Message() << "player at view " << px << "," << py);
            int differs = 0;
            for (int y = (py - 20) * kScale; y < (py - 2) * kScale; ++y)
                for (int x = (px - 4) * kScale; x < (px + 4) * kScale; ++x) {
                    const uint8_t* here = p->At(x, y);
                    const uint8_t* there = p->At(x + 64 * kScale, y);
                    if (here[0] != there[0] || here[1] != there[1] || here[2] != there[2]) ++differs;
                }
            EXPECT_GT(differs, 8 * 18 * kScale * kScale / 4);
        }
        // The HUD's cells as drawn in the last frame (GUI pixels of the 400 x
        // 240 GUI area), each 8 x 3, are on screen at three times their place.
        int cells = 0;
        for (const DrawRecord& d : game.DrawsInFrame(game.Frame())) {
            if (d.sprite != 34) continue;
            ++cells;
            const int x = static_cast<int>(d.x), y = static_cast<int>(d.y);
            EXPECT_GT(p->Count(x, y, x + 8, y + 3, NotBlack), 8 * 3 * kScale * kScale / 2) << x << "," << y;
        }
        EXPECT_GE(cells, 16 * (1 + mode.two));
    }

    // A death's restart of the room: with the last player gone, the player's
    // death calls o_game's cont(), which counts a continue and goes to the
    // stage room again (back_room); the room changes at the end of the frame.
    EXPECT_EQ(game.GlobalNumber("back_room"), room::r_stage0a);
    const int state = game.InstancesOf(object::o_game).front();
    ASSERT_TRUE(GameCode_RunOn(state, [] { twl::me[game::cont](); }));
    const int64_t died = game.Frame() + 1;
    run.Arm(shown);
    ASSERT_TRUE(run.To(died)) << game.Error();
    EXPECT_FALSE(shown.taken);  // a frame that changes the room is not shown
    g_shown = nullptr;
    ASSERT_EQ(game.Room(), room::r_stage0a);
    EXPECT_EQ(game.GlobalNumber("death"), 1);
    const int again = game.InstancesOf(object::o_stage0a).front();
    run.Arm(shown, stageFade(again));
    ASSERT_TRUE(run.To(died + 1)) << game.Error();
    ExpectShownIsTheSurface(shown, "room5_restart", mode);

    // Back to the title from the pause menu: start pauses, player 1's down
    // moves the cursor to the second entry, start again leaves: the room
    // changes at the end of that frame.
    ASSERT_TRUE(run.To(died + 30)) << game.Error();
    ASSERT_TRUE(run.Tap(kEnter)) << game.Error();
    ASSERT_EQ(game.InstanceNumber(state, "pause"), 1);
    ASSERT_TRUE(run.Tap(kDownP1)) << game.Error();
    ASSERT_EQ(game.InstanceNumber(state, "sel"), 1);
    game.SetKey(kEnter, true);
    run.Arm(shown);
    ASSERT_TRUE(game.Step(1)) << game.Error();
    game.SetKey(kEnter, false);
    EXPECT_FALSE(shown.taken);
    g_shown = nullptr;
    EXPECT_EQ(game.InstanceNumber(state, "pause"), 0);
    ASSERT_EQ(game.Room(), room::r_title);
    run.Arm(shown);
    ASSERT_TRUE(run.To(game.Frame() + 1)) << game.Error();
    ExpectShownIsTheSurface(shown, "title_from_pause", mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, FrontEndRun,
                         ::testing::Values(Mode{"one_player", 0, 0, true}, Mode{"two_players", 1, 1, true},
                                           Mode{"one_player_texture", 0, 0, false}),
                         [](const testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}
}  // namespace FrontEndRun_test  // namespace
