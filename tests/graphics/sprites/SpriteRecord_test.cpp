// The sprite record as the data file stores it: both layouts with and without
// the layer format, frames as texture-page records, masks and the
// separate-masks rule, the cull radius, skeleton and vector records, the
// nine-slice block, and broken records (every offset and count checked).
#include <gtest/gtest.h>

#include "skeleton/SkeletonAnimation_Class.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "datawriter/DataWriter.h"
#include "graphics/sprites/Sprite.h"
#include "sequence/TimeLine_Main.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "shell/GameData.h"
#include "shell/GameOptions.h"
#include "support/CaptureConsole.h"
#include "support/GameFile.h"

namespace SpriteRecord_test {

namespace {

// Build writes this many page records and Basic takes its frame indices modulo it, so a Basic
// sprite with five frames names pages 0, 1, 2, 3, 0 and stays inside the list.
constexpr int kPages = 4;

// A writer-made file with kPages texture-page records (page i has x = 100 + i)
// and the given sprites; the record offsets of its SPRT chunk.
struct SpriteFile {
    // A loaded CSprite keeps pointers into this buffer for its frames and masks, so the SpriteFile
    // must outlive the sprite, and a test that damages a record does so in a copy of the bytes.
    std::vector<uint8_t> bytes;
    // Absolute file offsets taken from the chunk's table, in sprite order; an empty slot shows up
    // as 0.
    std::vector<uint32_t> records;
    uint32_t sprtAt = 0, sprtLength = 0;
    // Page n starts 22 * n bytes after this offset.
    uint32_t firstPageAt = 0;
};

// The layer flag picks both the generation in the general record (2 or 1) and the sprite layout. A
// caller normally hands the same flag to LoadFromChunk; with the other value the loader reads the
// body under the wrong layout, which the zero-count test does on purpose.
SpriteFile Build(const std::vector<twdata::Sprite>& sprites, bool layer, bool sprtLast = false) {
    twdata::Writer w;
    // With SPRT at the end, the last byte of a lone sprite's record is also the last byte of the
    // file, so shortening the file by one byte shortens the record.
    if (sprtLast) w.SetChunkOrder({"GEN8", "TPAG", "STRG", "SPRT"});
    twdata::General g;
    g.generation = layer ? 2 : 1;
    w.SetGeneral(g);
    twdata::TextureSet textures;
    for (int i = 0; i < kPages; ++i) {
        twdata::TexturePage p;
        p.x = int16_t(100 + i);
        p.w = p.h = p.cropWidth = p.cropHeight = p.originalWidth = p.originalHeight = 16;
        // The offsets differ by page and by axis, so a test can tell which page and which field it
        // got: page 2 has (2, 4).
        p.xOffset = int16_t(i);
        p.yOffset = int16_t(2 * i);
        textures.pages.push_back(p);
    }
    // The pages go in before the sprites because AddSprites needs the mark of the first page to
    // refer to them.
    const twdata::Mark first = twdata::AddTextures(w, textures);
    twdata::SpriteSet set;
    set.sprites = sprites;
    set.layerFormat = layer;
    twdata::AddSprites(w, set, first);
    SpriteFile f;
    f.bytes = BuildGameFile(w);
    // These positions are asked of the writer after BuildGameFile has produced the bytes they
    // index.
    f.sprtAt = w.ChunkOffset("SPRT");
    f.sprtLength = w.ChunkLength("SPRT");
    f.firstPageAt = w.MarkOffset(first);
    uint32_t n = 0;
    // The chunk payload is a count followed by that many 4-byte record offsets, so entry i sits at
    // sprtAt + 4 + 4 * i. memcpy reads the words without needing an aligned position.
    std::memcpy(&n, &f.bytes[f.sprtAt], 4);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t at = 0;
        std::memcpy(&at, &f.bytes[f.sprtAt + 4 + 4 * i], 4);
        f.records.push_back(at);
    }
    return f;
}

// Rows of '#' and '.' as a mask of the given width.
std::vector<uint8_t> Mask(int width, const std::vector<std::string>& rows) {
    // A row takes whole bytes: width 8 gives 1, width 9 would give 2. The leftmost pixel is the
    // highest bit, so ".#......" becomes 0x40 and "......##" becomes 0x03. Each string must hold
    // width characters, because the loop reads that many from it.
    const int stride = (width + 7) / 8;
    std::vector<uint8_t> out(size_t(stride) * rows.size(), 0);
    for (size_t y = 0; y < rows.size(); ++y)
        for (int x = 0; x < width; ++x)
            if (rows[y][size_t(x)] == '#') out[y * size_t(stride) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    return out;
}

// At 8 x 2 pixels a mask takes 2 bytes, one per row. The versioned flag selects the layout the
// writer uses; the tests then override the fields they are about.
twdata::Sprite Basic(int frames, bool versioned) {
    twdata::Sprite s;
    s.name = "spr_basic";
    s.width = 8;
    s.height = 2;
    s.bboxLeft = 1;
    s.bboxRight = 6;
    s.bboxTop = 0;
    s.bboxBottom = 1;
    s.versioned = versioned;
    for (int i = 0; i < frames; ++i) s.frames.push_back(i % kPages);
    return s;
}

// Gives an address inside the file's bytes, so comparing it with a sprite's frame shows that the
// loader points at the record in place instead of copying it. 22 is the size of a page record in
// bytes, and n must be below kPages.
const TexturePageEntry* Page(const SpriteFile& f, int n) {
    return reinterpret_cast<const TexturePageEntry*>(&f.bytes[f.firstPageAt + 22u * unsigned(n)]);
}

// Swaps the global console for a capturing one and clears the load error before and after each
// test, so a test sees its own output and failure state and leaves none behind for the next.
class SpriteRecord : public ::testing::Test {
protected:
    void SetUp() override {
        GameData_ClearLoadError();
        saved_ = NormalConsole;
        NormalConsole = &console_;
    }
    void TearDown() override {
        // console_ is a member and dies with the fixture, so the global pointer has to be put back
        // before that happens.
        NormalConsole = saved_;
        GameData_ClearLoadError();
    }
    CaptureConsole console_;
    tagIConsole* saved_ = nullptr;
};

TEST_F(SpriteRecord, LegacyLayoutWithoutLayerFormatReadsFramesThenMasks) {
    twdata::Sprite s = Basic(3, false);
    s.xoffset = 3;
    s.yoffset = 1;
    s.transparent = 0;
    // A value other than 0 or 1 goes in to show that the loader reduces it to a flag: 7 comes out
    // as 1.
    s.smooth = 7;
    s.preload = 0;
    s.bboxMode = 2;
    // The sprite does not expose this kind as a number here; it is split into two flags, and 2
    // must give use_mask 0 with rotated_bounds 1.
    s.collisionKind = 2;
    // Index -1 is a frame without a page and loads as a null entry. The order 2, -1, 0 also shows
    // that frames follow the record's list and not the order of the pages.
    s.frames = {2, -1, 0};
    s.masks = {Mask(8, {"#.......", "........"}), Mask(8, {".#......", "........"}),
               Mask(8, {"..#.....", "......##"})};
    const SpriteFile f = Build({s}, false);
    CSprite sp;
    ASSERT_TRUE(sp.LoadFromChunk(f.bytes.data(), f.bytes.size(), f.records[0], false));
    EXPECT_EQ(sp.type, SPRITE_BITMAP);
    EXPECT_EQ(sp.num_subimages, 3);
    ASSERT_NE(sp.frames, nullptr);
    EXPECT_EQ(sp.frames[0], Page(f, 2));
    EXPECT_EQ(sp.frames[1], nullptr);
    EXPECT_EQ(sp.frames[2], Page(f, 0));
    EXPECT_EQ(sp.frames[0]->x, 102);
    EXPECT_EQ(sp.width, 8);
    EXPECT_EQ(sp.height, 2);
    // The file order is left, right, bottom, top.
    EXPECT_EQ(sp.bbox_left, 1.0f);
    EXPECT_EQ(sp.bbox_right, 6.0f);
    EXPECT_EQ(sp.bbox_top, 0.0f);
    EXPECT_EQ(sp.bbox_bottom, 1.0f);
    EXPECT_EQ(sp.xoffset, 3);
    EXPECT_EQ(sp.yoffset, 1);
    EXPECT_EQ(sp.transparent, 0);
    EXPECT_EQ(sp.smooth, 1);
    EXPECT_EQ(sp.preload, 0);
    EXPECT_EQ(sp.bboxMode, 2);
    EXPECT_EQ(sp.use_mask, 0);
    EXPECT_EQ(sp.rotated_bounds, 1);
    EXPECT_EQ(sp.playbackSpeed, 30.0f);
    EXPECT_EQ(sp.fileMaskCount, 3);
    // Three masks for three frames turn the flag on, and GetMask then picks a different mask for
    // each frame.
    EXPECT_EQ(sp.separateMasks, 1);
    ASSERT_NE(sp.GetMask(2), nullptr);
    // Two bytes are the whole mask, one for each row of 8 pixels; mask 2 is 0x20, 0x03.
    EXPECT_EQ(std::memcmp(sp.GetMask(2), s.masks[2].data(), 2), 0);
    EXPECT_EQ(std::memcmp(sp.GetMask(1), s.masks[1].data(), 2), 0);
    // Frame -1 of 3 is frame 2, for masks and textures alike.
    EXPECT_EQ(sp.GetMask(-1), sp.GetMask(2));
    // Frame numbers wrap in both directions: -1 becomes 2, which names page 0, and 3 becomes 0,
    // which names page 2. The return value is the address of the page entry, not a texture id.
    EXPECT_EQ(sp.GetTexture(-1), reinterpret_cast<intptr_t>(Page(f, 0)));
    EXPECT_EQ(sp.GetTexture(3), reinterpret_cast<intptr_t>(Page(f, 2)));
}

TEST_F(SpriteRecord, LegacyZeroCountWithLayerFormatTakesTheCountFromTheBody) {
    twdata::Sprite s = Basic(2, false);
    // Writes 0 in word 56 and puts the real count in the body. The same bytes are loaded twice
    // below, to show that the flag given to LoadFromChunk decides how that zero is understood.
    s.countInBody = true;
    s.masks = {Mask(8, {"########", "........"})};
    const SpriteFile f = Build({s}, true);
    CSprite sp;
    ASSERT_TRUE(sp.LoadFromChunk(f.bytes.data(), f.bytes.size(), f.records[0], true));
    EXPECT_EQ(sp.num_subimages, 2);
    EXPECT_EQ(sp.frames[1], Page(f, 1));
    // One mask for two frames: it serves every frame.
    EXPECT_EQ(sp.separateMasks, 0);
    EXPECT_EQ(sp.GetMask(1), sp.GetMask(0));
    // Read without the layer format, word 56 = 0 means no frames and the
    // count word is taken as the mask count.
    CSprite legacy;
    ASSERT_TRUE(legacy.LoadFromChunk(f.bytes.data(), f.bytes.size(), f.records[0], false));
    EXPECT_EQ(legacy.num_subimages, 0);
    EXPECT_EQ(legacy.fileMaskCount, 2);
}

TEST_F(SpriteRecord, VersionedWithoutLayerFormatHasNoFramesAndMasksAt68) {
    twdata::Sprite s = Basic(0, true);
    s.version = 3;
    s.masks = {Mask(8, {"#.#.#.#.", ".#.#.#.#"})};
    const SpriteFile f = Build({s}, false);
    CSprite sp;
    ASSERT_TRUE(sp.LoadFromChunk(f.bytes.data(), f.bytes.size(), f.records[0], false));
    EXPECT_EQ(sp.num_subimages, 0);
    EXPECT_EQ(sp.frames, nullptr);
    EXPECT_EQ(sp.fileMaskCount, 1);
    uint32_t count = 0;
    // The count is read from the raw bytes first, which ties the pointer check below to the
    // written layout: count at 68, mask bytes from 72. The sprite refers to the masks where they
    // lie in the file.
    std::memcpy(&count, &f.bytes[f.records[0] + 68], 4);
    EXPECT_EQ(count, 1u);
    ASSERT_NE(sp.fileMasks, nullptr);
    EXPECT_EQ(sp.fileMasks, f.bytes.data() + f.records[0] + 72);
    // The speed comes out as 30 and the nine-slice stays null although the record says version 3.
    EXPECT_EQ(sp.playbackSpeed, 30.0f);
    EXPECT_EQ(sp.nineSlice, nullptr);
}

TEST_F(SpriteRecord, VersionedWithLayerFormatReadsSpeedSequenceAndNineSlice) {
    twdata::Sprite s = Basic(3, true);
    s.version = 3;
    // Differs from the 30 that the other layouts give, so a loader that skipped the field would be
    // caught.
    s.playbackSpeed = 12.5f;
    s.playbackSpeedType = 1;
    s.hasSequence = true;
    twdata::Sequence own;
    own.name = "spr_own";
    // Basic sets no origin, so the 6 and -2 expected on the sprite below must come from this
    // sequence.
    own.xorigin = 6;
    own.yorigin = -2;
    own.tracks.resize(1);
    own.tracks[0].kind = "SpriteFramesTrack";
    s.sequenceRecord = {own};
    s.hasNineSlice = true;
    s.nineSlice.left = 3;
    s.nineSlice.top = 4;
    s.nineSlice.right = 5;
    s.nineSlice.bottom = 6;
    s.nineSlice.enabled = 1;
    // The modes run from 10 to 14, a different value in each slot, so a shifted read would show;
    // slot 4 must give 14.
    for (int i = 0; i < 5; ++i) s.nineSlice.tileModes[i] = 10 + i;
    s.masks = {Mask(8, {"#.......", "........"}), Mask(8, {".#......", "........"}),
               Mask(8, {"..#.....", "........"})};
    const SpriteFile f = Build({s}, true);
    CSprite sp;
    ASSERT_TRUE(sp.LoadFromChunk(f.bytes.data(), f.bytes.size(), f.records[0], true));
    EXPECT_EQ(sp.num_subimages, 3);
    EXPECT_EQ(sp.frames[2], Page(f, 2));
    EXPECT_EQ(sp.playbackSpeed, 12.5f);
    EXPECT_EQ(sp.playbackSpeedType, 1);
    ASSERT_NE(sp.nineSlice, nullptr);
    EXPECT_EQ(sp.nineSlice->left, 3);
    EXPECT_EQ(sp.nineSlice->top, 4);
    EXPECT_EQ(sp.nineSlice->right, 5);
    EXPECT_EQ(sp.nineSlice->bottom, 6);
    EXPECT_TRUE(sp.nineSlice->enabled);
    // The test writes no such value: a freshly loaded block comes out marked dirty.
    EXPECT_TRUE(sp.nineSlice->dirty);
    EXPECT_EQ(sp.nineSlice->tileMode[4], 14);
    EXPECT_EQ(sp.fileMaskCount, 3);
    EXPECT_EQ(std::memcmp(sp.GetMask(1), s.masks[1].data(), 2), 0);
    // The sequence block: the sprite keeps the sequence, whose origin is its own.
    ASSERT_NE(sp.sequence, nullptr);
    EXPECT_STREQ(static_cast<CSequence*>(sp.sequence)->name, "spr_own");
    ASSERT_NE(static_cast<CSequence*>(sp.sequence)->firstTrack, nullptr);
    EXPECT_EQ(static_cast<CSequence*>(sp.sequence)->firstTrack->type, eSTT_SpriteFrames);
    EXPECT_EQ(sp.xoffset, 6);
    EXPECT_EQ(sp.yoffset, -2);
    // Version 1 has neither block: the body starts at 76.
    twdata::Sprite v1 = s;
    // In version 3 the words at 76 and 80 hold the offsets of the sequence and nine-slice blocks,
    // which moves the frame count to 84. Version 1 lacks both words, so a loader that ignored the
    // version would take the count from the wrong place.
    v1.version = 1;
    const SpriteFile f1 = Build({v1}, true);
    CSprite sp1;
    ASSERT_TRUE(sp1.LoadFromChunk(f1.bytes.data(), f1.bytes.size(), f1.records[0], true));
    EXPECT_EQ(sp1.num_subimages, 3);
    EXPECT_EQ(sp1.nineSlice, nullptr);
    EXPECT_EQ(sp1.frames[1], Page(f1, 1));
}

// With 3 frames, exactly 3 masks set the flag to 1, another nonzero count sets it to 0, and no
// masks at all leave the earlier value alone.
TEST_F(SpriteRecord, MaskCountDecidesSeparateMasks) {
    struct Case {
        int masks;
        uint8_t before;
        uint8_t after;
    };
    // {4, 1, 0} shows that surplus masks do not count as separate ones. {0, 0, 0} and {0, 1, 1}
    // together show that the flag is kept, not reset, when the record has no masks.
    const Case cases[] = {{3, 0, 1}, {1, 1, 0}, {2, 1, 0}, {4, 1, 0}, {0, 0, 0}, {0, 1, 1}};
    for (const Case& c : cases) {
        twdata::Sprite s = Basic(3, true);
        for (int m = 0; m < c.masks; ++m) s.masks.push_back(Mask(8, {"########", "########"}));
        const SpriteFile f = Build({s}, true);
        CSprite sp;
        // Preset before the load, since the zero-mask rows can only be told apart by what the flag
        // held beforehand.
        sp.separateMasks = c.before;
        ASSERT_TRUE(sp.LoadFromChunk(f.bytes.data(), f.bytes.size(), f.records[0], true));
        EXPECT_EQ(sp.separateMasks, c.after) << c.masks << " masks, before " << int(c.before);
        EXPECT_EQ(sp.fileMaskCount, c.masks);
        EXPECT_EQ(sp.fileMasks != nullptr, c.masks > 0);
    }
}

// On each axis the farther edge from the origin counts. For 10 x 10 with origin (-10, 0) the
// distances are 20 and 10, sqrt(500) = 22.36, so 23. For 3 x 4 with origin (3, 4) the far corner
// is (0, 0), which gives 5 again.
TEST_F(SpriteRecord, CullRadiusIsTheFarthestCornerRoundedUp) {
    struct Case {
        int w, h, xo, yo, radius;
    };
    // sqrt(200) = 14.14 -> 15; sqrt(50) = 7.07 -> 8; sqrt(9 + 16) = 5 exactly.
    // The last: 2147483647 - (-1000000000) squared leaves the 64-bit range; the radius is clamped.
    const Case cases[] = {{10, 10, 0, 0, 15}, {10, 10, 5, 5, 8},  {3, 4, 0, 0, 5},
                          {3, 4, 3, 4, 5},    {10, 10, -10, 0, 23}, {2147483647, 1, -1000000000, 0, 2147483647}};
    for (const Case& c : cases) {
        twdata::Sprite s = Basic(1, true);
        s.width = c.w;
        s.height = c.h;
        s.xoffset = c.xo;
        s.yoffset = c.yo;
        const SpriteFile f = Build({s}, true);
        CSprite sp;
        ASSERT_TRUE(sp.LoadFromChunk(f.bytes.data(), f.bytes.size(), f.records[0], true));
        EXPECT_EQ(sp.cullRadius, c.radius) << c.w << "x" << c.h << " origin " << c.xo << "," << c.yo;
    }
}

TEST_F(SpriteRecord, ChunkWithAnEmptySlotKeepsLaterIndices) {
    twdata::Sprite a = Basic(1, true), c = Basic(2, false);
    a.name = "spr_first";
    c.name = "spr_third";
    twdata::Sprite empty;
    empty.empty = true;
    const SpriteFile f = Build({a, empty, c}, true);
    ASSERT_EQ(f.records.size(), 3u);
    // The empty slot has an offset of 0 in the table instead of being left out, which is what
    // keeps the third sprite at index 2.
    EXPECT_EQ(f.records[1], 0u);
    const bool savedLayer = g_GameDataFile.layerMode;
    // Sprite_LoadChunk takes no layer flag, so the global is switched to match the way Build wrote
    // the file, and put back at the end for the other tests.
    g_GameDataFile.layerMode = true;
    ASSERT_TRUE(Sprite_LoadChunk(f.bytes.data(), f.bytes.size(), f.sprtAt, f.sprtLength));
    EXPECT_EQ(Sprite_TableLength(), 3);
    EXPECT_FALSE(Sprite_Exists(1));
    ASSERT_TRUE(Sprite_Exists(2));
    EXPECT_EQ(Sprite_Get(2)->num_subimages, 2);
    EXPECT_EQ(Sprite_Get(2)->index, 2);
    EXPECT_STREQ(Sprite_GetName(2), "spr_third");
    EXPECT_EQ(Sprite_Find("spr_third"), 2);
    EXPECT_EQ(Sprite_Find("spr_first"), 0);
    // The loaded sprites point into f.bytes, which goes away when the test returns, so the table
    // is emptied first.
    Sprite_Shutdown();
    g_GameDataFile.layerMode = savedLayer;
}

TEST_F(SpriteRecord, SkeletonRecordLoadsThroughTheWritersScramblingWithItsPageTextures) {
    twdata::Sprite s = Basic(0, true);
    s.type = 2;
    // For a skeleton the frame list gives the page record of each atlas page: atlas page 0 uses
    // record 1 and atlas page 1 uses record 3.
    s.frames = {1, 3};
    s.skeletonVersion = 3;
    s.json = "{\"bones\":[{\"name\":\"root\"}],\"slots\":[{\"name\":\"s\",\"bone\":\"root\",\"attachment\":\"r\"}],"
             "\"skins\":[{\"name\":\"default\",\"attachments\":{\"s\":{\"r\":{\"width\":4,\"height\":4}}}}]}";
    // Three pages, two page records: the third page takes the second record.
    s.atlas = "page.png\nsize: 64,64\nr\n  bounds: 0,0,4,4\n\npage2.png\nsize: 1,1\n\npage3.png\nsize: 1,1\n";
    // These sizes win over the "size:" lines of the atlas text: the third page says 1,1 there and
    // must come out as 32 x 16.
    s.pageRecords = {{64, 64, 7}, {32, 16, 9}};
    const SpriteFile f = Build({s}, true);
    CSprite sp;
    ASSERT_TRUE(sp.LoadFromChunk(f.bytes.data(), f.bytes.size(), f.records[0], true));
    EXPECT_EQ(sp.type, SPRITE_SKELETON);
    // The frame count is this constant while frames holds two entries here, so code that indexes
    // frames of a skeleton must not take num_subimages as its bound.
    EXPECT_EQ(sp.num_subimages, SPRITE_SKELETON_FRAMES);
    ASSERT_NE(sp.skeleton, nullptr);
    ASSERT_TRUE(sp.skeleton->IsLoaded());
    EXPECT_EQ(sp.skeleton->skeletonData->bones[0]->name, "root");
    ASSERT_EQ(sp.skeleton->GetAtlasPageCount(), 3);
    EXPECT_EQ(sp.skeleton->GetAtlasPageTexture(0), Page(f, 1)->texture);
    EXPECT_EQ(sp.skeleton->GetAtlasPageTexture(1), Page(f, 3)->texture);
    EXPECT_EQ(sp.skeleton->GetAtlasPageTexture(2), Page(f, 3)->texture);
    EXPECT_EQ(sp.skeleton->GetAtlasPageTexture(5), Page(f, 1)->texture);  // past the last: the first
    const spAtlasPage* third = sp.skeleton->atlas->pages->next->next;
    EXPECT_EQ(third->width, 32);
    EXPECT_EQ(third->height, 16);
    EXPECT_EQ(sp.frames[1], Page(f, 3));
    EXPECT_EQ(sp.fileMasks, nullptr);
    // The frames are the two atlas pages, not SPRITE_SKELETON_FRAMES entries.
    EXPECT_EQ(sp.GetTexture(1), reinterpret_cast<intptr_t>(Page(f, 3)));
    // Index 5 neither wraps, as it would for a bitmap sprite, nor falls back to the first page, as
    // GetAtlasPageTexture does.
    EXPECT_EQ(sp.GetTexture(5), -1);
    EXPECT_EQ(console_.text, "");

    // Version 0-1: one page of three words (the size in the second and third), the texts right after them.
    twdata::Sprite old = s;
    old.skeletonVersion = 1;
    // The words 256 and 128 turn up as the width and height of the first atlas page, in place of
    // the 64,64 in the atlas text.
    old.singlePage[0] = 5;
    old.singlePage[1] = 256;
    old.singlePage[2] = 128;
    old.tail = {0xAA, 0xBB};
    const SpriteFile f0 = Build({old}, true);
    CSprite sp0;
    ASSERT_TRUE(sp0.LoadFromChunk(f0.bytes.data(), f0.bytes.size(), f0.records[0], true));
    ASSERT_NE(sp0.skeleton, nullptr);
    EXPECT_EQ(sp0.skeleton->atlas->pages->width, 256);
    EXPECT_EQ(sp0.skeleton->atlas->pages->height, 128);
    // Destroying a data-file skeleton frees no texture: the pages' textures are texture-page entries'.
    EXPECT_EQ(sp0.skeleton->GetAtlasPageTexture(0), -1);
}

TEST_F(SpriteRecord, SkeletonRecordWithTextsTheReaderRejectsKeepsNoSkeleton) {
    twdata::Sprite s = Basic(0, true);
    s.type = 2;
    s.frames = {1};
    // Bone a names a parent that is not in the list, which makes the reader give up with the
    // message expected below.
    s.json = "{\"bones\":[{\"name\":\"a\",\"parent\":\"b\"}]}";
    s.atlas = "page.png\nsize: 8,8\n";
    s.pageRecords = {{8, 8, 0}};
    // The error counter is not reset by the fixture, so the check is made against its value just
    // before the load.
    const int before = Skeleton_ErrorCount();
    const SpriteFile f = Build({s}, true);
    CSprite sp;
    // Rejected texts do not make a broken record: the load succeeds, the sprite has no skeleton,
    // and the reason goes to the console and the error functions.
    ASSERT_TRUE(sp.LoadFromChunk(f.bytes.data(), f.bytes.size(), f.records[0], true));
    EXPECT_EQ(sp.skeleton, nullptr);
    EXPECT_EQ(Skeleton_ErrorCount(), before + 1);
    EXPECT_EQ(Skeleton_LastError(), "Parent bone not found: b");
    EXPECT_NE(console_.text.find("Spine Error Detected: "), std::string::npos);
}

TEST_F(SpriteRecord, SkeletonOfAnUnknownVersionPrintsTheErrorBlockAndStillLoads) {
    twdata::Sprite s = Basic(0, true);
    s.name = "spr_rig";
    s.type = 2;
    s.frames = {0};
    // The loader does not support version 4. It accepts the record and sets the frame count, but
    // builds no skeleton, gives -1 for textures and leaves the load error clear.
    s.skeletonVersion = 4;
    s.json = "{}";
    const SpriteFile f = Build({s}, true);
    CSprite sp;
    ASSERT_TRUE(sp.LoadFromChunk(f.bytes.data(), f.bytes.size(), f.records[0], true));
    EXPECT_EQ(sp.skeleton, nullptr);
    EXPECT_EQ(sp.num_subimages, SPRITE_SKELETON_FRAMES);
    EXPECT_EQ(sp.GetTexture(0), -1);
    // The output is compared in full: two lines of 77 exclamation marks, the message with the
    // sprite's name and version, and two more such lines.
    const std::string bar(77, '!');
    const std::string expected =
        bar + "\n" + bar + "\nSpine Error Detected: spr_rig - unsupported skeleton data version 4\n" + bar + "\n" + bar + "\n";
    EXPECT_EQ(console_.text, expected);
    EXPECT_FALSE(GameData_HasFailed());
}

TEST_F(SpriteRecord, VectorRecordIsCheckedAndKeepsNoFrames) {
    twdata::Sprite s = Basic(2, true);
    s.type = 1;
    s.vectorFormat = 8;
    s.vectorData = twdata::VectorBlock({});
    const SpriteFile f = Build({s}, true);
    CSprite sp;
    ASSERT_TRUE(sp.LoadFromChunk(f.bytes.data(), f.bytes.size(), f.records[0], true));
    EXPECT_EQ(sp.type, SPRITE_VECTOR);
    // Basic listed two frames, yet a vector sprite leaves frames null and its texture lookup gives
    // -1.
    EXPECT_EQ(sp.vectorFromChunk, 1);
    EXPECT_EQ(sp.frames, nullptr);
    EXPECT_EQ(sp.GetTexture(0), -1);
    // A page of the list outside the file fails the record.
    std::vector<uint8_t> bytes = f.bytes;
    // Counted from the record, the format word is at 84, the page count at 88, the first page
    // offset at 92 and the second at 96.
    const uint32_t secondPage = f.records[0] + 84 + 4 + 4 + 4;  // header, format word, count, first page
    // A page record has 22 bytes, so one that starts 10 bytes before the end would run 12 bytes
    // past it.
    const uint32_t outside = uint32_t(bytes.size() - 10);
    std::memcpy(&bytes[secondPage], &outside, 4);
    CSprite broken;
    EXPECT_FALSE(broken.LoadFromChunk(bytes.data(), bytes.size(), f.records[0], true));
}

TEST_F(SpriteRecord, ManifestSpritesKeyWritesTheSameRecord) {
    const char* manifest = R"({
      "general": {"generation": 2},
      "pages": [{"x": 5, "w": 4, "h": 2}, {"x": 9, "w": 4, "h": 2}],
      "sprites": [
        null,
        {"name": "spr_m", "width": 4, "height": 2, "bbox_right": 3, "bbox_bottom": 1, "xoffset": 2,
         "version": 3, "playback_speed": 15, "frames": [1, 0],
         "masks": [["#..#", ".##."], "F060"],
         "nine_slice": {"left": 1, "right": 1, "tile_modes": [0, 1, 2]}},
        {"name": "spr_old", "layout": "legacy", "width": 4, "height": 1, "frames": [0]}
      ]
    })";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(twdata::WriteManifest(manifest, &bytes, &error)) << error;
    const twdata::ChunkSpan sprt = twdata::FindChunk(bytes, "SPRT");
    ASSERT_TRUE(sprt.found);
    uint32_t n = 0, at = 0, old = 0;
    std::memcpy(&n, &bytes[sprt.payloadPos], 4);
    ASSERT_EQ(n, 3u);
    // Slot 0 is null in the manifest, so the two sprites are the second and third table entries,
    // at 8 and 12 bytes into the payload.
    std::memcpy(&at, &bytes[sprt.payloadPos + 8], 4);
    std::memcpy(&old, &bytes[sprt.payloadPos + 12], 4);
    CSprite sp;
    ASSERT_TRUE(sp.LoadFromChunk(bytes.data(), bytes.size(), at, true));
    EXPECT_EQ(sp.num_subimages, 2);
    // The list [1, 0] picks the second page first, so x reads 9 and then 5.
    EXPECT_EQ(sp.frames[0]->x, 9);
    EXPECT_EQ(sp.frames[1]->x, 5);
    EXPECT_EQ(sp.xoffset, 2);
    EXPECT_EQ(sp.playbackSpeed, 15.0f);
    ASSERT_NE(sp.nineSlice, nullptr);
    EXPECT_EQ(sp.nineSlice->tileMode[2], 2);
    EXPECT_EQ(sp.separateMasks, 1);
    // The rows "#..#" and ".##." are 4 pixels wide and fill the high half of one byte each: 0x90
    // and 0x60. The second mask is given as hex, "F060", which is the same two-byte layout written
    // out.
    EXPECT_EQ(sp.GetMask(0)[0], 0x90);
    EXPECT_EQ(sp.GetMask(0)[1], 0x60);
    EXPECT_EQ(sp.GetMask(1)[0], 0xF0);
    CSprite legacy;
    ASSERT_TRUE(legacy.LoadFromChunk(bytes.data(), bytes.size(), old, true));
    EXPECT_EQ(legacy.num_subimages, 1);

