// Stacks, queues and priority queues.
#include "data/DsLinear.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "data/DsShared.h"

namespace {

// Releases a slot and leaves it undefined.
inline void ReleaseSlot(RValue* slot) {
    // The old value is released before its bits are wiped, since a wiped slot no longer knows what
    // it referred to. An undefined slot holds no reference, so a later release or store over it
    // drops nothing twice.
    RValue_Destroy(slot);
    slot->bits = 0;
    slot->flags = 0;
    slot->kind = VALUE_UNDEFINED;
}

// Leaves a slot holding real 0 without releasing it (its value moved away).
inline void ZeroSlot(RValue* slot) {
    slot->bits = 0;
    slot->flags = 0;
    slot->kind = VALUE_NUMBER;
}

// Moves a slot's value into *out (no reference taken or dropped) and leaves
// real 0 behind.
inline void MoveOut(RValue* slot, RValue* out) {
    RValue_CopyBits(out, slot);
    ZeroSlot(slot);
}

inline RValue* GrowSlots(RValue* items, int32_t slots) {
    return static_cast<RValue*>(MemRealloc(items, sizeof(RValue) * static_cast<size_t>(slots)));
}

// Stores a copy of value into a slot, making the container's proxy first when
// the value is collected.
inline void StoreInto(DS_GCProxy** proxy, RValue* slot, const RValue& value, int32_t kind, void* container,
                      DS_GCProxy::MarkValuesFn mark) {
    DS_ProxyFor(proxy, value, kind, container, mark);
    DS_StoreCopy(*proxy, slot, value);
}

// Copies source storage of srcCap slots onto *items (reallocated to srcCap),
// every slot released first and then given a copy of the source's slot.
void CopySlots(RValue** items, const RValue* src, int32_t srcCap, DS_GCProxy* proxy) {
    // With no source storage the old block is freed. Its slots must already have been released by
    // the caller, because this function is not told the old capacity.
    if (srcCap <= 0) {
        MemFree(*items);
        *items = nullptr;
        return;
    }
    *items = GrowSlots(*items, srcCap);
    // Runs over the whole capacity, not just the live elements, so slots past the end are copied
    // as well. Slots added by the reallocation read as real 0, so releasing them first drops no
    // reference.
    for (int32_t i = 0; i < srcCap; ++i) DS_StoreCopy(proxy, &(*items)[i], src[i]);
}

}  // namespace

// ---------------------------------------------------------------- stack

void DsStack_MarkValues(void* container, ZVObjectBase* holder) {
    const CDS_Stack* s = static_cast<const CDS_Stack*>(container);
    for (int32_t i = 0; i < s->count; ++i) GC_MarkValue(&s->items[i], holder);
}

CDS_Stack::CDS_Stack() : count(0), capacity(0), items(nullptr), proxy(nullptr) {}

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Push(const RValue& value) {
    // Growth is by a fixed 16 slots: the first push allocates 16, and the seventeenth finds count
    // 16 equal to capacity 16 and grows to 32.
    if (count >= capacity) {
        items = GrowSlots(items, count + 16);
        capacity = count + 16;
    }
    StoreInto(&proxy, &items[count], value, DS_KIND_STACK, this, DsStack_MarkValues);
    // The count rises only after the slot is filled, so marking during the store does not reach
    // the unfinished slot.
    ++count;
}

bool CDS_Stack::Pop(RValue* out) {
    if (count <= 0) return false;
    --count;
    MoveOut(&items[count], out);
    return true;
}

RValue* CDS_Stack::Top() { return count > 0 ? &items[count - 1] : nullptr; }

void CDS_Stack::Clear() {
    // Slots beyond count hold nothing after a pop, but a copy or a read may
    // have filled them; releasing the whole storage leaves nothing behind.
    for (int32_t i = 0; i < capacity; ++i) ReleaseSlot(&items[i]);
    MemFree(items);
    items = nullptr;
    count = 0;
    capacity = 0;
    DS_DetachProxy(&proxy);
}

void CDS_Stack::Copy(const CDS_Stack* source) {
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    // Release what this stack holds beyond the source's capacity before the
    // storage shrinks to it.
    for (int32_t i = source->capacity; i < capacity; ++i) ReleaseSlot(&items[i]);
    count = source->count;
    capacity = source->capacity;
    // The proxy has to exist before the slots are copied, because each copy is stored through it.
    // A source without a proxy leaves this stack's own one as it was.
    if (source->proxy != nullptr) DS_MakeProxy(&proxy, DS_KIND_STACK, this, DsStack_MarkValues);
    CopySlots(&items, source->items, capacity, proxy);
}

