// Tile cell values: the global tilemap mask, masked cell reads and the
// animation time of tilemaps, resizing a tilemap and who frees its cells.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/MemoryManager.h"
#include "graphics/room/Layer.h"

namespace {
uint32_t g_globalMask = TileData_DefaultMask;  // main thread only
}  // namespace

uint32_t Tilemap_GetGlobalMask() { return g_globalMask; }
void Tilemap_SetGlobalMask(uint32_t mask) { g_globalMask = mask; }

uint32_t Tilemap_GetMaskedCell(const CLayerTilemap* map, int32_t x, int32_t y) {
    if (map == nullptr || map->cells == nullptr) return 0;
    if (x < 0 || y < 0 || x >= map->width || y >= map->height) return 0;
    const uint32_t cell = map->cells[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(map->width)];
    return cell & map->mask & g_globalMask;
}

void Tilemap_AdvanceFrame(CLayerTilemap* map, int64_t frameLengthMicros, int32_t frameCount, float gameFps) {
    if (map == nullptr || frameLengthMicros <= 0 || frameCount <= 0 || !(gameFps > 0.0f)) return;
    map->frame += 1000000.0f / static_cast<float>(frameLengthMicros) / gameFps;
    map->frame = std::fmod(map->frame, static_cast<float>(frameCount));
}

bool Tilemap_Resize(CLayerTilemap* map, int32_t width, int32_t height) {
    if (map == nullptr) return false;
    if (width == map->width && height == map->height) return true;
    // Negative and zero sizes become 1; the block is sized in 64 bits and
    // bounded, so no size can wrap or exhaust memory.
    const int32_t w = std::max(width, 1), h = std::max(height, 1);
    const uint64_t count = uint64_t(w) * uint64_t(h);
    if (count > TILEMAP_MAX_CELLS) return false;
    auto* cells = static_cast<uint32_t*>(MemAlloc(size_t(count) * sizeof(uint32_t)));
    if (cells == nullptr) return false;
    std::memset(cells, 0, size_t(count) * sizeof(uint32_t));
    if (map->cells != nullptr && map->width > 0 && map->height > 0) {
        const int32_t keepW = std::min(w, map->width), keepH = std::min(h, map->height);
        for (int32_t row = 0; row < keepH; ++row)
            std::memcpy(cells + size_t(row) * size_t(w), map->cells + size_t(row) * size_t(map->width),
                        size_t(keepW) * sizeof(uint32_t));
    }
    Tilemap_TakeCells(map, cells);
    map->width = w;
    map->height = h;
    return true;
}

void Tilemap_TakeCells(CLayerTilemap* map, uint32_t* cells) {
    if (map->ownsCells) MemFree(map->cells);
    map->cells = cells;
    map->ownsCells = cells != nullptr;
}

void Tilemap_BorrowCells(CLayerTilemap* map, uint32_t* cells) {
    if (map->ownsCells) MemFree(map->cells);
    map->cells = cells;
    map->ownsCells = false;
}
