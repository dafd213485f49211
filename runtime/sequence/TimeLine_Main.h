// Sequences: the script-visible object model (sequences, instances, tracks,
// keyframe stores, keyframes, key payloads, evaluation nodes), the change
// stamps that tell caches when something under them changed, the sequence,
// instance and track-id tables, and the keyframe path. Main thread only.
//
// Lifetimes: while the collector is on, owners only drop references and the
// collector frees the objects (Free / PreFree take them out of the tables);
// while it is off, owners destroy what they own with SequenceObject_Destroy.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/Hash.h"
#include "core/ObjectBase.h"

class CAnimCurve;
class CSequence;
class CSequenceBaseTrack;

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

// The built-in parameter a track drives, from its name.
enum TrackSubType : int32_t {
    eTST_None = 0,
    eTST_Gain = 5,
    eTST_Pitch = 6,
    eTST_Falloff = 7,
    eTST_Rotation = 8,
    eTST_BlendAdd = 9,
    eTST_BlendMultiply = 10,
    eTST_Mask = 12,
    eTST_Subject = 13,
    eTST_Position = 14,
    eTST_Scale = 15,
    eTST_Origin = 16,
    eTST_ImageSpeed = 17,
    eTST_ImageIndex = 18,
    eTST_FrameSize = 20,
    eTST_CharacterSpacing = 21,
    eTST_LineSpacing = 22,
    eTST_ParagraphSpacing = 23,
};

enum SequenceLoopMode : int32_t { eSLM_Once = 0, eSLM_Loop = 1, eSLM_PingPong = 2 };

// Track tag kinds.
enum TrackTagKind : int32_t { eTag_Link = 0, eTag_Invisible = 1, eTag_Disable = 2 };

// ---------------------------------------------------------------------------
// Change stamps

// The one counter every stamp is taken from; starts at 1.
extern uint32_t ChangeCounter;

class CSequenceBaseClass : public ZVObjectBase {
public:
    // Enters the collector's table; both stamps take the counter, which then
    // increments.
    CSequenceBaseClass();
    ~CSequenceBaseClass() override;

    // Raises changeStamp over the children that changed since it.
    virtual void RefreshStamp() {}
    // Refreshes at most once per counter value, then: stamp < changeStamp.
    virtual bool ChangedSince(int32_t stamp);
    // changeStamp = counter; the counter increments.
    virtual void Touch();
    // Collector off: destroys what this object owns (SequenceObject_Destroy on
    // each child). Run by SequenceObject_Destroy before the object is deleted.
    virtual void DestroyChildren() {}
    // Leaves the global tables (track-id map, curve table). Run by PreFree,
    // Free and SequenceObject_Destroy; must be safe to run twice.
    virtual void LeaveTables() {}

    void PreFree() override;

    int32_t changeStamp = 0;
    int32_t examinedStamp = 0;
};

// Collector off: destroys the object and what it owns. Collector on: nothing
// (the collector frees what is no longer reachable). Null is ignored.
void SequenceObject_Destroy(CSequenceBaseClass* object);
// Raises *stamp to the child's changeStamp when the child changed since *stamp.
inline void SequenceStamp_Raise(int32_t* stamp, CSequenceBaseClass* child) {
    if (child != nullptr && child->ChangedSince(*stamp) && child->changeStamp > *stamp) *stamp = child->changeStamp;
}

// ---------------------------------------------------------------------------
// Key payloads

class CTrackKeyBase : public CSequenceBaseClass {
public:
    CTrackKeyBase();
    // Binds the key kind's script view (class name).
    virtual void ToStruct();
    int32_t channel = -1;
};

