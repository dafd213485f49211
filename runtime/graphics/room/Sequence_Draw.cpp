/*
 * Draws a sequence element of a layer by walking the sequence's tracks side by side with the tree
 * of evaluated nodes. Room_DrawSequenceElement updates the element, applies its transform and
 * starts the walk; DrawTracks then puts each node's matrix in front of the world matrix and hands
 * the track to the drawer for its type. Nested sequences and child tracks come back into the same
 * walk, so transforms add up and are undone by scopes on the way out. The open path scopes form
 * the key by which instance tracks find their instances, so they must be opened in the same order
 * as where those keys are made. Clip masks and overflowing text work through the stencil, and the
 * clip mask level is shared in one counter.
 */
#include "graphics/room/Sequence_Draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Timing.h"
#include "graphics/DrawState.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Sequence_Elements.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/Font.h"
#include "graphics/text/Text.h"
#include "graphics/view/Matrix.h"
#include "particles/Particle_Main.h"
#include "sequence/TimeLine_Main.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Object_Class.h"

namespace {

// The drawn_by_sequence bit of an instance (set at construction).
constexpr uint32_t kDrawnBySequence = INSTANCE_FLAG_CONSTRUCTED;
// Apply skips a field that holds exactly this number, so a set can name just the states it wants
// to change.
constexpr int32_t kUnchanged = static_cast<int32_t>(0xCAFEBABE);

// Comparison functions and stencil operations of the device layer.
enum : int32_t { eCmp_Never = 1, eCmp_Less = 2, eCmp_Equal = 3, eCmp_LessEqual = 4, eCmp_Greater = 5 };
enum : int32_t { eStencil_Keep = 1, eStencil_Zero = 2, eStencil_Replace = 3, eStencil_Incr = 7, eStencil_Decr = 8 };

// How many clip masks enclose what is being drawn, and at the same time the stencil value that
// marks the pixels inside them. DrawClipMaskTrack raises it for its children and puts it back.
int32_t g_clipMaskDepth = 0;  // main thread only

// Everything a track drawer needs besides its node and track.
struct DrawContext {
    // The pointers are borrowed for one Room_DrawSequenceElement call. The layer supplies the
    // offset for graphic tracks, the element its blend, alpha and the id of its playing instance.
    const ViewBounds* bounds;
    CLayer* layer;
    CLayerSequenceElement* element;
};

// Nine render states a text clip changes; kUnchanged leaves a state alone.
struct RenderStateSet {
    int32_t stencilRef = kUnchanged;
    int32_t stencilEnable = kUnchanged;
    int32_t stencilFunc = kUnchanged;
    int32_t stencilPass = kUnchanged;
    int32_t colourWriteEnable = kUnchanged;
    int32_t zWriteEnable = kUnchanged;
    int32_t alphaTestEnable = kUnchanged;
    int32_t alphaRef = kUnchanged;
    int32_t alphaFunc = kUnchanged;

