// Image blobs and their decoders: every PNG layout, JPEG, GIF with bleed, our
// run-length format (hand-assembled operations and an independent encoder),
// raw blobs, records made from blobs, the texture scale, truncated and forged
// input, the decode jobs, PNG writing and the built-in image table. Images come
// from tools/imagewriter (JPEGs through cjpeg) and from giflib's encoder.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/textures/ImageDecode.h"
#include "platform/Files.h"
#include "platform/Thread.h"
#include "script/Error.h"
#include "support/CaptureConsole.h"
#include "support/ImageFuzz.h"
#include "support/QoiEncoder.h"

#ifndef TW_TEST_IMAGE_DIR
#error "TW_TEST_IMAGE_DIR names the folder of the written test images"
#endif

namespace ImageDecode_test {

namespace {

using Bytes = std::vector<uint8_t>;

// A path that cannot be opened gives an empty vector, not an error, because the stream iterators
// meet the end at once. Callers therefore check for an empty result before they trust a
// comparison.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
Bytes Image(const std::string& file) { return ReadFile(std::string(TW_TEST_IMAGE_DIR) + "/" + file); }

// A reference picture with four bytes a pixel in red, green, blue, alpha order. A width of 0 means
// the reference could not be loaded, which is why tests assert a positive width before they
// compare pixels.
struct Expected {
    int width = 0, height = 0;
    Bytes rgba;
};
// An .rgba file holds width and height as two 4-byte integers in the machine's byte order, then
// the pixels. A 17 x 9 picture takes 8 + 17 x 9 x 4 = 620 bytes. With fewer than 8 bytes the
// result stays 0 x 0 and empty.
Expected LoadExpected(const std::string& name) {
    Bytes b = Image(name + ".rgba");
    Expected e;
    if (b.size() < 8) return e;
    std::memcpy(&e.width, b.data(), 4);
    std::memcpy(&e.height, b.data() + 4, 4);
    e.rgba.assign(b.begin() + 8, b.end());
    return e;
}

// The decoded block as bytes (freed). The size is read by reference, after
// the decoder in the same call has set it.
Bytes Take(void* pixels, const int& w, const int& h) {
    Bytes out;
    // A failed decode becomes an empty vector, so comparing it with a non-empty reference fails
    // the test instead of reading through a null block.
    if (pixels == nullptr || w <= 0 || h <= 0) return out;
    const uint8_t* p = static_cast<const uint8_t*>(pixels);
    // The width is widened before the multiplication, so the byte count is worked out in size_t.
    // The copy has to be made before the block is released below.
    out.assign(p, p + static_cast<size_t>(w) * h * 4);
    MemFree(pixels);
    return out;
}

// A memory-manager copy of a blob, for records that take their blob over.
uint8_t* OwnedCopy(const Bytes& b) {
    // An empty blob still asks for one byte, so the allocation is never for zero bytes. The block
    // comes uncleared, and for other blobs the copy below fills it completely.
    uint8_t* copy = static_cast<uint8_t*>(MemAllocNoClear(b.size() ? b.size() : 1));
    if (!b.empty()) std::memcpy(copy, b.data(), b.size());
    return copy;
}

// Gives the largest difference of any single byte: {10, 200} against {12, 195} gives 5. Vectors of
// different length give 1000, above the 255 that two bytes can differ by, so they fail whatever
// tolerance a test allows.
int MaxDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// GIF from giflib's encoder: a palette, a screen, one image placed at
// (left, top) of the given size, an optional transparent index.
Bytes WriteGif(int screenW, int screenH, int left, int top, int w, int h, const std::vector<uint8_t>& indices,
               const std::vector<GifColorType>& colours, int transparent) {
    // mkstemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal. The descriptor is closed straight away because giflib opens
    // the file itself by name.
    char path[] = "/tmp/zgif_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    int error = 0;
    // The second argument tells giflib not to refuse an existing file. With true the open would
    // fail, since mkstemp has already created it.
    GifFileType* gif = EGifOpenFileName(path, false, &error);
    if (gif == nullptr) return {};
    // giflib accepts colour maps only with a power of two entries, so the size doubles from 2
    // until the colours fit: 3 colours need 4 entries. The added entries are black and serve as
    // filler.
    int size = 2;
    while (size < static_cast<int>(colours.size())) size *= 2;
    std::vector<GifColorType> padded(colours);
    padded.resize(size, GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(size, padded.data());
    // The version goes out with the screen descriptor, so it has to be chosen before that call.
    // The transparency extension belongs to the 89a version.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, screenW, screenH, 8, 0, map) == GIF_OK;
    if (transparent >= 0) {
        // The graphic control block: a flag byte whose lowest bit says that a transparent index
        // follows, a two-byte delay of 0, then the index. It has to be written before the image
        // descriptor, because it applies to the next image. A negative index leaves the whole
        // block out.
        const uint8_t gce[4] = {1, 0, 0, static_cast<uint8_t>(transparent)};
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, left, top, w, h, false, nullptr) == GIF_OK;
    // Each call writes one row of w indices, so the vector must hold w x h of them. The first
    // failed row ends the loop through ok.
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + static_cast<size_t>(y) * w), w) == GIF_OK;
    // Closing writes out the end of the file, so the file can be read back only after this. The
    // colour map made above is released separately, as giflib keeps its own copy for the screen.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    // A file that failed part way is not handed out. The caller gets an empty vector, and the
    // temporary file is removed in both cases.
    Bytes out = ok ? ReadFile(path) : Bytes();
    unlink(path);
    return out;
}

// Puts the global state that decoders use into a known condition around each test: the console,
// error suppression, the texture scale and the kept PNG. Console output collects in console.text,
// so a test that checks several inputs for messages has to clear the text between them.
class ImageDecodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Thread_MarkMainThread();
        // The earlier console is remembered before it is replaced. TearDown must put it back,
        // because the capturing console is a member and is destroyed with the fixture.
        saved = DebugConsole;
        DebugConsole = &console;
        Error_SetSuppressed(true);
        Image_SetTextureScale(1);
    }
    void TearDown() override {
        // PNG_Decode holds on to its first picture until it is freed. Without this call the next
        // test to use PNG_Decode would be given this test's pixels.
        PNG_FreeDecoded();
        Image_SetTextureScale(1);
        Error_SetSuppressed(false);
        DebugConsole = saved;
    }
    CaptureConsole console;
    tagIConsole* saved = nullptr;
};

// ---- PNG ----

TEST_F(ImageDecodeTest, EveryPngLayoutDecodesToItsRgbaPixels) {
    // Each name stands for a pair of files: the .png to decode and the .rgba with the pixels it
    // must give. A new layout needs both files and an entry here.
    const char* names[] = {"palette_trns", "palette4", "palette1_trns", "grey",  "grey1",     "grey2",
                           "grey4",        "grey16",   "grey_alpha",    "rgb",   "rgba",      "rgb16",
                           "rgba16",       "rgb_100x60", "rgb_3x1"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const Bytes png = Image(std::string(name) + ".png");
        const Expected e = LoadExpected(name);
        ASSERT_FALSE(png.empty());
        ASSERT_GT(e.width, 0);
        int w = 0, h = 0;
        ASSERT_TRUE(PNG_ReadSize(png.data(), int(png.size()), &w, &h));
        EXPECT_EQ(w, e.width);
        EXPECT_EQ(h, e.height);
        // Starts at 0, so the check after the call shows that the decoder itself reported the
        // format.
        uint32_t format = 0;
        void* pixels = Image_DecodeSource(png.data(), int(png.size()), false, &w, &h, &format);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(format, uint32_t(eSurface_RGBA8));
        EXPECT_EQ(w, e.width);
        EXPECT_EQ(h, e.height);
        EXPECT_EQ(Take(pixels, w, h), e.rgba);
        // The same through the plain reader.
        void* block = nullptr;
        // ReadPNG hands its block back through the last parameter and returns only success or
        // failure. Take then copies and frees it, as it does for a returned block.
        ASSERT_TRUE(ReadPNG(png.data(), int(png.size()), &w, &h, &block));
        EXPECT_EQ(Take(block, w, h), e.rgba);
    }
    // The text is not cleared between files, so this one check covers the whole list: no listed
    // layout may print a message.
    EXPECT_EQ(console.text, "");
}

