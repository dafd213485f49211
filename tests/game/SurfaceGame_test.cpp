// A game-style run of the surface builtins through the harness: a spawner
// replaces a painter object every frame; each painter makes a surface in
// its Create event, draws into it and reads a pixel back in its Draw event,
// draws it into the room, and frees it in its Clean Up event. Over 600
// frames the painters' pixels are right every frame, and the number of
// native textures with GL objects, texture slots in use, surfaces and the
// memory manager's heap do not grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "datawriter/DataWriter.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Surface.h"
#include "graphics/textures/TextureTable.h"
#include "harness/GameHarness.h"
#include "twl/Twl.h"
#include "world/Instance.h"

namespace SurfaceGame_test {

using namespace twl;

namespace {

constexpr int kPainter = 0, kSpawner = 1;
constexpr int kSize = 16;
constexpr double kColour = 0x3366CC;  // 0xBBGGRR
enum Id { SPAWNER = 100001 };

TWL_VARIABLE(surf);
TWL_VARIABLE(child);
TWL_VARIABLE(painted);
TWL_VARIABLE(wrong);
TWL_VARIABLE(made);
TWL_VARIABLE(freed);

TWL_FUNCTION(surface_create);
TWL_FUNCTION(surface_free);
TWL_FUNCTION(surface_exists);
TWL_FUNCTION(surface_set_target);
TWL_FUNCTION(surface_reset_target);
TWL_FUNCTION(surface_getpixel);
TWL_FUNCTION(draw_clear_alpha);
TWL_FUNCTION(draw_surface);
TWL_FUNCTION(instance_create_depth);
TWL_FUNCTION(instance_destroy);
TWL_FUNCTION(instance_exists);

TWL_EVENT(twl_Object_o_painter_Create_0, 0) {
    Line(1);
    me[surf] = Builtin(surface_create, kSize, kSize);
    global[made] += 1;
}

TWL_EVENT(twl_Object_o_painter_Draw_0, 1) {
    Line(1);
    if (Value(Builtin(surface_exists, me[surf])).AsReal() == 0) return;
    Line(2);
    Builtin(surface_set_target, me[surf]);
    Builtin(draw_clear_alpha, kColour, 1);
    Builtin(surface_reset_target);
    Line(3);
    if (Value(Builtin(surface_getpixel, me[surf], 5, 7)).AsReal() == kColour)
        global[painted] += 1;
    else
        global[wrong] += 1;
    Line(4);
    Builtin(draw_surface, me[surf], me.p->x, me.p->y);
}

TWL_EVENT(twl_Object_o_painter_CleanUp_0, 2) {
    Line(1);
    Builtin(surface_free, me[surf]);
    global[freed] += 1;
}

TWL_EVENT(twl_Object_o_spawner_Create_0, 3) {
    Line(1);
    me[child] = -4;
    global[made] = 0;
    global[freed] = 0;
    global[painted] = 0;
    global[wrong] = 0;
}

TWL_EVENT(twl_Object_o_spawner_Step_0, 4) {
    Line(1);
    if (Value(Builtin(instance_exists, me[child])).AsReal() != 0) Builtin(instance_destroy, me[child]);
    Line(2);
    me[child] = Builtin(instance_create_depth, 40, 30, 0, kPainter);
}

int SurfaceGame_Link(CompiledCodeLinkage* linkage) { return twl::Link(linkage); }

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    twdata::General g;
    g.version = 14;
    g.generation = 2;
    g.roomOrder = {0};
    g.lastInstanceId = 100010;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());
    std::vector<twdata::Object> objects(2);
    objects[kPainter].name = "o_painter";
    objects[kPainter].events = {{.type = 0, .subtype = 0, .codeIndex = 0},
                                {.type = 8, .subtype = 0, .codeIndex = 1},
                                {.type = 12, .subtype = 0, .codeIndex = 2}};
    objects[kSpawner].name = "o_spawner";
    objects[kSpawner].events = {{.type = 0, .subtype = 0, .codeIndex = 3}, {.type = 3, .subtype = 0, .codeIndex = 4}};
    twdata::AddObjects(w, objects);
    twdata::Room room;
    room.name = "r_surfaces";
    room.width = 400;
    room.height = 240;
    room.speed = 60;
    room.recordVersion = 2;
    room.instances = {{.x = 0, .y = 0, .object = kSpawner, .id = SPAWNER}};
    twdata::RoomLayer instances;
    instances.name = "Instances";
    instances.id = 1;
    instances.kind = 2;
    instances.instances = {SPAWNER};
    room.layers = {instances};
    twdata::AddRooms(w, {room});
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return bytes;
}

// What the run holds at one moment.
struct Holdings {
    int nativeWithObjects = 0;  // native textures whose GL objects exist
    int texturesInUse = 0;      // texture-table slots in use
    bool operator==(const Holdings&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Holdings& h) {
    return os << "{gl " << h.nativeWithObjects << ", textures " << h.texturesInUse << "}";
}

Holdings Measure() {
    Holdings h;
    for (GRTexture* t = GR_Texture_ListHead(); t != nullptr; t = t->next) h.nativeWithObjects += t->device ? 1 : 0;
    for (int i = 0; i < Texture_Count(); ++i) h.texturesInUse += Texture_GetEntry(i) != nullptr ? 1 : 0;
    return h;
}

TEST(SurfaceGameTest, APainterPerFrameHoldsNoMoreAfterSixHundredFrames) {
    ASSERT_EQ(twl::LinkProblem(), nullptr) << twl::LinkProblem();
    // The painters read back what they cleared their surfaces to.
    GameHarness::SetPixelsDrawn(true);
    struct Restore {
        ~Restore() { GameHarness::SetPixelsDrawn(false); }
    } restore;
    GameHarness game;
    ASSERT_TRUE(game.LoadBytes(WriteGame(), SurfaceGame_Link)) << game.Error();
    ASSERT_TRUE(game.Start(0)) << game.Error();

    // Warm-up: pools, caches and the batcher reach their working size.
    ASSERT_TRUE(game.Step(100)) << game.Error();
    game.ClearRecords();
    const Holdings before = Measure();
    // The heap is sampled every 50 frames after a full collection (so that
    // garbage waiting for the collector does not count); the later half of
    // the run may not reach above the earlier.
    int64_t earlierPeak = 0, laterPeak = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(game.Step(50)) << game.Error();
        game.ClearRecords();
        GC_CollectAll();
        int64_t& peak = i < 5 ? earlierPeak : laterPeak;
        peak = std::max(peak, MemoryManager::HeapBytes());
    }
    const Holdings after = Measure();

    EXPECT_EQ(game.GlobalNumber("made"), 600.0);
    EXPECT_EQ(game.GlobalNumber("freed"), 599.0) << "every painter but the current one is gone";
    EXPECT_EQ(game.GlobalNumber("painted"), 600.0);
    EXPECT_EQ(game.GlobalNumber("wrong"), 0.0);
    EXPECT_EQ(after.nativeWithObjects, before.nativeWithObjects) << before << " -> " << after;
    EXPECT_EQ(after.texturesInUse, before.texturesInUse) << before << " -> " << after;
    EXPECT_LE(laterPeak, earlierPeak) << "heap peaks: frames 100-350 " << earlierPeak << ", 350-600 " << laterPeak;
    // Exactly one painter's surface is alive.
    const std::vector<int> painters = game.InstancesOf(kPainter);
    ASSERT_EQ(painters.size(), 1u);
    EXPECT_EQ(GR_Surface_Exists(int(game.InstanceNumber(painters[0], "surf"))), true);
}

}  // namespace

}  // namespace SurfaceGame_test
