// A data-file sequence drawn by the game harness and read back from what the
// window presents, at exact pixels: sprite tracks placed by position tracks,
// a key that lasts only part of the sequence, a colour-multiply track, a
// rotation track and a nested sequence, with the head set forward, played
// backward and wrapped by the loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datawriter/DataWriter.h"
#include "graphics/device/Present.h"
#include "graphics/room/Layer.h"
#include "harness/GameHarness.h"
#include "twl/Twl.h"
#include "support/BuiltinCalls.h"
#include "support/GpuFixture.h"
#include "support/QoiEncoder.h"
#include "support/Values.h"
#include "world/Room_Main.h"

namespace SequenceImage_test {

namespace {

using gpu_test::Rgba;
using testvalues::Num;

constexpr int W = GameHarness::kWindowWidth, H = GameHarness::kWindowHeight;
enum Sprite { kRed, kBlue, kWhite, kHalves };
const Rgba kRedPx{255, 0, 0, 255}, kBluePx{0, 0, 255, 255}, kGreenPx{0, 255, 0, 255};

// The page: four 8 x 8 frames side by side (red, blue, white, and red on the
// left half and blue on the right).
std::vector<uint8_t> PagePixels() {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            const int frame = x / 8;
            const bool red = frame == kRed || (frame == kHalves && x % 8 < 4);
            const bool blue = frame == kBlue || (frame == kHalves && x % 8 >= 4);
            const bool white = frame == kWhite;
            rgba.insert(rgba.end(), {uint8_t(red || white ? 255 : 0), uint8_t(white ? 255 : 0),
                                     uint8_t(blue || white ? 255 : 0), 255});
        }
    return rgba;
}

twdata::SequenceKeyframe Key(float frame, float length) {
    twdata::SequenceKeyframe k;
    k.frame = frame;
    k.length = length;
    k.channels.resize(1);
    return k;
}

// A real track of a built-in parameter with one constant key per channel value.
twdata::SequenceTrack Param(const char* name, int32_t subType, std::vector<float> values) {
    twdata::SequenceTrack t;
    t.kind = "RealTrack";
    t.name = name;
    t.subType = subType;
    twdata::SequenceKeyframe k = Key(0, 20);
    k.channels.clear();
    for (size_t c = 0; c < values.size(); ++c) {
        twdata::SequenceChannel ch;
        ch.channel = static_cast<int32_t>(c);
        ch.value = values[c];
        k.channels.push_back(ch);
    }
    t.keys = {k};
    return t;
}

twdata::SequenceTrack Sprite(const char* name, int sprite, float from, float length, float x, float y) {
    twdata::SequenceTrack t;
    t.kind = "GraphicTrack";
    t.name = name;
    twdata::SequenceKeyframe k = Key(from, length);
    k.channels[0].index = sprite;
    t.keys = {k};
    t.children = {Param("position", 14, {x, y})};
    return t;
}

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    twdata::General g;
    g.version = 14;
    g.generation = 2;
    g.roomOrder = {0};
    g.lastInstanceId = 100010;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());

    twdata::TextureSet textures;
    twdata::TextureRecord page;
    const std::vector<uint8_t> pixels = PagePixels();
    page.blob = qoi_test::Encode(pixels.data(), 32, 8);
    page.width = 32;
    page.height = 8;
    textures.textures = {page};
    twdata::SpriteSet sprites;
    for (int i = 0; i < 4; ++i) {
        twdata::TexturePage entry;
        entry.x = static_cast<int16_t>(8 * i);
        entry.w = entry.cropWidth = entry.originalWidth = 8;
        entry.h = entry.cropHeight = entry.originalHeight = 8;
        textures.pages.push_back(entry);
        twdata::Sprite s;
        s.name = "spr_" + std::to_string(i);
        s.width = s.height = 8;
        s.bboxRight = s.bboxBottom = 7;
        s.frames = {i};
        s.masks = {std::vector<uint8_t>(8, 0xFF)};
        sprites.sprites.push_back(s);
    }
    const twdata::Mark pages = twdata::AddTextures(w, textures);
    twdata::AddSprites(w, sprites, pages);
    twdata::Object thing;
    thing.name = "o_thing";
    twdata::AddObjects(w, {thing});

    twdata::Sequence paint;
    paint.name = "seq_paint";
    paint.length = 20;
    paint.loopmode = 1;
    paint.playbackSpeed = 1;
    paint.playbackSpeedType = 1;
    twdata::SequenceTrack tinted = Sprite("tinted", kWhite, 0, 20, 300, 50);
    twdata::SequenceTrack multiply;
    multiply.kind = "ColourTrack";
    multiply.name = "blend_multiply";
    multiply.subType = 10;
    twdata::SequenceKeyframe green = Key(0, 20);
    green.channels[0].colour = 0xFF00FF00u;  // alpha 1, green 1: red and blue go
    multiply.keys = {green};
    tinted.children.push_back(multiply);
    twdata::SequenceTrack turned = Sprite("turned", kHalves, 0, 20, 160, 120);
    turned.children.push_back(Param("rotation", 8, {180}));
    twdata::SequenceTrack nested;
    nested.kind = "SequenceTrack";
    nested.name = "nested";
    twdata::SequenceKeyframe inner = Key(0, 20);
    inner.channels[0].index = 1;
    nested.keys = {inner};
    nested.children = {Param("position", 14, {100, 150})};
    paint.tracks = {Sprite("red", kRed, 0, 20, 100, 50), Sprite("blue", kBlue, 5, 5, 200, 50), tinted, turned, nested};

    twdata::Sequence innerSeq;
    innerSeq.name = "seq_inner";
    innerSeq.length = 20;
    innerSeq.loopmode = 1;
    innerSeq.playbackSpeed = 1;
    innerSeq.playbackSpeedType = 1;
    innerSeq.tracks = {Sprite("inner_red", kRed, 0, 20, 4, 2)};
    twdata::AddSequences(w, {paint, innerSeq});

    twdata::Room room;
    room.name = "r_paint";
    room.width = W;
    room.height = H;
    room.recordVersion = 2;
    twdata::RoomLayer seq;
    seq.name = "Seq";
    seq.id = 1;
    seq.kind = 3;
    twdata::RoomLayerSequence placed;
    placed.name = "paint";
    placed.sequence = 0;
    seq.sequences = {placed};
    room.layers = {seq};
    twdata::AddRooms(w, {room});
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return bytes;
}

