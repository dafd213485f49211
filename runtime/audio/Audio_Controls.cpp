/*
 * Sorts script ids into voices, sounds and queues, then applies a control or query to one voice
 * record or to the voices made from a sound. Setters store the value in the record first and then
 * push it to the AL source, because the gain and pitch sent to AL are worked out from the stored
 * values. Ogg voices take pause, resume, seek and loop calls through COggAudio, while other voices
 * use AL directly. Lookups scan the shared voice table, which can also hold idle records, so the
 * active flag matters as much as a matching id.
 */
#include "audio/Audio_Controls.h"

#include <algorithm>

#include "audio/Audio_Sound.h"
#include "audio/Audio_System.h"
#include "audio/Audio_Voice.h"
#include "audio/al/AL.h"
#include "audio/al/OggAudio.h"
#include "core/Console.h"

namespace {

bool IsVoiceId(int32_t id) { return id >= AUDIO_FIRST_VOICE_ID; }
// The upper bound is exclusive: with bands of 100000 ids, 299999 is still a queue and 300000 is
// the first stream.
bool IsQueueId(int32_t id) { return id >= 2 * AUDIO_BAND_WIDTH && id < 3 * AUDIO_BAND_WIDTH; }

// The voice record that carries the id now (whatever its state).
CNoise* VoiceById(int32_t id) {
    // Records are matched by id alone, even idle ones, so a caller that needs a sounding voice
    // must test active or Live() itself.
    for (CNoise* v : Audio_VoiceTable())
        if (v->id == static_cast<uint32_t>(id)) return v;
    return nullptr;
}

// Gives null once the sound record is gone, which callers use to leave such a voice alone.
cAudio_Sound* SoundOf(const CNoise* v) { return Audio_GetSound(static_cast<int32_t>(v->soundId)); }

int32_t SourceState(const CNoise* v) {
    // Starting from 0 means that a query which writes nothing matches neither AL_PLAYING nor
    // AL_PAUSED.
    int32_t st = 0;
    alGetSourcei(v->Source(), AL_SOURCE_STATE, &st);
    return st;
}

// A voice with a slot below 0 has no source to write to. Fading voices are left out so that a
// setter does not overwrite their fade.
bool Live(const CNoise* v) { return v != nullptr && v->active && !v->Fading() && v->slot >= 0; }

// Hands f the matching records in whatever state they are, so f has to do its own filtering,
// through Live() or the checks inside Voice_Pause and Voice_Resume.
template <typename F>
void ForVoicesOf(int32_t soundId, F f) {
    for (CNoise* v : Audio_VoiceTable())
        if (v->soundId == static_cast<uint32_t>(soundId)) f(v);
}

void VoiceSetLoopEnd(CNoise* v, double seconds) {
    cAudio_Sound* s = SoundOf(v);
    if (!Live(v) || s == nullptr || s->isQueue) return;
    const double length = Audio_SoundLength(static_cast<int32_t>(v->soundId));
    // Keeps the end between the voice's loop start and the sound's length, except that 0 or less
    // clears it to 0. With a length of 10 and a start of 4, asking for 2 gives 4, 12 gives 10 and
    // -1 gives 0.
    v->loopEnd = std::min(length, std::max(seconds, seconds <= 0.0 ? 0.0 : v->loopStart));
    if (v->isOgg) COggAudio::Get().SetChannelLoopEnd(v->slot, v->loopEnd);
    else alSourced(v->Source(), AL_LOOP_END, v->loopEnd);
}

void VoiceSetLoopStart(CNoise* v, double seconds) {
    cAudio_Sound* s = SoundOf(v);
    if (!Live(v) || s == nullptr || s->isQueue) return;
    const double length = Audio_SoundLength(static_cast<int32_t>(v->soundId));
    // A loop end of 0 means none is set, so the length becomes the upper limit. With a length of
    // 10, asking for 8 gives 6 when the end is 6, but stays 8 when the end is 0.
    v->loopStart = std::min(std::max(seconds, 0.0), v->loopEnd > 0.0 ? v->loopEnd : length);
    if (v->isOgg) COggAudio::Get().SetChannelLoopStart(v->slot, v->loopStart);
    else alSourced(v->Source(), AL_LOOP_START, v->loopStart);
}

}  // namespace

// ---- pause and resume ----

