// A sequence from the data file, placed in its room by the room's sequence
// list, drawn at fixed head positions on the offscreen device: the same
// pixels as the same sequence built by hand, and the sprites where the
// evaluation nodes put them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "graphics/device/Surface.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Layer_Draw.h"
#include "graphics/sprites/SpriteTable.h"
#include "sequence/TimeLine_Main.h"
#include "support/GpuFixture.h"
#include "support/PageSprite.h"
#include "support/SurfaceFixture.h"
#include "support/WorldGame.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace SequenceDataDraw_test {

using namespace gpu_test;

namespace {

constexpr int W = 96, H = 64;
constexpr uint32_t kGreyClear = 0xFF202020u;
const Rgba kGrey{0x20, 0x20, 0x20, 255};
const Rgba kRed{255, 0, 0, 255};
const Rgba kBlue{0, 0, 255, 255};

Rgba AtlasPixel(int x, int) { return x < 8 ? kRed : kBlue; }

struct TrackSpec {
    const char* kind;
    int sprite;  // -1: no keys
    float frame, length;
    std::vector<TrackSpec> children;
};

// The scene in file order: a red sprite all along, a blue one over [5, 15),
// and a group holding another red one.
const std::vector<TrackSpec> kScene = {
    {"GraphicTrack", 0, 0, 20, {}},
    {"GraphicTrack", 1, 5, 10, {}},
    {"GroupTrack", -1, 0, 0, {{"GraphicTrack", 0, 0, 20, {}}}},
};

twdata::SequenceTrack FileTrack(const TrackSpec& s) {
    twdata::SequenceTrack t;
    t.kind = s.kind;
    if (s.sprite >= 0) {
        twdata::SequenceKeyframe k;
        k.frame = s.frame;
        k.length = s.length;
        k.channels.resize(1);
        k.channels[0].index = s.sprite;
        t.keys = {k};
    }
    for (const TrackSpec& c : s.children) t.children.push_back(FileTrack(c));
    return t;
}

// The same track built through the object model's own operations.
CSequenceBaseTrack* HandTrack(const TrackSpec& s) {
    CSequenceBaseTrack* t = SequenceTrack_Create(std::string(s.kind) == "GroupTrack" ? eSTT_Group : eSTT_Graphic);
    if (s.sprite >= 0) {
        auto* key = new CGraphicTrackKey();
        key->channel = 0;
        key->spriteIndex = s.sprite;
        auto* map = new KeyChannelMap(1);
        map->Insert(0, key);
        EXPECT_TRUE(t->GetKeyframeStore()->AddKeyframe(s.frame, s.length, false, false, map));
    }
    for (const TrackSpec& c : s.children) t->AddChildFront(HandTrack(c));
    return t;
}

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object thing;
    thing.name = "obj_thing";
    twdata::AddObjects(w, {thing});
    twdata::Sequence q;
    q.name = "seq_scene";
    q.length = 20;
    for (const TrackSpec& s : kScene) q.tracks.push_back(FileTrack(s));
    twdata::AddSequences(w, {q});
    twdata::Room room;
    room.name = "rm_sequence";
    room.width = W;
    room.height = H;
    room.recordVersion = 3;
    room.sequences = {0, 4};  // 4 names no sequence: skipped
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class SequenceDataDrawTest : public WorldGameTest {
protected:
    void SetUp() override {
        const Device& d = OpenDevice();
        ASSERT_TRUE(d.open) << "no offscreen GL device: " << d.why;
        LoadGame(WriteGame(), FillUnusedCodeLinkage);
        if (HasFatalFailure()) return;
        Run_Start();
        ASSERT_NE(Room_GetCurrent(), nullptr);
        ResetDrawing();
        atlas = PatternTexture(16, 8, AtlasPixel);
        ASSERT_GE(atlas, 0);
        ASSERT_EQ(PageSprite(entries, atlas, 0, 0, 8, 8, 2, 2), 0);
        ASSERT_EQ(PageSprite(entries, atlas, 8, 0, 8, 8, 0, 0), 1);
        surface = GR_Surface_Create(W, H, -1, eSurface_RGBA8);
        ASSERT_GE(surface, 0);
    }
    void TearDown() override {
        VertexBuilder_Flush();
        GR_Surface_ResetForTest();
        WorldGameTest::TearDown();
        Sprite_Shutdown();
        ReleaseDrawing();
    }
    std::vector<Rgba> Draw() {
        return DrawIntoSurface(surface, kGreyClear, [] { Room_DrawLayers(ViewBounds{0.0f, 0.0f, float(W), float(H)}); });
    }

    int atlas = -1;
    std::vector<std::unique_ptr<TexturePageEntry>> entries;
    int32_t surface = -1;
};

TEST_F(SequenceDataDrawTest, AFileSequenceDrawsAsTheSameSequenceBuiltByHand) {
    CRoom* room = Room_GetCurrent();
    CLayer* layer = Layer_FindByName(room, "Sequence");
    ASSERT_NE(layer, nullptr) << "the room's sequence list makes its own layer";
    EXPECT_EQ(layer->depth, 0);
    ASSERT_NE(layer->elements.head, nullptr);
    EXPECT_EQ(layer->elements.head->next, nullptr) << "index 4 names no sequence";
    ASSERT_EQ(layer->elements.head->kind, LayerElement_Sequence);
    auto* element = static_cast<CLayerSequenceElement*>(layer->elements.head);
    EXPECT_EQ(element->sequence, 0);
    // The room start gave the element its instance.
    CSequenceInstance* instance = SequenceManager::GetInstance(element->instance);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->sequenceIndex, 0);

    // The evaluation nodes stand in for track evaluation: one per track,
    // in list order (the group, the blue sprite, the red one), the group's
    // child with a node of its own.
    auto node = [](float x, float y) {
        auto* n = new TrackEvalNode();
        n->matrix[12] = x;
        n->matrix[13] = y;
        return n;
    };
    instance->evalNodes = node(40, 20);
    instance->evalNodes->firstChild = node(10, 30);
    instance->evalNodes->next = node(60, 8);
    instance->evalNodes->next->next = node(12, 12);

    CSequence* hand = new CSequence();
    hand->length = 20;
    for (const TrackSpec& s : kScene) hand->AddTrackFront(HandTrack(s));
    const int32_t handIndex = SequenceManager::AddSequence(hand);

    for (float head : {6.0f, 15.0f}) {
        SCOPED_TRACE(head);
        instance->headPosition = instance->previousHeadPosition = head;
        element->sequence = instance->sequenceIndex = 0;
        const std::vector<Rgba> file = Draw();
        element->sequence = instance->sequenceIndex = handIndex;
        const std::vector<Rgba> built = Draw();
        EXPECT_EQ(CountMismatches(file, W, H, [&](int x, int y) { return built[size_t(y) * W + x]; }, "file vs hand", 0,
                                  false),
                  0);
        // The tracks draw each sprite at its origin, so a frame's corner lands
        // on its node: red at (12, 12) and at the group's child (40 + 10, 20 + 30);
        // blue at (60, 8) while its key lasts.
        const bool blue = head < 15.0f;
        EXPECT_EQ(CountMismatches(file, W, H,
                                  [&](int x, int y) {
                                      auto in = [&](int ox, int oy) { return x >= ox && x < ox + 8 && y >= oy && y < oy + 8; };
                                      if (in(12, 12) || in(50, 50)) return kRed;
                                      if (blue && in(60, 8)) return kBlue;
                                      return kGrey;
                                  },
                                  "the picture", 0, false),
                  0);
    }
}

}  // namespace

}  // namespace SequenceDataDraw_test
