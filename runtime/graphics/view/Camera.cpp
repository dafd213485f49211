/*
 * Keeps the cameras that turn a view rectangle, an angle and a projection into the matrices the
 * device draws with. A camera holds its position and size beside its matrices: Update moves the
 * position by script or by following an instance, Rebuild makes matrices from it when the dirty
 * flag is set, and Apply hands them to the device. The manager owns the records in a table whose
 * slot index serves as the camera id, and keeps direct pointers for the room's views, refreshed
 * when cameras change. A cache of recent 2D view areas and the saving and loading of the table
 * build on both.
 */
#include "graphics/view/Camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Convert.h"
#include "core/GC.h"
#include "core/Method.h"
#include "core/ScriptRef.h"
#include "data/buffer/SaveRecord.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/view/Matrix.h"
#include "script/Error.h"
#include "script/Script_Main.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

CCameraManager g_CameraManager;
// Holds -1 until Camera_CreateDefault has run; lookups with -1 find no index.
int32_t g_DefaultCameraId = -1;

namespace {

// Element _rc of a row-major matrix.
constexpr int M(int r, int c) { return (r - 1) * 4 + (c - 1); }

constexpr float kTwoPi = 6.2831855f;

// A struct counts as a method when it can be called; a plain struct is refused as a script
// reference.
bool IsMethodValue(const RValue& v) { return v.Kind() == VALUE_STRUCT && JS_IsCallable(&v); }

bool IsScriptIndexKind(const RValue& v) {
    const uint32_t k = v.Kind();
    return k == VALUE_NUMBER || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

// p x m for the row vector (p, 1), without division by w.
void TransformPoint(const float m[16], float px, float py, float pz, float out[3]) {
    // Leaving out w is exact for an orthographic matrix, where w stays 1. Apply calls this in its
    // non-perspective branch.
    for (int j = 0; j < 3; ++j) out[j] = px * m[j] + py * m[4 + j] + pz * m[8 + j] + m[12 + j];
}

// The live instance a camera follows, or null.
CInstance* FindFollowed(int32_t target) {
    // Values from INSTANCE_ID_BASE upwards name one instance, lower ones an object index.
    if (target > INSTANCE_ID_BASE - 1) {
        CInstance* inst = Instance_FindById(target);
        if (inst == nullptr || (inst->instanceFlags & INSTANCE_FLAGS_INACTIVE) != 0) return nullptr;
        return inst;
    }
    CObjectDef* def = Object_Get(target);
    if (def == nullptr) return nullptr;
    // For an object the first active instance in its list is followed, so the followed instance
    // can change when that one is deactivated.
    for (ObjectInstanceNode* n = def->instances.head; n != nullptr; n = n->next)
        if (n->instance != nullptr && (n->instance->instanceFlags & INSTANCE_FLAGS_INACTIVE) == 0) return n->instance;
    return nullptr;
}

// One axis of the follow: the new position of a view of size w at x around
// the target coordinate i with margin b.
float FollowAxis(float x, float w, float i, float b) {
    // Margins that fill the view leave no free zone, so the target is centred. Otherwise the view
    // moves just far enough: with x 0, w 320, b 32 and a target at 300, 332 passes 320 and the new
    // x is 12.
    if (2.0f * b >= w) return i - w * 0.5f;
    if (x > i - b) return i - b;
    if (i + b > x + w) return i + b - w;
    return x;
}

// The far edge is applied after the near one, so a room smaller than the view gives a negative
// position: room 200 and view 320 give -120. Without a room the lower bound alone holds.
float ClampAxis(float n, float w, bool haveRoom, float roomSize) {
    n = std::max(0.0f, n);
    if (haveRoom && n + w > roomSize) n = roomSize - w;
    return n;
}

// A negative speed means no limit, and 0 holds the axis still. From 100 towards 130 at speed 4 the
// result is 104.
float LimitSpeed(float x, float n, float speed) {
    if (speed < 0.0f) return n;
    if (x > n && x - n > speed) n = x - speed;
    if (n > x && n - x > speed) n = x + speed;
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Camera_GCProxy

Camera_GCProxy::Camera_GCProxy(CCamera* camera_) : ZVObjectBase(0, VALUE_UNSET), camera(camera_) {
    objectKind = OBJECT_KIND_CONTAINER;
    className = "Camera_GCProxy";
    RegisterWithCollector();
    // As a root the proxy stays alive while its camera has it; ReleaseScripts removes the root
    // again.
    GC_AddRoot(this);
}

// The camera's script values are marked through this object. After ReleaseScripts the camera
// pointer is null and nothing of the camera is read.
bool Camera_GCProxy::Mark(uint32_t* bitmap, int bitCount) {
    const bool taken = ZVObjectBase::Mark(bitmap, bitCount);
    if (camera != nullptr) {
        GC_MarkValue(&camera->m_beginScript, this);
        GC_MarkValue(&camera->m_endScript, this);
        GC_MarkValue(&camera->m_updateScript, this);
    }
    return taken;
}

// ---------------------------------------------------------------------------
// CCamera

CCamera::CCamera() {
    // Six identities agree with each other, since the identity is its own inverse and product.
    Matrix_Identity(m_proj);
    Matrix_Identity(m_view);
    Matrix_Identity(m_viewProj);
    Matrix_Identity(m_invProj);
    Matrix_Identity(m_invView);
    Matrix_Identity(m_invViewProj);
    // -1 stands for "no script": RunScript returns false on it.
    m_beginScript.InitReal(-1.0);
    m_endScript.InitReal(-1.0);
    m_updateScript.InitReal(-1.0);
}

CCamera::~CCamera() { ReleaseScripts(); }

// Points are row vectors, so the view comes before the projection in the product. Matrix_Invert
// works in place, hence the copy first.
void CCamera::RecomputeDerived() {
    Matrix_Multiply(m_viewProj, m_view, m_proj);
    std::memcpy(m_invViewProj, m_viewProj, sizeof m_invViewProj);
    Matrix_Invert(m_invViewProj);
}

// 2D means no perspective term, no mixing between the projection's axes, and a view depth that
// does not depend on world x or y. It is worked out again whenever either matrix is set, because a
// script can supply any matrix.
void CCamera::Refresh2DFlag() {
    const float* p = m_proj;
    const bool flat = p[M(3, 4)] == 0.0f && p[M(2, 1)] == 0.0f && p[M(3, 1)] == 0.0f && p[M(1, 2)] == 0.0f &&
                      p[M(3, 2)] == 0.0f && p[M(1, 3)] == 0.0f && p[M(2, 3)] == 0.0f &&
                      m_view[M(1, 3)] == 0.0f && m_view[M(2, 3)] == 0.0f;
    m_is2D = flat ? 1 : 0;
}

// Replaces the matrix and all that derives from it, but not the position, size or angle fields. A
// later Rebuild therefore overwrites a matrix set here.
void CCamera::SetViewMat(const float m[16]) {
    std::memcpy(m_view, m, sizeof m_view);
    std::memcpy(m_invView, m, sizeof m_invView);
    Matrix_Invert(m_invView);
    RecomputeDerived();
    Refresh2DFlag();
}

// Element (3,4) of the matrix stored here also decides whether Rebuild makes a 2D or a perspective
// view.
void CCamera::SetProjMat(const float m[16]) {
    std::memcpy(m_proj, m, sizeof m_proj);
    std::memcpy(m_invProj, m, sizeof m_invProj);
    Matrix_Invert(m_invProj);
    RecomputeDerived();
    Refresh2DFlag();
}

void CCamera::GetViewMat(float out[16]) const { std::memcpy(out, m_view, sizeof m_view); }
void CCamera::GetProjMat(float out[16]) const { std::memcpy(out, m_proj, sizeof m_proj); }
void CCamera::GetViewProjMat(float out[16]) const { std::memcpy(out, m_viewProj, sizeof m_viewProj); }
void CCamera::GetInvViewProjMat(float out[16]) const { std::memcpy(out, m_invViewProj, sizeof m_invViewProj); }

// The eye is 16000 in front of the z = 0 plane and the far plane is 32000 away, so depths from
// -16000 to 16000 fit. The centre is passed in; the size and angle come from the fields.
void CCamera::Build2DView(float cx, float cy) {
    const float r = -m_angle * MATRIX_DEG_TO_RAD;
    const float eye[3] = {cx, cy, -16000.0f};
    const float target[3] = {cx, cy, 0.0f};
    // The up vector carries the rotation: angle 0 gives (0, 1), angle 90 gives r = -pi/2 and so
    // (-1, 0).
    const float up[3] = {std::sin(r), std::cos(r), 0.0f};
    float view[16], proj[16];
    Matrix_LookAt(view, eye, target, up);
    Matrix_Ortho(proj, m_viewWidth, m_viewHeight, 0.0f, 32000.0f);
    SetViewMat(view);
    SetProjMat(proj);
    // Cleared last, when the matrices match the fields, so Apply and Update do not build them
    // again.
    m_dirty = 0;
}

// The eye stands back from z = 0 by the view's width, and the projection takes a width of 1 with
// the height as a ratio: a 320 x 180 view passes -0.5625.
void CCamera::BuildPerspectiveView(float cx, float cy) {
    const float r = -m_angle * MATRIX_DEG_TO_RAD;
    const float eye[3] = {cx, cy, -m_viewWidth};
    const float target[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(r), std::cos(r), 0.0f};
    float view[16], proj[16];
    Matrix_LookAt(view, eye, target, up);
    // A zero width leaves the ratio undefined; Matrix_Perspective then gives the identity.
    const float h = m_viewWidth != 0.0f ? -m_viewHeight / m_viewWidth : 0.0f;
    Matrix_Perspective(proj, 1.0f, h, 1.0f, 32000.0f);
    SetViewMat(view);
    SetProjMat(proj);
    m_dirty = 0;
}

// The kind of projection now in place is kept: a nonzero (3,4) element means perspective. The
// fields hold the top-left corner, while the builders want the centre.
void CCamera::Rebuild() {
    const float cx = m_viewX + m_viewWidth * 0.5f;
    const float cy = m_viewY + m_viewHeight * 0.5f;
    if (m_proj[M(3, 4)] == 0.0f)
        Build2DView(cx, cy);
    else
        BuildPerspectiveView(cx, cy);
}

// Works out the view area from the matrices rather than the fields, so that matrices set directly
// by a script are honoured too.
void CCamera::Apply() {
    if (m_dirty) Rebuild();
    ViewArea area{0.0f, 0.0f, 1.0f, 1.0f, 0.0f};
    if (m_proj[M(3, 4)] != 0.0f) {
        // A perspective view has no fixed rectangle in the room, so the whole room stands in for
        // it, or 1 x 1 when there is no room.
        if (CRoom* room = Room_GetCurrent()) {
            area.width = static_cast<float>(room->width);
            area.height = static_cast<float>(room->height);
        }
    } else {
        float l[3], r[3], t[3], b[3];
        // These are the midpoints of the clip square's four edges taken back into the room. The
        // distances between opposite ones give the width and height even when the view is rotated.
        TransformPoint(m_invViewProj, 1.0f, 0.0f, 0.0f, r);
        TransformPoint(m_invViewProj, -1.0f, 0.0f, 0.0f, l);
        TransformPoint(m_invViewProj, 0.0f, 1.0f, 0.0f, t);
        TransformPoint(m_invViewProj, 0.0f, -1.0f, 0.0f, b);
        const float wx = r[0] - l[0], wy = r[1] - l[1], wz = r[2] - l[2];
        const float d[3] = {t[0] - b[0], t[1] - b[1], t[2] - b[2]};
        area.width = std::sqrt(wx * wx + wy * wy + wz * wz);
        area.height = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Row 4 of the inverse view is the eye's position, the centre of the area; half the size
        // is taken off to reach the corner.
        area.x = m_invView[M(4, 1)] - area.width / 2.0f;
        area.y = m_invView[M(4, 2)] - area.height / 2.0f;
        // Rounding can push the ratio slightly past 1, where acos gives NaN. A zero height counts
        // as angle 0.
        const float c = area.height != 0.0f ? std::clamp(d[1] / area.height, -1.0f, 1.0f) : 1.0f;
        float a = std::acos(c);
        // acos covers half a turn, and the sign of d[0] picks the other half. With d = (-180, 0,
        // 0) the ratio is 0, acos gives a quarter turn, and the result is 270 degrees.
        if (d[0] < 0.0f) a = kTwoPi - a;
        area.angle = a / kTwoPi * 360.0f;
    }
    // Stores the area and its bounds; the camera's matrices then replace the
    // view and projection that this derives from the area.
    GR_SetViewArea(area.x, area.y, area.width, area.height, area.angle);
    // The device projection is projection x diag(1, -1, 1, 1) (column 2
    // negated), so room y grows downwards on the screen.
    float proj[16];
    // The sign change is made on a copy, so m_proj and the matrices derived from it keep their own
    // orientation.
    std::memcpy(proj, m_proj, sizeof proj);
    for (int r = 0; r < 4; ++r) proj[r * 4 + 1] = -proj[r * 4 + 1];
    GR_SetMatrices(nullptr, m_view, proj);
}

// An update script takes the place of following: the target is looked at when RunScript returns
// false and the target is not negative.
void CCamera::Update() {
    if (!RunScript(&m_updateScript) && m_target >= 0) {
        if (CInstance* inst = FindFollowed(m_target)) {
            if (inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) inst->Compute_BoundingBox(true);
            // Movement within one unit does not shift the view: 100.7 counts as 100, and -0.5 as
            // -1.
            const float ix = std::floor(inst->x), iy = std::floor(inst->y);
            const float w = m_viewWidth, h = m_viewHeight;
            float nx = FollowAxis(m_viewX, w, ix, m_borderX);
            float ny = FollowAxis(m_viewY, h, iy, m_borderY);
            CRoom* room = Room_GetCurrent();
            // The order is follow, clamp, then speed. With the view at 0, width 320, border 32,
            // target 400, room 640 and speed 4, following gives 112, the clamp keeps it and the
            // limit makes it 4. Limiting last means a view outside the room returns at its speed
            // and may stay outside for some frames.
            nx = ClampAxis(nx, w, room != nullptr, room ? static_cast<float>(room->width) : 0.0f);
            ny = ClampAxis(ny, h, room != nullptr, room ? static_cast<float>(room->height) : 0.0f);
            nx = LimitSpeed(m_viewX, nx, m_speedX);
            ny = LimitSpeed(m_viewY, ny, m_speedY);
            m_viewX = nx;
            m_viewY = ny;
            // Runs even when the position did not change, so matrices set directly are replaced
            // while a target is followed.
            if (m_proj[M(3, 4)] == 0.0f)
                Build2DView(nx + w * 0.5f, ny + h * 0.5f);
            else
                BuildPerspectiveView(nx + w * 0.5f, ny + h * 0.5f);
        }
    }
    // Catches fields changed by the update script, or by other code when no target was found.
    if (m_dirty) Rebuild();
}

// Copies the matrices with their inverses and the view rectangle, so nothing has to be inverted
// again. The 2D and dirty flags, speeds, borders, target and scripts keep the receiver's values;
// callers must see to the flags themselves.
void CCamera::CopyTransforms(const CCamera& s) {
    std::memcpy(m_proj, s.m_proj, sizeof m_proj);
    std::memcpy(m_view, s.m_view, sizeof m_view);
    std::memcpy(m_viewProj, s.m_viewProj, sizeof m_viewProj);
    std::memcpy(m_invProj, s.m_invProj, sizeof m_invProj);
    std::memcpy(m_invView, s.m_invView, sizeof m_invView);
    std::memcpy(m_invViewProj, s.m_invViewProj, sizeof m_invViewProj);
    m_viewX = s.m_viewX;
    m_viewY = s.m_viewY;
    m_viewWidth = s.m_viewWidth;
    m_viewHeight = s.m_viewHeight;
    m_angle = s.m_angle;
}

// The view's corners are centre ± a ± b. For a 2D view of 320 x 180, a has length 160 and b length
// 90, whatever the angle.
void CCamera::GetCentreAndAxes(float centre[2], float a[2], float b[2]) const {
    centre[0] = m_invView[M(4, 1)];
    centre[1] = m_invView[M(4, 2)];
    const float hw = m_viewWidth * 0.5f, hh = m_viewHeight * 0.5f;
    a[0] = m_invView[M(1, 1)] * hw;
    a[1] = m_invView[M(1, 2)] * hw;
    b[0] = m_invView[M(2, 1)] * hh;
    b[1] = m_invView[M(2, 2)] * hh;
}

// Checks the kind of value alone: a number passes even if no script has that index.
bool ScriptRef_Validate(const RValue& value, const char* builtin) {
    if (IsScriptIndexKind(value) || IsMethodValue(value)) return true;
    Error_Raise("%s :: invalid script reference", builtin);
    return false;
}

void CCamera::StoreScript(RValue& slot, const RValue& value, const char* builtin) {
    ScriptRef_Validate(value, builtin);  // an invalid reference is stored when the error is suppressed
    // The first method makes the proxy, which then stays until ReleaseScripts, even if the slots
    // later hold plain indices.
    if (IsMethodValue(value) && m_proxy == nullptr) m_proxy = new Camera_GCProxy(this);
    // The push and the pop must stay paired around the assignment; an early return between them
    // would unbalance the protected stack.
    GC_PushProtected(m_proxy);
    slot.Assign(value);
    GC_PopProtected(1);
}

void CCamera::SetBeginScript(const RValue& v) { StoreScript(m_beginScript, v, "camera_set_begin_script"); }
void CCamera::SetEndScript(const RValue& v) { StoreScript(m_endScript, v, "camera_set_end_script"); }
void CCamera::SetUpdateScript(const RValue& v) { StoreScript(m_updateScript, v, "camera_set_update_script"); }

bool CCamera::RunBeginScript() { return RunScript(&m_beginScript); }
bool CCamera::RunEndScript() { return RunScript(&m_endScript); }

// True means the reference names a script, not that it ran: an index is skipped when there is no
// script instance, yet Update then still does not follow its target.
bool CCamera::RunScript(const RValue* reference) {
    if (reference == nullptr) return false;
    const bool method = IsMethodValue(*reference);
    // Only script indices and methods run: a reference of another kind (kept
    // while errors were suppressed) would otherwise convert to script 0.
    if (!method && !IsScriptIndexKind(*reference)) return false;
    int index = -1;
    if (!method) {
        index = RValue_ToInt32(reference);
        if (index == -1) return false;
    }
    const int savedEventObject = g_currentEventObject;
    // While the script runs, this global carries the camera's id. The old value is put back
    // afterwards, so a script run inside another event leaves that event's value intact.
    g_currentEventObject = m_id;
    CInstance* self = g_CameraManager.GetScriptInstance();
    RValue result;
    if (method) {
        RValue function(*reference);  // the call may replace the stored reference
        JS_CallSelf(self, &result, &function, 0, nullptr);
    } else if (self != nullptr) {
        Script_Call(index, self, self, 0, &result, nullptr);
    }
    g_currentEventObject = savedEventObject;
    return true;
}

// Can be called more than once: Destroy calls it and the destructor does so again, finding no
// proxy and undefined values. The proxy is cut off and unrooted but not deleted, as it belongs to
// the collector.
void CCamera::ReleaseScripts() {
    if (m_proxy != nullptr) {
        m_proxy->camera = nullptr;
        GC_RemoveRoot(m_proxy);
        m_proxy = nullptr;
    }
    for (RValue* v : {&m_beginScript, &m_endScript, &m_updateScript}) {
        RValue_Destroy(v);
        v->bits = 0;
        v->kind = VALUE_UNDEFINED;
    }
}

// ---------------------------------------------------------------------------
// CCameraManager

CCameraManager::CCameraManager() { Grow(1); }

// Process exit: the records are left as they are. Their script references
// belong to the collector, which may already be gone.
CCameraManager::~CCameraManager() = default;

// The trailing () fills the new table with nulls, which mark free slots. Slots keep their index
// and records do not move, so ids and CCamera pointers survive. The new capacity must not be below
// the old one, as every old slot is copied.
void CCameraManager::Grow(int32_t newCapacity) {
    auto* table = new CCamera*[static_cast<size_t>(newCapacity)]();
    if (m_table != nullptr) std::copy(m_table, m_table + m_capacity, table);
    delete[] m_table;
    m_table = table;
    m_capacity = newCapacity;
}

// When no slot is free the table doubles and the first new slot is used: a full table of 4 returns
// 4 and grows to 8. The capacity must be at least 1, since doubling 0 adds nothing.
int32_t CCameraManager::FindFreeSlotOrGrow() {
    for (int32_t i = std::max(0, m_firstDynamic); i < m_capacity; ++i)
        if (m_table[i] == nullptr) return i;
    const int32_t index = m_capacity;
    Grow(m_capacity * 2);
    return index;
}

CCamera* CCameraManager::Create() {
    auto* camera = new CCamera();
    const int32_t index = FindFreeSlotOrGrow();
    m_table[index] = camera;
    camera->m_id = index;
    // Primes the lookup, as a new camera is likely to be asked for next.
    m_cachedIndex = index;
    return camera;
}

// The caller has to store the new id in the view itself; this reads the view and does not change
// it.
CCamera* CCameraManager::CreateFromRoomView(const RoomView& view) {
    CCamera* camera = Create();
    // The data file stores the view's fields as integers.
    camera->m_viewX = static_cast<float>(static_cast<int32_t>(view.x));
    camera->m_viewY = static_cast<float>(static_cast<int32_t>(view.y));
    camera->m_viewWidth = static_cast<float>(static_cast<int32_t>(view.w));
    camera->m_viewHeight = static_cast<float>(static_cast<int32_t>(view.h));
    camera->m_speedX = static_cast<float>(view.speedH);
    camera->m_speedY = static_cast<float>(view.speedV);
    camera->m_borderX = static_cast<float>(view.borderH);
    camera->m_borderY = static_cast<float>(view.borderV);
    camera->m_angle = 0.0f;
    camera->m_target = view.follow;
    // Built at once, so the camera has valid matrices before its first Update.
    camera->Build2DView(camera->m_viewX + camera->m_viewWidth * 0.5f, camera->m_viewY + camera->m_viewHeight * 0.5f);
    return camera;
}

// The source pointer stays good although Create may grow the table, because only the table moves.
CCamera* CCameraManager::Clone(int32_t id) {
    CCamera* source = GetCamera(id);
    if (source == nullptr) return nullptr;
    CCamera* camera = Create();
    camera->m_viewX = source->m_viewX;
    camera->m_viewY = source->m_viewY;
    camera->m_viewWidth = source->m_viewWidth;
    camera->m_viewHeight = source->m_viewHeight;
    camera->m_speedX = source->m_speedX;
    camera->m_speedY = source->m_speedY;
    camera->m_borderX = source->m_borderX;
    camera->m_borderY = source->m_borderY;
    camera->m_angle = source->m_angle;
    camera->m_target = source->m_target;
    // Going through the setters gives the clone a proxy of its own when a script is a method.
    camera->SetBeginScript(source->m_beginScript);
    camera->SetEndScript(source->m_endScript);
    camera->SetUpdateScript(source->m_updateScript);
    camera->SetViewMat(source->m_view);
    camera->SetProjMat(source->m_proj);
    // Marks the camera for removal by EndRoom, unless m_keep is set.
    camera->m_clone = 1;
    camera->m_keep = source->m_keep;
    return camera;
}

// The last index found is tried first, with its id compared again because the slot may have been
// emptied or refilled since.
int32_t CCameraManager::GetIndex(int32_t id) {
    if (id == -1) return -1;
    if (m_cachedIndex >= 0 && m_cachedIndex < m_capacity && m_table[m_cachedIndex] != nullptr &&
        m_table[m_cachedIndex]->m_id == id)
        return m_cachedIndex;
    for (int32_t i = 0; i < m_capacity; ++i) {
        if (m_table[i] != nullptr && m_table[i]->m_id == id) {
            m_cachedIndex = i;
            return i;
        }
    }
    return -1;
}

// The view slots are searched before the table and are read without checking the table, so each
// place that deletes a camera has to clear its slot too.
CCamera* CCameraManager::GetCamera(int32_t id) {
    if (m_cachedIndex >= 0 && m_cachedIndex < m_capacity && m_table[m_cachedIndex] != nullptr &&
        m_table[m_cachedIndex]->m_id == id)
        return m_table[m_cachedIndex];
    for (CCamera* c : m_viewSlots)
        if (c != nullptr && c->m_id == id) return c;
    const int32_t index = GetIndex(id);
    return index < 0 ? nullptr : m_table[index];
}

// An unknown id leaves no camera active.
CCamera* CCameraManager::SetActive(int32_t id) {
    m_active = GetCamera(id);
    return m_active;
}

// Every pointer to the record is dropped before it is deleted: the active camera, the surfaces'
// link and the view slots.
void CCameraManager::Destroy(int32_t id) {
    const int32_t index = GetIndex(id);
    if (index < 0) return;
    CCamera* camera = m_table[index];
    if (camera == m_active) m_active = nullptr;
    GR_Surface_ForgetCamera(id);
    // A view slot must not keep the freed record (RefreshViewSlots does nothing without a room).
    for (CCamera*& slot : m_viewSlots)
        if (slot == camera) slot = nullptr;
    camera->ReleaseScripts();
    delete camera;
    m_table[index] = nullptr;
    if (m_cachedIndex == index) m_cachedIndex = -1;
    RefreshViewSlots();
}

// Empties the table but keeps its capacity and m_firstDynamic. g_DefaultCameraId is not touched,
// so a new default camera must be made afterwards.
void CCameraManager::Clear() {
    for (int32_t i = 0; i < m_capacity; ++i) {
        if (m_table[i] == nullptr) continue;
        m_table[i]->ReleaseScripts();
        delete m_table[i];
        m_table[i] = nullptr;
    }
    for (CCamera*& slot : m_viewSlots) slot = nullptr;
    m_active = nullptr;
    m_scriptInstance = nullptr;
    m_cachedIndex = -1;
}

void CCameraManager::Reset() {
    Clear();
    delete[] m_table;
    // With a null table and zero capacity, Grow copies nothing from the freed memory.
    m_table = nullptr;
    m_capacity = 0;
    Grow(1);
    m_firstDynamic = 0;
}

// Slot 0 is the default camera and slot i + 1 the camera of room view i. Without a room the slots
// stay as they are; an id that is not found gives null.
void CCameraManager::RefreshViewSlots() {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    const int32_t def = GetIndex(g_DefaultCameraId);
    m_viewSlots[0] = def < 0 ? nullptr : m_table[def];
    for (int i = 0; i < ROOM_VIEW_COUNT && i + 1 < CAMERA_VIEW_SLOTS; ++i) {
        const int32_t index = GetIndex(room->views[i].cameraId);
        m_viewSlots[i + 1] = index < 0 ? nullptr : m_table[index];
    }
}

CCamera* CCameraManager::GetViewSlot(int slot) const {
    return slot >= 0 && slot < CAMERA_VIEW_SLOTS ? m_viewSlots[slot] : nullptr;
}

void CCameraManager::StartRoom() {
    // One instance serves as self for all camera scripts until EndRoom lets it go.
    if (m_scriptInstance == nullptr)
        m_scriptInstance = new CInstance(0.0f, 0.0f, 0, Object_GetInternalIndex(), false);
    RefreshViewSlots();
}

void CCameraManager::EndRoom() {
    if (m_scriptInstance != nullptr) {
        if (GC_IsActive())
            m_scriptInstance->ReleaseToCollector(true);
        else
            delete m_scriptInstance;
        m_scriptInstance = nullptr;
    }
    // Removes clones not marked to be kept. Destroy empties slots without resizing the table, so
    // the loop's bounds hold.
    for (int32_t i = std::max(0, m_firstDynamic); i < m_capacity; ++i) {
        CCamera* c = m_table[i];
        if (c != nullptr && c->m_clone && !c->m_keep) Destroy(c->m_id);
    }
    // Must follow the loop, because each Destroy refreshes the slots from the room that is ending.
    for (CCamera*& slot : m_viewSlots) slot = nullptr;
}

// On true the table owns the camera; on false it stays with the caller. The view slots do not see
// it until RefreshViewSlots runs.
bool CCameraManager::Insert(CCamera* camera, int32_t slot) {
    if (camera == nullptr || slot < -1) return false;
    if (slot == -1) {
        slot = FindFreeSlotOrGrow();
        m_cachedIndex = slot;
    } else {
        // Doubles when that is enough, otherwise leaves room past the slot: with capacity 4, slot
        // 5 grows it to 8 and slot 20 to 36.
        if (slot >= m_capacity) Grow(slot >= 2 * m_capacity ? slot + 16 : 2 * m_capacity);
        if (CCamera* old = m_table[slot]) {
            // Without this test, putting a camera back into its own slot would destroy it.
            if (old == camera) return true;
            Destroy(old->m_id);
            if (m_table[slot] != nullptr) {  // a record whose id is not its index
                m_table[slot]->ReleaseScripts();
                delete m_table[slot];
                m_table[slot] = nullptr;
            }
        }
    }
    m_table[slot] = camera;
    camera->m_id = slot;
    return true;
}

void Camera_CreateDefault() { g_DefaultCameraId = g_CameraManager.Create()->GetId(); }

// With the table empty and the first dynamic index at 0, the new default camera gets id 0.
void CCameraManager_Clear() {
    g_CameraManager.Clear();
    g_CameraManager.SetFirstDynamicIndex(0);
    Camera_CreateDefault();
}

namespace {

// Recently built 2D view areas: repeated areas (surface targets, full-target
// passes) take the stored transforms instead of building and inverting the
// matrices again. An entry's stamp is the device frame it was last used in.
struct ViewAreaCache {
    // Used as plain storage for transforms; these cameras have no place in the manager's table.
    CCamera entries[CAMERA_VIEW_AREA_CACHE_SIZE];
    int32_t stamps[CAMERA_VIEW_AREA_CACHE_SIZE];
    int builds = 0;
    ViewAreaCache() { Reset(); }
    void Reset() {
        // -1 marks an entry as empty, and its old transforms are then not read.
        for (int32_t& s : stamps) s = -1;
        builds = 0;
    }
};

ViewAreaCache& Cache() {
    static ViewAreaCache cache;  // main thread only
    return cache;
}

int32_t CurrentFrame() { return static_cast<int32_t>(VertexBuilder_GetStats().frame); }

// The tolerance is absolute. Near 1000 neighbouring floats are about 0.00006 apart, so there
// values must be equal to match.
bool Near(float a, float b) { return std::fabs(a - b) <= 1e-05f; }

}  // namespace

// A camera that is not 2D gets a perspective view and bypasses the cache. A 2D one takes stored
// transforms when all five values match, and otherwise builds and stores its own.
void Camera_SetViewArea(float x, float y, float width, float height, float angle, CCamera* camera) {
    if (camera == nullptr) return;
    if (!camera->Is2D()) {
        camera->SetViewX(x);
        camera->SetViewY(y);
        camera->SetViewWidth(width);
        camera->SetViewHeight(height);
        camera->SetViewAngle(angle);
        camera->BuildPerspectiveView(x + width * 0.5f, y + height * 0.5f);
        camera->Apply();
        // Apply reports the room's size for a perspective camera, so the bounds asked for are set
        // after it.
        GR_SetViewBounds(x, y, width, height, angle);
        return;
    }
    ViewAreaCache& cache = Cache();
    for (int i = 0; i < CAMERA_VIEW_AREA_CACHE_SIZE; ++i) {
        if (cache.stamps[i] == -1) continue;
        const CCamera& e = cache.entries[i];
        if (Near(e.GetViewHeight(), height) && Near(e.GetViewWidth(), width) && Near(e.GetViewX(), x) &&
            Near(e.GetViewY(), y) && Near(e.GetViewAngle(), angle)) {
            cache.stamps[i] = CurrentFrame();
            camera->CopyTransforms(e);
            // The copied matrices already fit the copied fields; a dirty flag left set would make
            // Apply rebuild them.
            camera->SetDirty(false);
            camera->Apply();
            return;
        }
    }
    camera->SetViewX(x);
    camera->SetViewY(y);
    camera->SetViewWidth(width);
    camera->SetViewHeight(height);
    camera->SetViewAngle(angle);
    camera->Build2DView(x + width * 0.5f, y + height * 0.5f);
    ++cache.builds;
    camera->Apply();
    int slot = -1;
    for (int i = 0; i < CAMERA_VIEW_AREA_CACHE_SIZE && slot < 0; ++i)
        if (cache.stamps[i] == -1) slot = i;
    // With no empty entry, the one used longest ago is replaced, the lowest index winning a tie:
    // stamps 7, 5, 5 give slot 1.
    if (slot < 0) {
        slot = 0;
        for (int i = 1; i < CAMERA_VIEW_AREA_CACHE_SIZE; ++i)
            if (cache.stamps[i] < cache.stamps[slot]) slot = i;
    }
    cache.entries[slot].CopyTransforms(*camera);
    cache.stamps[slot] = CurrentFrame();
}

// -1 is the answer both for an empty entry and for an index out of range.
int32_t Camera_ViewAreaCacheStamp(int index) {
    return index >= 0 && index < CAMERA_VIEW_AREA_CACHE_SIZE ? Cache().stamps[index] : -1;
}

int Camera_ViewAreaCacheBuilds() { return Cache().builds; }

void Camera_ResetViewAreaCache() { Cache().Reset(); }

// If the default camera does not exist, the area is ignored and no camera is active.
void GR_SetDefaultCameraView(float x, float y, float width, float height, float angle) {
    Camera_SetViewArea(x, y, width, height, angle, g_CameraManager.GetCamera(g_DefaultCameraId));
    g_CameraManager.SetActive(g_DefaultCameraId);
}

// ---- game save ----

namespace {
// One saved camera: id, six matrices, nine floats, target, three scripts, two flags.
constexpr int32_t kSavedCameraBytes = (1 + 6 * 16 + 9 + 1 + 3 + 2) * 4;

// A method has no index to write, so it is saved as -1 and the loaded camera has no script there.
int32_t ScriptForSave(const RValue& v) {
    const uint32_t k = v.Kind();
    if (k == VALUE_NUMBER || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL) return v.AsInt32();
    return -1;
}
}  // namespace

// Writes the capacity, then for each slot a presence flag and, if set, the record. ReadSaved must
// read the same order, and kSavedCameraBytes must follow any change. The clone and keep flags are
// not saved.
void CCameraManager::Save(IBuffer* buffer) {
    using namespace saverecord;
    PutS32(buffer, m_capacity);
    for (int32_t i = 0; i < m_capacity; ++i) {
        const CCamera* c = m_table[i];
        PutS32(buffer, c != nullptr ? 1 : 0);
        if (c == nullptr) continue;
        PutS32(buffer, c->m_id);
        for (const float* m : {c->m_proj, c->m_view, c->m_viewProj, c->m_invProj, c->m_invView, c->m_invViewProj})
            for (int k = 0; k < 16; ++k) PutF32(buffer, m[k]);
        for (float f : {c->m_viewX, c->m_viewY, c->m_viewWidth, c->m_viewHeight, c->m_speedX, c->m_speedY,
                        c->m_borderX, c->m_borderY, c->m_angle})
            PutF32(buffer, f);
        PutS32(buffer, c->m_target);
        PutS32(buffer, ScriptForSave(c->m_beginScript));
        PutS32(buffer, ScriptForSave(c->m_endScript));
        PutS32(buffer, ScriptForSave(c->m_updateScript));
        PutBool(buffer, c->m_is2D != 0);
        PutBool(buffer, c->m_dirty != 0);
    }
}

// Builds the cameras aside without touching the manager. On failure all of them are deleted and
// out is unchanged; on success the caller owns them.
bool CCameraManager::ReadSaved(IBuffer* buffer, std::vector<CCamera*>* out) {
    saverecord::Reader in{buffer};
    std::vector<CCamera*> read;
    auto fail = [&read] {
        for (CCamera* c : read) delete c;
        return false;
    };
    const int32_t capacity = in.Count(4);
    if (!in.ok) return false;
    for (int32_t i = 0; i < capacity; ++i) {
        const int32_t present = in.S32();
        if (!in.ok) return fail();
        if (present == 0) continue;
        // A record is 112 values of four bytes, 448 in all, and is checked before a camera is
        // allocated for it.
        if (buffer->BytesLeft() < kSavedCameraBytes) return fail();
        auto* c = new CCamera();
        // Added before its fields are read, so a failure further on frees it too.
        read.push_back(c);
        c->m_id = in.S32();
        for (float* m : {c->m_proj, c->m_view, c->m_viewProj, c->m_invProj, c->m_invView, c->m_invViewProj})
            for (int k = 0; k < 16; ++k) m[k] = in.F32();
        for (float* f : {&c->m_viewX, &c->m_viewY, &c->m_viewWidth, &c->m_viewHeight, &c->m_speedX, &c->m_speedY,
                         &c->m_borderX, &c->m_borderY, &c->m_angle})
            *f = in.F32();
        c->m_target = in.S32();
        c->m_beginScript.InitReal(in.S32());
        c->m_endScript.InitReal(in.S32());
        c->m_updateScript.InitReal(in.S32());
        c->m_is2D = in.Bool() ? 1 : 0;
        c->m_dirty = in.Bool() ? 1 : 0;
        // A saved id names a slot of the saved table.
        if (!in.ok || c->m_id < 0 || c->m_id >= capacity) return fail();
    }
    *out = std::move(read);
    return true;
}

// Saved cameras return to the slots they had, so ids held elsewhere, such as the default camera's,
// refer to them again. If two share an id, the later one replaces the earlier.
void CCameraManager::InstallSaved(std::vector<CCamera*>* cameras) {
    for (int32_t i = 0; i < m_capacity; ++i)
        if (m_table[i] != nullptr) Destroy(m_table[i]->m_id);
    for (CCamera* c : *cameras)
        if (!Insert(c, c->m_id)) delete c;
    cameras->clear();
    // Needed because Insert does not set the view slots.
    RefreshViewSlots();
}

// Reading is finished before anything is replaced, so a damaged save leaves the present cameras in
// place.
bool CCameraManager::Load(IBuffer* buffer) {
    std::vector<CCamera*> cameras;
    if (!ReadSaved(buffer, &cameras)) return false;
    InstallSaved(&cameras);
    return true;
}
