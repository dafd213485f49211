// The ds_map_ builtins and the native map entries. Maps are also built on the
// threads that prepare asynchronous events, so every builtin here holds
// DsMutex for its whole run (released on the error path too: a raised error
// may unwind through the handler).
#include <utility>

#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Convert.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "data/DsBuiltinHelpers.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsNative.h"
#include "data/DsShared.h"
#include "data/Function_DS.h"
#include "script/BuiltinResult.h"
#include "script/Code_Function.h"
#include "script/Error.h"

namespace {

constexpr int32_t kDefaultBuckets = 256;

// The map named by argument i; raises the index error and gives null when
// there is none (or the argument is missing).
CDS_Map* MapArg(int argc, RValue* args, int i) {
    CDS_Map* map = argc > i ? g_DsMaps.Get(ZVGI32(args, i)) : nullptr;
    if (map == nullptr) Error_Raise("%s", kDsNoStructure);
    return map;
}

void SetKey(RValue& result, const RValue* key) {
    if (key != nullptr) DS_SetMarkFreeResult(result, *key);
}

// add_list / add_map: the value must be a plain real (whole kind word 0)
// naming a live structure of the nested kind; it is added with the mark.
template <class T>
void AddNested(RValue& result, int argc, RValue* args, const DsTable<T>& table, uint32_t mark,
               const char* invalid) {
    DsMutexLock lock;
    Builtin_SetNumber(result, 0.0);
    CDS_Map* map = MapArg(argc, args, 0);
    if (map == nullptr) return;
    if (argc < 3 || args[2].kind != VALUE_NUMBER || !table.Valid(ZVGI32(args, 2))) {
        Error_Raise("%s", invalid);
        return;
    }
    RValue value(args[2].real);
    value.kind = VALUE_NUMBER | mark;
    if (map->Add(args[1], value)) Builtin_SetNumber(result, 1.0);
}

// replace_list / replace_map: the index is read as any number; the value keeps
// the low 28 bits of its kind word and gains the mark.
void ReplaceNested(RValue& result, int argc, RValue* args, uint32_t mark) {
    DsMutexLock lock;
    Builtin_SetNumber(result, 0.0);
    CDS_Map* map = MapArg(argc, args, 0);
    if (map == nullptr) return;
    if (argc < 3) {
        Error_Raise("%s", mark == DS_MARK_MAP ? "Invalid map index for value" : "Invalid list index for value");
        return;
    }
    const int32_t index = ZVGI32(args, 2);
    if (mark == DS_MARK_MAP) {
        if (g_DsMaps.Get(index) == map) {
            Error_Raise("Unable to use same map for replace");
            return;
        }
        if (!g_DsMaps.Valid(index)) {
            Error_Raise("Invalid map index for value");
            return;
        }
    } else if (!g_DsLists.Valid(index)) {
        Error_Raise("Invalid list index for value");
        return;
    }
    RValue value(args[2]);
    value.kind = (value.kind & 0x0FFFFFFFu) | mark;
    if (map->Replace(args[1], value)) Builtin_SetNumber(result, 1.0);
}

// keys_to_array / values_to_array: appends copies, in map order, to the given
// array (shared, from its current length) or to a new one.
void MapToArray(RValue& result, int argc, RValue* args, bool keys) {
    DsMutexLock lock;
    RValue_Destroy(&result);
    result.bits = 0;
    result.flags = 0;
    result.kind = VALUE_UNDEFINED;
    CDS_Map* map = MapArg(argc, args, 0);
    if (map == nullptr) return;
    int32_t i = 0;
    if (argc >= 2) {
        if (args[1].Kind() != VALUE_ARRAY || args[1].arr == nullptr) {
            Error_Raise("expected array got %s\n", RValue_KindName(&args[1]));
            return;
        }
        result.InitCopy(args[1]);
        i = result.arr->GetLength();
    }
    map->ForEach([&](const CDS_MapEntry& e) {
        RValue copy;
        DS_CopyMarkFree(&copy, keys ? e.key : e.value);
        if (result.Kind() == VALUE_ARRAY)
            RValue_SetArrayElement(&result, &copy, nullptr, i);
        else
            Array_SetValue(&result, &copy, nullptr, i);
        ++i;
    });
}

void SetMarkTest(RValue& result, int argc, RValue* args, uint32_t mark) {
    DsMutexLock lock;
    CDS_Map* map = MapArg(argc, args, 0);
    if (map == nullptr || argc < 2) return;
    if (const CDS_MapEntry* e = map->Find(args[1])) Builtin_SetBool(result, (e->value.kind & mark) != 0);
}

}  // namespace

