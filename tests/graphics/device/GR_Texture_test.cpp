// Native textures on the offscreen device: the edge-repeating copy into a
// larger texture, the size clamp and the oversized-image refusal, every pixel
// format uploaded and read back, mip levels made on the CPU, the mip modes,
// stage bindings (the white texture, the "bailing" refusals, eviction and
// remaking), the render-target stack and its clears, multisampled targets, and
// freeing a texture that is still a target.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/ImageDecode.h"
#include "platform/GpuTexture.h"
#include "script/Error.h"
#include "support/CaptureConsole.h"
#include "support/GpuFixture.h"

namespace GR_Texture_test {

using namespace gpu_test;

namespace {

// Captures the debug console for the life of the object.
struct ConsoleScope {
    // The saved pointer lets scopes nest: whatever console was installed before comes back when
    // this one ends, and the captured text can be read through the object until then.
    CaptureConsole console;
    tagIConsole* saved;
    ConsoleScope() : saved(DebugConsole) { DebugConsole = &console; }
    // The destructor body runs before the members are destroyed, so DebugConsole stops pointing at
    // this console while the console still exists.
    ~ConsoleScope() { DebugConsole = saved; }
};

// Walks the list from its head through next and compares addresses. The argument itself is not
// dereferenced, which is why a test can ask about a texture it has just freed.
bool InList(const GRTexture* t) {
    for (GRTexture* p = GR_Texture_ListHead(); p; p = p->next)
        if (p == t) return true;
    return false;
}

// Puts red in the lowest byte, so on a little-endian machine the result equals the pixel's four
// bytes in memory read as one word. A pixel {0x23, 0, 0, 0} packs to 0x23, which lets read-back
// pixels be compared with the words a test wrote.
uint32_t Pack(const Rgba& p) {
    return static_cast<uint32_t>(p.r) | (static_cast<uint32_t>(p.g) << 8) | (static_cast<uint32_t>(p.b) << 16) |
           (static_cast<uint32_t>(p.a) << 24);
}

// The whole of stage 0's texture over the whole target: top-left of clip
// space (-1, 1) takes texture coordinate (0, 0).
void DrawStage0() {
    // Two triangles share the diagonal from (1, 1) to (-1, -1) and cover the target between them.
    // The texture's second coordinate grows from 0 to 1 as y falls from 1 to -1, so row 0 of the
    // image lands in the top row.
    const std::vector<Vertex> v = {{-1, 1, 0.5f, 0, 0, 0, 1},  {1, 1, 0.5f, 1, 0, 0, 1}, {-1, -1, 0.5f, 0, 1, 0, 1},
                                   {1, 1, 0.5f, 1, 0, 0, 1},   {1, -1, 0.5f, 1, 1, 0, 1}, {-1, -1, 0.5f, 0, 1, 0, 1}};
    // The program is selected just for this draw and set back to 0 afterwards, so later code in a
    // test does not inherit it.
    Gpu_UseProgram(SampleProgram());
    Draw(v);
    Gpu_UseProgram(0);
}

// Fixture for the tests below. Textures registered in m_made are freed at the end, so a test may
// stop at a failed assertion without leaving them behind. A texture that a test frees itself must
// stay out of that list, or it would be freed twice.
class TextureTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A fatal assertion in the base class returns from that function alone, not from this one.
        // Without this check the resets would go on after a set-up that had failed.
        if (HasFatalFailure()) return;
        ResetDrawStates();
        GR_Texture_ResetTargetsForTest();
    }
    void TearDown() override {
        // The target slots are emptied first because GR_Texture_Free refuses a texture that is
        // still a target: it raises an error and keeps the texture. Once the textures are gone,
        // the stages, the main target and the render states are put back for the next test.
        GR_Texture_ResetTargetsForTest();
        for (GRTexture* t : m_made) GR_Texture_Free(t);
        for (int stage = 0; stage < GR_TEXTURE_STAGES; ++stage) GR_SetTexture(stage, nullptr);
        UseTarget(GR_GetMainRenderTarget());
        RenderStateManager::Reset();
        GR_ResetStates();
    }
    // Hands the pointer straight back, so that making a texture and registering it fit in one
    // expression.
    GRTexture* Keep(GRTexture* t) {
        m_made.push_back(t);
        return t;
    }
    // A plain RGBA8 texture of the pixels.
    GRTexture* Rgba8(int w, int h, const std::vector<Rgba>& pixels, int mipLimit = 0, uint32_t creation = 0) {
        // Fills the record's pixel memory; the device object comes later, from a prepare call or a
        // draw. The pixel vector must hold at least the rows that fit in the texture at 4 bytes
        // per pixel, otherwise the copy returns false and the expectation fails.
        GRTexture* t = Keep(GR_Texture_Create(w, h, mipLimit, creation, eSurface_RGBA8));
        EXPECT_TRUE(Graphics::CopySurface(t, w, h, pixels.data(), static_cast<int>(pixels.size() * 4), eSurface_RGBA8));
        return t;
    }
    GRTexture* Target(int w, int h, bool depth = false) {
        GRTexture* t = MakeTarget(w, h, depth);
        EXPECT_NE(t, nullptr);
        // A null result is reported by the expectation but not registered, so TearDown does not
        // pass null to GR_Texture_Free.
        if (t) m_made.push_back(t);
        return t;
    }
    // Draws the texture at stage 0 over a target of its size and reads it.
    std::vector<Rgba> DrawnThroughStage0(GRTexture* texture, int w, int h) {
        // Callers pass the texture's own size, which puts one texel on each target pixel and
        // allows exact comparisons. The temporary target is kept out of m_made because it is freed
        // here.
        GRTexture* out = MakeTarget(w, h, false);
        EXPECT_NE(out, nullptr);
        if (!out) return {};
        UseTarget(out);
        // Clearing to transparent black gives pixels the draw fails to cover a known value instead
        // of leftover memory.
        Gpu_Clear(GPU_CLEAR_COLOUR, 0, 0, 0, 0, 1.0f, 0);
        GR_SetTexture(0, texture);
        DrawStage0();
        std::vector<Rgba> px = ReadTexture(out, 0, 0, w, h);
        // The target has to leave its slot before it is freed, or the free would be refused. The
        // drawn texture stays bound at stage 0 after the return, which the white-texture test
        // relies on.
        UseTarget(nullptr);
        GR_Texture_Free(out);
        return px;
    }
    std::vector<GRTexture*> m_made;
};

// ---- copies into pixel memory ----

