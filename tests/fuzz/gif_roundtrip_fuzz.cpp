// The GIF writer's round trip: the input gives a frame size, a quality, a
// delay, an offset and pixels; the frames are written and read back with
// giflib's reader, which must find every frame with its delay and pixels
// that index the frame's own palette.
#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ErrorReport.h"
#include "functions/Function/Function_Gif.h"
#include "support/GifMemoryReader.h"

namespace {

// Ends the process through abort, which libFuzzer reports as a crash and keeps the input for; the
// message tells which check broke.
void Fail(const char* what) {
    std::fprintf(stderr, "gif round trip: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first eight bytes are settings and the rest is pixel data. Returning here, before errors
    // are suppressed, leaves nothing to restore.
    if (size < 8) return 0;
    Error_SetSuppressed(true);
    // Each side is 1 to 48, never zero: a byte of 47 gives 48, and 48 wraps to 1.
    const int w = 1 + data[0] % 48, h = 1 + data[1] % 48;
    const int quality = data[2] % 4;
    const int delay = data[3] | (data[4] << 8);
    // The signed cast lets offsets go negative: 0xFF becomes -1.
    const int x = static_cast<int8_t>(data[5]), y = static_cast<int8_t>(data[6]);
    const int frames = 1 + data[7] % 3;
    const uint8_t* rest = data + 8;
    const size_t restSize = size - 8;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i) {
        uint32_t p = 0;
        // Short input repeats to fill the frame: with restSize 3, pixel 1 takes bytes 1, 2, 0, 1,
        // lowest first. With no pixel bytes the loop is skipped, avoiding a modulo by zero, and
        // pixels stay 0.
        for (int k = 0; k < 4 && restSize > 0; ++k) p |= static_cast<uint32_t>(rest[(i * 4 + k) % restSize]) << (8 * k);
        pixels[i] = p;
    }
    const int gif = Gif_Open(w, h, true, pixels[0]);
    if (gif < 0) Fail("open refused a valid size");
    for (int f = 0; f < frames; ++f)
        if (Gif_AddFrame(gif, pixels.data(), w, h, delay, x, y, quality) != 0) Fail("a frame was refused");
    std::vector<uint8_t> bytes;
    if (!Gif_Finish(gif, &bytes)) Fail("the encoder failed");
    GifMemoryReader reader{&bytes};
    int error = 0;
    GifFileType* file = DGifOpen(&reader, GifMemoryReader::Read, &error);
    if (file == nullptr || DGifSlurp(file) != GIF_OK) Fail("giflib cannot read the file back");
    if (file->ImageCount != frames || file->SWidth != w || file->SHeight != h) Fail("wrong frames or size");
    for (int f = 0; f < frames; ++f) {
        GraphicsControlBlock gcb;
        // The lookup also fails when a frame has no graphics control block, so a missing delay
        // counts as wrong.
        if (DGifSavedExtensionToGCB(file, f, &gcb) != GIF_OK || gcb.DelayTime != delay) Fail("wrong delay");
        const SavedImage& image = file->SavedImages[f];
        if (image.ImageDesc.ColorMap == nullptr) Fail("a frame without its palette");
        for (int i = 0; i < w * h; ++i)
            if (image.RasterBits[i] >= image.ImageDesc.ColorMap->ColorCount) Fail("an index outside the palette");
    }
    DGifCloseFile(file, &error);
    Error_SetSuppressed(false);
    return 0;
}
