/*
 * Keeps two sets of rooms: templates, indexed by room number beside a matching table of names, and
 * the running copies made from them. For a room change, Room_CarryPersistent has to run before
 * Room_MakeRunCopy, which then skips the ids just noted, and Room_PlaceCarried comes after, since
 * it clears those ids. The current room is held by g_RoomCurrent and may also sit in g_runRooms,
 * so code that deletes run-time rooms must handle both cases without deleting one twice. The room
 * order is a separate list of room numbers, searched by Room_Next and Room_Previous.
 */
#include "world/Room_Main.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "graphics/room/Layer.h"
#include "graphics/view/Camera.h"
#include "data/io/GameDataReads.h"
#include "data/io/GameHeader.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Current.h"

std::atomic<int> g_RunNewRoom{-1};
CRoom* g_RoomCurrent = nullptr;

namespace {

// Borrowed, not copied. Room_SetCurrent points it at the string Room_GetName returns, so Room_Init
// and Room_FreeAll clear the current room before they free the names.
const char* g_currentRoomName = nullptr;

// A null slot is a room number without a room, which lets later rooms keep their numbers. The
// strings in g_names are owned here and share the index.
std::vector<CRoom*> g_templates;
std::vector<char*> g_names;
std::vector<int32_t> g_order;
int32_t g_lastTileId = 10000000;

int g_currentIndex = -1;
// Indexed by room number, null where nothing is kept. A current room that is not persistent can be
// absent from it.
std::vector<CRoom*> g_runRooms;
// Owned while they are between rooms; entry k goes with entry k of the layer names.
std::vector<CInstance*> g_carried;
std::vector<char*> g_carriedLayerNames;  // owned; null: no named layer

void FreeCarriedLayerNames() {
    for (char* n : g_carriedLayerNames) MemFree(n);
    g_carriedLayerNames.clear();
}

// A depth truncated toward zero, held to the range of an int32 (0 for NaN).
int32_t WholeDepth(float depth) {
    if (!(depth == depth)) return 0;
    // The float constant rounds up to 2147483648, the first value an int32 cannot hold. Values
    // outside the range must be caught before the cast, whose result would be undefined. A depth
    // of -7.9 passes both tests and gives -7.
    if (depth >= 2147483647.0f) return INT32_MAX;
    if (depth <= -2147483648.0f) return INT32_MIN;
    return int32_t(depth);
}

void FreeTemplates() {
    for (CRoom* r : g_templates) delete r;
    for (char* n : g_names) MemFree(n);
    g_templates.clear();
    g_names.clear();
}

// A template made by copying another looks through copies of its cameras.
// They belong to the template for the whole run, like the cameras of the
// loaded templates: the end of a room must not take them as its own.
void KeepViewCameras(const CRoom* room) {
    for (const RoomView& view : room->views)
        if (CCamera* camera = g_CameraManager.GetCamera(view.cameraId)) camera->SetKeep(true);
}

char* NewRoomName(int index) {
    char buf[32];
    // Nine letters, at most eleven characters of number and the terminator fit in the 32 bytes.
    // The copy returned is owned by g_names and freed with MemFree.
    std::snprintf(buf, sizeof buf, "__newroom%d", index);
    return MemStrDup(buf);
}

}  // namespace

void Run_SetNewRoom(int code) { g_RunNewRoom.store(code); }

const char* Room_GetCurrentName() { return g_currentRoomName ? g_currentRoomName : "<undefined>"; }
void Room_SetCurrentName(const char* name) { g_currentRoomName = name; }

void Room_Init() {
    Room_DeleteRunRooms();
    FreeTemplates();
    g_order.clear();
}

