// The tilemap builtins called by name on a writer-made room with a tileset of
// 10 tiles of 16 x 16 pixels: every wrong-count text with its default, the
// not-found lines (or silence) and the corrupted-element and missing-tileset
// errors, single cell values, the setters' index check under both masks,
// cells under room pixels across the tilemap's and the layer's offsets,
// resizing (kept cells, new zeros, sizes that cannot be allocated), clearing,
// the fractional frame and the global mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Room_LayerBuiltins.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/GameFile.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace TilemapBuiltins_test {

namespace {

using testvalues::Num;

constexpr int kGround = 12;   // a tilemap layer at x 8, y 4
// Valid tile indices are 0 to 9, so 10 is the first one the setters refuse.
constexpr int kTileCount = 10;
constexpr int kTile = 16;

// Writes one tileset and one room with a 3 x 2 tilemap. The layer's x and y offsets differ, so
// code that mixed up the axes would give wrong cells in the pixel tests.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object thing;
    thing.name = "obj_thing";
    twdata::AddObjects(w, {thing});
    twdata::Background tileset;
    tileset.name = "ts_ten";
    tileset.tileWidth = tileset.tileHeight = kTile;
    tileset.tileColumns = 5;
    tileset.frameCount = 1;
    tileset.tileCount = kTileCount;
    // One entry for each tile of the single frame, each tile standing for itself.
    for (uint32_t t = 0; t < kTileCount; ++t) tileset.tiles.push_back(t);
    twdata::AddBackgrounds(w, {tileset}, twdata::Mark{});
    twdata::Room room;
    room.name = "rm_tiles";
    room.recordVersion = 2;
    twdata::RoomLayer ground = MakeLayer("Ground", kGround, 4, 100);
    ground.x = 8.0f;
    ground.y = 4.0f;
    ground.tileset = 0;
    ground.tilemapWidth = 3;
    ground.tilemapHeight = 2;
    // Each cell holds its index plus 1, so a value read names its cell, and every value is a valid
    // index in the ten-tile set.
    ground.cells = {1, 2, 3, 4, 5, 6};
    room.layers = {ground};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

// Runs the tilemap builtins against the started room and keeps a direct pointer to its tilemap.
// Tests can so compare what a builtin answers with what the cells, size and mask really hold, or
// set those fields without going through a builtin.
class TilemapBuiltinsTest : public WorldGameTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        LoadGame(WriteGame(), FillUnusedCodeLinkage);
        // Without a loaded game the steps below have no room to work on.
        if (HasFatalFailure()) return;
        Function_FreeAll();
        InitLayerFunctions();
        Error_SetSuppressed(true);
        Run_Start();
        room = Room_GetCurrent();
        ASSERT_NE(room, nullptr);
        saved = DebugConsole;
        DebugConsole = &console;
        // The mask is shared by all tilemaps and by all tests, so each test starts from the
        // default one.
        Tilemap_SetGlobalMask(TileData_DefaultMask);
        CLayer* layer = Layer_FindById(room, kGround);
        ASSERT_NE(layer, nullptr);
        ASSERT_NE(layer->elements.head, nullptr);
        // The ground layer holds just the tilemap from the file, which makes it the head of the
        // list. The kind is checked right after the cast, before any tilemap field is used.
        map = static_cast<CLayerTilemap*>(layer->elements.head);
        ASSERT_EQ(map->kind, LayerElement_Tilemap);
        id = map->id;
    }
    // Undoes the changes to shared state: console, global mask, target room, function table and
    // error flags. The console pointer must not go on pointing at the capture member once the
    // fixture is gone.
    void TearDown() override {
        DebugConsole = saved;
        Tilemap_SetGlobalMask(TileData_DefaultMask);
        Layer_SetTargetRoom(-1);
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        WorldGameTest::TearDown();
    }
    // Hands over the text and empties the buffer; a comparison with an empty string therefore
    // means that nothing was written since the last call.
    std::string Console() {
        std::string t = console.text;
        console.text.clear();
        return t;
    }
    // For calls that must not raise. Tests that expect an error use Call or CallArgs and read
    // RaisedError themselves, because this helper would count the error as a failure.
    double N(const char* builtin, std::vector<RValue> args) {
        const RValue r = CallArgs(builtin, std::move(args));
        EXPECT_EQ(RaisedError(), "") << builtin;
        return r.real;
    }
    // A new tilemap of that size on the ground layer (tileset 0 unless given).
    double NewMap(int w, int h, int tileset = 0) {
        // The position is 0, 0 relative to the layer. Sizes and tileset are passed on unchecked,
        // which lets tests ask for a 0 x 0 map or a tileset that does not exist.
        return N("layer_tilemap_create", {Num(kGround), Num(0), Num(0), Num(tileset), Num(w), Num(h)});
    }
    // Copies the cells row by row, so a later comparison is not affected by changes to the map.
    // The width is widened to size_t before the multiplication, and a map without a block gives an
    // empty list.
    std::vector<uint32_t> Cells(const CLayerTilemap* m) {
        return m->cells == nullptr ? std::vector<uint32_t>{}
                                   : std::vector<uint32_t>(m->cells, m->cells + size_t(m->width) * m->height);
    }

    CRoom* room = nullptr;
    CLayerTilemap* map = nullptr;
    // Kept as a double because the builtins take and return their ids as numbers.
    double id = -1;
    CaptureConsole console;
    tagIConsole* saved = nullptr;
};

