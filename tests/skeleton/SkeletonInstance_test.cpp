// Skeleton states through their operations: the pose step's frame-to-time
// rule, switching animations with and without a mix, frames and positions,
// slot colours, attachments made at run time, bone setup values shared by a
// sprite's states, and the path split of the file constructor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Convert.h"
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "core/ValueText.h"
#include "data/DsMap.h"
#include "script/Variable_BuiltIn.h"
#include "support/CollectedGlobal.h"
#include "skeleton/Skeleton_Hooks.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "skeleton/SkeletonFixture.h"

namespace SkeletonInstance_test {

namespace {

struct Sprite {
    spAtlas* atlas;
    spSkeletonJson* json;
    spSkeletonData* data;
    Sprite() {
        atlas = spAtlas_create(kFixtureAtlas, int(std::strlen(kFixtureAtlas)), "", nullptr);
        json = spSkeletonJson_create(atlas);
        data = spSkeletonJson_readSkeletonData(json, FixtureJson().c_str());
    }
    ~Sprite() {
        spSkeletonData_dispose(data);
        spSkeletonJson_dispose(json);
        spAtlas_dispose(atlas);
    }
};

}  // namespace

TEST(SkeletonInstance, PoseStepTurnsFramesIntoTime) {
    // Rate 30 (no room), "walk" is one second long and loops: 30 frames.
    Sprite s;
    ASSERT_NE(s.data, nullptr);
    struct Case {
        float from, to;
        int previousDirection;
        float delta;  // seconds
    };
    const Case cases[] = {
        {29, 30, 0, 1.0f / 30},     // wraps forwards over the end
        {29, 31, 0, -28.0f / 30},   // too far for a direction: backwards
        {29, 31, 1, 2.0f / 30},     // going forwards: over the end
        {10, 12, 0, 2.0f / 30},
    };
    for (const Case& c : cases) {
        CSkeletonInstance st(nullptr);
        st.Init(s.data);
        st.SetAnimation("walk", true, nullptr);
        st.Pose(c.from, 0, 0, 1, 1, 0, nullptr, nullptr);
        const float before = spAnimationState_getCurrent(st.state, 0)->trackTime;
        st.direction = c.previousDirection;
        st.Pose(c.to, 0, 0, 1, 1, 0, nullptr, nullptr);
        EXPECT_NEAR(spAnimationState_getCurrent(st.state, 0)->trackTime - before, c.delta, 1e-5)
            << c.from << " -> " << c.to << " dir " << c.previousDirection;
        EXPECT_FLOAT_EQ(st.frame, c.to);
    }
}

TEST(SkeletonInstance, SecondPoseWithNothingChangedLeavesTheKitAlone) {
    Sprite s;
    CSkeletonInstance st(nullptr);
    st.Init(s.data);
    st.SetAnimation("walk", true, nullptr);
    st.Pose(5, 10, 20, 1, 1, 0, nullptr, nullptr);
    const float t = spAnimationState_getCurrent(st.state, 0)->trackTime;
    st.skeleton->bones[1]->rotation = 999;  // an apply would overwrite it
    st.Pose(5, 10, 20, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(spAnimationState_getCurrent(st.state, 0)->trackTime, t);
    EXPECT_EQ(st.skeleton->bones[1]->rotation, 999);
}

TEST(SkeletonInstance, SwitchingWithoutAMixIsImmediateAndStartsAtFrameZero) {
    Sprite s;
    CSkeletonInstance st(nullptr);
    st.Init(s.data);
    st.SetAnimation("walk", true, nullptr);
    st.Pose(12, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_FALSE(st.SetAnimation("idle", true, nullptr));
    EXPECT_EQ(st.frame, 0);
    EXPECT_TRUE(st.dirty);
    EXPECT_STREQ(st.GetAnimationName(0), "idle");
    st.Pose(1, 0, 0, 1, 1, 0, nullptr, nullptr);
    st.SetMix("idle", "jump", 0.25f);
    EXPECT_TRUE(st.SetAnimation("jump", true, nullptr));  // mixing
    st.SetAnimationFrame(0, 45);  // wraps to frame 15 of 30: half a second
    EXPECT_FLOAT_EQ(spAnimationState_getCurrent(st.state, 0)->trackTime, 0.5f);
    EXPECT_NEAR(st.GetAnimationPosition(0), 15, 1e-4);
    EXPECT_EQ(st.GetAnimationFrames("walk"), 30);
    int count = 0;
    float* frames = st.GetEventFrames("walk", "step", &count);
    ASSERT_EQ(count, 2);
    EXPECT_FLOAT_EQ(frames[0], 7.5f);
    EXPECT_FLOAT_EQ(frames[1], 22.5f);
    MemFree(frames);
    EXPECT_EQ(st.GetEventFrames("idle", "step", &count), nullptr);
}

TEST(SkeletonInstance, SlotColoursAttachmentsAndBones) {
    // The refused attachment is raised, not thrown: once a game has loaded in
    // the process an unsuppressed error is thrown as a script exception.
    struct Suppressed {
        Suppressed() { Error_SetSuppressed(true); }
        ~Suppressed() { Error_SetSuppressed(false); }
    } suppressed;
    Sprite s;
    CSkeletonInstance a(nullptr), b(nullptr);
    a.Init(s.data);
    b.Init(s.data);
    EXPECT_EQ(a.GetSlotColour("s_body"), 4294967295u);  // white
    EXPECT_EQ(a.GetSlotColour("nope"), 4294967295u);
    a.SetSlotColour("s_body", 0x00FF8040);
    EXPECT_EQ(a.GetSlotColour("s_body"), 0xFFFF8040u);
    a.SetSlotAlpha("s_body", 2.0f);
    EXPECT_FLOAT_EQ(a.GetSlotAlpha("s_body"), 1.0f);
    // Attachments made at run time: a name once; a replacement reaches every slot showing it.
    const spColor white;
    a.CreateAttachment("patch", "page", 7, 4, 4, 0, 0, 1, 1, 0, 0, 1, 1, 0, white, false);
    const int raised = Error_RaisedCount();
    a.CreateAttachment("patch", "page", 7, 4, 4, 0, 0, 1, 1, 0, 0, 1, 1, 0, white, false);
    EXPECT_EQ(Error_RaisedCount(), raised + 1);
    EXPECT_STREQ(Error_LastRaised(), "Custom attachment with name 'patch' already exists");
    EXPECT_EQ(a.customCount, 1);
    a.SetAttachment("s_body", "patch", false);
    a.SetAttachment("s_head", "patch", true);
    EXPECT_STREQ(a.GetAttachmentName("s_body"), "patch");
    spAttachment* first = a.skeleton->slots[0]->attachment;
    a.CreateAttachment("patch", "page", 8, 4, 4, 0, 0, 1, 1, 0, 0, 1, 1, 0, white, true);
    EXPECT_NE(a.skeleton->slots[0]->attachment, first);
    EXPECT_EQ(a.skeleton->slots[0]->attachment, a.skeleton->slots[1]->attachment);
    // A copy shows the same attachments with the same texture.
    CSkeletonInstance c(a);
    ASSERT_EQ(c.customCount, 1);
    EXPECT_STREQ(c.GetAttachmentName("s_head"), "patch");
    EXPECT_EQ(static_cast<PageTexture*>(c.customAtlases[0]->pages->rendererObject)->texture, 8);
    EXPECT_TRUE(a.DestroyAttachment("patch"));
    EXPECT_STREQ(a.GetAttachmentName("s_body"), "");
    EXPECT_FALSE(a.DestroyAttachment("patch"));
    // A combined skin stays while a state uses it.
    const char* names[] = {"default", "alt", "missing"};
    CSkeletonSkin* skin = a.CreateSkin("mix", names, 3);
    a.SetCustomSkin(skin);
    b.SetCustomSkin(skin);
    EXPECT_EQ(skin->referenceCount, 2);
    a.SetSkin(nullptr);
    EXPECT_EQ(skin->referenceCount, 1);
    EXPECT_STREQ(b.GetSkinName(), "mix");
}

// ---- through the hooks: events, image_speed, bone maps ----

namespace {

struct EventSeen {
    int subtype;
    std::string name, text;
    double track, integer, real;
};
std::vector<EventSeen> g_seen;
int g_instance = 0;  // stands for an instance: the layer only passes it on

double MapReal(CDS_Map* m, const char* key) {
    RValue k{};
    RValue_InitString(&k, key);
    const CDS_MapEntry* e = m->Find(k);
    RValue_Destroy(&k);
    return e != nullptr ? RValue_ToReal(&e->value) : -999;
}
std::string MapText(CDS_Map* m, const char* key) {
    RValue k{};
    RValue_InitString(&k, key);
    const CDS_MapEntry* e = m->Find(k);
    RValue_Destroy(&k);
    if (e == nullptr || e->value.kind != VALUE_STRING) return "<none>";
    char* t = RValue_TextDup(&e->value);
    std::string out = t;
    MemFree(t);
    return out;
}

void RecordEvent(void* instance, int subtype) {
    ASSERT_EQ(instance, &g_instance);
    EventSeen e{subtype, "", "", 0, 0, 0};
    if (subtype == 59) {
        CDS_Map* m = DsMap_Get(BuiltinVar_GetEventData());
        ASSERT_NE(m, nullptr);
        e.name = MapText(m, "name");
        e.text = MapText(m, "string");
        e.track = MapReal(m, "track");
        e.integer = MapReal(m, "integer");
        e.real = MapReal(m, "float");
    }
    g_seen.push_back(e);
}

// Puts the hooks back when a test ends.
struct HookScope {
    SkeletonHooks saved = g_skeletonHooks;
    ~HookScope() { g_skeletonHooks = saved; }
};

}  // namespace

TEST(SkeletonInstance, PosingAnInstanceRaisesAnimationUpdateAndUserEvents) {
    HookScope scope;
    g_skeletonHooks.performOther = RecordEvent;
    g_skeletonHooks.currentInstance = [] { return static_cast<void*>(&g_instance); };
    g_skeletonHooks.instanceSprite = [](void*) -> const void* { return nullptr; };
    g_skeletonHooks.imageSpeed = [](void*) { return 1.0; };
    g_seen.clear();
    Sprite s;
    CSkeletonInstance st(nullptr);
    st.Init(s.data);
    st.SetAnimation("walk", true, &g_instance);
    st.Pose(0, 0, 0, 1, 1, 0, &g_instance, nullptr);
    st.Pose(9, 0, 0, 1, 1, 0, &g_instance, nullptr);  // passes the step at 0.25 s (frame 7.5)
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].subtype, 58);
    EXPECT_EQ(g_seen[1].subtype, 59);
    EXPECT_EQ(g_seen[1].name, "step");
    EXPECT_EQ(g_seen[1].text, "left");
    EXPECT_EQ(g_seen[1].track, 0);
    EXPECT_EQ(g_seen[1].integer, 3);
    EXPECT_FLOAT_EQ(g_seen[1].real, 0.5);
    EXPECT_EQ(g_seen[2].subtype, 58);
    // The map is gone after the event.
    EXPECT_EQ(BuiltinVar_GetEventData(), -1);
    // Nothing changed: the update event only.
    st.Pose(9, 0, 0, 1, 1, 0, &g_instance, nullptr);
    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[3].subtype, 58);
}