class CGraphicTrackKey : public CTrackKeyBase {
public:
    CGraphicTrackKey();
    void ToStruct() override;
    int32_t spriteIndex = -1;
};
class CInstanceTrackKey : public CTrackKeyBase {
public:
    CInstanceTrackKey();
    void ToStruct() override;
    int32_t objectIndex = -1;
};
class CParticleTrackKey : public CTrackKeyBase {
public:
    CParticleTrackKey();
    void ToStruct() override;
    int32_t particleSystemIndex = -1;
};
class CSequenceTrackKey : public CTrackKeyBase {
public:
    CSequenceTrackKey();
    void ToStruct() override;
    bool Mark(uint32_t* bitmap, int bitCount) override;
    int32_t sequenceIndex = -1;
};
class CSpriteFramesTrackKey : public CTrackKeyBase {
public:
    CSpriteFramesTrackKey();
    void ToStruct() override;
    int32_t imageIndex = 0;
};
class CBoolTrackKey : public CTrackKeyBase {
public:
    CBoolTrackKey();
    void ToStruct() override;
    uint8_t value = 0;
};
class CStringTrackKey : public CTrackKeyBase {
public:
    CStringTrackKey();
    void ToStruct() override;
    ~CStringTrackKey() override;
    char* value = nullptr;
};
class CAudioTrackKey : public CTrackKeyBase {
public:
    CAudioTrackKey();
    void ToStruct() override;
    int32_t soundIndex = -1;
    int32_t emitterIndex = -1;
    int32_t playbackMode = 0;
};
// Real and colour keys: a constant, or a curve (the curve table's entry
// curveIndex, or a curve of their own).
class CCurveKeyBase : public CTrackKeyBase {
public:
    bool Mark(uint32_t* bitmap, int bitCount) override;
    void DestroyChildren() override;
    int32_t hasEmbeddedCurve = 0;
    int32_t curveIndex = -1;
    CAnimCurve* embeddedCurve = nullptr;
    // The curve the key samples: the embedded one when it says so, else the
    // curve-table entry; null when there is none.
    CAnimCurve* Curve() const;
    bool NamesCurve() const { return curveIndex != -1 || embeddedCurve != nullptr; }
};
class CRealTrackKey : public CCurveKeyBase {
public:
    CRealTrackKey();
    void ToStruct() override;
    float value = 0.0f;
};
class CColorTrackKey : public CCurveKeyBase {
public:
    CColorTrackKey();
    void ToStruct() override;
    int32_t colour = -1;
};
class CTextTrackKey : public CTrackKeyBase {
public:
    CTextTrackKey();
    void ToStruct() override;
    ~CTextTrackKey() override;
    char* text = nullptr;
    uint8_t wrap = 0;
    int32_t alignment = 0;  // bits 0-7 horizontal, 8 and up vertical
    int32_t fontIndex = -1;
};
class CMessageEventKey : public CTrackKeyBase {
public:
    CMessageEventKey();
    void ToStruct() override;
    ~CMessageEventKey() override;
    int32_t eventCount = 0;
    char** events = nullptr;  // owned texts (entries may be null)
};
class CMomentEventKey : public CTrackKeyBase {
public:
    // The member "event" is the real -1 until the prepare pass.
    CMomentEventKey();
    void ToStruct() override;
    ~CMomentEventKey() override;
    char* eventName = nullptr;
};

// ---------------------------------------------------------------------------
// Keyframes and their stores

using KeyChannelMap = CHashMap<int32_t, CTrackKeyBase*>;

class CKeyframe : public CSequenceBaseClass {
public:
    CKeyframe();
    ~CKeyframe() override;
    bool Mark(uint32_t* bitmap, int bitCount) override;
    void RefreshStamp() override;
    void DestroyChildren() override;
    // The first occupied channel entry (slot order); null when none.
    CTrackKeyBase* GetFirstChannel() const;
    // The payload of the channel, or null.
    CTrackKeyBase* Channel(int32_t channel) const;

    float frame = 0.0f;
    float length = 0.0f;
    uint8_t stretch = 0;
    uint8_t disabled = 0;
    uint8_t realKeys = 0;  // a real track's keyframe: refreshes over its keys' curves
    KeyChannelMap* channels = nullptr;  // channel -> payload, owned
};

// A keyframe whose payloads are of one key class.
template <class K>
class Keyframe : public CKeyframe {
public:
    K* ChannelAs(int32_t c) const { return static_cast<K*>(Channel(c)); }
    K* First() const { return static_cast<K*>(GetFirstChannel()); }
};

class IKeyframeStore : public CSequenceBaseClass {
public:
    IKeyframeStore();
    ~IKeyframeStore() override;
    bool Mark(uint32_t* bitmap, int bitCount) override;
    void RefreshStamp() override;
    void DestroyChildren() override;