bool Room_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    // The offset is tested before it is subtracted, so imageSize - chunkOffset cannot wrap around.
    if (image == nullptr || chunkOffset > imageSize || length > imageSize - chunkOffset || length < 4) {
        GameData_Fail("ROOM", "chunk of %zu bytes is too short for its count", length);
        return false;
    }
    uint32_t count;
    std::memcpy(&count, image + chunkOffset, 4);
    // Dividing the space avoids an overflow in 4 * count: a chunk of 24 bytes has room for (24 -
    // 4) / 4 = 5 offsets. Both early checks come before FreeTemplates, so a chunk refused here
    // leaves the earlier templates in place.
    if (count > (length - 4) / 4) {
        GameData_Fail("ROOM", "%u rooms do not fit in the chunk", count);
        return false;
    }
    FreeTemplates();
    // Both tables get their full size first, so a record offset of 0 leaves a gap and does not
    // shift the rooms after it.
    g_templates.assign(count, nullptr);
    g_names.assign(count, nullptr);
    const uint8_t version = g_GameDataFile.headerRead ? g_GameDataFile.version : 14;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at;
        std::memcpy(&at, image + chunkOffset + 4 + 4ull * i, 4);
        if (at == 0) continue;
        // Owned here until it is stored, also when a load error unwinds through.
        std::unique_ptr<CRoom> room(new CRoom());
        const char* error = "room record is broken";
        if (!room->Load(image, imageSize, at, version, &error)) {
            room.reset();
            GameData_Fail("ROOM", "room %u: %s", i, error);
            FreeTemplates();
            return false;
        }
        // A separate copy, because the table's name must outlive the template: Room_Assign
        // replaces the room but not its name.
        g_names[i] = room->name != nullptr ? MemStrDup(room->name) : nullptr;
        g_templates[i] = room.release();
    }
    // The cameras made so far belong to the room templates: cameras made
    // later (room copies, scripts) take slots after them.
    if (Run_GetGameSpeedMode()) g_CameraManager.SetFirstDynamicIndex(g_CameraManager.GetCachedIndex());
    // An order that is already set, for example by Room_LoadOrder, wins over the one in the header
    // data.
    if (g_order.empty() && g_GameDataFile.roomOrderCount > 0)
        Room_SetOrder(g_GameDataFile.roomOrder, g_GameDataFile.roomOrderCount);
    if (g_GameDataFile.headerRead) {
        lastInstanceId = int32_t(g_GameDataFile.lastInstanceId);
        g_lastTileId = int32_t(g_GameDataFile.lastTileId);
    }
    return true;
}

bool Room_LoadOrder(const uint8_t* header, size_t length) {
    if (header == nullptr || length < 4) return false;
    const uint32_t v = uint32_t(header[1]) << 8;
    size_t at;
    // The position of the order's count depends on header byte 1, so v is a multiple of 0x100. The
    // exact tests come first, which leaves 0x800 and 0x900 for the branch below 0xE00. A byte of
    // 0x0D gives 0xD00 and position 124, so three rooms need 124 + 4 + 12 = 140 bytes.
    if (v < 0x800) at = 44;
    else if (v == 0xA00) at = 104;
    else if (v == 0xB00) at = 112;
    else if (v == 0xC00) at = 120;
    else if (v == 0xD00) at = 124;
    else if (v < 0xE00) at = 100;
    else at = 128;
    if (at + 4 > length) return false;
    int32_t c;
    std::memcpy(&c, header + at, 4);
    if (c < 0 || size_t(c) > (length - at - 4) / 4) return false;
    std::vector<int32_t> order(static_cast<size_t>(c));
    if (c > 0) std::memcpy(order.data(), header + at + 4, 4 * size_t(c));
    // Replaced after the checks have passed, so a refused header leaves the current order as it
    // was.
    g_order = std::move(order);
    return true;
}

void Room_SetOrder(const int32_t* order, int count) {
    // A null pointer or a count of zero or less empties the order.
    g_order.assign(order, order + (count > 0 && order != nullptr ? count : 0));
}

void Room_FreeAll() {
    Room_DeleteRunRooms();
    FreeTemplates();
    g_order.clear();
    Run_SetFrameCounter(0);
}

