// TBitmap, BitmapLoader and CBitmap32.
#include "graphics/textures/Bitmap.h"

#include <cstring>

#include "core/MemoryManager.h"

namespace {

// Holds decoded pictures in CPU memory and converts between two forms: a headed block with its
// pixels, and a bare array of 32-bit pixels. A loader copies raw pixels behind a header and gives
// each frame its own copy of that block. The working bitmap reads its source through Lock and
// GetBlock, edits the pixels in place and can be turned back into a headed bitmap. Blocks come
// from the memory manager and have one owner, so passing pixels on means copying them or handing
// over the whole block. In the working bitmap, valid is set only after the pixels have been
// filled.
void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void PutU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
uint32_t GetU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t GetU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// The enum values are plain indices (24-bit is 6), so the header's bit count has to be mapped.
// FormatOfBits is the inverse, and both treat an unknown value as 32-bit.
int BitsOf(int format) {
    switch (format) {
    case BitmapFormat_1Bit: return 1;
    case BitmapFormat_4Bit: return 4;
    case BitmapFormat_8Bit: return 8;
    case BitmapFormat_15Bit: return 15;
    case BitmapFormat_16Bit: return 16;
    case BitmapFormat_24Bit: return 24;
    default: return 32;
    }
}

int FormatOfBits(int bits) {
    switch (bits) {
    case 1: return BitmapFormat_1Bit;
    case 4: return BitmapFormat_4Bit;
    case 8: return BitmapFormat_8Bit;
    case 15: return BitmapFormat_15Bit;
    case 16: return BitmapFormat_16Bit;
    case 24: return BitmapFormat_24Bit;
    default: return BitmapFormat_32Bit;
    }
}

// The header of a block: data offset at 8, the information header at 12.
void WriteHeader(uint8_t* block, int width, int height, int bits) {
    // The fields sit where a BMP file has them, less the two signature bytes: width is at 18 in a
    // file and at 16 here. Bytes 0 to 7 and 32 to 51 are not written here.
    PutU32(block + 8, kBitmapDataOffset);
    PutU32(block + 12, 40);
    PutU32(block + 16, static_cast<uint32_t>(width));
    PutU32(block + 20, static_cast<uint32_t>(height));
    PutU16(block + 24, 1);
    PutU16(block + 26, static_cast<uint16_t>(bits));
    PutU32(block + 28, 0);
}

// The h rows of rowBytes, stride apart from pixels, lie inside the bitmap's block.
bool RowsFit(IBitmap* bitmap, const uint8_t* pixels, int stride, int rowBytes, int h) {
    // GetBlock gives the true extent, so the stride and size a bitmap reports are checked against
    // memory that exists. The last row counts only rowBytes, not a full stride. For 4 rows of 30
    // bytes, 30 apart, starting at offset 52, the end is 52 + 90 + 30 = 172, and the block must
    // hold at least that many bytes.
    int size = 0;
    const uint8_t* block = static_cast<const uint8_t*>(bitmap->GetBlock(&size));
    if (block == nullptr || pixels < block || stride < rowBytes) return false;
    const int64_t end = (pixels - block) + static_cast<int64_t>(stride) * (h - 1) + rowBytes;
    return end <= size;
}

}  // namespace

// ---- TBitmap ----

TBitmap* TBitmap_Create() { return new TBitmap(); }

// The block is freed here whether Lock made it, Assign copied it or Init adopted it. The pixels
// pointer only points into it and is never freed itself.
TBitmap::~TBitmap() {
    ++changeCounter;
    MemFree(block);
}

// Rows are packed, unlike the rows of a BMP file, which are padded to four bytes: a 24-bit row of
// 3 pixels takes 9 bytes. 15-bit pixels occupy two bytes, as 16-bit ones do.
int TBitmap::StrideOf(int format, int width) {
    switch (format) {
    case BitmapFormat_1Bit: return width / 8;
    case BitmapFormat_4Bit: return width / 2;
    case BitmapFormat_8Bit: return width;
    case BitmapFormat_15Bit:
    case BitmapFormat_16Bit: return 2 * width;
    case BitmapFormat_24Bit: return 3 * width;
    default: return 4 * width;
    }
}

// The setters change only the fields and the stride; a block that already exists is not rebuilt.
// Set width, height and format before the first Lock, as CreateTBitmap does, or call Free in
// between.
void TBitmap::SetWidth(int value) {
    width = value;
    ++changeCounter;
    stride = StrideOf(pixelFormat, width);
}

void TBitmap::SetHeight(int value) {
    height = value;
    ++changeCounter;
    stride = StrideOf(pixelFormat, width);
}

