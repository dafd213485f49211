// The room draw of one frame: Pre-Draw on the back buffer, the room through
// every visible view (its clear, Draw Begin, the layers with their Draw
// events, Draw End) into the application surface, Post-Draw, the surface
// copied into the window, the three GUI events in GUI coordinates and the
// cursor sprite. Main thread only.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics/DrawState.h"
#include "graphics/Draw_Frame.h"
#include "graphics/Draw_Room.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/room/Layer_Draw.h"
#include "graphics/room/Room_DrawEvents.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/view/AppSurface.h"
#include "graphics/view/Camera.h"
#include "graphics/view/GuiTransform.h"
#include "graphics/view/Matrix.h"
#include "graphics/view/Views.h"
#include "script/Error.h"
#include "data/io/GameHeader.h"
#include "shell/Runner.h"
#include "shell/input/IO_Input.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

int g_currentView = 0;  // main thread only
float g_portScaleX = 1.0f, g_portScaleY = 1.0f;
int32_t g_cursorFrame = 0;

void SetPortScale(float sx, float sy) {
    g_portScaleX = sx;
    g_portScaleY = sy;
    GR_Views_SetScale(sx, sy);
}

// Truncation toward zero that stays defined for any input.
int Trunc(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int>(v);
}

// The instance a view follows before the layer format: for an object index
// the first live instance of the object or a descendant, for an id that
// instance while it is live.
CInstance* FollowedInstance(int32_t follow) {
    if (follow >= INSTANCE_ID_BASE) {
        CInstance* inst = Instance_FindById(follow);
        return inst != nullptr && (inst->instanceFlags & INSTANCE_FLAGS_INACTIVE) == 0 ? inst : nullptr;
    }
    CObjectDef* def = Object_Get(follow);
    if (def == nullptr) return nullptr;
    for (void* node = Object_FirstNode(def); node != nullptr; node = Object_NodeNext(node)) {
        CInstance* inst = Object_NodeInstance(node);
        if (inst != nullptr && (inst->instanceFlags & INSTANCE_FLAGS_INACTIVE) == 0) return inst;
    }
    return nullptr;
}

// One axis of a view following its instance: position x of size w around
// coordinate p with border b, held inside the room, moved at most speed
// (unlimited when negative).
float FollowAxis(float x, float w, float p, float b, float roomSize, float speed) {
    float n;
    if (2.0f * b >= w)
        n = p - w / 2.0f;
    else if (x > p - b)
        n = p - b;
    else if (p + b > x + w)
        n = p + b - w;
    else
        n = x;
    n = std::max(0.0f, n);
    if (n + w > roomSize) n = roomSize - w;
    if (speed >= 0.0f) {
        if (n < x && x - n > speed) n = x - speed;
        if (n > x && n - x > speed) n = x + speed;
    }
    return n;
}

void FollowView(const CRoom* room, RoomView& view) {
    if (view.follow < 0) return;
    CInstance* inst = FollowedInstance(view.follow);
    if (inst == nullptr) return;
    if (inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) inst->Compute_BoundingBox(true);
    const float px = std::floor(inst->x), py = std::floor(inst->y);
    view.x = FollowAxis(view.x, view.w, px, float(view.borderH), float(room->width), float(view.speedH));
    view.y = FollowAxis(view.y, view.h, py, float(view.borderV), float(room->height), float(view.speedV));
}

constexpr char kUnbalancedStack[] =
    "Unbalanced surface stack. You MUST use surface_reset_target() for each set.";

// The whole back buffer as viewport and view area: through the default
// camera in the layer format, else on the device.
void SetWholeArea(int x, int y, int w, int h, float areaW, float areaH, bool throughCamera) {
    GR_SetViewport(x, y, w, h);
    if (throughCamera)
        GR_SetDefaultCameraView(0.0f, 0.0f, areaW, areaH, 0.0f);
    else
        GR_SetViewArea(0.0f, 0.0f, areaW, areaH, 0.0f);
}

// One view's pass over the room: the clear the room asks for, Draw Begin,
// the layers (with the main Draw event), Draw End.
void DrawTheRoom(const ViewBounds& bounds) {
    GR_SetViewBoundsRect(bounds);
    if (const CRoom* room = Room_GetCurrent()) {
        int flags = room->clearDisplay ? GR_CLEAR_DEPTH : 0;
        uint32_t colour = 0;
        if (room->showColour) {
            flags |= GR_CLEAR_COLOUR;
            colour = room->colour | 0xFF000000u;
        }
        // Depth and stencil go with any clear; colour only when the room shows it.
        if (flags != 0) GR_Clear(colour, 1.0f, flags | GR_CLEAR_DEPTH | 4);
    }
    Room_RunDrawEvent(bounds, EVENT_DRAW, DRAW_EVENT_BEGIN);
    UpdateActiveLists();
    Room_DrawLayers(bounds);
    UpdateActiveLists();
    Room_RunDrawEvent(bounds, EVENT_DRAW, DRAW_EVENT_END);
    UpdateActiveLists();
}

