#include "world/Room_Class.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Error.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "graphics/room/Layer.h"
#include "graphics/view/Camera.h"
#include "physics/PhysicsWorld_Class.h"
#include "rollback/Rollback_Session.h"
#include "script/Code_Class.h"
#include "world/Collision.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"

namespace {
// The room whose instances CopyFrom is making (their bodies wait for it).
CRoom* g_roomBeingFilled = nullptr;

std::vector<int32_t> g_carriedIds;

// Bounds-checked little-endian reads of the file image.
struct ImageReader {
    const uint8_t* image;
    size_t size;
    bool ok = true;

    bool Has(uint64_t pos, uint64_t n) const { return pos <= size && n <= size - pos; }
    uint32_t U32(uint64_t pos) {
        if (!Has(pos, 4)) {
            ok = false;
            return 0;
        }
        uint32_t v;
        std::memcpy(&v, image + pos, 4);
        return v;
    }
    int32_t I32(uint64_t pos) { return static_cast<int32_t>(U32(pos)); }
    float F32(uint64_t pos) {
        uint32_t u = U32(pos);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // A NUL-terminated text inside the image; null for offset 0 or a text
    // that runs off the end.
    const char* Text(uint64_t pos) {
        uint32_t at = U32(pos);
        if (at == 0 || !ok) return nullptr;
        if (at >= size || std::memchr(image + at, 0, size - at) == nullptr) {
            ok = false;
            return nullptr;
        }
        return reinterpret_cast<const char*>(image + at);
    }
    // A list {count, offsets}: the count and the offsets must lie in the image
    // and each record must have recordSize bytes.
    bool List(uint32_t at, uint32_t recordSize, uint32_t* count) {
        *count = 0;
        if (at == 0) return true;
        uint32_t n = U32(at);
        if (!ok || !Has(uint64_t(at) + 4, uint64_t(n) * 4)) return ok = false;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t rec = U32(uint64_t(at) + 4 + 4ull * i);
            if (rec == 0 || !Has(rec, recordSize)) return ok = false;
        }
        *count = n;
        return true;
    }
};

char* CopyText(const char* s) { return s != nullptr ? MemStrDup(s) : nullptr; }

// A gravity component in whole units: truncated toward zero and held to the
// range of an int32; false for NaN or an infinity.
bool GravityUnits(float value, int32_t* out) {
    if (!std::isfinite(value)) return false;
    if (value >= 2147483648.0f) *out = INT32_MAX;
    else if (value <= -2147483648.0f) *out = INT32_MIN;
    else *out = static_cast<int32_t>(value);
    return true;
}

// Id lists that grow by doubling from 1; false when the list cannot grow.
bool IdListAppend(int32_t** items, int32_t* count, int32_t* capacity, int32_t id) {
    if (*count >= *capacity) {
        const int32_t grown = *capacity > 0 ? *capacity * 2 : 1;
        void* block = MemRealloc(*items, sizeof(int32_t) * size_t(grown));
        if (block == nullptr) return false;
        *items = static_cast<int32_t*>(block);
        *capacity = grown;
    }
    (*items)[(*count)++] = id;
    return true;
}

void IdListRemove(int32_t* items, int32_t* count, int32_t id) {
    for (int32_t i = 0; i < *count; ++i) {
        if (items[i] != id) continue;
        items[i] = items[--*count];
        return;
    }
}

void IdListFree(int32_t** items, int32_t* count, int32_t* capacity) {
    MemFree(*items);
    *items = nullptr;
    *count = *capacity = 0;
}

// Flags that keep an instance from being carried, suspended with its room or
// cleaned up at teardown: marked, deactivated, destroy pending, persistent.
constexpr uint32_t kStayMask = INSTANCE_FLAGS_GONE | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_PERSISTENT;

// An instance leaving the room leaves its layer but keeps its layer id.
void LeaveLayer(CRoom* room, CInstance* instance) {
    const int32_t layer = instance->layer;
    Layer_RemoveInstance(room, instance);
    instance->layer = layer;
}

}  // namespace

void Room_SetCarriedIds(const int32_t* ids, int count) {
    g_carriedIds.assign(ids, ids + (count > 0 ? count : 0));
}

bool Room_IsCarriedId(int32_t id) {
    for (int32_t c : g_carriedIds)
        if (c == id) return true;
    return false;
}

