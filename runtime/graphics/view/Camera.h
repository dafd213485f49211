// Cameras: a view and a projection matrix built from a 2D view rectangle and
// angle, with follow settings and script references, and the camera manager
// that owns every camera in a table indexed by camera id. Cameras exist only
// in layer mode. Matrices are 16 floats, row-major (see Matrix.h). Main thread
// only.
#pragma once
#include <cstdint>
#include <vector>

#include "core/Code_Main.h"
#include "core/ObjectBase.h"

class CCamera;
class CInstance;
class IBuffer;
struct RoomView;

// Exposes a camera's script references to the garbage collector (object
// kind 7, no variable slots). A root from the first method value stored in
// one of its camera's scripts until CCamera::ReleaseScripts.
class Camera_GCProxy : public ZVObjectBase {
public:
    explicit Camera_GCProxy(CCamera* camera);
    // Base marking, then the three script references of the camera.
    bool Mark(uint32_t* bitmap, int bitCount) override;

    CCamera* camera;
};

class CCamera {
public:
    // Identity matrices, zero rectangle, speeds, borders and angle, target
    // and id -1, scripts the number -1, 2D flag set.
    CCamera();
    // Drops the scripts (a no-op once ReleaseScripts ran).
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    // Store the matrix and recompute the products, the inverses and the 2D flag.
    void SetViewMat(const float m[16]);
    void SetProjMat(const float m[16]);
    void GetViewMat(float out[16]) const;
    void GetProjMat(float out[16]) const;
    void GetViewProjMat(float out[16]) const;
    void GetInvViewProjMat(float out[16]) const;
    const float* ViewMat() const { return m_view; }
    const float* ProjMat() const { return m_proj; }
    const float* InvViewMat() const { return m_invView; }

    int32_t GetId() const { return m_id; }
    float GetViewX() const { return m_viewX; }
    float GetViewY() const { return m_viewY; }
    float GetViewWidth() const { return m_viewWidth; }
    float GetViewHeight() const { return m_viewHeight; }
    float GetViewAngle() const { return m_angle; }
    bool Is2D() const { return m_is2D != 0; }
    bool IsDirty() const { return m_dirty != 0; }
    // Store the value only: no rebuild, the dirty flag is left alone.
    void SetViewX(float v) { m_viewX = v; }
    void SetViewY(float v) { m_viewY = v; }
    void SetViewWidth(float v) { m_viewWidth = v; }
    void SetViewHeight(float v) { m_viewHeight = v; }
    void SetViewAngle(float v) { m_angle = v; }
    void SetDirty(bool d) { m_dirty = d ? 1 : 0; }

    float GetSpeedX() const { return m_speedX; }
    float GetSpeedY() const { return m_speedY; }
    float GetBorderX() const { return m_borderX; }
    float GetBorderY() const { return m_borderY; }
    int32_t GetTarget() const { return m_target; }
    void SetSpeed(float x, float y) {
        m_speedX = x;
        m_speedY = y;
    }
    void SetBorder(float x, float y) {
        m_borderX = x;
        m_borderY = y;
    }
    // An instance id (> 99999), an object index, or -1 for nothing.
    void SetTarget(int32_t target) { m_target = target; }
    bool IsClone() const { return m_clone != 0; }
    void SetClone(bool clone) { m_clone = clone ? 1 : 0; }
    bool GetKeep() const { return m_keep != 0; }
    void SetKeep(bool keep) { m_keep = keep ? 1 : 0; }

    // Orthographic view of the rectangle's size centred on (cx, cy), rotated
    // by the angle; clears the dirty flag.
    void Build2DView(float cx, float cy);
    // Perspective view centred on (cx, cy) from a distance of the view width.
    void BuildPerspectiveView(float cx, float cy);
    // Rebuilds around the rectangle's centre, orthographic or perspective as
    // the current projection is.
    void Rebuild();
    // Makes the camera the device's view and projection and sets the view area.
    void Apply();
    // Runs the update script, or else follows the target; then rebuilds when dirty.
    void Update();
    // Copies the six matrices, the view rectangle and the angle of source.
    void CopyTransforms(const CCamera& source);
    // The view's centre in room units (the eye of the inverse view matrix)
    // and its two half-extent axes: a along the view's x axis, half the view
    // width long, and b along its y axis, half the view height long. The
    // matrices are read as they are: rebuild a dirty camera first.
    void GetCentreAndAxes(float centre[2], float a[2], float b[2]) const;

    // Validate (raising "<name> :: invalid script reference") and store.
    void SetBeginScript(const RValue& value);
    void SetEndScript(const RValue& value);
    void SetUpdateScript(const RValue& value);
    const RValue& GetBeginScript() const { return m_beginScript; }
    const RValue& GetEndScript() const { return m_endScript; }
    const RValue& GetUpdateScript() const { return m_updateScript; }
    bool RunBeginScript();
    bool RunEndScript();
    // False for a null or -1 reference; true when a script ran.
    bool RunScript(const RValue* reference);
    // Detaches the proxy and releases the three references (they become undefined).
    void ReleaseScripts();

private:
    friend class CCameraManager;
    friend class Camera_GCProxy;
    void RecomputeDerived();
    void Refresh2DFlag();
    void StoreScript(RValue& slot, const RValue& value, const char* builtin);

