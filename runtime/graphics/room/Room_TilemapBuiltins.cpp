// The tilemap builtins of the layer family: reading and writing cells by
// column and row or by room pixel, a tilemap's size, position, tileset,
// animation frame and mask, the global mask, single cell values, and drawing
// a tilemap or one tile outside the layer drawing.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Console.h"
#include "core/Fetch.h"
#include "script/BuiltinResult.h"
#include "graphics/DrawState.h"
#include "graphics/device/Transforms.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Layer_Draw.h"
#include "graphics/room/Room_LayerBuiltins.h"
#include "graphics/textures/Background.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "world/Instance.h"

namespace {

// An instance depth of 20000 is drawn at 16000 and one of -20000 at -16000. CurrentDrawDepth does
// not apply this limit to a forced depth.
constexpr float kDepthLimit = 16000.0f;

// The default result, then the argument count: a mismatch raises the text
// (given whole, so that each builtin keeps its own wording) and keeps the default.
bool Counted(RValue& result, int argc, int accepted, const char* wrongCount) {
    // Set before the check, so that whichever way a builtin leaves later, the script gets -1
    // unless a real value has replaced it. Builtins that only write, such as tilemap_x, return
    // this -1 after a successful call too.
    Builtin_SetNumber(result, -1.0);
    if (argc == accepted) return true;
    // The text goes through "%s" and not as the format itself, so a percent sign in it would print
    // as it stands.
    Error_Raise("%s", wrongCount);
    return false;
}

// The tilemap of the element id in argument 0 of the target room; null when
// there is none or the element is of another kind. needLayer: an element
// without a layer counts as missing too.
CLayerTilemap* FindTilemap(const RValue* args, bool needLayer = false) {
    // The element is searched in the target room, so the same id can give another answer once the
    // target room changes.
    CLayerElement* e = Layer_FindElement(Layer_GetTargetRoom(), ZVGI32(args, 0));
    if (e == nullptr || e->kind != LayerElement_Tilemap) return nullptr;
    if (needLayer && e->layer == nullptr) return nullptr;
    // The downcast is valid only because the kind was compared above; a new caller must not cast
    // an element before that test.
    return static_cast<CLayerTilemap*>(e);
}

// As FindTilemap, with the console line when there is none.
CLayerTilemap* FindOrReport(const RValue* args, const char* notFound, bool needLayer = false) {
    // A missing tilemap only gives a console line here; no script error is raised, and the caller
    // must still test for null.
    CLayerTilemap* map = FindTilemap(args, needLayer);
    if (map == nullptr) DebugConsole->Output("%s", notFound);
    return map;
}

// Column and row count from 0, so a map of 10 by 5 cells takes (9, 4) and refuses (10, 0). A map
// with no columns or no rows refuses each position.
bool InGrid(const CLayerTilemap* map, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < map->width && y < map->height;
}

// Cells lie row by row: (3, 2) in a map 10 wide is cell 3 + 2 * 10 = 23. Nothing is checked here,
// so the caller must have seen that the cells exist and that the position is in the grid. Both
// factors are widened before the multiplication, which keeps a big map from overflowing 32 bits.
uint32_t& CellAt(CLayerTilemap* map, int32_t x, int32_t y) {
    return map->cells[size_t(x) + size_t(y) * size_t(map->width)];
}

// The setters' index check: the masked index must name a tile of the tileset.
bool IndexAccepted(const CLayerTilemap* map, const CBackground* tileset, uint32_t data) {
    // Only index bits let through by both the map's own mask and the global mask count; flag bits
    // never make a value fail. With 16 tiles, index 15 is accepted and 16 refused. The test does
    // not change the data, so the setters store the unmasked value.
    const uint32_t index = map->mask & Tilemap_GetGlobalMask() & data & TileData_IndexMask;
    return static_cast<int64_t>(index) < static_cast<int64_t>(tileset->GetTileCount());
}

// The cell under a room point, in single precision as the tilemap is placed:
// false when the point lies outside the map.
bool CellUnder(const CLayerTilemap* map, const CBackground* tileset, float x, float y, int32_t* column,
               int32_t* row) {
    // The map must be on a layer, since the layer's position is read without a test; PixelTilemap
    // sees to that for its callers.
    const float tw = static_cast<float>(tileset->GetTileWidth()), th = static_cast<float>(tileset->GetTileHeight());
    // A tilemap's own position is relative to its layer, so a map at 20 on a layer at 80 starts at
    // room pixel 100.
    const float left = map->x + map->layer->x, top = map->y + map->layer->y;
    const float dx = x - left, dy = y - top;
    // Written as a negated range so that a NaN coordinate is refused too. The near edge belongs to
    // the map and the far edge does not. A tile width of 0 also fails here, before the division
    // below. With tiles 16 wide and the map starting at 100, x = 150 gives dx = 50, and 50 / 16 =
    // 3.125 falls in column 3.
    if (!(dx >= 0.0f && dx < tw * static_cast<float>(map->width))) return false;
    if (!(dy >= 0.0f && dy < th * static_cast<float>(map->height))) return false;
    *column = static_cast<int32_t>(std::floor(dx * (1.0f / tw)));
    *row = static_cast<int32_t>(std::floor(dy * (1.0f / th)));
    return true;
}

// The steps the four pixel builtins share: the tilemap (on a layer), its
// cells and its tileset, each failure reported with the builtin's own text.
struct PixelTexts {
    // The order of these fields matters, because the four constants further down fill them by
    // position.
    const char* notFound;
    const char* corrupted;
    const char* noTileset;
};
// On success the map has a layer, cells and a tileset, which is what CellUnder and ClampedCell
// rely on. On null the message has been given already, so callers just return and keep their
// default result; the tileset pointer is then not to be used.
CLayerTilemap* PixelTilemap(const RValue* args, const PixelTexts& t, CBackground** tileset) {
    CLayerTilemap* map = FindOrReport(args, t.notFound, true);
    if (map == nullptr) return nullptr;
    // A missing map is only a console line, but a map without cells or without a tileset raises a
    // script error.
    if (map->cells == nullptr) {
        Error_Raise("%s", t.corrupted);
        return nullptr;
    }
    *tileset = Background_Get(map->tileset);
    if (*tileset == nullptr) {
        Error_Raise("%s", t.noTileset);
        return nullptr;
    }
    return map;
}

// The depth draw_tilemap and draw_tile draw at: the forced depth, else the
// calling instance's limited to the drawable range.
float CurrentDrawDepth(CInstance* self) {
    // A forced depth goes out as it is, without the limit applied below.
    if (Layer_IsDrawDepthForced()) return Layer_GetForcedDrawDepth();
    // Without a calling instance, the depth currently set for drawing takes its place.
    const float depth = self != nullptr ? Instance_GetDepth(self) : GR_GetDrawDepth();
    // Needs its own test, because std::clamp compares and would hand a NaN straight through.
    if (std::isnan(depth)) return 0.0f;
    return std::clamp(depth, -kDepthLimit, kDepthLimit);
}

// ---- cells ----

void F_tilemap_get(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Arguments are the element id, the column and the row. A position outside the grid is no
    // error: it gives -1 without a message.
    if (!Counted(result, argc, 3, "tilemap_get() - wrong number of arguments")) return;
    CLayerTilemap* map = FindOrReport(args, "tilemap_get() - couldn't find specified tilemap\n");
    if (map == nullptr) return;
    if (map->cells == nullptr) {
        Error_Raise("tilemap_get() - tilemap element corrupted");
        return;
    }
    const int32_t x = ZVGI32(args, 1), y = ZVGI32(args, 2);
    // The cell is converted as an unsigned number, so a cell with all bits set reads as 4294967295
    // and cannot be mistaken for the -1 of a failed call.
    if (InGrid(map, x, y)) Builtin_SetNumber(result, static_cast<double>(CellAt(map, x, y)));
}

// Arguments are the element id, the cell value, the column and the row. The result is true only
// when a cell was written, which is why Counted with its -1 default is not used here.
void F_tilemap_set(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetBool(result, false);
    if (argc != 4) {
        Error_Raise("tilemap_set() - wrong number of arguments\n");
        return;
    }
    CLayerTilemap* map = FindOrReport(args, "tilemap_set() - couldn't find specified tilemap\n");
    if (map == nullptr) return;
    // A map without cells counts as an empty map here and gives a console line, where tilemap_get
    // raises an error.
    if (map->cells == nullptr) {
        DebugConsole->Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    const uint32_t data = ZVGU32(args, 1);
    const int32_t x = ZVGI32(args, 2), y = ZVGI32(args, 3);
    // Without a tileset there is nothing to check the index against.
    if (const CBackground* tileset = Background_Get(map->tileset); tileset != nullptr &&
                                                                    !IndexAccepted(map, tileset, data)) {
        DebugConsole->Output("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    // Tested after the index, so a bad index is reported even when the position is off the grid. A
    // position off the grid alone returns false without a message.
    if (!InGrid(map, x, y)) return;
    // The value is stored whole, flag bits and masked-out bits included; the masks only took part
    // in the check.
    CellAt(map, x, y) = data;
    Builtin_SetBool(result, true);
}

// These sets go to PixelTilemap, so that the shared steps report under the name of the builtin the
// script called. The strings stand in the order not found, no cells, no tileset.
constexpr PixelTexts kGetAtPixel{"tilemap_get_at_pixel() - couldn't find specified tilemap\n",
                                 "tilemap_get_at_pixel() - tilemap element corrupted",
                                 "tilemap_get_at_pixel() - could not find tileset for this map"};
constexpr PixelTexts kSetAtPixel{"tilemap_set_at_pixel() - couldn't find specified tilemap\n",
                                 "tilemap_set_at_pixel() - tilemap element corrupted\n",
                                 "tilemap_set_at_pixel() - could not find tileset for this map\n"};
constexpr PixelTexts kCellXAtPixel{"tilemap_get_cell_x_at_pixel() - couldn't find specified tilemap\n",
                                   "tilemap_get_cell_x_at_pixel() - tilemap element corrupted",
                                   "tilemap_get_cell_x_at_pixel() - could not find tileset for this map"};
constexpr PixelTexts kCellYAtPixel{"tilemap_get_cell_y_at_pixel() - couldn't find specified tilemap\n",
                                   "tilemap_get_cell_y_at_pixel() - tilemap element corrupted",
                                   "tilemap_get_cell_y_at_pixel() - could not find tileset for this map"};

// The cell under the point limited to the grid (the point is inside, so
// this only guards the float rounding at the far edge).
uint32_t& ClampedCell(CLayerTilemap* map, int32_t column, int32_t row) {
    // Call it only after CellUnder returned true: a map with no columns or rows would give
    // std::clamp an upper bound of -1 below its lower bound of 0, which is undefined. In a map 10
    // wide, a column rounded up to 10 becomes 9.
    return CellAt(map, std::clamp(column, 0, map->width - 1), std::clamp(row, 0, map->height - 1));
}

// Arguments are the element id and the room position x, y. A point outside the map leaves -1. The
// map must be on a layer, which tilemap_get does not ask for.
void F_tilemap_get_at_pixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, argc, 3, "tilemap_get_at_pixel() - wrong number of arguments")) return;
    CBackground* tileset = nullptr;
    CLayerTilemap* map = PixelTilemap(args, kGetAtPixel, &tileset);
    if (map == nullptr) return;
    int32_t column = 0, row = 0;
    if (CellUnder(map, tileset, ZVGF(args, 1), ZVGF(args, 2), &column, &row))
        Builtin_SetNumber(result, static_cast<double>(ClampedCell(map, column, row)));
}

// Arguments are the element id, the cell value and the room position x, y. Unlike tilemap_set, it
// cannot do without a tileset, because the tile size turns the pixel into a cell.
void F_tilemap_set_at_pixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetBool(result, false);
    if (argc != 4) {
        Error_Raise("tilemap_set_at_pixel() - wrong number of arguments");
        return;
    }
    CBackground* tileset = nullptr;
    CLayerTilemap* map = PixelTilemap(args, kSetAtPixel, &tileset);
    if (map == nullptr) return;
    const uint32_t data = ZVGU32(args, 1);
    // The index is judged before the point, so a bad index is reported even for a point outside
    // the map.
    if (!IndexAccepted(map, tileset, data)) {
        DebugConsole->Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    int32_t column = 0, row = 0;
    if (!CellUnder(map, tileset, ZVGF(args, 2), ZVGF(args, 3), &column, &row)) return;
    ClampedCell(map, column, row) = data;
    Builtin_SetBool(result, true);
}

// Runs the same lookup as tilemap_get_at_pixel, but returns the position of the cell and not its
// content. With 16 by 16 tiles, a point 50 right of and 20 below the map's corner gives 3 for the
// column and 1 for the row.
template <bool Column>
void CellAtPixel(RValue& result, int argc, RValue* args, const char* wrongCount, const PixelTexts& texts) {
    if (!Counted(result, argc, 3, wrongCount)) return;
    CBackground* tileset = nullptr;
    CLayerTilemap* map = PixelTilemap(args, texts, &tileset);
    if (map == nullptr) return;
    int32_t column = 0, row = 0;
    if (CellUnder(map, tileset, ZVGF(args, 1), ZVGF(args, 2), &column, &row))
        Builtin_SetNumber(result, static_cast<double>(Column ? column : row));
}
void F_tilemap_get_cell_x_at_pixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CellAtPixel<true>(result, argc, args, "tilemap_get_cell_x_at_pixel() - wrong number of arguments",
                      kCellXAtPixel);
}
void F_tilemap_get_cell_y_at_pixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CellAtPixel<false>(result, argc, args, "tilemap_get_cell_y_at_pixel() - wrong number of arguments",
                       kCellYAtPixel);
}

