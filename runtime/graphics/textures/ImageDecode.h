// Texture data blobs and their decoders. A blob is a self-describing image told
// apart by its first bytes: raw pixels ("RAW "), PNG, GIF ("GIF8"), JPEG
// (FF D8 FF) and our run-length format ("fioq", or "2zoq" when bzip2-packed).
// Every decoder produces 32-bit pixels, bytes red, green, blue, alpha, rows top
// to bottom, in a block from the memory manager that the receiver frees with
// MemFree. Decoders stop at the end of their input and of their output: a
// truncated or forged blob gives null (and a message where the format has one).
#pragma once
#include <cstdint>

struct GRTexture;

// Width, height, bits per pixel (32 for format 6, else 16) and surface format
// of a record made from a blob.
struct ImageInfo {
    int width;
    int height;
    int bitsPerPixel;
    uint32_t format;
};

// Called on the job worker that decoded: pixels (the receiver owns them) or
// null with width and height -1.
using ImageDecodeCallback = void (*)(void* pixels, int width, int height, uint64_t user);

// ---- native records from blobs ----

// A native texture record for the blob without decoding it: the header's size,
// format 11 (16-bit raw) or 6, flag 2 when not scalable; the record takes the
// blob as its source. Null for an unknown format. The requested format is not
// used. A header that cannot be read leaves the record 1 x 1 with format 0.
// ownsSource: the blob is a memory-manager block the record frees with itself
// (on null it stays the caller's); otherwise the record only borrows it.
GRTexture* GR_Texture_CreateFromImage(const void* blob, int size, ImageInfo* info, uint32_t requestedFormat,
                                      bool scalable, bool ownsSource);

// Decodes a native texture's source blob to 32-bit pixels (raw 16-bit blobs stay
// 16-bit, format 11) for the device layer. mayHalve lets a PNG shrink by the
// texture scale. GIFs are decoded with bleed. Null for an unknown or broken
// source. The caller owns the block (MemFree) in every case.
void* Image_DecodeSource(const uint8_t* blob, int size, bool mayHalve, int* width, int* height, uint32_t* format);

// ---- the texture-scale setting (a power of two, 1 at start) ----
void Image_SetTextureScale(int scale);
int Image_GetTextureScale();

// ---- PNG ----

// Decodes into the process's one decode state (main thread only). While the
// state exists, later calls return its image without reading their blob; free
// it with PNG_FreeDecoded after each use. On failure: null, width = height = -1.
// The returned block belongs to the state.
void* PNG_Decode(const void* blob, int size, int* width, int* height, bool halve);
void PNG_FreeDecoded();
bool PNG_ReadSize(const void* blob, int size, int* width, int* height);

// A PNG read a band of rows at a time, for uploads that need no whole image:
// Open reads the header (false for a blob that is not a PNG this reader
// takes: broken, or interlaced), then each Read decodes the next rows as
// 8-bit red, green, blue, alpha, tightly packed. False (with the message) on
// a broken image; the rows read before stay as they were. Any thread.
class PngRowReader {
public:
    PngRowReader() = default;
    PngRowReader(const PngRowReader&) = delete;
    PngRowReader& operator=(const PngRowReader&) = delete;
    ~PngRowReader();
    bool Open(const void* blob, int size);
    int Width() const;
    int Height() const;
    bool Read(uint8_t* pixels, int rows);

private:
    struct PngDecodeState* m_state = nullptr;
};

// One PNG read over a blob (no shared state; any thread). With pixelsOut null
// only the header is read. With pixelsOut set, the image is decoded into a new
// memory-manager block stored there. False (with the messages) on failure.
bool ReadPNG(const void* blob, int size, int* width, int* height, void** pixelsOut);

// ---- GIF, JPEG, the run-length format ----
void* ReadGIF(const void* blob, int size, int* width, int* height, bool bleed);
bool GIF_ReadSize(const void* blob, int size, int* width, int* height);
void* ReadJPEG(const void* blob, int size, int* width, int* height);
bool JPEG_ReadSize(const void* blob, int size, int* width, int* height);
void* QOI_Decode(const void* blob, int size, int* width, int* height);
// The outer header's u16 width and height; false only for a blob too short to
// hold them (the size is otherwise not looked at).
bool QOI_ReadSize(const void* blob, int size, int* width, int* height);
// The size a GIF, PNG or JPEG header promises, told apart by its signature;
// false for any other blob or a header that does not give one.
bool Image_ReadHeaderSize(const uint8_t* data, int size, int* width, int* height);

// ---- asynchronous decodes on the job manager ----
// False for a null blob, a zero size, a null callback or a refused job; true
// when queued. The blob must stay alive until the callback has run. taskToken
// is held by the job until it has run (-1 for none). Only the PNG job halves.
bool PNG_DecodeAsync(const void* blob, int size, ImageDecodeCallback callback, uint64_t user, int taskToken,
                     bool halve);
bool GIF_DecodeAsync(const void* blob, int size, ImageDecodeCallback callback, uint64_t user, int taskToken,
                     bool halve);
bool JPEG_DecodeAsync(const void* blob, int size, ImageDecodeCallback callback, uint64_t user, int taskToken,
                      bool halve);
bool QOI_DecodeAsync(const void* blob, int size, ImageDecodeCallback callback, uint64_t user, int taskToken,
                     bool halve);

// ---- pixels ----

// Resamples 32-bit pixels: each output pixel averages the 2 x 2 block at its
// 16.16 fixed-point source position. destination may equal source (halving).
void Image_ScaleDown(int newWidth, int newHeight, void* destination, int oldWidth, int oldHeight, const void* source);

// Writes 32-bit pixels as an RGBA PNG at the name mapped into the save area.
// 1 on success, 0 on failure.
int write_png_file(const char* fileName, const void* pixels, int width, int height);

// ---- built-in images ----

// The built-in table: i32 count, then count pairs (i32 size, i32 offset from
// the table's start), then the images. Records the table and its image bytes.
void BuiltinImage_SetTable(const void* table);
// Sets the program's own table without making it: it is made when an image is
// first decoded from it.
void BuiltinImage_UseDefaultTable();
// The program's own table (17 images, made once on first use).
const void* BuiltinImage_DefaultTable();
// A native record of built-in image n (scalable); null when n is outside the
// table or no table is set.
GRTexture* BuiltinImage_Decode(int n);
// The pointer lies inside the table's image bytes.
bool BuiltinImage_Contains(const void* pointer);
