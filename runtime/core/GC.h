// The garbage collector: a generational, incremental mark-and-sweep collector
// over one object table, with a mark bitmap, five generations (index ranges,
// remembered sets, statistics), a write barrier that keeps incremental marking
// correct, finalisers, promotion and compaction, and the "GC Thread" that
// releases the contents of freed objects.
//
// Everything runs on the main thread except the collector thread, which only
// touches objects that are already unreachable and out of the table, the
// decref list and its own per-kind lists of freed objects.
#pragma once
#include <cstdint>

#include "core/Hash.h"

class ZVObjectBase;
class RefDynamicArrayOfRValue;
struct RValue;

constexpr int GC_GENERATION_COUNT = 5;
constexpr int64_t GC_DEFAULT_TARGET_FRAME_TIME = 100;  // microseconds

// References that the collector thread leaves for the main thread to drop,
// and the memory it returns once the main thread has dropped them.
struct DecRefList {
    // Released 16-byte map blocks, linked through their first word; they go
    // back to the value pool on the main thread.
    void* chainHead = nullptr;
    void* chainTail = nullptr;
    int64_t chainCount = 0;
    // Values whose string or array reference must be dropped; kind 1 = the
    // value is a map block (returns to the pool afterwards), 0 = it lies in a
    // block that the collector thread frees with its next batch.
    RValue** values = nullptr;
    uint8_t* kinds = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    // Arrays (and detached slot arrays) that stay allocated until the
    // collector thread's next batch, because the values above point into them.
    RefDynamicArrayOfRValue** arrays = nullptr;
    int32_t arrayCapacity = 0;
    int32_t arrayCount = 0;
    void** blocks = nullptr;
    int32_t blockCapacity = 0;
    int32_t blockCount = 0;

    void AddValue(RValue* value, uint8_t kind);
    void ChainBlock(RValue* block);
    void AddArray(RefDynamicArrayOfRValue* array);
    void AddDeferredBlock(void* block);
};

// A run of table indices offered for reuse lowest first, [next, end); the
// free-stack entries above base were pushed after it and come first.
struct GCFreeRange {
    int32_t next;
    int32_t end;
    int32_t base;
};

// The object table: an object's tableIndex is its slot. Every empty slot is
// on the free stack or in one of the free ranges (an entry may be stale: it
// is checked when taken), so finding a slot never scans the table, and the
// table grows only when no free index is left outside the part a running
// compaction has not reached.
struct GCSlotTable {
    ZVObjectBase** slots = nullptr;
    // The generation of the object in each slot (meaningless for an empty
    // one), kept beside the slots so that the sweep and the compaction read
    // it from one sequential array instead of from every object: a young
    // collection then touches only the objects it frees.
    uint8_t* generations = nullptr;
    int32_t capacity = 0;
    int32_t live = 0;
    int32_t* freeStack = nullptr;
    int32_t freeCount = 0;
    int32_t freeCapacity = 0;
    GCFreeRange* ranges = nullptr;
    int32_t rangeCount = 0;
    int32_t rangeCapacity = 0;

    // Stores the object at a free index (outside the range of a running compaction).
    int32_t Alloc(ZVObjectBase* object);
    // Empties the slot and offers the index for reuse.
    void Release(int32_t index);
    void PushFree(int32_t index);
    // Makes the free lists again from the table's empty slots; false when
    // the stack cannot hold them (the lists are then left as they were).
    bool RebuildFree();
    static constexpr int32_t kMaxFreeRanges = 64;
    // Offers the indices [from, to) for reuse, lowest first, below any index
    // released later.
    void AddFreeRange(int32_t from, int32_t to);
    // The next index offered (possibly taken since, or out of the table), -1 when none.
    int32_t TakeCandidate(int32_t skipFrom, int32_t skipTo);
    // Adds half the capacity (at least 64 slots), or takes the room already
    // cleared ahead when there is some, and offers the new indices.
    bool Grow();
    // Room past the capacity: slots [capacity, prepared) are allocated and
    // cleared, [prepared, reserved) allocated only. Once the free slots fall
    // below a quarter of the table, the collector's steps allocate the next
    // growth's room and clear it up to slice slots a step, so that the growth
    // itself costs the frame that needs it nothing.
    int32_t prepared = 0;
    int32_t reserved = 0;
    void PrepareAhead(int32_t slice);
};

