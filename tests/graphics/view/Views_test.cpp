// Views and window coordinates: the view table, letterboxing of the
// application surface, window-to-room and room-to-target mapping through
// plain, scaled and rotated views and through cameras, the search for the view
// under a window point, windows too small for their letterbox bars, the
// monitor pick, and the colour conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "graphics/view/Camera.h"
#include "graphics/view/Views.h"
#include "shell/GameOptions.h"
#include "shell/input/IO_Input.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace Views_test {

namespace {

// A frame where views draw to a surface of appW x appH shown in a window of
// winW x winH (the back buffer the window's size).
GRViewFrame Frame(float appW, float appH, int winW, int winH, bool letterbox = false) {
    GRViewFrame f;
    f.letterbox = letterbox;
    f.appW = appW;
    f.appH = appH;
    f.backW = winW;
    f.backH = winH;
    f.winW = winW;
    f.winH = winH;
    return f;
}

class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GR_Views_Reset();
        g_GameDataFile.layerMode = false;
    }
    void TearDown() override {
        GR_Views_SetFrameForTest(nullptr);
        GR_Views_Reset();
        if (room_) {
            Room_SetCurrent(nullptr, -1);
            delete room_;
        }
        g_CameraManager.Clear();
        g_GameDataFile.layerMode = false;
    }
    void UseFrame(const GRViewFrame& f) { GR_Views_SetFrameForTest(&f); }
    // A current room with the given views visible.
    CRoom* MakeRoom(std::initializer_list<int> visible, int w = 640, int h = 480) {
        room_ = new CRoom();
        room_->width = w;
        room_->height = h;
        for (int i : visible) room_->views[i].visible = true;
        Room_SetCurrent(room_, 0);
        return room_;
    }
    // A camera showing the rectangle at the angle, its matrices still to build.
    int MakeCamera(float x, float y, float w, float h, float angle) {
        CCamera* c = g_CameraManager.Create();
        c->SetViewX(x);
        c->SetViewY(y);
        c->SetViewWidth(w);
        c->SetViewHeight(h);
        c->SetViewAngle(angle);
        c->SetDirty(true);
        return c->GetId();
    }
    CRoom* room_ = nullptr;
};

struct Pt {
    int x, y;
    bool operator==(const Pt&) const = default;
};
void PrintTo(const Pt& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

Pt WindowToRoom(int view, int wx, int wy) {
    Pt p{-999, -999};
    GR_View_WindowToRoom(view, wx, wy, &p.x, &p.y);
    return p;
}

Pt RoomToTarget(int view, float x, float y) {
    Pt p{-999, -999};
    GR_View_RoomToTarget(view, x, y, &p.x, &p.y);
    return p;
}

TEST_F(ViewsTest, TableCountsEntriesAndIgnoresIndicesOutside) {
    GR_View_Set(3, 0, 0, 400, 240, 10, 20, 400, 240, 0, -1, -1);
    GR_View_Set(3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);  // already in use: the count stays
    GR_View_Set(31, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, -1);
    GR_View_Set(32, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, -1);
    GR_View_Set(-1, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, -1);
    EXPECT_EQ(GR_Views_InUseCount(), 2);
    const GRView* v = GR_View_Get(3);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->portX, 1);
    EXPECT_EQ(v->viewHeight, 8);
    EXPECT_EQ(v->angle, 9);
    EXPECT_EQ(v->surfaceId, 10);
    EXPECT_EQ(v->cameraId, 11);
    EXPECT_EQ(GR_View_Get(32), nullptr);

    GR_View_Disable(3);
    GR_View_Disable(3);  // no longer in use: the count stays
    GR_View_Disable(40);
    EXPECT_EQ(GR_Views_InUseCount(), 1);
    EXPECT_EQ(GR_View_Get(3)->inUse, 0u);
    GR_Views_Reset();
    EXPECT_EQ(GR_Views_InUseCount(), 0);
    EXPECT_EQ(GR_View_Get(31)->inUse, 0u);
}

