/*
 * Keeps script-made sounds in three tables (buffer sounds, play queues, streams) and forwards sync
 * group calls to the Ogg player. An id is its table's band base plus the slot, so it is checked
 * against the band before the table is indexed. Queueing data wraps it in a buffer sound and hands
 * that sound's AL buffer to the voice playing the queue. The update pass later unqueues what has
 * been played, frees the buffer sounds behind it and posts an event per buffer. A buffer sound
 * holds a reference on its source buffer from creation until it is freed.
 */
#include "audio/Audio_BufferSound.h"

#include <algorithm>
#include <cstring>

#include "audio/Audio_Group.h"
#include "audio/Audio_Sound.h"
#include "audio/Audio_System.h"
#include "audio/Audio_Voice.h"
#include "audio/al/AL.h"
#include "audio/al/OggAudio.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "data/DsMap.h"
#include "data/buffer/Buffer_Table.h"
#include "network/Async_Events.h"
#include "platform/Files.h"

namespace {

// A band is AUDIO_BAND_WIDTH ids wide: slot 5 of the buffer sound table has the id kBufferBand +
// 5, and subtracting the base gives the slot back.
constexpr int32_t kBufferBand = 1 * AUDIO_BAND_WIDTH;
constexpr int32_t kQueueBand = 2 * AUDIO_BAND_WIDTH;
constexpr int32_t kStreamBand = 3 * AUDIO_BAND_WIDTH;

// Only AUDIO_STEREO gives a stereo format, so audio_3d data is read as mono. Whatever is not U8
// counts as 16 bit, which is why callers refuse other formats first.
int32_t AlFormat(int32_t format, int32_t channels) {
    const bool stereo = channels == AUDIO_STEREO;
    if (format == AUDIO_BUFFER_U8) return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

// The first empty slot, else a new one at the end (the table grows by `step`).
size_t TakeSlot(std::vector<cAudio_Sound*>& table, size_t step) {
    // The slot handed out is still null, so the caller has to fill it before the next call or the
    // same slot is returned twice. Freed slots are taken again first, which means an old id can
    // come to name a newer sound. With a step of 16, a full table of 32 grows to 48 and slot 32 is
    // returned.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == nullptr) return i;
    const size_t slot = table.size();
    table.resize(slot + step, nullptr);
    return slot;
}

cAudio_Sound* QueueRecord(int32_t id) {
    // Null for an id of another band, an empty slot or a record that is not a queue, so callers
    // need only the one test.
    if (id < kQueueBand || id >= kQueueBand + AUDIO_BAND_WIDTH) return nullptr;
    cAudio_Sound* s = Audio_GetSound(id);
    return s != nullptr && s->isQueue ? s : nullptr;
}

// The queue's voice while it still plays the queue (a voice that has since
// been given to another sound, or dropped with the voice table, is not).
CNoise* LiveQueueVoice(cAudio_Sound* queue, int32_t queueId) {
    CNoise* v = queue->queueVoice;
    if (v == nullptr) return nullptr;
    const std::vector<CNoise*>& table = Audio_VoiceTable();
    // The pointer is looked up in the voice table before soundId is read through it, since a voice
    // that has left the table may no longer exist. The order of the two conditions matters.
    if (std::find(table.begin(), table.end(), v) == table.end() || v->soundId != static_cast<uint32_t>(queueId)) {
        // Forgetting the stale pointer makes the next queued buffer allocate a voice anew.
        queue->queueVoice = nullptr;
        return nullptr;
    }
    return v;
}

void PostPlaybackEvent(int32_t queueId, int32_t bufferId, bool shutdown) {
    const int32_t map = DsMap_CreateFromPairs({{"queue_id", static_cast<double>(queueId), nullptr},
                                               {"buffer_id", static_cast<double>(bufferId), nullptr},
                                               {"queue_shutdown", shutdown ? 1.0 : 0.0, nullptr}});
    Async_PostMapEvent(map, AUDIO_PLAYBACK_EVENT);
}

// The buffer sound over the buffer's bytes; `minRate` is the lowest rate kept
// (buffer sounds of scripts 8000, those a play queue makes 1000).
int32_t CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                          int32_t channels, int32_t minRate) {
    // The argument checks all come before the slot and the AL buffer are taken, so a refusal here
    // has nothing to undo.
    if (format != AUDIO_BUFFER_U8 && format != AUDIO_BUFFER_S16) {
        Error_Raise("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    IBuffer* b = Buffer_Get(buffer);
    if (b == nullptr) {
        DebugConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", buffer);
        return -1;
    }
    if (b->Type() == eBuffer_Grow) {
        DebugConsole->Output("audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n");
        return -1;
    }
    if (b->Size() == 0) {
        DebugConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", buffer);
        return -1;
    }
    // The rate is brought into range, not refused: 4000 becomes 8000 for a script's buffer sound
    // but stays 4000 for a queue, and 96000 becomes 48000 for both.
    rate = std::clamp(rate, minRate, 48000);
    if (channels < AUDIO_MONO || channels > AUDIO_3D) {
        Error_Raise("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    if (offset < 0) offset = 0;
    // The sum is made in 64 bits because a large offset plus a large length would overflow 32 bits
    // and could pass the test.
    if (static_cast<int64_t>(offset) + length > b->Size()) {
        DebugConsole->Output("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d\n",
                             offset, length);
        return -1;
    }
    // A length of 0 means the rest of the buffer: with 1000 bytes and an offset of 200 it becomes
    // 800.
    if (length == 0) length = b->Size() - offset;
    std::vector<cAudio_Sound*>& table = Audio_BufferSoundTable();
    const size_t slot = TakeSlot(table, 16);
    auto* s = new cAudio_Sound();
    table[slot] = s;
    // Clears any error left by earlier AL calls, so that the check below reports on alGenBuffers
    // alone.
    alGetError();
    int32_t id = 0;
    alGenBuffers(1, &id);
    if (Audio_CheckALError("Audio_CreateBufferSound(1)") != AL_NO_ERROR || id == 0) {
        delete s;
        table[slot] = nullptr;
        return -1;
    }
    s->alBuffer = id;
    // Offset and length lie inside the buffer (checked above); a length below
    // zero is refused by the AL layer.
    alBufferData(id, AlFormat(format, channels), length > 0 ? b->Data() + offset : nullptr, length, rate);
    if (Audio_CheckALError("Audio_CreateBufferSound(2)") != AL_NO_ERROR) {
        delete s;
        table[slot] = nullptr;
        DebugConsole->Output("audio_create_buffer_sound: can't create buffer from this data - please check the parameters");
        return -1;
    }
    s->channels = channels == AUDIO_STEREO ? 2 : 1;
    const int bytesPerSample = format == AUDIO_BUFFER_S16 ? 2 : 1;
    // Length in seconds, from the clamped rate: 88200 bytes of 16-bit stereo at 22050 are 88200 /
    // (2 * 2) / 22050 = 1 second.
    s->length = static_cast<float>(static_cast<double>(length) / (s->channels * bytesPerSample) / rate);
    s->sourceBuffer = buffer;
    // Counted only once nothing can fail any more, so the error returns above need not give a
    // reference back. Audio_FreeBufferSound takes it off again.
    ++b->refCount;
    return kBufferBand + static_cast<int32_t>(slot);
}

}  // namespace

// ---- buffer sounds ----

int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels) {
    return CreateBufferSound(buffer, format, rate, offset, length, channels, 8000);
}

int32_t Audio_FreeBufferSound(int32_t id) {
    std::vector<cAudio_Sound*>& table = Audio_BufferSoundTable();
    if (id < kBufferBand || id >= kBufferBand + AUDIO_BAND_WIDTH) return 0;
    const size_t slot = static_cast<size_t>(id - kBufferBand);
    if (slot >= table.size() || table[slot] == nullptr) return 0;
    cAudio_Sound* s = table[slot];
    // This finds voices playing the sound by its own id. A voice playing it through a queue
    // carries the queue's id and is not stopped here, so the release code unqueues the AL buffer
    // before it calls this function.
    for (CNoise* v : Audio_VoiceTable())
        if (v->soundId == static_cast<uint32_t>(id)) Voice_Stop(v, true);
    // The source buffer may be gone by now, in which case there is no count to lower.
    if (IBuffer* b = Buffer_Get(s->sourceBuffer)) {
        // The count never goes below zero: a later sound would otherwise bring
        // it back to zero while still playing from the buffer.
        if (b->refCount <= 0) {
            DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
            b->refCount = 0;
        } else {
            --b->refCount;
        }
    }
    table[slot] = nullptr;
    delete s;
    return 1;
}

// ---- play queues ----

int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels) {
    if (channels < AUDIO_MONO || channels > AUDIO_3D) {
        Error_Raise("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    // The lower bound is applied here and the upper one where sampleRate is set, so the later
    // clamp to 1000 .. 48000 leaves a queue's rate unchanged.
    if (rate < 1000) rate = 1000;
    if (format != AUDIO_BUFFER_U8 && format != AUDIO_BUFFER_S16) {
        Error_Raise("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    std::vector<cAudio_Sound*>& table = Audio_QueueTable();
    const size_t slot = TakeSlot(table, 1);
    auto* s = new cAudio_Sound();
    // A queue has no AL buffer of its own and takes no voice yet; the first queued buffer does
    // that. The layout asked for is kept in queueChannels, which the queued sounds are made with,
    // while channels stays 1.
    s->alBuffer = -1;
    s->channels = 1;
    s->length = 0;
    s->sampleRate = std::min(rate, 48000);
    s->queueFormat = static_cast<uint32_t>(format);
    s->queueChannels = static_cast<uint32_t>(channels);
    s->queueVoice = nullptr;
    s->isQueue = 1;
    table[slot] = s;
    const int32_t id = kQueueBand + static_cast<int32_t>(slot);
    DebugConsole->Output("create queue %d\n", id);
    return id;
}

int32_t Audio_QueueBufferSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length) {
    if (Audio_Off()) return -1;
    cAudio_Sound* q = QueueRecord(queue);
    if (q == nullptr) {
        DebugConsole->Output("audio_queue_buffer_sound: Invalid queue id: %d\n", queue);
        return -1;
    }
    // The sound is made before a voice is sought, so bad data costs no voice. If no voice is
    // found, the sound is freed again, which also returns the reference on the source buffer.
    const int32_t soundId = CreateBufferSound(buffer, static_cast<int32_t>(q->queueFormat), q->sampleRate, offset, length,
                                              static_cast<int32_t>(q->queueChannels), 1000);
    cAudio_Sound* bs = Audio_GetSound(soundId);
    if (soundId < kBufferBand || bs == nullptr) {
        DebugConsole->Output("audio_queue_buffer_sound: Invalid buffer sound id: %d\n", soundId);
        return -1;
    }
    CNoise* v = LiveQueueVoice(q, queue);
    if (v == nullptr) {
        v = Audio_AllocateVoice(queue, 10.0f);
        if (v == nullptr) {
            DebugConsole->Output("audio_queue_buffer_sound: Failed to find free voice\n");
            Audio_FreeBufferSound(soundId);
            return -1;
        }
        // A reused source may still hold a plain buffer: the queue starts empty of it.
        int32_t state = 0;
        // OpenAL accepts a change of AL_BUFFER only on a source that is initial or stopped, hence
        // the look at the state first.
        alGetSourcei(v->Source(), AL_SOURCE_STATE, &state);
        if (state == AL_INITIAL || state == AL_STOPPED) alSourcei(v->Source(), AL_BUFFER, 0);
        Voice_Init(v, AudioPlayParams::Plain(queue, 10.0f, false));
        q->queueVoice = v;
    }
    alSourceQueueBuffers(v->Source(), 1, &bs->alBuffer);
    Audio_CheckALError("audio_queue_buffer_sound (queueing buffer)");
    // A looping source does not report its buffers as processed, so the release pass would find
    // nothing to unqueue and the buffer sounds would pile up.
    alSourcei(v->Source(), AL_LOOPING, 0);
    // The result is the id of the voice playing the queue, not of the new buffer sound, so buffers
    // queued to the same live voice return the same value.
    return static_cast<int32_t>(v->id);
}

void Voice_ReleaseProcessedBuffers(CNoise* voice, int32_t queueId, bool shutdown) {
    if (voice == nullptr) return;
    const int32_t src = voice->Source();
    int32_t processed = 0, queued = 0;
    alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(src, AL_BUFFERS_QUEUED, &queued);
    // Both counts are read once; a buffer that finishes during the loop waits for the next call.
    // The smaller count keeps the loop from unqueueing more than the source holds.
    processed = std::min(processed, queued);
    // Whether events are posted depends on the voice's own soundId, so the queue record must still
    // be in its table when this runs.
    const cAudio_Sound* owner = Audio_GetSound(static_cast<int32_t>(voice->soundId));
    const bool isQueue = owner != nullptr && owner->isQueue;
    std::vector<cAudio_Sound*>& table = Audio_BufferSoundTable();
    for (int32_t i = 0; i < processed; ++i) {
        // Stays 0 if the unqueue fails. No sound is then matched, and a queue's event carries -1
        // as its buffer_id.
        int32_t b = 0;
        alSourceUnqueueBuffers(src, 1, &b);
        int32_t bufferIndex = -1;
        for (size_t slot = 0; slot < table.size(); ++slot) {
            cAudio_Sound* s = table[slot];
            if (s == nullptr || b == 0 || s->alBuffer != b) continue;
            // Read before the free below deletes the record. The event names the script's buffer,
            // so one buffer queued three times gives three events with the same buffer_id.
            bufferIndex = s->sourceBuffer;
            Audio_FreeBufferSound(kBufferBand + static_cast<int32_t>(slot));
            break;
        }
        if (isQueue) PostPlaybackEvent(queueId, bufferIndex, shutdown);
    }
}

int32_t Audio_FreePlayQueue(int32_t queue) {
    std::vector<cAudio_Sound*>& table = Audio_QueueTable();
    if (queue < kQueueBand || queue >= kQueueBand + AUDIO_BAND_WIDTH) return 0;
    const size_t slot = static_cast<size_t>(queue - kQueueBand);
    if (slot >= table.size() || table[slot] == nullptr) return 0;
    cAudio_Sound* q = table[slot];
    // A queue without a live voice is freed with no events. Otherwise the play comes first because
    // stopping a source that never started changes nothing in OpenAL, while stopping a started one
    // marks its whole queue as processed.
    if (CNoise* v = LiveQueueVoice(q, queue)) {
        // Started and stopped: every buffer still queued counts as played.
        alSourcePlay(v->Source());
        alSourceStop(v->Source());
        // Every event carries the queue's full id, as the per-frame ones do.
        Voice_ReleaseProcessedBuffers(v, queue, true);
        Voice_Stop(v, true);
    }
    // Emptied only after the release above, which still looks the queue up by id to decide whether
    // to post its shutdown events.
    table[slot] = nullptr;
    delete q;
    return 1;
}

void Audio_UpdatePlayQueues() {
    std::vector<cAudio_Sound*>& table = Audio_QueueTable();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i] == nullptr) continue;
        const int32_t id = kQueueBand + static_cast<int32_t>(i);
        // A queue that has no voice yields null here, which the release function accepts and
        // ignores.
        Voice_ReleaseProcessedBuffers(Audio_FindVoiceForSound(id), id, false);
    }
}

// ---- streams ----

int32_t Audio_CreateStream(const char* fileName) {
    char path[2048];
    path[0] = '\0';
    const char* name = fileName != nullptr ? fileName : "";
    // The save area is asked first, so a file there takes the place of a bundled one of the same
    // name. The file is only looked for, not read, and the length therefore stays 0.
    if (File_ExistsInSaveArea(name)) {
        File_MapToSaveArea(path, sizeof path, name);
    } else if (File_ExistsInBundle(name)) {
        File_MapToBundle(path, sizeof path, name);
    } else {
        DebugConsole->Output("audio_create_stream : could not file file '%s'\n", name);
        return -1;
    }
    std::vector<cAudio_Sound*>& table = Audio_StreamTable();
    const size_t slot = TakeSlot(table, 1);
    auto* s = new cAudio_Sound();
    s->alBuffer = 0;
    s->channels = 1;
    s->length = 0;
    s->streamed = 1;
    s->compressed = 1;
    s->fileName = MemStrDup(path);
    // With the path already set, Audio_PlayInSyncGroup has no need to resolve it for a stream.
    s->filePath = MemStrDup(path);
    table[slot] = s;
    return kStreamBand + static_cast<int32_t>(slot);
}

int32_t Audio_DestroyStream(int32_t id) {
    if (id < kStreamBand || id >= kStreamBand + AUDIO_BAND_WIDTH) {
        DebugConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    std::vector<cAudio_Sound*>& table = Audio_StreamTable();
    const size_t slot = static_cast<size_t>(id - kStreamBand);
    if (slot >= table.size() || table[slot] == nullptr || table[slot]->destroyed) return -1;
    for (CNoise* v : Audio_VoiceTable())
        if (v->soundId == static_cast<uint32_t>(id)) Voice_Stop(v, true);
    // The record is marked, not deleted, and keeps its slot: TakeSlot passes over it, and a second
    // destroy of the same id returns -1.
    table[slot]->destroyed = 1;
    return 1;
}

// ---- sync groups ----

int32_t Audio_CreateSyncGroup(bool looping) {
    if (Audio_Off()) return -1;
    const int32_t g = COggAudio::Get().CreateSyncGroup(looping);
    // The check's result is not used; the group id is returned as the Ogg player gave it.
    Audio_CheckALError("Audio_CreateSyncGroup");
    return g;
}

int32_t Audio_PlayInSyncGroup(int32_t group, int32_t sound) {
    if (Audio_Off()) return -1;
    cAudio_Sound* s = Audio_GetSound(sound);
    if (s == nullptr) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", sound);
        return -1;
    }
    // Sync groups are mixed by the Ogg player, so a sound in another form is refused before its
    // audio group is even looked at.
    if (!s->IsOgg()) {
        DebugConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!AudioGroup_IsLoaded(s->groupIndex)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(sound), s->groupIndex);
        return -1;
    }
    // A streamed sound may not have its path yet; it is resolved on first use, before the player
    // gets the sound.
    if (s->streamed && s->filePath == nullptr) Ogg_ResolvePath(s);
    return COggAudio::Get().PlaySound(s, nullptr, group);
}

void Audio_StartSyncGroup(int32_t group) {
    // With audio off, the group controls do nothing, the position reads -1 and a group counts as
    // neither playing nor paused.
    if (!Audio_Off()) COggAudio::Get().StartSyncGroup(group);
}
void Audio_StopSyncGroup(int32_t group) {
    if (!Audio_Off()) COggAudio::Get().StopSyncGroup(group);
}
void Audio_PauseSyncGroup(int32_t group) {
    if (!Audio_Off()) COggAudio::Get().PauseSyncGroup(group);
}
void Audio_ResumeSyncGroup(int32_t group) {
    if (!Audio_Off()) COggAudio::Get().ResumeSyncGroup(group);
}
void Audio_DestroySyncGroup(int32_t group) {
    if (!Audio_Off()) COggAudio::Get().DestroySyncGroup(group);
}
double Audio_SyncGroupGetTrackPos(int32_t group) {
    if (Audio_Off()) return -1.0;
    return COggAudio::Get().SyncGroupPosition(group);
}
bool Audio_SyncGroupIsPlaying(int32_t group) { return !Audio_Off() && COggAudio::Get().SyncGroupIsPlaying(group); }
bool Audio_SyncGroupIsPaused(int32_t group) { return !Audio_Off() && COggAudio::Get().SyncGroupIsPaused(group); }

void Audio_SyncGroupDebug(int32_t group) {
    // A group of -1 switches the debug mode off; any other value turns on the sync group mode for
    // that group.
    Audio_SetDebugMode(group == -1 ? 0 : AUDIO_DEBUG_SYNC_GROUP);
    COggAudio::Get().SetDebugGroup(group);
}
