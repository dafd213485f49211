// Pointer lists: List, a growable array of pointers with room for 32 at start,
// and IntrusiveList, a doubly linked list of records that carry their own
// links and are disposed of by the list's delete mode.
#pragma once
#include <cstdint>
#include <type_traits>

#include "core/MemoryManager.h"

// The untyped storage of List.
class PointerList {
public:
    static constexpr int kInitialCapacity = 32;

    PointerList();
    ~PointerList();
    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;

    // Appends, growing the items through the memory manager's reallocation.
    // False when the memory cannot be had.
    bool AddRaw(void* item);
    // Removes the element at index, keeping the order of the rest.
    bool RemoveAt(int index);
    // Removes the first element equal to item.
    bool RemoveRaw(const void* item);
    int IndexOfRaw(const void* item) const;
    // Forgets every element; the items keep their room.
    void Clear() { count = 0; }
    // Makes room for at least n elements.
    bool Reserve(int n);

    void** items;
    int capacity;
    int count;
};

template <class T>
class List : public PointerList {
    static_assert(std::is_pointer_v<T>, "List holds pointers");

public:
    bool Add(T item) { return AddRaw(const_cast<void*>(static_cast<const void*>(item))); }
    bool Remove(T item) { return RemoveRaw(static_cast<const void*>(item)); }
    int IndexOf(T item) const { return IndexOfRaw(static_cast<const void*>(item)); }
    bool Contains(T item) const { return IndexOf(item) >= 0; }
    T Get(int index) const { return (index >= 0 && index < count) ? static_cast<T>(items[index]) : nullptr; }
    T operator[](int index) const { return static_cast<T>(items[index]); }
    int Count() const { return count; }
};

// How an IntrusiveList disposes of its records when they are deleted or the
// list is cleared.
enum IntrusiveDeleteMode : int {
    kIntrusiveKeep = 0,        // records belong to someone else
    kIntrusiveDelete = 1,      // records are objects made with new
    kIntrusiveFree = 2,        // records are memory-manager blocks
    kIntrusiveFreeAlso = 3,    // as 2
};

// Doubly linked list of records linked through their own next and prev
// members (by default T::next and T::prev).
template <class T, T* T::*Next = &T::next, T* T::*Prev = &T::prev>
class IntrusiveList {
public:
    explicit IntrusiveList(int mode = kIntrusiveKeep) : deleteMode(mode) {}
    ~IntrusiveList() { Clear(); }
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;

    // Appends a record after the last one.
    void Add(T* record) {
        if (record == nullptr) return;
        record->*Prev = last;
        record->*Next = nullptr;
        if (last != nullptr)
            last->*Next = record;
        else
            first = record;
        last = record;
        ++count;
    }

    // Puts a record before the first one.
    void AddFirst(T* record) {
        if (record == nullptr) return;
        record->*Prev = nullptr;
        record->*Next = first;
        if (first != nullptr)
            first->*Prev = record;
        else
            last = record;
        first = record;
        ++count;
    }

    // Takes a record (which must be in this list) out of the list without
    // disposing of it.
    void Unlink(T* record) {
        if (record == nullptr) return;
        T* prev = record->*Prev;
        T* next = record->*Next;
        if (prev != nullptr)
            prev->*Next = next;
        else if (first == record)
            first = next;
        else
            return;  // not a member
        if (next != nullptr)
            next->*Prev = prev;
        else
            last = prev;
        record->*Prev = nullptr;
        record->*Next = nullptr;
        --count;
    }

    // Unlinks a record and disposes of it by the delete mode.
    void Delete(T* record) {
        if (record == nullptr) return;
        Unlink(record);
        Dispose(record);
    }

    // Disposes of every record, walking from the first through each record's
    // own next link.
    void Clear() {
        T* record = first;
        while (record != nullptr) {
            T* next = record->*Next;
            Dispose(record);
            record = next;
        }
        first = nullptr;
        last = nullptr;
        count = 0;
    }

    T* First() const { return first; }
    T* Last() const { return last; }
    int Count() const { return count; }

    T* first = nullptr;
    T* last = nullptr;
    int count = 0;
    int deleteMode;

private:
    void Dispose(T* record) {
        switch (deleteMode) {
            case kIntrusiveDelete:
                delete record;
                break;
            case kIntrusiveFree:
            case kIntrusiveFreeAlso:
                MemFree(record);
                break;
            default:
                break;
        }
    }
};
