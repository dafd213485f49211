// The effect registry, the making of effect instances, the layers' effects
// over a game's life and the temporary-surface pool.
#include "graphics/effects/EffectsManager.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/Method.h"
#include "script/LanguageSupport.h"
#include "core/MemoryManager.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/LayerEffectParams.h"
#include "graphics/device/Surface.h"
#include "graphics/effects/EffectInstance.h"
#include "graphics/room/Layer.h"
#include "graphics/shader/FilterHost.h"
#include "graphics/shader/Shader.h"
#include "script/Code_Variable.h"
#include "script/Script_Main.h"
#include "data/io/GameDataReads.h"
#include "world/Instance.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

void FreeInfoEntry(EffectInfo** value, EffectInfoMap::Element* entry) {
    if (value != nullptr && *value != nullptr) {
        EffectInfo_Clear(*value);
        delete *value;
        *value = nullptr;
    }
    if (entry != nullptr) {
        MemFree(const_cast<char*>(entry->k));
        entry->k = nullptr;
    }
}

EffectInfoMap& Registry() {
    static EffectInfoMap* map = [] {
        auto* m = new EffectInfoMap(128);
        m->deleter = FreeInfoEntry;
        return m;
    }();
    return *map;
}

struct State {
    CInstance* selfInstance = nullptr;
    int32_t frame = 0;
    std::vector<TempSurface> tempSurfaces;
    bool initialised = false;
};
State g;  // main thread only

bool HasPrefix(const char* text, const char* prefix) {
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Layers named "effect_..." or "filter_..." carry an effect without a description.
bool EffectLayerName(const char* name) { return HasPrefix(name, "effect_") || HasPrefix(name, "filter_"); }

void SetSingleLayerFlag(EffectInstance* instance, int32_t on) {
    if (instance == nullptr || instance->effectObject == nullptr) return;
    RValue v;
    v.flags = 0;
    v.i32 = on;
    v.kind = VALUE_INT32;
    instance->effectObject->AddRValue("twAffectsSingleLayerOnly", &v, 0);
}

void StoreOnLayer(CRoom* room, CLayer* layer, EffectInstance* instance) {
    RValue v;
    v.flags = 0;
    v.obj = instance;
    v.kind = VALUE_STRUCT;
    layer->SetEffect(v);
    room->AddEffectLayer(layer->id);
    v.kind = VALUE_UNSET;  // the layer holds its own copy
}

// A script effect's "@@Dispose@@": the struct's own "cleanup", when it has one.
void ScriptEffect_Dispose(RValue&, CInstance* self, CInstance*, int, RValue*) {
    FX_CallMethod(reinterpret_cast<ZVObjectBase*>(self), "cleanup", 0, nullptr);
}

void ReleaseSelfInstance() {
    delete g.selfInstance;
    g.selfInstance = nullptr;
}

// The instance is bare and not given to the collector: it lives from game
// start to game end whether or not a root container exists, and it outlives
// the object table of the game it was made in.
void MakeSelfInstance() {
    ReleaseSelfInstance();
    g.selfInstance = new CInstance();
}

// Reads a NUL-terminated text at a file offset; null when the offset lies
// outside the image or no NUL follows inside it.
const char* TextAt(const uint8_t* image, size_t imageSize, uint32_t offset, size_t* length) {
    if (offset == 0 || offset >= imageSize) return nullptr;
    const void* nul = std::memchr(image + offset, 0, imageSize - offset);
    if (nul == nullptr) return nullptr;
    *length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (image + offset));
    return reinterpret_cast<const char*>(image + offset);
}

}  // namespace

void StringHashMap_Insert(EffectInfoMap* map, char* key, EffectInfo* value) {
    if (map == nullptr) return;
    if (EffectInfoMap::Element* e = map->Find(key)) {
        if (map->deleter != nullptr) map->deleter(&e->v, e);
        e->k = key;
        e->v = value;
        return;
    }
    map->Insert(key, value);
}

