// Blob dispatch, native records from blobs, the texture scale, the 2 x 2
// downscaler and the asynchronous decode jobs.
#include "graphics/textures/ImageDecode.h"

#include <atomic>
#include <cstring>

#include "core/Console.h"
#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/textures/ImageDecodeInternal.h"

namespace {

// Recognises an image blob by its first bytes and sends it to the matching decoder. A texture
// record is made from the header alone and keeps a pointer to the blob; the pixels are produced
// later by a separate decode, either directly or as a queued job that reports through a callback.
// Blobs are not copied on any of these paths, so they must stay alive until the last decode that
// reads them. The process-wide texture scale sets how often the downscaler halves pixels in place.
std::atomic<int> g_textureScale{1};

enum class BlobKind { Unknown, Raw, Png, Gif, Jpeg, Qoi };

// JPEG is tested first because three bytes identify it; the other marks need four, hence the
// second size check. Only the mark is examined, so a recognised blob can still fail to decode.
BlobKind KindOf(const uint8_t* b, int size) {
    if (b == nullptr || size < 3) return BlobKind::Unknown;
    if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return BlobKind::Jpeg;  // the fourth byte is not looked at
    if (size < 4) return BlobKind::Unknown;
    if (std::memcmp(b, "RAW ", 4) == 0) return BlobKind::Raw;
    if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return BlobKind::Png;
    if (std::memcmp(b, "GIF8", 4) == 0) return BlobKind::Gif;
    if (std::memcmp(b, "fioq", 4) == 0 || std::memcmp(b, "2zoq", 4) == 0) return BlobKind::Qoi;
    return BlobKind::Unknown;
}

}  // namespace

// Values below 1 are stored as 1, which means no halving. The atomic lets one thread set the scale
// while another reads it.
void Image_SetTextureScale(int scale) { g_textureScale.store(scale < 1 ? 1 : scale); }
int Image_GetTextureScale() { return g_textureScale.load(); }

void Image_ScaleDown(int newWidth, int newHeight, void* destination, int oldWidth, int oldHeight,
                     const void* source) {
    if (newWidth <= 0 || newHeight <= 0 || oldWidth <= 0 || oldHeight <= 0 || destination == nullptr ||
        source == nullptr)
        return;
    // The steps are 16.16 fixed point, formed in 64 bits because a width of 32768 times 65536
    // already exceeds an int. From 5 columns to 2 the step is 2.5, so the second pixel starts at
    // column 2 and averages columns 2 and 3.
    const int64_t sx = static_cast<int64_t>(oldWidth) * 65536 / newWidth;
    const int64_t sy = static_cast<int64_t>(oldHeight) * 65536 / newHeight;
    const uint8_t* src = static_cast<const uint8_t*>(source);
    uint8_t* dst = static_cast<uint8_t*>(destination);
    // Row by row, left to right: when halving, every pixel written lies at or
    // before the first source pixel it reads, so destination may be source.
    for (int y = 0; y < newHeight; ++y) {
        int64_t Y = (y * sy) >> 16;
        if (Y > oldHeight - 1) Y = oldHeight - 1;
        const int64_t Y1 = Y + 1 < oldHeight ? Y + 1 : Y;  // the last row pairs with itself
        for (int x = 0; x < newWidth; ++x) {
            int64_t X = (x * sx) >> 16;
            if (X > oldWidth - 1) X = oldWidth - 1;
            const int64_t X1 = X + 1 < oldWidth ? X + 1 : X;
            const uint8_t* p00 = src + (Y * oldWidth + X) * 4;
            const uint8_t* p10 = src + (Y * oldWidth + X1) * 4;
            const uint8_t* p01 = src + (Y1 * oldWidth + X) * 4;
            const uint8_t* p11 = src + (Y1 * oldWidth + X1) * 4;
            uint8_t out[4];
            // Each channel, alpha included, is averaged on its own and rounded down: 1, 2, 2, 2
            // sum to 7 and give 1. Colour is not weighted by alpha.
            for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>((p00[c] + p10[c] + p01[c] + p11[c]) >> 2);
            std::memcpy(dst + (static_cast<int64_t>(y) * newWidth + x) * 4, out, 4);
        }
    }
}

void Image_HalveByTextureScale(void* pixels, int* width, int* height) {
    int s = Image_GetTextureScale();
    // The scale is halved along with the image, so 4 turns 100 x 50 into 50 x 25 and then 25 x 12,
    // while 3 halves only once. Stopping when a side is below 2 keeps both sides at least 1. The
    // result lies packed at the start of the same buffer, which is not made smaller.
    while (s >= 2 && *width >= 2 && *height >= 2) {
        Image_ScaleDown(*width / 2, *height / 2, pixels, *width, *height, pixels);
        *width /= 2;
        *height /= 2;
        s /= 2;
    }
}