// ---------------------------------------------------------------- queue

void DsQueue_MarkValues(void* container, ZVObjectBase* holder) {
    const CDS_Queue* q = static_cast<const CDS_Queue*>(container);
    // The live range starts at head, not at 0: dequeued slots before it were moved out and hold
    // real 0.
    for (int32_t i = q->head; i < q->tail; ++i) GC_MarkValue(&q->items[i], holder);
}

CDS_Queue::CDS_Queue() : tail(0), head(0), capacity(0), items(nullptr), proxy(nullptr) { Clear(); }

CDS_Queue::~CDS_Queue() {
    Clear();
    // Clear keeps the queue's block allocated, unlike the stack's, so the destructor frees it
    // separately.
    MemFree(items);
    items = nullptr;
}

void CDS_Queue::Enqueue(const RValue& value) {
    // The test uses tail, not the number of elements, because slots before head are not reused
    // until Dequeue compacts. With head 10 and tail 16 of 16 slots, six elements are enough to
    // trigger growth to 32.
    if (tail >= capacity) {
        items = GrowSlots(items, tail + 16);
        capacity = tail + 16;
    }
    StoreInto(&proxy, &items[tail], value, DS_KIND_QUEUE, this, DsQueue_MarkValues);
    ++tail;
}

bool CDS_Queue::Dequeue(RValue* out) {
    if (head == tail) return false;
    RValue* taken = &items[head];
    const int32_t h = head + 1;
    head = h;
    // The value leaves its slot before any compaction moves other slots.
    MoveOut(taken, out);
    // Compaction waits until the dead prefix is big enough to pay for the move. With tail 40, an h
    // of 17 to 20 fails the second test and 21 passes: 19 live slots move to 0..18, head becomes 0
    // and tail 19.
    if (h > 16 && h > tail / 2) {
        const int32_t live = tail - h;
        // Since h is more than half of tail, live is smaller than h, so the source and target
        // ranges do not overlap and no unread slot is overwritten.
        for (int32_t i = 0; i < live; ++i) {
            ReleaseSlot(&items[i]);
            RValue_CopyBits(&items[i], &items[h + i]);
            ZeroSlot(&items[h + i]);
        }
        head = 0;
        tail = live;
    }
    return true;
}

RValue* CDS_Queue::Head() { return head != tail ? &items[head] : nullptr; }

RValue* CDS_Queue::Tail() { return head != tail ? &items[tail - 1] : nullptr; }

void CDS_Queue::Clear() {
    for (int32_t i = 0; i < capacity; ++i) ReleaseSlot(&items[i]);
    tail = 0;
    head = 0;
    capacity = 0;
    DS_DetachProxy(&proxy);
}

void CDS_Queue::Copy(const CDS_Queue* source) {
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    for (int32_t i = source->capacity; i < capacity; ++i) ReleaseSlot(&items[i]);
    tail = source->tail;
    head = source->head;
    capacity = source->capacity;
    if (source->proxy != nullptr) DS_MakeProxy(&proxy, DS_KIND_QUEUE, this, DsQueue_MarkValues);
    CopySlots(&items, source->items, capacity, proxy);
}

// ---------------------------------------------------------------- priority

void DsPriority_MarkValues(void* container, ZVObjectBase* holder) {
    const CDS_Priority* p = static_cast<const CDS_Priority*>(container);
    for (int32_t i = 0; i < p->count; ++i) GC_MarkValue(&p->values[i], holder);
    for (int32_t i = 0; i < p->count; ++i) GC_MarkValue(&p->priorities[i], holder);
}

CDS_Priority::CDS_Priority()
    : count(0), valueCapacity(0), values(nullptr), priorityCapacity(0), priorities(nullptr), proxy(nullptr) {
    Clear();
}

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Add(const RValue& value, const RValue& priority) {
    // Entry i is values[i] with priorities[i], so the two arrays grow together. Both capacities
    // are tested because Copy takes each from the source separately.
    if (count >= valueCapacity || count >= priorityCapacity) {
        values = GrowSlots(values, count + 16);
        priorities = GrowSlots(priorities, count + 16);
        valueCapacity = count + 16;
        priorityCapacity = count + 16;
    }
    DS_ProxyFor(&proxy, value, DS_KIND_PRIORITY, this, DsPriority_MarkValues);
    DS_ProxyFor(&proxy, priority, DS_KIND_PRIORITY, this, DsPriority_MarkValues);
    DS_StoreCopy(proxy, &values[count], value);
    DS_StoreCopy(proxy, &priorities[count], priority);
    ++count;
}

