// Stand-in for the room draw until the renderer exists: no layers, surfaces or clears yet.
// The views are set up and drawn through their cameras (or their view areas
// before the layer format), and the draw events run in the order the room
// draw gives them, because game logic may live in them; an instance whose
// object has no Draw event draws its own sprite. Without layers, instances
// are walked deepest first (equal depths in active-list order), which is the
// order the layers give.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics/Draw_Frame.h"
#include "graphics/Draw_Room.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/view/Camera.h"
#include "graphics/view/Views.h"
#include "shell/GameOptions.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

int g_currentView = 0;  // main thread only
float g_portScaleX = 1.0f, g_portScaleY = 1.0f;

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

// Visible, neither marked nor destroy-pending, and active.
bool Drawable(const CInstance* inst) {
    return (inst->instanceFlags & (INSTANCE_FLAGS_INACTIVE | INSTANCE_FLAG_VISIBLE)) == INSTANCE_FLAG_VISIBLE;
}

// The default draw: the instance's own sprite at its image index, position,
// scales, angle, blend colour and alpha (the simple form when nothing of that
// is changed).
void DrawOwnSprite(CInstance* inst) {
    CSprite* sprite = Sprite_Get(inst->sprite_index);
    if (sprite == nullptr) return;
    if (inst->instanceFlags & INSTANCE_FLAG_SIMPLE_DRAW)
        sprite->DrawInstanceSimple(inst);
    else
        sprite->DrawInstance(inst);
}

// One draw event over the room's drawable instances, deepest first. The order
// is taken before any event runs, so events that create or destroy instances
// do not disturb the walk; an instance destroyed meanwhile is skipped.
void RunDrawEvent(int subtype, bool updateLists = true) {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    std::vector<int32_t> order;
    std::vector<CInstance*> instances;
    for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom)
        if (Drawable(i)) instances.push_back(i);
    std::stable_sort(instances.begin(), instances.end(),
                     [](const CInstance* a, const CInstance* b) { return a->depth > b->depth; });
    order.reserve(instances.size());
    for (CInstance* i : instances) order.push_back(i->id);
    for (int32_t id : order) {
        CInstance* inst = Instance_FindById(id);
        if (inst == nullptr || !Drawable(inst)) continue;
        if (subtype == 0 && !(inst->object != nullptr && inst->object->HasEvent(EVENT_DRAW, 0))) {
            DrawOwnSprite(inst);
            continue;
        }
        Event_Perform(inst, inst, EVENT_DRAW, subtype);
    }
    if (updateLists) UpdateActiveLists();
}

void DrawTheRoom() {
    RunDrawEvent(72);  // Draw Begin
    RunDrawEvent(0);   // Draw
    RunDrawEvent(73);  // Draw End
}

// One visible view: its port scaled into the target, then the room through
// its camera (begin script, apply; end script afterwards), or through its
// view area before the layer format. The view is a copy: scripts run on the way.
void DrawOneView(const RoomView view) {
    const float sx = g_portScaleX, sy = g_portScaleY;
    GR_SetViewport(Trunc(float(view.portX) * sx), Trunc(float(view.portY) * sy), Trunc(float(view.portW) * sx),
                   Trunc(float(view.portH) * sy));
    const bool layers = GameData_IsLayerMode();
    const int32_t cameraId = view.cameraId;
    if (layers) {
        if (CCamera* camera = g_CameraManager.SetActive(cameraId)) {
            camera->RunBeginScript();
            // The script may have destroyed the camera.
            if (CCamera* still = g_CameraManager.GetCamera(cameraId)) still->Apply();
        }
    } else {
        GR_SetViewArea(view.x, view.y, view.w, view.h, view.angle);
    }
    DrawTheRoom();
    if (layers) {
        if (CCamera* camera = g_CameraManager.SetActive(cameraId)) camera->RunEndScript();
        g_CameraManager.SetActive(-1);
    }
    g_portScaleX = sx;
    g_portScaleY = sy;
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
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    int backW = 0, backH = 0;
    GR_GetBackbufferSize(&backW, &backH);
    // The whole back buffer for the passes outside the views.
    GR_SetViewport(0, 0, backW, backH);
    GR_SetViewArea(0.0f, 0.0f, float(backW), float(backH), 0.0f);
    SetPortScale(1.0f, 1.0f);
    RunDrawEvent(76, false);  // Pre-Draw
    Room_UpdateViews();
    room = Room_GetCurrent();
    if (room == nullptr) return;
    if (room->viewsEnabled) {
        for (int v = 0; v < ROOM_VIEW_COUNT; ++v) {
            g_currentView = v;
            // The room may have changed or gone during an event.
            room = Room_GetCurrent();
            if (room == nullptr) break;
            if (room->views[v].visible) DrawOneView(room->views[v]);
        }
        VertexBuilder_Flush();
    } else {
        g_currentView = 0;
        VertexBuilder_Flush();
        GR_SetViewport(0, 0, backW, backH);
        GR_SetViewArea(0.0f, 0.0f, float(room->width), float(room->height), 0.0f);
        DrawTheRoom();
    }
    GR_SetViewport(0, 0, backW, backH);
    GR_SetViewArea(0.0f, 0.0f, float(backW), float(backH), 0.0f);
    RunDrawEvent(77);  // Post-Draw
    DrawRoom_InGUI = true;
    RunDrawEvent(74);  // Draw GUI Begin
    RunDrawEvent(64);  // Draw GUI
    RunDrawEvent(75);  // Draw GUI End
    DrawRoom_InGUI = false;
    g_currentView = 0;
}

int Draw_GetCurrentView() { return g_currentView; }
