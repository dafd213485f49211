// The camera and view builtins called through the builtin registry as a
// script calls them: the matrices a camera hands out (rebuilt when its
// rectangle changed), copies between cameras, follow targets as instance
// references, unknown cameras, every builtin's argument-count message, and
// the room views read and written by index through the builtins and the
// builtin variables, with and without a current room.
#include "graphics/view/CameraBuiltins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/ErrorReport.h"
#include "graphics/device/Transforms.h"
#include "graphics/view/Camera.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "script/Variable_BuiltIn.h"
#include "support/BuiltinCalls.h"
#include "support/MatrixRef.h"
#include "support/Values.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace CameraBuiltins_test {

namespace {

using testvalues::Num;
using testvalues::Ref;
using testvalues::Str;

// ---- reference matrices, computed here in doubles ----

Mat LookAtRef(const double eye[3], const double target[3], const double up[3]) {
    // Scales v in place to length 1. The length must not be zero, or the components become NaN;
    // the callers here pass an eye 16000 units from its target and a unit up vector.
    auto norm = [](double v[3]) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i) v[i] /= l;
    };
    // The result o must be a different array from a and b, because its components are written
    // while the inputs are still being read.
    auto cross = [](const double a[3], const double b[3], double o[3]) {
        o[0] = a[1] * b[2] - a[2] * b[1];
        o[1] = a[2] * b[0] - a[0] * b[2];
        o[2] = a[0] * b[1] - a[1] * b[0];
    };
    // The z axis points from the eye towards the target, so this is a left-handed view. An eye at
    // (160, 120, -16000) looking at (160, 120, 0) gives (0, 0, 16000), which normalises to (0, 0,
    // 1).
    double z[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    norm(z);
    double u[3] = {up[0], up[1], up[2]};
    double x[3], y[3];
    // The up vector need not be perpendicular to z, so x is normalised after the cross product. y
    // then comes from two perpendicular unit vectors and needs no scaling. With up (0, 1, 0) and z
    // (0, 0, 1) this gives x = (1, 0, 0) and y = (0, 1, 0).
    cross(u, z, x);
    norm(x);
    cross(z, x, y);
    // Projects the eye onto an axis. The negated results form the translation that moves the eye
    // to the origin.
    auto dot = [&](const double a[3]) { return a[0] * eye[0] + a[1] * eye[1] + a[2] * eye[2]; };
    // Row-vector layout: the axes stand in the columns and the translation in elements 12 to 14.
    // Swapping rows and columns here would make every comparison of a moved or turned camera fail.
    return {x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0, -dot(x), -dot(y), -dot(z), 1};
}

// The view of a 2D camera over (x, y, w, h) turned by angle degrees: the eye
// 16000 units in front of the rectangle's centre.
Mat View2DRef(double x, double y, double w, double h, double angle) {
    // The angle is negated before it tilts the up vector, while eye and target stay on the
    // rectangle's centre, so the view turns about that centre. At 90 degrees r is -pi/2 and up
    // becomes (-1, 0, 0); at 0 it is (0, 1, 0).
    const double cx = x + w / 2, cy = y + h / 2;
    const double r = -angle * M_PI / 180.0;
    const double eye[3] = {cx, cy, -16000}, target[3] = {cx, cy, 0}, up[3] = {std::sin(r), std::cos(r), 0};
    return LookAtRef(eye, target, up);
}

// The orthographic projection of a w x h camera, depth 0 to 32000.
Mat OrthoRef(double w, double h) { return {2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1.0 / 32000, 0, 0, 0, 0, 1}; }

// Multiplied onto a projection to give what camera_get_proj_mat is expected to return. For a
// diagonal projection just element 5 changes: with a height of 240 it goes from 2/240 to -2/240.
const Mat kFlipY = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The size check is fatal so that the loop cannot read past a short array, but it ends this helper
// and not the calling test. A tolerance of 0 demands exact equality.
void ExpectMatNear(const RValue& actual, const Mat& expected, double tolerance, const std::string& what) {
    const std::vector<double> e = Elements(actual);
    ASSERT_EQ(e.size(), 16u) << what << ": not a 16-element array";
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(e[i], expected[i], tolerance) << what << ", element " << i;
}

// Everything a camera builtin may change, to show that a refused call changed nothing.
struct CameraState {
    // The members are filled by position in StateOf, so their order here and the initialiser order
    // there must change together. The three script references are kept as their plain numbers.
    float x, y, w, h, angle, speedX, speedY, borderX, borderY;
    int32_t target;
    bool dirty;
    std::vector<float> view, proj;
    double begin, end, update;
    // Compares member by member and exactly, including the dirty flag and the contents of both
    // matrices. A NaN in a field would make a snapshot differ even from itself.
    bool operator==(const CameraState&) const = default;
};

// Takes an independent snapshot of a camera. It holds no pointer into the camera, so it can still
// be compared after the camera has changed or has been destroyed.
CameraState StateOf(const CCamera* c) {
    CameraState s{c->GetViewX(),   c->GetViewY(),   c->GetViewWidth(), c->GetViewHeight(), c->GetViewAngle(),
                  c->GetSpeedX(),  c->GetSpeedY(),  c->GetBorderX(),   c->GetBorderY(),    c->GetTarget(),
                  c->IsDirty(),    {},              {},                c->GetBeginScript().real,
                  c->GetEndScript().real, c->GetUpdateScript().real};
    // The matrices are copied element by element, 16 each; keeping the pointers would compare the
    // camera with itself later.
    s.view.assign(c->ViewMat(), c->ViewMat() + 16);
    s.proj.assign(c->ProjMat(), c->ProjMat() + 16);
    return s;
}