    // Reads the wanted values of all nine.
    static RenderStateSet Current();
    void Apply() const;
};

// Changes one render state; the batch drawn so far keeps the states it was written with.
void SetState(int id, int32_t value) {
    // Vertices still waiting would otherwise be drawn with the new state. Setting a value that is
    // already in place costs no flush, so the batch goes on.
    if (RenderStateManager::GetRenderState(id) != static_cast<uint32_t>(value)) VertexBuilder_Flush();
    RenderStateManager::SetRenderState(id, static_cast<uint32_t>(value));
}

// Fills each field, so applying the result later brings back the whole set and not only what was
// changed in between.
RenderStateSet RenderStateSet::Current() {
    RenderStateSet s;
    auto get = [](int id) { return static_cast<int32_t>(RenderStateManager::GetRenderState(id)); };
    s.stencilRef = get(eRenderState_StencilRef);
    s.stencilEnable = get(eRenderState_StencilEnable);
    s.stencilFunc = get(eRenderState_StencilFunc);
    s.stencilPass = get(eRenderState_StencilPass);
    s.colourWriteEnable = get(eRenderState_ColorWriteEnable);
    s.zWriteEnable = get(eRenderState_ZWriteEnable);
    s.alphaTestEnable = get(eRenderState_AlphaTestEnable);
    s.alphaRef = get(eRenderState_AlphaRef);
    s.alphaFunc = get(eRenderState_AlphaFunc);
    return s;
}

void RenderStateSet::Apply() const {
    // The two arrays are matched by position: a state added to one must be added at the same place
    // in the other, and the count of 9 raised.
    const int ids[9] = {eRenderState_StencilRef,        eRenderState_StencilEnable,  eRenderState_StencilFunc,
                        eRenderState_StencilPass,       eRenderState_ColorWriteEnable, eRenderState_ZWriteEnable,
                        eRenderState_AlphaTestEnable,   eRenderState_AlphaRef,       eRenderState_AlphaFunc};
    const int32_t values[9] = {stencilRef,        stencilEnable, stencilFunc,    stencilPass, colourWriteEnable,
                               zWriteEnable,      alphaTestEnable, alphaRef,     alphaFunc};
    for (int i = 0; i < 9; ++i)
        if (values[i] != kUnchanged) SetState(ids[i], values[i]);
}

// The world matrix kept aside while a transform applies; put back only when changed.
class WorldScope {
public:
    // Reads the matrix at construction, so a scope must be opened before the transform it is to
    // undo. Nested scopes close in reverse order, each bringing back the matrix it found.
    WorldScope() { GR_GetMatrix(eMatrix_World, saved_); }
    ~WorldScope() {
        if (changed_) GR_SetMatrix(eMatrix_World, saved_);
    }
    WorldScope(const WorldScope&) = delete;
    WorldScope& operator=(const WorldScope&) = delete;
    void Set(const float m[16]) {
        GR_SetMatrix(eMatrix_World, m);
        changed_ = true;
    }
    // world := m x (the world on entry)
    void Prepend(const float m[16]) {
        // Works from the matrix saved on entry, not from the current one: a second Prepend in the
        // same scope replaces the first instead of adding to it. Transforms add up only by nesting
        // scopes.
        float out[16];
        Matrix_Multiply(out, m, saved_);
        Set(out);
    }

private:
    float saved_[16];
    bool changed_ = false;
};

using PathScope = KeyframePathScope;

// Relies on the parameter types lying together in the enumeration, from eSTT_Real to eSTT_String.
bool IsParameterTrack(int32_t type) { return type >= eSTT_Real && type <= eSTT_String; }

// The extent of a key: its length, or for a stretching key the distance to
// the next key (the last stretching key: lastSpan).
float KeySpan(const IKeyframeStore* store, int32_t i, float lastSpan) {
    const CKeyframe* k = store->keys[i];
    // A stretching key at frame 10 with the next key at 25 spans 15 frames. If it is the last key
    // of a sequence 60 long, callers pass 60 - 10 = 50 as lastSpan.
    if (!k->stretch) return k->length;
    return i + 1 < store->count ? store->keys[i + 1]->frame - k->frame : lastSpan;
}

// The key covering head, by the store's lookup; null for none.
const CKeyframe* ActiveKey(CSequenceBaseTrack* track, float head, const CSequence* sequence, int* index) {
    const IKeyframeStore* store = track->GetLinkedKeyframeStore();
    // A track without a store gives -1, the same as a head that no key covers, so callers have
    // just one case to handle. The index is written in both cases.
    const int i = store != nullptr ? store->FindKeyAt(head, sequence->length) : -1;
    if (index != nullptr) *index = i;
    return i >= 0 ? store->keys[i] : nullptr;
}

// Looks at the first channel only. The dynamic cast turns a channel of another type into null, so
// drawers test one pointer for no key, no channel and wrong type.
template <class T>
T* PayloadOf(const CKeyframe* key) {
    return key != nullptr ? dynamic_cast<T*>(key->GetFirstChannel()) : nullptr;
}

// Declared ahead because the calls form a circle: DrawTracks draws a nested sequence, and that
// runs DrawTracks again on its own tracks.
void DrawTracks(const DrawContext& ctx, TrackEvalNode* node, float head, float previousHead, float direction,
                CSequenceBaseTrack* track, CSequence* sequence);

void DrawSequence(const DrawContext& ctx, TrackEvalNode* node, float head, float previousHead, float direction,
                  CSequence* sequence, bool skipOrigin) {
    if (sequence == nullptr) return;
    WorldScope world;
    if (!skipOrigin && (sequence->xorigin != 0.0f || sequence->yorigin != 0.0f)) {
        float t[16];
        Matrix_Identity(t);
        // Moves the content back by the origin, so the element's position, scale and rotation work
        // around that point. With an origin of (32, 16), whatever lies at (32, 16) in the sequence
        // ends up at the element's position.
        t[12] = -sequence->xorigin;
        t[13] = -sequence->yorigin;
        world.Prepend(t);
    }
    DrawTracks(ctx, node, head, previousHead, direction, sequence->firstTrack, sequence);
}

// Frames per drawing-sequence frame of a sprite's own animation.
float SpriteRate(const CSprite* sprite, const CSequence* own, const CSequence* drawing) {
    // A drawing sequence that does not advance plays the sprite at one frame per frame.
    if (drawing->playbackSpeed == 0.0f) return 1.0f;
    // The sprite's own sequence has precedence over the speed fields of the sprite. With type 0,
    // 15 in a drawing sequence of 60 gives 0.25 sprite frames per frame. With the other type the
    // speed counts per game frame: 0.5 at 60 fps in a sequence of 30 gives 0.5 * 60 / 30 = 1. An
    // own speed of 0 gives 0, which holds the image still.
    if (own != nullptr) {
        if (own->playbackSpeedType == 0) return own->playbackSpeed / drawing->playbackSpeed;
        return own->playbackSpeed * (static_cast<float>(g_GameSpeedClock.GetFPS()) / drawing->playbackSpeed);
    }
    // Only without an own sequence does a speed of 0 mean one frame per frame.
    if (sprite->playbackSpeed == 0.0f) return 1.0f;
    return sprite->playbackSpeedType == 0 ? sprite->playbackSpeed / drawing->playbackSpeed : sprite->playbackSpeed;
}

// Truncation that stays defined for any input.
int64_t TruncFrame(double v) {
    // Converting a NaN, an infinity or a number beyond the 64-bit range to an integer is
    // undefined. The bounds of 4.0e18 lie well inside that range.
    if (!std::isfinite(v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -4.0e18, 4.0e18));
}

// Picks the image by precedence: 0 for a sprite with fewer than two frames, then an index set by
// script, then the time since the key multiplied by the rate. The result can be -1 when the
// sprite's own frames track has no usable key at that time.
int ImageIndex(const CSprite* sprite, const TrackEvalNode* node, const CKeyframe* key, int32_t keyIndex,
               const IKeyframeStore* store, float head, float previousHead, const CSequence* sequence) {
    const int frames = sprite->num_subimages;
    if (frames < 2) return 0;
    // A set index is limited and does not wrap: with 8 frames, 9.7 gives 7 and -2 gives 0.
    if (node->scriptFlags & TrackEvalNode_ImageIndexSet)
        return static_cast<int>(std::clamp<int64_t>(TruncFrame(node->imageIndex), 0, frames - 1));
    float L = key->length;
    // One less than the span, so time stops on the key's last frame: a key from 10 to 20 spans 10
    // and t runs from 0 to 9.
    if (key->stretch) L = KeySpan(store, keyIndex, sequence->length - key->frame) - 1.0f;
    // The inner max keeps the upper bound from falling below the lower one when the length is
    // negative, which std::clamp does not allow. A head outside the key is held at its nearer end.
    const float t = std::clamp(head, key->frame, std::max(key->frame, key->frame + L)) - key->frame;
    const auto* own = static_cast<CSequence*>(sprite->sequence);
    float rate = SpriteRate(sprite, own, sequence);
    // The imagespeed override scales the rate, as it does for nested sequences.
    if (node->scriptFlags & TrackEvalNode_ImageSpeedSet) rate *= node->imageSpeed;
    float p = rate * t;
    if (own != nullptr) {
        float dir = previousHead > head ? -1.0f : 1.0f;
        bool finished = false, wrapped = false;
        // Brings p into the range of the sprite's own sequence by that sequence's rule for
        // looping. Only the position is used afterwards; the two flags and the direction are
        // dropped.
        own->WrapHeadPosition(&p, &dir, &finished, &wrapped);
        CSequenceBaseTrack* first = own->firstTrack;
        if (first == nullptr || first->type != eSTT_SpriteFrames) return 0;
        const CKeyframe* k = ActiveKey(first, p, own, nullptr);
        const auto* frame = PayloadOf<CSpriteFramesTrackKey>(k);
        return frame != nullptr ? frame->imageIndex : -1;
    }
    // Without an own sequence the image simply wraps in both directions. With 4 frames, 9 gives 1,
    // -1 gives 3 and -4 gives 0; a negative image speed is one way to get below 0.
    int64_t i = TruncFrame(p);
    if (i < 0) {
        const int64_t r = (-i) % frames;
        i = r != 0 ? frames - r : 0;
    } else if (i >= frames) {
        i %= frames;
    }
    return static_cast<int>(i);
}

void DrawGraphicTrack(const DrawContext& ctx, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                      float previousHead, CSequence* sequence) {
    int keyIndex = -1;
    const CKeyframe* key = ActiveKey(track, head, sequence, &keyIndex);
    const auto* payload = PayloadOf<CGraphicTrackKey>(key);
    // A key without a graphic payload or with a sprite that no longer exists draws nothing and
    // raises no error.
    if (payload == nullptr || !Sprite_Exists(payload->spriteIndex)) return;
    CSprite* sprite = Sprite_Get(payload->spriteIndex);
    if (sprite == nullptr) return;
    const int image = ImageIndex(sprite, node, key, keyIndex, track->GetLinkedKeyframeStore(),
                                 head, previousHead, sequence);
    const SequenceNodeColour c = Sequence_NodeColour(node, ctx.element->blend, ctx.element->alpha, false);

    float sx = 1.0f, sy = 1.0f;
    float world[16];
    bool worldChanged = false;
    if (sprite->nineSlice != nullptr && sprite->nineSlice->enabled) {
        const float* m = node->matrix;
        // The length of a matrix row is the scale along that axis, whatever the rotation: a node
        // scaled by 2 and turned by 30 degrees still gives 2. Being a length it is never negative,
        // so a mirroring stays in the matrix.
        const float nx = std::sqrt(m[0] * m[0] + m[1] * m[1]);
        const float ny = std::sqrt(m[4] * m[4] + m[5] * m[5]);
        auto outside = [](float s) { return s < 0.999f || s > 1.001f; };
        // Scales within 0.001 of 1 take the plain path. A scale of 0 is left out because the
        // matrix rows are divided by it below.
        if ((outside(nx) || outside(ny)) && nx != 0.0f && ny != 0.0f) {
            // The slices stretch, not the texture: the node's scale leaves the matrix for the sprite's scale.
            sx = nx;
            sy = ny;
            GR_GetMatrix(eMatrix_World, world);
            float scaled[16];
            std::memcpy(scaled, world, sizeof(scaled));
            // The world is the node's matrix times what encloses it, so dividing its first two
            // rows takes out just the node's scale. Rotation, position and the enclosing
            // transforms stay.
            for (int i = 0; i < 4; ++i) {
                scaled[i] /= sx;
                scaled[4 + i] /= sy;
            }
            GR_SetMatrix(eMatrix_World, scaled);
            worldChanged = true;
        }
    }
    // The offset has to be scaled here because the scale is no longer in the matrix: with an
    // offset of 8, sx = 2 and a layer at 100, x is 116. Without nine-slicing sx and sy are 1.
    const float x = static_cast<float>(sprite->xoffset) * sx + ctx.layer->x;
    const float y = static_cast<float>(sprite->yoffset) * sy + ctx.layer->y;
    sprite->Draw(static_cast<float>(image), x, y, sx, sy, 0.0f, c.colour, c.alpha);
    // Put back by hand and not by a scope, so no return may be added between the change and this
    // line.
    if (worldChanged) GR_SetMatrix(eMatrix_World, world);
}

void DrawSubSequenceTrack(const DrawContext& ctx, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                          float previousHead, CSequence* sequence) {
    int keyIndex = -1;
    const CKeyframe* key = ActiveKey(track, head, sequence, &keyIndex);
    const auto* payload = PayloadOf<CSequenceTrackKey>(key);
    CSequence* sub = payload != nullptr ? SequenceManager::GetSequence(payload->sequenceIndex) : nullptr;
    if (sub == nullptr) return;
    // Key, payload and nested sequence join the path in this order, below the track that
    // DrawTracks has opened. Instance tracks further down depend on it for their lookup.
    PathScope pathKey(key), pathPayload(payload), pathSub(sub);
    const IKeyframeStore* store = track->GetLinkedKeyframeStore();
    const float span = KeySpan(store, keyIndex, sequence->length - key->frame);
    const double whole = std::trunc(static_cast<double>(head));
    // The whole frame of the head must lie in the key: for a key at 10 with span 5, heads from 10
    // up to just below 15 are drawn.
    if (!(key->frame <= whole && whole < key->frame + span)) return;
    // The last frame of the key, 14 for a key at 10 with span 5. A head at 14.5 is held at 14 and
    // becomes local time 4.
    const float end = std::max(key->frame, key->frame + span - 1.0f);
    float localHead = std::clamp(head, key->frame, end) - key->frame;
    float localPrevious = std::clamp(previousHead, key->frame, end) - key->frame;
    float rate = 1.0f;
    // With type 0 the speeds are put in relation: a nested speed of 30 in a sequence of 60 gives
    // 0.5, so local time 4 becomes 2. With the other type the nested speed is used alone. A
    // standing outer sequence keeps the rate at 1 and avoids a division by 0.
    if (sequence->playbackSpeed != 0.0f) {
        rate = sub->playbackSpeed;
        if (sequence->playbackSpeedType == 0) rate /= sequence->playbackSpeed;
    }
    if (node->scriptFlags & TrackEvalNode_ImageSpeedSet) rate *= node->imageSpeed;
    localHead *= rate;
    localPrevious *= rate;
    float direction = previousHead > head ? -1.0f : 1.0f;
    bool finished = false, wrapped = false;
    sub->WrapHeadPosition(&localHead, &direction, &finished, &wrapped);
    // The children of this node belong to the nested sequence's tracks. The origin is skipped, so
    // the nested sequence is placed by the node's matrix alone.
    DrawSequence(ctx, node->firstChild, localHead, localPrevious, direction, sub, true);
}

void DrawClipMaskTrack(const DrawContext& ctx, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                       float previousHead, float direction, CSequence* sequence) {
    CSequenceBaseTrack *mask = nullptr, *subject = nullptr;
    TrackEvalNode *maskNode = nullptr, *subjectNode = nullptr;
    TrackEvalNode* n = node->firstChild;
    // Tracks and nodes advance together, so each found track keeps the node of the same position.
    // The first mask and the first subject count; later ones are ignored.
    for (CSequenceBaseTrack* t = track->firstChild; t != nullptr && (mask == nullptr || subject == nullptr);
         t = t->next, n = n != nullptr ? n->next : nullptr) {
        if (t->type == eSTT_ClipMask_Mask && mask == nullptr) {
            mask = t;
            maskNode = n;
        } else if (t->type == eSTT_ClipMask_Subject && subject == nullptr) {
            subject = t;
            subjectNode = n;
        }
    }
    // With only one of the two there is nothing to clip, so neither is drawn.
    if (mask == nullptr || subject == nullptr) return;
    const int32_t d = g_clipMaskDepth;
    auto drawChildren = [&](CSequenceBaseTrack* t, TrackEvalNode* tn) {
        PathScope path(t);
        DrawTracks(ctx, tn != nullptr ? tn->firstChild : nullptr, head, previousHead, direction, t->firstChild,
                   sequence);
    };
    // The states on entry: the subject is drawn with them, and a clip mask
    // nested in another one's subject hands them back to it when done.
    const RenderStateSet entry = RenderStateSet::Current();
    // Only the outermost clip mask pushes the device states; nested ones go back through their
    // entry set. The flush comes first, so waiting vertices are drawn with the states they were
    // made for.
    if (d == 0) {
        VertexBuilder_Flush();
        RenderStateManager::PushStates();
    }
    // Mask pass: every mask pixel that passes the alpha test where the stencil
    // holds d raises it to d + 1.
    RenderStateSet maskPass;
    maskPass.alphaTestEnable = 1;
    maskPass.alphaRef = 0;
    maskPass.alphaFunc = eCmp_Greater;
    maskPass.stencilEnable = 1;
    maskPass.stencilFunc = eCmp_Equal;
    maskPass.colourWriteEnable = 0;
    maskPass.zWriteEnable = 0;
    maskPass.stencilRef = d;
    // A raised pixel no longer equals d, so overlapping shapes in the mask raise it just once. In
    // an outermost mask the stencil goes from 0 to 1; in a mask nested in its subject, from 1 to
    // 2.
    maskPass.stencilPass = eStencil_Incr;
    maskPass.Apply();
    g_clipMaskDepth = d + 1;
    drawChildren(mask, maskNode);
    g_clipMaskDepth = d;
    // Subject pass: only pixels inside the mask are written.
    RenderStateSet subjectPass;
    // The mask pass switched off colour and depth writes and forced the alpha test, so the subject
    // needs the entry values back. The stencil test stays on Equal from the mask pass, now against
    // d + 1.
    subjectPass.colourWriteEnable = entry.colourWriteEnable;
    subjectPass.zWriteEnable = entry.zWriteEnable;
    subjectPass.alphaTestEnable = entry.alphaTestEnable;
    subjectPass.alphaRef = entry.alphaRef;
    subjectPass.alphaFunc = entry.alphaFunc;
    subjectPass.stencilRef = d + 1;
    subjectPass.stencilPass = eStencil_Keep;
    subjectPass.Apply();
    // A clip mask inside the subject masks within this mask: it starts from d + 1.
    g_clipMaskDepth = d + 1;
    drawChildren(subject, subjectNode);
    g_clipMaskDepth = d;
    // Undo pass: the stencil goes back to d inside the mask.
    RenderStateSet undo;
    // The reference is still d + 1 and the test still Equal, so drawing the mask again lowers just
    // the pixels it raised, each one once. Without this pass, a later clip mask would find old
    // marks in the stencil.
    undo.stencilPass = eStencil_Decr;
    undo.colourWriteEnable = 0;
    undo.zWriteEnable = 0;
    undo.alphaTestEnable = 1;
    undo.alphaRef = 0;
    undo.alphaFunc = eCmp_Greater;
    undo.Apply();
    g_clipMaskDepth = d + 1;
    drawChildren(mask, maskNode);
    g_clipMaskDepth = d;
    if (g_clipMaskDepth == 0) {
        VertexBuilder_Flush();
        RenderStateManager::PopStates(false);
    } else {
        // A nested clip mask returns to the states of the enclosing subject, including its stencil
        // reference and operation, so the rest of that subject is still clipped.
        entry.Apply();
    }
}

void DrawInstanceTrack(const DrawContext& ctx, CSequenceBaseTrack* track, float head, CSequence* sequence) {
    const CKeyframe* key = ActiveKey(track, head, sequence, nullptr);
    if (key == nullptr) return;
    PathScope pathKey(key);
    CSequenceInstance* owner = SequenceManager::GetInstance(ctx.element->instance);
    if (owner == nullptr) return;
    WorldScope world;
    // Instances are drawn without the transforms gathered from the element and its tracks. The
    // scope brings those back for the child tracks.
    float identity[16];
    Matrix_Identity(identity);
    world.Set(identity);
    // The payloads first: drawing may run scripts, which must not see the map change under the walk.
    std::vector<CTrackKeyBase*> payloads;
    if (key->channels != nullptr)
        key->channels->ForEach([&](const KeyChannelMap::Element& e) {
            if (e.v != nullptr) payloads.push_back(e.v);
        });
    for (CTrackKeyBase* data : payloads) {
        PathScope pathPayload(data);
        // The key is the whole path open at this moment, from the sequence down to this payload.
        // The same payload reached through another track gives another path and so another
        // instance.
        const auto found = owner->ownedInstances.find(KeyframePath_Snapshot());
        if (found == owner->ownedInstances.end()) continue;
        // Looked up again for each payload, since the Draw event of an earlier one may have
        // destroyed instances.
        CInstance* inst = Instance_FindById(found->second.instanceId);
        if (inst == nullptr || inst->object == nullptr) continue;
        const uint32_t f = inst->instanceFlags;
        if ((f & kDrawnBySequence) == 0 || (f & INSTANCE_FLAG_VISIBLE) == 0 || (f & INSTANCE_FLAGS_INACTIVE) != 0)
            continue;
        // An object with a Draw event takes over its drawing completely; the sprite is drawn only
        // when there is none.
        if (inst->object->HasEvent(EVENT_DRAW, 0)) {
            Event_Perform(inst, inst, EVENT_DRAW, 0);
            continue;
        }
        CSprite* sprite = Sprite_Get(inst->sprite_index);
        if (sprite == nullptr) continue;
        if (f & INSTANCE_FLAG_SIMPLE_DRAW)
            sprite->DrawInstanceSimple(inst);
        else
            sprite->DrawInstance(inst);
    }
}

// The frame rectangle (0, 0) - (w, h) as a white untextured strip at the drawing depth.
void DrawFrameRectangle(float w, float h) {
    // Three floats and a packed colour make 16 bytes, the vertex size passed to the allocation
    // below; the two must change together.
    struct V {
        float x, y, z;
        uint32_t colour;
    };
    auto* v = static_cast<V*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLESTRIP, nullptr, 16, 4));
    if (v == nullptr) return;
    const float z = GR_GetDrawDepth();
    // Left top, left bottom, right top, right bottom: in this zigzag order a strip of four
    // vertices fills the rectangle with two triangles.
    v[0] = {0.0f, 0.0f, z, 0xFFFFFFFFu};
    v[1] = {0.0f, h, z, 0xFFFFFFFFu};
    v[2] = {w, 0.0f, z, 0xFFFFFFFFu};
    v[3] = {w, h, z, 0xFFFFFFFFu};
    // Drawn at once, since the caller changes the stencil states between the frame and the text.
    VertexBuilder_Flush();
}

