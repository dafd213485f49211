// Cameras: the follow step, the camera table, the matrices and view area a
// camera gives, and its script references (held for the collector, run with
// the camera as the event object).
#include "graphics/view/Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/Code_Main.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/Method.h"
#include "support/CollectedGlobal.h"
#include "graphics/device/Transforms.h"
#include "graphics/view/Matrix.h"
#include "script/Code_Variable.h"
#include "script/Error.h"
#include "support/GpuFixture.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"

namespace Camera_test {

namespace {

// Uses EXPECT, not ASSERT, so a mismatch still lets the remaining elements report. A tolerance of
// 0 demands equal values, which the clone test relies on.
void ExpectMatrixNear(const float* actual, const float* expected, float tolerance, const std::string& what) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << ", element " << i;
}

// The view and projection a 2D camera over (x, y, w, h) rotated by angle
// degrees must have, from the matrix functions.
void Expected2D(float x, float y, float w, float h, float angle, float view[16], float proj[16]) {
    // The camera looks at the middle of its rectangle: for x 100, y 50, w 320, h 240 the centre is
    // (260, 170).
    const float cx = x + w * 0.5f, cy = y + h * 0.5f;
    // The angle is negated before it turns the up vector: at 90 degrees r is about -1.57 and up
    // comes out as (-1, 0, 0), at 0 degrees as (0, 1, 0).
    const float r = -angle * 0.017453292f;
    // Eye and target share x and y, so the view looks straight along z. With the eye at -16000 and
    // a depth range of 0 to 32000, the plane z = 0 lies in the middle of that range.
    const float eye[3] = {cx, cy, -16000.0f};
    const float target[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(r), std::cos(r), 0.0f};
    Matrix_LookAt(view, eye, target, up);
    Matrix_Ortho(proj, w, h, 0.0f, 32000.0f);
}

// Base fixture that isolates each test from the program's global state: camera table, default
// camera id, current room, instance id table and current event object. It owns the room and the
// instances it makes, while the cameras belong to g_CameraManager. A test that changes
// g_currentEventObject must put it back before it ends, because TearDown compares it with the
// value taken in SetUp.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_CameraManager.Reset();
        g_DefaultCameraId = -1;
        Error_SetSuppressed(true);
        // Raised errors are still counted while suppressed, so tests compare against this starting
        // count instead of expecting zero.
        errorsBefore = Error_RaisedCount();
        eventObjectBefore = g_currentEventObject;
    }
    void TearDown() override {
        // Cameras go first, while the room and the instances they may refer to still exist.
        // EndRoom also gives up the manager's script instance before the table is reset.
        g_CameraManager.EndRoom();
        g_CameraManager.Reset();
        g_DefaultCameraId = -1;
        if (room_ != nullptr) {
            // The current-room pointer is cleared before the delete, otherwise it would point at
            // freed memory in the next test.
            Room_SetCurrent(nullptr, -1);
            delete room_;
            room_ = nullptr;
        }
        for (CInstance* i : instances_) {
            // Taken out of the id table before the delete, so that no later lookup by id can
            // return a freed instance.
            Instance_RemoveFromIdTable(i);
            delete i;
        }
        instances_.clear();
        Error_SetSuppressed(false);
        EXPECT_EQ(g_currentEventObject, eventObjectBefore) << "the event object is restored";
    }

    // Call it at most once per test: room_ holds a single room and TearDown deletes only that one.
    // Tests that need another size change width and height on the same room.
    CRoom* MakeRoom(int w, int h) {
        room_ = new CRoom();
        room_->width = w;
        room_->height = h;
        Room_SetCurrent(room_, 0);
        return room_;
    }
    // A live instance with an id of its own (ids start above 99999).
    CInstance* MakeInstance(float x, float y) {
        // The id comes from the number of instances made so far: the first gets 100001, the second
        // 100002. The list only grows during a test, so ids stay unique.
        auto* inst = new CInstance(x, y, 100001 + static_cast<int>(instances_.size()), -1, false);
        inst->instanceFlags &= ~INSTANCE_FLAG_BBOX_DIRTY;
        Instance_AddToIdTable(inst);
        instances_.push_back(inst);
        return inst;
    }
    // Gives a camera with matrices already built for its rectangle. Build2DView takes the centre
    // and not the corner, hence x + w / 2, and the size is set beforehand because the build is not
    // passed one. The manager owns the result, so callers must not delete it.
    static CCamera* MakeCamera(float x, float y, float w, float h) {
        CCamera* c = g_CameraManager.Create();
        c->SetViewX(x);
        c->SetViewY(y);
        c->SetViewWidth(w);
        c->SetViewHeight(h);
        c->Build2DView(x + w * 0.5f, y + h * 0.5f);
        return c;
    }

    // Owned by the fixture and null until MakeRoom runs. Several tests depend on there being no
    // current room at first.
    CRoom* room_ = nullptr;
    // Owned here and deleted in TearDown. Its size also yields the next instance id, so don't
    // remove entries during a test.
    std::vector<CInstance*> instances_;
    int errorsBefore = 0;
    int eventObjectBefore = 0;
};

// ---------------------------------------------------------------------------
// Following