void TBitmap::SetPixelFormat(int format) {
    pixelFormat = format;
    ++changeCounter;
    stride = StrideOf(pixelFormat, width);
}

// The block is made on the first call from the fields as they stand then, and later calls return
// the same memory. A 64 x 64 bitmap of 32-bit pixels gets 256 * 64 + 52 = 16436 bytes. The row
// number is not checked against the height.
void* TBitmap::Lock(int row, void** rowPointer, int* strideOut) {
    if (block == nullptr) {
        const int64_t bytes = static_cast<int64_t>(stride) * height + kBitmapDataOffset;
        // The size is computed in 64 bits because blockSize is a 32-bit field. On this return
        // rowPointer and strideOut are left unwritten, so callers must test the result before
        // using them.
        if (stride < 0 || height < 0 || bytes > 0x7fffffff) return nullptr;
        block = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(bytes)));
        blockSize = static_cast<int32_t>(bytes);
        WriteHeader(block, width, height, BitsOf(pixelFormat));
        pixels = block + kBitmapDataOffset;
    }
    if (rowPointer) *rowPointer = pixels + static_cast<int64_t>(row) * stride;
    if (strideOut) *strideOut = stride;
    return pixels;
}

// Width, height, format and stride stay, so the next Lock makes a new block of the same shape.
// Pointers obtained from an earlier Lock or GetBlock are dead after this.
void TBitmap::Free() {
    MemFree(block);
    block = nullptr;
    pixels = nullptr;
    blockSize = 0;
    ++changeCounter;
}

const void* TBitmap::GetBlock(int* size) {
    if (size) *size = blockSize;
    return block;
}

void TBitmap::Assign(IBitmap* other) {
    // The old block goes first, so assigning null simply drops the pixels and keeps the dimensions
    // and format.
    Free();
    if (other == nullptr || other == this) return;
    // These are provisional: when the source has a block that is accepted, the values from its
    // header replace them below.
    width = other->GetWidth();
    height = other->GetHeight();
    int size = 0;
    const uint8_t* source = static_cast<const uint8_t*>(other->GetBlock(&size));
    if (source != nullptr && size >= kBitmapDataOffset) {
        const uint32_t offset = GetU32(source + 8);
        const int format = FormatOfBits(GetU16(source + 26));
        const int w = static_cast<int32_t>(GetU32(source + 16)), h = static_cast<int32_t>(GetU32(source + 20));
        const int s = StrideOf(format, w);
        // A header whose rows would not fit its block is not taken.
        if (offset <= static_cast<uint32_t>(size) && w >= 0 && h >= 0 && s >= 0 &&
            static_cast<int64_t>(s) * h <= static_cast<int64_t>(size) - offset) {
            // The whole block is copied, header included, so the pixels are found at the same
            // offset in the copy. Clearing would be wasted, as every byte is overwritten.
            block = static_cast<uint8_t*>(MemAllocNoClear(static_cast<size_t>(size)));
            std::memcpy(block, source, static_cast<size_t>(size));
            blockSize = size;
            pixels = block + offset;
            width = w;
            height = h;
            pixelFormat = format;
            stride = s;
        }
    } else {
        // Without a usable source block only the dimensions carry over. This bitmap keeps its own
        // pixel format, and the next Lock allocates for it.
        stride = StrideOf(pixelFormat, width);
    }
    ++changeCounter;
}

// Ownership passes at once, even if the header is then refused: the block is kept and freed later
// by Free, the destructor or another Init. It must therefore come from the memory manager.
void TBitmap::Init(void* adopted, int size) {
    MemFree(block);
    block = static_cast<uint8_t*>(adopted);
    blockSize = size;
    pixels = nullptr;
    // Resetting first means a refused block leaves an empty bitmap with null pixels, not the old
    // dimensions over new memory.
    width = height = stride = 0;
    pixelFormat = BitmapFormat_32Bit;
    if (block == nullptr || size < kBitmapDataOffset) return;
    const uint32_t offset = GetU32(block + 8);
    const int w = static_cast<int32_t>(GetU32(block + 16)), h = static_cast<int32_t>(GetU32(block + 20));
    // The bit count in the header is not consulted; rows are taken as four bytes per pixel. A 64 x
    // 64 frame from BitmapLoader has 16436 - 52 = 16384 bytes of room and needs 16384, so it just
    // fits.
    if (offset > static_cast<uint32_t>(size) || w < 0 || h < 0 ||
        static_cast<int64_t>(w) * 4 * h > static_cast<int64_t>(size) - offset)
        return;
    pixels = block + offset;
    width = w;
    height = h;
    stride = 4 * w;
}