TEST_F(TilemapBuiltinsTest, AWrongArgumentCountRaisesTheBuiltinsTextAndKeepsItsDefault) {
    struct Case {
        const char* builtin;
        int argc;
        const char* text;
        // True for the two cell setters, which answer with the boolean false; the other builtins
        // keep the number -1.
        bool boolResult;
    };
    // The texts are compared to the letter, including their irregularities: the one for
    // tilemap_set ends in a line break, and the tile_get_ builtins name themselves with a tilemap_
    // prefix while the tile_set_ ones do not.
    const Case cases[] = {
        {"tilemap_get", 2, "tilemap_get() - wrong number of arguments", false},
        {"tilemap_set", 3, "tilemap_set() - wrong number of arguments\n", true},
        {"tilemap_get_at_pixel", 4, "tilemap_get_at_pixel() - wrong number of arguments", false},
        {"tilemap_set_at_pixel", 2, "tilemap_set_at_pixel() - wrong number of arguments", true},
        {"tilemap_get_cell_x_at_pixel", 1, "tilemap_get_cell_x_at_pixel() - wrong number of arguments", false},
        {"tilemap_get_cell_y_at_pixel", 0, "tilemap_get_cell_y_at_pixel() - wrong number of arguments", false},
        {"tilemap_clear", 1, "tilemap_clear() - wrong number of arguments", false},
        {"tilemap_get_width", 2, "tilemap_get_width() - wrong number of arguments", false},
        {"tilemap_get_height", 0, "tilemap_get_height() - wrong number of arguments", false},
        // Registered with one argument, the handlers want two.
        {"tilemap_set_width", 1, "tilemap_set_width() - wrong number of arguments", false},
        {"tilemap_set_height", 1, "tilemap_set_height() - wrong number of arguments", false},
        {"tilemap_get_x", 0, "tilemap_get_x() - wrong number of arguments", false},
        {"tilemap_get_y", 2, "tilemap_get_y() - wrong number of arguments", false},
        {"tilemap_x", 1, "tilemap_x() - wrong number of arguments", false},
        {"tilemap_y", 3, "tilemap_y() - wrong number of arguments", false},
        {"tilemap_get_tileset", 0, "tilemap_get_tileset() - wrong number of arguments", false},
        {"tilemap_tileset", 1, "tilemap_tileset() - wrong number of arguments", false},
        {"tilemap_get_tile_width", 0, "tilemap_get_tile_width() - wrong number of arguments", false},
        {"tilemap_get_tile_height", 2, "tilemap_get_tile_height() - wrong number of arguments", false},
        {"tilemap_get_frame", 0, "tilemap_get_frame() - wrong number of arguments", false},
        {"tilemap_get_mask", 2, "tilemap_get_mask() - wrong number of arguments", false},
        {"tilemap_set_mask", 1, "tilemap_set_mask() - wrong number of arguments", false},
        {"tilemap_set_global_mask", 0, "tilemap_set_global_mask() - wrong number of arguments", false},
        {"tile_get_empty", 2, "tilemap_tile_get_empty() - wrong number of arguments", false},
        {"tile_get_index", 0, "tilemap_tile_get_index() - wrong number of arguments", false},
        {"tile_get_flip", 0, "tilemap_tile_get_flip() - wrong number of arguments", false},
        {"tile_get_mirror", 2, "tilemap_tile_get_mirror() - wrong number of arguments", false},
        {"tile_get_rotate", 0, "tilemap_tile_get_rotate() - wrong number of arguments", false},
        {"tile_set_empty", 2, "tile_set_empty() - wrong number of arguments", false},
        {"tile_set_index", 1, "tile_set_index() - wrong number of arguments", false},
        {"tile_set_flip", 3, "tile_set_flip() - wrong number of arguments", false},
        {"tile_set_mirror", 1, "tile_set_mirror() - wrong number of arguments", false},
        {"tile_set_rotate", 1, "tile_set_rotate() - wrong number of arguments", false},
        {"draw_tilemap", 2, "draw_tilemap() - wrong number of arguments", false},
        {"draw_tile", 4, "draw_tile() - wrong number of arguments", false},
    };
    // A copy from before the calls, to show afterwards that no refused call reached the cells.
    const std::vector<uint32_t> before = Cells(map);
    for (const Case& c : cases) {
        // Every argument is the id of the real tilemap, so a clear or resize that ran anyway would
        // find its target and be noticed below.
        std::vector<RValue> args(size_t(c.argc), Num(id));
        const RValue r = CallArgs(c.builtin, args);
        EXPECT_EQ(RaisedError(), c.text) << c.builtin;
        if (c.boolResult) {
            EXPECT_EQ(r.Kind(), VALUE_BOOL) << c.builtin;
            EXPECT_EQ(r.real, 0.0) << c.builtin;
        } else {
            EXPECT_EQ(r.real, -1.0) << c.builtin;
        }
    }
    EXPECT_EQ(Cells(map), before);
    EXPECT_EQ(map->width, 3);
    // The global-mask getter takes any arguments.
    EXPECT_EQ(N("tilemap_get_global_mask", {Num(1), Num(2)}), double(TileData_DefaultMask));
}

