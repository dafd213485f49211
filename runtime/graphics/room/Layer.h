// Room layers and their elements: the records, the pools they come from, the
// id schemes and the operations that create, find, reorder and delete them;
// the building, copying, saving and teardown of a room's layers; and the
// placing of instances on layers. Main thread only.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"
#include "core/ObjectBase.h"
#include "sequence/Sequence_Step.h"

class CRoom;
class CInstance;
class IBuffer;
struct LayerEffectParams;
struct CLayer;

enum LayerElementType : int32_t {
    LayerElement_Undefined = 0,
    LayerElement_Background = 1,
    LayerElement_Instance = 2,
    LayerElement_TileBlock = 3,  // reserved: never created
    LayerElement_Sprite = 4,
    LayerElement_Tilemap = 5,
    LayerElement_ParticleSystem = 6,
    LayerElement_Tile = 7,
    LayerElement_Sequence = 8,
};

// The head every element record starts with.
struct CLayerElement {
    int32_t kind = LayerElement_Undefined;
    int32_t id = -1;
    bool runtimeCreated = false;
    const char* name = nullptr;  // borrowed, never freed
    CLayer* layer = nullptr;
    CLayerElement* next = nullptr;
    CLayerElement* prev = nullptr;
};

struct LayerBackground {
    bool visible = true;
    bool foreground = false;
    int32_t sprite = -1;
    bool htiled = false;
    bool vtiled = false;
    float xscale = 1.0f;
    float yscale = 1.0f;
    bool stretch = false;
    uint32_t blend = 0xFFFFFF;  // 0xBBGGRR
    float alpha = 1.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 0.0f;
    int32_t speedType = 0;  // 1 frames per game frame, otherwise frames per second
};

struct CLayerBackgroundElement : CLayerElement {
    LayerBackground* background = nullptr;  // owned (made with new, deleted when the element is removed)
};

struct CLayerInstanceElement : CLayerElement {
    int32_t instanceId = -1;
    CInstance* instance = nullptr;  // null while unbound
};

struct CLayerSpriteElement : CLayerElement {
    int32_t sprite = -1;
    float sequencePosition = 0.0f;
    float speedScale = 1.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
    float xscale = 1.0f, yscale = 1.0f;
    float angle = 0.0f;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    float x = 0.0f, y = 0.0f;
};

struct CLayerTilemap : CLayerElement {
    int32_t tileset = -1;
    float x = 0.0f, y = 0.0f;
    int32_t width = 0, height = 0;
    float frame = 0.0f;
    uint32_t* cells = nullptr;  // width x height TileData values
    uint32_t mask = 0x7FFFFFFF;
    // Set with the cells: they are a memory-manager block the map frees with
    // itself. Cells used in place inside the game's data are borrowed.
    bool ownsCells = false;
};

struct CLayerParticleElement : CLayerElement {
    int32_t system = -1;
    int32_t systemAsset = -1;
    float xscale = 1.0f, yscale = 1.0f;
    float angle = 0.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    float x = 0.0f, y = 0.0f;
};

struct CLayerTileElement : CLayerElement {
    bool visible = false;
    int32_t sprite = -1;
    float x = 0.0f, y = 0.0f;
    int32_t width = 0, height = 0;
    float xscale = 1.0f, yscale = 1.0f;
    float rotation = 0.0f;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    int32_t left = 0, top = 0;
};

// A sequence element: the fields the sequence step reads (sequence/Sequence_Step.h).
struct CLayerSequenceElement : CLayerElement, SequenceElementFields {};

// Keeps a layer's script and effect values alive: a collector root (object
// kind 7) for as long as its layer lives.
class Layer_GCProxy : public ZVObjectBase {
public:
    explicit Layer_GCProxy(CLayer* layer);
    bool Mark(uint32_t* bitmap, int bitCount) override;
    // Clears the back pointer and removes the root.
    void Release();
    CLayer* layer = nullptr;
};

struct LayerElementList {
    CLayerElement* head = nullptr;
    CLayerElement* tail = nullptr;
    int32_t count = 0;
    // How many of the elements are backgrounds, sprites or tilemaps: the
    // kinds the layer step advances. A list with none needs no step walk.
    int32_t steppedCount = 0;
};

// Whether the layer step advances elements of this kind.
inline bool LayerElement_IsStepped(int32_t kind) {
    return kind == LayerElement_Background || kind == LayerElement_Sprite || kind == LayerElement_Tilemap;
}

