// The ds_map container and its chained hash table.
#include "data/DsMap.h"

#include <cstring>
#include <new>

#include "core/CRC32.h"
#include "core/Compare.h"
#include "core/Convert.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "script/Error.h"

namespace {

constexpr int32_t kDefaultBuckets = 256;

// JAMCRC (reflected polynomial 0xEDB88320, register from 0xFFFFFFFF, no final
// inversion), the same function as CRC32_Calc, eight bytes a step: every map
// operation hashes its key, so the byte-at-a-time loop is the map's hot spot.
struct CrcTables {
    // t[0] advances the register by one byte; t[s][v] is the effect of byte v followed by s zero
    // bytes. That lets eight lookups stand in for eight byte steps.
    uint32_t t[8][256];
};
constexpr CrcTables MakeCrcTables() {
    CrcTables r{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t c = v;
        // Each round shifts out one bit and folds in the polynomial when that bit was set. For v =
        // 0x80, seven shifts give 1 and the eighth yields 0xEDB88320, so t[0][0x80] is the
        // polynomial itself.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1u) ? 0xEDB88320u : 0u);
        r.t[0][v] = c;
    }
    for (int s = 1; s < 8; ++s)
        for (uint32_t v = 0; v < 256; ++v) r.t[s][v] = (r.t[s - 1][v] >> 8) ^ r.t[0][r.t[s - 1][v] & 0xFFu];
    return r;
}
constexpr CrcTables kCrc = MakeCrcTables();

// Eight bytes given as a little-endian word.
inline uint32_t CrcWord(uint32_t c, uint64_t w) {
    // The 32-bit register meets only the first four bytes of the word. The lowest byte has seven
    // bytes after it and so uses t[7]; the highest has none and uses t[0]. The result depends on w
    // holding the data's bytes lowest first.
    w ^= c;
    return kCrc.t[7][w & 0xFF] ^ kCrc.t[6][(w >> 8) & 0xFF] ^ kCrc.t[5][(w >> 16) & 0xFF] ^
           kCrc.t[4][(w >> 24) & 0xFF] ^ kCrc.t[3][(w >> 32) & 0xFF] ^ kCrc.t[2][(w >> 40) & 0xFF] ^
           kCrc.t[1][(w >> 48) & 0xFF] ^ kCrc.t[0][w >> 56];
}
// Four bytes given as a little-endian word.
inline uint32_t CrcWord4(uint32_t c, uint32_t w) {
    w ^= c;
    return kCrc.t[3][w & 0xFF] ^ kCrc.t[2][(w >> 8) & 0xFF] ^ kCrc.t[1][(w >> 16) & 0xFF] ^ kCrc.t[0][w >> 24];
}
inline uint32_t CrcByte(uint32_t c, uint8_t b) { return (c >> 8) ^ kCrc.t[0][(c ^ b) & 0xFFu]; }

// Subtracting 1 from each byte turns a zero byte into one with its top bit set, and the ~w term
// drops bytes whose top bit was set already. The four-byte form on 0x41004142 leaves 0x00800000,
// not 0, so the zero is seen.
inline bool HasZeroByte(uint64_t w) { return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0; }
inline bool HasZeroByte4(uint32_t w) { return ((w - 0x01010101u) & ~w & 0x80808080u) != 0; }

uint32_t HashBits(uint64_t bits) { return CrcWord(0xFFFFFFFFu, bits); }

// The text's bytes up to its terminator. Whole words are read only within
// the record's length (which excludes the terminator); the rest goes byte by
// byte up to the terminator, so an embedded NUL ends the text as it does for
// CRC32_CalcString.
uint32_t HashText(const RefString* s) {
    uint32_t c = 0xFFFFFFFFu;
    // A null record or text gives the same hash as empty text, in step with KeysEqual, which
    // treats the two as equal.
    if (s == nullptr || s->text == nullptr) return c;
    const char* p = s->text;
    int32_t left = s->Length();
    while (left >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (HasZeroByte(w)) break;
        c = CrcWord(c, w);
        p += 8;
        left -= 8;
    }
    // Taken at most once, also after the loop above stopped at a word whose zero lies in its
    // second half. A 13-byte text goes as 8, then 4, then 1 byte.
    if (left >= 4) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        if (!HasZeroByte4(w)) {
            c = CrcWord4(c, w);
            p += 4;
        }
    }
    for (; *p != '\0'; ++p) c = CrcByte(c, static_cast<uint8_t>(*p));
    return c;
}

// The collector marks keys and values in iteration order.
void MarkMapValues(void* container, ZVObjectBase* holder) {
    static_cast<const CDS_Map*>(container)->ForEach([holder](const CDS_MapEntry& e) {
        GC_MarkValue(&e.key, holder);
        GC_MarkValue(&e.value, holder);
    });
}

