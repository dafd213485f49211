// Backgrounds and tilesets: BGND from writer-made data files in both layouts
// (through the real loader), name lookup, broken records, the textures and
// pages made after the device starts, drawing a part of the image and the
// shutdown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "datawriter/DataWriter.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/Background.h"
#include "graphics/textures/Bitmap.h"
#include "graphics/textures/TextureGroups.h"
#include "graphics/textures/TextureTable.h"
#include "shell/GameData.h"
#include "support/CaptureConsole.h"
#include "support/GameFile.h"
#include "support/GpuFixture.h"

namespace Background_test {

namespace {

int16_t PageTexture(const TexturePageEntry* p) {
    int16_t v;
    std::memcpy(&v, &p->texture, 2);
    return v;
}

twdata::TextureRecord External(uint32_t w, uint32_t h) {
    twdata::TextureRecord t;
    t.width = w;
    t.height = h;
    return t;
}

twdata::TexturePage Page(int16_t w, int16_t h, int16_t texture) {
    twdata::TexturePage p;
    p.w = p.cropWidth = p.originalWidth = w;
    p.h = p.cropHeight = p.originalHeight = h;
    p.texture = texture;
    return p;
}

twdata::Background Tileset(const char* name, int page) {
    twdata::Background b;
    b.name = name;
    b.page = page;
    return b;
}

class BackgroundLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameData_Free();
        GameData_ClearLoadError();
        Texture_Shutdown();
        Background_Init();
        saved_ = DebugConsole;
        DebugConsole = &log_;
    }
    void TearDown() override {
        Background_Shutdown();
        Texture_Shutdown();
        TextureGroup_FreeAll();
        GameData_Free();
        DebugConsole = saved_;
    }

    // A header of the given generation (2 and up: the layer-based layouts),
    // two external textures and three pages (page 1 on texture 1).
    twdata::Mark Header(twdata::Writer& w, uint32_t generation) {
        twdata::General g;
        g.version = 14;
        g.generation = generation;
        w.SetGeneral(g);
        twdata::TextureSet set;
        set.textures = {External(64, 64), External(32, 32)};
        set.pages = {Page(48, 40, 0), Page(20, 10, 1), Page(8, 8, 0)};
        return twdata::AddTextures(w, set);
    }
    bool LoadBytes(const std::vector<uint8_t>& bytes) {
        return LoadGameBytes(bytes);
    }
    bool Load(twdata::Writer& w) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(w.Build(&bytes, &error)) << error;
        return LoadBytes(bytes);
    }

    CaptureConsole log_;
    tagIConsole* saved_ = nullptr;
};

// ---- both layouts ----