TEST_F(TextureTest, CopyOfASmallerImageRepeatsTheLastColumnRowAndCornerOnce) {
    GRTexture* t = Keep(GR_Texture_Create(4, 4, 0, 0, eSurface_RGBA8));
    ASSERT_NE(t->pixels, nullptr);
    auto* px = reinterpret_cast<uint32_t*>(t->pixels);
    for (int i = 0; i < 16; ++i) px[i] = 0xABABABABu;  // what the copy must not touch
    const uint32_t src[6] = {0x01, 0x02, 0x03, 0x11, 0x12, 0x13};  // 3 x 2
    // A 3 x 2 source in a 4 x 4 texture fills 4 x 3 pixels: one extra column and one extra row.
    // The fourth row must keep its marker value, which shows that the edge is repeated once and
    // not stretched to the full size.
    ASSERT_TRUE(Graphics::CopySurface(t, 3, 2, src, sizeof src, eSurface_RGBA8));
    const uint32_t S = 0xABABABABu;
    const uint32_t want[16] = {0x01, 0x02, 0x03, 0x03,   // row 0, last pixel repeated
                               0x11, 0x12, 0x13, 0x13,   // row 1
                               0x11, 0x12, 0x13, 0x13,   // row 2: the last row, with the corner
                               S,    S,    S,    S};     // row 3 stays as it was
    for (int i = 0; i < 16; ++i) EXPECT_EQ(px[i], want[i]) << "pixel " << i % 4 << "," << i / 4;

    // With GL objects the whole pixel memory is uploaded.
    GR_Texture_Prepare(t);
    ASSERT_NE(t->device, nullptr);
    std::vector<Rgba> back = ReadTexture(t, 0, 0, 4, 4);
    ASSERT_EQ(back.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Pack(back[i]), want[i]) << "pixel " << i;
    const uint32_t next[6] = {0x21, 0x22, 0x23, 0x31, 0x32, 0x33};
    // This second copy happens while the device object exists. The read-back that follows has no
    // prepare call in between, so the copy itself has to bring the new pixels to the device.
    ASSERT_TRUE(Graphics::CopySurface(t, 3, 2, next, sizeof next, eSurface_RGBA8));
    back = ReadTexture(t, 0, 0, 4, 4);
    EXPECT_EQ(Pack(back[3]), 0x23u);
    // Index 2 * 4 + 3 = 11 is the corner of the repeated row. It takes the source's last pixel,
    // 0x33, just as index 3 takes 0x23 from the end of row 0.
    EXPECT_EQ(Pack(back[2 * 4 + 3]), 0x33u);
}

TEST_F(TextureTest, CopyRefusesAnotherFormatOrTooLittleData) {
    GRTexture* t = Keep(GR_Texture_Create(4, 4, 0, 0, eSurface_RGBA8));
    // 4 x 4 pixels of 4 bytes are 64 bytes. Filling them with 0x5A, while the source is zero,
    // makes the last loop prove that the accepted copy wrote the whole of them.
    std::memset(t->pixels, 0x5A, 64);
    const uint8_t data[64] = {};
    ConsoleScope scope;
    EXPECT_FALSE(Graphics::CopySurface(t, 4, 4, data, sizeof data, eSurface_R8));
    EXPECT_NE(scope.console.text.find(
                  "Graphics::CopySurface - source buffer does not match format of destination texture\n"),
              std::string::npos);
    // 4 x 4 RGBA8 needs 64 bytes.
    EXPECT_FALSE(Graphics::CopySurface(t, 4, 4, data, 63, eSurface_RGBA8));
    EXPECT_NE(scope.console.text.find(
                  "Graphics::CopySurface - source buffer does not have enough data for specified width/height\n"),
              std::string::npos);
    // A taller source only needs the rows that fit.
    EXPECT_TRUE(Graphics::CopySurface(t, 4, 100, data, 64, eSurface_RGBA8));
    // A hundred rows would be 1600 bytes, yet the 64 supplied are enough, because four rows of 16
    // bytes are what the texture can take.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(t->pixels[i], 0) << i;
}