TEST_F(CameraTest, FollowKeepsTheTargetInsideTheBordersClampedToTheRoomAndLimitedBySpeed) {
    struct Case {
        const char* what;
        // All values belong to the one axis under test. A speed of -1 means no limit, and expected
        // is the view position after a single Update.
        float viewPos, viewSize, border, speed, roomSize, target, expected;
    };
    // With view 0, size 320 and border 32 the target may move between 32 and 288 without effect.
    // At 300 it is past 288, so the view goes to 300 + 32 - 320 = 12. At 990 in a room of 1000 the
    // follow wants 702 and is held at 680; at 10 it wants -22 and is held at 0. The speed limit
    // applies to the resulting step: from 100 towards 0 at speed 2 gives 98.
    const Case cases[] = {
        {"inside the borders: no move", 0, 320, 32, -1, 1000, 200, 0},
        {"past the far border", 0, 320, 32, -1, 1000, 300, 300 + 32 - 320},
        {"past the near border", 400, 320, 32, -1, 1000, 420, 420 - 32},
        {"the position is floored first", 0, 320, 32, -1, 1000, 300.9f, 12},
        {"stops at 0 near the room's start", 100, 320, 32, -1, 1000, 10, 0},
        {"stops at the room's end", 600, 320, 32, -1, 1000, 990, 1000 - 320},
        {"a room narrower than the view: negative", 0, 320, 32, -1, 200, 100, 200 - 320},
        {"speed 2 limits a forward move", 0, 320, 32, 2, 1000, 300, 2},
        {"speed 2 limits a backward move", 100, 320, 32, 2, 1000, 10, 98},
        {"speed 0 freezes the view", 0, 320, 32, 0, 1000, 300, 0},
        {"a border of half the view centres", 0, 320, 160, -1, 1000, 500, 500 - 160},
        {"a border over half the view centres", 0, 320, 400, -1, 1000, 500, 500 - 160},
    };
    MakeRoom(1000, 1000);
    for (const Case& k : cases) {
        // Each case runs once on x and once on y, so both axes are held to the same rules.
        for (int axis = 0; axis < 2; ++axis) {
            SCOPED_TRACE(std::string(k.what) + (axis == 0 ? " (horizontal)" : " (vertical)"));
            room_->width = axis == 0 ? static_cast<int>(k.roomSize) : 1000;
            room_->height = axis == 1 ? static_cast<int>(k.roomSize) : 1000;
            // The other axis: a view at 0 whose target sits inside its borders.
            CInstance* inst = MakeInstance(axis == 0 ? k.target : 50.0f, axis == 1 ? k.target : 50.0f);
            CCamera* c = axis == 0 ? MakeCamera(k.viewPos, 0, k.viewSize, 100) : MakeCamera(0, k.viewPos, 100, k.viewSize);
            // On the axis not under test the view is 100 wide at 0 with a border of 20, so a
            // target at 50 lies between 20 and 80 and must not move it.
            c->SetBorder(axis == 0 ? k.border : 20.0f, axis == 1 ? k.border : 20.0f);
            c->SetSpeed(axis == 0 ? k.speed : -1.0f, axis == 1 ? k.speed : -1.0f);
            c->SetTarget(inst->id);
            c->Update();
            EXPECT_FLOAT_EQ(axis == 0 ? c->GetViewX() : c->GetViewY(), k.expected);
            EXPECT_FLOAT_EQ(axis == 0 ? c->GetViewY() : c->GetViewX(), 0.0f) << "the other axis stays";
            // The matrices follow the new rectangle.
            float view[16], proj[16];
            // MakeCamera built the matrices for the old position, so a match here shows that
            // Update rebuilt them after moving the view.
            Expected2D(c->GetViewX(), c->GetViewY(), c->GetViewWidth(), c->GetViewHeight(), 0, view, proj);
            ExpectMatrixNear(c->ViewMat(), view, 1e-3f, "view after the follow");
            g_CameraManager.Destroy(c->GetId());
        }
    }
}

// A target can be an object index or an instance id. By object, the follow walks on to the next
// usable instance; by id, there is nothing to fall back on and the view stays put.
TEST_F(CameraTest, FollowSkipsGoneInstancesAndTriesTheObjectsNextInstance) {
    MakeRoom(2000, 1000);
    Object_Init();
    Object_Add();
    CObjectDef* def = Object_Get(0);
    ASSERT_NE(def, nullptr);
    CInstance* first = MakeInstance(300, 50);
    CInstance* second = MakeInstance(900, 50);
    // PushFront reverses the order, so second is pushed before first to leave first at the head of
    // the list.
    def->instances.PushFront(second);
    def->instances.PushFront(first);

    CCamera* c = MakeCamera(0, 0, 320, 100);
    c->SetBorder(32, 32);
    c->SetSpeed(-1, -1);
    c->SetTarget(0);  // object 0: its first instance
    c->Update();
    // The first instance is at 300, past the far border at 288: 300 + 32 - 320 = 12.
    EXPECT_FLOAT_EQ(c->GetViewX(), 12.0f);

    for (uint32_t flag : {INSTANCE_FLAG_REMOVED, INSTANCE_FLAG_DEACTIVATED, INSTANCE_FLAG_DESTROY_PENDING}) {
        SCOPED_TRACE(flag);
        first->instanceFlags |= flag;
        // Back to 0 so that each flag starts from the same place and a leftover position can't
        // pass for a follow.
        c->SetViewX(0);
        c->Update();
        // 900 + 32 - 320 = 612, well below the room's limit of 2000 - 320 = 1680, so no clamping
        // hides the result.
        EXPECT_FLOAT_EQ(c->GetViewX(), 900.0f + 32 - 320) << "the object's next instance is followed";

        // By id the search stops at the gone instance: no follow.
        c->SetTarget(first->id);
        c->SetViewX(5);
        c->Update();
        EXPECT_FLOAT_EQ(c->GetViewX(), 5.0f);
        // The object target and the clean flag are restored for the next pass; otherwise the flags
        // would pile up on the first instance.
        c->SetTarget(0);
        first->instanceFlags &= ~flag;
    }

    // A target that no longer exists: the camera simply stays.
    c->SetTarget(123456);
    c->SetViewX(7);
    c->Update();
    EXPECT_FLOAT_EQ(c->GetViewX(), 7.0f);

    // The object's list still points at the fixture's instances, so it is emptied before TearDown
    // deletes them. Object_Init then resets the object table for later tests.
    def->instances.Clear();
    Object_Init();
}