// A missing tilemap is not a script error for any of these builtins: RaisedError stays empty in
// each case. They differ only in whether they write a line to the console, and the expected line
// is given for each.
TEST_F(TilemapBuiltinsTest, AMissingTilemapIsReportedOnTheConsoleOrSilentlyAsEachBuiltinSays) {
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        const char* line;  // "" for silence
    };
    // No element in the room has this id.
    const double nothing = 9999;
    const std::vector<Case> cases = {
        {"tilemap_get", {Num(nothing), Num(0), Num(0)}, "tilemap_get() - couldn't find specified tilemap\n"},
        {"tilemap_set", {Num(nothing), Num(1), Num(0), Num(0)}, "tilemap_set() - couldn't find specified tilemap\n"},
        {"tilemap_get_at_pixel", {Num(nothing), Num(0), Num(0)},
         "tilemap_get_at_pixel() - couldn't find specified tilemap\n"},
        {"tilemap_set_at_pixel", {Num(nothing), Num(1), Num(0), Num(0)},
         "tilemap_set_at_pixel() - couldn't find specified tilemap\n"},
        {"tilemap_get_cell_x_at_pixel", {Num(nothing), Num(0), Num(0)},
         "tilemap_get_cell_x_at_pixel() - couldn't find specified tilemap\n"},
        {"tilemap_get_cell_y_at_pixel", {Num(nothing), Num(0), Num(0)},
         "tilemap_get_cell_y_at_pixel() - couldn't find specified tilemap\n"},
        {"tilemap_get_frame", {Num(nothing)}, "tilemap_get_frame() - couldn't find specified tilemap\n"},
        {"tilemap_set_mask", {Num(nothing), Num(0)}, "tilemap_set_mask() - couldn't find specified tilemap\n"},
        {"draw_tilemap", {Num(nothing), Num(0), Num(0)}, "draw_tilemap() - couldn't find specified tilemap\n"},
        {"draw_tile", {Num(7), Num(1), Num(0), Num(0), Num(0)}, "draw_tile() - couldn't find specified tilemap\n"},
        {"tilemap_clear", {Num(nothing), Num(1)}, ""},
        {"tilemap_get_mask", {Num(nothing)}, ""},
        {"tilemap_get_tile_width", {Num(nothing)}, ""},
        {"tilemap_get_width", {Num(nothing)}, ""},
        {"tilemap_x", {Num(nothing), Num(5)}, ""},
    };
    for (const Case& c : cases) {
        const RValue r = CallArgs(c.builtin, c.args);
        EXPECT_EQ(RaisedError(), "") << c.builtin;
        EXPECT_EQ(Console(), c.line) << c.builtin;
        // The cell setters answer false, the others -1.
        EXPECT_TRUE(r.real == -1.0 || (r.Kind() == VALUE_BOOL && r.real == 0.0)) << c.builtin;
    }
    Console();
    // A tile element's id is no tilemap either.
    const double other = N("layer_sprite_create", {Num(kGround), Num(0), Num(0), Num(-1)});
    // The id now belongs to an existing sprite element, so finding the element is not enough: the
    // lookup has to check its kind as well. The width getter stays silent about it and tilemap_get
    // writes its usual line.
    EXPECT_EQ(N("tilemap_get_width", {Num(other)}), -1.0);
    EXPECT_EQ(N("tilemap_get", {Num(other), Num(0), Num(0)}), -1.0);
    EXPECT_EQ(Console(), "tilemap_get() - couldn't find specified tilemap\n");
}