struct CLayer {
    int32_t id = -1;
    int32_t depth = 0;
    float x = 0.0f, y = 0.0f;
    float hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true;
    bool deleting = false;
    bool dynamic = false;
    char* name = nullptr;
    // Set with the name: it is a memory-manager block the layer frees with
    // itself. A name inside the game's data is borrowed.
    bool ownsName = false;
    RValue beginScript;    // number -1 when pooled
    RValue endScript;      // number -1 when pooled
    bool effectEnabled = true;
    bool effectEnabledRequested = true;
    RValue effect;                           // undefined when pooled
    LayerEffectParams* effectInfo = nullptr;  // owned
    int32_t shader = -1;
    LayerElementList elements;  // does not own the elements
    CLayer* next = nullptr;
    CLayer* prev = nullptr;
    Layer_GCProxy* gcProxy = nullptr;

    CLayer();
    // Validates and stores a layer script (number, int32, int64 or bool; or a
    // method value holding a function object). Raises "%s :: invalid script
    // reference" for anything else.
    void SetBeginScript(const RValue& value);
    void SetEndScript(const RValue& value);
    bool HasBeginScript() const;
    bool HasEndScript() const;
    // Stores the effect value with the same reference and proxy rules.
    void SetEffect(const RValue& value);
    // Replaces the name (freeing the old one when owned): a block the layer
    // takes, or text it borrows.
    void TakeName(char* text);
    void BorrowName(const char* text);
    // Teardown: name, effect description, proxy, element list; the record too
    // when asked.
    void Delete(bool freeRecord);
};

// ---- pools (records are never freed one by one) ----
// Fills every pool once; also deletes the layer-script instance and resets
// the global tilemap mask.
void Layer_InitPools();
bool Layer_PoolsInitialised();
CLayer* LayerPool_TakeLayer();
void LayerPool_GiveLayer(CLayer* layer);
// An element of the given kind with its pool defaults (kind and id -1 set).
CLayerElement* LayerPool_TakeElement(int32_t kind);
void LayerPool_GiveElement(CLayerElement* element);
// Records each pool has made so far and its next growth count (kind 0 = layers).
int32_t LayerPool_Allocated(int32_t kind);
int32_t LayerPool_GrowthCount(int32_t kind);
int32_t LayerPool_FreeCount(int32_t kind);

// ---- ids ----
int32_t Layer_NextElementId();  // takes the element counter's value and increments it
int32_t Layer_NewLayerId();     // max(layer counter, id base) + 1, stored in the counter
void Layer_SetIdBase(int32_t base);
int32_t Layer_GetIdBase();
void Layer_RaiseIdBase(int32_t id);  // id base = max(id base, id)

// ---- the room's layers and element maps ----
// Makes the room's three maps anew (capacity 128 unless given) and forgets lastFoundElement.
void Layer_MakeRoomMaps(CRoom* room);
CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name);
CLayer* Layer_CreateDynamic(CRoom* room, int32_t depth);
// Links a layer in before the first layer of strictly greater depth and
// enters it in the layer-id map.
void Layer_InsertLayer(CRoom* room, CLayer* layer);
// Appends a layer at the end of the list and enters it in the layer-id map.
void Layer_AppendLayer(CRoom* room, CLayer* layer);
// Unlinks a layer from the list and the layer-id map (does not give it back).
void Layer_UnlinkLayer(CRoom* room, CLayer* layer);
CLayer* Layer_FindById(CRoom* room, int32_t id);
CLayer* Layer_FindByName(CRoom* room, const char* name);
CLayerElement* Layer_FindElement(CRoom* room, int32_t elementId, CLayer** layerOut = nullptr);
// The first element of the layer's list whose name equals the given one
// ignoring ASCII case; unnamed elements never match.
CLayerElement* Layer_FindElementByName(CLayer* layer, const char* name);
CRoom* Layer_GetTargetRoom();
void Layer_SetTargetRoom(int32_t roomIndex);
int32_t Layer_GetTargetRoomIndex();
void Layer_InsertElement(CRoom* room, CLayer* layer, CLayerElement* element, bool atEnd);
// Unlinks an element from its layer's list only (maps untouched).
void Layer_UnlinkElement(CLayer* layer, CLayerElement* element);
int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool instantiate);
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool instantiate,
                                bool dynamicOnly);
void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance);
void Layer_DeleteElement(CRoom* room, int32_t elementId, bool deleteEmptyDynamicLayer, bool destroyInstance);
void Layer_Delete(CRoom* room, int32_t layerId);
// Moves the layer to its new place in the depth order (a dynamic layer may
// merge into one of the same depth). While the room's layers are being drawn
// the change waits until that walk ends, so that each visible layer is drawn
// exactly once per walk; until then the layer keeps its old depth.
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool mergeDynamic);
// The room draw's walk over the layers of a room: depth changes made between
// begin and end are carried out, in the order made, by the end.
void Layer_BeginDrawWalk(CRoom* room);
void Layer_EndDrawWalk();
CLayerParticleElement* Layer_NewParticleElement();
CLayerSequenceElement* Layer_NewSequenceElement();

