// The variable name tables: names to ids and back, and the global object.
#include "core/VariableNames.h"

#include <atomic>
#include <cstring>

#include "core/Hash.h"
#include "core/MemoryManager.h"

namespace {
VariableBuiltinFind g_builtinFind = nullptr;
VariableBuiltinName g_builtinName = nullptr;
}  // namespace

void Variable_SetBuiltinTable(VariableBuiltinFind find, VariableBuiltinName name) {
    g_builtinFind = find;
    g_builtinName = name;
}

int Variable_FindBuiltin(const char* name) { return g_builtinFind != nullptr ? g_builtinFind(name) : -1; }

ZVObjectBase* g_pGlobal = nullptr;

namespace {

using NameMap = CHashMap<const char*, int>;

constexpr int kNameMapInitialCapacity = 128;

// A growable list of owned name copies (memory-manager blocks). Entries may be
// null where a position was reserved but never named.
struct NameList {
    char** items = nullptr;
    int count = 0;
    int capacity = 0;

    void Free() {
        for (int i = 0; i < count; ++i) MemFree(items[i]);
        MemFree(items);
        items = nullptr;
        count = 0;
        capacity = 0;
    }
    // Frees the names and makes an empty list with room for n entries.
    void Reset(int n) {
        Free();
        if (n > 0) {
            items = static_cast<char**>(MemCalloc(static_cast<size_t>(n), sizeof(char*)));
            if (items != nullptr) capacity = n;
        }
    }
    // Room for at least n entries; new entries are null. False when the
    // memory manager could not provide it.
    bool Reserve(int n) {
        if (n <= capacity) return true;
        int grown = capacity < 16 ? 16 : capacity;
        while (grown < n) grown = grown > (1 << 29) ? n : grown * 2;
        void* block = MemRealloc(items, sizeof(char*) * static_cast<size_t>(grown));
        if (block == nullptr) return false;
        items = static_cast<char**>(block);
        std::memset(static_cast<void*>(items + capacity), 0, sizeof(char*) * static_cast<size_t>(grown - capacity));
        capacity = grown;
        return true;
    }
    // Appends a copy of name; its position, or -1 when out of memory.
    int Append(const char* name) {
        if (!Reserve(count + 1)) return -1;
        items[count] = MemStrDup(name);
        return count++;
    }
    int IndexOf(const char* name) const {
        for (int i = 0; i < count; ++i)
            if (items[i] != nullptr && std::strcmp(items[i], name) == 0) return i;
        return -1;
    }
};

// Name to id. The map owns a copy of every key it holds.
NameMap* g_nameMap = nullptr;
// Names of the ids from 100000, indexed by id - 100000.
NameList g_instanceNames;
// One entry per global slot.
NameList g_globalNames;
// Global name to its first slot; keys point at g_globalNames' copies.
NameMap* g_globalSlots = nullptr;
// Names of the old code format, indexed by id - 100000.
NameList g_legacyNames;
bool g_newCodeFormat = true;

NameMap& Names() {
    if (g_nameMap == nullptr) g_nameMap = new NameMap(kNameMapInitialCapacity);
    return *g_nameMap;
}

void FreeMap(NameMap*& map, bool ownsKeys) {
    if (map == nullptr) return;
    if (ownsKeys) {
        for (int i = 0; i < map->Capacity(); ++i) {
            NameMap::Element* e = map->Slot(i);
            if (e != nullptr) MemFree(const_cast<char*>(e->k));
        }
    }
    delete map;
    map = nullptr;
}

// Names found in the map lately, by the address of the caller's text: native
// code names its properties with the same literals again and again, and a
// look-up by address with one comparison of the text costs much less than
// hashing the text. An entry holds the map's own copy of the name and is used
// only while the text at the address still equals it and the map has not
// changed since (the epoch moves with every change, so an entry never
// outlives the copy it points at). Each thread has its own entries.
struct RecentName {
    const char* text = nullptr;
    const char* key = nullptr;
    int id = -1;
    uint32_t epoch = 0;
};
constexpr int kRecentNames = 16;
constinit thread_local RecentName t_recentNames[kRecentNames];
std::atomic<uint32_t> g_nameEpoch{1};

void NameMapChanged() { g_nameEpoch.fetch_add(1, std::memory_order_relaxed); }

RecentName& RecentFor(const char* name) {
    const auto address = reinterpret_cast<uintptr_t>(name);
    return t_recentNames[(address * 0x9E3779B97F4A7C15ull) >> 60];
}

// Whether two texts hold the same bytes (both non-null); names are short,
// so a plain loop beats a call.
inline bool SameText(const char* a, const char* b) {
    while (*a == *b) {
        if (*a == 0) return true;
        ++a;
        ++b;
    }
    return false;
}

// The map's look-up behind FindName, which notes what it found.
[[gnu::noinline]] bool FindNameInMap(const char* name, RecentName& recent, uint32_t epoch, int* id) {
    const NameMap::Element* e = g_nameMap->Find(name);
    if (e == nullptr) return false;
    recent = RecentName{name, e->k, e->v, epoch};
    *id = e->v;
    return true;
}

// The id the map gives the name in *id; false when the map does not hold it.
inline bool FindName(const char* name, int* id) {
    if (name == nullptr || g_nameMap == nullptr) return false;
    RecentName& recent = RecentFor(name);
    const uint32_t epoch = g_nameEpoch.load(std::memory_order_relaxed);
    if (recent.text == name && recent.epoch == epoch && SameText(recent.key, name)) {
        *id = recent.id;
        return true;
    }
    return FindNameInMap(name, recent, epoch, id);
}

// A new variable at the end of the instance-variable name table, registered in
// the map. -1 when memory runs out.
int AddInstanceVariable(const char* name) {
    int position = g_instanceNames.Append(name);
    if (position < 0) return -1;
    int id = VARIABLE_ID_BASE + position;
    Variable_AddName(name, id);
    return id;
}

}  // namespace