// Band reads give the rows of the whole decode, whatever the band heights,
// and refuse rows beyond the image; a truncated image fails at a band before
// its end, the rows read before it being the image's.
TEST_F(ImageDecodeTest, PngRowsReadByBandsAreTheWholeDecodesRows) {
    const char* names[] = {"palette_trns", "palette1_trns", "grey1", "grey16", "grey_alpha", "rgb", "rgba16",
                           "rgb_100x60", "rgb_3x1"};
    for (const char* name : names) {
        const Bytes png = Image(std::string(name) + ".png");
        const Expected e = LoadExpected(name);
        ASSERT_GT(e.width, 0) << name;
        // The heights cover single rows, uneven bands and one read of everything. With 60 rows and
        // a band of 7 there are eight full bands and a last one of 4 rows.
        for (int band : {1, 2, 7, e.height}) {
            SCOPED_TRACE(std::string(name) + " by " + std::to_string(band));
            PngRowReader reader;
            ASSERT_TRUE(reader.Open(png.data(), int(png.size())));
            ASSERT_EQ(reader.Width(), e.width);
            ASSERT_EQ(reader.Height(), e.height);
            Bytes rows(size_t(e.width) * e.height * 4);
            for (int y = 0; y < e.height; y += band) {
                const int n = std::min(band, e.height - y);
                ASSERT_TRUE(reader.Read(rows.data() + size_t(y) * e.width * 4, n));
            }
            EXPECT_EQ(rows, e.rgba);
            // Room for one row of up to 128 pixels; the 100-pixel picture needs 400 of these 512
            // bytes. A wider picture in the list would need a larger buffer, since a reader that
            // wrongly accepted the extra row would write into it.
            uint8_t spare[4 * 128];
            EXPECT_FALSE(reader.Read(spare, 1)) << "a row past the last";
        }
    }
    // Cut inside its pixel data: a row fails before the last.
    const Bytes full = Image("rgb_100x60.png");
    const Expected e = LoadExpected("rgb_100x60");
    // Half of the file keeps the header, so Open succeeds, but it lacks part of the compressed
    // pixels.
    const Bytes cut(full.begin(), full.begin() + long(full.size() / 2));
    PngRowReader reader;
    ASSERT_TRUE(reader.Open(cut.data(), int(cut.size())));
    Bytes rows(size_t(e.width) * e.height * 4);
    // Counts the rows that were read before the first refusal. The comparison below is limited to
    // these, because the rest of the buffer holds nothing from the picture.
    int read = 0;
    while (read < e.height && reader.Read(rows.data() + size_t(read) * e.width * 4, 1)) ++read;
    EXPECT_LT(read, e.height);
    EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + long(read) * e.width * 4, e.rgba.begin()));
    // Asking for zero rows needs no data, so a refusal here can come only from the failure the
    // reader remembers.
    EXPECT_FALSE(reader.Read(rows.data(), 0)) << "a failed reader stays failed";
    EXPECT_NE(console.text.find("ReadPNG :: a PNG error occured\n"), std::string::npos);
    // Not a PNG: refused at the header.
    Bytes notPng = full;
    // Changes the P in the PNG signature, so the file is turned down before any chunk is looked
    // at.
    notPng[1] = 'Q';
    PngRowReader none;
    EXPECT_FALSE(none.Open(notPng.data(), int(notPng.size())));
    EXPECT_EQ(none.Width(), 0);
}

TEST_F(ImageDecodeTest, PngDecodeKeepsTheFirstImageUntilFreed) {
    const Bytes a = Image("rgb.png"), b = Image("grey.png");
    const Expected ea = LoadExpected("rgb"), eb = LoadExpected("grey");
    int w = 0, h = 0;
    // PNG_Decode keeps ownership of the block it returns. That is why this test copies the bytes
    // by range and releases them with PNG_FreeDecoded instead of using Take, which would free the
    // block itself.
    void* first = PNG_Decode(a.data(), int(a.size()), &w, &h, false);
    ASSERT_NE(first, nullptr);
    int w2 = 0, h2 = 0;
    void* second = PNG_Decode(b.data(), int(b.size()), &w2, &h2, false);
    // The second blob is not decoded: the same pointer comes back, and the sizes written are those
    // of the first picture. Callers have to free the kept picture before they decode another.
    EXPECT_EQ(second, first);
    EXPECT_EQ(w2, ea.width);
    EXPECT_EQ(h2, ea.height);
    // The length comes from the first picture's reference, because these are its pixels although
    // the call was given the second blob.
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(second), static_cast<uint8_t*>(second) + ea.rgba.size()), ea.rgba);
    PNG_FreeDecoded();
    void* third = PNG_Decode(b.data(), int(b.size()), &w2, &h2, false);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(w2, eb.width);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(third), static_cast<uint8_t*>(third) + eb.rgba.size()), eb.rgba);
}

TEST_F(ImageDecodeTest, PngDecodeFailureGivesMinusOneAndTheMessages) {
    Bytes notPng = Image("rgb.png");
    notPng[1] = 'Q';
    int w = 0, h = 0;
    EXPECT_EQ(PNG_Decode(notPng.data(), int(notPng.size()), &w, &h, false), nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    // The exact text also fixes the order: first the reason from the signature check, then the
    // general message of the reader.
    EXPECT_EQ(console.text, "Not a PNG\nReadPNG :: a PNG error occured\n");
    // The failed read left no state behind: the next decode reads its blob.
    const Bytes good = Image("grey.png");
    EXPECT_NE(PNG_Decode(good.data(), int(good.size()), &w, &h, false), nullptr);
    EXPECT_EQ(w, LoadExpected("grey").width);
}

// ---- halving by the texture scale ----

Bytes ScaleDownReference(const Bytes& src, int ow, int oh, int nw, int nh) {
    // Straight from the rule: 16.16 steps, the 2 x 2 block at (X, Y), sum >> 2.
    Bytes out(static_cast<size_t>(nw) * nh * 4);
    // The steps are fixed-point numbers with 16 fraction bits. From 100 to 50 columns the step is
    // 100 x 65536 / 50 = 131072, which is 2.0, so output column 3 starts at source column 6.
    const int64_t sx = int64_t(ow) * 65536 / nw, sy = int64_t(oh) * 65536 / nh;
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            // Nothing is clamped here, so the block must lie inside the source, as it does when
            // both sides are halved: output column 49 of 50 gives X = 98, and column 99 is the
            // last one read.
            const int64_t X = (x * sx) >> 16, Y = (y * sy) >> 16;
            for (int c = 0; c < 4; ++c) {
                const int sum = src[(Y * ow + X) * 4 + c] + src[(Y * ow + X + 1) * 4 + c] +
                                src[((Y + 1) * ow + X) * 4 + c] + src[((Y + 1) * ow + X + 1) * 4 + c];
                // The two low bits are dropped, not rounded: a sum of 46 gives 11, although the
                // mean is 11.5.
                out[(size_t(y) * nw + x) * 4 + c] = uint8_t(sum >> 2);
            }
        }
    return out;
}

TEST_F(ImageDecodeTest, TextureScaleFourQuartersAScalablePng) {
    const Bytes png = Image("rgb_100x60.png"), tiny = Image("rgb_3x1.png");
    const Expected e = LoadExpected("rgb_100x60");
    const Bytes once = ScaleDownReference(e.rgba, 100, 60, 50, 30);
    // Scale 4 means two halvings, and each one truncates. The reference is therefore applied
    // twice; a single mean over 4 x 4 blocks could differ by the lost fractions.
    const Bytes twice = ScaleDownReference(once, 50, 30, 25, 15);
    Image_SetTextureScale(4);
    int w = 0, h = 0;
    void* pixels = PNG_Decode(png.data(), int(png.size()), &w, &h, true);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 25);
    EXPECT_EQ(h, 15);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + twice.size()), twice);
    PNG_FreeDecoded();
    // A 3 x 1 image is one row high: never halved.
    EXPECT_NE(PNG_Decode(tiny.data(), int(tiny.size()), &w, &h, true), nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 1);
    PNG_FreeDecoded();
    // Without halving asked (a texture with flag 2), the full size.
    uint32_t format = 0;
    // The scale is still 4 at this point, so the full size shows that the false argument alone
    // turns halving off.
    EXPECT_EQ(Take(Image_DecodeSource(png.data(), int(png.size()), false, &w, &h, &format), w, h), e.rgba);
    EXPECT_EQ(w, 100);
    // The other decoders never halve.
    const Bytes gif = Image("gif_seed.gif");
    EXPECT_EQ(Take(ReadGIF(gif.data(), int(gif.size()), &w, &h, false), w, h), LoadExpected("gif_seed").rgba);
}

