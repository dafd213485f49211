/*
 * Exposes cameras and the current room's views to scripts as builtin functions. A camera call goes
 * through CameraArg, which sets the result to -1, checks the argument count and looks the id up;
 * the body then runs only on a camera that exists. Changes to position, size or angle just mark
 * the camera dirty, and the matrix functions rebuild it first when that mark is set, so a script
 * sees matrices that match the rectangle. View calls go through ViewIndexArg to View_GetField and
 * View_SetField, which pick one of the room's views and one field. InitCameraFunctions must run
 * before scripts can find these names.
 */
#include "graphics/view/CameraBuiltins.h"

#include <cmath>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Convert.h"
#include "core/Fetch.h"
#include "graphics/view/Camera.h"
#include "graphics/view/Matrix.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

// False (after raising "<name>() - wrong number of arguments") unless argc is expected.
bool CountIs(int argc, int expected, const char* name) {
    // The quiet path: the error text is built only for a wrong count, and the caller then has to
    // return without reading args.
    if (argc == expected) return true;
    Error_Raise("%s() - wrong number of arguments", name);
    return false;
}

// The common start of a camera builtin: result -1, the count checked, the
// camera of argument 0 looked up. Null after a wrong count or for an unknown id.
CCamera* CameraArg(RValue& result, int argc, RValue* args, int expected, const char* name) {
    // Written first so that each early return below, and a caller that has nothing to report,
    // leaves -1 behind.
    Builtin_SetNumber(result, -1.0);
    if (!CountIs(argc, expected, name)) return nullptr;
    // Argument 0 is read only once the count has passed; the callers all expect at least one
    // argument, so it is there. An unknown id gives null without an error.
    return g_CameraManager.GetCamera(ZVGI32(args, 0));
}

// Brings the matrices up to date with the rectangle before a script reads one or replaces one.
// Position, size and angle setters only set the dirty mark, so several changes in a row cost a
// single rebuild here.
void RebuildIfDirty(CCamera* c) {
    if (c->IsDirty()) c->Rebuild();
}

// A script matrix argument: an array of exactly 16 numbers, read as f32.
bool MatrixArg(const RValue* v, float out[16], const char* name) {
    // The kind is tested before the pointer, so arr is looked at only when the value really is an
    // array.
    if (v->Kind() != VALUE_ARRAY || v->arr == nullptr) {
        Error_Raise("%s() - array invalid (has it been created properly?)", name);
        return false;
    }
    // The length must match exactly: 15 and 17 entries are both refused. Nothing has been written
    // to out when either check fails.
    if (v->arr->length != 16 || v->arr->items == nullptr) {
        Error_Raise("%s() - must be 16 entries in array", name);
        return false;
    }
    // Script numbers are doubles and lose precision here on the way to float. Entry i sits at row
    // i / 4, column i % 4, the layout that F_CameraGetProjMat indexes as r * 4 + column.
    for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(RValue_ToReal(&v->arr->items[i]));
    return true;
}

// ---- camera functions ----

void F_CameraCreate(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    // Stays as the answer when arguments were passed and no camera is made.
    Builtin_SetNumber(result, -1.0);
    if (argc != 0) {
        Error_Raise("camera_create() - doesn't take any arguments");
        return;
    }
    Builtin_SetNumber(result, g_CameraManager.Create()->GetId());
}