TEST_F(BackgroundLoadTest, LayerFormatReadsTheTileGridAndUsesThePageInPlace) {
    twdata::Writer w;
    const twdata::Mark pages = Header(w, 2);
    twdata::Background tiles = Tileset("ts_cave", 1);
    tiles.transparent = true;
    tiles.preload = true;
    tiles.tileWidth = 16;
    tiles.tileHeight = 8;
    tiles.tileHorizontalSeparator = 2;
    tiles.tileVerticalSeparator = 3;
    tiles.tileColumns = 4;
    tiles.frameCount = 2;
    tiles.tileCount = 3;
    tiles.frameLength = 100000;
    tiles.tiles = {10, 11, 20, 21, 30, 0xFFFFFFF0u};
    twdata::Background old = Tileset("bg_old", 0);
    old.version = 1;  // an older tileset record: no grid even in this layout
    old.tileWidth = 32;
    old.frameCount = 1;
    old.tileCount = 1;
    old.tiles = {7};
    twdata::Background gap;
    gap.empty = true;
    twdata::Background none = Tileset("bg_none", -1);
    twdata::AddBackgrounds(w, {tiles, gap, old, none}, pages, true);
    ASSERT_TRUE(Load(w)) << GameData_GetLoadError();

    ASSERT_EQ(Background_Count(), 4);
    CBackground* b = Background_Get(0);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(Background_GetName(0), "ts_cave");
    EXPECT_TRUE(b->transparent);
    EXPECT_FALSE(b->smooth);
    EXPECT_TRUE(b->preload);
    // The page is the TPAG record itself, its texture number mapped by TXTR.
    EXPECT_EQ(b->page, TexturePage_Get(1));
    EXPECT_FALSE(b->ownsPage);
    EXPECT_EQ(PageTexture(b->page), Texture_GetDataFileMap()[1]);
    EXPECT_EQ(b->GetTexture(), reinterpret_cast<intptr_t>(TexturePage_Get(1)));
    EXPECT_EQ(b->GetWidth(), 20);
    EXPECT_EQ(b->GetHeight(), 10);
    EXPECT_EQ(b->GetTileWidth(), 16);
    EXPECT_EQ(b->GetTileHeight(), 8);
    EXPECT_EQ(b->GetTileHorizontalSeparator(), 2);
    EXPECT_EQ(b->GetTileVerticalSeparator(), 3);
    EXPECT_EQ(b->GetTileColumns(), 4);
    EXPECT_EQ(b->GetFrameCount(), 2);
    EXPECT_EQ(b->GetTileCount(), 3);
    EXPECT_EQ(b->frameLength, 100000);
    EXPECT_EQ(b->GetFrameLengthMs(), 100);
    // Frames of tile t at t x frameCount + f; ids are unsigned words.
    EXPECT_EQ(b->GetTileFrame(0, 0), 10);
    EXPECT_EQ(b->GetTileFrame(1, 1), 21);
    EXPECT_EQ(b->GetTileFrame(2, 1), 0xFFFFFFF0ll);
    EXPECT_EQ(b->GetTileFrame(3, 0), -1);
    EXPECT_EQ(b->GetTileFrame(0, 2), -1);
    EXPECT_EQ(b->GetTileFrame(-1, 0), -1);

    // An empty slot keeps its index; the next background is still number 2.
    EXPECT_EQ(Background_Get(1), nullptr);
    EXPECT_FALSE(Background_Exists(1));
    EXPECT_STREQ(Background_GetName(1), "<undefined>");
    CBackground* o = Background_Get(2);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetWidth(), 48);
    EXPECT_EQ(o->GetHeight(), 40);
    EXPECT_EQ(o->GetTileCount(), 0);
    EXPECT_EQ(o->GetFrameCount(), 0);
    EXPECT_EQ(o->GetTileWidth(), 0);
    EXPECT_EQ(o->frames, nullptr);

    // No page: a 0 x 0 background whose texture is -1.
    CBackground* n = Background_Get(3);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->page, nullptr);
    EXPECT_EQ(n->GetWidth(), 0);
    EXPECT_EQ(n->GetHeight(), 0);
    EXPECT_EQ(n->GetTexture(), -1);

    EXPECT_EQ(Background_Get(4), nullptr);
    EXPECT_EQ(Background_Get(-1), nullptr);
    EXPECT_STREQ(Background_GetName(99), "<undefined>");
}

TEST_F(BackgroundLoadTest, OlderFormatRecordsHaveNoTileGrid) {
    // The older layout writes 20-byte records; a grid in them would be read
    // from the next record.
    twdata::Writer w;
    const twdata::Mark pages = Header(w, 1);
    twdata::Background a = Tileset("bg_a", 2);
    a.smooth = true;
    twdata::Background b = Tileset("bg_b", 0);
    twdata::AddBackgrounds(w, {a, b}, pages, false);
    ASSERT_TRUE(Load(w)) << GameData_GetLoadError();
    ASSERT_EQ(Background_Count(), 2);
    EXPECT_TRUE(Background_Get(0)->smooth);
    EXPECT_EQ(Background_Get(0)->GetWidth(), 8);
    EXPECT_EQ(Background_Get(1)->GetWidth(), 48);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Background_Get(i)->GetTileCount(), 0) << i;
        EXPECT_EQ(Background_Get(i)->GetTileWidth(), 0) << i;
        EXPECT_EQ(Background_Get(i)->frames, nullptr) << i;
    }

    // A layer-layout record in an older-format file: the grid is not read.
    twdata::Writer w2;
    const twdata::Mark pages2 = Header(w2, 1);
    twdata::Background g = Tileset("ts", 0);
    g.tileWidth = 16;
    g.frameCount = 1;
    g.tileCount = 1;
    g.tiles = {5};
    twdata::AddBackgrounds(w2, {g}, pages2, true);
    GameData_Free();
    ASSERT_TRUE(Load(w2)) << GameData_GetLoadError();
    EXPECT_EQ(Background_Get(0)->GetTileCount(), 0);
    EXPECT_EQ(Background_Get(0)->GetTileWidth(), 0);
}