struct TextClip {
    std::vector<RenderStateSet> stack;  // the open clips, innermost last
    RenderStateSet saved;               // the states before the first clip
};
TextClip& TextClipState() {
    static TextClip* clip = new TextClip;  // kept for the process
    return *clip;
}

void DrawTextTrack(const DrawContext& ctx, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                   CSequence* sequence) {
    const auto* payload = PayloadOf<CTextTrackKey>(ActiveKey(track, head, sequence, nullptr));
    // Returns before font, colour and alpha are changed, so there is nothing to put back on this
    // path.
    if (payload == nullptr || payload->text == nullptr || payload->text[0] == '\0') return;
    const int oldFont = Font_GetCurrent();
    const int32_t oldColour = static_cast<int32_t>(Draw_GetColour() & 0xFFFFFF);
    const float oldAlpha = Draw_GetAlpha();
    Font_SetCurrent(payload->fontIndex);
    const SequenceNodeColour c = Sequence_NodeColour(node, ctx.element->blend, ctx.element->alpha, false);
    Draw_SetColour(static_cast<int32_t>(c.colour));
    Draw_SetAlpha(c.alpha);

    int fw = -1, fh = -1;
    // Without a frame size in the node, -1 is passed to the layout for both dimensions.
    if (node->paramFlags & TrackEvalNode_HasFrameSize) {
        fw = static_cast<int>(TruncFrame(node->frameSizeX));
        fh = static_cast<int>(TruncFrame(node->frameSizeY));
    }
    const float cs = (node->paramFlags & TrackEvalNode_HasCharacterSpacing) ? node->characterSpacing : 0.0f;
    const float ls = (node->paramFlags & TrackEvalNode_HasLineSpacing) ? node->lineSpacing : 0.0f;
    const float ps = (node->paramFlags & TrackEvalNode_HasParagraphSpacing) ? node->paragraphSpacing : 0.0f;

    TextLineList lines;
    float w = 0.0f, h = 0.0f;
    Text_LayoutLines(payload->text, &lines, fw, fh, payload->alignment, payload->wrap, cs, ls, ps, &w, &h);
    // Text that does not wrap is never clipped. Wrapped text may exceed the frame by 2 before the
    // stencil is used: in a frame of 100 by 40, a layout of 102 by 42 is drawn directly, and one
    // 103 wide is clipped.
    if (!payload->wrap || (w <= fw + 2.0f && h <= fh + 2.0f)) {
        GR_Text_DrawLines(0.0f, 0.0f, &lines, cs);
    } else {
        TextClip& clip = TextClipState();
        VertexBuilder_Flush();
        // The first clip keeps the states for the restore at the end. They must be read before the
        // stencil is switched on, or it would stay on afterwards.
        if (clip.stack.empty()) {
            clip.saved = RenderStateSet::Current();
            SetState(eRenderState_StencilEnable, 1);
        }
        RenderStateSet r;
        // The frame is marked with the number of open clips plus one, so with none open it writes
        // 1 where the stencil holds less. Colour and depth writes are off, so the frame itself
        // stays invisible.
        r.stencilRef = static_cast<int32_t>(clip.stack.size()) + 1;
        r.stencilFunc = eCmp_Greater;
        r.stencilPass = eStencil_Replace;
        r.colourWriteEnable = 0;
        r.zWriteEnable = 0;
        r.Apply();
        clip.stack.push_back(r);
        // The alpha test is turned on for the two frame passes only. If it was off before, it goes
        // off again for the glyphs, so the text keeps its usual look.
        const bool alphaTestWasOff = clip.saved.alphaTestEnable == 0;
        auto alphaTestOn = [] {
            SetState(eRenderState_AlphaTestEnable, 1);
            SetState(eRenderState_AlphaRef, 0);
            SetState(eRenderState_AlphaFunc, eCmp_Greater);
        };
        if (alphaTestWasOff) alphaTestOn();
        // One larger than the frame each way: a frame of 100 by 40 marks 101 by 41.
        const float rw = static_cast<float>(fw) + 1.0f, rh = static_cast<float>(fh) + 1.0f;
        DrawFrameRectangle(rw, rh);
        // The text where the frame marked the stencil. The glyphs leave the
        // marks as they are, so the clearing pass below finds all of them.
        const bool outermost = clip.stack.size() < 2;
        SetState(eRenderState_StencilPass, eStencil_Keep);
        SetState(eRenderState_StencilFunc, outermost ? eCmp_LessEqual : eCmp_Equal);
        SetState(eRenderState_ColorWriteEnable, outermost ? clip.saved.colourWriteEnable : 0);
        SetState(eRenderState_ZWriteEnable, outermost ? clip.saved.zWriteEnable : 0);
        if (alphaTestWasOff) {
            SetState(eRenderState_AlphaTestEnable, 0);
            SetState(eRenderState_AlphaRef, clip.saved.alphaRef);
            SetState(eRenderState_AlphaFunc, clip.saved.alphaFunc);
        }
        GR_Text_DrawLines(0.0f, 0.0f, &lines, cs);
        VertexBuilder_Flush();
        // Clears the stencil where it holds the frame's reference.
        if (alphaTestWasOff) alphaTestOn();
        SetState(eRenderState_StencilPass, eStencil_Zero);
        SetState(eRenderState_StencilFunc, eCmp_Equal);
        SetState(eRenderState_ColorWriteEnable, 0);
        SetState(eRenderState_ZWriteEnable, 0);
        DrawFrameRectangle(rw, rh);
        // Copied, because erasing the entry would leave a reference to it dangling. The saved
        // states come last and overwrite what the clip set.
        const RenderStateSet first = clip.stack.front();
        clip.stack.erase(clip.stack.begin());
        first.Apply();
        if (clip.stack.empty()) clip.saved.Apply();
        VertexBuilder_Flush();
    }
    Font_SetCurrent(oldFont);
    Draw_SetColour(oldColour);
    Draw_SetAlpha(oldAlpha);
}