// Gives each test a fresh function registry and an empty camera manager. Both are global, as are
// the default camera id and the error state, so SetUp and TearDown reset them on both sides and a
// test cannot depend on what ran before it.
class CameraBuiltinsTest : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        // The registry is emptied before the camera builtins are registered, so lookups by name
        // find this registration and not one left by another test.
        Function_FreeAll();
        InitCameraFunctions();
        g_CameraManager.Reset();
        g_DefaultCameraId = -1;
        Error_SetSuppressed(true);
    }
    void TearDown() override {
        // The current room is cleared before the room is deleted, so the global current-room
        // pointer does not dangle between the two steps.
        if (room_ != nullptr) {
            Room_SetCurrent(nullptr, -1);
            delete room_;
            room_ = nullptr;
        }
        g_CameraManager.Reset();
        g_DefaultCameraId = -1;
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }

    // A camera made by camera_create_view; its id.
    int CreateView(double x, double y, double w, double h) {
        // Uses the four required arguments, which leaves angle, target, speed and border at their
        // defaults. The checks are non-fatal, so after a failure the test goes on with whatever id
        // came back.
        RValue id = Call("camera_create_view", {Num(x), Num(y), Num(w), Num(h)});
        EXPECT_EQ(RaisedError(), "");
        EXPECT_EQ(id.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
        return static_cast<int>(id.real);
    }
    // Makes a room and sets it as the current one with index 0. The fixture owns it and TearDown
    // deletes it; call this at most once per test, since room_ holds a single room.
    CRoom* MakeRoom() {
        room_ = new CRoom();
        Room_SetCurrent(room_, 0);
        return room_;
    }

    CRoom* room_ = nullptr;
};

// The kind is checked first because the numeric member is meaningful just for a number. The
// comparison is exact, so expected values have to be ones that survive storage in the camera
// unchanged, such as whole numbers.
void ExpectNumber(const RValue& v, double expected, const std::string& what) {
    EXPECT_EQ(v.Kind(), static_cast<uint32_t>(VALUE_NUMBER)) << what;
    if (v.Kind() == VALUE_NUMBER) {
        EXPECT_EQ(v.real, expected) << what;
    }
}

// ---------------------------------------------------------------------------
// Matrices

TEST_F(CameraBuiltinsTest, CreateViewLooksFromMinus16000AtTheCentreAndHandsOutTheYFlippedProjection) {
    // The camera is expected to be clean straight after creation: camera_create_view builds the
    // matrices itself and leaves nothing for the first getter to rebuild.
    const int c = CreateView(0, 0, 320, 240);
    ASSERT_NE(g_CameraManager.GetCamera(c), nullptr);
    EXPECT_FALSE(g_CameraManager.GetCamera(c)->IsDirty());

    // Centred on (160, 120), the eye at z = -16000: translation (-160, -120, 16000).
    const Mat view = View2DRef(0, 0, 320, 240, 0);
    // These two lines test the reference matrix itself against values worked out by hand, so that
    // a mistake in LookAtRef cannot hide behind a matching comparison.
    EXPECT_DOUBLE_EQ(view[12], -160);
    EXPECT_DOUBLE_EQ(view[14], 16000);
    // The view tolerance is wider because single-precision numbers near 16000 are about 0.001
    // apart. The projection entries are small, for example 2/320 = 0.00625, so 1e-9 is enough for
    // them.
    ExpectMatNear(Call("camera_get_view_mat", {Num(c)}), view, 1e-3, "view");
    ExpectMatNear(Call("camera_get_proj_mat", {Num(c)}), Mul(OrthoRef(320, 240), kFlipY), 1e-9, "device projection");
    // The camera itself keeps y up.
    EXPECT_GT(g_CameraManager.GetCamera(c)->ProjMat()[5], 0.0f);

    // The optional arguments default to no angle, no target, unlimited speed, no border.
    const struct {
        const char* getter;
        double expected;
    } defaults[] = {{"camera_get_view_angle", 0},     {"camera_get_view_target", -1},  {"camera_get_view_speed_x", -1},
                    {"camera_get_view_speed_y", -1},  {"camera_get_view_border_x", 0}, {"camera_get_view_border_y", 0},
                    {"camera_get_view_x", 0},         {"camera_get_view_width", 320},  {"camera_get_view_height", 240}};
    for (const auto& d : defaults) ExpectNumber(Call(d.getter, {Num(c)}), d.expected, d.getter);
}

TEST_F(CameraBuiltinsTest, CreateViewTakesEveryOptionalSettingAndBuildsWithTheAngle) {
    // The arguments run x, y, width, height, angle, target, speed x, speed y, border x, border y.
    // All ten values differ, so two swapped settings would show up in the getters below.
    RValue id = Call("camera_create_view",
                     {Num(10), Num(20), Num(400), Num(200), Num(30), Num(100002), Num(4), Num(5), Num(48), Num(24)});
    ASSERT_EQ(RaisedError(), "");
    const int c = static_cast<int>(id.real);
    const struct {
        const char* getter;
        double expected;
    } fields[] = {{"camera_get_view_x", 10},        {"camera_get_view_y", 20},       {"camera_get_view_width", 400},
                  {"camera_get_view_height", 200},  {"camera_get_view_angle", 30},   {"camera_get_view_speed_x", 4},
                  {"camera_get_view_speed_y", 5},   {"camera_get_view_border_x", 48}, {"camera_get_view_border_y", 24}};
    for (const auto& f : fields) ExpectNumber(Call(f.getter, {Num(c)}), f.expected, f.getter);
    // Read from the camera directly because camera_get_view_target returns an instance reference
    // for a non-negative target, which the number check above would refuse.
    EXPECT_EQ(g_CameraManager.GetCamera(c)->GetTarget(), 100002);
    ExpectMatNear(Call("camera_get_view_mat", {Num(c)}), View2DRef(10, 20, 400, 200, 30), 1e-3, "turned view");
}