// Writes one value into the whole grid. A missing map, or one without a layer, is passed over
// without a message. The value is stored as given, without the index check of the two setters.
void F_tilemap_clear(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, argc, 2, "tilemap_clear() - wrong number of arguments")) return;
    CLayerTilemap* map = FindTilemap(args, true);
    if (map == nullptr) return;
    if (map->cells == nullptr) {
        Error_Raise("tilemap_clear() - tilemap element corrupted");
        return;
    }
    const uint32_t data = ZVGU32(args, 1);
    // The cell count is multiplied as size_t, so it cannot overflow a 32-bit int on the way.
    std::fill_n(map->cells, size_t(map->width) * size_t(map->height), data);
}

// ---- size, position, tileset, frame, masks ----

struct Getter {
    // One row per plain getter: the script name, the error text and the function that reads the
    // field. The lambdas capture nothing, which lets them become plain function pointers in a
    // constant table.
    const char* name;
    const char* wrongCount;
    double (*read)(const CLayerTilemap*);
};
// A row's position is its identity: InitTilemapFunctions pairs kGetters[I].name with F_Get<I>.
// Inserting a row in the middle shifts the later ones, so the registrations must move along with
// it.
constexpr Getter kGetters[] = {
    {"tilemap_get_width", "tilemap_get_width() - wrong number of arguments",
     [](const CLayerTilemap* m) { return double(m->width); }},
    {"tilemap_get_height", "tilemap_get_height() - wrong number of arguments",
     [](const CLayerTilemap* m) { return double(m->height); }},
    {"tilemap_get_x", "tilemap_get_x() - wrong number of arguments",
     [](const CLayerTilemap* m) { return double(m->x); }},
    {"tilemap_get_y", "tilemap_get_y() - wrong number of arguments",
     [](const CLayerTilemap* m) { return double(m->y); }},
    {"tilemap_get_tileset", "tilemap_get_tileset() - wrong number of arguments",
     [](const CLayerTilemap* m) { return double(m->tileset); }},
    {"tilemap_get_mask", "tilemap_get_mask() - wrong number of arguments",
     [](const CLayerTilemap* m) { return double(m->mask); }},
};

