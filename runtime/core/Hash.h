// The runtime's hash maps: CHashMap, an open-addressing table with Robin Hood
// probing and backward-shift removal, and CHash, a chained table keyed by int.
// Both take their memory from the memory manager.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/MemoryManager.h"

// ---------------------------------------------------------------------------
// Helpers

// MurmurHash3, x86 32-bit variant. A negative length hashes nothing.
uint32_t MurmurHash3_x86_32(const void* key, int len, uint32_t seed);
// MurmurHash3 of the bytes before the terminator, seed 0. Null hashes as "".
uint32_t String_Hash(const char* text);
// True when both texts hold the same bytes. Two nulls are equal; a null never
// equals a text.
bool String_Equals(const char* a, const char* b);
// Smallest power of two >= n for 1 <= n <= 2^31; 0 for 0 (and for n > 2^31,
// which has no 32-bit answer).
uint32_t NextPowerOf2(uint32_t n);
// Number of 32-bit code units before the zero terminator; 0 for null.
int UTF32_Length(const char32_t* text);
int UTF32_Length(const uint32_t* text);

// Key hashes of the map variants. Each result is masked to 31 bits by the map.
inline uint32_t CHashMap_HashInt(int key) {
    return (static_cast<uint32_t>(key) * 0x9E3779B1u + 1u) & 0x7FFFFFFFu;
}
inline uint32_t CHashMap_HashObject(const void* p) {
    return static_cast<uint32_t>(((reinterpret_cast<uintptr_t>(p) >> 6) * 7u) + 1u) & 0x7FFFFFFFu;
}
inline uint32_t CHashMap_HashPtr(const void* p) {
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(p) >> 8) + 1u) & 0x7FFFFFFFu;
}
inline uint32_t CHashMap_HashInt64(int64_t key) {
    uint64_t mixed = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C55ull;
    return static_cast<uint32_t>((mixed >> 32) + 1u) & 0x7FFFFFFFu;
}
inline bool CHashMap_PtrEqual(const void* a, const void* b) { return a == b; }
inline bool CHashMap_KeysEqual(int a, int b) { return a == b; }

// A key hash of 0 would read as an empty slot, so it is stored as this value
// instead. Maps that test only the stored hash also compare keys for it,
// because another key hashes to it naturally.
constexpr uint32_t kCHashMapZeroHash = 0x7FFFFFFFu;

// ---------------------------------------------------------------------------
// Key policies: Hash(key) gives the raw hash; Match(entry, key, hash) tells
// whether an entry holds the key, given the key's stored hash.

// Int keys compared by stored hash only. The int hash is one-to-one on the low
// 31 bits, so this is exact for keys that agree in their top bit.
struct CHashMapIntTraits {
    static uint32_t Hash(int key) { return CHashMap_HashInt(key); }
    template <class E>
    static bool Match(const E& e, int key, uint32_t hash) {
        return e.hash == hash && (hash != kCHashMapZeroHash || e.k == key);
    }
};

// Int keys compared by hash, then key.
struct CHashMapIntKeyTraits {
    static uint32_t Hash(int key) { return CHashMap_HashInt(key); }
    template <class E>
    static bool Match(const E& e, int key, uint32_t hash) {
        return e.hash == hash && CHashMap_KeysEqual(e.k, key);
    }
};

// Object pointers (blocks of at least 64 bytes), compared by hash and key.
template <class P>
struct CHashMapObjectTraits {
    static uint32_t Hash(P key) { return CHashMap_HashObject(reinterpret_cast<const void*>(key)); }
    template <class E>
    static bool Match(const E& e, P key, uint32_t hash) {
        return e.hash == hash && e.k == key;
    }
};

// Any pointer (code addresses, records), compared by hash and key.
template <class P>
struct CHashMapPtrTraits {
    static uint32_t Hash(P key) { return CHashMap_HashPtr(reinterpret_cast<const void*>(key)); }
    template <class E>
    static bool Match(const E& e, P key, uint32_t hash) {
        return e.hash == hash &&
               CHashMap_PtrEqual(reinterpret_cast<const void*>(e.k), reinterpret_cast<const void*>(key));
    }
};