void Voice_Pause(CNoise* v) {
    if (v == nullptr || !v->active || SoundOf(v) == nullptr) return;
    if (v->isOgg) {
        COggAudio::Get().PauseChannel(v->slot);
        return;
    }
    // Only a playing source is paused; a stopped one must not become resumable, and a paused one
    // needs nothing.
    if (SourceState(v) != AL_PLAYING) return;
    alSourcePause(v->Source());
    // alGetError gives 0 when all is well and clears the error it returns, so a failure here is
    // not blamed on a later call.
    if (uint32_t e = alGetError())
        DebugConsole->Output("Error pausing sound %d error code %d\n", static_cast<int>(v->soundId), static_cast<int>(e));
}

void Voice_Resume(CNoise* v) {
    if (v == nullptr || !v->active || SoundOf(v) == nullptr) return;
    if (v->isOgg) {
        COggAudio::Get().ResumeChannel(v->slot, v);
        return;
    }
    // Playing a source that is not paused would restart it from the beginning, so other states are
    // left alone.
    if (SourceState(v) != AL_PAUSED) return;
    alSetPlayMask(v->listenerMask);
    alSourcePlay(v->Source());
    if (uint32_t e = alGetError())
        DebugConsole->Output("Error resuming sound %d error code %d\n", static_cast<int>(v->soundId), static_cast<int>(e));
}

bool Voice_IsPlaying(const CNoise* v) {
    if (v == nullptr || !v->active || SoundOf(v) == nullptr) return false;
    // An Ogg voice counts as playing for as long as it is active; its source state is not asked.
    if (v->isOgg) return true;
    const int32_t st = SourceState(v);
    // Paused counts as playing, so a paused voice is true for both Audio_IsPlaying and
    // Audio_IsPaused.
    return st == AL_PLAYING || st == AL_PAUSED;
}

void Audio_PauseSound(int32_t id) {
    if (Audio_Off()) return;
    if (IsVoiceId(id)) Voice_Pause(VoiceById(id));
    else ForVoicesOf(id, Voice_Pause);
}

void Audio_ResumeSound(int32_t id) {
    if (Audio_Off()) return;
    if (IsVoiceId(id)) Voice_Resume(VoiceById(id));
    else ForVoicesOf(id, Voice_Resume);
}

void Audio_PauseAll() {
    if (Audio_Off()) return;
    for (CNoise* v : Audio_VoiceTable())
        if (v->active) Voice_Pause(v);
}

void Audio_ResumeAll() {
    if (Audio_Off()) return;
    for (CNoise* v : Audio_VoiceTable())
        if (v->active) Voice_Resume(v);
}

bool Audio_IsPlaying(int32_t id) {
    if (Audio_Off()) return false;
    if (IsVoiceId(id)) {
        const CNoise* v = VoiceById(id);
        // A voice that is fading out is already reported as not playing, though Audio_SoundExists
        // can still find it.
        return v != nullptr && !v->Fading() && Voice_IsPlaying(v);
    }
    for (CNoise* v : Audio_VoiceTable())
        if (v->soundId == static_cast<uint32_t>(id) && v->active && !v->Fading() && Voice_IsPlaying(v)) return true;
    return false;
}

bool Audio_IsPaused(int32_t id) {
    if (Audio_Off()) return false;
    if (IsVoiceId(id)) {
        const CNoise* v = VoiceById(id);
        return v != nullptr && v->active && SourceState(v) == AL_PAUSED;
    }
    for (CNoise* v : Audio_VoiceTable())
        if (v->soundId == static_cast<uint32_t>(id) && v->active && SourceState(v) == AL_PAUSED) return true;
    return false;
}

bool Audio_SoundExists(int32_t id) {
    if (Audio_NoAudio()) return false;
    // A voice exists while it plays or is paused, whereas a sound exists as long as its record
    // does, played or not.
    if (IsVoiceId(id)) return Voice_IsPlaying(VoiceById(id));
    return Audio_GetSound(id) != nullptr;
}

// ---- gain, pitch, mask, group ----

