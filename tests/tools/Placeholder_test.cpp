// Generated placeholder art and sound (tools/gamedata/placeholder.py): a small
// python driver writes sample sprites, tilesets, packed texture pages, WAV
// files and the messages of refused arguments into a temp folder; the PNGs
// are read back with the runtime's own PNG reader.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/textures/ImageDecode.h"
#include "support/CaptureConsole.h"

#if !defined(TW_PYTHON3) || !defined(TW_PLACEHOLDER_DRIVER) || !defined(TW_GAMEDATA_DIR)
#error "TW_PYTHON3, TW_PLACEHOLDER_DRIVER and TW_GAMEDATA_DIR name the interpreter, the driver and the module folder"
#endif

namespace Placeholder_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Slurps the file byte for byte. A file that cannot be opened gives an empty vector instead of an
// error, so callers detect a missing sample through the empty result or a failed size check.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Pixels as 0xRRGGBBAA words.
struct Image {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    // Row-major lookup, widened to size_t before the multiplication. There is no range check: x
    // must lie in 0..w-1 and y in 0..h-1, which is why the tests assert an image's size before
    // they read fixed positions.
    uint32_t At(int x, int y) const { return px[size_t(y) * w + x]; }
};

uint32_t Alpha(uint32_t c) { return c & 0xFF; }
// Index 0 is red, 1 green, 2 blue and 3 alpha. For i = 1 the shift is 16, so 0x102030FF gives
// 0x20.
int Channel(uint32_t c, int i) { return int(c >> (24 - 8 * i)) & 0xFF; }

