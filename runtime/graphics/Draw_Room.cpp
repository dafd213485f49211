// Stand-in for the room draw until the renderer exists: no layers or views.
// The draw events run in the order the room draw gives them, because game
// logic may live in them, and an instance whose object has no Draw event
// draws its own sprite. Without layers, instances are walked deepest first
// (equal depths in active-list order), which is the order the layers give.
#include <algorithm>
#include <vector>

#include "graphics/Draw_Frame.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Object_Class.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

int g_currentView = 0;  // main thread only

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

}  // namespace

void DrawRoom() {
    Draw_CountRoomDraw();
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    RunDrawEvent(76, false);  // Pre-Draw
    if (room->viewsEnabled) {
        for (int v = 0; v < ROOM_VIEW_COUNT; ++v) {
            g_currentView = v;
            // The room may have changed or gone during an event.
            room = Room_GetCurrent();
            if (room == nullptr) break;
            if (room->views[v].visible) DrawTheRoom();
        }
    } else {
        g_currentView = 0;
        DrawTheRoom();
    }
    RunDrawEvent(77);  // Post-Draw
    RunDrawEvent(74);  // Draw GUI Begin
    RunDrawEvent(64);  // Draw GUI
    RunDrawEvent(75);  // Draw GUI End
    g_currentView = 0;
}

int Draw_GetCurrentView() { return g_currentView; }