int Room_GetCount() { return int(g_templates.size()); }

int Room_CountExisting() {
    int n = 0;
    // Gaps are left out here, while Room_GetCount includes them and so gives the bound for room
    // numbers.
    for (CRoom* r : g_templates) n += r != nullptr;
    return n;
}

CRoom* Room_Find(int index) {
    if (index < 0 || index >= int(g_templates.size())) return nullptr;
    return g_templates[size_t(index)];
}

bool Room_Exists(int index) { return Room_Find(index) != nullptr; }

const char* Room_GetName(int index) {
    if (!Room_Exists(index) || g_names[size_t(index)] == nullptr) return "<undefined>";
    return g_names[size_t(index)];
}

int Room_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_templates.size(); ++i)
        if (g_templates[i] != nullptr && g_names[i] != nullptr && std::strcmp(g_names[i], name) == 0) return int(i);
    return -1;
}

int Room_First() { return g_order.empty() ? -1 : g_order.front(); }
int Room_Last() { return g_order.empty() ? -1 : g_order.back(); }

int Room_Next(int index) {
    // Follows the room order, not the numbers: with the order 2, 0, 1 the room after 2 is 0 and
    // nothing follows 1. Writing p + 1 < size also keeps an empty order from wrapping around.
    for (size_t p = 0; p + 1 < g_order.size(); ++p)
        if (g_order[p] == index) return g_order[p + 1];
    return -1;
}

int Room_Previous(int index) {
    for (size_t p = 1; p < g_order.size(); ++p)
        if (g_order[p] == index) return g_order[p - 1];
    return -1;
}

int Room_Add() {
    const int index = int(g_names.size());
    g_names.push_back(NewRoomName(index));
    CRoom* room = new CRoom();
    room->NewDataRecord();
    // The index came from the name table, so the template table is brought to the same length
    // before the room is stored.
    g_templates.resize(g_names.size(), nullptr);
    g_templates[size_t(index)] = room;
    return index;
}

bool Room_Assign(int index, int source) {
    if (!Room_Exists(index) || !Room_Exists(source)) return false;
    // The template takes the source's settings and its own copy of the
    // tables; its instances are made when the room is entered. Making them
    // here would put live instances with the entries' ids into the id table
    // and the object lists while no room runs them.
    CRoom* room = new CRoom();
    room->CopyFrom(g_templates[size_t(source)], false, false);
    KeepViewCameras(room);
    // Deleted after the copy is complete, so assigning a room to itself still reads a live source.
    delete g_templates[size_t(index)];
    g_templates[size_t(index)] = room;
    return true;
}

int Room_Duplicate(int index) {
    if (!Room_Exists(index)) return -1;
    const int created = int(g_templates.size());
    if (g_names.size() < size_t(created)) g_names.resize(size_t(created), nullptr);
    // The insertion point equals the new template's index, which keeps name and room on the same
    // number.
    g_names.insert(g_names.begin() + created, NewRoomName(created));
    CRoom* room = new CRoom();
    room->ownsTables = true;
    room->CopyFrom(g_templates[size_t(index)], false, false);
    KeepViewCameras(room);
    g_templates.push_back(room);
    return created;
}

void Room_SetLastInstanceId(int32_t id) { lastInstanceId = id; }
void Room_SetLastTileId(int32_t id) { g_lastTileId = id; }
int32_t Room_GetLastTileId() { return g_lastTileId; }

CRoom* Room_GetCurrent() { return g_RoomCurrent; }

// Changes the room, the event code's note of it, the index and the name together. It neither
// deletes the previous room nor stores the new one in g_runRooms; both are left to the caller.
void Room_SetCurrent(CRoom* room, int index) {
    g_RoomCurrent = room;
    Event_NoteRoomCurrent(room != nullptr);
    g_currentIndex = room != nullptr ? index : -1;
    Room_SetCurrentName(room != nullptr ? Room_GetName(index) : nullptr);
}