// A handler receives nothing that could tell it which row it serves, so the row number is a
// template argument and each row gets a function of its own.
template <size_t I>
void F_Get(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, argc, 1, kGetters[I].wrongCount)) return;
    // A missing map gives -1 without a message. For x and y, -1 can just as well be a real
    // position.
    if (const CLayerTilemap* map = FindTilemap(args)) Builtin_SetNumber(result, kGetters[I].read(map));
}

void F_tilemap_get_frame(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, argc, 1, "tilemap_get_frame() - wrong number of arguments")) return;
    // The animation time itself, not the frame it draws.
    if (const CLayerTilemap* map = FindOrReport(args, "tilemap_get_frame() - couldn't find specified tilemap\n"))
        Builtin_SetNumber(result, static_cast<double>(map->frame));
}

// The tile size belongs to the tileset and not to the map, so a map whose tileset cannot be found
// raises an error, while a missing map just leaves -1.
template <bool Width>
void TileSize(RValue& result, int argc, RValue* args, const char* wrongCount, const char* noTileset) {
    if (!Counted(result, argc, 1, wrongCount)) return;
    const CLayerTilemap* map = FindTilemap(args);
    if (map == nullptr) return;
    const CBackground* tileset = Background_Get(map->tileset);
    if (tileset == nullptr) {
        Error_Raise("%s", noTileset);
        return;
    }
    Builtin_SetNumber(result, Width ? tileset->GetTileWidth() : tileset->GetTileHeight());
}
void F_tilemap_get_tile_width(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TileSize<true>(result, argc, args, "tilemap_get_tile_width() - wrong number of arguments",
                   "tilemap_get_tile_width() - could not find tileset for this map");
}
void F_tilemap_get_tile_height(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TileSize<false>(result, argc, args, "tilemap_get_tile_height() - wrong number of arguments",
                    "tilemap_get_tile_height() - could not find tileset for this map");
}

