// GIF decoding through giflib from memory: the first image on the logical
// screen, the graphic control extension's transparent index, optional bleed.
#include <gif_lib.h>

#include <cstring>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/ImageDecodeInternal.h"

namespace {

// The reader sits on the caller's stack and giflib keeps a pointer to it as UserData, so it must
// outlive the GifFileType. The cursor stays at or below size, which keeps the subtraction in the
// read callback from wrapping.
struct GifReader {
    const uint8_t* data;
    size_t size;
    size_t cursor;
};

// A read is served only when every requested byte remains; otherwise nothing is read.
int GifReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
    GifReader* r = static_cast<GifReader*>(gif->UserData);
    // Comparing with the bytes left avoids adding length to the cursor. With size 10 and cursor 8,
    // a request for 3 finds 2 left and returns 0, a short read that giflib reports as an error.
    if (length < 0 || static_cast<size_t>(length) > r->size - r->cursor) return 0;
    std::memcpy(out, r->data + r->cursor, static_cast<size_t>(length));
    r->cursor += static_cast<size_t>(length);
    return length;
}

// A null blob or a size of 0 or less becomes an empty input, so giflib's first read fails and the
// result is null. On success the screen descriptor has been read, so SWidth and SHeight are usable
// at once.
GifFileType* OpenGif(GifReader* reader, const void* blob, int size) {
    reader->data = static_cast<const uint8_t*>(blob);
    reader->size = blob != nullptr && size > 0 ? static_cast<size_t>(size) : 0;
    reader->cursor = 0;
    int error = 0;
    return DGifOpen(reader, GifReadFromMemory, &error);
}

// Reads every record to the end of the stream. The first image's indices are
// placed on the screen (screenIndices: width x height bytes) and masked
// (covered: 1 where the first image lies); every later image is read and
// dropped. *transparent gets the first image's transparent index (-1: none).
bool ReadAllRecords(GifFileType* gif, uint8_t* screenIndices, uint8_t* covered, int* transparent) {
    const int sw = gif->SWidth, sh = gif->SHeight;
    int images = 0;
    GifPixelType* line = nullptr;
    int lineCapacity = 0;
    bool ok = false;
    // Only the terminator record sets ok. A stream that ends without one fails as a whole, even
    // when its first image was read completely.
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
        if (type == TERMINATE_RECORD_TYPE) {
            ok = true;
            break;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
            // ext[0] is the length of the sub-block and its data starts at ext[1]: flags, two
            // delay bytes, then the index in ext[4]. The bytes 4, 1, 10, 0, 5 make index 5
            // transparent. If several such blocks come before the first image, the last one wins.
            if (code == GRAPHICS_EXT_FUNC_CODE && images == 0 && ext != nullptr && ext[0] >= 4)
                *transparent = (ext[1] & 1) ? ext[4] : -1;
            bool bad = false;
            // The remaining sub-blocks must be drained before the next record type can be read;
            // giflib sets ext to null after the last one.
            while (ext != nullptr) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
                    bad = true;
                    break;
                }
            }
            if (bad) break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) break;
        const int left = gif->Image.Left, top = gif->Image.Top;
        const int iw = gif->Image.Width, ih = gif->Image.Height;
        // The row buffer grows to the widest image met so far and is reused for narrower ones.
        if (iw > lineCapacity) {
            MemFree(line);
            line = static_cast<GifPixelType*>(MemAllocNoClear(static_cast<size_t>(iw)));
            lineCapacity = iw;
        }
        // Interlaced images send rows in four passes.
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        // For an interlaced image of 10 rows the passes deliver rows 0 and 8, then 4, then 2 and
        // 6, then 1, 3, 5, 7 and 9.
        const int passes = gif->Image.Interlace ? 4 : 1;
        bool bad = false;
        if (iw == 0 || ih == 0) {
            // No pixels: skip the image's data blocks.
            int codeSize = 0;
            GifByteType* block = nullptr;
            bad = DGifGetCode(gif, &codeSize, &block) == GIF_ERROR;
            while (!bad && block != nullptr) bad = DGifGetCodeNext(gif, &block) == GIF_ERROR;
            if (bad) break;
            // An empty image still counts. If it comes first, nothing is covered and the later
            // images are dropped as usual.
            ++images;
            continue;
        }
        for (int pass = 0; pass < passes && !bad; ++pass) {
            const int start = gif->Image.Interlace ? kStart[pass] : 0;
            const int step = gif->Image.Interlace ? kStep[pass] : 1;
            for (int row = start; row < ih; row += step) {
                // Rows are compressed as one continuous stream, so a row must be decoded even when
                // it belongs to a later image or lies below the screen. The test for dropping it
                // therefore comes after this call.
                if (DGifGetLine(gif, line, iw) == GIF_ERROR) {
                    bad = true;
                    break;
                }
                const int y = top + row;
                if (images != 0 || y >= sh) continue;
                for (int x = 0; x < iw; ++x) {
                    const int sx = left + x;
                    // Clips at the right edge: on a screen 4 wide, an image at left 3 stores its
                    // first pixel and stops at the second. Left and top are unsigned in the
                    // format, so no lower check is needed.
                    if (sx >= sw) break;
                    screenIndices[static_cast<size_t>(y) * sw + sx] = line[x];
                    covered[static_cast<size_t>(y) * sw + sx] = 1;
                }
            }
        }
        if (bad) break;
        ++images;
    }
    MemFree(line);
    return ok;
}

