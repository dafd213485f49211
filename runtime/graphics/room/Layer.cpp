// Layers and their elements: pools, ids, the room's layer list and id maps,
// element ordering, deletion, depth changes and merging, layer scripts with
// their collector proxy, the layer-script instance and the target room.
#include "graphics/room/Layer.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "graphics/room/Particle_Elements.h"
#include "graphics/room/Sequence_Elements.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Method.h"
#include "core/ScriptRef.h"
#include "core/Timing.h"
#include "graphics/device/LayerEffectParams.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/Background.h"
#include "script/Error.h"
#include "sequence/Sequence_Step.h"
#include "sequence/TimeLine_Main.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

// ---------------------------------------------------------------------------
// Pools: one per record type. Free records are chained through their own
// next link (CLayer::next, CLayerElement::next); blocks are never freed.

constexpr int kPoolCount = 9;  // 0 layers, 1..8 element kinds (3 unused)

struct PoolBlock {
    PoolBlock* next;
};

struct LayerPoolState {
    void* head = nullptr;
    int32_t freeCount = 0;
    int32_t growth = 0;
    int32_t allocated = 0;
    PoolBlock* blocks = nullptr;  // every block made, kept reachable
};

LayerPoolState g_pools[kPoolCount];
bool g_poolsInitialised = false;

int32_t g_layerCounter = 0;
int32_t g_idBase = 0;
int32_t g_elementCounter = 0;
int32_t g_targetRoomIndex = -1;
CInstance* g_scriptInstance = nullptr;

// Depth changes made during a walk of the layers, carried out when it ends.
struct DeferredDepth {
    int32_t layerId;
    int32_t depth;
    bool mergeDynamic;
};
CRoom* g_walkRoom = nullptr;
int g_walkNesting = 0;
std::vector<DeferredDepth> g_deferredDepths;

constexpr int32_t kInitialCounts[kPoolCount] = {32, 32, 256, 0, 64, 32, 32, 1024, 32};

size_t RecordSize(int kind) {
    switch (kind) {
        case 0: return sizeof(CLayer);
        case LayerElement_Background: return sizeof(CLayerBackgroundElement);
        case LayerElement_Instance: return sizeof(CLayerInstanceElement);
        case LayerElement_Sprite: return sizeof(CLayerSpriteElement);
        case LayerElement_Tilemap: return sizeof(CLayerTilemap);
        case LayerElement_ParticleSystem: return sizeof(CLayerParticleElement);
        case LayerElement_Tile: return sizeof(CLayerTileElement);
        case LayerElement_Sequence: return sizeof(CLayerSequenceElement);
        default: return 0;
    }
}

// Constructs the pool defaults of a record in place.
void ConstructDefaults(int kind, void* p) {
    CLayerElement* e = nullptr;
    switch (kind) {
        case 0: new (p) CLayer(); return;
        case LayerElement_Background: e = new (p) CLayerBackgroundElement(); break;
        case LayerElement_Instance: e = new (p) CLayerInstanceElement(); break;
        case LayerElement_Sprite: e = new (p) CLayerSpriteElement(); break;
        case LayerElement_Tilemap: e = new (p) CLayerTilemap(); break;
        case LayerElement_ParticleSystem: e = new (p) CLayerParticleElement(); break;
        case LayerElement_Tile: e = new (p) CLayerTileElement(); break;
        case LayerElement_Sequence: e = new (p) CLayerSequenceElement(); break;
        default: return;
    }
    e->kind = kind;
}

void*& NextLink(int kind, void* record) {
    if (kind == 0) return reinterpret_cast<void*&>(static_cast<CLayer*>(record)->next);
    return reinterpret_cast<void*&>(static_cast<CLayerElement*>(record)->next);
}

void PushFree(int kind, void* record) {
    LayerPoolState& pool = g_pools[kind];
    NextLink(kind, record) = pool.head;
    pool.head = record;
    ++pool.freeCount;
}