// ---- BitmapLoader ----

BitmapLoader::BitmapLoader(const void* source, int width, int height) {
    // A negative size becomes 0, which leaves a block with a header and no pixels.
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    blockSize = static_cast<int32_t>(bytes + kBitmapDataOffset);
    block = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(blockSize)));
    WriteHeader(block, width, height, 32);
    // With a null source the pixels stay as the allocator delivered them, which is why the block
    // is not requested through MemAllocNoClear.
    if (source != nullptr) std::memcpy(block + kBitmapDataOffset, source, bytes);
}

BitmapLoader::~BitmapLoader() { MemFree(block); }

IBitmap* BitmapLoader::CreateFrame(int n) {
    if (n < 0 || n >= frameCount) return nullptr;
    // Init takes ownership of what it is given, so each frame needs its own copy. The frame can
    // then outlive the loader, and edits to it do not reach other frames. The caller owns the
    // returned bitmap.
    uint8_t* copy = static_cast<uint8_t*>(MemAllocNoClear(static_cast<size_t>(blockSize)));
    std::memcpy(copy, block, static_cast<size_t>(blockSize));
    TBitmap* frame = TBitmap_Create();
    frame->Init(copy, blockSize);
    return frame;
}

BitmapLoader* BitmapLoader_Create(const void* pixels, int width, int height) {
    return new BitmapLoader(pixels, width, height);
}

// ---- CBitmap32 ----

bool CBitmap32::Allocate(int w, int h) {
    // The limit keeps w * h * 4 inside an int, so the int index y * w + x used throughout the
    // class cannot overflow. 32768 x 16384 needs exactly 2^31 bytes and is refused. Nothing is
    // freed here, so it may only be called while pixels is null, as the constructors do, and the
    // caller sets valid after filling.
    if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h * 4 > 0x7fffffff) return false;
    width = w;
    height = h;
    byteSize = w * h * 4;
    pixels = static_cast<uint32_t*>(MemAlloc(static_cast<size_t>(byteSize)));
    return true;
}

CBitmap32::CBitmap32(int w, int h, uint32_t colour) {
    if (w <= 0) w = 1;
    if (h <= 0) h = 1;
    if (!Allocate(w, h)) return;
    // 0xBBGGRR is already red, green, blue in memory order: only alpha is added.
    const uint32_t pixel = 0xFF000000u | (colour & 0x00FFFFFFu);
    // Colour 0x0000FF becomes 0xFF0000FF, which a little-endian machine stores as FF 00 00 FF:
    // opaque red.
    for (int i = 0; i < w * h; ++i) pixels[i] = pixel;
    valid = true;
}

CBitmap32::CBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth) {
    if (bitmap == nullptr) return;
    const int format = bitmap->GetPixelFormat();
    if (format != BitmapFormat_24Bit && format != BitmapFormat_32Bit) {
        // Other formats are copied, then not read: the result is not valid.
        TBitmap copy;
        copy.Assign(bitmap);
        return;
    }
    const int w = bitmap->GetWidth(), h = bitmap->GetHeight();
    if (w <= 0 || h <= 0) return;
    int stride = 0;
    void* row0 = nullptr;
    // Lock has to come before RowsFit, because it may be the call that creates the block RowsFit
    // measures.
    uint8_t* source = static_cast<uint8_t*>(bitmap->Lock(0, &row0, &stride));
    if (source == nullptr) return;
    const int step = format == BitmapFormat_24Bit ? 3 : 4;
    if (!RowsFit(bitmap, source, stride, w * step, h) || !Allocate(w, h)) return;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = source + static_cast<int64_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row + x * step;
            // The bytes keep their order and a fourth source byte is ignored: 10 20 30 in memory
            // becomes 0xFF302010, stored as 10 20 30 FF.
            pixels[y * w + x] = 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
        }
    }
    bitmap->Unlock();
    // This must precede RemoveBackground, which returns at once while the bitmap is not valid.
    valid = true;
    if (removeBackground) RemoveBackground(smooth);
}

CBitmap32::CBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth, Bitmap32KeepRows) {
    if (bitmap == nullptr || bitmap->GetPixelFormat() != BitmapFormat_32Bit) return;
    const int w = bitmap->GetWidth(), h = bitmap->GetHeight();
    if (w <= 0 || h <= 0) return;
    int stride = 0;
    void* row0 = nullptr;
    uint8_t* source = static_cast<uint8_t*>(bitmap->Lock(0, &row0, &stride));
    if (source == nullptr || !RowsFit(bitmap, source, stride, w * 4, h) || !Allocate(w, h)) return;
    // Copied row by row because the source's stride may be larger than w * 4, while rows here are
    // always packed.
    for (int y = 0; y < h; ++y) std::memcpy(pixels + y * w, source + static_cast<int64_t>(y) * stride, w * 4);
    bitmap->Unlock();
    valid = true;
    if (removeBackground) RemoveBackground(smooth);
}