namespace EffectsManager {

bool LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    if (image == nullptr || chunkOffset > imageSize || length > imageSize - chunkOffset || length < 8) {
        GameData_Fail("FEDS", "the chunk is too short for its count");
        return false;
    }
    uint32_t count = 0;
    GameData_ReadU32(image, imageSize, chunkOffset + 4, &count);
    if (count > (length - 8) / 4) {
        GameData_Fail("FEDS", "%u records do not fit in the chunk's %zu bytes", count, length);
        return false;
    }
    // Every record is checked before any is registered, so a broken chunk registers nothing.
    struct Record {
        const char* name;
        const char* json;
        size_t jsonLength;
    };
    std::vector<Record> records;
    records.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0, nameAt = 0, jsonAt = 0;
        GameData_ReadU32(image, imageSize, chunkOffset + 8 + 4 * size_t(i), &at);
        if (!GameData_ReadU32(image, imageSize, at, &nameAt) || !GameData_ReadU32(image, imageSize, size_t(at) + 4, &jsonAt)) {
            GameData_Fail("FEDS", "effect %u: record at %u lies outside the file", i, at);
            return false;
        }
        Record r{};
        size_t nameLength = 0;
        r.name = TextAt(image, imageSize, nameAt, &nameLength);
        r.json = TextAt(image, imageSize, jsonAt, &r.jsonLength);
        if (r.name == nullptr || r.json == nullptr) {
            GameData_Fail("FEDS", "effect %u: %s text at %u is outside the file or not terminated", i,
                          r.name == nullptr ? "name" : "description", r.name == nullptr ? nameAt : jsonAt);
            return false;
        }
        records.push_back(r);
    }
    for (const Record& r : records) {
        auto* info = new EffectInfo();
        EffectInfo_Parse(info, r.json, r.jsonLength);
        StringHashMap_Insert(&Registry(), MemStrDup(r.name), info);
    }
    return true;
}

EffectInfo* GetInfo(const char* name) {
    if (name == nullptr) name = "";
    if (EffectInfoMap::Element* e = Registry().Find(name)) return e->v;

    const std::string variable = std::string(name) + "_info";
    if (g_pGlobal != nullptr) {
        const int id = Variable_LookupId(variable.c_str());
        RValue* value = nullptr;
        if (id >= 0) {
            if (g_pGlobal->slots != nullptr && static_cast<uint32_t>(id) < g_pGlobal->slotCount)
                value = g_pGlobal->GetSlot(id);
            else
                value = g_pGlobal->FindVariable(id);
        }
        // A declared global that was never given a value holds no description.
        if (value != nullptr && value->Kind() != VALUE_UNSET && value->Kind() != VALUE_UNDEFINED) {
            // The text is copied: the parse may raise an error that runs scripts.
            const std::string text = ZVGS(value, 0);
            DebugConsole->Output("Info string found for filter/effect \"%s\":\n%s\n", name, text.c_str());
            auto* info = new EffectInfo();
            StringHashMap_Insert(&Registry(), MemStrDup(name), info);
            EffectInfo_Parse(info, text.c_str(), text.size());
            return info;
        }
    }

    auto* info = new EffectInfo();
    info->name = MemStrDup(name);
    info->displayName = MemStrDup(name);
    info->kind = HasPrefix(name, "effect_") || HasPrefix(name, "_effect_") ? EffectKind_Script : EffectKind_Filter;
    info->target = EffectInfo_MakeTarget(info->kind, name);
    StringHashMap_Insert(&Registry(), MemStrDup(name), info);
    return info;
}

EffectInstance* Create(const char* name) {
    if (name == nullptr) return nullptr;
    EffectInfo* info = GetInfo(name);
    ZVObjectBase* effectObject = nullptr;
    if (info->kind == EffectKind_Script) {
        const int script = Script_FindByShortName(info->target);
        if (script < 0) return nullptr;
        if (g.selfInstance == nullptr) MakeSelfInstance();
        RValue args[1];
        args[0].flags = 0;
        args[0].InitReal(static_cast<double>(script));
        RValue made;
        F_JS_NewTWLObject(made, g.selfInstance, g.selfInstance, 1, args);
        if (made.Kind() != VALUE_STRUCT || made.obj == nullptr) return nullptr;
        effectObject = made.obj;
        effectObject->AddObject("@@Dispose@@", JS_CreateNativeFunction(ScriptEffect_Dispose, 0, false), 0);
        GC_PushProtected(effectObject);
        auto* instance = new EffectInstance(effectObject, info);
        GC_PopProtected(1);
        instance->ApplyDefaults();
        SetSingleLayerFlag(instance, 0);
        return instance;
    }
    if (info->kind == EffectKind_Filter) {
        const int index = Shader_FindByName(info->target);
        CShader* shader = index >= 0 ? Shader_Get(index) : nullptr;
        if (shader == nullptr) return nullptr;
        effectObject = new FilterHost(shader, info);
        auto* instance = new EffectInstance(effectObject, info);
        instance->ApplyDefaults();
        SetSingleLayerFlag(instance, 0);
        return instance;
    }
    return nullptr;
}

void Init() {
    if (g.initialised) return;
    MakeSelfInstance();
    const int rooms = Room_GetCount();
    for (int r = 0; r < rooms; ++r) {
        CRoom* room = Room_Find(r);
        if (room == nullptr) continue;
        for (CLayer* layer = room->layerHead; layer != nullptr; layer = layer->next) {
            if (layer->effectInfo == nullptr) {
                if (!EffectLayerName(layer->name)) continue;
                const std::string internal = std::string("_") + layer->name;
                GetInfo(internal.c_str());
            }
            InstantiateLayerEffect(room, layer);
        }
    }
    g.initialised = true;
}

