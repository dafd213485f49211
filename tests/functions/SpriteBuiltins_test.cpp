// The sprite asset builtins: the registration table in both file formats,
// the results of queries on missing sprites, sprite_add of PNG, GIF and JPEG
// strips (frames of image width / count pixels), replace, sprites made from
// surfaces and drawn at exact pixels, frames added from surfaces (stretched),
// duplicate, assign, merge and delete (slots never reused), the refusals for
// vector and skeleton sprites with every text, origins, bounding boxes and
// collision masks, PNG files of sprite_save and sprite_save_strip read back
// by the runtime's decoder and by libpng, prefetch and flush with their
// diagnostics, nine-slice arguments and the speed builtins.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/Accessor.h"
#include "core/VariableNames.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/Font.h"
#include "script/Code_Variable.h"
#include "graphics/textures/TextureCopy.h"
#include "support/PngReadBack.h"
#include "support/ResourceFixture.h"
#include "support/Values.h"

namespace SpriteBuiltins_test {

using namespace gpu_test;
using testvalues::Num;
using testvalues::Str;

namespace {

// Calls the sprite builtins by name with script values, then checks what they return, raise or
// log, and what they leave in the sprite table, the GPU textures and the saved files. Most tests
// build their sprites from a surface filled with DistinctPixel, so a pixel's value tells which
// surface position it came from, and packing colours into 32 bits lets frames, files and the
// pattern be compared directly. The tests share the runtime's global state: the table, the log,
// the error count and the data format switch. The log is therefore cleared before a message is
// looked for, and functions are registered again after the format switch changes.
uint32_t Packed(const Rgba& p) { return uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16 | uint32_t(p.a) << 24; }

// The ".rgba" file the image writer makes beside each image: its pixels.
struct Expected {
    int w = 0, h = 0;
    // One packed colour per pixel, row after row from the top, so pixel (x, y) is at y * w + x.
    // The alpha is the highest byte, as in Packed.
    std::vector<uint32_t> pixels;
};
// The file is two 32-bit numbers, width and height, followed by four bytes for each pixel, read
// straight into memory in the host's byte order. If the file can't be opened, the sizes keep their
// zeros and the result is an empty 0 x 0 image, so a caller has to check the size before it
// indexes the pixels.
Expected ReadExpected(const std::string& path) {
    Expected e;
    std::ifstream in(path, std::ios::binary);
    uint32_t size[2] = {};
    in.read(reinterpret_cast<char*>(size), sizeof size);
    e.w = int(size[0]);
    e.h = int(size[1]);
    e.pixels.resize(size_t(e.w) * e.h);
    in.read(reinterpret_cast<char*>(e.pixels.data()), std::streamsize(e.pixels.size() * 4));
    return e;
}

using testpng::Png;
using testpng::ReadWithLibpng;
using testpng::ReadWithRuntime;

// Adds helpers that make surfaces, sprites and files for the tests. Sprites come from surfaces
// where the test is not about files, so no image decoder takes part in their pixels.
class SpriteBuiltinsTest : public ResourceBuiltinsTest {
protected:
    // A w x h surface whose pixel (x, y) is DistinctPixel(x, y).
    int PatternSurface(int w, int h) {
        // The surface belongs to the caller, which passes it on to builtins by this number and
        // frees it when it needs to.
        const int s = int(CallN("surface_create", {Num(w), Num(h)}));
        std::vector<uint32_t> pixels(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = Packed(DistinctPixel(x, y));
        // The pixels are computed on the CPU and written straight into the surface's texture. No
        // drawing takes part, so blending and coordinate rounding can't alter the pattern.
        GR_Texture_SetPixels(pixels.data(), Texture_GetNative(GR_Surface_GetTexture(s)), 0, 0, w, h);
        return s;
    }
    // A sprite of the rectangle (x, y, w, h) of a pattern surface, origin (xo, yo).
    int SpriteFromPattern(int x, int y, int w, int h, int xo = 0, int yo = 0) {
        // The surface is 16 x 8, so the rectangle has to lie within that to hold pattern pixels.
        // Pixel (u, v) of the sprite is then DistinctPixel(x + u, y + v): with x = 4 and y = 0,
        // the sprite's pixel (1, 1) is DistinctPixel(5, 1).
        const int surface = PatternSurface(16, 8);
        const int s = int(CallN("sprite_create_from_surface",
                                {Num(surface), Num(x), Num(y), Num(w), Num(h), Num(0), Num(0), Num(xo), Num(yo)}));
        // The surface goes away before the sprite is used, so whatever a test later reads or draws
        // has to come from the sprite's own copy of the pixels.
        Call("surface_free", {Num(surface)});
        return s;
    }
    // Puts the image where the builtins look for game files. Overwriting lets several tests, or a
    // repeated run, copy the same strip. A missing source image throws, which fails the test at
    // this point and not later in a builtin.
    static void CopyStrip(const char* file) {
        std::filesystem::copy_file(std::string(TW_STRIP_IMAGE_DIR) + "/" + file, GamePath(file),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The name is joined to the save prefix without a separator, so the prefix has to end with
    // one.
    static std::string SavePath(const char* name) { return std::string(File_GetSavePrePend()) + name; }
};

// ---- registration ----

TEST_F(SpriteBuiltinsTest, RegistersTheFamiliesInOrderWithTheirArgumentCounts) {
    using List = std::vector<std::pair<std::string, int>>;
    const List queries = {{"sprite_exists", 1},        {"sprite_get_name", 1},      {"sprite_get_number", 1},
                          {"sprite_get_width", 1},     {"sprite_get_height", 1},    {"sprite_get_xoffset", 1},
                          {"sprite_get_yoffset", 1},   {"sprite_get_bbox_mode", 1}, {"sprite_get_bbox_left", 1},
                          {"sprite_get_bbox_top", 1},  {"sprite_get_bbox_right", 1}, {"sprite_get_bbox_bottom", 1}};
    // These three exist only in the layer format and sit between the queries and the rest, not at
    // the end.
    const List speed = {{"sprite_set_speed", 3}, {"sprite_get_speed_type", 1}, {"sprite_get_speed", 1}};
    const List rest = {{"sprite_get_nineslice", 1},         {"sprite_set_nineslice", 2},
                       {"sprite_nineslice_create", 0},      {"sprite_add", 6},
                       {"sprite_add_ext", 5},               {"sprite_replace", 7},
                       {"sprite_create_from_surface", 9},   {"sprite_add_from_surface", 8},
                       {"sprite_duplicate", 1},             {"sprite_assign", 2},
                       {"sprite_merge", 2},                 {"sprite_delete", 1},
                       {"sprite_set_offset", 3},            {"sprite_set_bbox_mode", 2},
                       {"sprite_set_bbox", 5},              {"sprite_collision_mask", 9},
                       {"sprite_set_alpha_from_sprite", 2}, {"sprite_save", 3},
                       {"sprite_save_strip", 2},            {"sprite_prefetch", 1},
                       {"sprite_prefetch_multi", 1},        {"sprite_flush", 1},
                       {"sprite_flush_multi", 1},           {"sprite_set_cache_size", 2},
                       {"sprite_set_cache_size_ext", 3},    {"sprite_get_tpe", 2}};
    // Registered in the layer format only, between the sprite functions and the font functions.
    const List textures = {{"texture_is_ready", 1},          {"texture_prefetch", 1},
                           {"texture_flush", 1},             {"texturegroup_get_textures", 1},
                           {"texturegroup_get_sprites", 1},  {"texturegroup_get_fonts", 1},
                           {"texturegroup_get_tilesets", 1}, {"texturegroup_load", -1},
                           {"texturegroup_unload", 1},       {"texturegroup_get_status", 1},
                           {"texturegroup_set_mode", -1},    {"texture_debug_messages", 1}};
    const List fonts = {{"font_exists", 1},           {"font_get_name", 1},          {"font_get_fontname", 1},
                        {"font_get_size", 1},         {"font_get_bold", 1},          {"font_get_italic", 1},
                        {"font_get_first", 1},        {"font_get_last", 1},          {"font_add_enable_aa", 1},
                        {"font_add_get_enable_aa", 0}, {"font_add", 6},              {"font_add_sprite", 4},
                        {"font_add_sprite_ext", 4},   {"font_replace_sprite", 5},    {"font_replace_sprite_ext", 5},
                        {"font_delete", 1},           {"font_set_cache_size", 2}};
    // The same initialiser runs once for each format. The old one registers 12 queries, 26 other
    // sprite functions and 17 font functions, 55 in all; the layer format adds 3 speed and 12
    // texture functions, which makes 70.
    for (bool layer : {false, true}) {
        g_GameDataFile.layerMode = layer;
        List expected = queries;
        if (layer) expected.insert(expected.end(), speed.begin(), speed.end());
        expected.insert(expected.end(), rest.begin(), rest.end());
        if (layer) expected.insert(expected.end(), textures.begin(), textures.end());
        expected.insert(expected.end(), fonts.begin(), fonts.end());
        // Comparing whole lists checks the order as well as the names and argument counts, so a
        // function that moves, or is inserted in the middle, fails here too.
        EXPECT_EQ(RegisteredBy(InitResourceFunctions), expected) << (layer ? "layer format" : "old format");
    }
    EXPECT_EQ(RegisteredBy(InitTilesetFunctions), (List{{"tileset_get_info", 1}, {"tileset_get_name", 1}}));
    // The loop ends with the layer format switched on. The switch goes back first and the
    // functions are registered again after it, because the set that gets registered depends on the
    // switch.
    g_GameDataFile.layerMode = false;
    RegisterAll();
}

// ---- queries ----

TEST_F(SpriteBuiltinsTest, QueriesOfAMissingSpriteGiveTheirDefaults) {
    const char* const minusOne[] = {"sprite_get_number",    "sprite_get_width",     "sprite_get_height",
                                    "sprite_get_xoffset",   "sprite_get_yoffset",   "sprite_get_bbox_mode",
                                    "sprite_get_bbox_left", "sprite_get_bbox_top",  "sprite_get_bbox_right",
                                    "sprite_get_bbox_bottom"};
    // A negative index, the first slot and an index far past the end. Index 0 counts as missing
    // because this test has added no sprite.
    for (int missing : {-1, 0, 57}) {
        for (const char* name : minusOne) EXPECT_EQ(CallN(name, {Num(missing)}), -1.0) << name;
        EXPECT_EQ(CallN("sprite_exists", {Num(missing)}), 0.0);
        const RValue text = Call("sprite_get_name", {Num(missing)});
        EXPECT_EQ(TextOf(text), "<undefined>");
    }
    EXPECT_EQ(RaisedError(), "");
    // These three give 0 whatever they are passed. They get three numbers here although two of
    // them are registered with two arguments.
    for (const char* name : {"sprite_set_cache_size", "sprite_set_cache_size_ext", "sprite_get_tpe"})
        EXPECT_EQ(CallN(name, {Num(1), Num(2), Num(3)}), 0.0) << name;
}

// ---- files ----

TEST_F(SpriteBuiltinsTest, AddSplitsAStripOfEachFormatIntoEqualFrames) {
    struct Case {
        const char* file;
        // The reference pixels that belong to the file. For the JPEG only their width and height
        // are used.
        const char* expected;
        bool exact;  // JPEG is lossy: only the frame layout is compared
    };
    for (const Case& c : {Case{"strip_png.png", "strip_png.rgba", true}, Case{"strip_gif.gif", "strip_gif.rgba", true},
                          Case{"strip_jpeg.jpg", "strip_jpeg.rgba", false}}) {
        CopyStrip(c.file);
        const Expected image = ReadExpected(std::string(TW_STRIP_IMAGE_DIR) + "/" + c.expected);
        // The comparison below steps through the reference in rows of 100 pixels, so any other
        // width has to stop the test here.
        ASSERT_EQ(image.w, 100) << c.file;
        // New sprites are appended, so the table's length before the call is the index the sprite
        // must get.
        const int lengthBefore = Sprite_TableLength();
        // removeback 0.7 counts as false: the pixels are kept as they are.
        const int s = int(CallN("sprite_add", {Str(c.file), Num(3), Num(0.7), Num(0), Num(2), Num(1)}));
        ASSERT_EQ(s, lengthBefore) << c.file;
        EXPECT_EQ(CallN("sprite_get_number", {Num(s)}), 3.0);
        EXPECT_EQ(CallN("sprite_get_width", {Num(s)}), 33.0) << "100 / 3, the last column unused";
        EXPECT_EQ(CallN("sprite_get_height", {Num(s)}), double(image.h));
        EXPECT_EQ(CallN("sprite_get_xoffset", {Num(s)}), 2.0);
        EXPECT_EQ(CallN("sprite_get_yoffset", {Num(s)}), 1.0);
        const RValue name = Call("sprite_get_name", {Num(s)});
        EXPECT_EQ(TextOf(name), "__newsprite" + std::to_string(s));
        if (!c.exact) continue;
        const CSprite* sprite = Sprite_Get(s);
        // Stops the test before the loop would index frames that don't exist.
        ASSERT_EQ(sprite->bitmapCount, 3);
        for (int f = 0; f < 3; ++f)
            for (int y = 0; y < image.h; ++y)
                for (int x = 0; x < 33; ++x) {
                    // Frame f starts at column f * 33 of the strip. Pixel x = 5 of frame 2 is
                    // therefore column 71 of a 100 pixel row, while in the frame's own bitmap it
                    // is column 5 of a 33 pixel row. Column 99 belongs to no frame.
                    const uint32_t want = image.pixels[size_t(y) * 100 + size_t(f) * 33 + x];
                    const uint32_t got = sprite->bitmaps[f]->pixels[size_t(y) * 33 + x];
                    // A fully transparent pixel's colour is the decoder's choice.
                    if ((want >> 24) == 0) {
                        ASSERT_EQ(got >> 24, 0u) << c.file;
                        continue;
                    }
                    ASSERT_EQ(got, want) << c.file << " frame " << f << " at " << x << ", " << y;
                }
    }
    // A failed add must leave the table as long as it was. This differs from deleting a sprite,
    // where the emptied slot remains in the table.
    const int length = Sprite_TableLength();
    EXPECT_EQ(CallN("sprite_add", {Str("no_such.png"), Num(1), Num(0), Num(0), Num(0), Num(0)}), -1.0);
    EXPECT_EQ(Sprite_TableLength(), length) << "a failed add gives its slot back";
}

TEST_F(SpriteBuiltinsTest, AnImageAskingForTooManyPixelsIsRefusedBeforeDecoding) {
    // The strip GIF with its screen size raised to 16384 x 8192 (128 Mi pixels).
    std::ifstream in(std::string(TW_STRIP_IMAGE_DIR) + "/strip_gif.gif", std::ios::binary);
    // Stream buffer iterators copy every byte as it is. Formatted reading would skip bytes that
    // look like white space and damage the image.
    std::vector<uint8_t> gif((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(gif.size(), 10u);
    // A GIF keeps its screen width and height as 16-bit little-endian numbers at bytes 6 to 9. The
    // bytes 00 40 give 0x4000 = 16384 and 00 20 give 0x2000 = 8192. Their product is 134217728
    // pixels, twice the limit named in the message.
    const uint8_t size[4] = {0x00, 0x40, 0x00, 0x20};
    std::memcpy(gif.data() + 6, size, 4);
    WriteBytes(GamePath("huge.gif"), gif);
    ClearLog();
    EXPECT_EQ(CallN("sprite_add", {Str("huge.gif"), Num(1), Num(0), Num(0), Num(0), Num(0)}), -1.0);
    // A result of -1 would also come from a file that is missing, so the logged text is what shows
    // that the size was the reason.
    EXPECT_NE(Log().find("Sprite image of 16384 x 8192 pixels refused (at most 67108864 pixels)\n"), std::string::npos)
        << Log();
}

TEST_F(SpriteBuiltinsTest, AddExtLoadsInTheBackgroundAndReportsTheOutcome) {
    CopyStrip("strip_png.png");
    // The arguments after the file are the frame count and then the origin, with no background or
    // smoothing arguments between them as in sprite_add. The index comes back at once, and the
    // frames are looked at only after the event has arrived.
    const int s = int(CallN("sprite_add_ext", {Str("strip_png.png"), Num(4), Num(1), Num(2), Num(1)}));
    ASSERT_GE(s, 0);
    // Runs the loader until it reports. The size and frame count below are read after this point
    // because the load isn't finished when sprite_add_ext returns. Four frames of a 100 pixel
    // strip are 25 pixels wide.
    const std::vector<async_test::Captured> events = PumpUntilEvent();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Real(events[0], "id"), double(s));
    EXPECT_EQ(Real(events[0], "status"), 0.0);
    EXPECT_EQ(CallN("sprite_get_number", {Num(s)}), 4.0);
    EXPECT_EQ(CallN("sprite_get_width", {Num(s)}), 25.0);
    EXPECT_EQ(CallN("sprite_get_yoffset", {Num(s)}), 2.0);
    // Discards the first event, so that the list fetched below holds just the one for the missing
    // file.
    async_test::Drop();
    // A missing file: -1 at once, and the event says so.
    EXPECT_EQ(CallN("sprite_add_ext", {Str("none.png"), Num(1), Num(0), Num(0), Num(0)}), -1.0);
    // The event of a missing file is already queued when the call returns, so it is fetched
    // without pumping. Its status is -3, where a finished load has 0.
    const std::vector<async_test::Captured> missing = async_test::Pending();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(Real(missing[0], "status"), -3.0);
}

TEST_F(SpriteBuiltinsTest, ReplaceLoadsIntoTheSameIndex) {
    CopyStrip("strip_gif.gif");
    const int s = SpriteFromPattern(0, 0, 4, 4);
    // The sprite starts as one 4 x 4 frame, so a width of 50 (100 / 2), a count of 2 and the new
    // origin all have to come from the file.
    EXPECT_EQ(CallN("sprite_replace", {Num(s), Str("strip_gif.gif"), Num(2), Num(0), Num(0), Num(3), Num(4)}), 1.0);
    EXPECT_EQ(CallN("sprite_get_width", {Num(s)}), 50.0);
    EXPECT_EQ(CallN("sprite_get_number", {Num(s)}), 2.0);
    EXPECT_EQ(CallN("sprite_get_xoffset", {Num(s)}), 3.0);
    // The results tell the failures apart: 0 when the sprite exists but the file can't be loaded,
    // -1 when there is no sprite to replace.
    EXPECT_EQ(CallN("sprite_replace", {Num(s), Str("none.gif"), Num(2), Num(0), Num(0), Num(0), Num(0)}), 0.0);
    EXPECT_EQ(CallN("sprite_replace", {Num(99), Str("strip_gif.gif"), Num(2), Num(0), Num(0), Num(0), Num(0)}),
              -1.0);
}

// ---- surfaces ----

TEST_F(SpriteBuiltinsTest, ASpriteMadeFromASurfaceDrawsItsPixels) {
    // The sprite's rectangle starts at (2, 1) and not at the surface's corner, and the two origin
    // values differ. A dropped offset or a swap of x and y therefore shows up in the pixels.
    constexpr int kW = 6, kH = 4, kLeft = 2, kTop = 1, kOx = 1, kOy = 2;
    const int s = SpriteFromPattern(kLeft, kTop, kW, kH, kOx, kOy);
    ASSERT_GE(s, 0);
    EXPECT_EQ(CallN("sprite_get_width", {Num(s)}), kW);
    EXPECT_EQ(CallN("sprite_get_height", {Num(s)}), kH);
    EXPECT_EQ(CallN("sprite_get_number", {Num(s)}), 1.0);
    EXPECT_EQ(CallN("sprite_get_xoffset", {Num(s)}), kOx);

    constexpr int TW = 20, TH = 12, kX = 7, kY = 5;
    const int target = int(CallN("surface_create", {Num(TW), Num(TH)}));
    ASSERT_EQ(CallN("surface_set_target", {Num(target)}), 1.0);
    // Fills the target with opaque black, the value expected below wherever the sprite doesn't
    // reach.
    Call("draw_clear_alpha", {Num(0), Num(1)});
    Call("draw_sprite", {Num(s), Num(0), Num(kX), Num(kY)});
    ASSERT_EQ(CallN("surface_reset_target"), 1.0);
    EXPECT_EQ(RaisedError(), "");
    // Drawing still waiting in the vertex builder has to reach the target before its texture is
    // read.
    VertexBuilder_Flush();
    const std::vector<Rgba> got = ReadTexture(Texture_GetNative(GR_Surface_GetTexture(target)), 0, 0, TW, TH);
    ASSERT_EQ(got.size(), size_t(TW * TH));
    for (int y = 0; y < TH; ++y)
        for (int x = 0; x < TW; ++x) {
            // Turns a target position into a position in the sprite. Drawn at (7, 5) with origin
            // (1, 2), the sprite covers columns 6 to 11 and rows 3 to 6. Target pixel (6, 3) gives
            // u = 0 and v = 0, and so has to be DistinctPixel(2, 1). Every pixel outside is
            // checked as well, so drawing even one row too many fails.
            const int u = x - (kX - kOx), v = y - (kY - kOy);
            const bool inside = u >= 0 && v >= 0 && u < kW && v < kH;
            const Rgba want = inside ? DistinctPixel(kLeft + u, kTop + v) : Rgba{0, 0, 0, 255};
            EXPECT_EQ(got[size_t(y) * TW + x], want) << x << ", " << y;
        }
}

TEST_F(SpriteBuiltinsTest, FramesFromSurfacesAreStretchedAndNeedBitmaps) {
    const int s = SpriteFromPattern(0, 0, 4, 2);
    const int surface = PatternSurface(16, 8);
    // Captures 8 x 4 pixels for a sprite of 4 x 2. The new frame must be scaled to the size the
    // sprite already has; the sprite doesn't grow.
    Call("sprite_add_from_surface", {Num(s), Num(surface), Num(0), Num(0), Num(8), Num(4), Num(0), Num(0)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(CallN("sprite_get_number", {Num(s)}), 2.0);
    const CSprite* sprite = Sprite_Get(s);
    ASSERT_EQ(sprite->bitmapCount, 2);
    EXPECT_EQ(sprite->bitmaps[1]->width, 4) << "stretched to the sprite's size";
    EXPECT_EQ(sprite->bitmaps[1]->height, 2);
    // Nearest pixel of an 8 x 4 capture at half size: every other pixel.
    EXPECT_EQ(sprite->bitmaps[1]->pixels[1 * 4 + 3], Packed(DistinctPixel(6, 2)));

    // A sprite without frame bitmaps is refused; a missing one is ignored.
    const int empty = int(CallN("sprite_create_from_surface",
                                {Num(9999), Num(0), Num(0), Num(4), Num(4), Num(0), Num(0), Num(0), Num(0)}));
    EXPECT_EQ(empty, Sprite_TableLength() - 1) << "a new, empty sprite";
    EXPECT_EQ(CallN("sprite_get_number", {Num(empty)}), 0.0);
    Call("sprite_add_from_surface", {Num(empty), Num(surface), Num(0), Num(0), Num(4), Num(4), Num(0), Num(0)});
    EXPECT_EQ(RaisedError(), "sprite_add_from_surface() requires the destination sprite to have been duplicated");
    Call("sprite_add_from_surface", {Num(4444), Num(surface), Num(0), Num(0), Num(4), Num(4), Num(0), Num(0)});
    EXPECT_EQ(RaisedError(), "");
    // Only the type changes and the bitmaps stay, so the refusal depends on the type and not on
    // missing data. The type is put back afterwards to match the data the sprite really holds.
    Sprite_Get(s)->type = SPRITE_VECTOR;
    Call("sprite_add_from_surface", {Num(s), Num(surface), Num(0), Num(0), Num(4), Num(4), Num(0), Num(0)});
    EXPECT_EQ(RaisedError(), "sprite_add_from_surface: not supported with vector sprites");
    Sprite_Get(s)->type = SPRITE_BITMAP;
}

// ---- copies and deletion ----

TEST_F(SpriteBuiltinsTest, DuplicateMergeAssignAndDeleteKeepSlotsStable) {
    const int a = SpriteFromPattern(0, 0, 4, 2);
    const int b = SpriteFromPattern(4, 0, 2, 2);
    const int copy = int(CallN("sprite_duplicate", {Num(a)}));
    EXPECT_EQ(copy, Sprite_TableLength() - 1);
    EXPECT_EQ(CallN("sprite_get_width", {Num(copy)}), 4.0);
    EXPECT_EQ(CallN("sprite_duplicate", {Num(777)}), -1.0);

    // The first argument is the sprite that grows. The copy's one frame is joined by the one of b,
    // which is stretched from 2 x 2 to the copy's 4 x 2.
    Call("sprite_merge", {Num(copy), Num(b)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(CallN("sprite_get_number", {Num(copy)}), 2.0);
    EXPECT_EQ(Sprite_Get(copy)->bitmaps[1]->width, 4) << "merged frames take the sprite's size";

    // The first argument is the destination: b gives up its single 2 x 2 frame and takes over the
    // copy's two frames and width.
    Call("sprite_assign", {Num(b), Num(copy)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(CallN("sprite_get_number", {Num(b)}), 2.0);
    EXPECT_EQ(CallN("sprite_get_width", {Num(b)}), 4.0);

    const int length = Sprite_TableLength();
    EXPECT_EQ(CallN("sprite_delete", {Num(copy)}), 1.0);
    EXPECT_EQ(CallN("sprite_delete", {Num(copy)}), -1.0) << "an empty slot";
    EXPECT_EQ(CallN("sprite_exists", {Num(copy)}), 0.0);
    EXPECT_EQ(Sprite_TableLength(), length) << "the slot stays";
    // b was assigned from the sprite that has just been deleted. That it still has its width shows
    // that it kept no link to its source.
    EXPECT_EQ(CallN("sprite_get_width", {Num(b)}), 4.0) << "other sprites keep their indices";
    const int next = int(CallN("sprite_duplicate", {Num(a)}));
    EXPECT_EQ(next, length) << "a new sprite takes a new slot, never the deleted one";
}

TEST_F(SpriteBuiltinsTest, VectorAndSkeletonSpritesAreRefusedWithTheirTexts) {
    const int bitmap = SpriteFromPattern(0, 0, 2, 2);
    const int other = SpriteFromPattern(0, 0, 2, 2);
    const int missing = 555;
    // Calls a builtin with numbers only and returns the error text that this call raised, or an
    // empty text if it raised none.
    auto raise = [&](const char* name, std::vector<double> args) {
        std::vector<RValue> values;
        for (double v : args) values.push_back(Num(v));
        CallArgs(name, values);
        return RaisedError();
    };
    EXPECT_EQ(raise("sprite_assign", {double(bitmap), double(missing)}), "Cannot assign to or from non-existing sprite");
    EXPECT_EQ(raise("sprite_merge", {double(missing), double(bitmap)}), "Cannot merge to or from non-existing sprite");

    struct Kind {
        // The type is written directly into an ordinary bitmap sprite, so no vector or skeleton
        // data is needed to reach the refusals.
        int type;
        const char* word;  // "vector" or "skeleton based"
        // The message names the kind twice, and for skeletons the two wordings differ: "not
        // supported for skeleton based sprites - source sprite is a skeleton sprite".
        const char* role;  // "vector" or "skeleton"
    };
    for (const Kind k : {Kind{SPRITE_VECTOR, "vector", "vector"}, Kind{SPRITE_SKELETON, "skeleton based", "skeleton"}}) {
        for (const char* op : {"assign", "merge"}) {
            const std::string builtin = std::string("sprite_") + op;
            // One sprite at a time has the refused type, first the destination and then the
            // source. Setting the destination back before the source changes is what makes the
            // second message name the source.
            Sprite_Get(bitmap)->type = k.type;
            EXPECT_EQ(raise(builtin.c_str(), {double(bitmap), double(other)}),
                      builtin + ": not supported for " + k.word + " sprites - destination sprite is a " + k.role +
                          " sprite");
            Sprite_Get(bitmap)->type = SPRITE_BITMAP;
            Sprite_Get(other)->type = k.type;
            EXPECT_EQ(raise(builtin.c_str(), {double(bitmap), double(other)}),
                      builtin + ": not supported for " + k.word + " sprites - source sprite is a " + k.role +
                          " sprite");
            Sprite_Get(other)->type = SPRITE_BITMAP;
        }
    }
    Sprite_Get(bitmap)->type = SPRITE_VECTOR;
    EXPECT_EQ(raise("sprite_duplicate", {double(bitmap)}), "sprite_duplicate: not supported for vector sprites");
    EXPECT_EQ(raise("sprite_collision_mask", {double(bitmap), 0, 0, 0, 0, 0, 0, 0, 0}),
              "sprite_collision_mask: not supported for vector sprites");
    // The sprite is a vector sprite here, yet nothing is raised: the argument count is checked
    // before the type.
    EXPECT_EQ(raise("sprite_save", {double(bitmap), 0}), "");  // too few arguments: nothing
    {
        // These calls need a file name, which the helper above can't pass because it makes numbers
        // only.
        Call("sprite_save", {Num(bitmap), Num(0), Str("v.png")});
        EXPECT_EQ(RaisedError(), "sprite_save: not supported for vector sprites");
        Call("sprite_save_strip", {Num(bitmap), Str("v.png")});
        EXPECT_EQ(RaisedError(), "sprite_save_strip: not supported for vector sprites");
    }
    // The first argument is the sprite to change and the second the one that supplies the alpha.
    // The order is swapped for the next check so that each role gets its own message.
    EXPECT_EQ(raise("sprite_set_alpha_from_sprite", {double(bitmap), double(other)}),
              "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
    EXPECT_EQ(raise("sprite_set_alpha_from_sprite", {double(other), double(bitmap)}),
              "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from "
              "is a vector sprite");
    Sprite_Get(bitmap)->type = SPRITE_SKELETON;
    EXPECT_EQ(raise("sprite_duplicate", {double(bitmap)}), "sprite_duplicate: not supported for skeleton based sprites");
    Sprite_Get(bitmap)->type = SPRITE_BITMAP;
}

// A vector sprite's box and its frames' bounds come from its vector data: a
// return to automatic mode takes the data's bounds, and a proportional sprite
// font measures each character by its frame's bounds.
TEST_F(SpriteBuiltinsTest, VectorSpritesBoxAndFrameBoundsComeFromTheirVectorData) {
    twdata::VectorBlockSpec block;  // twentieths of a pixel: left, right, top, bottom
    // Divided by 20, the bounds are left 1, right 10, top 2 and bottom 7 pixels. The four values
    // differ, so a mix-up of sides would show.
    block.bounds[0] = 20;
    block.bounds[1] = 200;
    block.bounds[2] = 40;
    block.bounds[3] = 140;
    // In the same order and unit as the bounds. The first frame runs from (0, 0) to (3, 4) and the
    // second from (1, 2) to (10, 5).
    block.frames = {{{0, 60, 0, 80}, {}}, {{20, 200, 40, 100}, {}}};
    twdata::Sprite vector;
    vector.name = "spr_vector";
    vector.type = SPRITE_VECTOR;
    vector.collisionKind = 0;  // no masks: the record's box stays until recalculated
    // This box differs from the data's bounds on every side, so the checks can tell the stored box
    // from a recalculated one.
    vector.bboxLeft = vector.bboxTop = 3;
    vector.bboxRight = vector.bboxBottom = 4;
    vector.vectorData = twdata::VectorBlock(block);
    twdata::SpriteSet set;
    set.sprites = {vector};
    ASSERT_TRUE(LoadData(SolidPage(4, 4, 0xFF0000FFu), set)) << GameData_GetLoadError();
    const int s = Sprite_Find("spr_vector");
    ASSERT_GE(s, 0);
    ASSERT_EQ(Sprite_Get(s)->type, SPRITE_VECTOR);
    // Without masks the size is the data's right and bottom bound.
    EXPECT_EQ(CallN("sprite_get_width", {Num(s)}), 10.0);
    EXPECT_EQ(CallN("sprite_get_height", {Num(s)}), 7.0);
    const auto box = [&] {
        return std::vector<double>{CallN("sprite_get_bbox_left", {Num(s)}), CallN("sprite_get_bbox_top", {Num(s)}),
                                   CallN("sprite_get_bbox_right", {Num(s)}),
                                   CallN("sprite_get_bbox_bottom", {Num(s)})};
    };
    EXPECT_EQ(box(), (std::vector<double>{3, 3, 4, 4}));
    Call("sprite_set_bbox_mode", {Num(s), Num(1)});
    // Mode 1 is the whole sprite with inclusive edges, so a size of 10 x 7 ends at 9 and 6.
    EXPECT_EQ(box(), (std::vector<double>{0, 0, 9, 6}));
    Call("sprite_set_bbox_mode", {Num(s), Num(0)});
    // Mode 0 takes the data's bounds as they are, without subtracting one: right is 10 here,
    // against 9 in mode 1.
    EXPECT_EQ(box(), (std::vector<double>{1, 2, 10, 7}));

    const CSprite* sprite = Sprite_Get(s);
    const struct {
        int frame;
        float left, top, right, bottom;
    } frames[] = {{0, 0, 0, 3, 4}, {1, 1, 2, 10, 5}, {2, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}};
    for (const auto& f : frames) {
        const SpriteRect r = sprite->GetFrameBounds(f.frame);
        EXPECT_EQ((std::vector<float>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<float>{f.left, f.top, f.right, f.bottom}))
            << "frame " << f.frame;
    }
    // Character 65 is 'A', so frame 0 becomes 'A' and frame 1 becomes 'B'. The last two arguments
    // make the font proportional and set a separation of 1.
    const int font = int(CallN("font_add_sprite", {Num(s), Num(65), Num(1), Num(1)}));
    ASSERT_GE(font, 0);
    const FontGlyph* a = Font_Get(font)->GetGlyph('A');
    const FontGlyph* b = Font_Get(font)->GetGlyph('B');
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->shift, 3 + 1) << "its frame's width and the separation";
    EXPECT_EQ(a->offset, 0);
    // The second frame spans 1 to 10, so it is 9 wide and advances 10 with the separation. Its
    // offset is the left bound negated, which removes the empty column before the character.
    EXPECT_EQ(b->shift, 9 + 1);
    EXPECT_EQ(b->offset, -1);
}

// ---- origins, boxes, masks ----

TEST_F(SpriteBuiltinsTest, OffsetBoundingBoxAndMaskSettings) {
    const int s = SpriteFromPattern(0, 0, 6, 4);
    Call("sprite_set_offset", {Num(1), Num(1)});  // too few arguments: nothing
    Call("sprite_set_offset", {Num(s), Num(1), Num(1)});
    EXPECT_EQ(CallN("sprite_get_xoffset", {Num(s)}), 1.0);
    EXPECT_EQ(CallN("sprite_get_yoffset", {Num(s)}), 1.0);
    // The farthest corner (6, 4) from (1, 1): sqrt(25 + 9) rounded up.
    EXPECT_EQ(Sprite_Get(s)->cullRadius, 6);

    ASSERT_EQ(CallN("sprite_get_bbox_mode", {Num(s)}), 0.0);
    // Remembers the automatic box, so that the next call can be shown to leave it unchanged.
    const double right = CallN("sprite_get_bbox_right", {Num(s)});
    Call("sprite_set_bbox", {Num(s), Num(1), Num(1), Num(2), Num(2)});
    EXPECT_EQ(CallN("sprite_get_bbox_right", {Num(s)}), right) << "automatic mode keeps its box";
    // 3 is not an accepted mode, and the old mode stays. Mode 2 is the one in which
    // sprite_set_bbox takes effect, so it has to be set before the box.
    Call("sprite_set_bbox_mode", {Num(s), Num(3)});
    EXPECT_EQ(CallN("sprite_get_bbox_mode", {Num(s)}), 0.0);
    Call("sprite_set_bbox_mode", {Num(s), Num(2)});
    Call("sprite_set_bbox", {Num(s), Num(1), Num(0.5), Num(3), Num(2)});
    EXPECT_EQ(CallN("sprite_get_bbox_mode", {Num(s)}), 2.0);
    EXPECT_EQ(CallN("sprite_get_bbox_left", {Num(s)}), 1.0);
    // The box holds fractions: 0.5 comes back unrounded.
    EXPECT_EQ(CallN("sprite_get_bbox_top", {Num(s)}), 0.5);
    EXPECT_EQ(CallN("sprite_get_bbox_right", {Num(s)}), 3.0);
    EXPECT_EQ(CallN("sprite_get_bbox_bottom", {Num(s)}), 2.0);

    // Kind 1 (rectangle) clears the precise-mask flag; the others set it.
    Call("sprite_collision_mask", {Num(s), Num(0), Num(1), Num(0), Num(0), Num(0), Num(0), Num(1), Num(0)});
    EXPECT_EQ(Sprite_Get(s)->use_mask, 0);
    EXPECT_EQ(CallN("sprite_get_bbox_mode", {Num(s)}), 1.0);
    // The third argument is the box mode, the next four are the box, the eighth is the mask kind
    // and the last the tolerance. Mode 2 makes the four values count, so left and right become 1
    // and 2.
    Call("sprite_collision_mask", {Num(s), Num(0), Num(2), Num(1), Num(1), Num(2), Num(2), Num(0), Num(0)});
    EXPECT_EQ(Sprite_Get(s)->use_mask, 1);
    EXPECT_EQ(CallN("sprite_get_bbox_left", {Num(s)}), 1.0);
    EXPECT_EQ(CallN("sprite_get_bbox_right", {Num(s)}), 2.0);

    // The tolerance is the alpha byte a pixel must pass to count for the
    // automatic bounding box: alpha 100 and 200 side by side.
    std::vector<uint32_t> alphas = {0x64FFFFFFu, 0xC8FFFFFFu};
    // The top byte of each pixel is its alpha: 0x64 is 100 and 0xC8 is 200. The eight bytes copied
    // next are exactly these two pixels.
    CBitmap32 pair(2, 1, 0);
    std::memcpy(pair.pixels, alphas.data(), 8);
    const int masked = Sprite_AddEmpty();
    Sprite_Get(masked)->CreateFromBitmap(&pair, true, false, false, true, 0, 0, true);
    // A pixel counts only if its alpha is greater than the tolerance. At 99 the left pixel passes
    // with its 100 and the box starts at 0. At 100 it no longer passes and the box starts at 1.
    // The right pixel's 200 passes every value tried, so the right edge stays at 1.
    for (const auto& [tolerance, left] : {std::pair{0, 0.0}, std::pair{99, 0.0}, std::pair{100, 1.0}, std::pair{128, 1.0}}) {
        Call("sprite_collision_mask",
             {Num(masked), Num(1), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(tolerance)});
        EXPECT_EQ(CallN("sprite_get_bbox_left", {Num(masked)}), left) << tolerance;
        EXPECT_EQ(CallN("sprite_get_bbox_right", {Num(masked)}), 1.0) << tolerance;
        EXPECT_NE(Sprite_Get(masked)->GetMask(0), nullptr) << "precise masks are built";
    }
}

// ---- saving ----

TEST_F(SpriteBuiltinsTest, SavedFramesAndStripsReadBackThroughBothDecoders) {
    const int s = SpriteFromPattern(1, 2, 5, 3);
    const int surface = PatternSurface(16, 8);
    // The capture has the sprite's own size of 5 x 3, so the second frame isn't scaled and its
    // pixels can be predicted exactly.
    Call("sprite_add_from_surface", {Num(s), Num(surface), Num(8), Num(4), Num(5), Num(3), Num(0), Num(0)});
    ASSERT_EQ(CallN("sprite_get_number", {Num(s)}), 2.0);
    // Gives the pixel a saved file must hold at (x, y) of frame f, by adding the corner the frame
    // was taken from: (1, 2) for frame 0 and (8, 4) for frame 1. Pixel (2, 1) of frame 1 is
    // DistinctPixel(10, 5).
    auto framePixel = [](int f, int x, int y) { return Packed(DistinctPixel(x + (f == 0 ? 1 : 8), y + (f == 0 ? 2 : 4))); };

    // Saves the second frame, because a builtin that ignored its frame argument would go unnoticed
    // with frame 0.
    Call("sprite_save", {Num(s), Num(1), Str("frame1.png")});
    Call("sprite_save_strip", {Num(s), Str("strip.png")});
    EXPECT_EQ(RaisedError(), "");
    // Reading through libpng as well catches a file that only the runtime's own decoder would
    // accept.
    for (auto reader : {ReadWithRuntime, ReadWithLibpng}) {
        const Png frame = reader(SavePath("frame1.png"));
        ASSERT_EQ(frame.w, 5);
        ASSERT_EQ(frame.h, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(frame.pixels[size_t(y) * 5 + x], framePixel(1, x, y));
        const Png strip = reader(SavePath("strip.png"));
        // The two frames stand side by side without a gap. Column 7 is frame 7 / 5 = 1, pixel 7 %
        // 5 = 2.
        ASSERT_EQ(strip.w, 10);
        ASSERT_EQ(strip.h, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 10; ++x) EXPECT_EQ(strip.pixels[size_t(y) * 10 + x], framePixel(x / 5, x % 5, y));
    }

    ClearLog();
    // The sprite has frames 0 and 1, so 2 is the first index without a bitmap. The failure is only
    // logged, and no file may be left behind.
    Call("sprite_save", {Num(s), Num(2), Str("none.png")});
    EXPECT_NE(Log().find("sprite_save() failed - no bitmap data available\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(SavePath("none.png")));

    // A sprite of the data file has no frame bitmaps.
    twdata::SpriteSet sprites;
    twdata::Sprite data;
    data.name = "spr_file";
    data.width = data.height = 4;
    data.frames = {0};
    sprites.sprites = {data};
    ASSERT_TRUE(LoadData(SolidPage(4, 4, 0xFF0000FFu), sprites)) << GameData_GetLoadError();
    ClearLog();
    // Index 0 is meant to be the sprite of the data just loaded. Its pixels are on a texture page,
    // so there is nothing here for the saving code to write.
    Call("sprite_save_strip", {Num(0), Str("file.png")});
    EXPECT_NE(Log().find("sprite_save_strip() failed - Missing bitmap data\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(SavePath("file.png")));
}

// ---- prefetch and flush ----

TEST_F(SpriteBuiltinsTest, FlushAndPrefetchResultsAndDiagnostics) {
    const int a = SpriteFromPattern(0, 0, 2, 2);
    const int vec = SpriteFromPattern(0, 0, 2, 2);
    const int c = SpriteFromPattern(0, 0, 2, 2);
    Sprite_Get(vec)->type = SPRITE_VECTOR;
    // Tells whether the texture of a sprite's first frame is on the device. The sprite needs at
    // least one frame, since frames[0] is read without a check.
    auto resident = [](int sprite) {
        const TextureEntry* e = Texture_GetEntry(Sprite_Get(sprite)->frames[0]->texture);
        return e != nullptr && e->texture != nullptr && (e->texture->flags & GR_TEXTURE_REGISTERED) != 0;
    };
    ClearLog();
    EXPECT_EQ(CallN("sprite_flush", {Num(321)}), 0.0) << "a missing sprite gives 0";
    EXPECT_NE(Log().find("sprite_flush: Sprite id 321 not found\n"), std::string::npos);
    EXPECT_EQ(CallN("sprite_prefetch", {Num(321)}), 0.0);
    EXPECT_NE(Log().find("sprite_prefetch: Sprite id 321 not found\n"), std::string::npos);
    // A vector sprite gives -1, while a missing one gives 0 and just a log line.
    EXPECT_EQ(CallN("sprite_flush", {Num(vec)}), -1.0);
    EXPECT_NE(Log().find("sprite_flush: not supported for vector sprites (sprite id " + std::to_string(vec) + ")\n"),
              std::string::npos);

    // Success gives 0 too, the same as a missing sprite, so the result proves nothing by itself
    // and the texture has to be looked at.
    EXPECT_EQ(CallN("sprite_prefetch", {Num(a)}), 0.0);
    EXPECT_TRUE(resident(a));
    EXPECT_EQ(CallN("sprite_flush", {Num(a)}), 0.0);
    EXPECT_FALSE(resident(a));

    // Both textures have to be on the device first; otherwise the checks after the flush could
    // pass without any work having been done.
    CallN("sprite_prefetch", {Num(a)});
    CallN("sprite_prefetch", {Num(c)});
    ClearLog();
    // The first sprite is flushed, the vector sprite in second place ends the call with -1, and
    // the third isn't reached.
    EXPECT_EQ(CallN("sprite_flush_multi", {ArrayValue({double(a), double(vec), double(c)})}), -1.0);
    EXPECT_FALSE(resident(a));
    EXPECT_TRUE(resident(c)) << "the walk ends at the vector sprite";
    EXPECT_NE(Log().find("sprite_flush_multi: not supported for vector sprites"), std::string::npos);
    // A missing index is logged and passed over, unlike a vector sprite: the walk goes on to the
    // third sprite and the result is 0.
    EXPECT_EQ(CallN("sprite_flush_multi", {ArrayValue({double(a), 999, double(c)})}), 0.0);
    EXPECT_FALSE(resident(c));
    EXPECT_NE(Log().find("sprite_flush_multi: Sprite id 999 not found\n"), std::string::npos);
    EXPECT_EQ(CallN("sprite_prefetch_multi", {ArrayValue({double(a), double(c)})}), 0.0);
    EXPECT_TRUE(resident(a));
    EXPECT_TRUE(resident(c));

    ClearLog();
    // An empty array is an error with a text of its own, separate from the one for an argument
    // that is no array.
    EXPECT_EQ(CallN("sprite_prefetch_multi", {ArrayValue({})}), -1.0);
    EXPECT_NE(Log().find("sprite_prefetch_multi: array parameter invalid\n"), std::string::npos);
    EXPECT_EQ(CallN("sprite_flush_multi", {Num(a)}), -1.0);
    EXPECT_NE(Log().find("sprite_flush_multi: parameter should be array of sprite indices\n"), std::string::npos);
    Sprite_Get(vec)->type = SPRITE_BITMAP;
}

// ---- nine-slice and speed ----

TEST_F(SpriteBuiltinsTest, NineSliceArgumentsAndSpeeds) {
    const int s = SpriteFromPattern(0, 0, 2, 2);
    RValue r = Call("sprite_get_nineslice", {Num(s), Num(1)});
    EXPECT_EQ(RaisedError(), "Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
    EXPECT_EQ(N(r), -1.0);
    r = Call("sprite_set_nineslice", {Num(s)});
    EXPECT_EQ(RaisedError(), "Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
    EXPECT_EQ(N(r), -1.0);

    // Attached directly, so that the next call has settings it could wrongly remove.
    Sprite_Get(s)->SetNineSlice(new CNineSliceData);
    ClearLog();
    EXPECT_EQ(CallN("sprite_set_nineslice", {Num(s), Num(5)}), -1.0);
    EXPECT_NE(Log().find("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n"),
              std::string::npos);
    EXPECT_NE(Sprite_Get(s)->nineSlice, nullptr);
    // Detaching returns -1 as well, just like the refusal above. The sprite's pointer shows what
    // happened, not the result.
    EXPECT_EQ(CallN("sprite_set_nineslice", {Num(s), Num(-1)}), -1.0);
    EXPECT_EQ(Sprite_Get(s)->nineSlice, nullptr) << "-1 detaches it";
    ClearLog();
    CallN("sprite_set_nineslice", {Num(404), Num(-1)});
    EXPECT_NE(Log().find("Sprite id 404 not found\n"), std::string::npos);

    // The speed functions are registered in the layer format only, so the table has to be filled
    // again before they can be called by name.
    g_GameDataFile.layerMode = true;
    RegisterAll();
    Call("sprite_set_speed", {Num(s), Num(12.5), Num(1)});
    EXPECT_EQ(CallN("sprite_get_speed", {Num(s)}), 12.5);
    EXPECT_EQ(CallN("sprite_get_speed_type", {Num(s)}), 1.0);
    ClearLog();
    EXPECT_EQ(CallN("sprite_get_speed", {Num(808)}), -1.0);
    EXPECT_EQ(CallN("sprite_get_speed_type", {Num(808)}), -1.0);
    Call("sprite_set_speed", {Num(808), Num(1), Num(0)});
    size_t count = 0;
    // Counts every occurrence of the message by searching on from just behind the last hit. The
    // log was cleared before the three calls, so each of them must have logged it once.
    for (size_t at = Log().find("Sprite id 808 not found\n"); at != std::string::npos;
         at = Log().find("Sprite id 808 not found\n", at + 1))
        ++count;
    EXPECT_EQ(count, 3u);
}

// The "NineSlice" view as scripts reach it: sprite_get_nineslice makes the
// object once and hands out the same one, its six properties in order read
// and write the sprite's settings (slice widths and modes mark the cached
// geometry stale, the switch does not), indexed tile modes, and the refusals
// of the property table; sprite_set_nineslice takes a view made by
// sprite_nineslice_create, which two sprites may share.
TEST_F(SpriteBuiltinsTest, TheNineSliceViewReadsAndWritesTheSpritesSettings) {
    const int s = SpriteFromPattern(0, 0, 4, 4);
    CSprite* sprite = Sprite_Get(s);
    ASSERT_NE(sprite, nullptr);
    const RValue view = Call("sprite_get_nineslice", {Num(s)});
    ASSERT_EQ(view.Kind(), VALUE_STRUCT);
    ASSERT_NE(sprite->nineSlice, nullptr);
    // The script struct and the sprite's settings are one object, compared through its base class.
    // That is why writes through the view below appear directly in the sprite.
    EXPECT_EQ(view.obj, static_cast<ZVObjectBase*>(sprite->nineSlice));
    EXPECT_EQ(Call("sprite_get_nineslice", {Num(s)}).obj, view.obj) << "the same struct twice";
    EXPECT_STREQ(view.obj->className, "NineSlice");
    ASSERT_NE(view.obj->prototype, nullptr);
    EXPECT_STREQ(view.obj->prototype->className, "NineSlicePrototype");
    EXPECT_EQ(view.obj->objectKind, OBJECT_KIND_NINESLICE);

    ZVObjectBase* obj = view.obj;
    auto id = [](const char* name) { return Variable_GetOrAddId(name); };
    // Reads a property the way script code does, by variable id. This bypasses the fixture's call
    // helpers, so the error count is noted by hand; RaisedError then reports only what this access
    // raised. Without an index the whole property is read.
    auto get = [&](const char* name, int index = VARIABLE_ARRAY_INDEX_NONE) {
        RValue out;
        errorsBefore = Error_RaisedCount();
        Variable_GetValue(obj, id(name), index, &out);
        return out;
    };
    auto set = [&](const char* name, const RValue& value, int index = VARIABLE_ARRAY_INDEX_NONE) {
        errorsBefore = Error_RaisedCount();
        Variable_SetValue(obj, id(name), index, &value);
    };
    // A plain pointer to the settings attached now. It is no longer used once another view
    // replaces them further down.
    CNineSliceData* n = sprite->nineSlice;
    // The defaults, then each slice width and the switch.
    for (const char* name : {"left", "top", "right", "bottom", "enabled"}) EXPECT_EQ(N(get(name)), 0.0) << name;
    const std::pair<const char*, int32_t CNineSliceData::*> slices[] = {
        {"left", &CNineSliceData::left}, {"top", &CNineSliceData::top},
        {"right", &CNineSliceData::right}, {"bottom", &CNineSliceData::bottom}};
    // Each side gets its own number: left 3, top 4, right 5 and bottom 6. A property tied to the
    // wrong field would therefore fail. The values written are 3.9, 4.9 and so on, so rounding
    // instead of truncating fails as well.
    int v = 3;
    for (const auto& [name, field] : slices) {
        // Cleared before each write, so that the flag can only have been set by that write.
        n->dirty = false;
        set(name, Num(v + 0.9));  // converted to an integer
        EXPECT_EQ(RaisedError(), "");
        EXPECT_EQ(n->*field, v) << name;
        EXPECT_TRUE(n->dirty) << name;
        EXPECT_EQ(N(get(name)), double(v)) << name;
        ++v;
    }
    n->dirty = false;
    set("enabled", Num(1));
    EXPECT_TRUE(n->enabled);
    EXPECT_FALSE(n->dirty) << "the switch keeps a valid cache";
    EXPECT_EQ(N(get("enabled")), 1.0);

    // Tile modes: a whole array with an invalid fourth mode, then by index.
    set("tilemode", ArrayValue({0, 1, 2, 9, 4, 7}));
    EXPECT_EQ(RaisedError(), "");
    EXPECT_NE(Log().find("Invalid mode (9) passed to tilemode property in nineslice, defaulting to stretch mode\n"),
              std::string::npos);
    EXPECT_TRUE(n->dirty);
    // Six values were written to five modes. The sixth, 7, is ignored, and the invalid 9 in fourth
    // place became 0, the stretch mode, while its neighbours were kept.
    EXPECT_EQ(Elements(get("tilemode")), (std::vector<double>{0, 1, 2, 0, 4}));
    EXPECT_EQ(N(get("tilemode", 4)), 4.0);
    n->dirty = false;
    set("tilemode", Num(3), 1);
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(n->tileMode[1], 3);
    EXPECT_TRUE(n->dirty);
    set("tilemode", Num(12), 2);  // stored unchecked by index
    EXPECT_EQ(n->tileMode[2], 12);
    struct Refusal {
        const char* name;
        int index;
        bool write;
        // What a write passes. Entries that read leave it unused.
        RValue value;
        const char* error;
    };
    // Covers an index just past the five modes and one further out, an array that is too short,
    // and an index on properties that hold a single value, with reads as well as writes.
    const Refusal refusals[] = {
        {"tilemode", 5, false, Num(0), "trying to access index 5 from an array with 5 elements"},
        {"tilemode", 7, true, Num(1), "trying to access index 7 from an array with 5 elements"},
        {"tilemode", VARIABLE_ARRAY_INDEX_NONE, true, ArrayValue({1, 1, 1, 1}),
         "Array passed to tilemode property is too small - should have 5 elements"},
        {"left", 0, false, Num(0), "trying to index a property which is not an array"},
        {"enabled", 2, true, Num(0), "trying to index a property which is not an array"},
    };
    for (const Refusal& r : refusals) {
        if (r.write)
            set(r.name, r.value, r.index);
        else
            get(r.name, r.index);
        EXPECT_EQ(RaisedError(), r.error) << r.name << " " << r.index;
    }
    // The refused writes must have changed nothing: the short array would have put 1 into the
    // first mode, and the indexed write would have turned the switch off.
    EXPECT_EQ(n->tileMode[0], 0);
    EXPECT_EQ(n->tileMode[1], 3);
    EXPECT_TRUE(n->enabled);
    set("tilemode", Num(2));  // a value that is no array is ignored
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(n->tileMode[0], 0);

    // A view made by sprite_nineslice_create, attached to two sprites.
    const RValue made = Call("sprite_nineslice_create", {});
    ASSERT_EQ(made.Kind(), VALUE_STRUCT);
    EXPECT_STREQ(made.obj->className, "NineSlice");
    const int other = SpriteFromPattern(0, 0, 2, 2);
    // Attaching returns -1 as well, so the pointers compared below are what proves that both
    // sprites hold the same object.
    EXPECT_EQ(CallN("sprite_set_nineslice", {Num(s), made}), -1.0);
    EXPECT_EQ(CallN("sprite_set_nineslice", {Num(other), made}), -1.0);
    EXPECT_EQ(static_cast<ZVObjectBase*>(Sprite_Get(s)->nineSlice), made.obj);
    EXPECT_EQ(static_cast<ZVObjectBase*>(Sprite_Get(other)->nineSlice), made.obj);
    // One sprite letting go leaves the other's intact.
    CallN("sprite_set_nineslice", {Num(s), Num(-1)});
    ASSERT_EQ(static_cast<ZVObjectBase*>(Sprite_Get(other)->nineSlice), made.obj);
    // Reads a field through the remaining sprite, so the shared settings must still exist after
    // the first one let go. 0 is the default of a new view.
    EXPECT_EQ(Sprite_Get(other)->nineSlice->left, 0);
    // A struct of another class is refused.
    RValue plain;
    Struct_Create(&plain);
    ClearLog();
    CallN("sprite_set_nineslice", {Num(other), plain});
    EXPECT_NE(Log().find("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n"),
              std::string::npos);
    // The refused struct must not push out the view that was attached before.
    EXPECT_EQ(static_cast<ZVObjectBase*>(Sprite_Get(other)->nineSlice), made.obj);
}

}  // namespace

}  // namespace SpriteBuiltins_test