// Decodes a PNG with the runtime's reader; fails the test when it cannot.
Image DecodePng(const std::string& path) {
    Image img;
    const Bytes blob = ReadFile(path);
    EXPECT_FALSE(blob.empty()) << path;
    // An empty file ends here with a 0 x 0 image. The caller carries on, and its own size
    // assertion or comparison fails next.
    if (blob.empty()) return img;
    CaptureConsole console;
    // The global console is swapped for a capturing one around the decode, so anything the reader
    // prints ends up in console.text and fails the test. The old pointer is put back before the
    // first expectation and before the local console goes out of scope.
    tagIConsole* saved = DebugConsole;
    DebugConsole = &console;
    void* pixels = nullptr;
    const bool ok = ReadPNG(blob.data(), int(blob.size()), &img.w, &img.h, &pixels);
    DebugConsole = saved;
    EXPECT_TRUE(ok) << path;
    EXPECT_EQ(console.text, "") << path;
    // Returns a fresh Image, not img, because the reader was handed img.w and img.h and may have
    // filled them in. A size without pixels would make At read past an empty vector.
    if (!ok || pixels == nullptr) return Image{};
    const uint8_t* p = static_cast<const uint8_t*>(pixels);
    // The reader's buffer holds four bytes a pixel in red, green, blue, alpha order. Bytes 10 20
    // 30 FF (hex) become the word 0x102030FF, the form in which the tests compare colours.
    img.px.resize(size_t(img.w) * img.h);
    for (size_t i = 0; i < img.px.size(); ++i)
        img.px[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    // The buffer comes from the runtime's allocator and goes back through MemFree, after the loop
    // has copied its pixels into img.px.
    MemFree(pixels);
    return img;
}

// ---- the cases ----

struct SpriteCase {
    // Stem of the sample files: frame f of this sprite is read from name_f.png, with f counted
    // from 0.
    const char* name;
    int w, h, frames;
    const char* family;
    const char* label;
    bool numberFits;  // the frame numbers fit inside the outline
    // The test compares this flag with scale > 1 on each frame whose number fits, so it has to
    // hold for the longest number as well. "small" is 12 x 8 with frames up to 11: two digits at
    // scale 1 take 7 of the 8 columns from 2 to 9, and scale 2 would need 10 rows where 6 are
    // inside.
    bool scaled;      // drawn larger than 3 x 5 in every frame
};
// The last four rows are the degenerate sizes: 3 x 3, 1 x 1 and 2 x 9 have next to no interior,
// and 30 x 6 has an interior but too few rows for a digit. Their numberFits is false, which
// switches off the number checks.
const SpriteCase kSprites[] = {
    {"boy", 12, 21, 3, "player", "o_boy", true, true},
    {"small", 12, 8, 12, "item", "o_coin", true, false},
    {"boss", 64, 48, 12, "boss", "o_boss1", true, true},
    {"many", 24, 24, 69, "enemy", "o_enemy53", true, true},
    {"mask", 12, 21, 1, "mask", "spr_mask_47", true, true},
    {"wide", 400, 240, 2, "background", "", true, true},
    {"tiny", 3, 3, 2, "shot", "", false, false},
    {"dot", 1, 1, 1, "effect", "", false, false},
    {"thin", 2, 9, 1, "hit", "", false, false},
    {"flat", 30, 6, 11, "platform", "", false, false},
};

// Each family also gets a one-frame 10 x 10 sprite named family_ plus the family, used to compare
// fill colours. A name added here is requested and checked with no further change.
const char* const kFamilies[] = {"player", "enemy", "boss",  "shot", "effect", "item",      "platform",
                                 "hud",    "ui",    "mask", "hit",  "tile",   "background"};

struct TileCase {
    const char* name;
    int tw, th, columns, rows;
    const char* family;
};
// Sheet sizes follow from tile size times grid: tiles_bg is 4 * 32 = 128 by 2 * 16 = 32 pixels.
// The rows cover square, very small and non-square tiles.
const TileCase kTiles[] = {
    {"tiles16", 16, 16, 8, 4, "tile"},
    {"tiles_small", 4, 4, 5, 3, "tile"},
    {"tiles_bg", 32, 16, 4, 2, "background"},
};

struct PackCase {
    const char* name;
    int pageSize, padding, count, seed, bigW, bigH;
};
// bigW and bigH set against pageSize choose the oversized cases: 300 x 40 is too wide for 256, 20
// x 200 too tall for 128, 600 x 600 too large both ways for 512, while 10 x 10 fits its 200 page.
// The test expects count + 1 placed images.
const PackCase kPacks[] = {
    {"pack_a", 256, 1, 150, 7, 300, 40},
    {"pack_b", 128, 0, 60, 3, 20, 200},
    {"pack_c", 512, 3, 200, 11, 600, 600},
    {"pack_d", 200, 1, 80, 5, 10, 10},
};

// Images that fit one page, the mixes a game's sprites make: a few large
// ones among many small ones, one size many times, wide beside tall.
struct SizesCase {
    const char* name;
    int pageSize, padding;
    const char* spec;  // "WxH" or "WxH*N", comma-separated
    // Must equal the number of images the spec expands to, since the layout is checked against it.
    // For sizes_mixed that is 1 + 1 + 60 + 40 + 50 + 8 = 160.
    int count;
};
const SizesCase kSizes[] = {
    {"sizes_mixed", 1024, 1, "200x100,120x70,16x16*60,32x24*40,12x12*50,64x64*8", 160},
    {"sizes_same", 512, 1, "10x10*100", 100},
    {"sizes_wide_tall", 512, 1, "120x16*6,16x120*6,24x24*30,8x8*40", 82},
};

struct WavCase {
    const char* name;
    // Kept as text so that the request carries exactly these digits, with no rounding by stream
    // formatting.
    const char* seconds;
    double frequency;
    uint32_t rate;
    // Seconds times rate, before any pad byte: 0.000375 * 8000 = 3 for "odd" and 99 * 8000 =
    // 792000 for "music".
    uint32_t samples;
};
// A frequency of 0 stands for silence in the test. "odd" has an odd sample count and so exercises
// the pad byte; "empty" leaves nothing but the 44-byte header.
const WavCase kWavs[] = {
    {"silence", "0.5", 0, 8000, 4000},
    {"tone440", "1.0", 440, 8000, 8000},
    {"tone100", "2", 100, 4000, 8000},
    {"odd", "0.000375", 300, 8000, 3},
    {"empty", "0", 0, 8000, 0},
    {"music", "99.0", 0, 8000, 792000},
};

// Sprites drawn in the looks a player reads (sprite_art), as the game's
// manifest gives them: name, size, frames, family and origin.
struct ArtCase {
    const char* name;
    // Sent as the last field of a tab-separated request line, so the JSON has to stay on one line
    // and free of tab characters.
    const char* entry;  // the sprite entry, JSON
};
// The tests rely on these numbers: the characters' xorigin of 16 is the ox they measure from, and
// the frame indices they open must stay below "frames".
const ArtCase kArt[] = {
    {"art_boy", R"({"name": "spr_boy", "width": 32, "height": 48, "frames": 69, "family": "player", "xorigin": 16, "yorigin": 47})"},
    {"art_girl", R"({"name": "spr_girl", "width": 32, "height": 48, "frames": 69, "family": "player", "xorigin": 16, "yorigin": 47})"},
    {"art_cell", R"({"name": "spr_hud_cell", "width": 8, "height": 3, "frames": 17, "family": "hud", "xorigin": 0, "yorigin": 0})"},
    {"art_boss", R"({"name": "spr_enemy03", "width": 64, "height": 64, "frames": 7, "family": "boss", "xorigin": 32, "yorigin": 63})"},
    {"art_enemy", R"({"name": "spr_enemy05", "width": 32, "height": 40, "frames": 2, "family": "enemy", "xorigin": 16, "yorigin": 39})"},
    {"art_shot", R"({"name": "spr_blt_e10", "width": 12, "height": 12, "frames": 2, "family": "shot", "xorigin": 6, "yorigin": 6})"},
    {"art_hit", R"({"name": "spr_hit_26", "width": 40, "height": 28, "frames": 1, "family": "hit", "xorigin": 0, "yorigin": 14})"},
    {"art_portrait", R"({"name": "spr_portrait", "width": 64, "height": 80, "frames": 2, "family": "ui", "xorigin": 0, "yorigin": 0})"},
};

struct ErrorCase {
    const char* name;
    // Python source that refers to the module as placeholder. It travels on one request line, so
    // it may hold neither a tab nor a line break.
    const char* expression;
    const char* message;  // the start of the ValueError's message
};
// Byte counts assume four bytes a pixel: a 4 x 4 image needs 64, so in short_image the first image
// is complete and the second, index 1, is refused. A 2 x 2 PNG needs 16 and gets 15.
const ErrorCase kErrors[] = {
    {"zero_width", "placeholder.sprite_frames(0, 8, 1, 'player')", "width must be an integer >= 1"},
    {"negative_frames", "placeholder.sprite_frames(8, 8, -1, 'player')", "frames must be an integer >= 0"},
    {"unknown_family", "placeholder.sprite_frames(8, 8, 1, 'dragon')", "unknown sprite family 'dragon'"},
    {"tile_columns", "placeholder.tile_image(16, 16, 0, 4)", "columns must be an integer >= 1"},
    {"short_image", "placeholder.pack_pages([(4, 4, bytes(64)), (4, 4, bytes(10))])", "image 1: 10 bytes"},
    {"page_size", "placeholder.pack_pages([], 0)", "page_size must be an integer >= 1"},
    {"short_png", "placeholder.png_bytes(2, 2, bytes(15))", "15 bytes of pixels, 2 x 2 needs 16"},
    {"negative_seconds", "placeholder.tone_wav(-1)", "seconds must be a finite number >= 0"},
    {"nan_seconds", "placeholder.tone_wav(float('nan'))", "seconds must be a finite number >= 0"},
    {"negative_frequency", "placeholder.tone_wav(1, -5)", "frequency must be a finite number >= 0"},
    {"zero_rate", "placeholder.tone_wav(1, 440, 0)", "rate must be an integer >= 1"},
};

// ---- the samples, written once for the whole program ----

class PlaceholderTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite: makes the temp folder, writes one request line
    // per sample, then runs the driver on it. The tests read the finished files and share one
    // driver run. Field order on each line is a contract with the driver, so a change here needs
    // the same change there.
    static void SetUpTestSuite() {
        // A writable array, because mkdtemp replaces the six X characters in place with the name
        // it picked.
        char pattern[] = "/tmp/tw_placeholder_XXXXXX";
        // On failure this leaves the function at once with status still -1, so SetUp then fails
        // each test instead of letting it read samples that do not exist.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::ofstream req(dir + "/request.txt");
        for (const SpriteCase& c : kSprites)
            req << "sprite\t" << c.name << '\t' << c.w << '\t' << c.h << '\t' << c.frames << '\t' << c.family << '\t'
                << c.label << '\n';
        // These lines end after the family; unlike the kSprites lines they carry no label field.
        for (const char* f : kFamilies) req << "sprite\tfamily_" << f << "\t10\t10\t1\t" << f << '\n';
        for (const TileCase& c : kTiles)
            req << "tiles\t" << c.name << '\t' << c.tw << '\t' << c.th << '\t' << c.columns << '\t' << c.rows << '\t'
                << c.family << '\n';
        for (const PackCase& c : kPacks)
            req << "pack\t" << c.name << '\t' << c.pageSize << '\t' << c.padding << '\t' << c.count << '\t' << c.seed
                << '\t' << c.bigW << '\t' << c.bigH << '\n';
        for (const SizesCase& c : kSizes)
            req << "sizes\t" << c.name << '\t' << c.pageSize << '\t' << c.padding << '\t' << c.spec << '\n';
        for (const WavCase& c : kWavs)
            req << "wav\t" << c.name << '\t' << c.seconds << '\t' << c.frequency << '\t' << c.rate << '\n';
        for (const ErrorCase& c : kErrors) req << "error\t" << c.name << '\t' << c.expression << '\n';
        for (const ArtCase& c : kArt) req << "art\t" << c.name << '\t' << c.entry << '\n';
        // Closing flushes the stream. The driver is a separate process and would otherwise find a
        // request file whose tail is still in this program's buffer.
        req.close();
        // The single quotes keep paths with spaces whole in the shell. After the driver script
        // come the module folder, the request file and the output folder, in that order.
        const std::string command = std::string("'") + TW_PYTHON3 + "' '" + TW_PLACEHOLDER_DRIVER + "' '" +
                                    TW_GAMEDATA_DIR + "' '" + dir + "/request.txt' '" + dir + "'";
        status = std::system(command.c_str());
    }
    static void TearDownTestSuite() {
        // Passing an error_code selects the overload that reports failure through it instead of
        // throwing, so a failed cleanup does not disturb the test results.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // A fatal failure in SetUp makes gtest skip the test body, so a broken driver shows up as this
    // one message and not as a flood of missing files.
    void SetUp() override { ASSERT_EQ(status, 0) << "the sample driver failed"; }
    static std::string Path(const std::string& file) { return dir + "/" + file; }

    // Static because gtest builds a new fixture object for each test, while the folder and the
    // driver's result belong to the whole suite.
    static std::string dir;
    static int status;
};
std::string PlaceholderTest::dir;
// Starts non-zero so that a setup which stops before running the driver does not count as success.
int PlaceholderTest::status = -1;

// ---- sprites ----

// The 3 x 5 digits: five rows of three bits, the high bit left.
const uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Whether pixel (x, y) of the number, drawn at the given scale from (0, 0),
// is inked.
bool NumberInked(const std::string& text, int scale, int x, int y) {
    // Each character takes a cell 4 columns wide, 3 for the digit and 1 as gap. For "12" at scale
    // 2, x = 12, y = 3 gives column 6, row 1: digit 1, inner column 2. Row 1 of '2' is 1, binary
    // 001, so that pixel is inked, while x = 9 (inner column 0) is not.
    const int col = x / scale, row = y / scale;
    const int digit = col / 4, inDigit = col % 4;
    if (digit >= int(text.size()) || inDigit == 3 || row >= 5) return false;
    return (kDigits[text[digit] - '0'][row] >> (2 - inDigit)) & 1;
}

// Counts colours inside the one-pixel border. The image must be at least 3 x 3: with no interior
// the map is empty and there is no element to return. On a tie the lowest colour value wins,
// because the map is ordered and max_element keeps the first maximum.
uint32_t MostCommonInterior(const Image& img) {
    std::map<uint32_t, int> counts;
    for (int y = 1; y < img.h - 1; ++y)
        for (int x = 1; x < img.w - 1; ++x) ++counts[img.At(x, y)];
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })
        ->first;
}

