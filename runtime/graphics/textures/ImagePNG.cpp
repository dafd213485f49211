// PNG reading and writing through libpng, from and to memory.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/ImageDecodeInternal.h"
#include "platform/Files.h"

// One PNG read: the blob, what was read, the libpng structures and the pixels.
struct PngDecodeState {
    // Set when a read step fails; PngRowReader::Read then refuses to go on with the libpng
    // structures.
    bool error = false;
    const uint8_t* blob = nullptr;
    size_t size = 0;
    // Never passes size, so size - cursor is the number of bytes left.
    size_t cursor = 0;
    int width = 0;
    int height = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    uint8_t* pixels = nullptr;
    // Tells DestroyState whether to free pixels. It is false for a supplied block and is cleared
    // when ReadPNG hands the block to its caller.
    bool ownsPixels = false;
    png_bytep* rows = nullptr;
    bool interlaced = false;
    int nextRow = 0;  // the next row a band read gives
};

namespace {

// The process's decode state of PNG_Decode (main thread only).
PngDecodeState* g_decoded = nullptr;

// libpng requires that an error handler does not return, so this jumps to the setjmp set last on
// the same structure. The message text is dropped; the place jumped to logs its own.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// Serves libpng's reads from the blob; a read past its end is an error.
void PngReadFromMemory(png_structp png, png_bytep out, size_t length) {
    PngDecodeState* s = static_cast<PngDecodeState*>(png_get_io_ptr(png));
    // png_error does not return, so the copy below is not reached. With 10 bytes left, a request
    // for 12 ends the read.
    if (length > s->size - s->cursor) png_error(png, "read past the end of the image");
    std::memcpy(out, s->blob + s->cursor, length);
    s->cursor += length;
}

// Accepts a state left at any stage of ReadInto, since fields not reached are still null. Pixels
// the state does not own are left alone.
void DestroyState(PngDecodeState* s) {
    if (s->png != nullptr) png_destroy_read_struct(&s->png, &s->info, &s->endInfo);
    if (s->ownsPixels) MemFree(s->pixels);
    MemFree(s->rows);
    delete s;
}

// The read steps; full reads the image into s->pixels (supplied, or a new
// block the state owns). Errors come back to the setjmp below.
bool ReadInto(PngDecodeState* s, bool full, uint8_t* supplied) {
    // The size test comes first because the signature compare reads 8 bytes.
    if (s->size < 8 || png_sig_cmp(s->blob, 0, 8) != 0) {
        DebugConsole->Output("Not a PNG\n");
        DebugConsole->Output("ReadPNG :: a PNG error occured\n");
        s->error = true;
        return false;
    }
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (s->png != nullptr) s->info = png_create_info_struct(s->png);
    if (s->info != nullptr) s->endInfo = png_create_info_struct(s->png);
    // Each creation above runs only if the one before it succeeded, so this one test covers all
    // three.
    if (s->endInfo == nullptr) {
        DebugConsole->Output("ReadPNG :: a PNG error occured\n");
        s->error = true;
        return false;
    }
    // What the cleanup needs is kept in the heap state and not in locals, whose values could be
    // lost in the jump. The callers free the state after a false result.
    if (setjmp(png_jmpbuf(s->png))) {
        DebugConsole->Output("ReadPNG :: a PNG error occured\n");
        s->error = true;
        return false;
    }
    // The signature was checked above, so reading starts at the first chunk; png_set_sig_bytes
    // below must tell libpng the same 8 bytes are gone.
    s->cursor = 8;
    // Each chunk's CRC already covers the compressed bytes: the stream's own
    // Adler-32 would check them a second time at a third of the decode's cost.
    png_set_option(s->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_set_read_fn(s->png, s, PngReadFromMemory);
    png_set_sig_bytes(s->png, 8);
    png_read_info(s->png, s->info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, colourType = 0;
    png_get_IHDR(s->png, s->info, &w, &h, &depth, &colourType, nullptr, nullptr, nullptr);
    const bool transparency = colourType == PNG_COLOR_TYPE_PALETTE && png_get_valid(s->png, s->info, PNG_INFO_tRNS);
    // Every image comes out as 8-bit red, green, blue, alpha.
    if (depth == 16) png_set_strip_16(s->png);
    // Scales the values to the full range as well as widening them: a 2-bit 2 becomes 170, a 1-bit
    // 1 becomes 255.
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s->png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s->png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(s->png);
        if (transparency) png_set_tRNS_to_alpha(s->png);
    }
    // These layouts have three channels by now and get a constant alpha: 10, 20, 30 becomes 10,
    // 20, 30, 255. The others already carry alpha.
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_RGB ||
        (colourType == PNG_COLOR_TYPE_PALETTE && !transparency))
        png_set_filler(s->png, 0xFF, PNG_FILLER_AFTER);
    s->interlaced = png_get_interlace_type(s->png, s->info) != PNG_INTERLACE_NONE;
    if (s->interlaced) png_set_interlace_handling(s->png);
    // Applies the transforms chosen above to the info structure; without it the row size tested
    // next would still be that of the stored format.
    png_read_update_info(s->png, s->info);

    size_t bytes = 0;
    // Rows are placed width * 4 bytes apart, so a longer row would run past its place. The error
    // goes to the setjmp above and takes the same exit as a broken file.
    if (!Image_PixelBytes(w, h, &bytes) || png_get_rowbytes(s->png, s->info) != static_cast<size_t>(w) * 4)
        png_error(s->png, "unsupported size or layout");
    s->width = static_cast<int>(w);
    s->height = static_cast<int>(h);
    // A header-only read stops with libpng positioned before the first row, which is where
    // PngRowReader::Read carries on.
    if (!full) return true;

    if (supplied != nullptr) {
        s->pixels = supplied;
    } else {
        s->pixels = static_cast<uint8_t*>(MemAllocNoClear(bytes));
        s->ownsPixels = true;
    }
    s->rows = static_cast<png_bytep*>(MemAllocNoClear(sizeof(png_bytep) * h));
    // For a width of 3, row 2 starts at byte 24.
    for (png_uint_32 y = 0; y < h; ++y) s->rows[y] = s->pixels + static_cast<size_t>(y) * w * 4;
    png_read_image(s->png, s->rows);
    return true;
}

// A null blob or a size of 0 or less becomes size 0, which ReadInto rejects at the signature. The
// blob is borrowed and must stay alive as long as rows are read from it.
PngDecodeState* NewState(const void* blob, int size) {
    PngDecodeState* s = new PngDecodeState;
    s->blob = static_cast<const uint8_t*>(blob);
    s->size = blob != nullptr && size > 0 ? static_cast<size_t>(size) : 0;
    return s;
}

}  // namespace

