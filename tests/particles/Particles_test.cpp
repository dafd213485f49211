// Particle types, systems and emitters on their own: the tables' slot
// reuse, type defaults, the data file's emitter and system assets (written
// by the data writer), emitters, the simulation (life, death and step
// particles, gravity, alpha and colour over life, emitter regions) and the
// drawing through recording hooks (six vertices per shape particle, draw
// order, additive blending and where an emitter's drawing stops). Systems on
// layers run against a stand-in room of named and dynamic layers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/Error.h"
#include "core/ErrorReport.h"
#include "core/Random.h"
#include "datawriter/DataWriter.h"
#include "particles/Particle_Main.h"
#include "support/CaptureConsole.h"

namespace Particles_test {

namespace {

// ---- a stand-in room of layers and particle elements ----
struct FakeLayer {
    // Layers are matched by id or by depth depending on the hook. The tests give their own layers
    // small ids, well below the first generated one.
    int32_t id, depth;
    // A dynamic layer is found by its exact depth and skipped by the name lookup; a named layer is
    // the other way round. A system's way into the next room depends on which kind it sat on.
    bool dynamic;
    std::string name;
};
// Passed through the particle code as an opaque CRoom pointer. An element ties one system to one
// layer, and deleting the element leaves the layer in place.
struct FakeRoom {
    std::vector<FakeLayer> layers;
    std::map<int32_t, std::pair<int32_t, int32_t>> elements;  // element -> (layer, system)
    // Generated layer ids start at 100 so that they do not collide with the ids a test writes by
    // hand. Element ids start at 1.
    int32_t nextElement = 1, nextLayer = 100;
    // The pointer goes into the vector, so it must not be kept across a push_back, which may move
    // the layers. An unknown id gives null.
    FakeLayer* Find(int32_t id) {
        for (FakeLayer& l : layers)
            if (l.id == id) return &l;
        return nullptr;
    }
    // The layer id is stored unchecked, so callers pass one they have just found or made. A fresh
    // room stores its first element under 1, returns 1 and leaves the counter at 2.
    int32_t AddTo(int32_t layer, int32_t system) {
        elements[nextElement] = {layer, system};
        return nextElement++;
    }
};
// The hooks capture nothing, so they reach the running test's state through globals. Pointing this
// at another FakeRoom is how a test changes rooms.
FakeRoom* g_room = nullptr;
// Read by the hook at each call, so a test can switch the layer model off halfway through.
bool g_layerModel = true;
// The cast is undone by Of before any hook touches the room; a real CRoom member must not be read
// through this pointer.
CRoom* Room() { return reinterpret_cast<CRoom*>(g_room); }
FakeRoom* Of(CRoom* room) { return reinterpret_cast<FakeRoom*>(room); }

// ---- recording drawing hooks ----
struct SpriteDraw {
    int32_t sprite, subimage;
    float x, y, xs, ys, angle;
    uint32_t colour;
    float alpha;
};
// What the drawing hooks saw, in call order. Shape particles show up in textures, sprite particles
// in sprites, so the sizes of the two lists tell how each particle was drawn.
struct Recording {
    std::vector<ParticleVertex> vertices;
    std::vector<void*> textures;  // per 6 vertices
    std::vector<SpriteDraw> sprites;
    // A blend mode change is one entry here even though it alters four render states; those four
    // are not listed separately.
    std::vector<std::string> states;  // blend mode and state changes in order
    std::map<int, uint32_t> renderStates;
    int frames = 4;  // of sprite 3 (sprite 4 has none)
};
Recording* g_rec = nullptr;
// Room for 100 shape particles of six vertices each. DrawVertices hands the block out piece by
// piece, so a test that draws more in one call needs a larger block.
ParticleVertex g_vertexBlock[600];

void InstallHooks() {
    ParticleHooks& h = g_particleHooks;
    // Starts from empty hooks, so nothing a previous test replaced, such as the allocVerts that
    // DrawVertices installs, is carried over.
    h = ParticleHooks();
    h.layerModel = [] { return g_layerModel; };
    h.currentRoom = [] { return Room(); };
    h.targetRoom = [] { return Room(); };
    // Shares an existing dynamic layer of exactly this depth and otherwise makes one. A named
    // layer at the same depth is passed over, so a system placed by depth does not land on it.
    h.addElementAtDepth = [](CRoom* room, int32_t depth, int32_t system) {
        FakeRoom* r = Of(room);
        for (FakeLayer& l : r->layers)
            if (l.dynamic && l.depth == depth) return r->AddTo(l.id, system);
        r->layers.push_back({r->nextLayer++, depth, true, ""});
        // The id is read back from the new last layer, because the counter has already moved on to
        // the next one.
        return r->AddTo(r->layers.back().id, system);
    };
    // Unlike placing by depth, this makes no layer: an unknown id gives -1, which the test of a
    // missing layer relies on.
    h.addElementToLayer = [](CRoom* room, int32_t layerId, int32_t system) {
        FakeRoom* r = Of(room);
        return r->Find(layerId) != nullptr ? r->AddTo(layerId, system) : -1;
    };
    // Erasing an unknown element does nothing, so a second delete of the same id is harmless here.
    h.deleteElement = [](CRoom* room, int32_t element, bool) { Of(room)->elements.erase(element); };
    // Reports false and leaves the output untouched when the room does not hold the element, as
    // with an element id left over from another room.
    h.elementLayer = [](CRoom* room, int32_t element, ParticleLayerInfo* out) {
        FakeRoom* r = Of(room);
        auto it = r->elements.find(element);
        if (it == r->elements.end()) return false;
        // No hook removes a layer, so the id stored with the element is still found and the result
        // is used without a null check.
        const FakeLayer* l = r->Find(it->second.first);
        *out = {l->id, l->depth, l->dynamic, l->dynamic ? nullptr : l->name.c_str()};
        return true;
    };
    // A dynamic layer's name comes out as an empty string here, whereas elementLayer gives null
    // for it.
    h.findLayer = [](CRoom* room, int32_t id, ParticleLayerInfo* out) {
        const FakeLayer* l = Of(room)->Find(id);
        if (l == nullptr) return false;
        *out = {l->id, l->depth, l->dynamic, l->name.c_str()};
        return true;
    };
    // Finds a named layer without regard to case and makes one at the given depth if there is
    // none. The depth does not matter when the name is found: "Effects" asked for at 100 matches
    // "EFFECTS" at depth 7.
    h.layerByName = [](CRoom* room, const char* name, int32_t depth) {
        FakeRoom* r = Of(room);
        for (FakeLayer& l : r->layers)
            if (!l.dynamic && strcasecmp(l.name.c_str(), name) == 0) return l.id;
        r->layers.push_back({r->nextLayer++, depth, false, name});
        return r->layers.back().id;
    };
    // Sprite 4 exists but reports no frames below, which gives the tests a sprite that passes the
    // existence check and still cannot be drawn.
    h.spriteExists = [](int32_t sprite) { return sprite == 3 || sprite == 4; };
    h.spriteFrames = [](int32_t sprite) { return sprite == 3 ? g_rec->frames : 0; };
    h.drawSprite = [](int32_t sprite, int32_t subimage, float x, float y, float xs, float ys, float angle,
                      uint32_t colour, float alpha) {
        g_rec->sprites.push_back({sprite, subimage, x, y, xs, ys, angle, colour, alpha});
    };
    // Makes distinct non-null values to compare, not real textures: image 4 becomes 0x1004. They
    // must not be dereferenced.
    h.makeBuiltinTexture = [](int n) { return reinterpret_cast<void*>(static_cast<intptr_t>(0x1000 + n)); };
    // Nothing was allocated for the made-up texture pointers, so there is nothing to release.
    h.freeTexture = [](void*) {};
    // Hands out the same six vertices each time, so a later particle overwrites an earlier one.
    // Tests that look at vertices go through DrawVertices, which swaps this hook.
    h.allocVerts = [](void* texture, int n) -> void* {
        // Two triangles make one quad, so a shape particle asks for six vertices at a time.
        EXPECT_EQ(n, 6);
        g_rec->textures.push_back(texture);
        return g_vertexBlock;
    };
    // A quarter is exact in a float, so the tests can compare the vertices' z for equality.
    h.drawDepth = [] { return 0.25f; };
    h.getRenderState = [](int s) { return g_rec->renderStates[s]; };
    // Updates the stored value as well as the list, so a test can check both the order of the
    // calls and the state they leave behind.
    h.setRenderState = [](int s, uint32_t v) {
        g_rec->renderStates[s] = v;
        g_rec->states.push_back("state " + std::to_string(s) + "=" + std::to_string(v));
    };
    h.setBlendMode = [](int mode) {
        g_rec->states.push_back("blend " + std::to_string(mode));
        // Gives the four states a value they do not start with, 101 for mode 1. If the drawing
        // failed to put the saved values back, the difference would show.
        for (int s : {6, 7, 34, 35}) g_rec->renderStates[s] = 100 + static_cast<uint32_t>(mode);
    };
}

class ParticlesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_room = &room;
        g_rec = &rec;
        g_layerModel = true;
        InstallHooks();
        // Each state starts out equal to its own number, so a correct restore reads as "state
        // 6=6".
        for (int s : {6, 7, 34, 35}) rec.renderStates[s] = static_cast<uint32_t>(s);
        Particles_Init();
        // A fixed seed makes random choices repeat from run to run, which keeps the statistical
        // checks steady.
        Random_SetSeed(1234);
        saved = DebugConsole;
        DebugConsole = &console;
        Error_SetSuppressed(true);
        // The counter of raised errors runs on from test to test, so each test counts from where
        // it began.
        errorsBefore = Error_RaisedCount();
    }
    void TearDown() override {
        g_room = nullptr;  // a test's own later rooms are gone by now
        // Runs while the hooks and the recording are still in place, because shutting down may
        // call them. They are taken away further down.
        Particles_Shutdown();
        ParticleAssets_Free();
        DebugConsole = saved;
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        g_particleHooks = ParticleHooks();
        g_room = nullptr;
        g_rec = nullptr;
    }
    // A type that lives `life` steps and moves nowhere.
    static int32_t Type(int32_t life = 100) {
        const int32_t t = ParticleType_Create();
        // Equal limits leave the random choice one outcome, so the step at which a particle dies
        // is known exactly.
        ParticleType_Get(t)->lifeMin = ParticleType_Get(t)->lifeMax = life;
        return t;
    }
    // Draws the system and collects every vertex written since the last call.
    std::vector<ParticleVertex> DrawVertices(int32_t system, uint32_t colour = 0xFFFFFF, float alpha = 1.0f) {
        std::vector<ParticleVertex> out;
        // The hook below works out its place in the block from the size of this list, so clearing
        // it makes each call start again at the first vertex.
        rec.textures.clear();
        // Each allocation gets the next six vertices of one block.
        g_particleHooks.allocVerts = [](void* texture, int) -> void* {
            // The texture is recorded first, so the first allocation sees a size of 1 and gets
            // offset 0, the second sees 2 and gets offset 6.
            g_rec->textures.push_back(texture);
            return &g_vertexBlock[6 * (g_rec->textures.size() - 1)];
        };
        ParticleSystem_Draw(system, colour, alpha);
        // Copied out by value, since the next call writes over the same block. Sprite particles
        // add nothing here.
        for (size_t i = 0; i < 6 * rec.textures.size(); ++i) out.push_back(g_vertexBlock[i]);
        return out;
    }
    int Errors() const { return Error_RaisedCount() - errorsBefore; }