TEST_F(ImageDecodeTest, ScaleDownAveragesTwoByTwoBlocksInPlace) {
    // 4 x 2 to 2 x 1: each output pixel is the truncated mean of one 2 x 2 block.
    Bytes px = {10, 20, 30, 40,  11, 21, 31, 41,  200, 0, 0, 255,  100, 0, 0, 255,
                12, 22, 32, 42,  13, 23, 33, 43,  0, 200, 0, 255,  0, 100, 0, 255};
    // Source and destination are the same array. This works because an output pixel is written no
    // further along than the block it is read from. The first red is (10 + 11 + 12 + 13) >> 2 =
    // 11, and the second is (200 + 100 + 0 + 0) >> 2 = 75.
    Image_ScaleDown(2, 1, px.data(), 4, 2, px.data());
    const Bytes want = {11, 21, 31, 41, 75, 75, 0, 255};
    EXPECT_EQ(Bytes(px.begin(), px.begin() + 8), want);
    // Enlarging reads no pixel past the last column or row.
    Bytes one = {8, 16, 24, 32};
    Bytes out(2 * 2 * 4);
    // The 2 x 2 block at the only pixel would reach one column and one row too far. When the reads
    // are held to the last column and row, all four samples are the same pixel, so each output
    // pixel equals it.
    Image_ScaleDown(2, 2, out.data(), 1, 1, one.data());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Bytes(out.begin() + i * 4, out.begin() + i * 4 + 4), one);
}

// ---- records from blobs ----

Bytes RawBlob(int w, int h, uint32_t field, int bytesPerPixel) {
    // Builds a raw blob: a 16-byte header of magic, width, height and format field, then the
    // pixels. A 5 x 3 picture with two bytes a pixel takes 16 + 30 = 46 bytes. In these tests
    // field 1 goes with two bytes a pixel, and fields 0 and 2 with four.
    Bytes b(16 + size_t(w) * h * bytesPerPixel);
    std::memcpy(b.data(), "RAW ", 4);
    std::memcpy(b.data() + 4, &w, 4);
    std::memcpy(b.data() + 8, &h, 4);
    std::memcpy(b.data() + 12, &field, 4);
    // Neighbouring bytes differ by 7 modulo 256, so pixels read from a wrong offset do not match:
    // byte 16 holds 112 and byte 17 holds 119.
    for (size_t i = 16; i < b.size(); ++i) b[i] = uint8_t(i * 7);
    return b;
}

TEST_F(ImageDecodeTest, RecordsFromBlobsTakeSizeAndFormatFromTheHeader) {
    struct Case {
        const char* what;
        Bytes blob;
        bool scalable;
        int width, height;
        uint32_t format;
        int bits;
        uint32_t flags;
        // Text that must appear on the console. An empty string is found in any text, so those
        // cases make no demand on the output.
        const char* message;
    };
    Bytes brokenPng = Image("rgb.png");
    brokenPng.resize(20);  // the signature, then a cut-off header chunk
    Bytes jpegOddFourth = Image("jpeg_colour.jpg");
    jpegOddFourth[3] = 0x00;
    // The no-halving flag appears only for PNG and JPEG cases made with scalable false; the raw
    // blob made that way has no flag. The cut PNG still gives a record, 1 x 1 with format 0 and 16
    // bits, together with a message, so a non-null record does not prove a readable picture.
    const Case cases[] = {
        {"raw 16-bit", RawBlob(5, 3, 1, 2), true, 5, 3, eSurface_RGBA4, 16, 0, ""},
        {"raw field 2", RawBlob(4, 2, 2, 4), false, 4, 2, eSurface_RGBA8, 32, 0, ""},
        {"png scalable", Image("rgba.png"), true, 17, 9, eSurface_RGBA8, 32, 0, ""},
        {"png fixed", Image("rgba.png"), false, 17, 9, eSurface_RGBA8, 32, GR_TEXTURE_NO_HALVING, ""},
        {"gif", Image("gif_seed.gif"), true, 20, 7, eSurface_RGBA8, 32, 0, ""},
        {"jpeg", Image("jpeg_colour.jpg"), true, 40, 24, eSurface_RGBA8, 32, 0, ""},
        {"fioq", Image("fioq_seed.fioq"), true, 16, 9, eSurface_RGBA8, 32, 0, ""},
        {"2zoq", Image("packed_seed.2zoq"), true, 16, 9, eSurface_RGBA8, 32, 0, ""},
        {"png header cut", brokenPng, true, 1, 1, 0, 16, 0, "an error occured"},
        // FF D8 FF is enough to count as JPEG; libjpeg skips the stray byte.
        {"jpeg fourth byte", jpegOddFourth, false, 40, 24, eSurface_RGBA8, 32, GR_TEXTURE_NO_HALVING, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        console.text.clear();
        ImageInfo info{};
        // The record takes the blob over, so each case passes a fresh copy from the memory
        // manager. GR_Texture_Free at the end of the loop releases the record; the case keeps its
        // own bytes.
        GRTexture* t = GR_Texture_CreateFromImage(OwnedCopy(c.blob), int(c.blob.size()), &info, 0, c.scalable, true);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(t->height, c.height);
        EXPECT_EQ(t->format, c.format);
        EXPECT_EQ(t->flags & GR_TEXTURE_NO_HALVING, c.flags);
        EXPECT_EQ(t->textureId, -1);
        EXPECT_EQ(t->sourceSize, int(c.blob.size()));
        // A new record goes to the front of the texture list.
        EXPECT_EQ(GR_Texture_ListHead(), t);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.bitsPerPixel, c.bits);
        EXPECT_NE(console.text.find(c.message), std::string::npos) << console.text;
        GR_Texture_Free(t);
    }
    int w = 0, h = 0;
    uint32_t format = 0;
    EXPECT_EQ(Take(Image_DecodeSource(jpegOddFourth.data(), int(jpegOddFourth.size()), true, &w, &h, &format), w, h).size(),
              40u * 24 * 4);
    const Bytes unknown = {'B', 'M', 'P', '!', 0, 0, 0, 0};
    ImageInfo info{};
    // The last argument is false because the bytes belong to a local vector, which no record may
    // take over.
    EXPECT_EQ(GR_Texture_CreateFromImage(unknown.data(), int(unknown.size()), &info, 0, true, false), nullptr);
    EXPECT_EQ(Image_DecodeSource(unknown.data(), int(unknown.size()), true, &w, &h, &format), nullptr);
}

TEST_F(ImageDecodeTest, RawBlobsDecodeTheirPixelsAsTheyStand) {
    const Bytes b16 = RawBlob(3, 2, 1, 2), b32 = RawBlob(3, 2, 0, 4);
    int w = 0, h = 0;
    uint32_t format = 0;
    void* p = Image_DecodeSource(b16.data(), int(b16.size()), true, &w, &h, &format);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(format, uint32_t(eSurface_RGBA4));
    // Take cannot be used for this format. It assumes four bytes a pixel and would copy 24 bytes
    // from a block of 3 x 2 x 2 = 12, so the bytes are compared by range and freed by hand.
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + 12), Bytes(b16.begin() + 16, b16.end()));
    MemFree(p);
    p = Image_DecodeSource(b32.data(), int(b32.size()), true, &w, &h, &format);
    EXPECT_EQ(format, uint32_t(eSurface_RGBA8));
    EXPECT_EQ(Take(p, w, h), Bytes(b32.begin() + 16, b32.end()));
    // The header may not promise more pixels than the blob holds.
    const Bytes cut(b32.begin(), b32.end() - 1);
    EXPECT_EQ(Image_DecodeSource(cut.data(), int(cut.size()), true, &w, &h, &format), nullptr);
}

