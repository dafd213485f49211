#include "data/DsGrid.h"
#include "data/DsLinear.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsShared.h"
#include "data/DsTable.h"
#include "script/Variable_BuiltIn.h"

namespace {

// Destroys every container of a table, slot by slot, each slot freed before
// its container goes (a nested destruction reaching it finds it empty).
template <class T>
void DestroyAll(DsTable<T>& table) {
    for (int32_t i = 0; i < table.length; ++i) delete table.Take(i);
}

}  // namespace

void DS_FreeAll() {
    {
        DsMutexLock lock;
        DestroyAll(g_DsMaps);
        DestroyAll(g_DsLists);
        DestroyAll(g_DsStacks);
        DestroyAll(g_DsQueues);
        DestroyAll(g_DsGrids);
        DestroyAll(g_DsPriorities);
    }
    BuiltinVar_SetAsyncLoad(-1);
}