TEST(ViewsLetterbox, OffsetsAndSurfaceRectangle) {
    struct Case {
        float appW, appH;
        int backW, backH;
        bool letterbox;
        int ox, oy, x0, y0, x1, y1;
    };
    const Case cases[] = {
        {400, 240, 1280, 720, true, 40, 0, 40, 0, 1240, 720},    // bars left and right
        {400, 240, 1280, 1000, true, 0, 116, 0, 116, 1280, 884}, // bars top and bottom
        {400, 240, 800, 480, true, 0, 0, 0, 0, 800, 480},        // same aspect
        {400, 240, 1280, 720, false, 0, 0, 0, 0, 1280, 720},     // not letterboxed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.appW << "x" << c.appH << " in " << c.backW << "x" << c.backH);
        GRViewFrame f = Frame(c.appW, c.appH, c.backW, c.backH, c.letterbox);
        int ox, oy, x0, y0, x1, y1;
        GR_LetterboxOffsets(f, &ox, &oy);
        GR_AppSurfaceRectOf(f, &x0, &y0, &x1, &y1);
        EXPECT_EQ(ox, c.ox);
        EXPECT_EQ(oy, c.oy);
        EXPECT_EQ(x0, c.x0);
        EXPECT_EQ(y0, c.y0);
        EXPECT_EQ(x1, c.x1);
        EXPECT_EQ(y1, c.y1);
    }
    GRViewFrame f = Frame(400, 240, 1280, 720, true);
    GR_Views_SetFrameForTest(&f);
    int x0, y0, x1, y1;
    GR_GetAppSurfaceRect(&x0, &y0, &x1, &y1);
    GR_Views_SetFrameForTest(nullptr);
    EXPECT_EQ(x0, 40);
    EXPECT_EQ(x1, 1240);
}

TEST_F(ViewsTest, WindowToRoomThroughPlainScaledAndLetterboxedViews) {
    // A 400x240 surface in a 1200x720 window, one view at (1000, 500).
    UseFrame(Frame(400, 240, 1200, 720));
    GR_View_Set(0, 0, 0, 400, 240, 1000, 500, 400, 240, 0, -1, -1);
    EXPECT_EQ(WindowToRoom(0, 600, 360), (Pt{1200, 620}));

    // The same through a 1280x720 letterboxed window: the bars are 40 wide.
    UseFrame(Frame(400, 240, 1280, 720, true));
    EXPECT_EQ(WindowToRoom(0, 640, 360), (Pt{1200, 620}));
    EXPECT_EQ(WindowToRoom(0, 40, 0), (Pt{1000, 500}));

    // A view twice the port's size in a port offset by (100, 40).
    UseFrame(Frame(400, 240, 400, 240));
    GR_View_Set(1, 100, 40, 200, 100, 0, 0, 400, 200, 0, -1, -1);
    EXPECT_EQ(WindowToRoom(1, 150, 90), (Pt{100, 100}));

    // Nothing is written for an unused entry, an empty port or an index outside.
    GR_View_Set(2, 0, 0, 0, 240, 0, 0, 400, 240, 0, -1, -1);
    for (int view : {2, 5, 32, -1}) {
        EXPECT_EQ(WindowToRoom(view, 10, 10), (Pt{-999, -999})) << view;
    }
}

TEST_F(ViewsTest, RotatedViewsTurnTheOtherWayFromWindowToRoom) {
    UseFrame(Frame(100, 100, 100, 100));
    GR_View_Set(0, 0, 0, 100, 100, 0, 0, 100, 100, 90, -1, -1);
    // A quarter turn: a point right of the centre on screen lies below it in the room.
    EXPECT_EQ(WindowToRoom(0, 75, 50), (Pt{50, 75}));
    EXPECT_EQ(RoomToTarget(0, 50, 75), (Pt{75, 50}));
}