// C string keys: the map keeps the pointer, not a copy of the text.
template <class S>
struct CHashMapStringTraits {
    static uint32_t Hash(S key) { return String_Hash(key); }
    template <class E>
    static bool Match(const E& e, S key, uint32_t hash) {
        return e.hash == hash && String_Equals(e.k, key);
    }
};

// 64-bit integer keys, compared by hash and key.
template <class I>
struct CHashMapInt64Traits {
    static uint32_t Hash(I key) { return CHashMap_HashInt64(static_cast<int64_t>(key)); }
    template <class E>
    static bool Match(const E& e, I key, uint32_t hash) {
        return e.hash == hash && e.k == key;
    }
};

namespace hash_detail {
template <class K, class = void>
struct DefaultTraits;

template <class K>
struct DefaultTraits<K, std::enable_if_t<std::is_integral_v<K> && sizeof(K) <= 4>> {
    using type = CHashMapIntTraits;
};
template <class K>
struct DefaultTraits<K, std::enable_if_t<std::is_integral_v<K> && sizeof(K) == 8>> {
    using type = CHashMapInt64Traits<K>;
};
template <class K>
struct DefaultTraits<K, std::enable_if_t<std::is_pointer_v<K>>> {
    using Pointee = std::remove_cv_t<std::remove_pointer_t<K>>;
    // Text keys hash their bytes, class objects use the object hash, every
    // other pointer (void*, functions, plain data) the pointer hash.
    using type = std::conditional_t<
        std::is_same_v<Pointee, char>, CHashMapStringTraits<K>,
        std::conditional_t<std::is_class_v<Pointee>, CHashMapObjectTraits<K>, CHashMapPtrTraits<K>>>;
};
}  // namespace hash_detail

template <class K>
using CHashMapDefaultTraits = typename hash_detail::DefaultTraits<K>::type;

// ---------------------------------------------------------------------------
// CHashMap: open addressing with Robin Hood probing.
//
// A slot whose stored hash is 0 is empty; every stored hash has its top bit
// clear. The probe distance of the entry in slot s is
// (capacity + s - (hash & mask)) & mask. Keys and values are copied as plain
// bytes, so both must be trivially copyable.
template <class K, class V, class Traits = CHashMapDefaultTraits<K>>
class CHashMap {
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "CHashMap keys and values are moved as plain bytes");

