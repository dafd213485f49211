// A room: size, speed, legacy backgrounds, views and tiles, creation code, its
// instance table (the template's instances) and, while it runs or when it is
// persistent, the lists of its live instances.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Hash.h"

class CPhysicsWorld;

class CInstance;
class IBuffer;
class CCode;
struct CLayer;
struct CLayerElement;
struct CLayerInstanceElement;

struct RoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0.0f, y = 0.0f;
    bool htiled = true, vtiled = true;
    float hspeed = 0.0f, vspeed = 0.0f;
    float xscale = 1.0f, yscale = 1.0f;
    int32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

struct RoomView {
    bool visible = false;
    float x = 0.0f, y = 0.0f, w = 640.0f, h = 480.0f;
    int32_t portX = 0, portY = 0, portW = 640, portH = 480;
    float angle = 0.0f;
    int32_t borderH = 32, borderV = 32;
    int32_t speedH = -1, speedV = -1;
    int32_t follow = -1;
    int32_t surfaceId = -1;  // the surface the view draws into, -1 the screen
    int32_t cameraId = -1;
};

// One instance of a room's template, as in the data file (48 bytes). After
// loading, the two code fields hold code-table indices (-1: none).
struct RoomInstanceEntry {
    int32_t x, y;
    int32_t objectIndex;
    int32_t id;
    int32_t creationCode;
    float xscale, yscale;
    float imageSpeed;
    int32_t imageIndex;
    uint32_t colour;  // blend in the low 24 bits, alpha in the high 8
    float rotation;
    int32_t preCreationCode;
};
static_assert(sizeof(RoomInstanceEntry) == 48, "instance entries are 48 bytes");

struct RoomTile {
    float x = 0.0f, y = 0.0f;
    int32_t background = 0;
    int32_t left = 0, top = 0, width = 0, height = 0;
    float depth = 0.0f;
    int32_t id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    int32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    bool visible = true;
};

// A list of instances linked through CInstance::nextInRoom/previousInRoom.
struct RoomInstanceList {
    CInstance* head = nullptr;
    CInstance* tail = nullptr;
    int32_t count = 0;
};

constexpr int ROOM_BACKGROUND_COUNT = 8;
constexpr int ROOM_VIEW_COUNT = 8;

class CRoom {
public:
    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Reads the ROOM record at recordOffset of the file image. Every offset and
    // count is checked against the image; on broken data the room is left
    // cleared, error (when given) names the fault and the result is false.
    bool Load(const uint8_t* image, size_t imageSize, uint32_t recordOffset, uint8_t formatVersion,
              const char** error = nullptr);
    // Copies the source's settings and tables; with createInstances, makes the
    // instances of the instance table in order (skipping carried persistent
    // ids) and copies the source's live instances.
    void CopyFrom(const CRoom* source, bool clearFirst, bool createInstances);
    void Clear();

    // ---- instances ----
    CInstance* CreateInstance(float x, float y, int objectIndex);
    CInstance* CreateInstanceAtDepth(float x, float y, float depth, int objectIndex);
    // Made at the layer's depth and placed on that layer.
    CInstance* CreateInstanceOnLayer(float x, float y, CLayer* layer, int objectIndex);
    // Takes an existing instance into the active list and the id table.
    void AddInstance(CInstance* instance);
    // Appends an entry to the instance table; returns the new id.
    int AddInstanceEntry(float x, float y, int objectIndex);
    void FreeInstanceTable();
    // Removes the instances marked for removal (flag 0x1).
    void RemoveMarked(bool all);
    // Takes the instance out of the room and the id table. While the
    // collector keeps the root set the instance is handed to it (unrooted
    // when asked) and freed once nothing references it; otherwise deleted.
    void RemoveInstance(CInstance* instance, bool unrootFromCollector);
    // Takes the instance out of the room without deleting it.
    void DetachInstance(CInstance* instance);
    // Unlinks the instance from whichever list holds it, nothing more.
    void ForgetInstance(CInstance* instance);
    void RemoveAllInstances();
    void RemoveDeactivated();
    void RemoveManaged();
    void UpdateActive();
    // CleanUp for every active persistent instance (game end).
    void CleanUpPersistent();
    void ScrollBackgrounds();
    // Per-frame layer step (game-speed mode): layer scrolling, background and
    // sprite element frames, tilemap animation time (graphics/room/Layer.cpp).
    void StepLayers();
    void NewDataRecord();
    // Leaving a kept (persistent) room: its remaining active instances that
    // are not persistent, marked, deactivated or pending destruction leave
    // their objects' instance lists and the id table, so that nothing outside
    // the room reaches them. Entering it again puts them back.
    void Suspend();
    void Resume();