// ---- the layer-script instance ----
// Made on first need (at (0, 0), of the internal object); null until then.
CInstance* Layer_GetScriptInstance();
void Layer_EnsureScriptInstance();
void Layer_DeleteScriptInstance();

// ---- tile cells ----
constexpr uint32_t TileData_IndexMask = 0x7FFFF;
constexpr uint32_t TileData_Mirror = 0x10000000;
constexpr uint32_t TileData_Flip = 0x20000000;
constexpr uint32_t TileData_Rotate = 0x40000000;
constexpr uint32_t TileData_DefaultMask = 0x7FFFFFFF;
uint32_t Tilemap_GetGlobalMask();
void Tilemap_SetGlobalMask(uint32_t mask);
// The cell at column x, row y masked by the tilemap's and the global mask;
// 0 outside the map or without cells.
uint32_t Tilemap_GetMaskedCell(const CLayerTilemap* map, int32_t x, int32_t y);
// Frames of a sprite as the layer step and the element builtins count them:
// 0 for a missing sprite.
int32_t Sprite_GetFrameCount(int32_t index);
// Largest cell block a tilemap may have (256 MiB of cells).
constexpr uint64_t TILEMAP_MAX_CELLS = uint64_t(1) << 26;
// A new zero-filled block of width x height cells (each raised to at least 1)
// holding the cells of the overlapping rectangle; nothing when both sizes are
// unchanged. False, the map untouched, when the block would be larger than
// TILEMAP_MAX_CELLS.
bool Tilemap_Resize(CLayerTilemap* map, int32_t width, int32_t height);
// Replaces the map's cells (freeing the old ones when owned): a MemAlloc
// block the map takes, or cells it borrows; null leaves it without cells.
void Tilemap_TakeCells(CLayerTilemap* map, uint32_t* cells);
void Tilemap_BorrowCells(CLayerTilemap* map, uint32_t* cells);
// Advances the animation time by one game frame and wraps it to the frame count.
void Tilemap_AdvanceFrame(CLayerTilemap* map, int64_t frameLengthMicros, int32_t frameCount, float gameFps);

// ---- building, copying, saving and tearing down a room's layers ----
// layerList points at the i32 count of the room data's layer list (a block
// of the loaded image); image/imageSize bound every offset read.
bool Layer_BuildRoomLayers(CRoom* room, const uint8_t* image, uint64_t imageSize, uint32_t layerListOffset,
                           const char** error = nullptr);
// The room's sequence list {i32 count, count sequence indices} at listOffset
// (0: none): a layer "Sequence" at depth 0 with an element for each index
// that names a sequence. False (error set) when the list does not fit the file.
bool Sequence_AddRoomSequences(CRoom* room, const uint8_t* image, uint64_t imageSize, uint32_t listOffset,
                               const char** error = nullptr);
void Layer_CopyRoomLayers(CRoom* dest, CRoom* source);
// Writes the saved layer records (i32 count, then each layer).
bool Layer_WriteToBuffer(CRoom* room, IBuffer* buffer);
bool Layer_ReadFromBuffer(CRoom* room, IBuffer* buffer);
void Layer_InstantiateElement(CRoom* room, CLayer* layer, CLayerElement* element);
void Layer_ReleaseElement(CRoom* room, CLayerElement* element);
void Layer_InstantiateRoomElements(CRoom* room);
void Layer_FreeRoomElements(CRoom* room);
void Layer_FreeRoomLayers(CRoom* room);
// Room destruction: every layer freed with CLayer::Delete, the maps freed.
void Layer_DestroyRoomLayers(CRoom* room);

// ---- instances on layers ----
void Layer_AddInstance(CRoom* room, CInstance* instance);
void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance);
void Layer_RemoveInstance(CRoom* room, CInstance* instance);
void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance);
void Layer_UpdateInstanceActive(CRoom* room, CInstance* instance);
void Layer_UpdateInstanceDepth(CRoom* room, CInstance* instance);
int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId);
// The layer an instance that is not on one goes to: the layer with its layer
// id, else the dynamic layer of its truncated depth, made when none exists.
CLayer* Layer_LayerForInstance(CRoom* room, CInstance* instance);
// The setter of the instance variable `layer`: off its layer, the id stored,
// then onto the layer with that id when the room has one.
void Layer_SetInstanceLayer(CRoom* room, CInstance* instance, int32_t layerId);
