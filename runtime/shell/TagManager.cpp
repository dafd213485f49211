/*
 * Keeps which tags each asset carries, filled from the data file's tag chunk and changed
 * afterwards by the add, remove and clear calls. Every tag text is first interned to a single
 * pointer, so the rest of the code compares and stores pointers instead of strings. Assets are
 * found through one integer key that packs type and index. Both maps and the owned texts live in
 * one Tables object, which a reset replaces as a whole.
 */
#include "shell/TagManager.h"

#include <cstring>
#include <memory>

#include "core/Console.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "shell/GameData.h"

namespace {

constexpr uint32_t kTagsVersion = 1;
constexpr int kInitialCapacity = 128;

// The tag set maps a text to the one pointer that stands for it (the key and
// the value are that pointer). Every text is a copy the manager owns, so the
// tags outlive the image they were read from.
using TagSet = CHashMap<const char*, const char*>;
using AssetMap = CHashMap<int32_t, AssetTagEntry, CHashMapIntKeyTraits>;

struct Tables {
    TagSet tags{kInitialCapacity};
    AssetMap assets{kInitialCapacity};
    // Owns the interned copies. Growth of the vector moves only the owning pointers, not the
    // character arrays, so the pointers held by the maps stay valid.
    std::vector<std::unique_ptr<char[]>> texts;

    Tables() {
        // Entries are plain structs copied into the map, so their tag arrays are freed here and
        // not by a destructor of the entry.
        assets.deleter = [](AssetTagEntry* entry, AssetMap::Element*) {
            MemFree(entry->tags);
            entry->tags = nullptr;
        };
    }
    ~Tables() { assets.Clear(); }
};

// Made on first use: the tables exist, empty, before any data file is read.
std::unique_ptr<Tables>& Current() {
    static std::unique_ptr<Tables> tables = std::make_unique<Tables>();
    return tables;
}
Tables& T() { return *Current(); }

// The tag set's pointer for a text; a new copy when add is set and the text
// is new. Null for null or empty texts and unknown ones without add.
const char* Intern(const char* text, bool add) {
    if (text == nullptr || text[0] == '\0') return nullptr;
    Tables& t = T();
    // The lookup goes by content, so a caller's own buffer finds the stored copy.
    if (const TagSet::Element* e = t.tags.Find(text)) return e->v;
    if (!add) return nullptr;
    const size_t size = std::strlen(text) + 1;
    auto copy = std::make_unique<char[]>(size);
    std::memcpy(copy.get(), text, size);
    const char* kept = copy.get();
    t.texts.push_back(std::move(copy));
    t.tags.Insert(kept, kept);
    return kept;
}

bool Holds(const AssetTagEntry& entry, const char* tag) {
    // Comparing pointers is enough only when tag came from Intern; a caller's own copy of the same
    // text would not match.
    for (int32_t i = 0; i < entry.count; ++i)
        if (entry.tags[i] == tag) return true;
    return false;
}

// Grows the entry's array to at least capacity slots (exactly that many).
void Reserve(AssetTagEntry& entry, size_t capacity) {
    if (static_cast<size_t>(entry.capacity) >= capacity) return;
    entry.tags = static_cast<const char**>(MemRealloc(entry.tags, capacity * sizeof(const char*)));
    entry.capacity = static_cast<int32_t>(capacity);
}

AssetTagEntry* FindEntry(int32_t index, int32_t type) {
    AssetMap::Element* e = T().assets.Find(AssetTagKey(index, type));
    return e != nullptr ? &e->v : nullptr;
}

// The u32 at byte at of the payload; false past its end.
bool PayloadU32(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length, uint64_t at,
                uint32_t* out) {
    // Computed in 64 bits, as at can exceed 32 bits when it comes from a large count in the file.
    if (at + 4 > length) return false;
    return GameData_ReadU32(image, imageSize, chunkOffset + static_cast<size_t>(at), out);
}

bool Broken(const char* why, uint64_t at) {
    GameData_Fail("TAGS", "%s (at payload byte %llu)", why, static_cast<unsigned long long>(at));
    // Whatever was read before the fault is dropped, so a failed load leaves empty tables and not
    // half-filled ones.
    TagManager::Reset();
    return false;
}

}  // namespace