// Makes a camera from 4 required and up to 6 optional arguments; arguments past the tenth are
// ignored. With (0, 0, 640, 480) alone the angle is 0, the target -1, both speeds -1 and both
// borders 0.
void F_CameraCreateView(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    if (argc < 4) {
        Error_Raise("camera_create_view() - must have at least 4 arguments");
        return;
    }
    // Every argument is read before the camera exists, so a bad one makes none.
    const float x = ZVGF(args, 0), y = ZVGF(args, 1), w = ZVGF(args, 2), h = ZVGF(args, 3);
    // Optional arguments are purely positional: to pass a border, a script must also pass angle,
    // target and both speeds. Each test keeps the read inside args.
    const float angle = argc > 4 ? ZVGF(args, 4) : 0.0f;
    const int32_t target = argc > 5 ? ZVGI32(args, 5) : -1;
    const float speedX = argc > 6 ? ZVGF(args, 6) : -1.0f;
    const float speedY = argc > 7 ? ZVGF(args, 7) : -1.0f;
    const float borderX = argc > 8 ? ZVGF(args, 8) : 0.0f;
    const float borderY = argc > 9 ? ZVGF(args, 9) : 0.0f;
    // From here on nothing reads args, so the camera is filled in completely once it exists.
    CCamera* c = g_CameraManager.Create();
    c->SetViewX(x);
    c->SetViewY(y);
    c->SetViewWidth(w);
    c->SetViewHeight(h);
    c->SetViewAngle(angle);
    c->SetTarget(target);
    c->SetSpeed(speedX, speedY);
    c->SetBorder(borderX, borderY);
    c->Rebuild();  // a new camera's projection is orthographic
    // Replaces the -1 with the id that the other camera functions take as argument 0.
    Builtin_SetNumber(result, c->GetId());
}

// The result is -1 whether or not a camera was destroyed, so a script cannot tell the two apart by
// it.
void F_CameraDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_destroy")) g_CameraManager.Destroy(c->GetId());
}

void F_CameraApply(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_apply")) c->Apply();
}

// Copies rectangle, speed, border, angle and both matrices from the camera of argument 1 to that
// of argument 0. Target and the three scripts are not copied. Unlike the functions built on
// CameraArg, an unknown id raises an error here, with its own text for each side.
void F_CameraCopyTransforms(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    if (!CountIs(argc, 2, "camera_copy_transforms")) return;
    // The destination is looked up and reported first, so with two unknown ids only the
    // destination's error is raised.
    CCamera* to = g_CameraManager.GetCamera(ZVGI32(args, 0));
    if (to == nullptr) {
        Error_Raise("camera_copy_transforms() - camera to copy to doesn't exist");
        return;
    }
    CCamera* from = g_CameraManager.GetCamera(ZVGI32(args, 1));
    if (from == nullptr) {
        Error_Raise("camera_copy_transforms() - camera to copy from doesn't exist");
        return;
    }
    // Different id arguments are compared by the camera they lead to, not by their numbers.
    if (to == from) {
        Error_Raise("camera_copy_transforms() - source and destination cameras are the same");
        return;
    }
    to->SetViewX(from->GetViewX());
    to->SetViewY(from->GetViewY());
    to->SetViewWidth(from->GetViewWidth());
    to->SetViewHeight(from->GetViewHeight());
    to->SetSpeed(from->GetSpeedX(), from->GetSpeedY());
    to->SetBorder(from->GetBorderX(), from->GetBorderY());
    to->SetViewAngle(from->GetViewAngle());
    // The matrices are copied as they stand, without a rebuild of the source, and the dirty mark
    // is copied last so that it holds whatever the setters before it did.
    to->SetViewMat(from->ViewMat());
    to->SetProjMat(from->ProjMat());
    // A source whose rectangle moved since its last build hands over stale
    // matrices: the copy then rebuilds from the copied rectangle as the
    // source would. A clean source's matrices (possibly set by a script) stay.
    to->SetDirty(from->IsDirty());
}

// Takes no notice of its arguments; with no active camera the answer is -1.
void F_CameraGetActive(RValue& result, CInstance*, CInstance*, int, RValue*) {
    const CCamera* c = g_CameraManager.GetActive();
    Builtin_SetNumber(result, c != nullptr ? c->GetId() : -1);
}

void F_CameraGetDefault(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Only the id is stored, so it is looked up again on each call: an id whose camera is gone
    // answers -1 instead of a dead number.
    const CCamera* c = g_CameraManager.GetCamera(g_DefaultCameraId);
    Builtin_SetNumber(result, c != nullptr ? c->GetId() : -1);
}

