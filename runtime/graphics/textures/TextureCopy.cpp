/*
 * Moves rectangles of pixels between textures and memory, and from one texture into the current
 * render target by drawing. Reading and writing share ClipRect, which cuts the rectangle to the
 * texture and tells where the remaining part starts in the caller's block. The vertex builder is
 * flushed before any pixels are moved, so that queued drawing keeps its place in the order. Blocks
 * are measured by the rectangle asked for, while device transfers use only the clipped part.
 */
#include "graphics/textures/TextureCopy.h"

#include <algorithm>
#include <cstring>

#include "core/MemoryManager.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/TexturedQuad.h"

namespace {

// Largest pixel block handed out or taken in, in bytes.
constexpr int64_t kMaxBlockBytes = 0x7FFFFFFF;

// The part of a rectangle that lies inside a texture: its start, its size,
// and where it starts inside the rectangle. False when nothing lies inside.
struct Clip {
    int x0, y0;    // start inside the texture
    int w, h;      // copied size
    int dx, dy;    // start inside the rectangle
};

// Gives the length left on one axis; zero or less means nothing is inside. With limit 20, position
// 18 and size 10 leave 2, position -3 and size 10 leave 7, and position 25 gives -5. The sum is
// made in 64 bits because pos + size may not fit an int.
int ClipAxis(int pos, int size, int limit) {
    const int64_t start = std::max(pos, 0);
    if (static_cast<int64_t>(pos) + size > limit) return static_cast<int>(limit - start);
    if (pos < 0) return static_cast<int>(static_cast<int64_t>(size) + pos);
    return size;
}

// A negative x or y becomes an offset into the rectangle: x = -3 starts at texture column 0 and
// block column 3. Use the fields of c only when this returns true.
bool ClipRect(const GRTexture* t, int x, int y, int width, int height, Clip* c) {
    if (width <= 0 || height <= 0) return false;
    c->x0 = std::max(x, 0);
    c->y0 = std::max(y, 0);
    c->w = ClipAxis(x, width, t->width);
    c->h = ClipAxis(y, height, t->height);
    c->dx = x < 0 ? -x : 0;
    c->dy = y < 0 ? -y : 0;
    return c->w > 0 && c->h > 0;
}

}  // namespace

void GR_Texture_CopyRegion(GRTexture* destination, int x, int y, GRTexture* source, int sourceX, int sourceY,
                           int width, int height) {
    if (destination == nullptr || source == nullptr || source->width <= 0 || source->height <= 0) return;
    // What is queued must be drawn with the caller's transforms before they are replaced.
    VertexBuilder_Flush();
    float view[16], projection[16], world[16];
    GR_GetMatrix(eMatrix_View, view);
    GR_GetMatrix(eMatrix_Projection, projection);
    GR_GetMatrix(eMatrix_World, world);
    const ViewArea area = GR_GetViewArea();

    const int dw = destination->width, dh = destination->height;
    GR_D3D_SetViewport(0, 0, dw, dh);
    GR_SetViewArea(0.0f, 0.0f, static_cast<float>(dw), static_cast<float>(dh), 0.0f);
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_SetMatrix(eMatrix_World, kIdentity);

    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float x1 = x0 + static_cast<float>(width), y1 = y0 + static_cast<float>(height);
    const float sw = static_cast<float>(source->width), sh = static_cast<float>(source->height);
    // Texture coordinates are fractions of the source size: a source 64 wide, read from 16 for 32
    // pixels, gives u from 0.25 to 0.75.
    const float u0 = static_cast<float>(sourceX) / sw, v0 = static_cast<float>(sourceY) / sh;
    const float u1 = static_cast<float>(sourceX + width) / sw, v1 = static_cast<float>(sourceY + height) / sh;
    GR_DrawQuadCorners(source, x0, y0, x1, y0, x1, y1, x0, y1, u0, v0, u1, v1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                       0xFFFFFFFFu);
    // The quad has to go out while the temporary viewport and transforms are still set.
    VertexBuilder_Flush();

    // The area first (it rebuilds view and projection), then the saved matrices.
    GR_SetViewArea(area.x, area.y, area.width, area.height, area.angle);
    GR_SetMatrices(world, view, projection);
    int vx = 0, vy = 0, vw = 0, vh = 0;
    GR_GetViewport(&vx, &vy, &vw, &vh);
    GR_D3D_SetViewport(vx, vy, vw, vh);
}

