// The texture table: TXTR, TPAG and EMBI from writer-made data files (through
// the real loader), the fallback placeholder, runtime textures, freeing and
// slot reuse, UV sizes, and broken chunks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "datawriter/DataWriter.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureGroups.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Files.h"
#include "shell/GameData.h"
#include "support/CaptureConsole.h"
#include "support/GameFile.h"
#include "support/RawImage.h"

namespace TextureTable_test {

namespace {

// The pixels of the "RAW " blobs here.
constexpr uint32_t kRed = 0xFF0000FFu;

// Width and height are not set, so the size a test later finds in the entry must have come from
// the image's own header.
twdata::TextureRecord Blob(std::vector<uint8_t> bytes, uint32_t indexInGroup = 0) {
    twdata::TextureRecord t;
    t.blob = std::move(bytes);
    t.indexInGroup = indexInGroup;
    return t;
}

// Without a blob the record has no data in the file, so the loader makes an entry of this size
// with no native texture.
twdata::TextureRecord External(uint32_t w, uint32_t h, uint32_t indexInGroup = 0) {
    twdata::TextureRecord t;
    t.width = w;
    t.height = h;
    t.indexInGroup = indexInGroup;
    return t;
}

// Directory and extension keep the record's defaults, as these tests do not read group files from
// disk.
twdata::TextureGroupRecord Group(const char* name, int32_t loadType, std::vector<int32_t> textures) {
    twdata::TextureGroupRecord g;
    g.name = name;
    g.loadType = loadType;
    g.textures = std::move(textures);
    return g;
}

// Copies the field out byte by byte, so the read works whatever the alignment of the page record
// inside the loaded file. The value is signed because -1 can stand in the file.
int16_t PageTexture(const TexturePageEntry* p) {
    int16_t v;
    std::memcpy(&v, &p->texture, 2);
    return v;
}

// Every test starts with an empty texture table, so indices begin at 0 and the tests can name
// exact slots. No device is opened; the checks look at entries, native textures and their flags.
class TextureTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameData_Free();
        GameData_ClearLoadError();
        // Empties the table left by whichever test ran before; the exact indices below count on
        // it.
        Texture_Shutdown();
        saved_ = DebugConsole;
        DebugConsole = &log_;
        TextureLoadManager_Get().SetMode(false, false, -1);
    }
    void TearDown() override {
        // Requests go first because they name table entries, then the sprites and textures, and
        // the data they point into goes last. The console is put back at the very end, so messages
        // from the shutdown still reach log_.
        TextureLoadManager_Get().Clear();
        TextureLoadManager_Get().SetMode(false, false, -1);
        Sprite_Shutdown();
        Texture_Shutdown();
        TextureGroup_FreeAll();
        GameData_Free();
        DebugConsole = saved_;
    }

    // Builds the file and runs both loader passes on it as the loaded image.
    bool Load(twdata::Writer& w, std::vector<uint8_t>* out = nullptr) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(w.Build(&bytes, &error)) << error;
        return LoadBytes(bytes, out);
    }
    bool LoadBytes(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* out = nullptr) {
        // The copy is taken before loading, so it holds the bytes as they were built.
        if (out) *out = bytes;
        return LoadGameBytes(bytes);
    }
    // Returns the writer it was given, so a call can stand directly as the first argument of
    // AddTextures.
    static twdata::Writer& Header(twdata::Writer& w) {
        twdata::General g;
        g.version = 14;
        w.SetGeneral(g);
        return w;
    }

    CaptureConsole log_;
    tagIConsole* saved_ = nullptr;
};

// ---- TXTR and TPAG ----

TEST_F(TextureTableTest, RecordsBecomeEntriesWithAndWithoutData) {
    twdata::Writer w;
    twdata::TextureSet set;
    set.textures = {Blob(RawImage(8, 4, kRed)), External(64, 32, 5)};
    set.textures[0].mips = 2;
    twdata::AddTextures(Header(w), set);
    ASSERT_TRUE(Load(w)) << GameData_GetLoadError();

    ASSERT_EQ(Texture_GetDataFileCount(), 2);
    // The map gives the table index of each TXTR record: a for the one with data, b for the one
    // without.
    const int a = Texture_GetDataFileMap()[0], b = Texture_GetDataFileMap()[1];
    TextureEntry* blob = Texture_GetEntry(a);
    ASSERT_NE(blob, nullptr);
    ASSERT_NE(blob->texture, nullptr);
    // The record gave no size, so 8 x 4 was read from the image's header without decoding it.
    EXPECT_EQ(blob->width, 8);
    EXPECT_EQ(blob->height, 4);
    EXPECT_EQ(blob->textureWidth, 8);
    EXPECT_FLOAT_EQ(blob->recipWidth, 1.0f / 8);
    EXPECT_EQ(blob->dataFileNumber, 0);
    EXPECT_EQ(blob->texture->textureId, a);
    // Extra mip levels go to the native texture, which then wants mipmaps.
    EXPECT_EQ(blob->mipLevels, 2);
    EXPECT_EQ(blob->texture->mipLimit, 2);
    EXPECT_NE(blob->texture->flags & GR_TEXTURE_MIPMAPS_WANTED, 0u);
    // The data stays undecoded inside the loaded file.
    EXPECT_GE(blob->texture->source, GameData_GetImage());
    EXPECT_LT(blob->texture->source, GameData_GetImage() + GameData_GetImageSize());

    // Data offset 0: an entry of the record's size without a native texture.
    TextureEntry* ext = Texture_GetEntry(b);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->texture, nullptr);
    EXPECT_EQ(ext->width, 64);
    EXPECT_EQ(ext->height, 32);
    EXPECT_EQ(ext->textureWidth, 64);
    EXPECT_FLOAT_EQ(ext->recipWidth, 1.0f / 64);
    EXPECT_FLOAT_EQ(ext->recipHeight, 1.0f / 32);
    EXPECT_EQ(ext->indexInGroup, 5);
    EXPECT_EQ(ext->dataFileNumber, 1);
    // The file has no group chunk, so the entry keeps -1. The position 5 is stored all the same.
    EXPECT_EQ(ext->group, -1);
}