CBitmap32::CBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha) {
    // The flag is only known at run time, so the chosen reading is built as a temporary and then
    // copied. The temporary frees its own pixels.
    CBitmap32 temporary = keepAlpha ? CBitmap32(bitmap, removeBackground, smooth, Bitmap32KeepRows{})
                                    : CBitmap32(bitmap, removeBackground, smooth);
    Assign(temporary);
    valid = temporary.valid;
}

CBitmap32::CBitmap32(const CBitmap32& other) {
    width = other.width;
    height = other.height;
    byteSize = other.byteSize;
    // Copying a bitmap that is not valid keeps its dimensions but gives it no pixels and a
    // byteSize of 0.
    if (other.valid && other.pixels != nullptr) {
        pixels = static_cast<uint32_t*>(MemAllocNoClear(static_cast<size_t>(byteSize)));
        std::memcpy(pixels, other.pixels, static_cast<size_t>(byteSize));
        valid = true;
    } else {
        byteSize = 0;
    }
}

CBitmap32::CBitmap32(const CBitmap32& other, int left, int top, int w, int h) {
    // Negative edges are refused as well as rectangles past the right or bottom.
    if (!other.valid || left < 0 || top < 0 || w <= 0 || h <= 0 || left + w > other.width ||
        top + h > other.height)
        return;
    if (!Allocate(w, h)) return;
    // Source rows are other.width apart and the new ones w apart, so each row is copied
    // separately, starting left pixels in.
    for (int y = 0; y < h; ++y) std::memcpy(pixels + y * w, other.pixels + (top + y) * other.width + left, w * 4);
    valid = true;
}

CBitmap32::~CBitmap32() { MemFree(pixels); }

void CBitmap32::Assign(const CBitmap32& other) {
    // Without this test the next line would free the very pixels that are about to be copied.
    if (&other == this) return;
    MemFree(pixels);
    pixels = nullptr;
    width = other.width;
    height = other.height;
    byteSize = other.pixels != nullptr ? other.byteSize : 0;
    if (byteSize > 0) {
        pixels = static_cast<uint32_t*>(MemAllocNoClear(static_cast<size_t>(byteSize)));
        std::memcpy(pixels, other.pixels, static_cast<size_t>(byteSize));
    }
    valid = other.valid && pixels != nullptr;
}

// The edges are inclusive pixel positions, so a single opaque pixel at (5, 7) gives 5, 7, 5, 7.
// The early return hands back the block unwritten and relies on MemAlloc having cleared it.
float* CBitmap32::GetOpaqueBounds() const {
    float* bounds = static_cast<float*>(MemAlloc(4 * sizeof(float)));
    if (!valid || pixels == nullptr || width <= 0 || height <= 0) return bounds;
    // Each edge starts at the opposite side so that the first opaque pixel replaces it. If there
    // is none, the start values remain: a fully transparent 64 x 64 bitmap gives 63, 63, 0, 0, so
    // right < left marks the empty case.
    int left = width - 1, top = height - 1, right = 0, bottom = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((pixels[y * width + x] >> 24) == 0) continue;
            if (x < left) left = x;
            if (x > right) right = x;
            if (y < top) top = y;
            if (y > bottom) bottom = y;
        }
    }
    bounds[0] = static_cast<float>(left);
    bounds[1] = static_cast<float>(top);
    bounds[2] = static_cast<float>(right);
    bounds[3] = static_cast<float>(bottom);
    return bounds;
}

TBitmap* CBitmap32::CreateTBitmap() const {
    if (!valid || pixels == nullptr) return nullptr;
    TBitmap* bitmap = TBitmap_Create();
    bitmap->SetPixelFormat(BitmapFormat_32Bit);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    void* row = nullptr;
    int stride = 0;
    uint8_t* out = static_cast<uint8_t*>(bitmap->Lock(0, &row, &stride));
    // One copy is enough because both sides have packed rows of 4 * width bytes. The setters above
    // had to run first, as Lock sizes the block from them.
    if (out != nullptr) std::memcpy(out, pixels, static_cast<size_t>(byteSize));
    bitmap->Unlock();
    return bitmap;
}

