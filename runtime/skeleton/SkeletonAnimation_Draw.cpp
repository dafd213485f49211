// Skeleton drawing: a posed skeleton becomes batched textured triangles slot
// by slot in draw order, with the slots' blend modes (when switched on), the
// clipping attachments, the dark tint sent to a user shader that asks for it
// and the pose angle applied about the skeleton's position; and the five
// ways of drawing a skeleton sprite, and its bounds as lines.
#include <cmath>
#include <cstring>
#include <string>

#include "core/Console.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "skeleton/Skeleton_Hooks.h"

namespace {

constexpr int kLineList = 2, kTriangleList = 4;
constexpr int kSrcBlend = 6, kDestBlend = 7, kSrcBlendAlpha = 34, kDestBlendAlpha = 35;

// Written straight into the memory that the allocVerts hook returns, so the order and size of the
// fields must stay: 8 bytes of u, v, 4 of colour and 12 of position.
struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(Vertex) == 24, "the batcher's 24-byte layout");

// The tint-black state: the user shader of the last draw, its uniform, the
// to-be-sent mark and the value sent last.
struct TintState {
    // Compared by address only, to notice when the user shader has changed since the last skeleton
    // was drawn.
    const void* shader = nullptr;
    // -1 means the shader has no such uniform, and then no tint is sent.
    int uniform = -1;
    // Forces one upload after a shader change, even when the value equals the one sent last.
    bool send = false;
    float last[4] = {0, 0, 0, 0};
};
TintState g_tint;

// One buffer shared by all skeletons, which grows and does not shrink. Its contents last only
// until the next attachment is computed.
float* g_scratch = nullptr;
int g_scratchCapacity = 0;  // vertex pairs

// Two triangles that share the diagonal between corners 0 and 2.
const unsigned short kQuadIndices[6] = {0, 1, 2, 2, 3, 0};

const void* UserShader() { return g_skeletonHooks.userShader != nullptr ? g_skeletonHooks.userShader() : nullptr; }
float Depth() { return g_skeletonHooks.drawDepth != nullptr ? g_skeletonHooks.drawDepth() : 0.0f; }
// Opaque white when no hook is set.
uint32_t DrawColour() { return g_skeletonHooks.drawColour != nullptr ? g_skeletonHooks.drawColour() : 0xFFFFFFFFu; }
void Flush() {
    if (g_skeletonHooks.flush != nullptr) g_skeletonHooks.flush();
}
uint32_t GetState(int s) { return g_skeletonHooks.getRenderState != nullptr ? g_skeletonHooks.getRenderState(s) : 0; }
void SetState(int s, uint32_t v) {
    if (g_skeletonHooks.setRenderState != nullptr) g_skeletonHooks.setRenderState(s, v);
}

// Turns a factor from 0 to 1 into a byte, cutting the fraction off: 1.0 gives 255, and 0.5 gives
// 127.5 and so 127.
uint32_t Channel(double v) { return uint32_t(int64_t(v * 255.0)) & 0xFFu; }

// Every mode not named here gets the default pair, which is also what RenderSkeleton starts from.
// The caller uses the pair for colour and alpha alike.
void BlendFactors(spBlendMode mode, uint32_t* src, uint32_t* dest) {
    switch (mode) {
    case SP_BLEND_MODE_ADDITIVE: *src = 5, *dest = 2; break;
    case SP_BLEND_MODE_MULTIPLY: *src = 9, *dest = 6; break;
    case SP_BLEND_MODE_SCREEN: *src = 2, *dest = 4; break;
    default: *src = 5, *dest = 6; break;
    }
}

// A state on the sprite's data that lives for one call.
struct TemporaryState {
    explicit TemporaryState(CSkeletonSprite* sprite) : state(sprite) {}
    CSkeletonInstance state;
};

// Makes an empty name the same as none, so that SetSkin gets null in both cases.
const char* NameOrNull(const char* name) { return name != nullptr && name[0] != '\0' ? name : nullptr; }

}  // namespace

