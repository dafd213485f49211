// tilemap_get_at_pixel and tilemap_set_at_pixel through the builtin table on
// a writer-made room holding a 256 x 256 tilemap of 16-pixel tiles on an
// offset layer: the element look-up (the room's last-found element), the
// tileset, the cell under the point in single precision and, for the setter,
// the index check; ns per call, over points spread across the map.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchWorld.h"
#include "datawriter/DataWriter.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Room_LayerBuiltins.h"
#include "support/TestLinkage.h"

namespace {

// Builds a one-room game in memory, starts it, and times calls of a tilemap getter or setter made
// by builtin id. WriteGame serialises the tileset and the tile layer, TilemapRoom boots those
// bytes and keeps the two builtin ids with the tilemap's element id, and Run feeds them pixel
// positions. The side, tile size and layer id below are shared by the writer and the loop, so the
// positions stay on the map when they change.
constexpr int kSide = 256, kTile = 16, kLayerId = 7;

void twl_Object_obj_unused(CInstance*, CInstance*) {}
const TestCode kCode[1] = {TW_TEST_CODE(twl_Object_obj_unused)};
TestLinkage<1> g_linkage;
int Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 1, 1); }

bool WriteGame(std::vector<uint8_t>* bytes, std::string* error) {
    twdata::Writer w;
    twdata::General g;
    g.version = 14;
    g.generation = 2;
    g.roomOrder = {0};
    g.lastInstanceId = 100010;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());
    twdata::Object object;
    object.name = "obj_unused";
    twdata::AddObjects(w, {object});
    twdata::Background tileset;
    tileset.name = "ts_bench";
    tileset.tileWidth = tileset.tileHeight = kTile;
    tileset.tileColumns = 8;
    tileset.frameCount = 1;
    tileset.tileCount = 64;
    for (uint32_t t = 0; t < 64; ++t) tileset.tiles.push_back(t);
    twdata::AddBackgrounds(w, {tileset}, twdata::Mark{});
    twdata::Room room;
    room.name = "rm_tiles";
    room.recordVersion = 2;
    twdata::RoomLayer layer;
    layer.name = "Tiles";
    layer.id = kLayerId;
    layer.kind = 4;
    layer.x = 8.0f;
    layer.y = 4.0f;
    layer.tileset = 0;
    layer.tilemapWidth = layer.tilemapHeight = kSide;
    // 256 * 256 = 65536 cells, all starting at tile index 1, which is inside the tileset's 64
    // tiles.
    layer.cells.assign(size_t(kSide) * kSide, 1u);
    room.layers = {layer};
    twdata::AddRooms(w, {room});
    return w.Build(bytes, error);
}

struct TilemapRoom {
    std::vector<uint8_t> bytes;
    std::string error;
    int getId = -1, setId = -1;
    double element = -1;
    bool ok = false;
    // Each failure returns with ok still false and the message in error, so Run can skip instead
    // of calling with a bad id. The builtin table is emptied before the layer functions go in, and
    // the ids are looked up only after that, since they refer to the refilled table.
    TilemapRoom() {
        if (!WriteGame(&bytes, &error) || !benchworld::Start(bytes, Link, &error)) return;
        Function_FreeAll();
        InitLayerFunctions();
        Function_Find("tilemap_get_at_pixel", &getId);
        Function_Find("tilemap_set_at_pixel", &setId);
        CLayer* layer = Layer_FindById(Room_GetCurrent(), kLayerId);
        if (layer == nullptr || layer->elements.head == nullptr) {
            error = "no tilemap";
            return;
        }
        element = layer->elements.head->id;
        ok = getId >= 0 && setId >= 0;
    }
    ~TilemapRoom() {
        Function_FreeAll();
        benchworld::Stop();
    }
};

void Run(benchmark::State& state, bool set) {
    TilemapRoom room;
    if (!room.ok) {
        state.SkipWithError(room.error.c_str());
        return;
    }
    RValue args[4];
    RValue* pointers[4] = {&args[0], &args[1], &args[2], &args[3]};
    RValue result;
    const int id = set ? room.setId : room.getId;
    // The getter takes element, x, y and the setter element, tile index, x, y. Writing the
    // position at argc - 2 and argc - 1 serves both; for the getter x then replaces the 5 in
    // args[1].
    const int argc = set ? 4 : 3;
    args[0].InitReal(room.element);
    args[1].InitReal(5);
    uint32_t step = 0;
    for (auto _ : state) {
        // Points spread over the map by a fixed stride.
        step = (step + 7919) % uint32_t(kSide * kSide);
        // The 8 and 4 repeat the layer's offset from WriteGame, and 3.5 and 9.25 keep the point
        // inside a 16-pixel tile. The first step, 7919, is column 239, row 30, giving x = 3835.5
        // and y = 493.25. The stride is odd and the cell count a power of two, so all 65536 cells
        // come up before one repeats.
        const double x = 8.0 + double(step % kSide) * kTile + 3.5, y = 4.0 + double(step / kSide) * kTile + 9.25;
        args[argc - 2].InitReal(x);
        args[argc - 1].InitReal(y);
        Function_CallBuiltin(nullptr, nullptr, &result, argc, id, pointers);
        benchmark::DoNotOptimize(result.real);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TilemapGetAtPixel(benchmark::State& state) { Run(state, false); }
void BM_TilemapSetAtPixel(benchmark::State& state) { Run(state, true); }

}  // namespace

BENCHMARK(BM_TilemapGetAtPixel);
BENCHMARK(BM_TilemapSetAtPixel);