    int32_t GetKeyframeCount() const { return count; }
    CKeyframe* Key(int32_t i) const { return i >= 0 && i < count ? keys[i] : nullptr; }

    // Adds a keyframe that takes over channels (with the key class's
    // keyframe); false, nothing taken, when a keyframe at that frame exists.
    bool AddKeyframe(float frame, float length, bool stretch, bool disabled, KeyChannelMap* channels);
    // Replaces the keys by the given ones, in the order given.
    void SetKeys(CKeyframe* const* list, int32_t n);

    // ---- lookups ----
    // The key covering position; the last key also when it ends exactly at
    // sequenceEnd and position is sequenceEnd. -1 for none.
    int32_t FindKeyAt(float position, float sequenceEnd) const;
    // How long key index lasts (a stretched key: to the next key or end, less 1).
    float GetKeyLength(int32_t index, float end) const;
    // The keys passed between two head positions, in the order met.
    bool FindKeysBetween(float from, float to, int32_t* first, int32_t* last, float direction, bool endsInclusive,
                         float sequenceLength) const;
    // The same under a loop mode, up to two ranges ((-1, -1) when unused).
    bool GetKeyframesInRange(int32_t loopMode, float stepInverse, float length, float previousHead, float head,
                             float direction, int32_t firsts[2], int32_t lasts[2], bool endsInclusive,
                             bool wrapped) const;

    CKeyframe** keys = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

protected:
    // A new keyframe of the store's key class.
    virtual CKeyframe* NewKeyframe() { return new CKeyframe(); }
};

template <class K>
class CKeyFrameStore : public IKeyframeStore {
public:
    Keyframe<K>* KeyAs(int32_t i) const { return static_cast<Keyframe<K>*>(Key(i)); }

protected:
    CKeyframe* NewKeyframe() override {
        auto* k = new Keyframe<K>();
        if constexpr (std::is_same_v<K, CRealTrackKey>) k->realKeys = 1;
        return k;
    }
};

// ---------------------------------------------------------------------------
// Tracks

struct TrackTag {
    explicit TrackTag(int32_t k) : kind(k) {}
    virtual ~TrackTag() = default;
    int32_t kind;
};
struct TagLink : TrackTag {
    explicit TagLink(int32_t id) : TrackTag(eTag_Link), targetId(id) {}
    ~TagLink() override { target = nullptr; }
    int32_t targetId;
    CSequenceBaseTrack* target = nullptr;  // cache, null until resolved
};
struct TagInvisible : TrackTag {
    TagInvisible() : TrackTag(eTag_Invisible) {}
};
struct TagDisable : TrackTag {
    TagDisable() : TrackTag(eTag_Disable) {}
};

class CSequenceBaseTrack : public CSequenceBaseClass {
public:
    // Takes the next serial id and enters the track-id map.
    CSequenceBaseTrack();
    ~CSequenceBaseTrack() override;
    bool Mark(uint32_t* bitmap, int bitCount) override;
    void Free(bool keepMap) override;
    void DestroyChildren() override;
    void LeaveTables() override;

    virtual void BindStructView();
    // The store field's address, and the store (null for tracks without keys).
    virtual IKeyframeStore** GetKeyframeStoreField() { return nullptr; }
    IKeyframeStore* GetKeyframeStore() {
        IKeyframeStore** f = GetKeyframeStoreField();
        return f != nullptr ? *f : nullptr;
    }

    // Sets subType from name.
    void SubTypeFromName();
    bool IsEnabled() const;
    bool IsVisible() const;
    // The track this one links to (resolved once and cached), or null.
    CSequenceBaseTrack* GetLinkedTrack();
    // The last track of the link chain (this one when not linked); a chain
    // that comes back on itself ends where it repeats.
    CSequenceBaseTrack* EvaluateLinked();
    // The store at the end of the link chain, else the track's own.
    IKeyframeStore* GetLinkedKeyframeStore();
    int32_t GetNumKeyframes();
    // Adds a tag (a tag of the same kind is replaced).
    void AddTag(TrackTag* tag);
    // Appends an owned curve (the track writes the barrier).
    void AddOwnedCurve(CAnimCurve* curve);
    // The owned curve whose curve index is index, or null.
    CAnimCurve* FindOwnedCurve(int32_t index) const;
    // Puts the track at the front of the child list.
    void AddChildFront(CSequenceBaseTrack* child);