TEST_F(TextureTableTest, IdenticalBlobsMakeTwoEntriesAndPagesNameTheMappedIndex) {
    // Two runtime textures come first, so the map is not the identity.
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0xFF);
    ASSERT_EQ(Texture_CreateFromMemory(4, 4, pixels.data(), int(pixels.size())), 0);
    ASSERT_EQ(Texture_CreateFromMemory(4, 4, pixels.data(), int(pixels.size())), 1);

    twdata::Writer w;
    twdata::TextureSet set;
    const std::vector<uint8_t> same = RawImage(2, 2, kRed);
    set.textures = {Blob(same), Blob(same), External(16, 16), External(32, 8)};
    // There are four records, so texture numbers 0 to 3 are valid. Pages 0 and 1 use valid ones;
    // pages 2 and 3 hold 4 and -1, one beyond each end.
    set.pages = {{.x = 1, .texture = 3}, {.x = 2, .texture = 0}, {.x = 3, .texture = 4}, {.x = 4, .texture = -1}};
    twdata::AddTextures(Header(w), set);
    ASSERT_TRUE(Load(w)) << GameData_GetLoadError();

    const int32_t* map = Texture_GetDataFileMap();
    // The runtime textures hold slots 0 and 1, so records 0 to 3 land in 2 to 5.
    EXPECT_EQ((std::vector<int32_t>(map, map + 4)), (std::vector<int32_t>{2, 3, 4, 5}));
    // Equal bytes are not shared: each record gets a native texture of its own.
    EXPECT_NE(Texture_GetEntry(2)->texture, Texture_GetEntry(3)->texture);
    ASSERT_EQ(TexturePage_Count(), 4);
    EXPECT_EQ(PageTexture(TexturePage_Get(0)), map[3]);
    // Following page 0 all the way: it names record 3, which is index 5, the entry made with width
    // 32.
    EXPECT_EQ(Texture_GetEntry(PageTexture(TexturePage_Get(0)))->width, 32);
    EXPECT_EQ(PageTexture(TexturePage_Get(1)), map[0]);
    // Numbers outside the records keep their value and are reported once each.
    EXPECT_EQ(PageTexture(TexturePage_Get(2)), 4);
    EXPECT_EQ(PageTexture(TexturePage_Get(3)), -1);
    size_t reports = 0;
    // Each search starts one character after the last hit, so the loop moves on and counts every
    // message. The two bad pages must give exactly two.
    for (size_t at = log_.text.find("what!!!!\n"); at != std::string::npos; at = log_.text.find("what!!!!\n", at + 1))
        ++reports;
    EXPECT_EQ(reports, 2u);
    // The fix-up is made in the loaded file itself, where sprites will read it.
    int16_t inFile;
    // The texture number is the two bytes at offset 20 of the page record. Page 0 held record
    // number 3 and must now hold index 5.
    std::memcpy(&inFile, reinterpret_cast<uint8_t*>(TexturePage_Get(0)) + 20, 2);
    EXPECT_EQ(inFile, 5);
    EXPECT_GE(reinterpret_cast<uint8_t*>(TexturePage_Get(0)), GameData_GetImage());
}