TEST_F(TextureTest, SetPixelsRectUploadsOnlyTheClippedRectangle) {
    std::vector<Rgba> black(16, Rgba{0, 0, 0, 255});
    GRTexture* t = Rgba8(4, 4, black);
    EXPECT_TRUE(GR_Texture_SetPixelsRect(t, 0, 0, 4, 4));  // no objects yet: nothing to do
    GR_Texture_Prepare(t);
    auto* px = reinterpret_cast<Rgba*>(t->pixels);
    // The whole pixel memory changes here, so an upload of more than the rectangle would show up
    // in the twelve pixels that are expected to stay black.
    for (int i = 0; i < 16; ++i) px[i] = Rgba{200, 100, 50, 255};  // only part of it is uploaded
    ASSERT_TRUE(GR_Texture_SetPixelsRect(t, 2, 2, 10, 10));  // clipped to (2, 2)-(4, 4)
    std::vector<Rgba> back = ReadTexture(t, 0, 0, 4, 4);
    ASSERT_EQ(back.size(), 16u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(back[y * 4 + x], (x >= 2 && y >= 2) ? (Rgba{200, 100, 50, 255}) : (Rgba{0, 0, 0, 255}))
                << x << "," << y;
    GRTexture* target = Target(2, 2);
    // A render target has no pixel memory to upload from, so the call returns false, unlike the
    // plain texture without device objects above, where it returns true.
    EXPECT_FALSE(GR_Texture_SetPixelsRect(target, 0, 0, 1, 1));  // no pixel memory
}

// ---- sizes ----

TEST_F(TextureTest, PlainTexturesAreClampedToTheMaximumSizeAndTargetsAreNot) {
    const int max = GR_GetMaxTextureSize();
    EXPECT_GT(max, 0);
    EXPECT_LE(max, GR_TEXTURE_DIMENSION_LIMIT);
    // The limit in use is the smaller of what the device offers and the fixed constant, so it can
    // differ between machines. The sizes below are therefore built from max and not from literal
    // numbers.
    EXPECT_EQ(max, std::min(Gpu_MaxTextureSize(), GR_TEXTURE_DIMENSION_LIMIT));
    // Width and height are clamped separately: max + 7 by 2 becomes max by 2, with the short side
    // left alone.
    GRTexture* t = Keep(GR_Texture_Create(max + 7, 2, 0, 0, eSurface_R8));
    EXPECT_EQ(t->width, max);
    EXPECT_EQ(t->height, 2);
    ASSERT_NE(t->pixels, nullptr);
    // R8 takes one byte per pixel, so two rows need max * 2 bytes. The allocator may hand out a
    // larger block, hence the comparison by at least.
    EXPECT_EQ(MemoryManager::UsableSize(t->pixels) >= static_cast<uint64_t>(max) * 2, true);
    GRTexture* tall = Keep(GR_Texture_Create(3, max + 1, 5, 0, eSurface_RGBA8));
    EXPECT_EQ(tall->width, 3);
    EXPECT_EQ(tall->height, max);
    // A target keeps the size asked for, while its mip limit of 5 is dropped to 0 and no pixel
    // memory is allocated.
    GRTexture* rt = Keep(GR_Texture_Create(max + 7, 2, 5, GR_CREATE_RENDER_TARGET, eSurface_RGBA8));
    EXPECT_EQ(rt->width, max + 7);
    EXPECT_EQ(rt->mipLimit, 0);
    EXPECT_EQ(rt->pixels, nullptr);
    // An empty record keeps the format and has no memory.
    GRTexture* empty = Keep(GR_Texture_Create(0, 9, 0, 0, eSurface_R32F));
    // One zero side makes the record empty in both directions: 0 x 9 is stored as 0 x 0.
    EXPECT_EQ(empty->width, 0);
    EXPECT_EQ(empty->height, 0);
    EXPECT_EQ(empty->format, eSurface_R32F);
    EXPECT_EQ(empty->pixels, nullptr);
}

TEST_F(TextureTest, ADecodedImageOver16384IsRefusedWithTheMessageAndNoObjects) {
    // A raw image 16385 x 1, the header followed by its pixels.
    const int w = GR_TEXTURE_DIMENSION_LIMIT + 1;
    // The layout is a 4-byte tag, three 32-bit header words and then 4 bytes per pixel. For 16385
    // pixels that is 16 + 65540 = 65556 bytes.
    const int size = 16 + w * 4;
    auto* blob = static_cast<uint8_t*>(MemoryManager::Alloc(size, __FILE__, __LINE__, true));
    std::memcpy(blob, "RAW ", 4);
    const uint32_t header[3] = {static_cast<uint32_t>(w), 1u, 0u};
    std::memcpy(blob + 4, header, sizeof header);
    // The record is built directly because GR_Texture_Create would clamp the width to at most
    // 16384, and the refusal could then not be reached.
    auto* t = new GRTexture(w, 1, 0);
    t->source = blob;  // the record owns it from here
    t->sourceSize = size;
    t->ownsSource = true;
    Keep(t);
    // Counted after the blob and the record are ready, so that the comparison below covers the
    // prepare call alone.
    const uint64_t calls = Gpu_CallCount();
    testing::internal::CaptureStderr();
    GR_Texture_Prepare(t);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("Attempting to create a texture of size 16385 x 1 in SetupD3DTexture, this is bigger than "
                         "the maximum allowable dimension (16384)\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(t->device, nullptr);
    EXPECT_EQ(Gpu_CallCount(), calls);  // no GL object was asked for

    // One pixel less is made.
    const int ok = GR_TEXTURE_DIMENSION_LIMIT;
    // A device whose own maximum is smaller cannot make this texture, so the accepting half runs
    // only where the full 16384 is available.
    if (Gpu_MaxTextureSize() >= ok) {
        auto* fits = static_cast<uint8_t*>(MemoryManager::Alloc(16 + ok * 4, __FILE__, __LINE__, true));
        std::memcpy(fits, "RAW ", 4);
        const uint32_t h2[3] = {static_cast<uint32_t>(ok), 1u, 0u};
        std::memcpy(fits + 4, h2, sizeof h2);
        // Marks the red byte of the last pixel, at offset 16 + 16383 * 4 = 65548. Reading it back
        // at x = 16383 shows that the row arrived at its full width.
        fits[16 + (ok - 1) * 4] = 77;
        auto* f = new GRTexture(ok, 1, 0);
        f->source = fits;
        f->sourceSize = 16 + ok * 4;
        f->ownsSource = true;
        Keep(f);
        GR_Texture_Prepare(f);
        ASSERT_NE(f->device, nullptr);
        uint8_t last[4] = {};
        ASSERT_TRUE(GR_Texture_ReadPixels(f, ok - 1, 0, 1, 1, last));
        EXPECT_EQ(last[0], 77);
    }
}

// ---- PNG sources ----

// An 8-bit RGBA PNG of the pixels from libpng's writer, Adam7-interlaced when asked.
std::vector<uint8_t> EncodePng(int w, int h, const std::vector<uint8_t>& rgba, bool interlaced) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then returns non-zero.
    // The empty vector returned in that case fails the caller's check on the size.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // The vector's address is handed over as the I/O pointer. libpng calls the function once per
    // piece of output, so the bytes are appended and not assigned.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    // Each entry points into the caller's pixels at y * w * 4; nothing is copied. Both the row
    // table and the pixels must stay alive until png_write_png returns. The cast is needed because
    // libpng's row type is not const.
    for (int y = 0; y < h; ++y) rows[size_t(y)] = const_cast<uint8_t*>(rgba.data()) + size_t(y) * w * 4;
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A texture record whose source is a PNG goes to the device with the
// pixels the decoder gives for it (decoded by bands or whole), and one that
// does not decode - broken in its header or part way through its rows -
// starts transparent black, with the decoder's message once.
TEST_F(TextureTest, PngSourcesReachTheDeviceAsTheyDecode) {
    struct Case {
        const char* name;
        int w, h;           // the image
        int recordW, recordH;  // the record's size (the texture's until decoded)
        bool interlaced;
        int cutAt;          // bytes kept from the end of the blob taken off (0: whole)
        bool headerBroken;  // a byte of the header's check sum changed
        bool decodes;
    };
    const Case cases[] = {
        {"bands with a short last one", 50, 70, 50, 70, false, 0, false, true},
        {"one row", 7, 1, 7, 1, false, 0, false, true},
        {"exactly one band", 9, 32, 9, 32, false, 0, false, true},
        {"interlaced", 40, 33, 40, 33, true, 0, false, true},
        {"record of another size", 12, 40, 16, 16, false, 0, false, true},
        {"rows cut short", 40, 64, 40, 64, false, 600, false, false},
        {"header broken", 20, 20, 20, 20, false, 0, true, false},
    };
    // A fixed seed gives the same bytes on each run. Noise like this hardly compresses, so the 600
    // bytes cut from the 40 x 64 image, 10240 bytes before compression, reach back into its row
    // data.
    uint32_t seed = 12345;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> rgba(size_t(c.w) * c.h * 4);
        for (uint8_t& b : rgba) {
            seed = seed * 1103515245u + 12345u;
            // The byte comes from bits 16 to 23, since the low bits of a generator of this kind
            // repeat after short periods.
            b = uint8_t(seed >> 16);
        }
        std::vector<uint8_t> png = EncodePng(c.w, c.h, rgba, c.interlaced);
        ASSERT_GT(png.size(), 60u);
        if (c.cutAt > 0) {
            // The cut has to leave more than 60 bytes, so that the header stays whole and decoding
            // fails in the rows. A broken header is a separate case.
            ASSERT_LT(size_t(c.cutAt) + 60, png.size());
            png.resize(png.size() - size_t(c.cutAt));
        }
        // The signature takes 8 bytes, the chunk length 4, the chunk type 4 and the IHDR data 13,
        // so index 29 is the first byte of the check sum. The size stays as it was and the
        // header's own fields are untouched.
        if (c.headerBroken) png[29] ^= 0x5A;  // the IHDR chunk's CRC
        auto* blob = static_cast<uint8_t*>(MemoryManager::Alloc(png.size(), __FILE__, __LINE__, false));
        std::memcpy(blob, png.data(), png.size());
        auto* t = Keep(new GRTexture(c.recordW, c.recordH, 0));
        t->format = eSurface_RGBA8;
        t->source = blob;  // the record owns it from here
        t->sourceSize = int(png.size());
        t->ownsSource = true;
        // Opened just before the prepare call, so the text holds what that call prints. The exact
        // comparisons below would also fail on a message that appeared twice.
        ConsoleScope scope;
        GR_Texture_Prepare(t);
        ASSERT_NE(t->device, nullptr);
        // A decoded image decides the size: the 12 x 40 picture in a 16 x 16 record is read back
        // as 12 x 40. When decoding fails, the texture has the record's size.
        const int w = c.decodes ? c.w : c.recordW, h = c.decodes ? c.h : c.recordH;
        // The 0xEE filling differs from the zeros a failed decode must give, so bytes the read did
        // not write cannot pass as transparent black.
        std::vector<uint8_t> got(size_t(w) * h * 4, 0xEE);
        ASSERT_TRUE(GR_Texture_ReadPixels(t, 0, 0, w, h, got.data()));
        if (c.decodes) {
            EXPECT_EQ(got, rgba);
            EXPECT_EQ(scope.console.text, "");
        } else {
            EXPECT_EQ(got, std::vector<uint8_t>(size_t(w) * h * 4, 0));
            EXPECT_EQ(scope.console.text, "ReadPNG :: a PNG error occured\n");
        }
    }
}

// ---- formats ----

TEST_F(TextureTest, EveryUncompressedFormatUploadsAndReadsBackItsOwnBytes) {
    struct Case {
        uint32_t format;
        std::vector<uint8_t> pixels;  // 2 x 2, the format's own layout
        Rgba firstAsRgba8;
    };
    // Copies the floats' bytes as they lie in memory, which gives the table the layout the texture
    // stores. The next helper does the same for 16-bit values.
    auto bytes = [](std::initializer_list<float> f) {
        std::vector<uint8_t> out(f.size() * 4);
        std::memcpy(out.data(), f.begin(), out.size());
        return out;
    };
    auto halves = [](std::initializer_list<uint16_t> h) {
        std::vector<uint8_t> out(h.size() * 2);
        std::memcpy(out.data(), h.begin(), out.size());
        return out;
    };
    // Channels a format lacks read as 0, and a missing alpha as 255. Values are scaled by 255: 0.2
    // gives 51, and the half float 0x3800, which is 0.5, gives 127.5 and is expected as 128.
    const Case cases[] = {
        {eSurface_RGBA8, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}, {10, 20, 30, 40}},
        // 1.0, 0.5, 0.0, 2.0 as halves
        {eSurface_R16F, halves({0x3C00, 0x3800, 0x0000, 0x4000}), {255, 0, 0, 255}},
        {eSurface_R32F, bytes({0.2f, 1.0f, 0.0f, 0.75f}), {51, 0, 0, 255}},
        // Alpha 0xF, red 0x8, green 0x4, blue 0x2: each nibble n reads as 17 n.
        {eSurface_RGBA4, halves({0xF842, 0x0123, 0x1000, 0xFFFF}), {136, 68, 34, 255}},
        {eSurface_R8, {0x40, 0x80, 0xC0, 0xFF}, {0x40, 0, 0, 255}},
        {eSurface_RG8, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}, {0x10, 0x20, 0, 255}},
        {eSurface_RGBA16F, halves({0x3C00, 0x0000, 0x3C00, 0x3800, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         {255, 0, 255, 128}},
        {eSurface_RGBA32F, bytes({0.0f, 1.0f, 0.2f, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), {0, 255, 51, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        const int size = Surface_FormatPixelSize(c.format);
        // Guards the table itself: four pixels of the format must be there. RGBA16F, for example,
        // has 8 bytes per pixel and so needs 16 halves, 32 bytes.
        ASSERT_EQ(c.pixels.size(), static_cast<size_t>(size) * 4);
        ImageInfo info{};
        GRTexture* t = Keep(GR_Texture_CreateFromPixels(c.pixels.data(), static_cast<int>(c.pixels.size()), 2, 2,
                                                        &info, c.format));
        EXPECT_EQ(info.width, 2);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.bitsPerPixel, size * 8);
        GR_Texture_Prepare(t);
        ASSERT_NE(t->device, nullptr);
        std::vector<uint8_t> raw(c.pixels.size(), 0xEE);
        // The raw read must return the uploaded bytes unchanged, while the read further down
        // converts to RGBA8. Checking both separates a wrong upload from a wrong conversion.
        ASSERT_TRUE(GR_Texture_ReadRaw(t, 0, 0, 2, 2, raw.data(), static_cast<int64_t>(raw.size())));
        EXPECT_EQ(raw, c.pixels);
        uint8_t rgba[4] = {};
        ASSERT_TRUE(GR_Texture_ReadPixels(t, 0, 0, 1, 1, rgba));
        EXPECT_EQ((Rgba{rgba[0], rgba[1], rgba[2], rgba[3]}), c.firstAsRgba8);
        // Drawn through a sampler it gives the same colour.
        std::vector<Rgba> drawn = DrawnThroughStage0(t, 2, 2);
        ASSERT_EQ(drawn.size(), 4u);
        EXPECT_EQ(drawn[0], c.firstAsRgba8);
    }
}

// Large textures on a software device get their storage in heap pages made
// present just before: their pixels, a mip chain and a target's clear read
// back as made, one after another in the same heap.
TEST_F(TextureTest, LargeTexturesReadBackAsMadeOneAfterAnother) {
    struct Case {
        const char* name;
        int w, h;
        int mipLimit;  // > 0: a chain of this many levels below the top
        bool target;   // a render target cleared to a colour instead of pixels
    };
    const Case cases[] = {
        {"one MiB exactly", 512, 512, 0, false},
        {"sides off the 4 x 4 tiles", 2045, 1037, 0, false},
        {"the application surface's size", 1200, 720, 0, true},
        {"a chain of levels", 1024, 768, 2, false},
        {"a target as large as a page", 2048, 2048, 0, true},
        {"the same size again", 2045, 1037, 0, false},
    };
    uint32_t seed = 777;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = size_t(c.w) * c.h;
        if (c.target) {
            GRTexture* t = Target(c.w, c.h);
            ASSERT_NE(t, nullptr);
            UseTarget(t);
            // Dividing whole byte values by 255 makes the clear colour land on 0x30, 0x60 and 0x90
            // exactly, so the comparison needs no tolerance.
            Gpu_Clear(GPU_CLEAR_COLOUR, 0x30 / 255.0f, 0x60 / 255.0f, 0x90 / 255.0f, 1.0f, 1.0f, 0);
            UseTarget(nullptr);
            std::vector<uint8_t> got(n * 4, 0xEE);
            ASSERT_TRUE(GR_Texture_ReadPixels(t, 0, 0, c.w, c.h, got.data()));
            // Mismatches are counted and checked once. A 2048 x 2048 target has 4194304 pixels,
            // and an expectation on each could flood the output.
            size_t wrong = 0;
            for (size_t i = 0; i < n; ++i)
                wrong += got[i * 4] != 0x30 || got[i * 4 + 1] != 0x60 || got[i * 4 + 2] != 0x90 || got[i * 4 + 3] != 255;
            EXPECT_EQ(wrong, 0u);
            continue;
        }
        std::vector<Rgba> pixels(n);
        for (Rgba& p : pixels) {
            seed = seed * 1103515245u + 12345u;
            p = {uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24), uint8_t(seed >> 4)};
        }
        GRTexture* t = Rgba8(c.w, c.h, pixels, c.mipLimit);
        // Mip mode 1 asks for a chain and mode 0 for the top level alone, so the mode follows the
        // case's limit.
        GR_D3D_PrepareTexture(t, true, c.mipLimit > 0 ? 1 : 0, nullptr, 0, 0);
        ASSERT_NE(t->device, nullptr);
        std::vector<uint8_t> got(n * 4, 0xEE);
        ASSERT_TRUE(GR_Texture_ReadPixels(t, 0, 0, c.w, c.h, got.data()));
        EXPECT_EQ(std::memcmp(got.data(), pixels.data(), got.size()), 0);
        if (c.mipLimit == 0) continue;
        // The limit counts levels below the top: a limit of 2 gives 1024 x 768, 512 x 384 and 256
        // x 192, three levels in all.
        EXPECT_EQ(GR_Texture_DeviceLevels(t), c.mipLimit + 1);
        // Level 1: each 2 x 2 block averaged, rounded down.
        const int w1 = c.w / 2, h1 = c.h / 2;
        std::vector<Rgba> l1(size_t(w1) * h1);
        ASSERT_TRUE(GR_Texture_ReadLevel(t, 1, 0, 0, w1, h1, reinterpret_cast<uint8_t*>(l1.data())));
        size_t wrong = 0;
        for (int y = 0; y < h1; ++y)
            for (int x = 0; x < w1; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    int sum = 0;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx) sum += (&pixels[size_t(2 * y + dy) * c.w + 2 * x + dx].r)[ch];
                    // Indexing from the address of r reaches the other channels, which relies on
                    // r, g, b and a lying next to each other in Rgba. Both sides of this case are
                    // even, so the 2 x 2 blocks cover level 0 with nothing left over.
                    wrong += (&l1[size_t(y) * w1 + x].r)[ch] != sum / 4;
                }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(TextureTest, CompressedPagesUploadWhenTheDeviceHasBlockCompression) {
    // One 4 x 4 block of BC1: both end colours pure red (565), every index 0.
    uint8_t block[16] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    GRTexture* t = Keep(GR_Texture_Create(4, 4, 0, 0, eSurface_BC1));
    ASSERT_TRUE(Graphics::CopySurface(t, 4, 4, block, sizeof block, eSurface_BC1));
    // Without the format, the prepare call must leave no device object and report the failed
    // creation. Those checks come before the skip, so they still count on such a device.
    if (!GpuTexture_FormatAvailable(GpuTexFormat::BC1)) {
        testing::internal::CaptureStderr();
        GR_Texture_Prepare(t);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(t->device, nullptr);
        EXPECT_NE(std::string(GR_D3D_GetLastReport()).find("GR_D3D_Device->CreateTexture2D"), std::string::npos);
        GTEST_SKIP() << "no S3TC on this device";
    }
    GR_Texture_Prepare(t);
    ASSERT_NE(t->device, nullptr);
    std::vector<Rgba> px = ReadTexture(t, 0, 0, 4, 4);
    ASSERT_EQ(px.size(), 16u);
    for (const Rgba& p : px) EXPECT_EQ(p, (Rgba{255, 0, 0, 255}));
}

TEST_F(TextureTest, UnknownFormatsMakeNoObjectsAndReportTheCall) {
    GRTexture* t = Keep(GR_Texture_Create(2, 2, 0, 0, eSurface_Unknown7));
    std::memset(t->pixels, 0, 4);
    // The failure report also goes to stderr. Capturing it keeps an expected failure out of the
    // test output, and the text is checked through GR_D3D_GetLastReport instead.
    testing::internal::CaptureStderr();
    GR_Texture_Prepare(t);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(t->device, nullptr);
    EXPECT_NE(std::string(GR_D3D_GetLastReport()).find("Call: GR_D3D_Device->CreateTexture2D"), std::string::npos);
}

// ---- mip levels ----

TEST_F(TextureTest, MipLevelsAreMadeOnTheCpuByRoundedDownAverages) {
    // 4 x 4: each 2 x 2 block of level 0 averages (sum / 4, rounded down).
    std::vector<Rgba> px(16);
    // The channels are chosen to leave remainders. In the first block green is 0, 60, 1 and 61, a
    // sum of 122 that gives 30. Alpha is 3 in one corner pixel alone, so its block averages 3 / 4
    // = 0, where rounding to nearest would give 1.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            px[y * 4 + x] = Rgba{static_cast<uint8_t>(1 + (x + y) % 2), static_cast<uint8_t>(x * 60 + y),
                                 static_cast<uint8_t>(255 - y * 50), static_cast<uint8_t>(x == 3 && y == 3 ? 3 : 0)};
    GRTexture* t = Rgba8(4, 4, px);
    GR_D3D_PrepareTexture(t, true, 1, nullptr, 0, 0);
    ASSERT_NE(t->device, nullptr);
    // The chain runs down to a single pixel: 4 x 4, 2 x 2 and 1 x 1.
    EXPECT_EQ(GR_Texture_DeviceLevels(t), 3);
    EXPECT_TRUE(GR_Texture_DeviceState(t) & GR_TEXSTATE_MIP_CHAIN);
    auto avg4 = [&](int bx, int by, int c) {
        int s = 0;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) s += (&px[(2 * by + dy) * 4 + 2 * bx + dx].r)[c];
        return s / 4;
    };
    std::vector<Rgba> l1(4);
    ASSERT_TRUE(GR_Texture_ReadLevel(t, 1, 0, 0, 2, 2, reinterpret_cast<uint8_t*>(l1.data())));
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 2; ++bx)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ((&l1[by * 2 + bx].r)[c], avg4(bx, by, c)) << bx << "," << by << " channel " << c;
    // Red is 1, 2, 2, 1 in every block: 6 / 4 = 1, where rounding to nearest gives 2.
    EXPECT_EQ(l1[0].r, 1);
    Rgba l2{};
    ASSERT_TRUE(GR_Texture_ReadLevel(t, 2, 0, 0, 1, 1, &l2.r));
    // The expected value is built from level 1, whose averages are already rounded, and not from
    // level 0. The greens there are 30, 150, 32 and 152, a sum of 364, which gives 91.
    int s = 0;
    for (const Rgba& p : l1) s += p.g;
    EXPECT_EQ(l2.g, s / 4);
    // Levels count from 0, so level 3 lies past the end of a three-level chain and the read
    // returns false.
    EXPECT_FALSE(GR_Texture_ReadLevel(t, 3, 0, 0, 1, 1, &l2.r));
}