// Key equality of a lookup: the data-structure comparison, with the two
// common cases (string against string, real against real) answered here the
// way that comparison answers them.
inline bool KeysEqual(const RValue& stored, const RValue& key) {
    const uint32_t ks = stored.kind & VALUE_KIND_MASK;
    const uint32_t kk = key.kind & VALUE_KIND_MASK;
    if (ks == VALUE_NUMBER && kk == VALUE_NUMBER) return RValue_NumberOrder(stored.real, key.real, g_DsPrecision) == 0;
    if (ks == VALUE_STRING && kk == VALUE_STRING) {
        const char* a = stored.str != nullptr ? stored.str->text : nullptr;
        const char* b = key.str != nullptr ? key.str->text : nullptr;
        // Covers two null texts as well as shared text. Past this line at most one side is null,
        // and it is matched against empty text.
        if (a == b) return true;
        if (a == nullptr) return b[0] == '\0';
        if (b == nullptr) return a[0] == '\0';
        return std::strcmp(a, b) == 0;
    }
    return DS_Compare(stored, key) == 0;
}

// Kinds that Set refuses as keys.
bool IllegalSetKey(uint32_t kind) {
    switch (kind) {
        case VALUE_VEC3:
        case VALUE_VEC4:
        case VALUE_VEC44:
        case VALUE_ACCESSOR:
        case VALUE_NULL:
        case VALUE_ITERATOR:
            return true;
        default:
            return kind > VALUE_REF;
    }
}

}  // namespace

uint32_t DsMap_HashKey(const RValue& key) {
    const uint32_t kind = key.kind & VALUE_KIND_MASK;
    switch (kind) {
        case VALUE_NUMBER:
            return HashBits(key.bits);
        case VALUE_STRING:
            return HashText(key.str);
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_VEC3:
        case VALUE_STRUCT:
        case VALUE_VEC4:
        case VALUE_VEC44:
        case VALUE_ACCESSOR:
            return HashBits(key.bits);
        case VALUE_UNDEFINED:
        case VALUE_UNSET:
            return 0;
        default: {
            // Other kinds hash as the real they convert to, so a bool holding 1 gets the same hash
            // as real 1 and the two can meet in a lookup.
            const double d = RValue_ToReal(&key);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            return HashBits(bits);
        }
    }
}

// ---- the hash table ----

DsMapHash::DsMapHash(int32_t bucketCount) {
    if (bucketCount < 1) bucketCount = kDefaultBuckets;
    buckets = static_cast<DsMapBucket*>(MemAlloc(sizeof(DsMapBucket) * static_cast<size_t>(bucketCount)));
    for (int32_t i = 0; i < bucketCount; ++i) buckets[i] = DsMapBucket{nullptr, nullptr};
    mask = bucketCount - 1;
    count = 0;
}

DsMapHash::~DsMapHash() {
    Clear();
    MemFree(buckets);
}

DsMapNode* DsMapHash::Insert(int32_t hash, const RValue& key, const RValue& value) {
    void* block = MemAllocNoClear(sizeof(DsMapNode));
    DsMapNode* node = static_cast<DsMapNode*>(block);
    node->next = nullptr;
    node->hash = hash;
    new (&node->entry.key) RValue();
    new (&node->entry.value) RValue();
    node->entry.key.InitCopy(key);
    node->entry.value.InitCopy(value);
    DsMapBucket& b = BucketOf(hash);
    // New nodes go to the end of their bucket's chain, so within a bucket iteration follows
    // insertion order and a lookup meets the older entry first.
    node->prev = b.last;
    if (b.last != nullptr)
        b.last->next = node;
    else
        b.first = node;
    b.last = node;
    ++count;
    return node;
}

void DsMapHash::Remove(DsMapNode* node) {
    DsMapBucket& b = BucketOf(node->hash);
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        b.first = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        b.last = node->prev;
    --count;
    node->entry.~CDS_MapEntry();
    MemFree(node);
}

void DsMapHash::Clear() {
    for (int32_t i = mask; i >= 0; --i) {
        DsMapNode* n = buckets[i].first;
        while (n != nullptr) {
            DsMapNode* next = n->next;
            n->entry.~CDS_MapEntry();
            MemFree(n);
            n = next;
        }
        buckets[i] = DsMapBucket{nullptr, nullptr};
    }
    count = 0;
}

// ---- the map ----

CDS_Map::CDS_Map(int32_t bucketCount) {
    CRC32_BuildTable();
    table = new DsMapHash(bucketCount);
}

CDS_Map::CDS_Map() {
    CRC32_BuildTable();
    table = new DsMapHash(kDefaultBuckets);
}