public:
    struct Element {
        V v;
        K k;
        uint32_t hash;
    };

    // The capacity is rounded up to a power of two (at least 1).
    explicit CHashMap(int initialCapacity = 8) {
        m_curSize = RoundCapacity(initialCapacity);
        Init();
    }
    ~CHashMap() { FreeEntries(); }

    CHashMap(const CHashMap&) = delete;
    CHashMap& operator=(const CHashMap&) = delete;
    CHashMap(CHashMap&& other) noexcept { TakeFrom(other); }
    CHashMap& operator=(CHashMap&& other) noexcept {
        if (this != &other) {
            FreeEntries();
            TakeFrom(other);
        }
        return *this;
    }

    // Makes a zero-filled entry array for the current capacity. Any previous
    // array is released without calling the deleter.
    void Init() {
        FreeEntries();
        m_curMask = m_curSize - 1;
        m_numUsed = 0;
        m_growThreshold = ThresholdFor(m_curSize);
        m_elements = static_cast<Element*>(MemCalloc(static_cast<size_t>(m_curSize), sizeof(Element)));
    }

    // Re-makes the array with the given capacity (rounded up to a power of
    // two) and re-inserts every entry. A capacity too small for the entries
    // grows by the usual rule while they are re-inserted.
    void SetCapacity(int capacity) {
        Element* old = m_elements;
        int oldSize = m_curSize;
        m_elements = nullptr;
        m_curSize = RoundCapacity(capacity);
        Init();
        if (old != nullptr) {
            for (int i = 0; i < oldSize; ++i) {
                if (old[i].hash != 0) {
                    if (m_numUsed > m_growThreshold) Grow();
                    ++m_numUsed;
                    Place(old[i]);
                }
            }
            MemFree(old);
        }
    }

    // Adds the key or replaces its value. A replaced value is handed to the
    // deleter first.
    void Insert(K key, V value) {
        if (m_elements == nullptr) Init();
        if (m_numUsed > m_growThreshold) Grow();
        ++m_numUsed;
        Element e;
        std::memset(static_cast<void*>(&e), 0, sizeof e);
        e.v = value;
        e.k = key;
        e.hash = StoredHash(key);
        uint32_t hash = e.hash;
        int slot = static_cast<int>(e.hash & static_cast<uint32_t>(m_curMask));
        int dist = 0;
        bool carryingNew = true;
        for (;;) {
            Element& resident = m_elements[slot];
            if (resident.hash == 0) {
                resident = e;
                return;
            }
            int residentDist = ProbeDistance(resident.hash, slot);
            if (residentDist < dist) {
                std::swap(resident, e);
                dist = residentDist;
                carryingNew = false;
            } else if (carryingNew && residentDist == dist && Traits::Match(resident, key, hash)) {
                if (deleter != nullptr) deleter(&resident.v, &resident);
                resident.v = value;
                --m_numUsed;
                return;
            }
            slot = (slot + 1) & m_curMask;
            ++dist;
        }
    }

    // The entry of the key, or null.
    Element* Find(K key) {
        int slot = FindSlot(key);
        return slot < 0 ? nullptr : &m_elements[slot];
    }
    const Element* Find(K key) const {
        int slot = FindSlot(key);
        return slot < 0 ? nullptr : &m_elements[slot];
    }

    // The slot index of the key, or -1.
    int FindSlot(K key) const {
        if (m_elements == nullptr || m_numUsed == 0) return -1;
        uint32_t hash = StoredHash(key);
        int slot = static_cast<int>(hash & static_cast<uint32_t>(m_curMask));
        for (int dist = 0; dist <= m_curSize; ++dist) {
            const Element& resident = m_elements[slot];
            if (resident.hash == 0) return -1;
            if (Traits::Match(resident, key, hash)) return slot;
            if (dist > ProbeDistance(resident.hash, slot)) return -1;
            slot = (slot + 1) & m_curMask;
        }
        return -1;
    }

    // Removes the key (the deleter sees its value first) and pulls the rest of
    // its run one slot back. False when the key is absent.
    bool Remove(K key) {
        int slot = FindSlot(key);
        if (slot < 0) return false;
        if (deleter != nullptr) deleter(&m_elements[slot].v, &m_elements[slot]);
        for (;;) {
            int next = (slot + 1) & m_curMask;
            Element& follower = m_elements[next];
            if (follower.hash == 0 || ProbeDistance(follower.hash, next) == 0) break;
            m_elements[slot] = follower;
            slot = next;
        }
        std::memset(static_cast<void*>(&m_elements[slot]), 0, sizeof(Element));
        --m_numUsed;
        return true;
    }

    // Removes every entry; the deleter sees each value. The capacity stays.
    void Clear() {
        if (m_elements == nullptr) return;
        if (deleter != nullptr) {
            for (int i = 0; i < m_curSize; ++i)
                if (m_elements[i].hash != 0) deleter(&m_elements[i].v, &m_elements[i]);
        }
        std::memset(static_cast<void*>(m_elements), 0, sizeof(Element) * static_cast<size_t>(m_curSize));
        m_numUsed = 0;
    }

    // Removes every entry, handing each to visit first (the deleter is not
    // called). Only the entries in use are marked empty: for a caller that
    // visits them anyway, this replaces Clear's write over the whole array.
    // An empty slot is known by its hash; its key is cleared too, as every
    // other way of emptying a slot leaves it (see SlotHolding). The value may
    // stay. The walk ends at the last entry in use. visit must not change the
    // map.
    template <class F>
    void DrainEach(F&& visit) {
        Element* const elements = m_elements;
        int left = elements != nullptr ? m_numUsed : 0;
        for (Element* e = elements; left > 0; ++e) {
            if (e->hash == 0) continue;
            visit(*e);
            e->k = K{};
            e->hash = 0;
            --left;
        }
        m_numUsed = 0;
    }

    // Hands every entry to visit, in slot order; the walk ends at the last
    // entry in use. visit must not change the map.
    template <class F>
    void ForEach(F&& visit) const {
        const Element* e = m_elements;
        for (int left = e != nullptr ? m_numUsed : 0; left > 0; ++e) {
            if (e->hash == 0) continue;
            visit(*e);
            --left;
        }
    }

    int Used() const { return m_numUsed; }
    int Capacity() const { return m_curSize; }
    // The entry array (null before the first insert), for readers that only
    // prefetch it.
    const Element* Elements() const { return m_elements; }
    int GrowThreshold() const { return m_growThreshold; }
    int Mask() const { return m_curMask; }

    // Entry i, or null when the slot is empty or i is out of range.
    Element* Slot(int i) {
        if (m_elements == nullptr || i < 0 || i >= m_curSize || m_elements[i].hash == 0) return nullptr;
        return &m_elements[i];
    }
    const Element* Slot(int i) const { return const_cast<CHashMap*>(this)->Slot(i); }

    // The entry at a remembered slot index when it still holds key, else
    // null: one probe, no search. The index is taken modulo the capacity, so
    // an index from before a rehash reads some slot of the array; whichever
    // slot holds the key is its only entry. For keys whose == is identity.
    // An empty slot holds the key K{} (zero-filled arrays, Remove, Clear and
    // DrainEach all leave it so), so only a look-up of K{} tests the hash.
    const Element* SlotHolding(uint32_t i, K key) const {
        const Element* const elements = m_elements;
        if (elements == nullptr) return nullptr;
        const Element* e = &elements[i & static_cast<uint32_t>(m_curMask)];
        return (e->k == key && (key != K{} || e->hash != 0)) ? e : nullptr;
    }

    // Probe distance of a stored hash sitting in the given slot.
    int ProbeDistance(uint32_t storedHash, int slot) const {
        return (m_curSize + slot - static_cast<int>(storedHash & static_cast<uint32_t>(m_curMask))) & m_curMask;
    }

    // The hash stored for a key (never 0, top bit clear).
    static uint32_t StoredHash(K key) {
        uint32_t hash = Traits::Hash(key) & 0x7FFFFFFFu;
        return hash == 0 ? kCHashMapZeroHash : hash;
    }

    // Releases the entry array (no deleter calls). The map takes a fresh array
    // on its next insert.
    void FreeEntries() {
        if (m_elements != nullptr) MemFree(m_elements);
        m_elements = nullptr;
        m_numUsed = 0;
    }
    bool HasEntries() const { return m_elements != nullptr; }

    // Called with the value and the entry before an entry is replaced or removed.
    void (*deleter)(V* value, Element* entry) = nullptr;

