// The sequence step: the per-frame advance of every playing sequence
// instance of a room (head, wrapping, finishing), the three event queues
// (moment events, sequence messages, sprite messages) and their dispatch,
// and the event methods a sequence may define ("event_create" and the
// others). Main thread only.
//
// The rooms, their layer elements, the async_load map and the Other events of
// objects live above this layer: it reaches them through g_sequenceRoomHooks,
// which the runtime library fills in. Unset, a room has no sequence elements
// and broadcasts reach only the sequence instances.
#pragma once
#include <cstdint>

class CRoom;
class CSequence;
class CSequenceInstance;
class CSequenceSpriteFramesTrack;
class CKeyframe;

// The fields of a sequence layer element that the step reads and writes (the
// room's element record is made of these and the common element head).
struct SequenceElementFields {
    int32_t sequence = -1;  // index of the played sequence
    int32_t instance = -1;  // id of its sequence instance, -1 none
    float speedScale = 1.0f;
    int32_t speedType = 0;
    float xscale = 1.0f, yscale = 1.0f;
    float angle = 0.0f;  // degrees
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    float x = 0.0f, y = 0.0f;
    float headPosition = 0.0f;  // the initial head
    uint32_t changeFlags = 0;
};

// Change flags a script sets on an element: any of them forces the next
// element update (even while paused), which clears them.
constexpr uint32_t SequenceElement_AngleChanged = 0x100;
constexpr uint32_t SequenceElement_PositionChanged = 0x4000;
constexpr uint32_t SequenceElement_ScaleChanged = 0x8000;
constexpr uint32_t SequenceElement_HeadSet = 0x4000000;

// One element as the step sees it: its fields, its id and its layer.
struct SequenceElementRef {
    SequenceElementFields* fields = nullptr;
    int32_t id = -1;
    int32_t layerId = -1;
    float layerX = 0.0f, layerY = 0.0f;
};

struct SequenceRoomHooks {
    // The room events and broadcasts go to (null: none).
    CRoom* (*currentRoom)() = nullptr;
    // The ids of the room's sequence elements in list order (copied by the caller).
    int32_t (*elementIds)(CRoom* room, const int32_t** ids) = nullptr;
    // The element with the id in the room; false when there is none.
    bool (*findElement)(CRoom* room, int32_t id, SequenceElementRef* out) = nullptr;
    // One broadcast message: makes the async_load map {"event_type",
    // "element_id", "message"} (begin), performs Other event 76 on the
    // instances of every object that has it and existed before the broadcast
    // (perform), destroys the map and sets async_load to -1 (end).
    void (*beginBroadcast)(const char* eventType, double elementId, const char* message) = nullptr;
    void (*performBroadcast)() = nullptr;
    void (*endBroadcast)() = nullptr;
    // Stops a playing voice (an instance's audio track).
    void (*stopVoice)(int32_t voice) = nullptr;
};
extern SequenceRoomHooks g_sequenceRoomHooks;

// Frames per second of the game speed, which a sequence of speed type 0
// (frames per second) divides its playback speed by.
double Sequence_GameFps();
// The current room of the hooks (null when unset or none).
CRoom* Sequence_CurrentRoom();

// The entries of the event queues, for the step's callers and tests.
struct MomentEventEntry {
    CKeyframe* key;
    CSequenceInstance* instance;
    int32_t instanceId;  // the instance is found again by id before its event runs
};
struct MessageEventEntry {
    CKeyframe* key;
    int64_t id;  // element id (sequence messages) or element or instance id (sprite messages)
};