CRoom::CRoom() {
    self = this;
    Clear();
}

CRoom::~CRoom() {
    if (Run_GetGameSpeedMode() && (active.head != nullptr || deactivated.head != nullptr)) {
        // Instances that go down with the room get their CleanUp, with the
        // room current so that the event runs and sees its room.
        CRoom* previous = Room_GetCurrent();
        const int previousIndex = Room_GetCurrentIndex();
        if (previous != this) Room_SetCurrent(this, Room_FindRunIndex(this));
        auto cleanUp = [](CInstance* i, uint32_t skip) {
            if ((i->instanceFlags & skip) != 0) return;
            i->instanceFlags |= INSTANCE_FLAG_DESTROYED;
            Event_Perform(i, i, EVENT_CLEANUP, 0);
        };
        for (CInstance* i = active.head; i != nullptr;) {
            CInstance* next = i->nextInRoom;
            cleanUp(i, INSTANCE_FLAG_REMOVED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_PERSISTENT);
            i = next;
        }
        for (CInstance* i = deactivated.head; i != nullptr;) {
            CInstance* next = i->nextInRoom;
            cleanUp(i, INSTANCE_FLAG_REMOVED | INSTANCE_FLAG_PERSISTENT);
            i = next;
        }
        if (previous != this) Room_SetCurrent(previous, previousIndex);
        else Room_SetCurrent(nullptr, -1);
    }
    // The world first: it clears its instances' records and joints itself.
    delete physicsWorld;
    physicsWorld = nullptr;
    // Persistent instances that were carried in belong to the carry, not the room.
    RemoveAllInstances();
    RemoveDeactivated();
    Layer_DestroyRoomLayers(this);
    MemFree(caption);
    MemFree(creationCodeName);
    MemFree(name);
    MemFree(creationOrder);
    MemFree(instanceTable);
    MemFree(tiles);
    caption = creationCodeName = name = nullptr;
    creationOrder = nullptr;
    instanceTable = nullptr;
    tiles = nullptr;
    IdListFree(&sequenceElementIds, &sequenceElementCount, &sequenceElementCapacity);
    IdListFree(&effectLayerIds, &effectLayerCount, &effectLayerCapacity);
}

void CRoom::Clear() {
    lastTileSlot = -1;
    MemFree(caption);
    caption = nullptr;
    MemFree(name);
    name = nullptr;
    width = 640;
    height = 480;
    speed = 30;
    persistent = false;
    colour = 0xC0C0C0;
    showColour = true;
    MemFree(creationCodeName);
    creationCodeName = nullptr;
    creationCode = nullptr;
    physicsWorldEnabled = false;
    gravityX = gravityY = 0;
    pixelsToMetres = 0.0f;
    delete physicsWorld;
    physicsWorld = nullptr;
    for (RoomBackground& b : backgrounds) b = RoomBackground();
    for (RoomView& v : views) v = RoomView();
    viewsEnabled = clearViewBackground = clearDisplay = false;
    RemoveAllInstances();
    RemoveDeactivated();
    Layer_FreeRoomLayers(this);
    Layer_MakeRoomMaps(this);
    MemFree(creationOrder);
    creationOrder = nullptr;
    creationOrderCount = 0;
    MemFree(instanceTable);
    instanceTable = nullptr;
    instanceCount = 0;
    MemFree(tiles);
    tiles = nullptr;
    tileCount = 0;
    IdListFree(&sequenceElementIds, &sequenceElementCount, &sequenceElementCapacity);
    hasData = false;
    // The running room (or none) starts a fresh tree in which only colliding
    // and queried objects' instances are kept.
    if (Room_GetCurrent() == this || !Room_HasCurrent()) {
        Collision_SetAllInstancesInTree(false);
        Collision_RebuildTree(true);
    }
}

