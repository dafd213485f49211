// Data-structure tables: scripts hold small integer indices, and one table per
// kind maps an index to its container. The lowest free slot is handed out
// first, slots never move and a table never shrinks. "DsMutex" guards the map
// and list tables (other threads build the maps of asynchronous events); the
// grid, stack, queue and priority tables are main-thread only.
#pragma once
#include <cstdint>

#include "core/MemoryManager.h"

class CDS_Map;
class CDS_List;
class CDS_Stack;
class CDS_Queue;
class CDS_Grid;
class CDS_Priority;

// Kind codes of ds_exists and of the collector proxies.
enum DsKind : int32_t {
    DS_KIND_MAP = 1,
    DS_KIND_LIST = 2,
    DS_KIND_STACK = 3,
    DS_KIND_QUEUE = 4,
    DS_KIND_GRID = 5,
    DS_KIND_PRIORITY = 6,
};

template <class T>
struct DsTable {
    T** items = nullptr;   // null entry: a free slot
    int32_t length = 0;    // one past the highest index ever handed out
    int32_t capacity = 0;  // entries allocated in items

    // The container at a valid index, else null.
    T* Get(int32_t index) const { return (index >= 0 && index < length) ? items[index] : nullptr; }
    bool Valid(int32_t index) const { return Get(index) != nullptr; }

    // The lowest free slot, or a new one at the end (the array grows by 16
    // entries at a time). The slot stays null until the caller stores into it.
    int32_t Reserve() {
        for (int32_t i = 0; i < length; ++i)
            if (items[i] == nullptr) return i;
        if (length >= capacity) {
            items = static_cast<T**>(MemRealloc(items, sizeof(T*) * static_cast<size_t>(length + 16)));
            for (int32_t i = capacity; i < length + 16; ++i) items[i] = nullptr;
            capacity = length + 16;
        }
        return length++;
    }
    // Takes the container out of its slot (null for an invalid index); the
    // caller destroys it. Freeing the slot first means that a structure reached
    // again while it is being destroyed finds its slot empty.
    T* Take(int32_t index) {
        T* c = Get(index);
        if (c != nullptr) items[index] = nullptr;
        return c;
    }
    // Live slots, the highest live index (-1 when none) and the length.
    int32_t CountLive(int32_t* maxIndex, int32_t* len) const {
        int32_t live = 0, top = -1;
        for (int32_t i = 0; i < length; ++i)
            if (items[i] != nullptr) {
                ++live;
                top = i;
            }
        if (maxIndex != nullptr) *maxIndex = top;
        if (len != nullptr) *len = length;
        return live;
    }
};

extern DsTable<CDS_Map> g_DsMaps;
extern DsTable<CDS_List> g_DsLists;
extern DsTable<CDS_Stack> g_DsStacks;
extern DsTable<CDS_Queue> g_DsQueues;
extern DsTable<CDS_Grid> g_DsGrids;
extern DsTable<CDS_Priority> g_DsPriorities;

// "DsMutex": re-entrant, made at start-up (before any thread can race to make
// it) and kept for the life of the process.
void DsMutex_Lock();
void DsMutex_Unlock();
// Holds DsMutex for a scope.
class DsMutexLock {
public:
    DsMutexLock() { DsMutex_Lock(); }
    ~DsMutexLock() { DsMutex_Unlock(); }
    DsMutexLock(const DsMutexLock&) = delete;
    DsMutexLock& operator=(const DsMutexLock&) = delete;
};

// Under DsMutex: the next map index; the slot stays null until the caller,
// still holding DsMutex, stores a new map in it.
int32_t DsMap_ReserveIndex();
// The same for lists, without taking the lock (the caller holds it).
int32_t DsList_ReserveIndex();
// A new grid of that size at a new grid index (main thread, no lock).
int32_t DsGrid_Create(int32_t width, int32_t height);

// The items pointer and length of a table.
CDS_Grid** DsGrid_GetTable(int32_t* length);
CDS_Priority** DsPriority_GetTable(int32_t* length);
CDS_Queue** DsQueue_GetTable(int32_t* length);
CDS_Stack** DsStack_GetTable(int32_t* length);

// Live counters: the number of live slots, the highest live index (-1 when
// none) and the table length. No lock.
int32_t DsList_CountLive(int32_t* maxIndex, int32_t* length);
int32_t DsMap_CountLive(int32_t* maxIndex, int32_t* length);
int32_t DsQueue_CountLive(int32_t* maxIndex, int32_t* length);
int32_t DsGrid_CountLive(int32_t* maxIndex, int32_t* length);
int32_t DsPriority_CountLive(int32_t* maxIndex, int32_t* length);
int32_t DsStack_CountLive(int32_t* maxIndex, int32_t* length);

// The tolerance of every comparison between stored values (initially 1e-08).
extern double g_DsPrecision;
// Stores |x| as the precision and returns it.
double DS_SetPrecision(double x);

// Destroys every structure of every kind (maps and lists with their nested
// structures, then stacks, queues and grids, then priority queues) and frees
// every slot; lengths and capacities stay. Sets async_load to -1. Runs once at
// shutdown.
void DS_FreeAll();