TEST_F(CameraTest, AnUpdateScriptReplacesTheFollowUntilClearedToMinusOne) {
    MakeRoom(1000, 1000);
    CInstance* inst = MakeInstance(300, 50);
    CCamera* c = MakeCamera(0, 0, 320, 100);
    c->SetBorder(32, 32);
    c->SetSpeed(-1, -1);
    c->SetTarget(inst->id);

    // No script is set up under index 5 here. The test still expects no error, only that the
    // follow is switched off while an index is stored.
    c->SetUpdateScript(RValue(5.0));
    c->Update();
    EXPECT_FLOAT_EQ(c->GetViewX(), 0.0f) << "a script index disables following";

    c->SetUpdateScript(RValue(-1.0));
    c->Update();
    EXPECT_FLOAT_EQ(c->GetViewX(), 12.0f) << "-1 restores it";
    EXPECT_EQ(Error_RaisedCount(), errorsBefore);
}

// ---------------------------------------------------------------------------
// The camera table

TEST_F(CameraTest, UnknownIdsReadAsNullOrMinusOneAndChangeNothing) {
    // The two cameras get ids 0 and 1, so 2 is the first id past them. The other ids cover the -1
    // sentinel, a further negative and values far outside the table.
    CCamera* a = g_CameraManager.Create();
    CCamera* b = g_CameraManager.Create();
    for (int32_t id : {-1, 2, 7, -5, 1 << 20}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(g_CameraManager.GetCamera(id), nullptr);
        EXPECT_EQ(g_CameraManager.GetIndex(id), -1);
        // Camera a is made active before each attempt, so the null check afterwards proves that a
        // failed SetActive clears the active camera and does not keep the old one.
        g_CameraManager.SetActive(a->GetId());
        EXPECT_EQ(g_CameraManager.SetActive(id), nullptr);
        EXPECT_EQ(g_CameraManager.GetActive(), nullptr);
        g_CameraManager.Destroy(id);
        // Both cameras must still be in their slots after Destroy was given an id that does not
        // exist.
        EXPECT_EQ(g_CameraManager.GetCamera(0), a);
        EXPECT_EQ(g_CameraManager.GetCamera(1), b);
        EXPECT_EQ(g_CameraManager.Clone(id), nullptr);
    }
    EXPECT_EQ(g_CameraManager.GetIndex(1), 1);
}

// Ids are slot numbers, so a freed id can come back for a different camera. Code that keeps an id
// across a Destroy may then reach the new camera.
TEST_F(CameraTest, CreateTakesTheFirstFreeSlotFromTheFirstDynamicIndexAndDoublesWhenFull) {
    // An empty table after Reset has room for one camera. Three creations then double it from 1 to
    // 2 to 4.
    EXPECT_EQ(g_CameraManager.GetCapacity(), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_CameraManager.Create()->GetId(), i);
    EXPECT_EQ(g_CameraManager.GetCapacity(), 4);
    // The cached index is the slot handed out last, here 2.
    EXPECT_EQ(g_CameraManager.GetCachedIndex(), 2);

    g_CameraManager.Destroy(1);
    EXPECT_EQ(g_CameraManager.GetCamera(1), nullptr);
    EXPECT_EQ(g_CameraManager.Create()->GetId(), 1) << "a freed slot is reused";

    // Slot 1 is free but lies below the new first dynamic index, and slot 2 is taken, so the next
    // camera gets 3. The one after finds no free slot from 2 up, which doubles the table from 4 to
    // 8 and gives 4.
    g_CameraManager.Destroy(1);
    g_CameraManager.SetFirstDynamicIndex(2);
    EXPECT_EQ(g_CameraManager.Create()->GetId(), 3) << "slots before the first dynamic index stay free";
    EXPECT_EQ(g_CameraManager.Create()->GetId(), 4);
    EXPECT_EQ(g_CameraManager.GetCapacity(), 8);
    EXPECT_EQ(g_CameraManager.GetCamera(1), nullptr);
    for (int id : {0, 2, 3, 4}) {
        ASSERT_NE(g_CameraManager.GetCamera(id), nullptr) << id;
        EXPECT_EQ(g_CameraManager.GetCamera(id)->GetId(), id);
    }
}