private:
    static int RoundCapacity(int capacity) {
        if (capacity < 1) return 1;
        if (capacity > (1 << 30)) return 1 << 30;
        return static_cast<int>(NextPowerOf2(static_cast<uint32_t>(capacity)));
    }
    static int ThresholdFor(int capacity) {
        // Single precision, as the growth rule is defined.
        return static_cast<int>(static_cast<float>(capacity) * 0.6f);
    }

    // Doubles the capacity and re-inserts every entry.
    void Grow() {
        Element* old = m_elements;
        int oldSize = m_curSize;
        int used = m_numUsed;
        m_curSize = oldSize * 2;
        m_curMask = m_curSize - 1;
        m_growThreshold = ThresholdFor(m_curSize);
        m_elements = static_cast<Element*>(MemCalloc(static_cast<size_t>(m_curSize), sizeof(Element)));
        for (int i = 0; i < oldSize; ++i)
            if (old[i].hash != 0) Place(old[i]);
        MemFree(old);
        m_numUsed = used;
    }

    // Robin Hood placement of an entry whose key is known to be absent.
    void Place(Element e) {
        int slot = static_cast<int>(e.hash & static_cast<uint32_t>(m_curMask));
        int dist = 0;
        for (;;) {
            Element& resident = m_elements[slot];
            if (resident.hash == 0) {
                resident = e;
                return;
            }
            int residentDist = ProbeDistance(resident.hash, slot);
            if (residentDist < dist) {
                std::swap(resident, e);
                dist = residentDist;
            }
            slot = (slot + 1) & m_curMask;
            ++dist;
        }
    }

    void TakeFrom(CHashMap& other) {
        m_curSize = other.m_curSize;
        m_numUsed = other.m_numUsed;
        m_curMask = other.m_curMask;
        m_growThreshold = other.m_growThreshold;
        m_elements = other.m_elements;
        deleter = other.deleter;
        other.m_elements = nullptr;
        other.m_numUsed = 0;
    }

    int m_curSize = 0;
    int m_numUsed = 0;
    int m_curMask = 0;
    int m_growThreshold = 0;
    Element* m_elements = nullptr;
};