TEST_F(PlaceholderTest, SpriteFramesHaveTheirSizeOutlineFillAndFrameNumber) {
    for (const SpriteCase& c : kSprites) {
        SCOPED_TRACE(c.name);
        // Frames are numbered from 0, so a file with the number c.frames would be one too many.
        EXPECT_FALSE(Exists(Path(std::string(c.name) + "_" + std::to_string(c.frames) + ".png")))
            << "a frame past the last";
        std::vector<Image> frames;
        for (int f = 0; f < c.frames; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            const Image img = DecodePng(Path(std::string(c.name) + "_" + std::to_string(f) + ".png"));
            // These two size checks are fatal because the loops below index the image by the
            // expected c.w and c.h.
            ASSERT_EQ(img.w, c.w);
            ASSERT_EQ(img.h, c.h);
            // The outline: every edge pixel one colour, numbers never drawn on it.
            const uint32_t outline = img.At(0, 0);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    if (x == 0 || y == 0 || x == c.w - 1 || y == c.h - 1) {
                        ASSERT_EQ(img.At(x, y), outline) << "edge pixel " << x << "," << y;
                    }
            // The mask family is drawn translucent: its outline alpha must lie strictly between 0
            // and 255, while other families are fully opaque.
            const bool mask = std::string(c.family) == "mask";
            if (mask) {
                EXPECT_GT(Alpha(outline), 0u);
                EXPECT_LT(Alpha(outline), 255u);
            } else {
                EXPECT_EQ(Alpha(outline), 255u);
            }
            // 3 x 3 has 1 inner pixel and 2 x 9 has 0; 1 x 1 gives (-1) * (-1) = 1. All three stop
            // here, which also keeps MostCommonInterior away from an empty interior. 30 x 6 has 28
            // * 4 = 112 and goes on.
            if ((c.w - 2) * (c.h - 2) < 9) continue;  // too little inside to tell fill from number
            // The fill: the interior's main colour, the outline a darker shade of it.
            const uint32_t fill = MostCommonInterior(img);
            EXPECT_EQ(Alpha(fill), Alpha(outline));
            // No channel may be brighter in the outline, but single channels may tie, for example
            // when both are 0. The strict comparison of the sums then makes sure the outline
            // really is darker.
            for (int i = 0; i < 3; ++i) EXPECT_LE(Channel(outline, i), Channel(fill, i));
            EXPECT_LT(Channel(outline, 0) + Channel(outline, 1) + Channel(outline, 2),
                      Channel(fill, 0) + Channel(fill, 1) + Channel(fill, 2));
            // Sprites that leave here are not added to frames, so the pairwise comparison at the
            // end does not cover them. "flat" has a test of its own for that.
            if (!c.numberFits) continue;
            // The number: one ink colour apart from fill and outline, reading the frame index.
            int x0 = c.w, y0 = c.h, x1 = -1, y1 = -1;
            uint32_t ink = 0;
            for (int y = 1; y < c.h - 1; ++y)
                for (int x = 1; x < c.w - 1; ++x) {
                    const uint32_t p = img.At(x, y);
                    if (p == fill) continue;
                    if (x1 < 0) ink = p;
                    ASSERT_EQ(p, ink) << "pixel " << x << "," << y;
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
            ASSERT_GE(x1, 0) << "no number drawn";
            EXPECT_NE(ink, outline);
            const std::string text = std::to_string(f);
            const int height = y1 - y0 + 1, width = x1 - x0 + 1;
            // Each digit shape has ink in its top and bottom rows, so the box height is exactly 5
            // times the scale. A height of 10 means scale 2; any remainder means the number was
            // cut or distorted.
            ASSERT_EQ(height % 5, 0) << "number height " << height;
            const int scale = height / 5;
            // n digits take 4n - 1 columns, since the last one has no gap after it. "10" at scale
            // 2 must be 7 * 2 = 14 pixels wide. This works because each digit shape reaches both
            // its left and its right column.
            ASSERT_EQ(width, (int(text.size()) * 4 - 1) * scale);
            EXPECT_EQ(scale > 1, c.scaled) << "scale " << scale;
            // Column 0 is the outline and column 1 must stay free; c.w - 3 is the same limit seen
            // from the right.
            EXPECT_GE(x0, 2) << "the number keeps a pixel off the outline";
            EXPECT_LE(x1, c.w - 3);
            // Compares in both directions: a missing ink pixel fails just as a stray one does, so
            // the drawn number has to read as exactly this frame index.
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    ASSERT_EQ(img.At(x, y) == ink, NumberInked(text, scale, x - x0, y - y0))
                        << "pixel " << x << "," << y << " of \"" << text << "\"";
            frames.push_back(img);
        }
        // Compares each pair of collected frames once, so two frames with the same picture are
        // reported by their indices.
        for (size_t a = 0; a < frames.size(); ++a)
            for (size_t b = a + 1; b < frames.size(); ++b)
                EXPECT_NE(frames[a].px, frames[b].px) << "frames " << a << " and " << b;
    }
}

TEST_F(PlaceholderTest, SpriteNumbersTooBigAreCutAtTheOutline) {
    // 30 x 6 leaves 4 rows inside: the 5-row digits are cut, yet frames differ.
    std::vector<Image> frames;
    // A frame that fails to decode comes back empty, and two empty frames compare equal, so failed
    // decodes cannot pass as distinct ones.
    for (int f = 0; f < 11; ++f) frames.push_back(DecodePng(Path("flat_" + std::to_string(f) + ".png")));
    for (size_t a = 0; a < frames.size(); ++a)
        for (size_t b = a + 1; b < frames.size(); ++b)
            EXPECT_NE(frames[a].px, frames[b].px) << "frames " << a << " and " << b;
}

TEST_F(PlaceholderTest, EachFamilyHasItsOwnFillColour) {
    std::map<uint32_t, std::string> seen;
    for (const char* f : kFamilies) {
        const Image img = DecodePng(Path(std::string("family_") + f + "_0.png"));
        ASSERT_EQ(img.w, 10);
        const uint32_t fill = MostCommonInterior(img);
        // Alpha is masked off because the mask family is translucent; without that it could share
        // another family's colour and still look different. emplace does not overwrite, so on a
        // clash the iterator points at the earlier family, which the message names.
        auto [it, fresh] = seen.emplace(fill & 0xFFFFFF00u, f);
        EXPECT_TRUE(fresh) << f << " has the colour of " << it->second;
    }
}

// ---- the looks a player reads ----

int Luma(uint32_t c) { return (299 * Channel(c, 0) + 587 * Channel(c, 1) + 114 * Channel(c, 2)) / 1000; }
// Sum of the red, green and blue differences, from 0 for equal colours to 765 for black against
// white. Alpha plays no part.
int Distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int i = 0; i < 3; ++i) d += std::abs(Channel(a, i) - Channel(b, i));
    return d;
}
bool Opaque(uint32_t c) { return Alpha(c) == 255; }