bool CRoom::Load(const uint8_t* image, size_t imageSize, uint32_t recordOffset, uint8_t formatVersion,
                 const char** error) {
    Clear();
    ImageReader r{image, imageSize};
    auto fail = [&](const char* why) {
        Clear();
        if (error != nullptr) *error = why;
        return false;
    };
    const uint64_t rec = recordOffset;
    if (image == nullptr || !r.Has(rec, 96)) return fail("room record lies outside the file");
    const char* nameText = r.Text(rec + 0);
    const char* captionText = r.Text(rec + 4);
    if (!r.ok) return fail("room name or caption lies outside the file");
    width = r.I32(rec + 8);
    height = r.I32(rec + 12);
    speed = r.I32(rec + 16);
    persistent = r.U32(rec + 20) != 0;
    colour = r.U32(rec + 24);
    showColour = r.U32(rec + 28) != 0;
    const int32_t codeIndex = r.I32(rec + 32);
    const uint32_t flagWord = r.U32(rec + 36);
    const uint32_t flags = flagWord & 0xFFFF;
    viewsEnabled = (flags & 1) != 0;
    clearViewBackground = (flags & 2) != 0;
    clearDisplay = (flags & 4) == 0;
    const uint32_t bgList = r.U32(rec + 40), viewList = r.U32(rec + 44);
    const uint32_t instList = r.U32(rec + 48), tileList = r.U32(rec + 52);
    if (formatVersion >= 6) {
        physicsWorldEnabled = r.U32(rec + 56) != 0;
        if (!GravityUnits(r.F32(rec + 76), &gravityX) || !GravityUnits(r.F32(rec + 80), &gravityY))
            return fail("room gravity is not a finite number");
        pixelsToMetres = r.F32(rec + 84);
        if (physicsWorldEnabled && !(std::isfinite(pixelsToMetres) && pixelsToMetres > 0.0f))
            return fail("room physics scale is not a positive number");
    }

    uint32_t nBg, nView, nInst, nTile;
    if (!r.List(bgList, 40, &nBg)) return fail("room background list is broken");
    if (!r.List(viewList, 56, &nView)) return fail("room view list is broken");
    if (!r.List(instList, 48, &nInst)) return fail("room instance list is broken");
    if (!r.List(tileList, 48, &nTile)) return fail("room tile list is broken");

    name = CopyText(nameText);
    caption = CopyText(captionText);
    creationCodeName = MemStrDup("");
    creationCode = codeIndex >= 0 ? Code_GetByIndex(Code_CreateFromIndex(codeIndex, 0)) : nullptr;

    for (uint32_t i = 0; i < nBg && i < ROOM_BACKGROUND_COUNT; ++i) {
        uint64_t b = r.U32(uint64_t(bgList) + 4 + 4ull * i);
        RoomBackground& bg = backgrounds[i];
        bg.visible = r.U32(b) != 0;
        bg.foreground = r.U32(b + 4) != 0;
        bg.index = r.I32(b + 8);
        bg.x = float(r.I32(b + 12));
        bg.y = float(r.I32(b + 16));
        bg.htiled = r.U32(b + 20) != 0;
        bg.vtiled = r.U32(b + 24) != 0;
        bg.hspeed = float(r.I32(b + 28));
        bg.vspeed = float(r.I32(b + 32));
        bg.blend = 0xFFFFFF;
        bg.alpha = 1.0f;
        // Stretching needs the background's size; without a background table
        // the scale stays 1.
        (void)r.U32(b + 36);
    }
    for (uint32_t i = 0; i < nView && i < ROOM_VIEW_COUNT; ++i) {
        uint64_t v = r.U32(uint64_t(viewList) + 4 + 4ull * i);
        RoomView& view = views[i];
        view.visible = r.U32(v) != 0;
        view.x = float(r.I32(v + 4));
        view.y = float(r.I32(v + 8));
        view.w = float(r.I32(v + 12));
        view.h = float(r.I32(v + 16));
        view.portX = r.I32(v + 20);
        view.portY = r.I32(v + 24);
        view.portW = r.I32(v + 28);
        view.portH = r.I32(v + 32);
        view.angle = 0.0f;
        view.borderH = r.I32(v + 36);
        view.borderV = r.I32(v + 40);
        view.speedH = r.I32(v + 44);
        view.speedV = r.I32(v + 48);
        view.follow = r.I32(v + 52);
    }
    if (nInst > 0) {
        instanceTable = static_cast<RoomInstanceEntry*>(MemAlloc(sizeof(RoomInstanceEntry) * nInst));
        for (uint32_t i = 0; i < nInst; ++i) {
            uint32_t e = r.U32(uint64_t(instList) + 4 + 4ull * i);
            RoomInstanceEntry& entry = instanceTable[i];
            std::memcpy(&entry, image + e, sizeof entry);
            entry.creationCode = Code_CreateFromIndex(entry.creationCode, 0);
            entry.preCreationCode = Code_CreateFromIndex(entry.preCreationCode, 0);
        }
        instanceCount = int32_t(nInst);
    }
    if (nTile > 0) {
        tiles = static_cast<RoomTile*>(MemAlloc(sizeof(RoomTile) * nTile));
        for (uint32_t i = 0; i < nTile; ++i) {
            uint64_t t = r.U32(uint64_t(tileList) + 4 + 4ull * i);
            RoomTile& tile = tiles[i];
            tile = RoomTile();
            tile.x = float(r.I32(t));
            tile.y = float(r.I32(t + 4));
            tile.background = r.I32(t + 8);
            tile.left = r.I32(t + 12);
            tile.top = r.I32(t + 16);
            tile.width = r.I32(t + 20);
            tile.height = r.I32(t + 24);
            tile.depth = float(r.I32(t + 28));
            tile.id = r.I32(t + 32);
            tile.xscale = r.F32(t + 36);
            tile.yscale = r.F32(t + 40);
            uint32_t c = r.U32(t + 44);
            tile.blend = int32_t(c & 0xFFFFFF);
            tile.alpha = float(c >> 24) / 255.0f;
        }
        tileCount = int32_t(nTile);
    }
    if (!r.ok) return fail("room record is broken");
    // Record version 2 and up: the layers, from the list at offset 88.
    if ((flagWord >> 16) >= 2) {
        const char* layerError = "room layers are broken";
        if (!Layer_BuildRoomLayers(this, image, imageSize, r.U32(rec + 88), &layerError)) return fail(layerError);
    }
    // Record version 3 and up: the sequences placed on a layer of their own.
    if ((flagWord >> 16) >= 3) {
        const char* sequenceError = "room sequence list is broken";
        if (!r.Has(rec + 92, 4) || !Sequence_AddRoomSequences(this, image, imageSize, r.U32(rec + 92), &sequenceError))
            return fail(sequenceError);
    }
    // Game-speed mode: each view of the record looks through a camera of its
    // own, made only once the whole record has been read.
    if (Run_GetGameSpeedMode())
        for (uint32_t i = 0; i < nView && i < ROOM_VIEW_COUNT; ++i)
            views[i].cameraId = g_CameraManager.CreateFromRoomView(views[i])->GetId();
    if (physicsWorldEnabled) {
        physicsWorld = new CPhysicsWorld(pixelsToMetres, speed);
        physicsWorld->SetGravity(float(gravityX), float(gravityY));
    }
    hasData = true;
    return true;
}

