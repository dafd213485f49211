// Run-time sprites for the mask and collision tests, built the way the
// run-time loaders leave them: one 32-bit bitmap per frame and one owned
// texture-page entry per frame covering it. Frames are given as rows of
// characters: '#' opaque, '+' alpha 0x40, '.' transparent.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/MemoryManager.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/textures/Bitmap.h"
#include "graphics/textures/TextureTable.h"

using FrameRows = std::vector<std::string>;

inline std::unique_ptr<CSprite> RuntimeSprite(const std::vector<FrameRows>& frames, int xoffset = 0, int yoffset = 0) {
    auto s = std::make_unique<CSprite>();
    const int h = int(frames.at(0).size());
    const int w = int(frames[0].at(0).size());
    const int n = int(frames.size());
    s->width = w;
    s->height = h;
    s->xoffset = xoffset;
    s->yoffset = yoffset;
    s->num_subimages = n;
    s->bitmapCount = n;
    s->bitmaps = static_cast<CBitmap32**>(MemAlloc(sizeof(CBitmap32*) * size_t(n)));
    s->frames = static_cast<TexturePageEntry**>(MemAlloc(sizeof(TexturePageEntry*) * size_t(n)));
    s->ownsFrames = 1;
    s->ownedFrameCount = n;
    for (int i = 0; i < n; ++i) {
        auto* b = new CBitmap32(w, h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const char c = frames[size_t(i)].at(size_t(y)).at(size_t(x));
                b->pixels[y * w + x] = c == '#' ? 0xFF102030u : (c == '+' ? 0x40102030u : 0x00102030u);
            }
        s->bitmaps[i] = b;
        auto* e = static_cast<TexturePageEntry*>(MemAlloc(sizeof(TexturePageEntry)));
        e->w = e->crop_width = e->original_width = int16_t(w);
        e->h = e->crop_height = e->original_height = int16_t(h);
        e->texture = -1;
        s->frames[i] = e;
    }
    return s;
}

// Rows of '#' and '.' of a frame filled where pred(x, y) holds.
template <class F>
FrameRows Rows(int w, int h, F pred) {
    FrameRows rows(size_t(h), std::string(size_t(w), '.'));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pred(x, y)) rows[size_t(y)][size_t(x)] = '#';
    return rows;
}

inline bool Bit(const CSprite& s, const uint8_t* mask, int x, int y) {
    return (mask[y * ((s.width + 7) / 8) + x / 8] & (0x80 >> (x % 8))) != 0;
}
