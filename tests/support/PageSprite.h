// Sprites made in the sprite table without a data file: one frame drawn from
// a rectangle of a texture-table entry.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/MemoryManager.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "support/GpuFixture.h"

namespace gpu_test {

// A one-frame w x h sprite over the texture's rectangle at (x, y), origin
// (ox, oy); -1 when the table gives no sprite. entries keeps the frame's page
// entry, which must outlive the sprite.
inline int PageSprite(std::vector<std::unique_ptr<TexturePageEntry>>& entries, int texture, int x, int y, int w,
                      int h, int ox, int oy) {
    entries.push_back(std::make_unique<TexturePageEntry>(PageEntry(x, y, w, h, 0, 0, w, h, w, h, texture)));
    const int index = Sprite_AddEmpty();
    CSprite* s = Sprite_Get(index);
    EXPECT_NE(s, nullptr);
    if (s == nullptr) return -1;
    s->frames = static_cast<TexturePageEntry**>(MemAlloc(sizeof(TexturePageEntry*)));
    s->frames[0] = entries.back().get();
    s->num_subimages = 1;
    s->width = w;
    s->height = h;
    s->xoffset = ox;
    s->yoffset = oy;
    s->ComputeCullRadius();
    return index;
}

}  // namespace gpu_test
