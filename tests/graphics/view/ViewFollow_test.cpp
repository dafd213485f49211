// Views in a running room: they follow their instance (through their cameras
// in the layer format), the view events see the area they really show, the
// device view table and the port scale are set up each frame, and the mouse
// maps into the room through them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datawriter/DataWriter.h"
#include "graphics/Draw_Room.h"
#include "graphics/view/Camera.h"
#include "graphics/view/Views.h"
#include "shell/input/IO_Input.h"
#include "support/WorldGame.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace ViewFollow_test {

namespace {

std::vector<std::string> g_trace;
void twl_Object_obj_w_Other_40(CInstance* self, CInstance*) { g_trace.push_back("outside0 " + std::to_string(self->id)); }

// Camera scripts: they note the camera they run for and the active one; the
// begin script can destroy its camera.
bool g_destroyInBegin = false;
void NoteCameraScript(const char* which) {
    const CCamera* active = g_CameraManager.GetActive();
    g_trace.push_back(std::string(which) + " camera=" + std::to_string(g_currentEventObject) +
                      " active=" + std::to_string(active != nullptr ? active->GetId() : -1));
}
RValue& twl_Script_cam_begin(CInstance*, CInstance*, RValue& result, int, RValue**) {
    NoteCameraScript("begin");
    if (g_destroyInBegin) g_CameraManager.Destroy(g_currentEventObject);
    return result;
}
RValue& twl_Script_cam_end(CInstance*, CInstance*, RValue& result, int, RValue**) {
    NoteCameraScript("end");
    return result;
}

const TestCode kCode[3] = {TW_TEST_CODE(twl_Object_obj_w_Other_40), TW_TEST_CODE(twl_Script_cam_begin),
                           TW_TEST_CODE(twl_Script_cam_end)};
TestLinkage<3> g_linkage;
int ViewFollow_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 1, 1); }

constexpr int32_t kPlayer = 100001, kNear = 100002, kFar = 100003;

// rm_field is 1000 x 240; view 0 shows 400 x 240 in a port of the same size
// and follows obj_p (100001 at (300, 120)) with borders of 32; view 1 is
// hidden. obj_w watches view 0: 100002 at (100, 100), 100003 at (900, 100).
std::vector<uint8_t> WriteGame(uint32_t generation) {
    twdata::Writer w;
    StartGameFile(w, {0}, generation);
    w.AddScript({.name = "twl_Script_cam_begin", .codeIndex = 1});
    w.AddScript({.name = "twl_Script_cam_end", .codeIndex = 2});
    twdata::Object p;
    p.name = "obj_p";
    twdata::Object watcher;
    watcher.name = "obj_w";
    watcher.events = {{.type = 7, .subtype = 40, .codeIndex = 0}};
    twdata::AddObjects(w, {p, watcher});
    twdata::Room field;
    field.name = "rm_field";
    field.width = 1000;
    field.height = 240;
    field.flags = 1;
    field.views = {{.enabled = 1, .w = 400, .h = 240, .portW = 400, .portH = 240, .follow = 0},
                   {.enabled = 0, .x = 500, .w = 100, .h = 100, .portX = 400, .portW = 100, .portH = 100}};
    field.instances = {{.x = 300, .y = 120, .object = 0, .id = kPlayer},
                       {.x = 100, .y = 100, .object = 1, .id = kNear},
                       {.x = 900, .y = 100, .object = 1, .id = kFar}};
    twdata::AddRooms(w, {field});
    return BuildGameFile(w);
}

class ViewFollow : public WorldGameTest {
protected:
    void Start(uint32_t generation) {
        g_trace.clear();
        g_destroyInBegin = false;
        LoadGame(WriteGame(generation), ViewFollow_Link);
        Run_Start();
        ASSERT_NE(Room_GetCurrent(), nullptr);
    }
    void TearDown() override {
        GR_Views_SetFrameForTest(nullptr);
        WorldGameTest::TearDown();
        GR_Views_Reset();
    }
    static void MovePlayer(float x) { Instance_FindById(kPlayer)->SetPosition(x, 120.0f); }
    static CCamera* Camera0() { return g_CameraManager.GetCamera(Room_GetCurrent()->views[0].cameraId); }
    // Where view 0 shows the room from: its camera's, or before the layer
    // format its own.
    static float ViewX(bool layers) { return layers ? Camera0()->GetViewX() : Room_GetCurrent()->views[0].x; }
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(g_trace);
        return out;
    }
    // The lines of the trace that are not view events, taken out of it.
    static std::vector<std::string> TakeCameraScripts() {
        std::vector<std::string> out;
        for (std::string& line : Take())
            if (line.rfind("outside", 0) != 0) out.push_back(line);
        return out;
    }
};

}  // namespace