// The columns, relative to the origin, that hold an opaque pixel.
std::pair<int, int> OpaqueColumns(const Image& img, int ox) {
    // The limits start crossed, so an image without an opaque pixel returns lo greater than hi.
    // With ox = 16, an opaque pixel in column 20 counts as 4 and one in column 8 as -8.
    int lo = img.w, hi = -img.w;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            if (Opaque(img.At(x, y))) lo = std::min(lo, x - ox), hi = std::max(hi, x - ox);
    return {lo, hi};
}

// Exact left-right symmetry, alpha included. An empty image counts as symmetric, so tests that
// expect false also fail when the image could not be decoded.
bool MirrorImage(const Image& img) {
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            if (img.At(x, y) != img.At(img.w - 1 - x, y)) return false;
    return true;
}

// The most common opaque colour.
uint32_t MainColour(const Image& img) {
    std::map<uint32_t, int> counts;
    for (uint32_t p : img.px)
        if (Opaque(p)) ++counts[p];
    // 0 has alpha 0 and so can never be an opaque colour, which makes it a clear "nothing found"
    // result.
    if (counts.empty()) return 0;
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })
        ->first;
}

TEST_F(PlaceholderTest, HudCellsShowFullAndEmptyApartOnABlackFrame) {
    std::vector<uint32_t> fills;
    for (int f = 0; f < 17; ++f) {
        const Image img = DecodePng(Path("art_cell_" + std::to_string(f) + ".png"));
        ASSERT_EQ(img.w, 8);
        ASSERT_EQ(img.h, 3);
        // Black sides and bottom: the cell reads over any floor.
        for (int y = 0; y < 3; ++y) EXPECT_EQ(img.At(0, y), 0x000000FFu) << "sub-image " << f;
        for (int x = 0; x < 8; ++x) EXPECT_EQ(img.At(x, 2), 0x000000FFu) << "sub-image " << f;
        // Samples the cell's fill in the top row at column 3, away from the black left column and
        // bottom row. The vector index equals the sub-image number, which the pairs below depend
        // on.
        fills.push_back(img.At(3, 0));
        // Each new fill is compared with all earlier ones, so after the last round the 17 fills
        // are known to be pairwise different. Writing o + 1 < size avoids subtracting from an
        // unsigned size.
        for (size_t o = 0; o + 1 < fills.size(); ++o) EXPECT_NE(fills[o], fills.back()) << o << " and " << f;
    }
    // Full against empty: health of either character, skill points, boss.
    const std::pair<int, int> pairs[] = {{0, 2}, {1, 3}, {4, 5}, {6, 5}, {8, 7}, {14, 2}};
    for (auto [full, empty] : pairs) {
        // The luma difference is signed: the full cell must be the brighter one by 60 or more, not
        // merely different. The distance check adds a minimum contrast in colour.
        EXPECT_GE(Luma(fills[full]) - Luma(fills[empty]), 60) << full << " over " << empty;
        EXPECT_GE(Distance(fills[full], fills[empty]), 150) << full << " against " << empty;
    }
    // The two characters' health cells differ.
    EXPECT_GE(Distance(fills[0], fills[1]), 150);
}