// Covers two defects that are told apart: a map with no cells, reported as corrupted, and a map
// with cells whose tileset is missing. The second matters only to builtins that need the tile
// size, such as those working with pixels.
TEST_F(TilemapBuiltinsTest, AMapWithoutCellsOrTilesetGivesTheCorruptedAndTilesetErrors) {
    // The element itself is created and gets an id, but a 0 x 0 map has no cells to read or write.
    const double empty = NewMap(0, 0);
    EXPECT_EQ(Call("tilemap_get", {Num(empty), Num(0), Num(0)}).real, -1.0);
    EXPECT_EQ(RaisedError(), "tilemap_get() - tilemap element corrupted");
    // Unlike tilemap_get on the same map, this writes a console line about the size and raises
    // nothing.
    EXPECT_EQ(Call("tilemap_set", {Num(empty), Num(1), Num(0), Num(0)}).real, 0.0);
    EXPECT_EQ(Console(), "tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        const char* error;
    };
    // The game has a single tileset, number 0, so 77 finds none. The 2 x 2 size gives this map
    // cells, which takes it past the corrupted check.
    const double noTileset = NewMap(2, 2, 77);
    // The texts of the two pixel setters end in a line break and the others do not; the comparison
    // is exact.
    const std::vector<Case> cases = {
        {"tilemap_get_at_pixel", {Num(empty), Num(0), Num(0)}, "tilemap_get_at_pixel() - tilemap element corrupted"},
        {"tilemap_set_at_pixel", {Num(empty), Num(1), Num(0), Num(0)},
         "tilemap_set_at_pixel() - tilemap element corrupted\n"},
        {"tilemap_get_cell_x_at_pixel", {Num(empty), Num(0), Num(0)},
         "tilemap_get_cell_x_at_pixel() - tilemap element corrupted"},
        {"tilemap_get_cell_y_at_pixel", {Num(empty), Num(0), Num(0)},
         "tilemap_get_cell_y_at_pixel() - tilemap element corrupted"},
        {"tilemap_clear", {Num(empty), Num(3)}, "tilemap_clear() - tilemap element corrupted"},
        {"draw_tilemap", {Num(empty), Num(0), Num(0)}, "draw_tilemap() - tilemap element corrupted"},
        {"tilemap_get_at_pixel", {Num(noTileset), Num(0), Num(0)},
         "tilemap_get_at_pixel() - could not find tileset for this map"},
        {"tilemap_set_at_pixel", {Num(noTileset), Num(1), Num(0), Num(0)},
         "tilemap_set_at_pixel() - could not find tileset for this map\n"},
        {"tilemap_get_cell_x_at_pixel", {Num(noTileset), Num(0), Num(0)},
         "tilemap_get_cell_x_at_pixel() - could not find tileset for this map"},
        {"tilemap_get_cell_y_at_pixel", {Num(noTileset), Num(0), Num(0)},
         "tilemap_get_cell_y_at_pixel() - could not find tileset for this map"},
        {"tilemap_get_tile_width", {Num(noTileset)}, "tilemap_get_tile_width() - could not find tileset for this map"},
        {"tilemap_get_tile_height", {Num(noTileset)},
         "tilemap_get_tile_height() - could not find tileset for this map"},
    };
    for (const Case& c : cases) {
        const RValue r = CallArgs(c.builtin, c.args);
        EXPECT_EQ(RaisedError(), c.error) << c.builtin;
        EXPECT_TRUE(r.real == -1.0 || (r.Kind() == VALUE_BOOL && r.real == 0.0)) << c.builtin;
    }
    // Without a tileset tilemap_set stores any index.
    EXPECT_EQ(N("tilemap_set", {Num(noTileset), Num(500), Num(1), Num(1)}), 1.0);
    EXPECT_EQ(N("tilemap_get", {Num(noTileset), Num(1), Num(1)}), 500.0);
    EXPECT_EQ(N("tilemap_get_tile_width", {Num(id)}), double(kTile));
    EXPECT_EQ(N("tilemap_get_tile_height", {Num(id)}), double(kTile));
}