TEST(SkeletonInstance, AStillInstanceSwitchingWithoutAMixAdvancesTheEmptiedTrack) {
    HookScope scope;
    Sprite s;
    for (double speed : {0.0, 1.0}) {
        SCOPED_TRACE(speed);
        static double s_speed;
        s_speed = speed;
        g_skeletonHooks.imageSpeed = [](void*) { return s_speed; };
        CSkeletonInstance st(nullptr);
        st.Init(s.data);
        st.SetAnimation("walk", true, nullptr);
        st.Pose(3, 0, 0, 1, 1, 0, nullptr, nullptr);
        const spTrackEntry* walk = spAnimationState_getCurrent(st.state, 0);
        const float before = walk->trackTime;
        EXPECT_FALSE(st.SetAnimation("idle", true, &g_instance));
        const spTrackEntry* idle = spAnimationState_getCurrent(st.state, 0);
        ASSERT_NE(idle->mixingFrom, nullptr);
        EXPECT_NEAR(idle->mixingFrom->trackTime - before, speed == 0 ? 0.001 : 0.0, 1e-6);
    }
}

TEST(SkeletonInstance, BoneMapsReadAndSetSetupAndPoseValues) {
    Sprite s;
    CSkeletonInstance a(nullptr), b(nullptr);
    a.Init(s.data);
    b.Init(s.data);
    const int32_t map = DsMap_CreateFromPairs({{"angle", 12, nullptr}, {"x", 3, nullptr}});
    // Setup values belong to the sprite: every state of it sees them.
    EXPECT_TRUE(a.SetBoneData("torso", map));
    spSkeleton_setBonesToSetupPose(b.skeleton);
    EXPECT_FLOAT_EQ(b.skeleton->bones[1]->rotation, 12);
    EXPECT_FLOAT_EQ(b.skeleton->bones[1]->x, 3);
    EXPECT_TRUE(b.GetBoneData("arm", map));
    EXPECT_EQ(MapText(DsMap_Get(map), "parent"), "torso");
    EXPECT_FLOAT_EQ(MapReal(DsMap_Get(map), "angle"), 45);
    EXPECT_FALSE(a.SetBoneData("nope", map));
    EXPECT_FALSE(a.SetBoneData("torso", 987654));
    // Pose values: a world position within 0.01 of the bone's takes x and y as given.
    // In the kit's default y-up frame, as before anything drew or picked slots
    // (they leave the process-wide flag y-down).
    spBone_setYDown(0);
    spSkeleton_updateWorldTransform(a.skeleton);
    const spBone* torso = a.skeleton->bones[1];
    const int32_t near = DsMap_CreateFromPairs(
        {{"worldX", torso->worldX + 0.005, nullptr}, {"worldY", torso->worldY, nullptr}, {"x", 40, nullptr}, {"y", 41, nullptr}});
    EXPECT_TRUE(a.SetBoneState("torso", near));
    EXPECT_FLOAT_EQ(torso->x, 40);
    EXPECT_FLOAT_EQ(torso->y, 41);
    // Farther: the world position is turned into the parent's frame (the root's: plain offsets).
    spSkeleton_updateWorldTransform(a.skeleton);
    const int32_t far = DsMap_CreateFromPairs({{"worldX", 7, nullptr}, {"worldY", -2, nullptr}, {"x", 40, nullptr}});
    EXPECT_TRUE(a.SetBoneState("torso", far));
    EXPECT_NEAR(torso->x, 7, 1e-4);
    EXPECT_NEAR(torso->y, -2, 1e-4);
    EXPECT_TRUE(a.GetBoneState("torso", far));
    EXPECT_EQ(MapText(DsMap_Get(far), "parent"), "root");
    EXPECT_TRUE(a.GetBoneState("root", far));
    EXPECT_EQ(MapText(DsMap_Get(far), "parent"), "<none>");
    for (int32_t m : {map, near, far}) DsMap_Destroy(m);
}

