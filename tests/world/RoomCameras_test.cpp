// The cameras of rooms in the layer format: one per view of each loaded room,
// copies for every running copy of a room, and what the end of a room keeps.
#include <gtest/gtest.h>

#include <vector>

#include "datawriter/DataWriter.h"
#include "graphics/view/Camera.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace RoomCameras_test {

namespace {

void twl_Object_obj_p_Create_0(CInstance*, CInstance*) {}

const TestCode kCode[1] = {TW_TEST_CODE(twl_Object_obj_p_Create_0)};
TestLinkage<1> g_linkage;
int RoomCameras_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 1, 1); }

// rm_field (1000 x 240) has view 0 (400 x 240 following obj_p) and view 1
// (hidden, its own settings); rm_keep is persistent and rm_plain is not, one
// view each.
std::vector<uint8_t> WriteGame(uint32_t generation = 2) {
    twdata::Writer w;
    StartGameFile(w, {0, 1, 2}, generation);
    twdata::Object p;
    p.name = "obj_p";
    p.events = {{.type = 0, .subtype = 0, .codeIndex = 0}};
    twdata::AddObjects(w, {p});
    twdata::Room field;
    field.name = "rm_field";
    field.width = 1000;
    field.height = 240;
    field.flags = 1;
    field.views = {{.enabled = 1, .w = 400, .h = 240, .portW = 400, .portH = 240, .follow = 0},
                   {.enabled = 0, .x = 10, .y = 20, .w = 100, .h = 50, .borderH = 5, .borderV = 6, .speedH = 3,
                    .speedV = 4}};
    field.instances = {{.x = 300, .y = 120, .object = 0, .id = 100001}};
    twdata::Room keep;
    keep.name = "rm_keep";
    keep.persistent = true;
    keep.flags = 1;
    keep.views = {{.enabled = 1, .x = 7, .w = 400, .h = 240}};
    twdata::Room plain;
    plain.name = "rm_plain";
    plain.flags = 1;
    plain.views = {{.enabled = 1, .y = 9, .w = 400, .h = 240}};
    twdata::AddRooms(w, {field, keep, plain});
    return BuildGameFile(w);
}

class RoomCameras : public WorldGameTest {
protected:
    void SetUp() override { LoadGame(WriteGame(), RoomCameras_Link); }

    static CCamera* ViewCamera(const CRoom* room, int view) {
        return g_CameraManager.GetCamera(room->views[view].cameraId);
    }
    static CCamera* CurrentViewCamera(int view) { return ViewCamera(Room_GetCurrent(), view); }
    // Ids of the cameras that are copies (freed ids are taken again).
    static std::vector<int32_t> Copies() {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < g_CameraManager.GetCapacity(); ++i)
            if (CCamera* c = g_CameraManager.GetCamera(i); c != nullptr && c->IsClone()) ids.push_back(i);
        return ids;
    }
    static std::vector<int32_t> CurrentViewCameraIds() {
        std::vector<int32_t> ids;
        for (const RoomView& v : Room_GetCurrent()->views)
            if (v.cameraId != -1) ids.push_back(v.cameraId);
        return ids;
    }
};

}  // namespace