GRTexture* GR_Texture_CreateFromImage(const void* blob, int size, ImageInfo* info, uint32_t requestedFormat,
                                      bool scalable, bool ownsSource) {
    (void)requestedFormat;
    const uint8_t* b = static_cast<const uint8_t*>(blob);
    const BlobKind kind = KindOf(b, size);
    // The blob has not been stored at this point, so it remains the caller's even when ownsSource
    // is set.
    if (kind == BlobKind::Unknown) return nullptr;

    GRTexture* texture = nullptr;
    if (kind == BlobKind::Raw) {
        if (size < 16) {
            // The header itself is cut off.
            texture = new GRTexture(1, 1, 0);
            texture->format = 0;
            DebugConsole->Output("an error occured");
        } else {
            // A raw blob has its width at byte 4, its height at 8 and a format word at 12, with
            // pixels from 16 on. A format word of 1 means RGBA4, and any other value is taken as
            // RGBA8.
            const bool sixteen = Image_ReadU32(b + 12) == 1;
            texture = new GRTexture(static_cast<int>(Image_ReadU32(b + 4)), static_cast<int>(Image_ReadU32(b + 8)), 0);
            texture->format = sixteen ? eSurface_RGBA4 : eSurface_RGBA8;
        }
    } else {
        texture = new GRTexture(1, 1, 0);
        // Only compressed images get this flag; the raw branch above does not look at scalable.
        if (!scalable) texture->flags |= GR_TEXTURE_NO_HALVING;
        int w = 0, h = 0;
        bool ok = false;
        switch (kind) {
        case BlobKind::Png: ok = PNG_ReadSize(b, size, &w, &h); break;
        case BlobKind::Gif: ok = GIF_ReadSize(b, size, &w, &h); break;
        case BlobKind::Jpeg: ok = JPEG_ReadSize(b, size, &w, &h); break;
        default: ok = QOI_ReadSize(b, size, &w, &h); break;
        }
        // A header that cannot be read still yields a record, 1 x 1 with format 0, so a non-null
        // result does not prove that the image is usable.
        if (ok) {
            texture->width = w;
            texture->height = h;
            texture->format = eSurface_RGBA8;
        } else {
            texture->format = 0;
            DebugConsole->Output("an error occured");
        }
    }
    // Only the pointer is kept, so the blob must outlive the record's use of it.
    texture->source = const_cast<uint8_t*>(b);
    texture->sourceSize = size;
    texture->ownsSource = ownsSource;
    texture->textureId = -1;
    if (info != nullptr) {
        info->width = texture->width;
        info->height = texture->height;
        info->format = texture->format;
        info->bitsPerPixel = texture->format == eSurface_RGBA8 ? 32 : 16;
    }
    return texture;
}

// The caller owns the returned pixels. Of the decoders called here, only the PNG one is passed
// mayHalve.
void* Image_DecodeSource(const uint8_t* blob, int size, bool mayHalve, int* width, int* height, uint32_t* format) {
    int w = -1, h = -1;
    uint32_t f = eSurface_RGBA8;
    void* pixels = nullptr;
    switch (KindOf(blob, size)) {
    case BlobKind::Raw: {
        if (size < 16) break;
        const uint32_t rw = Image_ReadU32(blob + 4), rh = Image_ReadU32(blob + 8);
        const bool sixteen = Image_ReadU32(blob + 12) == 1;
        size_t bytes = 0;
        if (!Image_PixelBytes(rw, rh, &bytes)) break;
        // RGBA4 takes two bytes per pixel instead of four. A 64 x 64 raw image thus needs 8192
        // bytes after the header, or 16384 as RGBA8, which makes a blob of at least 16400.
        if (sixteen) bytes /= 2;
        if (bytes > static_cast<size_t>(size) - 16) break;  // the pixels must be in the blob
        pixels = MemAllocNoClear(bytes);
        std::memcpy(pixels, blob + 16, bytes);
        w = static_cast<int>(rw);
        h = static_cast<int>(rh);
        f = sixteen ? eSurface_RGBA4 : eSurface_RGBA8;
        break;
    }
    case BlobKind::Png:
        // The caller owns the result: decoded straight into a block of its own
        // (no copy out of the process's decode state).
        pixels = PNG_DecodeFresh(blob, size, &w, &h, mayHalve);
        break;
    case BlobKind::Gif: pixels = ReadGIF(blob, size, &w, &h, true); break;
    case BlobKind::Jpeg: pixels = ReadJPEG(blob, size, &w, &h); break;
    case BlobKind::Qoi: pixels = QOI_Decode(blob, size, &w, &h); break;
    case BlobKind::Unknown: break;
    }
    // A failed decode reports -1 for both sides, whatever a decoder may have written to them. The
    // format is still set, so test the pointer first.
    if (pixels == nullptr) w = h = -1;
    if (width) *width = w;
    if (height) *height = h;
    if (format) *format = f;
    return pixels;
}