TEST_F(PlaceholderTest, CharactersDifferFaceRightAndShowTheirAttacks) {
    // The xorigin of both character entries in kArt; change the two together.
    const int ox = 16;
    uint32_t colour[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const std::string name = k == 0 ? "art_boy_" : "art_girl_";
        SCOPED_TRACE(name);
        // Standing, walking, squatting, jumping: the body keeps within 8
        // pixels of the origin, so a player held 8 pixels inside the view's
        // edge is seen whole; the face (its black eye) is right of the origin.
        for (int f : {4, 5, 6, 7, 8, 9}) {
            const Image img = DecodePng(Path(name + std::to_string(f) + ".png"));
            // With the origin at column 16 of 32, these limits allow opaque pixels in columns 8 to
            // 24 and nowhere else.
            const auto [lo, hi] = OpaqueColumns(img, ox);
            EXPECT_GE(lo, -8) << "frame " << f;
            EXPECT_LE(hi, 8) << "frame " << f;
            EXPECT_FALSE(MirrorImage(img)) << "frame " << f;
            // Counts opaque pure black pixels on either side of the origin. Column 16 itself
            // counts as left, so in these frames the eye must start at column 17 or later and no
            // other part at or left of the origin may use pure black.
            int eyeLeft = 0, eyeRight = 0;
            for (int y = 0; y < img.h; ++y)
                for (int x = 0; x < img.w; ++x)
                    if (img.At(x, y) == 0x000000FFu) (x > ox ? eyeRight : eyeLeft)++;
            EXPECT_GT(eyeRight, 0) << "frame " << f;
            EXPECT_EQ(eyeLeft, 0) << "frame " << f;
        }
        // Frame 4, the standing pose, supplies the character's main colour. It is kept past the
        // loop for the comparison between the two characters and for the portraits.
        colour[k] = MainColour(DecodePng(Path(name + "4.png")));
        // The sword's strike (21), the hook's throw (32) and the cast's
        // throw (43) reach past the body, forward.
        for (int f : {21, 32, 43}) {
            // The standing and moving frames end at column 8 or earlier, so anything beyond 10 has
            // to come from the attack reaching forward. lo is left unchecked.
            const auto [lo, hi] = OpaqueColumns(DecodePng(Path(name + std::to_string(f) + ".png")), ox);
            EXPECT_GT(hi, 10) << "frame " << f;
        }
        // The sword's frames differ from standing and from each other.
        const Image stand = DecodePng(Path(name + "4.png"));
        for (int f : {19, 20, 21}) EXPECT_NE(DecodePng(Path(name + std::to_string(f) + ".png")).px, stand.px);
    }
    EXPECT_GE(Distance(colour[0], colour[1]), 200) << "the two characters' colours";
    // The select screen's portraits carry the same colours.
    for (int k = 0; k < 2; ++k) {
        const Image portrait = DecodePng(Path("art_portrait_" + std::to_string(k) + ".png"));
        int matching = 0;
        // Counts exact matches, alpha included, so a slightly different shade does not count. More
        // than 200 of the portrait's 64 * 80 = 5120 pixels must match.
        for (uint32_t p : portrait.px) matching += p == colour[k] ? 1 : 0;
        EXPECT_GT(matching, 200) << "portrait " << k;
    }
}