// Leaves the result alone. An unknown id changes nothing, and the previous default stays in force.
void F_CameraSetDefault(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // No count check: without an argument there is no camera to name.
    if (argc < 1) return;
    const int32_t id = ZVGI32(args, 0);
    if (g_CameraManager.GetCamera(id) != nullptr) g_DefaultCameraId = id;
}

// Replaces the view matrix with the script's 16 numbers. An unknown camera ends the call before
// the array is examined, so a bad array is reported only for a camera that exists.
void F_CameraSetViewMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CCamera* c = CameraArg(result, argc, args, 2, "camera_set_view_mat");
    float m[16];
    if (c == nullptr || !MatrixArg(&args[1], m, "camera_set_view_mat")) return;
    // Must come before the store. A rebuild still pending would otherwise run at the next matrix
    // read and put the rectangle's matrix over the script's, and the projection would stay stale
    // until then.
    RebuildIfDirty(c);
    c->SetViewMat(m);
}

// Works as camera_set_view_mat does, with the projection in place of the view; the array is
// checked in full before the camera is touched.
void F_CameraSetProjMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CCamera* c = CameraArg(result, argc, args, 2, "camera_set_proj_mat");
    float m[16];
    if (c == nullptr || !MatrixArg(&args[1], m, "camera_set_proj_mat")) return;
    // Settles the view matrix and any pending rebuild first, so that the script's projection is
    // the last one written.
    RebuildIfDirty(c);
    c->SetProjMat(m);
}

// The script value is handed over as it came, with no check of its kind; camera_get_update_script
// gives back what the camera holds. The begin and end scripts work the same way.
void F_CameraSetUpdateScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 2, "camera_set_update_script")) c->SetUpdateScript(args[1]);
}

void F_CameraSetBeginScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 2, "camera_set_begin_script")) c->SetBeginScript(args[1]);
}

void F_CameraSetEndScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 2, "camera_set_end_script")) c->SetEndScript(args[1]);
}

// Moves the rectangle without building matrices; the dirty mark leaves that to the next function
// that needs them.
void F_CameraSetViewPos(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 3, "camera_set_view_pos")) {
        c->SetViewX(ZVGF(args, 1));
        c->SetViewY(ZVGF(args, 2));
        c->SetDirty(true);
    }
}

void F_CameraSetViewSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 3, "camera_set_view_size")) {
        c->SetViewWidth(ZVGF(args, 1));
        c->SetViewHeight(ZVGF(args, 2));
        // Without this mark camera_get_proj_mat would go on answering with the matrix of the old
        // size.
        c->SetDirty(true);
    }
}

// Speed and border are stored without the dirty mark, unlike position, size and angle, so matrices
// a script has set survive a change of either.
void F_CameraSetViewSpeed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 3, "camera_set_view_speed"))
        c->SetSpeed(ZVGF(args, 1), ZVGF(args, 2));
}

void F_CameraSetViewBorder(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 3, "camera_set_view_border"))
        c->SetBorder(ZVGF(args, 1), ZVGF(args, 2));
}

void F_CameraSetViewAngle(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 2, "camera_set_view_angle")) {
        c->SetViewAngle(ZVGF(args, 1));
        // The angle counts as part of the rectangle's state, so the matrices are rebuilt before
        // their next read.
        c->SetDirty(true);
    }
}

void F_CameraSetViewTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // An instance reference reads as its id.
    if (CCamera* c = CameraArg(result, argc, args, 2, "camera_set_view_target")) c->SetTarget(ZVGI32(args, 1));
}

// Answers a new array value on success but the number -1 for an unknown id, so a script has to
// test the kind before indexing.
void F_CameraGetViewMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_get_view_mat")) {
        RebuildIfDirty(c);
        Matrix_ToValue(&result, c->ViewMat());
    }
}