// ---- asynchronous decodes ----

namespace {

// Carries one request from the queueing call to the worker. It holds the blob's address only, so
// the caller must keep the blob until the callback has run.
struct DecodeJob {
    const void* blob;
    int32_t size;
    uint8_t halve;
    ImageDecodeCallback callback;
    uint64_t user;
};

// The decoder is a template argument, so each instance is a plain function that fits the job
// manager and needs no decoder field in the job. The callback is called once, on failure too, with
// null and -1 for both sides. The body does not free the pixels, so they pass to the callback.
template <void* (*Decode)(const DecodeJob*, int*, int*)>
void DecodeJobBody(void* argument) {
    DecodeJob* job = static_cast<DecodeJob*>(argument);
    int w = -1, h = -1;
    void* pixels = Decode(job, &w, &h);
    if (pixels == nullptr) w = h = -1;
    job->callback(pixels, w, h, job->user);
    delete job;
}

// This is the only job that uses the halve flag; the three below ignore it.
void* DecodePngJob(const DecodeJob* job, int* w, int* h) {
    return PNG_DecodeFresh(job->blob, job->size, w, h, job->halve != 0);
}
void* DecodeGifJob(const DecodeJob* job, int* w, int* h) { return ReadGIF(job->blob, job->size, w, h, true); }
void* DecodeJpegJob(const DecodeJob* job, int* w, int* h) { return ReadJPEG(job->blob, job->size, w, h); }
void* DecodeQoiJob(const DecodeJob* job, int* w, int* h) { return QOI_Decode(job->blob, job->size, w, h); }

bool QueueDecode(JobFunction body, const void* blob, int size, ImageDecodeCallback callback, uint64_t user,
                 int taskToken, bool halve) {
    // A false result means the callback will not be called, so the caller has to handle the
    // failure itself.
    if (blob == nullptr || size <= 0 || callback == nullptr || g_JobManager == nullptr) return false;
    DecodeJob* job = new DecodeJob{blob, size, static_cast<uint8_t>(halve ? 1 : 0), callback, user};
    // Once the job is accepted, its body deletes it, and it must not be touched here again. When
    // it is refused, no body will run, so it is deleted on the spot.
    if (g_JobManager->AddJob(body, job, taskToken) == -1) {
        delete job;
        return false;
    }
    return true;
}

}  // namespace

bool PNG_DecodeAsync(const void* blob, int size, ImageDecodeCallback callback, uint64_t user, int taskToken,
                     bool halve) {
    return QueueDecode(DecodeJobBody<DecodePngJob>, blob, size, callback, user, taskToken, halve);
}
bool GIF_DecodeAsync(const void* blob, int size, ImageDecodeCallback callback, uint64_t user, int taskToken,
                     bool halve) {
    return QueueDecode(DecodeJobBody<DecodeGifJob>, blob, size, callback, user, taskToken, halve);
}
bool JPEG_DecodeAsync(const void* blob, int size, ImageDecodeCallback callback, uint64_t user, int taskToken,
                      bool halve) {
    return QueueDecode(DecodeJobBody<DecodeJpegJob>, blob, size, callback, user, taskToken, halve);
}
bool QOI_DecodeAsync(const void* blob, int size, ImageDecodeCallback callback, uint64_t user, int taskToken,
                     bool halve) {
    return QueueDecode(DecodeJobBody<DecodeQoiJob>, blob, size, callback, user, taskToken, halve);
}

// Reads the size without decoding any pixels, and only for GIF, PNG and JPEG: raw and QOI blobs
// return false. When no mark matches, width and height are left unwritten.
bool Image_ReadHeaderSize(const uint8_t* data, int size, int* width, int* height) {
    if (data == nullptr || size < 3) return false;
    if (size >= 4 && std::memcmp(data, "GIF8", 4) == 0) return GIF_ReadSize(data, size, width, height);
    if (size >= 4 && data[0] == 0x89 && std::memcmp(data + 1, "PNG", 3) == 0)
        return PNG_ReadSize(data, size, width, height);
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return JPEG_ReadSize(data, size, width, height);
    return false;
}