// ---- JPEG ----

TEST_F(ImageDecodeTest, JpegDecodesGreyExactlyAndColourCloseToItsSource) {
    struct Case {
        const char* name;
        int tolerance;
    };
    // Grey pictures must match their reference exactly, while colour may be off by up to 10 in any
    // byte, since the format is lossy. Baseline and progressive files are held to the same limits.
    const Case cases[] = {{"jpeg_grey_blocks", 0},
                          {"jpeg_grey_blocks_progressive", 0},
                          {"jpeg_colour", 10},
                          {"jpeg_colour_progressive", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpg = Image(std::string(c.name) + ".jpg");
        const Expected e = LoadExpected(c.name);
        int w = 0, h = 0;
        ASSERT_TRUE(JPEG_ReadSize(jpg.data(), int(jpg.size()), &w, &h));
        EXPECT_EQ(w, e.width);
        EXPECT_EQ(h, e.height);
        const Bytes got = Take(ReadJPEG(jpg.data(), int(jpg.size()), &w, &h), w, h);
        ASSERT_EQ(got.size(), e.rgba.size());
        EXPECT_LE(MaxDifference(got, e.rgba), c.tolerance);
        // JPEG carries no alpha, so the decoder has to fill in 255 for each pixel. The loop starts
        // at byte 3 and steps by 4 to visit just the alpha bytes.
        for (size_t i = 3; i < got.size(); i += 4) ASSERT_EQ(got[i], 255);
    }
}

TEST_F(ImageDecodeTest, JpegFatalErrorReturnsNullAndReportsTheMessage) {
    Bytes jpg = Image("jpeg_colour.jpg");
    // A sample precision of 0 in the frame header: libjpeg stops with a fatal error.
    bool found = false;
    // Looks for the baseline frame marker FF C0. Two length bytes follow it, which puts the
    // precision at i + 4. The search starts at 2, after the start-of-image marker, and stops at
    // the first match.
    for (size_t i = 2; i + 4 < jpg.size() && !found; ++i)
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
            jpg[i + 4] = 0;
            found = true;
        }
    ASSERT_TRUE(found);
    const int before = Error_RaisedCount();
    // The sizes start at a value the decoder would not choose, so the -1 below must have been
    // written by the failing call.
    int w = 7, h = 7;
    EXPECT_EQ(ReadJPEG(jpg.data(), int(jpg.size()), &w, &h), nullptr);
    EXPECT_EQ(w, -1);
    // Errors are still counted while the fixture suppresses them. The count is compared with its
    // value from just before, because it runs on across tests.
    EXPECT_EQ(Error_RaisedCount(), before + 1);
    EXPECT_NE(std::string(Error_LastRaised()), "");
    // A format directive in the data never reaches a printf format.
    EXPECT_EQ(std::string(Error_LastRaised()).find("%"), std::string::npos);
}

// ---- GIF ----

TEST_F(ImageDecodeTest, GifBleedAveragesTheOpaqueNeighbours) {
    // Index 1 is the transparent one. Its grey 9, 9, 9 matches neither neighbour, so the result
    // shows whether the stored colour or the average was used.
    const std::vector<GifColorType> colours = {{255, 0, 0}, {9, 9, 9}, {0, 0, 255}};
    // red, transparent, blue
    const Bytes gif = WriteGif(3, 1, 0, 0, 3, 1, {0, 1, 2}, colours, 1);
    ASSERT_FALSE(gif.empty());
    int w = 0, h = 0;
    const Bytes bled = Take(ReadGIF(gif.data(), int(gif.size()), &w, &h, true), w, h);
    // The middle pixel takes the mean of red and blue: (255 + 0) / 2 = 127 in both channels, cut
    // down from 127.5. Its alpha stays 0, and the opaque pixels are unchanged.
    const Bytes want = {255, 0, 0, 255, 127, 0, 127, 0, 0, 0, 255, 255};
    EXPECT_EQ(bled, want);
    const Bytes plain = Take(ReadGIF(gif.data(), int(gif.size()), &w, &h, false), w, h);
    const Bytes wantPlain = {255, 0, 0, 255, 9, 9, 9, 0, 0, 0, 255, 255};
    EXPECT_EQ(plain, wantPlain);
    // A transparent pixel with no opaque neighbour keeps its colour.
    const Bytes lonely = WriteGif(3, 3, 0, 0, 3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}, colours, 1);
    const Bytes all = Take(ReadGIF(lonely.data(), int(lonely.size()), &w, &h, true), w, h);
    ASSERT_EQ(all.size(), 36u);
    // Bytes 16 to 19 are pixel 4, the centre of the 3 x 3 picture. All eight of its neighbours
    // exist and are transparent, so there is no colour to average.
    EXPECT_EQ(Bytes(all.begin() + 16, all.begin() + 20), (Bytes{9, 9, 9, 0}));
}

TEST_F(ImageDecodeTest, GifDecodesTheFirstImageOnItsScreen) {
    // The writer's GIF (fixed-width codes) decodes exactly.
    const Bytes seed = Image("gif_seed.gif");
    int w = 0, h = 0;
    EXPECT_TRUE(GIF_ReadSize(seed.data(), int(seed.size()), &w, &h));
    EXPECT_EQ(Take(ReadGIF(seed.data(), int(seed.size()), &w, &h, false), w, h), LoadExpected("gif_seed").rgba);
    // An image smaller than the screen lands at its offset; the rest stays
    // transparent black and nothing is read past the image's rows.
    const std::vector<GifColorType> colours = {{10, 20, 30}, {40, 50, 60}};
    // The negative index writes no transparency block, so any zero alpha in the result comes from
    // the part of the screen that the image does not cover. The image covers columns 1 and 2 of
    // rows 1 and 2.
    const Bytes gif = WriteGif(4, 3, 1, 1, 2, 2, {0, 1, 1, 0}, colours, -1);
    const Bytes got = Take(ReadGIF(gif.data(), int(gif.size()), &w, &h, false), w, h);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 3);
    // Copies the four bytes of one screen pixel. On this 4-wide screen (2, 1) starts at byte (1 x
    // 4 + 2) x 4 = 24.
    auto at = [&](int x, int y) { return Bytes(got.begin() + (y * 4 + x) * 4, got.begin() + (y * 4 + x) * 4 + 4); };
    EXPECT_EQ(at(0, 0), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(at(1, 1), (Bytes{10, 20, 30, 255}));
    EXPECT_EQ(at(2, 1), (Bytes{40, 50, 60, 255}));
    EXPECT_EQ(at(1, 2), (Bytes{40, 50, 60, 255}));
    EXPECT_EQ(at(3, 2), (Bytes{0, 0, 0, 0}));
}

// ---- the run-length format ----

Bytes Blob(const char* magic, int w, int h, const Bytes& ops) {
    // The header is 12 bytes: the magic, width and height as 16-bit values with the low byte
    // first, and four bytes left at zero. A width of 300 becomes 44, 1. The operations start at
    // byte 12.
    Bytes b = {uint8_t(magic[0]), uint8_t(magic[1]), uint8_t(magic[2]), uint8_t(magic[3]),
               uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0, 0, 0, 0};
    b.resize(12 + ops.size());
    for (size_t i = 0; i < ops.size(); ++i) b[12 + i] = ops[i];
    return b;
}

