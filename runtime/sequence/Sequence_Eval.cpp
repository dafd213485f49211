// Track evaluation into the instance's node tree, and what it drives.
#include "sequence/Sequence_Eval.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <cstring>
#include <vector>

#include "core/GC.h"
#include "particles/Particle_Main.h"
#include "sequence/TimeLine_Main.h"

namespace {

const SequenceResourceHooks& H() { return g_sequenceResourceHooks; }

// The origin is zeroed at the start of each parameter pass, so its bit is kept out of setOnceMask:
// a set-once origin that was skipped on a later pass would leave the node with an origin of 0.
constexpr uint32_t kOriginBit = 1u << eTST_Origin;

void Identity(float m[16]) {
    std::memset(m, 0, sizeof(float) * 16);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// out = a x b (row vectors); out may be a or b.
void Multiply(const float a[16], const float b[16], float out[16]) {
    // The product is built in a local array because callers pass the same matrix as input and
    // output; writing straight into out would corrupt elements still to be read.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    std::memcpy(out, r, sizeof r);
}

// Post-multiplies by a translation.
void Translate(float m[16], float x, float y) {
    // Row vectors: the translation adds x and y times each row's w.
    for (int i = 0; i < 4; ++i) {
        m[i * 4 + 0] += m[i * 4 + 3] * x;
        m[i * 4 + 1] += m[i * 4 + 3] * y;
    }
}

// The lowest byte goes to out[0] and the highest to out[3], which is the alpha slot. For example
// 0xFF0000FF unpacks to (1, 0, 0, 1).
void UnpackColour(uint32_t c, float out[4]) {
    out[0] = static_cast<float>(static_cast<double>(c & 0xFF) / 255.0);
    out[1] = static_cast<float>(static_cast<double>((c >> 8) & 0xFF) / 255.0);
    out[2] = static_cast<float>(static_cast<double>((c >> 16) & 0xFF) / 255.0);
    out[3] = static_cast<float>(static_cast<double>((c >> 24) & 0xFF) / 255.0);
}

// A range test, so it relies on the parameter kinds being contiguous in the enum.
// Sequence_EvaluateTracks uses it to pass over these tracks: they get no node of their own and are
// read as children of the track they modify.
bool IsParameterKind(int32_t type) { return type >= eSTT_Real && type <= eSTT_String; }

// The store a keyed track plays from: the linked track's when linked.
IKeyframeStore* EffectiveStore(CSequenceBaseTrack* t) { return t->GetLinkedKeyframeStore(); }

// Parameters for which a colour track is not evaluated. The last test is a range from
// eTST_FrameSize to eTST_ParagraphSpacing, so a new id placed between them in the enum is caught
// by it as well.
bool RealParameterOnly(int32_t id) {
    return id == eTST_Gain || id == eTST_Pitch || id == eTST_Falloff || id == eTST_ImageSpeed ||
           id == eTST_ImageIndex || (id >= eTST_FrameSize && id <= eTST_ParagraphSpacing);
}

// The node fields a real parameter's channel c goes to; null for none.
float* RealField(TrackEvalNode* n, int32_t id, int32_t c) {
    switch (id) {
        case eTST_Gain: return c == 0 ? &n->gain : nullptr;
        case eTST_Pitch: return c == 0 ? &n->pitch : nullptr;
        case eTST_Falloff: return c == 0 ? &n->falloff : nullptr;
        case eTST_Rotation: return c == 0 ? &n->rotation : nullptr;
        case eTST_Position: return c == 0 ? &n->posx : c == 1 ? &n->posy : nullptr;
        case eTST_Scale: return c == 0 ? &n->scalex : c == 1 ? &n->scaley : nullptr;
        case eTST_Origin: return c == 0 ? &n->xorigin : c == 1 ? &n->yorigin : nullptr;
        case eTST_ImageSpeed: return c == 0 ? &n->imageSpeed : nullptr;
        case eTST_ImageIndex: return c == 0 ? &n->imageIndex : nullptr;
        case eTST_FrameSize: return c == 0 ? &n->frameSizeX : c == 1 ? &n->frameSizeY : nullptr;
        case eTST_CharacterSpacing: return c == 0 ? &n->characterSpacing : nullptr;
        case eTST_LineSpacing: return c == 0 ? &n->lineSpacing : nullptr;
        case eTST_ParagraphSpacing: return c == 0 ? &n->paragraphSpacing : nullptr;
        default: return nullptr;
    }
}

// Must agree with RealField: the ids with a second field there are the four that return 2 here. A
// new two-part parameter needs an entry in both.
int32_t ChannelCount(int32_t id) {
    return id == eTST_Position || id == eTST_Scale || id == eTST_Origin || id == eTST_FrameSize ? 2 : 1;
}

// One parameter track into the node.
void EvaluateParameter(CSequenceBaseTrack* owner, CSequenceBaseTrack* p, float head, float L, TrackEvalNode* node) {
    // The id comes from the track itself while the values come from the linked track when there is
    // one, so a link changes what is played but not which node field receives it.
    const int32_t id = p->subType;
    CSequenceBaseTrack* source = p->EvaluateLinked();
    if (source == nullptr) source = p;
    if (id == eTST_BlendAdd || id == eTST_BlendMultiply) {
        // Starts from the neutral colour, 0 for adding and opaque white for multiplying. If the
        // track yields no value at this head, the node is reset to neutral instead of keeping its
        // last colour.
        uint32_t packed = id == eTST_BlendAdd ? 0u : 0xFFFFFFFFu;
        if (source->type == eSTT_Color) {
            uint32_t v;
            if (static_cast<CSequenceColorTrack*>(source)->EvaluateChannel(0, head, L, &v)) packed = v;
        } else if (source->type == eSTT_Real) {
            float v;
            // A colour held as a number can go up to 0xFFFFFFFF, beyond the range of int32_t, so
            // the conversion passes through a 64-bit integer before it is cut to 32 bits.
            if (static_cast<CSequenceRealTrack*>(source)->EvaluateChannel(0, head, L, &v))
                packed = static_cast<uint32_t>(static_cast<int64_t>(v));
        }
        UnpackColour(packed, id == eTST_BlendAdd ? node->colourAdd : node->colourMultiply);
        return;
    }
    if (source->type != eSTT_Real) return;
    auto* real = static_cast<CSequenceRealTrack*>(source);
    for (int32_t c = 0; c < ChannelCount(id); ++c) {
        float* field = RealField(node, id, c);
        float v;
        // When a channel yields no value the field keeps what it held before, unlike the blend
        // colours above, which fall back to neutral.
        if (field != nullptr && real->EvaluateChannel(c, head, L, &v)) *field = v;
    }
    if (id == eTST_ImageSpeed) {
        node->scriptFlags |= TrackEvalNode_ImageSpeedSet;
        if (owner->type == eSTT_Graphic || owner->type == eSTT_Instance) {
            // -1 marks that there is no integral. It is replaced by the image speed integrated
            // from the frame of the key under the head up to the head, and readers test for >= 0
            // before using it as a position. It is worked out for graphic and instance tracks
            // only.
            node->integratedImageIndex = -1.0f;
            IKeyframeStore* store = EffectiveStore(p);
            const int32_t k = store != nullptr ? store->FindKeyAt(head, L) : -1;
            float area;
            if (k >= 0 && real->IntegrateChannel(0, store->keys[k]->frame, head, &area))
                node->integratedImageIndex = area;
        }
    } else if (id == eTST_ImageIndex) {
        node->scriptFlags |= TrackEvalNode_ImageIndexSet;
    }
}

// Takes the parent's parameters: those only the parent set are copied,
// those both set are combined.
void Inherit(TrackEvalNode* node, const TrackEvalNode* parent) {
    // Both masks are read before anything is changed, since paramFlags is rewritten at the end.
    // Position, scale and rotation are not combined here because they reach the child through the
    // matrix product. Colour multiply, gain, pitch, falloff and image speed multiply, while colour
    // add and image index add up: a parent gain of 0.5 over a child gain of 0.8 gives 0.4. For
    // frame size and the spacings the child's own value wins.
    const uint32_t own = node->paramFlags, theirs = parent->paramFlags;
    auto only = [&](int32_t id) { return (theirs & (1u << id)) != 0 && (own & (1u << id)) == 0; };
    auto both = [&](int32_t id) { return (theirs & (1u << id)) != 0 && (own & (1u << id)) != 0; };
    for (int i = 0; i < 4; ++i) {
        if (only(eTST_BlendMultiply)) node->colourMultiply[i] = parent->colourMultiply[i];
        if (both(eTST_BlendMultiply)) node->colourMultiply[i] *= parent->colourMultiply[i];
        if (only(eTST_BlendAdd)) node->colourAdd[i] = parent->colourAdd[i];
        if (both(eTST_BlendAdd)) node->colourAdd[i] += parent->colourAdd[i];
    }
    struct Product {
        int32_t id;
        float TrackEvalNode::*field;
    };
    for (const Product& p : {Product{eTST_Gain, &TrackEvalNode::gain}, Product{eTST_Pitch, &TrackEvalNode::pitch},
                             Product{eTST_Falloff, &TrackEvalNode::falloff},
                             Product{eTST_ImageSpeed, &TrackEvalNode::imageSpeed}}) {
        if (only(p.id)) node->*p.field = parent->*p.field;
        if (both(p.id)) node->*p.field *= parent->*p.field;
    }
    if (only(eTST_ImageIndex)) node->imageIndex = parent->imageIndex;
    if (both(eTST_ImageIndex)) node->imageIndex += parent->imageIndex;
    if (only(eTST_FrameSize)) node->frameSizeX = parent->frameSizeX, node->frameSizeY = parent->frameSizeY;
    if (only(eTST_CharacterSpacing)) node->characterSpacing = parent->characterSpacing;
    if (only(eTST_LineSpacing)) node->lineSpacing = parent->lineSpacing;
    if (only(eTST_ParagraphSpacing)) node->paragraphSpacing = parent->paragraphSpacing;
    // The merged flags let the next level down inherit from this node alone. They also tell
    // EvaluateInstanceTrack that a value was set further up the tree, not just on this track.
    node->paramFlags = own | theirs;
}

// The payloads of a keyframe in map order.
void Payloads(const CKeyframe* key, std::vector<CTrackKeyBase*>* out) {
    // Cleared before the null checks, so a missing key leaves an empty list and not the payloads
    // of the key handled before it.
    out->clear();
    if (key == nullptr || key->channels == nullptr) return;
    key->channels->ForEach([&](const KeyChannelMap::Element& e) {
        if (e.v != nullptr) out->push_back(e.v);
    });
}

// Reusable payload lists, one per nesting level, so a steady-state
// evaluation allocates nothing.
std::vector<CTrackKeyBase*>& Scratch(int depth) {
    // A deque keeps the lists of outer levels in place while deeper ones are added.
    static std::deque<std::vector<CTrackKeyBase*>> lists;
    while (static_cast<size_t>(depth) >= lists.size()) lists.emplace_back();
    return lists[static_cast<size_t>(depth)];
}
// Nesting level of the evaluation and index into Scratch. It is raised around each recursive call
// and lowered after it, so a caller that is still looping over its payload list does not have it
// overwritten. Child tracks and nested sequences both count towards it.
int g_depth = 0;

double MeasuredFps() { return H().measuredFps != nullptr ? H().measuredFps() : 0.0; }

// The sprite sequence's position for a graphic track, and its message keys.
void QueueSpriteSequenceEvents(TrackEvalNode* node, CSequenceInstance* instance, CSequence* spriteSequence,
                               IKeyframeStore* store, int32_t key, int32_t frames, float head, float previousHead,
                               float direction, float L) {
    // An explicit image index overrides the sprite's own playback, a sprite with fewer than two
    // frames has nothing to play, and a negative key means that none is under the head.
    if ((node->scriptFlags & TrackEvalNode_ImageIndexSet) != 0 || frames < 2 || key < 0) return;
    const double fps = MeasuredFps();
    const float ratio = spriteSequence->playbackSpeedType == 1 ? static_cast<float>(fps) : 1.0f;
    // The time since the key began, held within the key's length so that a head outside the key
    // cannot push the sprite past its start or end.
    float offset = head - store->keys[key]->frame;
    const float span = store->GetKeyLength(key, L);
    if (offset < 0.0f) offset = 0.0f;
    if (offset > span) offset = span;
    float position = offset * ratio;
    // With an animated image speed, elapsed time times a constant is no longer the position, so
    // the integral made by EvaluateParameter replaces it.
    if ((node->scriptFlags & TrackEvalNode_ImageSpeedSet) != 0 && node->integratedImageIndex >= 0.0f)
        position = node->integratedImageIndex * ratio;
    float dir = direction;
    position = Sequence_WrapNestedHead(spriteSequence, position, &dir);
    CSequenceBaseTrack* first = spriteSequence->firstTrack;
    if (first != nullptr && first->type == eSTT_SpriteFrames)
        Sequence_CollectMessageEvents(spriteSequence, instance->id, fps, 1.0f, dir, previousHead, position);
}

void EvaluateGraphicTrack(TrackEvalNode* node, CSequenceInstance* instance, CSequenceBaseTrack* track, float direction,
                          float previousHead, float head, float L) {
    // Reset first so that each early return below leaves the node without a sprite.
    node->spriteIndex = -1;
    IKeyframeStore* store = EffectiveStore(track);
    const int32_t k = store != nullptr ? store->FindKeyAt(head, L) : -1;
    if (k < 0) return;
    const auto* key = static_cast<const CGraphicTrackKey*>(store->keys[k]->GetFirstChannel());
    if (key == nullptr || H().spriteInfo == nullptr) return;
    int32_t xo = 0, yo = 0, frames = 0;
    CSequence* own = nullptr;
    if (!H().spriteInfo(key->spriteIndex, &xo, &yo, &frames, &own)) return;
    node->spriteIndex = key->spriteIndex;
    // The sprite's origin is added to the one left by the parameter pass. This has to happen
    // before TrackEvalNode_BuildLocalMatrix, which bakes the origin into the matrix. Bits 1 and 2
    // of scriptFlags hold back the x and y part.
    if ((node->scriptFlags & 1) == 0) node->xorigin += static_cast<float>(xo);
    if ((node->scriptFlags & 2) == 0) node->yorigin += static_cast<float>(yo);
    if (own != nullptr) QueueSpriteSequenceEvents(node, instance, own, store, k, frames, head, previousHead, direction, L);
}

// The stored voice becomes -1 even when no stop hook is installed, so the caller can treat the
// slot as free afterwards.
void StopVoice(SequenceVoice& v) {
    if (v.voice != -1 && g_sequenceRoomHooks.stopVoice != nullptr) g_sequenceRoomHooks.stopVoice(v.voice);
    v.voice = -1;
}

void EvaluateAudioTrack(CSequence* sequence, CSequenceInstance* instance, TrackEvalNode* node, const float* M,
                        CSequenceBaseTrack* track, float head, float previousHead, float direction) {
    node->emitterIndex = node->soundIndex = -1;
    IKeyframeStore* store = EffectiveStore(track);
    if (store == nullptr) return;
    // With row vectors the translation sits in the fourth row, so elements 12 and 13 are the
    // track's position after all its parents.
    const float x = M[12], y = M[13];
    const float gain = instance->volume * node->gain * sequence->volume;
    const float pitch = node->pitch;
    const float L = sequence->length;
    int32_t active = store->FindKeyAt(head, L);
    // With active at -1 no key matches in the loop below, so pausing, finishing or hiding the
    // track stops the voices it finds. This is why the loop visits all the keys and not only the
    // one under the head.
    if (instance->paused || instance->finished || !track->IsVisible()) active = -1;
    std::vector<CTrackKeyBase*>& payloads = Scratch(g_depth);
    for (int32_t i = 0; i < store->count; ++i) {
        CKeyframe* key = store->keys[i];
        if (key == nullptr) continue;
        KeyframePathScope pathKey(key);
        Payloads(key, &payloads);
        for (CTrackKeyBase* p : payloads) {
            auto* k = static_cast<CAudioTrackKey*>(p);
            KeyframePathScope pathPayload(k);
            // Voices are looked up by the path of the scopes open at this moment: track, key,
            // payload and any enclosing sequences. The scopes must therefore still be alive here.
            // A payload with no entry is skipped, as this function does not create entries.
            auto found = instance->voices.find(KeyframePath_Current());
            if (found == instance->voices.end()) continue;
            SequenceVoice& v = found->second;
            if (i != active) {
                StopVoice(v);
                continue;
            }
            // A voice is kept only while the head moves the way it was started. With direction 1,
            // a loop from frame 50 back to 2 gives -48, so the voice is stopped and the block
            // below starts it again at the new offset. An unmoved head gives 0 and counts as a
            // change too.
            if (v.voice != -1 && (static_cast<float>(v.direction) * direction <= 0.0f ||
                                  (head - previousHead) * static_cast<float>(v.direction) <= 0.0f))
                StopVoice(v);
            if (v.voice == -1) {
                v.direction = static_cast<int32_t>(direction);
                const int32_t voice = H().playOnEmitter != nullptr
                                          ? H().playOnEmitter(v.emitter, k->soundIndex, k->playbackMode == 0, 1.0f)
                                          : -1;
                // On failure v.voice stays -1, so the next evaluation with this key under the head
                // tries again.
                if (voice < 0) {
                    node->emitterIndex = v.emitter;
                    node->soundIndex = -1;
                    continue;
                }
                v.voice = voice;
                // Frames already played. Forwards it is the distance from the key's start: key at
                // 10, head at 25, offset 15. Backwards it is measured from the key's last frame:
                // length 30, key at 10, head at 35 gives 30 - 1 + 10 - 35 = 4, and it is not
                // allowed below 0.
                const float offset =
                    v.direction > 0 ? head - key->frame
                                    : std::max(0.0f, store->GetKeyLength(i, L) - 1.0f + key->frame - head);
                // Dividing by frames per second turns the offset into seconds, so 15 frames at a
                // rate of 30 become 0.5. A zero or negative rate would make the division
                // meaningless, so the offset is then passed on undivided.
                const float rate = sequence->playbackSpeed * instance->speedScale;
                if (H().setTrackPosition != nullptr) H().setTrackPosition(voice, rate > 0.0f ? offset / rate : offset);
            }
            // Runs on each evaluation, not just when the voice starts, so the emitter follows the
            // animated gain, pitch and position.
            if (H().emitterExists != nullptr && H().emitterExists(v.emitter) && H().placeEmitter != nullptr)
                H().placeEmitter(v.emitter, gain, pitch, x, y);
            node->emitterIndex = v.emitter;
            node->soundIndex = v.voice;
        }
    }
}

void EvaluateInstanceTrack(const SequenceElementRef* element, CSequence* sequence, CSequenceInstance* instance,
                           TrackEvalNode* node, const float* M, CSequenceBaseTrack* track, float head) {
    node->instanceID = -4;
    IKeyframeStore* store = EffectiveStore(track);
    if (store == nullptr) return;
    // Undoes the rotation of TrackEvalNode_BuildLocalMatrix, which stores -sin in element 1; hence
    // the negative factor. At 90 degrees M[0] is 0 and M[1] is -1, so atan2 gives -pi/2 and the
    // result is 90.
    float rotation = static_cast<float>(std::atan2(M[1], M[0]) * -57.295776);
    float scalex = std::sqrt(M[0] * M[0] + M[1] * M[1]);
    float scaley = std::sqrt(M[4] * M[4] + M[5] * M[5]);
    // Row lengths cannot be negative, so a mirrored matrix shows only in the sign of its
    // determinant. If the angle differs from the node's own rotation the flip is put on x: scale
    // (-1, 1) at rotation 0 reads as -180, then becomes -360 with xscale -1. If the angles agree,
    // the flip is put on y.
    if (M[0] * M[5] - M[4] * M[1] < 0.0f) {
        if (std::fabs(rotation - node->rotation) > 0.0001f) {
            rotation -= 180.0f;
            scalex = -scalex;
        } else {
            scaley = -scaley;
        }
    }
    const SequenceElementFields* e = element != nullptr ? element->fields : nullptr;
    const uint32_t changes = e != nullptr ? e->changeFlags : 0;
    const uint32_t flags = node->paramFlags;
    const float L = sequence->length;
    const int32_t active = store->FindKeyAt(head, L);
    std::vector<CTrackKeyBase*>& payloads = Scratch(g_depth);
    // Visits all the keys because the instances of inactive ones need an update as well; theirs
    // goes out with the default fields, without the values set for the active key.
    for (int32_t i = 0; i < store->count; ++i) {
        CKeyframe* key = store->keys[i];
        if (key == nullptr) continue;
        KeyframePathScope pathKey(key);
        Payloads(key, &payloads);
        for (CTrackKeyBase* p : payloads) {
            KeyframePathScope pathPayload(p);
            auto found = instance->ownedInstances.find(KeyframePath_Current());
            if (found == instance->ownedInstances.end()) continue;
            const int32_t id = found->second.instanceId;
            if (id < 0 || H().instanceLive == nullptr || !H().instanceLive(id)) continue;
            if (H().markInstance != nullptr) H().markInstance(id, instance, true, true);
            SequenceInstanceUpdate u;
            if (i == active) {
                node->instanceID = id;
                u.visible = true;
                // Position, angle, scale and blend are sent only if this track, a parent or the
                // element changed them. Otherwise the instance keeps the values it has, so its own
                // movement is not overwritten.
                if ((flags & 0x4000) != 0 || (changes & 0x4000) != 0 ||
                    (element != nullptr && (element->layerX != 0.0f || element->layerY != 0.0f))) {
                    u.setPosition = true;
                    u.x = M[12];
                    u.y = M[13];
                }
                if (((flags | changes) & 0x100) != 0) {
                    u.setAngle = true;
                    u.angle = rotation;
                }
                if (((flags | changes) & 0x8000) != 0) {
                    u.setScale = true;
                    u.xscale = scalex;
                    u.yscale = scaley;
                }
                const uint32_t blend = e != nullptr ? e->blend : 0xFFFFFFFFu;
                const float alpha = e != nullptr ? e->alpha : 1.0f;
                const bool white = (blend & 0xFFFFFF) == 0xFFFFFF;
                if ((flags & 0x400) != 0 || !white || alpha != 1.0f) {
                    uint32_t packed = 0;
                    // Packs the three colour channels lowest byte first, scaled by the element's
                    // blend unless that is white. The conversion truncates: 0.5 gives 127.5 and is
                    // stored as 127. Alpha travels separately in u.alpha.
                    for (int c = 0; c < 3; ++c) {
                        float v = node->colourMultiply[c];
                        if (!white) v *= static_cast<float>((blend >> (8 * c)) & 0xFF) / 255.0f;
                        packed |= (static_cast<uint32_t>(static_cast<int32_t>(v * 255.0f)) & 0xFF) << (8 * c);
                    }
                    u.setBlend = true;
                    u.blend = packed;
                    u.alpha = alpha * node->colourMultiply[3];
                }
                if ((flags & 0x20000) != 0) {
                    u.setImageSpeed = true;
                    u.imageSpeed = node->imageSpeed;
                    CSequence* S = nullptr;
                    int32_t xo, yo, frames;
                    const int32_t sprite = H().instanceSprite != nullptr ? H().instanceSprite(id) : -1;
                    if ((flags & 0x40000) == 0 && H().spriteInfo != nullptr &&
                        H().spriteInfo(sprite, &xo, &yo, &frames, &S) && S != nullptr &&
                        node->integratedImageIndex >= 0.0f && sequence->playbackSpeed != 0.0f) {
                        // Converts the integral, counted in frames of the outer sequence, into
                        // frames of the sprite's sequence. With outer speed 30, a sprite speed of
                        // 15 gives 0.5; for type 1, a sprite speed of 0.5 at 60 measured frames
                        // per second gives 0.5 * 60 / 30 = 1. The condition above rules out
                        // division by zero.
                        const float ratio = S->playbackSpeedType == 1
                                                ? S->playbackSpeed * static_cast<float>(MeasuredFps() /
                                                                                        sequence->playbackSpeed)
                                                : S->playbackSpeed / sequence->playbackSpeed;
                        float dir = 1.0f;
                        const float position = Sequence_WrapNestedHead(S, node->integratedImageIndex * ratio, &dir);
                        CSequenceBaseTrack* first = S->firstTrack;
                        IKeyframeStore* frameStore = first != nullptr && first->type == eSTT_SpriteFrames
                                                         ? first->GetKeyframeStore()
                                                         : nullptr;
                        if (frameStore != nullptr) {
                            // The position is a time in the sprite's sequence, not an image
                            // number, since its frames can differ in length. The key under it
                            // holds the image; -1 is sent when there is none.
                            const int32_t fk = frameStore->FindKeyAt(position, S->length);
                            const auto* fkey =
                                fk >= 0 ? static_cast<const CSpriteFramesTrackKey*>(frameStore->keys[fk]->GetFirstChannel())
                                        : nullptr;
                            u.setImageIndex = true;
                            u.imageIndex = fkey != nullptr ? static_cast<float>(fkey->imageIndex) : -1.0f;
                        }
                    }
                }
                if ((flags & 0x40000) != 0) {
                    u.setImageIndex = true;
                    u.imageIndex = node->imageIndex;
                }
            }
            if (H().updateInstance != nullptr) H().updateInstance(id, u);
        }
    }
}

void EvaluateParticleTrack(CSequence* sequence, CSequenceInstance* instance, CSequenceBaseTrack* track, float head) {
    IKeyframeStore* store = EffectiveStore(track);
    const int32_t k = store != nullptr ? store->FindKeyAt(head, sequence->length) : -1;
    if (k < 0 || store->keys[k]->GetFirstChannel() == nullptr) return;
    // Systems are stored by track id, not by keyframe path as voices and instances are. A missing
    // entry or -1 means there is nothing to update.
    const auto* entry = instance->particleSystems.Find(track->id);
    if (entry == nullptr || entry->v == -1) return;
    const int32_t system = entry->v;
    // When the sequence has wrapped in this step, emitters in mode 1 with a nonzero number fire
    // again, so that their burst repeats with each loop. It is done before the update below.
    if (instance->wrappedThisStep) {
        if (CParticleSystem* ps = ParticleSystem_Get(system)) {
            for (int32_t e = 0; e < ps->emitterCount; ++e) {
                const CParticleEmitter* em = ps->emitters[e];
                if (em != nullptr && em->inUse && em->mode == 1 && em->number != 0)
                    ParticleSystem_Burst(system, e, em->particleType, em->number);
            }
        }
    }
    ParticleSystem_Update(system);
}

// Called twice for each track. With second false it only adds the nested sequence's origin to the
// node, which must be done before the local matrix is built. With second true the matrix is
// complete, and the nested sequence's tracks are evaluated under it.
void EvaluateSequenceTrack(bool second, const SequenceElementRef* element, CSequence* sequence,
                           CSequenceInstance* instance, TrackEvalNode* node, float* matrix, CSequenceBaseTrack* track,
                           float head, float previousHead, float direction, bool force) {
    node->sequenceID = -1;
    node->sequence = nullptr;
    IKeyframeStore* store = EffectiveStore(track);
    if (store == nullptr || store->count == 0) return;
    const float L = sequence->length;
    int32_t firsts[2], lasts[2];
    // The range search needs the direction in which the head really travels, and a negative
    // playback speed reverses it.
    const float dir = sequence->playbackSpeed < 0.0f ? -direction : direction;
    if (!store->GetKeyframesInRange(sequence->loopmode, std::fabs(sequence->playbackSpeed), L, previousHead, head, dir,
                                    firsts, lasts, false, false))
        return;
    const float whole = std::trunc(head);
    std::vector<CTrackKeyBase*>& payloads = Scratch(g_depth);
    for (int r = 0; r < 2; ++r) {
        // The range can come back in two parts, and a negative first index marks an unused one.
        // Each part is walked in its own direction, up or down, and the break comes after the body
        // so that its last key is included.
        if (firsts[r] < 0) continue;
        const int32_t step = lasts[r] >= firsts[r] ? 1 : -1;
        for (int32_t i = firsts[r];; i += step) {
            CKeyframe* key = store->Key(i);
            if (key != nullptr) {
                KeyframePathScope pathKey(key);
                Payloads(key, &payloads);
                // A nested evaluation uses the scratch lists of deeper levels only.
                for (CTrackKeyBase* p : payloads) {
                    auto* k = static_cast<CSequenceTrackKey*>(p);
                    CSequence* E = SequenceManager::GetSequence(k->sequenceIndex);
                    if (E == nullptr) continue;
                    KeyframePathScope pathPayload(k);
                    KeyframePathScope pathNested(E);
                    float span = key->length;
                    // A stretched key lasts until the next key, or to the end of the sequence if
                    // it is the last one; its stored length is ignored.
                    if (key->stretch) span = (i + 1 < store->count ? store->keys[i + 1]->frame : L) - key->frame;
                    // The range search can also return keys that the head has passed since the
                    // last step, so this keeps those under it now. The interval is half open on
                    // whole frames: a key at 10 with span 5 accepts a head of 14.9 but not 15.
                    if (!(whole >= key->frame && whole < key->frame + span)) continue;
                    if (!second) {
                        if ((node->scriptFlags & 1) == 0) node->xorigin += E->xorigin;
                        if ((node->scriptFlags & 2) == 0) node->yorigin += E->yorigin;
                        continue;
                    }
                    node->sequenceID = E->index;
                    node->sequence = E;
                    GC_WriteBarrier(node, E);
                    float q = 1.0f;
                    // q is the number of nested frames per outer frame. With outer speed type 0, a
                    // nested speed of 60 inside an outer speed of 30 gives 2. A paused outer
                    // sequence, with speed 0, leaves q at 1 and avoids the division.
                    if (sequence->playbackSpeed != 0.0f) {
                        q = E->playbackSpeed;
                        if (sequence->playbackSpeedType == 0) q /= sequence->playbackSpeed;
                    }
                    // Clamps to the key's span before scaling, so a previous head from before the
                    // key maps to local frame 0. With the key at 10, span 20 and q 2, head 15 maps
                    // to 10 and head 5 maps to 0.
                    auto local = [&](float h) {
                        const float c = std::min(std::max(h, key->frame), key->frame + span);
                        return (c - key->frame) * q;
                    };
                    float localDir = previousHead > head ? -1.0f : 1.0f;
                    float localHead = local(head);
                    const float localPrevious = local(previousHead);
                    localHead = Sequence_WrapNestedHead(E, localHead, &localDir);
                    if (g_depth > 64) continue;  // sequences nested in a cycle end here
                    ++g_depth;
                    // The nested tracks hang their nodes below this node and start from its
                    // matrix, so they inherit its transform and parameters just as child tracks
                    // do.
                    Sequence_EvaluateTracks(element, E, instance, &node->firstChild, node, matrix, track,
                                            E->firstTrack, localHead, localPrevious, localDir, force);
                    --g_depth;
                }
            }
            if (i == lasts[r]) break;
        }
    }
}

}  // namespace

// Maps a nested head into the sequence's length by its loop mode. The direction is written only
// when ping-pong folds the head; in the other cases the caller's value stands, so it must be set
// beforehand.
float Sequence_WrapNestedHead(const CSequence* E, float head, float* direction) {
    const float L = E->length;
    switch (E->loopmode) {
        case eSLM_Loop:
            if ((head < 0.0f || head >= L) && L > 0.0f) {
                // With length 10, a head of 23 becomes 3 and a head of -3 becomes 7. A tiny
                // negative remainder can round up to exactly L when L is added, and the check
                // after it turns that into 0 to stay below L.
                float w = std::fmod(head, L);
                if (w < 0.0f) w += L;
                head = w < L ? w : 0.0f;
            }
            return head;
        case eSLM_PingPong: {
            if ((head < 0.0f || head >= L) && L > 0.0f) {
                // Odd passes run backwards. With length 10, head 13 has remainder 3 in pass 1 and
                // gives 7 with direction -1, while head 23 is in pass 2 and gives 3 with direction
                // 1. A negative head is mirrored around 0 first.
                const float h = std::fabs(head);
                const float d = std::fmod(h, L);
                const double n = std::trunc(static_cast<double>(h) / L);
                if (std::fmod(n, 2.0) != 0.0) {
                    head = L - d;
                    *direction = -1.0f;
                } else {
                    head = d;
                    *direction = 1.0f;
                }
            }
            return head;
        }
        default:
            return std::min(std::max(head, 0.0f), L);
    }
}

// The order is origin, scale, rotation, position, so the origin is the pivot and lands exactly on
// the position. With origin (8, 8), scale 2, rotation 90 and position (100, 50), the point (9, 8)
// becomes (1, 0), (2, 0), (0, -2) and finally (100, 48). Positive angles turn counter-clockwise on
// a y-down screen.
void TrackEvalNode_BuildLocalMatrix(TrackEvalNode* node, float posx, float posy, float scalex, float scaley,
                                    float rotation, float xorigin, float yorigin) {
    float* m = node->matrix;
    Identity(m);
    if (xorigin != 0.0f || yorigin != 0.0f) {
        m[12] = -xorigin;
        m[13] = -yorigin;
    }
    float s[16];
    Identity(s);
    s[0] = scalex;
    s[5] = scaley;
    Multiply(m, s, m);
    const double rad = static_cast<double>(rotation) * 3.14159265358979323846 / 180.0;
    const float c = static_cast<float>(std::cos(rad)), sn = static_cast<float>(std::sin(rad));
    float r[16];
    Identity(r);
    r[0] = c;
    r[1] = -sn;
    r[4] = sn;
    r[5] = c;
    Multiply(m, r, m);
    Translate(m, posx, posy);
}

void Sequence_EvaluateParameterTracks(CSequenceBaseTrack* track, float head, float L, TrackEvalNode* node,
                                      uint32_t allowMask) {
    // The origin restarts from 0 because the sprite's or nested sequence's origin is added to it
    // after this pass. Other fields keep their values, which is what set-once parameters depend
    // on.
    node->xorigin = node->yorigin = 0.0f;
    node->paramFlags = 0;
    node->scriptFlags = 0;
    uint32_t m = allowMask & node->setOnceMask & ~kOriginBit;
    node->setOnceMask = m;
    for (CSequenceBaseTrack* p = track->firstChild; p != nullptr; p = p->next) {
        if (p->type != eSTT_Real && p->type != eSTT_Color) continue;
        if (!p->IsEnabled()) continue;
        const int32_t id = p->subType;
        // Ids are used as bit positions in 32-bit masks, and a shift outside 0 to 31 would be
        // undefined.
        if (id < 0 || id > 31) continue;
        const uint32_t bit = 1u << id;
        bool evaluate;
        // A set bit in m means that the parameter was taken in an earlier pass and its value still
        // stands, so the track is skipped and paramFlags stays clear for it. A set-once track also
        // gives way to a track of the same id that came before it in this pass. An ordinary track
        // clears the bit and is evaluated afresh.
        if (p->setOnce) {
            if ((m & bit) != 0) continue;
            if ((node->paramFlags & bit) == 0) m |= bit;
            evaluate = (node->paramFlags & bit) == 0;
        } else {
            m &= ~bit;
            evaluate = true;
        }
        if (!evaluate) continue;
        if (!(RealParameterOnly(id) && p->type != eSTT_Real)) EvaluateParameter(track, p, head, L, node);
        node->paramFlags |= bit;
    }
    node->setOnceMask = allowMask & m & ~kOriginBit;
}

void Sequence_EvaluateTracks(const SequenceElementRef* element, CSequence* sequence, CSequenceInstance* instance,
                             TrackEvalNode** slot, CSequenceBaseClass* parent, float* matrix,
                             CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* first, float head,
                             float previousHead, float direction, bool force) {
    if (sequence == nullptr || instance == nullptr || slot == nullptr) return;
    // The parent is either an evaluation node or the instance itself at the top level. Only a node
    // has parameters to inherit, so parentNode is null at the top.
    TrackEvalNode* parentNode = parent != nullptr && parent->objectKind == OBJECT_KIND_TRACK_EVAL_NODE
                                    ? static_cast<TrackEvalNode*>(parent)
                                    : nullptr;
    const float L = sequence->length;
    for (CSequenceBaseTrack* track = first; track != nullptr; track = track->next) {
        if (IsParameterKind(track->type) || !track->IsEnabled()) continue;
        KeyframePathScope pathTrack(track);
        TrackEvalNode* node = *slot;
        // Nodes are made on first use and then reused. They are matched to tracks by their place
        // in the chain, and since skipped tracks take no place, node->track is set again on each
        // pass.
        if (node == nullptr) {
            node = new TrackEvalNode();
            node->parent = parentNode;
            GC_WriteBarrier(parent != nullptr ? static_cast<ZVObjectBase*>(parent) : instance, node);
            *slot = node;
        }
        node->track = track;
        bool evaluated = false;
        // With an unchanged head the node's values and local matrix are reused. force is set when
        // the parent was evaluated, because a child's combined values depend on the parent's.
        if (force || node->lastHead != head) {
            // Drops the set-once mark for parameters the parent sets afresh. Inherit multiplies or
            // adds into the node's stored value, so without evaluating the child's own value again
            // the parent's factor would build up from pass to pass.
            const uint32_t allow =
                parentNode != nullptr ? (~parentNode->paramFlags | parentNode->setOnceMask) : 0xFFFFFFFFu;
            Sequence_EvaluateParameterTracks(track, head, L, node, allow);
            node->lastHead = head;
            evaluated = true;
        }
        // This has to come between the parameter pass, which zeroes the origin, and the matrix
        // below, which uses it.
        if (track->type == eSTT_Graphic)
            EvaluateGraphicTrack(node, instance, track, direction, previousHead, head, L);
        else if (track->type == eSTT_Sequence)
            EvaluateSequenceTrack(false, element, sequence, instance, node, matrix, track, head, previousHead,
                                  direction, force);
        if (evaluated) {
            TrackEvalNode_BuildLocalMatrix(node, node->posx, node->posy, node->scalex, node->scaley, node->rotation,
                                           node->xorigin, node->yorigin);
            // The parent's matrix begins by subtracting its origin. Adding that origin here
            // cancels this, so a child at (0, 0) lands on the parent's position. Bit 1 of the
            // parent track's traits leaves the shift out.
            if (parentNode != nullptr) {
                if (parentTrack == nullptr || (parentTrack->traits & 1) == 0)
                    Translate(node->matrix, parentNode->xorigin, parentNode->yorigin);
                Inherit(node, parentNode);
            }
        }
        float incoming[16];
        // matrix is shared by the whole walk: it is multiplied in place for this track and its
        // children, then restored from this copy so that the next sibling starts from the parent's
        // transform.
        std::memcpy(incoming, matrix, sizeof incoming);
        Multiply(node->matrix, matrix, matrix);
        // These kinds place sounds, instances or nested tracks, so they run after the
        // multiplication, when matrix holds the track's full transform. They run even when the
        // node was not evaluated again.
        switch (track->type) {
            case eSTT_Audio:
                EvaluateAudioTrack(sequence, instance, node, matrix, track, head, previousHead, direction);
                break;
            case eSTT_Sequence:
                EvaluateSequenceTrack(true, element, sequence, instance, node, matrix, track, head, previousHead,
                                      direction, force);
                break;
            case eSTT_Instance:
                EvaluateInstanceTrack(element, sequence, instance, node, matrix, track, head);
                break;
            case eSTT_Particle:
                EvaluateParticleTrack(sequence, instance, track, head);
                break;
            default:
                break;
        }
        if (track->firstChild != nullptr) {
            ++g_depth;
            // Passes evaluated as force, so children are worked out again whenever this node was,
            // even if the head they last saw is the same.
            Sequence_EvaluateTracks(element, sequence, instance, &node->firstChild, node, matrix, track,
                                    track->firstChild, head, previousHead, direction, evaluated);
            --g_depth;
        }
        std::memcpy(matrix, incoming, sizeof incoming);
        slot = &node->next;
    }
}

void Sequence_EvaluateInstance(const SequenceElementRef& element, CSequence* sequence, CSequenceInstance* instance,
                               const float* matrix, float head, float previousHead, float direction) {
    if (sequence == nullptr || instance == nullptr) return;
    float m[16];
    // The walk writes to its matrix, so it gets a copy and the caller's stays untouched. The walk
    // starts without force, so tracks whose head has not moved keep their values.
    std::memcpy(m, matrix, sizeof m);
    Sequence_EvaluateTracks(&element, sequence, instance, &instance->evalNodes, instance, m, nullptr,
                            sequence->firstTrack, head, previousHead, direction, false);
}