TEST_F(ViewsTest, WindowToRoomAndBackRoundTripsThroughScaledAndRotatedViews) {
    // The window is the surface's size, so target pixels are window pixels.
    UseFrame(Frame(640, 480, 640, 480));
    struct ViewCase {
        float portX, portY, portW, portH, viewX, viewY, viewW, viewH, angle;
    };
    const ViewCase views[] = {
        {0, 0, 640, 480, 0, 0, 640, 480, 0},
        {100, 50, 320, 240, 1000, 2000, 640, 480, 0},   // scaled by 2
        {0, 0, 400, 300, -50, 30, 800, 600, 30},        // scaled and rotated
        {20, 10, 300, 300, 500, 500, 300, 300, -45},
        {0, 0, 640, 480, 0, 0, 960, 720, 180},
        {0, 0, 640, 480, 0, 0, 640, 240, 0},            // uneven scale
    };
    const Pt points[] = {{0, 0}, {319, 239}, {100, 200}, {250, 60}, {300, 290}};
    for (const ViewCase& v : views) {
        GR_View_Set(0, v.portX, v.portY, v.portW, v.portH, v.viewX, v.viewY, v.viewW, v.viewH, v.angle, -1, -1);
        for (Pt w : points) {
            SCOPED_TRACE(testing::Message() << "angle " << v.angle << " view " << v.viewW << " point " << w.x << ","
                                            << w.y);
            Pt room = WindowToRoom(0, w.x, w.y);
            Pt back = RoomToTarget(0, static_cast<float>(room.x), static_cast<float>(room.y));
            EXPECT_LE(std::abs(back.x - w.x), 1);
            EXPECT_LE(std::abs(back.y - w.y), 1);
        }
    }
    // An unused view or an empty view rectangle gives the rounded input (ties to even).
    GR_View_Set(1, 0, 0, 100, 100, 0, 0, 0, 100, 0, -1, -1);
    for (int view : {1, 7, 32}) {
        EXPECT_EQ(RoomToTarget(view, 2.5f, -3.5f), (Pt{2, -4})) << view;
    }
}

TEST_F(ViewsTest, CamerasMapWindowToRoomAndBackInLayerMode) {
    g_GameDataFile.layerMode = true;
    UseFrame(Frame(400, 240, 1200, 720));
    int straight = MakeCamera(1000, 500, 400, 240, 0);
    GR_View_Set(0, 0, 0, 400, 240, 0, 0, 400, 240, 0, -1, straight);
    EXPECT_EQ(WindowToRoom(0, 600, 360), (Pt{1200, 620}));
    EXPECT_EQ(WindowToRoom(0, 0, 0), (Pt{1000, 500}));  // the port's top-left is the view's top-left
    EXPECT_EQ(RoomToTarget(0, 1000, 500), (Pt{0, 0}));
    EXPECT_EQ(RoomToTarget(0, 1300, 560), (Pt{300, 60}));

    // A rotated and zoomed-out camera maps back to the same pixel.
    UseFrame(Frame(400, 240, 400, 240));
    int turned = MakeCamera(200, 100, 800, 480, 30);
    GR_View_Set(0, 0, 0, 400, 240, 0, 0, 800, 480, 0, -1, turned);
    for (Pt w : {Pt{10, 10}, Pt{200, 120}, Pt{390, 30}, Pt{50, 230}}) {
        Pt room = WindowToRoom(0, w.x, w.y);
        Pt back = RoomToTarget(0, static_cast<float>(room.x), static_cast<float>(room.y));
        EXPECT_LE(std::abs(back.x - w.x), 1) << w.x << "," << w.y;
        EXPECT_LE(std::abs(back.y - w.y), 1) << w.x << "," << w.y;
    }

    // Without a camera the port point is left as the result.
    GR_View_Set(1, 100, 40, 200, 100, 0, 0, 400, 200, 0, -1, 77);
    EXPECT_EQ(WindowToRoom(1, 150, 90), (Pt{50, 50}));
    EXPECT_EQ(RoomToTarget(1, 7, 8), (Pt{7, 8}));
}