    FakeRoom room;
    Recording rec;
    CaptureConsole console;
    tagIConsole* saved = nullptr;
    int errorsBefore = 0;
};

TEST_F(ParticlesTest, TypesTakeTheLowestFreeSlotAndGrowByOne) {
    EXPECT_EQ(ParticleType_Create(), 0);
    EXPECT_EQ(ParticleType_Create(), 1);
    EXPECT_EQ(ParticleType_Create(), 2);
    // A hole in the middle is filled before the table grows: the next create returns 1 and the
    // slot count stays at 3.
    ParticleType_Destroy(1);
    EXPECT_FALSE(ParticleType_Exists(1));
    EXPECT_EQ(ParticleType_Create(), 1);
    EXPECT_EQ(ParticleType_Slots(), 3);
    EXPECT_EQ(ParticleType_Create(), 3);
    EXPECT_EQ(ParticleType_Slots(), 4);
    int32_t maxIndex = 0, slots = 0;
    // Types 0, 1 and 2 remain, so the count is 3 and the highest index 2, while the table keeps
    // its four slots. Destroying a type does not shrink it.
    ParticleType_Destroy(3);
    EXPECT_EQ(Particles_CountTypes(&maxIndex, &slots), 3);
    EXPECT_EQ(maxIndex, 2);
    EXPECT_EQ(slots, 4);
    // Systems the same way.
    EXPECT_EQ(ParticleSystem_Create(-1, false), 0);
    EXPECT_EQ(ParticleSystem_Create(-1, false), 1);
    ParticleSystem_Destroy(0);
    EXPECT_EQ(ParticleSystem_Create(-1, false), 0);
    // Without the layer model no system is made.
    g_layerModel = false;
    EXPECT_EQ(ParticleSystem_Create(-1, false), -1);
}