// Gives fully transparent pixels the average colour of their visible neighbours, so that filtering
// at an edge does not mix in an unrelated colour. Neighbours with red 200 and 100 give 150. Alpha
// stays 0, which is why working in place is sound: a filled pixel is still skipped as a source,
// and colour spreads by one pixel only.
void Bleed(uint8_t* px, int w, int h) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 4;
            if (p[3] != 0) continue;
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const uint8_t* q = px + (static_cast<size_t>(ny) * w + nx) * 4;
                    if (q[3] == 0) continue;
                    r += q[0];
                    g += q[1];
                    b += q[2];
                    ++n;
                }
            }
            // With no visible neighbour the pixel keeps its colour, and the division by zero is
            // avoided.
            if (n == 0) continue;
            p[0] = static_cast<uint8_t>(r / n);
            p[1] = static_cast<uint8_t>(g / n);
            p[2] = static_cast<uint8_t>(b / n);
        }
    }
}

}  // namespace

void* ReadGIF(const void* blob, int size, int* width, int* height, bool bleed) {
    if (width) *width = -1;
    if (height) *height = -1;
    GifReader reader;
    GifFileType* gif = OpenGif(&reader, blob, size);
    size_t bytes = 0;
    if (gif == nullptr || !Image_PixelBytes(gif->SWidth, gif->SHeight, &bytes)) {
        if (gif != nullptr) DGifCloseFile(gif, nullptr);
        DebugConsole->Output("ReadGIF :: a GIF error occured\n");
        return nullptr;
    }
    const int w = gif->SWidth, h = gif->SHeight;
    const size_t count = static_cast<size_t>(w) * h;
    // One block holds both maps, the indices first and the mask behind them. The mask must start
    // at zero, because ReadAllRecords writes only the ones.
    uint8_t* indices = static_cast<uint8_t*>(MemAlloc(count * 2));
    uint8_t* covered = indices + count;
    int transparent = -1;
    if (!ReadAllRecords(gif, indices, covered, &transparent)) {
        MemFree(indices);
        DGifCloseFile(gif, nullptr);
        DebugConsole->Output("ReadGIF :: a GIF error occured\n");
        return nullptr;
    }
    uint8_t* px = static_cast<uint8_t*>(MemAlloc(bytes));
    const ColorMapObject* map = gif->SColorMap;
    if (map == nullptr && gif->ImageCount > 0) map = gif->SavedImages[0].ImageDesc.ColorMap;
    if (map != nullptr && gif->ImageCount > 0) {
        for (size_t i = 0; i < count; ++i) {
            if (!covered[i]) continue;  // outside the first image: transparent black
            const int index = indices[i];
            uint8_t* p = px + i * 4;
            // An index beyond the palette keeps the block's initial black: with 4 colours, index 7
            // gives 0, 0, 0 and alpha 255, unless 7 is the transparent index.
            if (index < map->ColorCount) {
                p[0] = map->Colors[index].Red;
                p[1] = map->Colors[index].Green;
                p[2] = map->Colors[index].Blue;
            }
            p[3] = index == transparent ? 0 : 255;
        }
        if (bleed) Bleed(px, w, h);
    }
    MemFree(indices);
    DGifCloseFile(gif, nullptr);
    if (width) *width = w;
    if (height) *height = h;
    return px;
}

// Opening already reads the screen size, so no image record is touched. On failure the outputs
// keep their old values, unlike in ReadGIF, which sets them to -1.
bool GIF_ReadSize(const void* blob, int size, int* width, int* height) {
    GifReader reader;
    GifFileType* gif = OpenGif(&reader, blob, size);
    if (gif == nullptr) return false;
    if (width) *width = gif->SWidth;
    if (height) *height = gif->SHeight;
    DGifCloseFile(gif, nullptr);
    return true;
}