// These builtins work on a plain number and need no tilemap. The index is the low 19 bits, the
// flags lie above it, and each setter may change only its own part.
TEST_F(TilemapBuiltinsTest, SingleCellValuesKeepTheBitsTheyDoNotTouch) {
    const uint32_t mirror = TileData_Mirror, flip = TileData_Flip, rotate = TileData_Rotate;
    // The setters give their 32 bits back as a signed number. All bits except the mirror bit,
    // 0xEFFFFFFF, therefore come out as -268435457.
    auto S = [](uint32_t v) { return double(int32_t(v)); };
    struct Case {
        const char* builtin;
        std::vector<double> args;
        double expected;
    };
    // In the first row the old index 7 is cleared before 12 goes in, so nothing of the 7 remains.
    // The new index is not cut to 19 bits: 0x10000000 given as an index lands on the mirror bit.
    // The getters do cut, so bit 19 is missing from the index read back.
    const std::vector<Case> cases = {
        {"tile_set_index", {double(mirror | 7u), 12}, S(mirror | 12u)},
        // An index of 0x80000 or more spills into the bits above the index.
        {"tile_set_index", {double(mirror | 7u), double(0x80000 | 3)}, S(mirror | 0x80003u)},
        {"tile_set_index", {0, double(0x10000000)}, S(mirror)},
        {"tile_set_empty", {double(mirror | flip | 0x123u)}, S(mirror | flip)},
        {"tile_get_empty", {double(mirror | rotate)}, 1},
        {"tile_get_empty", {double(flip | 1u)}, 0},
        {"tile_get_index", {double(rotate | 0x7FFFFu | 0x80000u)}, double(0x7FFFF)},
        {"tile_get_mirror", {double(mirror | 3u)}, 1},
        {"tile_get_flip", {double(mirror | 3u)}, 0},
        {"tile_get_rotate", {double(rotate)}, 1},
        {"tile_set_mirror", {5, 1}, S(mirror | 5u)},
        {"tile_set_flip", {double(flip | 5u), 0.5}, 5},  // only above 0.5 sets
        {"tile_set_flip", {5, 0.51}, S(flip | 5u)},
        {"tile_set_rotate", {double(rotate | mirror | 5u), 0}, S(mirror | 5u)},
        // Bit 31 comes back as the sign of the signed result.
        {"tile_set_mirror", {-1, 0}, S(~mirror)},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Num(a));
        EXPECT_EQ(N(c.builtin, args), c.expected) << c.builtin << " " << c.args[0];
    }
}