TEST_F(ParticlesTest, TypeDefaultsAndClearKeepsAdditive) {
    const int32_t id = ParticleType_Create();
    CParticleType* t = ParticleType_Get(id);
    EXPECT_EQ(t->sprite, -1);
    EXPECT_EQ(t->animate, 1);
    EXPECT_EQ(t->sizeMin, 1.0f);
    EXPECT_EQ(t->sizeMax, 1.0f);
    EXPECT_EQ(t->xscale, 1.0f);
    EXPECT_EQ(t->lifeMin, 100);
    EXPECT_EQ(t->lifeMax, 100);
    EXPECT_EQ(t->gravDir, 270.0f);
    EXPECT_EQ(t->colour[0], 0xFFFFFFu);
    EXPECT_EQ(t->colour[2], 0xFFFFFFu);
    // The entries behind the three life colours start at zero, not white.
    EXPECT_EQ(t->colour[3], 0u);
    EXPECT_EQ(t->alpha3, 1.0f);
    EXPECT_EQ(t->additive, 0);
    // Changes four fields away from their defaults, so the checks after the clear can tell kept
    // values from reset ones.
    t->additive = 1;
    t->colour[4] = 200;
    t->lifeMin = 3;
    t->shape = 5;
    ParticleType_Clear(id);
    EXPECT_EQ(t->additive, 1) << "clearing keeps additive blending";
    EXPECT_EQ(t->colour[4], 200u);
    EXPECT_EQ(t->lifeMin, 100);
    EXPECT_EQ(t->shape, 0);
}

// Writes a data file with PSEM and PSYS chunks and loads the chunks from it.
struct AssetFile {
    std::vector<uint8_t> bytes;
    // Returns the offset of the chunk's contents, behind its tag and length, or 0 if there is no
    // such chunk; the length is then left alone, so callers set it to 0 first.
    size_t Chunk(const char* tag, size_t* length) const {
        // Starts behind the file's own eight-byte header. A chunk at 8 with length 20 has its
        // contents at 16 and the next chunk header at 36.
        for (size_t at = 8; at + 8 <= bytes.size();) {
            uint32_t n;
            // Copied byte by byte because the length need not be aligned for a uint32_t.
            std::memcpy(&n, &bytes[at + 4], 4);
            if (std::memcmp(&bytes[at], tag, 4) == 0) {
                *length = n;
                return at + 8;
            }
            at += 8 + n;
        }
        return 0;
    }
};

AssetFile WriteAssets(const std::vector<twdata::ParticleEmitterAsset>& emitters,
                      const std::vector<twdata::ParticleSystemAsset>& systems) {
    twdata::Writer w;
    twdata::AddParticleEmitters(w, emitters);
    twdata::AddParticleSystems(w, systems);
    AssetFile f;
    std::string error;
    EXPECT_TRUE(w.Build(&f.bytes, &error)) << error;
    return f;
}

bool LoadAssets(const AssetFile& f) {
    size_t psemLength = 0, psysLength = 0;
    // Emitters are loaded first and a failure there skips the systems, which refer to emitters by
    // index.
    const size_t psem = f.Chunk("PSEM", &psemLength), psys = f.Chunk("PSYS", &psysLength);
    return ParticleEmitterAssets_Load(f.bytes.data(), f.bytes.size(), psem, psemLength) &&
           ParticleSystemAssets_Load(f.bytes.data(), f.bytes.size(), psys, psysLength);
}