TEST_F(TextureTest, ASideOfOneAveragesPairsAlongTheOtherSide) {
    // The same four pixels serve as a row and as a column, so both directions must give the same
    // averages.
    const std::vector<Rgba> row = {{1, 10, 0, 255}, {2, 21, 0, 255}, {5, 30, 9, 255}, {6, 41, 0, 0}};
    struct Case {
        int w, h;
    };
    for (const Case c : {Case{4, 1}, Case{1, 4}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        GRTexture* t = Rgba8(c.w, c.h, row);
        GR_D3D_PrepareTexture(t, true, 1, nullptr, 0, 0);
        ASSERT_EQ(GR_Texture_DeviceLevels(t), 3);
        std::vector<Rgba> l1(2);
        // The long side halves from 4 to 2 while a side of one stays at one and does not drop to
        // zero.
        const int w1 = c.w == 4 ? 2 : 1, h1 = c.h == 4 ? 2 : 1;
        ASSERT_TRUE(GR_Texture_ReadLevel(t, 1, 0, 0, w1, h1, reinterpret_cast<uint8_t*>(l1.data())));
        EXPECT_EQ(l1[0], (Rgba{1, 15, 0, 255}));    // (1+2)/2, (10+21)/2
        EXPECT_EQ(l1[1], (Rgba{5, 35, 4, 127}));    // (5+6)/2, (30+41)/2, 9/2, 255/2
        Rgba l2{};
        ASSERT_TRUE(GR_Texture_ReadLevel(t, 2, 0, 0, 1, 1, &l2.r));
        // Made from the two level 1 pixels: (1 + 5) / 2 = 3, (15 + 35) / 2 = 25, (0 + 4) / 2 = 2
        // and (255 + 127) / 2 = 191.
        EXPECT_EQ(l2, (Rgba{3, 25, 2, 191}));
    }
}

TEST_F(TextureTest, MipLimitCapsTheLevelCount) {
    std::vector<Rgba> px(64, Rgba{9, 9, 9, 9});
    // A limit of 1 allows one level below the top, so the chain is 8 x 8 and 4 x 4.
    EXPECT_EQ(GR_Texture_DeviceLevels([&] {
                  GRTexture* t = Rgba8(8, 8, px, 1);
                  GR_D3D_PrepareTexture(t, true, 1, nullptr, 0, 0);
                  return t;
              }()),
              2);
    // A limit of 0 means no cap: 8, 4, 2 and 1 give four levels.
    EXPECT_EQ(GR_Texture_DeviceLevels([&] {
                  GRTexture* t = Rgba8(8, 8, px, 0);
                  GR_D3D_PrepareTexture(t, true, 1, nullptr, 0, 0);
                  return t;
              }()),
              4);
}

TEST_F(TextureTest, MipModesDecideWhetherTheObjectsAreRemade) {
    std::vector<Rgba> px(16, Rgba{1, 2, 3, 4});
    struct Case {
        int firstMode;
        bool wanted;  // created with creation flag 0x20
        int secondMode;
        int levelsAfterFirst, levelsAfterSecond;
    };
    const Case cases[] = {
        {2, false, 2, 1, 1},   // mode 2 without 0x20: no mipmaps
        {2, true, 2, 3, 3},    // mode 2 with 0x20: mipmaps
        {0, false, 1, 1, 3},   // mode 1 remakes one that may have mips but has none
        {1, false, 0, 3, 1},   // mode 0 remakes one with a chain
        {1, false, -1, 3, 3},  // -1 never remakes
        {0, false, -1, 1, 1},
        {0, true, 2, 1, 3},    // mode 2 follows the flag
        {1, false, 2, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstMode << " then " << c.secondMode << " wanted " << c.wanted);
        GRTexture* t = Rgba8(4, 4, px, 0, c.wanted ? static_cast<uint32_t>(GR_CREATE_MIPMAPS) : 0u);
        EXPECT_EQ((t->flags & GR_TEXTURE_MIPMAPS_WANTED) != 0, c.wanted);
        GR_D3D_PrepareTexture(t, true, c.firstMode, nullptr, 0, 0);
        EXPECT_EQ(GR_Texture_DeviceLevels(t), c.levelsAfterFirst);
        // The second call finds device objects already made. They are made again when the level
        // count they have disagrees with what the new mode asks for, which the changed count in
        // the table reveals.
        GR_D3D_PrepareTexture(t, true, c.secondMode, nullptr, 0, 0);
        EXPECT_EQ(GR_Texture_DeviceLevels(t), c.levelsAfterSecond);
    }
    // Only RGBA8 textures with pixels get mipmaps.
    GRTexture* r8 = Keep(GR_Texture_Create(4, 4, 0, 0, eSurface_R8));
    std::memset(r8->pixels, 7, 16);
    // Mode 1 asks for mipmaps outright, yet the R8 texture keeps a single level and is not marked
    // as able to have more.
    GR_D3D_PrepareTexture(r8, true, 1, nullptr, 0, 0);
    EXPECT_EQ(GR_Texture_DeviceLevels(r8), 1);
    EXPECT_FALSE(GR_Texture_DeviceState(r8) & GR_TEXSTATE_MAY_MIP);
}

// ---- stage bindings ----

TEST_F(TextureTest, BindingNoneBindsTheWhiteTextureAndCountsTheBind) {
    GRTexture* white = GR_GetWhiteTexture();
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->width, 16);
    EXPECT_EQ(white->height, 16);
    EXPECT_EQ(white->mipLimit, 1);
    GRTexture* red = Rgba8(2, 2, std::vector<Rgba>(4, Rgba{255, 0, 0, 255}));
    std::vector<Rgba> drawn = DrawnThroughStage0(red, 2, 2);
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[0], (Rgba{255, 0, 0, 255}));
    // The helper freed its own target but left red bound at stage 0, so the unbinding below is a
    // real change and is counted.
    EXPECT_EQ(GR_GetBoundTexture(0), red);

    const uint64_t binds = GR_GetTextureBindCount();
    GR_SetTexture(0, nullptr);
    // Asking for none is still one bind, because the white texture goes to the device in place of
    // red. The stage nevertheless reports null, so callers do not see the white texture as bound.
    EXPECT_EQ(GR_GetTextureBindCount(), binds + 1);
    EXPECT_EQ(GR_GetBoundTexture(0), nullptr);
    EXPECT_EQ(RenderStateManager::GetTexture(0), nullptr);
    GR_SetTexture(0, nullptr);  // already none: nothing
    EXPECT_EQ(GR_GetTextureBindCount(), binds + 1);
    drawn = DrawnThroughStage0(nullptr, 2, 2);
    ASSERT_EQ(drawn.size(), 4u);
    for (const Rgba& p : drawn) EXPECT_EQ(p, (Rgba{255, 255, 255, 255}));

    // A frame start gives every stage the white texture.
    GR_SetTexture(3, red);
    EXPECT_EQ(GR_GetBoundTexture(3), red);
    GR_RefreshBoundTextures();
    for (int stage = 0; stage < GR_TEXTURE_STAGES; ++stage) EXPECT_EQ(GR_GetBoundTexture(stage), nullptr);
    GR_SetTexture(8, red);  // no such stage
    EXPECT_EQ(RenderStateManager::GetTexture(8), nullptr);
}