    int32_t id = 0;
    int32_t type = eSTT_None;
    char* name = nullptr;
    int32_t subType = eTST_None;
    int32_t traits = 0;
    uint8_t setOnce = 0;
    int32_t ownedCurveCount = 0;
    int32_t ownedCurveCapacity = 0;
    CAnimCurve** ownedCurves = nullptr;
    CSequenceBaseTrack* parent = nullptr;
    CSequenceBaseTrack* firstChild = nullptr;
    CSequenceBaseTrack* lastChild = nullptr;
    CHashMap<int32_t, TrackTag*>* tags = nullptr;  // kind -> tag, owned
    CSequenceBaseTrack* next = nullptr;
    CSequenceBaseTrack* prev = nullptr;
    // The sequence whose top-level list holds the track (not marked: the
    // sequence holds the track, not the other way round).
    CSequence* ownerSequence = nullptr;
};

// A track with a keyframe store of key class K.
template <class K, SequenceTrackType T>
class CSequenceKeyedTrack : public CSequenceBaseTrack {
public:
    CSequenceKeyedTrack() {
        type = T;
        keyframeStore = new CKeyFrameStore<K>();
        GC_WriteBarrier(this, keyframeStore);
        BindStructView();
    }
    IKeyframeStore** GetKeyframeStoreField() override { return &keyframeStore; }
    void DestroyChildren() override {
        SequenceObject_Destroy(keyframeStore);
        keyframeStore = nullptr;
        CSequenceBaseTrack::DestroyChildren();
    }
    CKeyFrameStore<K>* Store() const { return static_cast<CKeyFrameStore<K>*>(keyframeStore); }
    IKeyframeStore* keyframeStore = nullptr;
};

using CSequenceGraphicTrack = CSequenceKeyedTrack<CGraphicTrackKey, eSTT_Graphic>;
using CSequenceAudioTrack = CSequenceKeyedTrack<CAudioTrackKey, eSTT_Audio>;
using CSequenceBoolTrack = CSequenceKeyedTrack<CBoolTrackKey, eSTT_Bool>;
using CSequenceStringTrack = CSequenceKeyedTrack<CStringTrackKey, eSTT_String>;
using CSequenceSequenceTrack = CSequenceKeyedTrack<CSequenceTrackKey, eSTT_Sequence>;
using CSequenceInstanceTrack = CSequenceKeyedTrack<CInstanceTrackKey, eSTT_Instance>;
using CSequenceTextTrack = CSequenceKeyedTrack<CTextTrackKey, eSTT_Text>;
using CSequenceParticleTrack = CSequenceKeyedTrack<CParticleTrackKey, eSTT_Particle>;

class CSequenceSpriteFramesTrack : public CSequenceKeyedTrack<CSpriteFramesTrackKey, eSTT_SpriteFrames> {
public:
    // The image index at position (interpolated toward the next key), -1 for none.
    float GetImageIndexAt(float position);
};

class CSequenceGroupTrack : public CSequenceBaseTrack {
public:
    CSequenceGroupTrack() { type = eSTT_Group; }
};
class CSequenceClipMaskTrack : public CSequenceBaseTrack {
public:
    CSequenceClipMaskTrack() {
        type = eSTT_ClipMask;
        BindStructView();
    }
    bool Mark(uint32_t* bitmap, int bitCount) override;
    void BindStructView() override;
    CSequenceBaseTrack* maskTrack = nullptr;
    CSequenceBaseTrack* subjectTrack = nullptr;
};
class CSequenceClipMask_MaskTrack : public CSequenceBaseTrack {
public:
    CSequenceClipMask_MaskTrack() { type = eSTT_ClipMask_Mask; }
};
class CSequenceClipMask_SubjectTrack : public CSequenceBaseTrack {
public:
    CSequenceClipMask_SubjectTrack() { type = eSTT_ClipMask_Subject; }
};

// One sample of a parameter row: frame and value.
struct CurveRowSample {
    float x;
    float y;
};