TEST_F(ParticlesTest, DataFileEmittersBecomeTypesAndSystemsListThemLastFirst) {
    twdata::ParticleEmitterAsset a, b, c;
    a.name = "A";
    a.mode = 1;  // burst
    a.number = 5;
    a.x = 100, a.y = 50, a.width = 20, a.height = 10;
    a.colours[0] = 0x80112233u;
    a.colours[1] = 0xFF445566u;
    a.colours[2] = 0x00778899u;
    a.lifeMin = 7.9f, a.lifeMax = 12.2f;
    a.size[0] = 0.5f, a.size[2] = 0.1f;
    a.gravity = 0.3f, a.gravityDirection = 180.0f;
    a.deathType = 2, a.deathNumber = -4;
    a.frame = 2.7f;
    a.additive = 5;
    b.name = "B";
    b.mode = 0;  // stream
    b.number = 2;
    // The copy streams two particles a step like B and differs from it in having no name.
    c = b;
    c.name = "";
    twdata::ParticleSystemAsset s;
    s.name = "ps_three";
    s.originX = 4;
    s.drawOrder = 1;
    s.emitters = {0, 1, 2};
    ASSERT_TRUE(LoadAssets(WriteAssets({a, b, c}, {s})));

    ASSERT_EQ(ParticleEmitterAssets_Count(), 3);
    const CParticleEmitter* ea = ParticleEmitterAsset_Get(0);
    EXPECT_STREQ(ea->name, "A");
    EXPECT_EQ(ParticleEmitterAsset_Get(2)->name, nullptr) << "no name stays null";
    EXPECT_EQ(ea->mode, 1);
    // The asset stores a centre and a size, the emitter stores edges: 100 with width 20 becomes 90
    // to 110, and 50 with height 10 becomes 45 to 55.
    EXPECT_EQ(ea->xmin, 90.0f);
    EXPECT_EQ(ea->xmax, 110.0f);
    EXPECT_EQ(ea->ymin, 45.0f);
    EXPECT_EQ(ea->ymax, 55.0f);
    // Loading made a particle type for the emitter entry, and the emitter refers to it by its
    // index in the type table.
    const CParticleType* t = ParticleType_Get(ea->particleType);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->colourMode, 2);
    EXPECT_EQ(t->colour[0], 0x80112233u);
    // The alphas come from the top bytes of the three colours: 0x80 is 128 / 255, 0xFF is 1 and
    // 0x00 is 0. The colour word itself keeps its top byte.
    EXPECT_NEAR(t->alpha1, 128 / 255.0f, 1e-6);
    EXPECT_EQ(t->alpha2, 1.0f);
    EXPECT_EQ(t->alpha3, 0.0f);
    // The file holds lifetimes and the frame as floats, and the type holds whole numbers with the
    // fraction cut off: 7.9 becomes 7, 12.2 becomes 12 and frame 2.7 becomes 2.
    EXPECT_EQ(t->lifeMin, 7);
    EXPECT_EQ(t->lifeMax, 12);
    EXPECT_EQ(t->frame, 2);
    EXPECT_EQ(t->sizeMin, 0.5f);
    EXPECT_EQ(t->sizeIncr, 0.1f);
    EXPECT_EQ(t->gravDir, 180.0f);
    EXPECT_EQ(t->deathNumber, -4);
    // Any additive value other than zero in the file is brought down to 1; the entry had 5.
    EXPECT_EQ(t->additive, 1);
    ASSERT_EQ(ParticleSystemAssets_Count(), 1);
    EXPECT_EQ(ParticleSystemAsset_Find("ps_three"), 0);
    EXPECT_EQ(ParticleSystemAsset_Find("PS_THREE"), -1) << "exact names only";
    EXPECT_EQ(ParticleSystemAsset_Get(0)->originX, 4);

    const int32_t system = ParticleSystem_CreateFromAsset(0, -1, false, -1);
    ASSERT_GE(system, 0);
    const CParticleSystem* ps = ParticleSystem_Get(system);
    ASSERT_EQ(ps->emitterCount, 3);
    EXPECT_EQ(ps->emitters[0]->name, nullptr) << "emitter 0 is C";
    EXPECT_STREQ(ps->emitters[1]->name, "B");
    EXPECT_STREQ(ps->emitters[2]->name, "A");
    EXPECT_EQ(ps->emitters[2]->particleCount, 5) << "a burst emitter emits at instantiation";
    EXPECT_EQ(ps->emitters[1]->particleCount, 0);
    for (int i = 0; i < 3; ++i) ParticleSystem_Update(system);
    // A's particles live at least 7 steps, so none has died after three updates and a count above
    // 5 could come from streaming alone.
    EXPECT_EQ(ps->emitters[2]->particleCount, 5) << "and never streams";
    // Three updates of two particles each. Nothing was streamed when the system was made, as the
    // zero before the updates shows.
    EXPECT_EQ(ps->emitters[1]->particleCount, 6) << "a stream emitter emits every step";
    EXPECT_EQ(Particles_LiveEmitterCount(), 3);
}

TEST_F(ParticlesTest, BrokenAssetChunksFailWithAReason) {
    twdata::ParticleEmitterAsset e;
    twdata::ParticleSystemAsset s;
    s.emitters = {0};
    const AssetFile good = WriteAssets({e}, {s});
    size_t psemLength = 0, psysLength = 0;
    const size_t psem = good.Chunk("PSEM", &psemLength), psys = good.Chunk("PSYS", &psysLength);
    struct Case {
        const char* what;
        bool system;
        // Counted from the chunk's contents, behind the tag and the length, to match what Chunk
        // returns.
        size_t at;  // offset from the chunk start
        uint32_t value;
    };
    // The offsets fit a file with one emitter and one system. Another entry would lengthen the
    // offset table and shift what lies behind it, such as the emitter count at 8 + 4 + 16 = 28.
    const Case cases[] = {
        {"an entry count past the chunk", false, 4, 1000},
        {"an entry offset past the file", false, 8, 0x7FFFFFF0u},
        {"a name outside the file", false, psemLength - 188 + 0, 0x7FFFFFF0u},
        {"an emitter count past the file", true, 8 + 4 + 16, 0x40000000u},
        {"a system entry offset past the file", true, 8, 0xFFFFFFF0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy, so a failure has one cause.
        AssetFile f = good;
        const size_t chunk = c.system ? psys : psem;
        std::memcpy(&f.bytes[chunk + c.at], &c.value, 4);
        const bool ok = c.system ? ParticleSystemAssets_Load(f.bytes.data(), f.bytes.size(), chunk, psysLength)
                                 : ParticleEmitterAssets_Load(f.bytes.data(), f.bytes.size(), chunk, psemLength);
        EXPECT_FALSE(ok);
        // A failed load must leave a text behind for the caller to report; the wording is not
        // fixed here.
        EXPECT_STRNE(Particles_LoadError(), "");
    }
    EXPECT_FALSE(ParticleEmitterAssets_Load(good.bytes.data(), good.bytes.size(), psem, 4)) << "shorter than its header";
    // The chunk claims 64 bytes but starts four bytes before the end of the file, so even its
    // header does not fit.
    EXPECT_FALSE(ParticleEmitterAssets_Load(good.bytes.data(), good.bytes.size(), good.bytes.size() - 4, 64));
}

TEST_F(ParticlesTest, EmittersReuseFreedIndicesAndTheOldParticlesGoThen) {
    const int32_t system = ParticleSystem_Create(-1, false);
    const int32_t type = Type();
    const int32_t e0 = ParticleEmitter_Create(system);
    const int32_t e1 = ParticleEmitter_Create(system);
    EXPECT_EQ(e0, 0);
    EXPECT_EQ(e1, 1);
    ParticleEmitter_Region(system, e1, 0, 10, 0, 10, 0, 0);
    ParticleSystem_Burst(system, e1, type, 4);
    ParticleEmitter_Destroy(system, e1);
    EXPECT_FALSE(ParticleEmitter_Exists(system, e1));
    // Counts emitters that have not been destroyed. The destroyed one drops out at once although
    // its particles are still being updated.
    EXPECT_EQ(Particles_LiveEmitterCount(), 1);
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_CountParticles(system), 4) << "a destroyed emitter's particles live on";
    // Making the emitter again clears what the old one left in the slot, which is why the four
    // particles that survived the update are gone on the next line.
    EXPECT_EQ(ParticleEmitter_Create(system), 1) << "its index is reused";
    EXPECT_EQ(ParticleSystem_CountParticles(system), 0) << "and its old particles vanish then";
    EXPECT_EQ(Particles_LiveEmitterCount(), 2);
    // Cleared emitters get the made values.
    CParticleEmitter* e = ParticleEmitter_Get(system, 1);
    ParticleEmitter_Stream(system, 1, type, 3);
    ParticleEmitter_Clear(system, 1);
    EXPECT_EQ(e->mode, -1);
    EXPECT_EQ(e->number, 0);
    // A cleared emitter names type 0, which may be a real type. It is the mode of -1 that marks it
    // as idle.
    EXPECT_EQ(e->particleType, 0);
    ParticleSystem_Destroy(system);
    EXPECT_EQ(Particles_LiveEmitterCount(), 0);
}

