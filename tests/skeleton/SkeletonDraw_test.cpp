// Skeleton drawing through recording hooks (the batcher, render states,
// shader uniforms and lines replaced by a recorder): blend states per slot
// and put back after the draw, the tint uniform's uploads, clipping, bounds
// drawn in the draw colour, the draw-collision flag, and drawing at a time
// when there is no animation to divide by.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "skeleton/SkeletonAnimation_Class.h"
#include "skeleton/SkeletonParts.h"
#include "skeleton/Skeleton_Hooks.h"

namespace SkeletonDraw_test {

namespace {

struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

struct Event {
    std::string kind;  // "tris", "lines", "line", "uniform", "flush"
    int32_t texture = -1;
    uint32_t src = 0, dest = 0;  // blend states in force
    float value[4] = {0, 0, 0, 0};
    std::vector<Vertex>* vertices = nullptr;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct Recorder {
    std::vector<Event> events;
    std::deque<std::vector<Vertex>> buffers;
    std::map<int, uint32_t> states = {{6, 105}, {7, 106}, {34, 134}, {35, 135}};
    int setStateCalls = 0;
    const void* shader = nullptr;
    std::map<const void*, int> uniforms;  // shader -> index of the tint uniform
    bool blendModes = false;
    uint32_t drawColour = 0xFF00FF00u;
    void* instance = nullptr;
    CSkeletonInstance* state = nullptr;

    int Count(const std::string& kind) const {
        int n = 0;
        for (const Event& e : events) n += e.kind == kind;
        return n;
    }
    std::vector<const Event*> Of(const std::string& kind) const {
        std::vector<const Event*> out;
        for (const Event& e : events)
            if (e.kind == kind) out.push_back(&e);
        return out;
    }
};
Recorder* g_rec = nullptr;

void Install() {
    SkeletonHooks& h = g_skeletonHooks;
    h.allocVerts = [](int primitive, int32_t texture, int n) -> void* {
        g_rec->buffers.emplace_back(size_t(n));
        Event e;
        e.kind = primitive == 4 ? "tris" : "lines";
        e.texture = texture;
        e.src = g_rec->states[6];
        e.dest = g_rec->states[7];
        e.vertices = &g_rec->buffers.back();
        g_rec->events.push_back(e);
        return g_rec->buffers.back().data();
    };
    h.flush = [] { g_rec->events.push_back(Event{"flush"}); };
    h.userShader = []() -> const void* { return g_rec->shader; };
    h.shaderUniform = [](const void* shader, const char* name) {
        EXPECT_STREQ(name, "tw_SpineTintBlackColour");
        auto it = g_rec->uniforms.find(shader);
        return it != g_rec->uniforms.end() ? it->second : -1;
    };
    h.setUniformF = [](int, int count, const float* values) {
        EXPECT_EQ(count, 4);
        Event e{"uniform"};
        std::memcpy(e.value, values, sizeof e.value);
        g_rec->events.push_back(e);
    };
    h.getRenderState = [](int s) { return g_rec->states[s]; };
    h.setRenderState = [](int s, uint32_t v) {
        ++g_rec->setStateCalls;
        g_rec->states[s] = v;
    };
    h.blendModes = [] { return g_rec->blendModes; };
    h.drawDepth = [] { return 0.5f; };
    h.drawColour = [] { return g_rec->drawColour; };
    h.drawLine = [](float x1, float y1, float x2, float y2) {
        Event e{"line"};
        e.x1 = x1, e.y1 = y1, e.x2 = x2, e.y2 = y2;
        g_rec->events.push_back(e);
    };
    h.currentInstance = []() -> void* { return g_rec->instance; };
    h.instanceState = [](void*) { return g_rec->state; };
    // The recorder's instance is no instance of the world.
    h.performOther = nullptr;
    h.instanceSprite = nullptr;
    h.imageSpeed = nullptr;
}

constexpr float X = 100, Y = 60;
constexpr int32_t kPageTexture = 7;

class SkeletonDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_skeletonHooks;
        g_rec = &rec;
        Install();
        Skeleton_ResetDrawState();
        sprite = new CSkeletonSprite("no-such-skeleton.json", -1);
        ASSERT_TRUE(sprite->BuildFromTexts(kPartsAtlas, int(std::strlen(kPartsAtlas)), kPartsJson,
                                           int(std::strlen(kPartsJson)), "", nullptr));
        // The page's texture, as the data file gives it.
        sprite->atlas->pages->rendererObject = new PageTexture{nullptr, kPageTexture, 1};
        state = new CSkeletonInstance(sprite);
        spBone_setYDown(1);
        state->Pose(0, X, Y, 1, 1, 0, nullptr, nullptr);
    }
    void TearDown() override {
        delete state;
        delete sprite;
        g_skeletonHooks = saved_;
        Skeleton_ResetDrawState();
        g_rec = nullptr;
    }
    void Render(uint32_t colour = 0xFFFFFF, float alpha = 1) {
        sprite->RenderSkeleton(state->skeleton, colour, alpha, 0, X, Y);
    }
    static void Bounds(const std::vector<Vertex>& v, float* minX, float* minY, float* maxX, float* maxY) {
        *minX = *minY = 1e9f;
        *maxX = *maxY = -1e9f;
        for (const Vertex& p : v) {
            *minX = std::fmin(*minX, p.x), *maxX = std::fmax(*maxX, p.x);
            *minY = std::fmin(*minY, p.y), *maxY = std::fmax(*maxY, p.y);
        }
    }
    static double Area(const std::vector<Vertex>& v) {
        double a = 0;
        for (size_t i = 0; i + 2 < v.size(); i += 3)
            a += std::fabs((v[i + 1].x - v[i].x) * (v[i + 2].y - v[i].y) - (v[i + 1].y - v[i].y) * (v[i + 2].x - v[i].x)) /
                 2;
        return a;
    }

