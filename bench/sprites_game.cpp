// 10,000 and 50,000 moving sprites a frame, as a game makes them: instances
// of one object whose sprite has 16 frames of 16 x 16 pixels on one texture
// page, drawn by the room's default draw, moved by their hspeed and vspeed
// and wrapped round the 1200 x 720 room by their Step event, written on the
// authoring layer. One iteration is one frame of the runner (Start_Frame,
// Run_Frame with its update and room draw, End_Frame with the copy to the
// window and the swap), then glFinish so that the GPU's work is inside the
// frame. Reported through bench/startup/gbench_wall.sh in ms of wall time.
//
// The peer is bench/lua/love_sprites_game (LÖVE 11.4): the same sprites,
// start positions and speeds, moved, wrapped and added to a sprite batch each
// frame, then drawn and presented.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "BenchWorld.h"
#include "datawriter/DataWriter.h"
#include "graphics/device/VertexBuilder.h"
#include "twl/Twl.h"
#include "script/Variable_BuiltIn.h"
#include "support/QoiEncoder.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"

extern "C" void glFinish(void);

namespace {

constexpr int kWidth = 1200, kHeight = 720;
constexpr int kPage = 256;
constexpr int kFrames = 16;
constexpr int kFirstId = 100001;

enum Code { E_CREATE, E_STEP, CODE_COUNT };

TWL_VARIABLE(x);
TWL_VARIABLE(y);
TWL_VARIABLE(hspeed);
TWL_VARIABLE(vspeed);
TWL_VARIABLE(image_index);
TWL_VARIABLE(image_speed);
TWL_VARIABLE(room_width);
TWL_VARIABLE(room_height);

}  // namespace

// Frames and speeds (between -2 and 2 pixels a frame) spread by the start position.
TWL_EVENT(twl_Object_obj_sprite_Create_0, E_CREATE) {
    Line(1); me[image_speed] = 0;
    Line(2); me[image_index] = (me[x] + me[y]) % 16;
    Line(3); me[hspeed] = (me[x] * 7919 + me[y]) % 400 / 100 - 2;
    Line(4); me[vspeed] = (me[y] * 104729 + me[x]) % 400 / 100 - 2;
}

TWL_EVENT(twl_Object_obj_sprite_Step_0, E_STEP) {
    Line(1);
    if (me[x] < 0) me[x] += me[room_width] - 16;
    else if (me[x] >= me[room_width] - 16) me[x] -= me[room_width] - 16;
    Line(2);
    if (me[y] < 0) me[y] += me[room_height] - 16;
    else if (me[y] >= me[room_height] - 16) me[y] -= me[room_height] - 16;
}

namespace {

int Link(CompiledCodeLinkage* linkage) { return twl::Link(linkage); }

// The built-in variables, registered once as the runner does before names
// are resolved.
void RegisterBuiltinVariables() {
    static bool done = false;
    if (done) return;
    done = true;
    BuiltinVar_Reset();
    BuiltinVar_Init();
}

// The start positions: the sequence the LÖVE program makes.
std::vector<std::pair<int, int>> StartPositions(int n) {
    std::vector<std::pair<int, int>> out(static_cast<size_t>(n));
    uint32_t s = 12345;
    auto next = [&s] {
        s = s * 1103515245u + 12345u;
        return static_cast<double>((s >> 8) & 0xFFFF) / 65536.0;
    };
    for (auto& p : out) {
        p.first = static_cast<int>(next() * (kWidth - 16));
        p.second = static_cast<int>(next() * (kHeight - 16));
    }
    return out;
}

bool WriteGame(int count, std::vector<uint8_t>* bytes, std::string* error) {
    twdata::Writer w;
    twdata::General g;
    g.version = 14;
    g.generation = 2;
    g.roomOrder = {0};
    g.lastInstanceId = kFirstId + count + 10;
    g.windowWidth = kWidth;
    g.windowHeight = kHeight;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());