// Frees the entry array of a map and clears its pointer.
template <class K, class V, class T>
inline void HashMap_Free(CHashMap<K, V, T>* map) {
    if (map != nullptr) map->FreeEntries();
}

// ---------------------------------------------------------------------------
// CHash: chained table keyed by int. A key's bucket is key & mask; inserts
// append at the bucket's tail, so lookups find the oldest node of a key first.
// Values are stored as given; the table owns only its nodes.
template <class V>
class CHash {
public:
    struct Node {
        Node* prev;
        Node* next;
        int key;
        V value;
    };
    struct Bucket {
        Node* head;
        Node* tail;
    };

    // The bucket count is rounded up to a power of two (at least 1).
    explicit CHash(int bucketCount = 64) {
        uint32_t n = bucketCount < 1 ? 1u : NextPowerOf2(static_cast<uint32_t>(bucketCount));
        if (n == 0 || n > (1u << 24)) n = 1u << 24;
        m_numBuckets = static_cast<int>(n);
        m_mask = m_numBuckets - 1;
        m_buckets = static_cast<Bucket*>(MemCalloc(n, sizeof(Bucket)));
    }
    ~CHash() {
        Clear();
        MemFree(m_buckets);
    }
    CHash(const CHash&) = delete;
    CHash& operator=(const CHash&) = delete;

    void Insert(int key, V value) {
        Node* node = static_cast<Node*>(MemAlloc(sizeof(Node)));
        node->key = key;
        node->value = value;
        Bucket& b = m_buckets[key & m_mask];
        node->prev = b.tail;
        node->next = nullptr;
        if (b.tail != nullptr)
            b.tail->next = node;
        else
            b.head = node;
        b.tail = node;
        ++m_count;
    }

    // Pointer to the value of the first node with the key; null when there is
    // none or the key is negative.
    V* Find(int key) {
        Node* node = FindNode(key);
        return node != nullptr ? &node->value : nullptr;
    }

    Node* FindNode(int key) {
        if (key < 0) return nullptr;
        for (Node* node = m_buckets[key & m_mask].head; node != nullptr; node = node->next)
            if (node->key == key) return node;
        return nullptr;
    }

    // Unlinks and frees the first node with the key. False when there is none.
    bool Delete(int key) {
        Node* node = FindNode(key);
        if (node == nullptr) return false;
        Bucket& b = m_buckets[key & m_mask];
        if (node->prev != nullptr)
            node->prev->next = node->next;
        else
            b.head = node->next;
        if (node->next != nullptr)
            node->next->prev = node->prev;
        else
            b.tail = node->prev;
        MemFree(node);
        --m_count;
        return true;
    }

    // Frees every node.
    void Clear() {
        for (int i = 0; i < m_numBuckets; ++i) {
            Node* node = m_buckets[i].head;
            while (node != nullptr) {
                Node* next = node->next;
                MemFree(node);
                node = next;
            }
            m_buckets[i].head = m_buckets[i].tail = nullptr;
        }
        m_count = 0;
    }

    int Count() const { return m_count; }
    int BucketCount() const { return m_numBuckets; }
    int Mask() const { return m_mask; }
    // First node of bucket i (for walking the whole table), null when empty.
    Node* BucketHead(int i) const { return (i >= 0 && i < m_numBuckets) ? m_buckets[i].head : nullptr; }

private:
    Bucket* m_buckets = nullptr;
    int m_numBuckets = 0;
    int m_mask = 0;
    int m_count = 0;
};