// The border rule: the view moves only when the instance comes closer than
// the border to its edge, and stays inside the room.
TEST_F(ViewFollow, ViewsFollowTheirInstanceWithinTheBorderAndTheRoom) {
    for (uint32_t generation : {2u, 1u}) {
        const bool layers = generation >= 2;
        Start(generation);
        ASSERT_EQ(Run_GetGameSpeedMode(), layers);
        if (layers) {
            ASSERT_NE(Camera0(), nullptr);
        }
        struct Step {
            float playerX, viewX;
        } const steps[] = {
            {300, 0},    // 332 is still inside the view: no move
            {390, 22},   // 390 + 32 - 400
            {990, 600},  // 622 would show beyond the room's right edge
            {100, 68},   // 100 - 32
        };
        for (const Step& s : steps) {
            MovePlayer(s.playerX);
            Run_Frame();
            EXPECT_FLOAT_EQ(ViewX(layers), s.viewX) << "generation " << generation << " player at " << s.playerX;
            const GRView* device = GR_View_Get(0);
            ASSERT_NE(device, nullptr);
            EXPECT_EQ(device->inUse, 1u);
            EXPECT_EQ(device->portWidth, 400.0f);
            EXPECT_EQ(device->cameraId, Room_GetCurrent()->views[0].cameraId);
            if (!layers) {
                EXPECT_FLOAT_EQ(device->viewX, s.viewX);
            }
        }
        EXPECT_FLOAT_EQ(layers ? Camera0()->GetViewY() : Room_GetCurrent()->views[0].y, 0.0f);
        EXPECT_EQ(GR_View_Get(1)->inUse, 0u) << "hidden views are not in the device table";
        TearDown();
    }
}

// Outside View fires for an instance outside the area the camera shows and
// not for one inside it, following the camera as it moves.
TEST_F(ViewFollow, OutsideViewFiresOnlyForInstancesOutsideTheCamerasArea) {
    Start(2);
    Run_Frame();
    EXPECT_EQ(Take(), std::vector<std::string>{"outside0 100003"});
    MovePlayer(990);
    Run_Frame();  // the step still sees the old area; the draw moves the camera
    Take();
    Run_Frame();
    EXPECT_EQ(Take(), std::vector<std::string>{"outside0 100002"});
}

// The view events read the camera's area: rebuilt first when it is stale,
// turned with the camera, and nothing for a view without a camera.
TEST_F(ViewFollow, CameraAreaOfTheViewEvents) {
    Start(2);
    CCamera* camera = Camera0();
    ASSERT_NE(camera, nullptr);
    struct Case {
        float angle;
        int left, top, right, bottom;
        float tolerance;
    } const cases[] = {
        {0, 100, 50, 420, 290, 0},
        {90, 140, 10, 380, 330, 1},  // the turned area is 240 wide and 320 high around (260, 170)
        {180, 100, 50, 420, 290, 1},
    };
    for (const Case& c : cases) {
        camera->SetViewX(100);
        camera->SetViewY(50);
        camera->SetViewWidth(320);
        camera->SetViewHeight(240);
        camera->SetViewAngle(c.angle);
        camera->SetDirty(true);
        const ViewRect r = View_CameraRect(0);
        EXPECT_FALSE(camera->IsDirty());
        EXPECT_NEAR(r.left, c.left, c.tolerance) << c.angle;
        EXPECT_NEAR(r.top, c.top, c.tolerance) << c.angle;
        EXPECT_NEAR(r.right, c.right, c.tolerance) << c.angle;
        EXPECT_NEAR(r.bottom, c.bottom, c.tolerance) << c.angle;
        EXPECT_EQ(r.marker, -1.0f);
        // The centre is inside, a point just beyond the area's edge is not.
        InstanceGeometry centre, beyond;
        centre.x = 260, centre.y = 170;
        beyond.x = c.angle == 90 ? 385.0f : 425.0f, beyond.y = 170;
        EXPECT_FALSE(View_Outside(r, centre)) << c.angle;
        EXPECT_TRUE(View_Outside(r, beyond)) << c.angle;
    }
    const ViewRect none = View_CameraRect(2);  // the record has no view 2
    EXPECT_EQ(none.left, 0);
    EXPECT_EQ(none.right, 0);
    EXPECT_EQ(none.bottom, 0);
    EXPECT_EQ(none.marker, -1.0f);
}