int CDS_Priority::FindValue(const RValue& value) const {
    for (int32_t i = 0; i < count; ++i)
        if (DS_Equal(values[i], value)) return i;
    return -1;
}

void CDS_Priority::ChangePriority(const RValue& value, const RValue& priority) {
    const int i = FindValue(value);
    if (i < 0) return;
    // The entry keeps its position and the arrays need no reordering, as the order is worked out
    // at each find or delete.
    StoreInto(&proxy, &priorities[i], priority, DS_KIND_PRIORITY, this, DsPriority_MarkValues);
}

RValue* CDS_Priority::FindPriority(const RValue& value) {
    const int i = FindValue(value);
    return i >= 0 ? &priorities[i] : nullptr;
}

int CDS_Priority::SelectMax() const {
    // Linear scan keeping the best index so far; the strict comparison lets an earlier equal
    // stand. Priorities 5, 9, 9 move a from 0 to 1 and leave it there. An empty queue also gives
    // 0, so callers test count first.
    int a = 0;
    for (int32_t i = 1; i < count; ++i)
        if (DS_Compare(priorities[i], priorities[a]) > 0) a = i;
    return a;
}

int CDS_Priority::SelectMin() const {
    int a = 0;
    for (int32_t i = 1; i < count; ++i)
        if (DS_Compare(priorities[i], priorities[a]) < 0) a = i;
    return a;
}

RValue* CDS_Priority::FindMax() { return count > 0 ? &values[SelectMax()] : nullptr; }

RValue* CDS_Priority::FindMin() { return count > 0 ? &values[SelectMin()] : nullptr; }

// Needs a within 0..count-1, which the callers ensure through their count or search tests. The
// priority is dropped, while the value is either handed to out or released.
void CDS_Priority::RemoveAt(int a, RValue* out) {
    if (out != nullptr)
        MoveOut(&values[a], out);
    else
        ReleaseSlot(&values[a]);
    ReleaseSlot(&priorities[a]);
    const int32_t last = count - 1;
    // Removal moves the last entry into the hole instead of shifting the rest: deleting index 1 of
    // 4 puts entry 3 at 1 and leaves three. Storage order therefore changes, and with it which of
    // several equal entries comes first.
    if (a != last) {
        RValue_CopyBits(&values[a], &values[last]);
        RValue_CopyBits(&priorities[a], &priorities[last]);
    }
    // The last slots keep no reference: their values moved (or were released).
    values[last].bits = 0;
    values[last].flags = 0;
    values[last].kind = VALUE_UNDEFINED;
    priorities[last].bits = 0;
    priorities[last].flags = 0;
    priorities[last].kind = VALUE_UNDEFINED;
    count = last;
}

void CDS_Priority::DeleteMax(RValue* out) {
    if (count <= 0) {
        out->InitReal(0.0);
        out->flags = 0;
        return;
    }
    RemoveAt(SelectMax(), out);
}

void CDS_Priority::DeleteMin(RValue* out) {
    if (count <= 0) {
        out->InitReal(0.0);
        out->flags = 0;
        return;
    }
    RemoveAt(SelectMin(), out);
}

void CDS_Priority::DeleteValue(const RValue& value) {
    const int i = FindValue(value);
    if (i >= 0) RemoveAt(i, nullptr);
}

void CDS_Priority::Clear() {
    for (int32_t i = 0; i < valueCapacity; ++i) ReleaseSlot(&values[i]);
    for (int32_t i = 0; i < priorityCapacity; ++i) ReleaseSlot(&priorities[i]);
    MemFree(values);
    MemFree(priorities);
    values = nullptr;
    priorities = nullptr;
    count = 0;
    valueCapacity = 0;
    priorityCapacity = 0;
    DS_DetachProxy(&proxy);
}

void CDS_Priority::Copy(const CDS_Priority* source) {
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    for (int32_t i = source->valueCapacity; i < valueCapacity; ++i) ReleaseSlot(&values[i]);
    for (int32_t i = source->priorityCapacity; i < priorityCapacity; ++i) ReleaseSlot(&priorities[i]);
    count = source->count;
    valueCapacity = source->valueCapacity;
    priorityCapacity = source->priorityCapacity;
    if (source->proxy != nullptr) DS_MakeProxy(&proxy, DS_KIND_PRIORITY, this, DsPriority_MarkValues);
    CopySlots(&values, source->values, valueCapacity, proxy);
    CopySlots(&priorities, source->priorities, priorityCapacity, proxy);
}