TEST_F(ParticlesTest, StreamAndCreateOnMissingThingsWriteTheirConsoleTexts) {
    const int32_t system = ParticleSystem_Create(-1, false);
    const int32_t type = Type();
    ParticleEmitter_Stream(99, 0, type, 1);
    EXPECT_NE(console.text.find("part_emitter_stream :: particle system does not exist!"), std::string::npos);
    ParticleEmitter_Stream(system, 3, type, 1);
    EXPECT_NE(console.text.find("part_emitter_stream :: specified emitter does not exist"), std::string::npos);
    ParticleSystem_CreateParticles(99, 0, 0, type, 1);
    EXPECT_NE(console.text.find("part_particles_create :: particle system does not exist!"), std::string::npos);
    ParticleSystem_CreateParticles(system, 0, 0, 42, 1);
    EXPECT_NE(console.text.find("part_particles_create :: particle type does not exist!"), std::string::npos);
    ParticleSystem_CreateParticles(system, 0, 0, -1, 1);
    EXPECT_EQ(ParticleSystem_CountParticles(system), 0);
    // Creating particles makes an emitter on demand, as later tests see when they read emitter 0.
    // The type is checked before that, so a refused call leaves the system empty.
    EXPECT_EQ(ParticleSystem_Get(system)->emitterCount, 0) << "nothing was made for them";
    ParticleSystem_CreateParticles(system, 0, 0, type, -3);
    EXPECT_EQ(ParticleSystem_CountParticles(system), 0) << "a negative count makes none here";
}

TEST_F(ParticlesTest, LifeDeathAndStepParticles) {
    const int32_t system = ParticleSystem_Create(-1, false);
    const int32_t shortLived = Type(1);
    ParticleSystem_CreateParticles(system, 5, 6, shortLived, 10);
    ASSERT_EQ(ParticleSystem_CountParticles(system), 10);
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_CountParticles(system), 0) << "life 1..1 dies at the first update";

    // Death number 3: three at the last position (they are appended to the
    // same emitter and handled in the same pass, living on).
    const int32_t child = Type(50);
    const int32_t parent = Type(1);
    ParticleType_Get(parent)->deathType = child;
    ParticleType_Get(parent)->deathNumber = 3;
    ParticleSystem_CreateParticles(system, 7, 8, parent, 2);
    ParticleSystem_Update(system);
    const CParticleEmitter* e = ParticleEmitter_Get(system, 0);
    // Two parents with three children each make 6, and the parents themselves are gone.
    ASSERT_EQ(e->particleCount, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(e->particles[i]->type, child);
        EXPECT_EQ(e->particles[i]->x, 7.0f);
        EXPECT_EQ(e->particles[i]->y, 8.0f);
    }
    ParticleSystem_ClearParticles(system);

    // Death number -4: one in four, about.
    ParticleType_Get(parent)->deathNumber = -4;
    // About 1000 of the 4000 should leave a child. The bounds lie 150 to either side, more than
    // five standard deviations of roughly 27, so a correct one-in-four draw stays well inside.
    ParticleSystem_CreateParticles(system, 0, 0, parent, 4000);
    ParticleSystem_Update(system);
    const int32_t born = ParticleSystem_CountParticles(system);
    EXPECT_GT(born, 850);
    EXPECT_LT(born, 1150);
    ParticleSystem_ClearParticles(system);

    // A step particle of the particle's own type is an error, and none is made.
    const int32_t selfish = Type(10);
    ParticleType_Get(selfish)->stepType = selfish;
    ParticleType_Get(selfish)->stepNumber = 1;
    ParticleSystem_CreateParticles(system, 0, 0, selfish, 1);
    ParticleSystem_Update(system);
    // One particle was updated once, so the error is raised once. The particle itself lives on.
    EXPECT_EQ(Errors(), 1);
    EXPECT_STREQ(Error_LastRaised(), "Error: a particle cannot spawn another of the same type");
    EXPECT_EQ(ParticleSystem_CountParticles(system), 1);
    // Another step type works every step.
    ParticleType_Get(selfish)->stepType = child;
    ParticleSystem_Update(system);
    // The original particle and one child. The child has no step type of its own and adds nothing.
    EXPECT_EQ(ParticleSystem_CountParticles(system), 2);
}