// A successful Insert hands the camera to the manager and sets its id to the slot. When Insert
// returns false the caller still owns the camera.
TEST_F(CameraTest, InsertPlacesAtTheGivenSlotGrowingAndReplacing) {
    for (int i = 0; i < 3; ++i) g_CameraManager.Create();  // capacity 4
    // Slot 5 does not fit a capacity of 4 but is below 8, so one doubling is enough.
    auto* five = new CCamera();
    ASSERT_TRUE(g_CameraManager.Insert(five, 5));
    EXPECT_EQ(five->GetId(), 5);
    EXPECT_EQ(g_CameraManager.GetCapacity(), 8) << "below twice the capacity: doubles";

    // With a capacity of 8, slot 20 is not below 16, so the table grows to 20 + 16 = 36 instead of
    // doubling.
    auto* far = new CCamera();
    ASSERT_TRUE(g_CameraManager.Insert(far, 20));
    EXPECT_EQ(g_CameraManager.GetCapacity(), 36) << "at least twice the capacity: slot + 16";
    EXPECT_EQ(g_CameraManager.GetCamera(20), far);

    // The camera about to be replaced is made active, because the replacement must not inherit
    // that role just by taking the same slot.
    g_CameraManager.SetActive(20);
    auto* replacement = new CCamera();
    ASSERT_TRUE(g_CameraManager.Insert(replacement, 20));
    EXPECT_EQ(g_CameraManager.GetCamera(20), replacement);
    EXPECT_EQ(g_CameraManager.GetActive(), nullptr) << "the replaced camera was active";

    // A slot of -1 asks for the first free one. Slots 0 to 2 are taken, so it lands in 3 although
    // 5 and 20 are in use further up.
    auto* anywhere = new CCamera();
    ASSERT_TRUE(g_CameraManager.Insert(anywhere, -1));
    EXPECT_EQ(anywhere->GetId(), 3);
    EXPECT_EQ(g_CameraManager.GetCachedIndex(), 3);

    // Any other negative slot, such as -2, is refused. The id stays -1, and the test deletes the
    // camera because the manager never took it.
    auto* refused = new CCamera();
    EXPECT_FALSE(g_CameraManager.Insert(refused, -2));
    EXPECT_EQ(refused->GetId(), -1);
    delete refused;
    EXPECT_FALSE(g_CameraManager.Insert(nullptr, 2));
}

TEST_F(CameraTest, DestroyingTheActiveCameraLeavesNoneActive) {
    CCamera* a = g_CameraManager.Create();
    g_CameraManager.Create();
    EXPECT_EQ(g_CameraManager.SetActive(a->GetId()), a);
    g_CameraManager.Destroy(1);
    EXPECT_EQ(g_CameraManager.GetActive(), a) << "another camera's end leaves it";
    g_CameraManager.Destroy(0);
    EXPECT_EQ(g_CameraManager.GetActive(), nullptr);
}

// Slot 0 belongs to the default camera and slot n + 1 to the room's view n, so views[3] appears in
// slot 4. A view whose camera id is unknown gives a null slot.
TEST_F(CameraTest, ViewSlotsHoldTheDefaultAndTheRoomViewsCamerasAndNeverAFreedOne) {
    CRoom* room = MakeRoom(640, 480);
    CCamera* def = g_CameraManager.Create();
    CCamera* v0 = g_CameraManager.Create();
    CCamera* v3 = g_CameraManager.Create();
    g_DefaultCameraId = def->GetId();
    room->views[0].cameraId = v0->GetId();
    room->views[3].cameraId = v3->GetId();
    room->views[5].cameraId = 99;  // unknown
    g_CameraManager.StartRoom();
    EXPECT_NE(g_CameraManager.GetScriptInstance(), nullptr);
    EXPECT_EQ(g_CameraManager.GetViewSlot(0), def);
    EXPECT_EQ(g_CameraManager.GetViewSlot(1), v0);
    EXPECT_EQ(g_CameraManager.GetViewSlot(4), v3);
    EXPECT_EQ(g_CameraManager.GetViewSlot(6), nullptr);
    // View 1 was never given a camera, so its slot is as empty as that of view 5 with the unknown
    // id.
    EXPECT_EQ(g_CameraManager.GetViewSlot(2), nullptr);

    g_CameraManager.Destroy(v0->GetId());
    EXPECT_EQ(g_CameraManager.GetViewSlot(1), nullptr);

    // Without a current room the slots are not recomputed, yet a destroyed
    // camera must leave them.
    Room_SetCurrent(nullptr, -1);
    // The id is read first because Destroy frees the camera and v3 must not be touched afterwards.
    const int32_t id3 = v3->GetId();
    g_CameraManager.Destroy(id3);
    EXPECT_EQ(g_CameraManager.GetViewSlot(4), nullptr);
    EXPECT_EQ(g_CameraManager.GetCamera(id3), nullptr);
    EXPECT_EQ(g_CameraManager.GetCamera(def->GetId()), def);
    // The room becomes current again before EndRoom, so the room's end runs with a current room as
    // it would after StartRoom.
    Room_SetCurrent(room, 0);

    g_CameraManager.EndRoom();
    EXPECT_EQ(g_CameraManager.GetScriptInstance(), nullptr);
    for (int s = 0; s < CAMERA_VIEW_SLOTS; ++s) EXPECT_EQ(g_CameraManager.GetViewSlot(s), nullptr) << s;
}

