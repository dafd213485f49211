// A 600-frame run of the headless game harness: a 400 x 240 room at 60
// frames a second with 100 instances, each with a compiled Step event (it
// moves by its speed and turns at the room's edges, with a collision query
// against the others, turning at a touch) and drawn by default (an 8 x 8 sprite), stepped frame
// by frame on the fake clock in the hidden window, every draw recorded.
//
// harness_run_600_frames: the 600 frames only (the game loaded and started
// outside the timing). harness_load_and_run_600_frames: the whole of a test's
// work: load, start, 600 frames and the teardown. Both in seconds per run
// (wall time). A run in which the instances did not all step every frame
// fails.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "datawriter/DataWriter.h"
#include "harness/GameHarness.h"
#include "twl/Twl.h"
#include "support/RawImage.h"
#include "world/Instance.h"

namespace {

using namespace twl;

constexpr int kInstances = 100;
constexpr int kFrames = 600;
constexpr int kFirstId = 100001;
constexpr int kRoomW = 400, kRoomH = 240;
constexpr int kMover = 0;

TWL_VARIABLE(x);
TWL_VARIABLE(y);
TWL_VARIABLE(hsp);
TWL_VARIABLE(steps);
TWL_FUNCTION(place_meeting);

TWL_EVENT(twl_Object_o_mover_Create_0, 0) {
    Line(1);
    me[hsp] = (me.p->id % 2 == 0) ? 1 : -1;
    Line(2);
    me[steps] = 0;
}

TWL_EVENT(twl_Object_o_mover_Step_0, 1) {
    Line(1);
    me[steps] += 1;
    Line(2);
    if (me[x] + me[hsp] < 4 || me[x] + me[hsp] > kRoomW - 4) me[hsp] = -Value(me[hsp]);
    Line(3);
    if (Builtin(place_meeting, me[x] + me[hsp], me[y], kMover)) me[hsp] = -Value(me[hsp]);
    Line(4);
    me[x] += me[hsp];
}

int Bench_Link(CompiledCodeLinkage* linkage) { return twl::Link(linkage); }

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    twdata::General g;
    g.version = 14;
    g.generation = 2;
    g.roomOrder = {0};
    g.lastInstanceId = kFirstId + kInstances;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());

    twdata::TextureSet textures;
    twdata::TextureRecord texture;
    texture.width = 8;
    texture.height = 8;
    texture.blob = RawImage(8, 8);
    textures.textures = {texture};
    twdata::TexturePage page;
    page.w = page.h = page.cropWidth = page.cropHeight = page.originalWidth = page.originalHeight = 8;
    textures.pages = {page};
    const twdata::Mark pages = twdata::AddTextures(w, textures);
    twdata::Sprite sprite;
    sprite.name = "spr_mover";
    sprite.width = sprite.height = 8;
    sprite.xoffset = sprite.yoffset = 4;
    sprite.bboxRight = sprite.bboxBottom = 7;
    sprite.frames = {0};
    twdata::AddSprites(w, {.sprites = {sprite}, .layerFormat = true}, pages);

    twdata::Object mover;
    mover.name = "o_mover";
    mover.sprite = 0;
    mover.events = {{.type = 0, .subtype = 0, .codeIndex = 0}, {.type = 3, .subtype = 0, .codeIndex = 1}};
    twdata::AddObjects(w, {mover});

    twdata::Room room;
    room.name = "r_bench";
    room.width = kRoomW;
    room.height = kRoomH;
    room.speed = 60;
    room.recordVersion = 2;
    twdata::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.kind = 2;
    for (int i = 0; i < kInstances; ++i) {
        const int id = kFirstId + i;
        room.instances.push_back({.x = 8 + (i % 20) * 19, .y = 12 + (i / 20) * 44, .object = kMover, .id = id});
        layer.instances.push_back(id);
    }
    room.layers = {layer};
    twdata::AddRooms(w, {room});
    std::vector<uint8_t> bytes;
    std::string error;
    if (!w.Build(&bytes, &error)) bytes.clear();
    return bytes;
}

const std::vector<uint8_t>& GameBytes() {
    static const std::vector<uint8_t> bytes = WriteGame();
    return bytes;
}

// Every instance stepped every frame.
bool AllStepped(const GameHarness& game) {
    for (int i = 0; i < kInstances; ++i)
        if (game.InstanceNumber(kFirstId + i, "steps") != kFrames) return false;
    return true;
}

void harness_run_600_frames(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            GameHarness game;
            if (!game.LoadBytes(GameBytes(), Bench_Link) || !game.Start(0)) {
                state.SkipWithError(game.Error().c_str());
                return;
            }
            state.ResumeTiming();
            const bool ran = game.Step(kFrames);
            state.PauseTiming();
            if (!ran || !AllStepped(game)) {
                state.SkipWithError(("the run did not complete: " + game.Error()).c_str());
                return;
            }
        }
        state.ResumeTiming();
    }
}
BENCHMARK(harness_run_600_frames)->Unit(benchmark::kSecond)->UseRealTime()->MinTime(2.0);

void harness_load_and_run_600_frames(benchmark::State& state) {
    for (auto _ : state) {
        GameHarness game;
        if (!game.LoadBytes(GameBytes(), Bench_Link) || !game.Start(0) || !game.Step(kFrames)) {
            state.SkipWithError(game.Error().c_str());
            return;
        }
    }
}
BENCHMARK(harness_load_and_run_600_frames)->Unit(benchmark::kSecond)->UseRealTime()->MinTime(2.0);

}  // namespace
