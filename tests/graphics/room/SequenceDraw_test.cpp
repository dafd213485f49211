// Sequence elements drawn on the offscreen device: where a sprite track's
// frame lands under the element's and the tracks' transforms, its colour,
// which frame it shows, how hidden, disabled and parameter tracks share the
// evaluation nodes, nested sequences with their own clocks, clip masks
// through the stencil, text clipped to its frame, the instances a sequence
// owns, and the records whose absence draws nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Console.h"
#include "graphics/DrawState.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Sequence_Draw.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/Font.h"
#include "graphics/text/Text.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/Matrix.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "datawriter/DataWriter.h"
#include "particles/Particle_Main.h"
#include "sequence/TimeLine_Main.h"
#include "support/CaptureConsole.h"
#include "platform/Gpu.h"
#include "support/GpuFixture.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Object_Class.h"

namespace SequenceDraw_test {

using namespace gpu_test;

namespace {

// Draws sequence elements into a 64 x 48 texture and compares the pixels read back with expected
// positions and colours. A scene builds a sequence, its instance, tracks, keys and evaluation
// nodes by hand; its draw call enters them in the manager's tables, calls the element draw and
// flushes the vertices, after which the fixture reads the texture. No track evaluation runs here,
// so the nodes carry the transforms and colours directly. Tracks and nodes are paired by their
// place in parallel lists, so both must be added in the same order at each level. The tables, the
// sprite table and the render states are shared by the whole process, which is why the fixture
// resets them around each test.
constexpr int W = 64, H = 48;
// The clear colour holds red in its lowest byte and alpha in its highest, so 0xFF302010 reads back
// as r 0x10, g 0x20, b 0x30. The two constants must change together, since each "nothing drawn"
// check compares against the pixel form.
constexpr uint32_t kClear = 0xFF302010;
const Rgba kClearPixel{0x10, 0x20, 0x30, 0xFF};
// The index is the frame number, so a test can name the expected frame and look up its colour: 0
// red, 1 green, 2 blue, 3 yellow. None equals the clear pixel, which keeps a drawn frame apart
// from an empty target.
const Rgba kFrameColour[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};

uint32_t Pack(Rgba p) {
    // Copying the bytes keeps them in memory order and avoids reading the struct through a pointer
    // of another type. It relies on Rgba being exactly four bytes.
    uint32_t v;
    std::memcpy(&v, &p, 4);
    return v;
}

// A sequence, its instance and the element and layer that place it, with
// the tracks, nodes and payloads a test hangs on it. Tracks and nodes are
// appended, so lists run in the order a test makes them. The collector is
// off in these tests: the tables' Clear destroys what the scene made.
struct Scene {
    // Both live on the heap because they are ended by SequenceObject_Destroy or by the manager's
    // Clear, not by leaving scope.
    CSequence& sequence = *new CSequence();
    CSequenceInstance& instance = *new CSequenceInstance();
    CLayer layer;
    CLayerSequenceElement element;
    // Says who destroys the sequence and the instance: the scene itself while false, the manager's
    // tables once true. Doing both would destroy them twice.
    bool registered = false;

    // The instance id 0 and the sequence index 0 are set before anything is registered. They come
    // true because Register empties the tables first and then expects both entries to land in slot
    // 0.
    Scene() {
        sequence.length = 10.0f;
        sequence.playbackSpeed = 60.0f;
        element.instance = 0;
        instance.sequenceIndex = 0;
    }
    ~Scene() {
        // Clear also ends whatever else a test put in the tables, such as the nested sequence at
        // index 1. A scene that was never drawn leaves the tables alone.
        if (registered) {
            SequenceManager::Clear();
        } else {
            SequenceObject_Destroy(&sequence);
            SequenceObject_Destroy(&instance);
        }
    }
    // A copy would refer to the same heap objects and its destructor would destroy them a second
    // time.
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Works on the addresses of the list's two ends, so the same code serves a sequence's top
    // level and a track's children. With an empty list the last pointer is null and the track
    // becomes both first and last. The track's own next pointer is not touched, so it must be new
    // and unlinked.
    static void Append(CSequenceBaseTrack** first, CSequenceBaseTrack** last, CSequenceBaseTrack* t) {
        t->prev = *last;
        if (*last != nullptr)
            (*last)->next = t;
        else
            *first = t;
        *last = t;
    }
    // A track at the end of the sequence's top level, or of a parent's children.
    static CSequenceBaseTrack* Track(int32_t type, CSequence& q) {
        CSequenceBaseTrack* t = SequenceTrack_Create(type);
        Append(&q.firstTrack, &q.lastTrack, t);
        // A top-level track points to its sequence, whereas a child track is given its parent
        // instead.
        t->ownerSequence = &q;
        return t;
    }
    static CSequenceBaseTrack* Track(int32_t type, CSequenceBaseTrack* parent) {
        CSequenceBaseTrack* t = SequenceTrack_Create(type);
        Append(&parent->firstChild, &parent->lastChild, t);
        t->parent = parent;
        return t;
    }
    CSequenceBaseTrack* Track(int32_t type) { return Track(type, sequence); }
    // Elements 12 and 13 of the matrix are its x and y translation. Passing the address of another
    // node's firstChild hangs the new node one level down, which is how tests mirror nested
    // tracks.
    static TrackEvalNode* Node(TrackEvalNode** list, float tx = 0.0f, float ty = 0.0f) {
        auto* n = new TrackEvalNode();
        n->matrix[12] = tx;
        n->matrix[13] = ty;
        while (*list != nullptr) list = &(*list)->next;
        *list = n;
        return n;
    }
    // A key with the payload on channel 0.
    static CKeyframe* Key(CSequenceBaseTrack* t, float frame, float length, CTrackKeyBase* payload,
                          bool stretch = false) {
        IKeyframeStore* store = t->GetKeyframeStore();
        auto* map = new KeyChannelMap(1);
        // The payload's own channel number and the key it is filed under in the map are both 0 and
        // should agree.
        payload->channel = 0;
        map->Insert(0, payload);
        EXPECT_TRUE(store->AddKeyframe(frame, length, stretch, false, map));
        // AddKeyframe reports success but not the key it made, so the key is found again by its
        // start frame. The exact float comparison is meant, as the value sought is the one just
        // passed in. Two keys at one start frame would make this return the first.
        for (int32_t i = 0; i < store->count; ++i)
            if (store->keys[i]->frame == frame) return store->keys[i];
        return nullptr;
    }
    // Returned as the base type, ready to hand to Key, which fills in the channel.
    static CTrackKeyBase* Sprite(int index) {
        auto* p = new CGraphicTrackKey();
        p->spriteIndex = index;
        return p;
    }
    // A graphic track showing the sprite over [0, length) with its node.
    CSequenceBaseTrack* Graphic(CSequenceBaseTrack* parent, TrackEvalNode** nodeList, int sprite, float tx = 0.0f,
                                float ty = 0.0f) {
        // Adds one track and one node in step, so the pairing by position holds. The node list
        // passed in must belong to the same level as the parent: the instance's evalNodes for a
        // null parent, otherwise the firstChild list of the parent's node.
        CSequenceBaseTrack* t = parent != nullptr ? Track(eSTT_Graphic, parent) : Track(eSTT_Graphic);
        Key(t, 0.0f, 10.0f, Sprite(sprite));
        Node(nodeList, tx, ty);
        return t;
    }
    // Enters the sequence (index 0) and the instance (id 0) in the tables.
    void Register() {
        // A scene may be drawn several times, as the particle test does. Without this return the
        // Clear below would destroy the scene's own sequence and instance on the second draw.
        if (registered) return;
        // Empties the tables so that the next two entries get index 0 and id 0. Anything a test
        // wants in the tables besides these must therefore be added after Register.
        SequenceManager::Clear();
        EXPECT_EQ(SequenceManager::AddSequence(&sequence), 0);
        EXPECT_EQ(SequenceManager::AddInstance(&instance), 0);
        registered = true;
    }
    void Draw() {
        Register();
        Room_DrawSequenceElement(nullptr, &layer, &element);
        // Sprites are gathered in the vertex builder, so the target shows them after a flush. At
        // relies on this one, as it does not flush by itself.
        VertexBuilder_Flush();
    }
    // Needs a first top-level track that has at least one key; nothing is checked here.
    CKeyframe* FirstKey() { return sequence.firstTrack->GetKeyframeStore()->keys[0]; }
};

// Gives each test a cleared target, reset draw states and a captured console, and undoes it all
// afterwards. Tests that draw several cases call Clear between them, because the target keeps its
// pixels until then.
class SequenceDrawTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A failed ASSERT in the base class leaves only that function, so the failure has to be
        // asked for here before the device is used.
        if (HasFatalFailure()) return;
        target = MakeTarget(W, H, true);
        ASSERT_NE(target, nullptr);
        UsePixelTarget(target, W, H, kClear);
        GR_Clear(kClear, 1.0f, GR_CLEAR_COLOUR | GR_CLEAR_DEPTH);
        VertexBuilder_Flush();
        DrawState_Reset();
        Sprite_Init();
        saved = DebugConsole;
        DebugConsole = &log;
        GC_SetActive(false);
    }
    void TearDown() override {
        // The console goes back first: log is a member of this fixture and must not stay installed
        // once the fixture is gone.
        DebugConsole = saved;
        VertexBuilder_Flush();
        SequenceManager::Clear();
        GC_SetActive(true);
        // The default font's texture goes before the texture table.
        GR_Text_ResetState();
        Font_FreeDefault();
        // Unhooks sprites from sequences before the sprite table is reset, so no sprite still
        // points to a sequence when its turn comes. This matters if a test stops before its own
        // clean-up.
        for (int i = 0; i < Sprite_TableLength(); ++i)
            if (CSprite* s = Sprite_Get(i)) s->sequence = nullptr;
        Sprite_Init();
        Texture_Shutdown();
        // The target is null when SetUp stopped early.
        if (target) FreeTarget(target);
        DrawState_Reset();
        GR_ResetTransforms();
        RenderStateManager::Reset();
    }