void CRoom::CopyFrom(const CRoom* source, bool clearFirst, bool createInstances) {
    if (source == nullptr || source == this) return;
    if (clearFirst) Clear();
    MemFree(caption);
    caption = CopyText(source->caption);
    width = source->width;
    height = source->height;
    speed = source->speed;
    persistent = source->persistent;
    colour = source->colour;
    showColour = source->showColour;
    MemFree(creationCodeName);
    creationCodeName = CopyText(source->creationCodeName);
    creationCode = source->creationCode;
    physicsWorldEnabled = source->physicsWorldEnabled;
    gravityX = source->gravityX;
    gravityY = source->gravityY;
    pixelsToMetres = source->pixelsToMetres;
    delete physicsWorld;
    physicsWorld = source->physicsWorld != nullptr ? new CPhysicsWorld(*source->physicsWorld) : nullptr;
    for (int i = 0; i < ROOM_BACKGROUND_COUNT; ++i) backgrounds[i] = source->backgrounds[i];
    viewsEnabled = source->viewsEnabled;
    clearViewBackground = source->clearViewBackground;
    clearDisplay = source->clearDisplay;
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        views[i] = source->views[i];
        // Game-speed mode: the copy looks through copies of the source's cameras.
        if (Run_GetGameSpeedMode()) {
            CCamera* camera = g_CameraManager.Clone(source->views[i].cameraId);
            views[i].cameraId = camera != nullptr ? camera->GetId() : -1;
        }
    }
    hasData = source->hasData;
    Layer_CopyRoomLayers(this, const_cast<CRoom*>(source));

    // The tables are always deep copies, so later edits of either room's
    // table never reach the other.
    MemFree(instanceTable);
    instanceTable = nullptr;
    instanceCount = source->instanceCount;
    if (instanceCount > 0) {
        instanceTable = static_cast<RoomInstanceEntry*>(MemAlloc(sizeof(RoomInstanceEntry) * size_t(instanceCount)));
        std::memcpy(instanceTable, source->instanceTable, sizeof(RoomInstanceEntry) * size_t(instanceCount));
    }
    MemFree(tiles);
    tiles = nullptr;
    tileCount = source->tileCount;
    if (tileCount > 0) {
        tiles = static_cast<RoomTile*>(MemAlloc(sizeof(RoomTile) * size_t(tileCount)));
        std::memcpy(static_cast<void*>(tiles), source->tiles, sizeof(RoomTile) * size_t(tileCount));
    }

    if (createInstances) {
        // Bodies are made below, in this room's world, once each instance
        // has its scales and angle.
        g_roomBeingFilled = this;
        for (int32_t i = 0; i < instanceCount; ++i) {
            const RoomInstanceEntry& e = instanceTable[i];
            if (e.objectIndex < 0 || Room_IsCarriedId(e.id)) continue;
            CInstance* inst = new CInstance(float(e.x), float(e.y), e.id, e.objectIndex, true);
            inst->creationCode = Code_GetByIndex(e.creationCode);
            inst->preCreateCode = Code_GetByIndex(e.preCreationCode);
            inst->SetImageXScale(e.xscale);
            inst->SetImageYScale(e.yscale);
            inst->image_speed = e.imageSpeed;
            inst->image_index = float(e.imageIndex);
            inst->sequencePlayhead = inst->sequencePlayheadPrevious = float(e.imageIndex);
            inst->image_blend = e.colour & 0xFFFFFF;
            inst->image_alpha = float(e.colour >> 24) / 255.0f;
            inst->SetImageAngle(e.rotation);
            inst->UpdateSimpleDrawFlag();
            inst->CreatePhysicsBody(this);
            // Onto the layer whose element the room data placed for its id
            // (only while the layer system is in use).
            if (Run_GetGameSpeedMode())
                Layer_AddInstanceToLayer(this, Layer_FindById(this, Layer_GetInstanceLayerId(this, e.id)), inst);
            AppendTo(&active, inst);
            Instance_AddToIdTable(inst);
            AppendCreationOrder(e.id);
        }
        g_roomBeingFilled = nullptr;
    }
}

