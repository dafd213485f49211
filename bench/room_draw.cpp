// One room draw (DrawRoom) of a stage-sized room on the offscreen OpenGL
// device: a 6000 x 1000 room with three tilemap layers of 16 px tiles (one
// full, one half and one a quarter filled), two parallax background layers
// (tiled sprites, placed as a parallax script would place them for the
// camera), 150 instances spread over the room's width, of which half draw
// themselves in a compiled Draw event (draw_self) and half are drawn by
// default, and one 480 x 270 view shown in a 1440 x 810 port through its
// camera.
//
// The game is a data file written in-process by the writer (one texture
// holding the tileset, the two backgrounds and the two instance sprites),
// loaded and started the way the runner does it. The timed part is the room
// draw and the flush of its last batch; closing the frame and waiting for
// the GPU are not timed. Reported: the CPU time per frame and the counters
// draw_calls_per_frame (vertex batch submissions of one draw) and
// vertices_per_frame (what the batch submitted: the cells, tiles and sprites
// inside the view, and the copy to the window). A run in which not every
// Draw event ran in every frame fails.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_DrawSprite.h"
#include "graphics/Draw_Frame.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/room/Layer.h"
#include "graphics/textures/Background.h"
#include "graphics/textures/TextureTable.h"
#include "twl/TwlHelpers.h"
#include "shell/GameData.h"
#include "support/QoiEncoder.h"
#include "support/TestLinkage.h"
#include "world/MainLoop.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"
#include "world/World_Hooks.h"

// From the GL library the runtime links (libOpenGL): waits for the GPU.
extern "C" void glFinish(void);

namespace {

constexpr int kRoomW = 6000, kRoomH = 1000;
constexpr int kTile = 16;
constexpr int kColumns = (kRoomW + kTile - 1) / kTile, kRows = (kRoomH + kTile - 1) / kTile;
constexpr int kInstances = 150;
constexpr int kViewX = 2760, kViewY = 365, kViewW = 480, kViewH = 270;
constexpr int kPortW = 1440, kPortH = 810;
constexpr int kFirstId = 100001;

// The atlas (256 x 128): the tileset (4 x 4 tiles) at (0, 0), the far
// background (64 x 64) at (64, 0), the near one (128 x 64) at (128, 0), the
// two instance sprites (32 x 32) at (0, 64) and (32, 64).
constexpr int kAtlasW = 256, kAtlasH = 128;

std::vector<uint8_t> AtlasPixels() {
    std::vector<uint8_t> p(static_cast<size_t>(kAtlasW) * kAtlasH * 4);
    for (int y = 0; y < kAtlasH; ++y)
        for (int x = 0; x < kAtlasW; ++x) {
            uint8_t* q = &p[(static_cast<size_t>(y) * kAtlasW + x) * 4];
            q[0] = static_cast<uint8_t>(x * 5 + y);
            q[1] = static_cast<uint8_t>(y * 3 + (x >> 4) * 40);
            q[2] = static_cast<uint8_t>(200 - (x ^ y));
            // The sprites and the near background have see-through parts.
            const bool clear = (y >= 64 && ((x % 32) < 4 || (y % 32) < 4)) || (x >= 128 && y < 24);
            q[3] = clear ? 0 : 255;
        }
    return p;
}

// ---- the compiled Draw event ----
int64_t g_drawEvents = 0;

void twl_Object_obj_drawer_Draw_0(CInstance* self, CInstance*) {
    TwlFrame frame("twl_Object_obj_drawer_Draw_0", self);
    ++g_drawEvents;
    Draw_Self(self);
}

const TestCode kCode[1] = {TW_TEST_CODE(twl_Object_obj_drawer_Draw_0)};
TestLinkage<1> g_linkage;
int RoomDraw_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 4, 4); }

twdata::TexturePage Page(int16_t x, int16_t y, int16_t w, int16_t h) {
    twdata::TexturePage p;
    p.x = x;
    p.y = y;
    p.w = p.cropWidth = p.originalWidth = w;
    p.h = p.cropHeight = p.originalHeight = h;
    p.texture = 0;
    return p;
}

twdata::Sprite SpriteRecord(const char* name, int w, int h, int page, bool centred) {
    twdata::Sprite s;
    s.name = name;
    s.width = w;
    s.height = h;
    s.bboxRight = w - 1;
    s.bboxBottom = h - 1;
    s.xoffset = centred ? w / 2 : 0;
    s.yoffset = centred ? h / 2 : 0;
    s.frames = {page};
    return s;
}