void Audio_SoundSetGain(int32_t id, float gain, float ms) {
    if (Audio_Off()) return;
    if (gain <= 0.0f) gain = 0.0f;
    if (IsVoiceId(id)) {
        CNoise* v = VoiceById(id);
        if (v == nullptr) return;
        v->gain.Set(gain, ms);
        // With a time above 0 only the ramp is set up here. Otherwise the source gets the new
        // level now, and Voice_GetGain has to run after Set to see it.
        if (ms <= 0.0f && Live(v)) alSourcef(v->Source(), AL_GAIN, Voice_GetGain(v));
        return;
    }
    cAudio_Sound* s = Audio_GetSound(id);
    if (s == nullptr) return;
    s->gain.Set(gain, ms);
    if (ms != 0.0f) return;
    ForVoicesOf(id, [](CNoise* v) {
        if (Live(v)) alSourcef(v->Source(), AL_GAIN, Voice_GetGain(v));
    });
}

float Audio_SoundGetGain(int32_t id) {
    if (Audio_Off()) return 0.0f;
    if (IsVoiceId(id)) {
        const CNoise* v = VoiceById(id);
        return v != nullptr ? v->gain.Get() : 0.0f;
    }
    const cAudio_Sound* s = Audio_GetSound(id);
    return s != nullptr ? s->gain.Get() : 0.0f;
}

void Audio_SoundSetPitch(int32_t id, float pitch) {
    if (Audio_Off()) return;
    // Keeps the stored pitch above zero: 0 becomes 0.0039, about 1/256, and 1000 becomes 256. That
    // is eight octaves down or up.
    pitch = std::clamp(pitch, 0.0039f, 256.0f);
    if (IsVoiceId(id)) {
        CNoise* v = VoiceById(id);
        if (v == nullptr) return;
        v->pitch = pitch;
        if (v->slot >= 0) alSourcef(v->Source(), AL_PITCH, Voice_GetPitch(v));
        return;
    }
    cAudio_Sound* s = Audio_GetSound(id);
    if (s == nullptr) return;
    s->pitch = pitch;
    // The sound's pitch is stored before this loop, so Voice_GetPitch works from the new value for
    // each live voice.
    ForVoicesOf(id, [](CNoise* v) {
        if (Live(v)) alSourcef(v->Source(), AL_PITCH, Voice_GetPitch(v));
    });
}

float Audio_SoundGetPitch(int32_t id) {
    if (Audio_Off()) return 1.0f;
    if (IsVoiceId(id)) {
        const CNoise* v = VoiceById(id);
        return v != nullptr ? v->pitch : 1.0f;
    }
    const cAudio_Sound* s = Audio_GetSound(id);
    return s != nullptr ? s->pitch : 1.0f;
}

void Audio_SoundSetListenerMask(int32_t voiceId, int32_t mask) {
    if (Audio_Off() || !IsVoiceId(voiceId)) return;
    CNoise* v = VoiceById(voiceId);
    if (v == nullptr) return;
    // The mask is also kept in the record because Voice_Resume hands it to AL again before it
    // restarts the source.
    v->listenerMask = mask;
    alSourceListenerMask(v->Source(), mask);
}

int32_t Audio_SoundGetListenerMask(int32_t voiceId) {
    if (Audio_Off() || !IsVoiceId(voiceId)) return 1;
    const CNoise* v = VoiceById(voiceId);
    return v != nullptr ? v->listenerMask : 1;
}

int32_t Audio_SoundGetGroup(int32_t id) {
    if (Audio_Off()) return -1;
    if (IsVoiceId(id)) {
        const CNoise* v = VoiceById(id);
        // The group belongs to the sound, so a voice id is swapped for its sound's id; a voice
        // that is not found ends up as -1.
        id = v != nullptr ? static_cast<int32_t>(v->soundId) : -1;
    }
    const cAudio_Sound* s = Audio_GetSound(id);
    return s != nullptr ? s->groupIndex : -1;
}

// ---- length and track position ----

