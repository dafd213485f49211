// The skeleton kit against hand-computed values: bone world transforms with
// rotation, scale, shear and each transform mode; region corners through a
// whitespace-stripped turned region; weighted mesh vertices; stepped, linear
// and bezier keys; a mix crossfade; events once per pass, in order; broken
// atlas and JSON texts giving an error, never a skeleton.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "skeleton/SkeletonKit.h"
#include "skeleton/SkeletonFixture.h"

namespace SkeletonKit_test {

namespace {

constexpr double kPi = 3.14159265358979323846;
double Rad(double d) { return d * kPi / 180.0; }

struct M {
    double a, b, c, d;
};
M Mul(const M& p, const M& q) {
    return {p.a * q.a + p.b * q.c, p.a * q.b + p.b * q.d, p.c * q.a + p.d * q.c, p.c * q.b + p.d * q.d};
}
// Rotation r with the x axis scaled by sx and the y axis by sy, each sheared.
M Local(double r, double sx, double sy, double shx = 0, double shy = 0) {
    return {std::cos(Rad(r + shx)) * sx, std::cos(Rad(r + 90 + shy)) * sy, std::sin(Rad(r + shx)) * sx,
            std::sin(Rad(r + 90 + shy)) * sy};
}

void ExpectBone(const spBone* b, const M& m, double x, double y) {
    EXPECT_NEAR(b->a, m.a, 1e-4);
    EXPECT_NEAR(b->b, m.b, 1e-4);
    EXPECT_NEAR(b->c, m.c, 1e-4);
    EXPECT_NEAR(b->d, m.d, 1e-4);
    EXPECT_NEAR(b->worldX, x, 1e-4);
    EXPECT_NEAR(b->worldY, y, 1e-4);
}

}  // namespace

TEST(SkeletonKit, AtlasReadsPagesRegionsRotationOffsetsAndPremultipliedAlpha) {
    spAtlas* atlas = spAtlas_create(kFixtureAtlas, int(std::strlen(kFixtureAtlas)), "dir", nullptr);
    ASSERT_NE(atlas, nullptr) << spKit_lastError();
    ASSERT_NE(atlas->pages, nullptr);
    EXPECT_EQ(atlas->pages->name, "hero.png");
    EXPECT_TRUE(atlas->pages->pma);
    ASSERT_NE(atlas->pages->next, nullptr);
    EXPECT_FALSE(atlas->pages->next->pma);
    const spAtlasRegion* body = spAtlas_findRegion(atlas, "body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->degrees, 90);
    EXPECT_EQ(body->offsetX, 1);
    EXPECT_EQ(body->originalHeight, 20);
    // Turned: 16 wide and 8 high on the 64 x 32 page from (16, 0).
    EXPECT_FLOAT_EQ(body->u, 16.0f / 64);
    EXPECT_FLOAT_EQ(body->u2, 32.0f / 64);
    EXPECT_FLOAT_EQ(body->v2, 8.0f / 32);
    const spAtlasRegion* big = spAtlas_findRegion(atlas, "big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->page, atlas->pages->next);
    EXPECT_EQ(big->originalWidth, 32);
    EXPECT_EQ(big->index, -1);
    spAtlas_dispose(atlas);
}

TEST(SkeletonKit, FixtureLoadsWithItsBonesSlotsSkinsEventsAndAnimations) {
    Loaded l(FixtureJson());
    ASSERT_NE(l.data, nullptr) << l.json->error;
    EXPECT_EQ(l.data->bones.size(), 3u);
    EXPECT_EQ(l.data->slots.size(), 3u);
    EXPECT_EQ(l.data->skins.size(), 2u);
    ASSERT_NE(l.data->defaultSkin, nullptr);
    EXPECT_EQ(l.data->events.size(), 1u);
    EXPECT_EQ(l.data->animations.size(), 3u);
    EXPECT_FLOAT_EQ(spSkeletonData_findAnimation(l.data, "walk")->duration, 1.0f);
    const spSlotData* head = spSkeletonData_findSlot(l.data, "s_head");
    EXPECT_FLOAT_EQ(head->color.r, 1.0f);
    EXPECT_NEAR(head->color.a, 128.0 / 255, 1e-6);
    // The alt skin's head names the region "big".
    const auto* alt = static_cast<spRegionAttachment*>(spSkin_getAttachment(l.data->skins[1], 1, "head"));
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->name, "big");
}

TEST(SkeletonKit, WorldTransformsWithRotationScaleShearAndEachTransformMode) {
    // The torso without shear, so that each mode's effect reads plainly.
    struct Case {
        const char* mode;
        M arm;  // the arm's expected world matrix (parent P = R(30) diag(2, 0.5))
    };
    const M p = Local(30, 2, 0.5);
    // Without scale: the direction the parent maps the arm's 45 degrees to, at unit length.
    const double mapped = 30 + std::atan2(0.5 * std::sin(Rad(45)), 2 * std::cos(Rad(45))) * 180 / kPi;
    const Case cases[] = {
        {"normal", Mul(p, Local(45, 1, 1))},
        {"onlyTranslation", Local(45, 1, 1)},
        // The parent's scale stays, its rotation goes: the arm turns 45 degrees in the world.
        {"noRotationOrReflection", Mul(p, Local(15, 1, 1))},
        {"noScale", Local(mapped, 1, 1)},
        {"noScaleOrReflection", Local(mapped, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Loaded l(FixtureJson(c.mode, "\"shearX\":0"));
        ASSERT_NE(l.data, nullptr) << l.json->error;
        l.skeleton->x = 100;
        l.skeleton->y = 50;
        spSkeleton_updateWorldTransform(l.skeleton);
        ExpectBone(l.skeleton->bones[0], {1, 0, 0, 1}, 100, 50);
        ExpectBone(l.skeleton->bones[1], p, 110, 55);
        // The arm sits at (4, 0) in the torso's frame whatever its mode.
        ExpectBone(l.skeleton->bones[2], c.arm, 110 + p.a * 4, 55 + p.c * 4);
    }
    // Shear, and y pointing down: the world y axis flips.
    Loaded l(FixtureJson());
    ASSERT_NE(l.data, nullptr);
    spSkeleton_updateWorldTransform(l.skeleton);
    ExpectBone(l.skeleton->bones[1], Local(30, 2, 0.5, 10, -5), 10, 5);
    spBone_setYDown(1);
    spSkeleton_updateWorldTransform(l.skeleton);
    const M shear = Local(30, 2, 0.5, 10, -5);
    ExpectBone(l.skeleton->bones[1], {shear.a, shear.b, -shear.c, -shear.d}, 10, -5);
    spBone_setYDown(0);
}

// A constraint moves a bone in the world and the kit re-derives the bone's
// applied local values from that: they must be the values that, put through
// the bone's own transform mode, give the same world transform again, and
// for a pose without x shear the pose itself. Every mode under a rotated,
// unevenly scaled (and sheared, and mirrored) parent.
TEST(SkeletonKit, AppliedValuesReDerivedFromTheWorldFollowTheTransformMode) {
    struct Frame {
        const char* torsoShear;
        float skeletonScaleX, skeletonScaleY;
    };
    const Frame frames[] = {
        {"\"shearX\":0", 1, 1},
        {"\"shearX\":10,\"shearY\":-5", 1, 1},
        {"\"shearX\":0", -1.5f, 0.75f},
        // A mirrored torso: the later key replaces the fixture's x scale.
        {"\"shearX\":0,\"scaleX\":-1", 1, 1},
    };
    const char* modes[] = {"normal", "onlyTranslation", "noRotationOrReflection", "noScale", "noScaleOrReflection"};
    for (const Frame& f : frames) {
        for (const char* mode : modes) {
            SCOPED_TRACE(std::string(mode) + " under " + f.torsoShear + " skeleton scale " +
                         std::to_string(f.skeletonScaleX) + "," + std::to_string(f.skeletonScaleY));
            // The arm's pose: rotation 45, scale 1.5 by 0.8, y shear 12.
            std::string json = FixtureJson(mode, f.torsoShear);
            const std::string arm = "\"rotation\":45,";
            const size_t at = json.find(arm, json.find("\"name\":\"arm\""));
            ASSERT_NE(at, std::string::npos);
            json.insert(at + arm.size(), "\"scaleX\":1.5,\"scaleY\":0.8,\"shearY\":12,");
            Loaded l(json);
            ASSERT_NE(l.data, nullptr) << l.json->error;
            l.skeleton->x = 100;
            l.skeleton->y = 50;
            l.skeleton->scaleX = f.skeletonScaleX;
            l.skeleton->scaleY = f.skeletonScaleY;
            spSkeleton_updateWorldTransform(l.skeleton);
            spBone* b = l.Bone("arm");
            const M world{b->a, b->b, b->c, b->d};
            const double wx = b->worldX, wy = b->worldY;
            spBone_updateAppliedTransform(b);
            EXPECT_NEAR(b->ax, 4, 1e-4);
            EXPECT_NEAR(b->ay, 0, 1e-4);
            EXPECT_NEAR(std::remainder(double(b->arotation) - 45, 360.0), 0, 1e-3);
            EXPECT_NEAR(b->ascaleX, 1.5, 1e-4);
            EXPECT_NEAR(b->ascaleY, 0.8, 1e-4);
            EXPECT_NEAR(b->ashearX, 0, 1e-4);
            EXPECT_NEAR(b->ashearY, 12, 1e-3);
            spBone_updateWorldTransformWith(b, b->ax, b->ay, b->arotation, b->ascaleX, b->ascaleY, b->ashearX,
                                            b->ashearY);
            ExpectBone(b, world, wx, wy);
        }
    }
}

TEST(SkeletonKit, RegionCornersAndWeightedMeshVertices) {
    Loaded l(FixtureJson("normal", "\"shearX\":0"));
    ASSERT_NE(l.data, nullptr);
    l.skeleton->x = 100;
    l.skeleton->y = 50;
    spSkeleton_updateWorldTransform(l.skeleton);
    // The head: 16 x 8 centred on the root bone.
    const spSlot* head = spSkeleton_findSlot(l.skeleton, "s_head");
    ASSERT_NE(head->attachment, nullptr);
    float v[8];
    spRegionAttachment_computeWorldVertices(static_cast<spRegionAttachment*>(head->attachment), head->bone, v, 0, 2);
    const float headCorners[8] = {92, 46, 92, 54, 108, 54, 108, 46};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(v[i], headCorners[i], 1e-4) << i;
    // The body: 10 x 20 at (1, 2) on the torso, its image 8 x 16 from (1, 2) of the original.
    const spSlot* body = spSkeleton_findSlot(l.skeleton, "s_body");
    spRegionAttachment_computeWorldVertices(static_cast<spRegionAttachment*>(body->attachment), body->bone, v, 0, 2);
    const M t = Local(30, 2, 0.5);
    const double local[8] = {-3, -6, -3, 10, 5, 10, 5, -6};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[2 * i], 110 + t.a * local[2 * i] + t.b * local[2 * i + 1], 1e-4);
        EXPECT_NEAR(v[2 * i + 1], 55 + t.c * local[2 * i] + t.d * local[2 * i + 1], 1e-4);
    }
    // The mesh: vertex 0 is half (2, 3) on the root and half (4, 0) on the torso.
    auto* mesh = static_cast<spMeshAttachment*>(spSkin_getAttachment(l.data->defaultSkin, 1, "mesh"));
    ASSERT_NE(mesh, nullptr);
    spSlot* slot = spSkeleton_findSlot(l.skeleton, "s_head");
    float m[6];
    spVertexAttachment_computeWorldVertices(mesh, slot, 0, 6, m, 0, 2);
    const spBone* arm = l.skeleton->bones[2];
    EXPECT_NEAR(m[0], 0.5 * (100 + 2) + 0.5 * (110 + t.a * 4), 1e-4);
    EXPECT_NEAR(m[1], 0.5 * (50 + 3) + 0.5 * (55 + t.c * 4), 1e-4);
    EXPECT_NEAR(m[2], 110 + t.a * -1 + t.b * 1, 1e-4);
    EXPECT_NEAR(m[3], 55 + t.c * -1 + t.d * 1, 1e-4);
    EXPECT_NEAR(m[4], arm->worldX + arm->b * 4, 1e-4);
    EXPECT_NEAR(m[5], arm->worldY + arm->d * 4, 1e-4);
    // The bounding box follows the arm.
    spSkeletonBounds* bounds = spSkeletonBounds_create();
    spSkeletonBounds_update(bounds, l.skeleton, 1);
    ASSERT_EQ(bounds->count, 1);
    EXPECT_NEAR(bounds->polygons[0].vertices[0], arm->worldX, 1e-4);
    EXPECT_NE(spSkeletonBounds_containsPoint(bounds, arm->worldX + arm->a * 2 + arm->b * 2,
                                             arm->worldY + arm->c * 2 + arm->d * 2),
              nullptr);
    EXPECT_EQ(spSkeletonBounds_containsPoint(bounds, arm->worldX - 50, arm->worldY), nullptr);
    spSkeletonBounds_dispose(bounds);
}

TEST(SkeletonKit, KeysInterpolateAsTheirCurvesSay) {
    Loaded l(FixtureJson());
    ASSERT_NE(l.data, nullptr);
    const spAnimation* walk = spSkeletonData_findAnimation(l.data, "walk");
    const spAnimation* idle = spSkeletonData_findAnimation(l.data, "idle");
    struct Case {
        const spAnimation* animation;
        float time;
        int bone;
        float rotation, x, y;
    };
    const Case cases[] = {
        {walk, 0.25f, 1, 30, 10, 5},       // stepped: holds the first key (setup + 0)
        {walk, 0.5f, 1, 120, 10, 5},       // setup 30 + 90
        {walk, 0.75f, 1, 75, 10, 5},       // linear half way back
        {idle, 0.5f, 0, 0, 1.25f, 17.5f},  // bezier: x = 10 s^3, y = 20 (3 s (1-s) + s^3) at s = 0.5
    };
    for (const Case& c : cases) {
        spSkeleton_setToSetupPose(l.skeleton);
        spAnimation_apply(c.animation, l.skeleton, -1, c.time, 0, nullptr, 1, SP_MIX_BLEND_SETUP,
                          SP_MIX_DIRECTION_IN);
        const spBone* b = l.skeleton->bones[size_t(c.bone)];
        EXPECT_NEAR(b->rotation, c.rotation, 1e-3) << c.time;
        EXPECT_NEAR(b->x, c.x, 1e-3) << c.time;
        EXPECT_NEAR(b->y, c.y, 1e-3) << c.time;
    }
}

TEST(SkeletonKit, AMixCrossfadesOverItsDuration) {
    Loaded l(FixtureJson());
    ASSERT_NE(l.data, nullptr);
    spAnimationStateData* sd = spAnimationStateData_create(l.data);
    spAnimationStateData_setMixByName(sd, "idle", "jump", 0.5f);
    spAnimationState* st = spAnimationState_create(sd);
    spAnimationState_setAnimationByName(st, 0, "idle", 1);
    spAnimationState_update(st, 0);
    spAnimationState_apply(st, l.skeleton);
    EXPECT_NEAR(l.skeleton->bones[0]->x, 0, 1e-4);
    spTrackEntry* e = spAnimationState_setAnimationByName(st, 0, "jump", 1);
    EXPECT_FLOAT_EQ(e->mixDuration, 0.5f);
    const float expected[] = {51.25f, 100.0f, 100.0f};  // idle at 0.25 s is x = 1.25^... see below
    spAnimationState_update(st, 0.25f);
    spAnimationState_apply(st, l.skeleton);
    // Half way: idle (its bezier x at 0.25 s) and jump (100) weigh one half each.
    const double s = 0.25;  // time-linear control points: s equals the time
    EXPECT_NEAR(l.skeleton->bones[0]->x, 0.5 * 10 * s * s * s + 0.5 * 100, 1e-3);
    spAnimationState_update(st, 0.25f);
    spAnimationState_apply(st, l.skeleton);
    EXPECT_NEAR(l.skeleton->bones[0]->x, expected[1], 1e-3);
    spAnimationState_update(st, 0.25f);
    EXPECT_EQ(spAnimationState_getCurrent(st, 0)->mixingFrom, nullptr);  // the mix is over
    spAnimationState_apply(st, l.skeleton);
    EXPECT_NEAR(l.skeleton->bones[0]->x, expected[2], 1e-3);
    spAnimationState_dispose(st);
    spAnimationStateData_dispose(sd);
}

namespace {
std::vector<std::pair<float, int>> g_fired;
void Record(spAnimationState*, spEventType type, spTrackEntry*, spEvent* e) {
    if (type == SP_ANIMATION_EVENT) g_fired.emplace_back(e->time, e->intValue);
}
}  // namespace

TEST(SkeletonKit, EventsFireOncePerPassInOrder) {
    Loaded l(FixtureJson());
    ASSERT_NE(l.data, nullptr);
    spAnimationStateData* sd = spAnimationStateData_create(l.data);
    spAnimationState* st = spAnimationState_create(sd);
    st->listener = Record;
    g_fired.clear();
    spAnimationState_setAnimationByName(st, 0, "walk", 1);
    const float steps[] = {0.3f, 0.0f, 0.5f, 0.5f, 0.0f, 1.0f};
    const size_t firedAfter[] = {1, 1, 2, 3, 3, 5};
    for (size_t i = 0; i < std::size(steps); ++i) {
        spAnimationState_update(st, steps[i]);
        spAnimationState_apply(st, l.skeleton);
        EXPECT_EQ(g_fired.size(), firedAfter[i]) << i;
    }
    ASSERT_EQ(g_fired.size(), 5u);
    EXPECT_EQ(g_fired[0], std::make_pair(0.25f, 3));
    EXPECT_EQ(g_fired[1], std::make_pair(0.75f, 7));
    EXPECT_EQ(g_fired[2], std::make_pair(0.25f, 3));  // the next pass, after the wrap
    EXPECT_EQ(g_fired[3], std::make_pair(0.75f, 7));
    EXPECT_EQ(g_fired[4], std::make_pair(0.25f, 3));
    spAnimationState_dispose(st);
    spAnimationStateData_dispose(sd);
}

TEST(SkeletonKit, BrokenTextsGiveAnErrorNeverASkeleton) {
    const char* jsons[] = {
        "{",
        "[1, 2]",
        R"({"bones":[{"name":"a","parent":"nope"}]})",
        R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"x"}]})",
        R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a","color":"zz"}]})",
        R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"skins":[{"name":"default","attachments":{"s":{"r":{"path":"missing"}}}}]})",
        R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"skins":[{"name":"default","attachments":{"s":{"m":{"type":"boundingbox","vertexCount":1,"vertices":[1,9,0,0,1]}}}}]})",
        R"({"bones":[{"name":"a","x":"text"}]})",
        R"({"bones":[{"name":"a"}],"animations":{"x":{"bones":{"a":{"rotate":[{"time":1},{"time":0}]}}}}})",
        R"({"bones":[{"name":"a"}],"animations":{"x":{"events":[{"time":0,"name":"none"}]}}})",
        R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"animations":{"x":{"slots":{"s":{"rgba":[{"time":0,"color":"nothex!!"}]}}}}})",
    };
    spAtlas* atlas = spAtlas_create(kFixtureAtlas, int(std::strlen(kFixtureAtlas)), "", nullptr);
    for (const char* text : jsons) {
        spSkeletonJson* json = spSkeletonJson_create(atlas);
        spSkeletonData* data = spSkeletonJson_readSkeletonData(json, text);
        EXPECT_EQ(data, nullptr) << text;
        EXPECT_FALSE(json->error.empty()) << text;
        spSkeletonData_dispose(data);
        spSkeletonJson_dispose(json);
    }
    spAtlas_dispose(atlas);
    const char* atlases[] = {
        "",
        "size: 1,1\n",
        "p.png\nsize: x,1\n",
        "p.png\nr\n  bounds: 1,2\n",
        "p.png\nr\n  rotate: 45\n",
        "p.png\nr\n  index: 99999999999999\n",
    };
    for (const char* text : atlases) {
        EXPECT_EQ(spAtlas_create(text, int(std::strlen(text)), "", nullptr), nullptr) << text;
        EXPECT_NE(std::strlen(spKit_lastError()), 0u) << text;
    }
    // A NUL inside the text is refused; NULs only at its end close it.
    const char inside[] = "p.png\nr\0x\n";
    EXPECT_EQ(spAtlas_create(inside, int(sizeof inside - 1), "", nullptr), nullptr);
    const char trailing[] = "p.png\nsize: 1,1\n\0\0";
    spAtlas* closed = spAtlas_create(trailing, int(sizeof trailing - 1), "", nullptr);
    EXPECT_NE(closed, nullptr);
    spAtlas_dispose(closed);
}

}  // namespace SkeletonKit_test
