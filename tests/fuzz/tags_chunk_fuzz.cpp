// The "TAGS" chunk from outside bytes. The first word's low 31 bits pick the
// chunk payload's offset (modulo the data size plus 8, so offsets past the
// end occur); the payload runs to the end of the data, copied to a block of
// exactly its size. A loaded chunk's entries must hold only the tag set's
// own pointers, and every text is read whole; the tag operations then run on
// the loaded tables. A refused chunk must leave no tables. Seeds: writer-made
// chunks (fuzz_seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "shell/TagManager.h"
#include "shell/GameData.h"

namespace {

volatile size_t g_sink = 0;

[[noreturn]] void Fail(const char* why) { fuzz::Fail("tags chunk", why); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecordInput in;
    if (!fuzz::PickRecord(data, size, &in)) return 0;
    GameData_ClearLoadError();
    if (!Tags_LoadChunk(in.image.data(), in.image.size(), in.offset, in.length)) {
        if (TagManager::TagCount() != 0 || TagManager::AssetCount() != 0) Fail("a refused chunk left tables");
        TagManager::Reset();
        return 0;
    }
    if (GameData_HasFailed()) Fail("a loaded chunk set a load error");
    const std::vector<TagManager::AssetTagsView> assets = TagManager::AllAssets();
    if (assets.size() != size_t(TagManager::AssetCount())) Fail("the asset walk missed entries");
    for (const TagManager::AssetTagsView& a : assets) {
        for (const char* tag : a.tags) {
            if (TagManager::FindTag(tag) != tag) Fail("an entry holds a text that is not the tag set's");
            g_sink = g_sink + std::strlen(tag);
        }
        // Every tag the entry lists is found by both tests and by the search.
        const int32_t index = a.key & 0xFFFFFF, type = static_cast<int32_t>(static_cast<uint32_t>(a.key) >> 24);
        if (!a.tags.empty()) {
            if (!TagManager::AssetHasTags(index, type, a.tags, true)) Fail("an entry lacks its own tags");
            if (TagManager::FindAssetsWithTags(a.tags, type).empty()) Fail("the search misses a tagged asset");
        }
        TagManager::AddAssetTags(index, type, {"fuzz_added"});
        if (!TagManager::AssetHasTags(index, type, {"fuzz_added"}, false)) Fail("an added tag is missing");
        TagManager::RemoveAssetTags(index, type, a.tags);
        TagManager::ClearAssetTags(index, type);
        if (!TagManager::GetAssetTags(index, type).empty()) Fail("a cleared entry keeps tags");
    }
    TagManager::Reset();
    return 0;
}