// The size n is in vertex pairs, not floats, so a region asks for 4 and a mesh for half its float
// count. The buffer belongs to this code: callers must not free it, and must not hold the pointer
// across another call, which may replace it.
float* Skeleton_GetVertexScratch(int n) {
    if (n <= g_scratchCapacity && g_scratch != nullptr) return g_scratch;
    const int capacity = int(NextPowerOf2(uint32_t(n > 0 ? n : 1)));
    // The old block is released before the new one is made and nothing is copied, so callers have
    // to fill the buffer after asking for it.
    MemoryManager::Free(g_scratch);
    g_scratch = static_cast<float*>(
        MemoryManager::AllocAligned(uint64_t(capacity) * 8u, 128, __FILE__, __LINE__, false));
    g_scratchCapacity = capacity;
    return g_scratch;
}

// Forgets the last shader, so the next skeleton drawn with a user shader looks its uniform up
// again and sends the tint.
void Skeleton_ResetDrawState() { g_tint = TintState(); }

// Without a user shader the line goes through the drawLine hook. With one, its two ends are
// written to the vertex batch directly, in the current draw colour and depth and with -1 in place
// of a texture.
void Skeleton_DrawBoundsLine(float x1, float y1, float x2, float y2) {
    if (UserShader() == nullptr) {
        if (g_skeletonHooks.drawLine != nullptr) g_skeletonHooks.drawLine(x1, y1, x2, y2);
        return;
    }
    if (g_skeletonHooks.allocVerts == nullptr) return;
    auto* v = static_cast<Vertex*>(g_skeletonHooks.allocVerts(kLineList, -1, 2));
    if (v == nullptr) return;
    const uint32_t c = DrawColour();
    const float z = Depth();
    v[0] = Vertex{0, 0, c, x1, y1, z};
    v[1] = Vertex{0, 0, c, x2, y2, z};
}

// Draws the four sides of the enclosing box and then each polygon edge by edge. Bounds without
// polygons still get their box drawn.
void Skeleton_DrawBounds(const spSkeletonBounds* b) {
    if (b == nullptr) return;
    Skeleton_DrawBoundsLine(b->minX, b->minY, b->minX, b->maxY);
    Skeleton_DrawBoundsLine(b->minX, b->maxY, b->maxX, b->maxY);
    Skeleton_DrawBoundsLine(b->maxX, b->maxY, b->maxX, b->minY);
    Skeleton_DrawBoundsLine(b->maxX, b->minY, b->minX, b->minY);
    for (int p = 0; p < b->count; ++p) {
        const spPolygon& poly = b->polygons[size_t(p)];
        const int n = poly.count & ~1;
        for (int i = 0; i + 1 < n; i += 2) {
            // Joins the last corner to the first: with n = 8 and i = 6, k is 0.
            const int k = (i + 2) % n;
            Skeleton_DrawBoundsLine(poly.vertices[size_t(i)], poly.vertices[size_t(i) + 1], poly.vertices[size_t(k)],
                                    poly.vertices[size_t(k) + 1]);
        }
    }
}