TEST_F(TextureTest, BindingTheCurrentTargetAboveLevel0IsRefusedAndAtLevel0Allowed) {
    GRTexture* a = Target(4, 4, true);
    GRTexture* b = Target(4, 4);
    GRTexture* plain = Rgba8(1, 1, {{1, 2, 3, 4}});
    ASSERT_TRUE(a && b);
    // Gives stage 1 a known texture, so a refused bind can be told from one that cleared the
    // stage: after a refusal, plain must still be there.
    GR_SetTexture(1, plain);
    ConsoleScope scope;

    // Level 0: the target may be bound (no surface is pushed).
    ASSERT_TRUE(GR_SetRenderTarget(0, a));
    GR_SetTexture(2, a);
    EXPECT_EQ(GR_GetBoundTexture(2), a);
    EXPECT_EQ(scope.console.text, "");
    GR_SetTexture(2, nullptr);

    // The refusals apply from level 1 upwards, so a level is pushed before the two targets are set
    // in its slots.
    ASSERT_TRUE(GR_PushRenderTargets());
    ASSERT_TRUE(GR_SetRenderTarget(0, a));
    ASSERT_TRUE(GR_SetRenderTarget(1, b));
    GR_SetTexture(1, a);  // a is also the level's depth target
    // Here a is both colour target 0 and the depth target, and the depth message is the one that
    // appears. The colour message therefore needs b, which was made without depth.
    EXPECT_EQ(scope.console.text, "Trying to set texture that is also bound as depth buffer - bailing...\n");
    EXPECT_EQ(GR_GetBoundTexture(1), plain);
    scope.console.text.clear();
    GR_SetTexture(1, b);
    EXPECT_EQ(scope.console.text, "Trying to set texture that is also bound as surface - bailing...\n");
    EXPECT_EQ(GR_GetBoundTexture(1), plain);
    // Forced binds are not refused.
    scope.console.text.clear();
    GR_BindTextureStage(1, b, true);
    EXPECT_EQ(GR_GetBoundTexture(1), b);
    EXPECT_EQ(scope.console.text, "");
    GR_PopRenderTargets();
}