void F_CameraGetProjMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_get_proj_mat")) {
        RebuildIfDirty(c);
        // The device's projection: x diag(1, -1, 1, 1) negates the second column.
        float m[16];
        // Filled into a local copy, so the sign change below does not reach the camera's own
        // matrix.
        c->GetProjMat(m);
        // Negates entries 1, 5, 9 and 13, one in each row: 0.004 at entry 5 is answered as -0.004.
        for (int r = 0; r < 4; ++r) m[r * 4 + 1] = -m[r * 4 + 1];
        Matrix_ToValue(&result, m);
    }
}

// The stored value replaces the -1, which remains only after a wrong count or for an unknown id.
void F_CameraGetUpdateScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_get_update_script")) result = c->GetUpdateScript();
}

void F_CameraGetBeginScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_get_begin_script")) result = c->GetBeginScript();
}

void F_CameraGetEndScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_get_end_script")) result = c->GetEndScript();
}

// The rectangle getters need no rebuild: they read the stored values from which the matrices are
// made, and these are current even while the camera is dirty.
void F_CameraGetViewX(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_get_view_x")) Builtin_SetNumber(result, c->GetViewX());
}

void F_CameraGetViewY(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_get_view_y")) Builtin_SetNumber(result, c->GetViewY());
}

void F_CameraGetViewWidth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_get_view_width")) Builtin_SetNumber(result, c->GetViewWidth());
}

void F_CameraGetViewHeight(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_get_view_height")) Builtin_SetNumber(result, c->GetViewHeight());
}

void F_CameraGetViewSpeedX(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_get_view_speed_x")) Builtin_SetNumber(result, c->GetSpeedX());
}

void F_CameraGetViewSpeedY(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_get_view_speed_y")) Builtin_SetNumber(result, c->GetSpeedY());
}

void F_CameraGetViewBorderX(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_get_view_border_x")) Builtin_SetNumber(result, c->GetBorderX());
}

void F_CameraGetViewBorderY(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_get_view_border_y")) Builtin_SetNumber(result, c->GetBorderY());
}

void F_CameraGetViewAngle(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_get_view_angle")) Builtin_SetNumber(result, c->GetViewAngle());
}

void F_CameraGetViewTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* c = CameraArg(result, argc, args, 1, "camera_get_view_target")) {
        const int32_t target = c->GetTarget();
        // A negative target, such as the -1 that camera_create_view uses by default, is answered
        // as a plain number; 0 and above become a reference.
        if (target < 0) {
            Builtin_SetNumber(result, target);
        } else {
            // An instance reference, also when the target is an object index.
            RValue_Destroy(&result);
            result.InitRef(target);
            result.flags = 0;
        }
    }
}

// ---- view fields ----

RoomView* ViewOf(CRoom* room, int index) {
    // Any index outside 0..7 addresses view 0 (an absent index arrives as 0x80000000).
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(ROOM_VIEW_COUNT)) index = 0;
    // The unsigned comparison above catches negative indexes as well: -1 turns into 4294967295,
    // which is not below 8, and so becomes 0. The pointer leads into the room itself, so writes
    // through it change the room.
    return &room->views[index];
}

// The view index of a view builtin (argument 0); false after a wrong count
// (raised): a missing argument is never read.
bool ViewIndexArg(int argc, RValue* args, int expected, const char* name, int* index) {
    // On false, index keeps the caller's value and the caller must return at once.
    if (!CountIs(argc, expected, name)) return false;
    *index = ZVGI32(args, 0);
    // The index is not checked for range here; ViewOf does that for each access.
    return true;
}

// Indexed by ViewField, so the order must follow the enum: VIEW_FIELD_WPORT is 4 and entry 4 is
// view_get_wport. A field added to the enum needs an entry in both tables at the same place.
constexpr const char* kGetNames[] = {"view_get_camera", "view_get_visible", "view_get_xport",    "view_get_yport",
                                     "view_get_wport",  "view_get_hport",   "view_get_surface_id"};
