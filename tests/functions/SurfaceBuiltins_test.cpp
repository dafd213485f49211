// The surface and screen-capture builtins on the offscreen device: the
// registration table, the refusals of surface_create and surface_resize with
// their texts and results, targets and the in-use refusal of surface_free,
// pixel reads of rgba8unorm and float surfaces, copies at exact pixels (no
// blending, into itself too), PNG files of surface_save and screen_save read
// back by the runtime's decoder and by libpng, the depth switch, surfaces
// lost to a display reset after a window resize, and the application-surface
// switches applied at the next frame.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureCopy.h"
#include "graphics/view/AppSurface.h"
#include "platform/Files.h"
#include "support/PngReadBack.h"
#include "support/ResourceFixture.h"
#include "support/Values.h"

namespace SurfaceBuiltins_test {

using namespace gpu_test;
using testvalues::Num;
using testvalues::Str;

namespace {

// The text for an unknown id in surface_getpixel, surface_copy and surface_save, compared whole.
// surface_resize has a text of its own for that case.
const char kNoSurface[] = "Trying to use non-existing surface.";

using testpng::Png;
using testpng::ReadWithLibpng;
using testpng::ReadWithRuntime;

// Red goes to the lowest byte and alpha to the highest, so {0x10, 0x20, 0x30, 0xFF} becomes
// 0xFF302010, the same layout as the numbers given to Fill. Each channel is widened before its
// shift, which keeps an alpha of 128 or more out of the sign bit of an int.
uint32_t Packed(const Rgba& p) { return uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16 | uint32_t(p.a) << 24; }

// Adds helpers that reach a surface's texture through the device layer, so a builtin's result is
// compared with pixels that were written or read by another route.
class SurfaceBuiltinsTest : public ResourceBuiltinsTest {
protected:
    // A w x h surface whose pixel (x, y) is DistinctPixel(x, y).
    int PatternSurface(int w, int h) {
        const int s = int(CallN("surface_create", {Num(w), Num(h)}));
        // An EXPECT, because gtest's ASSERT macros return without a value and can't be used in a
        // function that returns int.
        EXPECT_GE(s, 0);
        std::vector<uint32_t> pixels(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = Packed(DistinctPixel(x, y));
        // The whole pattern is uploaded into the texture instead of being drawn, with rows of
        // exactly w pixels and no padding between them.
        GR_Texture_SetPixels(pixels.data(), Texture_GetNative(GR_Surface_GetTexture(s)), 0, 0, w, h);
        return s;
    }
    // Returns the surface row by row, so callers find pixel (x, y) at y * width + x.
    std::vector<Rgba> Read(int surface) {
        // Geometry still waiting in the vertex builder has to be drawn first, or the read could
        // miss it.
        VertexBuilder_Flush();
        return ReadTexture(Texture_GetNative(GR_Surface_GetTexture(surface)), 0, 0, GR_Surface_GetWidth(surface),
                           GR_Surface_GetHeight(surface));
    }
    // Clears colour only, with red in the low byte of abgr. The push is matched by a pop, so the
    // target stack ends as it began. A failed ASSERT here leaves this helper but not the test that
    // called it.
    void Fill(int surface, uint32_t abgr) {
        ASSERT_TRUE(GR_Surface_PushTarget(0, surface));
        GR_Clear(abgr, 1.0f, GR_CLEAR_COLOUR);
        // Flushed while the surface is still the target, so that nothing batched ends up in
        // whichever target comes back after the pop.
        VertexBuilder_Flush();
        ASSERT_TRUE(GR_Surface_PopTarget());
    }
    // The builtins get the bare name and the tests look under this prefix. The two are simply
    // joined, so any separator has to come from the prefix itself.
    static std::string SavePath(const char* name) { return std::string(File_GetSavePrePend()) + name; }
};

// ---- registration ----

TEST_F(SurfaceBuiltinsTest, RegistersEveryBuiltinInOrderWithItsArgumentCount) {
    // The vectors are compared in order, so a builtin that is added, renamed or moved needs the
    // same change at the same place here. The -1 belongs to surface_create, which is called below
    // with both two and three arguments.
    const std::vector<std::pair<std::string, int>> expected = {
        {"surface_create", -1},         {"surface_create_ext", 3},       {"surface_format_is_supported", 1},
        {"surface_get_format", 1},      {"surface_resize", 3},           {"surface_free", 1},
        {"surface_exists", 1},          {"surface_get_width", 1},        {"surface_get_height", 1},
        {"surface_get_texture", 1},     {"surface_get_target", 0},       {"surface_get_target_ext", 1},
        {"surface_set_target", 1},      {"surface_set_target_ext", 2},   {"surface_reset_target", 0},
        {"surface_depth_disable", 1},   {"surface_get_depth_disable", 0}, {"surface_getpixel_ext", 3},
        {"surface_getpixel", 3},        {"surface_save", 2},             {"surface_save_part", 6},
        {"surface_copy", 4},            {"surface_copy_part", 8},        {"screen_save", 1},
        {"screen_save_part", 5}};
    EXPECT_EQ(RegisteredBy(InitSurfaceFunctions), expected);
    RegisterAll();
}

// ---- creating, resizing, freeing ----

TEST_F(SurfaceBuiltinsTest, CreateRefusesSizesAndFormatsWithTheirTexts) {
    struct Case {
        std::vector<double> args;
        const char* error;
    };
    // Zero and negative sizes share one text and sizes above 8192 have another. In the
    // three-argument rows the last number is the format, and the newline that ends their text is
    // part of the comparison.
    const Case cases[] = {
        {{0, 10}, "Can't create a surface with either a width or height with a value less than or equal to zero"},
        {{10, -1}, "Can't create a surface with either a width or height with a value less than or equal to zero"},
        {{8193, 10}, "Invalid surface dimensions"},
        {{10, 8193}, "Invalid surface dimensions"},
        {{64, 64, 7}, "Surface can't be created with format 7\n"},
        {{64, 64, 16}, "Surface can't be created with format 16\n"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Num(a));
        const RValue r = CallArgs("surface_create", args);
        // Read straight after the call it belongs to. The empty text expected after the loop shows
        // that the last refusal does not linger.
        EXPECT_EQ(RaisedError(), c.error) << c.args[0] << " x " << c.args[1];
        // A refusal is recognised by its text and not by its result, since 0 would also pass the
        // >= 0 checks used for good ids.
        EXPECT_EQ(N(r), 0.0) << "the result stays the number 0";
    }
    // The default format and an explicit 6 make the same kind of surface.
    const int a = int(CallN("surface_create", {Num(64), Num(64)}));
    const int b = int(CallN("surface_create", {Num(64), Num(64), Num(6)}));
    EXPECT_EQ(RaisedError(), "");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    for (int s : {a, b}) {
        EXPECT_EQ(CallN("surface_get_format", {Num(s)}), 6.0);
        EXPECT_EQ(CallN("surface_get_width", {Num(s)}), 64.0);
        EXPECT_EQ(CallN("surface_exists", {Num(s)}), 1.0);
    }
    // Queries on an unknown id answer with fixed values: 0 for the format and for existence, but
    // -1 for width and height.
    EXPECT_EQ(CallN("surface_get_format", {Num(999)}), 0.0);
    EXPECT_EQ(CallN("surface_get_width", {Num(999)}), -1.0);
    EXPECT_EQ(CallN("surface_get_height", {Num(999)}), -1.0);
    EXPECT_EQ(CallN("surface_exists", {Num(999)}), 0.0);
    // The largest size is accepted.
    const int big = int(CallN("surface_create", {Num(8192), Num(1)}));
    // A single row of 8192 pixels reaches the width limit while using little memory.
    EXPECT_EQ(RaisedError(), "");
    EXPECT_GE(big, 0);

    const RValue ext = Call("surface_create_ext", {Str("x"), Num(1), Num(1)});
    EXPECT_EQ(RaisedError(), "surface_create_ext() not supported");
    // This refusal gives -1, unlike the 0 of a refused surface_create.
    EXPECT_EQ(N(ext), -1.0);
    EXPECT_EQ(CallN("surface_format_is_supported", {Num(6)}), 1.0);
    // Agrees with the table above, where creating a surface with format 7 is refused.
    EXPECT_EQ(CallN("surface_format_is_supported", {Num(7)}), 0.0);
}

TEST_F(SurfaceBuiltinsTest, ResizeRefusesOrRecordsAndLeavesTheResultUndefinedOnRefusal) {
    const int s = int(CallN("surface_create", {Num(16), Num(16)}));
    struct Case {
        double id, w, h;
        const char* error;
    };
    // Here zero, negative and oversized values all share one text, while surface_create tells them
    // apart.
    const Case refused[] = {{double(s), 8193, 10, "Invalid surface dimensions"},
                            {double(s), 0, 10, "Invalid surface dimensions"},
                            {double(s), 10, -5, "Invalid surface dimensions"},
                            {999, 10, 10, "Surface does not exist"}};
    for (const Case& c : refused) {
        const RValue r = Call("surface_resize", {Num(c.id), Num(c.w), Num(c.h)});
        EXPECT_EQ(RaisedError(), c.error) << c.w << " x " << c.h;
        EXPECT_EQ(r.Kind(), VALUE_UNDEFINED) << "no result written";
    }
    // For an ordinary surface the new size shows in the very next query, with no frame in between.
    // The application surface behaves differently, as its own test shows.
    EXPECT_EQ(CallN("surface_resize", {Num(s), Num(40), Num(24)}), 1.0);
    EXPECT_EQ(CallN("surface_get_width", {Num(s)}), 40.0);
    EXPECT_EQ(CallN("surface_get_height", {Num(s)}), 24.0);

    // A surface on the stack is refused by the device layer: no result.
    ASSERT_EQ(CallN("surface_set_target", {Num(s)}), 1.0);
    const RValue busy = Call("surface_resize", {Num(s), Num(8), Num(8)});
    // Only the presence of an error is checked, so the wording of the device layer may change
    // without breaking this test.
    EXPECT_NE(RaisedError(), "");
    EXPECT_EQ(busy.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(CallN("surface_reset_target"), 1.0);
    // Still 40 and not 8: the refused resize left the earlier size in place.
    EXPECT_EQ(CallN("surface_get_width", {Num(s)}), 40.0);
}

TEST_F(SurfaceBuiltinsTest, TheCurrentTargetCannotBeFreed) {
    const int s = int(CallN("surface_create", {Num(8), Num(8)}));
    // -1 stands for an empty target stack.
    EXPECT_EQ(CallN("surface_get_target"), -1.0);
    ASSERT_EQ(CallN("surface_set_target", {Num(s)}), 1.0);
    EXPECT_EQ(CallN("surface_get_target"), double(s));
    // surface_set_target binds slot 0, so both queries agree. Slot 4 has no surface and answers
    // -1.
    EXPECT_EQ(CallN("surface_get_target_ext", {Num(0)}), double(s));
    EXPECT_EQ(CallN("surface_get_target_ext", {Num(4)}), -1.0);
    Call("surface_free", {Num(s)});
    EXPECT_EQ(RaisedError(),
              "Surface in use via surface_set_target(). It can not be freed until it has been removed from the surface "
              "stack.");
    // The refusal must leave the surface alive, because it is still being drawn to.
    EXPECT_EQ(CallN("surface_exists", {Num(s)}), 1.0);
    EXPECT_EQ(CallN("surface_reset_target"), 1.0);
    EXPECT_EQ(CallN("surface_reset_target"), 0.0) << "nothing left to pop";
    // The same call on the same id now succeeds, as the pop above took the surface off the stack.
    Call("surface_free", {Num(s)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(CallN("surface_exists", {Num(s)}), 0.0);
    // Negative and unknown ids do nothing.
    Call("surface_free", {Num(-1)});
    Call("surface_free", {Num(12345)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(CallN("surface_set_target", {Num(12345)}), 0.0);
}

// ---- pixels ----

TEST_F(SurfaceBuiltinsTest, GetPixelKeepsTheColourAndTheExtFormAddsAlpha) {
    const int s = int(CallN("surface_create", {Num(4), Num(4)}));
    Fill(s, 0x8000FF00u);  // alpha 128, green
    // The alpha byte is dropped: 0x8000FF00 becomes 0x00FF00, which is 65280.
    EXPECT_EQ(CallN("surface_getpixel", {Num(s), Num(1), Num(2)}), double(0x00FF00));
    // Alpha is added as a multiple of 2^24, giving 65280 + 2147483648 = 2147548928. The result is
    // a positive double, although it is beyond the range of a signed 32-bit integer.
    EXPECT_EQ(CallN("surface_getpixel_ext", {Num(s), Num(1), Num(2)}), double(0x00FF00) + 128.0 * 16777216.0);

    // Width and height differ and the pixels come from their coordinates, so swapped axes or
    // flipped rows would show up.
    const int p = PatternSurface(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint32_t packed = Packed(DistinctPixel(x, y));
            EXPECT_EQ(CallN("surface_getpixel_ext", {Num(p), Num(x), Num(y)}), double(packed));
            EXPECT_EQ(CallN("surface_getpixel", {Num(p), Num(x), Num(y)}), double(packed & 0xFFFFFF));
        }

    const RValue missing = Call("surface_getpixel", {Num(777), Num(0), Num(0)});
    EXPECT_EQ(RaisedError(), kNoSurface);
    // Black reads as 0 too, so only the error text tells a missing surface from a black pixel.
    EXPECT_EQ(N(missing), 0.0);
}

TEST_F(SurfaceBuiltinsTest, FloatSurfacesGiveArraysOfFourOrThree) {
    // Render target support depends on the device, so the test is skipped where this format is
    // lacking.
    if (CallN("surface_format_is_supported", {Num(10)}) != 1.0) GTEST_SKIP() << "no r32float render targets";
    const int s = int(CallN("surface_create", {Num(4), Num(4), Num(10)}));
    ASSERT_GE(s, 0);
    EXPECT_EQ(CallN("surface_get_format", {Num(s)}), 10.0);
    Fill(s, 0xFF0000FFu);  // red 1.0 in the one channel
    const RValue ext = Call("surface_getpixel_ext", {Num(s), Num(0), Num(0)});
    // Only red is stored. The missing channels read as 0, including alpha, even though the clear
    // colour had an alpha of 0xFF.
    EXPECT_EQ(Elements(ext), (std::vector<double>{1.0, 0.0, 0.0, 0.0}));
    const RValue three = Call("surface_getpixel", {Num(s), Num(0), Num(0)});
    EXPECT_EQ(Elements(three), (std::vector<double>{1.0, 0.0, 0.0}));

    // Only rgba8unorm surfaces are saved.
    if (CallN("surface_format_is_supported", {Num(12)}) == 1.0) {
        const int r8 = int(CallN("surface_create", {Num(4), Num(4), Num(12)}));
        Call("surface_save", {Num(r8), Str("r8.png")});
        EXPECT_EQ(RaisedError(), "F_SurfaceSave: surface format is surface_r8unorm but must be surface_rgba8unorm");
        Call("surface_save_part", {Num(r8), Str("r8.png"), Num(0), Num(0), Num(2), Num(2)});
        EXPECT_EQ(RaisedError(),
                  "F_SurfaceSavePart: surface format is surface_r8unorm but must be surface_rgba8unorm");
        // Both refused calls used the same file name, so one check covers them: the format is
        // refused before a file appears.
        EXPECT_FALSE(std::filesystem::exists(SavePath("r8.png")));
    }
}

// ---- copies ----

TEST_F(SurfaceBuiltinsTest, CopiesReplacePixelsAtTheirPlace) {
    // The destination is larger than the source both ways, which leaves background around each
    // copy to prove that nothing outside the rectangle was touched.
    constexpr int W = 12, H = 10;
    const int src = PatternSurface(6, 4);
    // A source pixel with alpha 0 must still replace the destination's.
    std::vector<uint32_t> clearPixel = {0x00000000u};
    // With alpha blending this pixel would let the background through. A plain copy has to leave
    // {0, 0, 0, 0} in the destination.
    GR_Texture_SetPixels(clearPixel.data(), Texture_GetNative(GR_Surface_GetTexture(src)), 1, 1, 1, 1);
    const int dst = int(CallN("surface_create", {Num(W), Num(H)}));
    const uint32_t bg = 0xFF302010u;
    const Rgba bgPixel{0x10, 0x20, 0x30, 0xFF};

    auto sourcePixel = [](int x, int y) { return x == 1 && y == 1 ? Rgba{0, 0, 0, 0} : DistinctPixel(x, y); };
    // The rectangle is spelled out beside the arguments because surface_copy takes none: its row
    // expects the whole 6 x 4 source.
    struct Case {
        const char* name;
        std::vector<double> args;  // after dest
        int x, y, xs, ys, ws, hs;
    };
    // The last row starts one pixel left of the destination, so its first column is cut off.
    // Destination columns 0 to 2 then show source columns 3 to 5.
    const Case cases[] = {
        {"surface_copy", {3, 2, double(src)}, 3, 2, 0, 0, 6, 4},
        {"surface_copy_part", {5, 6, double(src), 1, 1, 3, 2}, 5, 6, 1, 1, 3, 2},
        {"surface_copy_part", {-1, 0, double(src), 2, 0, 4, 4}, -1, 0, 2, 0, 4, 4},
    };
    for (const Case& c : cases) {
        // Refilled for each case, so pixels of the previous copy can't pass for pixels of this
        // one.
        Fill(dst, bg);
        std::vector<RValue> args = {Num(dst)};
        for (double a : c.args) args.push_back(Num(a));
        CallArgs(c.name, args);
        EXPECT_EQ(RaisedError(), "");
        const std::vector<Rgba> got = Read(dst);
        ASSERT_EQ(got.size(), size_t(W * H));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool inside = x >= c.x && y >= c.y && x < c.x + c.ws && y < c.y + c.hs;
                // Maps a destination pixel back to its source. In the last case x = 0 gives 2 + 0
                // - (-1) = 3.
                const Rgba want = inside ? sourcePixel(c.xs + x - c.x, c.ys + y - c.y) : bgPixel;
                EXPECT_EQ(got[size_t(y) * W + x], want) << c.name << " at " << x << ", " << y;
            }
    }
    // The target stack is as it was.
    EXPECT_EQ(CallN("surface_get_target"), -1.0);

    // Into itself: the rectangle moves through memory.
    const int self = PatternSurface(8, 4);
    // Columns 0 to 3 are copied onto columns 4 to 7. The two areas do not overlap, so the left
    // half must stay as it was and x = 6 must show the pixel of x = 2.
    Call("surface_copy_part", {Num(self), Num(4), Num(0), Num(self), Num(0), Num(0), Num(4), Num(4)});
    const std::vector<Rgba> moved = Read(self);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(moved[size_t(y) * 8 + x], DistinctPixel(x < 4 ? x : x - 4, y)) << x << ", " << y;

    // First the source is unknown, then the destination. Both give the same text.
    Call("surface_copy", {Num(dst), Num(0), Num(0), Num(999)});
    EXPECT_EQ(RaisedError(), kNoSurface);
    Call("surface_copy", {Num(999), Num(0), Num(0), Num(src)});
    EXPECT_EQ(RaisedError(), kNoSurface);
}

// ---- files ----

TEST_F(SurfaceBuiltinsTest, SavedSurfacesReadBackThroughBothDecoders) {
    constexpr int W = 7, H = 5;
    const int s = PatternSurface(W, H);
    // Half-transparent, with red 0x10, green 0x20 and blue 0x40. Multiplying the colours by alpha
    // on the way to the file would change them.
    std::vector<uint32_t> half = {0x80402010u};  // alpha written as stored
    GR_Texture_SetPixels(half.data(), Texture_GetNative(GR_Surface_GetTexture(s)), 2, 3, 1, 1);
    auto want = [&](int x, int y) { return x == 2 && y == 3 ? half[0] : Packed(DistinctPixel(x, y)); };

    Call("surface_save", {Num(s), Str("whole.png")});
    // Covers columns 1 to 4 and rows 2 to 4, so the half-transparent pixel at (2, 3) lands at (1,
    // 1) of this file.
    Call("surface_save_part", {Num(s), Str("sub/part.png"), Num(1), Num(2), Num(4), Num(3)});
    EXPECT_EQ(RaisedError(), "");
    // libpng acts as an independent judge: a mistake shared by the runtime's own writer and reader
    // would cancel out if only those two were used.
    for (auto reader : {ReadWithRuntime, ReadWithLibpng}) {
        const Png whole = reader(SavePath("whole.png"));
        // The sizes are asserted before the loops, because the indexing below relies on them.
        ASSERT_EQ(whole.w, W);
        ASSERT_EQ(whole.h, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) EXPECT_EQ(whole.pixels[size_t(y) * W + x], want(x, y)) << x << ", " << y;
        const Png part = reader(SavePath("sub/part.png"));
        ASSERT_EQ(part.w, 4);
        ASSERT_EQ(part.h, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(part.pixels[size_t(y) * 4 + x], want(x + 1, y + 2));
    }
    Call("surface_save", {Num(4242), Str("none.png")});
    EXPECT_EQ(RaisedError(), kNoSurface);
    EXPECT_FALSE(std::filesystem::exists(SavePath("none.png")));
}

TEST_F(SurfaceBuiltinsTest, ScreenSavesAreOpaqueAndClippedToTheWindow) {
    // The window's render target: a known colour with alpha 64 everywhere.
    GRTexture* main = GR_D3D_GetMainRenderTarget();
    ASSERT_NE(main, nullptr);
    GR_SetRenderTarget(0, main);
    GR_Clear(0x40332211u, 1.0f, GR_CLEAR_COLOUR);
    VertexBuilder_Flush();
    GR_SetRenderTarget(0, nullptr);

    // From -10 to 90 only 90 pixels each way lie in the window, and the next call keeps 30 x 20 at
    // the far corner. The third rectangle ends at x = -100, wholly outside: it writes no file and
    // raises no error.
    Call("screen_save_part", {Str("corner.png"), Num(-10), Num(-10), Num(100), Num(100)});
    Call("screen_save_part", {Str("edge.png"), Num(kWindowW - 30), Num(kWindowH - 20), Num(100), Num(100)});
    Call("screen_save_part", {Str("nothing.png"), Num(-200), Num(0), Num(100), Num(100)});
    Call("screen_save", {Str("screen.png")});
    EXPECT_EQ(RaisedError(), "");
    struct Expect {
        const char* file;
        int w, h;
    };
    int l = 0, t = 0, r = 0, b = 0;
    // screen_save is expected to write the area of this rectangle, so its size is worked out from
    // the edges and not from the window size.
    GR_GetAppSurfaceRect(&l, &t, &r, &b);
    for (const Expect& e : {Expect{"corner.png", 90, 90}, Expect{"edge.png", 30, 20},
                            Expect{"screen.png", r - l, b - t}}) {
        const Png png = ReadWithLibpng(SavePath(e.file));
        EXPECT_EQ(png.w, e.w) << e.file;
        EXPECT_EQ(png.h, e.h) << e.file;
        // The target was cleared to 0x40332211, so the colour is kept and only alpha rises to
        // 0xFF. The ASSERT stops at the first wrong pixel instead of reporting each one.
        for (uint32_t p : png.pixels) ASSERT_EQ(p, 0xFF332211u) << e.file;
    }
    EXPECT_FALSE(std::filesystem::exists(SavePath("nothing.png")));
}

// ---- switches and the device ----

TEST_F(SurfaceBuiltinsTest, DepthSwitchAffectsSurfacesMadeAfterIt) {
    EXPECT_EQ(CallN("surface_get_depth_disable"), 0.0);
    const int with = int(CallN("surface_create", {Num(8), Num(8)}));
    Call("surface_depth_disable", {Num(1)});
    EXPECT_EQ(CallN("surface_get_depth_disable"), 1.0);
    const int without = int(CallN("surface_create", {Num(8), Num(8)}));
    // Turned off again so that surfaces made later get their depth buffer back.
    Call("surface_depth_disable", {Num(0)});
    EXPECT_EQ(CallN("surface_get_depth_disable"), 0.0);
    // Looks at the flag on the native texture. Both surfaces are checked after the switch went on
    // and off, which shows that existing surfaces keep what they were made with.
    const auto depth = [](int s) { return (Texture_GetNative(GR_Surface_GetTexture(s))->flags & GR_TEXTURE_DEPTH) != 0; };
    EXPECT_TRUE(depth(with));
    EXPECT_FALSE(depth(without));
}

TEST_F(SurfaceBuiltinsTest, TextureOfASurfaceIsAPointerValue) {
    const int s = int(CallN("surface_create", {Num(8), Num(8)}));
    const RValue t = Call("surface_get_texture", {Num(s)});
    EXPECT_EQ(t.Kind(), VALUE_PTR);
    // The pointer carries the integer texture handle itself, so it is converted back before
    // comparing.
    EXPECT_EQ(reinterpret_cast<intptr_t>(t.ptr), GR_Surface_GetTexture(s));
    const RValue none = Call("surface_get_texture", {Num(321)});
    EXPECT_EQ(none.Kind(), VALUE_PTR);
    // An unknown surface gives the handle -1, so the pointer is not null.
    EXPECT_EQ(reinterpret_cast<intptr_t>(none.ptr), -1);
}

TEST_F(SurfaceBuiltinsTest, AWindowResizeLosesEverySurface) {
    const int s = int(CallN("surface_create", {Num(8), Num(8)}));
    ASSERT_EQ(CallN("surface_exists", {Num(s)}), 1.0);
    // A window-size request counts down over frames and ends in a display
    // reset, which drops every surface.
    GR_SetDisplayResetRequest(10);
    // Ten calls use up the count of 10.
    for (int frame = 0; frame < 10; ++frame) GR_ServiceDisplayResetRequest();
    EXPECT_EQ(GR_GetDisplayResetRequest(), 0);
    // The old id now gets the same answers as an id that was never made.
    EXPECT_EQ(CallN("surface_exists", {Num(s)}), 0.0);
    EXPECT_EQ(CallN("surface_get_width", {Num(s)}), -1.0);
    // A new surface can be made at once.
    const int again = int(CallN("surface_create", {Num(8), Num(8)}));
    EXPECT_EQ(CallN("surface_exists", {Num(again)}), 1.0);
}

TEST_F(SurfaceBuiltinsTest, ApplicationSurfaceRequestsTakeEffectAtTheNextFrame) {
    // The application surface's state lives outside the fixture, so it is reset here and again at
    // the end to keep tests independent of each other.
    AppSurface_Reset();
    AppSurface_SetSize(64, 48);
    AppSurface_BeginFrame();
    // Asked for after the frame has begun, since that is when the requested size is applied.
    const int app = AppSurface_GetId();
    ASSERT_GE(app, 0);
    EXPECT_EQ(CallN("surface_get_width", {Num(app)}), 64.0);

    // The result is 1 as for any other surface, but the width stays 64 until the next
    // AppSurface_BeginFrame.
    EXPECT_EQ(CallN("surface_resize", {Num(app), Num(32), Num(20)}), 1.0);
    EXPECT_EQ(CallN("surface_get_width", {Num(app)}), 64.0) << "only recorded";
    AppSurface_BeginFrame();
    EXPECT_EQ(CallN("surface_get_width", {Num(app)}), 32.0);
    EXPECT_EQ(CallN("surface_get_height", {Num(app)}), 20.0);

    EXPECT_EQ(CallN("application_surface_is_enabled"), 1.0);
    Call("application_surface_enable", {Num(0)});
    // The builtin reports the request at once, while AppSurface_IsActive reports what the current
    // frame uses. The two differ until the next frame begins.
    EXPECT_EQ(CallN("application_surface_is_enabled"), 0.0);
    EXPECT_TRUE(AppSurface_IsActive()) << "this frame still draws through it";
    AppSurface_BeginFrame();
    EXPECT_FALSE(AppSurface_IsActive());
    // Turning it off frees the surface, so the id kept in app is no longer valid.
    EXPECT_EQ(CallN("surface_exists", {Num(app)}), 0.0);
    // 0.7 counts as on, and 0.2 counts as off for the draw switch below. Cutting the number down
    // to an integer would make both 0.
    Call("application_surface_enable", {Num(0.7)});
    AppSurface_BeginFrame();
    EXPECT_TRUE(AppSurface_IsActive());
    // The id is fetched again because the earlier one stopped existing when the surface was turned
    // off.
    EXPECT_EQ(CallN("surface_get_width", {Num(AppSurface_GetId())}), 32.0) << "the size it had when turned off";

    Call("application_surface_draw_enable", {Num(0.2)});
    // Unlike the enable switch, this one shows in the state without a new frame.
    EXPECT_FALSE(AppSurface_GetState().drawn);
    Call("application_surface_draw_enable", {Num(1)});
    EXPECT_TRUE(AppSurface_GetState().drawn);

    int l = 0, t = 0, r = 0, b = 0;
    GR_GetAppSurfaceRect(&l, &t, &r, &b);
    // The array holds the four edges in the order left, top, right, bottom, not a position with a
    // width and height.
    EXPECT_EQ(Elements(Call("application_get_position")), (std::vector<double>{double(l), double(t), double(r), double(b)}));
    AppSurface_Reset();
}

}  // namespace

}  // namespace SurfaceBuiltins_test