// Makes count records with their defaults and puts them on the free list, in
// block order from the head.
void Refill(int kind, int32_t count) {
    const size_t size = RecordSize(kind);
    if (size == 0 || count <= 0) return;
    const size_t header = (sizeof(PoolBlock) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    auto* raw = static_cast<uint8_t*>(MemAlloc(header + size * static_cast<size_t>(count)));
    if (raw == nullptr) return;
    LayerPoolState& pool = g_pools[kind];
    auto* block = reinterpret_cast<PoolBlock*>(raw);
    block->next = pool.blocks;
    pool.blocks = block;
    uint8_t* first = raw + header;
    for (int32_t i = count - 1; i >= 0; --i) {
        void* rec = first + size * static_cast<size_t>(i);
        ConstructDefaults(kind, rec);
        PushFree(kind, rec);
    }
    pool.allocated += count;
}

void* Take(int kind) {
    if (kind < 0 || kind >= kPoolCount || RecordSize(kind) == 0) return nullptr;
    if (!g_poolsInitialised) Layer_InitPools();
    LayerPoolState& pool = g_pools[kind];
    if (pool.head == nullptr) {
        Refill(kind, pool.growth);
        pool.growth *= 2;
        if (pool.head == nullptr) return nullptr;
    }
    void* rec = pool.head;
    pool.head = NextLink(kind, rec);
    NextLink(kind, rec) = nullptr;
    --pool.freeCount;
    return rec;
}

bool IsMethodValue(const RValue& v) { return v.Kind() == VALUE_STRUCT && JS_IsCallable(&v); }

bool IsScriptIndexKind(const RValue& v) {
    const uint32_t k = v.Kind();
    return k == VALUE_NUMBER || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

bool NamesScript(const RValue& v) {
    if (IsScriptIndexKind(v)) return v.AsInt32() >= 0;
    if (v.Kind() == VALUE_STRUCT && v.obj != nullptr) return v.obj->objectKind == OBJECT_KIND_METHOD;
    return false;
}

void StoreWithProxy(CLayer* layer, RValue& slot, const RValue& value) {
    if (value.Kind() == VALUE_STRUCT && layer->gcProxy == nullptr) layer->gcProxy = new Layer_GCProxy(layer);
    GC_PushProtected(layer->gcProxy);
    slot.Assign(value);
    GC_PopProtected(1);
}

bool AsciiEqualNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// Frees what an element owns (background record, tilemap cells) before it
// goes back to its pool.
void FreeElementParts(CLayerElement* element) {
    if (element->kind == LayerElement_Background) {
        auto* bg = static_cast<CLayerBackgroundElement*>(element);
        delete bg->background;
        bg->background = nullptr;
    } else if (element->kind == LayerElement_Tilemap) {
        Tilemap_TakeCells(static_cast<CLayerTilemap*>(element), nullptr);
    }
}

// An instance element whose instance is bound and active.
bool IsActiveInstanceElement(const CLayerElement* e) {
    if (e->kind != LayerElement_Instance) return false;
    const CInstance* inst = static_cast<const CLayerInstanceElement*>(e)->instance;
    return inst != nullptr && (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) == 0;
}

// An instance element whose bound instance stands on the deactivated list.
bool IsOnDeactivatedList(const CLayerElement* e) {
    if (e->kind != LayerElement_Instance) return false;
    const CInstance* inst = static_cast<const CLayerInstanceElement*>(e)->instance;
    return inst != nullptr && (inst->instanceFlags & INSTANCE_FLAG_ON_DEACTIVATED_LIST) != 0;
}

// Links element into list after `after` (at the head when after is null).
void LinkAfter(LayerElementList& list, CLayerElement* after, CLayerElement* element) {
    element->prev = after;
    element->next = after != nullptr ? after->next : list.head;
    if (element->next != nullptr)
        element->next->prev = element;
    else
        list.tail = element;
    if (after != nullptr)
        after->next = element;
    else
        list.head = element;
    ++list.count;
    if (LayerElement_IsStepped(element->kind)) ++list.steppedCount;
}

void LinkLayerAfter(CRoom* room, CLayer* after, CLayer* layer) {
    layer->prev = after;
    layer->next = after != nullptr ? after->next : room->layerHead;
    if (layer->next != nullptr)
        layer->next->prev = layer;
    else
        room->layerTail = layer;
    if (after != nullptr)
        after->next = layer;
    else
        room->layerHead = layer;
    ++room->layerCount;
}

void UnlinkLayerOnly(CRoom* room, CLayer* layer) {
    if (layer->prev != nullptr)
        layer->prev->next = layer->next;
    else if (room->layerHead == layer)
        room->layerHead = layer->next;
    if (layer->next != nullptr)
        layer->next->prev = layer->prev;
    else if (room->layerTail == layer)
        room->layerTail = layer->prev;
    layer->next = layer->prev = nullptr;
    --room->layerCount;
}

// Moves the elements of `from` into `into` in the three runs of a merge.
void MergeElements(CLayer* from, CLayer* into) {
    // Split the source list into its three runs, each keeping its order.
    LayerElementList runs[3];
    int run = 0;
    for (CLayerElement* e = from->elements.head; e != nullptr;) {
        CLayerElement* next = e->next;
        if (run == 0 && !IsActiveInstanceElement(e)) run = 1;
        if (run == 1 && IsOnDeactivatedList(e)) run = 2;
        LinkAfter(runs[run], runs[run].tail, e);
        e->layer = into;
        if (e->kind == LayerElement_Instance) {
            CInstance* inst = static_cast<CLayerInstanceElement*>(e)->instance;
            if (inst != nullptr) inst->layer = into->id;
        }
        e = next;
    }
    from->elements = LayerElementList{};

    LayerElementList& target = into->elements;
    // Run 0 goes to the head of the target.
    CLayerElement* anchor = nullptr;
    for (CLayerElement* e = runs[0].head; e != nullptr;) {
        CLayerElement* next = e->next;
        LinkAfter(target, anchor, e);
        anchor = e;
        e = next;
    }
    // The target's first element of an instance on the deactivated list, and
    // its last active-instance element before that one.
    CLayerElement* firstDeactivated = nullptr;
    CLayerElement* lastActive = nullptr;
    for (CLayerElement* e = target.head; e != nullptr; e = e->next) {
        if (IsOnDeactivatedList(e)) {
            firstDeactivated = e;
            break;
        }
        if (IsActiveInstanceElement(e)) lastActive = e;
    }
    anchor = lastActive;
    for (CLayerElement* e = runs[1].head; e != nullptr;) {
        CLayerElement* next = e->next;
        LinkAfter(target, anchor, e);
        anchor = e;
        e = next;
    }
    anchor = firstDeactivated != nullptr ? firstDeactivated->prev : target.tail;
    for (CLayerElement* e = runs[2].head; e != nullptr;) {
        CLayerElement* next = e->next;
        LinkAfter(target, anchor, e);
        anchor = e;
        e = next;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Layer_GCProxy

Layer_GCProxy::Layer_GCProxy(CLayer* layer_) : ZVObjectBase(0, VALUE_UNSET), layer(layer_) {
    objectKind = OBJECT_KIND_CONTAINER;
    className = "Layer_GCProxy";
    RegisterWithCollector();
    GC_AddRoot(this);
}

bool Layer_GCProxy::Mark(uint32_t* bitmap, int bitCount) {
    const bool taken = ZVObjectBase::Mark(bitmap, bitCount);
    if (taken && layer != nullptr) {
        GC_MarkValue(&layer->beginScript, this);
        GC_MarkValue(&layer->endScript, this);
        GC_MarkValue(&layer->effect, this);
    }
    return taken;
}

void Layer_GCProxy::Release() {
    layer = nullptr;
    GC_RemoveRoot(this);
}

// ---------------------------------------------------------------------------
// CLayer

CLayer::CLayer() {
    beginScript.InitReal(-1.0);
    endScript.InitReal(-1.0);
    effect.kind = VALUE_UNDEFINED;
}

void CLayer::SetBeginScript(const RValue& value) {
    if (!IsScriptIndexKind(value) && !IsMethodValue(value))
        Error_Raise("%s :: invalid script reference", "layer_script_begin");
    StoreWithProxy(this, beginScript, value);
}

void CLayer::SetEndScript(const RValue& value) {
    if (!IsScriptIndexKind(value) && !IsMethodValue(value))
        Error_Raise("%s :: invalid script reference", "layer_script_end");
    StoreWithProxy(this, endScript, value);
}

bool CLayer::HasBeginScript() const { return NamesScript(beginScript); }
bool CLayer::HasEndScript() const { return NamesScript(endScript); }

void CLayer::SetEffect(const RValue& value) { StoreWithProxy(this, effect, value); }

void CLayer::TakeName(char* text) {
    if (ownsName) MemFree(name);
    name = text;
    ownsName = text != nullptr;
}

void CLayer::BorrowName(const char* text) {
    if (ownsName) MemFree(name);
    name = const_cast<char*>(text);
    ownsName = false;
}

void CLayer::Delete(bool freeRecord) {
    TakeName(nullptr);
    delete effectInfo;
    effectInfo = nullptr;
    if (gcProxy != nullptr) {
        gcProxy->Release();
        gcProxy = nullptr;
    }
    // Elements still linked here (a room being destroyed) go back to their pools.
    for (CLayerElement* e = elements.head; e != nullptr;) {
        CLayerElement* next = e->next;
        e->next = e->prev = nullptr;
        LayerPool_GiveElement(e);
        e = next;
    }
    elements = LayerElementList{};
    // Records live in pool blocks: "freeing" one returns it to its pool.
    if (freeRecord) LayerPool_GiveLayer(this);
}

// ---------------------------------------------------------------------------
// Pools

void Layer_InitPools() {
    if (!g_poolsInitialised) {
        g_poolsInitialised = true;
        for (int kind = 0; kind < kPoolCount; ++kind) {
            if (RecordSize(kind) == 0) continue;
            g_pools[kind].growth = kInitialCounts[kind];
            Refill(kind, kInitialCounts[kind]);
        }
    }
    Layer_DeleteScriptInstance();
    Tilemap_SetGlobalMask(TileData_DefaultMask);
}

bool Layer_PoolsInitialised() { return g_poolsInitialised; }

CLayer* LayerPool_TakeLayer() { return static_cast<CLayer*>(Take(0)); }

void LayerPool_GiveLayer(CLayer* layer) {
    if (layer == nullptr) return;
    layer->Delete(false);
    layer->~CLayer();
    new (layer) CLayer();
    PushFree(0, layer);
}

CLayerElement* LayerPool_TakeElement(int32_t kind) { return static_cast<CLayerElement*>(Take(kind)); }

void LayerPool_GiveElement(CLayerElement* element) {
    if (element == nullptr) return;
    const int kind = element->kind;
    if (kind <= 0 || kind >= kPoolCount || RecordSize(kind) == 0) return;
    FreeElementParts(element);
    ConstructDefaults(kind, element);
    PushFree(kind, element);
}

int32_t LayerPool_Allocated(int32_t kind) { return kind >= 0 && kind < kPoolCount ? g_pools[kind].allocated : 0; }
int32_t LayerPool_GrowthCount(int32_t kind) { return kind >= 0 && kind < kPoolCount ? g_pools[kind].growth : 0; }
int32_t LayerPool_FreeCount(int32_t kind) { return kind >= 0 && kind < kPoolCount ? g_pools[kind].freeCount : 0; }

// ---------------------------------------------------------------------------
// Ids

int32_t Layer_NextElementId() { return g_elementCounter++; }

int32_t Layer_NewLayerId() {
    const int32_t id = (g_layerCounter > g_idBase ? g_layerCounter : g_idBase) + 1;
    g_layerCounter = id;
    return id;
}

void Layer_SetIdBase(int32_t base) { g_idBase = base; }
int32_t Layer_GetIdBase() { return g_idBase; }
void Layer_RaiseIdBase(int32_t id) {
    if (id > g_idBase) g_idBase = id;
}

// ---------------------------------------------------------------------------
// The room's layers

void Layer_MakeRoomMaps(CRoom* room) {
    if (room == nullptr) return;
    room->layerMap = CHashMap<int32_t, CLayer*>(128);
    room->elementMap = CHashMap<int32_t, CLayerElement*>(128);
    room->instanceElementMap = CHashMap<int32_t, CLayerInstanceElement*>(128);
    room->lastFoundElement = nullptr;
}

CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name) {
    CLayer* layer = LayerPool_TakeLayer();
    if (layer == nullptr) return nullptr;
    layer->id = Layer_NewLayerId();
    layer->depth = depth;
    layer->dynamic = false;
    layer->TakeName(name != nullptr ? MemStrDup(name) : nullptr);
    if (room != nullptr) Layer_InsertLayer(room, layer);
    return layer;
}

CLayer* Layer_CreateDynamic(CRoom* room, int32_t depth) {
    CLayer* layer = Layer_Create(room, depth, nullptr);
    if (layer != nullptr) layer->dynamic = true;
    return layer;
}

void Layer_InsertLayer(CRoom* room, CLayer* layer) {
    if (room == nullptr || layer == nullptr) return;
    CLayer* after = room->layerTail;
    for (CLayer* l = room->layerHead; l != nullptr; l = l->next) {
        if (l->depth > layer->depth) {
            after = l->prev;
            break;
        }
    }
    LinkLayerAfter(room, after, layer);
    room->layerMap.Insert(layer->id, layer);
}

void Layer_AppendLayer(CRoom* room, CLayer* layer) {
    if (room == nullptr || layer == nullptr) return;
    LinkLayerAfter(room, room->layerTail, layer);
    room->layerMap.Insert(layer->id, layer);
}

void Layer_UnlinkLayer(CRoom* room, CLayer* layer) {
    if (room == nullptr || layer == nullptr) return;
    UnlinkLayerOnly(room, layer);
    auto* entry = room->layerMap.Find(layer->id);
    if (entry != nullptr && entry->v == layer) room->layerMap.Remove(layer->id);
}

CLayer* Layer_FindById(CRoom* room, int32_t id) {
    if (room == nullptr) return nullptr;
    auto* entry = room->layerMap.Find(id);
    return entry != nullptr ? entry->v : nullptr;
}

CLayer* Layer_FindByName(CRoom* room, const char* name) {
    if (room == nullptr || name == nullptr) return nullptr;
    for (CLayer* l = room->layerHead; l != nullptr; l = l->next)
        if (l->name != nullptr && AsciiEqualNoCase(l->name, name)) return l;
    return nullptr;
}

CLayerElement* Layer_FindElementByName(CLayer* layer, const char* name) {
    if (layer == nullptr || name == nullptr) return nullptr;
    for (CLayerElement* e = layer->elements.head; e != nullptr; e = e->next)
        if (e->name != nullptr && AsciiEqualNoCase(e->name, name)) return e;
    return nullptr;
}

CLayerElement* Layer_FindElement(CRoom* room, int32_t elementId, CLayer** layerOut) {
    if (room == nullptr) return nullptr;
    CLayerElement* found = room->lastFoundElement;
    if (found == nullptr || found->id != elementId) {
        auto* entry = room->elementMap.Find(elementId);
        if (entry == nullptr) return nullptr;
        found = entry->v;
        room->lastFoundElement = found;
    }
    if (layerOut != nullptr) *layerOut = found->layer;
    return found;
}

CRoom* Layer_GetTargetRoom() {
    // The stored record of the room, also when it is the current room's index.
    if (g_targetRoomIndex != -1) {
        if (CRoom* room = Room_Find(g_targetRoomIndex)) return room;
    }
    return Room_GetCurrent();
}

void Layer_SetTargetRoom(int32_t roomIndex) { g_targetRoomIndex = roomIndex; }
int32_t Layer_GetTargetRoomIndex() { return g_targetRoomIndex; }

// ---------------------------------------------------------------------------
// Elements

void Layer_InsertElement(CRoom* room, CLayer* layer, CLayerElement* element, bool atEnd) {
    if (room == nullptr || layer == nullptr || element == nullptr) return;
    LayerElementList& list = layer->elements;
    if (atEnd) {
        LinkAfter(list, list.tail, element);
    } else if (element->kind == LayerElement_Instance) {
        LinkAfter(list, nullptr, element);
    } else {
        CLayerElement* after = nullptr;
        for (CLayerElement* e = list.head; e != nullptr && IsActiveInstanceElement(e); e = e->next) after = e;
        LinkAfter(list, after, element);
    }
    element->layer = layer;
    room->elementMap.Insert(element->id, element);
    if (element->kind == LayerElement_Instance) {
        auto* ie = static_cast<CLayerInstanceElement*>(element);
        room->instanceElementMap.Insert(ie->instanceId, ie);
    }
}

void Layer_UnlinkElement(CLayer* layer, CLayerElement* element) {
    if (layer == nullptr || element == nullptr) return;
    LayerElementList& list = layer->elements;
    if (element->prev != nullptr)
        element->prev->next = element->next;
    else if (list.head == element)
        list.head = element->next;
    else
        return;  // not on this list
    if (element->next != nullptr)
        element->next->prev = element->prev;
    else
        list.tail = element->prev;
    element->next = element->prev = nullptr;
    --list.count;
    if (LayerElement_IsStepped(element->kind)) --list.steppedCount;
}

int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool instantiate) {
    if (room == nullptr || layer == nullptr || element == nullptr) return -1;
    element->id = Layer_NextElementId();
    Layer_InsertElement(room, layer, element, false);
    if (instantiate) Layer_InstantiateElement(room, layer, element);
    return element->id;
}

int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool instantiate,
                                bool dynamicOnly) {
    if (room == nullptr || element == nullptr) return -1;
    CLayer* found = nullptr;
    for (CLayer* l = room->layerHead; l != nullptr && l->depth <= depth; l = l->next) {
        if (l->depth == depth && (!dynamicOnly || l->dynamic)) {
            found = l;
            break;
        }
    }
    if (found == nullptr) {
        if (!dynamicOnly) return -1;
        found = Layer_CreateDynamic(room, depth);
        if (found == nullptr) return -1;
    }
    return Layer_AddElement(room, found, element, instantiate);
}

void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance) {
    if (room == nullptr || layer == nullptr || element == nullptr) return;
    auto* entry = room->elementMap.Find(element->id);
    if (entry != nullptr && entry->v == element) room->elementMap.Remove(element->id);
    if (room->lastFoundElement == element) room->lastFoundElement = nullptr;
    CInstance* bound =
        element->kind == LayerElement_Instance ? static_cast<CLayerInstanceElement*>(element)->instance : nullptr;
    Layer_ReleaseElement(room, element);
    int32_t destroyId = -1;
    if (element->kind == LayerElement_Instance) {
        auto* ie = static_cast<CLayerInstanceElement*>(element);
        // Only this element's own entry: another element may hold the id now.
        auto* ientry = room->instanceElementMap.Find(ie->instanceId);
        if (ientry != nullptr && ientry->v == ie) room->instanceElementMap.Remove(ie->instanceId);
        if (bound != nullptr) {
            bound->instanceFlags &= ~INSTANCE_FLAG_ON_LAYER;
            bound->layer = -1;
        }
        ie->instance = nullptr;
        if (destroyInstance) destroyId = ie->instanceId;
    }
    if (destroyId >= 0) {
        if (CInstance* inst = Instance_FindById(destroyId)) Instance_Destroy(inst, inst, destroyId, true, true);
    }
    Layer_UnlinkElement(layer, element);
    LayerPool_GiveElement(element);
}

