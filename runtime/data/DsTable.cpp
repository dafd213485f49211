#include "data/DsTable.h"

#include <cmath>

#include "data/DsGrid.h"
#include "platform/Thread.h"

DsTable<CDS_Map> g_DsMaps;
DsTable<CDS_List> g_DsLists;
DsTable<CDS_Stack> g_DsStacks;
DsTable<CDS_Queue> g_DsQueues;
DsTable<CDS_Grid> g_DsGrids;
DsTable<CDS_Priority> g_DsPriorities;

double g_DsPrecision = 1e-08;

namespace {

// Made on first use under the language's guarded static initialisation, so
// two threads locking it for the first time at once both get the one mutex;
// the namespace-scope reference below makes that first use happen at start-up.
// Never destroyed: code running during process exit may still lock it.
Mutex& DsMutex() {
    static Mutex* const mutex = new Mutex("DsMutex");
    return *mutex;
}

[[maybe_unused]] Mutex& g_DsMutexAtStartup = DsMutex();

}  // namespace

void DsMutex_Lock() { DsMutex().Lock(); }
void DsMutex_Unlock() { DsMutex().Unlock(); }

int32_t DsMap_ReserveIndex() {
    DsMutexLock lock;
    return g_DsMaps.Reserve();
}

int32_t DsList_ReserveIndex() { return g_DsLists.Reserve(); }

int32_t DsGrid_Create(int32_t width, int32_t height) {
    const int32_t index = g_DsGrids.Reserve();
    g_DsGrids.items[index] = new CDS_Grid(width, height);
    return index;
}

CDS_Grid** DsGrid_GetTable(int32_t* length) {
    if (length != nullptr) *length = g_DsGrids.length;
    return g_DsGrids.items;
}
CDS_Priority** DsPriority_GetTable(int32_t* length) {
    if (length != nullptr) *length = g_DsPriorities.length;
    return g_DsPriorities.items;
}
CDS_Queue** DsQueue_GetTable(int32_t* length) {
    if (length != nullptr) *length = g_DsQueues.length;
    return g_DsQueues.items;
}
CDS_Stack** DsStack_GetTable(int32_t* length) {
    if (length != nullptr) *length = g_DsStacks.length;
    return g_DsStacks.items;
}

int32_t DsList_CountLive(int32_t* maxIndex, int32_t* length) { return g_DsLists.CountLive(maxIndex, length); }
int32_t DsMap_CountLive(int32_t* maxIndex, int32_t* length) { return g_DsMaps.CountLive(maxIndex, length); }
int32_t DsQueue_CountLive(int32_t* maxIndex, int32_t* length) { return g_DsQueues.CountLive(maxIndex, length); }
int32_t DsGrid_CountLive(int32_t* maxIndex, int32_t* length) { return g_DsGrids.CountLive(maxIndex, length); }
int32_t DsPriority_CountLive(int32_t* maxIndex, int32_t* length) {
    return g_DsPriorities.CountLive(maxIndex, length);
}
int32_t DsStack_CountLive(int32_t* maxIndex, int32_t* length) { return g_DsStacks.CountLive(maxIndex, length); }

double DS_SetPrecision(double x) {
    g_DsPrecision = std::fabs(x);
    return g_DsPrecision;
}