// Changes one dimension and passes the other on as it is. For a map of 10 by 5, setting the width
// to 20 asks Tilemap_Resize for 20 by 5.
template <bool Width>
void SetSize(RValue& result, int argc, RValue* args, const char* name) {
    if (!Counted(result, argc, 2, Width ? "tilemap_set_width() - wrong number of arguments"
                                        : "tilemap_set_height() - wrong number of arguments"))
        return;
    CLayerTilemap* map = FindTilemap(args);
    if (map == nullptr) return;
    const int32_t size = ZVGI32(args, 1);
    const int32_t w = Width ? size : map->width, h = Width ? map->height : size;
    // Any refusal by Tilemap_Resize is reported as too large a size. The numbers in the message
    // are raised to at least 1, so a requested width of 0 shows as 1.
    if (!Tilemap_Resize(map, w, h))
        Error_Raise("%s() - tilemap of %d x %d cells is too large", name, std::max(w, 1), std::max(h, 1));
}
void F_tilemap_set_width(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetSize<true>(result, argc, args, "tilemap_set_width");
}
void F_tilemap_set_height(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetSize<false>(result, argc, args, "tilemap_set_height");
}

// Sets the position relative to the layer, as CellUnder adds the layer's own offset. A missing map
// is passed over without a message.
void F_tilemap_x(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, argc, 2, "tilemap_x() - wrong number of arguments")) return;
    if (CLayerTilemap* map = FindTilemap(args)) map->x = ZVGF(args, 1);
}
void F_tilemap_y(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, argc, 2, "tilemap_y() - wrong number of arguments")) return;
    if (CLayerTilemap* map = FindTilemap(args)) map->y = ZVGF(args, 1);
}
// The id is stored without a check. Builtins that need the tileset look it up on each call and
// deal with a missing one there.
void F_tilemap_tileset(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, argc, 2, "tilemap_tileset() - wrong number of arguments")) return;
    if (CLayerTilemap* map = FindTilemap(args)) map->tileset = ZVGI32(args, 1);
}
// The cells are not touched. The new mask takes effect in later index checks, where it is combined
// with the global mask.
void F_tilemap_set_mask(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, argc, 2, "tilemap_set_mask() - wrong number of arguments")) return;
    if (CLayerTilemap* map = FindOrReport(args, "tilemap_set_mask() - couldn't find specified tilemap\n"))
        map->mask = ZVGU32(args, 1);
}