// One visible view: into its surface when it names a live one, else into its
// port scaled into the target; through its camera (begin script, apply; end
// script afterwards) or, before the layer format, its view area. The view is
// a copy: scripts run on the way.
void DrawOneView(const RoomView view) {
    const float sx = g_portScaleX, sy = g_portScaleY;
    const bool layers = GameData_IsLayerMode();
    const int32_t cameraId = view.cameraId;
    bool pushed = false;
    int vx, vy, vw, vh;
    if (view.surfaceId != -1 && GR_Surface_Exists(view.surfaceId)) {
        VertexBuilder_Flush();
        // Active first, so that the push records the view's camera.
        if (layers) g_CameraManager.SetActive(cameraId);
        pushed = GR_Surface_PushTarget(0, view.surfaceId);
        vx = vy = 0;
        vw = GR_Surface_GetWidth(view.surfaceId);
        vh = GR_Surface_GetHeight(view.surfaceId);
    } else {
        vx = Trunc(float(view.portX) * sx);
        vy = Trunc(float(view.portY) * sy);
        vw = Trunc(float(view.portW) * sx);
        vh = Trunc(float(view.portH) * sy);
    }
    GR_SetViewport(vx, vy, vw, vh);
    if (layers) {
        if (CCamera* camera = g_CameraManager.SetActive(cameraId)) {
            camera->RunBeginScript();
            // The script may have destroyed the camera.
            if (CCamera* still = g_CameraManager.GetCamera(cameraId)) still->Apply();
        }
    } else {
        GR_SetViewArea(view.x, view.y, view.w, view.h, view.angle);
    }
    DrawTheRoom(GR_GetViewBounds());
    if (layers) {
        if (CCamera* camera = g_CameraManager.SetActive(cameraId)) camera->RunEndScript();
        g_CameraManager.SetActive(-1);
    }
    if (pushed) GR_Surface_PopTarget();
    SetPortScale(sx, sy);
}

// The cursor sprite at the mouse's window position, in window pixels.
void DrawCursor(int backW, int backH) {
    CSprite* sprite = Sprite_Get(g_Game.cursorSprite);
    if (sprite == nullptr) return;
    float view[16];
    Matrix_Identity(view);
    view[12] = -float(backW) / 2.0f;
    view[13] = -float(backH) / 2.0f;
    view[14] = 16000.0f;
    GR_SetMatrix(eMatrix_View, view);
    const uint8_t culling = DrawRoom_CullSuspended;
    DrawRoom_CullSuspended = 1;
    const InputState& input = IO_State();
    sprite->Draw(float(g_cursorFrame), float(input.windowX[0]), float(input.windowY[0]), 1.0f, 1.0f, 0.0f, 0xFFFFFF,
                 1.0f);
    DrawRoom_CullSuspended = culling;
}
}  // namespace

void Room_UpdateViews() {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    if (!room->viewsEnabled) {
        for (int i = 0; i < ROOM_VIEW_COUNT; ++i) GR_View_Disable(i);
        return;
    }
    const bool layers = GameData_IsLayerMode();
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        RoomView& view = room->views[i];
        if (!view.visible) continue;
        if (layers) {
            g_currentView = i;
            if (view.cameraId != -1)
                if (CCamera* camera = g_CameraManager.GetCamera(view.cameraId)) camera->Update();
            g_currentView = 0;
            // An update script may have ended the room.
            room = Room_GetCurrent();
            if (room == nullptr) return;
        } else {
            FollowView(room, view);
        }
    }
    float left = 999999.0f, top = 999999.0f, right = -999999.0f, bottom = -999999.0f;
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        GR_View_Disable(i);
        const RoomView& v = room->views[i];
        if (!v.visible) continue;
        GR_View_Set(i, float(v.portX), float(v.portY), float(v.portW), float(v.portH), v.x, v.y, v.w, v.h, v.angle,
                    v.surfaceId, v.cameraId);
        left = std::min(left, float(v.portX));
        top = std::min(top, float(v.portY));
        right = std::max(right, float(v.portX) + float(v.portW));
        bottom = std::max(bottom, float(v.portY) + float(v.portH));
    }
    // Ports are scaled into the target by the extent they cover. Without a
    // visible view, with ports of no extent or before the target has a size
    // there is nothing to scale by, and the scale stays 1.
    const GRViewFrame frame = GR_Views_CurrentFrame();
    const float sx = right > left && frame.appW > 0.0f ? frame.appW / (right - left) : 1.0f;
    const float sy = bottom > top && frame.appH > 0.0f ? frame.appH / (bottom - top) : 1.0f;
    SetPortScale(sx, sy);
}