TEST_F(ParticlesTest, SpawnCascadesEndTheirPassAtTheLimit) {
    const int32_t system = ParticleSystem_Create(-1, false);
    // Dying at once into its own type: each handled particle leaves one new.
    const int32_t phoenix = Type(1);
    ParticleType_Get(phoenix)->deathType = phoenix;
    ParticleType_Get(phoenix)->deathNumber = 1;
    // In a single pass the particle dies, its successor is handled and dies too, and so on until
    // the limit stops the chain. Without the limit this update would not end.
    ParticleSystem_CreateParticles(system, 0, 0, phoenix, 1);
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_CountParticles(system), 1) << "the one left unhandled lives on";
    // The particle left over starts a new chain in the next pass, so the limit applies to each
    // pass and not to the system's whole life.
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_CountParticles(system), 1);
    ParticleSystem_ClearParticles(system);

    // Two types stepping each other: the pass handles the first particle and
    // the limit's worth of appended ones, each of which appends one more.
    const int32_t a = Type(100), b = Type(100);
    ParticleType_Get(a)->stepType = b;
    ParticleType_Get(a)->stepNumber = 1;
    ParticleType_Get(b)->stepType = a;
    ParticleType_Get(b)->stepNumber = 1;
    ParticleSystem_CreateParticles(system, 0, 0, a, 1);
    ParticleSystem_Update(system);
    // One particle to begin with, then the first one and the limit's worth of appended ones each
    // add one: 1 + 1 + kParticleCascadeLimit.
    EXPECT_EQ(ParticleSystem_CountParticles(system), kParticleCascadeLimit + 2);
    // The two types spawn each other and not themselves, so the same-type error does not apply.
    EXPECT_EQ(Errors(), 0);
}

TEST_F(ParticlesTest, GravityAlphaAndColourOverLife) {
    const int32_t system = ParticleSystem_Create(-1, false);
    const int32_t falling = Type(100);
    ParticleType_Get(falling)->gravAmount = 0.5f;
    ParticleType_Get(falling)->gravDir = 270.0f;
    ParticleSystem_CreateParticles(system, 10, 20, falling, 1);
    ParticleSystem_Update(system);
    const CParticle* p = ParticleEmitter_Get(system, 0)->particles[0];
    EXPECT_NEAR(Particle_Direction(p), 270.0f, 1e-3);
    EXPECT_NEAR(Particle_Speed(p), 0.5f, 1e-6);
    // 270 degrees points down the screen, where y grows. The speed gained from gravity already
    // moves the particle in the same step, or y would still be 20.
    EXPECT_NEAR(p->y, 20.5f, 1e-5);
    EXPECT_NEAR(p->x, 10.0f, 1e-5);
    ParticleSystem_ClearParticles(system);

    // Alpha 1 -> 2 -> 3 and colours 1 -> 2 -> 3 over the two halves of a life of 10.
    const int32_t fading = Type(10);
    CParticleType* t = ParticleType_Get(fading);
    // Alphas above 1 are allowed here and show that the blend does not clamp them.
    t->alpha1 = 1.0f, t->alpha2 = 2.0f, t->alpha3 = 3.0f;
    t->colourMode = 2;
    t->colour[0] = 0x000000, t->colour[1] = 0x0000C8, t->colour[2] = 0x00C8C8;
    ParticleSystem_CreateParticles(system, 0, 0, fading, 1);
    // The pointer is kept across the updates below. The particle lives 10 steps and the last check
    // is at age 9, so it is still there.
    const CParticle* q = ParticleEmitter_Get(system, 0)->particles[0];
    EXPECT_EQ(q->alpha, 1.0f);
    EXPECT_EQ(q->colour, 0u);
    struct Want {
        int age;
        float alpha;
        uint32_t colour;
    };
    // Each half of the life takes 5 steps. At age 7, two fifths into the second half, alpha is 2 +
    // 0.4 and the middle colour byte is 200 x 2 / 5 = 80, or 0x50. At age 1 the low byte is 200 /
    // 5 = 40, or 0x28.
    const Want wants[] = {{1, 1.2f, 0x000028}, {5, 2.0f, 0x0000C8}, {7, 2.4f, 0x0050C8}, {9, 2.8f, 0x00A0C8}};
    int age = 0;
    for (const Want& w : wants) {
        // The age carries over from one entry to the next, so the entries must be in ascending
        // order.
        while (age < w.age) {
            ParticleSystem_Update(system);
            ++age;
        }
        SCOPED_TRACE(w.age);
        EXPECT_EQ(q->age, w.age);
        EXPECT_NEAR(q->alpha, w.alpha, 1e-5);
        EXPECT_EQ(q->colour, w.colour);
    }
}

TEST_F(ParticlesTest, EmitterRegionsPlaceParticlesInsideTheirShape) {
    const int32_t system = ParticleSystem_Create(-1, false);
    const int32_t type = Type();
    const int32_t e = ParticleEmitter_Create(system);
    for (int distribution : {0, 1, 2}) {
        SCOPED_TRACE(distribution);
        ParticleEmitter_Region(system, e, 100, 200, 50, 90, 1, distribution);  // ellipse
        ParticleSystem_Burst(system, e, type, 500);
        const CParticleEmitter* em = ParticleEmitter_Get(system, e);
        for (int32_t i = 0; i < em->particleCount; ++i) {
            // Scales the region to a unit circle: its centre is (150, 70) and its half sizes are
            // 50 and 20. A point is inside the ellipse when the squares add up to at most 1.
            const float u = (em->particles[i]->x - 150) / 50, v = (em->particles[i]->y - 70) / 20;
            EXPECT_LE(u * u + v * v, 1.0f + 1e-4f) << em->particles[i]->x << ", " << em->particles[i]->y;
        }
        ParticleSystem_ClearParticles(system);
    }
    // The line runs from (0, 0) to (100, 50), so each particle on it has y equal to half its x.
    ParticleEmitter_Region(system, e, 0, 100, 0, 50, 3, 0);  // line: on the diagonal
    ParticleSystem_Burst(system, e, type, 200);
    const CParticleEmitter* em = ParticleEmitter_Get(system, e);
    ASSERT_EQ(em->particleCount, 200);
    for (int32_t i = 0; i < em->particleCount; ++i)
        EXPECT_NEAR(em->particles[i]->y, em->particles[i]->x / 2, 1e-3);
    // A burst of a missing type gives dead particles that the next update removes.
    ParticleSystem_ClearParticles(system);
    ParticleSystem_Burst(system, e, 77, 3);
    EXPECT_EQ(ParticleSystem_CountParticles(system), 3);
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_CountParticles(system), 0);
}