// Takes no arguments, so there is no count to check and no default to set first.
void F_tilemap_get_global_mask(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, static_cast<double>(Tilemap_GetGlobalMask()));
}
// This mask is shared by all tilemaps: IndexAccepted combines it with the mask of whichever map is
// being written.
void F_tilemap_set_global_mask(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, argc, 1, "tilemap_set_global_mask() - wrong number of arguments")) return;
    Tilemap_SetGlobalMask(ZVGU32(args, 0));
}

// ---- single cell values (signed 32-bit in and out) ----

constexpr uint32_t kFlagBits[3] = {TileData_Mirror, TileData_Flip, TileData_Rotate};

// The bits are read as a signed number, so 0xFFFFFFFF goes out as -1 and 0x80000000 as
// -2147483648. tilemap_get, in contrast, returns cells as unsigned numbers.
void SetSigned(RValue& result, uint32_t v) { Builtin_SetNumber(result, static_cast<double>(static_cast<int32_t>(v))); }

// Only the index bits decide: a value with index 0 is empty even when its mirror, flip or rotate
// bit is set.
void F_tile_get_empty(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, argc, 1, "tilemap_tile_get_empty() - wrong number of arguments")) return;
    const uint32_t data = static_cast<uint32_t>(ZVGI32(args, 0));
    Builtin_SetNumber(result, (data & TileData_IndexMask) == 0 ? 1.0 : 0.0);
}
void F_tile_get_index(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, argc, 1, "tilemap_tile_get_index() - wrong number of arguments")) return;
    SetSigned(result, static_cast<uint32_t>(ZVGI32(args, 0)) & TileData_IndexMask);
}
// Flag picks the error text here and the bit in kFlagBits: 0 is mirror, 1 is flip, 2 is rotate.
// Both arrays must keep that order.
template <int Flag>
void F_TileGetFlag(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    static constexpr const char* kTexts[3] = {"tilemap_tile_get_mirror() - wrong number of arguments",
                                              "tilemap_tile_get_flip() - wrong number of arguments",
                                              "tilemap_tile_get_rotate() - wrong number of arguments"};
    if (!Counted(result, argc, 1, kTexts[Flag])) return;
    const uint32_t data = static_cast<uint32_t>(ZVGI32(args, 0));
    Builtin_SetNumber(result, (data & kFlagBits[Flag]) != 0 ? 1.0 : 0.0);
}
// Clears the index and keeps the flags, so a mirrored tile becomes an empty one that still reads
// as mirrored.
void F_tile_set_empty(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, argc, 1, "tile_set_empty() - wrong number of arguments")) return;
    SetSigned(result, static_cast<uint32_t>(ZVGI32(args, 0)) & ~TileData_IndexMask);
}
void F_tile_set_index(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, argc, 2, "tile_set_index() - wrong number of arguments")) return;
    // The index is not masked: one of 0x80000 or more reaches the flag bits.
    const uint32_t data = static_cast<uint32_t>(ZVGI32(args, 0));
    // The old index has to be cleared first: putting 4 over an index of 3 without that would give
    // 7.
    SetSigned(result, (data & ~TileData_IndexMask) | static_cast<uint32_t>(ZVGI32(args, 1)));
}
template <int Flag>
void F_TileSetFlag(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    static constexpr const char* kTexts[3] = {"tile_set_mirror() - wrong number of arguments",
                                              "tile_set_flip() - wrong number of arguments",
                                              "tile_set_rotate() - wrong number of arguments"};
    if (!Counted(result, argc, 2, kTexts[Flag])) return;
    uint32_t data = static_cast<uint32_t>(ZVGI32(args, 0));
    // Anything above 0.5 sets the bit; 0.5 itself, negative numbers and NaN clear it. The index
    // and the other two flags stay as they were.
    if (ZVGF(args, 1) > 0.5f)
        data |= kFlagBits[Flag];
    else
        data &= ~kFlagBits[Flag];
    SetSigned(result, data);
}

