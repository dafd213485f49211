// The TAGS and LANG chunk readers on writer-made data files: the tag tables
// and language tables they build, another TAGS version (its line, empty
// tables, the game still loads), a data file without the chunks (empty
// tables), empty language lists (state -1), and broken chunks, which fail
// the load with a reason and leave no tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Console.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Assets.h"
#include "shell/Language_Manager.h"
#include "shell/TagManager.h"
#include "shell/GameData.h"
#include "support/CaptureConsole.h"
#include "support/TestLinkage.h"
#include "support/WorldGame.h"

namespace TagLanguageChunks_test {

namespace {

// Writes TAGS and LANG chunks with the data writer, hands them to the chunk readers and checks the
// global tables they fill. Build notes where a payload lies in the finished bytes, and LoadTags
// and LoadLanguages pass that place on together with the whole file. The broken-chunk tests
// overwrite a single word of a good file and expect a load error that starts with the chunk's
// name. The last fixture sends complete games through the loader instead. Tables, load error and
// NormalConsole are global, so the fixtures reset or restore them.
std::vector<std::string> TextsOf(const std::vector<const char*>& texts) {
    std::vector<std::string> out;
    for (const char* t : texts) out.push_back(t != nullptr ? t : "<null>");
    return out;
}

// A file holding only the chunk the writer was given; the payload's place.
struct ChunkFile {
    std::vector<uint8_t> bytes;
    // The position counts from the start of the file, not of the payload, so a test that patches a
    // word adds the word's own offset to it.
    uint32_t at = 0, length = 0;
};
// Finishes the file and looks up the chunk afterwards. A failed build is reported with the
// writer's reason but does not stop the test, because a function with a result cannot use the
// ASSERT macros.
ChunkFile Build(twdata::Writer& w, const char* tag) {
    ChunkFile f;
    std::string error;
    EXPECT_TRUE(w.Build(&f.bytes, &error)) << error;
    f.at = w.ChunkOffset(tag);
    f.length = w.ChunkLength(tag);
    return f;
}

class TagLanguageChunksTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The load error is global and could remain from an earlier test, which would make a good
        // load look failed.
        GameData_ClearLoadError();
        saved = NormalConsole;
        NormalConsole = &console;
    }
    void TearDown() override {
        // The capturing console goes away with the fixture, so the global pointer has to leave it
        // first.
        NormalConsole = saved;
        GameData_ClearLoadError();
        TagManager::Reset();
        // The language tables point into the file image, which a test holds as a local and has
        // already released here. Resetting them leaves no such pointers for the next test.
        Language_Reset();
    }
    // Passes the whole file as well as the payload's span, because the offsets in a chunk may lead
    // to strings elsewhere in the file.
    bool LoadTags(const ChunkFile& f) { return Tags_LoadChunk(f.bytes.data(), f.bytes.size(), f.at, f.length); }
    bool LoadLanguages(const ChunkFile& f) {
        return Language_LoadChunk(f.bytes.data(), f.bytes.size(), f.at, f.length);
    }

    CaptureConsole console;
    tagIConsole* saved = nullptr;
};

