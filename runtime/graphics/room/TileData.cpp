// Tile cell values: the global tilemap mask, masked cell reads and the
// animation time of tilemaps.
#include <cmath>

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