// Only clones that lack the keep flag go when the room ends. Originals stay with or without it, as
// plain shows, and so do cameras made by Create during the room.
TEST_F(CameraTest, ClonesCopyTheCameraAndOnlyKeptOnesOutliveTheRoom) {
    MakeRoom(640, 480);
    CCamera* plain = MakeCamera(10, 20, 300, 200);
    plain->SetSpeed(3, 4);
    plain->SetBorder(5, 6);
    plain->SetViewAngle(15);
    plain->Build2DView(160, 120);
    plain->SetTarget(100123);
    plain->SetBeginScript(RValue(7.0));
    plain->SetEndScript(RValue(8.0));
    CCamera* persistent = MakeCamera(0, 0, 100, 100);
    persistent->SetKeep(true);
    // Slots 0 and 1 are set aside for the cameras made so far, so the first clone takes id 2.
    g_CameraManager.SetFirstDynamicIndex(2);
    g_CameraManager.StartRoom();

    CCamera* c1 = g_CameraManager.Clone(plain->GetId());
    CCamera* c2 = g_CameraManager.Clone(persistent->GetId());
    CCamera* scripted = g_CameraManager.Create();
    ASSERT_NE(c1, nullptr);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c1->GetId(), 2);
    EXPECT_TRUE(c1->IsClone());
    EXPECT_FALSE(c1->GetKeep());
    EXPECT_TRUE(c2->GetKeep());
    EXPECT_FLOAT_EQ(c1->GetViewX(), 10);
    EXPECT_FLOAT_EQ(c1->GetViewY(), 20);
    EXPECT_FLOAT_EQ(c1->GetViewWidth(), 300);
    EXPECT_FLOAT_EQ(c1->GetViewHeight(), 200);
    EXPECT_FLOAT_EQ(c1->GetSpeedX(), 3);
    EXPECT_FLOAT_EQ(c1->GetSpeedY(), 4);
    EXPECT_FLOAT_EQ(c1->GetBorderX(), 5);
    EXPECT_FLOAT_EQ(c1->GetBorderY(), 6);
    EXPECT_FLOAT_EQ(c1->GetViewAngle(), 15);
    EXPECT_EQ(c1->GetTarget(), 100123);
    EXPECT_EQ(c1->GetBeginScript().real, 7.0);
    EXPECT_EQ(c1->GetEndScript().real, 8.0);
    // The update script was never set on the original, so the clone must show the unset value, -1.
    EXPECT_EQ(c1->GetUpdateScript().real, -1.0);
    ExpectMatrixNear(c1->ViewMat(), plain->ViewMat(), 0, "cloned view");
    ExpectMatrixNear(c1->ProjMat(), plain->ProjMat(), 0, "cloned projection");

    // The ids are saved before EndRoom, which frees c1, so reading its id afterwards would touch
    // freed memory.
    const int32_t id1 = c1->GetId(), id2 = c2->GetId(), id3 = scripted->GetId();
    g_CameraManager.EndRoom();
    EXPECT_EQ(g_CameraManager.GetCamera(id1), nullptr) << "a non-persistent room's clone goes";
    EXPECT_EQ(g_CameraManager.GetCamera(id2), c2) << "a persistent room's clone stays";
    EXPECT_EQ(g_CameraManager.GetCamera(id3), scripted) << "a script's camera stays";
    EXPECT_EQ(g_CameraManager.GetCamera(0), plain);
    EXPECT_EQ(g_CameraManager.GetCamera(1), persistent);
}

// The table is put in an awkward state first: two cameras, a first dynamic index of 1 and an
// active camera. None of it may survive, or the default camera might not land at id 0.
TEST_F(CameraTest, TheLoadersResetLeavesOnlyTheDefaultCameraAtIdZero) {
    g_CameraManager.Create();
    g_CameraManager.Create();
    g_CameraManager.SetFirstDynamicIndex(1);
    g_CameraManager.SetActive(1);
    CCameraManager_Clear();
    EXPECT_EQ(g_DefaultCameraId, 0);
    ASSERT_NE(g_CameraManager.GetCamera(0), nullptr);
    EXPECT_EQ(g_CameraManager.GetCamera(1), nullptr);
    EXPECT_EQ(g_CameraManager.GetActive(), nullptr);
}

TEST_F(CameraTest, CreateFromRoomViewTakesTheViewsRectangleFollowSettingsAndA2DView) {
    RoomView view;
    view.x = 40;
    view.y = 30;
    view.w = 320;
    view.h = 240;
    view.borderH = 11;
    view.borderV = 12;
    view.speedH = 3;
    view.speedV = -1;
    // The view's follow value becomes the camera's target unchanged, so 4 means object 4 here, as
    // in SetTarget.
    view.follow = 4;
    CCamera* c = g_CameraManager.CreateFromRoomView(view);
    EXPECT_FLOAT_EQ(c->GetViewX(), 40);
    EXPECT_FLOAT_EQ(c->GetViewY(), 30);
    EXPECT_FLOAT_EQ(c->GetBorderX(), 11);
    EXPECT_FLOAT_EQ(c->GetBorderY(), 12);
    EXPECT_FLOAT_EQ(c->GetSpeedX(), 3);
    EXPECT_FLOAT_EQ(c->GetSpeedY(), -1);
    EXPECT_EQ(c->GetTarget(), 4);
    EXPECT_TRUE(c->Is2D());
    float v[16], p[16];
    Expected2D(40, 30, 320, 240, 0, v, p);
    ExpectMatrixNear(c->ViewMat(), v, 1e-3f, "view");
    ExpectMatrixNear(c->ProjMat(), p, 1e-6f, "projection");
}