TEST_F(TagLanguageChunksTest, TagsAreReadIntoTheTagSetAndTheAssetMap) {
    twdata::Writer w;
    twdata::TagChunk tags;
    tags.names = {"enemy", "boss", "flying"};
    tags.assets = {{.type = ASSET_SPRITE, .index = 3, .tags = {"flying", "enemy"}},
                   {.type = ASSET_ROOM, .index = 0x1234567, .tags = {"boss"}},  // 24 bits of the index kept
                   {.type = ASSET_SPRITE, .index = 3, .tags = {"boss"}}};     // the same key: the later one holds
    twdata::AddTags(w, tags);
    // The built file is a temporary that is gone after this statement. The checks below therefore
    // rely on the tag tables keeping nothing that points into it, unlike the language tables.
    ASSERT_TRUE(LoadTags(Build(w, "TAGS"))) << GameData_GetLoadError();
    EXPECT_EQ(TagManager::TagCount(), 3);
    // Three records make two assets, since the first and the last share the key of sprite 3.
    EXPECT_EQ(TagManager::AssetCount(), 2);
    // The later record replaces the earlier one instead of joining it: "flying" and "enemy" are
    // gone.
    EXPECT_EQ(TextsOf(TagManager::GetAssetTags(3, ASSET_SPRITE)), (std::vector<std::string>{"boss"}));
    EXPECT_EQ(TextsOf(TagManager::GetAssetTags(0x234567, ASSET_ROOM)), (std::vector<std::string>{"boss"}));
    // The key holds the kind in its top byte and the low 24 bits of the index below it. The index
    // 0x1234567 loses its leading 1, and the room kind puts 03 in front of 234567.
    EXPECT_EQ(AssetTagKey(0x1234567, ASSET_ROOM), 0x03234567);
    // A kind of -1 fills the top byte with FF. The key is signed and negative then, so it is
    // compared as unsigned.
    EXPECT_EQ(static_cast<uint32_t>(AssetTagKey(5, -1)), 0xFF000005u);
    // Every tag an entry holds is the tag set's own pointer for its text.
    for (const TagManager::AssetTagsView& a : TagManager::AllAssets())
        for (const char* t : a.tags) EXPECT_EQ(TagManager::FindTag(t), t);
    EXPECT_EQ(console.text, "");
}

// Equal names at different places of the file are still one tag.
TEST_F(TagLanguageChunksTest, ARecordsTagTextIsTheListedTagWhereverTheFileKeepsIt) {
    twdata::Writer w;
    // The chunk is laid out by hand because the record has to refer to copies of the text that the
    // list of names does not contain.
    twdata::Payload& p = w.AddRawChunk("TAGS");
    p.U32(1).U32(1).Text(w.AddString("enemy")).U32(1);
    // The offset leads to the word right after itself. Four words are written before it, so it
    // stands at 16 and points to 20, where the record begins.
    p.Offset(twdata::Mark{p.Here().payload, p.Size() + 4});
    // The record is the asset key, a count of two and two text offsets. "enemy" is a second copy
    // at another place in the file, and "new" is missing from the chunk's list of names.
    p.I32(AssetTagKey(2, ASSET_OBJECT)).I32(2).Text(w.AddUnlistedString("enemy")).Text(w.AddUnlistedString("new"));
    ASSERT_TRUE(LoadTags(Build(w, "TAGS"))) << GameData_GetLoadError();
    EXPECT_TRUE(TagManager::AssetHasTags(2, ASSET_OBJECT, {"enemy"}, true));
    EXPECT_TRUE(TagManager::AssetHasTags(2, ASSET_OBJECT, {"new", "enemy"}, true));
    // The second copy of "enemy" made no tag of its own, while "new" became known through the
    // record alone.
    EXPECT_EQ(TagManager::TagCount(), 2);
}

TEST_F(TagLanguageChunksTest, AnotherTagsVersionWritesItsLineAndLeavesEmptyTables) {
    // Puts something into the tables first, so that the zero counts below show they were emptied
    // and not merely left unfilled.
    TagManager::AddAssetTags(1, ASSET_SPRITE, {"stale"});
    twdata::Writer w;
    twdata::TagChunk tags;
    tags.version = 2;
    tags.names = {"enemy"};
    tags.assets = {{.type = ASSET_SPRITE, .index = 1, .tags = {"enemy"}}};
    twdata::AddTags(w, tags);
    EXPECT_FALSE(LoadTags(Build(w, "TAGS")));
    EXPECT_EQ(console.text, "unknown TAGS_VERSION:2 expected:1\n");
    // The reader returned false, yet no load error is set. This is how a skipped chunk differs
    // from a broken one, and why the game can go on loading.
    EXPECT_FALSE(GameData_HasFailed());
    EXPECT_EQ(TagManager::TagCount(), 0);
    EXPECT_EQ(TagManager::AssetCount(), 0);
}