// Draws the skeleton as it stands, so callers pose it first. Each slot goes through the same
// steps: blend state, packed colour, dark tint, world vertices, clipping, then vertices turned by
// angle about (cx, cy) into the batch.
void CSkeletonSprite::RenderSkeleton(spSkeleton* skeleton, uint32_t colour, float alpha, float angle, float cx,
                                     float cy) {
    if (skeleton == nullptr) return;
    // Asked once and kept, so that the states saved here are exactly the ones restored at the end.
    const bool blendModes = g_skeletonHooks.blendModes != nullptr && g_skeletonHooks.blendModes();
    uint32_t saved[4] = {0, 0, 0, 0};
    if (blendModes) {
        saved[0] = GetState(kSrcBlend), saved[1] = GetState(kDestBlend);
        saved[2] = GetState(kSrcBlendAlpha), saved[3] = GetState(kDestBlendAlpha);
    }
    // Red sits in the lowest byte: 0x0080FF gives red 1.0, green 128 / 255 = 0.502 and blue 0.
    const float red = float(colour & 0xFF) / 255.0f, green = float((colour >> 8) & 0xFF) / 255.0f,
                blue = float((colour >> 16) & 0xFF) / 255.0f;
    const void* shader = UserShader();
    // The uniform is looked up only when the shader changes, not for each slot or skeleton. A null
    // shader leaves the old uniform in place, which is why the tint step tests the shader as well.
    if (shader != g_tint.shader) {
        g_tint.shader = shader;
        g_tint.send = true;
        if (shader != nullptr)
            g_tint.uniform = g_skeletonHooks.shaderUniform != nullptr
                                 ? g_skeletonHooks.shaderUniform(shader, "tw_SpineTintBlackColour")
                                 : -1;
    }
    // The angle is negated because y points down. At 90 degrees c is 0 and s is -1, so a vertex 10
    // to the right of the centre ends up 10 above it.
    const double t = -double(angle) * 3.14159265358979323846 / 180.0;
    const double c = std::cos(t), s = std::sin(t);
    const float z = Depth();
    const spColor& sk = skeleton->color;

    for (spSlot* slot : skeleton->drawOrder) {
        // A slot on a bone its skin leaves out shows nothing.
        spAttachment* attachment = slot->bone->active ? slot->attachment : nullptr;
        if (attachment == nullptr) {
            // An empty slot can still be the one at which a clipping attachment ends. Without this
            // call the clip would run on into the slots after it.
            spSkeletonClipping_clipEnd(clipper, slot);
            continue;
        }
        if (blendModes) {
            uint32_t src = 5, dest = 6;
            BlendFactors(slot->data->blendMode, &src, &dest);
            SetState(kSrcBlend, src);
            SetState(kSrcBlendAlpha, src);
            SetState(kDestBlend, dest);
            SetState(kDestBlendAlpha, dest);
        }
        spColor ac;  // white for kinds without a colour
        if (attachment->type == SP_ATTACHMENT_REGION) ac = static_cast<spRegionAttachment*>(attachment)->color;
        else if (attachment->type == SP_ATTACHMENT_MESH) ac = static_cast<spMeshAttachment*>(attachment)->color;
        const spColor& sc = slot->color;
        // Multiplies the skeleton, slot, attachment and draw colours channel by channel and packs
        // them with red lowest and alpha highest. If the skeleton's alpha and the draw alpha are
        // both 0.5 and the others 1, the result is 0.25, stored as 63.
        const uint32_t packed = Channel(double(sk.r) * sc.r * ac.r * red) |
                                Channel(double(sk.g) * sc.g * ac.g * green) << 8 |
                                Channel(double(sk.b) * sc.b * ac.b * blue) << 16 |
                                Channel(double(sk.a) * sc.a * ac.a * alpha) << 24;
        if (g_tint.shader != nullptr && g_tint.uniform != -1) {
            // A slot without a dark colour sends black, which replaces the tint that an earlier
            // slot may have left in the shader.
            float value[4] = {0, 0, 0, alpha};
            if (slot->hasDarkColor)
                value[0] = red * slot->darkColor.r, value[1] = green * slot->darkColor.g,
                value[2] = blue * slot->darkColor.b;
            if (g_tint.send || std::memcmp(value, g_tint.last, sizeof value) != 0) {
                // Vertices already in the batch belong to the earlier tint, so they have to be
                // drawn before the uniform changes.
                Flush();
                if (g_skeletonHooks.setUniformF != nullptr) g_skeletonHooks.setUniformF(g_tint.uniform, 4, value);
                std::memcpy(g_tint.last, value, sizeof value);
                g_tint.send = false;
            }
        }

        // The switch below only fills these in, and one shared path clips and draws. For a kind
        // that has nothing to draw, vertices stays null.
        const float* vertices = nullptr;
        const float* uvs = nullptr;
        const unsigned short* indices = nullptr;
        int vertexFloats = 0, indexCount = 0;
        const spAtlasRegion* region = nullptr;
        switch (attachment->type) {
        case SP_ATTACHMENT_REGION: {
            auto* r = static_cast<spRegionAttachment*>(attachment);
            float* scratch = Skeleton_GetVertexScratch(4);
            spRegionAttachment_computeWorldVertices(r, slot->bone, scratch, 0, 2);
            vertices = scratch, uvs = r->uvs, indices = kQuadIndices;
            vertexFloats = 8, indexCount = 6;
            region = r->region;
            break;
        }
        case SP_ATTACHMENT_MESH: {
            auto* m = static_cast<spMeshAttachment*>(attachment);
            const int n = m->worldVerticesLength & ~1;
            // A mesh with no points, or with fewer texture coordinates than positions, is not
            // drawn. This lets the copy loop use one index for both arrays.
            if (n <= 0 || m->uvs.size() < size_t(n)) break;
            float* scratch = Skeleton_GetVertexScratch(n / 2);
            spVertexAttachment_computeWorldVertices(m, slot, 0, n, scratch, 0, 2);
            vertices = scratch, uvs = m->uvs.data(), indices = m->triangles.data();
            vertexFloats = n, indexCount = int(m->triangles.size());
            region = m->region;
            break;
        }
        case SP_ATTACHMENT_CLIPPING:
            // Created when the first clipping attachment turns up and then kept in the sprite for
            // later slots and draws.
            if (clipper == nullptr) clipper = spSkeletonClipping_create();
            spSkeletonClipping_clipStart(clipper, slot, static_cast<spClippingAttachment*>(attachment));
            continue;  // the clipping slot itself draws nothing and ends nothing
        default:
            break;
        }
        // Without a region there is no texture and the slot draws nothing, but it still reaches
        // the clipEnd call below.
        const int32_t texture = region != nullptr ? Skeleton_PageTexture(region->page) : -1;
        if (vertices != nullptr && texture >= 0 && spSkeletonClipping_isClipping(clipper)) {
            spSkeletonClipping_clipTriangles(clipper, vertices, vertexFloats, indices, indexCount, uvs, 2);
            // The clipped shape replaces the original, so both counts must be taken again. The
            // arrays belong to the clipper and are used at once, before the next slot is clipped.
            // If nothing is left, the index count is 0 and the draw is skipped.
            vertices = clipper->clippedVertices.data(), uvs = clipper->clippedUVs.data();
            indices = clipper->clippedTriangles.data();
            vertexFloats = int(clipper->clippedVertices.size());
            indexCount = int(clipper->clippedTriangles.size());
        }
        if (vertices != nullptr && texture >= 0 && indexCount > 0 && g_skeletonHooks.allocVerts != nullptr) {
            // Asks for one vertex per index, since the batch gets no index list: a region with 4
            // corners takes 6 vertices.
            auto* out = static_cast<Vertex*>(g_skeletonHooks.allocVerts(kTriangleList, texture, indexCount));
            if (out != nullptr) {
                const int points = vertexFloats / 2;
                for (int i = 0; i < indexCount; ++i) {
                    // An index beyond the last point falls back to point 0, so each reserved
                    // vertex is written and no read leaves the arrays.
                    const int k = indices[i] < points ? indices[i] : 0;
                    const double vx = double(vertices[2 * k]) - cx, vy = double(vertices[2 * k + 1]) - cy;
                    out[i] = Vertex{uvs[2 * k], uvs[2 * k + 1], packed, float(vx * c - vy * s + cx),
                                    float(vx * s + vy * c + cy), z};
                }
            }
        }
        // Called after the slot is drawn, so the slot at which a clip ends is itself still
        // clipped.
        spSkeletonClipping_clipEnd(clipper, slot);
    }
    // Ends a clip whose end slot did not come up in the draw order, so that it does not carry over
    // into the next skeleton.
    spSkeletonClipping_clipEnd2(clipper);
    if (blendModes) {
        SetState(kSrcBlend, saved[0]);
        SetState(kDestBlend, saved[1]);
        SetState(kSrcBlendAlpha, saved[2]);
        SetState(kDestBlendAlpha, saved[3]);
    }
}

