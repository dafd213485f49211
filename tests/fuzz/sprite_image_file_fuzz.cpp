// An image file that sprite_add or sprite_replace reads: the first byte
// picks the frame count (0..15, so 0 and counts wider than the image occur)
// and the remove-background and smooth flags; the other bytes are the file,
// copied to a block of exactly their size, handed to the sprite's loader
// (GIF, PNG or JPEG by their first bytes). A sprite that loads is checked for
// frames that fit its bitmaps, then saved frame by frame the way
// sprite_save reads them. Seeds: the decoder tests' images (imagewriter).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "fuzz/FuzzSupport.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/textures/Bitmap.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Thread.h"
#include "script/Error.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    Thread_MarkMainThread();
    // libjpeg's fatal errors are raised as runtime errors: suppressed, they only set the error flag.
    Error_SetSuppressed(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const int frames = data[0] & 15;
    const bool removeBack = (data[0] & 16) != 0, smooth = (data[0] & 32) != 0;
    const std::vector<uint8_t> file(data + 1, data + size);
    // Headers that promise more than 4M pixels are left out: a few bytes can
    // ask for an image that takes longer than the fuzzer's time limit to
    // decode and scan under instrumentation, which is slow, not a fault. The
    // loader's own size limit is covered by the sprite tests.
    int w = 0, h = 0;
    if (Image_ReadHeaderSize(file.data(), static_cast<int>(file.size()), &w, &h) &&
        static_cast<int64_t>(w) * h > (int64_t(1) << 22))
        return 0;
    CSprite s;
    if (s.LoadFromImageData(file.empty() ? nullptr : file.data(), file.size(), frames, false, removeBack, smooth,
                            !removeBack, 0, 0)) {
        if (s.bitmapCount < 1 || s.width < 1 || s.bitmapCount != s.num_subimages) {
            std::fprintf(stderr, "sprite image: a load reported success without usable frames\n");
            std::abort();
        }
        volatile uint32_t sink = 0;
        for (int f = 0; f < s.bitmapCount; ++f) {
            const CBitmap32* b = s.bitmaps[f];
            if (b == nullptr || !b->valid || b->width != s.width || b->height != s.height) {
                std::fprintf(stderr, "sprite image: frame %d does not match the sprite's size\n", f);
                std::abort();
            }
            sink = sink + b->pixels[size_t(b->width) * b->height - 1];
            TBitmap* copy = s.CreateFrameTBitmap(f);
            delete copy;
        }
    }
    s.FreeTextures();
    s.Free();
    Texture_FreeTable();
    return 0;
}