    // Ids of the layers that carry an effect (no duplicates) and of the
    // room's sequence elements. Removal moves the last id into the gap.
    void AddEffectLayer(int32_t id);
    void RemoveEffectLayer(int32_t id);
    void ClearEffectLayers();
    void AddSequenceElement(int32_t id);
    void RemoveSequenceElement(int32_t id);
    // Places a persistent instance carried from another room: it joins the
    // room. When the active list already holds an instance with its id, that
    // instance keeps its place, takes the carried state and skips this room
    // start's create events; when the id lives elsewhere the id table keeps
    // that instance. Either way the carried record is freed without running
    // any event. Returns whether it joined.
    bool PlaceCarried(CInstance* instance);

    // ---- game save (world/Room_Save.cpp) ----
    // Writes the room's save record; a room with a physics world then raises
    // "ERROR: game_save unavailable for rooms using physics" (it is written all
    // the same).
    void Serialise(IBuffer* buffer);
    // The record alone, without the physics report.
    void WriteSaveRecord(IBuffer* buffer);
    // Reads a record into this fresh room: its texts, tiles (appended, ids
    // kept), layers and both instance lists. With addToLists the instances
    // also join the world (EnterInstancesIntoWorld). False for a short or
    // broken record, whose counts are checked against the bytes left; the
    // room is then only fit to be discarded (DiscardInstances, delete).
    bool Deserialise(IBuffer* buffer, bool addToLists);
    // Active instances join their objects' lists; every instance the id
    // table and its layer.
    void EnterInstancesIntoWorld();
    // Takes every instance out and deletes it, with no event run.
    void DiscardInstances();

    // ---- fields ----
    int32_t lastTileSlot = -1;
    CRoom* self = nullptr;
    char* caption = nullptr;
    int32_t speed = 30;
    int32_t width = 640, height = 480;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    RoomBackground backgrounds[ROOM_BACKGROUND_COUNT];
    bool viewsEnabled = false;
    bool clearViewBackground = false;
    bool clearDisplay = false;
    RoomView views[ROOM_VIEW_COUNT];
    char* creationCodeName = nullptr;
    CCode* creationCode = nullptr;
    bool physicsWorldEnabled = false;
    int32_t gravityX = 0, gravityY = 0;
    float pixelsToMetres = 0.0f;
    // The room's physics world (owned): made by the loader for a physics
    // room, copied with the room, or made by physics_world_create.
    CPhysicsWorld* physicsWorld = nullptr;
    RoomInstanceList active;
    RoomInstanceList deactivated;
    int32_t* creationOrder = nullptr;
    int32_t creationOrderCount = 0;
    // The instance table and the tiles; always owned by the room.
    RoomInstanceEntry* instanceTable = nullptr;
    int32_t instanceCount = 0;
    RoomTile* tiles = nullptr;
    int32_t tileCount = 0;
    char* name = nullptr;
    bool ownsTables = false;
    bool hasData = false;  // loaded, or given a data record by room_add
    int32_t* sequenceElementIds = nullptr;
    int32_t sequenceElementCount = 0, sequenceElementCapacity = 0;
    int32_t* effectLayerIds = nullptr;
    int32_t effectLayerCount = 0, effectLayerCapacity = 0;
    // The layers in ascending depth order and the three id maps (by layer id,
    // by element id, by instance id); see graphics/room/Layer.h.
    CLayer* layerHead = nullptr;
    CLayer* layerTail = nullptr;
    int32_t layerCount = 0;
    CHashMap<int32_t, CLayer*> layerMap{128};
    CHashMap<int32_t, CLayerElement*> elementMap{128};
    CHashMap<int32_t, CLayerInstanceElement*> instanceElementMap{128};
    CLayerElement* lastFoundElement = nullptr;

private:
    void AppendTo(RoomInstanceList* list, CInstance* instance);
    void UnlinkFrom(RoomInstanceList* list, CInstance* instance);
    bool InList(const RoomInstanceList* list, const CInstance* instance) const;
    void RemoveList(RoomInstanceList* list, uint32_t onlyFlags, bool forgetChanges);
    void AppendCreationOrder(int32_t id);
    CInstance* Place(CInstance* instance, CLayer* layer = nullptr);
    // The end of a removal, once the instance is off the room's lists.
    void Dispose(CInstance* instance, bool unroot);
};

// Ids of the persistent instances carried into the next room: template
// entries with these ids are not made again.
void Room_SetCarriedIds(const int32_t* ids, int count);
// The room whose placed instances are being made (null otherwise): their
// physics bodies are made by the room, in its world.
CRoom* Room_BeingFilled();
bool Room_IsCarriedId(int32_t id);