CDS_Map::~CDS_Map() {
    Clear();
    delete table;
    table = nullptr;
    DS_DetachProxy(&proxy);
}

void CDS_Map::ProxyFor(const RValue& value) {
    DS_ProxyFor(&proxy, value, DS_KIND_MAP, this, &MarkMapValues);
}

DsMapNode* CDS_Map::FindNode(const RValue& key, int32_t hash) const {
    // The full hash is compared first, so the costlier key comparison runs only on candidates. The
    // tolerance for reals therefore applies only among entries whose hashes already agree.
    for (DsMapNode* n = table->BucketOf(hash).first; n != nullptr; n = n->next)
        if (n->hash == hash && KeysEqual(n->entry.key, key)) return n;
    return nullptr;
}

CDS_MapEntry* CDS_Map::Find(const RValue& key) const {
    DsMapNode* n = FindNode(key, static_cast<int32_t>(DsMap_HashKey(key)));
    return n != nullptr ? &n->entry : nullptr;
}

// Does no search: the caller must know that the key is absent. A duplicate would sit behind the
// first entry in its chain, where FindNode does not reach it.
void CDS_Map::InsertEntry(const RValue& key, const RValue& value) {
    ProxyFor(key);
    ProxyFor(value);
    const int32_t hash = static_cast<int32_t>(DsMap_HashKey(key));
    if (proxy == nullptr) {
        table->Insert(hash, key, value);
        return;
    }
    // Copy into a node while the proxy is protected from the collector.
    GCProtectScope keep(proxy);
    table->Insert(hash, key, value);
}

bool CDS_Map::Add(const RValue& key, const RValue& value) {
    const int32_t hash = static_cast<int32_t>(DsMap_HashKey(key));
    // The duplicate test comes before any proxy is made, so a refused add leaves the map exactly
    // as it was.
    if (FindNode(key, hash) != nullptr) return false;
    ProxyFor(key);
    ProxyFor(value);
    if (proxy == nullptr) {
        table->Insert(hash, key, value);
    } else {
        GCProtectScope keep(proxy);
        table->Insert(hash, key, value);
    }
    return true;
}

bool CDS_Map::AddStringKey(const char* keyText, double real, const char* valueText) {
    RValue key;
    RValue_InitString(&key, keyText);
    RValue value;
    if (valueText != nullptr)
        RValue_InitString(&value, valueText);
    else
        value.InitReal(real);
    return Add(key, value);
}

// Returns true only when an existing entry was overwritten; a missing key is added and reported as
// false. The stored key is kept as it is, whereas Set overwrites it too.
bool CDS_Map::Replace(const RValue& key, const RValue& value) {
    const int32_t hash = static_cast<int32_t>(DsMap_HashKey(key));
    DsMapNode* n = FindNode(key, hash);
    if (n == nullptr) {
        Add(key, value);
        return false;
    }
    ProxyFor(value);
    if (&value != &n->entry.value) DS_StoreCopy(proxy, &n->entry.value, value);
    return true;
}

void CDS_Map::Set(const RValue& key, const RValue& value, RValue* out) {
    if (IllegalSetKey(key.kind & VALUE_KIND_MASK)) Error_Raise("Illegal key type for ds_map");
    ProxyFor(key);
    ProxyFor(value);
    const int32_t hash = static_cast<int32_t>(DsMap_HashKey(key));
    DsMapNode* n = FindNode(key, hash);
    if (n != nullptr) {
        // out must be filled before the store below replaces the old value. For a new key it
        // receives the value just given instead.
        if (out != nullptr) RValue_Assign(out, &n->entry.value);
        // Overwriting the key leaves the node where it is: the new key matched on hash, so the
        // node's stored hash stays right. The address tests keep a slot from being stored onto
        // itself.
        if (&key != &n->entry.key) DS_StoreCopy(proxy, &n->entry.key, key);
        if (&value != &n->entry.value) DS_StoreCopy(proxy, &n->entry.value, value);
        return;
    }
    if (out != nullptr) RValue_Assign(out, &value);
    if (proxy == nullptr) {
        table->Insert(hash, key, value);
    } else {
        GCProtectScope keep(proxy);
        table->Insert(hash, key, value);
    }
}

void CDS_Map::Delete(const RValue& key) {
    DsMapNode* n = FindNode(key, static_cast<int32_t>(DsMap_HashKey(key)));
    if (n != nullptr) table->Remove(n);
}

const RValue* CDS_Map::FindFirst() const {
    for (int32_t b = 0; b <= table->mask; ++b)
        if (table->buckets[b].first != nullptr) return &table->buckets[b].first->entry.key;
    return nullptr;
}