TEST_F(RoomCameras, EachLoadedViewGetsACameraSetUpFromItsRecord) {
    ASSERT_TRUE(Run_GetGameSpeedMode());
    EXPECT_EQ(g_DefaultCameraId, 0);
    struct Case {
        int room, view;
        float x, y, w, h, speedX, speedY, borderX, borderY;
        int target;
    } const cases[] = {
        {0, 0, 0, 0, 400, 240, -1, -1, 32, 32, 0},
        {0, 1, 10, 20, 100, 50, 3, 4, 5, 6, -1},
        {1, 0, 7, 0, 400, 240, -1, -1, 32, 32, -1},
        {2, 0, 0, 9, 400, 240, -1, -1, 32, 32, -1},
    };
    std::vector<int32_t> ids;
    for (const Case& c : cases) {
        const CRoom* room = Room_Find(c.room);
        ASSERT_NE(room, nullptr);
        const int32_t id = room->views[c.view].cameraId;
        CCamera* camera = g_CameraManager.GetCamera(id);
        ASSERT_NE(camera, nullptr) << "room " << c.room << " view " << c.view;
        for (int32_t other : ids) EXPECT_NE(other, id) << "every view has a camera of its own";
        ids.push_back(id);
        EXPECT_NE(id, g_DefaultCameraId);
        EXPECT_EQ(camera->GetViewX(), c.x);
        EXPECT_EQ(camera->GetViewY(), c.y);
        EXPECT_EQ(camera->GetViewWidth(), c.w);
        EXPECT_EQ(camera->GetViewHeight(), c.h);
        EXPECT_EQ(camera->GetSpeedX(), c.speedX);
        EXPECT_EQ(camera->GetSpeedY(), c.speedY);
        EXPECT_EQ(camera->GetBorderX(), c.borderX);
        EXPECT_EQ(camera->GetBorderY(), c.borderY);
        EXPECT_EQ(camera->GetTarget(), c.target);
        EXPECT_FALSE(camera->IsClone());
        // Built around the rectangle's centre.
        float centre[2], a[2], b[2];
        camera->GetCentreAndAxes(centre, a, b);
        EXPECT_FLOAT_EQ(centre[0], c.x + c.w / 2);
        EXPECT_FLOAT_EQ(centre[1], c.y + c.h / 2);
    }
    // Views the record does not hold have no camera.
    EXPECT_EQ(Room_Find(0)->views[2].cameraId, -1);
    EXPECT_EQ(Room_Find(1)->views[1].cameraId, -1);
    // Cameras made from now on come after the templates' last one.
    EXPECT_EQ(g_CameraManager.GetFirstDynamicIndex(), ids.back());
}

TEST_F(RoomCameras, ARunningRoomLooksThroughCopiesOfItsTemplatesCameras) {
    Run_Start();
    const CRoom* room = Room_GetCurrent();
    ASSERT_NE(room, nullptr);
    const CRoom* templ = Room_Find(0);
    for (int v : {0, 1}) {
        CCamera* copy = ViewCamera(room, v);
        CCamera* source = ViewCamera(templ, v);
        ASSERT_NE(copy, nullptr) << v;
        ASSERT_NE(source, nullptr) << v;
        EXPECT_NE(copy, source) << v;
        EXPECT_TRUE(copy->IsClone());
        EXPECT_GT(copy->GetId(), g_CameraManager.GetFirstDynamicIndex());
        EXPECT_EQ(copy->GetViewX(), source->GetViewX());
        EXPECT_EQ(copy->GetViewHeight(), source->GetViewHeight());
        EXPECT_EQ(copy->GetTarget(), source->GetTarget());
        // The manager caches the room's view cameras.
        EXPECT_EQ(g_CameraManager.GetViewSlot(v + 1), copy) << v;
    }
    EXPECT_EQ(g_CameraManager.GetViewSlot(0), g_CameraManager.GetCamera(g_DefaultCameraId));
    EXPECT_NE(g_CameraManager.GetScriptInstance(), nullptr) << "camera scripts have an instance to run on";
    // Moving the copy leaves the template alone.
    ViewCamera(room, 0)->SetViewX(55);
    EXPECT_EQ(ViewCamera(templ, 0)->GetViewX(), 0.0f);
}

TEST_F(RoomCameras, RoomEndDropsTheCopiesOfARoomThatIsNotKept) {
    Run_Start();
    EXPECT_EQ(Copies().size(), 2u);
    const int32_t fieldTemplate = Room_Find(0)->views[0].cameraId;

    SwitchRoom(2);
    // rm_field is not persistent: only rm_plain's copy is left.
    EXPECT_EQ(Copies(), CurrentViewCameraIds());
    EXPECT_EQ(Copies().size(), 1u);
    EXPECT_NE(g_CameraManager.GetCamera(fieldTemplate), nullptr) << "the templates' cameras live for the run";
    ASSERT_NE(CurrentViewCamera(0), nullptr);
    EXPECT_EQ(CurrentViewCamera(0)->GetViewY(), 9.0f);

    // Entering a room again makes fresh copies.
    CurrentViewCamera(0)->SetViewY(77);
    SwitchRoom(0);
    EXPECT_EQ(Copies(), CurrentViewCameraIds());
    ASSERT_NE(CurrentViewCamera(0), nullptr);
    EXPECT_EQ(CurrentViewCamera(0)->GetViewX(), 0.0f);
    SwitchRoom(2);
    EXPECT_EQ(CurrentViewCamera(0)->GetViewY(), 9.0f);
}

