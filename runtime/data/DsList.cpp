#include "data/DsList.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/GC.h"
#include "core/Random.h"
#include "script/Error.h"

namespace {

// The collector proxy's view of a list: items[0 .. count-1].
void MarkListValues(void* container, ZVObjectBase* holder) {
    const CDS_List* list = static_cast<const CDS_List*>(container);
    for (int32_t i = 0; i < list->count; ++i) GC_MarkValue(&list->items[i], holder);
}

// Largest index Set accepts: the list then still has room for its 16 spare
// slots in a 32-bit count.
constexpr int32_t MAX_SET_INDEX = INT32_MAX - 17;

}  // namespace

CDS_List::~CDS_List() {
    Clear();
    MemFree(items);
    items = nullptr;
    capacity = 0;
    DS_DetachProxy(&proxy);
}

bool CDS_List::Grow(int32_t newCapacity) {
    // A failed reallocation (reported by the memory manager) keeps the old storage.
    void* grown = MemRealloc(items, sizeof(RValue) * static_cast<size_t>(newCapacity));
    if (grown == nullptr) return false;
    items = static_cast<RValue*>(grown);
    capacity = newCapacity;
    return true;
}

void CDS_List::Add(const RValue& value) {
    const RValue* src = &value;
    if (count >= capacity) {
        // The value may live in this list's own storage, which is about to move.
        const bool inside = src >= items && src < items + capacity;
        const ptrdiff_t at = inside ? src - items : 0;
        if (!Grow(count + std::max(16, capacity / 8))) return;
        if (inside) src = items + at;
    }
    DS_ProxyFor(&proxy, *src, DS_KIND_LIST, this, MarkListValues);
    DS_StoreCopy(proxy, &items[count], *src);
    ++count;
}

void CDS_List::Insert(int32_t index, const RValue& value) {
    if (index < 0 || index > count) return;
    const bool inside = &value >= items && &value < items + capacity;
    ptrdiff_t at = inside ? &value - items : 0;
    if (count >= capacity && !Grow(count + 16)) return;
    // Move the tail up bitwise; the duplicated bits at index are not an owned
    // value any more.
    std::memmove(static_cast<void*>(&items[index + 1]), static_cast<const void*>(&items[index]),
                 sizeof(RValue) * static_cast<size_t>(count - index));
    items[index].kind = VALUE_UNDEFINED;
    if (inside && at >= index) ++at;
    const RValue& src = inside ? items[at] : value;
    DS_ProxyFor(&proxy, src, DS_KIND_LIST, this, MarkListValues);
    DS_StoreCopy(proxy, &items[index], src);
    ++count;
}

RValue* CDS_List::Set(int32_t index, const RValue& value, RValue* old) {
    if (index < 0) {
        Error_Raise("DS_LIST index is negative (%d)\n", index);
        return nullptr;
    }
    if (index > MAX_SET_INDEX) {
        Error_Raise("DS_LIST index is too large (%d)\n", index);
        return nullptr;
    }
    const RValue* src = &value;
    const bool inside = src >= items && src < items + capacity;
    const ptrdiff_t at = inside ? src - items : 0;
    const int32_t newCount = index >= count ? index + 1 : count;
    if (newCount >= capacity && !Grow(newCount + 16)) return nullptr;
    count = newCount;
    if (inside) src = items + at;
    if (old != nullptr) old->InitCopy(items[index]);
    DS_ProxyFor(&proxy, *src, DS_KIND_LIST, this, MarkListValues);
    DS_StoreCopy(proxy, &items[index], *src);
    return old;
}

void CDS_List::Replace(int32_t index, const RValue& value) {
    if (index < 0 || index >= count) return;
    DS_ProxyFor(&proxy, value, DS_KIND_LIST, this, MarkListValues);
    DS_StoreCopy(proxy, &items[index], value);
}

void CDS_List::Delete(int32_t index) {
    if (index < 0 || index >= count) return;
    RValue_Destroy(&items[index]);
    std::memmove(static_cast<void*>(&items[index]), static_cast<const void*>(&items[index + 1]),
                 sizeof(RValue) * static_cast<size_t>(count - index - 1));
    RValue& last = items[count - 1];
    last.real = 0.0;
    last.flags = 0;
    last.kind = VALUE_NUMBER;
    --count;
}

RValue* CDS_List::GetItem(int32_t index) { return (index >= 0 && index < count) ? &items[index] : nullptr; }

int32_t CDS_List::FindIndex(const RValue& value) const {
    for (int32_t i = 0; i < count; ++i)
        if (DS_Equal(items[i], value)) return i;
    return -1;
}

void CDS_List::Clear() {
    // Busy for the whole clear: a mark that leads back here through nested
    // structures is skipped, not destroyed under this loop.
    DsClearScope scope(&stamp);
    for (int32_t i = 0; i < count; ++i) DS_DestroyNested(&items[i]);
    count = 0;
    DS_DetachProxy(&proxy);
}

void CDS_List::Sort(bool ascending) {
    if (count < 2) return;
    const int direction = ascending ? 1 : -1;
    // The comparison at a tolerance (and undefined against other kinds) is not
    // a strict weak order, so a sort whose inner loops trust one could run past
    // the ends. The merge sort below only ever compares within bounds.
    std::stable_sort(items, items + count, [direction](const RValue& a, const RValue& b) {
        return direction * DS_Compare(a, b) < 0;
    });
}

void CDS_List::Shuffle() {
    const int64_t swaps = 8 * static_cast<int64_t>(count);
    for (int64_t s = 0; s < swaps; ++s) {
        const uint32_t i1 = Random_Int(count);
        const uint32_t i2 = Random_Int(count);
        RValue t;
        RValue_CopyBits(&t, &items[i1]);
        RValue_CopyBits(&items[i1], &items[i2]);
        RValue_CopyBits(&items[i2], &t);
        t.kind = VALUE_UNSET;
    }
}

void CDS_List::Copy(const CDS_List* source) {
    if (source == nullptr) {
        Clear();
        return;
    }
    if (source == this) return;
    // Slots beyond the source's capacity are released (left undefined) before
    // the storage shrinks, so nothing they held leaks.
    for (int32_t i = source->capacity; i < capacity; ++i) {
        RValue_Destroy(&items[i]);
        items[i].kind = VALUE_UNDEFINED;
    }
    if (source->capacity == 0) {
        MemFree(items);
        items = nullptr;
        capacity = 0;
    } else if (source->capacity != capacity && !Grow(source->capacity)) {
        return;
    }
    count = source->count;
    if (source->proxy != nullptr) DS_MakeProxy(&proxy, DS_KIND_LIST, this, MarkListValues);
    for (int32_t i = 0; i < capacity; ++i) DS_StoreCopy(proxy, &items[i], source->items[i]);
}

CDS_List* DsList_Get(int32_t index) {
    CDS_List* list = g_DsLists.Get(index);
    if (list == nullptr) Error_Raise("Data structure with index does not exist.");
    return list;
}