TEST_F(CameraBuiltinsTest, MatrixGettersRebuildAfterThePositionSizeAndAngleSetters) {
    // One setter call and the state expected after it. The steps run on the same camera and build
    // on each other, so each row repeats what earlier rows left. In the last row the move keeps
    // size 400 x 200 and angle 90, which puts the centre at (170, 107.5).
    struct Step {
        const char* setter;
        double a, b;  // b unused by the angle setter
        double x, y, w, h, angle;  // the rectangle and angle afterwards
    };
    const Step steps[] = {
        {"camera_set_view_pos", 100, 50, 100, 50, 320, 240, 0},
        {"camera_set_view_size", 400, 200, 100, 50, 400, 200, 0},
        {"camera_set_view_angle", 90, 0, 100, 50, 400, 200, 90},
        {"camera_set_view_pos", -30, 7.5, -30, 7.5, 400, 200, 90},
    };
    const int c = CreateView(0, 0, 320, 240);
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.setter) + " " + std::to_string(s.a));
        // The angle setter takes two arguments and the others three. Passing the unused b along
        // would be refused as a wrong argument count.
        if (std::string(s.setter) == "camera_set_view_angle")
            Call(s.setter, {Num(c), Num(s.a)});
        else
            Call(s.setter, {Num(c), Num(s.a), Num(s.b)});
        ASSERT_EQ(RaisedError(), "");
        // The setter only marks the camera; the getter rebuilds it.
        EXPECT_TRUE(g_CameraManager.GetCamera(c)->IsDirty());
        ExpectMatNear(Call("camera_get_view_mat", {Num(c)}), View2DRef(s.x, s.y, s.w, s.h, s.angle), 1e-3, "view");
        EXPECT_FALSE(g_CameraManager.GetCamera(c)->IsDirty());
        // The view getter has just cleaned the camera, so it is marked dirty again. Otherwise the
        // next check could not tell whether the projection getter rebuilds by itself.
        g_CameraManager.GetCamera(c)->SetDirty(true);
        ExpectMatNear(Call("camera_get_proj_mat", {Num(c)}), Mul(OrthoRef(s.w, s.h), kFlipY), 1e-9, "projection");
        EXPECT_FALSE(g_CameraManager.GetCamera(c)->IsDirty());
    }
    // Speed and border take effect at the next follow: they leave the matrices alone.
    Call("camera_set_view_speed", {Num(c), Num(3), Num(4)});
    Call("camera_set_view_border", {Num(c), Num(16), Num(8)});
    EXPECT_FALSE(g_CameraManager.GetCamera(c)->IsDirty());
    ExpectNumber(Call("camera_get_view_speed_y", {Num(c)}), 4, "speed y");
    ExpectNumber(Call("camera_get_view_border_x", {Num(c)}), 16, "border x");
}

TEST_F(CameraBuiltinsTest, MatrixSettersTakeSixteenNumbersAndRefuseAnythingElse) {
    // Small whole numbers are stored exactly, and unequal neighbours reveal a transposed copy.
    // Ending the third row in 10 instead of 9 gives the upper 3 x 3 part the determinant -3
    // instead of 0, so the matrix can be inverted.
    const Mat m = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 10, 0, 11, 12, 13, 1};
    struct Case {
        const char* setter;
        const char* getter;
        Mat expected;  // what the getter hands back for m
    };
    // A view matrix comes back as it was given. A projection comes back with the flip applied,
    // because the setter stores it as given and the getter flips whatever is stored.
    const Case cases[] = {
        {"camera_set_view_mat", "camera_get_view_mat", m},
        {"camera_set_proj_mat", "camera_get_proj_mat", Mul(m, kFlipY)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.setter);
        const int c = CreateView(0, 0, 320, 240);
        CCamera* cam = g_CameraManager.GetCamera(c);
        const CameraState before = StateOf(cam);

        Call(k.setter, {Num(c), Num(5)});
        EXPECT_EQ(RaisedError(), std::string(k.setter) + "() - array invalid (has it been created properly?)");
        // 15 and 17 lie on either side of the one accepted length, so a check for just "too short"
        // or just "too long" would fail here.
        Call(k.setter, {Num(c), ArrayValue(std::vector<double>(15, 1.0))});
        EXPECT_EQ(RaisedError(), std::string(k.setter) + "() - must be 16 entries in array");
        Call(k.setter, {Num(c), ArrayValue(std::vector<double>(17, 1.0))});
        EXPECT_EQ(RaisedError(), std::string(k.setter) + "() - must be 16 entries in array");
        EXPECT_TRUE(StateOf(cam) == before) << "a refused matrix changed the camera";

        // A moved camera is rebuilt before the matrix is stored, so the
        // getter's own rebuild check does not overwrite it afterwards.
        Call("camera_set_view_pos", {Num(c), Num(100), Num(50)});
        Call(k.setter, {Num(c), ArrayValue(m)});
        ASSERT_EQ(RaisedError(), "");
        ExpectMatNear(Call(k.getter, {Num(c)}), k.expected, 1e-6, "stored matrix");
    }
}

// ---------------------------------------------------------------------------
// Copies, targets, scripts, the active and default cameras