// ---- drawing ----

void F_draw_tilemap(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    // Arguments are the element id and the position x, y. A tilemap without a layer is accepted,
    // since no layer is asked for in the lookup.
    if (!Counted(result, argc, 3, "draw_tilemap() - wrong number of arguments")) return;
    CLayerTilemap* map = FindOrReport(args, "draw_tilemap() - couldn't find specified tilemap\n");
    if (map == nullptr) return;
    if (map->cells == nullptr) {
        Error_Raise("draw_tilemap() - tilemap element corrupted");
        return;
    }
    const ViewBounds bounds = GR_GetViewBounds();
    Room_DrawTilemap(bounds, nullptr, map, ZVGF(args, 1), ZVGF(args, 2), CurrentDrawDepth(self));
}

// Arguments are the tileset, the cell value, the animation frame and the position x, y. No tilemap
// is involved, so nothing here needs a room element.
void F_draw_tile(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!Counted(result, argc, 5, "draw_tile() - wrong number of arguments")) return;
    CBackground* tileset = Background_Get(ZVGI32(args, 0));
    if (tileset == nullptr) {
        DebugConsole->Output("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const uint32_t data = static_cast<uint32_t>(ZVGI32(args, 1));
    // Flag bits are left out of the comparison, and neither a map's mask nor the global mask is
    // applied. With 16 tiles, index 15 is drawn and 16 is refused, however the tile is mirrored or
    // turned.
    if (static_cast<int64_t>(data & TileData_IndexMask) >= static_cast<int64_t>(tileset->GetTileCount())) {
        DebugConsole->Output("draw_tile() - tile index outside tile set count\n");
        return;
    }
    const int32_t frame = ZVGI32(args, 2);
    const float x = ZVGF(args, 3), y = ZVGF(args, 4);
    const ViewBounds bounds = GR_GetViewBounds();
    Room_DrawTile(&bounds, tileset, data, frame, x, y, CurrentDrawDepth(self));
}

}  // namespace