bool ReadPNG(const void* blob, int size, int* width, int* height, void** pixelsOut) {
    PngDecodeState* s = NewState(blob, size);
    const bool ok = ReadInto(s, pixelsOut != nullptr, nullptr);
    if (width) *width = ok ? s->width : -1;
    if (height) *height = ok ? s->height : -1;
    if (pixelsOut != nullptr) {
        *pixelsOut = ok ? s->pixels : nullptr;
        // Must happen before DestroyState, which would otherwise free the block just handed out.
        // After a failure the flag stays set and the partly filled block is freed there.
        if (ok) s->ownsPixels = false;
    }
    DestroyState(s);
    return ok;
}

bool PNG_ReadSize(const void* blob, int size, int* width, int* height) {
    return ReadPNG(blob, size, width, height, nullptr);
}

// The state is stored only after a full decode, so a failed call leaves nothing behind and the
// next call reads its own blob. The halve argument likewise counts only in the call that decodes.
void* PNG_Decode(const void* blob, int size, int* width, int* height, bool halve) {
    if (g_decoded == nullptr) {
        PngDecodeState* s = NewState(blob, size);
        if (!ReadInto(s, true, nullptr)) {
            DestroyState(s);
            if (width) *width = -1;
            if (height) *height = -1;
            return nullptr;
        }
        // Halving happens in place and updates the stored size, so later calls report the reduced
        // width and height.
        if (halve) Image_HalveByTextureScale(s->pixels, &s->width, &s->height);
        g_decoded = s;
    }
    if (width) *width = g_decoded->width;
    if (height) *height = g_decoded->height;
    return g_decoded->pixels;
}

// Frees the pixels too, so a pointer returned by PNG_Decode is dead after this. A repeated call
// does nothing.
void PNG_FreeDecoded() {
    if (g_decoded == nullptr) return;
    DestroyState(g_decoded);
    g_decoded = nullptr;
}

// Reads the blob twice, first for the size and then into a block allocated here. That block is
// supplied, not owned by the state, so it survives DestroyState and must be freed here on failure.
// width and height must not be null, and they keep their values on failure.
void* PNG_DecodeFresh(const void* blob, int size, int* width, int* height, bool halve) {
    int w = -1, h = -1;
    size_t bytes = 0;
    if (!ReadPNG(blob, size, &w, &h, nullptr) || !Image_PixelBytes(w, h, &bytes)) return nullptr;
    uint8_t* pixels = static_cast<uint8_t*>(MemAllocNoClear(bytes));
    PngDecodeState* s = NewState(blob, size);
    const bool ok = ReadInto(s, true, pixels) && s->width == w && s->height == h;
    DestroyState(s);
    if (!ok) {
        MemFree(pixels);
        return nullptr;
    }
    if (halve) Image_HalveByTextureScale(pixels, &w, &h);
    *width = w;
    *height = h;
    return pixels;
}