TEST_F(TagLanguageChunksTest, ABrokenTagsChunkFailsTheLoadAndLeavesNoTables) {
    twdata::Writer w;
    twdata::TagChunk tags;
    tags.names = {"enemy", "boss"};
    tags.assets = {{.type = ASSET_SPRITE, .index = 1, .tags = {"enemy", "boss"}}};
    twdata::AddTags(w, tags);
    const ChunkFile good = Build(w, "TAGS");
    // Loading the good file first proves that the later failures come from the patched word. It
    // also fills the tables, so the first broken case has something to clear.
    ASSERT_TRUE(LoadTags(good));
    const uint32_t size = uint32_t(good.bytes.size());
    const uint32_t record = 20;  // version, N, two names, M: the record offset's place
    struct Case {
        const char* what;
        uint32_t at, value;
        uint32_t length;  // the payload length given to the reader
    };
    // The record follows its offset: the key is at 24, the tag count at 28 and the first text at
    // 32. A count of 0x40000000 times four bytes wraps to 0 in 32 bits, so a bound worked out that
    // way would let it pass. A record at size - 4 has room for its key but not for its count. The
    // last row writes the version already there, so only the length of 10 is wrong, ending inside
    // the first name's offset.
    const Case cases[] = {
        {"a tag count past the chunk", 4, 0x40000000u, good.length},
        {"an asset count past the chunk", 16, 0xFFFFFFFFu, good.length},
        {"a name offset past the file", 8, size + 100, good.length},
        {"a record offset past the file", record, size - 4, good.length},
        {"a record's tag count past the file", 28, 0x3FFFFFFFu, good.length},
        {"a record's tag text in the middle of nowhere", 32, 3, good.length},
        {"a payload too short for its counts", 0, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so exactly one thing is wrong at a time.
        ChunkFile f = good;
        f.length = c.length;
        ASSERT_TRUE(twdata::PutU32(f.bytes, f.at + c.at, c.value));
        // Without this, the error of the previous case would make the checks below pass by itself.
        GameData_ClearLoadError();
        EXPECT_FALSE(LoadTags(f));
        EXPECT_TRUE(GameData_HasFailed());
        // rfind with position 0 matches only at the start, so this asks whether the reason begins
        // with the chunk's name.
        EXPECT_EQ(std::string(GameData_GetLoadError()).rfind("TAGS: ", 0), 0u) << GameData_GetLoadError();
        EXPECT_EQ(TagManager::TagCount(), 0);
        EXPECT_EQ(TagManager::AssetCount(), 0);
    }
}

TEST_F(TagLanguageChunksTest, LanguagesAreReadWithTheirRegionsAndTexts) {
    twdata::Writer w;
    twdata::LanguageChunk languages;
    languages.entries = {"greeting", "farewell"};
    // The second language has one text for two entries, on purpose: the missing one is checked at
    // the end.
    languages.languages = {{"English", "GB", {"Hello", "Goodbye"}}, {"Deutsch", "DE", {"Hallo"}}};
    twdata::AddLanguages(w, languages);
    // The tables point into the image: it stays while they are read.
    const ChunkFile file = Build(w, "LANG");
    ASSERT_TRUE(LoadLanguages(file)) << GameData_GetLoadError();
    const LanguageTable& t = Language_GetTable();
    EXPECT_EQ(t.state, 0);
    EXPECT_EQ(t.languageCount, 2);
    EXPECT_EQ(t.entryCount, 2);
    EXPECT_EQ(TextsOf(t.entryNames), (std::vector<std::string>{"greeting", "farewell"}));
    ASSERT_EQ(t.languages.size(), 2u);
    EXPECT_STREQ(t.languages[0].name, "English");
    EXPECT_STREQ(t.languages[0].region, "GB");
    EXPECT_EQ(TextsOf(t.languages[0].texts), (std::vector<std::string>{"Hello", "Goodbye"}));
    EXPECT_STREQ(t.languages[1].name, "Deutsch");
    // The list of texts is as long as the list of entries, with a null pointer where the language
    // has no text. Whoever reads a text must allow for that.
    EXPECT_EQ(TextsOf(t.languages[1].texts), (std::vector<std::string>{"Hallo", "<null>"}));
}

TEST_F(TagLanguageChunksTest, NoLanguagesOrNoEntriesLeaveNoTablesAndStateMinusOne) {
    struct Case {
        int32_t languages, entries;
    };
    // Zero and negative counts are tried on both sides, each paired with a count of 2 for the
    // other.
    for (const Case& c : {Case{0, 2}, Case{2, 0}, Case{-1, 2}, Case{2, -5}}) {
        SCOPED_TRACE(std::to_string(c.languages) + " languages, " + std::to_string(c.entries) + " entries");
        twdata::Writer w;
        twdata::LanguageChunk languages;
        languages.entries = {"greeting", "farewell"};
        languages.languages = {{"English", "GB", {"Hello", "Goodbye"}}, {"Deutsch", "DE", {"Hallo", "Tschüss"}}};
        // These fields set the counts written to the chunk apart from the lists, which still hold
        // two languages and two entries. The counts alone must decide.
        languages.languageCount = c.languages;
        languages.entryCount = c.entries;
        twdata::AddLanguages(w, languages);
        // Nothing to read is not a failure: the reader returns true. The file may be a temporary
        // here because the resulting tables are empty and point to nothing.
        EXPECT_TRUE(LoadLanguages(Build(w, "LANG")));
        const LanguageTable& t = Language_GetTable();
        EXPECT_EQ(t.state, -1);
        EXPECT_EQ(t.languageCount, 0);
        EXPECT_EQ(t.entryCount, 0);
        EXPECT_TRUE(t.entryNames.empty());
        EXPECT_TRUE(t.languages.empty());
    }
}

TEST_F(TagLanguageChunksTest, ABrokenLanguageChunkFailsTheLoadAndLeavesNoTables) {
    twdata::Writer w;
    twdata::LanguageChunk languages;
    languages.entries = {"greeting"};
    languages.languages = {{"English", "GB", {"Hello"}}};
    twdata::AddLanguages(w, languages);
    const ChunkFile good = Build(w, "LANG");
    struct Case {
        const char* what;
        uint32_t at, value;
    };
    // The language count is at 4, the entry count at 8, the one entry name at 12, and the
    // language's name, region and text at 16, 20 and 24, which makes 28 bytes. Two entries would
    // need two names and four words for the language, 36 bytes in all. The last row sets an offset
    // equal to the file size, the first position that is no longer inside.
    const Case cases[] = {
        {"more languages than the chunk holds", 4, 0x7FFFFFFF},
        {"more entries than the chunk holds", 8, 2},
        {"an entry name past the file", 12, uint32_t(good.bytes.size()) + 8},
        {"a text at the very end of the file", 24, uint32_t(good.bytes.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChunkFile f = good;
        ASSERT_TRUE(twdata::PutU32(f.bytes, f.at + c.at, c.value));
        GameData_ClearLoadError();
        EXPECT_FALSE(LoadLanguages(f));
        EXPECT_EQ(std::string(GameData_GetLoadError()).rfind("LANG: ", 0), 0u) << GameData_GetLoadError();
        // State -1 is also what a chunk without languages leaves, so the state alone does not tell
        // a broken chunk from an empty one. The load error does.
        EXPECT_EQ(Language_GetTable().state, -1);
        EXPECT_TRUE(Language_GetTable().languages.empty());
    }
}

// The manifest form (the fuzz seed manifest) writes the same chunks.
TEST_F(TagLanguageChunksTest, TheManifestsTagsAndLanguagesKeysWriteBothChunks) {
    const std::string text = ReadFixture("../fuzz/manifests/tags_languages.json");
    // Stops at once when the fixture could not be read, before an empty text reaches the manifest
    // writer.
    ASSERT_FALSE(text.empty());
    ChunkFile f;
    std::string error;
    ASSERT_TRUE(twdata::WriteManifest(text, &f.bytes, &error)) << error;
    // The manifest writer returns finished bytes and no writer to ask, so the chunks are found by
    // searching the file.
    const twdata::ChunkSpan tagsChunk = twdata::FindChunk(f.bytes, "TAGS");
    const twdata::ChunkSpan langChunk = twdata::FindChunk(f.bytes, "LANG");
    ASSERT_TRUE(tagsChunk.found && langChunk.found);
    ASSERT_TRUE(Tags_LoadChunk(f.bytes.data(), f.bytes.size(), tagsChunk.payloadPos, tagsChunk.length));
    EXPECT_EQ(TextsOf(TagManager::GetAssetTags(0, ASSET_OBJECT)), (std::vector<std::string>{"enemy", "boss"}));
    EXPECT_EQ(TextsOf(TagManager::GetAssetTags(0, ASSET_ROOM)), (std::vector<std::string>{"boss"}));
    ASSERT_TRUE(Language_LoadChunk(f.bytes.data(), f.bytes.size(), langChunk.payloadPos, langChunk.length));
    const LanguageTable& t = Language_GetTable();
    ASSERT_EQ(t.languages.size(), 2u);
    // The manifest gives the second language fewer texts than there are entries, so a null is
    // expected here as well.
    EXPECT_EQ(TextsOf(t.languages[1].texts), (std::vector<std::string>{"Zandorin", "<null>"}));
    EXPECT_STREQ(t.languages[1].region, "DE");
}

// ---- through the data file loader ----

class TagLanguageLoadTest : public WorldGameTest {
protected:
    void TearDown() override {
        // Restored even in a test that never redirected the console, which works because the
        // pointer was saved when the fixture was made.
        NormalConsole = saved;
        WorldGameTest::TearDown();
    }
    // Builds a game with one room, either with both chunks or with neither. The version applies to
    // TAGS alone and has no effect when the chunks are left out.
    static std::vector<uint8_t> Game(uint32_t tagsVersion, bool withChunks) {
        twdata::Writer w;
        StartGameFile(w, {0});
        twdata::Room room;
        room.name = "rm_main";
        twdata::AddRooms(w, {room});
        if (withChunks) {
            twdata::TagChunk tags;
            tags.version = tagsVersion;
            tags.names = {"boss"};
            tags.assets = {{.type = ASSET_ROOM, .index = 0, .tags = {"boss"}}};
            twdata::AddTags(w, tags);
            twdata::LanguageChunk languages;
            languages.entries = {"title"};
            languages.languages = {{"English", "GB", {"Zandorin"}}};
            twdata::AddLanguages(w, languages);
        }
        return BuildGameFile(w);
    }
    CaptureConsole console;
    // Taken at construction, before the test body can redirect NormalConsole.
    tagIConsole* saved = NormalConsole;
};

TEST_F(TagLanguageLoadTest, TheLoaderFillsTheTablesAndAFileWithoutThemEmptiesThem) {
    LoadGame(Game(1, true), FillUnusedCodeLinkage);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(TextsOf(TagManager::GetAssetTags(0, ASSET_ROOM)), (std::vector<std::string>{"boss"}));
    EXPECT_EQ(Language_GetTable().state, 0);
    // Script-made tags go with the game; the next file has neither chunk.
    TagManager::AddAssetTags(0, ASSET_ROOM, {"extra"});
    // Ends the first game in the middle of the test. The fixture's own TearDown runs the same base
    // step again for the second game.
    WorldGameTest::TearDown();
    EXPECT_EQ(TagManager::AssetCount(), 0);
    EXPECT_EQ(Language_GetTable().state, -1);
    LoadGame(Game(1, false), FillUnusedCodeLinkage);
    ASSERT_FALSE(HasFatalFailure());
    // The script-made tag and those of the first file must both be gone, since the second file
    // brings nothing that would replace them.
    EXPECT_EQ(TagManager::TagCount(), 0);
    EXPECT_EQ(TagManager::AssetCount(), 0);
    EXPECT_EQ(Language_GetTable().state, -1);
    // The empty tables take tags all the same.
    EXPECT_TRUE(TagManager::AddAssetTags(0, ASSET_ROOM, {"boss"}));
}

TEST_F(TagLanguageLoadTest, AGameWithAnotherTagsVersionStillLoads) {
    // Must come before the load, because the line is written while the chunk is being read.
    NormalConsole = &console;
    LoadGame(Game(7, true), FillUnusedCodeLinkage);
    ASSERT_FALSE(HasFatalFailure());
    // Searches for the line instead of comparing the whole text, so other lines written during the
    // load do not matter.
    EXPECT_NE(console.text.find("unknown TAGS_VERSION:7 expected:1\n"), std::string::npos) << console.text;
    EXPECT_EQ(TagManager::AssetCount(), 0);
    // Only the tags are given up: the LANG chunk of the same file is still read.
    EXPECT_EQ(Language_GetTable().state, 0);
}

}  // namespace

}  // namespace TagLanguageChunks_test