constexpr const char* kSetNames[] = {"view_set_camera", "view_set_visible", "view_set_xport",    "view_set_yport",
                                     "view_set_wport",  "view_set_hport",   "view_set_surface_id"};

// The field is a template argument because a registered handler has no other way to learn it: each
// field gets its own function, and all of them share this body.
template <ViewField F>
void F_ViewGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    int index = 0;
    if (!ViewIndexArg(argc, args, 1, kGetNames[F], &index)) return;
    Builtin_SetNumber(result, View_GetField(F, index));
}

// The value is passed on as a double, so that View_SetField alone decides on rounding. The result
// is not written.
template <ViewField F>
void F_ViewSet(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    int index = 0;
    if (!ViewIndexArg(argc, args, 2, kSetNames[F], &index)) return;
    View_SetField(F, index, RValue_ToReal(&args[1]));
}

}  // namespace

double View_GetField(ViewField field, int index) {
    CRoom* room = Room_GetCurrent();
    // The camera differs from the other fields here: 0 instead of -1 when there is no room.
    if (room == nullptr) return field == VIEW_FIELD_CAMERA ? 0.0 : -1.0;
    const RoomView* v = ViewOf(room, index);
    switch (field) {
    case VIEW_FIELD_CAMERA: return v->cameraId;
    case VIEW_FIELD_VISIBLE: return v->visible ? 1.0 : 0.0;
    case VIEW_FIELD_XPORT: return v->portX;
    case VIEW_FIELD_YPORT: return v->portY;
    case VIEW_FIELD_WPORT: return v->portW;
    case VIEW_FIELD_HPORT: return v->portH;
    case VIEW_FIELD_SURFACE_ID: return v->surfaceId;
    }
    // Reached only for a number outside the enum, since the switch returns for all seven fields.
    return -1.0;
}

void View_SetField(ViewField field, int index, double value) {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    RoomView* v = ViewOf(room, index);
    // Ties to even in the default rounding mode; out-of-range values and NaN
    // become the lowest int32 rather than undefined behaviour.
    const double rounded = std::nearbyint(value);
    // The value is whole by now, so truncation does not change it: 2.5 has become 2 and 3.5 has
    // become 4.
    const int32_t n = Real_TruncInt32(rounded);
    switch (field) {
    case VIEW_FIELD_CAMERA: v->cameraId = n; break;
    // Uses the rounded value: 0.5 rounds to 0 and hides the view, 0.6 rounds to 1 and shows it.
    // Negative numbers and NaN fail the comparison and hide it too.
    case VIEW_FIELD_VISIBLE: v->visible = rounded > 0.5; break;
    case VIEW_FIELD_XPORT: v->portX = n; break;
    case VIEW_FIELD_YPORT: v->portY = n; break;
    case VIEW_FIELD_WPORT: v->portW = n; break;
    case VIEW_FIELD_HPORT: v->portH = n; break;
    case VIEW_FIELD_SURFACE_ID: v->surfaceId = n; break;
    }
}

