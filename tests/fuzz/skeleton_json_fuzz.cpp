// JSON skeleton texts from outside, read through json-c on a fixed atlas: a
// text either gives skeleton data, which is then posed (its constraints
// applied, its meshes deformed), skinned and animated on every track entry
// it allows, or no data with an error text. Seeds: the skeleton fixture and
// the skeleton with every constraint, deform and linked-mesh key (fuzz_seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "skeleton/SkeletonFixture.h"
#include "skeleton/SkeletonKit.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static spAtlas* atlas = spAtlas_create(kFixtureAtlas, int(std::strlen(kFixtureAtlas)), "", nullptr);
    spSkeletonJson* json = spSkeletonJson_create(atlas);
    spSkeletonData* skeletonData =
        spSkeletonJson_readSkeletonDataLength(json, reinterpret_cast<const char*>(data), size);
    if (skeletonData == nullptr) {
        if (json->error.empty()) {
            std::fprintf(stderr, "json: refused without an error text\n");
            std::abort();
        }
        spSkeletonJson_dispose(json);
        return 0;
    }
    spSkeleton* skeleton = spSkeleton_create(skeletonData);
    spAnimationStateData* stateData = spAnimationStateData_create(skeletonData);
    spAnimationState* state = spAnimationState_create(stateData);
    spSkeletonBounds* bounds = spSkeletonBounds_create();
    std::vector<float> vertices;
    for (spSkin* skin : skeletonData->skins) {
        spSkeleton_setSkin(skeleton, skin);
        spSkeleton_setSlotsToSetupPose(skeleton);
    }
    int track = 0;
    for (spAnimation* a : skeletonData->animations) {
        spAnimationState_setAnimation(state, track++ % 2, a, 1);
        for (float step : {0.0f, 0.3f, 1.1f, -0.4f}) {
            spAnimationState_update(state, step);
            spAnimationState_apply(state, skeleton);
            spSkeleton_updateWorldTransform(skeleton);
            spSkeletonBounds_update(bounds, skeleton, 1);
            for (spSlot* slot : skeleton->slots) {
                spAttachment* at = slot->attachment;
                if (at == nullptr) continue;
                if (at->type == SP_ATTACHMENT_REGION) {
                    vertices.resize(8);
                    spRegionAttachment_computeWorldVertices(static_cast<spRegionAttachment*>(at), slot->bone,
                                                            vertices.data(), 0, 2);
                } else if (at->type != SP_ATTACHMENT_POINT) {
                    auto* v = static_cast<spVertexAttachment*>(at);
                    vertices.resize(size_t(v->worldVerticesLength) + 2);
                    spVertexAttachment_computeWorldVertices(v, slot, 0, v->worldVerticesLength, vertices.data(), 0, 2);
                }
            }
        }
    }
    spSkeletonBounds_dispose(bounds);
    spAnimationState_dispose(state);
    spAnimationStateData_dispose(stateData);
    spSkeleton_dispose(skeleton);
    spSkeletonData_dispose(skeletonData);
    spSkeletonJson_dispose(json);
    return 0;
}