    Camera_GCProxy* m_proxy = nullptr;
    float m_proj[16];
    float m_view[16];
    float m_viewProj[16];
    float m_invProj[16];
    float m_invView[16];
    float m_invViewProj[16];
    float m_viewX = 0.0f, m_viewY = 0.0f, m_viewWidth = 0.0f, m_viewHeight = 0.0f;
    float m_speedX = 0.0f, m_speedY = 0.0f;
    float m_borderX = 0.0f, m_borderY = 0.0f;
    float m_angle = 0.0f;
    int32_t m_target = -1;
    int32_t m_id = -1;
    RValue m_beginScript;
    RValue m_endScript;
    RValue m_updateScript;
    uint8_t m_is2D = 1;
    uint8_t m_dirty = 0;
    uint8_t m_clone = 0;
    uint8_t m_keep = 0;
};

// The script-reference check of the script setters: numbers, int32, int64
// and bools pass as script indices, a method value when it holds a function;
// anything else raises "<builtin> :: invalid script reference". True when valid.
bool ScriptRef_Validate(const RValue& value, const char* builtin);

constexpr int CAMERA_VIEW_SLOTS = 9;  // slot 0 the default camera, 1..8 room views 0..7

class CCameraManager {
public:
    CCameraManager();
    ~CCameraManager();

    // A new camera in the first free slot from the first dynamic index (the
    // table doubles when full); its id is its index.
    CCamera* Create();
    // A camera set up from a room view (rectangle, speeds, borders, follow).
    CCamera* CreateFromRoomView(const RoomView& view);
    // A copy of camera id (settings, scripts, matrices), flagged as a clone;
    // null when id is unknown.
    CCamera* Clone(int32_t id);

    // Null for -1 or an unknown id.
    CCamera* GetCamera(int32_t id);
    // The table index of camera id, -1 for -1 or when absent.
    int32_t GetIndex(int32_t id);
    // Makes camera id active (none for -1 or an unknown id); returns it.
    CCamera* SetActive(int32_t id);
    CCamera* GetActive() const { return m_active; }

    // Frees camera id (nothing when absent); the active camera is dropped
    // when it was this one.
    void Destroy(int32_t id);
    // Frees every camera; nothing is active, the script instance is forgotten.
    void Clear();
    // Recaches the default camera and the current room's view cameras.
    void RefreshViewSlots();
    CCamera* GetViewSlot(int slot) const;
    // Creates the script instance when missing, then refreshes the view slots.
    void StartRoom();
    // Drops the script instance and the non-kept clones; empties the view slots.
    void EndRoom();

    // Places camera at slot (-1: the first free one) and makes slot its id;
    // an occupied slot is emptied first. False for a null camera or a slot
    // below -1: the camera is not placed and stays the caller's.
    bool Insert(CCamera* camera, int32_t slot);

    CInstance* GetScriptInstance() const { return m_scriptInstance; }
    void SetScriptInstance(CInstance* instance) { m_scriptInstance = instance; }
    int32_t GetCapacity() const { return m_capacity; }
    int32_t GetFirstDynamicIndex() const { return m_firstDynamic; }
    void SetFirstDynamicIndex(int32_t index) { m_firstDynamic = index; }
    int32_t GetCachedIndex() const { return m_cachedIndex; }
    // Back to the program-start state (capacity 1, nothing cached).
    void Reset();

    // ---- game save ----
    // The table: its capacity, then per slot 1 and the camera, or 0.
    void Save(IBuffer* buffer);
    // Reads a saved table into new cameras (each with its saved id),
    // changing nothing; false (none kept) for a broken record or an id
    // outside the saved capacity.
    static bool ReadSaved(IBuffer* buffer, std::vector<CCamera*>* out);
    // Destroys every camera, then puts each read one at its id (taken over).
    void InstallSaved(std::vector<CCamera*>* cameras);
    // Both: false, nothing changed, for a broken record.
    bool Load(IBuffer* buffer);

private:
    void Grow(int32_t newCapacity);
    int32_t FindFreeSlotOrGrow();

    CCamera* m_active = nullptr;
    CInstance* m_scriptInstance = nullptr;
    CCamera** m_table = nullptr;
    int32_t m_capacity = 0;
    int32_t m_firstDynamic = 0;
    int32_t m_cachedIndex = -1;
    CCamera* m_viewSlots[CAMERA_VIEW_SLOTS] = {};
};

extern CCameraManager g_CameraManager;
// The default camera's id; -1 until set.
extern int32_t g_DefaultCameraId;

// Creates a camera and records its id as the default camera id.
void Camera_CreateDefault();
// The data-file loader's reset: clears the table and creates the default
// camera (id 0 on a fresh table).
void CCameraManager_Clear();

// Shows the area through the camera (nothing without one): a 2D camera gets
// the rectangle and an orthographic view of it, another a perspective view
// whose plane z = 0 shows exactly the area; the camera is applied. The
// transforms of the last 16 areas shown through 2D cameras are kept, each
// stamped with the device frame it was last used in; a new area replaces an
// empty entry, else the one used longest ago.
void Camera_SetViewArea(float x, float y, float width, float height, float angle, CCamera* camera);
constexpr int CAMERA_VIEW_AREA_CACHE_SIZE = 16;
// The stamp of cache entry index (-1: empty or outside the cache).
int32_t Camera_ViewAreaCacheStamp(int index);
// Areas built anew (cache misses of 2D cameras) since the last reset.
int Camera_ViewAreaCacheBuilds();
// Every entry empty, the build count 0 (tests).
void Camera_ResetViewAreaCache();
// Camera_SetViewArea on the default camera, which becomes the active camera.
void GR_SetDefaultCameraView(float x, float y, float width, float height, float angle);