TEST_F(CameraBuiltinsTest, CopyTransformsCopiesRectangleFollowSettingsAndMatricesButNotTargetOrScripts) {
    RValue idA = Call("camera_create_view",
                      {Num(10), Num(20), Num(400), Num(200), Num(15), Num(100001), Num(2), Num(3), Num(40), Num(30)});
    const int a = static_cast<int>(idA.real);
    const int b = CreateView(0, 0, 320, 240);
    // Gives b a target and an update script that differ from those of a, whose target is 100001
    // and whose update script is unset. Finding 7 and 4 afterwards therefore proves that the copy
    // left them alone.
    Call("camera_set_view_target", {Num(b), Num(7)});
    Call("camera_set_update_script", {Num(b), Num(4)});

    Call("camera_copy_transforms", {Num(b), Num(a)});
    ASSERT_EQ(RaisedError(), "");
    const CCamera* ca = g_CameraManager.GetCamera(a);
    const CCamera* cb = g_CameraManager.GetCamera(b);
    EXPECT_EQ(cb->GetViewX(), 10);
    EXPECT_EQ(cb->GetViewHeight(), 200);
    EXPECT_EQ(cb->GetViewAngle(), 15);
    EXPECT_EQ(cb->GetSpeedX(), 2);
    EXPECT_EQ(cb->GetSpeedY(), 3);
    EXPECT_EQ(cb->GetBorderX(), 40);
    EXPECT_EQ(cb->GetBorderY(), 30);
    // Compared without a tolerance: the copy has to carry over the same values, not a
    // recalculation that comes close.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(cb->ViewMat()[i], ca->ViewMat()[i]) << "view " << i;
        EXPECT_EQ(cb->ProjMat()[i], ca->ProjMat()[i]) << "projection " << i;
    }
    EXPECT_EQ(cb->GetTarget(), 7);
    ExpectNumber(Call("camera_get_update_script", {Num(b)}), 4, "update script stays");
}

TEST_F(CameraBuiltinsTest, ACopyOfAMovedCameraShowsWhereTheSourceNowIs) {
    const int a = CreateView(0, 0, 320, 240);
    const int b = CreateView(0, 0, 100, 100);
    // a is moved but not yet rebuilt: its stored matrices still show (0, 0).
    Call("camera_set_view_pos", {Num(a), Num(500), Num(300)});
    Call("camera_copy_transforms", {Num(b), Num(a)});
    ASSERT_EQ(RaisedError(), "");
    // Both cameras must show the new place of a with its size, so the centre is (660, 420). A copy
    // of the stale matrices would still be centred on (160, 120), and one that kept the size of b
    // would be centred on (550, 350).
    const Mat expected = View2DRef(500, 300, 320, 240, 0);
    ExpectMatNear(Call("camera_get_view_mat", {Num(b)}), expected, 1e-3, "copy");
    ExpectMatNear(Call("camera_get_view_mat", {Num(a)}), expected, 1e-3, "source");

    // A clean source's matrices, even ones a script set, arrive unchanged.
    const Mat custom = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    Call("camera_set_view_mat", {Num(a), ArrayValue(custom)});
    // Makes b dirty before the copy. The copy has to clear that flag as well, or the getter below
    // would rebuild b from its rectangle and overwrite the script's matrix.
    Call("camera_set_view_pos", {Num(b), Num(1), Num(1)});  // the copy's own pending move is superseded
    Call("camera_copy_transforms", {Num(b), Num(a)});
    ExpectMatNear(Call("camera_get_view_mat", {Num(b)}), custom, 0, "script matrix copied");
}

