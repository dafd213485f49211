// The sequence, track, keyframe, evaluation-node and sequence-instance
// records the room draw reads, the sequence and instance tables, the
// process-wide keyframe path and head wrapping. Main thread only.
// Stand-in: the sequence subsystem replaces how these are loaded, made and evaluated; here they are built by hand.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct CLayerSequenceElement;

enum SequenceTrackType : int32_t {
    eSTT_None = 0,
    eSTT_Graphic = 1,
    eSTT_Audio = 2,
    eSTT_Real = 3,
    eSTT_Color = 4,
    eSTT_Bool = 5,
    eSTT_String = 6,
    eSTT_Sequence = 7,
    eSTT_ClipMask = 8,
    eSTT_ClipMask_Mask = 9,
    eSTT_ClipMask_Subject = 10,
    eSTT_Group = 11,
    eSTT_SpriteFrames = 13,
    eSTT_Instance = 14,
    eSTT_Text = 17,
    eSTT_Particle = 18,
};

// Track tag kinds.
enum TrackTagKind : int32_t { eTag_Link = 0, eTag_Invisible = 1, eTag_Disable = 2 };

// ---- key payloads ----
struct CTrackKeyData {
    virtual ~CTrackKeyData() = default;
};
struct CGraphicTrackKey : CTrackKeyData {
    int32_t spriteIndex = -1;
};
struct CSequenceTrackKey : CTrackKeyData {
    int32_t sequence = -1;
};
struct CInstanceTrackKey : CTrackKeyData {
    int32_t objectIndex = -1;
};
struct CParticleTrackKey : CTrackKeyData {
    int32_t particleSystemIndex = -1;
};
struct CTextTrackKey : CTrackKeyData {
    std::string text;  // UTF-8
    bool wrap = false;
    int32_t alignment = 0;  // low byte horizontal, next byte vertical
    int32_t fontIndex = -1;
};
struct CSpriteFramesTrackKey : CTrackKeyData {
    int32_t imageIndex = 0;
};

struct Keyframe {
    float frame = 0.0f;
    float length = 1.0f;
    bool stretch = false;
    bool disabled = false;
    // Channel -> payload; an entry may be empty.
    std::map<int32_t, std::shared_ptr<CTrackKeyData>> channels;

    // The payload of the first occupied channel entry; null when there is none.
    CTrackKeyData* GetFirstChannel() const;
};

// Keys sorted by frame.
struct CKeyFrameStore {
    std::vector<Keyframe> keys;
};

struct CSequenceBaseTrack {
    int32_t serialId = -1;
    int32_t type = eSTT_None;
    std::string name;
    CSequenceBaseTrack* next = nullptr;       // next sibling
    CSequenceBaseTrack* subTracks = nullptr;  // first sub-track
    std::vector<int32_t> tags;                // TrackTagKind values
    CSequenceBaseTrack* linkedTrack = nullptr;  // the target of a link tag, when it resolves
    CKeyFrameStore keyframes;

    bool IsVisible() const;
    bool IsEnabled() const;
    // The store at the end of the link chain (this track's own store when it
    // is not linked); a chain that comes back on itself ends where it repeats.
    const CKeyFrameStore* GetLinkedKeyframeStore() const;
};

// Loop modes.
enum SequenceLoopMode : int32_t { eSLM_Once = 0, eSLM_Loop = 1, eSLM_PingPong = 2 };

struct CSequence {
    int32_t index = -1;
    std::string name;
    int32_t loopMode = eSLM_Once;
    float playbackSpeed = 60.0f;
    int32_t playbackSpeedType = 0;  // 0 frames per second, otherwise frames per game frame
    float length = 0.0f;
    float xorigin = 0.0f, yorigin = 0.0f;
    CSequenceBaseTrack* tracks = nullptr;  // first top-level track

    // Wraps head into [0, length] by the loop mode: once clamps (finishing
    // when the head runs off the end it moves toward), loop wraps into
    // [0, length), ping-pong reflects and sets direction to +1 or -1.
    void WrapHeadPosition(float* head, float* direction, bool* finished, bool* wrapped) const;
};

// Evaluated state of one track.
constexpr uint8_t TrackEvalNode_ImageSpeedSet = 4;
constexpr uint8_t TrackEvalNode_ImageIndexSet = 8;
constexpr uint32_t TrackEvalNode_HasFrameSize = 0x100000;
constexpr uint32_t TrackEvalNode_HasCharacterSpacing = 0x200000;
constexpr uint32_t TrackEvalNode_HasLineSpacing = 0x400000;
constexpr uint32_t TrackEvalNode_HasParagraphSpacing = 0x800000;

struct TrackEvalNode {
    TrackEvalNode* next = nullptr;
    TrackEvalNode* firstChild = nullptr;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float colourMultiply[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // r, g, b, a
    float colourAdd[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t overrideFlags = 0;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    uint32_t presence = 0;
    float frameSizeX = 0.0f, frameSizeY = 0.0f;
    float characterSpacing = 0.0f, lineSpacing = 0.0f, paragraphSpacing = 0.0f;
};

// A snapshot of the keyframe path: the sequences, tracks, keys and payloads
// from a sequence instance down to a nested track.
using KeyframePathSnapshot = std::vector<const void*>;

struct CSequenceInstance {
    int32_t id = -1;
    int32_t sequenceIndex = -1;
    float headPosition = 0.0f;
    float previousHeadPosition = 0.0f;
    float headDirection = 1.0f;
    float speedScale = 1.0f;
    bool paused = false;
    bool finished = false;
    TrackEvalNode* evalNodes = nullptr;  // first node of the top-level tracks
    // The instances the sequence made, by the keyframe path of their key.
    std::map<KeyframePathSnapshot, int32_t> ownedInstances;
    // Particle tracks: track serial id -> the key payload current at the
    // last draw, and -> the particle system made for it (-1 none).
    std::map<int32_t, const CTrackKeyData*> currentKeys;
    std::map<int32_t, int32_t> particleSystems;
};

// The sequence and sequence-instance tables. The tables do not own the records.
namespace SequenceManager {
// Null when out of range or empty.
CSequence* GetSequence(int32_t index);
CSequenceInstance* GetInstance(int32_t id);
// Puts a record in slot index (growing the table), stores the index in it.
void SetSequence(int32_t index, CSequence* sequence);
void SetInstance(int32_t id, CSequenceInstance* instance);
// Empties both tables.
void Reset();
}  // namespace SequenceManager

// Brings the element's sequence instance up to date (drawFlag: for drawing).
void Sequence_UpdateElementInstance(CLayerSequenceElement* element, bool drawFlag);

// The process-wide keyframe path.
void KeyframePath_Push(const void* entry);
void KeyframePath_Pop();
int KeyframePath_Depth();
KeyframePathSnapshot KeyframePath_Snapshot();