int Room_GetCurrentIndex() { return g_currentIndex; }

int Room_FindRunIndex(const CRoom* room) {
    if (room == nullptr) return -1;
    // Answered before the search because the current room need not be in g_runRooms. The null test
    // above keeps an empty slot from matching.
    if (room == g_RoomCurrent) return g_currentIndex;
    for (size_t i = 0; i < g_runRooms.size(); ++i)
        if (g_runRooms[i] == room) return int(i);
    return -1;
}

CRoom* Room_GetRunRoom(int index) {
    if (index < 0 || size_t(index) >= g_runRooms.size()) return nullptr;
    return g_runRooms[size_t(index)];
}

void Room_SetRunRoom(int index, CRoom* room) {
    if (index < 0) return;
    if (size_t(index) >= g_runRooms.size()) g_runRooms.resize(size_t(index) + 1, nullptr);
    CRoom*& slot = g_runRooms[size_t(index)];
    if (slot != nullptr && slot != room) {
        // The current room is cleared before its record is deleted, so g_RoomCurrent is not left
        // pointing at freed memory. Storing the same pointer again deletes nothing.
        if (slot == g_RoomCurrent) Room_SetCurrent(nullptr, -1);
        delete slot;
    }
    slot = room;
}

CRoom* Room_TakeRunRoom(int index) {
    if (index < 0 || size_t(index) >= g_runRooms.size()) return nullptr;
    CRoom* room = g_runRooms[size_t(index)];
    // The caller now owns the record. If it is the current room, it stays current.
    g_runRooms[size_t(index)] = nullptr;
    return room;
}

CRoom* Room_MakeRunCopy(int index) {
    CRoom* source = Room_Find(index);
    if (source == nullptr) return nullptr;
    CRoom* room = new CRoom();
    // Making instances here consults the carried ids. The copy is not registered anywhere, so the
    // caller owns it until it is made current or kept.
    room->CopyFrom(source, false, true);
    return room;
}

void Room_DeleteRunRooms() {
    CRoom* current = g_RoomCurrent;
    bool currentKept = false;
    for (CRoom*& r : g_runRooms) {
        // Notes whether the current room was among the kept ones before it is deleted; the test
        // after the loop then deletes it exactly once in either case.
        currentKept = currentKept || r == current;
        delete r;
        r = nullptr;
    }
    g_runRooms.clear();
    if (current != nullptr && !currentKept) delete current;
    Room_SetCurrent(nullptr, -1);
    Run_FreePersistentCarry();
}

void Room_ReplaceRunRooms(std::vector<CRoom*>& rooms, int currentIndex) {
    CRoom* current = g_RoomCurrent;
    auto empty = [](CRoom* r) {
        if (r == nullptr) return;
        r->RemoveAllInstances();
        r->RemoveDeactivated();
    };
    // Instances leave every old room before any room is deleted or the id table is cleared.
    empty(current);
    for (CRoom* r : g_runRooms) empty(r);
    Run_FreePersistentCarry();
    // Nothing of the old world may be found by id.
    InstanceIdMap_Clear();
    bool currentKept = false;
    for (CRoom*& r : g_runRooms) {
        currentKept = currentKept || r == current;
        delete r;
        r = nullptr;
    }
    g_runRooms.clear();
    if (current != nullptr && !currentKept) delete current;
    Room_SetCurrent(nullptr, -1);

    g_runRooms.assign(rooms.size(), nullptr);
    for (size_t i = 0; i < rooms.size(); ++i) {
        CRoom* r = rooms[i];
        if (r == nullptr) continue;
        const bool isCurrent = static_cast<int>(i) == currentIndex;
        if (isCurrent) Room_SetCurrent(r, static_cast<int>(i));
        // A current room that is not persistent stays out of the table and is reachable through
        // g_RoomCurrent alone. The id table was cleared above, so instances of the new rooms must
        // be entered into it after this call.
        if (!isCurrent || r->persistent) g_runRooms[i] = r;
    }
    rooms.clear();
}