// An instance with a skeleton state of its own is posed and drawn with that state. Otherwise the
// sprite is drawn through DrawWithAnimation on a temporary state.
void CSkeletonSprite::Draw(float f, float x, float y, float xs, float ys, float a, uint32_t colour, float alpha) {
    spBone_setYDown(1);
    void* instance = g_skeletonHooks.currentInstance != nullptr ? g_skeletonHooks.currentInstance() : nullptr;
    CSkeletonInstance* state =
        instance != nullptr && g_skeletonHooks.instanceState != nullptr ? g_skeletonHooks.instanceState(instance) : nullptr;
    if (state != nullptr) {
        // A state without a skeleton draws nothing and does not fall back to the temporary state.
        if (state->skeleton == nullptr) return;
        state->Pose(f, x, y, xs, ys, a, instance, nullptr);
        // The centre of rotation is read from the skeleton after Pose.
        RenderSkeleton(state->skeleton, colour, alpha, a, state->skeleton->x, state->skeleton->y);
        if (state->drawCollision) Skeleton_DrawBounds(state->bounds);
        return;
    }
    DrawWithAnimation(nullptr, nullptr, f, x, y, xs, ys, a, colour, alpha, nullptr);
}

// Uses the instance's own state when there is one, and then the animation, skin and pose set here
// stay on it. Otherwise a temporary state is made and deleted at the end.
void CSkeletonSprite::DrawWithAnimation(const char* animation, const char* skin, float f, float x, float y,
                                        float xs, float ys, float a, uint32_t colour, float alpha, void* instance) {
    spBone_setYDown(1);
    CSkeletonInstance* own =
        instance != nullptr && g_skeletonHooks.instanceState != nullptr ? g_skeletonHooks.instanceState(instance) : nullptr;
    TemporaryState* temporary = own == nullptr ? new TemporaryState(this) : nullptr;
    CSkeletonInstance* state = own != nullptr ? own : &temporary->state;
    const spAnimation* remembered = state->currentAnimation;
    if (animation != nullptr) {
        // Naming the animation that is already set does not set it again. The skin below is
        // handled the same way.
        if (std::strcmp(state->GetAnimationName(0), animation) != 0) state->SetAnimation(animation, true, nullptr);
    } else {
        state->SetAnimation(nullptr, true, nullptr);
    }
    if (skin != nullptr) {
        if (std::strcmp(state->GetSkinName(), skin) != 0) state->SetSkin(skin);
    } else {
        state->SetSkin(nullptr);
    }
    // Compares with the animation held on entry, so a change made by either branch above marks the
    // state before it is posed.
    if (state->currentAnimation != remembered) state->dirty = 1;
    state->Pose(f, x, y, xs, ys, a, nullptr, nullptr);
    if (state->skeleton != nullptr)
        RenderSkeleton(state->skeleton, colour, alpha, a, state->skeleton->x, state->skeleton->y);
    // Null when the instance's own state was used, and deleting null does nothing.
    delete temporary;
}