// Object flag bits of the remembered sets, one per set: an object carries the
// bit of every set it is in (OBJECT_FLAG_REMEMBERED is set while it carries
// any). There is one set per generation and one that is being merged into
// another; when promotion moves the sets up a generation, each takes its bit
// along, so no member needs rewriting.
constexpr int GC_REMEMBERED_SET_COUNT = GC_GENERATION_COUNT + 1;
constexpr uint32_t GC_REMEMBERED_SET_FLAG_FIRST = 0x100;
constexpr uint32_t GC_REMEMBERED_SET_FLAGS = 0x3F00;

// A remembered set: a list of its members in chunks of GC_REMEMBERED_CHUNK
// entries. Adding tests and sets the set's bit and appends, so a store costs
// no hashing, and a growing list neither rehashes nor moves; the collector
// reads the list from a cursor in slices. An object that leaves the set
// keeps its entry until the list is next compacted: removed explicitly, the
// entry is cleared at once; condemned by the sweep, the entry stays (the
// object is not freed yet) and the sets are compacted before the sweep's
// objects are freed.
constexpr int32_t GC_REMEMBERED_CHUNK = 1024;

struct GCRememberedSet {
    ZVObjectBase*** chunks = nullptr;
    int32_t chunkCount = 0;     // chunks allocated
    int32_t chunkCapacity = 0;  // room in the chunk list
    int32_t count = 0;          // entries, members and left-over ones
    int32_t stale = 0;          // entries left over (cleared, or of objects no longer in the set)
    uint32_t flag = 0;

    // Adds the object unless it carries the set's bit.
    void Add(ZVObjectBase* object);
    bool Contains(const ZVObjectBase* object) const;
    ZVObjectBase*& At(int32_t i) { return chunks[i / GC_REMEMBERED_CHUNK][i % GC_REMEMBERED_CHUNK]; }
    // Members (the entries less the left-over ones).
    int32_t Used() const { return count - stale; }
    int32_t Capacity() const { return chunkCount * GC_REMEMBERED_CHUNK; }
};

struct GCGeneration {
    GCRememberedSet rememberedSet;
    ZVObjectBase** roots = nullptr;  // extra roots of a cycle
    int32_t rootCount = 0;
    int32_t rootCapacity = 0;
    int32_t number = 0;
    int32_t minIndex = INT32_MAX;
    int32_t maxIndex = -1;
    int32_t statsFrame = -1;
    int32_t baseTouched = 0;
    int32_t baseCollected = 0;
    int32_t objectsTouched = 0;
    int32_t objectsCollected = 0;
    float collectRatio = 4096.0f;
    int64_t traversalTime = 0;

    // Appends a root when forced or when the object is of this generation.
    void AddRoot(ZVObjectBase* object, bool force);
    void AddRemembered(ZVObjectBase* object);
    void RemoveRemembered(ZVObjectBase* object);
    void AddSlotIndex(int32_t index);
    // Whether the object is in the generation's set (inspection: the entries
    // are searched for the pointer first, so a deleted object may be asked about).
    bool IsRemembered(ZVObjectBase* object) const;
};

// ---- steps ----
// One collector step: -1 is the scheduled step of a frame (incremental, within
// the time budget); 0 to 4 collects that generation and its younger ones to
// completion (a cycle whose sweep has begun is finished first; one still
// marking is abandoned). Nothing while disabled, unless a collection was
// requested.
void GC_Collect(int generation);
// One step of a cycle of generations 0..g.
void GC_CollectGenerations(int g, int gcFrame, bool finishNow);
// A full collection that also waits for the collector thread; nothing when
// headless.
void GC_CollectAll();
// Shutdown: forgets the global object, the root container, the shared
// prototypes and the scratch arena's values so that the next full collection
// frees them.
void GC_ReleaseRoots();
// Shutdown: back to the start-up scheduling state.
void GC_Reset();