float Audio_SoundLength(int32_t id) {
    if (Audio_Off()) return -1.0f;
    if (IsVoiceId(id)) {
        const CNoise* v = VoiceById(id);
        if (v == nullptr) return -1.0f;
        id = static_cast<int32_t>(v->soundId);
    }
    cAudio_Sound* s = Audio_GetSound(id);
    if (s == nullptr) return -1.0f;
    // The length is worked out once and kept in the record; a stored value of 0 or less means it
    // is not known yet.
    if (s->length > 0.0f) return s->length;
    if (s->IsOgg()) {
        COggAudio::Get().GetInfo(s);
        return s->length;
    }
    if (s->alBuffer <= 0) return s->length;
    int32_t size = 0, bits = 0, channels = 0, frequency = 0;
    alGetBufferi(s->alBuffer, AL_SIZE, &size);
    alGetBufferi(s->alBuffer, AL_BITS, &bits);
    alGetBufferi(s->alBuffer, AL_CHANNELS, &channels);
    alGetBufferi(s->alBuffer, AL_FREQUENCY, &frequency);
    if (alGetError() != AL_NO_ERROR) return -1.0f;
    // A buffer the AL layer describes with a zero field has no length to give.
    if (channels <= 0 || bits < 8 || frequency <= 0) return -1.0f;
    // Bytes are divided by channels and then by bytes per sample: 176400 bytes of 16-bit stereo
    // give 44100 frames, or 1 second at 44100 Hz. The check above keeps all of the divisors at 1
    // or more.
    const uint32_t frames = (static_cast<uint32_t>(size) / static_cast<uint32_t>(channels)) /
                            (static_cast<uint32_t>(bits) / 8);
    s->length = static_cast<float>(frames) / static_cast<float>(frequency);
    return s->length;
}

