// Asset tags: the tag set (every known tag text, one pointer standing for
// each) and the asset-tag map (the tags each asset carries), loaded from the
// game data's "TAGS" chunk and changed by the tag builtins. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The tags one asset carries: pointers of the tag set, in stored order.
struct AssetTagEntry {
    int32_t count = 0;
    int32_t capacity = 0;
    const char** tags = nullptr;  // MemAlloc'd, capacity slots
};

// An asset's key in the tag tables: its kind in the top byte (-1 gives
// 0xFF), the low 24 bits of its index below.
int32_t AssetTagKey(int32_t index, int32_t type);

namespace TagManager {

// Reads a "TAGS" payload (version 1: tag names, then the asset tag records;
// every text a file offset). The tables are made anew first. Another version
// writes "unknown TAGS_VERSION:%d expected:%d\n" on the normal console and
// leaves them empty; a record or text outside the image fails the load
// (GameData_Fail) and leaves them empty. False in both cases.
bool LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// Empty tables (start-up, a new game data file, the end of a game).
void Reset();

// Replaces each text by the tag set's pointer for it; unknown texts are
// dropped unless add is set, in which case a non-empty one is copied into
// the set. Null and empty texts are always dropped. Returns the new length.
size_t InternTags(std::vector<const char*>& tags, bool add);

// The builtins' operations (index, AssetType). Each is false when nothing
// changed or matched.
bool AddAssetTags(int32_t index, int32_t type, std::vector<const char*> tags);
bool RemoveAssetTags(int32_t index, int32_t type, std::vector<const char*> tags);
bool ClearAssetTags(int32_t index, int32_t type);
// all: every given text must be a tag the asset carries; else any one.
bool AssetHasTags(int32_t index, int32_t type, std::vector<const char*> tags, bool all);
// The asset's tags in stored order.
std::vector<const char*> GetAssetTags(int32_t index, int32_t type);

// An asset that carries any of the tags, from its key.
struct TaggedAsset {
    int32_t index;
    int32_t type;  // the key's top byte (0xFF for a key made with -1)
};
// The assets carrying any of the tags, in the map's table order, each once;
// type -1 takes every kind, another only assets of that kind.
std::vector<TaggedAsset> FindAssetsWithTags(std::vector<const char*> tags, int32_t type);

// ---- inspection ----
int32_t TagCount();
int32_t AssetCount();
// The tag set's pointer for the text; null when it is no tag.
const char* FindTag(const char* text);
// Every asset entry as (key, tags), in table order.
struct AssetTagsView {
    int32_t key;
    std::vector<const char*> tags;
};
std::vector<AssetTagsView> AllAssets();

}  // namespace TagManager

// The data file loader's entry: the payload at chunkOffset of the image.
bool Tags_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