Bytes Pixels(std::initializer_list<std::array<uint8_t, 4>> list) {
    Bytes out;
    for (const auto& p : list) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Repeat(std::array<uint8_t, 4> p, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(ImageDecodeTest, EachRunLengthOperationDoesWhatItsTableSays) {
    struct Case {
        const char* what;
        int w, h;
        Bytes ops;
        Bytes want;
    };
    // Decoding starts from the pixel (0, 0, 0, 255) and a table of zeroed slots. A short run has
    // its length less 1 in five bits: 0x40 repeats once and 0x5F 32 times. A long run has its
    // length less 33 in thirteen bits: 0x60 0x00 gives 33 and 0x7F 0xFF gives 8191 + 33 = 8224. In
    // the set operation the low four bits choose red, green, blue and alpha, so 0xF5 is followed
    // by two bytes and 0xFF by four.
    const Case cases[] = {
        {"set all, short run of 1", 2, 1, {0xFF, 1, 2, 3, 4, 0x40}, Pixels({{1, 2, 3, 4}, {1, 2, 3, 4}})},
        {"short run of 32 from the start pixel", 32, 1, {0x5F}, Repeat({0, 0, 0, 255}, 32)},
        {"long run of 33", 33, 1, {0x60, 0x00}, Repeat({0, 0, 0, 255}, 33)},
        {"long run of 8224", 8224, 1, {0x7F, 0xFF}, Repeat({0, 0, 0, 255}, 8224)},
        // 10 01 11 10: red +1, green -1, blue -2
        {"small difference", 1, 1, {0x9E}, Pixels({{1, 255, 254, 255}})},
        // red -16; green +7, blue -8
        {"medium difference", 1, 1, {0xD0, 0x78}, Pixels({{240, 7, 248, 255}})},
        // red +15 (01111), green -16 (10000), blue +1 (00001), alpha -1 (11111)
        {"large difference", 1, 1, {0xE7, 0xC0, 0x3F}, Pixels({{15, 240, 1, 254}})},
        {"set green and alpha only", 1, 1, {0xF5, 77, 88}, Pixels({{0, 77, 0, 88}})},
        // A = (1,2,3,4) hashes to 4; B = (8,0,0,255) to 55. After B and a run,
        // index 4 brings back A: written once, table untouched.
        {"index after a run", 5, 1, {0xFF, 1, 2, 3, 4, 0xFF, 8, 0, 0, 255, 0x41, 0x04},
         Pixels({{1, 2, 3, 4}, {8, 0, 0, 255}, {8, 0, 0, 255}, {8, 0, 0, 255}, {1, 2, 3, 4}})},
        {"index of an empty slot", 1, 1, {0x09}, Pixels({{0, 0, 0, 0}})},
        // 10 11 01 00 gives (255, 1, 0, 255), stored at (255 ^ 1 ^ 0 ^ 255) & 63 = 1.
        {"index after differences", 3, 1, {0xB4, 0x40, 0x01},
         Pixels({{255, 1, 0, 255}, {255, 1, 0, 255}, {255, 1, 0, 255}})},
        {"run cut at the end of the output", 4, 1, {0x5F}, Repeat({0, 0, 0, 255}, 4)},
        {"two rows", 2, 2, {0xF8, 9, 0x42}, Pixels({{9, 0, 0, 255}, {9, 0, 0, 255}, {9, 0, 0, 255}, {9, 0, 0, 255}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes blob = Blob("fioq", c.w, c.h, c.ops);
        int w = 0, h = 0;
        // Take reads w and h once the decoder has filled them in, so the length compared below
        // also depends on the decoded size.
        const Bytes got = Take(QOI_Decode(blob.data(), int(blob.size()), &w, &h), w, h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(got, c.want);
    }
}

// A 64 x 64 image with every kind of change the format has.
Bytes VariedImage(int w, int h) {
    Bytes px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            // Bands are eight rows high. With 64 rows, bands 0 to 4 each have their own pattern
            // and the last 24 rows are noise; a picture under 48 rows would lack some of that.
            const int band = y / 8;
            if (band == 0) {  // flat runs
                p[0] = 200, p[1] = 10, p[2] = 10, p[3] = 255;
            } else if (band == 1) {  // small steps
                p[0] = uint8_t(x), p[1] = uint8_t(x / 2), p[2] = uint8_t(y), p[3] = 255;
            } else if (band == 2) {  // medium steps
                p[0] = uint8_t(x * 9), p[1] = uint8_t(x * 5), p[2] = uint8_t(y * 3), p[3] = 255;
            } else if (band == 3) {  // large steps with alpha
                p[0] = uint8_t(x * 13), p[1] = uint8_t(x * 11), p[2] = uint8_t(x * 3), p[3] = uint8_t(255 - x * 3);
            } else if (band == 4) {  // two colours taking turns: index operations
                // The colour changes every three columns, so each colour comes back soon after it
                // was last seen, while its table slot can still hold it.
                const bool a = (x / 3) % 2 == 0;
                p[0] = a ? 50 : 120, p[1] = a ? 60 : 0, p[2] = a ? 70 : 33, p[3] = 255;
            } else {  // noise: set channels
                // Both products are taken before the exclusive or and wrap as unsigned numbers, so
                // the noise is the same on each run.
                const uint32_t v = uint32_t(x * 2654435761u ^ y * 40503u);
                p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
            }
        }
    return px;
}

TEST_F(ImageDecodeTest, EncodedImagesDecodePlainAndPacked) {
    struct Case {
        const char* what;
        int w, h;
        Bytes rgba;
    };
    const Case cases[] = {
        {"every operation", 64, 64, VariedImage(64, 64)},
        // a new colour, then runs of 1, 32, 33, 8224 and 8225 (a long run and a short one)
        {"run lengths", 2 + 33 + 34 + 8225 + 8226, 1,
         [] {
             Bytes b;
             // Each entry writes n + 1 pixels: the first introduces the colour and the other n
             // form the run. The case's width is the sum of these, 16520, so a change to this list
             // needs the same change there.
             for (auto [n, c] : {std::pair{1, 1}, {32, 2}, {33, 3}, {8224, 4}, {8225, 5}}) {
                 Bytes r = Repeat({uint8_t(c * 40), 0, uint8_t(c), 255}, n + 1);
                 b.insert(b.end(), r.begin(), r.end());
             }
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qoi_test::OpCounts counts;
        // The encoder is separate from the decoder under test. It also counts the operations it
        // emits, which the checks below use.
        const Bytes fioq = qoi_test::Encode(c.rgba.data(), c.w, c.h, &counts);
        int w = 0, h = 0;
        EXPECT_EQ(Take(QOI_Decode(fioq.data(), int(fioq.size()), &w, &h), w, h), c.rgba);
        const Bytes packed = qoi_test::Pack(fioq);
        ASSERT_FALSE(packed.empty());
        uint32_t format = 0;
        EXPECT_EQ(Take(Image_DecodeSource(packed.data(), int(packed.size()), true, &w, &h, &format), w, h), c.rgba);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // A round trip alone does not show which operations took part. These counts make the test
        // fail if the varied picture stops producing one of the kinds.
        if (c.w == 64) {
            EXPECT_GT(counts.index, 0);
            EXPECT_GT(counts.shortRun, 0);
            EXPECT_GT(counts.longRun, 0);
            EXPECT_GT(counts.small, 0);
            EXPECT_GT(counts.medium, 0);
            EXPECT_GT(counts.large, 0);
            EXPECT_GT(counts.set, 0);
        } else {
            // The run of 8225 is one more than a long run can hold, so it splits into 8224 and 1
            // and adds to both counters.
            EXPECT_EQ(counts.longRun, 3);  // 33, 8224, and 8224 of the 8225
            EXPECT_EQ(counts.shortRun, 3);  // 1, 32, and the last 1 of the 8225
        }
    }
    // The writer's blobs (its own encoder, bzip2 from Python) decode too.
    for (const char* name : {"fioq_seed.fioq", "packed_seed.2zoq"}) {
        // QOI_Decode is given the plain and the packed blob alike, and both must give the same
        // reference pixels.
        const Bytes b = Image(name);
        int w = 0, h = 0;
        EXPECT_EQ(Take(QOI_Decode(b.data(), int(b.size()), &w, &h), w, h), LoadExpected("fioq_seed").rgba) << name;
    }
}

// ---- broken input ----

void PutU32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
// PNG stores its numbers with the highest byte first, unlike the machine-order writes of PutU32.
void PutBE32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}
// Rewrites a PNG's IHDR width and height with a valid CRC.
Bytes PngWithSize(Bytes png, uint32_t w, uint32_t h) {
    // The picture arrives by value, so the caller's copy stays intact. Width and height stand at
    // 16 and 20, after the 8-byte signature and the chunk's length and type. The checksum at 29
    // covers 17 bytes, the type and 13 data bytes, so it has to be computed last. With a stale
    // checksum the file would be refused for that and not for its size.
    PutBE32(png, 16, w);
    PutBE32(png, 20, h);
    PutBE32(png, 29, uint32_t(crc32(0, png.data() + 12, 17)));
    return png;
}

TEST_F(ImageDecodeTest, TruncatedBlobsFailOrDecodeTheWholeImage) {
    const char* files[] = {"rgba.png", "palette_trns.png", "grey1.png", "gif_seed.gif", "jpeg_colour.jpg",
                           "jpeg_grey_blocks_progressive.jpg", "fioq_seed.fioq", "packed_seed.2zoq", "raw_seed.raw"};
    for (const char* file : files) {
        const Bytes full = Image(file);
        ASSERT_GT(full.size(), 20u) << file;
        int fw = 0, fh = 0;
        uint32_t format = 0;
        // The uncut file is decoded first, as the reference for any cut that still decodes.
        const Bytes whole = Take(Image_DecodeSource(full.data(), int(full.size()), false, &fw, &fh, &format), fw, fh);
        ASSERT_FALSE(whole.empty()) << file;
        const size_t n = full.size();
        for (size_t length : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(8), size_t(12), size_t(16), n / 4,
                              n / 2, n - 40, n - 2, n - 1}) {
            SCOPED_TRACE(std::string(file) + " cut at " + std::to_string(length));
            // An exact-size heap copy: ASan sees any read past its end.
            uint8_t* cut = static_cast<uint8_t*>(std::malloc(length ? length : 1));
            std::memcpy(cut, full.data(), length);
            int w = 0, h = 0;
            void* p = Image_DecodeSource(cut, int(length), false, &w, &h, &format);
            if (p != nullptr) {
                // Only a cut that loses no pixel data may decode, and then to the whole image.
                EXPECT_EQ(Take(p, w, h), whole);
            } else {
                // A null result has to come with the size -1, even for a cut of length 0 where
                // there is no magic to recognise.
                EXPECT_EQ(w, -1);
            }
            // The same cut bytes also go through the fuzz target's body. Its result is not checked
            // here; the run is for the reads it makes.
            ImageFuzz_RunOne(cut, length);
            std::free(cut);
        }
    }
}

// A changed byte inside the compressed pixels is caught by the chunk's CRC
// whichever way the image is read (whole, or band by band into uploads).
TEST_F(ImageDecodeTest, ChangedPixelBytesAreRefusedByTheChunkCrc) {
    const Bytes good = Image("rgb_100x60.png");
    size_t idat = 0;
    // Steps from chunk to chunk, starting after the 8-byte signature. Each chunk has a 4-byte
    // length, a 4-byte type, its data and a 4-byte checksum, so the next one starts 12 + length
    // bytes on.
    for (size_t at = 8; at + 12 <= good.size();) {
        const uint32_t length = uint32_t(good[at]) << 24 | uint32_t(good[at + 1]) << 16 | uint32_t(good[at + 2]) << 8 |
                                good[at + 3];
        // A data chunk of more than 8 bytes is needed, so that the offsets tried below all fall
        // inside its data.
        if (std::memcmp(good.data() + at + 4, "IDAT", 4) == 0 && length > 8) {
            idat = at;
            break;
        }
        at += 12 + length;
    }
    ASSERT_NE(idat, 0u) << "the test image has an IDAT chunk";
    const uint32_t length = uint32_t(good[idat]) << 24 | uint32_t(good[idat + 1]) << 16 |
                            uint32_t(good[idat + 2]) << 8 | good[idat + 3];
    // A byte near the start, one in the middle and the last one, so the damage falls both early
    // and late in the compressed stream.
    for (size_t offset : {size_t(2), size_t(length / 2), size_t(length - 1)}) {
        SCOPED_TRACE("byte " + std::to_string(offset) + " of the pixel data");
        Bytes changed = good;
        // The data begins 8 bytes into the chunk. The exclusive or with a non-zero value is
        // certain to change the byte, whatever it held.
        changed[idat + 8 + offset] ^= 0x5A;
        int w = 0, h = 0;
        uint32_t format = 0;
        EXPECT_EQ(Image_DecodeSource(changed.data(), int(changed.size()), false, &w, &h, &format), nullptr);
        EXPECT_EQ(w, -1);
        PngRowReader reader;
        // The damage may show when the reader opens or at some later row. Either is accepted, as
        // long as not all rows come through.
        bool allRows = reader.Open(changed.data(), int(changed.size()));
        if (allRows) {
            // One row is enough room, since each read overwrites the last and only success matters
            // here.
            Bytes rows(size_t(reader.Width()) * 4);
            // The CRC is checked once the chunk's bytes are all read: by the last row at the latest.
            for (int y = 0; y < reader.Height() && allRows; ++y) allRows = reader.Read(rows.data(), 1);
        }
        EXPECT_FALSE(allRows);
        EXPECT_NE(console.text.find("ReadPNG :: a PNG error occured\n"), std::string::npos);
        console.text.clear();
    }
}

TEST_F(ImageDecodeTest, ForgedHeadersFailWithoutHugeBlocks) {
    Bytes page = Image("rgb.png");
    Bytes gifHuge = Image("gif_seed.gif");
    gifHuge[6] = gifHuge[7] = gifHuge[8] = gifHuge[9] = 0xFF;  // a 65535 x 65535 screen
    Bytes jpegHuge = Image("jpeg_grey_blocks.jpg");
    // Height and width follow the marker, the two length bytes and the precision byte, so they
    // take up i + 5 to i + 8.
    for (size_t i = 2; i + 8 < jpegHuge.size(); ++i)
        if (jpegHuge[i] == 0xFF && jpegHuge[i + 1] == 0xC0) {  // SOF0: height and width
            jpegHuge[i + 5] = jpegHuge[i + 6] = jpegHuge[i + 7] = jpegHuge[i + 8] = 0xFF;
            break;
        }
    Bytes fioqHuge = Image("fioq_seed.fioq");
    // Bytes 4 to 7 are the two 16-bit sizes, so both become 65535, the largest the header can
    // express.
    fioqHuge[4] = fioqHuge[5] = fioqHuge[6] = fioqHuge[7] = 0xFF;
    // "2zoq" whose unpacked length is shorter than the bzip2 data unpacks to.
    Bytes packedShort = Image("packed_seed.2zoq");
    PutU32(packedShort, 8, 40);
    // ... or far larger than any image of its size could need.
    Bytes packedLong = Image("packed_seed.2zoq");
    PutU32(packedLong, 8, 0x7FFFFFF0u);
    // ... or whose unpacked header is larger than the outer one.
    Bytes innerLarger;
    {
        Bytes fioq = Image("fioq_seed.fioq");
        // The forged width is packed first, and the outer width is then set back to 16. Outer and
        // inner headers now disagree, which a blob packed in one go would not show.
        fioq[4] = 40;  // the unpacked blob claims 40 x 9 pixels of a 16 x 9 outer header
        innerLarger = qoi_test::Pack(fioq);
        innerLarger[4] = 16;
    }
    // Operations end before the pixels do.
    const Bytes opsShort = Blob("fioq", 4, 4, {0xFF, 1, 2, 3, 4, 0x41});
    // 0xFF calls for four channel bytes, but just two follow.
    const Bytes setCut = Blob("fioq", 1, 1, {0xFF, 1, 2});
    const Bytes zero = Blob("fioq", 0, 5, {0x40});
    Bytes rawHuge = RawBlob(2, 2, 0, 4);
    // At 2^30 columns, 2 rows and 4 bytes a pixel the data would need 2^33 bytes. That product is
    // 0 in 32-bit arithmetic, so the length check has to be made in a wider type.
    PutU32(rawHuge, 4, 0x40000000u);
    struct Case {
        const char* what;
        Bytes blob;
        const char* message;
    };
    const Case cases[] = {
        {"png 2^30 x 2^30", PngWithSize(page, 1u << 30, 1u << 30), "ReadPNG :: a PNG error occured\n"},
        {"png 60000 x 60000", PngWithSize(page, 60000, 60000), "ReadPNG :: a PNG error occured\n"},
        {"png 0 x 5", PngWithSize(page, 0, 5), "ReadPNG :: a PNG error occured\n"},
        {"gif 65535 x 65535", gifHuge, "ReadGIF :: a GIF error occured\n"},
        {"jpeg 65535 x 65535", jpegHuge, ""},
        {"fioq 65535 x 65535", fioqHuge, ""},
        {"2zoq length short", packedShort, ""},
        {"2zoq length long", packedLong, ""},
        {"2zoq inner larger", innerLarger, ""},
        {"fioq ops end early", opsShort, ""},
        {"fioq set cut off", setCut, ""},
        {"fioq zero width", zero, ""},
        {"raw 2^30 wide", rawHuge, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        console.text.clear();
        int w = 0, h = 0;
        uint32_t format = 0;
        EXPECT_EQ(Image_DecodeSource(c.blob.data(), int(c.blob.size()), false, &w, &h, &format), nullptr);
        // The sizes were 0 before the call, so -1 in both shows that the failing decode wrote
        // them.
        EXPECT_EQ(w, -1);
        EXPECT_EQ(h, -1);
        EXPECT_NE(console.text.find(c.message), std::string::npos) << console.text;
    }
}

TEST_F(ImageDecodeTest, SizeReadersNeedOnlyTheHeader) {
    int w = 0, h = 0;
    const Bytes png = Image("rgba.png");
    // The chunks up to the image data; none of the pixels.
    size_t idat = 8;
    // Walks the chunks by their big-endian lengths until the type is IDAT. The prefix passed below
    // then ends right after that chunk's length and type.
    while (idat + 8 < png.size() && std::memcmp(png.data() + idat + 4, "IDAT", 4) != 0)
        idat += 12 + (size_t(png[idat]) << 24 | png[idat + 1] << 16 | png[idat + 2] << 8 | png[idat + 3]);
    EXPECT_TRUE(PNG_ReadSize(png.data(), int(idat + 8), &w, &h));
    EXPECT_EQ(w, 17);
    EXPECT_EQ(h, 9);
    // Twenty bytes end after the width, so the height is not there to be read.
    EXPECT_FALSE(PNG_ReadSize(png.data(), 20, &w, &h));
    const Bytes q = Blob("fioq", 300, 200, {});
    // Eight bytes are just enough: four of magic and two each for width and height. Six would hold
    // the width alone.
    EXPECT_TRUE(QOI_ReadSize(q.data(), 8, &w, &h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    // Too short to hold the size: refused, not read past the end.
    EXPECT_FALSE(QOI_ReadSize(q.data(), 6, &w, &h));
    const Bytes gif = Image("gif_seed.gif");
    // Header, screen and its 16-colour table.
    EXPECT_TRUE(GIF_ReadSize(gif.data(), 13 + 48, &w, &h));
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 7);
    EXPECT_FALSE(GIF_ReadSize(gif.data(), 13 + 47, &w, &h));
    EXPECT_FALSE(GIF_ReadSize(gif.data(), 9, &w, &h));
}

// ---- decode jobs ----

struct Results {
    // Guards the list, which the callbacks fill while the test waits for it. The condition
    // variable is signalled after each result.
    std::mutex mutex;
    std::condition_variable done;
    struct Result {
        void* pixels;
        int w, h;
        uint64_t user;
    };
    std::vector<Result> list;
};
// The callback is a plain function that receives nothing of the test's except a number, so results
// reach the test through this global.
Results g_results;

void OnDecoded(void* pixels, int w, int h, uint64_t user) {
    std::lock_guard<std::mutex> lock(g_results.mutex);
    // The pixels are stored, not freed. They belong to the test from here on, and it releases them
    // through Take.
    g_results.list.push_back({pixels, w, h, user});
    g_results.done.notify_all();
}

TEST_F(ImageDecodeTest, DecodeJobsCallBackWithPixelsOrNull) {
    // The workers are stopped before the program's statics go away.
    struct Jobs {
        // True only when no job manager existed beforehand. The value is set before the
        // constructor body runs, and the destructor uses it again, so a manager that something
        // else started is left running. Being a destructor, it also runs when an ASSERT leaves the
        // test early.
        bool started = g_JobManager == nullptr;
        Jobs() {
            if (started) JobManager_Startup();
        }
        ~Jobs() {
            if (started) JobManager_Shutdown();
        }
    } jobs;
    const Bytes png = Image("rgb_100x60.png"), gif = Image("gif_seed.gif"), jpg = Image("jpeg_grey_blocks.jpg");
    const Bytes packed = Image("packed_seed.2zoq");
    Bytes broken = Image("rgb.png");
    broken.resize(60);
    Image_SetTextureScale(2);
    // Cleared without the lock, which is sound only because no job has been queued yet.
    g_results.list.clear();
    EXPECT_TRUE(PNG_DecodeAsync(png.data(), int(png.size()), OnDecoded, 1, -1, true));
    EXPECT_TRUE(GIF_DecodeAsync(gif.data(), int(gif.size()), OnDecoded, 2, -1, true));
    EXPECT_TRUE(JPEG_DecodeAsync(jpg.data(), int(jpg.size()), OnDecoded, 3, -1, true));
    EXPECT_TRUE(QOI_DecodeAsync(packed.data(), int(packed.size()), OnDecoded, 4, -1, true));
    // A true return means that the job was accepted, not that the picture is good. The cut PNG,
    // and the same bytes given to the wrong decoder, are reported later through the callback with
    // null pixels.
    EXPECT_TRUE(PNG_DecodeAsync(broken.data(), int(broken.size()), OnDecoded, 5, -1, false));
    EXPECT_TRUE(QOI_DecodeAsync(broken.data(), int(broken.size()), OnDecoded, 6, -1, false));
    // Null data, a size of 0 and a null callback are refused at once. Their number 7 must not turn
    // up, since the wait below is for exactly six results.
    EXPECT_FALSE(PNG_DecodeAsync(nullptr, 10, OnDecoded, 7, -1, false));
    EXPECT_FALSE(GIF_DecodeAsync(gif.data(), 0, OnDecoded, 7, -1, false));
    EXPECT_FALSE(JPEG_DecodeAsync(jpg.data(), int(jpg.size()), nullptr, 7, -1, false));
    {
        std::unique_lock<std::mutex> lock(g_results.mutex);
        // The condition is tested before the first wait, so jobs that finished earlier are not
        // missed. The limit of 30 seconds turns a lost callback into a failure instead of a hang.
        ASSERT_TRUE(g_results.done.wait_for(lock, std::chrono::seconds(30), [] { return g_results.list.size() == 6; }));
    }
    // Jobs may finish in any order. Sorting by the number passed in puts job 1 at index 0, so r[i]
    // belongs to job i + 1.
    std::sort(g_results.list.begin(), g_results.list.end(), [](auto& a, auto& b) { return a.user < b.user; });
    auto& r = g_results.list;
    // Only the PNG job halves.
    EXPECT_EQ(r[0].w, 50);
    EXPECT_EQ(r[0].h, 30);
    const Bytes halved = ScaleDownReference(LoadExpected("rgb_100x60").rgba, 100, 60, 50, 30);
    EXPECT_EQ(Take(r[0].pixels, r[0].w, r[0].h), halved);
    EXPECT_EQ(r[1].w, 20);
    EXPECT_EQ(Take(r[2].pixels, r[2].w, r[2].h), LoadExpected("jpeg_grey_blocks").rgba);
    EXPECT_EQ(Take(r[3].pixels, r[3].w, r[3].h), LoadExpected("packed_seed").rgba);
    Take(r[1].pixels, r[1].w, r[1].h);
    for (int i : {4, 5}) {
        EXPECT_EQ(r[i].pixels, nullptr);
        EXPECT_EQ(r[i].w, -1);
        EXPECT_EQ(r[i].h, -1);
    }
}

// ---- PNG writing ----

TEST_F(ImageDecodeTest, WrittenPngReadsBackThroughTheDecoder) {
    char folder[] = "/tmp/zpngsave_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The data folder is redirected before the save area is reset and the game is named, so the
    // written picture goes into the temporary folder that is removed at the end.
    setenv("XDG_DATA_HOME", folder, 1);
    File_ResetSaveArea();
    File_SetGameName("PngWriteTest");
    const Expected e = LoadExpected("rgba");
    ASSERT_EQ(write_png_file("shots/frame.png", e.rgba.data(), e.width, e.height), 1);
    size_t size = 0;
    uint8_t* file = File_LoadFromSaveArea("shots/frame.png", &size);
    ASSERT_NE(file, nullptr);
    int w = 0, h = 0;
    void* pixels = nullptr;
    EXPECT_TRUE(ReadPNG(file, int(size), &w, &h, &pixels));
    EXPECT_EQ(Take(pixels, w, h), e.rgba);
    // The file's bytes come from the memory manager and are released only after ReadPNG is done
    // with them.
    MemFree(file);
    // A path the save area cannot hold, and no pixels: 0.
    EXPECT_EQ(write_png_file("/proc/no/such/place.png", e.rgba.data(), e.width, e.height), 0);
    EXPECT_EQ(write_png_file("none.png", nullptr, 4, 4), 0);
    File_ResetSaveArea();
    std::system((std::string("rm -rf ") + folder).c_str());
}

// ---- built-in images ----

TEST_F(ImageDecodeTest, BuiltinTableHoldsSeventeenImagesOfTheirSizes) {
    const uint8_t* table = static_cast<const uint8_t*>(BuiltinImage_DefaultTable());
    ASSERT_EQ(BuiltinImage_DefaultTable(), table);  // made once
    BuiltinImage_SetTable(table);
    int32_t count = 0;
    // The table starts with its number of images as a 4-byte integer. The value is copied out
    // because a byte pointer says nothing about alignment.
    std::memcpy(&count, table, 4);
    ASSERT_EQ(count, 17);
    for (int n = 0; n < 17; ++n) {
        SCOPED_TRACE(n);
        GRTexture* t = BuiltinImage_Decode(n);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, n == 15 ? 256 : 64);
        EXPECT_EQ(t->height, n == 15 ? 128 : 64);
        EXPECT_EQ(t->format, uint32_t(eSurface_RGBA8));
        EXPECT_EQ(t->flags & GR_TEXTURE_NO_HALVING, 0u);
        // Image 16 is stored as a PNG and the others as raw blobs, so the loop takes both routes
        // through the decoder.
        EXPECT_EQ(std::memcmp(t->source, n == 16 ? "\x89PNG" : "RAW ", 4), 0);
        EXPECT_TRUE(BuiltinImage_Contains(t->source));
        int w = 0, h = 0;
        uint32_t format = 0;
        const Bytes px = Take(Image_DecodeSource(t->source, t->sourceSize, false, &w, &h, &format), w, h);
        ASSERT_EQ(px.size(), size_t(t->width) * t->height * 4);
        // Particle shapes are white with a shape in alpha: not all alike, not empty.
        if (n >= 1 && n <= 14) {
            int opaque = 0;
            // Counts the pixels whose alpha is not 0. A blank picture would give 0 and a plain
            // filled square 64 x 64 = 4096, and the checks below exclude both.
            for (size_t i = 3; i < px.size(); i += 4) opaque += px[i] != 0;
            EXPECT_GT(opaque, 0);
            EXPECT_LT(opaque, 64 * 64);
        }
        // Freeing the record leaves the table's bytes alone.
        GR_Texture_Free(t);
    }
    EXPECT_EQ(BuiltinImage_Decode(17), nullptr);
    EXPECT_EQ(BuiltinImage_Decode(-1), nullptr);
}

// The runner sets the program's table without making it; the first decode
// makes it, and then reads the same images as a table set outright.
TEST_F(ImageDecodeTest, DefaultTableSetForLaterIsMadeByItsFirstDecode) {
    // Four zero bytes are a complete table with an image count of 0.
    const Bytes other(4, 0);  // a table of no images
    BuiltinImage_SetTable(other.data());
    BuiltinImage_UseDefaultTable();
    EXPECT_FALSE(BuiltinImage_Contains(other.data())) << "the earlier table is let go";
    // Starts with the last image, so the decode that makes the table is not one for index 0. The
    // two numbers just outside the range come at the end, when the table exists.
    for (int n : {16, 0, 15, -1, 17}) {
        SCOPED_TRACE(n);
        GRTexture* t = BuiltinImage_Decode(n);
        if (n < 0 || n > 16) {
            EXPECT_EQ(t, nullptr);
            continue;
        }
        ASSERT_NE(t, nullptr);
        const uint8_t* table = static_cast<const uint8_t*>(BuiltinImage_DefaultTable());
        int32_t size = 0, offset = 0;
        // After the count, each image has 8 bytes: its size and then its offset from the start of
        // the table. For image 16 the size is at 4 + 128 = 132 and the offset at 136.
        std::memcpy(&size, table + 4 + 8 * n, 4);
        std::memcpy(&offset, table + 8 + 8 * n, 4);
        EXPECT_EQ(t->source, table + offset);
        EXPECT_EQ(t->sourceSize, size);
        EXPECT_TRUE(BuiltinImage_Contains(t->source));
        GR_Texture_Free(t);
    }
    // Setting a table outright drops the pending one.
    BuiltinImage_UseDefaultTable();
    BuiltinImage_SetTable(other.data());
    // The table set outright has no images, so a picture here would mean that the pending default
    // table was still used.
    EXPECT_EQ(BuiltinImage_Decode(0), nullptr);
    // The local table dies with this test, so the global pointer has to be moved off it before the
    // end.
    BuiltinImage_SetTable(BuiltinImage_DefaultTable());
}

TEST_F(ImageDecodeTest, BuiltinContainsCoversTheLastImageToItsEnd) {
    // A table whose last image is small: the end of the images lies past the
    // start plus the sum of their sizes by the length of the header.
    Bytes table(4 + 8 * 2 + 16 + 8);
    const int32_t count = 2;
    // Two pairs of size and offset: 16 bytes at 20, right after the 20-byte header, and 8 bytes at
    // 36. The images therefore end at 44, while the sizes alone add up to 24.
    const int32_t pairs[4] = {16, 20, 8, 36};
    std::memcpy(table.data(), &count, 4);
    std::memcpy(table.data() + 4, pairs, 16);
    BuiltinImage_SetTable(table.data());
    // The header counts as part of the table, so its first byte is contained as well.
    EXPECT_TRUE(BuiltinImage_Contains(table.data()));
    EXPECT_TRUE(BuiltinImage_Contains(table.data() + 36));      // the last image
    EXPECT_TRUE(BuiltinImage_Contains(table.data() + 43));      // its last byte
    EXPECT_FALSE(BuiltinImage_Contains(table.data() + 44));     // just past it
    EXPECT_FALSE(BuiltinImage_Contains(table.data() - 1));
    BuiltinImage_SetTable(BuiltinImage_DefaultTable());
}

// ---- the fuzz target's seeds ----

TEST_F(ImageDecodeTest, FuzzBodyRunsOverEverySeed) {
    const char* files[] = {"rgba.png", "palette_trns.png", "grey16.png", "gif_seed.gif", "jpeg_colour.jpg",
                           "jpeg_grey_blocks_progressive.jpg", "fioq_seed.fioq", "packed_seed.2zoq", "raw_seed.raw"};
    for (const char* file : files) {
        const Bytes b = Image(file);
        // Each seed must be accepted whole. A seed that were refused would give the fuzz target
        // little to start from.
        EXPECT_TRUE(ImageFuzz_RunOne(b.data(), b.size())) << file;
    }
}

}  // namespace

}  // namespace ImageDecode_test