TEST_F(PlaceholderTest, EnemiesAndShotsShowTheirFront) {
    for (const char* name : {"art_boss_0", "art_boss_6", "art_enemy_1", "art_shot_0", "art_shot_1"}) {
        SCOPED_TRACE(name);
        const Image img = DecodePng(Path(std::string(name) + ".png"));
        EXPECT_FALSE(MirrorImage(img));
        // The white of an eye or an arrow head lies in the front (right) half.
        int front = 0, back = 0;
        // Doubling x instead of halving the width keeps the comparison in whole numbers: for a
        // 12-pixel shot, columns 6 to 11 are the front. One fully white, opaque pixel further left
        // fails the test.
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x)
                if (img.At(x, y) == 0xFFFFFFFFu) (2 * x >= img.w ? front : back)++;
        EXPECT_GT(front, 0);
        EXPECT_EQ(back, 0);
    }
}

TEST_F(PlaceholderTest, HitAreasAreSeeThroughHatching) {
    const Image img = DecodePng(Path("art_hit_0.png"));
    int clear = 0, half = 0;
    // Opaque pixels fall into neither count. On the 40 x 28 sample, clear and translucent pixels
    // must each number more than 280 of 1120, so neither a solid fill nor a nearly empty picture
    // passes.
    for (uint32_t p : img.px) clear += Alpha(p) == 0, half += Alpha(p) > 0 && Alpha(p) < 255;
    EXPECT_GT(clear, img.w * img.h / 4);
    EXPECT_GT(half, img.w * img.h / 4);
    for (int y = 0; y < img.h; ++y) EXPECT_EQ(img.At(img.w - 1, y), 0xFFFFFFFFu) << "the front edge";
}

// ---- tilesets ----

TEST_F(PlaceholderTest, TilesetsHoldDistinctTilesAfterAnEmptyOne) {
    for (const TileCase& c : kTiles) {
        SCOPED_TRACE(c.name);
        const Image img = DecodePng(Path(std::string(c.name) + ".png"));
        // Fatal, because the tile loop reads positions worked out from the expected grid.
        ASSERT_EQ(img.w, c.tw * c.columns);
        ASSERT_EQ(img.h, c.th * c.rows);
        std::vector<std::vector<uint32_t>> tiles;
        for (int t = 0; t < c.columns * c.rows; ++t) {
            std::vector<uint32_t> tile;
            // Tiles are numbered row by row. In tiles16, with 8 columns of 16 x 16, tile 10 is
            // column 2, row 1 and starts at pixel (32, 16).
            const int tx = (t % c.columns) * c.tw, ty = (t / c.columns) * c.th;
            for (int y = 0; y < c.th; ++y)
                for (int x = 0; x < c.tw; ++x) tile.push_back(img.At(tx + x, ty + y));
            const bool anyOpaque = std::any_of(tile.begin(), tile.end(), [](uint32_t p) { return Alpha(p) == 255; });
            const bool allClear = std::all_of(tile.begin(), tile.end(), [](uint32_t p) { return Alpha(p) == 0; });
            if (t == 0) {
                EXPECT_TRUE(allClear) << "tile 0 is the empty tile";
            } else {
                EXPECT_TRUE(anyOpaque) << "tile " << t << " draws nothing";
            }
            // Tile 0 takes part in this as well, and by the last tile each pair has been compared,
            // so a repeated tile is reported with both its numbers.
            for (size_t o = 0; o < tiles.size(); ++o) EXPECT_NE(tiles[o], tile) << "tiles " << o << " and " << t;
            tiles.push_back(tile);
        }
    }
}