TEST_F(TextureTest, MakingATargetCurrentUnbindsItFromEveryStage) {
    GRTexture* rt = Target(2, 2);
    GR_SetTexture(0, rt);
    GR_SetTexture(5, rt);
    ASSERT_EQ(GR_GetBoundTexture(5), rt);
    // Sampling a texture while drawing into it is undefined in OpenGL, so making it a target takes
    // it off the stages. Two stages are used to show that the search does not stop at the first
    // match.
    ASSERT_TRUE(GR_SetRenderTarget(0, rt));
    EXPECT_EQ(GR_GetBoundTexture(0), nullptr);
    EXPECT_EQ(GR_GetBoundTexture(5), nullptr);
}

TEST_F(TextureTest, EvictedTexturesAreRemadeFromPixelMemoryWithTheSameContents) {
    const std::vector<Rgba> px = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {9, 8, 7, 6},
                                  {1, 1, 1, 1},     {2, 2, 2, 2},     {3, 3, 3, 3},     {4, 4, 4, 4}};
    GRTexture* t = Rgba8(4, 2, px);
    std::vector<Rgba> first = DrawnThroughStage0(t, 4, 2);
    ASSERT_EQ(first, px);
    ASSERT_NE(t->device, nullptr);
    // Eviction drops the device object, while the record stays in the list and keeps its pixel
    // memory. The later comparison with px depends on that memory.
    GR_Texture_Evict(t);
    EXPECT_EQ(t->device, nullptr);
    EXPECT_TRUE(InList(t));
    // Bound again at the same stage, it is made again and draws the same pixels.
    std::vector<Rgba> again = DrawnThroughStage0(t, 4, 2);
    ASSERT_NE(t->device, nullptr);
    EXPECT_EQ(again, px);
    EXPECT_EQ(ReadTexture(t, 0, 0, 4, 2), px);
}