TEST(SkeletonInstance, ASkinInUseStaysARootWithNoScriptHoldingIt) {
    OpenCollectedGlobal();
    {
        Sprite s;
        auto* a = new CSkeletonInstance(nullptr);
        auto* b = new CSkeletonInstance(nullptr);
        a->Init(s.data);
        b->Init(s.data);
        const char* names[] = {"alt"};
        CSkeletonSkin* skin = a->CreateSkin("combined", names, 1);
        EXPECT_FALSE(GC_IsRoot(skin));
        a->SetCustomSkin(skin);
        b->SetCustomSkin(skin);
        EXPECT_TRUE(GC_IsRoot(skin));
        // The alt skin's head attachment is shown.
        EXPECT_STREQ(a->GetAttachmentName("s_head"), "big");
        GC_CollectAll();  // whatever was garbage before
        const int live = GC_LiveCount();
        GC_CollectAll();
        EXPECT_EQ(GC_LiveCount(), live);  // no script holds it, two states do
        delete a;
        GC_CollectAll();
        EXPECT_TRUE(GC_IsRoot(skin));
        EXPECT_EQ(skin->referenceCount, 1);
        EXPECT_EQ(GC_LiveCount(), live);
        EXPECT_STREQ(b->GetSkinName(), "combined");
        delete b;
        EXPECT_FALSE(GC_IsRoot(skin));
        GC_CollectAll();
        EXPECT_EQ(GC_LiveCount(), live - 1);  // the last state let go: collected
    }
    CloseCollectedGlobal();
}