void Run_FreePersistentCarry() {
    for (CInstance*& i : g_carried) {
        // With the collector active, an instance that left the object table
        // was freed by the collector already.
        if (i != nullptr && !(GC_IsActive() && i->tableIndex == -1)) delete i;
        i = nullptr;
    }
    g_carried.clear();
    FreeCarriedLayerNames();
    // Without this the next room copy would still skip template entries for instances that are no
    // longer carried.
    Room_SetCarriedIds(nullptr, 0);
}

bool Room_HasCurrent() { return g_RoomCurrent != nullptr; }
CInstance* Room_ActiveHead() { return g_RoomCurrent != nullptr ? g_RoomCurrent->active.head : nullptr; }
CInstance* Room_DeactivatedHead() { return g_RoomCurrent != nullptr ? g_RoomCurrent->deactivated.head : nullptr; }

int Room_CarryPersistent(CRoom* from) {
    if (from == nullptr) return 0;
    for (CInstance* i = from->active.head; i != nullptr;) {
        // Read first, because DetachInstance takes the instance out of the list being walked.
        CInstance* next = i->nextInRoom;
        // Persistent, and not marked, deactivated or pending destruction.
        const uint32_t mask = INSTANCE_FLAGS_GONE | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_PERSISTENT;
        // Of the masked bits persistent must be the one set; any other bit makes the comparison
        // fail.
        if ((i->instanceFlags & mask) == INSTANCE_FLAG_PERSISTENT) {
            // The name of its layer goes with it (none for a dynamic layer).
            CLayer* layer = (i->instanceFlags & INSTANCE_FLAG_ON_LAYER) != 0 ? Layer_FindById(from, i->layer) : nullptr;
            const bool named = layer != nullptr && !layer->dynamic && layer->name != nullptr;
            // Brings the names level with the instances before both grow by one, so that index k
            // means the same instance in both.
            g_carriedLayerNames.resize(g_carried.size(), nullptr);
            g_carriedLayerNames.push_back(named ? MemStrDup(layer->name) : nullptr);
            from->DetachInstance(i);
            g_carried.push_back(i);
        }
        i = next;
    }
    std::vector<int32_t> ids;
    for (CInstance* i : g_carried) ids.push_back(i->id);
    // Rebuilt from the whole carry, including instances left from an earlier call; the result
    // counts those too.
    Room_SetCarriedIds(ids.data(), int(ids.size()));
    return int(g_carried.size());
}

void Room_PlaceCarried(CRoom* to) {
    std::vector<CInstance*> carried;
    // The carry is moved into locals first, so it already reads as empty while instances are being
    // placed.
    carried.swap(g_carried);
    std::vector<char*> names;
    names.swap(g_carriedLayerNames);
    names.resize(carried.size(), nullptr);
    for (size_t k = 0; k < carried.size(); ++k) {
        CInstance* i = carried[k];
        if (to == nullptr) {
            delete i;
            continue;
        }
        // Its layer: the carried name's layer in this room, made at its
        // depth when the room has none; no name, no layer.
        CLayer* layer = nullptr;
        if (names[k] != nullptr) {
            layer = Layer_FindByName(to, names[k]);
            // A layer made here is found by name for the next carried instance with the same layer
            // name, so they share it.
            if (layer == nullptr) layer = Layer_Create(to, WholeDepth(i->depth), names[k]);
        }
        // Replaces the old room's layer id before the room takes the instance. PlaceCarried may
        // free the instance, so it must not be touched afterwards.
        i->layer = layer != nullptr ? layer->id : -1;
        to->PlaceCarried(i);
    }
    for (char* n : names) MemFree(n);
    Room_SetCarriedIds(nullptr, 0);
}

int Room_CarriedCount() { return int(g_carried.size()); }