TEST_F(TextureTest, EvictionTakesATextureOffEveryTargetSlot) {
    GRTexture* rt = Target(2, 2, true);
    ASSERT_TRUE(GR_SetRenderTarget(0, rt));
    ASSERT_TRUE(GR_PushRenderTargets());
    // The push copied slot 0, so rt now sits in slot 0 of both levels, in slot 2 of the upper one,
    // and serves as depth target.
    ASSERT_TRUE(GR_SetRenderTarget(2, rt));
    GR_Texture_Evict(rt);
    EXPECT_EQ(rt->device, nullptr);
    EXPECT_EQ(GR_GetRenderTarget(0), nullptr);
    EXPECT_EQ(GR_GetRenderTarget(2), nullptr);
    EXPECT_EQ(GR_GetDepthTarget(), nullptr);
    // The pop brings the lower level back, where eviction must have cleared the slots as well. If
    // it had not, a target without a device object would become current again.
    GR_PopRenderTargets();
    EXPECT_EQ(GR_GetRenderTarget(0), nullptr);
    EXPECT_EQ(GR_GetDepthTarget(), nullptr);
    EXPECT_EQ(Gpu_BoundTarget(), nullptr);  // the back buffer
}

// ---- render-target stack ----

TEST_F(TextureTest, TheStackHoldsNineLevelsAndCopiesTheCurrentOneOnPush) {
    GRTexture* a = Target(2, 2, true);
    ASSERT_TRUE(GR_SetRenderTarget(0, a));
    EXPECT_EQ(GR_GetDepthTarget(), a);
    // Slots run from 0 to 3. An index outside that range is refused, and slot 3 is still empty
    // afterwards.
    EXPECT_FALSE(GR_SetRenderTarget(4, a));
    EXPECT_FALSE(GR_SetRenderTarget(-1, a));
    EXPECT_EQ(GR_GetRenderTarget(3), nullptr);
    // Eight pushes on top of level 0 make nine levels. The next push returns false and leaves the
    // level at 8.
    for (int level = 1; level <= 8; ++level) {
        ASSERT_TRUE(GR_PushRenderTargets()) << level;
        EXPECT_EQ(GR_GetRenderTargetLevel(), level);
        EXPECT_EQ(GR_GetRenderTarget(0), a);  // a copy of the level below
    }
    EXPECT_FALSE(GR_PushRenderTargets());
    EXPECT_EQ(GR_GetRenderTargetLevel(), 8);
    // Clearing every colour slot of a level binds the back buffer.
    ASSERT_TRUE(GR_SetRenderTarget(0, nullptr));
    EXPECT_EQ(GR_GetDepthTarget(), nullptr);
    EXPECT_EQ(Gpu_BoundTarget(), nullptr);
    for (int level = 7; level >= 0; --level) {
        ASSERT_TRUE(GR_PopRenderTargets());
        EXPECT_EQ(GR_GetRenderTargetLevel(), level);
    }
    // A pop at level 0 still returns true but has nothing to go back to, so the level stays 0.
    EXPECT_TRUE(GR_PopRenderTargets());
    EXPECT_EQ(GR_GetRenderTargetLevel(), 0);
    // Slot 0 was cleared at level 8. Level 0 holds its own copy, so a is still there, and the
    // bound target's width of 2 shows that the device follows.
    EXPECT_EQ(GR_GetRenderTarget(0), a);
    ASSERT_NE(Gpu_BoundTarget(), nullptr);
    EXPECT_EQ(Gpu_BoundTarget()->width, 2);
}