TEST(SkeletonInstance, AHundredStatesLoadPoseCopyAndGo) {
    // Run under the sanitizers: every state, copy, custom attachment and combined skin is freed.
    Sprite s;
    std::vector<CSkeletonInstance*> states;
    const spColor white;
    const char* names[] = {"default", "alt"};
    for (int i = 0; i < 100; ++i) {
        auto* st = new CSkeletonInstance(nullptr);
        st->Init(s.data);
        st->SetMix("walk", "idle", 0.2f);
        st->SetAnimation(i % 2 ? "walk" : "jump", true, nullptr);
        st->SetAnimationOnTrack("idle", 1, true, nullptr);
        st->CreateAttachment("patch", "page", i, 4, 4, 0, 0, 1, 1, 0, 0, 1, 1, 0, white, false);
        st->SetCustomSkin(st->CreateSkin("c", names, 2));
        st->SetAttachment("s_body", "patch", false);
        for (int f = 0; f < 40; f += 7) st->Pose(float(f + i), float(i), 0, 1, i % 3 ? 1.0f : -1.0f, float(i), nullptr, nullptr);
        st->SetAnimation("idle", true, nullptr);
        states.push_back(st);
    }
    for (int i = 0; i < 100; i += 2) {
        CSkeletonInstance copy(*states[size_t(i)]);
        copy.Pose(float(i) + 3, 0, 0, 2, 2, 0, nullptr, nullptr);
        EXPECT_STREQ(copy.GetAttachmentName("s_body"), "patch");
    }
    for (CSkeletonInstance* st : states) delete st;
}

}  // namespace SkeletonInstance_test
