// The GIF writer: files made from pixel frames are read back with giflib's
// own reader (screen, palettes, frame count, delays, the looping block before
// every frame, no transparent colour) and the quantiser's palette is checked
// on frames whose best palette is known.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "data/buffer/Buffer_Table.h"
#include "functions/Function/Function_Gif.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/BuiltinCalls.h"
#include "support/GifMemoryReader.h"
#include "support/Values.h"

namespace GifWriter_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// The file as giflib reads it; null (test failed) when it cannot.
struct Slurped {
    // Stays null when DGifOpen fails, so the tests check it with ASSERT_NE before touching the
    // screen or the frames.
    GifFileType* file = nullptr;
    // Handed to giflib by address as its user data, so it has to live as long as the open file;
    // being a member of the same object ensures that.
    GifMemoryReader reader{nullptr};
    // Opens the bytes through the reader's callback and decodes the whole file at once. Only a
    // pointer to the vector is kept, so the caller's bytes must outlive the reading.
    explicit Slurped(const std::vector<uint8_t>& bytes) {
        reader.bytes = &bytes;
        int error = 0;
        file = DGifOpen(&reader, GifMemoryReader::Read, &error);
        EXPECT_NE(file, nullptr) << GifErrorString(error);
        // A decoding failure is recorded but leaves the file open, so the destructor still closes
        // it and a test can go on to its own checks.
        if (file != nullptr && DGifSlurp(file) != GIF_OK) {
            ADD_FAILURE() << "DGifSlurp: " << GifErrorString(file->Error);
        }
    }
    ~Slurped() {
        int error = 0;
        if (file != nullptr) DGifCloseFile(file, &error);
    }
};

// Packs a pixel with red in the lowest byte and alpha 255 in the highest. Rgb(10, 200, 180) gives
// 0xFFB4C80A.
uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r | (g << 8) | (b << 16) | (0xFF << 24)); }

// Gives every test a function table holding just the GIF builtins; Call and RaisedError come from
// BuiltinCalls.
class GifWriterTest : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        Function_FreeAll();
        Gif_RegisterFunctions();
        Error_SetSuppressed(true);
    }
    // Closing every GIF frees the slots, and the tests depend on it: they expect the first GIF
    // they open to get id 0.
    void TearDown() override {
        Gif_CloseAll();
        Buffer_DeleteAll();
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }
};

