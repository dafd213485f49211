// CPU-side bitmaps between the image decoders, sprites and textures.
// TBitmap: a device-independent bitmap (a block laid out like a BMP file
// without its two signature bytes) behind IBitmap. BitmapLoader: wraps 32-bit
// pixels and hands out TBitmap frames. CBitmap32: the 32-bit working bitmap of
// sprites and backgrounds, with background removal, colour fill, edge
// smoothing, stretching and alpha from another bitmap. Every 32-bit pixel is
// held in the decoders' byte order (red, green, blue, alpha in memory), the
// order textures are made from; the 24- and 32-bit readers copy bytes as they
// stand.
#pragma once
#include <cstdint>

// Pixel formats of TBitmap.
enum TBitmapPixelFormat : int32_t {
    BitmapFormat_1Bit = 1,
    BitmapFormat_4Bit = 2,
    BitmapFormat_8Bit = 3,
    BitmapFormat_15Bit = 4,
    BitmapFormat_16Bit = 5,
    BitmapFormat_24Bit = 6,
    BitmapFormat_32Bit = 7,
};

// Bytes of the block in front of the pixels: 12 bytes, then the 40-byte
// information header.
constexpr int kBitmapDataOffset = 52;

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual void SetWidth(int width) = 0;
    virtual int GetWidth() = 0;
    virtual void SetHeight(int height) = 0;
    virtual int GetHeight() = 0;
    virtual void SetPixelFormat(int format) = 0;
    virtual int GetPixelFormat() = 0;
    // Pixels of the block (made on first lock); *rowPointer is row `row`.
    virtual void* Lock(int row, void** rowPointer, int* stride) = 0;
    virtual void Unlock() = 0;
    virtual void Assign(IBitmap* other) = 0;
    virtual void Free() = 0;
    // The whole block (header and pixels) and its size.
    virtual const void* GetBlock(int* size) = 0;
    // Adopts a 32-bit block (the bitmap frees it).
    virtual void Init(void* block, int size) = 0;
};

class TBitmap final : public IBitmap {
public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void SetWidth(int width) override;
    int GetWidth() override { return width; }
    void SetHeight(int height) override;
    int GetHeight() override { return height; }
    void SetPixelFormat(int format) override;
    int GetPixelFormat() override { return pixelFormat; }
    void* Lock(int row, void** rowPointer, int* stride) override;
    void Unlock() override {}
    void Assign(IBitmap* other) override;
    void Free() override;
    const void* GetBlock(int* size) override;
    void Init(void* block, int size) override;

    // Bytes per row of a pixel format at a width (rows are not padded).
    static int StrideOf(int format, int width);

    uint8_t* block = nullptr;   // header and pixels (memory manager)
    uint8_t* pixels = nullptr;  // first pixel row inside the block
    int32_t blockSize = 0;
    int32_t pixelFormat = BitmapFormat_32Bit;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t changeCounter = -1;
};

// An empty bitmap: format 32-bit, no block.
TBitmap* TBitmap_Create();

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    // Whether the frames share one palette (never for 32-bit loaders).
    virtual bool HasPalette() = 0;
    virtual int GetFrameCount() = 0;
    // A new TBitmap of frame n, or null when n is not a frame.
    virtual IBitmap* CreateFrame(int n) = 0;
};

class BitmapLoader final : public IBitmapLoader {
public:
    BitmapLoader(const void* pixels, int width, int height);
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    bool HasPalette() override { return false; }
    int GetFrameCount() override { return frameCount; }
    IBitmap* CreateFrame(int n) override;

    uint8_t* block = nullptr;  // header (data offset 52) and w x h 32-bit pixels
    int32_t blockSize = 0;
    int32_t frameCount = 1;
};

// A loader holding a copy of width x height 32-bit pixels.
BitmapLoader* BitmapLoader_Create(const void* pixels, int width, int height);

// Selects the CBitmap32 constructor that copies a 32-bit source's rows whole,
// alpha included.
struct Bitmap32KeepRows {};

class CBitmap32 {
public:
    // width x height of one colour (0xBBGGRR, made opaque); sizes below 1 become 1.
    CBitmap32(int width, int height, uint32_t colour);
    // From any bitmap, opaque: formats 24 and 32-bit read blue, green, red per
    // pixel with alpha 255; other formats give a bitmap that is not valid.
    CBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth);
    // From a 32-bit bitmap, alpha kept; any other format is not valid.
    CBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth, Bitmap32KeepRows);
    // The 32-bit reading when keepAlpha is set, else the opaque one.
    CBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha);
    CBitmap32(const CBitmap32& other);
    // The rectangle of other; not valid unless it lies inside other.
    CBitmap32(const CBitmap32& other, int left, int top, int width, int height);
    CBitmap32& operator=(const CBitmap32&) = delete;
    virtual ~CBitmap32();

    void Assign(const CBitmap32& other);
    // New block of four floats: left, top, right, bottom of the pixels whose
    // alpha is not 0 (all 0 for a bitmap that is not valid). Free with MemFree.
    float* GetOpaqueBounds() const;
    // A new 32-bit TBitmap of the same pixels; null when not valid.
    TBitmap* CreateTBitmap() const;
    // Over the area both cover: alpha = min(alpha, (b + g + r) / 3 of other).
    void SetAlphaFromBitmap(const CBitmap32& other);
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    uint32_t* GetPixelBlock(int* size) const {
        if (size) *size = byteSize;
        return pixels;
    }

    bool valid = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t byteSize = 0;
    uint32_t* pixels = nullptr;

private:
    bool Allocate(int w, int h);
    void RemoveBackground(bool smooth);
};

// Resizes by nearest sampling; nothing when not valid or the size is unchanged.
void Bitmap32_Stretch(CBitmap32* bitmap, int newWidth, int newHeight);