// Real and colour tracks: values sampled from rows prepared from the keys.
class CSequenceParameterTrack : public CSequenceBaseTrack {
public:
    ~CSequenceParameterTrack() override;
    IKeyframeStore** GetKeyframeStoreField() override { return &keyframeStore; }
    void DestroyChildren() override;

    virtual void PrepareCurveRows(int32_t row, float sequenceLength) = 0;
    bool StoreChangedSince(int32_t stamp) { return keyframeStore != nullptr && keyframeStore->ChangedSince(stamp); }
    int32_t StoreStamp() const { return keyframeStore != nullptr ? keyframeStore->changeStamp : -1; }

    // A new zeroed sample at the end of the row.
    CurveRowSample* AppendRowSample(int32_t row);
    // The row's value at head (rows rebuilt when the store changed).
    bool SampleChannel(int32_t row, float head, float sequenceLength, float* out);

    int32_t interpolation = 0;  // non-zero: linear
    int32_t rowCount = 0;
    int32_t* rowSampleCount = nullptr;  // -1: never requested
    int32_t* rowSampleCapacity = nullptr;
    CurveRowSample** rows = nullptr;
    IKeyframeStore* keyframeStore = nullptr;

protected:
    // Grows the row arrays to n rows (new rows never requested).
    void EnsureRows(int32_t n);
    // Prepares the row from the keys; scale 1 (real) or 1/255 (colour).
    void PrepareRow(int32_t row, float sequenceLength, bool colour);
};

class CSequenceRealTrack : public CSequenceParameterTrack {
public:
    CSequenceRealTrack();
    void BindStructView() override;
    void PrepareCurveRows(int32_t row, float sequenceLength) override;
    bool EvaluateChannel(int32_t channel, float head, float sequenceLength, float* out);
    // The area under the channel's row between from and to.
    bool IntegrateChannel(int32_t channel, float from, float to, float* out);
    CKeyFrameStore<CRealTrackKey>* Store() const { return static_cast<CKeyFrameStore<CRealTrackKey>*>(keyframeStore); }
};

class CSequenceColorTrack : public CSequenceParameterTrack {
public:
    CSequenceColorTrack();
    void BindStructView() override;
    void PrepareCurveRows(int32_t row, float sequenceLength) override;
    // Packed colour: red | green << 8 | blue << 16 | alpha << 24.
    bool EvaluateChannel(int32_t ignored, float head, float sequenceLength, uint32_t* out);
    CKeyFrameStore<CColorTrackKey>* Store() const { return static_cast<CKeyFrameStore<CColorTrackKey>*>(keyframeStore); }
};

// Makes a track of a type (null for a type without a track class).
CSequenceBaseTrack* SequenceTrack_Create(int32_t type);
// The track with that serial id, or null.
CSequenceBaseTrack* SequenceTrack_Find(int32_t id);
// The next serial id a track gets.
int32_t SequenceTrack_NextId();

// ---------------------------------------------------------------------------
// Sequences

class CSequence : public CSequenceBaseClass {
public:
    CSequence();
    ~CSequence() override;
    bool Mark(uint32_t* bitmap, int bitCount) override;
    void DestroyChildren() override;

    // Puts the track at the front of the top-level list.
    void AddTrackFront(CSequenceBaseTrack* track);
    // Wraps head into [0, length] by the loop mode: once clamps (finishing
    // when the head runs off the end it moves toward), loop wraps into
    // [0, length), ping-pong reflects and sets direction to +1 or -1.
    void WrapHeadPosition(float* head, float* direction, bool* finished, bool* wrapped) const;
    // The distinct object indices of the instance tracks, depth first.
    void GetObjects(std::vector<int32_t>* out);

    int32_t index = 0;
    char* name = nullptr;
    int32_t loopmode = eSLM_Once;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    float length = 0.0f;
    float xorigin = 0.0f, yorigin = 0.0f;
    float volume = 1.0f;
    uint8_t fromDataFile = 0;
    CKeyFrameStore<CMessageEventKey>* messageEventKeyframes = nullptr;
    CKeyFrameStore<CMomentEventKey>* momentKeyframes = nullptr;
    CSequenceBaseTrack* firstTrack = nullptr;
    CSequenceBaseTrack* lastTrack = nullptr;
    int32_t eventFunctionCount = 0;
    CHashMap<int32_t, int32_t> eventFunctions{128};  // event index -> function id
};