TEST_F(GifWriterTest, FixedPaletteFramesReadBackWithTheirBlocks) {
    // The colour has red in its low byte, like the pixels, so 0x0000FF is pure red.
    const int gif = Gif_Open(40, 20, true, 0x0000FF);  // red background
    ASSERT_EQ(gif, 0);
    std::vector<uint32_t> white(40 * 20, Rgb(255, 255, 255));
    std::vector<uint32_t> mixed(40 * 20);
    // The three multipliers make the channels wrap at different rates, which spreads the pixels
    // over many palette entries. Pixel 40 is (280 & 255, 120, 440 & 255) = (24, 120, 184).
    for (int i = 0; i < 40 * 20; ++i) mixed[i] = Rgb((i * 7) & 0xFF, (i * 3) & 0xFF, (i * 11) & 0xFF);
    ASSERT_EQ(Gif_AddFrame(gif, white.data(), 40, 20, 5, 0, 0, 0), 0);
    ASSERT_EQ(Gif_AddFrame(gif, mixed.data(), 40, 20, 300, 0, 0, 0), 0);
    ASSERT_EQ(Gif_AddFrame(gif, white.data(), 40, 20, 7, -10, 0, 0), 0);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Gif_Finish(gif, &bytes));
    // Guards the six-byte signature read and the call to back() below, which need a file that is
    // not empty.
    ASSERT_GE(bytes.size(), 7u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
    // 0x3B is the trailer byte that ends a GIF stream.
    EXPECT_EQ(bytes.back(), 0x3B);

    Slurped s(bytes);
    ASSERT_NE(s.file, nullptr);
    EXPECT_EQ(s.file->SWidth, 40);
    EXPECT_EQ(s.file->SHeight, 20);
    // The background is stored as a palette index, not a colour. Red 255 has 7 in its top three
    // bits, and with green and blue at 0 the index is 7 * 32 = 224.
    EXPECT_EQ(s.file->SBackGroundColor, 7 * 32);
    ASSERT_NE(s.file->SColorMap, nullptr);
    ASSERT_EQ(s.file->SColorMap->ColorCount, 256);
    // The palette index is three bits of red, three of green and two of blue. Each level sits near
    // the middle of its range: 32 * n + 15 for red and green, 64 * n + 31 for blue. Entry 224 is
    // therefore (239, 15, 31).
    const int levels[8] = {15, 47, 79, 111, 143, 175, 207, 239}, blues[4] = {31, 95, 159, 223};
    for (int i = 0; i < 256; ++i) {
        const GifColorType& c = s.file->SColorMap->Colors[i];
        EXPECT_EQ(c.Red, levels[i >> 5]);
        EXPECT_EQ(c.Green, levels[(i >> 2) & 7]);
        EXPECT_EQ(c.Blue, blues[i & 3]);
    }
    ASSERT_EQ(s.file->ImageCount, 3);
    const int delays[3] = {5, 300, 7};
    for (int f = 0; f < 3; ++f) {
        const SavedImage& image = s.file->SavedImages[f];
        // The three blocks are the looping extension, its continuation and the graphics control
        // block. Asserted, because the lines below index into them.
        ASSERT_EQ(image.ExtensionBlockCount, 3) << f;
        EXPECT_EQ(image.ExtensionBlocks[0].Function, APPLICATION_EXT_FUNC_CODE);
        // The extension bytes are compared by length, 11, because they are not a terminated
        // string.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(image.ExtensionBlocks[0].Bytes), 11), "NETSCAPE2.0");
        EXPECT_EQ(image.ExtensionBlocks[1].Function, CONTINUE_EXT_FUNC_CODE);
        ASSERT_EQ(image.ExtensionBlocks[1].ByteCount, 3);
        // The looping sub-block is the id 1 followed by a 16-bit count, low byte first, where a
        // count of zero means repeat for ever.
        EXPECT_EQ(image.ExtensionBlocks[1].Bytes[0], 1);
        EXPECT_EQ(image.ExtensionBlocks[1].Bytes[1], 0);
        GraphicsControlBlock gcb;
        // giflib finds the graphics control block among the frame's extensions and unpacks it. The
        // delay of 300 needs both bytes of the field (0x012C), so a writer that kept only the low
        // byte would show 44.
        ASSERT_EQ(DGifSavedExtensionToGCB(s.file, f, &gcb), GIF_OK);
        EXPECT_EQ(gcb.DelayTime, delays[f]);
        EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
        // Each frame carries its own 256-entry palette besides the screen's.
        ASSERT_NE(image.ImageDesc.ColorMap, nullptr);
        EXPECT_EQ(image.ImageDesc.ColorMap->ColorCount, 256);
    }
    // White maps to entry 255, which holds (239, 239, 223).
    EXPECT_EQ(s.file->SavedImages[0].RasterBits[0], 255);
    EXPECT_EQ(s.file->SColorMap->Colors[255].Red, 239);
    EXPECT_EQ(s.file->SColorMap->Colors[255].Blue, 223);
    for (int i = 0; i < 40 * 20; ++i) {
        const uint32_t p = mixed[i];
        // Every pixel is compared, so this checks the compressed stream as well as the colour
        // mapping.
        ASSERT_EQ(s.file->SavedImages[1].RasterBits[i], Gif_FixedIndex(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF));
    }
    // x = -10: the first ten columns lie outside the frame's source and keep the background.
    for (int c = 0; c < 40; ++c) EXPECT_EQ(s.file->SavedImages[2].RasterBits[c], c < 10 ? 224 : 255) << c;
}