// The most buckets a script may ask for (256 MB of bucket records).
constexpr int32_t kMaxBuckets = 1 << 24;

TW_DS_BUILTIN(ds_map_create) {
    TW_UNUSED_CONTEXT;
    DsMutexLock lock;
    int32_t buckets = kDefaultBuckets;
    if (argc == 1) {
        buckets = ZVGI32(args, 0);
        if (buckets < 1) buckets = kDefaultBuckets;  // no bucket to hold an entry otherwise
        // A count in the billions would ask for tens of gigabytes of buckets.
        if (buckets > kMaxBuckets) buckets = kMaxBuckets;
    }
    const int32_t index = DsMap_ReserveIndex();
    g_DsMaps.items[index] = argc == 1 ? new CDS_Map(buckets) : new CDS_Map();
    Builtin_SetNumber(result, index);
}

TW_DS_BUILTIN(ds_map_destroy) {
    TW_UNUSED_CONTEXT;
    (void)result;
    DsMutexLock lock;
    const int32_t index = argc >= 1 ? ZVGI32(args, 0) : -1;
    if (index < 0 || index >= g_DsMaps.length) {
        Error_Raise("%s", kDsNoStructure);
        return;
    }
    DS_DestroyMapAt(index);  // a slot freed before: nothing
}

TW_DS_BUILTIN(ds_map_clear) {
    TW_UNUSED_CONTEXT;
    (void)result;
    DsMutexLock lock;
    if (CDS_Map* map = MapArg(argc, args, 0)) map->Clear();
}

TW_DS_BUILTIN(ds_map_copy) {
    TW_UNUSED_CONTEXT;
    (void)result;
    DsMutexLock lock;
    CDS_Map* dest = MapArg(argc, args, 0);
    if (dest == nullptr) return;
    const CDS_Map* src = MapArg(argc, args, 1);
    // Copying a map onto itself would free its entries before reading them.
    if (src == nullptr || src == dest) return;
    dest->Copy(*src);
}

TW_DS_BUILTIN(ds_map_size) {
    TW_UNUSED_CONTEXT;
    DsMutexLock lock;
    if (CDS_Map* map = MapArg(argc, args, 0)) Builtin_SetNumber(result, map->Size());
}

TW_DS_BUILTIN(ds_map_empty) {
    TW_UNUSED_CONTEXT;
    DsMutexLock lock;
    if (CDS_Map* map = MapArg(argc, args, 0)) Builtin_SetNumber(result, map->Empty() ? 1.0 : 0.0);
}

TW_DS_BUILTIN(ds_map_add) {
    TW_UNUSED_CONTEXT;
    DsMutexLock lock;
    Builtin_SetNumber(result, 0.0);
    CDS_Map* map = MapArg(argc, args, 0);
    if (map == nullptr || argc < 3) return;
    if (map->Add(args[1], args[2])) Builtin_SetNumber(result, 1.0);
}

TW_DS_BUILTIN(ds_map_set) {
    TW_UNUSED_CONTEXT;
    (void)result;
    DsMutexLock lock;
    CDS_Map* map = MapArg(argc, args, 0);
    if (map == nullptr || argc < 3) return;
    map->Set(args[1], args[2], nullptr);
}