// Poses a temporary state and draws its bounds, so the state of a live instance is not touched.
void CSkeletonSprite::DrawCollision(const char* animation, float f, float x, float y, float xs, float ys, float a,
                                    uint32_t, const void* sprite) {
    spBone_setYDown(1);
    TemporaryState temporary(this);
    CSkeletonInstance& state = temporary.state;
    state.SetAnimation(animation, true, nullptr);
    state.Pose(f, x, y, xs, ys, a, nullptr, sprite);
    Skeleton_DrawBounds(state.bounds);
}

// Draws a moment given in the animation's time unit by turning it into a frame for Pose. The state
// is temporary, so nothing carries over from one call to the next.
void CSkeletonSprite::DrawAtTime(const char* animation, const char* skin, float time, float x, float y, float xs,
                                 float ys, float a, uint32_t colour, float alpha) {
    spBone_setYDown(1);
    TemporaryState temporary(this);
    CSkeletonInstance& state = temporary.state;
    if (state.skeleton == nullptr) return;
    state.SetAnimation(animation, true, nullptr);
    state.SetSkin(NameOrNull(skin));
    const spTrackEntry* e = spAnimationState_getCurrent(state.state, 0);
    const double rate = g_skeletonHooks.rate != nullptr ? g_skeletonHooks.rate(nullptr) : 30.0;
    // Length of the animation in frames: a rate of 30 and a duration of 2 give 60.
    const float n = e != nullptr && e->animation != nullptr ? float(rate) * e->animation->duration : 0.0f;
    const float duration = state.currentAnimation != nullptr ? state.currentAnimation->duration : 0.0f;
    // The negated comparison sends a zero, negative or NaN duration to the setup pose.
    if (state.currentAnimation == nullptr || !(duration > 0) || e == nullptr) {
        // Nothing to divide by: the setup pose.
        spAnimationState_clearTracks(state.state);
        state.currentAnimation = nullptr;
        spSkeleton_setToSetupPose(state.skeleton);
        state.dirty = 1;
        state.Pose(0, x, y, xs, ys, a, nullptr, nullptr);
    } else {
        // Rounds to the nearest frame: time 0.52 of a duration of 2 at 60 frames gives 15.6, and
        // floor(16.1) is frame 16.
        state.Pose(std::floor(time / duration * n + 0.5f), x, y, xs, ys, a, nullptr, nullptr);
    }
    RenderSkeleton(state.skeleton, colour, alpha, a, state.skeleton->x, state.skeleton->y);
}