CRoom* Room_BeingFilled() { return g_roomBeingFilled; }

CInstance* CRoom::Place(CInstance* inst, CLayer* layer) {
    AppendTo(&active, inst);
    Instance_AddToIdTable(inst);
    if (layer != nullptr)
        Layer_AddInstanceToLayer(this, layer, inst);
    else
        Layer_AddInstance(this, inst);
    // An object whose ancestor collides or is queried is kept in the tree too.
    if (CObjectDef* def = inst->object) {
        const int limit = Object_GetCount();
        int steps = 0;
        for (CObjectDef* a = def->parent; a != nullptr && steps < limit; a = a->parent, ++steps)
            if ((a->flags & (OBJECT_FLAG_KEPT_IN_TREE | OBJECT_FLAG_IN_COLLISION)) != 0) {
                def->flags |= OBJECT_FLAG_KEPT_IN_TREE;
                break;
            }
    }
    Collision_AddInstance(inst);
    return inst;
}

CInstance* CRoom::CreateInstance(float x, float y, int objectIndex) {
    return Place(new CInstance(x, y, Instance_NextId(), objectIndex, true));
}

namespace {
// A managed object made while the rollback layer forbids it (draw and destroy
// events, before the start event) is reported; the instance is made all the
// same when the report returns.
void ReportForbiddenManagedCreation(int objectIndex) {
    const CObjectDef* def = Object_Get(objectIndex);
    if (def != nullptr && (def->flags & OBJECT_FLAG_MANAGED) != 0 && Rollback_ManagedObjectsLocked())
        Error_Raise("Unable to create managed object during draw or destroy event and before the rollback start "
                    "event. %s",
                    "No error");
}
}  // namespace

CInstance* CRoom::CreateInstanceAtDepth(float x, float y, float depth, int objectIndex) {
    ReportForbiddenManagedCreation(objectIndex);
    CInstance* inst = new CInstance(x, y, Instance_NextId(), objectIndex, true);
    inst->depth = float(depth);
    return Place(inst);
}