// The mouse's room position through the view: a 400 x 240 target letterboxed
// into a 1280 x 720 window fills (40, 0, 1240, 720); the camera shows the
// room from (22, 0).
TEST_F(ViewFollow, MouseRoomPositionThroughALetterboxedView) {
    Start(2);
    GRViewFrame frame;
    frame.letterbox = true;
    frame.appW = 400, frame.appH = 240;
    frame.backW = 1280, frame.backH = 720;
    frame.winW = 1280, frame.winH = 720;
    GR_Views_SetFrameForTest(&frame);
    int x0, y0, x1, y1;
    GR_GetAppSurfaceRect(&x0, &y0, &x1, &y1);
    EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}), (std::vector<int>{40, 0, 1240, 720}));
    MovePlayer(390);
    Run_Frame();
    ASSERT_FLOAT_EQ(Camera0()->GetViewX(), 22.0f);
    struct Case {
        int wx, wy;
        double rx, ry;
    } const cases[] = {
        {640, 360, 222, 120},   // the window's centre is the view's
        {40, 0, 22, 0},         // the target's top-left corner
        {1239, 719, 421, 239},  // its last pixel
        {20, 360, 16, 120},     // on the bar: mapped through view 0 all the same
    };
    for (const Case& c : cases) {
        IO_SetPendingMousePosition(c.wx, c.wy);
        IO_Update();
        EXPECT_EQ(IO_GetRoomX(0), c.rx) << c.wx << "," << c.wy;
        EXPECT_EQ(IO_GetRoomY(0), c.ry) << c.wx << "," << c.wy;
    }
}

// Ports are scaled by the extent they cover into the target: a 400 x 240 port
// in an 800 x 480 target is drawn twice as large. With the room's views off
// the device views are off too.
TEST_F(ViewFollow, PortScaleFollowsTheTargetSize) {
    Start(2);
    GRViewFrame frame;
    frame.appW = 800, frame.appH = 480;
    frame.backW = 800, frame.backH = 480;
    frame.winW = 800, frame.winH = 480;
    GR_Views_SetFrameForTest(&frame);
    Run_Frame();
    EXPECT_FLOAT_EQ(Room_GetPortScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(Room_GetPortScaleY(), 2.0f);

    Room_GetCurrent()->viewsEnabled = false;
    Run_Frame();
    EXPECT_EQ(GR_View_Get(0)->inUse, 0u);
    EXPECT_EQ(GR_Views_InUseCount(), 0);
}

// Each drawn view runs its camera's begin script with the camera active,
// draws, runs the end script, and leaves no camera active. A begin script
// that destroys its camera ends that view's camera work there.
TEST_F(ViewFollow, DrawnViewsRunTheirCamerasScriptsWithTheCameraActive) {
    Start(2);
    CCamera* camera = Camera0();
    ASSERT_NE(camera, nullptr);
    const std::string id = std::to_string(camera->GetId());
    camera->SetBeginScript(RValue(0.0));
    camera->SetEndScript(RValue(1.0));
    Run_Frame();
    EXPECT_EQ(TakeCameraScripts(),
              (std::vector<std::string>{"begin camera=" + id + " active=" + id, "end camera=" + id + " active=" + id}));
    EXPECT_EQ(g_CameraManager.GetActive(), nullptr);

    g_destroyInBegin = true;
    Run_Frame();
    EXPECT_EQ(TakeCameraScripts(), (std::vector<std::string>{"begin camera=" + id + " active=" + id}));
    EXPECT_EQ(g_CameraManager.GetActive(), nullptr);
    // The view goes on without a camera.
    Run_Frame();
    EXPECT_EQ(TakeCameraScripts(), std::vector<std::string>{});
    EXPECT_EQ(View_CameraRect(0).right, 0);
}

}  // namespace ViewFollow_test