TEST_F(ViewsTest, WindowSearchPicksTheTopmostScreenViewHoldingThePoint) {
    UseFrame(Frame(400, 240, 400, 240));
    MakeRoom({0, 1, 2, 3});
    // View 0 the left half, view 1 the right half, view 2 overlapping the
    // middle, view 3 drawing into a surface, view 4 not visible in the room.
    GR_View_Set(0, 0, 0, 200, 200, 0, 0, 200, 200, 0, -1, -1);
    GR_View_Set(1, 200, 0, 200, 200, 1000, 0, 200, 200, 0, -1, -1);
    GR_View_Set(2, 150, 0, 100, 100, 5000, 0, 100, 100, 0, -1, -1);
    GR_View_Set(3, 0, 0, 400, 240, 9000, 9000, 400, 240, 0, 7, -1);
    GR_View_Set(4, 0, 0, 400, 240, 8000, 8000, 400, 240, 0, -1, -1);

    struct Case {
        int wx, wy, view, rx, ry;
    };
    const Case cases[] = {
        {50, 50, 0, 50, 50},        // only view 0
        {300, 150, 1, 1100, 150},   // only view 1
        {160, 50, 2, 5010, 50},     // views 0 and 2 overlap: the higher wins
        {50, 220, -1, 50, 220},     // below every port: view 0's mapping
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wx << "," << c.wy);
        EXPECT_EQ(GR_View_FindAtWindowPoint(c.wx, c.wy), c.view);
        int rx = 0, ry = 0;
        GR_WindowToRoom(c.wx, c.wy, &rx, &ry);
        EXPECT_EQ(rx, c.rx);
        EXPECT_EQ(ry, c.ry);
    }

    // Layer mode tests the port instead of the room rectangle.
    g_GameDataFile.layerMode = true;
    EXPECT_EQ(GR_View_FindAtWindowPoint(160, 50), 2);
    EXPECT_EQ(GR_View_FindAtWindowPoint(300, 150), 1);
    EXPECT_EQ(GR_View_FindAtWindowPoint(50, 220), -1);
}

TEST_F(ViewsTest, WithoutViewsTheWindowScalesToTheRoom) {
    UseFrame(Frame(400, 240, 400, 240));
    int rx = 0, ry = 0;
    GR_WindowToRoom(123, 45, &rx, &ry);  // no room: the window point
    EXPECT_EQ(rx, 123);
    EXPECT_EQ(ry, 45);
    EXPECT_EQ(GR_View_FindAtWindowPoint(10, 10), -1);

    MakeRoom({}, 800, 480);
    GR_View_Set(0, 0, 0, 400, 240, 5000, 5000, 400, 240, 0, -1, -1);  // in use but not visible
    GR_WindowToRoom(123, 45, &rx, &ry);
    EXPECT_EQ(rx, 246);
    EXPECT_EQ(ry, 90);
    EXPECT_EQ(GR_View_FindAtWindowPoint(10, 10), -1);

    // The room's view visible: mapped through it while it is in use, scaled
    // to the room before it is set and once it is disabled again.
    room_->views[0].visible = true;
    struct Step {
        const char* what;
        bool inUse;
        int rx, ry;
    };
    const Step steps[] = {
        {"disabled", false, 246, 90},
        {"set", true, 5123, 5045},
        {"disabled again", false, 246, 90},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.inUse)
            GR_View_Set(0, 0, 0, 400, 240, 5000, 5000, 400, 240, 0, -1, -1);
        else
            GR_View_Disable(0);
        GR_WindowToRoom(123, 45, &rx, &ry);
        EXPECT_EQ(rx, step.rx);
        EXPECT_EQ(ry, step.ry);
    }
}

// A window no wider (or taller) than its letterbox bars has nothing to map
// into; the window point comes back unmapped instead of a division by zero.
TEST_F(ViewsTest, WindowSmallerThanItsBarsGivesTheUnmappedPoint) {
    GRViewFrame f = Frame(400, 240, 1280, 720, true);  // bars of 40 each side
    GR_View_Set(0, 0, 0, 400, 240, 1000, 500, 400, 240, 0, -1, -1);
    for (int winW : {80, 60}) {
        SCOPED_TRACE(winW);
        f.winW = winW;
        UseFrame(f);
        EXPECT_EQ(WindowToRoom(0, 50, 30), (Pt{50, 30}));
        int rx = 0, ry = 0;
        GR_WindowToRoom(50, 30, &rx, &ry);  // no room
        EXPECT_EQ(rx, 50);
        EXPECT_EQ(ry, 30);
        MakeRoom({0});
        GR_WindowToRoom(50, 30, &rx, &ry);
        EXPECT_EQ(rx, 50);
        EXPECT_EQ(ry, 30);
        EXPECT_EQ(GR_View_FindAtWindowPoint(50, 30), -1);
        Room_SetCurrent(nullptr, -1);
        delete room_;
        room_ = nullptr;
    }
}

