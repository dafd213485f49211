/*
 * Keeps untyped pointers in one block that grows by doubling and never shrinks; appending reserves
 * room first, removing closes the gap, and the pointed-to objects are never freed here.
 */
#include "core/List.h"

#include <climits>

PointerList::PointerList()
    : items(static_cast<void**>(MemAlloc(sizeof(void*) * kInitialCapacity))),
      capacity(items != nullptr ? kInitialCapacity : 0),
      count(0) {}

PointerList::~PointerList() {
    if (items != nullptr) MemFree(items);
    items = nullptr;
    capacity = 0;
    count = 0;
}

bool PointerList::Reserve(int n) {
    if (n <= capacity) return true;
    // Capacity is 0 if the constructor got no memory; growth then starts over from 32.
    int newCapacity = capacity > 0 ? capacity : kInitialCapacity;
    while (newCapacity < n) {
        // A request for 100 goes 32, 64, 128; doubling 2^30 would overflow int.
        if (newCapacity > INT_MAX / 2) return false;
        newCapacity *= 2;
    }
    void** grown = static_cast<void**>(MemRealloc(items, sizeof(void*) * static_cast<size_t>(newCapacity)));
    // Items and capacity are still unchanged here, so a failed growth keeps the list usable.
    if (grown == nullptr) return false;
    items = grown;
    capacity = newCapacity;
    return true;
}

bool PointerList::AddRaw(void* item) {
    if (count == INT_MAX || !Reserve(count + 1)) return false;
    items[count++] = item;
    return true;
}

bool PointerList::RemoveAt(int index) {
    if (index < 0 || index >= count) return false;
    for (int i = index + 1; i < count; ++i) items[i - 1] = items[i];
    --count;
    return true;
}

int PointerList::IndexOfRaw(const void* item) const {
    for (int i = 0; i < count; ++i)
        if (items[i] == item) return i;
    return -1;
}

// A missing item gives index -1, which RemoveAt rejects with false.
bool PointerList::RemoveRaw(const void* item) { return RemoveAt(IndexOfRaw(item)); }