TEST_F(CameraBuiltinsTest, CopyTransformsRefusesMissingAndIdenticalCameras) {
    const int a = CreateView(0, 0, 320, 240);
    const int b = CreateView(50, 60, 100, 100);
    // b now differs from a in position, size and speed, so a refused call that copied anything
    // into a would change its snapshot.
    Call("camera_set_view_speed", {Num(b), Num(9), Num(9)});
    const CameraState before = StateOf(g_CameraManager.GetCamera(a));
    struct Case {
        int to, from;
        const char* message;
    };
    // The last row names the same unknown id twice and expects the message about the destination,
    // so existence is tested before the two ids are compared. Equal ids get the message about
    // identical cameras when that camera exists.
    const Case cases[] = {
        {a, a, "camera_copy_transforms() - source and destination cameras are the same"},
        {77, b, "camera_copy_transforms() - camera to copy to doesn't exist"},
        {a, 77, "camera_copy_transforms() - camera to copy from doesn't exist"},
        {-1, -1, "camera_copy_transforms() - camera to copy to doesn't exist"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        RValue r = Call("camera_copy_transforms", {Num(k.to), Num(k.from)});
        EXPECT_EQ(RaisedError(), k.message);
        ExpectNumber(r, -1, "result");
    }
    EXPECT_TRUE(StateOf(g_CameraManager.GetCamera(a)) == before);
}

TEST_F(CameraBuiltinsTest, TheTargetComesBackAsAnInstanceReferenceUnlessNegative) {
    const int c = CreateView(0, 0, 320, 240);
    struct Case {
        RValue set;
        int32_t stored;
        bool reference;
    };
    const Case cases[] = {
        {Num(5), 5, true},  // an object index also reads back as a reference
        {Num(0), 0, true},
        {Ref(100007), 100007, true},  // a reference stores its id
        {Num(-1), -1, false},
        {Num(-4), -4, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stored);
        Call("camera_set_view_target", {Num(c), k.set});
        ASSERT_EQ(RaisedError(), "");
        EXPECT_EQ(g_CameraManager.GetCamera(c)->GetTarget(), k.stored);
        RValue got = Call("camera_get_view_target", {Num(c)});
        // A reference carries its id in the low 32 bits under a quiet NaN pattern, so it has to be
        // compared as bits; as doubles two NaNs are never equal. Target 5 gives
        // 0x7FF8000000000005. The unsigned cast keeps a sign from spreading into the upper half.
        if (k.reference) {
            EXPECT_EQ(got.Kind(), static_cast<uint32_t>(VALUE_REF));
            EXPECT_EQ(got.bits, 0x7FF8000000000000ull | static_cast<uint32_t>(k.stored));
        } else {
            ExpectNumber(got, k.stored, "negative target");
        }
    }
}

TEST_F(CameraBuiltinsTest, ScriptReferencesAreStoredCheckedAndReadBack) {
    const int c = CreateView(0, 0, 320, 240);
    const char* kinds[] = {"update", "begin", "end"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        const std::string setter = std::string("camera_set_") + kind + "_script";
        const std::string getter = std::string("camera_get_") + kind + "_script";
        // One camera serves all three kinds. That begin and end still read -1 here, after an
        // earlier pass stored 12, shows that each kind has its own slot.
        ExpectNumber(Call(getter.c_str(), {Num(c)}), -1, "unset");
        // The setter answers -1 even when it succeeds, so its result cannot be used to detect a
        // failure.
        ExpectNumber(Call(setter.c_str(), {Num(c), Num(12)}), -1, "setter result");
        ASSERT_EQ(RaisedError(), "");
        ExpectNumber(Call(getter.c_str(), {Num(c)}), 12, "stored");
        // A string does not name a script and raises an error. The message has its own form, with
        // " :: " where the argument-count messages have "() - ".
        Call(setter.c_str(), {Num(c), Str("not a script")});
        EXPECT_EQ(RaisedError(), setter + " :: invalid script reference");
    }
}

TEST_F(CameraBuiltinsTest, ActiveAndDefaultCamerasAndDestroy) {
    const int a = CreateView(0, 0, 320, 240);
    const int b = CreateView(0, 0, 320, 240);
    ExpectNumber(Call("camera_get_active"), -1, "none active");
    ExpectNumber(Call("camera_get_default"), -1, "no default");

    RValue r = Call("camera_set_default", {Num(b)});
    EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED)) << "camera_set_default leaves its result undefined";
    ExpectNumber(Call("camera_get_default"), b, "default");
    Call("camera_set_default", {Num(99)});
    ExpectNumber(Call("camera_get_default"), b, "an unknown id is ignored");

    // The active camera is set through the manager itself. It is a different setting from the
    // default: a becomes active while b stays the default.
    g_CameraManager.SetActive(a);
    ExpectNumber(Call("camera_get_active"), a, "active");
    Call("camera_destroy", {Num(a)});
    ASSERT_EQ(RaisedError(), "");
    EXPECT_EQ(g_CameraManager.GetCamera(a), nullptr);
    ExpectNumber(Call("camera_get_active"), -1, "the destroyed active camera is gone");
    Call("camera_destroy", {Num(b)});
    ExpectNumber(Call("camera_get_default"), -1, "a destroyed default camera reads -1");
}

TEST_F(CameraBuiltinsTest, ApplyRebuildsAMovedCameraAndSetsTheViewArea) {
    const int c = CreateView(0, 0, 320, 240);
    // Leaves the camera dirty, so camera_apply has to rebuild before it hands over the matrices.
    // Without that the view area would still start at (0, 0).
    Call("camera_set_view_pos", {Num(c), Num(100), Num(50)});
    Call("camera_apply", {Num(c)});
    ASSERT_EQ(RaisedError(), "");
    const ViewArea area = GR_GetViewArea();
    EXPECT_NEAR(area.x, 100, 0.01);
    EXPECT_NEAR(area.y, 50, 0.01);
    EXPECT_NEAR(area.width, 320, 0.01);
    EXPECT_NEAR(area.height, 240, 0.01);
    EXPECT_FALSE(g_CameraManager.GetCamera(c)->IsDirty());
    // The transforms are global and TearDown does not touch them, so the test puts them back
    // itself.
    GR_ResetTransforms();
}

TEST_F(CameraBuiltinsTest, UnknownCamerasAnswerMinusOneAndChangeNothingWithoutAnError) {
    const int c = CreateView(0, 0, 320, 240);
    const CameraState before = StateOf(g_CameraManager.GetCamera(c));
    // A non-negative id that no camera has. Together with -1 it covers both an id with no camera
    // behind it and a negative one.
    const int unknown = c + 40;
    struct Case {
        const char* name;
        // The number of extra arguments has to match the builtin's count; otherwise the call would
        // raise the argument-count error and not reach the camera lookup.
        std::vector<double> rest;  // the arguments after the camera id
    };
    const Case cases[] = {
        {"camera_destroy", {}},          {"camera_apply", {}},
        {"camera_set_update_script", {3}}, {"camera_set_begin_script", {3}},
        {"camera_set_end_script", {3}},  {"camera_set_view_pos", {1, 2}},
        {"camera_set_view_size", {1, 2}}, {"camera_set_view_speed", {1, 2}},
        {"camera_set_view_border", {1, 2}}, {"camera_set_view_angle", {1}},
        {"camera_set_view_target", {1}}, {"camera_get_view_mat", {}},
        {"camera_get_proj_mat", {}},     {"camera_get_update_script", {}},
        {"camera_get_begin_script", {}}, {"camera_get_end_script", {}},
        {"camera_get_view_x", {}},       {"camera_get_view_y", {}},
        {"camera_get_view_width", {}},   {"camera_get_view_height", {}},
        {"camera_get_view_speed_x", {}}, {"camera_get_view_speed_y", {}},
        {"camera_get_view_border_x", {}}, {"camera_get_view_border_y", {}},
        {"camera_get_view_angle", {}},   {"camera_get_view_target", {}},
    };
    for (int id : {unknown, -1}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + " on " + std::to_string(id));
            std::vector<RValue> args{Num(id)};
            for (double v : k.rest) args.push_back(Num(v));
            RValue r = CallArgs(k.name, args);
            EXPECT_EQ(RaisedError(), "");
            ExpectNumber(r, -1, "result");
        }
        // Matrix setters check the camera before the array.
        Call("camera_set_view_mat", {Num(id), ArrayValue(std::vector<double>(16, 2.0))});
        EXPECT_EQ(RaisedError(), "");
        // 0 is not an array and would raise "array invalid" for an existing camera. No error here
        // shows that the camera is looked up first.
        Call("camera_set_proj_mat", {Num(id), Num(0)});
        EXPECT_EQ(RaisedError(), "");
    }
    ASSERT_NE(g_CameraManager.GetCamera(c), nullptr);
    EXPECT_TRUE(StateOf(g_CameraManager.GetCamera(c)) == before);
}