int32_t AssetTagKey(int32_t index, int32_t type) {
    // Type 2 and index 5 give 0x02000005. Only the low 8 bits of the type and the low 24 of the
    // index count, so index 0x1000005 shares that key.
    return static_cast<int32_t>((static_cast<uint32_t>(type) & 0xFFu) << 24 | (static_cast<uint32_t>(index) & 0xFFFFFFu));
}

namespace TagManager {

// Frees every interned text, so tag pointers handed out earlier must not be used after this.
void Reset() { Current() = std::make_unique<Tables>(); }

bool LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    Reset();
    // The length is compared with what remains after the offset, since adding the two could wrap.
    if (image == nullptr || chunkOffset > imageSize || length > imageSize - chunkOffset)
        return Broken("the chunk lies outside the file", 0);
    uint32_t version = 0, nameCount = 0, assetCount = 0;
    if (!PayloadU32(image, imageSize, chunkOffset, length, 0, &version)) return Broken("no version word", 0);
    // An unknown version is reported on the console only and leaves the tables empty.
    if (version != kTagsVersion) {
        NormalConsole->Output("unknown TAGS_VERSION:%d expected:%d\n", static_cast<int>(version),
                              static_cast<int>(kTagsVersion));
        return false;
    }
    if (!PayloadU32(image, imageSize, chunkOffset, length, 4, &nameCount)) return Broken("no tag count", 4);
    // With 3 names the asset count sits at byte 8 + 12 = 20 and the record offsets start at 24; 2
    // assets then need a payload of at least 32 bytes.
    const uint64_t namesAt = 8, assetCountAt = namesAt + 4ull * nameCount;
    if (!PayloadU32(image, imageSize, chunkOffset, length, assetCountAt, &assetCount))
        return Broken("the tag list runs past the chunk", assetCountAt);
    const uint64_t recordsAt = assetCountAt + 4;
    if (recordsAt + 4ull * assetCount > length) return Broken("the asset list runs past the chunk", recordsAt);

    for (uint32_t i = 0; i < nameCount; ++i) {
        uint32_t offset = 0;
        const char* text = nullptr;
        // The result can be ignored because the asset count behind the list has already been read
        // within the payload. The offset itself counts from the start of the file, not of the
        // chunk.
        PayloadU32(image, imageSize, chunkOffset, length, namesAt + 4ull * i, &offset);
        if (!GameData_ReadText(image, imageSize, offset, &text))
            return Broken("a tag name lies outside the file", namesAt + 4ull * i);
        Intern(text, true);
    }
    for (uint32_t i = 0; i < assetCount; ++i) {
        uint32_t record = 0, tagCount = 0;
        int32_t key = 0;
        PayloadU32(image, imageSize, chunkOffset, length, recordsAt + 4ull * i, &record);
        // A record holds the key, the tag count and then one text offset per tag from byte 8. The
        // count is held against the rest of the file before memory is reserved for it.
        if (!GameData_ReadI32(image, imageSize, record, &key) ||
            !GameData_ReadU32(image, imageSize, size_t(record) + 4, &tagCount) ||
            tagCount > (imageSize - (size_t(record) + 8)) / 4)
            return Broken("an asset tag record lies outside the file", recordsAt + 4ull * i);
        // Record texts are interned by content, so equal names are one tag
        // however the file stores them.
        AssetTagEntry entry;
        Reserve(entry, tagCount);
        for (uint32_t k = 0; k < tagCount; ++k) {
            uint32_t offset = 0;
            const char* text = nullptr;
            GameData_ReadU32(image, imageSize, size_t(record) + 8 + 4 * size_t(k), &offset);
            if (!GameData_ReadText(image, imageSize, offset, &text)) {
                // The entry is not in the map yet, so the map's deleter would not free this array.
                MemFree(entry.tags);
                return Broken("an asset's tag name lies outside the file", recordsAt + 4ull * i);
            }
            // Empty texts intern to null and are skipped, so count may end below capacity.
            if (const char* tag = Intern(text, true)) entry.tags[entry.count++] = tag;
        }
        // A key met twice keeps the later record (the map frees the earlier).
        T().assets.Insert(key, entry);
    }
    return true;
}

size_t InternTags(std::vector<const char*>& tags, bool add) {
    size_t kept = 0;
    // Compacts in place: kept never passes the position being read, so no unread text is
    // overwritten. Null, empty and, without add, unknown texts drop out.
    for (const char* text : tags)
        if (const char* tag = Intern(text, add)) tags[kept++] = tag;
    tags.resize(kept);
    return kept;
}