TEST_F(BackgroundLoadTest, FindIsCaseSensitiveAndTakesTheFirstMatch) {
    twdata::Writer w;
    const twdata::Mark pages = Header(w, 2);
    twdata::Background gap;
    gap.empty = true;
    twdata::AddBackgrounds(
        w, {gap, Tileset("Tiles", 0), Tileset("tiles", 1), Tileset("Tiles", 2), Tileset("Tiles_2", 0)}, pages, true);
    ASSERT_TRUE(Load(w)) << GameData_GetLoadError();
    EXPECT_EQ(Background_Find("Tiles"), 1);
    EXPECT_EQ(Background_Find("tiles"), 2);
    EXPECT_EQ(Background_Find("TILES"), -1);
    EXPECT_EQ(Background_Find("Tile"), -1);
    EXPECT_EQ(Background_Find("Tiles_2"), 4);
    EXPECT_EQ(Background_Find(""), -1);
    EXPECT_EQ(Background_Find(nullptr), -1);
}

TEST_F(BackgroundLoadTest, ManifestKeyWritesTheChunk) {
    const std::string manifest = R"({
      "general": {"version": 14, "generation": 2},
      "textures": [{"width": 16, "height": 16}],
      "pages": [{"w": 16, "h": 16, "original_width": 12, "original_height": 14, "texture": 0}],
      "backgrounds": [{"name": "ts_m", "page": 0, "preload": true, "tile_width": 4, "tile_height": 4,
                       "tile_columns": 3, "frame_count": 1, "tile_count": 2, "frame_length": 250000,
                       "tiles": [3, 4]},
                      null]
    })";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(twdata::WriteManifest(manifest, &bytes, &error)) << error;
    ASSERT_TRUE(LoadBytes(bytes)) << GameData_GetLoadError();
    ASSERT_EQ(Background_Count(), 2);
    CBackground* b = Background_Get(Background_Find("ts_m"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetWidth(), 12);
    EXPECT_EQ(b->GetHeight(), 14);
    EXPECT_TRUE(b->preload);
    EXPECT_EQ(b->GetTileColumns(), 3);
    EXPECT_EQ(b->GetFrameLengthMs(), 250);
    EXPECT_EQ(b->GetTileFrame(1, 0), 4);
    EXPECT_FALSE(Background_Exists(1));

    EXPECT_FALSE(twdata::WriteManifest(R"({"backgrounds": [{"name": "x", "page": 0}]})", &bytes, &error));
    EXPECT_NE(error.find("backgrounds[0].page"), std::string::npos) << error;
}

// ---- broken records ----

struct BrokenCase {
    const char* name;
    uint32_t at;  // offset from the BGND payload start (record 0 starts at 8)
    uint32_t value;
    const char* says;
};

class BrokenBackgroundTest : public BackgroundLoadTest, public ::testing::WithParamInterface<BrokenCase> {};

constexpr uint32_t kFar = 0x7FFFFFF0u;
constexpr uint32_t kRecord = 8;  // one record offset after the count

