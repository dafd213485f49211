// Sounds made at run time: buffer sounds that play samples in place from a
// binary buffer (ids 100000 up), play queues whose one voice plays queued
// buffer sounds one after another and reports each played buffer (ids
// 200000 up, "Audio Playback" events, Other 74), streams of Ogg files from
// the save area or the game folder (ids 300000 up), and the script side of
// sync groups (the groups themselves live in the streaming layer).
#pragma once
#include <cstdint>

struct CNoise;

// Data formats and channel layouts of buffer sounds and queues.
constexpr int32_t AUDIO_BUFFER_U8 = 1;
constexpr int32_t AUDIO_BUFFER_S16 = 4;
constexpr int32_t AUDIO_MONO = 0;
constexpr int32_t AUDIO_STEREO = 1;
constexpr int32_t AUDIO_3D = 2;

constexpr int32_t AUDIO_PLAYBACK_EVENT = 74;

// ---- buffer sounds ----
// The id, or -1 (script errors for a wrong format or channel layout, console
// lines for the rest). The rate is clamped to 8000..48000.
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
// 1, or 0 for an id that names no buffer sound.
int32_t Audio_FreeBufferSound(int32_t id);

// ---- play queues ----
// The id, or -1; the rate is clamped to 1000..48000.
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels);
// Queues a buffer sound made from the buffer on the queue's voice: the voice
// id, or -1. The voice starts with audio_play_sound of the queue's id.
int32_t Audio_QueueBufferSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
// Unqueues and frees every buffer the voice has played; a queue's voice posts
// one Audio Playback event per buffer.
void Voice_ReleaseProcessedBuffers(CNoise* voice, int32_t queueId, bool shutdown);
// 1, or 0 for an id that names no queue: every buffer still queued is
// released with "queue_shutdown" 1, then the voice stops.
int32_t Audio_FreePlayQueue(int32_t queue);
// The per-frame step: played buffers of every queue are released.
void Audio_UpdatePlayQueues();

// ---- streams ----
int32_t Audio_CreateStream(const char* fileName);
// 1, or -1 for an id that names no stream.
int32_t Audio_DestroyStream(int32_t id);

// ---- sync groups ----
int32_t Audio_CreateSyncGroup(bool looping);
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t sound);
void Audio_StartSyncGroup(int32_t group);
void Audio_StopSyncGroup(int32_t group);
void Audio_PauseSyncGroup(int32_t group);
void Audio_ResumeSyncGroup(int32_t group);
void Audio_DestroySyncGroup(int32_t group);
double Audio_SyncGroupGetTrackPos(int32_t group);
bool Audio_SyncGroupIsPlaying(int32_t group);
bool Audio_SyncGroupIsPaused(int32_t group);
// The group the sync-group debug display shows (-1: none).
void Audio_SyncGroupDebug(int32_t group);
