// A game whose controller calls display_set_gui_size(400, 240) in its Create
// event and draws a rectangle in its Draw GUI event: in a 1200 x 720 window
// (the application surface at the same size) the GUI draw lands at three
// times its size, where without the call it would be drawn 1:1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_DrawState.h"
#include "functions/Function/Function_Shapes.h"
#include "functions/Function/Osprel_Functions.h"
#include "graphics/DrawState.h"
#include "graphics/Draw_Frame.h"
#include "graphics/Draw_Room.h"
#include "graphics/device/Present.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/view/AppSurface.h"
#include "graphics/view/GuiTransform.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "support/GpuFixture.h"
#include "support/SurfaceFixture.h"
#include "support/WorldGame.h"
#include "world/MainLoop.h"
#include "platform/Window.h"
#include "shell/Window.h"
#include "world/Room_Main.h"

namespace GuiSize_test {

using namespace gpu_test;

namespace {

// Builds a one-room game in memory, runs it against an offscreen window device and reads the back
// buffer to find where a GUI rectangle landed. WriteGame makes the data, GuiSize_Link ties its
// code indices to the two event functions, and those call builtins by name as a script would. A
// test sets g_setGuiSize, then calls Run_Start, which runs the Create event, and then DrawFrame,
// which runs the Draw GUI event and returns the pixels.
constexpr int kWinW = 1200, kWinH = 720;
const Rgba kLime{0, 255, 0, 255};

// Read inside the Create event, so a test has to set it before Run_Start; a later change has no
// effect on the GUI size.
bool g_setGuiSize = true;

// The argument pointers refer to elements of args, which this function owns, so they stay valid
// for the whole call. An unknown name fails the test but returns from this helper alone; the
// calling event carries on.
void CallByName(const char* name, std::vector<RValue> args) {
    int id = -1;
    ASSERT_TRUE(Function_Find(name, &id)) << name;
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result;
    Function_CallBuiltin(nullptr, nullptr, &result, static_cast<int>(pointers.size()), id, pointers.data());
}

int g_creates = 0, g_guiDraws = 0;
void twl_Object_obj_hud_Create_0(CInstance*, CInstance*) {
    ++g_creates;
    if (g_setGuiSize) CallByName("display_set_gui_size", {RValue(400.0), RValue(240.0)});
}
void twl_Object_obj_hud_Draw_64(CInstance*, CInstance*) {
    ++g_guiDraws;
    // Green is the middle byte, so the value reads the same in RGB or BGR order and matches kLime.
    CallByName("draw_set_colour", {RValue(double(0x00FF00))});
    // The final 0 asks for a filled rectangle, which the tests rely on when they sample its
    // centre.
    CallByName("draw_rectangle", {RValue(10.0), RValue(20.0), RValue(19.0), RValue(29.0), RValue(0.0)});
}

// The order matters: the codeIndex values 0 and 1 in WriteGame pick entries from this table.
const TestCode kCode[2] = {TW_TEST_CODE(twl_Object_obj_hud_Create_0), TW_TEST_CODE(twl_Object_obj_hud_Draw_64)};
TestLinkage<2> g_linkage;
int GuiSize_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 1, 1); }

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object hud;
    hud.name = "obj_hud";
    hud.events = {{.type = 0, .subtype = 0, .codeIndex = 0}, {.type = 8, .subtype = 64, .codeIndex = 1}};
    twdata::AddObjects(w, {hud});
    twdata::Room room;
    room.name = "rm_title";
    room.width = 400;
    room.height = 240;
    room.instances = {{.x = 0, .y = 0, .object = 0, .id = 100001}};
    // The 400 x 240 view shown through a 1200 x 720 port: the window's size.
    room.flags = 1;
    // The view also scales by three (1200 / 400), yet the test without the call expects the GUI at
    // 1:1, so the view's scale must not reach the GUI.
    twdata::RoomView view;
    view.enabled = 1;
    view.w = 400;
    view.h = 240;
    view.portW = kWinW;
    view.portH = kWinH;
    room.views = {view};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class GuiSizeTest : public WorldGameTest {
protected:
    void SetUp() override {
        // The offscreen display is narrower than the window: a larger screen is assumed.
        static const Device device = [] {
            // The screen size has to be overridden before the device is made. The static
            // initialiser runs once, so the tests in this process share one device.
            PlatformWindow_OverrideScreen(1920, 1080, 0, 0);
            return MakeWindowDevice(kWinW, kWinH, 0);
        }();
        ASSERT_TRUE(device.open) << "no offscreen GL device: " << device.why;
        LoadGame(WriteGame(), GuiSize_Link);
        // A fatal assertion inside LoadGame leaves just that function, so SetUp has to stop here
        // itself.
        if (HasFatalFailure()) return;
        Error_SetSuppressed(true);
        // The function table is emptied and refilled before Run_Start, because the events look
        // their builtins up by name.
        Function_FreeAll();
        InitDrawStateFunctions();
        InitShapeFunctions();
        InitPlatformFunctions();
        // Drops a GUI size set by an earlier test, which would otherwise scale the 1:1 case.
        GR_ResetGUISettings();
        GR_Texture_ResetTargetsForTest();
        GR_Surface_ResetForTest();
        AppSurface_Reset();
        AppSurface_SetSize(kWinW, kWinH);
        GR_ResizeBackbuffer(kWinW, kWinH);
        PlainPixelStates();
        RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 1);
        DrawState_Reset();
        GR_ResetTransforms();
        Run_SetDrawEnabled(true);
        raisedBefore = Error_RaisedCount();
    }
    int raisedBefore = 0;
    void TearDown() override {
        while (GR_Surface_GetStackDepth() > 0) GR_Surface_PopTarget();
        AppSurface_Reset();
        GR_Surface_ResetForTest();
        GR_ResetGUISettings();
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        WorldGameTest::TearDown();
        ReleaseDrawing();
    }
    std::vector<Rgba> DrawFrame() {
        // The window's size, whatever the room start chose.
        AppSurface_Reset();
        AppSurface_SetSize(kWinW, kWinH);
        GR_ResizeBackbuffer(kWinW, kWinH);
        GR_D3D_BeginScene();
        GR_SetViewport(0, 0, kWinW, kWinH);
        GR_Clear(0xFF000000u, 1.0f, GR_CLEAR_COLOUR);
        VertexBuilder_Flush();
        DrawRoom();
        VertexBuilder_Flush();
        std::vector<Rgba> pixels = ReadTexture(GR_GetMainRenderTarget(), 0, 0, kWinW, kWinH);
        // A non-fatal check, since a fatal one cannot be used in a function that returns a value.
        EXPECT_EQ(pixels.size(), size_t(kWinW) * kWinH) << "the back buffer is not the window's size";
        // Keeps IsLime's indexing in range after an empty read, so the colour checks can still
        // run.
        if (pixels.empty()) pixels.assign(size_t(kWinW) * kWinH, Rgba{});
        GR_D3D_EndScene();
        return pixels;
    }
    // Pixels are stored row by row: (45, 75) is element 75 * 1200 + 45 = 90045. Alpha is not
    // compared.
    static bool IsLime(const std::vector<Rgba>& px, int x, int y) {
        const Rgba& p = px[static_cast<size_t>(y) * kWinW + x];
        return p.r == kLime.r && p.g == kLime.g && p.b == kLime.b;
    }
};