TEST_F(GifWriterTest, QuantisedFrameOfOneColourMapsEveryPixelToThatEntry) {
    const int gif = Gif_Open(32, 32, false, 0);
    std::vector<uint32_t> teal(32 * 32, Rgb(10, 200, 180));
    // The last argument is 2 here, where the fixed-palette tests pass 0; it makes the writer build
    // a palette from the pixels.
    ASSERT_EQ(Gif_AddFrame(gif, teal.data(), 32, 32, 2, 0, 0, 2), 0);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Gif_Finish(gif, &bytes));
    Slurped s(bytes);
    ASSERT_NE(s.file, nullptr);
    ASSERT_EQ(s.file->ImageCount, 1);
    const SavedImage& image = s.file->SavedImages[0];
    // Which entry the quantiser picks is not fixed, so the test takes the first pixel's index and
    // requires the others to match it.
    const int index = image.RasterBits[0];
    for (int i = 0; i < 32 * 32; ++i) ASSERT_EQ(image.RasterBits[i], index);
    const GifColorType& c = image.ImageDesc.ColorMap->Colors[index];
    EXPECT_EQ(c.Red, 10);
    EXPECT_EQ(c.Green, 200);
    EXPECT_EQ(c.Blue, 180);
}

TEST_F(GifWriterTest, QuantiserFindsAFewDistinctColours) {
    // Four colour bands: every pixel maps to a palette entry within a few levels of it.
    const uint32_t colours[4] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(250, 250, 0)};
    std::vector<uint32_t> pixels(64 * 64);
    // i / 64 is the row and each band is 16 rows high, so row 17 falls in band 1, the green one.
    for (int i = 0; i < 64 * 64; ++i) pixels[i] = colours[(i / 64) / 16];
    // Each sampling factor gets a fresh quantiser, so no learned state carries over from one to
    // the next.
    for (int factor : {1, 10, 30}) {
        NeuQuant q(pixels.data(), 64 * 64, factor);
        // Learning comes first, then the index is built over the learned colours, and only then
        // are colours searched.
        q.Learn();
        q.BuildIndex();
        for (uint32_t p : colours) {
            const int r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
            uint8_t qr, qg, qb;
            // Search takes blue first while Colour gives red first; swapping either order would
            // compare the wrong channels.
            q.Colour(q.Search(b, g, r), &qr, &qg, &qb);
            // The limit is on the sum over the three channels: differences of 5, 5 and 14 just
            // pass.
            EXPECT_LE(std::abs(qr - r) + std::abs(qg - g) + std::abs(qb - b), 24) << "factor " << factor;
        }
    }
}

TEST_F(GifWriterTest, BuiltinsOpenSaveAndReuseSlots) {
    EXPECT_EQ(Call("gif_open", {Num(10)}).real, -1);
    EXPECT_EQ(RaisedError(), "gif_open: must specify dimensions for gif");
    EXPECT_EQ(Call("gif_open", {Num(0), Num(10)}).real, -1);
    // A GIF stores its screen size in 16-bit fields, so 70000 is beyond the largest width, 65535.
    EXPECT_EQ(Call("gif_open", {Num(70000), Num(10)}).real, -1);
    EXPECT_EQ(Call("gif_open", {Num(10), Num(10)}).real, 0);
    EXPECT_EQ(Call("gif_open", {Num(10), Num(10), Num(255)}).real, 1);
    // Saving into a buffer empties the slot, so the next GIF takes id 0 again.
    const double first = Call("gif_save_buffer", {Num(0)}).real;
    EXPECT_GE(first, 0);
    // Slot 1 is still open here, so the lowest free id is reused rather than the next higher one.
    EXPECT_EQ(Call("gif_open", {Num(10), Num(10)}).real, 0);
    EXPECT_GE(Call("gif_save_buffer", {Num(1)}).real, 0);
    EXPECT_EQ(Call("gif_save_buffer", {Num(1)}).real, -1);  // already closed
    EXPECT_EQ(Call("gif_save", {Num(5), Str("x.gif")}).real, -1);
    EXPECT_EQ(Call("gif_add_surface", {Num(5), Num(0), Num(1)}).real, -1);
    // Slot 0 is open at this point, so the refusal comes from the surface and not from the GIF id.
    EXPECT_EQ(Call("gif_add_surface", {Num(0), Num(12345), Num(1)}).real, -1);  // no such surface

    const std::string root = std::filesystem::temp_directory_path() / ("gifwriter_" + std::to_string(getpid()));
    // The variable is set before the save area is reset, so that the area worked out afterwards
    // lies in the temporary folder.
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    File_ResetSaveArea();
    File_SetGameName("GifGame");
    // Slot 0 has no frames, yet saving succeeds and writes a file with a signature. The test does
    // not create the clips folder, so the save has to.
    EXPECT_EQ(Call("gif_save", {Num(0), Str("clips/out.gif")}).real, 0);
    size_t size = 0;
    uint8_t* file = File_ReadWhole((root + "/GifGame/clips/out.gif").c_str(), &size);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file), 6), "GIF89a");
    MemFree(file);
    File_ResetSaveArea();
    std::filesystem::remove_all(root);
}

