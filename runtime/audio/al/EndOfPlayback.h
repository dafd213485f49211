// The end-of-playback manager: every playback registered on an AL source ends
// in exactly one asynchronous "Audio Playback Ended" event (Other 80, a map
// with "sound_id", "asset_id", "was_stopped"), whether the mixer found the
// sound ran out (device thread) or the voice was stopped (main thread). Ends
// are queued under "EndOfPlaybackManager Mutex" and posted, oldest first, at
// the next audio tick.
#pragma once
#include <cstdint>

constexpr int32_t AUDIO_PLAYBACK_ENDED_EVENT = 80;  // 'P'

// Voice slots name their AL source through the voice table, which installs
// this lookup (slot -> source id, 0 for none). Without it the slot calls do
// nothing.
void EndOfPlayback_SetSlotSourceLookup(int32_t (*lookup)(int32_t slot));

void EndOfPlayback_Register(int32_t slot, int32_t voiceId, int32_t soundId);
void EndOfPlayback_MarkStopped(int32_t slot);
// The same, by AL source id.
void EndOfPlayback_RegisterSource(int32_t sourceId, int32_t voiceId, int32_t soundId);
void EndOfPlayback_MarkStoppedSource(int32_t sourceId);
// From the mixer: the sources that reached their end in one period.
void EndOfPlayback_SourcesEnded(const int32_t* ids, int count);
// From the audio tick (main thread): posts the ended playbacks in order.
void EndOfPlayback_Dispatch();
// Every registered playback becomes stopped and is posted at the next dispatch.
void EndOfPlayback_Flush();
// Forgets everything (audio shut down; tests).
void EndOfPlayback_Reset();

// One event about to be posted (for observers such as tests): called on the
// main thread for each dispatched entry, before it is posted.
struct EndOfPlaybackEntry {
    int32_t voiceId;
    int32_t soundId;
    uint8_t wasStopped;
};
void EndOfPlayback_SetObserver(void (*observer)(const EndOfPlaybackEntry& entry));