    // A sprite of frames frames of w x h, pixel(frame, x, y) each, origin (xo, yo).
    static int AddSprite(int w, int h, int frames, const std::function<Rgba(int, int, int)>& pixel, int xo = 0,
                         int yo = 0) {
        // The frames lie side by side in one strip w * frames wide. Pixel (1, 1) of frame 2 in a 2
        // x 2 sprite of four frames sits at 1 * 8 + 2 * 2 + 1 = 13.
        std::vector<uint32_t> strip(static_cast<size_t>(w) * frames * h);
        for (int y = 0; y < h; ++y)
            for (int f = 0; f < frames; ++f)
                for (int x = 0; x < w; ++x) strip[size_t(y) * w * frames + size_t(f) * w + x] = Pack(pixel(f, x, y));
        const int index = Sprite_AddEmpty();
        CSprite* s = Sprite_Get(index);
        EXPECT_NE(s, nullptr);
        EXPECT_TRUE(s->LoadFromPixels(strip.data(), w * frames, h, frames, false, false, false, xo, yo, true));
        return index;
    }
    static int Solid(int w, int h, Rgba c) {
        return AddSprite(w, h, 1, [c](int, int, int) { return c; });
    }
    // Four 2 x 2 frames in the colours of kFrameColour.
    static int FourFrames() {
        return AddSprite(2, 2, 4, [](int f, int, int) { return kFrameColour[f]; });
    }

    std::vector<Rgba> Pixels() {
        // Flushing here as well lets a test count pixels without caring whether the last draw has
        // been sent. The result is in rows, so pixel (x, y) is at y * W + x.
        VertexBuilder_Flush();
        return ReadTexture(target, 0, 0, W, H);
    }
    Rgba At(int x, int y) {
        std::vector<Rgba> p = ReadTexture(target, x, y, 1, 1);
        // A read that returns nothing becomes transparent black, which matches neither the clear
        // pixel nor a frame colour, so a comparison with either fails instead of passing by
        // chance.
        return p.empty() ? Rgba{0, 0, 0, 0} : p[0];
    }
    int Drawn() {
        int n = 0;
        // Counts pixels that differ from the clear colour. A place drawn twice counts once, and a
        // sprite pixel of exactly the clear colour would not count.
        for (const Rgba& p : Pixels()) n += !(p == kClearPixel);
        return n;
    }
    void Clear() {
        // Vertices still waiting are sent first; otherwise they could be drawn after the clear and
        // show up in the next case.
        VertexBuilder_Flush();
        GR_Clear(kClear, 1.0f, GR_CLEAR_COLOUR | GR_CLEAR_DEPTH);
        VertexBuilder_Flush();
    }

    GRTexture* target = nullptr;
    CaptureConsole log;
    tagIConsole* saved = nullptr;
};

}  // namespace