// ---------------------------------------------------------------------------
// Argument counts

TEST_F(CameraBuiltinsTest, EveryBuiltinIsRegisteredWithItsCountAndRefusesAWrongOneWithItsOwnMessage) {
    struct Case {
        const char* name;
        int registered;
        int wrong;  // an argument count the builtin refuses
    };
    const std::string kWrong = "() - wrong number of arguments";
    const Case cases[] = {
        {"camera_destroy", 1, 2},           {"camera_apply", 1, 0},
        {"camera_copy_transforms", 2, 1},   {"camera_set_view_mat", 2, 1},
        {"camera_set_proj_mat", 2, 3},      {"camera_set_update_script", 2, 1},
        {"camera_set_begin_script", 2, 3},  {"camera_set_end_script", 2, 1},
        {"camera_set_view_pos", 3, 4},      {"camera_set_view_size", 3, 2},
        {"camera_set_view_speed", 3, 4},    {"camera_set_view_border", 3, 2},
        {"camera_set_view_angle", 2, 3},    {"camera_set_view_target", 2, 1},
        {"camera_get_view_mat", 1, 0},      {"camera_get_proj_mat", 1, 2},
        {"camera_get_update_script", 1, 2}, {"camera_get_begin_script", 1, 0},
        {"camera_get_end_script", 1, 2},    {"camera_get_view_x", 1, 0},
        {"camera_get_view_y", 1, 2},        {"camera_get_view_width", 1, 0},
        {"camera_get_view_height", 1, 2},   {"camera_get_view_speed_x", 1, 0},
        {"camera_get_view_speed_y", 1, 2},  {"camera_get_view_border_x", 1, 0},
        {"camera_get_view_border_y", 1, 2}, {"camera_get_view_angle", 1, 0},
        {"camera_get_view_target", 1, 2},   {"view_get_camera", 1, 0},
        {"view_get_visible", 1, 2},         {"view_get_xport", 1, 0},
        {"view_get_yport", 1, 2},           {"view_get_wport", 1, 0},
        {"view_get_hport", 1, 2},           {"view_get_surface_id", 1, 0},
        {"view_set_camera", 2, 1},          {"view_set_visible", 2, 3},
        {"view_set_xport", 2, 1},           {"view_set_yport", 2, 3},
        {"view_set_wport", 2, 1},           {"view_set_hport", 2, 3},
        {"view_set_surface_id", 2, 1},
    };
    // The view builtins need a current room to write to. Without one they change nothing anyway,
    // and the unchanged-view checks below would prove nothing.
    CRoom* room = MakeRoom();
    const int c = CreateView(0, 0, 320, 240);
    // Target 3 and script 2 differ from the defaults and from the filler value 7, so both a reset
    // and a stray write would show in the comparison.
    Call("camera_set_view_target", {Num(c), Num(3)});
    Call("camera_set_update_script", {Num(c), Num(2)});
    const CameraState before = StateOf(g_CameraManager.GetCamera(c));
    const RoomView viewBefore = room->views[0];
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        int id = -1, argc = -1;
        ASSERT_TRUE(Function_Find(k.name, &id));
        Function_GetInfo(id, nullptr, nullptr, &argc);
        EXPECT_EQ(argc, k.registered);
        // Arguments a builtin without the check would act on: camera c, view 0.
        std::vector<RValue> args;
        // View builtins start with 'v' and take a view index first; the rest take a camera id.
        args.push_back(Num(k.name[0] == 'v' ? 0 : c));
        for (int i = 1; i < k.wrong; ++i) args.push_back(Num(7));
        // Matters for a count of 0, where it drops the id pushed above. For other counts the list
        // already has its length: a count of 3 gives the id, 7 and 7.
        args.resize(k.wrong, Num(0));
        CallArgs(k.name, args);
        EXPECT_EQ(RaisedError(), k.name + kWrong);
        // Fetched again for each case, because camera_destroy is among them and an earlier pointer
        // would dangle if it wrongly went through.
        CCamera* cam = g_CameraManager.GetCamera(c);
        ASSERT_NE(cam, nullptr) << "the refused call destroyed the camera";
        EXPECT_TRUE(StateOf(cam) == before) << "the refused call changed the camera";
        const RoomView& v = room->views[0];
        EXPECT_EQ(v.portX, viewBefore.portX);
        EXPECT_EQ(v.portH, viewBefore.portH);
        EXPECT_EQ(v.visible, viewBefore.visible);
        EXPECT_EQ(v.cameraId, viewBefore.cameraId);
        EXPECT_EQ(v.surfaceId, viewBefore.surfaceId);
    }

    // The two creators have messages of their own and create nothing when refused.
    const int capacity = g_CameraManager.GetCapacity();
    ExpectNumber(Call("camera_create", {Num(1)}), -1, "refused create");
    EXPECT_EQ(RaisedError(), "camera_create() - doesn't take any arguments");
    ExpectNumber(Call("camera_create_view", {Num(0), Num(0), Num(320)}), -1, "refused create_view");
    EXPECT_EQ(RaisedError(), "camera_create_view() - must have at least 4 arguments");
    EXPECT_EQ(g_CameraManager.GetCapacity(), capacity);
    EXPECT_EQ(g_CameraManager.GetCamera(c + 1), nullptr);
    ExpectNumber(Call("camera_create"), c + 1, "the next free slot is still free");

    // The active and default queries check no count.
    Call("camera_get_active", {Num(1), Num(2)});
    EXPECT_EQ(RaisedError(), "");
    Call("camera_get_default", {Num(1)});
    EXPECT_EQ(RaisedError(), "");
    Call("camera_set_default", {});
    EXPECT_EQ(RaisedError(), "");
    Call("camera_set_default", {Num(c), Num(1)});
    EXPECT_EQ(RaisedError(), "");
    ExpectNumber(Call("camera_get_default"), c, "extra arguments are ignored");
}