// A particle track draws the system of its active key: made from the key's
// asset when first drawn (automatic update and draw off: the evaluation steps
// it), kept in the instance's map under the track's id, and destroyed when no
// key is active or the asset changes.
void DrawParticleTrack(const DrawContext& ctx, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                       CSequence* sequence) {
    CSequenceInstance* owner = SequenceManager::GetInstance(ctx.element->instance);
    if (owner == nullptr) return;
    const auto* payload = PayloadOf<CParticleTrackKey>(ActiveKey(track, head, sequence, nullptr));
    const int32_t asset = payload != nullptr ? payload->particleSystemIndex : -1;
    // Both maps use the track's id and are filled and emptied together; comparing them with the
    // active key shows whether the living system still fits.
    auto* entry = owner->particleSystems.Find(track->id);
    auto* made = owner->particleSystemAssets.Find(track->id);
    // Covers a head outside the keys, where the asset is -1, as well as a change of asset. It runs
    // before the return below, so the old system goes even when no new one follows.
    if (entry != nullptr && (asset < 0 || made == nullptr || made->v != asset)) {
        ParticleSystem_Destroy(entry->v);
        owner->particleSystems.Remove(track->id);
        owner->particleSystemAssets.Remove(track->id);
        entry = nullptr;
    }
    if (asset < 0 || ParticleSystemAsset_Get(asset) == nullptr) return;
    if (entry == nullptr) {
        // A failed creation is not recorded, so the next draw tries again.
        const int32_t system = ParticleSystem_CreateFromAsset(asset, -1, true, -1);
        if (system < 0) return;
        // The system is drawn only by the call at the end of this method; with automatic drawing
        // on it would appear a second time.
        ParticleSystem_SetAutoDraw(system, false);
        ParticleSystem_SetAutoUpdate(system, false);
        owner->particleSystems.Insert(track->id, system);
        owner->particleSystemAssets.Insert(track->id, asset);
        entry = owner->particleSystems.Find(track->id);
    }
    const SequenceNodeColour c = Sequence_NodeColour(node, ctx.element->blend, ctx.element->alpha, false);
    ParticleSystem_Draw(entry->v, c.colour, c.alpha);
}