int SequenceImage_Link(CompiledCodeLinkage* linkage) { return twl::Link(linkage); }

std::vector<Rgba> g_shown;
void TakeShown() { g_shown = gpu_test::ReadTarget(nullptr, 0, 0, W, H); }

class SequenceImage : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        GameHarness::SetPixelsDrawn(true);
        ASSERT_EQ(twl::LinkProblem(), nullptr) << twl::LinkProblem();
        ASSERT_TRUE(game.LoadBytes(WriteGame(), SequenceImage_Link)) << game.Error();
        ASSERT_TRUE(game.Start(0)) << game.Error();
        CLayer* layer = Layer_FindByName(Room_GetCurrent(), "Seq");
        ASSERT_NE(layer, nullptr);
        ASSERT_NE(layer->elements.head, nullptr);
        element = layer->elements.head->id;
        GR_SetPresentObserver(TakeShown);
    }
    void TearDown() override {
        GR_SetPresentObserver(nullptr);
        GameHarness::SetPixelsDrawn(false);
    }
    // Steps one frame and gives what the window presented.
    std::vector<Rgba> Shown(int frames = 1) {
        g_shown.clear();
        EXPECT_TRUE(game.Step(frames)) << game.Error();
        EXPECT_EQ(g_shown.size(), size_t(W) * H);
        return g_shown;
    }
    // Every pixel of the picture: the expected colour inside the boxes, the
    // background (the bottom-right pixel) elsewhere.
    static int Mismatches(const std::vector<Rgba>& shown, bool blue) {
        if (shown.size() != size_t(W) * H) return -1;
        const Rgba background = shown.back();
        int bad = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                auto in = [&](int ox, int oy) { return x >= ox && x < ox + 8 && y >= oy && y < oy + 8; };
                Rgba want = background;
                if (in(100, 50) || in(104, 152)) want = kRedPx;  // the red track; the nested sequence's
                if (blue && in(200, 50)) want = kBluePx;
                if (in(300, 50)) want = kGreenPx;
                // Turned half a circle about its origin: it covers the 8 x 8
                // above and left of (160, 120), the halves swapped.
                if (in(152, 112)) want = x < 156 ? kBluePx : kRedPx;
                const Rgba got = shown[size_t(y) * W + x];
                if (!(got == want)) {
                    if (bad < 8) ADD_FAILURE() << "(" << x << ", " << y << ") " << got << " not " << want;
                    ++bad;
                }
            }
        return bad;
    }

    GameHarness game;
    int element = -1;
};

TEST_F(SequenceImage, HeadsForwardBackwardAndLoopedAtExactPixels) {
    // Forward: the head set with the instance paused.
    Call("layer_sequence_pause", {Num(element)});
    Call("layer_sequence_headpos", {Num(element), Num(7)});
    EXPECT_EQ(Mismatches(Shown(), true), 0) << "at 7 the blue key is under the head";
    Call("layer_sequence_headpos", {Num(element), Num(12)});
    EXPECT_EQ(Mismatches(Shown(), false), 0) << "at 12 it has ended";

    // Backward: from 12, five frames back to 7.
    Call("layer_sequence_headdir", {Num(element), Num(-1)});
    Call("layer_sequence_play", {Num(element)});
    const std::vector<Rgba> back = Shown(5);
    EXPECT_EQ(Call("layer_sequence_get_headpos", {Num(element)}).AsReal(), 7);
    EXPECT_EQ(Mismatches(back, true), 0);

    // Looped: forward from 18, nine frames wrap to 7.
    Call("layer_sequence_headdir", {Num(element), Num(1)});
    Call("layer_sequence_headpos", {Num(element), Num(18)});
    const std::vector<Rgba> looped = Shown(9);
    EXPECT_EQ(Call("layer_sequence_get_headpos", {Num(element)}).AsReal(), 7);
    EXPECT_EQ(Mismatches(looped, true), 0);
}

}  // namespace

}  // namespace SequenceImage_test