    // A frame naming no page is refused by the writer.
    std::string bad = manifest;
    // Two pages exist, so index 2 is the first one out of range. The message must give the
    // position in the list, frames[1].
    bad.replace(bad.find("[1, 0]"), 6, "[1, 2]");
    EXPECT_FALSE(twdata::WriteManifest(bad, &bytes, &error));
    EXPECT_NE(error.find("frames[1]"), std::string::npos) << error;
}

// Broken records: a table of edits of a good record, each of which must fail
// the record, leave the sprite empty and set the load error.
TEST_F(SpriteRecord, BrokenRecordsFailWithoutReadingOutsideTheFile) {
    twdata::Sprite s = Basic(2, true);
    s.version = 3;
    s.hasNineSlice = true;
    s.hasSequence = true;
    s.sequenceRecord.resize(1);  // an empty sequence record
    s.masks = {Mask(8, {"#.......", "........"}), Mask(8, {".#......", "........"})};
    const SpriteFile f = Build({s}, true);
    const uint32_t r = f.records[0];
    // From here on the record holds the frame count at body, page offsets at body + 4 and + 8 and
    // the mask count at body + 12. The cases replace one of these or a header word: width at r +
    // 4, height at r + 8, the sequence offset at r + 76, the nine-slice offset at r + 80.
    const uint32_t body = r + 84;  // count, 2 offsets, mask count
    const uint32_t size = uint32_t(f.bytes.size());
    struct Case {
        const char* what;
        uint32_t at;  // absolute position of the word to replace
        uint32_t value;
    };
    // Several values sit right at an edge. A count of (size - body) / 4 needs one word too many,
    // because the count itself takes one. size - 21 leaves one byte less than a 22-byte page
    // record, and size - 39 one less than a 40-byte nine-slice block. 0x7FFFFFFF masks of 2 bytes
    // each no longer fit a signed 32-bit size.
    const Case cases[] = {
        {"overlong frame count", body, 0x10000000u},
        {"frame count just past the end", body, (size - body) / 4},
        {"negative frame count", body, uint32_t(-5)},
        {"page record straddling the end", body + 4, size - 21},
        {"page record past the end", body + 8, size + 100},
        {"overlong mask count", body + 12, 5000},
        {"mask count whose size overflows", body + 12, 0x7FFFFFFFu},
        {"nine-slice block straddling the end", r + 80, size - 39},
        {"sequence block past the end", r + 76, size},
        {"sequence record straddling the end", r + 76, size - 20},
        {"mask size overflow from the width", r + 4, 0x7FFFFFF8u},
        {"masks of a frame without pixels", r + 8, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from the good bytes, so exactly one word is wrong, and the load error
        // is cleared so that the check below speaks for this load alone.
        std::vector<uint8_t> bytes = f.bytes;
        std::memcpy(&bytes[c.at], &c.value, 4);
        GameData_ClearLoadError();
        CSprite sp;
        EXPECT_FALSE(sp.LoadFromChunk(bytes.data(), bytes.size(), r, true)) << c.what;
        EXPECT_EQ(sp.frames, nullptr) << c.what;
        EXPECT_EQ(sp.num_subimages, 0) << c.what;
        EXPECT_EQ(sp.fileMasks, nullptr) << c.what;
        EXPECT_EQ(sp.nineSlice, nullptr) << c.what;
        EXPECT_TRUE(GameData_HasFailed()) << c.what;
        EXPECT_NE(std::string(GameData_GetLoadError()).find("SPRT"), std::string::npos) << c.what;
    }
    // The legacy marker: any negative word 56 other than -1.
    std::vector<uint8_t> bytes = f.bytes;
    const int32_t minus2 = -2;
    // Word 56 tells the layouts apart: -1 marks a versioned record, and 0 or more is a legacy
    // frame count. -2 is neither and must not be taken for a count.
    std::memcpy(&bytes[r + 56], &minus2, 4);
    // One sprite goes through three failed loads and then the good record, so a failed load has to
    // leave it fit for another.
    CSprite sp;
    EXPECT_FALSE(sp.LoadFromChunk(bytes.data(), bytes.size(), r, true));
    // A record that starts 40 bytes before the end has no room for its header, which reaches past
    // word 56; one that starts at size + 4 lies wholly outside.
    EXPECT_FALSE(sp.LoadFromChunk(f.bytes.data(), f.bytes.size(), size - 40, true));
    EXPECT_FALSE(sp.LoadFromChunk(f.bytes.data(), f.bytes.size(), size + 4, true));
    // The untouched record still loads.
    EXPECT_TRUE(sp.LoadFromChunk(f.bytes.data(), f.bytes.size(), r, true));
}

// Every cut of the file inside a record's bytes fails it; the whole file reads.
TEST_F(SpriteRecord, EveryTruncationOfARecordFails) {
    std::vector<twdata::Sprite> kinds;
    twdata::Sprite bitmap = Basic(3, true);
    bitmap.version = 3;
    bitmap.masks = {Mask(8, {"#.......", "........"})};
    bitmap.hasNineSlice = true;
    kinds.push_back(bitmap);
    twdata::Sprite legacy = Basic(2, false);
    legacy.masks = {Mask(8, {"#.......", "........"}), Mask(8, {"#.......", "........"})};
    kinds.push_back(legacy);
    twdata::Sprite skeleton = Basic(0, true);
    skeleton.type = 2;
    skeleton.frames = {0, 1};
    // No usable skeleton, but enough here: texts that the reader rejects do not fail the record,
    // so the whole file is still expected to load.
    skeleton.json = "{\"skeleton\":1}";
    skeleton.atlas = "atlas";
    skeleton.pageRecords = {{1, 2, 3}};
    kinds.push_back(skeleton);
    twdata::Sprite vector = Basic(2, true);
    vector.type = 1;
    vector.vectorData = twdata::VectorBlock({});
    kinds.push_back(vector);
    for (size_t k = 0; k < kinds.size(); ++k) {
        const SpriteFile f = Build({kinds[k]}, true, true);
        const size_t end = size_t(f.sprtAt) + f.sprtLength;
        // The SPRT chunk is the last one: its record ends the file.
        ASSERT_EQ(end, f.bytes.size());
        // The cuts run from the first byte of the record to one byte short of the end. For the
        // last cut to fail, the loader must need the final byte of the chunk, so padding written
        // after the record would break this test.
        for (size_t cut = f.records[0]; cut < end; ++cut) {
            // A copy of exactly cut bytes: a read past it is caught by the sanitizer.
            std::vector<uint8_t> part(f.bytes.begin(), f.bytes.begin() + long(cut));
            CSprite sp;
            EXPECT_FALSE(sp.LoadFromChunk(part.data(), part.size(), f.records[0], true)) << "kind " << k << " cut " << cut;
        }
        CSprite whole;
        EXPECT_TRUE(whole.LoadFromChunk(f.bytes.data(), f.bytes.size(), f.records[0], true)) << "kind " << k;
    }
}

// Free forgets the data file's masks: a sprite reloaded in place with frames
// of another size must not read the old masks with the new size.
TEST_F(SpriteRecord, FreeForgetsTheFileMasks) {
    twdata::Sprite s = Basic(1, true);
    s.masks = {Mask(8, {"########", "########"})};
    const SpriteFile f = Build({s}, true);
    CSprite sp;
    ASSERT_TRUE(sp.LoadFromChunk(f.bytes.data(), f.bytes.size(), f.records[0], true));
    ASSERT_NE(sp.GetMask(0), nullptr);
    sp.Free();
    // A 64 x 64 mask takes 8 * 64 = 512 bytes, while the file holds 2. One frame is set as well,
    // so the null below cannot be put down to a sprite without frames.
    sp.width = 64;
    sp.height = 64;
    sp.num_subimages = 1;
    EXPECT_EQ(sp.GetMask(0), nullptr);
    EXPECT_EQ(sp.fileMaskCount, 0);
}

TEST_F(SpriteRecord, FrameBoundsComeFromThePageRecord) {
    const SpriteFile f = Build({Basic(3, true)}, true);
    CSprite sp;
    ASSERT_TRUE(sp.LoadFromChunk(f.bytes.data(), f.bytes.size(), f.records[0], true));
    const SpriteRect b = sp.GetFrameBounds(2);  // page 2: offsets (2, 4), 16 x 16
    EXPECT_EQ(b.left, 2.0f);
    EXPECT_EQ(b.top, 4.0f);
    // Right and bottom are offset plus size: 2 + 16 = 18 and 4 + 16 = 20.
    EXPECT_EQ(b.right, 18.0f);
    EXPECT_EQ(b.bottom, 20.0f);
    // Frame 3 of 3 does not wrap to frame 0 as it does in GetTexture; its right edge is 0.
    const SpriteRect none = sp.GetFrameBounds(3);
    EXPECT_EQ(none.right, 0.0f);
}

}  // namespace

}  // namespace SpriteRecord_test