// ---------------------------------------------------------------------------
// Matrices and the view area

TEST_F(CameraTest, TwoDAndPerspectiveBuildsMatchTheMatrixFunctionsAndKeepTheirDerivedMatrices) {
    // This rectangle has its centre at (260, 170), which is the point the perspective part later
    // passes to its build.
    CCamera* c = MakeCamera(100, 50, 320, 240);
    for (float angle : {0.0f, 30.0f, 90.0f, 200.0f}) {
        SCOPED_TRACE(angle);
        c->SetViewAngle(angle);
        // The rebuild is requested explicitly through the dirty flag, and Rebuild must clear it
        // again.
        c->SetDirty(true);
        c->Rebuild();
        EXPECT_FALSE(c->IsDirty());
        EXPECT_TRUE(c->Is2D());
        float v[16], p[16], vp[16], got[16], inv[16], id[16];
        Expected2D(100, 50, 320, 240, angle, v, p);
        ExpectMatrixNear(c->ViewMat(), v, 1e-3f, "view");
        ExpectMatrixNear(c->ProjMat(), p, 1e-6f, "projection");
        // The order is view first, then projection. Swapping the operands gives a different
        // matrix.
        Matrix_Multiply(vp, v, p);
        c->GetViewProjMat(got);
        ExpectMatrixNear(got, vp, 1e-5f, "view x projection");
        c->GetInvViewProjMat(inv);
        // A matrix times its inverse must give the identity. The tolerance is wider here because
        // the view holds an offset of 16000, which costs float precision in the inverse.
        Matrix_Multiply(got, vp, inv);
        Matrix_Identity(id);
        ExpectMatrixNear(got, id, 1e-3f, "the inverse of view x projection");
    }

    c->SetViewAngle(0);
    c->BuildPerspectiveView(260, 170);
    EXPECT_FALSE(c->Is2D());
    float p[16], v[16];
    // The height is the view's aspect with its sign turned: -240 / 320 = -0.75 for a width of 1.
    Matrix_Perspective(p, 1.0f, -240.0f / 320.0f, 1.0f, 32000.0f);
    // The perspective eye stands back by the view's width, 320, instead of the fixed 16000 of a 2D
    // view.
    const float eye[3] = {260, 170, -320}, target[3] = {260, 170, 0}, up[3] = {0, 1, 0};
    Matrix_LookAt(v, eye, target, up);
    ExpectMatrixNear(c->ProjMat(), p, 1e-6f, "perspective projection");
    ExpectMatrixNear(c->ViewMat(), v, 1e-3f, "perspective view");

    // A rebuild keeps the camera's kind, decided by its projection.
    c->SetViewX(0);
    c->SetDirty(true);
    c->Rebuild();
    EXPECT_FALSE(c->Is2D());
    // The rebuild takes its centre from the rectangle: x is now 0, so 0 + 320 / 2 = 160, while y
    // stays at 50 + 240 / 2 = 170.
    const float eye2[3] = {160, 170, -320}, target2[3] = {160, 170, 0};
    Matrix_LookAt(v, eye2, target2, up);
    ExpectMatrixNear(c->ViewMat(), v, 1e-3f, "rebuilt perspective view");

    // A depth rotation in the view alone clears the 2D flag.
    float tilted[16];
    Matrix_Build(tilted, 0, 0, 0, 30, 0, 0, 1, 1, 1);
    CCamera* d = MakeCamera(0, 0, 320, 240);
    // The projection is still the orthographic one from MakeCamera, so the flag can only change if
    // the view matrix is examined too.
    d->SetViewMat(tilted);
    EXPECT_FALSE(d->Is2D());
}

// Apply works the view area out of the matrices and stores it globally for GR_GetViewArea. Getting
// the original rectangle back shows that the build and this derivation agree.
TEST_F(CameraTest, ApplyDerivesTheViewAreaFromTheMatricesWithTheAngleMeasuredTheOtherWay) {
    struct Case {
        float angle, expectedAngle;
    };
    // The area's angle is 360 minus the camera's, so 30 gives 330 and 270 gives 90, while 0 stays
    // 0 and does not become 360.
    const Case cases[] = {{0, 0}, {30, 330}, {90, 270}, {270, 90}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.angle);
        CCamera* c = MakeCamera(100, 50, 320, 240);
        c->SetViewAngle(k.angle);
        c->Build2DView(260, 170);
        c->Apply();
        const ViewArea a = GR_GetViewArea();
        EXPECT_NEAR(a.x, 100, 0.01);
        EXPECT_NEAR(a.y, 50, 0.01);
        EXPECT_NEAR(a.width, 320, 0.01);
        EXPECT_NEAR(a.height, 240, 0.01);
        EXPECT_NEAR(a.angle, k.expectedAngle, 0.01);
    }

    // A perspective camera covers the room, or the unit area without one.
    CCamera* p = MakeCamera(10, 10, 320, 240);
    p->BuildPerspectiveView(170, 130);
    p->Apply();
    // No room has been made yet in this test, so the unit area is expected. The room's size shows
    // up only after another Apply, as the area is worked out at that moment.
    ViewArea a = GR_GetViewArea();
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.width, 1);
    EXPECT_EQ(a.height, 1);
    MakeRoom(800, 600);
    p->Apply();
    a = GR_GetViewArea();
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, 800);
    EXPECT_EQ(a.height, 600);
    EXPECT_EQ(a.angle, 0);
}