void Layer_DeleteElement(CRoom* room, int32_t elementId, bool deleteEmptyDynamicLayer, bool destroyInstance) {
    if (room == nullptr) return;
    CLayer* layer = nullptr;
    CLayerElement* element = Layer_FindElement(room, elementId, &layer);
    if (element == nullptr || layer == nullptr) return;
    Layer_RemoveElement(room, layer, element, destroyInstance);
    if (deleteEmptyDynamicLayer && layer->dynamic && layer->elements.count == 0) Layer_Delete(room, layer->id);
}

void Layer_Delete(CRoom* room, int32_t layerId) {
    CLayer* layer = Layer_FindById(room, layerId);
    if (layer == nullptr || layer->deleting) return;
    layer->deleting = true;
    while (layer->elements.head != nullptr) Layer_RemoveElement(room, layer, layer->elements.head, true);
    Layer_UnlinkLayer(room, layer);
    layer->deleting = false;
    LayerPool_GiveLayer(layer);
}

void Layer_BeginDrawWalk(CRoom* room) {
    if (g_walkNesting++ == 0) g_walkRoom = room;
}

void Layer_EndDrawWalk() {
    if (g_walkNesting == 0 || --g_walkNesting > 0) return;
    CRoom* room = g_walkRoom;
    g_walkRoom = nullptr;
    // Found again by id: a layer may have been deleted, or merged away, since.
    std::vector<DeferredDepth> changes = std::move(g_deferredDepths);
    g_deferredDepths.clear();
    for (const DeferredDepth& change : changes)
        if (CLayer* layer = Layer_FindById(room, change.layerId))
            Layer_SetDepth(room, layer, change.depth, change.mergeDynamic);
}