// Draws with another instance's state but a different animation, skin or frame. All the changes go
// to a local copy, so the source keeps its own.
void CSkeletonSprite::DrawInstanceCopy(CSkeletonInstance* source, const char* animation, const char* skin, float f,
                                       float x, float y, float xs, float ys, float a, uint32_t colour, float alpha) {
    spBone_setYDown(1);
    if (source == nullptr) return;
    CSkeletonInstance copy(*source);
    copy.SetAnimation(animation, true, nullptr);
    copy.SetSkin(NameOrNull(skin));
    copy.Pose(f, x, y, xs, ys, a, nullptr, nullptr);
    // Runs after the copy has been posed, so the source's slots have the last word over what the
    // animation and skin put there.
    if (source->skeleton != nullptr) {
        for (const spSlot* from : source->skeleton->slots) {
            const char* slotName = from->data->name.c_str();
            const char* attachmentName = from->attachment != nullptr ? from->attachment->name.c_str() : "";
            // Tested inside the loop, so the message appears once for each slot of the source.
            if (copy.skeleton == nullptr) {
                DebugConsole->Output("Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n",
                                     attachmentName, slotName);
                continue;
            }
            if (copy.skeleton->skin == nullptr) {
                DebugConsole->Output(
                    "Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n",
                    attachmentName, slotName);
                continue;
            }
            // Slots are matched by name and not by position. A slot that the copy does not have is
            // passed over.
            spSlot* to = spSkeleton_findSlot(copy.skeleton, slotName);
            if (to == nullptr) continue;
            // A slot that is empty in the source is emptied in the copy too.
            if (from->attachment == nullptr) {
                spSlot_setAttachment(to, nullptr);
                continue;
            }
            // Only custom attachments are carried over, and they are taken from the copy's own
            // list by name. When no name matches, the slot keeps what the copy's pose gave it.
            for (int i = 0; i < copy.customCount; ++i) {
                if (copy.customAttachments[i]->name == from->attachment->name) {
                    spSlot_setAttachment(to, copy.customAttachments[i]);
                    break;
                }
            }
        }
    }
    if (copy.skeleton != nullptr) RenderSkeleton(copy.skeleton, colour, alpha, a, copy.skeleton->x, copy.skeleton->y);
}