// ---- marking ----
// Reports that holder starts to reference referenced; nothing when either is null.
void GC_WriteBarrier(ZVObjectBase* holder, ZVObjectBase* referenced);
// The address of the array's element index went to code that stores through
// it without the write barrier (compiled code's element writes). The next
// step first reports the objects held by the elements of that index's card
// (GC_ELEMENT_CARD elements), with the array as holder.
constexpr int32_t GC_ELEMENT_CARD = 64;
void GC_NoteElementStore(RefDynamicArrayOfRValue* array, int32_t index);
// The card GC_NoteElementStore last found or put on the pending list; emptied
// whenever pending cards are taken, dropped or reset, so while it names a card
// that card is pending and a store into it again needs no note.
struct GCLastNotedCard {
    const void* array;
    int32_t card;
};
extern GCLastNotedCard g_GCLastNotedCard;
// GC_NoteElementStore, with the repeat store into the card just noted (a loop
// filling an array) answered inline.
inline void GC_NoteElementStoreFast(RefDynamicArrayOfRValue* array, int32_t index) {
    if (index >= 0 && g_GCLastNotedCard.array == static_cast<const void*>(array) &&
        g_GCLastNotedCard.card == index / GC_ELEMENT_CARD)
        return;
    GC_NoteElementStore(array, index);
}
void GC_MarkGray(ZVObjectBase* object, bool force);
// Shades the object of an array, struct or accessor value.
void GC_MarkValue(const RValue* value, ZVObjectBase* holder);
// The first half of ZVObjectBase::Mark: decides whether the object is taken,
// and when it is, stamps it as marked (epoch, counter, bitmap bit).
bool GC_BeginMark(ZVObjectBase* object, uint32_t* bitmap, int bitCount);
// Marks the object in the current epoch (no counting, no children).
void GC_MarkOnlyThis(ZVObjectBase* object, uint32_t* bitmap, int bitCount);
void GC_ClearGrayStack();
// Removes the object from every remembered set and clears its flag.
void GC_RemoveFromRememberedSets(ZVObjectBase* object);

// ---- freeing ----
// Frees an object found dead or destroyed explicitly: out of the table, then
// deleted, or for plain structs, accessor pairs and accessors pooled.
void GC_FreeObject(ZVObjectBase* object, bool keepMap);
// Main thread: takes back what the collector thread released.
void GC_ProcessDecRefLists();

// ---- registration (used by object construction) ----
// A table index for the object, its generation and index range.
void GC_RegisterObject(ZVObjectBase* object);
// Takes the object out of the table and out of the collector's lists.
void GC_UnregisterObject(ZVObjectBase* object);
uint32_t GC_GetEpoch();

// ---- protect stack ----
// Objects that native and compiled code are filling. Its top is the holder
// that value copies report to the write barrier. Null entries are allowed.
// False when nothing was pushed (the collector is off, or no room).
bool GC_PushProtected(ZVObjectBase* object);
// Removes count entries; the stack never goes below empty.
void GC_PopProtected(int count);
// Keeps an object on the protect stack for a scope, also when an error
// report unwinds through it; pops only what it pushed.
class GCProtectScope {
public:
    explicit GCProtectScope(ZVObjectBase* object) : m_pushed(GC_PushProtected(object)) {}
    ~GCProtectScope() {
        if (m_pushed) GC_PopProtected(1);
    }
    GCProtectScope(const GCProtectScope&) = delete;
    GCProtectScope& operator=(const GCProtectScope&) = delete;

private:
    bool m_pushed;
};
// The top entry, or null when the stack is empty.
ZVObjectBase* GC_TopProtected();
// Entries on the protect stack, kept beside it so that hot value copies see
// inline that no object is being filled.
extern int32_t g_GCProtectedCount;
// GC_TopProtected without the call when the stack is empty.
inline ZVObjectBase* GC_TopProtectedFast() { return g_GCProtectedCount > 0 ? GC_TopProtected() : nullptr; }
int GC_ProtectedCount();

// ---- roots ----
// The root container (made by the game-data loader, which stores it as the
// global object's member "ObjectContainer").
ZVObjectBase* GC_CreateObjectContainer();
ZVObjectBase* GC_GetObjectContainer();
// Puts the global object into generation 4's remembered set and remembers it
// for shutdown.
void GC_SetGlobalObject(ZVObjectBase* global);
// Objects kept outside the rooms that must be rooted while a room is
// current: the provider writes at most max of them and returns their count.
using GCRootProvider = int (*)(ZVObjectBase** out, int max);
void GC_SetRootProvider(GCRootProvider provider);
// Called by GC_RemoveRoot for an instance before it leaves the root set, so
// that its physics body can be torn down.
using GCInstanceRootHook = void (*)(ZVObjectBase* instance);
void GC_SetInstanceRootRemovedHook(GCInstanceRootHook hook);
GCInstanceRootHook GC_GetInstanceRootRemovedHook();