namespace SequenceManager {
// A new empty sequence in the first free slot (index = slot).
CSequence* CreateSequence();
// The first sequence in slot order whose name is the text byte for byte
// (sequences without a name are skipped), or null.
CSequence* FindSequence(const char* name);
// Whether the pointer occupies a sequence slot.
bool IsSequence(const void* pointer);
// A new instance in the first free slot (id = slot); null when it cannot be entered.
CSequenceInstance* CreateInstance();
// Takes the instance out of its slot, lets go of its room instances and
// frees it (collector off) or leaves it to the collector.
void DestroyInstance(CSequenceInstance* instance);
// The sequence step of the frame: every sequence element of the room is
// updated, then the messages broadcast and the moment events run.
void Step(CRoom* room);
// Steps one element's instance; drawCall: only a change flag makes it run,
// and it never advances the head or queues events.
void UpdateElement(const SequenceElementRef& element, bool drawCall);
// Runs the event method of (type, subtype) on one instance: 0 create,
// 1 destroy, 12 clean up, 3/0..2 step, step begin, step end.
void PerformInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t subtype);
// Runs the method on every playing instance (neither paused nor finished) of
// the room; also type 7: 75 "event_async_system", 76 "event_broadcast_message".
void PerformLayerEvent(CRoom* room, int32_t type, int32_t subtype);
void BroadcastSequenceMessages();
void BroadcastSpriteMessages();
}  // namespace SequenceManager

void SpriteMessageQueue_Clear();
// The queues as they stand (count entries each).
int32_t MomentEventQueue_Get(const MomentEventEntry** entries);
int32_t SequenceMessageQueue_Get(const MessageEventEntry** entries);
int32_t SpriteMessageQueue_Get(const MessageEventEntry** entries);
// Empties all three queues (shutdown, tests).
void SequenceQueues_Reset();

// Appends the sequence's message keys passed between the two heads to the
// sprite message queue with the id (sprites that carry a sequence).
void Sequence_CollectMessageEvents(CSequence* sequence, int32_t id, double fps, float speedScale, float direction,
                                   float previousHead, float head);
// The instance's passed message keys (with the element id) and moment keys.
void SequenceInstance_QueueMessageEvents(CSequenceInstance* instance, CSequence* sequence, int32_t elementId,
                                         double fps);
void SequenceInstance_QueueMomentEvents(CSequenceInstance* instance, CSequence* sequence, int32_t elementId,
                                        double fps);

// The element matrix: identity, or T(-origin) x S(scale) x Rz(angle) x
// T(layer + element position) with row vectors, when any differs from neutral.
void Sequence_ElementMatrix(const CSequence* sequence, const SequenceElementRef& element, float out[16]);

// ---- sprites whose frames come from their own sequence ----
// An instance and a sprite layer element play such a sprite the same way:
// each keeps a head in the sprite's sequence, and the head sets the image.

// The track that shows the sprite's frames: the sequence's first track when
// it is a sprite-frames track, else null.
CSequenceSpriteFramesTrack* SpriteSequence_FramesTrack(const CSequence* sequence);

// One playhead in a sprite's own sequence and what follows it.
struct SpriteSequenceHead {
    float* head = nullptr;
    float* previous = nullptr;
    float* imageIndex = nullptr;
    // The factor on the image speed the head moves by; its sign turns when a
    // ping-pong sequence turns at an end.
    float* direction = nullptr;
};

// When the image index no longer shows the frame under the head (a script
// set it) and the frames track has keys: the head that shows it, at the same
// point of the key the index falls in (the index taken as a fraction of
// imageNumber frames, spread over the keys). False otherwise.
bool SpriteSequence_HeadForImage(CSequence* sequence, float head, float imageIndex, float imageNumber, float* out);
// The head one step on: imageSpeed x the direction factor x the sequence's
// speed in frames per game frame (its playback speed, divided by the game's
// frames per second when it counts per second).
float SpriteSequence_NextHead(const CSequence* sequence, float head, float imageSpeed, float direction);
// Moves the head to position, wrapped by the sequence's loop mode (moving as
// imageSpeed x the direction factor says); the image index becomes the
// frames track's frame there. Unless quiet, when the sequence plays (speed
// not 0) and has message keys, the keys passed are queued as sprite messages
// with eventId. True when the sequence finished (ran off a play-once end).
bool SpriteSequence_SetHead(CSequence* sequence, const SpriteSequenceHead& h, float position, float imageSpeed,
                            bool quiet, int32_t eventId);