TEST_P(BrokenBackgroundTest, FailsTheLoadWithoutReadingOutside) {
    const BrokenCase& c = GetParam();
    twdata::Writer w;
    const twdata::Mark pages = Header(w, 2);
    twdata::Background b = Tileset("ts", 0);
    b.frameCount = 2;
    b.tileCount = 2;
    b.tiles = {1, 2, 3, 4};
    twdata::AddBackgrounds(w, {b}, pages, true);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(w.Build(&bytes));
    if (c.at == 4 && c.value == 0) {
        // The record starts 12 bytes before the end of the file.
        ASSERT_TRUE(twdata::PutU32InChunk(bytes, "BGND", 4, uint32_t(bytes.size() - 12)));
    } else {
        ASSERT_TRUE(twdata::PutU32InChunk(bytes, "BGND", c.at, c.value)) << c.name;
    }
    EXPECT_FALSE(LoadBytes(bytes)) << c.name;
    const std::string error = GameData_GetLoadError();
    EXPECT_NE(error.find("BGND"), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(Background_Count(), 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Records, BrokenBackgroundTest,
    ::testing::Values(BrokenCase{"count", 0, 1000, "do not fit"},
                      BrokenCase{"count_wraps", 0, 0x40000001u, "do not fit"},
                      BrokenCase{"record", 4, kFar, "runs past the end"},
                      BrokenCase{"record_at_the_end", 4, 0, "runs past the end"},
                      BrokenCase{"name", kRecord + 0, kFar, "name"},
                      BrokenCase{"page", kRecord + 16, kFar, "texture-page entry"},
                      BrokenCase{"page_last_bytes", kRecord + 16, 0xFFFFFFFFu, "texture-page entry"},
                      BrokenCase{"frame_count", kRecord + 44, 1000, "tile ids"},
                      BrokenCase{"tile_count", kRecord + 48, 0x40000000u, "tile ids"},
                      BrokenCase{"negative_frames", kRecord + 44, 0xFFFFFFFFu, "negative"},
                      BrokenCase{"negative_tiles", kRecord + 48, 0x80000000u, "negative"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST_F(BackgroundLoadTest, ProductOfCountsThatWrapsIsRefused) {
    // 0x10000 frames x 0x10000 tiles is 2^32 ids: a 32-bit product would be 0.
    twdata::Writer w;
    const twdata::Mark pages = Header(w, 2);
    twdata::Background b = Tileset("ts", 0);
    b.frameCount = 0x10000;
    b.tileCount = 0x10000;
    twdata::AddBackgrounds(w, {b}, pages, true);
    EXPECT_FALSE(Load(w));
    EXPECT_NE(std::string(GameData_GetLoadError()).find("tile ids"), std::string::npos) << GameData_GetLoadError();
    EXPECT_EQ(Background_Count(), 0);
}

TEST_F(BackgroundLoadTest, LoadFromChunkEmptiesTheRecordFirstAndOnFailure) {
    twdata::Writer w;
    const twdata::Mark pages = Header(w, 2);
    twdata::Background b = Tileset("ts", 1);
    b.smooth = true;
    b.frameCount = 1;
    b.tileCount = 2;
    b.tiles = {4, 5};
    twdata::AddBackgrounds(w, {b}, pages, true);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(w.Build(&bytes));
    const size_t record = w.ChunkOffset("BGND") + 8;

    CBackground bg;
    ASSERT_TRUE(bg.LoadFromChunk(bytes.data(), bytes.size(), record, true));
    EXPECT_TRUE(bg.smooth);
    EXPECT_EQ(bg.GetWidth(), 20);
    EXPECT_EQ(bg.GetTileFrame(1, 0), 5);
    // Read as the older layout, the same record has no grid.
    ASSERT_TRUE(bg.LoadFromChunk(bytes.data(), bytes.size(), record, false));
    EXPECT_EQ(bg.GetTileCount(), 0);
    EXPECT_EQ(bg.GetTileFrame(0, 0), -1);
    // A record cut by the end of the image: false, and nothing kept.
    EXPECT_FALSE(bg.LoadFromChunk(bytes.data(), record + 40, record, true));
    EXPECT_EQ(bg.page, nullptr);
    EXPECT_EQ(bg.GetWidth(), 0);
    EXPECT_FALSE(bg.smooth);
    EXPECT_EQ(bg.GetTileCount(), 0);
    EXPECT_FALSE(bg.LoadFromChunk(bytes.data(), bytes.size(), bytes.size() + 4, true));
}

// ---- textures, pages and drawing on the device ----

using namespace gpu_test;

// Every image pixel differs from the others and from the clear colour. Red
// equals blue: the channel order of bitmap textures is the texture table's.
Rgba ImagePixel(int x, int y) {
    const uint8_t v = uint8_t(x * 29 + y * 7 + 5);
    return Rgba{v, uint8_t(y * 53 + 11), v, 255};
}

// A 48 x 32 target with a pixel projection (one unit one pixel, y down),
// point sampling and no blending.
class BackgroundDrawTest : public GpuTest {
protected:
    static constexpr int W = 48, H = 32;
    static constexpr int kImageW = 8, kImageH = 4;

    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        Background_Init();
        target = MakeTarget(W, H, false);
        ASSERT_NE(target, nullptr);
        UsePixelTarget(target, W, H, 0xFF000000u);
        DrawState_Reset();
    }
    void TearDown() override {
        VertexBuilder_Flush();
        Background_Shutdown();
        Texture_Shutdown();
        if (target) FreeTarget(target);
        DrawState_Reset();
        GR_ResetTransforms();
    }

    // A bitmap of the image (0xAARRGGBB words).
    static CBitmap32* ImageBitmap() {
        auto* bitmap = new CBitmap32(kImageW, kImageH, 0);
        uint32_t* px = bitmap->GetPixelBlock(nullptr);
        for (int y = 0; y < kImageH; ++y)
            for (int x = 0; x < kImageW; ++x) {
                const Rgba p = ImagePixel(x, y);
                px[y * kImageW + x] = 0xFF000000u | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
            }
        return bitmap;
    }
    std::vector<Rgba> Target() {
        VertexBuilder_Flush();
        return ReadTexture(target, 0, 0, W, H);
    }
    void Clear() {
        VertexBuilder_Flush();
        GR_Clear(0xFF000000u, 1.0f, GR_CLEAR_COLOUR);
        VertexBuilder_Flush();
    }

    GRTexture* target = nullptr;
};

TEST_F(BackgroundDrawTest, InitTexturesMakesATextureAndAnOwnedPageFromTheBitmap) {
    // Two backgrounds from a data-file-like record (a page of the test's own)
    // and one with a bitmap, placed in the table through the chunk loader.
    twdata::Writer w;
    twdata::General g;
    g.version = 14;
    w.SetGeneral(g);
    twdata::TextureSet set;
    set.textures = {External(16, 16)};
    set.pages = {Page(16, 16, 0)};
    const twdata::Mark pages = twdata::AddTextures(w, set);
    twdata::AddBackgrounds(w, {Tileset("bg_file", 0), Tileset("bg_bitmap", -1)}, pages, true);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(w.Build(&bytes));
    const size_t chunk = twdata::FindChunk(bytes, "BGND").payloadPos;
    const size_t page = w.ChunkOffset("TPAG") + 8;
    ASSERT_TRUE(Background_LoadChunk(bytes.data(), bytes.size(), chunk, twdata::FindChunk(bytes, "BGND").length))
        << GameData_GetLoadError();
    CBackground* fromFile = Background_Get(0);
    CBackground* made = Background_Get(1);
    ASSERT_NE(fromFile, nullptr);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(fromFile->page), bytes.data() + page);
    made->bitmap = ImageBitmap();
    made->preload = true;

    Background_InitTextures();
    // The data-file background keeps its page and has no texture of its own.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(fromFile->page), bytes.data() + page);
    EXPECT_FALSE(fromFile->ownsPage);
    EXPECT_EQ(fromFile->textureId, -1);
    // The bitmap became a texture and an owned page over all of it.
    ASSERT_GE(made->textureId, 0);
    const int texture = made->textureId;
    ASSERT_NE(Texture_GetEntry(texture), nullptr);
    EXPECT_EQ(Texture_GetEntry(texture)->width, kImageW);
    EXPECT_EQ(Texture_GetEntry(texture)->height, kImageH);
    ASSERT_NE(made->page, nullptr);
    EXPECT_TRUE(made->ownsPage);
    const TexturePageEntry& p = *made->page;
    EXPECT_EQ((std::vector<int>{p.x, p.y, p.w, p.h, p.x_offset, p.y_offset, p.crop_width, p.crop_height,
                                p.original_width, p.original_height, p.texture}),
              (std::vector<int>{0, 0, kImageW, kImageH, 0, 0, kImageW, kImageH, kImageW, kImageH, texture}));
    EXPECT_EQ(made->GetTexture(), reinterpret_cast<intptr_t>(made->page));

    // Again: the old texture is released and a new owned page made.
    Background_InitTextures();
    EXPECT_GE(made->textureId, 0);
    EXPECT_EQ(made->page->texture, made->textureId);

    // Shutdown releases the background's texture and empties the table.
    const int last = made->textureId;
    ASSERT_NE(Texture_GetEntry(last), nullptr) << "in use before the shutdown";
    Background_Shutdown();
    EXPECT_EQ(Texture_GetEntry(last), nullptr);
    EXPECT_EQ(Background_Count(), 0);
    EXPECT_EQ(Background_Get(0), nullptr);
}

TEST_F(BackgroundDrawTest, DrawGeneralDrawsThePartThroughThePageOrTheTexture) {
    CBackground b;
    b.bitmap = ImageBitmap();
    b.MakeTexture();
    ASSERT_GE(b.textureId, 0);
    auto expectPart = [&](const char* how) {
        const std::vector<Rgba> px = Target();
        ASSERT_EQ(px.size(), size_t(W * H));
        // Part (2, 1, 4 x 2) at (10, 20): target (10 + i, 20 + j) shows image (2 + i, 1 + j).
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool inside = x >= 10 && x < 14 && y >= 20 && y < 22;
                const Rgba want = inside ? ImagePixel(x - 10 + 2, y - 20 + 1) : Rgba{0, 0, 0, 255};
                ASSERT_EQ(px[y * W + x], want) << how << " at " << x << "," << y;
            }
    };

    // Without a page: the texture itself.
    ASSERT_TRUE(b.DrawGeneral(2, 1, 4, 2, 10, 20, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f));
    expectPart("texture");
    Clear();
    b.MakePage();
    ASSERT_TRUE(b.ownsPage);
    ASSERT_TRUE(b.DrawGeneral(2, 1, 4, 2, 10, 20, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f));
    expectPart("page");

    // The angle is in degrees: 90 turns the part counter-clockwise about
    // (x, y), so part pixel (i, j) lands at (x + j, y - 1 - i).
    Clear();
    ASSERT_TRUE(b.DrawGeneral(2, 1, 4, 2, 10, 20, 1, 1, 90, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f));
    const std::vector<Rgba> px = Target();
    ASSERT_EQ(px.size(), size_t(W * H));
    int drawn = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int j = x - 10, i = 19 - y;
            const bool inside = j >= 0 && j < 2 && i >= 0 && i < 4;
            const Rgba want = inside ? ImagePixel(2 + i, 1 + j) : Rgba{0, 0, 0, 255};
            EXPECT_EQ(px[y * W + x], want) << "rotated at " << x << "," << y;
            drawn += inside;
        }
    EXPECT_EQ(drawn, 8);

    // Corner colours tint the part (0xBBGGRR): a red-only tint keeps red.
    Clear();
    ASSERT_TRUE(b.DrawGeneral(2, 1, 1, 1, 0, 0, 1, 1, 0, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 1.0f));
    const std::vector<Rgba> tinted = Target();
    ASSERT_EQ(tinted.size(), size_t(W * H));
    EXPECT_EQ(tinted[0], (Rgba{ImagePixel(2, 1).r, 0, 0, 255}));
}

}  // namespace

}  // namespace Background_test