TEST_F(GuiSizeTest, GuiDrawsLandAtThreeTimesTheirSize) {
    g_setGuiSize = true;
    Run_Start();
    const std::vector<Rgba> px = DrawFrame();
    EXPECT_EQ(Error_RaisedCount(), raisedBefore) << Error_LastRaised();
    EXPECT_EQ(g_creates, 1);
    EXPECT_EQ(g_guiDraws, 1);
    // The GUI rectangle (10, 20)-(19, 29) covers window pixels 30..59 x 60..89.
    for (auto [x, y] : {std::pair{31, 61}, {58, 61}, {31, 88}, {58, 88}, {45, 75}})
        EXPECT_TRUE(IsLime(px, x, y)) << x << "," << y;
    // Four points lie three pixels beyond an edge, such as x = 27 against the left edge at 30. The
    // last, (12, 22), is where an unscaled rectangle would show.
    for (auto [x, y] : {std::pair{27, 75}, {62, 75}, {45, 57}, {45, 92}, {12, 22}})
        EXPECT_FALSE(IsLime(px, x, y)) << x << "," << y;
}

// Unscaled, the rectangle covers 10..19 x 20..29, which holds the first two points; (45, 75) is
// the centre of the tripled one.
TEST_F(GuiSizeTest, WithoutTheCallTheGuiIsTheSurfacesSize) {
    g_setGuiSize = false;
    Run_Start();
    const std::vector<Rgba> px = DrawFrame();
    EXPECT_TRUE(IsLime(px, 12, 22));
    EXPECT_TRUE(IsLime(px, 18, 28));
    EXPECT_FALSE(IsLime(px, 45, 75));
}

}  // namespace

}  // namespace GuiSize_test