const RValue* CDS_Map::FindLast() const {
    for (int32_t b = table->mask; b >= 0; --b)
        if (table->buckets[b].last != nullptr) return &table->buckets[b].last->entry.key;
    return nullptr;
}

const RValue* CDS_Map::FindNext(const RValue& key) const {
    bool passed = false;
    for (int32_t b = 0; b <= table->mask; ++b)
        for (const DsMapNode* n = table->buckets[b].first; n != nullptr; n = n->next) {
            // This test stands before the comparison so that the match itself is passed over. For
            // keys A, B, C in iteration order, B sets passed and C is returned. The last key and
            // an absent key both give null.
            if (passed) return &n->entry.key;
            if (KeysEqual(n->entry.key, key)) passed = true;
        }
    return nullptr;
}

const RValue* CDS_Map::FindPrevious(const RValue& key) const {
    const RValue* previous = nullptr;
    for (int32_t b = 0; b <= table->mask; ++b)
        for (const DsMapNode* n = table->buckets[b].first; n != nullptr; n = n->next) {
            // previous is still null at the first entry, so asking for the key before the first
            // gives null, as does an absent key.
            if (KeysEqual(n->entry.key, key)) return previous;
            previous = &n->entry.key;
        }
    return nullptr;
}

void CDS_Map::Clear() {
    DsClearScope busy(&stamp);
    ForEachMutable([](CDS_MapEntry& e) {
        DS_DestroyNested(&e.value);
        RValue_Destroy(&e.key);
        // Keys are left undefined so that the entry destructors run by the table's Clear do not
        // release them a second time.
        e.key.kind = VALUE_UNDEFINED;
        e.key.bits = 0;
    });
    table->Clear();
    DS_DetachProxy(&proxy);
}

void CDS_Map::Copy(const CDS_Map& source) {
    if (&source == this) return;
    table->Clear();
    if (source.proxy != nullptr) DS_MakeProxy(&proxy, DS_KIND_MAP, this, &MarkMapValues);
    GCProtectScope keep(proxy);
    source.ForEach([this](const CDS_MapEntry& e) {
        // Inserts without a duplicate search, relying on the source for distinct keys. Going in
        // iteration order keeps the relative order of keys that share a bucket.
        table->Insert(static_cast<int32_t>(DsMap_HashKey(e.key)), e.key, e.value);
    });
}

// ---- functions for native code ----

CDS_Map* DsMap_Get(int32_t index) {
    if (index < 0) return nullptr;
    DsMutexLock lock;
    // An index past the capacity gives null without an error, unlike DsList_Get. The capacity is
    // read under the lock, since it is shared with threads that create maps.
    if (index >= g_DsMaps.capacity) return nullptr;
    return g_DsMaps.Get(index);
}

namespace {

bool AddToMapAt(int32_t index, const char* key, const RValue& value) {
    if (key == nullptr || index < 0) return false;
    DsMutexLock lock;
    if (index >= g_DsMaps.capacity) return false;
    CDS_Map* map = g_DsMaps.Get(index);
    if (map == nullptr) return false;
    RValue k;
    RValue_InitString(&k, key);
    map->Add(k, value);
    // True says that the map was found, not that the value went in: the result of Add is dropped,
    // so an existing key keeps its old value.
    return true;
}

}  // namespace

bool DsMap_AddReal(int32_t index, const char* key, double value) {
    return AddToMapAt(index, key, RValue(value));
}

bool DsMap_AddBool(int32_t index, const char* key, bool value) {
    RValue v(value ? 1.0 : 0.0);
    v.kind = VALUE_BOOL;
    return AddToMapAt(index, key, v);
}

int32_t DsMap_CreateFromPairs(const DsMapPair* pairs, int count) {
    // The map is filled before the lock is taken: no other thread can see it
    // until it is stored.
    CDS_Map* map = new CDS_Map();
    // Null pairs give an empty map. Of two pairs with the same key the first wins, since
    // AddStringKey ends in Add.
    for (int i = 0; pairs != nullptr && i < count; ++i) {
        if (pairs[i].key == nullptr) continue;  // no key to store it under
        map->AddStringKey(pairs[i].key, pairs[i].real, pairs[i].text);
    }
    DsMutexLock lock;
    // Reserving the index and storing the map happen under one lock, so a thread that takes the
    // lock cannot find the reserved slot still unfilled.
    const int32_t index = DsMap_ReserveIndex();
    g_DsMaps.items[index] = map;
    return index;
}

int32_t DsMap_CreateFromPairs(std::initializer_list<DsMapPair> pairs) {
    return DsMap_CreateFromPairs(pairs.begin(), static_cast<int>(pairs.size()));
}

void DsMap_Destroy(int32_t index) {
    DS_DestroyMapAt(index);
}