CInstance* CRoom::CreateInstanceOnLayer(float x, float y, CLayer* layer, int objectIndex) {
    ReportForbiddenManagedCreation(objectIndex);
    CInstance* inst = new CInstance(x, y, Instance_NextId(), objectIndex, true);
    if (layer != nullptr) inst->depth = float(layer->depth);
    return Place(inst, layer);
}

void CRoom::AddInstance(CInstance* instance) {
    if (instance != nullptr) Place(instance);
}

int CRoom::AddInstanceEntry(float x, float y, int objectIndex) {
    void* grown = MemRealloc(instanceTable, sizeof(RoomInstanceEntry) * size_t(instanceCount + 1));
    if (grown == nullptr) return -1;
    instanceTable = static_cast<RoomInstanceEntry*>(grown);
    RoomInstanceEntry& e = instanceTable[instanceCount++];
    e.x = int32_t(x);
    e.y = int32_t(y);
    e.objectIndex = objectIndex;
    e.id = Instance_NextId();
    e.creationCode = -1;
    e.xscale = e.yscale = e.imageSpeed = 1.0f;
    e.imageIndex = 0;
    e.colour = 0xFFFFFFFFu;
    e.rotation = 0.0f;
    e.preCreationCode = -1;
    hasData = true;
    return e.id;
}

void CRoom::FreeInstanceTable() {
    MemFree(instanceTable);
    instanceTable = nullptr;
    instanceCount = 0;
}

void CRoom::NewDataRecord() {
    FreeInstanceTable();
    MemFree(tiles);
    tiles = nullptr;
    tileCount = 0;
    speed = 30;
    ownsTables = true;
    hasData = true;
}

void CRoom::AppendTo(RoomInstanceList* list, CInstance* inst) {
    inst->previousInRoom = list->tail;
    inst->nextInRoom = nullptr;
    if (list->tail != nullptr) list->tail->nextInRoom = inst;
    else list->head = inst;
    list->tail = inst;
    ++list->count;
}

bool CRoom::InList(const RoomInstanceList* list, const CInstance* inst) const {
    for (CInstance* i = list->head; i != nullptr; i = i->nextInRoom)
        if (i == inst) return true;
    return false;
}

void CRoom::UnlinkFrom(RoomInstanceList* list, CInstance* inst) {
    if (inst->previousInRoom != nullptr) inst->previousInRoom->nextInRoom = inst->nextInRoom;
    else list->head = inst->nextInRoom;
    if (inst->nextInRoom != nullptr) inst->nextInRoom->previousInRoom = inst->previousInRoom;
    else list->tail = inst->previousInRoom;
    inst->nextInRoom = inst->previousInRoom = nullptr;
    --list->count;
}

void CRoom::ForgetInstance(CInstance* inst) {
    if (inst == nullptr) return;
    if (InList(&active, inst)) UnlinkFrom(&active, inst);
    else if (InList(&deactivated, inst)) UnlinkFrom(&deactivated, inst);
}

void CRoom::RemoveInstance(CInstance* inst, bool unrootFromCollector) {
    if (inst == nullptr) return;
    LeaveLayer(this, inst);
    ForgetInstance(inst);
    Dispose(inst, unrootFromCollector);
}

void CRoom::Dispose(CInstance* inst, bool unroot) {
    Instance_RemoveFromIdTable(inst);
    // While the collector keeps the root set, something may still reference
    // the instance (a method value bound to it): it leaves the world and the
    // collector frees it once nothing does. Otherwise nothing can, and it
    // goes at once.
    if (GC_IsActive() && GC_GetObjectContainer() != nullptr && inst->tableIndex >= 0)
        inst->ReleaseToCollector(unroot);
    else
        delete inst;
}

void CRoom::DetachInstance(CInstance* inst) {
    if (inst == nullptr) return;
    LeaveLayer(this, inst);
    ForgetInstance(inst);
    Instance_RemoveFromIdTable(inst);
}

void CRoom::RemoveList(RoomInstanceList* list, uint32_t onlyFlags, bool forgetChanges) {
    CInstance* i = list->head;
    while (i != nullptr) {
        CInstance* next = i->nextInRoom;
        if (onlyFlags == 0 || (i->instanceFlags & onlyFlags) != 0) {
            if (onlyFlags != 0) i->instanceFlags &= ~INSTANCE_FLAG_PERSISTENT;
            if (forgetChanges) InstanceLists_Forget(i);
            LeaveLayer(this, i);
            UnlinkFrom(list, i);
            Dispose(i, true);
        }
        i = next;
    }
}