void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool mergeDynamic) {
    if (room == nullptr || layer == nullptr) return;
    if (g_walkNesting > 0 && room == g_walkRoom) {
        g_deferredDepths.push_back({layer->id, depth, mergeDynamic});
        return;
    }
    if (layer->depth == depth) return;
    const int32_t oldDepth = layer->depth;
    layer->depth = depth;
    const bool mayMerge = mergeDynamic && layer->dynamic;
    CLayer* mergeTarget = nullptr;
    if (depth < oldDepth) {
        CLayer* after = nullptr;  // null: to the head
        for (CLayer* l = layer->prev; l != nullptr; l = l->prev) {
            if (mayMerge && l->dynamic && l->depth == depth) {
                mergeTarget = l;
                break;
            }
            if (l->depth < depth) {
                after = l;
                break;
            }
        }
        if (mergeTarget == nullptr && after != layer->prev) {
            UnlinkLayerOnly(room, layer);
            LinkLayerAfter(room, after, layer);
        }
    } else {
        CLayer* before = nullptr;  // null: to the tail
        for (CLayer* l = layer->next; l != nullptr; l = l->next) {
            if (mayMerge && l->dynamic && l->depth == depth) {
                mergeTarget = l;
                break;
            }
            if (l->depth > depth) {
                before = l;
                break;
            }
        }
        if (mergeTarget == nullptr && before != layer->next) {
            UnlinkLayerOnly(room, layer);
            LinkLayerAfter(room, before != nullptr ? before->prev : room->layerTail, layer);
        }
    }
    if (mergeTarget != nullptr) {
        MergeElements(layer, mergeTarget);
        Layer_UnlinkLayer(room, layer);
        LayerPool_GiveLayer(layer);
    }
}