// ---- texture pages ----

struct Placed {
    // Size, page index and top-left corner within that page, in pixels.
    int w, h, page, x, y;
};

// Reads a pack's layout and pages (prefix: the sample folder and the pack's name) and checks that every image lies inside
// its page, apart from the others by the padding and intact, that the rest
// of each page is transparent and that pages keep to their size limit (an
// image larger than a page on one of its own, of its size).
void CheckPack(const std::string& prefix, int pageSize, int padding, int count, std::vector<Placed>* placedOut,
               std::vector<Image>* pagesOut) {
    // Both vectors must be empty on entry: their sizes serve as the next expected image index and
    // the next page number. A failed ASSERT leaves this function but not the test that called it,
    // so a caller that goes on to use the results has to check HasFatalFailure.
    std::vector<Placed>& placed = *placedOut;
    std::vector<Image>& pages = *pagesOut;
    std::ifstream layout(prefix + ".layout");
    std::string line;
    while (std::getline(layout, line)) {
        std::istringstream in(line);
        int i = 0;
        Placed p{};
        ASSERT_TRUE(in >> i >> p.w >> p.h >> p.page >> p.x >> p.y) << line;
        // Layout lines must come in image order without gaps, because the position in placed later
        // gives the colour expected for that image.
        ASSERT_EQ(i, int(placed.size()));
        placed.push_back(p);
    }
    // Also catches a missing layout file, which reads as no lines at all.
    ASSERT_EQ(int(placed.size()), count);
    // Pages are numbered from 0 and loading stops at the first number without a file.
    while (Exists(prefix + "_" + std::to_string(pages.size()) + ".png"))
        pages.push_back(DecodePng(prefix + "_" + std::to_string(pages.size()) + ".png"));
    ASSERT_FALSE(pages.empty());

    std::vector<std::vector<bool>> covered(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) covered[p].assign(size_t(pages[p].w) * pages[p].h, false);
    for (size_t i = 0; i < placed.size(); ++i) {
        const Placed& a = placed[i];
        // Page index and rectangle are asserted before any pixel is read, since the loops below
        // use them as indices without further checks.
        ASSERT_GE(a.page, 0);
        ASSERT_LT(a.page, int(pages.size())) << "image " << i;
        const Image& page = pages[a.page];
        ASSERT_GE(a.x, 0);
        ASSERT_GE(a.y, 0);
        ASSERT_LE(a.x + a.w, page.w) << "image " << i;
        ASSERT_LE(a.y + a.h, page.h) << "image " << i;
        const bool big = a.w > pageSize || a.h > pageSize;
        if (big) {
            EXPECT_EQ(page.w, a.w) << "an image larger than a page gets a page of its own size";
            EXPECT_EQ(page.h, a.h);
        }
        // Apart: the rectangles grown by the padding do not meet.
        for (size_t j = 0; j < i; ++j) {
            const Placed& b = placed[j];
            if (b.page != a.page) continue;
            // Covers an oversized image listed after another on its page. If the oversized one
            // comes first, its page is exactly its own size, so a later image there must overlap
            // it and fails the check below.
            EXPECT_FALSE(big) << "image " << j << " shares the oversized image's page";
            // One padding width between neighbours is enough. With padding 1, an image at x = 0
            // that is 10 wide allows the next to start at x = 11; at x = 10 the two would touch.
            // Being apart along either axis suffices.
            const bool clear = a.x + a.w + padding <= b.x || b.x + b.w + padding <= a.x ||
                               a.y + a.h + padding <= b.y || b.y + b.h + padding <= a.y;
            EXPECT_TRUE(clear) << "images " << j << " and " << i << " overlap or touch";
        }
        // Intact: every pixel of the image is its own colour.
        const uint32_t colour = uint32_t(i % 256) << 24 | uint32_t(i / 256) << 16 | 200u << 8 | 255u;
        for (int y = 0; y < a.h; ++y)
            for (int x = 0; x < a.w; ++x) {
                ASSERT_EQ(page.At(a.x + x, a.y + y), colour) << "image " << i << " at " << x << "," << y;
                covered[a.page][size_t(a.y + y) * page.w + a.x + x] = true;
            }
    }
    // Everything else on the pages stays transparent, and normal pages keep their size limit.
    std::vector<bool> bigPage(pages.size(), false);
    for (const Placed& a : placed) {
        if (a.w > pageSize || a.h > pageSize) bigPage[a.page] = true;
    }
    for (size_t p = 0; p < pages.size(); ++p) {
        if (!bigPage[p]) {
            EXPECT_LE(std::max(pages[p].w, pages[p].h), pageSize);
        }
        // Tests alpha alone; the colour stored under a transparent pixel does not matter.
        for (size_t k = 0; k < covered[p].size(); ++k)
            if (!covered[p][k]) {
                ASSERT_EQ(Alpha(pages[p].px[k]), 0u) << "page " << p << " pixel " << k;
            }
    }
}

TEST_F(PlaceholderTest, PackedImagesStayInsideTheirPagesApartAndIntact) {
    for (const PackCase& c : kPacks) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that each pack starts with the empty vectors CheckPack
        // needs.
        std::vector<Placed> placed;
        std::vector<Image> pages;
        CheckPack(Path(c.name), c.pageSize, c.padding, c.count + 1, &placed, &pages);
    }
}