void CRoom::RemoveAllInstances() { RemoveList(&active, 0, true); }
void CRoom::RemoveDeactivated() { RemoveList(&deactivated, 0, false); }
void CRoom::RemoveManaged() { RemoveList(&active, INSTANCE_FLAG_MANAGED, true); }

void CRoom::RemoveMarked(bool all) {
    // Deferred (rollback) destroys are carried out once the confirmed frame
    // has passed the frame they were asked in; `all` takes the current one too.
    const int64_t limit = all ? Run_GetFrameNumber() + 1 : Run_GetConfirmedFrame();
    for (CInstance* i = active.head; i != nullptr && Instance_GetPendingDestroyCount() > 0;) {
        CInstance* next = i->nextInRoom;
        if ((i->instanceFlags & INSTANCE_FLAG_DESTROY_PENDING) != 0 && i->rollbackDestroyFrame < limit) {
            if ((i->instanceFlags & INSTANCE_FLAG_DEFERRED_DESTROY_EVENT) != 0) {
                Instance_RunDestroy(i);
            } else {
                PerformEvent(i, i, i->object_index, EVENT_CLEANUP, 0);
                i->instanceFlags |= INSTANCE_FLAG_REMOVED;
                Run_CountRemoval();
            }
            Instance_PendingDestroyDone();
        }
        i = next;
    }
    // Past this many removals at once the tree is dropped and built again
    // rather than losing its entries one by one.
    constexpr int kRebuildAbove = 250;
    int removed = 0;
    for (RoomInstanceList* list : {&active, &deactivated}) {
        CInstance* i = list->head;
        while (i != nullptr) {
            CInstance* next = i->nextInRoom;
            if ((i->instanceFlags & INSTANCE_FLAG_REMOVED) != 0) {
                if (++removed == kRebuildAbove + 1) Collision_FreeTree();
                CInstanceList_Remove(&DepthChangeList, i);
                LeaveLayer(this, i);
                UnlinkFrom(list, i);
                Dispose(i, true);
            }
            i = next;
        }
    }
    if (removed > kRebuildAbove) Collision_RebuildTree(false);
    Run_ResetRemovalCount();
}

void CRoom::UpdateActive() {
    for (CInstance* i = deactivated.head; i != nullptr;) {
        CInstance* next = i->nextInRoom;
        if ((i->instanceFlags & INSTANCE_FLAG_DEACTIVATED) == 0) {
            UnlinkFrom(&deactivated, i);
            AppendTo(&active, i);
            i->instanceFlags &= ~INSTANCE_FLAG_ON_DEACTIVATED_LIST;
            if (i->object != nullptr) Object_AddInstance(i->object, i);
            Layer_UpdateInstanceActive(this, i);
        }
        i = next;
    }
    for (CInstance* i = active.head; i != nullptr;) {
        CInstance* next = i->nextInRoom;
        if ((i->instanceFlags & INSTANCE_FLAG_DEACTIVATED) != 0) {
            UnlinkFrom(&active, i);
            AppendTo(&deactivated, i);
            if (i->object != nullptr) Object_RemoveInstance(i->object, i);
            i->instanceFlags |= INSTANCE_FLAG_ON_DEACTIVATED_LIST;
            Layer_UpdateInstanceActive(this, i);
        }
        i = next;
    }
}

void CRoom::CleanUpPersistent() {
    for (CInstance* i = active.head; i != nullptr;) {
        CInstance* next = i->nextInRoom;
        if ((i->instanceFlags & INSTANCE_FLAG_PERSISTENT) != 0) Event_Perform(i, i, EVENT_CLEANUP, 0);
        i = next;
    }
}

void CRoom::Suspend() {
    for (CInstance* i = active.head; i != nullptr; i = i->nextInRoom) {
        if ((i->instanceFlags & kStayMask) != 0) continue;
        if (i->object != nullptr) Object_RemoveInstance(i->object, i);
        LeaveLayer(this, i);
        Instance_RemoveFromIdTable(i);
    }
}