CLayerParticleElement* Layer_NewParticleElement() {
    return static_cast<CLayerParticleElement*>(LayerPool_TakeElement(LayerElement_ParticleSystem));
}

CLayerSequenceElement* Layer_NewSequenceElement() {
    return static_cast<CLayerSequenceElement*>(LayerPool_TakeElement(LayerElement_Sequence));
}

// ---------------------------------------------------------------------------
// Runtime objects of elements

void Layer_InstantiateElement(CRoom* room, CLayer* layer, CLayerElement* element) {
    if (layer == nullptr || element == nullptr || element->runtimeCreated) return;
    switch (element->kind) {
        case LayerElement_Instance: {
            auto* ie = static_cast<CLayerInstanceElement*>(element);
            if (ie->instanceId < 0) return;
            CInstance* inst = Instance_FindById(ie->instanceId);
            if (inst == nullptr) return;
            if (room != nullptr && (inst->instanceFlags & INSTANCE_FLAG_ON_LAYER) != 0 && inst->layer != -1) {
                // The instance is bound elsewhere: that element leaves its layer.
                if (CLayer* old = Layer_FindById(room, inst->layer)) {
                    for (CLayerElement* e = old->elements.head; e != nullptr; e = e->next) {
                        if (e == element || e->kind != LayerElement_Instance) continue;
                        if (static_cast<CLayerInstanceElement*>(e)->instance != inst) continue;
                        auto* entry = room->elementMap.Find(e->id);
                        if (entry != nullptr && entry->v == e) room->elementMap.Remove(e->id);
                        if (room->lastFoundElement == e) room->lastFoundElement = nullptr;
                        Layer_UnlinkElement(old, e);
                        LayerPool_GiveElement(e);
                        break;
                    }
                }
            }
            ie->instance = inst;
            inst->instanceFlags |= INSTANCE_FLAG_ON_LAYER;
            inst->layer = layer->id;
            break;
        }
        case LayerElement_ParticleSystem:
            ParticleElement_Instantiate(room, static_cast<CLayerParticleElement*>(element));
            break;
        case LayerElement_Sequence:
            if (!SequenceElement_Instantiate(room, static_cast<CLayerSequenceElement*>(element))) return;
            break;
        default: break;
    }
    element->runtimeCreated = true;
}