// A tilemap layer whose cells are filled one in `every` (tiles 1 to 15 of
// the tileset, some mirrored or flipped).
twdata::RoomLayer TilemapLayer(const char* name, int32_t id, int32_t depth, int every) {
    twdata::RoomLayer l;
    l.name = name;
    l.id = id;
    l.kind = 4;
    l.depth = depth;
    l.tileset = 0;
    l.tilemapWidth = kColumns;
    l.tilemapHeight = kRows;
    l.cells.resize(static_cast<size_t>(kColumns) * kRows);
    for (size_t i = 0; i < l.cells.size(); ++i) {
        if (i % static_cast<size_t>(every) != 0) continue;
        uint32_t v = 1 + static_cast<uint32_t>(i * 7 % 15);
        if (i % 3 == 0) v |= TileData_Mirror;
        if (i % 5 == 0) v |= TileData_Flip;
        l.cells[i] = v;
    }
    return l;
}

twdata::RoomLayer BackgroundLayer(const char* name, int32_t id, int32_t depth, int sprite, float parallax,
                                  bool vtiled) {
    twdata::RoomLayer l;
    l.name = name;
    l.id = id;
    l.kind = 1;
    l.depth = depth;
    // Where a parallax script puts the layer for the view: it moves by
    // `parallax` of the camera's movement.
    l.x = kViewX * (1.0f - parallax);
    l.y = vtiled ? 0.0f : static_cast<float>(kViewY + 120);
    l.background.sprite = sprite;
    l.background.htiled = 1;
    l.background.vtiled = vtiled ? 1 : 0;
    return l;
}

bool WriteGame(std::vector<uint8_t>* bytes, std::string* error) {
    twdata::Writer w;
    twdata::General g;
    g.version = 14;
    g.generation = 2;
    g.roomOrder = {0};
    g.lastInstanceId = kFirstId + kInstances + 10;
    g.windowWidth = kPortW;
    g.windowHeight = kPortH;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());

    const std::vector<uint8_t> pixels = AtlasPixels();
    twdata::TextureSet t;
    twdata::TextureRecord atlas;
    atlas.blob = qoi_test::Encode(pixels.data(), kAtlasW, kAtlasH);
    atlas.width = kAtlasW;
    atlas.height = kAtlasH;
    t.textures = {atlas};
    t.pages = {Page(0, 0, 64, 64), Page(64, 0, 64, 64), Page(128, 0, 128, 64), Page(0, 64, 32, 32),
               Page(32, 64, 32, 32)};
    const twdata::Mark firstPage = twdata::AddTextures(w, t);

    twdata::AddSprites(w,
                       {.sprites = {SpriteRecord("spr_far", 64, 64, 1, false), SpriteRecord("spr_near", 128, 64, 2, false),
                                    SpriteRecord("spr_a", 32, 32, 3, true), SpriteRecord("spr_b", 32, 32, 4, true)},
                        .layerFormat = true},
                       firstPage);
    twdata::Background tileset;
    tileset.name = "ts_stage";
    tileset.page = 0;
    tileset.tileWidth = tileset.tileHeight = kTile;
    tileset.tileColumns = 4;
    tileset.frameCount = 1;
    tileset.tileCount = 16;
    for (uint32_t i = 0; i < 16; ++i) tileset.tiles.push_back(i);
    twdata::AddBackgrounds(w, {tileset}, firstPage, /*layerFormat=*/true);

    twdata::Object drawer;
    drawer.name = "obj_drawer";
    drawer.sprite = 2;
    drawer.events = {{.type = 8, .subtype = 0, .codeIndex = 0}};
    twdata::Object plain;
    plain.name = "obj_plain";
    plain.sprite = 3;
    twdata::AddObjects(w, {drawer, plain});

    twdata::Room room;
    room.name = "rm_stage";
    room.width = kRoomW;
    room.height = kRoomH;
    room.speed = 60;
    room.flags = 1;  // views on
    room.recordVersion = 2;  // with the layer list
    room.views = {{.enabled = 1, .x = kViewX, .y = kViewY, .w = kViewW, .h = kViewH, .portW = kPortW, .portH = kPortH}};
    twdata::RoomLayer instances;
    instances.name = "Instances";
    instances.id = 3;
    instances.kind = 2;
    instances.depth = 200;
    for (int i = 0; i < kInstances; ++i) {
        const int id = kFirstId + i;
        room.instances.push_back({.x = 20 + i * (kRoomW - 40) / kInstances, .y = 500 + (i % 5) * 60,
                                  .object = i % 2, .id = id});
        instances.instances.push_back(id);
    }
    room.layers = {TilemapLayer("Front", 1, 100, 4),
                   instances,
                   TilemapLayer("Ground", 4, 300, 1),
                   TilemapLayer("Detail", 5, 400, 2),
                   BackgroundLayer("Near", 6, 500, 1, 0.5f, false),
                   BackgroundLayer("Far", 7, 600, 0, 0.25f, true)};
    twdata::AddRooms(w, {room});
    return w.Build(bytes, error);
}