// Keeps two lists in step: nodes exist for the enabled tracks that are not parameter tracks.
// Skipping such a track must leave the node where it is, while a hidden track must move it on;
// otherwise the tracks after it would be drawn with a neighbour's matrix and colour.
void DrawTracks(const DrawContext& ctx, TrackEvalNode* node, float head, float previousHead, float direction,
                CSequenceBaseTrack* track, CSequence* sequence) {
    for (; track != nullptr; track = track->next) {
        if (IsParameterTrack(track->type) || !track->IsEnabled()) continue;  // these have no node
        if (!track->IsVisible()) {
            if (node != nullptr) node = node->next;
            continue;
        }
        {
            PathScope path(track);
            // Mask and subject tracks are left out because DrawClipMaskTrack draws their children
            // itself, between its stencil changes. Drawn here as well, they would appear
            // unclipped.
            if (node != nullptr && track->type != eSTT_ClipMask_Mask && track->type != eSTT_ClipMask_Subject) {
                WorldScope world;
                // The scope stays open for the children too, so a child's matrix is applied within
                // that of its parent.
                world.Prepend(node->matrix);
                switch (track->type) {
                    case eSTT_Graphic:
                        DrawGraphicTrack(ctx, node, track, head, previousHead, sequence);
                        break;
                    case eSTT_Sequence:
                        DrawSubSequenceTrack(ctx, node, track, head, previousHead, sequence);
                        break;
                    case eSTT_ClipMask:
                        DrawClipMaskTrack(ctx, node, track, head, previousHead, direction, sequence);
                        break;
                    case eSTT_Instance:
                        DrawInstanceTrack(ctx, track, head, sequence);
                        break;
                    case eSTT_Text:
                        DrawTextTrack(ctx, node, track, head, sequence);
                        break;
                    case eSTT_Particle:
                        DrawParticleTrack(ctx, node, track, head, sequence);
                        break;
                    default:
                        break;
                }
                // Children come after the track itself and so are drawn over it when depth does
                // not decide.
                if (track->firstChild != nullptr)
                    DrawTracks(ctx, node->firstChild, head, previousHead, direction, track->firstChild, sequence);
            }
        }
        if (node != nullptr) node = node->next;
    }
}

}  // namespace