// ---------------------------------------------------------------------------
// Views

struct ViewCase {
    const char* getter;
    const char* setter;
    const char* variable;
    ViewField field;
};
// Each row ties together the builtin pair, the variable and the record field that must all reach
// the same value. The tests below loop over this table, so a new view field is covered by adding a
// row here and a case in Stored.
const ViewCase kViewFields[] = {
    {"view_get_camera", "view_set_camera", "view_camera", VIEW_FIELD_CAMERA},
    {"view_get_visible", "view_set_visible", "view_visible", VIEW_FIELD_VISIBLE},
    {"view_get_xport", "view_set_xport", "view_xport", VIEW_FIELD_XPORT},
    {"view_get_yport", "view_set_yport", "view_yport", VIEW_FIELD_YPORT},
    {"view_get_wport", "view_set_wport", "view_wport", VIEW_FIELD_WPORT},
    {"view_get_hport", "view_set_hport", "view_hport", VIEW_FIELD_HPORT},
    {"view_get_surface_id", "view_set_surface_id", "view_surface_id", VIEW_FIELD_SURFACE_ID},
};

// The stored field of a room view, read straight from the record.
double Stored(const RoomView& v, ViewField f) {
    switch (f) {
    case VIEW_FIELD_CAMERA: return v.cameraId;
    case VIEW_FIELD_VISIBLE: return v.visible ? 1 : 0;
    case VIEW_FIELD_XPORT: return v.portX;
    case VIEW_FIELD_YPORT: return v.portY;
    case VIEW_FIELD_WPORT: return v.portW;
    case VIEW_FIELD_HPORT: return v.portH;
    case VIEW_FIELD_SURFACE_ID: return v.surfaceId;
    }
    // Reached for a field with no case above. The value differs from those in the test tables, so
    // a forgotten case fails when it is compared with an expected number.
    return -99;
}

// Adds the builtin variables to the camera fixture, so the same room view can be reached by
// function and by variable. They are set up after the base fixture and reset before it, which
// keeps them inside the lifetime of the room.
class ViewBuiltinsTest : public CameraBuiltinsTest {
protected:
    void SetUp() override {
        CameraBuiltinsTest::SetUp();
        BuiltinVar_Init();
    }
    void TearDown() override {
        BuiltinVar_Reset();
        CameraBuiltinsTest::TearDown();
    }
    RValue GetVar(const char* name, int index) {
        const int id = BuiltinVar_Find(name);
        EXPECT_GE(id, 0) << name << " is not registered";
        RValue out;
        EXPECT_TRUE(BuiltinVar_Get(nullptr, id, index, &out)) << name;
        return out;
    }
    void SetVar(const char* name, int index, const RValue& value) {
        const int id = BuiltinVar_Find(name);
        EXPECT_GE(id, 0) << name << " is not registered";
        EXPECT_TRUE(BuiltinVar_Set(nullptr, id, index, &value)) << name;
    }
};

// The lowest 32-bit integer, which stands for a variable used without an index. The literal does
// not fit a signed int, hence the unsigned suffix and the cast.
constexpr int kNoIndex = static_cast<int>(0x80000000u);