void CRoom::Resume() {
    for (CInstance* i = active.head; i != nullptr; i = i->nextInRoom) {
        i->instanceFlags &= ~INSTANCE_FLAG_IN_RTREE;
        if ((i->instanceFlags & kStayMask) != 0) continue;
        if (i->object != nullptr) Object_AddInstance(i->object, i);
        Instance_AddToIdTable(i);
    }
    for (CInstance* i = deactivated.head; i != nullptr; i = i->nextInRoom) i->instanceFlags &= ~INSTANCE_FLAG_IN_RTREE;
}

void CRoom::AddEffectLayer(int32_t id) {
    for (int32_t i = 0; i < effectLayerCount; ++i)
        if (effectLayerIds[i] == id) return;
    IdListAppend(&effectLayerIds, &effectLayerCount, &effectLayerCapacity, id);
}

void CRoom::RemoveEffectLayer(int32_t id) { IdListRemove(effectLayerIds, &effectLayerCount, id); }

void CRoom::ClearEffectLayers() { effectLayerCount = 0; }

void CRoom::AddSequenceElement(int32_t id) {
    IdListAppend(&sequenceElementIds, &sequenceElementCount, &sequenceElementCapacity, id);
}

void CRoom::RemoveSequenceElement(int32_t id) { IdListRemove(sequenceElementIds, &sequenceElementCount, id); }

void CRoom::ScrollBackgrounds() {
    for (RoomBackground& b : backgrounds) {
        b.x += b.hspeed;
        b.y += b.vspeed;
    }
}

bool CRoom::PlaceCarried(CInstance* inst) {
    if (inst == nullptr || InList(&active, inst) || InList(&deactivated, inst)) return false;
    CInstance* resident = nullptr;
    for (CInstance* i = active.head; i != nullptr && resident == nullptr; i = i->nextInRoom)
        if (i->id == inst->id) resident = i;
    if (resident != nullptr) {
        // The room already placed an instance with this id: it keeps its
        // place and takes the carried state, and skips the create events of
        // this room start. The carried record is freed without events.
        Layer_RemoveInstance(this, resident);
        resident->CopyFrom(inst, true);
        const InstanceWorldAccess* access = Instance_GetWorldAccess();
        if (access != nullptr) {
            if (resident->physicsObject != nullptr && access->destroyPhysicsBody != nullptr) {
                access->destroyPhysicsBody(resident);
                resident->physicsObject = nullptr;
            }
            InstanceObjectInfo info;
            if (resident->object != nullptr && access->objectInfo != nullptr &&
                access->objectInfo(resident->object, &info) && info.usesPhysics && access->createPhysicsBody != nullptr)
                access->createPhysicsBody(resident);
        }
        resident->instanceFlags &= ~(INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_IN_RTREE);
        resident->instanceFlags |= INSTANCE_FLAG_SKIP_CREATE;
        // Onto the layer carried with it (its layer id), else one for its depth.
        resident->layer = inst->layer;
        Layer_AddInstance(this, resident);
        inst->nextInRoom = inst->previousInRoom = nullptr;
        delete inst;
        return false;
    }
    CInstance* present = Instance_FindById(inst->id);
    if (present != nullptr && present != inst) {
        // An instance with this id exists off this room's active list: the
        // carried record is freed without events so that the id table never
        // holds two instances with one id.
        inst->nextInRoom = inst->previousInRoom = nullptr;
        delete inst;
        return false;
    }
    // Carried in: it skips this room start's create events, its bounding
    // box is recomputed and it is on no layer and in no tree until placed.
    inst->instanceFlags |= INSTANCE_FLAG_SKIP_CREATE | INSTANCE_FLAG_BBOX_DIRTY;
    inst->instanceFlags &= ~(INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_IN_RTREE);
    // The element the room data placed for this id is not used.
    if (auto* entry = instanceElementMap.Find(inst->id))
        if (CLayerInstanceElement* element = entry->v; element->layer != nullptr)
            Layer_RemoveElement(this, element->layer, element, false);
    Place(inst);
    return true;
}

void CRoom::AppendCreationOrder(int32_t id) {
    void* grown = MemRealloc(creationOrder, sizeof(int32_t) * size_t(creationOrderCount + 1));
    if (grown == nullptr) return;
    creationOrder = static_cast<int32_t*>(grown);
    creationOrder[creationOrderCount++] = id;
}