void Layer_ReleaseElement(CRoom* room, CLayerElement* element) {
    if (element == nullptr || !element->runtimeCreated) return;
    if (element->kind == LayerElement_Sequence) {
        // Cleared first: the clean-up event may reach the element again.
        element->runtimeCreated = false;
        SequenceElement_Release(room, static_cast<CLayerSequenceElement*>(element));
        return;
    }
    if (element->kind == LayerElement_Instance) {
        auto* ie = static_cast<CLayerInstanceElement*>(element);
        if (CInstance* inst = Instance_FindById(ie->instanceId)) {
            inst->instanceFlags &= ~INSTANCE_FLAG_ON_LAYER;
            inst->layer = -1;
        }
        ie->instance = nullptr;
    }
    element->runtimeCreated = false;
}

// ---------------------------------------------------------------------------
// The layer-script instance

CInstance* Layer_GetScriptInstance() { return g_scriptInstance; }

void Layer_EnsureScriptInstance() {
    if (g_scriptInstance == nullptr) g_scriptInstance = new CInstance(0.0f, 0.0f, 0, Object_GetInternalIndex(), false);
}

void Layer_DeleteScriptInstance() {
    if (g_scriptInstance == nullptr) return;
    if (GC_IsActive())
        g_scriptInstance->ReleaseToCollector(true);
    else
        delete g_scriptInstance;
    g_scriptInstance = nullptr;
}

