// The effect manager: the registry of effect descriptions (from the game
// data's "FEDS" chunk, from a global variable holding JSON, or made up from
// the name), the making of effect instances, the game-start pass that
// attaches effects to the layers of every room, the per-frame step and the
// pool of temporary surfaces that filters draw through. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Hash.h"
#include "graphics/effects/EffectInfo.h"

class CRoom;
class CInstance;
class EffectInstance;
struct CLayer;

using EffectInfoMap = CHashMap<const char*, EffectInfo*>;

// Inserts under an owned key; an existing equal key has its entry handed to
// the map's deleter and replaced by the new key and value.
void StringHashMap_Insert(EffectInfoMap* map, char* key, EffectInfo* value);

struct TempSurface {
    int32_t width = 0, height = 0;
    int32_t surface = -1;
    int32_t lastUsedFrame = -1;
    bool inUse = false;
};

namespace EffectsManager {

// Registers every record of the "FEDS" chunk (payload at chunkOffset of the
// image): u32 unused, u32 count, count record offsets; a record is the file
// offsets of the effect's name and of its JSON text (both NUL-terminated).
// A broken chunk fails the load and registers nothing.
bool LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// The description of the name; never null (an unknown name gets one from the
// global variable "<name>_info" when it holds JSON, else a default one).
EffectInfo* GetInfo(const char* name);
// Null when the name is null, its description has kind 0, or the filter's
// shader or the effect's constructor does not exist.
EffectInstance* Create(const char* name);
// Once per game start: attaches effect instances to the layers of every room.
void Init();
void InstantiateLayerEffect(CRoom* room, CLayer* layer);
// Per frame: the effect layers' enable flags, "step" once per instance, the
// temporary-surface sweep; then the frame counter advances.
void Step(CRoom* room);
// Game end: undoes Init and frees the pool.
void Shutdown();

int32_t AcquireTempSurface(int width, int height);
void ReleaseTempSurface(int32_t surface);

// ---- state read by tests ----
bool IsInitialised();
int32_t Frame();
int32_t TempSurfaceCount();
const TempSurface* GetTempSurface(int32_t i);
CInstance* SelfInstance();
// Number of registered descriptions.
int32_t RegisteredCount();
// Drops every description (tests and data reloads); Shutdown first.
void ClearRegistry();

}  // namespace EffectsManager