// The node colour: each channel (multiply + add) x the element's channel,
// clamped and truncated; alpha limited to 1 and, for sprites and text, to 0.
TEST(SequenceNodeColour, ChannelsAndAlpha) {
    struct Case {
        const char* name;
        float mul[4], add[4];
        // Red is the lowest byte, as in the result: 0x00FF80 means r 0x80, g 0xFF, b 0.
        uint32_t blend;
        float alpha;
        bool allowNegative;
        uint32_t colour;
        float expectedAlpha;
    };
    // In the second row green is 255 * 0.5 = 127.5, truncated to 0x7F, and doubling blue leaves 0.
    // In the third, red is 255 * 0.25 = 63.75, giving 0x3F, and green at 1.5 stops at 0xFF. The
    // element's alpha scales the sum of multiply and add: (0.5 + 0.25) * 0.5 = 0.375. A sum of 3
    // is held at 1, and -1 becomes 0 unless negative values are allowed.
    const Case cases[] = {
        {"plain white", {1, 1, 1, 1}, {0, 0, 0, 0}, 0xFFFFFF, 1.0f, false, 0xFFFFFF, 1.0f},
        {"blend channels in their bytes", {1, 0.5f, 2, 1}, {0, 0, 0, 0}, 0x00FF80, 1.0f, false, 0x007F80, 1.0f},
        {"add raises and clamps", {0.25f, 1, 1, 1}, {0, 0.5f, 0, 0}, 0xFFFFFF, 1.0f, false, 0xFFFF3F, 1.0f},
        {"negative channel clamps to 0", {-1, 1, 1, 1}, {0, 0, 0, 0}, 0xFFFFFF, 1.0f, false, 0xFFFF00, 1.0f},
        {"upper byte of the blend ignored", {1, 1, 1, 1}, {0, 0, 0, 0}, 0xFF102030, 1.0f, false, 0x102030, 1.0f},
        {"alpha from element and node", {1, 1, 1, 0.5f}, {0, 0, 0, 0.25f}, 0xFFFFFF, 0.5f, false, 0xFFFFFF, 0.375f},
        {"alpha at most 1", {1, 1, 1, 2}, {0, 0, 0, 1}, 0xFFFFFF, 1.0f, false, 0xFFFFFF, 1.0f},
        {"alpha at least 0", {1, 1, 1, -1}, {0, 0, 0, 0}, 0xFFFFFF, 1.0f, false, 0xFFFFFF, 0.0f},
        {"negative alpha kept where allowed", {1, 1, 1, -1}, {0, 0, 0, 0}, 0xFFFFFF, 1.0f, true, 0xFFFFFF, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackEvalNode node;
        std::memcpy(node.colourMultiply, c.mul, sizeof(c.mul));
        std::memcpy(node.colourAdd, c.add, sizeof(c.add));
        const SequenceNodeColour got = Sequence_NodeColour(&node, c.blend, c.alpha, c.allowNegative);
        EXPECT_EQ(got.colour, c.colour);
        // Alpha stays a float and may carry rounding, while the packed colour above must match to
        // the bit.
        EXPECT_FLOAT_EQ(got.alpha, c.expectedAlpha);
    }
}

// A 4 x 2 sprite of distinct pixels placed through the element, the
// sequence origin, the node matrix and the layer offset: every sprite pixel
// lands where the expected affine map puts it, nothing else is drawn, and
// the world matrix is as before.
TEST_F(SequenceDrawTest, SpriteTrackPlacement) {
    struct Case {
        const char* name;
        float ex, ey, exs, eys, eangle;  // element
        float ox, oy;                    // sequence origin
        // The six values go to matrix elements 0, 1, 4, 5, 12 and 13; the rest keep the node's
        // defaults.
        float node[6];                   // node matrix: a, b, c, d, tx, ty
        float lx, ly;                    // layer offset
        int spriteOx, spriteOy;          // the sprite's own origin
        // u runs along the sprite's four columns and v down its two rows, y pointing down on the
        // screen.
        float map[6];                    // screen = (a u + c v + tx, b u + d v + ty)
    };
    // The expected maps are worked out by hand. In the last row the origin (2, 1) is taken off
    // first, giving (u - 2, v - 1); a counter-clockwise quarter turn makes that (v - 1, 2 - u),
    // and the element at (30, 20) moves it to (v + 29, 22 - u). In the row before, the node's
    // offset (2, 1) cancels the origin, so scaling by 2 leaves (2u + 30, 2v + 20).
    const Case cases[] = {
        {"untransformed", 0, 0, 1, 1, 0, 0, 0, {1, 0, 0, 1, 0, 0}, 0, 0, 0, 0, {1, 0, 0, 1, 0, 0}},
        {"origin lands on the element", 20, 10, 1, 1, 0, 16, 16, {1, 0, 0, 1, 16, 16}, 0, 0, 0, 0,
         {1, 0, 0, 1, 20, 10}},
        {"element scale", 10, 5, 2, 3, 0, 0, 0, {1, 0, 0, 1, 0, 0}, 0, 0, 0, 0, {2, 0, 0, 3, 10, 5}},
        {"element angle turns counter-clockwise", 20, 30, 1, 1, 90, 0, 0, {1, 0, 0, 1, 0, 0}, 0, 0, 0, 0,
         {0, -1, 1, 0, 20, 30}},
        {"node scale and offset", 0, 0, 1, 1, 0, 0, 0, {2, 0, 0, 2, 4, 6}, 0, 0, 0, 0, {2, 0, 0, 2, 4, 6}},
        {"layer offset added to the sprite", 10, 0, 1, 1, 0, 0, 0, {1, 0, 0, 1, 0, 0}, 5, 7, 0, 0,
         {1, 0, 0, 1, 15, 7}},
        {"sprite origin keeps the corner on the track", 10, 10, 1, 1, 0, 0, 0, {1, 0, 0, 1, 0, 0}, 0, 0, 3, 1,
         {1, 0, 0, 1, 10, 10}},
        {"scale about the sequence origin", 30, 20, 2, 2, 0, 2, 1, {1, 0, 0, 1, 2, 1}, 0, 0, 0, 0,
         {2, 0, 0, 2, 30, 20}},
        {"turn about the sequence origin", 30, 20, 1, 1, 90, 2, 1, {1, 0, 0, 1, 0, 0}, 0, 0, 0, 0,
         {0, -1, 1, 0, 29, 22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        const int sprite =
            AddSprite(4, 2, 1, [](int, int x, int y) { return DistinctPixel(x, y); }, c.spriteOx, c.spriteOy);
        Scene s;
        s.element.x = c.ex;
        s.element.y = c.ey;
        s.element.xscale = c.exs;
        s.element.yscale = c.eys;
        s.element.angle = c.eangle;
        s.sequence.xorigin = c.ox;
        s.sequence.yorigin = c.oy;
        s.layer.x = c.lx;
        s.layer.y = c.ly;
        s.Graphic(nullptr, &s.instance.evalNodes, sprite);
        // Graphic made the node with no offset; its matrix is now overwritten in place, before the
        // draw reads it.
        float* m = s.instance.evalNodes->matrix;
        m[0] = c.node[0];
        m[1] = c.node[1];
        m[4] = c.node[2];
        m[5] = c.node[3];
        m[12] = c.node[4];
        m[13] = c.node[5];

        float before[16], after[16];
        // The world matrix starts as the identity, so the maps in the table give screen positions
        // without a further transform.
        const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        GR_SetMatrix(eMatrix_World, moved);
        GR_GetMatrix(eMatrix_World, before);
        s.Draw();
        GR_GetMatrix(eMatrix_World, after);
        // Compared byte for byte, so a matrix brought back by calculation with a small rounding
        // error would fail.
        EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0) << "world matrix restored";

        const std::vector<Rgba> px = Pixels();
        ASSERT_EQ(px.size(), size_t(W * H));
        const float* a = c.map;
        for (int v = 0; v < 2; ++v)
            for (int u = 0; u < 4; ++u)
                for (float du : {0.25f, 0.75f})
                    for (float dv : {0.25f, 0.75f}) {
                        // Each sprite pixel is tested at four inner points, away from its edges
                        // where rounding could pick a neighbour. With element scale (2, 3) at (10,
                        // 5), the point (3.75, 1.75) of pixel (3, 1) falls on floor(17.5),
                        // floor(10.25), which is screen pixel (17, 10).
                        const float fu = u + du, fv = v + dv;
                        const int sx = int(std::floor(a[0] * fu + a[2] * fv + a[4]));
                        const int sy = int(std::floor(a[1] * fu + a[3] * fv + a[5]));
                        ASSERT_TRUE(sx >= 0 && sx < W && sy >= 0 && sy < H) << sx << "," << sy;
                        EXPECT_EQ(px[size_t(sy) * W + sx], DistinctPixel(u, v))
                            << "sprite pixel " << u << "," << v << " at " << sx << "," << sy;
                    }
        int drawn = 0;
        for (const Rgba& p : px) drawn += !(p == kClearPixel);
        // The determinant is the area one sprite pixel covers on screen, and the sprite has eight.
        // Scale 2 x 3 gives 8 * 6 = 48 and a quarter turn gives 8. Together with the samples above
        // this rules out stray pixels outside the expected shape.
        EXPECT_EQ(drawn, int(std::lround(8.0f * std::fabs(a[0] * a[3] - a[1] * a[2]))));
    }
}

// The node colour reaches the pixels of a white sprite.
TEST_F(SequenceDrawTest, SpriteTrackColour) {
    // White passes the node colour through unchanged, and an alpha of 1 keeps the clear colour
    // from mixing in.
    const int sprite = Solid(2, 2, Rgba{255, 255, 255, 255});
    Scene s;
    s.element.blend = 0x00FF80;
    s.Graphic(nullptr, &s.instance.evalNodes, sprite);
    const float mul[4] = {1, 0.5f, 2, 1};
    std::memcpy(s.instance.evalNodes->colourMultiply, mul, sizeof(mul));
    s.Draw();
    const Rgba p = At(1, 1);
    EXPECT_EQ(p.r, 0x80);
    EXPECT_EQ(p.g, 0x7F);
    EXPECT_EQ(p.b, 0x00);
}

// Which frame of a four-frame sprite a graphic track shows.
TEST_F(SequenceDrawTest, SpriteTrackFrameChoice) {
    // The cases vary the head, the key, the sequence's and the sprite's speed, and the node's
    // overrides. Speed type 1 counts sprite frames per game frame, type 0 per second.
    struct Case {
        const char* name;
        float head;
        float keyFrame, keyLength;
        bool stretch;
        float nextKey;  // -1: no second key
        float seqLength, seqSpeed;
        float spriteSpeed;
        int spriteType;
        // In the cases below 8 switches on the node's image index and 4 its image speed; without
        // the bit the value is ignored.
        uint8_t flags;
        float imageIndex, imageSpeed;
        int frames;
        int expected;  // -1: nothing drawn
    };
    // Time since the key times the rate, wrapped, gives the frame. Head 6 at 30 over 60 gives 3;
    // head 9 gives 9 mod 4 = 1; position -1 wraps to 3. A stretching key limits the time: with the
    // next key at 3 it stops at 2, and 2 * 2 = 4 wraps to 0, where an unlimited 2.5 would give 5
    // and frame 1. The last stretching key in a length of 4 stops at 3, so 3 * 2 = 6 gives frame 2
    // instead of 3.
    const Case cases[] = {
        {"one frame per game frame", 2, 0, 10, false, -1, 10, 60, 1, 1, 0, 0, 1, 4, 2},
        {"frames per second over the sequence's speed", 6, 0, 10, false, -1, 10, 60, 30, 0, 0, 0, 1, 4, 3},
        {"speed 0 is one frame per frame", 3, 0, 10, false, -1, 10, 60, 0, 0, 0, 0, 1, 4, 3},
        {"drawing sequence at speed 0 plays one frame per frame", 3, 0, 10, false, -1, 10, 0, 30, 0, 0, 0, 1, 4, 3},
        {"past the frame count wraps", 9, 0, 10, false, -1, 10, 60, 1, 1, 0, 0, 1, 4, 1},
        {"frame position -1 gives the last frame", 1, 0, 10, false, -1, 10, 60, -1, 1, 0, 0, 1, 4, 3},
        {"frame position -4 gives frame 0", 4, 0, 10, false, -1, 10, 60, -1, 1, 0, 0, 1, 4, 0},
        {"time counts from the key", 7, 5, 10, false, -1, 20, 60, 1, 1, 0, 0, 1, 4, 2},
        {"stretching key stops one frame before the next", 2.5f, 0, 1, true, 3, 10, 60, 2, 1, 0, 0, 1, 4, 0},
        {"last stretching key stops one frame before the end", 3.5f, 0, 1, true, -1, 4, 60, 2, 1, 0, 0, 1, 4, 2},
        {"head at the sequence length takes the last key", 4, 1, 3, false, -1, 4, 60, 1, 1, 0, 0, 1, 4, 3},
        {"head past the key draws nothing", 5, 0, 2, false, -1, 10, 60, 1, 1, 0, 0, 1, 4, -1},
        {"head before the only key draws nothing", 1, 2, 4, false, -1, 10, 60, 1, 1, 0, 0, 1, 4, -1},
        {"image index override truncated", 0, 0, 10, false, -1, 10, 60, 1, 1, 8, 2.7f, 1, 4, 2},
        {"image index override clamped high", 0, 0, 10, false, -1, 10, 60, 1, 1, 8, 9, 1, 4, 3},
        {"image index override clamped low", 0, 0, 10, false, -1, 10, 60, 1, 1, 8, -2, 1, 4, 0},
        {"image speed override scales the rate", 1, 0, 10, false, -1, 10, 60, 1, 1, 4, 0, 2, 4, 2},
        {"one-frame sprite always frame 0", 3, 0, 10, false, -1, 10, 60, 1, 1, 8, 3, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        const int sprite = AddSprite(2, 2, c.frames, [](int f, int, int) { return kFrameColour[f]; });
        CSprite* spr = Sprite_Get(sprite);
        spr->playbackSpeed = c.spriteSpeed;
        spr->playbackSpeedType = c.spriteType;
        Scene s;
        s.sequence.length = c.seqLength;
        s.sequence.playbackSpeed = c.seqSpeed;
        CSequenceBaseTrack* t = s.Track(eSTT_Graphic);
        Scene::Key(t, c.keyFrame, c.keyLength, Scene::Sprite(sprite), c.stretch);
        // The second key shows the same sprite; its part is to mark where the stretching first key
        // has to end.
        if (c.nextKey >= 0) Scene::Key(t, c.nextKey, 1, Scene::Sprite(sprite));
        TrackEvalNode* n = s.Node(&s.instance.evalNodes);
        n->scriptFlags = c.flags;
        n->imageIndex = c.imageIndex;
        n->imageSpeed = c.imageSpeed;
        // Both positions are the same, so the instance looks like one whose head has not moved.
        s.instance.headPosition = s.instance.previousHeadPosition = c.head;
        s.Draw();
        if (c.expected < 0)
            EXPECT_EQ(Drawn(), 0);
        else
            EXPECT_EQ(At(1, 1), kFrameColour[c.expected]);
    }
}

// A sprite with its own sequence takes its frame from that sequence's
// sprite-frames keys at the wrapped position.
TEST_F(SequenceDrawTest, SpriteOwnSequenceFrames) {
    const int sprite = FourFrames();
    // Never entered in the manager's tables, so the scenes' Clear does not reach it. It outlives
    // them all and is destroyed by hand at the end.
    CSequence& own = *new CSequence();
    own.length = 4;
    own.loopmode = eSLM_Loop;
    own.playbackSpeed = 30;
    CSequenceBaseTrack& frames = *Scene::Track(eSTT_SpriteFrames, own);
    auto frameKey = [&](float at, float len, int image) {
        auto* p = new CSpriteFramesTrackKey();
        p->imageIndex = image;
        Scene::Key(&frames, at, len, p);
    };
    // Image 2 shows over [0, 1), image 0 over [1, 3) and image 1 over [3, 4). The images are out
    // of order so that a frame taken from the position itself would not match.
    frameKey(0, 1, 2);
    frameKey(1, 2, 0);
    frameKey(3, 1, 1);
    Sprite_Get(sprite)->sequence = &own;

    // The head is halved and wrapped at 4. Head 7 gives 3.5, in the last key, image 1; head 9
    // gives 4.5, wrapped to 0.5, image 2; head 13 gives 6.5, wrapped to 2.5, image 0.
    struct Case {
        float head;
        int expected;
    };
    // The own sequence runs at 30 per second under a 60 per second drawing sequence: half speed.
    for (const Case& c : {Case{1, 2}, Case{4, 0}, Case{7, 1}, Case{9, 2}, Case{13, 0}}) {
        SCOPED_TRACE(c.head);
        Clear();
        Scene s;
        // Longer than the default 10, so that a head of 13 still lies inside the drawing sequence
        // and its key.
        s.sequence.length = 20;
        CSequenceBaseTrack* t = s.Track(eSTT_Graphic);
        Scene::Key(t, 0, 20, Scene::Sprite(sprite));
        s.Node(&s.instance.evalNodes);
        s.instance.headPosition = s.instance.previousHeadPosition = c.head;
        s.Draw();
        EXPECT_EQ(At(1, 1), kFrameColour[c.expected]);
    }
    // A first track of another kind shows frame 0.
    frames.type = eSTT_Group;
    Clear();
    Scene s;
    s.sequence.length = 20;
    CSequenceBaseTrack* t = s.Track(eSTT_Graphic);
    Scene::Key(t, 0, 20, Scene::Sprite(sprite));
    s.Node(&s.instance.evalNodes);
    // At this head the sprite-frames track would have given image 2, so red instead of blue shows
    // that the track was passed over.
    s.instance.headPosition = 1;
    s.Draw();
    EXPECT_EQ(At(1, 1), kFrameColour[0]);
    // The sprite lets go of the sequence before it is destroyed.
    Sprite_Get(sprite)->sequence = nullptr;
    SequenceObject_Destroy(&own);
}

// Disabled and parameter tracks have no node; a hidden track has one that
// it skips; the tracks after each still draw with their own nodes.
TEST_F(SequenceDrawTest, HiddenDisabledAndParameterTracksAndTheirNodes) {
    const int red = Solid(2, 2, kFrameColour[0]);
    const int green = Solid(2, 2, kFrameColour[1]);
    Scene s;
    CSequenceBaseTrack* disabled = s.Track(eSTT_Graphic);
    Scene::Key(disabled, 0, 10, Scene::Sprite(red));
    // No node is added for this track, nor for the parameter track below. If the draw took a node
    // for either, the later sprites would all land on the wrong offsets.
    disabled->AddTag(new TagDisable());
    s.Track(eSTT_Real);
    // Hidden, yet given a node at (0, 0). If the draw skipped the track without stepping past its
    // node, green would land at 0 and red at 10, and the pixel checks below would fail.
    CSequenceBaseTrack* hidden = s.Graphic(nullptr, &s.instance.evalNodes, red, 0, 0);
    hidden->AddTag(new TagInvisible());
    s.Graphic(nullptr, &s.instance.evalNodes, green, 10, 0);
    s.Graphic(nullptr, &s.instance.evalNodes, red, 20, 0);
    s.Draw();
    EXPECT_EQ(At(11, 1), kFrameColour[1]);
    EXPECT_EQ(At(21, 1), kFrameColour[0]);
    EXPECT_EQ(Drawn(), 8) << "only the two visible tracks";
}

// A nested sequence runs on its own clock from its key: local head and rate
// pick its key; its origin is not applied; its tracks use the child nodes.
TEST_F(SequenceDrawTest, NestedSequenceTrack) {
    const int red = Solid(2, 2, kFrameColour[0]);
    const int green = Solid(2, 2, kFrameColour[1]);
    struct Case {
        const char* name;
        float head;
        float outerSpeed;
        int outerType;
        float subSpeed;
        uint8_t flags;
        float imageSpeed;
        int expected;  // 0 red, 1 green, -1 nothing
    };
    // The key covers [2, 6), and the nested sequence is red over [0, 2) and green over [2, 4).
    // Head 5 is local time 3, green; at 30 over 60, or with image speed 0.5, it is 1.5, red. With
    // outer type 1 and speeds 1 and 2 the time stays 3, where dividing would give 1.5 and red. The
    // key's end is exclusive, so head 6 draws nothing.
    const Case cases[] = {
        {"local head from the key", 3, 60, 0, 60, 0, 1, 0},
        {"later local head", 5, 60, 0, 60, 0, 1, 1},
        {"half the speed per second", 5, 60, 0, 30, 0, 1, 0},
        {"frames per game frame are not divided", 5, 2, 1, 1, 0, 1, 1},
        {"image speed override", 5, 60, 0, 60, 4, 0.5f, 0},
        {"drawing sequence at speed 0", 5, 0, 0, 30, 0, 1, 1},
        {"before the key", 1, 60, 0, 60, 0, 1, -1},
        {"at the key's end", 6, 60, 0, 60, 0, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        Scene s;
        s.sequence.playbackSpeed = c.outerSpeed;
        s.sequence.playbackSpeedType = c.outerType;
        CSequence& sub = *new CSequence();
        sub.length = 4;
        sub.playbackSpeed = c.subSpeed;
        // If this origin were applied, the picture would move 8 pixels left and up, away from the
        // pixel checked below.
        sub.xorigin = 8;
        sub.yorigin = 8;
        CSequenceBaseTrack* subGraphic = Scene::Track(eSTT_Graphic, sub);
        Scene::Key(subGraphic, 0, 2, Scene::Sprite(red));
        Scene::Key(subGraphic, 2, 2, Scene::Sprite(green));

        CSequenceBaseTrack* t = s.Track(eSTT_Sequence);
        auto* payload = new CSequenceTrackKey();
        payload->sequenceIndex = 1;
        Scene::Key(t, 2, 4, payload);
        TrackEvalNode* n = s.Node(&s.instance.evalNodes, 4, 2);
        n->scriptFlags = c.flags;
        n->imageSpeed = c.imageSpeed;
        // Belongs to the nested sequence's graphic track. Its offset adds to the parent's: (4 +
        // 10, 2 + 4) = (14, 6).
        s.Node(&n->firstChild, 10, 4);
        s.instance.headPosition = s.instance.previousHeadPosition = c.head;

        // Register comes first because it empties the tables and would destroy an earlier entry;
        // the nested sequence must then be added before the draw looks up index 1. That is why the
        // scene's own Draw is not used here.
        s.Register();
        ASSERT_EQ(SequenceManager::AddSequence(&sub), 1);
        Room_DrawSequenceElement(nullptr, &s.layer, &s.element);
        VertexBuilder_Flush();
        // Each track, key and sequence entered on the way down must have been taken off the path
        // again, even when nothing was drawn.
        EXPECT_EQ(KeyframePath_Depth(), 0);
        if (c.expected < 0) {
            EXPECT_EQ(Drawn(), 0);
        } else {
            EXPECT_EQ(At(14, 6), kFrameColour[c.expected]) << "child node under the track's node";
            EXPECT_EQ(Drawn(), 4);
        }
    }
}

// A clip mask shows its subject only where the mask's opaque pixels are,
// puts the stencil and the render states back, and a second clip mask over
// the same place is not disturbed by the first.
TEST_F(SequenceDrawTest, ClipMaskTrack) {
    const Rgba white{255, 255, 255, 255}, clear{0, 0, 0, 0};
    const int leftMask = AddSprite(8, 8, 1, [&](int, int x, int) { return x < 4 ? white : clear; });
    const int rightMask = AddSprite(8, 8, 1, [&](int, int x, int) { return x >= 4 ? white : clear; });
    const int blue = Solid(12, 8, kFrameColour[2]);
    const int red = Solid(12, 8, kFrameColour[0]);

    // Builds one clip mask at (2, 2). The mask and subject tracks each have a node of their own
    // under the clip node, and their sprites sit one level deeper, so node and track trees have
    // the same shape.
    auto draw = [&](int mask, int subject, bool withSubject) {
        Scene s;
        CSequenceBaseTrack* cm = s.Track(eSTT_ClipMask);
        TrackEvalNode* cmNode = s.Node(&s.instance.evalNodes, 2, 2);
        CSequenceBaseTrack* m = Scene::Track(eSTT_ClipMask_Mask, cm);
        TrackEvalNode* mNode = s.Node(&cmNode->firstChild);
        s.Graphic(m, &mNode->firstChild, mask);
        if (withSubject) {
            CSequenceBaseTrack* sub = Scene::Track(eSTT_ClipMask_Subject, cm);
            TrackEvalNode* sNode = s.Node(&cmNode->firstChild);
            s.Graphic(sub, &sNode->firstChild, subject);
        }
        const int depth = RenderStateManager::StackDepth();
        s.Draw();
        EXPECT_EQ(RenderStateManager::StackDepth(), depth);
        EXPECT_EQ(Room_SequenceClipMaskDepth(), 0);
        EXPECT_EQ(RenderStateManager::GetRenderState(eRenderState_StencilEnable), 0u);
        // The mask sprite itself must not show, so colour writing has to be back at its default
        // once the draw is over, or later drawing would be lost.
        EXPECT_EQ(RenderStateManager::GetRenderState(eRenderState_ColorWriteEnable),
                  RenderStateManager::DefaultRenderState(eRenderState_ColorWriteEnable));
    };

    draw(leftMask, blue, false);
    // The mask sprite is opaque white, so a single pixel here would mean that the mask itself
    // reached the colour buffer.
    EXPECT_EQ(Drawn(), 0) << "no subject: nothing";

    draw(leftMask, blue, true);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The left mask is opaque in its columns 0 to 3 and all 8 rows. Moved by (2, 2) that
            // is x 2 to 5 and y 2 to 9, while the subject alone would reach x 13.
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 10;
            ASSERT_EQ(At(x, y), inside ? kFrameColour[2] : kClearPixel) << x << "," << y;
        }

    // The target is not cleared in between, so the blue result must survive. The right mask's
    // columns 4 to 7 land on x 6 to 9; a stencil mark left at x 2 to 5 would let red through over
    // the blue.
    draw(rightMask, red, true);
    EXPECT_EQ(At(3, 5), kFrameColour[2]) << "the first mask left no stencil behind";
    EXPECT_EQ(At(7, 5), kFrameColour[0]);
    EXPECT_EQ(At(11, 5), kClearPixel);
    // Two areas of 4 x 8 that do not overlap.
    EXPECT_EQ(Drawn(), 64);
}

// A clip mask inside another one's subject shows its own subject only where
// both masks are opaque, and the stencil and states come back after both.
TEST_F(SequenceDrawTest, NestedClipMasks) {
    const Rgba white{255, 255, 255, 255}, clear{0, 0, 0, 0};
    // The outer mask is opaque in columns 0 to 7 and the inner in 4 to 11, so they share columns 4
    // to 7. Using just one of them would show eight columns instead of four.
    const int outerMask = AddSprite(16, 8, 1, [&](int, int x, int) { return x < 8 ? white : clear; });
    const int innerMask = AddSprite(16, 8, 1, [&](int, int x, int) { return x >= 4 && x < 12 ? white : clear; });
    const int green = Solid(16, 8, kFrameColour[1]);
    Scene s;
    // clip mask > (mask > outer mask sprite, subject > clip mask > (mask > inner mask sprite, subject > green))
    auto clipMask = [&](CSequenceBaseTrack* parent, TrackEvalNode** nodes, int mask, CSequenceBaseTrack** subjectList,
                        TrackEvalNode** subjectNodes) {
        // Called once for the outer mask with no parent and once inside the first call's subject.
        // The subject track and its node are handed back together, because the next level needs
        // both to keep tracks and nodes in step.
        CSequenceBaseTrack* cm = parent != nullptr ? Scene::Track(eSTT_ClipMask, parent) : s.Track(eSTT_ClipMask);
        TrackEvalNode* cmNode = s.Node(nodes);
        CSequenceBaseTrack* m = Scene::Track(eSTT_ClipMask_Mask, cm);
        TrackEvalNode* mNode = s.Node(&cmNode->firstChild);
        s.Graphic(m, &mNode->firstChild, mask);
        CSequenceBaseTrack* sub = Scene::Track(eSTT_ClipMask_Subject, cm);
        TrackEvalNode* sNode = s.Node(&cmNode->firstChild);
        *subjectList = sub;
        *subjectNodes = sNode;
    };
    CSequenceBaseTrack* outerSubject = nullptr;
    TrackEvalNode* outerSubjectNode = nullptr;
    clipMask(nullptr, &s.instance.evalNodes, outerMask, &outerSubject, &outerSubjectNode);
    CSequenceBaseTrack* innerSubject = nullptr;
    TrackEvalNode* innerSubjectNode = nullptr;
    clipMask(outerSubject, &outerSubjectNode->firstChild, innerMask, &innerSubject, &innerSubjectNode);
    s.Graphic(innerSubject, &innerSubjectNode->firstChild, green);

    const int depth = RenderStateManager::StackDepth();
    s.Draw();
    EXPECT_EQ(RenderStateManager::StackDepth(), depth);
    EXPECT_EQ(Room_SequenceClipMaskDepth(), 0);
    EXPECT_EQ(RenderStateManager::GetRenderState(eRenderState_StencilEnable), 0u);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(At(x, 3), x >= 4 && x < 8 ? kFrameColour[1] : kClearPixel) << x;
    // Four shared columns by eight rows.
    EXPECT_EQ(Drawn(), 32);
    // Filled with a non-zero value, so that pixels the read did not write would count as marks
    // instead of passing as a clean stencil.
    std::vector<uint8_t> stencil(size_t(W) * H, 0xAA);
    ASSERT_TRUE(Gpu_ReadStencil(GR_Texture_GetGpuTarget(target), 0, 0, W, H, stencil.data()));
    int marked = 0;
    for (uint8_t v : stencil) marked += v != 0;
    EXPECT_EQ(marked, 0) << "both undo passes took their marks back";
}

// Text that fits its frame is drawn whole; wrapped text larger than its
// frame is cut at the frame, and the states come back afterwards.
TEST_F(SequenceDrawTest, TextTrackFrame) {
    // The built-in default font draws the text.
    BuiltinImage_SetTable(BuiltinImage_DefaultTable());
    // Drops any default font made earlier, so that the font used here comes after the image table
    // has been set.
    Font_FreeDefault();
    auto draw = [&](const char* text, bool wrap, float fw, float fh) {
        Clear();
        Scene s;
        CSequenceBaseTrack* t = s.Track(eSTT_Text);
        auto* p = new CTextTrackKey();
        // The key gets a heap copy of its own, as a string literal could not be released with it.
        p->text = MemStrDup(text);
        p->wrap = wrap;
        Scene::Key(t, 0, 10, p);
        TrackEvalNode* n = s.Node(&s.instance.evalNodes, 4, 4);
        // The flag marks the two frame sizes below as set on this node.
        n->paramFlags = TrackEvalNode_HasFrameSize;
        n->frameSizeX = fw;
        n->frameSizeY = fh;
        Draw_SetColour(0x123456);
        Draw_SetAlpha(0.5f);
        // Read back instead of taking 0.5 for granted, so the later exact comparison holds in
        // whatever form the draw state keeps alpha.
        const float alpha = Draw_GetAlpha();
        s.Draw();
        EXPECT_EQ(Draw_GetColour() & 0xFFFFFF, 0x123456u);
        EXPECT_EQ(Draw_GetAlpha(), alpha);
        EXPECT_EQ(RenderStateManager::GetRenderState(eRenderState_StencilEnable), 0u);
        EXPECT_EQ(RenderStateManager::GetRenderState(eRenderState_ColorWriteEnable),
                  RenderStateManager::DefaultRenderState(eRenderState_ColorWriteEnable));
    };
    // Counts drawn pixels to the right of or below the given limits; those to the left or above
    // are not looked at.
    auto drawnOutside = [&](int right, int bottom) {
        const std::vector<Rgba> px = Pixels();
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if ((x >= right || y >= bottom) && !(px[size_t(y) * W + x] == kClearPixel)) ++n;
        return n;
    };
    const char* kText = "AB AB AB AB AB AB AB";

    // Without wrapping the frame does not clip.
    draw(kText, false, 30, 20);
    // The node sits at (4, 4), so a 30 x 20 frame with its one extra pixel ends at x 35 and y 25.
    // Text beyond that shows that this string really is too large for the frame, which gives the
    // wrapped case below its meaning.
    EXPECT_GT(drawnOutside(4 + 31, 4 + 21), 0);

    // Wrapped text taller than its frame: nothing beyond (fw + 1, fh + 1).
    draw(kText, true, 30, 20);
    EXPECT_GT(Drawn(), 0) << "the part inside the frame";
    EXPECT_EQ(drawnOutside(4 + 31, 4 + 21), 0);
    // The clip leaves no stencil marks behind, not even under the glyphs, so
    // later clipped text cannot show through them.
    std::vector<uint8_t> stencil(size_t(W) * H, 0xAA);
    ASSERT_TRUE(Gpu_ReadStencil(GR_Texture_GetGpuTarget(target), 0, 0, W, H, stencil.data()));
    int marked = 0;
    for (uint8_t v : stencil) marked += v != 0;
    EXPECT_EQ(marked, 0);

    // A frame that holds the text draws all of it.
    draw("AB", true, 60, 40);
    const int whole = Drawn();
    // The captured console text is added to a failure, as it may tell why no glyphs came out.
    EXPECT_GT(whole, 0) << log.text;
    draw("AB", false, 60, 40);
    // The unwrapped draw is not clipped, so an equal count means that the clip took nothing from
    // text that fits.
    EXPECT_EQ(Drawn(), whole);
}

// Instance tracks draw the instances the sequence owns, at their own room
// position (the element's transform does not apply), and skip those that
// are not drawn by the sequence, invisible or deactivated.
TEST_F(SequenceDrawTest, InstanceTrackDrawsOwnedInstances) {
    const int green = Solid(2, 2, kFrameColour[1]);
    // The instances point to this object on the stack, so they are deleted below before it goes
    // out of scope.
    CObjectDef object(0);
    std::vector<CInstance*> made;
    auto make = [&](float x, float y, uint32_t clearFlags, uint32_t setFlags) {
        auto* inst = new CInstance(x, y, Instance_NextId(), 0, false);
        inst->object = &object;
        inst->sprite_index = green;
        // The clear mask is applied last and wins, so passing the visible flag as clearFlags
        // removes the bit this line has just set.
        inst->instanceFlags = (inst->instanceFlags | INSTANCE_FLAG_VISIBLE | setFlags) & ~clearFlags;
        // Owned instances are stored by id, so the draw can find them only through the id table.
        Instance_AddToIdTable(inst);
        made.push_back(inst);
        return inst;
    };
    CInstance* shown = make(40, 30, 0, 0);
    // Lacks the constructed flag and stands for the instance that is not drawn by the sequence,
    // although it has an ownership record like the others.
    CInstance* notOwned = make(10, 30, INSTANCE_FLAG_CONSTRUCTED, 0);
    CInstance* hidden = make(20, 30, INSTANCE_FLAG_VISIBLE, 0);
    CInstance* inactive = make(30, 30, 0, INSTANCE_FLAG_DEACTIVATED);

    Scene s;
    s.element.x = 5;
    s.element.y = 5;
    s.element.xscale = 2;
    CSequenceBaseTrack* t = s.Track(eSTT_Instance);
    // The Key helper files a single payload on channel 0; here one key holds five, one per
    // channel.
    auto* map = new KeyChannelMap(1);
    std::vector<CInstanceTrackKey*> payloads;
    // One more payload than there are instances: channel 4 gets no ownership record and must
    // simply draw nothing.
    for (int i = 0; i < 5; ++i) {
        payloads.push_back(new CInstanceTrackKey());
        payloads.back()->channel = i;
        map->Insert(i, payloads.back());
    }
    ASSERT_TRUE(t->GetKeyframeStore()->AddKeyframe(0, 10, false, false, map));
    // An offset that should have no effect. Applied by mistake, it or the element's scale would
    // move the square away from (40, 30).
    s.Node(&s.instance.evalNodes, 7, 7);
    const CKeyframe* key = t->GetKeyframeStore()->keys[0];
    const CInstance* byChannel[4] = {shown, notOwned, hidden, inactive};
    for (int i = 0; i < 4; ++i) {
        KeyframePathKey path;
        // The path of sequence, track, key and payload is the lookup key and must hold the same
        // pointers in the same order as the path the draw builds.
        path.items = {&s.sequence, t, key, payloads[size_t(i)]};
        s.instance.ownedInstances[path] = SequenceOwnedInstance{byChannel[i]->id, 0};
    }
    s.Draw();

    EXPECT_EQ(At(40, 30), kFrameColour[1]);
    EXPECT_EQ(At(41, 31), kFrameColour[1]);
    EXPECT_EQ(Drawn(), 4) << "only the owned, visible, active instance";
    for (CInstance* inst : made) {
        // Taken out of the id table before the delete, so the table never holds a pointer to freed
        // memory.
        Instance_RemoveFromIdTable(inst);
        delete inst;
    }
}

// A particle track makes its key's system when first drawn, keeps it under
// the track's id for the evaluation to step, and destroys it once no key is
// under the head.
TEST_F(SequenceDrawTest, ParticleTrackMakesAndDropsItsSystem) {
    const ParticleHooks savedHooks = g_particleHooks;
    // Static, so that the hooks below can use them without a capture.
    static int room = 0;
    static int32_t elements = 0;
    g_particleHooks.layerModel = [] { return true; };
    // The room is just a non-null address. It must not be read as a room, and the hooks that
    // receive it ignore it.
    g_particleHooks.currentRoom = [] { return reinterpret_cast<CRoom*>(&room); };
    g_particleHooks.addElementAtDepth = [](CRoom*, int32_t, int32_t) { return ++elements; };
    g_particleHooks.deleteElement = [](CRoom*, int32_t, bool) {};
    twdata::ParticleEmitterAsset emitter;
    emitter.name = "dots";
    emitter.mode = 0;
    emitter.number = 1;
    twdata::ParticleSystemAsset system;
    system.name = "ps_dots";
    system.emitters = {0};
    twdata::Writer w;
    twdata::AddParticleEmitters(w, {emitter});
    twdata::AddParticleSystems(w, {system});
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w.Build(&bytes, &error)) << error;
    // Finds a chunk by its tag and returns where its data starts. The scan begins after the 8-byte
    // header of the whole file; each chunk has a 4-byte tag and a 4-byte length before its data. A
    // chunk of 12 bytes at offset 8 has its data at 16 and the next chunk at 28. The result 0
    // means not found, as no data can start there.
    auto chunk = [&](const char* tag, size_t* length) -> size_t {
        for (size_t at = 8; at + 8 <= bytes.size();) {
            uint32_t n;
            // Copied out because the length may sit at any byte offset, aligned or not.
            std::memcpy(&n, &bytes[at + 4], 4);
            if (std::memcmp(&bytes[at], tag, 4) == 0) {
                *length = n;
                return at + 8;
            }
            at += 8 + n;
        }
        return 0;
    };
    size_t psemLength = 0, psysLength = 0;
    const size_t psem = chunk("PSEM", &psemLength), psys = chunk("PSYS", &psysLength);
    ASSERT_TRUE(ParticleEmitterAssets_Load(bytes.data(), bytes.size(), psem, psemLength));
    ASSERT_TRUE(ParticleSystemAssets_Load(bytes.data(), bytes.size(), psys, psysLength));

    Scene s;
    CSequenceBaseTrack* t = s.Track(eSTT_Particle);
    auto* key = new CParticleTrackKey();
    key->particleSystemIndex = 0;
    // The key covers [0, 5): head 1 lies under it, and head 7 is past it but still inside the
    // sequence's length of 10.
    Scene::Key(t, 0, 5, key);
    s.Node(&s.instance.evalNodes);
    s.element.headPosition = 0;
    s.instance.headPosition = 1;
    s.Draw();
    const auto* entry = s.instance.particleSystems.Find(t->id);
    ASSERT_NE(entry, nullptr);
    // The id is copied out of the entry because a later draw removes the entry, while the id is
    // still needed to check that the system is gone.
    const int32_t made = entry->v;
    ASSERT_TRUE(ParticleSystem_Exists(made));
    EXPECT_EQ(ParticleSystem_Get(made)->automaticDraw, 0) << "drawn by the track, not the room";
    EXPECT_EQ(ParticleSystem_Get(made)->automaticUpdate, 0) << "stepped by the evaluation";
    // Drawing again at the same head must find the system already made; a new one per draw would
    // give another id.
    s.Draw();
    EXPECT_EQ(s.instance.particleSystems.Find(t->id)->v, made) << "kept while its key is under the head";
    s.instance.headPosition = 7;
    s.Draw();
    EXPECT_EQ(s.instance.particleSystems.Find(t->id), nullptr);
    EXPECT_FALSE(ParticleSystem_Exists(made));
    ParticleSystem_DestroyAll();
    ParticleAssets_Free();
    ParticleType_DestroyAll();
    // The hooks go back last, so the destroy calls above still run with the test's own.
    g_particleHooks = savedHooks;
}

// Missing records draw nothing and leave the matrix and the path as they were.
TEST_F(SequenceDrawTest, MissingRecordsDrawNothing) {
    const int sprite = Solid(2, 2, kFrameColour[0]);
    struct Case {
        const char* name;
        // Changes one thing in a scene that would otherwise draw, before the scene is registered.
        std::function<void(Scene&)> spoil;
    };
    const Case cases[] = {
        {"control: drawn", [](Scene&) {}},
        {"no sequence instance", [](Scene& s) { s.element.instance = -1; }},
        {"instance id out of range", [](Scene& s) { s.element.instance = 7; }},
        {"no evaluation nodes", [](Scene& s) {
             // Destroyed and then set to null, so that the instance does not hold a pointer to a
             // node that is gone when it is destroyed itself.
             SequenceObject_Destroy(s.instance.evalNodes);
             s.instance.evalNodes = nullptr;
         }},
        {"no sequence", [](Scene& s) { s.instance.sequenceIndex = 3; }},
        {"sprite does not exist", [](Scene& s) {
             static_cast<CGraphicTrackKey*>(s.FirstKey()->GetFirstChannel())->spriteIndex = 99;
         }},
        {"payload of another kind", [](Scene& s) {
             auto* e = s.FirstKey()->channels->Find(0);
             // The old payload is destroyed and another kind put in the same map entry, so the key
             // still has a payload on channel 0, only of the wrong type.
             SequenceObject_Destroy(e->v);
             e->v = new CTextTrackKey();
         }},
        {"key without payload", [](Scene& s) {
             // The payload is fetched and destroyed while the map still has it; after the removal
             // there would be no way to reach it.
             SequenceObject_Destroy(s.FirstKey()->channels->Find(0)->v);
             s.FirstKey()->channels->Remove(0);
         }},
        {"track without keys", [](Scene& s) { s.sequence.firstTrack->GetKeyframeStore()->SetKeys(nullptr, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        Scene s;
        // A shift that makes the element's matrix differ from the one before the draw, so a
        // missing restore would show in the comparison.
        s.element.x = 3;
        s.Graphic(nullptr, &s.instance.evalNodes, sprite);
        c.spoil(s);
        float before[16], after[16];
        GR_GetMatrix(eMatrix_World, before);
        s.Draw();
        GR_GetMatrix(eMatrix_World, after);
        EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);
        EXPECT_EQ(KeyframePath_Depth(), 0);
        // The control case draws the 2 x 2 sprite, which proves that the zeros of the other cases
        // come from the record that was spoilt.
        EXPECT_EQ(Drawn(), std::string(c.name) == "control: drawn" ? 4 : 0);
    }
}

// A linked track reads its keys from the end of its link chain.
TEST_F(SequenceDrawTest, LinkedTrackUsesTheChainsKeys) {
    const int green = Solid(2, 2, kFrameColour[1]);
    Scene s;
    // Belongs to no sequence, so it can be reached only by its id through the link.
    CSequenceBaseTrack* source = SequenceTrack_Create(eSTT_Graphic);
    Scene::Key(source, 0, 10, Scene::Sprite(green));
    CSequenceBaseTrack* middle = SequenceTrack_Create(eSTT_Graphic);
    // Has no keys of its own, just a link. Nor has the drawn track, so green can appear only if
    // both links are followed.
    middle->AddTag(new TagLink(source->id));
    CSequenceBaseTrack* t = s.Track(eSTT_Graphic);
    t->AddTag(new TagLink(middle->id));
    s.Node(&s.instance.evalNodes);
    s.Draw();
    EXPECT_EQ(At(1, 1), kFrameColour[1]);
    // The two loose tracks are in no list that the scene's clean-up walks, so they are destroyed
    // here.
    SequenceObject_Destroy(source);
    SequenceObject_Destroy(middle);
}

}  // namespace SequenceDraw_test