// gif_save_buffer hands the script a real buffer: the whole GIF from offset 0,
// the position at its end, readable by giflib with every frame and delay.
TEST_F(GifWriterTest, SaveBufferGivesAScriptBufferHoldingTheGif) {
    // Added to the GIF builtins from SetUp, because the end of the test calls buffer_exists and
    // buffer_delete by name.
    InitBufferFunctions();
    const int gif = static_cast<int>(Call("gif_open", {Num(32), Num(16)}).real);
    ASSERT_EQ(gif, 0);
    const uint32_t colours[3] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)};
    const int delays[3] = {4, 25, 100};
    for (int f = 0; f < 3; ++f) {
        // The pixels die at the end of each pass, before the GIF is saved, so Gif_AddFrame must be
        // finished with them when it returns.
        std::vector<uint32_t> pixels(32 * 16, colours[f]);
        ASSERT_EQ(Gif_AddFrame(gif, pixels.data(), 32, 16, delays[f], 0, 0, 0), 0);
    }
    const double index = Call("gif_save_buffer", {Num(gif)}).real;
    ASSERT_GE(index, 0);
    IBuffer* buffer = Buffer_Get(static_cast<int32_t>(index));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Type(), eBuffer_Grow);
    ASSERT_GT(buffer->UsedSize(), 6);
    EXPECT_EQ(buffer->Tell(), buffer->UsedSize()) << "the position stands at the end of the GIF";
    // A copy, so giflib's reader does not depend on the script buffer that is deleted below.
    const std::vector<uint8_t> bytes(buffer->Data(), buffer->Data() + buffer->UsedSize());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
    EXPECT_EQ(bytes.back(), 0x3B);

    Slurped s(bytes);
    ASSERT_NE(s.file, nullptr);
    EXPECT_EQ(s.file->SWidth, 32);
    EXPECT_EQ(s.file->SHeight, 16);
    ASSERT_EQ(s.file->ImageCount, 3);
    for (int f = 0; f < 3; ++f) {
        GraphicsControlBlock gcb;
        ASSERT_EQ(DGifSavedExtensionToGCB(s.file, f, &gcb), GIF_OK) << f;
        EXPECT_EQ(gcb.DelayTime, delays[f]) << f;
        // Pure colours map to their fixed-palette entries (red 224, green 28, blue 3).
        const SavedImage& image = s.file->SavedImages[f];
        const int expected[3] = {7 * 32, 7 * 4, 3};
        EXPECT_EQ(image.RasterBits[0], expected[f]) << f;
    }
    // The buffer belongs to the script: the buffer builtins see and delete it.
    EXPECT_EQ(Call("buffer_exists", {Num(index)}).real, 1);
    Call("buffer_delete", {Num(index)});
    EXPECT_EQ(Buffer_Get(static_cast<int32_t>(index)), nullptr);
}

}  // namespace

}  // namespace GifWriter_test