// Reads the clipped part into a tight staging block, then places its rows in a block of the full
// requested size.
void* GR_Texture_GetPixels(GRTexture* texture, int x, int y, int width, int height) {
    if (texture == nullptr) return nullptr;
    VertexBuilder_Flush();
    Clip c;
    if (!ClipRect(texture, x, y, width, height, &c)) return nullptr;
    const int ps = Surface_FormatPixelSize(texture->format);
    // The limit is tested on the whole rectangle, since the block returned covers it even where
    // the texture does not.
    const int64_t bytes = static_cast<int64_t>(width) * height * ps;
    if (bytes > kMaxBlockBytes) return nullptr;
    GR_D3D_PrepareTexture(texture, true, -1, nullptr, 0, 0);
    if (GR_Texture_DeviceLevels(texture) == 0) return nullptr;

    const size_t copiedRow = static_cast<size_t>(c.w) * ps;
    auto* staged = static_cast<uint8_t*>(MemAllocNoClear(copiedRow * static_cast<size_t>(c.h)));
    if (staged == nullptr) return nullptr;
    if (!GR_Texture_ReadRaw(texture, c.x0, c.y0, c.w, c.h, staged, static_cast<int64_t>(copiedRow) * c.h)) {
        MemFree(staged);
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(bytes)));
    if (block != nullptr) {
        std::memset(block, 0, static_cast<size_t>(bytes));
        const size_t rowBytes = static_cast<size_t>(width) * ps;
        // With x = -2, width 6 and 4-byte pixels, a block row is 24 bytes and the 16 bytes read
        // start at byte 8 of it.
        for (int r = 0; r < c.h; ++r)
            std::memcpy(block + rowBytes * static_cast<size_t>(r + c.dy) + static_cast<size_t>(c.dx) * ps,
                        staged + copiedRow * static_cast<size_t>(r), copiedRow);
    }
    MemFree(staged);
    return block;
}

void* GR_Texture_ReadRect(GRTexture* texture, int x, int y, int width, int height) {
    return GR_Texture_GetPixels(texture, x, y, width, height);
}

void GR_Texture_SetPixels(const void* pixels, GRTexture* texture, int x, int y, int width, int height) {
    if (pixels == nullptr || texture == nullptr) return;
    VertexBuilder_Flush();
    Clip c;
    if (!ClipRect(texture, x, y, width, height, &c)) return;
    const int ps = Surface_FormatPixelSize(texture->format);
    if (static_cast<int64_t>(width) * height * ps > kMaxBlockBytes) return;
    const size_t srcRow = static_cast<size_t>(width) * ps;
    // Skips the rows and pixels of the caller's block that lie above and left of the texture.
    const auto* src = static_cast<const uint8_t*>(pixels) + srcRow * static_cast<size_t>(c.dy) +
                      static_cast<size_t>(c.dx) * ps;
    if (texture->pixels != nullptr) {
        // The pixel memory is what the GL objects are made from again: it
        // takes the rows, then the rectangle goes up from it.
        const size_t dstRow = static_cast<size_t>(texture->width) * ps;
        for (int r = 0; r < c.h; ++r)
            std::memcpy(texture->pixels + dstRow * static_cast<size_t>(c.y0 + r) + static_cast<size_t>(c.x0) * ps,
                        src + srcRow * static_cast<size_t>(r), static_cast<size_t>(c.w) * ps);
        GR_D3D_PrepareTexture(texture, true, -1, nullptr, 0, 0);
        GR_Texture_SetPixelsRect(texture, c.x0, c.y0, c.w, c.h);
        return;
    }
    GR_D3D_PrepareTexture(texture, true, -1, nullptr, 0, 0);
    // The clipped rows may be narrower than the caller's, so the full source row length is passed
    // along as the step between rows.
    GR_Texture_UploadRaw(texture, c.x0, c.y0, c.w, c.h, src, static_cast<int>(srcRow));
}