// ---------------------------------------------------------------------------
// The keyframe path and its keys

class KeyframePathKey {
public:
    KeyframePathKey() = default;
    std::vector<const void*> items;
    bool operator==(const KeyframePathKey& o) const { return items == o.items; }
    uint32_t Hash() const;
    struct Hasher {
        size_t operator()(const KeyframePathKey& k) const { return k.Hash(); }
    };
};

void KeyframePath_Push(const void* entry);
void KeyframePath_Pop();
int KeyframePath_Depth();
KeyframePathKey KeyframePath_Snapshot();
// The current path as a key held by the path itself (valid until the next
// push or pop): lookups with it allocate nothing once it has grown.
const KeyframePathKey& KeyframePath_Current();
// Empties the path (shutdown).
void KeyframePath_Reset();
// Pushes on construction, pops on every way out.
class KeyframePathScope {
public:
    explicit KeyframePathScope(const void* entry) { KeyframePath_Push(entry); }
    ~KeyframePathScope() { KeyframePath_Pop(); }
    KeyframePathScope(const KeyframePathScope&) = delete;
    KeyframePathScope& operator=(const KeyframePathScope&) = delete;
};

// ---------------------------------------------------------------------------
// Evaluation nodes and sequence instances

// Parameter bits of a node's paramFlags: 1 << parameter id.
constexpr uint32_t TrackEvalNode_HasFrameSize = 1u << eTST_FrameSize;
constexpr uint32_t TrackEvalNode_HasCharacterSpacing = 1u << eTST_CharacterSpacing;
constexpr uint32_t TrackEvalNode_HasLineSpacing = 1u << eTST_LineSpacing;
constexpr uint32_t TrackEvalNode_HasParagraphSpacing = 1u << eTST_ParagraphSpacing;
// scriptFlags bits.
constexpr uint8_t TrackEvalNode_ImageSpeedSet = 4;
constexpr uint8_t TrackEvalNode_ImageIndexSet = 8;

// The evaluated state of one track.
class TrackEvalNode : public CSequenceBaseClass {
public:
    TrackEvalNode();
    bool Mark(uint32_t* bitmap, int bitCount) override;
    // Binds the script view "SequenceEvalNode" (its prototype made by the
    // first node, shared by every later one).
    void BindStructProperties();
    void DestroyChildren() override;