void InstantiateLayerEffect(CRoom* room, CLayer* layer) {
    if (room == nullptr || layer == nullptr) return;
    if (const LayerEffectParams* params = layer->effectInfo) {
        EffectInstance* instance = Create(params->typeName);
        if (instance == nullptr) return;
        StoreOnLayer(room, layer, instance);
        for (int32_t i = 0; i < params->paramCount && params->params != nullptr; ++i) {
            const LayerEffectParam& p = params->params[i];
            instance->SetParamRaw(p.name, p.kind, p.valueCount, p.values);
        }
        SetSingleLayerFlag(instance, params->affectsSingleLayerOnly ? 1 : 0);
        return;
    }
    if (!EffectLayerName(layer->name) || layer->effect.Kind() != VALUE_UNDEFINED) return;
    const std::string internal = std::string("_") + layer->name;
    EffectInstance* instance = Create(internal.c_str());
    if (instance == nullptr) return;
    StoreOnLayer(room, layer, instance);
    SetSingleLayerFlag(instance, 0);
}

void Step(CRoom* room) {
    if (room == nullptr) room = Room_GetCurrent();
    if (room == nullptr) return;
    for (int32_t i = 0; i < room->effectLayerCount; ++i) {
        CLayer* layer = Layer_FindById(room, room->effectLayerIds[i]);
        if (layer == nullptr) continue;
        layer->effectEnabled = layer->effectEnabledRequested;
        if (!layer->visible || !layer->effectEnabled) continue;
        EffectInstance* instance = FX_GetEffectInstance(&layer->effect);
        if (instance == nullptr || instance->lastStepFrame == g.frame) continue;
        FX_CallMethod(instance->effectObject, "step", 0, nullptr);
        instance->lastStepFrame = g.frame;
    }
    auto& pool = g.tempSurfaces;
    for (size_t i = 0; i < pool.size();) {
        const TempSurface& t = pool[i];
        if ((t.inUse || g.frame - t.lastUsedFrame <= 1) && GR_Surface_Exists(t.surface)) {
            ++i;
            continue;
        }
        if (GR_Surface_Exists(t.surface)) GR_Surface_Free(t.surface, false);
        pool[i] = pool.back();
        pool.pop_back();
    }
    ++g.frame;
}

void Shutdown() {
    const int rooms = Room_GetCount();
    RValue undefined;
    undefined.flags = 0;
    undefined.bits = 0;
    undefined.kind = VALUE_UNDEFINED;
    for (int r = 0; r < rooms; ++r) {
        CRoom* room = Room_Find(r);
        if (room == nullptr) continue;
        for (int32_t i = 0; i < room->effectLayerCount; ++i) {
            CLayer* layer = Layer_FindById(room, room->effectLayerIds[i]);
            if (layer == nullptr) continue;
            if (layer->gcProxy != nullptr) layer->SetEffect(undefined);
        }
        room->ClearEffectLayers();
    }
    ReleaseSelfInstance();
    for (const TempSurface& t : g.tempSurfaces)
        if (GR_Surface_Exists(t.surface)) GR_Surface_Free(t.surface, false);
    g.tempSurfaces.clear();
    g.tempSurfaces.shrink_to_fit();
    g.initialised = false;
}

int32_t AcquireTempSurface(int width, int height) {
    for (TempSurface& t : g.tempSurfaces) {
        if (!t.inUse && t.width == width && t.height == height && GR_Surface_Exists(t.surface)) {
            t.inUse = true;
            return t.surface;
        }
    }
    const int32_t surface = GR_Surface_Create(width, height, -1, eSurface_RGBA8);
    if (surface < 0) return surface;
    TempSurface t;
    t.width = width;
    t.height = height;
    t.surface = surface;
    t.inUse = true;
    g.tempSurfaces.push_back(t);
    return surface;
}

void ReleaseTempSurface(int32_t surface) {
    bool released = false, idle = false;
    for (TempSurface& t : g.tempSurfaces) {
        if (t.surface != surface) continue;
        if (t.inUse) {
            t.inUse = false;
            t.lastUsedFrame = g.frame;
            released = true;
        } else {
            idle = true;
        }
    }
    if (idle && !released)
        DebugConsole->Output("Temporary surface %d released while not in use\n", static_cast<int>(surface));
}

bool IsInitialised() { return g.initialised; }
int32_t Frame() { return g.frame; }
int32_t TempSurfaceCount() { return static_cast<int32_t>(g.tempSurfaces.size()); }
const TempSurface* GetTempSurface(int32_t i) {
    if (i < 0 || i >= TempSurfaceCount()) return nullptr;
    return &g.tempSurfaces[size_t(i)];
}
CInstance* SelfInstance() { return g.selfInstance; }
int32_t RegisteredCount() { return Registry().Used(); }
void ClearRegistry() { Registry().Clear(); }

}  // namespace EffectsManager