// The masks serve the check alone. A value is combined with the global mask and the tilemap's own
// mask, the index that remains is compared with the tile count, and the cell then receives the
// value as it was passed.
TEST_F(TilemapBuiltinsTest, SettersCheckTheMaskedIndexAgainstTheTileCountAndStoreTheValueUnmasked) {
    struct Case {
        uint32_t value;
        uint32_t globalMask;
        uint32_t elementMask;
        bool accepted;
    };
    // In binary 10 is 1010, and neither 0x7FFF0 nor 0x7FFF1 has bit 1 or bit 3 set, so either mask
    // turns it into index 0, which is below 10. With the default masks it stays 10 and is refused.
    const Case cases[] = {
        {9, TileData_DefaultMask, TileData_DefaultMask, true},
        {10, TileData_DefaultMask, TileData_DefaultMask, false},
        {9u | TileData_Mirror | TileData_Rotate, TileData_DefaultMask, TileData_DefaultMask, true},
        // 10 masked by 0x7FFF0 is 0: taken, and stored as 10.
        {10, 0x7FFF0, TileData_DefaultMask, true},
        {10, TileData_DefaultMask, 0x7FFF1, true},
        {0x80005u, TileData_DefaultMask, TileData_DefaultMask, true},  // bit 19 is no index bit
    };
    for (const Case& c : cases) {
        Tilemap_SetGlobalMask(c.globalMask);
        map->mask = c.elementMask;
        // Starting each case from zeros makes a refused write visible as 0 and keeps the previous
        // case's value out of the reads.
        std::fill_n(map->cells, 6, 0u);
        const RValue set = Call("tilemap_set", {Num(id), Num(c.value), Num(2), Num(1)});
        EXPECT_EQ(set.Kind(), VALUE_BOOL);
        EXPECT_EQ(set.real, c.accepted ? 1.0 : 0.0) << c.value;
        EXPECT_EQ(Console(), c.accepted ? "" : "tilemap_set() - tile index outside tile set size\n") << c.value;
        // The full value is expected, flags included, even where a mask would have removed the
        // index bits.
        EXPECT_EQ(N("tilemap_get", {Num(id), Num(2), Num(1)}), c.accepted ? double(c.value) : 0.0) << c.value;
        // At pixel: cell (2, 1) lies at x 8 + 32, y 4 + 16 from the layer's offset.
        const RValue atPixel = Call("tilemap_set_at_pixel", {Num(id), Num(c.value), Num(40), Num(20)});
        EXPECT_EQ(atPixel.real, c.accepted ? 1.0 : 0.0) << c.value;
        // This text ends in "count" where the one from tilemap_set ends in "size".
        EXPECT_EQ(Console(), c.accepted ? "" : "tilemap_set_at_pixel() - tile index outside tile set count\n");
        // Reads give the stored bits whatever the masks.
        EXPECT_EQ(N("tilemap_get_at_pixel", {Num(id), Num(40), Num(20)}), c.accepted ? double(c.value) : 0.0);
    }
    Tilemap_SetGlobalMask(TileData_DefaultMask);
    map->mask = TileData_DefaultMask;
    std::fill_n(map->cells, 6, 0u);
    // Outside the grid: false, nothing stored.
    for (auto xy : std::vector<std::pair<int, int>>{{3, 0}, {-1, 0}, {0, 2}, {0, -1}}) {
        const RValue r = Call("tilemap_set", {Num(id), Num(1), Num(xy.first), Num(xy.second)});
        EXPECT_EQ(r.real, 0.0);
        // A read outside the grid gives -1, which differs from the 0 of an empty cell inside it.
        EXPECT_EQ(N("tilemap_get", {Num(id), Num(xy.first), Num(xy.second)}), -1.0);
    }
    EXPECT_EQ(Cells(map), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0}));
}