TEST_F(TextureTableTest, TexturesBeforePagesAndGroupsAreStillMapped) {
    const std::vector<uint8_t> pixels(4, 0xFF);
    // One runtime texture takes slot 0, so each record's index is its number plus one: 0 becomes 1
    // and 1 becomes 2.
    ASSERT_EQ(Texture_CreateFromMemory(1, 1, pixels.data(), 4), 0);
    twdata::Writer w;
    twdata::TextureSet set;
    set.textures = {External(8, 8), External(4, 4)};
    set.pages = {{.texture = 1}};
    // There are only two records, so 5 names none of them. It has to come through unchanged while
    // the valid 1 becomes 2.
    set.groups = {Group("__ZV__g", 2, {1, 5})};
    twdata::AddTextures(Header(w), set);
    // The order is set by hand: the records get their table indices first, and the two chunks that
    // name those records follow.
    w.SetChunkOrder({"GEN8", "TXTR", "TGIN", "TPAG"});
    ASSERT_TRUE(Load(w)) << GameData_GetLoadError();
    EXPECT_EQ(PageTexture(TexturePage_Get(0)), 2);
    EXPECT_EQ(TextureGroup_Get(0)->textures, (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(Texture_GetEntry(2)->group, 0);
    EXPECT_TRUE(Texture_GetEntry(2)->internalGroup);
    // Index 1 is record 0, which is not in the group's list and so must stay unmarked.
    EXPECT_EQ(Texture_GetEntry(1)->group, -1);
}

// ---- EMBI and the fallback ----

TEST_F(TextureTableTest, EmbeddedImagesAndTheFallbackPlaceholder) {
    twdata::Writer w;
    twdata::TextureSet set;
    // Record 0 has no image and will have to borrow; record 1 holds the image that page 0 shows
    // and can lend it.
    set.textures = {External(48, 24), Blob(RawImage(4, 4, kRed))};
    set.pages = {{.w = 4, .h = 4, .texture = 1}};
    set.embedded = {{.name = "shape_disk", .page = -1}, {.name = "my_fallbacktexture_a", .page = 0},
                    {.name = "fallbacktexture", .page = 0}};
    twdata::AddTextures(Header(w), set);
    ASSERT_TRUE(Load(w)) << GameData_GetLoadError();

    ASSERT_EQ(EmbeddedImage_Count(), 3);
    EXPECT_EQ(EmbeddedImage_Find(nullptr, true), nullptr);
    // False as the second argument compares whole names, true accepts a name that contains the
    // text and takes the first such image. For "fallbacktexture" that gives image 2 and image 1.
    EXPECT_EQ(EmbeddedImage_Find("fallbacktexture", false), EmbeddedImage_Get(2));
    EXPECT_EQ(EmbeddedImage_Find("fallbacktexture", true), EmbeddedImage_Get(1));
    EXPECT_EQ(EmbeddedImage_Find("disk", false), nullptr);
    EXPECT_EQ(EmbeddedImage_Find("disk", true), EmbeddedImage_Get(0));
    // A page number of -1 means no page and becomes a null pointer.
    EXPECT_EQ(EmbeddedImage_Get(0)->page, nullptr);
    // The first name that contains the text is the fallback.
    ASSERT_EQ(Texture_GetFallback(), EmbeddedImage_Get(1));

    // Explicit loading: drawing the external texture queues nothing and
    // borrows the fallback's texture over its own rectangle.
    TextureLoadManager_Get().SetMode(true, false, -1);
    const int ext = Texture_GetDataFileMap()[0], lender = Texture_GetDataFileMap()[1];
    TextureEntry* e = Texture_Get(ext, false, false, false, true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->texture, Texture_GetEntry(lender)->texture);
    EXPECT_TRUE(e->borrowed);
    // The borrower keeps its own 48 x 24 size although the lent image is 4 x 4; only the native
    // texture is shared.
    EXPECT_EQ(e->width, 48);
    EXPECT_FLOAT_EQ(e->recipWidth, 1.0f / 48);
    EXPECT_EQ(TextureLoadManager_Get().textureRequests.count, 0);
    // A borrowed texture is not the entry's own.
    EXPECT_EQ(Texture_GetNative(ext), nullptr);
    EXPECT_EQ(Texture_GetNative(lender), Texture_GetEntry(lender)->texture);

    // Freeing the lender: the borrower must not keep pointing at freed memory.
    Texture_Free(lender);
    EXPECT_EQ(Texture_GetEntry(lender)->texture, nullptr);
    // The borrowed pointer and its flag have to go together. A flag left set would mark an image
    // that is no longer there.
    EXPECT_EQ(e->texture, nullptr);
    EXPECT_FALSE(e->borrowed);
    // The only lender has lost its image and explicit loading queues no file, so there is nothing
    // to draw.
    EXPECT_EQ(Texture_Get(ext, false, false, false, true), nullptr);
}

// A texture that cannot be drawn borrows the texture of the default sprite's
// first frame before the fallback's; without that sprite, the fallback's.
TEST_F(TextureTableTest, DefaultSpriteLendsItsFirstFrameBeforeTheFallback) {
    twdata::Writer w;
    twdata::TextureSet set;
    // The two images are alike but belong to separate records, so each has its own native texture
    // and comparing pointers tells which one was lent.
    set.textures = {External(48, 24), Blob(RawImage(4, 4, kRed)), Blob(RawImage(4, 4, kRed))};
    set.pages = {{.w = 4, .h = 4, .texture = 1}, {.w = 4, .h = 4, .texture = 2}};
    set.embedded = {{.name = "fallbacktexture", .page = 0}};
    const twdata::Mark firstPage = twdata::AddTextures(Header(w), set);
    twdata::Sprite lender;
    lender.name = "spr_lender";
    lender.width = lender.height = 4;
    // The frame is page 1, which shows record 2. The fallback uses page 0 and record 1, so the two
    // lenders differ.
    lender.frames = {1};
    twdata::SpriteSet sprites;
    sprites.sprites = {lender};
    twdata::AddSprites(w, sprites, firstPage);
    ASSERT_TRUE(Load(w)) << GameData_GetLoadError();
    // The first case below names the default sprite by index 0, so the sprite has to be there.
    ASSERT_EQ(Sprite_Find("spr_lender"), 0);

    const int ext = Texture_GetDataFileMap()[0];
    const int fallback = Texture_GetDataFileMap()[1], spriteTexture = Texture_GetDataFileMap()[2];
    struct Case {
        const char* what;
        int defaultSprite;
        int lender;
    } cases[] = {
        {"the default sprite's frame", 0, spriteTexture},
        {"no default sprite: the fallback", -1, fallback},
        {"a default sprite that does not exist: the fallback", 7, fallback},
    };
    for (const Case& c : cases) {
        TextureLoadManager_Get().SetMode(true, false, -1);
        // The field is set directly because SetMode replaces a sprite that does not exist by -1.
        // Sprite 7 would then not reach the drawing code, and the third case would repeat the
        // second.
        TextureLoadManager_Get().defaultSprite = c.defaultSprite;
        TextureEntry* e = Texture_Get(ext, false, false, false, true);
        ASSERT_NE(e, nullptr) << c.what;
        ASSERT_NE(Texture_GetEntry(c.lender)->texture, nullptr) << c.what;
        // The same entry is used in every round and starts the second one still holding the
        // sprite's texture. The lender must therefore be chosen again on each draw.
        EXPECT_EQ(e->texture, Texture_GetEntry(c.lender)->texture) << c.what;
        EXPECT_TRUE(e->borrowed) << c.what;
        EXPECT_EQ(e->width, 48) << c.what;
    }
}

TEST_F(TextureTableTest, EmbeddedChunkOfAnotherVersionLeavesNoImages) {
    twdata::Writer w;
    twdata::TextureSet set;
    set.textures = {Blob(RawImage(2, 2, kRed))};
    set.pages = {{.texture = 0}};
    set.embedded = {{.name = "fallbacktexture", .page = 0}};
    twdata::AddTextures(Header(w), set);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(w.Build(&bytes));
    // Writes 2 over the version word at the start of the EMBI payload. Unlike a broken offset this
    // does not fail the load; the chunk is passed over.
    ASSERT_TRUE(twdata::PutU32InChunk(bytes, "EMBI", 0, 2));
    ASSERT_TRUE(LoadBytes(bytes)) << GameData_GetLoadError();
    EXPECT_EQ(EmbeddedImage_Count(), 0);
    EXPECT_EQ(Texture_GetFallback(), nullptr);
}

// ---- runtime textures ----

TEST_F(TextureTableTest, FreeKeepsDataFileSlotsAndReusesTheLowestRuntimeSlot) {
    twdata::Writer w;
    twdata::TextureSet set;
    set.textures = {Blob(RawImage(2, 2, kRed))};
    twdata::AddTextures(Header(w), set);
    const std::vector<uint8_t> pixels(2 * 2 * 4, 0x80);
    // Made before the data file is loaded, so a runtime slot lies below the data file's slot as
    // well as above it.
    const int r0 = Texture_CreateFromMemory(2, 2, pixels.data(), int(pixels.size()));
    ASSERT_TRUE(Load(w)) << GameData_GetLoadError();
    const int data = Texture_GetDataFileMap()[0];
    const int r1 = Texture_CreateFromMemory(2, 2, pixels.data(), int(pixels.size()));
    const int r2 = Texture_CreateFromMemory(2, 2, pixels.data(), int(pixels.size()));
    // New textures fill the table in order: one runtime texture, the file's only record, then two
    // more runtime textures.
    EXPECT_EQ((std::vector<int>{r0, data, r1, r2}), (std::vector<int>{0, 1, 2, 3}));

    // A data-file texture keeps its slot (it can be loaded again).
    Texture_Free(data);
    ASSERT_NE(Texture_GetEntry(data), nullptr);
    EXPECT_EQ(Texture_GetEntry(data)->texture, nullptr);
    EXPECT_EQ(Texture_GetEntry(data)->dataFileNumber, 0);
    // Runtime textures free their slots; the next texture takes the lowest.
    Texture_Free(r2);
    Texture_Free(r0);
    EXPECT_EQ(Texture_GetEntry(r0), nullptr);
    EXPECT_EQ(Texture_GetEntry(r2), nullptr);
    // Slots 0 and 3 are both free, and 3 was freed first. Getting 0 shows that the lowest wins,
    // not the first one freed.
    EXPECT_EQ(Texture_Alloc(), 0);
    TextureEntry* reused = Texture_GetEntry(0);
    EXPECT_EQ(reused, nullptr);  // allocated, not yet in use
    // Texture_Alloc did not mark slot 0 as used, so it is given out again here. Then the freed 3
    // is taken, and only after that does the table grow to 4.
    EXPECT_EQ(Texture_CreateFromMemory(2, 2, pixels.data(), int(pixels.size())), 0);
    EXPECT_EQ(Texture_CreateFromMemory(2, 2, pixels.data(), int(pixels.size())), 3);
    EXPECT_EQ(Texture_CreateFromMemory(2, 2, pixels.data(), int(pixels.size())), 4);
    // The count covers slots 0 to 4, including the data-file slot 1 that has no image at the
    // moment.
    EXPECT_EQ(Texture_Count(), 5);
    // Out-of-range frees are ignored.
    Texture_Free(-1);
    Texture_Free(99);
}

TEST_F(TextureTableTest, AllocClearsTheReusedSlot) {
    const std::vector<uint8_t> pixels(4, 0xFF);
    const int i = Texture_CreateFromMemory(1, 1, pixels.data(), 4);
    // The pointer is kept across the free and the new allocation. The checks need it, because
    // Texture_GetEntry returns null for a slot that is allocated but not yet in use.
    TextureEntry* e = Texture_GetEntry(i);
    // Gives three fields values that differ from a new entry's, so anything left uncleared would
    // show.
    e->group = 3;
    e->internalGroup = 1;
    e->loadError = -1;
    Texture_Free(i);
    ASSERT_EQ(Texture_Alloc(), i);
    // Group and record number are reset to -1, since 0 is a valid number for both.
    EXPECT_EQ(e->group, -1);
    EXPECT_EQ(e->dataFileNumber, -1);
    EXPECT_EQ(e->internalGroup, 0);
    EXPECT_EQ(e->loadError, 0);
    EXPECT_EQ(e->texture, nullptr);
}

TEST_F(TextureTableTest, UVSizeIsTheImageShareOfItsNativeTexture) {
    // An image file whose native texture is wider than the entry's image.
    const std::vector<uint8_t> raw = RawImage(16, 8, kRed);
    auto* blob = static_cast<uint8_t*>(MemAllocNoClear(raw.size()));
    std::memcpy(blob, raw.data(), raw.size());
    // The entry is told 12 x 6 while the image file is 16 x 8. The image's share is 12/16 and 6/8,
    // so 0.75 each way.
    const int wide = Texture_CreateFromMemory(12, 6, blob, int(raw.size()));
    ASSERT_GE(wide, 0);
    EXPECT_FLOAT_EQ(Texture_GetUVWidth(wide), 12.0f / 16.0f);
    EXPECT_FLOAT_EQ(Texture_GetUVHeight(wide), 6.0f / 8.0f);

    // These are plain pixels of exactly 5 x 3, 60 bytes, so the native texture has the entry's
    // size and the share is 1.
    const std::vector<uint8_t> pixels(5 * 3 * 4, 0x40);
    const int exact = Texture_CreateFromMemory(5, 3, pixels.data(), int(pixels.size()));
    EXPECT_FLOAT_EQ(Texture_GetUVWidth(exact), 1.0f);
    EXPECT_FLOAT_EQ(Texture_GetUVHeight(exact), 1.0f);

    // An index below or beyond the table gives 1, the share of an image that fills its texture.
    for (int bad : {-1, 1000}) {
        EXPECT_FLOAT_EQ(Texture_GetUVWidth(bad), 1.0f);
        EXPECT_FLOAT_EQ(Texture_GetUVHeight(bad), 1.0f);
    }
}

TEST_F(TextureTableTest, CreateFamily) {
    // From an image file: the size from its header; the blob becomes its source.
    const std::vector<uint8_t> raw = RawImage(3, 5, kRed);
    // The block comes from the memory manager because the texture takes it over and frees it
    // later; a vector's memory could not be handed on like this.
    auto* blob = static_cast<uint8_t*>(MemAllocNoClear(raw.size()));
    std::memcpy(blob, raw.data(), raw.size());
    const int img = Texture_CreateFromImage(blob, int(raw.size()));
    ASSERT_GE(img, 0);
    EXPECT_EQ(Texture_GetEntry(img)->width, 3);
    EXPECT_EQ(Texture_GetEntry(img)->height, 5);
    // The same pointer shows that the file was taken over and not copied.
    EXPECT_EQ(Texture_GetEntry(img)->texture->source, blob);
    EXPECT_EQ(Texture_GetEntry(img)->texture->textureId, img);

    // From coverage bytes: white pixels with the coverage as alpha.
    const uint8_t coverage[6] = {0, 0x10, 0x80, 0xFF, 0x01, 0x7F};
    const int alpha = Texture_CreateFromAlpha(3, 2, coverage);
    ASSERT_GE(alpha, 0);
    const GRTexture* t = Texture_GetEntry(alpha)->texture;
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->pixels, nullptr);
    EXPECT_EQ(t->format, uint32_t(eSurface_RGBA8));
    // Six pixels of four bytes: pixel 2 starts at byte 8 and has its alpha, 0x80, at byte 11.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t->pixels[i * 4 + 0], 0xFF);
        EXPECT_EQ(t->pixels[i * 4 + 1], 0xFF);
        EXPECT_EQ(t->pixels[i * 4 + 2], 0xFF);
        EXPECT_EQ(t->pixels[i * 4 + 3], coverage[i]) << i;
    }

    // Blank render targets: creation flags from depth and sample level.
    const int rt = Texture_CreateBlank(32, 16, true, 0, eSurface_RGBA8);
    ASSERT_GE(rt, 0);
    EXPECT_NE(Texture_GetEntry(rt)->texture->flags & GR_TEXTURE_DEPTH, 0u);
    // A render target is filled by drawing, so no pixel memory is kept for it. The plain blank
    // texture further down does have some.
    EXPECT_EQ(Texture_GetEntry(rt)->texture->pixels, nullptr);
    // The setting applies to targets made after it, and it is turned on again at once so that
    // later textures and tests are not changed by it.
    Texture_SetSurfaceDepth(false);
    const int rtNoDepth = Texture_CreateBlank(32, 16, true, 0, eSurface_RGBA8);
    Texture_SetSurfaceDepth(true);
    EXPECT_EQ(Texture_GetEntry(rtNoDepth)->texture->flags & GR_TEXTURE_DEPTH, 0u);
    const int plain = Texture_CreateBlank(8, 8, false, 0, eSurface_R8);
    EXPECT_EQ(Texture_GetEntry(plain)->texture->format, uint32_t(eSurface_R8));
    EXPECT_NE(Texture_GetEntry(plain)->texture->pixels, nullptr);

    // An existing native texture entered with a given size.
    GRTexture* native = GR_Texture_Create(20, 10, 0, 0, eSurface_RGBA8);
    // The entry is given half the native size. Its reciprocal must follow the 10 passed in, not
    // the native width of 20.
    const int added = Texture_AddNative(native, 10, 5);
    EXPECT_EQ(Texture_GetNative(added), native);
    EXPECT_EQ(native->textureId, added);
    EXPECT_FLOAT_EQ(Texture_GetEntry(added)->recipWidth, 1.0f / 10);

    // Nothing to make from.
    EXPECT_EQ(Texture_CreateFromBitmap(nullptr), -1);
    // The length of 10 must not lead to a read: a null file gives -1 whatever the length says.
    EXPECT_EQ(Texture_CreateFromImage(nullptr, 10), -1);
}