// Images that fit one page take one page, not much larger than they are
// with their padding: every texel more is decoded, stored and uploaded.
TEST_F(PlaceholderTest, ImagesThatFitOnePageTakeLittleMoreThanTheirArea) {
    for (const SizesCase& c : kSizes) {
        SCOPED_TRACE(c.name);
        std::vector<Placed> placed;
        std::vector<Image> pages;
        CheckPack(Path(c.name), c.pageSize, c.padding, c.count, &placed, &pages);
        // Stops after a fatal failure inside CheckPack, since placed and pages may then be
        // incomplete and the area figures would mean nothing.
        if (HasFatalFailure()) return;
        ASSERT_EQ(pages.size(), 1u);
        int64_t need = 0;
        // Each image counts with one padding width added to both sides: 10 x 10 with padding 1 is
        // 121, so the hundred of sizes_same need 12100.
        for (const Placed& a : placed) need += int64_t(a.w + c.padding) * (a.h + c.padding);
        const int64_t area = int64_t(pages[0].w) * pages[0].h;
        // Allows at most 10 percent over the need, in whole numbers. For a need of 12100, a 115 x
        // 115 page (13225) passes and 116 x 116 (13456) does not.
        EXPECT_LE(area * 10, need * 11) << pages[0].w << " x " << pages[0].h << " for " << need << " texels";
    }
}

// ---- sounds ----

uint32_t U32(const Bytes& b, size_t at) {
    // WAV numbers are little-endian, lowest byte first. Each byte is widened to uint32_t before
    // the shift, as shifting a value of 128 or more left by 24 would not fit an int. The caller
    // makes sure that four bytes exist at the offset.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t U16(const Bytes& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }

TEST_F(PlaceholderTest, WavFilesHaveExactHeadersLengthsAndTones) {
    for (const WavCase& c : kWavs) {
        SCOPED_TRACE(c.name);
        const Bytes w = ReadFile(Path(std::string(c.name) + ".wav"));
        // RIFF chunks are padded to an even length: 3 samples take 4 bytes, which makes "odd" a
        // 48-byte file.
        const size_t padded = c.samples + (c.samples & 1);
        // Fatal, because the checks below read fixed offsets in the header and c.samples bytes
        // after it.
        ASSERT_EQ(w.size(), 44 + padded);
        EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
        // The RIFF size leaves out its own 8-byte start but includes the pad byte: 40 for the
        // 48-byte file. The data size checked further down leaves the pad byte out and is 3 there.
        EXPECT_EQ(U32(w, 4), w.size() - 8);
        EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(U32(w, 16), 16u);
        EXPECT_EQ(U16(w, 20), 1u) << "PCM";
        EXPECT_EQ(U16(w, 22), 1u) << "mono";
        EXPECT_EQ(U32(w, 24), c.rate);
        // With one channel and one byte a sample, the byte rate equals the sample rate and the
        // block align is 1.
        EXPECT_EQ(U32(w, 28), c.rate) << "bytes a second";
        EXPECT_EQ(U16(w, 32), 1u) << "block align";
        EXPECT_EQ(U16(w, 34), 8u) << "bits a sample";
        EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
        EXPECT_EQ(U32(w, 40), c.samples);
        if (padded != c.samples) {
            EXPECT_EQ(w.back(), 0) << "the pad byte";
        }
        const uint8_t* s = w.data() + 44;
        // 8-bit PCM is unsigned, so silence is 128 and not 0. The empty file passes too, as all_of
        // holds for no samples, and the continue keeps s[0] below from being read when there is
        // none.
        if (c.frequency == 0) {
            EXPECT_TRUE(std::all_of(s, s + c.samples, [](uint8_t v) { return v == 128; })) << "silence";
            continue;
        }
        // A quiet square wave: two levels around 128, starting high, and one
        // level change every half period.
        const int high = s[0], low = 256 - s[0];
        EXPECT_GT(high, 128);
        EXPECT_LE(high, 128 + 32) << "quiet";
        uint32_t changes = 0;
        for (uint32_t i = 0; i < c.samples; ++i) {
            ASSERT_TRUE(s[i] == high || s[i] == low) << "sample " << i << " = " << int(s[i]);
            if (i > 0 && s[i] != s[i - 1]) ++changes;
        }
        // Time runs from the first sample to the last, hence samples - 1. For tone440 this is 2 *
        // 440 * 7999 / 8000 = 879.89, so 879 changes; the 880th would fall just past the end.
        // "odd" gives 0.15 and must not change level at all.
        const double halfPeriods = 2.0 * c.frequency * (c.samples - 1) / c.rate;
        EXPECT_EQ(changes, uint32_t(halfPeriods)) << "frequency";
    }
}

// ---- refused arguments ----

TEST_F(PlaceholderTest, BadArgumentsRaiseValueErrorsNamingThem) {
    for (const ErrorCase& c : kErrors) {
        SCOPED_TRACE(c.name);
        const Bytes b = ReadFile(Path(std::string(c.name) + ".error"));
        const std::string text(b.begin(), b.end());
        // rfind with position 0 can match only at the start, which makes this a prefix test: the
        // wording after the listed part is free. A missing .error file reads as empty text and
        // fails here.
        EXPECT_EQ(text.rfind(std::string("ValueError: ") + c.message, 0), 0u) << text;
    }
}

}  // namespace

}  // namespace Placeholder_test