TEST_F(RoomCameras, AKeptRoomKeepsItsCamerasAndFindsThemAgain) {
    Run_Start();
    SwitchRoom(1);
    CCamera* kept = CurrentViewCamera(0);
    ASSERT_NE(kept, nullptr);
    const int32_t keptId = kept->GetId();
    kept->SetViewX(123);  // where the room left its view

    SwitchRoom(2);
    ASSERT_EQ(g_CameraManager.GetCamera(keptId), kept) << "rm_keep is persistent";
    EXPECT_TRUE(kept->GetKeep());
    EXPECT_EQ(Copies().size(), 2u) << "rm_keep's and rm_plain's";
    EXPECT_EQ(g_CameraManager.GetViewSlot(1), CurrentViewCamera(0)) << "the slots hold the running room's cameras";

    SwitchRoom(1);
    EXPECT_EQ(Room_GetCurrent()->views[0].cameraId, keptId);
    EXPECT_EQ(g_CameraManager.GetViewSlot(1), kept);
    EXPECT_EQ(kept->GetViewX(), 123.0f);
    EXPECT_EQ(Copies(), CurrentViewCameraIds()) << "rm_plain's copy went with it";

    // A kept room made non-persistent while it runs loses them when left.
    Room_GetCurrent()->persistent = false;
    SwitchRoom(2);
    EXPECT_EQ(Copies(), CurrentViewCameraIds());
    EXPECT_EQ(Copies().size(), 1u);
}

// Rooms made by copying a template at run time keep their view cameras past
// the end of the room that made them: they are templates too.
TEST_F(RoomCameras, TemplatesCopiedAtRunTimeKeepTheirCameras) {
    Run_Start();
    const int duplicate = Room_Duplicate(0);
    ASSERT_GE(duplicate, 0);
    ASSERT_TRUE(Room_Assign(2, 1));
    struct Case {
        int room, source;
    } const cases[] = {{duplicate, 0}, {2, 1}};
    std::vector<int32_t> ids;
    for (const Case& c : cases) {
        const int32_t id = Room_Find(c.room)->views[0].cameraId;
        ASSERT_NE(g_CameraManager.GetCamera(id), nullptr) << c.room;
        EXPECT_NE(id, Room_Find(c.source)->views[0].cameraId) << c.room;
        ids.push_back(id);
    }
    SwitchRoom(1);
    SwitchRoom(duplicate);
    for (size_t i = 0; i < ids.size(); ++i) {
        CCamera* camera = g_CameraManager.GetCamera(ids[i]);
        ASSERT_NE(camera, nullptr) << "room " << cases[i].room;
        EXPECT_EQ(camera->GetViewX(), ViewCamera(Room_Find(cases[i].source), 0)->GetViewX());
    }
    // The duplicate runs through copies of its own cameras.
    ASSERT_NE(CurrentViewCamera(0), nullptr);
    EXPECT_NE(CurrentViewCamera(0)->GetId(), ids[0]);
    EXPECT_EQ(CurrentViewCamera(0)->GetTarget(), 0);
}

class RoomCamerasOldFormat : public WorldGameTest {};

// Before the layer format rooms have no cameras at all.
TEST_F(RoomCamerasOldFormat, ViewsHaveNoCameras) {
    LoadGame(WriteGame(1), RoomCameras_Link);
    EXPECT_FALSE(Run_GetGameSpeedMode());
    for (int r = 0; r < 3; ++r) EXPECT_EQ(Room_Find(r)->views[0].cameraId, -1) << r;
    Run_Start();
    EXPECT_EQ(Room_GetCurrent()->views[0].cameraId, -1);
}

}  // namespace RoomCameras_test