// ---- who frees a texture's source image ----

// Data-file textures borrow their blobs from the game's data, whether the
// loader holds that block or the caller loaded the game from its own bytes;
// an image file handed to Texture_CreateFromImage is the texture's to free,
// unless it lies in that data.
TEST_F(TextureTableTest, ShutdownFreesOnlyTheSourcesTexturesOwn) {
    twdata::Writer w;
    twdata::TextureSet set;
    set.textures = {Blob(RawImage(4, 4, kRed)), Blob(RawImage(2, 2, kRed))};
    set.pages = {{.w = 4, .h = 4, .texture = 0}, {.w = 2, .h = 2, .texture = 1}};
    twdata::AddTextures(Header(w), set);
    // Built once and copied for each case, because loading changes the bytes in place.
    const std::vector<uint8_t> built = BuildGameFile(w);
    ASSERT_FALSE(built.empty());

    for (const DataLoadCase& c : kDataLoadCases) {
        SCOPED_TRACE(c.what);
        // Drops what the previous case loaded, so each round starts without game data.
        GameData_Free();
        GameData_ClearLoadError();
        std::vector<uint8_t> bytes = built;
        const uint8_t* data = nullptr;
        size_t dataSize = 0;
        // The helper loads the game in the way the case describes and reports where the data lies,
        // which the range checks below need.
        ASSERT_TRUE(LoadForCase(c, bytes, &data, &dataSize));
        ASSERT_EQ(Texture_GetDataFileCount(), 2);
        for (int n = 0; n < 2; ++n) {
            const TextureEntry* e = Texture_GetEntry(Texture_GetDataFileMap()[n]);
            ASSERT_NE(e, nullptr);
            ASSERT_NE(e->texture, nullptr);
            EXPECT_GE(e->texture->source, data);
            EXPECT_LT(e->texture->source, data + dataSize);
        }
        // An image file handed over from inside the game's data stays borrowed.
        const GRTexture* first = Texture_GetEntry(Texture_GetDataFileMap()[0])->texture;
        // Hands over a pointer into the game's data. Two textures now use the same source, and
        // neither may free it, hence ownsSource is false.
        const int fromData = Texture_CreateFromImage(first->source, first->sourceSize);
        ASSERT_GE(fromData, 0);
        EXPECT_EQ(Texture_GetEntry(fromData)->texture->source, first->source);
        EXPECT_FALSE(Texture_GetEntry(fromData)->texture->ownsSource);
        // Taken after the load, since the loader has by then written the mapped texture numbers
        // into the pages. A comparison with the built bytes would find those changes.
        const std::vector<uint8_t> loaded = bytes;

        // Big enough to be a header-backed block, so the heap total shows it go.
        const std::vector<uint8_t> raw = RawImage(128, 64, kRed);
        auto* blob = static_cast<uint8_t*>(MemAllocNoClear(raw.size()));
        std::memcpy(blob, raw.data(), raw.size());
        const int own = Texture_CreateFromImage(blob, int(raw.size()));
        ASSERT_GE(own, 0);
        EXPECT_EQ(Texture_GetEntry(own)->texture->source, blob);

        // In such a case the borrowed blobs are gone before the textures are. The shutdown then
        // has to decide what to free without relying on that data.
        if (c.dataFreedFirst) GameData_Free();
        // Read after the game data has gone and just before the shutdown, so the drop measured
        // below is due to the textures alone.
        const int64_t heap = MemoryManager::HeapBytes();
        Texture_Shutdown();
        EXPECT_EQ(Texture_Count(), 0);
        // A bound and not an exact figure: the shutdown frees the handed-over file and may release
        // other blocks too.
        EXPECT_LE(MemoryManager::HeapBytes(), heap - int64_t(raw.size()));
        // The caller's bytes are still theirs, untouched by the shutdown.
        if (c.fromMemory) {
            EXPECT_EQ(bytes, loaded);
        }
    }
}