// Adds an open offscreen GL device for tests that read back the device's matrices. The transforms
// are reset after each test so that an applied camera does not leak into the next one.
class CameraDeviceTest : public CameraTest {
protected:
    void SetUp() override {
        const gpu_test::Device& d = gpu_test::OpenDevice();
        // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still
        // runs.
        ASSERT_TRUE(d.open) << "no offscreen GL device: " << d.why;
        CameraTest::SetUp();
    }
    void TearDown() override {
        CameraTest::TearDown();
        GR_ResetTransforms();
    }
};

TEST_F(CameraDeviceTest, ApplyRebuildsADirtyCameraAndSetsItsViewAndTheYFlippedProjection) {
    // The matrices are built for an unrotated view at (0, 0). The setters then change position and
    // angle without a build, so only a rebuild inside Apply can give the expected result.
    CCamera* c = MakeCamera(0, 0, 320, 240);
    c->SetViewX(100);
    c->SetViewY(50);
    c->SetViewAngle(20);
    c->SetDirty(true);
    c->Apply();
    EXPECT_FALSE(c->IsDirty());
    float v[16], p[16], flip[16], flipped[16], got[16];
    Expected2D(100, 50, 320, 240, 20, v, p);
    Matrix_Identity(flip);
    // Element 5 scales y. Multiplying the projection by this matrix on the right negates the
    // resulting y and leaves x and depth alone.
    flip[5] = -1.0f;
    Matrix_Multiply(flipped, p, flip);
    GR_GetMatrix(eMatrix_View, got);
    ExpectMatrixNear(got, v, 1e-3f, "device view");
    GR_GetMatrix(eMatrix_Projection, got);
    ExpectMatrixNear(got, flipped, 1e-6f, "device projection");
    // The flip belongs to what is sent to the device. If it were stored in the camera, a second
    // Apply would flip it back.
    c->GetProjMat(got);
    ExpectMatrixNear(got, p, 1e-6f, "the camera's own projection keeps y up");
}

// ---------------------------------------------------------------------------
// Script references

TEST_F(CameraTest, InvalidScriptReferencesRaiseAndNeverRunAScript) {
    CCamera* c = g_CameraManager.Create();
    RValue text;
    RValue_InitString(&text, "abc");
    RValue undefinedValue;
    undefinedValue.kind = VALUE_UNDEFINED;
    RValue nullValue;
    nullValue.kind = VALUE_NULL;
    // Pairs each setter with the method that runs its script and the name expected in the error
    // text. The update script has a null run entry, as it is exercised through Update further
    // down.
    struct Setter {
        void (CCamera::*set)(const RValue&);
        bool (CCamera::*run)();
        const char* name;
    };
    const Setter setters[] = {
        {&CCamera::SetBeginScript, &CCamera::RunBeginScript, "camera_set_begin_script"},
        {&CCamera::SetEndScript, &CCamera::RunEndScript, "camera_set_end_script"},
        {&CCamera::SetUpdateScript, nullptr, "camera_set_update_script"},
    };
    // A recognisable value, so that any change made to the event object by a rejected script would
    // be noticed.
    g_currentEventObject = 42;
    for (const Setter& s : setters) {
        for (const RValue* bad : {&text, &undefinedValue, &nullValue}) {
            SCOPED_TRACE(std::string(s.name) + " with kind " + std::to_string(bad->Kind()));
            const int before = Error_RaisedCount();
            (c->*s.set)(*bad);
            // Each bad value must raise exactly one error, and that happens in the setter, before
            // anything tries to run the script.
            EXPECT_EQ(Error_RaisedCount(), before + 1);
            EXPECT_EQ(std::string(Error_LastRaised()), std::string(s.name) + " :: invalid script reference");
            if (s.run != nullptr) {
                EXPECT_FALSE((c->*s.run)()) << "a bad reference runs nothing";
            }
            EXPECT_EQ(g_currentEventObject, 42);
        }
    }
    // The stored bad update script does not count as a script either: the
    // follow still runs.
    MakeRoom(1000, 1000);
    CInstance* inst = MakeInstance(300, 50);
    c->SetViewWidth(320);
    c->SetViewHeight(100);
    c->SetBorder(32, 32);
    c->SetSpeed(-1, -1);
    c->SetTarget(inst->id);
    c->Update();
    // The last value stored in the loop was the null one. The follow still moves the view to 300 +
    // 32 - 320 = 12, so an invalid reference does not block it the way a script index does.
    EXPECT_FLOAT_EQ(c->GetViewX(), 12.0f);

    RValue i32;
    i32.i32 = 3;
    i32.kind = VALUE_INT32;
    RValue i64;
    i64.i64 = 4;
    i64.kind = VALUE_INT64;
    RValue b;
    b.i64 = 0;
    b.real = 1.0;
    b.kind = VALUE_BOOL;
    const int before = Error_RaisedCount();
    for (const RValue* good : {&i32, &i64, &b}) c->SetBeginScript(*good);
    EXPECT_EQ(Error_RaisedCount(), before) << "numbers, int32, int64 and bools are script indices";
    // Put back by hand, because TearDown checks that the event object has its starting value.
    g_currentEventObject = eventObjectBefore;
}

