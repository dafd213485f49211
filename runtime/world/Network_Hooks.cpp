// Fills in what the networking layer (network/) reaches of the layers above
// it through hooks: the ds_map table, buffers,
// async_load and the dispatch of asynchronous events. The runtime library's
// link interface names this file's marker, so every program that links the
// library has the hooks set before main.
#include <cstring>
#include <vector>

#include "data/DsMap.h"
#include "data/DsShared.h"
#include "data/DsTable.h"
#include "data/buffer/Buffer_Table.h"
#include "network/Network_Hooks.h"
#include "script/Variable_BuiltIn.h"
#include "world/MainLoop.h"

namespace {

int32_t MapFromPairs(const NetworkMapPair* pairs, int count) {
    std::vector<DsMapPair> copy;
    copy.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) copy.push_back({pairs[i].key, pairs[i].real, pairs[i].text});
    return DsMap_CreateFromPairs(copy.data(), count);
}

int32_t NewMap() {
    const int32_t slot = DsMap_ReserveIndex();
    g_DsMaps.items[slot] = new CDS_Map();
    return slot;
}

void MapAddTextIfAbsent(int32_t index, const char* key, const char* text) {
    if (CDS_Map* map = DsMap_Get(index)) map->AddStringKey(key, 0.0, text);
}

int32_t NewBufferFromBytes(const uint8_t* bytes, int32_t size) {
    const int32_t index = Buffer_New(size > 0 ? size : 0, 0, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return -1;
    if (size > 0) std::memcpy(buffer->Data(), bytes, static_cast<size_t>(size));
    return index;
}

bool Install() {
    g_networkHooks.lockMaps = DsMutex_Lock;
    g_networkHooks.unlockMaps = DsMutex_Unlock;
    g_networkHooks.mapFromPairs = MapFromPairs;
    g_networkHooks.newMap = NewMap;
    g_networkHooks.mapAddTextIfAbsent = MapAddTextIfAbsent;
    g_networkHooks.destroyMapAt = DS_DestroyMapAt;
    g_networkHooks.destroyMap = DsMap_Destroy;
    g_networkHooks.deleteBuffer = Buffer_Delete;
    g_networkHooks.newBufferFromBytes = NewBufferFromBytes;
    g_networkHooks.setAsyncLoad = BuiltinVar_SetAsyncLoad;
    g_networkHooks.getAsyncLoad = BuiltinVar_GetAsyncLoad;
    g_networkHooks.dispatchAsync = Event_DispatchAsync;
    return true;
}

}  // namespace

extern "C" {
// Named by the runtime library's link interface (-u) so this file is linked.
extern const bool tw_network_hooks;
const bool tw_network_hooks = Install();
}