float Room_GetPortScaleX() { return g_portScaleX; }
float Room_GetPortScaleY() { return g_portScaleY; }

void DrawRoom() {
    Draw_CountRoomDraw();
    if (Room_GetCurrent() == nullptr) return;
    const bool layers = GameData_IsLayerMode();
    AppSurface_BeginFrame();
    // A surface that could not be made leaves the drawing on the back buffer.
    const int32_t appId = AppSurface_GetId();
    const bool appActive = AppSurface_IsActive() && GR_Surface_Exists(appId);
    int backW = 0, backH = 0;
    GR_GetBackbufferSize(&backW, &backH);
    const ViewBounds whole{0.0f, 0.0f, float(backW), float(backH)};

    // Pre-Draw on the back buffer. A room that clears the display buffer is
    // cleared just before the first Pre-Draw event, else after the views
    // (through the application surface the clear waits, so that it does not
    // land under the room).
    SetWholeArea(0, 0, backW, backH, float(backW), float(backH), layers);
    SetPortScale(1.0f, 1.0f);
    bool deferredClear = false;
    {
        const bool clearDisplay = Room_GetCurrent()->clearDisplay;
        const bool cleared = Room_RunPreDrawEvent(whole, EVENT_DRAW, DRAW_EVENT_PRE, clearDisplay);
        if (clearDisplay && !cleared) {
            if (appActive)
                deferredClear = true;
            else
                Draw_Clear(GR_Window_GetColour());
        }
    }

    // The views into the application surface.
    const bool appPushed = appActive && GR_Surface_PushTarget(0, appId);
    Room_UpdateViews();
    CRoom* room = Room_GetCurrent();
    if (room != nullptr && room->viewsEnabled) {
        if (room->clearViewBackground) Draw_Clear(GR_Window_GetColour());
        for (int v = 0; v < ROOM_VIEW_COUNT; ++v) {
            g_currentView = v;
            // The room may have gone during an event.
            room = Room_GetCurrent();
            if (room == nullptr) break;
            if (room->views[v].visible) DrawOneView(room->views[v]);
        }
        VertexBuilder_Flush();
    } else if (room != nullptr) {
        g_currentView = 0;
        VertexBuilder_Flush();
        const int targetW = appPushed ? GR_Surface_GetWidth(appId) : backW;
        const int targetH = appPushed ? GR_Surface_GetHeight(appId) : backH;
        SetWholeArea(0, 0, targetW, targetH, float(room->width), float(room->height), layers);
        DrawTheRoom(GR_GetViewBounds());
    }
    if (appPushed) GR_Surface_PopTarget();

    // Post-Draw on the back buffer.
    GR_SetViewport(0, 0, backW, backH);
    GR_SetViewArea(0.0f, 0.0f, float(backW), float(backH), 0.0f);
    const float portX = g_portScaleX, portY = g_portScaleY;
    SetPortScale(1.0f, 1.0f);
    if (deferredClear) Draw_Clear(GR_Window_GetColour());
    Room_RunDrawEvent(whole, EVENT_DRAW, DRAW_EVENT_POST);
    UpdateActiveLists();
    if (GR_Surface_GetStackDepth() != 0) {
        Error_RaiseText(kUnbalancedStack);
        return;
    }
    SetPortScale(portX, portY);
    if (layers) GR_SetDrawDepth(0.0f);

    // The application surface into the window, then the GUI pass over it.
    if (appPushed && AppSurface_GetState().drawn)
        GR_DrawApplicationSurface(appId, 0, 0, backW, backH, GR_GetKeepAspect(), GR_GetTextureInterpolation(), true);
    DrawRoom_InGUI = true;
    GR_SetViewport(0, 0, backW, backH);
    GR_SetGUIProjection();
    GR_SetGUITransform();
    const ViewBounds gui = GR_GetViewBounds();
    for (int subtype : {DRAW_EVENT_GUI_BEGIN, DRAW_EVENT_GUI, DRAW_EVENT_GUI_END}) {
        Room_RunDrawEvent(gui, EVENT_DRAW, subtype);
        UpdateActiveLists();
    }
    DrawRoom_InGUI = false;
    DrawCursor(backW, backH);
    g_currentView = 0;
}

int Draw_GetCurrentView() { return g_currentView; }

int32_t Draw_GetCursorSprite() { return g_Game.cursorSprite; }
void Draw_SetCursorSprite(int32_t sprite) { g_Game.cursorSprite = sprite; }
int32_t Draw_GetCursorFrame() { return g_cursorFrame; }
void Draw_SetCursorFrame(int32_t frame) { g_cursorFrame = frame; }
void Draw_AdvanceCursorFrame() { ++g_cursorFrame; }