// ---- the loader with a zwrite manifest naming PNG files ----

TEST_F(TextureTableTest, ManifestWithPngPagesLoadsThroughTheRealLoader) {
    namespace fs = std::filesystem;
    // A writable array, since mkdtemp puts the real name in place of the six X characters.
    char dirTemplate[] = "/tmp/tt_manifest_XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    // write_png_file writes into the save area: point it at the folder.
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    // Reset so that the save area is worked out again from the variable just set and the game name
    // that follows.
    File_ResetSaveArea();
    File_SetGameName("pages");
    // 24 x 10 and 10 x 24 both need 960 bytes, so one buffer serves both images. The swapped sides
    // are what tells them apart after loading.
    std::vector<uint8_t> pixels(24 * 10 * 4);
    // The cast keeps the low eight bits, so the pattern wraps: byte 36 is 252 and byte 37 is 259 -
    // 256 = 3.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    ASSERT_EQ(write_png_file("page0.png", pixels.data(), 24, 10), 1);
    ASSERT_EQ(write_png_file("page1.png", pixels.data(), 10, 24), 1);
    const std::string folder = dir + "/pages/";
    // Confirms that the save area is the folder named after the game before the manifest reads its
    // images from there.
    ASSERT_TRUE(fs::exists(folder + "page0.png"));

    // Pages and textures are crossed, page 0 to texture 1 and page 1 to texture 0, so code that
    // confused the two numberings would not pass.
    const std::string manifest = R"({
      "general": {"version": 14},
      "textures": [{"file": "page0.png", "flags": 1}, {"file": "page1.png"}, {"width": 64, "height": 64, "index": 2}],
      "pages": [{"x": 1, "y": 2, "w": 3, "h": 4, "crop_width": 3, "crop_height": 4,
                 "original_width": 5, "original_height": 6, "texture": 1},
                {"texture": 0}],
      "embedded": [{"name": "fallbacktexture", "page": 1}],
      "texturegroups": [{"name": "Default", "textures": [0, 1]},
                        {"name": "Level", "directory": "levels", "extension": ".png", "load_type": 2,
                         "textures": [2], "sprites": [7, 8], "fonts": [1], "tilesets": []}]
    })";
    std::vector<uint8_t> bytes;
    std::string error;
    // The last argument is the folder in which the manifest's file names are looked up.
    ASSERT_TRUE(twdata::WriteManifest(manifest, &bytes, &error, folder)) << error;
    ASSERT_TRUE(LoadBytes(bytes)) << GameData_GetLoadError();

    ASSERT_EQ(Texture_GetDataFileCount(), 3);
    const int32_t* map = Texture_GetDataFileMap();
    EXPECT_EQ(Texture_GetEntry(map[0])->width, 24);
    EXPECT_EQ(Texture_GetEntry(map[0])->height, 10);
    // Texture 0 was given flags 1 and may be halved. Texture 1 has no flags entry and so gets the
    // flag that forbids it.
    EXPECT_EQ(Texture_GetEntry(map[0])->texture->flags & GR_TEXTURE_NO_HALVING, 0u);
    EXPECT_EQ(Texture_GetEntry(map[1])->width, 10);
    EXPECT_NE(Texture_GetEntry(map[1])->texture->flags & GR_TEXTURE_NO_HALVING, 0u);
    // This entry names no file, only a size and an index, so it becomes a texture without data in
    // the file.
    EXPECT_EQ(Texture_GetEntry(map[2])->texture, nullptr);
    EXPECT_EQ(Texture_GetEntry(map[2])->indexInGroup, 2);

    const TexturePageEntry* page = TexturePage_Get(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->x, 1);
    EXPECT_EQ(page->h, 4);
    EXPECT_EQ(page->original_height, 6);
    EXPECT_EQ(PageTexture(page), map[1]);
    ASSERT_NE(Texture_GetFallback(), nullptr);
    EXPECT_EQ(Texture_GetFallback()->page, TexturePage_Get(1));

    ASSERT_EQ(TextureGroup_Count(), 2);
    int level = -1;
    TextureGroupInfo* g = TextureGroup_Find("Level", &level);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(level, 1);
    EXPECT_STREQ(g->directory, "levels");
    EXPECT_STREQ(g->extension, ".png");
    EXPECT_EQ(g->loadType, 2);
    EXPECT_EQ(g->textures, (std::vector<int32_t>{map[2]}));
    // Sprite numbers stay as written, even though this file has no sprites 7 and 8; only the
    // texture list is turned into table indices.
    EXPECT_EQ(g->sprites, (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(g->fontCount, 1);
    EXPECT_EQ(g->tilesetCount, 0);
    EXPECT_EQ(Texture_GetEntry(map[2])->group, 1);
    EXPECT_EQ(Texture_GetEntry(map[0])->group, 0);
    // Default's images lie in the data file, so it starts loaded. Level's only texture has no data
    // there and does not.
    EXPECT_TRUE(TextureGroup_Get(0)->loaded);
    EXPECT_FALSE(g->loaded);
    EXPECT_EQ(TextureGroup_FindByTexture(map[1]), TextureGroup_Get(0));

    // A manifest naming a file that is not there is refused with its key.
    EXPECT_FALSE(twdata::WriteManifest(R"({"textures": [{"file": "nothere.png"}]})", &bytes, &error, folder));
    EXPECT_NE(error.find("textures[0].file"), std::string::npos) << error;
    fs::remove_all(dir);
    unsetenv("XDG_DATA_HOME");
    // The variable is cleared first, so the save area is no longer tied to the folder just
    // deleted.
    File_ResetSaveArea();
}

// ---- broken chunks ----

struct BrokenCase {
    // Becomes the last part of the test's name, so it must be unique and use only letters, digits
    // and underscores.
    const char* name;
    const char* tag;   // the chunk edited
    uint32_t at;       // offset from its payload start
    uint32_t value;
    const char* says;  // part of the load error
};

// Joins the table fixture with a case parameter, so each broken file starts from the same empty
// table.
class BrokenChunkTest : public TextureTableTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenChunkTest, FailsTheLoadCleanly) {
    const BrokenCase& c = GetParam();
    twdata::Writer w;
    twdata::TextureSet set;
    // Two TXTR records fix the layout that the offsets in the cases count on: the record count at
    // 0, the two record offsets at 4 and 8, and record 0 at 12.
    set.textures = {Blob(RawImage(2, 2, kRed)), External(8, 8)};
    set.pages = {{.texture = 0}};
    set.embedded = {{.name = "fallbacktexture", .page = 0}};
    set.groups = {Group("g", 1, {1})};
    twdata::AddTextures(Header(w), set);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(w.Build(&bytes));
    // The file is built valid and then one word is changed, so the failure can only come from that
    // word.
    ASSERT_TRUE(twdata::PutU32InChunk(bytes, c.tag, c.at, c.value)) << c.name;
    EXPECT_FALSE(LoadBytes(bytes)) << c.name;
    const std::string error = GameData_GetLoadError();
    // The message has to name the chunk as well as the fault, since several chunks share the same
    // wording.
    EXPECT_NE(error.find(c.tag), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    // The failed chunk made nothing.
    if (std::strcmp(c.tag, "TXTR") == 0) {
        // Checked only for TXTR: when another chunk is the broken one, the texture records
        // themselves are valid and may already have made entries.
        EXPECT_EQ(Texture_Count(), 0) << c.name;
    }
}

// 2147483632 lies far beyond the end of these small files, yet is still positive when read as a
// signed 32-bit number.
const uint32_t kFar = 0x7FFFFFF0u;

// Each case names a chunk, a payload offset, the new word and part of the message. TXTR and TPAG
// start with their count, EMBI and TGIN with a version and then the count. The huge counts are
// chosen well: 0x40000000 offsets of 4 bytes come to 2 to the power 32, which is 0 in 32 bits, so
// a size check done in 32 bits would let them through.
INSTANTIATE_TEST_SUITE_P(
    Chunks, BrokenChunkTest,
    ::testing::Values(BrokenCase{"txtr_count", "TXTR", 0, 1000, "do not fit"},
                      BrokenCase{"txtr_record", "TXTR", 4, kFar, "outside the file"},
                      BrokenCase{"txtr_record_zero", "TXTR", 8, 0, "outside the file"},
                      // Record 0 starts right after the two offsets: its data size and offset.
                      BrokenCase{"txtr_blob_size", "TXTR", 12 + 8, kFar, "outside the file"},
                      BrokenCase{"txtr_blob_offset", "TXTR", 12 + 24, kFar, "outside the file"},
                      BrokenCase{"tpag_count", "TPAG", 0, 0x40000000u, "do not fit"},
                      BrokenCase{"tpag_record", "TPAG", 4, kFar, "outside the file"},
                      BrokenCase{"embi_count", "EMBI", 4, 0x20000000u, "do not fit"},
                      BrokenCase{"embi_name", "EMBI", 8, kFar, "outside the file"},
                      BrokenCase{"embi_page", "EMBI", 12, kFar, "outside the file"},
                      BrokenCase{"tgin_count", "TGIN", 4, 0x40000000u, "do not fit"},
                      BrokenCase{"tgin_record", "TGIN", 8, kFar, "outside the file"},
                      // The group record follows the one offset: its name and its texture list.
                      BrokenCase{"tgin_name", "TGIN", 12, kFar, "outside the file"},
                      BrokenCase{"tgin_list", "TGIN", 12 + 16, kFar, "outside the file"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST_F(TextureTableTest, ListCountPastTheEndFailsTheLoad) {
    twdata::Writer w;
    twdata::TextureSet set;
    set.textures = {External(8, 8)};
    // One group with one texture puts the record at payload offset 12, after the version, the
    // count and a single offset.
    set.groups = {Group("g", 1, {0})};
    twdata::AddTextures(Header(w), set);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(w.Build(&bytes));
    // The texture list's count word: the list follows the 32-byte record.
    ASSERT_TRUE(twdata::PutU32InChunk(bytes, "TGIN", 12 + 32, 0x3FFFFFFFu));
    // The count word is at 12 + 32 = 44. 0x3FFFFFFF numbers of 4 bytes need 0xFFFFFFFC bytes,
    // which still fits in 32 bits but is far more than the file holds.
    EXPECT_FALSE(LoadBytes(bytes));
    EXPECT_NE(std::string(GameData_GetLoadError()).find("texture list"), std::string::npos) << GameData_GetLoadError();
    // The group whose list failed must not be left behind half filled.
    EXPECT_EQ(TextureGroup_Count(), 0);
}

TEST_F(TextureTableTest, ShutdownEmptiesTheTableAndFreeTableLeavesNativesAlone) {
    const std::vector<uint8_t> pixels(4, 0xFF);
    const int a = Texture_CreateFromMemory(1, 1, pixels.data(), 4);
    GRTexture* native = Texture_GetEntry(a)->texture;
    bool listed = false;
    // Walks the list of native textures and compares pointers only. The same loop can therefore
    // run after the shutdown, when native may no longer be read through.
    for (GRTexture* t = GR_Texture_ListHead(); t != nullptr; t = t->next) listed = listed || t == native;
    EXPECT_TRUE(listed);
    // Shutdown frees the native textures along with their entries, so this one must be gone from
    // the list.
    Texture_Shutdown();
    EXPECT_EQ(Texture_Count(), 0);
    listed = false;
    for (GRTexture* t = GR_Texture_ListHead(); t != nullptr; t = t->next) listed = listed || t == native;
    EXPECT_FALSE(listed);

    const int b = Texture_CreateFromMemory(1, 1, pixels.data(), 4);
    native = Texture_GetEntry(b)->texture;
    // FreeTable drops the entries only. The native texture stays in the list, although no table
    // entry leads to it any more.
    Texture_FreeTable();
    EXPECT_EQ(Texture_Count(), 0);
    listed = false;
    for (GRTexture* t = GR_Texture_ListHead(); t != nullptr; t = t->next) listed = listed || t == native;
    EXPECT_TRUE(listed);
    // With the table empty nothing else frees this texture, so the test does it to keep it out of
    // the list for later tests.
    GR_Texture_Free(native);
}

}  // namespace

}  // namespace TextureTable_test
