// Direct entries into the list and map tables for native code: the compiled
// game scripts, the socket layer's events and the extension runner interface.
// Each validates what it must and takes DsMutex as noted.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"

// Under DsMutex: CDS_Map::Add of copies of key and value. An invalid index
// raises "Data structure with index %d, does not exist" and gives false.
bool DsMap_Add(int32_t map, const RValue& key, const RValue& value);

// Under DsMutex: adds a string key with a string, real or int64 value; the
// result of CDS_Map::Add. The index is not validated beyond the slot holding
// a map (callers pass a map they have just made); a free slot gives false.
bool DsMap_AddStringLocked(int32_t map, const char* key, const char* value);
bool DsMap_AddRealLocked(int32_t map, const char* key, double value);
bool DsMap_AddInt64Locked(int32_t map, const char* key, int64_t value);

// Runner-interface entries for extensions.
// A new list, as ds_list_create; its index.
int32_t DsList_Create();
// Appends an int64 value (no lock); invalid list: the index error.
void DsList_AddInt64(int32_t list, int64_t value);
// Under DsMutex: appends the map index as a real marked as a nested map.
void DsList_AddMap(int32_t list, int32_t map);
// Under DsMutex: clears the list or map (nested marked structures destroyed).
void DsList_ClearLocked(int32_t list);
void DsMap_ClearLocked(int32_t map);
// Under DsMutex: adds the key with the list index as a real marked as a
// nested list. Invalid map: the index error; invalid list: "Invalid list
// index for value". The result of CDS_Map::Add (false on error).
bool DsMap_AddList(int32_t map, const char* key, int32_t list);