// Keeps the consoles quiet: loading and room start report their progress.
void QuietConsoles() {
    static DummyConsole quiet;
    DebugConsole = &quiet;
    VerboseConsole = &quiet;
    NormalConsole = &quiet;
}

std::vector<uint8_t> g_bytes;  // the loaded data file: the game points into it

// Loads and starts the game once; false with the reason on failure.
bool StartGame(std::string* error) {
    static bool started = false;
    if (started) return true;
    Bench_OpenDevice(kPortW, kPortH);
    MemoryManager::Init();
    QuietConsoles();
    Run_SetRunning(false);
    Run_SetNewRoom(-1);
    GameData_Free();
    GameData_ClearLoadError();
    if (!WriteGame(&g_bytes, error)) return false;
    CompiledLinkage_Load(RoomDraw_Link);
    if (!Code_Load(g_bytes.data(), g_bytes.size()) || !LoadGameData(g_bytes.data(), g_bytes.size()) ||
        !PrepareGame()) {
        *error = GameData_GetLoadError();
        return false;
    }
    World_InstallHooks();
    Run_Start();
    CRoom* room = Room_GetCurrent();
    if (room == nullptr || room->active.count != kInstances || room->layerCount != 6) {
        *error = "the room did not start with its layers and instances: " +
                 (room == nullptr ? std::string("no room")
                                  : std::to_string(room->active.count) + " instances, " +
                                        std::to_string(room->layerCount) + " layers");
        return false;
    }
    started = true;
    return true;
}

// Closes the frame (adding its vertices to the count) and opens the next.
void EndFrameUntimed(benchmark::State& state, int64_t* vertices) {
    state.PauseTiming();
    *vertices += VertexBuilder_GetStats().verticesThisFrame;
    GR_D3D_EndScene();
    glFinish();
    GR_D3D_BeginScene();
    state.ResumeTiming();
}

void BM_RoomDraw(benchmark::State& state) {
    std::string error;
    if (!StartGame(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    GR_D3D_BeginScene();
    // A first frame loads the atlas.
    DrawRoom();
    VertexBuilder_Flush();
    GR_D3D_EndScene();
    glFinish();
    const CBackground* tileset = Background_Get(0);
    if (tileset == nullptr || tileset->page == nullptr || Texture_GetNative(tileset->page->texture) == nullptr) {
        state.SkipWithError("the atlas did not load");
        return;
    }
    GR_D3D_BeginScene();
    g_drawEvents = 0;
    uint64_t drawCalls = 0;
    int64_t vertices = 0;
    for (auto _ : state) {
        const uint64_t before = VertexBuilder_GetStats().drawCalls;
        DrawRoom();
        VertexBuilder_Flush();
        drawCalls += VertexBuilder_GetStats().drawCalls - before;
        EndFrameUntimed(state, &vertices);
    }
    GR_D3D_EndScene();
    const int64_t frames = state.iterations();
    if (g_drawEvents != frames * (kInstances / 2)) {
        const std::string wrong = "Draw events ran " + std::to_string(g_drawEvents) + " times in " +
                                  std::to_string(frames) + " frames";
        state.SkipWithError(wrong.c_str());
        return;
    }
    const double perFrame = 1.0 / static_cast<double>(frames > 0 ? frames : 1);
    state.counters["draw_calls_per_frame"] = static_cast<double>(drawCalls) * perFrame;
    state.counters["vertices_per_frame"] = static_cast<double>(vertices) * perFrame;
}
BENCHMARK(BM_RoomDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
