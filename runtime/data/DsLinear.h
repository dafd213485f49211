// Stacks, queues and priority queues: the three linear containers that only
// the main thread uses. Each owns one copy of every stored value; values taken
// out (pop, dequeue, delete max or min) pass to the caller. Storage comes from
// MemRealloc, so a slot that was never written reads as real 0.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"

class DS_GCProxy;

class CDS_Stack {
public:
    CDS_Stack();
    ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    // Puts a copy of value on top (grows to count + 16 slots when full).
    void Push(const RValue& value);
    // Moves the top value into *out (the stack keeps no reference to it);
    // false, *out untouched, when empty.
    bool Pop(RValue* out);
    // The top value, null when empty.
    RValue* Top();
    // Releases every element and frees the storage (capacity 0); detaches the proxy.
    void Clear();
    // Becomes a copy of source, every storage slot included; a null source clears.
    void Copy(const CDS_Stack* source);
    int Size() const { return count; }
    bool Empty() const { return count == 0; }

    // The text form (version 3 written; versions 1 to 3 and legacy read).
    char* WriteToString() const;
    bool ReadFromString(const char* text, bool legacy);

    int32_t count;
    int32_t capacity;
    RValue* items;
    DS_GCProxy* proxy;
};

class CDS_Queue {
public:
    CDS_Queue();
    ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    // Appends a copy of value at the tail (grows to tail + 16 slots when full).
    void Enqueue(const RValue& value);
    // Moves the head value into *out, leaving real 0 in its slot; compacts the
    // live part to the front once the dead prefix is longer than 16 slots and
    // than the live part. False, *out untouched, when empty.
    bool Dequeue(RValue* out);
    // The oldest value, null when empty.
    RValue* Head();
    // The newest value, null when empty.
    RValue* Tail();
    int Size() const { return tail - head; }
    bool Empty() const { return head == tail; }
    // Every slot released to undefined, head, tail and capacity 0; the storage
    // stays allocated until the next enqueue reallocates it. Detaches the proxy.
    void Clear();
    // Becomes a copy of source, every storage slot included; a null source clears.
    void Copy(const CDS_Queue* source);

    char* WriteToString() const;
    bool ReadFromString(const char* text, bool legacy);

    int32_t tail;
    int32_t head;
    int32_t capacity;
    RValue* items;
    DS_GCProxy* proxy;
};

class CDS_Priority {
public:
    CDS_Priority();
    ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    // Adds a copy of value with a copy of priority at the end.
    void Add(const RValue& value, const RValue& priority);
    // The first entry whose value equals value gets a copy of priority.
    void ChangePriority(const RValue& value, const RValue& priority);
    // The priority of the first entry whose value equals value, else null.
    RValue* FindPriority(const RValue& value);
    // The value of the entry with the greatest (least) priority; the lowest
    // position wins among equals. Null when empty.
    RValue* FindMax();
    RValue* FindMin();
    // Moves the selected value into *out and removes the entry (the last entry
    // fills the hole); *out becomes real 0 when empty. *out must be fresh storage.
    void DeleteMax(RValue* out);
    void DeleteMin(RValue* out);
    // Removes the first entry whose value equals value.
    void DeleteValue(const RValue& value);
    // Releases every slot of both arrays, frees them; counts and capacities 0.
    void Clear();
    // Becomes a copy of source, every storage slot included; a null source clears.
    void Copy(const CDS_Priority* source);
    int Size() const { return count; }
    bool Empty() const { return count == 0; }

    char* WriteToString() const;
    bool ReadFromString(const char* text, bool legacy);

    int32_t count;
    int32_t valueCapacity;
    RValue* values;
    int32_t priorityCapacity;
    RValue* priorities;
    DS_GCProxy* proxy;

private:
    int SelectMax() const;
    int SelectMin() const;
    int FindValue(const RValue& value) const;
    void RemoveAt(int a, RValue* out);
};

// The mark functions of the three proxies (the collector reaches the stored
// values through them); the text readers make proxies with these.
void DsStack_MarkValues(void* container, ZVObjectBase* holder);
void DsQueue_MarkValues(void* container, ZVObjectBase* holder);
void DsPriority_MarkValues(void* container, ZVObjectBase* holder);