// Combines a node's colour with the element's: each channel is (multiply + add) * element. With
// multiply 0.5, add 0.25 and an element value of 200 that gives 150. Results are limited to 0 to
// 255, and NaN becomes 0, since converting it would be undefined.
SequenceNodeColour Sequence_NodeColour(const TrackEvalNode* node, uint32_t blend, float alpha, bool allowNegative) {
    uint32_t channels[3];
    for (int i = 0; i < 3; ++i) {
        const float element = static_cast<float>((blend >> (8 * i)) & 0xFF);
        const float v = (node->colourMultiply[i] + node->colourAdd[i]) * element;
        channels[i] = std::isnan(v) ? 0u : static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f));
    }
    // Alpha is capped at 1 in either mode. With allowNegative, values below 0 are passed on for
    // the caller to handle.
    float a = std::min(1.0f, (node->colourMultiply[3] + node->colourAdd[3]) * alpha);
    if (!allowNegative) a = std::max(0.0f, a);
    // Channel 0 goes into the lowest byte, the same order in which the blend was taken apart.
    return {channels[2] << 16 | channels[1] << 8 | channels[0], a};
}

// Gives 0 outside clip masks and 1 while the mask or the subject of an outermost one is drawn;
// each level of nesting adds 1.
int32_t Room_SequenceClipMaskDepth() { return g_clipMaskDepth; }

