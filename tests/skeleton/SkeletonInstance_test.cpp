// Skeleton states through their operations: the pose step's frame-to-time
// rule, switching animations with and without a mix, frames and positions,
// slot colours, attachments made at run time, bone setup values shared by a
// sprite's states, and the path split of the file constructor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "skeleton/SkeletonFixture.h"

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