TW_DS_BUILTIN(ds_map_set_pre) {
    TW_UNUSED_CONTEXT;
    DsMutexLock lock;
    if (argc >= 3) DS_SetMarkFreeResult(result, args[2]);
    CDS_Map* map = MapArg(argc, args, 0);
    if (map == nullptr || argc < 3) return;
    map->Set(args[1], args[2], nullptr);
}

TW_DS_BUILTIN(ds_map_set_post) {
    TW_UNUSED_CONTEXT;
    DsMutexLock lock;
    CDS_Map* map = MapArg(argc, args, 0);
    if (map == nullptr || argc < 3) return;
    RValue old;
    map->Set(args[1], args[2], &old);
    old.kind &= VALUE_KIND_MASK;
    result = std::move(old);
}

TW_DS_BUILTIN(ds_map_add_list) {
    TW_UNUSED_CONTEXT;
    AddNested(result, argc, args, g_DsLists, DS_MARK_LIST, "Invalid list index for value");
}

TW_DS_BUILTIN(ds_map_add_map) {
    TW_UNUSED_CONTEXT;
    AddNested(result, argc, args, g_DsMaps, DS_MARK_MAP, "Invalid map index for value");
}

TW_DS_BUILTIN(ds_map_replace) {
    TW_UNUSED_CONTEXT;
    DsMutexLock lock;
    Builtin_SetNumber(result, 0.0);
    CDS_Map* map = MapArg(argc, args, 0);
    if (map == nullptr || argc < 3) return;
    if (map->Replace(args[1], args[2])) Builtin_SetNumber(result, 1.0);
}

TW_DS_BUILTIN(ds_map_replace_list) {
    TW_UNUSED_CONTEXT;
    ReplaceNested(result, argc, args, DS_MARK_LIST);
}

TW_DS_BUILTIN(ds_map_replace_map) {
    TW_UNUSED_CONTEXT;
    ReplaceNested(result, argc, args, DS_MARK_MAP);
}

TW_DS_BUILTIN(ds_map_delete) {
    TW_UNUSED_CONTEXT;
    (void)result;
    DsMutexLock lock;
    CDS_Map* map = MapArg(argc, args, 0);
    if (map == nullptr || argc < 2) return;
    map->Delete(args[1]);
}

TW_DS_BUILTIN(ds_map_exists) {
    TW_UNUSED_CONTEXT;
    DsMutexLock lock;
    CDS_Map* map = MapArg(argc, args, 0);
    if (map == nullptr || argc < 2) return;
    Builtin_SetNumber(result, map->Exists(args[1]) ? 1.0 : 0.0);
}

TW_DS_BUILTIN(ds_map_keys_to_array) {
    TW_UNUSED_CONTEXT;
    MapToArray(result, argc, args, true);
}

TW_DS_BUILTIN(ds_map_values_to_array) {
    TW_UNUSED_CONTEXT;
    MapToArray(result, argc, args, false);
}

TW_DS_BUILTIN(ds_map_find_value) {
    TW_UNUSED_CONTEXT;
    DsMutexLock lock;
    CDS_Map* map = MapArg(argc, args, 0);
    if (map == nullptr || argc < 2) return;
    if (const CDS_MapEntry* e = map->Find(args[1])) DS_SetMarkFreeResult(result, e->value);
}

TW_DS_BUILTIN(ds_map_is_map) {
    TW_UNUSED_CONTEXT;
    SetMarkTest(result, argc, args, DS_MARK_MAP);
}

TW_DS_BUILTIN(ds_map_is_list) {
    TW_UNUSED_CONTEXT;
    SetMarkTest(result, argc, args, DS_MARK_LIST);
}

TW_DS_BUILTIN(ds_map_find_previous) {
    TW_UNUSED_CONTEXT;
    DsMutexLock lock;
    CDS_Map* map = MapArg(argc, args, 0);
    if (map == nullptr || argc < 2) return;
    SetKey(result, map->FindPrevious(args[1]));
}

