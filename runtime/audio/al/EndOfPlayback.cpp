/*
 * Pairs each playback started on a source with one later end event. Registrations wait in a queue
 * per source; ends, from the mixing thread or from a stop, only note the source id under the lock.
 * Dispatch matches the notes to the oldest registrations and posts the events after releasing the
 * lock.
 */
#include "audio/al/EndOfPlayback.h"

#include <deque>
#include <map>

#include "data/DsMap.h"
#include "network/Async_Events.h"
#include "platform/Thread.h"

namespace {

// A source id may stand in `finished` several times, but never more often than its queue in
// `playbacks` has entries; MarkEnded keeps this rule.
struct Manager {
    std::map<uint32_t, std::deque<EndOfPlaybackEntry>> playbacks;
    std::deque<uint32_t> finished;
    std::deque<EndOfPlaybackEntry> ready;  // main thread only
    Mutex lock{"EndOfPlaybackManager Mutex"};
};

Manager& M() {
    static Manager m;
    return m;
}

int32_t (*g_slotLookup)(int32_t) = nullptr;
void (*g_observer)(const EndOfPlaybackEntry&) = nullptr;

size_t CountFinished(const Manager& m, uint32_t id) {
    size_t n = 0;
    for (uint32_t f : m.finished)
        if (f == id) ++n;
    return n;
}

// Lock held.
void MarkEnded(Manager& m, uint32_t id, bool stopped) {
    std::deque<EndOfPlaybackEntry>& fifo = m.playbacks[id];
    // Ignores an end with no registration left to match, such as a sound that runs out and is then
    // stopped before the dispatch. With two registrations and one end noted, one more end is
    // accepted.
    if (CountFinished(m, id) >= fifo.size()) return;
    if (stopped) fifo.back().wasStopped = 1;
    m.finished.push_back(id);
}

int32_t SourceOfSlot(int32_t slot) { return g_slotLookup != nullptr ? g_slotLookup(slot) : 0; }

}  // namespace

void EndOfPlayback_SetSlotSourceLookup(int32_t (*lookup)(int32_t)) { g_slotLookup = lookup; }
void EndOfPlayback_SetObserver(void (*observer)(const EndOfPlaybackEntry&)) { g_observer = observer; }

void EndOfPlayback_Register(int32_t slot, int32_t voiceId, int32_t soundId) {
    const int32_t source = SourceOfSlot(slot);
    if (source != 0) EndOfPlayback_RegisterSource(source, voiceId, soundId);
}

void EndOfPlayback_MarkStopped(int32_t slot) {
    const int32_t source = SourceOfSlot(slot);
    if (source != 0) EndOfPlayback_MarkStoppedSource(source);
}

void EndOfPlayback_RegisterSource(int32_t sourceId, int32_t voiceId, int32_t soundId) {
    Manager& m = M();
    MutexLock l(m.lock);
    m.playbacks[static_cast<uint32_t>(sourceId)].push_back({voiceId, soundId, 0});
}

void EndOfPlayback_MarkStoppedSource(int32_t sourceId) {
    Manager& m = M();
    MutexLock l(m.lock);
    MarkEnded(m, static_cast<uint32_t>(sourceId), true);
}

void EndOfPlayback_SourcesEnded(const int32_t* ids, int count) {
    if (ids == nullptr) return;
    Manager& m = M();
    MutexLock l(m.lock);
    for (int i = 0; i < count; ++i) MarkEnded(m, static_cast<uint32_t>(ids[i]), false);
}

void EndOfPlayback_Dispatch() {
    Manager& m = M();
    {
        // Held only while entries move to `ready`. The observer and the event code run without it,
        // so they may register or stop playbacks.
        MutexLock l(m.lock);
        while (!m.finished.empty()) {
            std::deque<EndOfPlaybackEntry>& fifo = m.playbacks[m.finished.front()];
            if (!fifo.empty()) {
                m.ready.push_back(fifo.front());
                fifo.pop_front();
            }
            m.finished.pop_front();
        }
    }
    while (!m.ready.empty()) {
        const EndOfPlaybackEntry e = m.ready.front();
        m.ready.pop_front();
        if (g_observer != nullptr) g_observer(e);
        // "sound_id" carries the voice id; the sound itself goes out as "asset_id".
        const int32_t map = DsMap_CreateFromPairs({{"sound_id", static_cast<double>(e.voiceId), nullptr},
                                                   {"asset_id", static_cast<double>(e.soundId), nullptr},
                                                   {"was_stopped", static_cast<double>(e.wasStopped), nullptr}});
        Async_PostMapEvent(map, AUDIO_PLAYBACK_ENDED_EVENT);
    }
}

// Playbacks whose end was noted but not yet dispatched are marked stopped too. They are queued by
// source id, not by time of ending.
void EndOfPlayback_Flush() {
    Manager& m = M();
    MutexLock l(m.lock);
    for (auto& [id, fifo] : m.playbacks)
        for (EndOfPlaybackEntry e : fifo) {
            e.wasStopped = 1;
            m.ready.push_back(e);
        }
    m.playbacks.clear();
    m.finished.clear();
}

void EndOfPlayback_Reset() {
    Manager& m = M();
    MutexLock l(m.lock);
    m.playbacks.clear();
    m.finished.clear();
    // Events that were ready but not posted are dropped as well.
    m.ready.clear();
}