TEST_F(ParticlesTest, ShapeParticlesAreSixVerticesOnTheShapeTexture) {
    const int32_t system = ParticleSystem_Create(-1, false);
    // The system's position is added before the centre is truncated: 10.75 + 0.5 = 11.25 gives 11,
    // while truncating first would give 10.5.
    ParticleSystem_SetPosition(system, 0.5f, 100.0f);
    const int32_t type = Type();
    CParticleType* t = ParticleType_Get(type);
    t->shape = 3;
    t->sizeMin = t->sizeMax = 0.5f;
    t->xscale = 2.0f;
    t->colour[0] = 0x204080;
    t->alpha1 = 0.5f;
    ParticleSystem_CreateParticles(system, 10.75f, 20.25f, type, 1);
    // Only the red channel is dimmed by the given colour: 0x20 x 0x80 / 255 is 16.06, cut to 0x10.
    // Green and blue are multiplied by 255 / 255 and stay 0x40 and 0x80.
    const std::vector<ParticleVertex> v = DrawVertices(system, 0x80FFFF, 1.0f);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(rec.textures[0], Particles_ShapeTexture(3));
    EXPECT_EQ(rec.textures[0], reinterpret_cast<void*>(0x1000 + 4)) << "shape 3 is built-in image 4";
    // Centre truncated to (11, 120); half size 32 x (0.5 x 2) by 32 x 0.5.
    const float want[6][4] = {{-21, 104, 0, 0}, {43, 104, 1, 0}, {43, 136, 1, 1},
                              {43, 136, 1, 1},  {-21, 136, 0, 1}, {-21, 104, 0, 0}};
    // Colour: each channel times the given one / 255, truncated; alpha 0.5 -> 127.
    const uint32_t word = 127u << 24 | 0x10 << 16 | 0x40 << 8 | 0x80;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[size_t(i)].x, want[i][0]);
        EXPECT_EQ(v[size_t(i)].y, want[i][1]);
        EXPECT_EQ(v[size_t(i)].u, want[i][2]);
        EXPECT_EQ(v[size_t(i)].v, want[i][3]);
        EXPECT_EQ(v[size_t(i)].colour, word);
        // The depth comes from the drawDepth hook and is the same for all six vertices.
        EXPECT_EQ(v[size_t(i)].z, 0.25f);
    }
    // A turned particle: 90 degrees maps (lx, ly) to (ly, -lx) around the centre.
    ParticleSystem_ClearParticles(system);
    t->angMin = t->angMax = 90.0f;
    ParticleSystem_CreateParticles(system, 10.75f, 20.25f, type, 1);
    const std::vector<ParticleVertex> r = DrawVertices(system);
    ASSERT_EQ(r.size(), 6u);
    // The corner (-32, -16) turns into (-16, 32), so the first vertex lands at (-5, 152). The sine
    // and cosine are not exact, hence the tolerance.
    EXPECT_NEAR(r[0].x, 11 + -16, 1e-4);  // (left, top) = (-32, -16)
    EXPECT_NEAR(r[0].y, 120 + 32, 1e-4);
}

TEST_F(ParticlesTest, DrawOrderZeroDrawsTheNewestFirst) {
    const int32_t system = ParticleSystem_Create(-1, false);
    const int32_t type = Type();
    // The particles sit at x = 0, 100 and 200 in order of age. Vertices 0, 6 and 12 are the same
    // corner of each quad, so comparing their x gives the drawing order.
    for (int i = 0; i < 3; ++i) ParticleSystem_CreateParticles(system, float(i * 100), 0, type, 1);
    std::vector<ParticleVertex> v = DrawVertices(system);
    ASSERT_EQ(v.size(), 18u);
    EXPECT_LT(v[0].x, v[6].x) << "oldest first by default";
    ParticleSystem_SetDrawOrder(system, false);
    v = DrawVertices(system);
    ASSERT_EQ(v.size(), 18u);
    EXPECT_GT(v[0].x, v[6].x);
    EXPECT_GT(v[6].x, v[12].x);
}

TEST_F(ParticlesTest, AdditiveBlendingIsSwitchedOnceAndTheSavedStatesPutBack) {
    const int32_t system = ParticleSystem_Create(-1, false);
    const int32_t plain = Type(), additive = Type();
    ParticleType_Get(additive)->additive = 1;
    // The plain particle splits the additive ones into a run of two and a run of one, so the
    // states are saved, switched and put back twice for three additive particles.
    for (int32_t type : {additive, additive, plain, additive}) ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    DrawVertices(system);
    const std::vector<std::string> want = {"blend 1",    "state 6=6",  "state 7=7",  "state 34=34", "state 35=35",
                                           "blend 1",    "state 6=6",  "state 7=7",  "state 34=34", "state 35=35"};
    EXPECT_EQ(rec.states, want);
    // The blend mode hook left 101 in these states, so finding the starting values means the
    // restore after the last particle ran as well.
    for (int s : {6, 7, 34, 35}) EXPECT_EQ(rec.renderStates[s], uint32_t(s));
}

