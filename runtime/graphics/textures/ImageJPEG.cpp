// JPEG decoding through libjpeg from memory. A fatal libjpeg error writes its
// message to the standard error stream, jumps back here, and the decode
// returns null; on the main thread the message is then raised as a runtime
// error (never from inside libjpeg, and never on a job worker).
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/ImageDecodeInternal.h"
#include "platform/Thread.h"
#include "script/Error.h"

namespace {

struct JpegError {
    jpeg_error_mgr standard;
    jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr cinfo) {
    JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::fprintf(stderr, "%s\n", err->message);
    longjmp(err->back, 1);
}

// The memory source: the whole blob is the buffer; filling adds nothing (the
// read suspends at the end of the data), skipping stops at the end.
void SourceInit(j_decompress_ptr) {}
boolean SourceFill(j_decompress_ptr) { return FALSE; }
void SourceSkip(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) return;
    if (static_cast<size_t>(count) > src->bytes_in_buffer) count = static_cast<long>(src->bytes_in_buffer);
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}
void SourceTerm(j_decompress_ptr) {}

struct JpegRead {
    jpeg_decompress_struct cinfo;
    JpegError error;
    jpeg_source_mgr source;
    uint8_t* row = nullptr;
    uint8_t* pixels = nullptr;
    bool created = false;
};

void Setup(JpegRead* r, const void* blob, int size) {
    r->cinfo.err = jpeg_std_error(&r->error.standard);
    r->error.standard.error_exit = JpegErrorExit;
    r->error.message[0] = '\0';
    r->source.next_input_byte = static_cast<const JOCTET*>(blob);
    r->source.bytes_in_buffer = blob != nullptr && size > 0 ? static_cast<size_t>(size) : 0;
    r->source.init_source = SourceInit;
    r->source.fill_input_buffer = SourceFill;
    r->source.skip_input_data = SourceSkip;
    r->source.resync_to_restart = jpeg_resync_to_restart;
    r->source.term_source = SourceTerm;
}

// Reads the header (repeating past tables-only data); false when it suspends.
bool ReadHeader(JpegRead* r) {
    for (;;) {
        const int result = jpeg_read_header(&r->cinfo, TRUE);
        if (result == JPEG_HEADER_OK) return true;
        if (result != JPEG_HEADER_TABLES_ONLY) return false;
    }
}

// Steps 1 to 5; false on a suspended read or an unusable layout. Fatal errors
// come back to the setjmp.
bool Decode(JpegRead* r, const void* blob, int size, int* width, int* height) {
    Setup(r, blob, size);
    if (setjmp(r->error.back)) return false;
    jpeg_create_decompress(&r->cinfo);
    r->created = true;
    r->cinfo.src = &r->source;
    if (!ReadHeader(r)) return false;
    if (!jpeg_start_decompress(&r->cinfo)) return false;
    const int w = static_cast<int>(r->cinfo.output_width), h = static_cast<int>(r->cinfo.output_height);
    const int components = r->cinfo.output_components;
    size_t bytes = 0;
    if (!Image_PixelBytes(w, h, &bytes) || (components != 1 && components != 3 && components != 4)) return false;
    r->row = static_cast<uint8_t*>(MemAllocNoClear(static_cast<size_t>(w) * components));
    r->pixels = static_cast<uint8_t*>(MemAllocNoClear(bytes));
    while (r->cinfo.output_scanline < r->cinfo.output_height) {
        const size_t y = r->cinfo.output_scanline;
        JSAMPROW rows[1] = {r->row};
        if (jpeg_read_scanlines(&r->cinfo, rows, 1) != 1) return false;  // the data ended
        uint8_t* out = r->pixels + y * w * 4;
        for (int x = 0; x < w; ++x, out += 4) {
            const uint8_t* in = r->row + static_cast<size_t>(x) * components;
            if (components == 1) {
                out[0] = out[1] = out[2] = in[0];
                out[3] = 255;
            } else if (components == 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
            } else {
                std::memcpy(out, in, 4);
            }
        }
    }
    jpeg_finish_decompress(&r->cinfo);
    *width = w;
    *height = h;
    return true;
}

// After the decoder is gone: the main thread raises the message as a runtime
// error; a job worker only logs it (the error reporter is main-thread only).
void ReportFatal(const char* message) {
    if (message[0] == '\0') return;
    if (Thread_IsMainThread()) {
        Error_Raise("%s", message);
    } else {
        DebugConsole->Output("%s\n", message);
    }
}

}  // namespace

void* ReadJPEG(const void* blob, int size, int* width, int* height) {
    if (width) *width = -1;
    if (height) *height = -1;
    JpegRead* r = new JpegRead;
    int w = -1, h = -1;
    const bool ok = Decode(r, blob, size, &w, &h);
    if (r->created) jpeg_destroy_decompress(&r->cinfo);
    MemFree(r->row);
    void* pixels = ok ? r->pixels : nullptr;
    if (!ok) MemFree(r->pixels);
    char message[JMSG_LENGTH_MAX];
    std::memcpy(message, r->error.message, sizeof message);
    delete r;
    if (!ok) ReportFatal(message);
    if (ok) {
        if (width) *width = w;
        if (height) *height = h;
    }
    return pixels;
}

bool JPEG_ReadSize(const void* blob, int size, int* width, int* height) {
    JpegRead* r = new JpegRead;
    volatile bool ok = false;
    Setup(r, blob, size);
    if (!setjmp(r->error.back)) {
        jpeg_create_decompress(&r->cinfo);
        r->created = true;
        r->cinfo.src = &r->source;
        if (ReadHeader(r)) {
            jpeg_calc_output_dimensions(&r->cinfo);
            if (width) *width = static_cast<int>(r->cinfo.output_width);
            if (height) *height = static_cast<int>(r->cinfo.output_height);
            ok = true;
        }
    }
    if (r->created) jpeg_destroy_decompress(&r->cinfo);
    char message[JMSG_LENGTH_MAX];
    std::memcpy(message, r->error.message, sizeof message);
    delete r;
    if (!ok) ReportFatal(message);
    return ok;
}
