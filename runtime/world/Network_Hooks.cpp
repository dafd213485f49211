// Fills in what the asynchronous event list (network/Async_Events.cpp)
// reaches of the layers above it through hooks: the ds_map table, buffers,
// async_load and the dispatch of asynchronous events. The runtime library's
// link interface names this file's marker, so every program that links the
// library has the hooks set before main.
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

bool Install() {
    g_networkHooks.lockMaps = DsMutex_Lock;
    g_networkHooks.unlockMaps = DsMutex_Unlock;
    g_networkHooks.mapFromPairs = MapFromPairs;
    g_networkHooks.newMap = NewMap;
    g_networkHooks.destroyMapAt = DS_DestroyMapAt;
    g_networkHooks.destroyMap = DsMap_Destroy;
    g_networkHooks.deleteBuffer = Buffer_Delete;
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