    // Each frame a different colour with a transparent corner, as sprites have.
    std::vector<uint8_t> pixels(static_cast<size_t>(kPage) * kPage * 4, 0);
    for (int f = 0; f < kFrames; ++f) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * kPage + f * 16 + x) * 4];
                p[0] = static_cast<uint8_t>(40 + f * 13);
                p[1] = static_cast<uint8_t>(200 - f * 9);
                p[2] = static_cast<uint8_t>(x * 16);
                p[3] = (x + y < 4) ? 0 : 255;
            }
        }
    }
    twdata::TextureSet t;
    twdata::TextureRecord page;
    page.blob = qoi_test::Encode(pixels.data(), kPage, kPage);
    page.width = page.height = kPage;
    t.textures = {page};
    twdata::Sprite sprite;
    sprite.name = "spr_bench";
    sprite.width = sprite.height = 16;
    sprite.bboxRight = sprite.bboxBottom = 15;
    for (int f = 0; f < kFrames; ++f) {
        twdata::TexturePage p;
        p.x = static_cast<int16_t>(f * 16);
        p.y = 0;
        p.w = p.h = p.cropWidth = p.cropHeight = p.originalWidth = p.originalHeight = 16;
        p.texture = 0;
        t.pages.push_back(p);
        sprite.frames.push_back(f);
    }
    const twdata::Mark firstPage = twdata::AddTextures(w, t);
    twdata::AddSprites(w, {.sprites = {sprite}, .layerFormat = true}, firstPage);

    twdata::Object o;
    o.name = "obj_sprite";
    o.sprite = 0;
    o.events = {{.type = 0, .subtype = 0, .codeIndex = E_CREATE}, {.type = 3, .subtype = 0, .codeIndex = E_STEP}};
    twdata::AddObjects(w, {o});

    twdata::Room room;
    room.name = "rm_sprites";
    room.width = kWidth;
    room.height = kHeight;
    room.speed = 60;
    room.colour = 0x201810;
    room.recordVersion = 2;
    twdata::RoomLayer background;
    background.name = "Background";
    background.id = 1;
    background.kind = 1;
    background.depth = 100;
    background.background.colour = 0xFF201810u;
    twdata::RoomLayer instances;
    instances.name = "Instances";
    instances.id = 2;
    instances.kind = 2;
    instances.depth = 0;
    const auto starts = StartPositions(count);
    for (int i = 0; i < count; ++i) {
        room.instances.push_back({.x = starts[static_cast<size_t>(i)].first,
                                  .y = starts[static_cast<size_t>(i)].second,
                                  .object = 0,
                                  .id = kFirstId + i});
        instances.instances.push_back(kFirstId + i);
    }
    room.layers = {instances, background};
    twdata::AddRooms(w, {room});
    return w.Build(bytes, error);
}

void Frame() {
    Start_Frame();
    Run_Frame();
    End_Frame(true);
    glFinish();
}

// The game is started once and kept: its texture page points into the data
// bytes, which the teardown of an in-memory game does not tell apart from
// the heap. So one sprite count runs per process (the rows filter one).
struct Started {
    int count = -1;
    std::vector<uint8_t> bytes;
};

void BM_SpritesGame(benchmark::State& state) {
    static Started started;
    const int count = static_cast<int>(state.range(0));
    if (started.count < 0) {
        Bench_OpenDevice(kWidth, kHeight);
        RegisterBuiltinVariables();
        std::string error;
        if (!WriteGame(count, &started.bytes, &error) || !benchworld::Start(started.bytes, Link, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        if (Room_GetCurrent()->active.count != count) {
            state.SkipWithError("the room did not start with every instance");
            return;
        }
        started.count = count;
        for (int i = 0; i < 10; ++i) Frame();  // warm-up: the page loads, the ring grows
    } else if (started.count != count) {
        state.SkipWithError("one sprite count a process: filter one");
        return;
    }
    int vertices = 0;
    for (auto _ : state) {
        Frame();
        vertices = VertexBuilder_GetStats().largestFrame;
    }
    // Six vertices a sprite, at least: every sprite reached the batch.
    if (vertices < 6 * count) {
        state.SkipWithError(("a frame drew " + std::to_string(vertices) + " vertices").c_str());
        return;
    }
    state.counters["sprites"] = count;
}

}  // namespace

BENCHMARK(BM_SpritesGame)->ArgName("sprites")->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