TEST_F(ViewsTest, MousePositionsThroughViews) {
    IO_Init();
    IO_SetPendingMousePosition(300, 150);
    IO_Update();
    UseFrame(Frame(400, 240, 400, 240));
    EXPECT_EQ(GR_GetDeviceMouseRoomX(0), 300);  // no room: the window position
    EXPECT_EQ(GR_GetDeviceMouseRoomY(0), 150);
    MakeRoom({0, 1});
    GR_View_Set(0, 0, 0, 200, 200, 0, 0, 200, 200, 0, -1, -1);
    GR_View_Set(1, 200, 0, 200, 200, 1000, 0, 200, 200, 0, -1, -1);
    EXPECT_EQ(GR_GetDeviceMouseRoomX(0), 1100);
    EXPECT_EQ(GR_GetDeviceMouseRoomY(0), 150);
    EXPECT_EQ(GR_GetDeviceMouseRoomX(10), 0);
    EXPECT_EQ(GR_GetDeviceMouseRoomY(-1), 0);
    // Both at once, as the frame's mouse phase reads them.
    struct Case {
        int device, x, y;
    };
    for (const Case& c : {Case{0, 1100, 150}, Case{10, 0, 0}, Case{-1, 0, 0}}) {
        int x = -7, y = -7;
        GR_GetDeviceMouseRoom(c.device, &x, &y);
        EXPECT_EQ(x, c.x) << "device " << c.device;
        EXPECT_EQ(y, c.y) << "device " << c.device;
    }
    EXPECT_EQ(GR_View_MouseRoomX(0), 300);  // through view 0 though outside it
    EXPECT_EQ(GR_View_MouseRoomX(1), 1100);
    EXPECT_EQ(GR_View_MouseRoomX(5), 300);  // not in use: the window position
    EXPECT_EQ(GR_View_MouseRoomY(5), 150);
    IO_Shutdown();
}

TEST(ViewsMonitor, PicksLargestOverlapThenNearest) {
    // Monitor 0 at (0, 0, 1920, 1080), monitor 1 to its right.
    const double monitors[16] = {0, 0, 0, 0, 0, 0, 1920, 1080, 0, 0, 0, 0, 1920, 0, 3840, 1080};
    EXPECT_EQ(GR_PickMonitorForRect(100, 100, 800, 600, 2, monitors, false), 0);
    EXPECT_EQ(GR_PickMonitorForRect(1800, 100, 800, 600, 2, monitors, false), 1);  // more on monitor 1
    EXPECT_EQ(GR_PickMonitorForRect(1500, 100, 800, 600, 2, monitors, false), 0);
    EXPECT_EQ(GR_PickMonitorForRect(4000, 100, 100, 100, 2, monitors, true), 1);  // nearest
    EXPECT_EQ(GR_PickMonitorForRect(4000, 100, 100, 100, 2, monitors, false), -1);
    EXPECT_EQ(GR_PickMonitorForRect(1900, 2000, 40, 40, 2, monitors, true), 0);  // equally near: the first
    EXPECT_EQ(GR_PickMonitorForRect(0, 0, 10, 10, 0, monitors, true), -1);
}

TEST(ViewsWindow, ColourAndLimitsAreKept) {
    GR_Window_SetColour(0x123456);
    EXPECT_EQ(GR_Window_GetColour(), 0xFF123456u);
    GR_Window_SetColour(0x01ABCDEF);
    EXPECT_EQ(GR_Window_GetColour(), 0xFFABCDEFu);
    GR_Window_SetMaxWidth(1920);
    GR_Window_SetMaxHeight(1080);
    GR_Window_SetMinWidth(320);
    GR_Window_SetMinHeight(200);
    EXPECT_EQ(GR_Window_GetMaxWidth(), 1920);
    EXPECT_EQ(GR_Window_GetMaxHeight(), 1080);
    EXPECT_EQ(GR_Window_GetMinWidth(), 320);
    EXPECT_EQ(GR_Window_GetMinHeight(), 200);
    for (auto set : {GR_Window_SetMaxWidth, GR_Window_SetMaxHeight, GR_Window_SetMinWidth, GR_Window_SetMinHeight})
        set(0);
}