TW_DS_BUILTIN(ds_map_find_next) {
    TW_UNUSED_CONTEXT;
    DsMutexLock lock;
    CDS_Map* map = MapArg(argc, args, 0);
    if (map == nullptr || argc < 2) return;
    SetKey(result, map->FindNext(args[1]));
}

TW_DS_BUILTIN(ds_map_find_first) {
    TW_UNUSED_CONTEXT;
    DsMutexLock lock;
    if (CDS_Map* map = MapArg(argc, args, 0)) SetKey(result, map->FindFirst());
}

TW_DS_BUILTIN(ds_map_find_last) {
    TW_UNUSED_CONTEXT;
    DsMutexLock lock;
    if (CDS_Map* map = MapArg(argc, args, 0)) SetKey(result, map->FindLast());
}

TW_DS_BUILTIN(ds_map_write) {
    TW_UNUSED_CONTEXT;
    DsMutexLock lock;
    CDS_Map* map = MapArg(argc, args, 0);
    if (map == nullptr) return;
    char* text = map->WriteToString();
    RValue_Destroy(&result);
    result.flags = 0;
    RValue_InitString(&result, text != nullptr ? text : "");
    MemFree(text);
}

TW_DS_BUILTIN(ds_map_read) {
    TW_UNUSED_CONTEXT;
    (void)result;
    DsMutexLock lock;
    CDS_Map* map = MapArg(argc, args, 0);
    if (map == nullptr || argc < 2) return;
    // The legacy argument is read as for lists; the map text has one form.
    if (argc > 2) (void)ZVGI32(args, 2);
    map->ReadFromString(ZVGS(args, 1));
}

// ---- native entries ----

bool DsMap_Add(int32_t map, const RValue& key, const RValue& value) {
    DsMutexLock lock;
    CDS_Map* m = g_DsMaps.Get(map);
    if (m == nullptr) {
        Error_Raise("Data structure with index %d, does not exist", map);
        return false;
    }
    return m->Add(key, value);
}

namespace {

// Adds a string key with the value; false for a free slot (the callers pass
// a map they have just made, so that only guards against misuse).
bool AddWithStringKey(int32_t map, const char* key, const RValue& value) {
    DsMutexLock lock;
    CDS_Map* m = g_DsMaps.Get(map);
    if (m == nullptr) return false;
    RValue k;
    k.flags = 0;
    RValue_InitString(&k, key != nullptr ? key : "");
    return m->Add(k, value);
}

}  // namespace

bool DsMap_AddStringLocked(int32_t map, const char* key, const char* value) {
    RValue v;
    v.flags = 0;
    RValue_InitString(&v, value != nullptr ? value : "");
    return AddWithStringKey(map, key, v);
}

bool DsMap_AddRealLocked(int32_t map, const char* key, double value) {
    return AddWithStringKey(map, key, RValue(value));
}

bool DsMap_AddInt64Locked(int32_t map, const char* key, int64_t value) {
    RValue v;
    v.i64 = value;
    v.flags = 0;
    v.kind = VALUE_INT64;
    return AddWithStringKey(map, key, v);
}

void DsMap_ClearLocked(int32_t map) {
    DsMutexLock lock;
    CDS_Map* m = g_DsMaps.Get(map);
    if (m == nullptr) {
        Error_Raise("%s", kDsNoStructure);
        return;
    }
    m->Clear();
}

bool DsMap_AddList(int32_t map, const char* key, int32_t list) {
    DsMutexLock lock;
    CDS_Map* m = g_DsMaps.Get(map);
    if (m == nullptr) {
        Error_Raise("%s", kDsNoStructure);
        return false;
    }
    if (!g_DsLists.Valid(list)) {
        Error_Raise("Invalid list index for value");
        return false;
    }
    RValue k;
    k.flags = 0;
    RValue_InitString(&k, key != nullptr ? key : "");
    RValue v(static_cast<double>(list));
    v.kind = VALUE_NUMBER | DS_MARK_LIST;
    return m->Add(k, v);
}