// Ties each script name to its handler. A handler checks its argument count again through Counted
// or on its own, so changing a count means changing both places.
void InitTilemapFunctions() {
    Function_Add("tilemap_get", F_tilemap_get, 3, 0);
    Function_Add("tilemap_set", F_tilemap_set, 4, 0);
    Function_Add("tilemap_get_at_pixel", F_tilemap_get_at_pixel, 3, 0);
    Function_Add("tilemap_set_at_pixel", F_tilemap_set_at_pixel, 4, 0);
    Function_Add("tilemap_get_cell_x_at_pixel", F_tilemap_get_cell_x_at_pixel, 3, 0);
    Function_Add("tilemap_get_cell_y_at_pixel", F_tilemap_get_cell_y_at_pixel, 3, 0);
    Function_Add("tilemap_clear", F_tilemap_clear, 2, 0);
    // The row number of the name and that of the handler must agree, or the builtin would read
    // another field than its name says.
    Function_Add(kGetters[0].name, F_Get<0>, 1, 0);
    Function_Add(kGetters[1].name, F_Get<1>, 1, 0);
    // Registered with one argument; the handlers take the size as a second.
    Function_Add("tilemap_set_width", F_tilemap_set_width, 1, 0);
    Function_Add("tilemap_set_height", F_tilemap_set_height, 1, 0);
    Function_Add(kGetters[2].name, F_Get<2>, 1, 0);
    Function_Add(kGetters[3].name, F_Get<3>, 1, 0);
    Function_Add("tilemap_x", F_tilemap_x, 2, 0);
    Function_Add("tilemap_y", F_tilemap_y, 2, 0);
    Function_Add(kGetters[4].name, F_Get<4>, 1, 0);
    Function_Add("tilemap_tileset", F_tilemap_tileset, 2, 0);
    Function_Add("tilemap_get_tile_width", F_tilemap_get_tile_width, 1, 0);
    Function_Add("tilemap_get_tile_height", F_tilemap_get_tile_height, 1, 0);
    Function_Add("tilemap_get_frame", F_tilemap_get_frame, 1, 0);
    Function_Add(kGetters[5].name, F_Get<5>, 1, 0);
    Function_Add("tilemap_set_mask", F_tilemap_set_mask, 2, 0);
    Function_Add("tilemap_get_global_mask", F_tilemap_get_global_mask, 0, 0);
    Function_Add("tilemap_set_global_mask", F_tilemap_set_global_mask, 1, 0);
    Function_Add("tile_get_empty", F_tile_get_empty, 1, 0);
    Function_Add("tile_get_index", F_tile_get_index, 1, 0);
    // The numbers 0, 1 and 2 follow the order of kFlagBits: mirror, flip, rotate. The tile_set_
    // registrations below use the same order.
    Function_Add("tile_get_mirror", F_TileGetFlag<0>, 1, 0);
    Function_Add("tile_get_flip", F_TileGetFlag<1>, 1, 0);
    Function_Add("tile_get_rotate", F_TileGetFlag<2>, 1, 0);
    Function_Add("tile_set_empty", F_tile_set_empty, 1, 0);
    Function_Add("tile_set_index", F_tile_set_index, 2, 0);
    Function_Add("tile_set_mirror", F_TileSetFlag<0>, 2, 0);
    Function_Add("tile_set_flip", F_TileSetFlag<1>, 2, 0);
    Function_Add("tile_set_rotate", F_TileSetFlag<2>, 2, 0);
    Function_Add("draw_tilemap", F_draw_tilemap, 3, 0);
    Function_Add("draw_tile", F_draw_tile, 5, 0);
}