void CBitmap32::SetAlphaFromBitmap(const CBitmap32& other) {
    if (pixels == nullptr || other.pixels == nullptr) return;
    const int w = width < other.width ? width : other.width;
    const int h = height < other.height ? height : other.height;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t o = other.pixels[y * other.width + x];
            // The other bitmap's own alpha plays no part, only its brightness. Bytes 90, 120, 150
            // give 120, which lowers an alpha of 200 to 120 but leaves an alpha of 100 alone.
            // White therefore changes nothing and black clears the pixel.
            const uint32_t grey = ((o & 0xFF) + (o >> 8 & 0xFF) + (o >> 16 & 0xFF)) / 3;
            uint32_t& p = pixels[y * width + x];
            const uint32_t alpha = p >> 24;
            if (grey < alpha) p = (p & 0x00FFFFFF) | grey << 24;
        }
    }
}

// The passes depend on their order: the key clears alpha, the fill recolours what is transparent,
// and the smoothing then thins the edge around it. Pixels that were already transparent in a
// source read with its alpha are treated like keyed ones.
void CBitmap32::RemoveBackground(bool smooth) {
    if (!valid || pixels == nullptr || width <= 0 || height <= 0) return;
    const int w = width, h = height;
    // 1. The key: the first pixel of the last row in memory.
    const uint32_t key = pixels[(h - 1) * w] & 0x00FFFFFF;
    // Every pixel of the key colour is cleared, including enclosed areas not connected to the
    // border.
    for (int i = 0; i < w * h; ++i)
        if ((pixels[i] & 0x00FFFFFF) == key) pixels[i] &= 0x00FFFFFF;
    // 2. Colour fill from the first opaque neighbour: left, right, above, below.
    auto opaque = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && (pixels[y * w + x] >> 24) != 0; };
    static const int kDx[4] = {-1, 1, 0, 0}, kDy[4] = {0, 0, -1, 1};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t& p = pixels[y * w + x];
            if ((p >> 24) != 0) continue;
            for (int k = 0; k < 4; ++k) {
                if (!opaque(x + kDx[k], y + kDy[k])) continue;
                // The copied colour keeps alpha 0, so a filled pixel never serves as a source for
                // the next one and the fill reaches just one pixel outwards. It replaces the key
                // colour next to the edge, which texture filtering would otherwise mix into the
                // outline.
                p = pixels[(y + kDy[k]) * w + x + kDx[k]] & 0x00FFFFFF;
                break;
            }
        }
    }
    if (!smooth) return;
    // 3. Every transparent pixel takes 32 of alpha from each neighbour that has at least 32.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if ((pixels[y * w + x] >> 24) != 0) continue;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    uint32_t& q = pixels[ny * w + nx];
                    const uint32_t alpha = q >> 24;
                    // Reductions add up across neighbours. A pixel of alpha 255 beside three
                    // transparent ones ends at 255 - 96 = 159, and beside seven or eight at 31,
                    // where the test stops it. The centre pixel is visited too but has alpha 0 and
                    // stays as it is.
                    if (alpha >= 32) q = (q & 0x00FFFFFF) | (alpha - 32) << 24;
                }
            }
        }
    }
}

void Bitmap32_Stretch(CBitmap32* bitmap, int newWidth, int newHeight) {
    if (bitmap == nullptr || !bitmap->valid || bitmap->pixels == nullptr) return;
    if (newWidth == bitmap->width && newHeight == bitmap->height) return;
    if (newWidth <= 0 || newHeight <= 0 || static_cast<int64_t>(newWidth) * newHeight * 4 > 0x7fffffff) return;
    const int ow = bitmap->width, oh = bitmap->height;
    uint32_t* out = static_cast<uint32_t*>(MemAllocNoClear(static_cast<size_t>(newWidth) * newHeight * 4));
    for (int y = 0; y < newHeight; ++y) {
        // Positions are rounded down: shrinking 4 columns to 2 reads columns 0 and 2, and growing
        // 2 to 4 reads 0, 0, 1, 1. The product is formed in 64 bits so that it cannot overflow.
        const int64_t sy = static_cast<int64_t>(y) * oh / newHeight;
        for (int x = 0; x < newWidth; ++x) {
            const int64_t sx = static_cast<int64_t>(x) * ow / newWidth;
            out[y * newWidth + x] = (sx < ow && sy < oh) ? bitmap->pixels[sy * ow + sx] : 0;
        }
    }
    // The old pixels are the source of the loop above, so they can only be freed now. Any pointer
    // taken earlier from GetPixelBlock is dead after this.
    MemFree(bitmap->pixels);
    bitmap->pixels = out;
    bitmap->width = newWidth;
    bitmap->height = newHeight;
    bitmap->byteSize = newWidth * newHeight * 4;
}