TEST_F(TextureTest, ClearsOfOneOrSeveralTargetsReadBack) {
    GRTexture* a = Target(3, 2, true);
    GRTexture* b = Target(3, 2);
    ASSERT_TRUE(a && b);
    UseTarget(a);
    Gpu_Clear(GPU_CLEAR_COLOUR | GPU_CLEAR_DEPTH, 10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1, 0.25f, 0);
    for (const Rgba& p : ReadTexture(a, 0, 0, 3, 2)) EXPECT_EQ(p, (Rgba{10, 20, 30, 255}));
    float depth = 0;
    // Reads one depth value at (2, 1), the last pixel of the 3 x 2 target, so a clear that covered
    // just a part would be noticed.
    ASSERT_TRUE(Gpu_ReadDepth(GR_Texture_GetGpuTarget(a), 2, 1, 1, 1, &depth));
    EXPECT_NEAR(depth, 0.25f, 1e-6f);
    // Two colour targets at once: one clear reaches both.
    ASSERT_TRUE(GR_SetRenderTarget(1, b));
    Gpu_Clear(GPU_CLEAR_COLOUR, 1, 0, 1, 0, 1.0f, 0);
    for (const Rgba& p : ReadTexture(a, 0, 0, 3, 2)) EXPECT_EQ(p, (Rgba{255, 0, 255, 0}));
    for (const Rgba& p : ReadTexture(b, 0, 0, 3, 2)) EXPECT_EQ(p, (Rgba{255, 0, 255, 0}));
    // With slot 1 empty again, the green clear must reach a alone, and b must keep the magenta of
    // the clear before.
    ASSERT_TRUE(GR_SetRenderTarget(1, nullptr));
    Gpu_Clear(GPU_CLEAR_COLOUR, 0, 1, 0, 1, 1.0f, 0);
    EXPECT_EQ(ReadTexture(a, 0, 0, 1, 1)[0], (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(ReadTexture(b, 0, 0, 1, 1)[0], (Rgba{255, 0, 255, 0}));
}

// Row 0 of an uploaded image is its top: read back, drawn into a target, and
// read from that target, the rows stay in order.
TEST_F(TextureTest, ImagesAndTargetsKeepTheirTopRowFirst) {
    const std::vector<Rgba> px = {{255, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}};  // 2 x 2
    GRTexture* t = Rgba8(2, 2, px);
    GR_Texture_Prepare(t);
    EXPECT_EQ(ReadTexture(t, 0, 0, 2, 2), px);
    EXPECT_EQ(ReadTexture(t, 0, 1, 1, 1)[0], (Rgba{0, 0, 255, 255}));
    GRTexture* rt = Target(8, 8);
    UseTarget(rt);
    Gpu_Clear(GPU_CLEAR_COLOUR, 0, 0, 0, 1, 1.0f, 0);
    GR_SetTexture(0, t);
    DrawStage0();
    // The 2 x 2 image is spread over 8 x 8 pixels. Indices 0 and 7 are the ends of the top row, 56
    // and 63 the ends of the bottom row, so a vertical flip would swap red and blue.
    std::vector<Rgba> out = ReadTexture(rt, 0, 0, 8, 8);
    ASSERT_EQ(out.size(), 64u);
    EXPECT_EQ(out[0], (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(out[7], (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(out[7 * 8], (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(out[63], (Rgba{0, 0, 255, 255}));
    // Two pixels from x = 7 would need column 8 of an 8-wide target. The read is refused as a
    // whole and not clipped.
    EXPECT_FALSE(GR_Texture_ReadPixels(rt, 7, 7, 2, 1, &out[0].r));  // reaches outside
}

TEST_F(TextureTest, MultisampledTargetsResolveBeforeReadback) {
    const uint32_t mask = GR_D3D_GetAAMask();
    int count = 0;
    // A supported sample count is tested by using the count itself as the bit in the mask. 4 is
    // tried first, then 2, then 8.
    for (int c : {4, 2, 8})
        if (mask & static_cast<uint32_t>(c)) {
            count = c;
            break;
        }
    if (!count) GTEST_SKIP() << "no multisampling on this device";
    GR_D3D_SetAALevel(count);
    GRTexture* rt = Target(4, 4, true);
    // The level is wanted for the creation of this one target. Setting it back before the
    // assertion keeps it from leaking into later tests if the target could not be made.
    GR_D3D_SetAALevel(0);
    ASSERT_NE(rt, nullptr);
    EXPECT_TRUE(GR_Texture_DeviceState(rt) & GR_TEXSTATE_MSAA);
    UseTarget(rt);
    // Making the target current already marks it as needing a resolve, before anything has been
    // drawn. The read further down does the resolve and clears the mark.
    EXPECT_TRUE(GR_Texture_DeviceState(rt) & GR_TEXSTATE_MSAA_DIRTY);
    Gpu_Clear(GPU_CLEAR_COLOUR | GPU_CLEAR_DEPTH, 0, 0.5f, 1, 1, 1.0f, 0);
    std::vector<Rgba> px = ReadTexture(rt, 0, 0, 4, 4);
    ASSERT_EQ(px.size(), 16u);
    for (const Rgba& p : px) EXPECT_EQ(p, (Rgba{0, 128, 255, 255}));
    EXPECT_FALSE(GR_Texture_DeviceState(rt) & GR_TEXSTATE_MSAA_DIRTY);
}

// ---- freeing ----

TEST_F(TextureTest, FreeingASurfaceThatIsStillATargetRaisesTheErrorAndKeepsIt) {
    // Made with MakeTarget and not through the fixture's own helper, because this test frees it
    // and TearDown must not do so again.
    GRTexture* rt = MakeTarget(4, 4, false);
    ASSERT_NE(rt, nullptr);
    ASSERT_TRUE(GR_SetRenderTarget(0, rt));
    ASSERT_TRUE(GR_PushRenderTargets());
    ASSERT_TRUE(GR_SetRenderTarget(0, GR_GetMainRenderTarget()));  // still a target one level down
    // Suppression covers the one call that is meant to raise the error. The count is compared with
    // its value from just before, so errors raised earlier do not matter.
    Error_SetSuppressed(true);
    const int raised = Error_RaisedCount();
    GR_Texture_Free(rt);
    Error_SetSuppressed(false);
    EXPECT_EQ(Error_RaisedCount(), raised + 1);
    EXPECT_STREQ(Error_LastRaised(),
                 "Cannot free this surface - call surface_reset_target before calling surface_free\n");
    EXPECT_TRUE(InList(rt));
    // The refused free must leave the texture usable, with its device object, because the level
    // below still draws into it once the pop makes it current.
    ASSERT_NE(rt->device, nullptr);
    GR_PopRenderTargets();
    EXPECT_EQ(GR_GetRenderTarget(0), rt);

    // Off the stack it goes, with every stage it was bound at.
    ASSERT_TRUE(GR_SetRenderTarget(0, nullptr));
    GR_SetTexture(4, rt);
    ASSERT_EQ(GR_GetBoundTexture(4), rt);
    GR_Texture_Free(rt);
    EXPECT_FALSE(InList(rt));
    // The same count as after the refusal: this second free raised nothing, since the texture was
    // no longer in a target slot. Being bound at a stage does not block a free; the stage is
    // emptied instead.
    EXPECT_EQ(Error_RaisedCount(), raised + 1);
    EXPECT_EQ(GR_GetBoundTexture(4), nullptr);
    EXPECT_EQ(RenderStateManager::GetTexture(4), nullptr);
}

TEST_F(TextureTest, TheMainTargetIsRecreatedWhereverItWasBound) {
    GRTexture* old = GR_GetMainRenderTarget();
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->flags & (GR_TEXTURE_DEPTH | GR_TEXTURE_KEEP), GR_TEXTURE_DEPTH | GR_TEXTURE_KEEP);
    ASSERT_TRUE(GR_SetRenderTarget(0, old));
    ASSERT_TRUE(GR_RecreateMainRenderTarget());
    // The pointer is fetched again because recreation can replace the record, and the slot is then
    // compared with this new one.
    GRTexture* now = GR_GetMainRenderTarget();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(GR_GetRenderTarget(0), now);
    EXPECT_EQ(now->width, kWindowW);
    ASSERT_NE(Gpu_BoundTarget(), nullptr);
    // The slot holding the new record is not enough: the framebuffer bound on the device must also
    // be the new target's, or drawing would go on into the old one.
    EXPECT_EQ(Gpu_BoundTarget()->framebuffer, GR_Texture_GetGpuTarget(now)->framebuffer);
}

}  // namespace

}  // namespace GR_Texture_test
