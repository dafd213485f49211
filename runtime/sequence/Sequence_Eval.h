// Track evaluation: each update of a sequence instance evaluates its tracks
// at the new head into the instance's tree of evaluation nodes (transforms,
// colours, audio and image parameters, with inheritance from parent nodes),
// and drives what the tracks own: the voices of audio tracks, the room
// instances of instance tracks, the particle systems of particle tracks and
// nested sequences at their own local heads. Main thread only.
//
// Sounds, room instances and sprites live above this layer: evaluation
// reaches them through g_sequenceResourceHooks, which the runtime library
// fills in. Unset, no emitter or instance is ever made, no sound plays and
// sprites are unknown.
#pragma once
#include <cstdint>

#include "sequence/Sequence_Step.h"

class CSequence;
class CSequenceInstance;
class CSequenceBaseClass;
class CSequenceBaseTrack;
class TrackEvalNode;

// Instance flags the sequence sets on the room instances it holds.
constexpr uint32_t SequenceInstance_InSequence = 0x20000;
constexpr uint32_t SequenceInstance_Driven = 0x800000;

// What the evaluation of an instance key writes into its room instance; a
// field counts only when its flag is set.
struct SequenceInstanceUpdate {
    bool visible = false;
    bool setPosition = false;
    float x = 0.0f, y = 0.0f;
    bool setAngle = false;
    float angle = 0.0f;
    bool setScale = false;
    float xscale = 1.0f, yscale = 1.0f;
    bool setBlend = false;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    bool setImageSpeed = false;
    float imageSpeed = 1.0f;
    bool setImageIndex = false;
    float imageIndex = 0.0f;
};

struct SequenceResourceHooks {
    // ---- audio ----
    // A new emitter's index; -1 when none could be made.
    int32_t (*createEmitter)() = nullptr;
    bool (*emitterExists)(int32_t emitter) = nullptr;
    void (*freeEmitter)(int32_t emitter) = nullptr;
    // Plays the sound on the emitter: the voice id, or -1.
    int32_t (*playOnEmitter)(int32_t emitter, int32_t sound, bool loop, float priority) = nullptr;
    void (*setTrackPosition)(int32_t voice, float seconds) = nullptr;
    void (*pauseVoice)(int32_t voice) = nullptr;
    void (*resumeVoice)(int32_t voice) = nullptr;
    bool (*voicePaused)(int32_t voice) = nullptr;
    void (*placeEmitter)(int32_t emitter, float gain, float pitch, float x, float y) = nullptr;
    // ---- room instances ----
    // A new instance of the object at (0, 0), on the layer (-1: depth 0),
    // owned by the sequence instance: its id, or -1.
    int32_t (*createInstance)(int32_t object, int32_t layerId, CSequenceInstance* owner) = nullptr;
    bool (*instanceLive)(int32_t id) = nullptr;
    // owned: sets flag 0x20000 (driven: and 0x800000) and the owner
    // sequence; else clears 0x20000 and the owner.
    void (*markInstance)(int32_t id, CSequenceInstance* owner, bool owned, bool driven) = nullptr;
    void (*updateInstance)(int32_t id, const SequenceInstanceUpdate& update) = nullptr;
    // The instance's sprite index, -1 for none.
    int32_t (*instanceSprite)(int32_t id) = nullptr;
    // ---- sprites and the frame rate ----
    // False when the sprite does not exist; else its integer origin, frame
    // count and its own sequence (null for none).
    bool (*spriteInfo)(int32_t sprite, int32_t* xorigin, int32_t* yorigin, int32_t* frames,
                       CSequence** sequence) = nullptr;
    // The frame rate measured over the last second (the fps variable).
    double (*measuredFps)() = nullptr;
};
extern SequenceResourceHooks g_sequenceResourceHooks;

// Evaluates a sibling list of tracks and their subtrees into the node chain
// at slot (the n-th evaluated track takes the n-th node). parent is the
// parent node, or the instance at the top; matrix is the incoming world
// matrix (row vectors), left as it came.
void Sequence_EvaluateTracks(const SequenceElementRef* element, CSequence* sequence, CSequenceInstance* instance,
                             TrackEvalNode** slot, CSequenceBaseClass* parent, float* matrix,
                             CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* first, float head,
                             float previousHead, float direction, bool force);
// The whole sequence of an instance at its head (the sequence is pushed on
// the keyframe path by the caller).
void Sequence_EvaluateInstance(const SequenceElementRef& element, CSequence* sequence, CSequenceInstance* instance,
                               const float* matrix, float head, float previousHead, float direction);

// The local matrix of a node: T(-origin) when either origin is not 0, then
// S(scale), Rz(rotation degrees), T(position), with row vectors.
void TrackEvalNode_BuildLocalMatrix(TrackEvalNode* node, float posx, float posy, float scalex, float scaley,
                                    float rotation, float xorigin, float yorigin);
// Evaluates the parameter children of track into node.
void Sequence_EvaluateParameterTracks(CSequenceBaseTrack* track, float head, float sequenceLength, TrackEvalNode* node,
                                      uint32_t allowMask);
// Wraps a nested head by the sequence's loop mode and length: once clamps
// to [0, length], loop wraps into [0, length), ping-pong reflects (setting
// direction by the parity).
float Sequence_WrapNestedHead(const CSequence* sequence, float head, float* direction);

// Fills g_sequenceResourceHooks (runtime library).
void Sequence_InstallResourceHooks();