// Column 0 starts at tilemap x plus layer x, 32 + 8 = 40, and each column is 16 pixels wide. Pixel
// 56 gives (56 - 40) / 16 = 1, and the map ends before 40 + 3 * 16 = 88.
TEST_F(TilemapBuiltinsTest, PixelsMapToCellsFromTheTilemapPositionPlusTheLayerOffset) {
    // The tilemap at x 32 on the layer at x 8: columns start at 40.
    EXPECT_EQ(N("tilemap_x", {Num(id), Num(32)}), -1.0);
    // The getter answers with the tilemap's own position; the layer's offset of 8 is not part of
    // it.
    EXPECT_EQ(N("tilemap_get_x", {Num(id)}), 32.0);
    EXPECT_EQ(N("tilemap_get_y", {Num(id)}), 0.0);
    const double y = 10;  // row 0 (the layer is at y 4)
    struct Case {
        double x;
        double column;  // -1 outside
    };
    // 39.9 is the telling case: (39.9 - 40) / 16 is slightly below 0, and cutting it to an integer
    // would wrongly give column 0. -1e30 does not fit in an integer at all and still has to count
    // as outside.
    const Case cases[] = {{39.9, -1}, {40, 0}, {55.9, 0}, {56, 1}, {87.9, 2}, {88, -1}, {-1e30, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(N("tilemap_get_cell_x_at_pixel", {Num(id), Num(c.x), Num(y)}), c.column) << c.x;
        // The row is asked for, but a point beside the map has no row either: both coordinates
        // must lie inside.
        EXPECT_EQ(N("tilemap_get_cell_y_at_pixel", {Num(id), Num(c.x), Num(y)}), c.column < 0 ? -1.0 : 0.0) << c.x;
        // Row 0 holds 1, 2 and 3, so the value is the column plus 1.
        EXPECT_EQ(N("tilemap_get_at_pixel", {Num(id), Num(c.x), Num(y)}), c.column < 0 ? -1.0 : c.column + 1) << c.x;
    }
    // Rows: y 4 .. 19.9 row 0, 20 .. 35.9 row 1, 36 outside; above the map outside.
    EXPECT_EQ(N("tilemap_get_cell_y_at_pixel", {Num(id), Num(40), Num(3.9)}), -1.0);
    EXPECT_EQ(N("tilemap_get_cell_y_at_pixel", {Num(id), Num(40), Num(20)}), 1.0);
    // Column (72 - 40) / 16 = 2 and row (35.9 - 4) / 16, just under 2 and cut to 1, give index 5
    // with the value 6.
    EXPECT_EQ(N("tilemap_get_at_pixel", {Num(id), Num(72), Num(35.9)}), 6.0);
    // Here x is inside and only y lies below the map, yet the column is -1 as well.
    EXPECT_EQ(N("tilemap_get_cell_x_at_pixel", {Num(id), Num(40), Num(36)}), -1.0);
    // A point outside: set_at_pixel stores nothing.
    EXPECT_EQ(Call("tilemap_set_at_pixel", {Num(id), Num(9), Num(39.9), Num(y)}).real, 0.0);
    EXPECT_EQ(Cells(map), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

// The steps build on one another, each resize starting from the cells the previous one left. The
// setters return -1 on success too, so the cells and sizes are what show the result.
TEST_F(TilemapBuiltinsTest, ResizingKeepsTheOverlapAddsZerosAndRefusesBlocksTooLarge) {
    EXPECT_EQ(N("tilemap_set_width", {Num(id), Num(2)}), -1.0);
    // Narrowing from 3 to 2 columns drops the last cell of each row, 3 and 6, and closes the rows
    // up.
    EXPECT_EQ(Cells(map), (std::vector<uint32_t>{1, 2, 4, 5}));
    EXPECT_EQ(N("tilemap_set_height", {Num(id), Num(3)}), -1.0);
    EXPECT_EQ(Cells(map), (std::vector<uint32_t>{1, 2, 4, 5, 0, 0}));
    EXPECT_EQ(N("tilemap_set_width", {Num(id), Num(4)}), -1.0);
    // The rows are laid out again for the new width: 4 moves from index 2 to index 4. The cells
    // cut off earlier come back as zeros, not as 3 and 6.
    EXPECT_EQ(Cells(map), (std::vector<uint32_t>{1, 2, 0, 0, 4, 5, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(N("tilemap_get_width", {Num(id)}), 4.0);
    EXPECT_EQ(N("tilemap_get_height", {Num(id)}), 3.0);
    // 0 and negative sizes become 1.
    N("tilemap_set_width", {Num(id), Num(0)});
    EXPECT_EQ(map->width, 1);
    N("tilemap_set_height", {Num(id), Num(-7)});
    EXPECT_EQ(map->height, 1);
    // Only cell (0, 0) is left after both sizes went down to 1.
    EXPECT_EQ(Cells(map), (std::vector<uint32_t>{1}));
    // Sizes whose block cannot be made raise and leave the map as it was.
    for (double size : {2147483647.0, double(1 << 27)}) {
        // The height is 1 here, so the size is also the number of cells. 1 << 27 cells of 4 bytes
        // each would take 512 MiB.
        EXPECT_EQ(Call("tilemap_set_width", {Num(id), Num(size)}).real, -1.0);
        EXPECT_NE(RaisedError(), "") << size;
        EXPECT_EQ(map->width, 1);
        // The old block must survive a refused resize, with the width still matching it.
        EXPECT_EQ(Cells(map), (std::vector<uint32_t>{1}));
    }
    // A width of 8192 is accepted while there is a single row.
    N("tilemap_set_width", {Num(id), Num(1 << 13)});
    // Neither side is extreme by itself, but 8192 * 16384 is 1 << 27 cells, the same number that
    // was refused as a width above. The limit therefore applies to the product.
    EXPECT_EQ(Call("tilemap_set_height", {Num(id), Num(1 << 14)}).real, -1.0);
    EXPECT_EQ(RaisedError(), "tilemap_set_height() - tilemap of 8192 x 16384 cells is too large");
    EXPECT_EQ(map->height, 1);
}

TEST_F(TilemapBuiltinsTest, ClearFrameTilesetMasksAndPosition) {
    const double big = NewMap(5, 4);
    // The whole value goes into every cell, flag bit included, not just the tile index.
    EXPECT_EQ(N("tilemap_clear", {Num(big), Num(double(TileData_Flip | 3u))}), -1.0);
    CLayerTilemap* m = static_cast<CLayerTilemap*>(Layer_FindElement(room, int32_t(big)));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Cells(m), std::vector<uint32_t>(20, TileData_Flip | 3u));
    // The frame is the animation time itself.
    m->frame = 2.5f;
    EXPECT_EQ(N("tilemap_get_frame", {Num(big)}), 2.5);
    // The tileset number is stored as given, without a check that such a tileset exists.
    EXPECT_EQ(N("tilemap_tileset", {Num(big), Num(-12)}), -1.0);
    EXPECT_EQ(N("tilemap_get_tileset", {Num(big)}), -12.0);
    EXPECT_EQ(N("tilemap_y", {Num(big), Num(-3.5)}), -1.0);
    EXPECT_EQ(N("tilemap_get_y", {Num(big)}), -3.5);
    EXPECT_EQ(N("tilemap_get_mask", {Num(big)}), double(TileData_DefaultMask));
    N("tilemap_set_mask", {Num(big), Num(double(0xFFFFFFFFu))});
    // The mask is read as unsigned: with all bits set it gives 4294967295, not -1.
    EXPECT_EQ(N("tilemap_get_mask", {Num(big)}), 4294967295.0);
    N("tilemap_set_global_mask", {Num(double(0x7FFF0u))});
    EXPECT_EQ(N("tilemap_get_global_mask", {}), double(0x7FFF0u));
    // The builtin changes the same mask that the engine function reads, not a copy kept for
    // scripts.
    EXPECT_EQ(Tilemap_GetGlobalMask(), 0x7FFF0u);
    // Cells read back as unsigned numbers.
    N("tilemap_set", {Num(id), Num(double(0x80000001u)), Num(0), Num(0)});
    EXPECT_EQ(N("tilemap_get", {Num(id), Num(0), Num(0)}), double(0x80000001u));
}

}  // namespace

}  // namespace TilemapBuiltins_test