    CSequenceBaseTrack* track = nullptr;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float lastHead = -1.0f;
    uint8_t scriptFlags = 0;
    uint32_t setOnceMask = 0;
    uint32_t paramFlags = 0;
    float posx = 0.0f, posy = 0.0f;
    float rotation = 0.0f;
    float scalex = 1.0f, scaley = 1.0f;
    float colourMultiply[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // r, g, b, a
    float colourAdd[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float xorigin = 0.0f, yorigin = 0.0f;
    float gain = 1.0f, pitch = 1.0f, falloff = 0.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    float integratedImageIndex = -1.0f;
    // Kind words: graphic sprite; audio emitter and voice; instance id; the
    // nested sequence and its id; text frame size and spacings.
    int32_t spriteIndex = -1;
    int32_t emitterIndex = -1, soundIndex = -1;
    int32_t instanceID = -4;
    CSequence* sequence = nullptr;
    int32_t sequenceID = -1;
    float frameSizeX = 0.0f, frameSizeY = 0.0f;
    float characterSpacing = 0.0f, lineSpacing = 0.0f, paragraphSpacing = 0.0f;
    TrackEvalNode* next = nullptr;
    TrackEvalNode* parent = nullptr;
    TrackEvalNode* firstChild = nullptr;
};

// A room instance an instance key places: the instance (-1 none), whether
// the sequence created it (and so destroys it), and for an override by
// object the object whose instance is made when the key is next reached.
struct SequenceOwnedInstance {
    int32_t instanceId = -1;
    uint8_t created = 0;
    int32_t overrideObject = -1;
    const CTrackKeyBase* key = nullptr;
};

// The voice of one audio key channel on one nesting path, on the emitter made
// for it; direction: the head direction the voice was started in.
struct SequenceVoice {
    int32_t voice = -1;
    int32_t direction = 1;
    int32_t emitter = -1;
};

class CSequenceInstance : public CSequenceBaseClass {
public:
    CSequenceInstance();
    ~CSequenceInstance() override;
    bool Mark(uint32_t* bitmap, int bitCount) override;
    void DestroyChildren() override;
    void LeaveTables() override;
    // Lets go of the room instances the sequence holds: each leaves the
    // sequence, and those the sequence created are destroyed.
    void ReleaseOwnedInstances();
    // Pause: the playing voices pause and the owned instances leave sequence
    // control. Play resumes only the voices that are paused; the owned
    // instances come back at the next evaluation of their track.
    void Pause();
    void Play();
    // Marks (owned) or releases every live owned room instance.
    void SetInstancesOwned(bool owned);
    // Walks the tracks from first (nested sequences and children included)
    // and gives every instance key its room instance: objectFilter -1 makes
    // the missing ones; -3 or an object index replaces the matching keys'
    // entries by replacement (an instance id above 9999, else an object made
    // at the key's next call). New instances go on layerId (-1: depth 0).
    void CreateTrackInstances(CSequenceBaseTrack* first, int32_t objectFilter, int32_t replacement, int32_t layerId);
    // One audio emitter for each audio key channel on each nesting path.
    void CreateAudioEmitters(CSequenceBaseTrack* first);
    // Stops every voice and frees every emitter (finalisation and destruction).
    void ReleaseAudio();

    int32_t id = -1;
    TrackEvalNode* evalNodes = nullptr;
    int32_t sequenceIndex = -1;
    float headPosition = 0.0f;
    float previousHeadPosition = 0.0f;
    float headDirection = 1.0f;
    float speedScale = 1.0f;
    float volume = 1.0f;
    uint8_t paused = 0, finished = 0, started = 0, wrappedThisStep = 0;
    int32_t elementID = -1;
    std::unordered_map<KeyframePathKey, SequenceVoice, KeyframePathKey::Hasher> voices;
    std::unordered_map<KeyframePathKey, SequenceOwnedInstance, KeyframePathKey::Hasher> ownedInstances;
    CHashMap<int32_t, int32_t> particleSystems{128};  // track id -> particle system
    CHashMap<int32_t, int32_t> particleSystemAssets{128};  // track id -> the asset its system was made from
};

// ---------------------------------------------------------------------------
// The sequence and instance tables

namespace SequenceManager {
// Null when out of range or empty.
CSequence* GetSequence(int32_t index);
CSequenceInstance* GetInstance(int32_t id);
// Enters a sequence in the first empty slot (a collector root while the
// collector is on); the slot becomes its index.
int32_t AddSequence(CSequence* sequence);
// Enters an instance in the first empty slot; the slot becomes its id.
int32_t AddInstance(CSequenceInstance* instance);
// Takes a sequence out of its slot: a root no more (collector on; the
// collector frees it once unreachable) or destroyed (collector off).
void DestroySequence(CSequence* sequence);
// Empties the instance's slot (the instance itself is left alone).
void RemoveInstance(CSequenceInstance* instance);
int32_t SequenceSlots();
int32_t SequenceCount();
// Releases every sequence and instance (roots removed with the collector on,
// else destroyed) and empties both tables.
void Clear();
}  // namespace SequenceManager

bool Sequence_Exists(int32_t index);
const char* Sequence_GetName(int32_t index);
int32_t Sequence_FindByName(const char* name);

// Shutdown: the sequence tables, then every curve.
void SequenceManager_Shutdown();

// The functions of the script layer that the sequences use; unset, no
// function is known.
struct SequenceScriptHooks {
    // A script or builtin function by name: its id, or false.
    bool (*findFunction)(const char* name, int32_t* id) = nullptr;
    // The script object of a room instance by id, or null.
    ZVObjectBase* (*instanceObject)(int32_t id) = nullptr;
    // The room instance with the id (if any) leaves its sequence; destroy:
    // it is destroyed as well (its Destroy and CleanUp events run).
    void (*releaseInstance)(int32_t id, bool destroy) = nullptr;
};
extern SequenceScriptHooks g_sequenceScriptHooks;
