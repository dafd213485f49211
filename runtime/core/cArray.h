// Growable pointer arrays. cArray only forgets its elements, cOwningArrayDelete
// deletes them, cOwningArrayFree frees them with the memory manager; each
// disposes of an element through the virtual ClearAt. cARRAY_MEMORY owns
// memory-manager blocks and frees the ones the manager recognises.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/MemoryManager.h"

template <class T>
class cArray {
    static_assert(std::is_pointer_v<T>, "cArray holds pointers");

public:
    cArray() = default;
    // Forgets the elements and frees the item array. Owning arrays dispose of
    // their elements in their own destructors, where ClearAt still reaches them.
    virtual ~cArray() {
        if (items != nullptr) MemFree(items);
        items = nullptr;
        count = 0;
    }
    cArray(const cArray&) = delete;
    cArray& operator=(const cArray&) = delete;

    // Disposes of the element at index and nulls the slot; the plain array
    // only forgets it.
    virtual void ClearAt(int64_t index) {
        if (index >= 0 && index < count) items[index] = nullptr;
    }

    // Disposes of every element through ClearAt, then frees the items.
    void Clear() {
        for (int64_t i = 0; i < count; ++i) ClearAt(i);
        if (items != nullptr) MemFree(items);
        items = nullptr;
        count = 0;
    }

    // Resizes to n elements. Elements from n on are disposed of through
    // ClearAt; new slots are null; n = 0 frees the items. A negative n is
    // refused (false).
    bool SetLength(int64_t n) {
        if (n < 0 || static_cast<uint64_t>(n) > SIZE_MAX / sizeof(T)) return false;
        if (n == count) return true;
        for (int64_t i = n; i < count; ++i) ClearAt(i);
        if (n > 0) {
            T* grown = static_cast<T*>(MemRealloc(items, static_cast<size_t>(n) * sizeof(T)));
            if (grown == nullptr) return false;
            items = grown;
            for (int64_t i = count; i < n; ++i) items[i] = nullptr;
        } else {
            if (items != nullptr) MemFree(items);
            items = nullptr;
        }
        count = n;
        return true;
    }

    // Appends an element, growing the array by one.
    void Add(T element) {
        int64_t at = count;
        if (SetLength(count + 1)) items[at] = element;
    }

    // Element at index, or null when out of range.
    T Get(int64_t index) const { return (index >= 0 && index < count) ? items[index] : nullptr; }
    // Stores an element at index (which must be in range; false otherwise). The
    // previous element is not disposed of.
    bool Set(int64_t index, T element) {
        if (index < 0 || index >= count) return false;
        items[index] = element;
        return true;
    }
    T& operator[](int64_t index) { return items[index]; }
    T operator[](int64_t index) const { return items[index]; }
    int64_t Length() const { return count; }

    int64_t count = 0;
    T* items = nullptr;
};

// Deletes its elements.
template <class T>
class cOwningArrayDelete : public cArray<T> {
public:
    ~cOwningArrayDelete() override { this->Clear(); }
    void ClearAt(int64_t index) override {
        if (index < 0 || index >= this->count) return;
        delete this->items[index];
        this->items[index] = nullptr;
    }
};

// Frees its elements with the memory manager.
template <class T>
class cOwningArrayFree : public cArray<T> {
public:
    ~cOwningArrayFree() override { this->Clear(); }
    void ClearAt(int64_t index) override {
        if (index < 0 || index >= this->count) return;
        if (this->items[index] != nullptr) MemFree(const_cast<void*>(static_cast<const void*>(this->items[index])));
        this->items[index] = nullptr;
    }
};

// Array of memory-manager blocks. Only elements that MemoryManager::IsAllocated
// recognises as its blocks are freed; others are just cleared.
template <class T>
class cARRAY_MEMORY {
    static_assert(std::is_pointer_v<T>, "cARRAY_MEMORY holds pointers");

public:
    cARRAY_MEMORY() = default;
    ~cARRAY_MEMORY() { Destroy(false); }
    cARRAY_MEMORY(const cARRAY_MEMORY&) = delete;
    cARRAY_MEMORY& operator=(const cARRAY_MEMORY&) = delete;

    // n = 0 frees the recognised elements and the items. Otherwise the items
    // are resized to n; elements beyond n are left to their holders (not
    // freed) and new slots are null. A negative n is refused (false).
    bool SetLength(int n) {
        if (n < 0) return false;
        if (n == 0) {
            FreeElements();
            if (items != nullptr) MemFree(items);
            items = nullptr;
            count = 0;
            return true;
        }
        T* grown = static_cast<T*>(MemRealloc(items, static_cast<size_t>(n) * sizeof(T)));
        if (grown == nullptr) return false;
        items = grown;
        for (int i = count; i < n; ++i) items[i] = nullptr;
        count = n;
        return true;
    }

    // Frees the recognised elements and the items; with deleteSelf also the
    // array record, which must then have been made with new.
    void Destroy(bool deleteSelf) {
        FreeElements();
        if (items != nullptr) MemFree(items);
        items = nullptr;
        count = 0;
        if (deleteSelf) delete this;
    }

    T Get(int index) const { return (index >= 0 && index < count) ? items[index] : nullptr; }
    T& operator[](int index) { return items[index]; }
    int Length() const { return count; }

    int count = 0;
    T* items = nullptr;

private:
    void FreeElements() {
        for (int i = 0; i < count; ++i) {
            const void* p = static_cast<const void*>(items[i]);
            if (p != nullptr && MemoryManager::IsAllocated(p)) MemFree(const_cast<void*>(p));
            items[i] = nullptr;
        }
    }
};