TEST_F(ViewBuiltinsTest, SettersRoundToEvenAndEveryFieldIsSharedByTheBuiltinsAndTheVariables) {
    CRoom* room = MakeRoom();
    struct Value {
        double given, stored;
    };
    // Halves go to the even neighbour: 2.5 gives 2 but 3.5 gives 4, and -2.5 gives -2. Rounding
    // halves away from zero would give 3, 4 and -3.
    const Value ports[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {7.4, 7}, {7.6, 8}, {-1, -1}};
    // The visible flag is whether the rounded value exceeds 0.5.
    const Value flags[] = {{0.6, 1}, {0.4, 0}, {0.5, 0}, {1.5, 1}, {-3, 0}, {12, 1}};
    for (const ViewCase& f : kViewFields) {
        SCOPED_TRACE(f.setter);
        const bool isFlag = f.field == VIEW_FIELD_VISIBLE;
        for (const Value& v : isFlag ? std::vector<Value>(std::begin(flags), std::end(flags))
                                     : std::vector<Value>(std::begin(ports), std::end(ports))) {
            SCOPED_TRACE(v.given);
            // Through the builtin on view 3 ...
            RValue r = Call(f.setter, {Num(3), Num(v.given)});
            ASSERT_EQ(RaisedError(), "");
            EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED)) << "a view setter returns nothing";
            EXPECT_EQ(Stored(room->views[3], f.field), v.stored);
            ExpectNumber(Call(f.getter, {Num(3)}), v.stored, "builtin getter");
            ExpectNumber(GetVar(f.variable, 3), v.stored, "variable getter");
            // ... and through the variable on view 5.
            SetVar(f.variable, 5, Num(v.given));
            EXPECT_EQ(Stored(room->views[5], f.field), v.stored);
            ExpectNumber(Call(f.getter, {Num(5)}), v.stored, "builtin getter after the variable");
        }
        // Neighbouring views are untouched.
        EXPECT_EQ(Stored(room->views[4], f.field), Stored(RoomView{}, f.field));
        // View 0 is also where an index outside the range ends up, so a valid index that was
        // wrongly refused would leave its value here.
        EXPECT_EQ(Stored(room->views[0], f.field), Stored(RoomView{}, f.field));
    }
}

TEST_F(ViewBuiltinsTest, AnIndexOutsideTheEightViewsAddressesViewZero) {
    CRoom* room = MakeRoom();
    // The two markers tell apart other ways of treating a bad index: clamping 8, or wrapping 31
    // modulo 8, would reach view 7 and read 77 instead of 11.
    room->views[0].portX = 11;
    room->views[7].portX = 77;
    const int indices[] = {8, 9, 31, 1000, -1, INT32_MIN};
    for (int index : indices) {
        SCOPED_TRACE(index);
        ExpectNumber(Call("view_get_xport", {Num(index)}), 11, "builtin");
        ExpectNumber(GetVar("view_xport", index), 11, "variable");
    }
    ExpectNumber(GetVar("view_xport", kNoIndex), 11, "a variable read without an index");
    ExpectNumber(Call("view_get_xport", {Num(7)}), 77, "view 7 is its own");

    // The same rule holds for writing: an index out of range is not ignored but changes view 0.
    Call("view_set_camera", {Num(9), Num(4)});
    EXPECT_EQ(room->views[0].cameraId, 4);
    SetVar("view_visible", -1, Num(1));
    EXPECT_TRUE(room->views[0].visible);
    SetVar("view_hport", kNoIndex, Num(99));
    EXPECT_EQ(room->views[0].portH, 99);
    // Starts at 1 because view 0 was the one written. The others must still have camera -1 and be
    // invisible.
    for (int i = 1; i < ROOM_VIEW_COUNT; ++i) {
        EXPECT_EQ(room->views[i].cameraId, -1) << i;
        EXPECT_FALSE(room->views[i].visible) << i;
    }
}

TEST_F(ViewBuiltinsTest, WithoutARoomTheCameraReadsZeroTheRestMinusOneAndSettersDoNothing) {
    ASSERT_EQ(Room_GetCurrent(), nullptr);
    for (const ViewCase& f : kViewFields) {
        SCOPED_TRACE(f.getter);
        // Without a room the camera getter answers 0 and not -1, so this result cannot be told
        // apart from a view that uses camera 0.
        const double expected = f.field == VIEW_FIELD_CAMERA ? 0 : -1;
        ExpectNumber(Call(f.getter, {Num(0)}), expected, "builtin");
        EXPECT_EQ(RaisedError(), "");
        ExpectNumber(GetVar(f.variable, 2), expected, "variable");
        // 5 differs from the defaults, so a value kept back and applied to the next room would be
        // noticed below.
        Call(f.setter, {Num(0), Num(5)});
        EXPECT_EQ(RaisedError(), "");
        SetVar(f.variable, 0, Num(5));
    }
    // The room that appears afterwards still has its defaults.
    CRoom* room = MakeRoom();
    for (const ViewCase& f : kViewFields)
        EXPECT_EQ(Stored(room->views[0], f.field), Stored(RoomView{}, f.field)) << f.setter;
}

TEST_F(ViewBuiltinsTest, ValuesBeyondTheIntegerRangeStoreTheLowestIntegerAndTheViewCameraIsUsable) {
    CRoom* room = MakeRoom();
    // 1e12 does not fit a 32-bit integer. It and NaN both end as INT32_MIN; the number is not
    // clamped to the largest integer.
    SetVar("view_xport", 1, Num(1e12));
    EXPECT_EQ(room->views[1].portX, INT32_MIN);
    SetVar("view_yport", 1, Num(testvalues::kNaN));
    EXPECT_EQ(room->views[1].portY, INT32_MIN);
    // Stays true because the flag is decided on the rounded number itself. Converting to an
    // integer first would give INT32_MIN, which is not above 0.5.
    SetVar("view_visible", 1, Num(1e300));
    EXPECT_TRUE(room->views[1].visible);

    // view_camera[0] feeds the camera builtins as the game's camera scripts use it.
    const int c = CreateView(0, 0, 400, 240);
    SetVar("view_camera", 0, Num(c));
    // The value read from the variable goes into the camera builtins as it is, so it must come
    // back as a number that is a valid camera id.
    RValue cam = GetVar("view_camera", 0);
    Call("camera_set_view_pos", {cam, Num(64), Num(32)});
    ExpectNumber(Call("camera_get_view_x", {GetVar("view_camera", 0)}), 64, "camera x");
    ExpectNumber(Call("camera_get_view_y", {GetVar("view_camera", 0)}), 32, "camera y");
}

}  // namespace

}  // namespace CameraBuiltins_test