TEST_F(ParticlesTest, AnEmittersDrawingStopsAtBrokenParticles) {
    const int32_t system = ParticleSystem_Create(-1, false);
    const int32_t good = Type();
    const int32_t sprite = Type();
    ParticleType_Get(sprite)->sprite = 3;
    ParticleType_Get(sprite)->stretch = 1;
    const int32_t noFrames = Type();
    ParticleType_Get(noFrames)->sprite = 4;
    const int32_t badShape = Type();
    ParticleType_Get(badShape)->shape = 14;
    const int32_t lifeless = Type(0);

    // Sprites: the subimage stretched over the life (frame + 4 x age / 100).
    ParticleSystem_CreateParticles(system, 1, 2, sprite, 1);
    // At age 50 of 100 the stretched subimage is 0 + 4 x 50 / 100 = 2, halfway through the
    // sprite's four frames.
    for (int i = 0; i < 50; ++i) ParticleSystem_Update(system);
    ParticleSystem_CreateParticles(system, 3, 4, good, 1);
    DrawVertices(system);
    ASSERT_EQ(rec.sprites.size(), 1u);
    EXPECT_EQ(rec.sprites[0].subimage, 2);
    // The sprite particle goes through drawSprite and takes no vertices, so the one texture
    // belongs to the shape particle behind it.
    EXPECT_EQ(rec.textures.size(), 1u);

    struct Case {
        const char* what;
        int32_t type;
    };
    for (const Case& c : {Case{"a particle without life", lifeless}, Case{"a sprite without frames", noFrames},
                          Case{"a shape outside 0..13", badShape}}) {
        SCOPED_TRACE(c.what);
        ParticleSystem_ClearParticles(system);
        // DrawVertices clears the textures itself, but the sprites list keeps growing until a test
        // empties it.
        rec.sprites.clear();
        ParticleSystem_CreateParticles(system, 0, 0, good, 1);
        // No update runs before the drawing, so the lifeless particle is still in the emitter
        // between the two good ones.
        ParticleSystem_CreateParticles(system, 0, 0, c.type, 1);
        ParticleSystem_CreateParticles(system, 0, 0, good, 1);
        DrawVertices(system);
        EXPECT_EQ(rec.textures.size(), 1u) << "the particle after it is not drawn";
    }
    // An additive particle before the stop still gets the states back.
    ParticleType_Get(good)->additive = 1;
    rec.states.clear();
    ParticleSystem_ClearParticles(system);
    ParticleSystem_CreateParticles(system, 0, 0, good, 1);
    ParticleSystem_CreateParticles(system, 0, 0, lifeless, 1);
    DrawVertices(system);
    // One blend change and four restored states, although the drawing stopped at the second
    // particle.
    ASSERT_EQ(rec.states.size(), 5u);
    EXPECT_EQ(rec.states.back(), "state 35=35");
}

TEST_F(ParticlesTest, SystemsFollowTheGameFromRoomToRoom) {
    // One named and one dynamic layer, so that both ways of following a room change are covered.
    room.layers = {{1, 100, false, "Effects"}, {2, -50, true, ""}};
    const int32_t named = ParticleSystem_Create(1, true);
    const int32_t dynamic = ParticleSystem_Create(2, true);
    const int32_t temporary = ParticleSystem_Create(1, false);
    EXPECT_EQ(ParticleSystem_Get(named)->depth, 100.0f) << "a system takes its layer's depth";
    EXPECT_EQ(ParticleSystem_GetLayer(named), 1);
    EXPECT_EQ(ParticleSystem_GetLayer(dynamic), 2);
    EXPECT_EQ(ParticleSystem_Create(55, false), -1) << "a missing layer";

    ParticleSystem_RoomEnd();
    EXPECT_TRUE(room.elements.empty()) << "systems leave the ending room's layers";
    // This system was made without the persistent flag, so it ends with the room, while the two
    // persistent ones stay without an element.
    EXPECT_FALSE(ParticleSystem_Exists(temporary));
    ASSERT_TRUE(ParticleSystem_Exists(named));

    FakeRoom next;
    // The new room numbers its layers and elements differently, so an id kept from the old room
    // would not be found here.
    next.nextLayer = 500;
    next.nextElement = 50;
    // The room is switched between the end and the start call: the first takes elements out of the
    // old room, the second puts them into whichever room the hooks report.
    g_room = &next;
    ParticleSystem_RoomStart();
    ParticleLayerInfo layer;
    ASSERT_TRUE(g_particleHooks.elementLayer(Room(), ParticleSystem_Get(named)->layerElement, &layer));
    EXPECT_STREQ(layer.name, "Effects") << "made with the remembered name";
    EXPECT_EQ(layer.depth, 100) << "at the system's depth";
    EXPECT_FALSE(layer.dynamic);
    ASSERT_TRUE(g_particleHooks.elementLayer(Room(), ParticleSystem_Get(dynamic)->layerElement, &layer));
    EXPECT_TRUE(layer.dynamic);
    EXPECT_EQ(layer.depth, -50) << "a dynamic layer's system comes back at its own depth";

    // A room that has the named layer already gets the system on it.
    ParticleSystem_RoomEnd();
    FakeRoom third;
    // The name differs in case and the depth is 7, not the system's 100, so a match here can come
    // from the name alone.
    third.layers = {{9, 7, false, "EFFECTS"}};
    g_room = &third;
    ParticleSystem_RoomStart();
    EXPECT_EQ(ParticleSystem_GetLayer(named), 9);
}

TEST_F(ParticlesTest, ADepthChangeAppliesAfterTheNextEventPhase) {
    const int32_t system = ParticleSystem_Create(-1, false);
    const int32_t element = ParticleSystem_Get(system)->layerElement;
    ParticleSystem_SetDepth(system, -20.7f);
    // The later value wins and its fraction is cut off toward zero, so the layer made has depth
    // -30.
    ParticleSystem_SetDepth(system, -30.7f);
    EXPECT_EQ(ParticleSystem_Get(system)->layerElement, element) << "nothing moves before the phase ends";
    ParticleSystem_ApplyDepthChanges();
    ParticleLayerInfo layer;
    ASSERT_TRUE(g_particleHooks.elementLayer(Room(), ParticleSystem_Get(system)->layerElement, &layer));
    EXPECT_EQ(layer.depth, -30);
    // The element on the old layer is gone too; otherwise there would be two.
    EXPECT_EQ(room.elements.size(), 1u) << "queued once, moved once";
    // A destroyed system's queued change does nothing.
    ParticleSystem_SetDepth(system, 5);
    // Destroyed while its change is still queued. Applying the queue must then neither touch the
    // missing system nor put a new element into the room.
    ParticleSystem_Destroy(system);
    ParticleSystem_ApplyDepthChanges();
    EXPECT_TRUE(room.elements.empty());
}

}  // namespace

}  // namespace Particles_test