bool AddAssetTags(int32_t index, int32_t type, std::vector<const char*> tags) {
    if (index < 0) return false;
    AssetMap& assets = T().assets;
    const int32_t key = AssetTagKey(index, type);
    // The entry is made even when no usable tag follows, and the asset then counts in AssetCount.
    if (assets.Find(key) == nullptr) assets.Insert(key, AssetTagEntry());
    InternTags(tags, true);
    AssetTagEntry& entry = assets.Find(key)->v;
    // Room for the case that every given tag is new; repeats in the list are caught by Holds as
    // the entry grows.
    Reserve(entry, static_cast<size_t>(entry.count) + tags.size());
    const int32_t before = entry.count;
    for (const char* tag : tags)
        if (!Holds(entry, tag)) entry.tags[entry.count++] = tag;
    return entry.count > before;
}

bool RemoveAssetTags(int32_t index, int32_t type, std::vector<const char*> tags) {
    if (index < 0) return false;
    AssetTagEntry* entry = FindEntry(index, type);
    if (entry == nullptr) return false;
    // Without add, a text that is no known tag is dropped and not stored, as no asset can carry
    // it.
    InternTags(tags, false);
    bool removed = false;
    for (const char* tag : tags) {
        for (int32_t i = 0; i < entry->count; ++i) {
            if (entry->tags[i] != tag) continue;
            // The last tag takes the removed one's place.
            entry->tags[i] = entry->tags[--entry->count];
            removed = true;
            break;
        }
    }
    return removed;
}

bool ClearAssetTags(int32_t index, int32_t type) {
    if (index < 0) return false;
    AssetTagEntry* entry = FindEntry(index, type);
    if (entry == nullptr) return false;
    // The entry and its array stay for reuse, and the result is true even if it held no tags.
    entry->count = 0;
    return true;
}

bool AssetHasTags(int32_t index, int32_t type, std::vector<const char*> tags, bool all) {
    const AssetTagEntry* entry = FindEntry(index, type);
    if (entry == nullptr) return false;
    const size_t given = tags.size();
    InternTags(tags, false);
    // A dropped text is one the asset cannot hold, so asking for all of them fails at once.
    if (all && tags.size() < given) return false;
    // An empty list is met by any asset that has an entry when all is set, and by none otherwise.
    if (tags.empty()) return all;
    for (const char* tag : tags) {
        const bool held = Holds(*entry, tag);
        if (!all && held) return true;
        if (all && !held) return false;
    }
    return all;
}

std::vector<const char*> GetAssetTags(int32_t index, int32_t type) {
    const AssetTagEntry* entry = FindEntry(index, type);
    if (entry == nullptr) return {};
    return std::vector<const char*>(entry->tags, entry->tags + entry->count);
}

std::vector<TaggedAsset> FindAssetsWithTags(std::vector<const char*> tags, int32_t type) {
    std::vector<TaggedAsset> found;
    if (InternTags(tags, false) == 0) return found;
    T().assets.ForEach([&](const AssetMap::Element& e) {
        const uint32_t key = static_cast<uint32_t>(e.k);
        // The shift is done on the unsigned key, so types from 128 up come back as 128 to 255 and
        // not as negative numbers.
        const auto keyType = static_cast<int32_t>(key >> 24);
        if (type != -1 && keyType != type) return;
        for (const char* tag : tags) {
            if (!Holds(e.v, tag)) continue;
            found.push_back({static_cast<int32_t>(key & 0xFFFFFFu), keyType});
            // Leaves only this element's callback, so an asset matching several tags is listed
            // once.
            return;
        }
    });
    return found;
}

// Removing or clearing an asset's tags takes nothing out of either map, so these counts do not
// fall until a reset.
int32_t TagCount() { return T().tags.Used(); }
int32_t AssetCount() { return T().assets.Used(); }
const char* FindTag(const char* text) { return Intern(text, false); }

std::vector<AssetTagsView> AllAssets() {
    std::vector<AssetTagsView> all;
    T().assets.ForEach([&](const AssetMap::Element& e) {
        all.push_back({e.k, std::vector<const char*>(e.v.tags, e.v.tags + e.v.count)});
    });
    return all;
}

}  // namespace TagManager

bool Tags_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    return TagManager::LoadChunk(image, imageSize, chunkOffset, length);
}
