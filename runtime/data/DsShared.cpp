#include "data/DsShared.h"

#include <cstdint>

#include "core/Compare.h"
#include "core/Convert.h"
#include "core/GC.h"
#include "core/ScriptRef.h"
#include "data/DsList.h"
#include "data/DsMap.h"

namespace {

// Destroy stamps (read and written under DsMutex). A structure stamped with
// the current stamp of its kind is not destroyed again. A container under a
// DsClearScope carries DS_STAMP_BUSY, which no current stamp ever reaches, so
// the counter stops one short of it.
constexpr uint32_t DS_STAMP_BUSY = UINT32_MAX;
uint32_t g_StampCounter = 1;
uint32_t g_CurrentMapStamp = 1;
uint32_t g_CurrentListStamp = 1;

uint32_t NextStamp() {
    if (g_StampCounter < DS_STAMP_BUSY - 1) ++g_StampCounter;
    return g_StampCounter;
}

}  // namespace

int DS_Compare(const RValue& a, const RValue& b) { return RValue_Compare(&a, &b, g_DsPrecision, COMPARE_EQUALITY); }

// ---------------------------------------------------------------------------
// DS_GCProxy

DS_GCProxy::DS_GCProxy(int32_t kind, void* container_, MarkValuesFn markValues_)
    : ZVObjectBase(0, VALUE_UNSET), dsKind(kind), container(container_), markValues(markValues_) {
    objectKind = OBJECT_KIND_CONTAINER;
    className = "DS_GCProxy";
    RegisterWithCollector();
    GC_AddRoot(this);
}

bool DS_GCProxy::Mark(uint32_t* bitmap, int bitCount) {
    const bool taken = ZVObjectBase::Mark(bitmap, bitCount);
    if (taken && dsKind != -1 && container != nullptr && markValues != nullptr) markValues(container, this);
    return taken;
}

void DS_MakeProxy(DS_GCProxy** proxy, int32_t kind, void* container, DS_GCProxy::MarkValuesFn markValues) {
    if (*proxy == nullptr) *proxy = new DS_GCProxy(kind, container, markValues);
}

void DS_DetachProxy(DS_GCProxy** proxy) {
    DS_GCProxy* p = *proxy;
    if (p == nullptr) return;
    p->dsKind = -1;
    p->container = nullptr;
    GC_RemoveRoot(p);
    *proxy = nullptr;
}

// ---------------------------------------------------------------------------
// Values

void DS_StoreCopy(DS_GCProxy* proxy, RValue* slot, const RValue& value) {
    GCProtectScope protect(proxy);
    // Copy before releasing, so that storing a slot's own value (or a value
    // that only the slot keeps alive) cannot free it first.
    RValue copy;
    copy.InitCopy(value);
    RValue_Destroy(slot);
    RValue_CopyBits(slot, &copy);
    copy.kind = VALUE_UNSET;
}

void DS_CopyMarkFree(RValue* out, const RValue& stored) {
    out->InitCopy(stored);
    out->kind &= VALUE_KIND_MASK;
}

// ---------------------------------------------------------------------------
// Nested destruction

DsClearScope::DsClearScope(uint32_t* stamp) : stamp_(stamp) {
    DsMutex_Lock();
    saved_ = *stamp_;
    *stamp_ = DS_STAMP_BUSY;
}

DsClearScope::~DsClearScope() {
    *stamp_ = saved_;
    DsMutex_Unlock();
}

void DS_DestroyNested(RValue* value) {
    DsMutexLock lock;
    const uint32_t marks = value->kind & DS_MARK_BITS;
    if (marks != 0) {
        RValue plain;
        RValue_CopyBits(&plain, value);
        plain.kind &= VALUE_KIND_MASK;
        const int32_t n = RValue_IsManagedKind(plain.kind) ? -1 : RValue_ToInt32(&plain);
        plain.kind = VALUE_UNSET;
        // The slot is freed before the structure is destroyed: a mark reached
        // again while it is being destroyed finds the slot empty.
        if ((marks & DS_MARK_MAP) != 0) {
            CDS_Map* map = g_DsMaps.Get(n);
            if (map != nullptr && map->stamp < g_CurrentMapStamp) {
                g_CurrentMapStamp = NextStamp();
                map->stamp = g_CurrentMapStamp;
                g_DsMaps.items[n] = nullptr;
                delete map;
            }
        } else {
            CDS_List* list = g_DsLists.Get(n);
            if (list != nullptr && list->stamp < g_CurrentListStamp) {
                g_CurrentListStamp = NextStamp();
                list->stamp = g_CurrentListStamp;
                g_DsLists.items[n] = nullptr;
                delete list;
            }
        }
    }
    value->kind &= 0x0000FFFFu;
    RValue_Destroy(value);
    value->kind = VALUE_UNDEFINED;
}

void DS_DestroyMapAt(int32_t index) {
    DsMutexLock lock;
    delete g_DsMaps.Take(index);
}

void DS_DestroyListAt(int32_t index) {
    DsMutexLock lock;
    delete g_DsLists.Take(index);
}