void Variable_InitTables(int globalCount, int instanceCount) {
    NameMapChanged();
    g_globalNames.Reset(globalCount);
    FreeMap(g_globalSlots, false);
    g_instanceNames.Reset(instanceCount);
    FreeMap(g_nameMap, true);
    g_nameMap = new NameMap(kNameMapInitialCapacity);
}

void Variable_FreeNameTables() {
    NameMapChanged();
    FreeMap(g_globalSlots, false);
    g_globalNames.Free();
    g_instanceNames.Free();
    g_legacyNames.Free();
    FreeMap(g_nameMap, true);
}

int Variable_Declare(const char* name) {
    if (name == nullptr) return -1;
    if (g_globalSlots != nullptr) {
        if (const auto* slot = g_globalSlots->Find(name)) return slot->v;
    }
    if (int id; FindName(name, &id) && id >= 0) return id;
    int builtin = Variable_FindBuiltin(name);
    if (builtin >= 0) return builtin;
    return AddInstanceVariable(name);
}

int Variable_DeclareLegacy(const char* name) {
    if (name == nullptr) return -1;
    int builtin = Variable_FindBuiltin(name);
    if (builtin >= 0) return builtin;
    int position = g_legacyNames.IndexOf(name);
    if (position < 0) position = g_legacyNames.Append(name);
    return position < 0 ? -1 : VARIABLE_ID_BASE + position;
}

int Variable_GetOrAddId(const char* name) {
    if (name == nullptr) return -1;
    if (int id; FindName(name, &id)) return id;
    int builtin = Variable_FindBuiltin(name);
    if (builtin >= 0) return builtin;
    return AddInstanceVariable(name);
}

int Variable_LookupId(const char* name) {
    int id;
    return FindName(name, &id) ? id : -1;
}

int Variable_FindId(void* ignored, const char* name) {
    (void)ignored;
    return Variable_LookupId(name);
}

int Variable_FindIdOfKind(const char* name, int kind) {
    if (name == nullptr) return -1;
    int builtin = Variable_FindBuiltin(name);
    if (builtin >= 0) return builtin;
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 4: return Variable_LookupId(name);
    default: return -1;
    }
}

const char* Variable_GetName(int selector, int id) {
    if (id < VARIABLE_ID_BASE) {
        // The global object's slots are addressed by their list position.
        if (selector == VARIABLE_SELECTOR_GLOBAL && id >= 0 && id < g_globalNames.count &&
            g_globalNames.items[id] != nullptr)
            return g_globalNames.items[id];
        return g_builtinName != nullptr ? g_builtinName(id) : "<unknown built-in variable>";
    }
    int index = id - VARIABLE_ID_BASE;
    if (!g_newCodeFormat && index < g_legacyNames.count && g_legacyNames.items[index] != nullptr)
        return g_legacyNames.items[index];
    // Names registered at run time (and with the old format, names the
    // legacy list does not hold) are in the instance-variable table or the map.
    if (index < g_instanceNames.count && g_instanceNames.items[index] != nullptr)
        return g_instanceNames.items[index];
    if (g_nameMap != nullptr) {
        for (int i = 0; i < g_nameMap->Capacity(); ++i) {
            const NameMap::Element* e = g_nameMap->Slot(i);
            if (e != nullptr && e->v == id) return e->k;
        }
    }
    return "<unknown variable>";
}

void Variable_AddName(const char* name, int id) {
    if (name == nullptr) return;
    NameMap& map = Names();
    NameMapChanged();
    if (auto* e = map.Find(name)) {
        e->v = id;
        return;
    }
    char* copy = MemStrDup(name);
    if (copy != nullptr) map.Insert(copy, id);
}

int Variable_AddGlobalName(const char* name) {
    if (name == nullptr) return -1;
    if (g_globalSlots != nullptr) {
        if (const auto* slot = g_globalSlots->Find(name)) return slot->v;
    }
    int position = g_globalNames.Append(name);
    if (position < 0) return -1;
    if (g_globalSlots == nullptr) g_globalSlots = new NameMap(kNameMapInitialCapacity);
    g_globalSlots->Insert(g_globalNames.items[position], position);
    return position;
}

int Variable_GlobalCount() { return g_globalNames.count; }

const char* Variable_GetGlobalName(int slot) {
    if (slot < 0 || slot >= g_globalNames.count) return nullptr;
    return g_globalNames.items[slot];
}

void Variable_SetInstanceName(int id, const char* name) {
    if (name == nullptr || id < VARIABLE_ID_BASE) return;
    int index = id - VARIABLE_ID_BASE;
    if (index == 0x7FFFFFFF || !g_instanceNames.Reserve(index + 1)) return;
    char* copy = MemStrDup(name);
    if (copy == nullptr) return;
    MemFree(g_instanceNames.items[index]);
    g_instanceNames.items[index] = copy;
    if (g_instanceNames.count <= index) g_instanceNames.count = index + 1;
}

int Variable_InstanceNameCount() { return g_instanceNames.count; }
int Variable_LegacyNameCount() { return g_legacyNames.count; }
int Variable_NameMapCount() { return g_nameMap != nullptr ? g_nameMap->Used() : 0; }
int Variable_NameMapCapacity() { return g_nameMap != nullptr ? g_nameMap->Capacity() : 0; }

void Variable_SetNewCodeFormat(bool newFormat) { g_newCodeFormat = newFormat; }
bool Variable_IsNewCodeFormat() { return g_newCodeFormat; }