// ---- thread ----
// Starts the "GC Thread" once.
void GC_StartThread();
// Stops and joins it, and frees what it still holds (tests, process exit).
void GC_StopThread();
bool GC_IsThreadRunning();
// Waits until the thread has done every batch posted so far.
void GC_WaitForThread();
// Batches posted by the sweep and batches the thread has finished.
int32_t GC_PostedBatches();
int32_t GC_DoneBatches();

// ---- state behind the gc_* builtins and the loader ----
bool GC_IsActive();
// Switches the collector's management of object lifetimes: while it is off
// no collection runs, and owners destroy the objects they drop themselves.
void GC_SetActive(bool active);
void GC_Enable(bool enable);
bool GC_IsEnabled();
// "-headless": disables the collector; GC_CollectAll then does nothing.
void GC_SetHeadless(bool headless);
bool GC_IsHeadless();
// gc_collect: the next step runs a full cycle of generation 3.
void GC_RequestCollect();
bool GC_IsCollectRequested();
// Target time of one step, in microseconds; a negative value is stored as 0.
void GC_SetTargetFrameTime(int64_t micros);
int64_t GC_GetTargetFrameTime();
// "MultithreadGCOn" / "MultithreadGCOff": taken over when a mark phase ends.
void GC_SetUseThreadRequested(bool use);
bool GC_GetUseThreadRequested();
bool GC_GetUseThread();
// The generation of new objects: 4 while the game data's chunks load, else 0.
int GC_GetNewObjectGeneration();
void GC_SetNewObjectGeneration(int generation);
void GC_SetLoadingPhase(bool loading);

// The work of one step, in objects and table slots.
struct GCStepWork {
    int32_t marked = 0;     // objects marked
    int32_t scanned = 0;    // array elements the mark read
    int32_t swept = 0;      // table slots the sweep went over
    int32_t freed = 0;      // objects the sweep took out of the table
    int32_t compacted = 0;  // table slots compaction went over
    int32_t released = 0;   // steps of freeing swept objects on the main thread
    int32_t flushed = 0;    // array elements read to report stores made through element addresses
    int32_t remembered = 0; // remembered-set entries read (shaded, merged or compacted)
};

struct GCStats {
    int64_t objectsTouched = 0;
    int64_t objectsCollected = 0;
    int64_t traversalTime = 0;
    int64_t collectionTime = 0;
    int32_t gcFrame = 0;
    int32_t generationCollected = 0;
    int32_t numGenerations = GC_GENERATION_COUNT;
    int32_t numObjectsInGeneration[GC_GENERATION_COUNT] = {};
    GCStepWork lastStep;  // the work of the latest step
};
GCStats GC_GetStats();

#ifdef TW_GC_STEP_TRACE
// Built only for investigating step times in the benchmarks: the thread CPU
// clock (microseconds) at each point the latest step passed, with its label.
struct GCStepTrace {
    static constexpr int kMax = 24;
    int count = 0;
    const char* label[kMax] = {};
    double cpu[kMax] = {};
    long faults[kMax] = {};  // the thread's minor page faults so far
    // The longest stretch between two deadline checks of the step, on the
    // wall clock, and the phase it fell in.
    int64_t longestCheckGap = 0;
    int longestGapPhase = 0;
};
const GCStepTrace& GC_GetStepTrace();
#endif

// ---- inspection (tests, statistics, the debugger) ----
// A cycle is in progress: its mark, or the sweep, freeing and compaction that
// follow it (each of which may also span several steps).
bool GC_IsMarking();
// The cycle's mark is done and its finalisers, sweep or freeing are running.
bool GC_IsSweeping();
GCStepWork GC_GetLastStepWork();
bool GC_StepCompleted();
int32_t GC_LiveCount();
int32_t GC_TableCapacity();
// Slots past the capacity already allocated and cleared for the table's next growth.
int32_t GC_TablePreparedSlots();
// Bytes the object table's free lists hold (the stack and the ranges).
int64_t GC_FreeListBytes();
// The object at a table index, or null.
ZVObjectBase* GC_TableSlot(int32_t index);
// The generation the table records for the object at an index (the sweep and
// the compaction read it there, not from the object); -1 for an empty slot.
int GC_TableSlotGeneration(int32_t index);
// Whether the pointer is still stored in the table (the pointer is not read).
bool GC_IsInTable(const ZVObjectBase* object);
int GC_GetNextGeneration();
int GC_GetLastCollected();
int32_t GC_GetFrame();
void GC_GetRange(int32_t* start, int32_t* end);
int GC_CollectingGeneration();
GCGeneration* GC_GetGeneration(int number);