// Method scripts need the collector: the camera alone holds them.
struct CallLog {
    int calls = 0;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    // Starts at a value that is no camera id, so a script that never ran can't look like one
    // called for camera 0.
    int eventObject = -99;
};
// A global because RecordingScript is a plain function and has no other way to reach the test.
// SetUp clears it for each test.
CallLog g_log;

// Copies the event object while the call is in progress, since the camera restores the old value
// once the script returns.
void RecordingScript(RValue& result, CInstance* self, CInstance* other, int, RValue*) {
    ++g_log.calls;
    g_log.self = self;
    g_log.other = other;
    g_log.eventObject = g_currentEventObject;
    result.InitReal(1.0);
}

// Adds a collected global object so that method values can be created and collected. The order
// matters: the global is opened before any camera exists and closed only after the base TearDown
// has dropped the cameras, and then no collected object may be left.
class CameraScriptTest : public CameraTest {
protected:
    void SetUp() override {
        Run_SetRunning(false);
        global_ = OpenCollectedGlobal();
        g_log = CallLog{};
        CameraTest::SetUp();
    }
    void TearDown() override {
        CameraTest::TearDown();
        CloseCollectedGlobal();
        EXPECT_EQ(GC_LiveCount(), 0) << "every camera proxy and script is freed";
    }
    // A method value that only the returned value holds.
    static RValue MakeMethod() { return NativeMethodValue(RecordingScript); }
    ZVObjectBase* global_ = nullptr;
};

// StartRoom creates the instance that camera scripts run as, and it serves as both self and other.
// The camera's id is visible to the script only as the event object during the call.
TEST_F(CameraScriptTest, AMethodScriptRunsWithTheScriptInstanceAndTheCameraAsEventObject) {
    MakeRoom(640, 480);
    g_CameraManager.StartRoom();
    CInstance* scriptInstance = g_CameraManager.GetScriptInstance();
    ASSERT_NE(scriptInstance, nullptr);
    // Takes id 0 so that the camera under test gets id 1, which can't be confused with an event
    // object left at 0.
    g_CameraManager.Create();
    CCamera* c = g_CameraManager.Create();
    c->SetBeginScript(MakeMethod());
    EXPECT_EQ(Error_RaisedCount(), errorsBefore);
    g_currentEventObject = 77;
    EXPECT_TRUE(c->RunBeginScript());
    EXPECT_EQ(g_log.calls, 1);
    EXPECT_EQ(g_log.self, scriptInstance);
    EXPECT_EQ(g_log.other, scriptInstance);
    EXPECT_EQ(g_log.eventObject, c->GetId());
    // The value from before the call must be back, so a camera script run in the middle of another
    // event does not disturb it.
    EXPECT_EQ(g_currentEventObject, 77);
    g_currentEventObject = eventObjectBefore;
    EXPECT_FALSE(c->RunEndScript()) << "an unset script runs nothing";
    EXPECT_EQ(g_log.calls, 1);
}

// Collections are forced at each stage to show who keeps the function alive: first both cameras,
// then the clone alone, then nobody.
TEST_F(CameraScriptTest, TheCameraKeepsItsMethodScriptsAliveUntilReleased) {
    CCamera* c = g_CameraManager.Create();
    RValue method = MakeMethod();
    // A raw pointer does not keep the function alive. It serves only to ask the collector whether
    // the object is still in its table.
    ZVObjectBase* function = method.obj;
    c->SetUpdateScript(method);
    CCamera* clone = g_CameraManager.Clone(c->GetId());
    ASSERT_NE(clone, nullptr);
    method = RValue();  // the cameras hold the only references now

    GC_CollectAll();
    // ASSERT stops the test here if the function was collected, since the Update below would
    // otherwise run a freed object.
    ASSERT_TRUE(GC_IsInTable(function)) << "the camera's proxy marks its scripts";
    c->Update();
    EXPECT_EQ(g_log.calls, 1);

    g_CameraManager.Destroy(c->GetId());
    GC_CollectAll();
    ASSERT_TRUE(GC_IsInTable(function)) << "the clone holds it too";
    clone->Update();
    EXPECT_EQ(g_log.calls, 2);

    // The clone itself stays in the table. Only its script references are dropped, and they read
    // as undefined afterwards, not as the unset value -1.
    clone->ReleaseScripts();
    EXPECT_EQ(clone->GetUpdateScript().Kind(), VALUE_UNDEFINED);
    GC_CollectAll();
    EXPECT_FALSE(GC_IsInTable(function)) << "released scripts are collected";
}

}  // namespace

}  // namespace Camera_test