// The first number matches the arguments a handler requires; camera_create_view is listed with 4
// but reads up to 10. The handlers still check the count themselves, except where they ignore it.
void InitCameraFunctions() {
    Function_Add("camera_create", F_CameraCreate, 0, 0);
    Function_Add("camera_create_view", F_CameraCreateView, 4, 0);
    Function_Add("camera_destroy", F_CameraDestroy, 1, 0);
    Function_Add("camera_apply", F_CameraApply, 1, 0);
    Function_Add("camera_copy_transforms", F_CameraCopyTransforms, 2, 0);
    Function_Add("camera_get_active", F_CameraGetActive, 0, 0);
    Function_Add("camera_get_default", F_CameraGetDefault, 0, 0);
    Function_Add("camera_set_default", F_CameraSetDefault, 1, 0);
    Function_Add("camera_set_view_mat", F_CameraSetViewMat, 2, 0);
    Function_Add("camera_set_proj_mat", F_CameraSetProjMat, 2, 0);
    Function_Add("camera_set_update_script", F_CameraSetUpdateScript, 2, 0);
    Function_Add("camera_set_begin_script", F_CameraSetBeginScript, 2, 0);
    Function_Add("camera_set_end_script", F_CameraSetEndScript, 2, 0);
    Function_Add("camera_set_view_pos", F_CameraSetViewPos, 3, 0);
    Function_Add("camera_set_view_size", F_CameraSetViewSize, 3, 0);
    Function_Add("camera_set_view_speed", F_CameraSetViewSpeed, 3, 0);
    Function_Add("camera_set_view_border", F_CameraSetViewBorder, 3, 0);
    Function_Add("camera_set_view_angle", F_CameraSetViewAngle, 2, 0);
    Function_Add("camera_set_view_target", F_CameraSetViewTarget, 2, 0);
    Function_Add("camera_get_view_mat", F_CameraGetViewMat, 1, 0);
    Function_Add("camera_get_proj_mat", F_CameraGetProjMat, 1, 0);
    Function_Add("camera_get_update_script", F_CameraGetUpdateScript, 1, 0);
    Function_Add("camera_get_begin_script", F_CameraGetBeginScript, 1, 0);
    Function_Add("camera_get_end_script", F_CameraGetEndScript, 1, 0);
    Function_Add("camera_get_view_x", F_CameraGetViewX, 1, 0);
    Function_Add("camera_get_view_y", F_CameraGetViewY, 1, 0);
    Function_Add("camera_get_view_width", F_CameraGetViewWidth, 1, 0);
    Function_Add("camera_get_view_height", F_CameraGetViewHeight, 1, 0);
    Function_Add("camera_get_view_speed_x", F_CameraGetViewSpeedX, 1, 0);
    Function_Add("camera_get_view_speed_y", F_CameraGetViewSpeedY, 1, 0);
    Function_Add("camera_get_view_border_x", F_CameraGetViewBorderX, 1, 0);
    Function_Add("camera_get_view_border_y", F_CameraGetViewBorderY, 1, 0);
    Function_Add("camera_get_view_angle", F_CameraGetViewAngle, 1, 0);
    Function_Add("camera_get_view_target", F_CameraGetViewTarget, 1, 0);

    // Each name must be paired with the instantiation of the same field, because the handler takes
    // its error text from the field and not from the name registered here.
    Function_Add("view_get_camera", F_ViewGet<VIEW_FIELD_CAMERA>, 1, 0);
    Function_Add("view_get_visible", F_ViewGet<VIEW_FIELD_VISIBLE>, 1, 0);
    Function_Add("view_get_xport", F_ViewGet<VIEW_FIELD_XPORT>, 1, 0);
    Function_Add("view_get_yport", F_ViewGet<VIEW_FIELD_YPORT>, 1, 0);
    Function_Add("view_get_wport", F_ViewGet<VIEW_FIELD_WPORT>, 1, 0);
    Function_Add("view_get_hport", F_ViewGet<VIEW_FIELD_HPORT>, 1, 0);
    Function_Add("view_get_surface_id", F_ViewGet<VIEW_FIELD_SURFACE_ID>, 1, 0);
    Function_Add("view_set_camera", F_ViewSet<VIEW_FIELD_CAMERA>, 2, 0);
    Function_Add("view_set_visible", F_ViewSet<VIEW_FIELD_VISIBLE>, 2, 0);
    Function_Add("view_set_xport", F_ViewSet<VIEW_FIELD_XPORT>, 2, 0);
    Function_Add("view_set_yport", F_ViewSet<VIEW_FIELD_YPORT>, 2, 0);
    Function_Add("view_set_wport", F_ViewSet<VIEW_FIELD_WPORT>, 2, 0);
    Function_Add("view_set_hport", F_ViewSet<VIEW_FIELD_HPORT>, 2, 0);
    Function_Add("view_set_surface_id", F_ViewSet<VIEW_FIELD_SURFACE_ID>, 2, 0);
}
