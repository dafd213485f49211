// The ds_map container: an association from script values to script values
// kept in its own chained hash table. The bucket count is fixed when the map
// is made (there is no rehashing), and the iteration order is the bucket order
// (0 up to the mask), insertion order inside a bucket.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "core/Code_Main.h"
#include "data/DsShared.h"

struct json_object;

// One association: the key (never marked), then the value (may carry the
// nesting marks).
struct CDS_MapEntry {
    RValue key;
    RValue value;
};

// A node of the map's hash table. The entry lives inside the node, so one
// allocation serves both.
struct DsMapNode {
    DsMapNode* prev;
    DsMapNode* next;
    int32_t hash;
    CDS_MapEntry entry;
};

struct DsMapBucket {
    DsMapNode* first;
    DsMapNode* last;
};

// The chained hash table of one map. The mask is the bucket count - 1 taken
// as given: a count that is not a power of two only uses the buckets whose
// index is a subset of the mask's bits.
struct DsMapHash {
    DsMapBucket* buckets = nullptr;
    int32_t mask = 0;
    int32_t count = 0;

    explicit DsMapHash(int32_t bucketCount);
    ~DsMapHash();
    DsMapHash(const DsMapHash&) = delete;
    DsMapHash& operator=(const DsMapHash&) = delete;

    DsMapBucket& BucketOf(int32_t hash) const { return buckets[static_cast<uint32_t>(hash & mask)]; }
    // Appends a new node holding copies of key and value at the tail of the
    // hash's bucket; no duplicate test. Returns the node.
    DsMapNode* Insert(int32_t hash, const RValue& key, const RValue& value);
    // Unlinks and frees one node (key and value released).
    void Remove(DsMapNode* node);
    // Frees every node, buckets last to first; the bucket array stays.
    void Clear();
};

// The hash of a key: JAMCRC (CRC-32 without the final inversion) over the
// double's 8 bytes for reals, the text for strings, the 8 payload bytes for
// arrays, pointers, vectors, structs and accessors; 0 for undefined and
// unset; every other kind is converted to a real first. So 1, int32 1, int64
// 1 and true are one key, while 0.0 and -0.0 are two.
uint32_t DsMap_HashKey(const RValue& key);

class CDS_Map {
public:
    // A map of bucketCount buckets; a count below 1 gives the default 256.
    explicit CDS_Map(int32_t bucketCount);
    // 256 buckets (the CRC table is built first).
    CDS_Map();
    virtual ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    // The entry whose key equals key (at the data-structure precision) in the
    // key's bucket with the same hash, or null.
    CDS_MapEntry* Find(const RValue& key) const;
    bool Exists(const RValue& key) const { return Find(key) != nullptr; }
    // Adds copies of key and value; false, changing nothing, when the key is
    // present.
    bool Add(const RValue& key, const RValue& value);
    // Add of a string key with the string of valueText when it is given,
    // else the real.
    bool AddStringKey(const char* keyText, double real, const char* valueText);
    // Overwrites the value of a present key (true); adds it otherwise (false).
    bool Replace(const RValue& key, const RValue& value);
    // Stores the value under the key, replacing key and value of an entry
    // that is present. out (when given) receives the old value, or the new one
    // when the key was absent. Raises "Illegal key type for ds_map" for keys
    // of kind vec3, vec4, vec44, accessor, null, iterator and kinds above 15,
    // then goes on when the error is suppressed.
    void Set(const RValue& key, const RValue& value, RValue* out);
    // Removes the entry of the key (nested structures marked in its value
    // are not destroyed); nothing when absent.
    void Delete(const RValue& key);

    // Keys in iteration order; null for none.
    const RValue* FindFirst() const;
    const RValue* FindLast() const;
    const RValue* FindNext(const RValue& key) const;
    const RValue* FindPrevious(const RValue& key) const;

    int32_t Size() const { return table->count; }
    bool Empty() const { return table->count == 0; }

    // Destroys the nested structures marked in the values, then frees every
    // entry; the buckets stay, the proxy is detached. Takes DsMutex.
    void Clear();
    // Replaces this map's entries by copies of the source's (marks kept), in
    // the source's iteration order, under this map's own bucket count. The
    // nested structures marked in this map's old values are not destroyed.
    void Copy(const CDS_Map& source);

    // Inserts copies of key and value under the key's hash without looking
    // for the key first (readers of stored maps).
    void InsertEntry(const RValue& key, const RValue& value);

    // Calls f(const CDS_MapEntry&) for every entry in iteration order.
    template <class F>
    void ForEach(F f) const {
        for (int32_t b = 0; b <= table->mask; ++b)
            for (const DsMapNode* n = table->buckets[b].first; n != nullptr; n = n->next) f(n->entry);
    }
    // The same with the entries writable.
    template <class F>
    void ForEachMutable(F f) {
        for (int32_t b = 0; b <= table->mask; ++b)
            for (DsMapNode* n = table->buckets[b].first; n != nullptr; n = n->next) f(n->entry);
    }
    int32_t BucketCount() const { return table->mask + 1; }

    // A new json-c object: a member per entry in iteration order, named by
    // the key's text (a later entry of the same name replaces the value).
    json_object* ToJson() const;

    // Text form (written and read by the text-format code).
    char* WriteToString() const;
    bool ReadFromString(const char* text);

    DsMapHash* table;
    uint32_t stamp = 0;
    DS_GCProxy* proxy = nullptr;

private:
    DsMapNode* FindNode(const RValue& key, int32_t hash) const;
    void ProxyFor(const RValue& value);
};

// Functions for native code.

// The map at the index (null for a free or invalid slot); reads the table
// under DsMutex.
CDS_Map* DsMap_Get(int32_t index);
// Adds a string key with a real (or bool) value to the map at the index; a
// key already present keeps its value. False for a null key, an invalid index
// or a free slot; true otherwise.
bool DsMap_AddReal(int32_t index, const char* key, double value);
bool DsMap_AddBool(int32_t index, const char* key, bool value);

// One key/value pair of DsMap_CreateFromPairs: the value is the string text
// when text is not null, else the real.
struct DsMapPair {
    const char* key;
    double real;
    const char* text;
};
// A new 256-bucket map holding the pairs (the first value of a repeated key
// is kept), stored at a newly reserved map index, which is returned. DsMutex
// is held from the reservation to the store.
int32_t DsMap_CreateFromPairs(const DsMapPair* pairs, int count);
int32_t DsMap_CreateFromPairs(std::initializer_list<DsMapPair> pairs);
// Destroys the map at the index as ds_map_destroy does.
void DsMap_Destroy(int32_t index);