// ---------------------------------------------------------------------------
// The per-frame layer step

int32_t Sprite_GetFrameCount(int32_t index) {
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return 0;
    // A skeleton sprite counts the frames of its first animation (one without skeleton data).
    if (sprite->type == SPRITE_SKELETON) {
        if (sprite->skeleton == nullptr || sprite->skeleton->skeletonData == nullptr) return 1;
        const CSkeletonInstance probe(sprite->skeleton);
        return static_cast<int32_t>(probe.GetAnimationFrameCount(sprite, 0));
    }
    return sprite->num_subimages;
}

namespace {

float WrapOnce(float frame, int32_t count) {
    const float n = static_cast<float>(count);
    if (frame >= n)
        frame -= n;
    else if (frame < 0.0f)
        frame += n;
    return frame;
}

}  // namespace

void CRoom::StepLayers() {
    if (!Run_GetGameSpeedMode()) return;
    const float fps = static_cast<float>(g_GameSpeedClock.GetFPS());
    for (CLayer* layer = layerHead; layer != nullptr; layer = layer->next) {
        layer->x += layer->hspeed;
        layer->y += layer->vspeed;
        // Instance elements are only passed over (the walk stops at a
        // deactivated one): a layer with nothing to advance is not walked.
        if (layer->elements.steppedCount == 0) continue;
        for (CLayerElement* e = layer->elements.head; e != nullptr; e = e->next) {
            if (e->kind == LayerElement_Instance) {
                const CInstance* inst = static_cast<CLayerInstanceElement*>(e)->instance;
                if (inst != nullptr && (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) != 0) break;
            } else if (e->kind == LayerElement_Background) {
                LayerBackground* bg = static_cast<CLayerBackgroundElement*>(e)->background;
                if (bg == nullptr) continue;
                if (bg->speedType == 1)
                    bg->imageIndex += bg->imageSpeed;
                else if (fps != 0.0f)
                    bg->imageIndex += bg->imageSpeed / fps;
                bg->imageIndex = WrapOnce(bg->imageIndex, Sprite_GetFrameCount(bg->sprite));
            } else if (e->kind == LayerElement_Sprite) {
                auto* se = static_cast<CLayerSpriteElement*>(e);
                const CSprite* sprite = Sprite_Get(se->sprite);
                if (sprite == nullptr) continue;
                // A sprite played through its own sequence moves the element's
                // head as an instance's moves (without Animation End).
                if (auto* sequence = static_cast<CSequence*>(sprite->sequence);
                    SpriteSequence_FramesTrack(sequence) != nullptr) {
                    const SpriteSequenceHead head{&se->sequencePosition, nullptr, &se->imageIndex, &se->speedScale};
                    float at = 0.0f;
                    if (SpriteSequence_HeadForImage(sequence, se->sequencePosition, se->imageIndex,
                                                    static_cast<float>(Sprite_GetFrameCount(se->sprite)), &at))
                        SpriteSequence_SetHead(sequence, head, at, se->imageSpeed, true, se->id);
                    SpriteSequence_SetHead(
                        sequence, head,
                        SpriteSequence_NextHead(sequence, se->sequencePosition, se->imageSpeed, se->speedScale),
                        se->imageSpeed, false, se->id);
                    continue;
                }
                float step = sprite->playbackSpeed;
                if (sprite->playbackSpeedType != 1) step = fps != 0.0f ? step / fps : 0.0f;
                se->imageIndex = WrapOnce(se->imageIndex + step * se->imageSpeed, Sprite_GetFrameCount(se->sprite));
            } else if (e->kind == LayerElement_Tilemap) {
                auto* map = static_cast<CLayerTilemap*>(e);
                const CBackground* tileset = Background_Get(map->tileset);
                if (tileset != nullptr) Tilemap_AdvanceFrame(map, tileset->frameLength, tileset->frameCount, fps);
            }
        }
    }
}