PngRowReader::~PngRowReader() {
    if (m_state != nullptr) DestroyState(m_state);
}

bool PngRowReader::Open(const void* blob, int size) {
    // Reopening drops the earlier image and its position; the new state starts at row 0.
    if (m_state != nullptr) DestroyState(m_state);
    m_state = NewState(blob, size);
    // Interlaced rows come in passes over the whole image: not by bands.
    return ReadInto(m_state, false, nullptr) && !m_state->interlaced;
}

int PngRowReader::Width() const { return m_state != nullptr ? m_state->width : 0; }
int PngRowReader::Height() const { return m_state != nullptr ? m_state->height : 0; }

bool PngRowReader::Read(uint8_t* pixels, int rows) {
    PngDecodeState* s = m_state;
    // A state rejected at the signature has no libpng structure, so png must be tested before
    // png_jmpbuf is used. Comparing with the rows left avoids overflow: at row 8 of 10, asking for
    // 3 returns false and reads nothing.
    if (s == nullptr || s->png == nullptr || s->error || s->interlaced || rows < 0 || rows > s->height - s->nextRow)
        return false;
    // The jump target set in ReadInto died when that function returned, so every call must set its
    // own before it uses libpng.
    if (setjmp(png_jmpbuf(s->png))) {
        DebugConsole->Output("ReadPNG :: a PNG error occured\n");
        s->error = true;
        return false;
    }
    const size_t stride = static_cast<size_t>(s->width) * 4;
    for (int y = 0; y < rows; ++y) png_read_row(s->png, pixels + stride * static_cast<size_t>(y), nullptr);
    // Reached only when the whole band was read. After an error the position no longer matters,
    // because the error flag blocks further reads.
    s->nextRow += rows;
    return true;
}

// ---- writing ----

namespace {

void PNG_WriteToFile(png_structp png, png_bytep data, size_t length) {
    FILE* file = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, file) != length) png_error(png, "write failed");
}
// Nothing to do here: the closing fclose in write_png_file flushes the file, and its result is
// checked.
void PngFlush(png_structp) {}

// Lives on the heap so that values changed after the setjmp are still defined when an error jumps
// back. WritePng frees none of it; write_png_file cleans up on success and failure alike.
struct PngWriteJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
    // Index into kMessages, 0 to 3; set before each step so that the error exit names the step
    // that failed.
    int stage = 0;
};

bool WritePng(PngWriteJob* job, FILE* file, const uint8_t* pixels, int width, int height) {
    job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (job->png == nullptr) {
        DebugConsole->Output("[write_png_file] png_create_write_struct failed\n");
        return false;
    }
    job->info = png_create_info_struct(job->png);
    if (job->info == nullptr) {
        DebugConsole->Output("[write_png_file] png_create_info_struct failed\n");
        return false;
    }
    if (setjmp(png_jmpbuf(job->png))) {
        static const char* const kMessages[] = {
            "[write_png_file] Error during init_io\n", "[write_png_file] Error during writing header\n",
            "[write_png_file] Error during writing bytes", "[write_png_file] Error during end of write"};
        DebugConsole->Output("%s", kMessages[job->stage]);
        return false;
    }
    job->stage = 0;
    png_set_write_fn(job->png, file, PNG_WriteToFile, PngFlush);
    job->stage = 1;
    png_set_IHDR(job->png, job->info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    job->stage = 2;
    job->rows = static_cast<png_bytep*>(MemAllocNoClear(sizeof(png_bytep) * height));
    for (int y = 0; y < height; ++y)
        job->rows[y] = const_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * width * 4;
    png_write_image(job->png, job->rows);
    job->stage = 3;
    png_write_end(job->png, nullptr);
    return true;
}

}  // namespace

int write_png_file(const char* fileName, const void* pixels, int width, int height) {
    char path[2048];
    size_t bytes = 0;
    // Rejects bad sizes before a file is created; the byte count itself is not used further.
    if (fileName == nullptr || pixels == nullptr || !Image_PixelBytes(width, height, &bytes)) return 0;
    if (File_MapToSaveArea(path, sizeof path, fileName) != 0 || path[0] == '\0') return 0;
    File_CreateParentDirectory(path);
    FILE* file = File_OpenUtf8(path, "wb");
    if (file == nullptr) return 0;
    PngWriteJob* job = new PngWriteJob;
    bool ok = WritePng(job, file, static_cast<const uint8_t*>(pixels), width, height);
    // The info structure may be missing if its creation failed, hence the null in its place.
    if (job->png != nullptr) png_destroy_write_struct(&job->png, job->info != nullptr ? &job->info : nullptr);
    MemFree(job->rows);
    delete job;
    // Buffered bytes may reach the disk only now, so a failed close turns a finished write into a
    // failure.
    if (std::fclose(file) != 0) ok = false;
    return ok ? 1 : 0;
}