void Room_DrawSequenceElement(const ViewBounds* bounds, CLayer* layer, CLayerSequenceElement* element) {
    if (element == nullptr || layer == nullptr) return;
    // Runs before the instance is looked up, so the walk below uses the nodes and head position as
    // the update left them.
    SequenceManager::UpdateElement(element, true);
    CSequenceInstance* instance = SequenceManager::GetInstance(element->instance);
    if (instance == nullptr || instance->evalNodes == nullptr) return;
    CSequence* sequence = SequenceManager::GetSequence(instance->sequenceIndex);
    if (sequence == nullptr) return;
    const DrawContext ctx{bounds, layer, element};
    WorldScope world;
    // An element at (0, 0) without rotation or scaling needs no matrix change.
    if (element->x != 0.0f || element->y != 0.0f || element->angle != 0.0f || element->xscale != 1.0f ||
        element->yscale != 1.0f) {
        // Scale, then turn about z, then move to the element (the layer offset is not added).
        float s[16], r[16], sr[16];
        // The position is written into the finished product, so it is neither scaled nor turned:
        // with xscale 2 and x = 100, a point at 10 lands on 120.
        Matrix_Identity(s);
        s[0] = element->xscale;
        s[5] = element->yscale;
        Matrix_RotationZ(r, element->angle);
        Matrix_Multiply(sr, s, r);
        sr[12] = element->x;
        sr[13] = element->y;
        world.Prepend(sr);
    }
    // The root of the path; keys, tracks and payloads below are added to it during the walk.
    PathScope path(sequence);
    // The origin is applied for this outermost sequence, where nested ones skip it.
    DrawSequence(ctx, instance->evalNodes, instance->headPosition, instance->previousHeadPosition,
                 instance->headDirection, sequence, false);
}
