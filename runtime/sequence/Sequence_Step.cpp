/*
 * Advances the sequence instances of a room by one game step and delivers the events their heads
 * pass. Step walks the element ids; UpdateElement moves, wraps and evaluates each instance and
 * queues the passed message and moment keys; after the walk the messages are broadcast and then
 * the moment functions called. Sprites that play a sequence use the SpriteSequence functions,
 * which work on heads held by the caller and fill a queue of their own. Step leaves that queue
 * alone, so it lasts until SpriteMessageQueue_Clear or SequenceQueues_Reset. Scripts can run in
 * between, so instances are looked up again and queue entries copied.
 */
#include "sequence/Sequence_Step.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Compare.h"
#include "core/GC.h"
#include "core/Method.h"
#include "core/ScriptRef.h"
#include "core/Timing.h"
#include "sequence/Sequence_Eval.h"
#include "sequence/TimeLine_Main.h"

SequenceRoomHooks g_sequenceRoomHooks;

namespace {

// The three queues: growable arrays whose counts the step resets.
std::vector<MomentEventEntry> g_momentQueue;
std::vector<MessageEventEntry> g_messageQueue;
std::vector<MessageEventEntry> g_spriteQueue;

// The event method of (type, subtype), or null for a pair without one.
const char* EventMethodName(int32_t type, int32_t subtype) {
    switch (type) {
        case 0: return "event_create";
        case 1: return "event_destroy";
        case 12: return "event_clean_up";
        case 3:
            if (subtype == 0) return "event_step";
            if (subtype == 1) return "event_step_begin";
            if (subtype == 2) return "event_step_end";
            return nullptr;
        case 7:
            if (subtype == 75) return "event_async_system";
            if (subtype == 76) return "event_broadcast_message";
            return nullptr;
        default: return nullptr;
    }
}

// Calls a member holding a script function with self = other = the instance,
// after clearing the function's bound self.
void CallFunctionMember(ZVObjectBase* holder, const char* member, CSequenceInstance* instance) {
    if (holder == nullptr || member == nullptr) return;
    RValue* slot = ZVObjectBase::FindSlotByName(holder, member);
    // A member that is missing or does not hold a method is passed over silently, so a sequence
    // need not define every event.
    if (slot == nullptr || slot->Kind() != VALUE_STRUCT || slot->obj == nullptr) return;
    if (slot->obj->objectKind != OBJECT_KIND_METHOD) return;
    RValue function = *slot;  // the call may change the member
    if (CScriptRef* ref = Method_AsFunction(function.obj)) {
        ref->boundSelf.obj = nullptr;
        ref->boundSelf.flags = 0;
        ref->boundSelf.kind = VALUE_UNDEFINED;
    }
    RValue result;
    result.kind = VALUE_UNSET;
    JS_CallObject(instance, instance, &result, function.obj, 0, nullptr);
}

// The playback speed in sequence frames per game frame, before scaling.
double FramesPerStep(const CSequence* q, double fps) {
    double speed = q->playbackSpeed;
    // Type 0 counts frames per second: 30 at a game speed of 60 gives 0.5 per step, and a game
    // speed of 0 gives 0 instead of a division by zero. Other types already count frames per game
    // frame.
    if (q->playbackSpeedType == 0) speed = fps != 0.0 ? speed / fps : 0.0;
    return speed;
}

// Appends the keys of a store passed between two heads, in the order met.
template <class Entry, class Make>
void CollectPassed(IKeyframeStore* store, const CSequence* q, double fps, float speedScale, float direction,
                   float previousHead, float head, bool wrapped, std::vector<Entry>* queue, Make make) {
    if (store == nullptr || store->count == 0) return;
    double speed = FramesPerStep(q, fps);
    // A scale of 0 leaves the speed unscaled, so that the scale alone cannot make the reciprocal
    // below infinite.
    if (speedScale != 0.0f) speed *= speedScale;
    // A negative playback speed or scale turns the travel round: direction 1 with speed -0.5 is
    // searched as -1. Two negatives cancel out.
    const float dir = speed < 0.0 ? -direction : direction;
    const float stepInverse = static_cast<float>(1.0 / std::fabs(speed));
    int32_t firsts[2], lasts[2];
    // Fills up to two ranges of key indexes; a first index of -1 marks a range that is not used.
    store->GetKeyframesInRange(q->loopmode, stepInverse, q->length, previousHead, head, dir, firsts, lasts, true,
                               wrapped);
    for (int r = 0; r < 2; ++r) {
        if (firsts[r] == -1) continue;
        // A range may run downward: first 3 and last 1 give 3, 2, 1. The exit test comes after the
        // push, so the last key is included and equal ends give that key once.
        const int step = lasts[r] >= firsts[r] ? 1 : -1;
        for (int32_t k = firsts[r];; k += step) {
            if (CKeyframe* key = store->Key(k)) queue->push_back(make(key));
            if (k == lasts[r]) break;
        }
    }
}

void Broadcast(std::vector<MessageEventEntry>& queue, const char* eventType) {
    // The count is read again before each entry: a broadcast may queue more.
    for (size_t i = 0; i < queue.size(); ++i) {
        // Copied because a script run by the broadcast can append to the queue and move its
        // storage, or clear it.
        const MessageEventEntry entry = queue[i];
        if (entry.key == nullptr) continue;
        auto* messages = static_cast<CMessageEventKey*>(entry.key->GetFirstChannel());
        if (messages == nullptr) continue;
        for (int32_t m = 0; m < messages->eventCount; ++m) {
            const char* text = messages->events[m] != nullptr ? messages->events[m] : "";
            if (g_sequenceRoomHooks.beginBroadcast != nullptr)
                g_sequenceRoomHooks.beginBroadcast(eventType, static_cast<double>(entry.id), text);
            // Asked for again for every text, since a script run for the previous one may have
            // changed the room.
            CRoom* room = g_sequenceRoomHooks.currentRoom != nullptr ? g_sequenceRoomHooks.currentRoom() : nullptr;
            // This pair is event_broadcast_message: the room's running sequences are called first,
            // and the performBroadcast hook comes after them.
            SequenceManager::PerformLayerEvent(room, 7, 76);
            if (g_sequenceRoomHooks.performBroadcast != nullptr) g_sequenceRoomHooks.performBroadcast();
            if (g_sequenceRoomHooks.endBroadcast != nullptr) g_sequenceRoomHooks.endBroadcast();
            // A script may have destroyed the key's sequence: the key is read
            // again only while its store still has it (collector off).
            if (i >= queue.size()) return;
        }
    }
}

// The room's sequence element ids, copied (events may change the list) into
// a list of its own for each nesting level of walks (a broadcast inside the
// step walks again), kept from frame to frame.
class ElementIds {
public:
    // Each live walk takes its own level: an outer walk uses list 0, and one started by a script
    // inside it uses list 1. The destructor gives the level back, so walks must end in the reverse
    // order of their start.
    explicit ElementIds(CRoom* room) : ids(Level(depth++)) {
        // Emptied before the checks, so a null room yields no ids left from an earlier walk at
        // this level.
        ids.clear();
        if (room == nullptr || g_sequenceRoomHooks.elementIds == nullptr) return;
        const int32_t* list = nullptr;
        const int32_t n = g_sequenceRoomHooks.elementIds(room, &list);
        if (list != nullptr && n > 0) ids.assign(list, list + n);
    }
    ~ElementIds() { --depth; }
    ElementIds(const ElementIds&) = delete;
    ElementIds& operator=(const ElementIds&) = delete;
    std::vector<int32_t>::const_iterator begin() const { return ids.begin(); }
    std::vector<int32_t>::const_iterator end() const { return ids.end(); }

private:
    static std::vector<int32_t>& Level(size_t d) {
        // Levels are never removed: a reference to one stays valid while deeper ones are added.
        static std::vector<std::unique_ptr<std::vector<int32_t>>> owned;
        while (owned.size() <= d) owned.push_back(std::make_unique<std::vector<int32_t>>());
        return *owned[d];
    }
    static inline size_t depth = 0;
    std::vector<int32_t>& ids;
};

void Multiply(const float a[16], const float b[16], float out[16]) {
    // The product is built apart and copied at the end, so out may be the same array as a or b,
    // which Sequence_ElementMatrix relies on.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    std::memcpy(out, r, sizeof r);
}

void Identity(float m[16]) {
    std::memset(m, 0, sizeof(float) * 16);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

}  // namespace

double Sequence_GameFps() { return g_GameSpeedClock.GetFPS(); }

CRoom* Sequence_CurrentRoom() {
    return g_sequenceRoomHooks.currentRoom != nullptr ? g_sequenceRoomHooks.currentRoom() : nullptr;
}

void Sequence_ElementMatrix(const CSequence* q, const SequenceElementRef& element, float out[16]) {
    Identity(out);
    const SequenceElementFields* e = element.fields;
    if (q == nullptr || e == nullptr) return;
    // A neutral element would give the identity that out already holds, so the trigonometry and
    // the products are skipped.
    const bool neutral = q->xorigin == 0.0f && q->yorigin == 0.0f && e->x == 0.0f && e->y == 0.0f &&
                         e->angle == 0.0f && e->xscale == 1.0f && e->yscale == 1.0f && element.layerX == 0.0f &&
                         element.layerY == 0.0f;
    if (neutral) return;
    float t[16], s[16], r[16];
    Identity(t);
    t[12] = -q->xorigin;
    t[13] = -q->yorigin;
    Identity(s);
    s[0] = e->xscale;
    s[5] = e->yscale;
    Identity(r);
    // The signs below make an angle of 90 carry the point (1, 0) to (0, -1).
    const float rad = e->angle * 3.14159265358979f / 180.0f;
    r[0] = std::cos(rad);
    r[1] = -std::sin(rad);
    r[4] = std::sin(rad);
    r[5] = std::cos(rad);
    // The order matters: scale and rotation must act about the sequence origin, so the shift by
    // the origin comes first and the placement last. With xorigin 10, xscale 2, x 100, layerX 0
    // and no rotation, a point at 15 goes to 5, then 10, then 110.
    Multiply(t, s, out);
    Multiply(out, r, out);
    Identity(t);
    t[12] = element.layerX + e->x;
    t[13] = element.layerY + e->y;
    Multiply(out, t, out);
}

void Sequence_CollectMessageEvents(CSequence* sequence, int32_t id, double fps, float speedScale, float direction,
                                   float previousHead, float head) {
    if (sequence == nullptr) return;
    CollectPassed(sequence->messageEventKeyframes, sequence, fps, speedScale, direction, previousHead, head, false,
                  &g_spriteQueue, [id](CKeyframe* k) { return MessageEventEntry{k, id}; });
}

void SequenceInstance_QueueMessageEvents(CSequenceInstance* instance, CSequence* sequence, int32_t elementId,
                                         double fps) {
    if (instance == nullptr || sequence == nullptr) return;
    // Needs the head already moved and wrapped: the keys are taken from previousHeadPosition to
    // headPosition, and wrappedThisStep says whether the head went round in between.
    CollectPassed(sequence->messageEventKeyframes, sequence, fps, instance->speedScale, instance->headDirection,
                  instance->previousHeadPosition, instance->headPosition, instance->wrappedThisStep != 0,
                  &g_messageQueue, [elementId](CKeyframe* k) { return MessageEventEntry{k, elementId}; });
}

void SequenceInstance_QueueMomentEvents(CSequenceInstance* instance, CSequence* sequence, int32_t elementId,
                                        double fps) {
    (void)elementId;
    if (instance == nullptr || sequence == nullptr) return;
    // Each entry keeps both the pointer and the id, so that Step can look the id up later and call
    // only if it still gives the same instance.
    CollectPassed(sequence->momentKeyframes, sequence, fps, instance->speedScale, instance->headDirection,
                  instance->previousHeadPosition, instance->headPosition, instance->wrappedThisStep != 0,
                  &g_momentQueue, [instance](CKeyframe* k) { return MomentEventEntry{k, instance, instance->id}; });
}

CSequenceSpriteFramesTrack* SpriteSequence_FramesTrack(const CSequence* sequence) {
    // Only the first track is looked at; a frames track further along does not count.
    if (sequence == nullptr || sequence->firstTrack == nullptr || sequence->firstTrack->type != eSTT_SpriteFrames)
        return nullptr;
    return static_cast<CSequenceSpriteFramesTrack*>(sequence->firstTrack);
}

bool SpriteSequence_HeadForImage(CSequence* sequence, float head, float imageIndex, float imageNumber, float* out) {
    CSequenceSpriteFramesTrack* track = SpriteSequence_FramesTrack(sequence);
    if (track == nullptr) return false;
    const IKeyframeStore* keys = track->GetLinkedKeyframeStore();
    if (keys == nullptr || keys->count <= 0) return false;
    // When the track already shows imageIndex at this head there is nowhere to move, and false
    // tells the caller so. The negated test also sends NaN out here.
    if (!(std::fabs(imageIndex - track->GetImageIndexAt(head)) > MathEpsilon)) return false;
    // Without frames, or with an index no fraction can be taken of, there is
    // no point to go to.
    if (!(imageNumber > 0.0f) || !std::isfinite(imageIndex)) return false;
    // Turns the index into a fraction of the whole animation. Index 5.5 of 4 images gives 0.375,
    // which over 4 keys is 1.5: key 1 at half its length, so head 1.5 if that key starts at 1 and
    // lasts 1. Index -1 gives -0.25, raised to 0.75, and so key 3.
    float f = imageIndex / imageNumber;
    f -= std::trunc(f);
    if (f < 0.0f) f += 1.0f;
    const float k = static_cast<float>(keys->count) * f;
    float whole = std::floor(k);
    float remainder = k - whole;
    // A remainder within MathEpsilon of 1 counts as the start of the next key, so rounding does
    // not leave the head just short of it.
    if (remainder + static_cast<float>(MathEpsilon) >= 1.0f) {
        whole += 1.0f;
        remainder = 0.0f;
    }
    // Rounding can bring whole up to the key count, for instance when a tiny negative f plus 1
    // becomes exactly 1; the clamp then picks the last key.
    const int32_t at = std::clamp(static_cast<int32_t>(whole), int32_t{0}, keys->count - 1);
    const CKeyframe* key = keys->keys[at];
    *out = remainder * key->length + key->frame;
    return true;
}

float SpriteSequence_NextHead(const CSequence* sequence, float head, float imageSpeed, float direction) {
    if (sequence == nullptr) return head;
    const float speed = static_cast<float>(FramesPerStep(sequence, Sequence_GameFps()));
    // The result is not wrapped and may lie outside the sequence; SpriteSequence_SetHead wraps it.
    // At 0.5 frames per step, with image speed and direction 1, head 3 becomes 3.5.
    return head + imageSpeed * direction * speed;
}

bool SpriteSequence_SetHead(CSequence* sequence, const SpriteSequenceHead& h, float position, float imageSpeed,
                            bool quiet, int32_t eventId) {
    if (sequence == nullptr || h.head == nullptr) return false;
    // Read before anything is written, because the old head is also where the search for passed
    // messages starts.
    const float previous = *h.head;
    if (h.previous != nullptr) *h.previous = previous;
    const float factor = h.direction != nullptr ? *h.direction : 1.0f;
    float direction = imageSpeed * factor;
    // Kept because a ping-pong wrap overwrites direction with 1 or -1, and only the signs can then
    // be compared. With length 4, position 4.5 and speed 1 the head becomes 3.5 and direction -1;
    // the signs differ, so the stored factor flips.
    const float moving = direction;
    bool finished = false, wrapped = false;
    float head = position;
    sequence->WrapHeadPosition(&head, &direction, &finished, &wrapped);
    *h.head = head;
    // A ping-pong end turns the head: the factor keeps the new way.
    if (h.direction != nullptr && moving != 0.0f && (direction < 0.0f) != (moving < 0.0f)) *h.direction = -factor;
    if (CSequenceSpriteFramesTrack* track = SpriteSequence_FramesTrack(sequence))
        if (h.imageIndex != nullptr) *h.imageIndex = track->GetImageIndexAt(head);
    const IKeyframeStore* messages = sequence->messageEventKeyframes;
    if (!quiet && sequence->playbackSpeed != 0.0f && messages != nullptr && messages->count > 0)
        Sequence_CollectMessageEvents(sequence, eventId, Sequence_GameFps(), sequence->playbackSpeed, direction,
                                      previous, head);
    return finished;
}

void SpriteMessageQueue_Clear() { g_spriteQueue.clear(); }

// Hands out the queue's own storage: the pointer holds only until the next append or clear, and
// may be null when the count is 0. The two getters below work the same way.
int32_t MomentEventQueue_Get(const MomentEventEntry** entries) {
    *entries = g_momentQueue.data();
    return static_cast<int32_t>(g_momentQueue.size());
}
int32_t SequenceMessageQueue_Get(const MessageEventEntry** entries) {
    *entries = g_messageQueue.data();
    return static_cast<int32_t>(g_messageQueue.size());
}
int32_t SpriteMessageQueue_Get(const MessageEventEntry** entries) {
    *entries = g_spriteQueue.data();
    return static_cast<int32_t>(g_spriteQueue.size());
}

void SequenceQueues_Reset() {
    g_momentQueue.clear();
    g_messageQueue.clear();
    g_spriteQueue.clear();
}

namespace SequenceManager {

CSequence* CreateSequence() {
    auto* q = new CSequence();
    // A negative result means the table did not take the record, so it is destroyed here and the
    // caller gets null. CreateInstance follows the same rule.
    if (AddSequence(q) < 0) {
        SequenceObject_Destroy(q);
        return nullptr;
    }
    return q;
}

CSequence* FindSequence(const char* name) { return GetSequence(Sequence_FindByName(name)); }

// The address is only compared with the table's entries and never read, so it need not point to a
// sequence at all.
bool IsSequence(const void* pointer) {
    if (pointer == nullptr) return false;
    for (int32_t i = 0; i < SequenceSlots(); ++i)
        if (GetSequence(i) == pointer) return true;
    return false;
}

CSequenceInstance* CreateInstance() {
    auto* instance = new CSequenceInstance();
    if (AddInstance(instance) < 0) {
        SequenceObject_Destroy(instance);
        return nullptr;
    }
    return instance;
}

void PerformInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t subtype) {
    // Type 7, the async and broadcast events, is kept out here; those names are reached through
    // PerformLayerEvent.
    const char* name = type == 7 ? nullptr : EventMethodName(type, subtype);
    if (instance == nullptr || name == nullptr) return;
    CSequence* q = GetSequence(instance->sequenceIndex);
    if (q == nullptr) return;
    CallFunctionMember(q, name, instance);
}

void PerformLayerEvent(CRoom* room, int32_t type, int32_t subtype) {
    const char* name = EventMethodName(type, subtype);
    if (room == nullptr || name == nullptr || g_sequenceRoomHooks.findElement == nullptr) return;
    // The temporary lives as long as the loop, and so keeps its nesting level until the last id is
    // done.
    for (int32_t id : ElementIds(room)) {
        SequenceElementRef e;
        // Each id is resolved only when its turn comes, as an earlier event may have removed the
        // element.
        if (!g_sequenceRoomHooks.findElement(room, id, &e) || e.fields == nullptr) continue;
        CSequenceInstance* instance = GetInstance(e.fields->instance);
        if (instance == nullptr || instance->paused || instance->finished) continue;
        CSequence* q = GetSequence(instance->sequenceIndex);
        if (q == nullptr) continue;
        CallFunctionMember(q, name, instance);
    }
}

void UpdateElement(const SequenceElementRef& element, bool drawCall) {
    SequenceElementFields* e = element.fields;
    if (e == nullptr) return;
    CSequenceInstance* instance = GetInstance(e->instance);
    if (instance == nullptr) return;
    // Set changeFlags force a refresh, even in a draw call or for a paused or finished instance.
    // Without them only a step runs an unfinished instance. A paused one still passes until it has
    // started, so that its room instances and emitters get made.
    const bool runs = e->changeFlags != 0 || (!drawCall && !instance->finished && (!instance->paused || !instance->started));
    if (!runs) return;
    const double fps = Sequence_GameFps();
    instance->wrappedThisStep = 0;
    CSequence* q = GetSequence(instance->sequenceIndex);
    if (!instance->started) {
        // The first step makes the owned room instances and audio emitters.
        instance->started = 1;
        if (q != nullptr) {
            // Created entries are keyed by the path, so the sequence must be its root here. This
            // scope closes before the one below opens, because the sequence is read again after
            // the creation scripts and may be a different one.
            KeyframePathScope path(q);
            instance->CreateTrackInstances(q->firstTrack, -1, -1, element.layerId);
            instance->CreateAudioEmitters(q->firstTrack);
        }
        // Creating instances runs scripts that may end this one.
        if (GetInstance(e->instance) != instance) return;
        q = GetSequence(instance->sequenceIndex);
    }
    if (q == nullptr) return;
    KeyframePathScope path(q);
    // Stored even when the head will not move, so that a mere refresh does not keep the previous
    // position of an older step.
    instance->previousHeadPosition = instance->headPosition;
    const bool playing = !drawCall && !instance->paused && !instance->finished;
    if (playing) {
        const float speed = static_cast<float>(FramesPerStep(q, fps));
        // With scale 2, direction -1 and 0.5 frames per step, a head of 10 goes to 9. The sum may
        // leave the sequence until the wrap below brings it back.
        instance->headPosition = instance->speedScale * instance->headDirection * speed + instance->headPosition;
    }
    bool finished = false, wrapped = false;
    q->WrapHeadPosition(&instance->headPosition, &instance->headDirection, &finished, &wrapped);
    instance->wrappedThisStep = wrapped ? 1 : 0;
    {
        float matrix[16];
        Sequence_ElementMatrix(q, element, matrix);
        Sequence_EvaluateInstance(element, q, instance, matrix, instance->headPosition,
                                  instance->previousHeadPosition, instance->headDirection);
        // The evaluation may run scripts that end the instance.
        if (GetInstance(e->instance) != instance) return;
    }
    // The keys are only queued here. Step delivers them once the walk is over, so their scripts
    // run after the other elements have had their turn.
    if (playing) {
        SequenceInstance_QueueMessageEvents(instance, q, element.id, fps);
        SequenceInstance_QueueMomentEvents(instance, q, element.id, fps);
    }
    if (finished) {
        instance->SetInstancesOwned(false);
        // Only the voices end here; the emitters stay in the map until ReleaseAudio frees them.
        for (auto& [key, v] : instance->voices) {
            if (v.voice != -1 && g_sequenceRoomHooks.stopVoice != nullptr) g_sequenceRoomHooks.stopVoice(v.voice);
            v.voice = -1;
        }
    }
    // Assigned both ways: if a finished instance has its head put back inside and changeFlags set,
    // the wrap does not finish it, and unless paused it moves again from the next step.
    instance->finished = finished ? 1 : 0;
    // Cleared last, so the early returns above leave the request for a refresh standing.
    e->changeFlags = 0;
}

void Step(CRoom* room) {
    // Emptied even when the room is null, so events of the previous step are not delivered a
    // second time.
    g_messageQueue.clear();
    g_momentQueue.clear();
    if (room != nullptr && g_sequenceRoomHooks.findElement != nullptr) {
        for (int32_t id : ElementIds(room)) {
            SequenceElementRef e;
            if (g_sequenceRoomHooks.findElement(room, id, &e)) UpdateElement(e, false);
        }
    }
    BroadcastSequenceMessages();
    // Uses an index and reads the size each time, because a moment's script may append to the
    // queue or clear it.
    for (size_t i = 0; i < g_momentQueue.size(); ++i) {
        const MomentEventEntry entry = g_momentQueue[i];
        // An earlier moment may have destroyed the instance: it is found again.
        CSequenceInstance* instance = GetInstance(entry.instanceId);
        // The id may by now belong to another instance, so the pointer has to match too.
        if (entry.key == nullptr || instance == nullptr || instance != entry.instance) continue;
        CTrackKeyBase* moment = entry.key->GetFirstChannel();
        if (moment == nullptr) continue;
        CallFunctionMember(moment, "event", instance);
    }
}

void BroadcastSequenceMessages() { Broadcast(g_messageQueue, "sequence event"); }
// Sending does not empty the queue: without SpriteMessageQueue_Clear the next call sends the same
// entries again.
void BroadcastSpriteMessages() { Broadcast(g_spriteQueue, "sprite event"); }

}  // namespace SequenceManager