    Recorder rec;
    SkeletonHooks saved_;
    CSkeletonSprite* sprite = nullptr;
    CSkeletonInstance* state = nullptr;
};

TEST_F(SkeletonDrawTest, BlendModesOffKeepTheStatesOnSetEachSlotsAndPutThemBack) {
    // Off: no state is touched; every slot draws with what was in force.
    Render();
    std::vector<const Event*> tris = rec.Of("tris");
    ASSERT_EQ(tris.size(), 3u) << "green, red and blue; the clipping and bounding-box slots draw nothing";
    EXPECT_EQ(rec.setStateCalls, 0);
    for (const Event* e : tris) {
        EXPECT_EQ(e->src, 105u);
        EXPECT_EQ(e->dest, 106u);
        EXPECT_EQ(e->texture, kPageTexture);
    }
    // On: normal slots source alpha / inverse source alpha, the additive one
    // source alpha / one; afterwards the four states are as they were.
    rec.events.clear();
    rec.blendModes = true;
    Render();
    tris = rec.Of("tris");
    ASSERT_EQ(tris.size(), 3u);
    EXPECT_EQ(tris[0]->src, 5u);
    EXPECT_EQ(tris[0]->dest, 6u);
    EXPECT_EQ(tris[1]->dest, 6u);
    EXPECT_EQ(tris[2]->src, 5u);
    EXPECT_EQ(tris[2]->dest, 2u) << "the additive slot";
    EXPECT_EQ(rec.states, (std::map<int, uint32_t>{{6, 105}, {7, 106}, {34, 134}, {35, 135}}));
}

TEST_F(SkeletonDrawTest, TintUniformGoesOnlyToAShaderThatHasItOnceForEqualNeighbours) {
    int shaderA = 0, shaderB = 0;
    rec.uniforms[&shaderB] = 3;
    rec.shader = &shaderA;
    Render();
    EXPECT_EQ(rec.Count("uniform"), 0) << "a shader without the uniform";
    rec.events.clear();
    rec.shader = &shaderB;
    Render(0x0000FF);  // red draw colour
    std::vector<const Event*> uploads = rec.Of("uniform");
    // The green slot has no dark colour; red and blue share one (one upload
    // for both); the bounding-box slots after them have none again.
    ASSERT_EQ(uploads.size(), 3u);
    size_t firstUniform = 0, firstTris = 0;
    for (size_t i = rec.events.size(); i-- > 0;) {
        if (rec.events[i].kind == "uniform") firstUniform = i;
        if (rec.events[i].kind == "tris") firstTris = i;
    }
    EXPECT_LT(firstUniform, firstTris) << "sent before the first slot's vertices";
    ASSERT_GT(firstUniform, 0u);
    EXPECT_EQ(rec.events[firstUniform - 1].kind, "flush") << "the batch goes before the value changes";
    EXPECT_EQ(std::vector<float>(uploads[0]->value, uploads[0]->value + 4), (std::vector<float>{0, 0, 0, 1}));
    // Red x the dark colour 0x336699 (red 0x33); green and blue draw channels are 0.
    EXPECT_NEAR(uploads[1]->value[0], 0x33 / 255.0f, 1e-6);
    EXPECT_EQ(uploads[1]->value[1], 0);
    EXPECT_EQ(uploads[1]->value[2], 0);
    EXPECT_EQ(uploads[1]->value[3], 1);
    EXPECT_EQ(std::vector<float>(uploads[2]->value, uploads[2]->value + 4), (std::vector<float>{0, 0, 0, 1}));
    // Back to no shader: nothing is sent.
    rec.events.clear();
    rec.shader = nullptr;
    Render();
    EXPECT_EQ(rec.Count("uniform"), 0);
}

TEST_F(SkeletonDrawTest, ClippingSlotDrawsNothingAndClipsUntilItsEndSlot) {
    Render();
    std::vector<const Event*> tris = rec.Of("tris");
    ASSERT_EQ(tris.size(), 3u);
    float minX, minY, maxX, maxY;
    // The green part, before the clip: its own quad.
    Bounds(*tris[0]->vertices, &minX, &minY, &maxX, &maxY);
    EXPECT_NEAR(minX, X - 22, 1e-3);
    EXPECT_NEAR(maxX, X - 18, 1e-3);
    EXPECT_NEAR(minY, Y - 16, 1e-3);
    EXPECT_NEAR(maxY, Y, 1e-3);
    EXPECT_EQ(tris[0]->vertices->size(), 6u);
    // The red 20 x 20 square, cut to the clip's 10 x 10.
    Bounds(*tris[1]->vertices, &minX, &minY, &maxX, &maxY);
    EXPECT_NEAR(minX, X + 30, 1e-3);
    EXPECT_NEAR(maxX, X + 40, 1e-3);
    EXPECT_NEAR(minY, Y - 5, 1e-3);
    EXPECT_NEAR(maxY, Y + 5, 1e-3);
    EXPECT_NEAR(Area(*tris[1]->vertices), 100, 1e-2);
    // The clip ended with its end slot: the blue part is whole.
    EXPECT_NEAR(Area(*tris[2]->vertices), 100, 1e-2);
    Bounds(*tris[2]->vertices, &minX, &minY, &maxX, &maxY);
    EXPECT_NEAR(minX, X - 25, 1e-3);
    EXPECT_NEAR(minY, Y - 15, 1e-3);
    // Each vertex: white, the draw depth.
    for (const Vertex& v : *tris[2]->vertices) {
        EXPECT_EQ(v.colour, 0xFFFFFFFFu);
        EXPECT_EQ(v.z, 0.5f);
    }
}

TEST_F(SkeletonDrawTest, BoundsAreDrawnInTheDrawColourWhateverColourIsGiven) {
    // Without a user shader: lines through the shape drawing, 4 for the box and 4 per polygon.
    sprite->DrawCollision(nullptr, 0, X, Y, 1, 1, 0, 0x0000FF, nullptr);
    EXPECT_EQ(rec.Count("line"), 12);
    EXPECT_EQ(rec.Count("tris"), 0) << "nothing of the skeleton itself";
    const Event* first = rec.Of("line")[0];
    EXPECT_FLOAT_EQ(first->x1, X - 30);
    EXPECT_FLOAT_EQ(first->y1, Y - 20);
    EXPECT_FLOAT_EQ(first->y2, Y + 20);
    // With one: line-list vertices of the white texture in the draw colour.
    rec.events.clear();
    int shader = 0;
    rec.shader = &shader;
    sprite->DrawCollision(nullptr, 0, X, Y, 1, 1, 0, 0x0000FF, nullptr);
    std::vector<const Event*> lines = rec.Of("lines");
    ASSERT_EQ(lines.size(), 12u);
    for (const Event* e : lines) {
        EXPECT_EQ(e->texture, -1);
        for (const Vertex& v : *e->vertices) EXPECT_EQ(v.colour, 0xFF00FF00u);
    }
}

TEST_F(SkeletonDrawTest, InstanceWithItsCollisionFlagDrawsTheSkeletonThenItsBounds) {
    int instance = 0;
    rec.instance = &instance;
    rec.state = state;
    state->drawCollision = 1;
    sprite->Draw(0, X, Y, 1, 1, 0, 0xFFFFFF, 1);
    ASSERT_EQ(rec.Count("tris"), 3);
    ASSERT_EQ(rec.Count("line"), 12);
    size_t lastTris = 0, firstLine = rec.events.size();
    for (size_t i = 0; i < rec.events.size(); ++i) {
        if (rec.events[i].kind == "tris") lastTris = i;
        if (rec.events[i].kind == "line" && firstLine == rec.events.size()) firstLine = i;
    }
    EXPECT_LT(lastTris, firstLine);
    // Without the flag only the skeleton.
    rec.events.clear();
    state->drawCollision = 0;
    sprite->Draw(0, X, Y, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(rec.Count("line"), 0);
    EXPECT_EQ(rec.Count("tris"), 3);
}

TEST_F(SkeletonDrawTest, DrawingAtATimeWithoutADurationDrawsTheSetupPose) {
    // "still" lasts 0 seconds: the setup pose, not a division by zero.
    sprite->DrawAtTime("still", nullptr, 0.5f, X, Y, 1, 1, 0, 0xFFFFFF, 1);
    std::vector<const Event*> tris = rec.Of("tris");
    ASSERT_EQ(tris.size(), 3u);
    float minX, minY, maxX, maxY;
    Bounds(*tris[0]->vertices, &minX, &minY, &maxX, &maxY);
    EXPECT_NEAR(minX, X - 22, 1e-3);
    EXPECT_NEAR(maxY, Y, 1e-3);
    // "walk" turns the arm by 45 degrees at half its length (frame 15 of 30).
    rec.events.clear();
    sprite->DrawAtTime("walk", nullptr, 0.5f, X, Y, 1, 1, 0, 0xFFFFFF, 1);
    tris = rec.Of("tris");
    ASSERT_EQ(tris.size(), 3u);
    Bounds(*tris[0]->vertices, &minX, &minY, &maxX, &maxY);
    EXPECT_LT(minX, X - 22 - 5) << "the arm leans over";
    // A skeleton with no animation at all.
    CSkeletonSprite bare("no-such-skeleton.json", -1);
    const std::string json = R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"green"}],
      "skins":[{"name":"default","attachments":{"s":{"green":{"width":4,"height":4}}}}]})";
    ASSERT_TRUE(bare.BuildFromTexts(kPartsAtlas, int(std::strlen(kPartsAtlas)), json.c_str(), int(json.size()), "",
                                    nullptr));
    bare.atlas->pages->rendererObject = new PageTexture{nullptr, kPageTexture, 1};
    rec.events.clear();
    bare.DrawAtTime(nullptr, nullptr, 2.0f, X, Y, 1, 1, 0, 0xFFFFFF, 1);
    tris = rec.Of("tris");
    ASSERT_EQ(tris.size(), 1u);
    for (const Vertex& v : *tris[0]->vertices) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    Bounds(*tris[0]->vertices, &minX, &minY, &maxX, &maxY);
    EXPECT_NEAR(minX, X - 2, 1e-3);
    EXPECT_NEAR(maxX, X + 2, 1e-3);
}

