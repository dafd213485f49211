// The sprite table: stable slots, names and the name map, the SPRT chunk
// through the real loader, sprite_add / sprite_add_ext of files that are
// missing or unreadable, URLs without networking, the HTTP completion of
// sprite_add, assign and duplicate (shared data-file entries, reduced pages),
// delete, and the start-up and shutdown calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Hash.h"
#include "graphics/textures/TextureGroups.h"
#include "network/HTTP.h"
#include "network/NetFixture.h"
#include "support/WaitFor.h"
#include "support/SpriteFixture.h"

namespace SpriteTable_test {

namespace {

std::vector<uint32_t> Gradient(int w, int h) {
    std::vector<uint32_t> p(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
    return p;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

twdata::Sprite DataSprite(const char* name, std::vector<int> frames, int w = 8, int h = 8) {
    twdata::Sprite s;
    s.name = name;
    s.width = w;
    s.height = h;
    s.bboxRight = w - 1;
    s.bboxBottom = h - 1;
    s.frames = std::move(frames);
    return s;
}

class SpriteTableTest : public SpriteFixture {};

// ---- slots and names ----

TEST_F(SpriteTableTest, MissingSlotsGiveNullAndUndefined) {
    const int a = Sprite_AddEmpty();
    const int b = Sprite_AddEmpty();
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    ASSERT_TRUE(Sprite_Delete(a));
    for (int index : {-1, Sprite_TableLength(), a}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(Sprite_Get(index), nullptr);
        EXPECT_FALSE(Sprite_Exists(index));
        EXPECT_STREQ(Sprite_GetName(index), "<undefined>");
    }
    EXPECT_FALSE(Sprite_Delete(a));
    EXPECT_FALSE(Sprite_Delete(-1));
    EXPECT_STREQ(Sprite_GetName(b), "__newsprite1");
    EXPECT_EQ(Sprite_Get(b)->name, Sprite_GetName(b));
}

TEST_F(SpriteTableTest, DeletingKeepsLaterIndicesAndTheNextAddTakesTheLength) {
    std::vector<uint32_t> pixels = Gradient(4, 4);
    WritePng("s.png", pixels, 4, 4);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Sprite_Add("s.png", 1, false, false, false, false, 0, 0, false), i);
    CSprite* four = Sprite_Get(4);
    ASSERT_TRUE(Sprite_Delete(3));
    EXPECT_FALSE(Sprite_Exists(3));
    EXPECT_EQ(Sprite_Get(4), four);
    EXPECT_EQ(four->index, 4);
    EXPECT_EQ(Sprite_TableLength(), 5);
    EXPECT_EQ(Sprite_Count(), 4);
    EXPECT_EQ(Sprite_Find("__newsprite3"), -1);
    EXPECT_EQ(Sprite_Find("__newsprite4"), 4);

    const int next = Sprite_Add("s.png", 1, false, false, false, false, 0, 0, false);
    EXPECT_EQ(next, 5);
    EXPECT_STREQ(Sprite_GetName(next), "__newsprite5");
    EXPECT_EQ(Sprite_Find("__newsprite5"), 5);
    EXPECT_FALSE(Sprite_Exists(3));
}

// ---- adding from files ----

TEST_F(SpriteTableTest, MissingAndUnreadableFilesGiveMinusOneAndLeaveTheTable) {
    Sprite_AddEmpty();
    WriteBytes(GamePath("junk.png"), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    for (const char* name : {"absent.png", "junk.png", "shape.zvs"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Sprite_Add(name, 1, false, false, false, false, 0, 0, false), -1);
        EXPECT_EQ(Sprite_TableLength(), 1);
        EXPECT_EQ(Sprite_Find("__newsprite1"), -1);
    }
    WriteBytes(GamePath("shape.zvs"), {1, 2, 3, 4});
    EXPECT_EQ(Sprite_Add("shape.zvs", 1, false, false, false, false, 0, 0, false), -1);
    EXPECT_EQ(Sprite_TableLength(), 1);
    EXPECT_EQ(Sprite_Add(nullptr, 1, false, false, false, false, 0, 0, false), -1);
    // More frames than columns.
    WritePng("narrow.png", Gradient(2, 2), 2, 2);
    EXPECT_EQ(Sprite_Add("narrow.png", 5, false, false, false, false, 0, 0, false), -1);
    EXPECT_EQ(Sprite_TableLength(), 1);
    EXPECT_TRUE(async_test::Pending().empty());
}

TEST_F(SpriteTableTest, ReplaceLoadsIntoTheSlotInPlace) {
    WritePng("a.png", Gradient(4, 4), 4, 4);
    WritePng("b.png", Gradient(9, 3), 9, 3);
    const int s = Sprite_Add("a.png", 1, false, false, false, false, 0, 0, false);
    ASSERT_EQ(s, 0);
    CSprite* sprite = Sprite_Get(s);
    EXPECT_TRUE(Sprite_Replace(s, "b.png", 3, true, false, false, true, 1, 0));
    EXPECT_EQ(Sprite_Get(s), sprite);
    EXPECT_EQ(sprite->width, 3);
    EXPECT_EQ(sprite->num_subimages, 3);
    EXPECT_EQ(sprite->xoffset, 1);
    EXPECT_STREQ(sprite->name, "__newsprite0");
    EXPECT_EQ(Sprite_Find("__newsprite0"), s);
    EXPECT_FALSE(Sprite_Replace(s, "absent.png", 1, true, false, false, true, 0, 0));
    EXPECT_EQ(sprite->width, 3);
    EXPECT_FALSE(Sprite_Replace(5, "a.png", 1, true, false, false, true, 0, 0));
    EXPECT_FALSE(Sprite_Replace(-1, "a.png", 1, true, false, false, true, 0, 0));
    // A URL loads in the background (here from a port nobody listens on): the
    // call gives false and the sprite stays as it was.
    EXPECT_FALSE(Sprite_Replace(s, "http://127.0.0.1:1/c.png", 1, true, false, false, true, 0, 0));
    EXPECT_EQ(sprite->width, 3);
    // An emptied slot is filled again under its index.
    ASSERT_TRUE(Sprite_Delete(s));
    EXPECT_TRUE(Sprite_Replace(s, "a.png", 1, true, false, false, true, 0, 0));
    ASSERT_TRUE(Sprite_Exists(s));
    EXPECT_EQ(Sprite_Get(s)->width, 4);
    EXPECT_STREQ(Sprite_GetName(s), "__newsprite0");
    EXPECT_EQ(Sprite_Find("__newsprite0"), s);
}

TEST_F(SpriteTableTest, AddExtOfAMissingFilePostsMinusThreeAtOnce) {
    EXPECT_EQ(Sprite_AddExt("nowhere.png", 1, 0, 0, false), -1);
    EXPECT_EQ(Sprite_TableLength(), 0);
    ASSERT_EQ(async_test::Pending().size(), 1u);
    const async_test::Captured e = async_test::Pending()[0];
    EXPECT_EQ(e.subtype, 60);
    ASSERT_NE(e.Find("filename"), nullptr);
    EXPECT_TRUE(e.Find("filename")->isString);
    EXPECT_EQ(e.Find("filename")->text, "nowhere.png");
    EXPECT_EQ(Real(e, "id"), -1);
    EXPECT_EQ(Real(e, "http_status"), 0);
    EXPECT_EQ(Real(e, "status"), -3);

    // A vector file exists but cannot be read: -4, the slot is given back.
    async_test::Drop();
    WriteBytes(GamePath("v.zvs"), {1, 2, 3, 4});
    EXPECT_EQ(Sprite_AddExt("v.zvs", 1, 0, 0, false), -1);
    EXPECT_EQ(Sprite_TableLength(), 0);
    ASSERT_EQ(async_test::Pending().size(), 1u);
    EXPECT_EQ(Real(async_test::Pending()[0], "id"), -1);
    EXPECT_EQ(Real(async_test::Pending()[0], "status"), -4);
}

TEST_F(SpriteTableTest, TheSaveAreaComesBeforeTheGameFolder) {
    WritePng("both.png", Gradient(6, 2), 6, 2);
    WritePng("both.png", Gradient(3, 5), 3, 5, true);
    const int s = Sprite_Add("both.png", 1, false, false, false, false, 1, 2, false);
    ASSERT_GE(s, 0);
    EXPECT_EQ(Sprite_Get(s)->width, 3);
    EXPECT_EQ(Sprite_Get(s)->height, 5);
    EXPECT_EQ(Sprite_Get(s)->xoffset, 1);
    EXPECT_EQ(Sprite_Get(s)->yoffset, 2);
    EXPECT_EQ(Sprite_Get(s)->index, s);
    EXPECT_EQ(Sprite_Get(s)->name, Sprite_GetName(s));
}

// ---- URLs ----

// While it lives, a world of one instance whose Async Image Load events put
// the event's map into Seen(); the world before comes back at its end.
struct AsyncLoadWorld {
    static std::vector<async_test::Captured>& Seen() {
        static std::vector<async_test::Captured> seen;
        return seen;
    }
    AsyncLoadWorld() : saved(Run_GetWorld()) {
        Seen().clear();
        FrameWorld w;
        w.forEachListed = [](int, int, InstanceVisitor visit, void* ctx) {
            static int token = 0;
            visit(reinterpret_cast<CInstance*>(&token), ctx);
        };
        w.performUngated = [](CInstance*, CInstance*, int, int subtype) {
            if (subtype == 60) Seen().push_back(async_test::ReadMap(BuiltinVar_GetAsyncLoad()));
        };
        Run_SetWorld(w);
    }
    ~AsyncLoadWorld() { Run_SetWorld(saved); }
    FrameWorld saved;
};

// A sprite added from a URL of a local HTTP server loads and raises Other
// event 60 with its map.
TEST_F(SpriteTableTest, UrlsLoadFromALocalServer) {
    WritePng("web.png", Gradient(8, 4), 8, 4, true);
    nettest::Process peer;
    ASSERT_TRUE(peer.Start({nettest::Python(), nettest::PeersDir() + "/http_peer.py", "--files",
                            std::string(File_GetSavePrePend())}));
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port) + "/file/web.png";
    AsyncLoadWorld world;
    std::vector<async_test::Captured>& seen = AsyncLoadWorld::Seen();
    const int s = Sprite_Add(url.c_str(), 2, false, false, false, false, 1, 1, false);
    ASSERT_GE(s, 0);
    const bool loaded = WaitFor([] {
        HandleAsyncEvents();
        return !AsyncLoadWorld::Seen().empty();
    });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(seen[0].Find("filename")->text, url);
    EXPECT_EQ(Real(seen[0], "id"), s);
    EXPECT_EQ(Real(seen[0], "http_status"), 200);
    EXPECT_EQ(Real(seen[0], "status"), 0);
    EXPECT_EQ(Sprite_Get(s)->num_subimages, 2);
    EXPECT_EQ(Sprite_Get(s)->width, 4);
}

// A download cut short by the no-progress time limit (a 200 answer whose body
// stops): both URL loads report "status" -4, the URL could not be read,
// rather than handing the part that arrived to a decoder.
TEST_F(SpriteTableTest, AFailedDownloadReportsTheUrlUnreadable) {
    nettest::Process peer;
    ASSERT_TRUE(peer.Start({nettest::Python(), nettest::PeersDir() + "/http_peer.py"}));
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port) + "/partial?n=1000&first=100";
    HTTP_Settings().progressTimeoutMs = 300;
    AsyncLoadWorld world;
    std::vector<async_test::Captured>& seen = AsyncLoadWorld::Seen();
    struct Case {
        const char* what;
        int (*add)(const char* url);
    };
    const Case cases[] = {
        {"sprite_add", [](const char* u) { return Sprite_Add(u, 1, false, false, false, false, 0, 0, false); }},
        {"sprite_add_ext", [](const char* u) { return Sprite_AddExt(u, 1, 0, 0, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        const int s = c.add(url.c_str());
        ASSERT_GE(s, 0);
        ASSERT_TRUE(WaitFor([] {
            HandleAsyncEvents();
            TextureLoadManager_Update();
            return !AsyncLoadWorld::Seen().empty();
        }));
        EXPECT_EQ(seen[0].Find("filename")->text, url);
        EXPECT_EQ(Real(seen[0], "id"), s);
        EXPECT_EQ(Real(seen[0], "status"), -4);
        ASSERT_NE(Sprite_Get(s), nullptr);
        EXPECT_EQ(Sprite_Get(s)->num_subimages, 0);
    }
    HTTP_Settings().progressTimeoutMs = 30000;
}

// The completion of a sprite_add URL, fed by hand.
TEST_F(SpriteTableTest, HttpCompletionReportsWhatBecameOfTheBody) {
    WritePng("web.png", Gradient(8, 4), 8, 4, true);
    const std::vector<uint8_t> png = FileBytes(std::string(File_GetSavePrePend()) + "web.png");
    const std::vector<uint8_t> garbage(40, 0x41);
    struct Case {
        int status;
        const std::vector<uint8_t>* body;
        bool failed;  // the download ended in an error, a time limit or a cut-short body
        double eventStatus;
        int frames;  // of the sprite afterwards
    };
    const Case cases[] = {
        {200, &png, false, 0, 2},
        // Undecodable data says so instead of "loaded".
        {200, &garbage, false, -5, 0},
        // Another HTTP status with a body: nothing decoded, status 0 as the body was not empty.
        {404, &garbage, false, 0, 0},
        // A failed download is unreadable: what arrived is not decoded, even
        // when it would decode.
        {200, &png, true, -4, 0},
        {404, &garbage, true, -4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.eventStatus);
        SCOPED_TRACE(c.failed);
        async_test::Drop();
        int index = -1;
        SpriteLoadRecord* record = Sprite_CreateForLoad(&index, 1, 1, 2, 0);
        ASSERT_GE(index, 0);
        const int32_t size = static_cast<int32_t>(c.body->size());
        HTTP_REQ_CONTEXT* ctx =
            new HTTP_REQ_CONTEXT("http://example.invalid/web.png", size, Sprite_HttpLoaded, Sprite_FreeLoadRecord,
                                 record, false);
        std::memcpy(ctx->buffer, c.body->data(), c.body->size());
        ctx->received = size;
        ctx->status = c.status;
        ctx->failed = c.failed;
        int32_t mapId = 7;
        EXPECT_EQ(Sprite_HttpLoaded(ctx, record, &mapId), 60);
        Sprite_FreeLoadRecord(ctx);
        EXPECT_EQ(ctx->userData, nullptr);
        HTTP_RemoveRequest(ctx);
        // The completion hands its map to the dispatcher rather than posting an event.
        EXPECT_TRUE(async_test::Pending().empty());
        const async_test::Captured e = async_test::ReadMap(mapId);
        ASSERT_TRUE(e.mapLive);
        ASSERT_NE(e.Find("filename"), nullptr);
        EXPECT_EQ(e.Find("filename")->text, "http://example.invalid/web.png");
        DsMap_Destroy(mapId);
        EXPECT_EQ(Real(e, "id"), index);
        EXPECT_EQ(Real(e, "http_status"), c.status);
        EXPECT_EQ(Real(e, "status"), c.eventStatus);
        EXPECT_EQ(Sprite_Get(index)->num_subimages, c.frames);
        if (c.frames > 0) {
            EXPECT_EQ(Sprite_Get(index)->width, 4);
            EXPECT_EQ(Sprite_Get(index)->name, Sprite_GetName(index));
        }
    }
}

// ---- the SPRT chunk ----

TEST_F(SpriteTableTest, ChunkFillsSlotsNamesAndEmptyOnes) {
    const twdata::TextureSet t = SolidPage(8, 8, 0xFF0000FFu);
    twdata::SpriteSet set;
    twdata::Sprite empty;
    empty.empty = true;
    set.sprites = {DataSprite("spr_a", {0}), empty, DataSprite("spr_b", {0, 0})};
    ASSERT_TRUE(LoadData(t, set)) << GameData_GetLoadError();
    EXPECT_EQ(Sprite_TableLength(), 3);
    EXPECT_EQ(Sprite_Count(), 2);
    EXPECT_EQ(Sprite_Get(1), nullptr);
    EXPECT_STREQ(Sprite_GetName(0), "spr_a");
    EXPECT_STREQ(Sprite_GetName(2), "spr_b");
    EXPECT_EQ(Sprite_Find("spr_b"), 2);
    EXPECT_EQ(Sprite_Get(2)->index, 2);
    EXPECT_EQ(Sprite_Get(2)->name, Sprite_GetName(2));
    EXPECT_EQ(Sprite_Get(2)->num_subimages, 2);
    // A sprite added now continues after the chunk's slots.
    EXPECT_EQ(Sprite_AddEmpty(), 3);
}

TEST_F(SpriteTableTest, NameLookupComparesTheTextAfterTheHash) {
    // Two names whose stored 31-bit hashes are equal.
    std::unordered_map<uint32_t, std::string> seen;
    std::string first, second;
    for (int i = 0; second.empty(); ++i) {
        std::string name = "spr_" + std::to_string(i);
        const uint32_t h = String_Hash(name.c_str()) & 0x7FFFFFFFu;
        auto [it, added] = seen.emplace(h, name);
        if (!added) first = it->second, second = name;
    }
    const twdata::TextureSet t = SolidPage(8, 8, 0xFF0000FFu);
    twdata::SpriteSet set;
    set.sprites = {DataSprite(first.c_str(), {0})};
    ASSERT_TRUE(LoadData(t, set)) << GameData_GetLoadError();
    EXPECT_EQ(Sprite_Find(first.c_str()), 0);
    EXPECT_EQ(Sprite_Find(second.c_str()), -1) << first << " / " << second;

    set.sprites = {DataSprite(first.c_str(), {0}), DataSprite(second.c_str(), {0})};
    ASSERT_TRUE(LoadData(t, set)) << GameData_GetLoadError();
    EXPECT_EQ(Sprite_Find(first.c_str()), 0);
    EXPECT_EQ(Sprite_Find(second.c_str()), 1);
}

TEST_F(SpriteTableTest, BrokenChunkFailsTheLoad) {
    const twdata::TextureSet t = SolidPage(8, 8, 0xFF0000FFu);
    twdata::SpriteSet set;
    set.sprites = {DataSprite("a", {0})};
    std::vector<uint8_t> bytes;
    LoadData(t, set, &bytes);
    struct Case {
        const char* what;
        uint32_t word;  // u32 index inside the SPRT payload
        uint32_t value;
    };
    const Case cases[] = {
        {"count past the chunk", 0, 1000},
        {"record outside the file", 1, 0x7FFFFF00u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> broken = bytes;
        twdata::PutU32InChunk(broken, "SPRT", c.word * 4, c.value);
        EXPECT_FALSE(LoadBytes(broken));
        EXPECT_NE(std::string(GameData_GetLoadError()).find("SPRT"), std::string::npos) << GameData_GetLoadError();
    }
}

// ---- assign and duplicate ----

TEST_F(SpriteTableTest, CopiesOfADataFileSpriteShareItsEntries) {
    twdata::TextureSet t;
    twdata::TextureRecord tex;
    tex.blob = RawBlob(8, 8, Gradient(8, 8));
    t.textures = {tex};
    twdata::TexturePage page;
    page.x = 2;
    page.w = page.h = page.cropWidth = page.cropHeight = 4;
    page.xOffset = page.yOffset = 1;
    page.originalWidth = page.originalHeight = 8;
    t.pages = {page};
    twdata::SpriteSet set;
    set.sprites = {DataSprite("spr", {0})};
    ASSERT_TRUE(LoadData(t, set)) << GameData_GetLoadError();
    CSprite* source = Sprite_Get(0);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->frames, nullptr);

    const int dest = Sprite_AddEmpty();
    ASSERT_TRUE(Sprite_Assign(dest, 0));
    CSprite* copy = Sprite_Get(dest);
    ASSERT_NE(copy->frames, nullptr);
    EXPECT_NE(copy->frames, source->frames);  // its own pointer array
    EXPECT_EQ(copy->frames[0], source->frames[0]);
    EXPECT_FALSE(copy->ownsFrames);
    EXPECT_EQ(copy->textureIdCount, 0);
    EXPECT_EQ(copy->width, 8);
    EXPECT_EQ(copy->num_subimages, 1);
    EXPECT_STREQ(copy->name, "__newsprite1");
    EXPECT_EQ(copy->index, dest);
    // Assigning into an empty slot, and from a missing source.
    ASSERT_TRUE(Sprite_Delete(dest));
    EXPECT_TRUE(Sprite_Assign(dest, 0));
    EXPECT_TRUE(Sprite_Exists(dest));
    EXPECT_FALSE(Sprite_Assign(dest, 99));
    EXPECT_FALSE(Sprite_Assign(99, 0));

    // A duplicate reads the frame back and owns its own texture and entry.
    const int dup = Sprite_Duplicate(0);
    ASSERT_GE(dup, 0);
    CSprite* d = Sprite_Get(dup);
    ASSERT_EQ(d->bitmapCount, 1);
    EXPECT_TRUE(d->ownsFrames);
    ASSERT_EQ(d->textureIdCount, 1);
    EXPECT_GE(d->textureIds[0], 0);
    const TexturePageEntry* e = d->frames[0];
    EXPECT_EQ(e->w, 8);
    EXPECT_EQ(e->crop_width, 8);
    EXPECT_EQ(e->original_width, 8);
    // Texels (2..5, 0..3) of the page sit at (1, 1) of the frame; the rest is clear.
    const CBitmap32* b = d->bitmaps[0];
    EXPECT_EQ(b->pixels[1 * 8 + 1], 0xFF000000u | 0u << 8 | 2u);
    EXPECT_EQ(b->pixels[4 * 8 + 4], 0xFF000000u | 3u << 8 | 5u);
    EXPECT_EQ(b->pixels[0], 0u);
    EXPECT_EQ(b->pixels[7 * 8 + 7], 0u);
    EXPECT_EQ(Sprite_Find(Sprite_GetName(dup)), dup);
    EXPECT_EQ(Sprite_Duplicate(42), -1);
}

TEST_F(SpriteTableTest, DuplicateOfAReducedPageKeepsItsDrawnSize) {
    // The page holds the 8 x 8 frame at half size: 2 x 2 texels for a 4 x 4 crop.
    twdata::TextureSet t;
    twdata::TextureRecord tex;
    tex.blob = RawBlob(4, 4, Gradient(4, 4));
    t.textures = {tex};
    twdata::TexturePage page;
    page.x = 1;
    page.y = 1;
    page.w = page.h = 2;
    page.cropWidth = page.cropHeight = 4;
    page.xOffset = page.yOffset = 2;
    page.originalWidth = page.originalHeight = 8;
    t.pages = {page};
    twdata::SpriteSet set;
    set.sprites = {DataSprite("half", {0})};
    ASSERT_TRUE(LoadData(t, set)) << GameData_GetLoadError();
    const int dup = Sprite_Duplicate(0);
    ASSERT_GE(dup, 0);
    CSprite* d = Sprite_Get(dup);
    ASSERT_EQ(d->bitmapCount, 1);
    // The bitmap is the frame at half size with the texels at half the offsets.
    EXPECT_EQ(d->bitmaps[0]->GetWidth(), 4);
    EXPECT_EQ(d->bitmaps[0]->GetHeight(), 4);
    EXPECT_EQ(d->bitmaps[0]->pixels[1 * 4 + 1], 0xFF000000u | 1u << 8 | 1u);
    EXPECT_EQ(d->bitmaps[0]->pixels[2 * 4 + 2], 0xFF000000u | 2u << 8 | 2u);
    EXPECT_EQ(d->bitmaps[0]->pixels[0], 0u);
    // Its whole-texture entry is drawn at twice its size: the frame's full 8 x 8.
    const TexturePageEntry* e = d->frames[0];
    EXPECT_EQ(e->w, 4);
    EXPECT_EQ(e->crop_width, 8);
    EXPECT_EQ(e->crop_height, 8);
    EXPECT_EQ(e->original_width, 8);
    EXPECT_EQ(e->original_height, 8);
}

TEST_F(SpriteTableTest, DuplicateOfARuntimeSpriteCopiesItsBitmaps) {
    WritePng("r.png", Gradient(6, 3), 6, 3);
    const int s = Sprite_Add("r.png", 2, false, false, false, false, 1, 1, false);
    ASSERT_GE(s, 0);
    const int dup = Sprite_Duplicate(s);
    ASSERT_GE(dup, 0);
    CSprite* a = Sprite_Get(s);
    CSprite* b = Sprite_Get(dup);
    ASSERT_EQ(b->bitmapCount, 2);
    EXPECT_NE(b->bitmaps[1], a->bitmaps[1]);
    EXPECT_EQ(std::memcmp(b->bitmaps[1]->pixels, a->bitmaps[1]->pixels, 3 * 3 * 4), 0);
    ASSERT_EQ(b->textureIdCount, 2);
    EXPECT_NE(b->textureIds[0], a->textureIds[0]);
    EXPECT_NE(b->frames[0], a->frames[0]);
    EXPECT_EQ(b->frames[1]->texture, b->textureIds[1]);
    EXPECT_EQ(b->xoffset, 1);
    // Deleting the source leaves the copy whole.
    ASSERT_TRUE(Sprite_Delete(s));
    EXPECT_EQ(Texture_GetEntry(b->textureIds[1])->width, 3);
}

// ---- lifecycle ----

TEST_F(SpriteTableTest, InitTexturesRemakesTexturesAndShutdownEmptiesTheTable) {
    WritePng("t.png", Gradient(4, 4), 4, 4);
    const int s = Sprite_Add("t.png", 1, false, false, false, false, 0, 0, false);
    ASSERT_GE(s, 0);
    CSprite* sprite = Sprite_Get(s);
    sprite->FreeTextures();
    EXPECT_EQ(sprite->textureIds[0], -1);
    Sprite_InitTextures();
    ASSERT_GE(sprite->textureIds[0], 0);
    EXPECT_EQ(sprite->frames[0]->texture, sprite->textureIds[0]);
    EXPECT_NE(log_.text.find("Sprite_InitTextures()\n"), std::string::npos);
    const int texture = sprite->textureIds[0];
    Sprite_Shutdown();
    EXPECT_EQ(Sprite_TableLength(), 0);
    EXPECT_EQ(Sprite_Find("__newsprite0"), -1);
    EXPECT_EQ(Texture_GetEntry(texture) != nullptr && Texture_GetEntry(texture)->inUse, false);
    EXPECT_EQ(Sprite_MakePlaceholder(0), -1);
}

}  // namespace

}  // namespace SpriteTable_test