void Audio_SoundSetTrackPosition(int32_t id, float seconds) {
    if (Audio_Off()) return;
    if (seconds < 0.0f) seconds = 0.0f;
    if (IsQueueId(id)) {
        DebugConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    if (id < 0) return;
    if (!IsVoiceId(id)) {
        cAudio_Sound* s = Audio_GetSound(id);
        // For a sound this only stores a position and moves no voice that is already playing. A
        // position at or past the end is ignored, as is any position when the length comes back as
        // -1.
        if (s != nullptr && seconds < Audio_SoundLength(id)) s->trackPosition = seconds;
        return;
    }
    CNoise* v = VoiceById(id);
    if (v == nullptr) return;
    const cAudio_Sound* s = SoundOf(v);
    if (s == nullptr) return;
    if (s->IsOgg()) {
        COggAudio::Get().SetChannelPosition(v->slot, seconds);
    } else if (Voice_IsPlaying(v)) {
        alSourcef(v->Source(), AL_SEC_OFFSET, seconds);
        Audio_CheckALError("Set track position failed");
    }
}

float Audio_SoundGetTrackPosition(int32_t id) {
    if (Audio_Off()) return 0.0f;
    const CNoise* v = nullptr;
    if (IsVoiceId(id)) {
        v = VoiceById(id);
    } else if (IsQueueId(id)) {
        const cAudio_Sound* q = Audio_GetSound(id);
        // A queue has no position of its own, so the position of its single voice is reported.
        v = q != nullptr ? q->queueVoice : nullptr;
    } else {
        const cAudio_Sound* s = Audio_GetSound(id);
        return s != nullptr ? s->trackPosition : 0.0f;
    }
    if (v == nullptr) return 0.0f;
    cAudio_Sound* s = SoundOf(v);
    if (s == nullptr) return 0.0f;
    if (!v->isOgg) {
        float seconds = 0.0f;
        alGetSourcef(v->Source(), AL_SEC_OFFSET, &seconds);
        return seconds;
    }
    if (v->stopped) return 0.0f;
    // The sample rate is the divisor at the end, so it is fetched on demand, and a rate that is
    // still unknown gives 0.
    if (s->sampleRate <= 0) COggAudio::Get().GetInfo(s);
    if (s->sampleRate <= 0) return 0.0f;
    int32_t ci = 0;
    SOggChannel* c = COggAudio::Get().FindChannel(v->slot, -1);
    COggThread* t = c != nullptr ? COggAudio::Get().ThreadForSlot(v->slot, &ci) : nullptr;
    if (t == nullptr) return 0.0f;
    std::vector<OggMark> marks;
    int32_t sampleOffset = 0, queued = 0, processed = 0;
    {
        // The pending command, the AL counters and the marker list have to describe the same
        // moment. Without the lock the buffers could move on between the reads, and processed
        // would pick marks of another buffer.
        MutexLock l(t->lock);
        // A seek its thread has not taken yet: the stream plays from there
        // next, and a caller that set the position reads it back.
        if ((c->command & kOggCommandSeek) != 0 && c->command != kOggCommandStop) return static_cast<float>(c->seconds);
        alGetSourcei(c->source, AL_SAMPLE_OFFSET, &sampleOffset);
        alGetSourcei(c->source, AL_BUFFERS_QUEUED, &queued);
        alGetSourcei(c->source, AL_BUFFERS_PROCESSED, &processed);
        if (c->markers.empty()) return 0.0f;
        // Finished buffers stand at the front of the queue, so their count is the index of the one
        // now playing. With 4 marker lists, 2 finished gives index 2, and 4 finished is held at 3.
        const size_t current = std::min<size_t>(static_cast<size_t>(std::max(processed, 0)), c->markers.size() - 1);
        // Copying the marks lets the arithmetic below run after the lock is released.
        marks = c->markers[current];
    }
    int64_t position = sampleOffset;
    // A mark ties an offset in the buffer to a position in the stream, and the last mark at or
    // before the offset wins. With marks 0 to 88200 and 1000 to 0, offset 1500 gives position 500,
    // as after a jump back to the start.
    for (const OggMark& m : marks)
        if (m.offset <= sampleOffset) position = m.position + (sampleOffset - m.offset);
    return static_cast<float>(static_cast<double>(position) / s->sampleRate);
}

// ---- loop points ----

void Audio_SoundSetLoopEnd(int32_t id, double seconds) {
    if (Audio_Off()) return;
    if (IsVoiceId(id)) {
        VoiceSetLoopEnd(VoiceById(id), seconds);
        return;
    }
    cAudio_Sound* s = Audio_GetSound(id);
    if (s == nullptr || s->isQueue) return;
    const double length = Audio_SoundLength(id);
    const double lower = seconds <= 0.0 ? 0.0 : s->loopStart;
    s->loopEnd = std::min(std::max(seconds, lower), length);
    const double value = s->loopEnd;
    // Each voice clamps the value again, because its own loop start may differ from the sound's:
    // an end of 5 becomes 6 on a voice that starts its loop at 6.
    ForVoicesOf(id, [value](CNoise* v) { VoiceSetLoopEnd(v, value); });
}

void Audio_SoundSetLoopStart(int32_t id, double seconds) {
    if (Audio_Off()) return;
    if (IsVoiceId(id)) {
        VoiceSetLoopStart(VoiceById(id), seconds);
        return;
    }
    cAudio_Sound* s = Audio_GetSound(id);
    if (s == nullptr || s->isQueue) return;
    // The limit is the sound's loop end if one is set, else its length; voices then apply their
    // own limit to the result.
    const double upper = s->loopEnd > 0.0 ? s->loopEnd : Audio_SoundLength(id);
    s->loopStart = std::min(std::max(seconds, 0.0), upper);
    const double value = s->loopStart;
    ForVoicesOf(id, [value](CNoise* v) { VoiceSetLoopStart(v, value); });
}

double Audio_SoundGetLoopStart(int32_t id) {
    if (Audio_Off()) return 0.0;
    if (IsVoiceId(id)) {
        const CNoise* v = VoiceById(id);
        return Live(v) ? v->loopStart : 0.0;
    }
    const cAudio_Sound* s = Audio_GetSound(id);
    return s != nullptr ? s->loopStart : 0.0;
}

double Audio_SoundGetLoopEnd(int32_t id) {
    if (Audio_Off()) return 0.0;
    if (IsVoiceId(id)) {
        const CNoise* v = VoiceById(id);
        return Live(v) ? v->loopEnd : 0.0;
    }
    const cAudio_Sound* s = Audio_GetSound(id);
    return s != nullptr ? s->loopEnd : 0.0;
}

void Audio_SoundSetLoop(int32_t voiceId, bool flag) {
    if (Audio_Off() || !IsVoiceId(voiceId)) return;
    CNoise* v = VoiceById(voiceId);
    const cAudio_Sound* s = v != nullptr ? SoundOf(v) : nullptr;
    // Looping is a per-voice switch, and the voice of a play queue is refused, as it is for loop
    // points.
    if (!Live(v) || s == nullptr || s->isQueue) return;
    v->loop = flag ? 1 : 0;
    if (v->isOgg) COggAudio::Get().SetChannelLooping(v->slot, flag);
    else alSourcei(v->Source(), AL_LOOPING, flag ? 1 : 0);
}

bool Audio_SoundGetLoop(int32_t voiceId) {
    if (Audio_Off() || !IsVoiceId(voiceId)) return false;
    const CNoise* v = VoiceById(voiceId);
    return Live(v) && v->loop != 0;
}
