// What every data-structure container shares: ownership of stored values by
// copy, comparison at the data-structure precision, the collector proxy that
// keeps collected values (arrays, structs and methods, accessors) alive while
// a container holds them, and the nesting marks that make a stored number the
// index of a nested map or list.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"
#include "core/ObjectBase.h"
#include "data/DsTable.h"

// Nesting marks on the kind word of list elements and map values: the number
// is the index of a nested ds_map (bit 31, which wins when both are set) or
// ds_list (bit 30). The low 24 bits keep the kind.
constexpr uint32_t DS_MARK_MAP = 0x80000000u;
constexpr uint32_t DS_MARK_LIST = 0x40000000u;
constexpr uint32_t DS_MARK_BITS = DS_MARK_MAP | DS_MARK_LIST;

// Kinds whose payload the collector owns: array, struct or method, accessor.
inline bool DS_IsCollectedKind(const RValue& v) {
    const uint32_t k = v.kind & VALUE_KIND_MASK;
    return k == VALUE_ARRAY || k == VALUE_STRUCT || k == VALUE_ACCESSOR;
}

// The value comparison at g_DsPrecision with the ordering mode off: -1, 0, 1,
// or -2 when undefined meets another kind.
int DS_Compare(const RValue& a, const RValue& b);
inline bool DS_Equal(const RValue& a, const RValue& b) { return DS_Compare(a, b) == 0; }

// The collector proxy of one container (object kind 7, a collector root while
// attached). It marks the container's values through the function its
// container gave it; once detached (kind -1) it marks nothing and is freed by
// the collector as garbage. A proxy is never re-attached.
class DS_GCProxy : public ZVObjectBase {
public:
    using MarkValuesFn = void (*)(void* container, ZVObjectBase* holder);
    DS_GCProxy(int32_t kind, void* container, MarkValuesFn markValues);
    bool Mark(uint32_t* bitmap, int bitCount) override;

    int32_t dsKind;  // DsKind, -1 once detached
    void* container;
    MarkValuesFn markValues;
};

// Makes the container's proxy when it has none.
void DS_MakeProxy(DS_GCProxy** proxy, int32_t kind, void* container, DS_GCProxy::MarkValuesFn markValues);
// Makes the container's proxy when it has none and the value is of a collected kind.
inline void DS_ProxyFor(DS_GCProxy** proxy, const RValue& value, int32_t kind, void* container,
                        DS_GCProxy::MarkValuesFn markValues) {
    if (*proxy == nullptr && DS_IsCollectedKind(value)) DS_MakeProxy(proxy, kind, container, markValues);
}
// Detaches the proxy (kind -1, no longer a root) and forgets it.
void DS_DetachProxy(DS_GCProxy** proxy);

// Releases *slot and stores a copy of value (kind word whole, marks
// included), with the proxy on the collector's protect stack meanwhile.
void DS_StoreCopy(DS_GCProxy* proxy, RValue* slot, const RValue& value);
// A copy for a script: reference-counted payloads gain a reference and the
// top 8 bits of the kind word (the marks) are cleared.
void DS_CopyMarkFree(RValue* out, const RValue& stored);

// Nested destruction of one stored value: when its kind word carries a mark
// naming a live map (bit 31) or list (bit 30) that is not already being
// destroyed or cleared, that structure is destroyed once and its slot freed.
// Then the marks go and the value is released, left undefined. Takes DsMutex.
void DS_DestroyNested(RValue* value);

// Held by CDS_List::Clear and CDS_Map::Clear for the whole clear: takes
// DsMutex and marks the container (through its destroy stamp) as busy, so a
// mark that leads back to it while its values are released (a cycle of
// nested structures) skips it instead of destroying it under its own clear.
// The stamp is restored at the end of the scope.
class DsClearScope {
public:
    explicit DsClearScope(uint32_t* stamp);
    ~DsClearScope();
    DsClearScope(const DsClearScope&) = delete;
    DsClearScope& operator=(const DsClearScope&) = delete;

private:
    uint32_t* stamp_;
    uint32_t saved_;
};

// Destroys the map or list at a slot as the destroy builtins do: the slot is
// freed first, then the container is destroyed (with its nested structures).
// Nothing for a free or invalid slot. Take DsMutex.
void DS_DestroyMapAt(int32_t index);
void DS_DestroyListAt(int32_t index);
