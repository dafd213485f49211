// The ds_list container: a growable array of script values addressed by
// position. It owns one copy of every element; an element may carry a nesting
// mark that makes its number the index of a nested map or list, which the
// list destroys when it is cleared or destroyed.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"
#include "data/DsShared.h"

class CDS_List {
public:
    CDS_List() = default;
    // Clears (nested structures included), frees the storage, detaches the proxy.
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    // Appends a copy; a full list grows by max(16, capacity / 8) slots. Like
    // every growing operation it does nothing when the storage cannot be had.
    void Add(const RValue& value);
    // Inserts a copy at index (0..count; count appends); elsewhere nothing.
    void Insert(int32_t index, const RValue& value);
    // Stores a copy at index, extending the list when index >= count (the
    // slots in between read as whatever they last held: real 0 when never
    // written). When old is given it first receives a copy of the slot's
    // value; returns old. A negative index, or one too large for a 32-bit
    // count, raises an error and returns null; storage that cannot be had
    // (the memory manager reports it) also returns null. Nothing changes then.
    RValue* Set(int32_t index, const RValue& value, RValue* old);
    // Overwrites the element at 0..count-1; elsewhere nothing.
    void Replace(int32_t index, const RValue& value);
    // Removes the element at 0..count-1, closing the gap; the vacated last
    // slot holds real 0.
    void Delete(int32_t index);
    // The element at 0..count-1, else null.
    RValue* GetItem(int32_t index);
    // The position of the first element equal to value, -1 when none.
    int32_t FindIndex(const RValue& value) const;
    // Destroys the marked nested structures, releases every element (left
    // undefined), count 0; capacity and storage stay; detaches the proxy.
    void Clear();
    // Sorts in place at g_DsPrecision (not stable).
    void Sort(bool ascending);
    // 8 * count random swaps.
    void Shuffle();
    // Becomes a copy of source, every storage slot and mark included; a null
    // source clears; copying onto itself does nothing.
    void Copy(const CDS_List* source);
    int32_t Size() const { return count; }
    bool Empty() const { return count == 0; }

    // The text form (DsText.cpp).
    char* WriteToString() const;
    bool ReadFromString(const char* text, bool legacy);

    int32_t count = 0;
    int32_t capacity = 0;
    RValue* items = nullptr;
    uint32_t stamp = 0;
    DS_GCProxy* proxy = nullptr;

private:
    // False, nothing changed, when the storage cannot be had.
    bool Grow(int32_t newCapacity);
};

// The list at a script index; an invalid index raises "Data structure with
// index does not exist." and gives null. Takes no lock.
CDS_List* DsList_Get(int32_t index);