TEST_F(SkeletonDrawTest, AngleTurnsTheVerticesAboutTheSkeletonsPosition) {
    state->Pose(0, X, Y, 1, 1, 90, nullptr, nullptr);
    sprite->RenderSkeleton(state->skeleton, 0xFFFFFF, 1, 90, X, Y);
    std::vector<const Event*> tris = rec.Of("tris");
    ASSERT_EQ(tris.size(), 3u);
    float minX, minY, maxX, maxY;
    // The green part (x - 22 .. x - 18, y - 16 .. y) turned a quarter counter-clockwise on screen.
    Bounds(*tris[0]->vertices, &minX, &minY, &maxX, &maxY);
    EXPECT_NEAR(minX, X - 16, 1e-3);
    EXPECT_NEAR(maxX, X, 1e-3);
    EXPECT_NEAR(minY, Y + 18, 1e-3);
    EXPECT_NEAR(maxY, Y + 22, 1e-3);
}

TEST(SkeletonScratch, GrowsInPowersOfTwoAndIsReused) {
    float* four = Skeleton_GetVertexScratch(4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(four) % 128, 0u);
    EXPECT_EQ(Skeleton_GetVertexScratch(3), four);
    float* big = Skeleton_GetVertexScratch(100);
    ASSERT_NE(big, nullptr);
    big[2 * 128 - 1] = 1;  // room for 128 pairs
    EXPECT_EQ(Skeleton_GetVertexScratch(128), big);
}

}  // namespace

}  // namespace SkeletonDraw_test