TEST(Colours, HueSaturationValueOfKnownColours) {
    struct Case {
        uint32_t colour;
        float h, s, v;
    };
    const Case cases[] = {
        {0x0000FF, 0, 255, 255},        // red
        {0x00FF00, 85, 255, 255},       // green: 120 degrees
        {0xFF0000, 170, 255, 255},      // blue
        {0xFF00FF, 212.5f, 255, 255},   // magenta: 300 degrees, not rounded
        {0xFFFFFF, 0, 0, 255},
        {0x000000, 0, 0, 0},
        {0x808080, 0, 0, 128},
        {0x00007F, 0, 255, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour);
        float h, s, v;
        Colour_RGBToHSV(c.colour, &h, &s, &v);
        EXPECT_FLOAT_EQ(h, c.h);
        EXPECT_FLOAT_EQ(s, c.s);
        EXPECT_FLOAT_EQ(v, c.v);
    }
}

TEST(Colours, MakeColourHsvAtTheEdges) {
    struct Case {
        float h, s, v;
        uint32_t colour;
    };
    const Case cases[] = {
        {255, 255, 255, 0x0000FF},    // hue 255 is 360 degrees and wraps to red
        {0, 255, 255, 0x0000FF},
        {42.5f, 255, 255, 0x00FFFF},  // 60 degrees: yellow
        {85, 255, 255, 0x00FF00},
        {170, 255, 255, 0xFF0000},
        {212.5f, 255, 255, 0xFF00FF},
        {100, 0, 128, 0x808080},      // no saturation: grey
        {0, 0, 0, 0x000000},
        {-20, 300, 400, 0x0000FF},    // clamped first
        {300, -5, 255, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << "," << c.s << "," << c.v);
        EXPECT_EQ(Colour_MakeHSV(c.h, c.s, c.v), c.colour);
    }
    // Unclamped input past 255 falls into the last sector rather than failing.
    EXPECT_EQ(Colour_HSVToRGB(300, 255, 255) & 0xFF, 0xFFu);
}

TEST(Colours, HsvRoundTripsGiveTheColourBack) {
    const uint32_t colours[] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00,
                                0xFF00FF, 0x010101, 0xFEFEFE, 0x123456, 0x654321, 0x7F0080, 0x0100FF};
    for (uint32_t c : colours) {
        float h, s, v;
        Colour_RGBToHSV(c, &h, &s, &v);
        EXPECT_EQ(Colour_MakeHSV(h, s, v), c) << std::hex << c;
    }
}

TEST(Colours, MergeRoundsToEvenAndWraps) {
    struct Case {
        uint32_t a, b;
        double amount;
        uint32_t result;
    };
    const Case cases[] = {
        {0x000000, 0xFFFFFF, 0.5, 0x808080},    // 127.5 rounds to 128
        {0x102030, 0xFFFFFF, 0.0, 0x102030},
        {0x102030, 0xA0B0C0, 1.0, 0xA0B0C0},
        {0x000000, 0x000001, 0.5, 0x000000},    // 0.5 rounds to 0
        {0x000000, 0x000003, 0.5, 0x000002},    // 1.5 rounds to 2
        {0x000000, 0x0000FF, 0.25, 0x000040},   // 63.75
        {0x000000, 0x0000C8, 2.0, 0x000090},    // 400 wraps to 144
        {0x000000, 0x00000A, -1.0, 0x0000F6},   // -10 wraps to 246
        {0x0000FF, 0x000000, std::nan(""), 0},  // no number: 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " " << c.b << " " << c.amount);
        EXPECT_EQ(Colour_Merge(c.a, c.b, c.amount), c.result);
    }
}

TEST(Colours, AlphaAndByteHelpers) {
    EXPECT_EQ(Colour_WithAlpha(0xAB123456, 0x80), 0x80123456u);
    EXPECT_EQ(Colour_AlphaToByte(0.5f), 127u);
    EXPECT_EQ(Colour_AlphaToByte(1.0f), 255u);
    EXPECT_EQ(Colour_AlphaToByte(-2.0f), 0u);
    EXPECT_EQ(Colour_AlphaToByte(7.0f), 255u);
    EXPECT_EQ(Colour_AlphaToByte(std::nanf("")), 0u);
    EXPECT_EQ(Colour_FromBytes(0x101, -1, 2), 0x02FF01u);
}

}  // namespace

}  // namespace Views_test
