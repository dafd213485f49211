/*
 * Plays sounds on a table of reusable voices, each tied by its slot to one AL source. A play
 * request is gathered in AudioPlayParams, and Audio_PlaySound checks it, obtains a voice, fills it
 * in with Voice_Init and starts it with Audio_StartVoice. Audio_UpdateVoices then refreshes the
 * source gains once per tick and finishes the soft stops that Voice_Stop began. Voice objects stay
 * in the table for reuse, so callers hold the id given at each start and not the object.
 */
#include "audio/Audio_Voice.h"

#include "audio/Audio_BufferSound.h"
#include "audio/Audio_Emitter.h"
#include "audio/Audio_Group.h"
#include "audio/Audio_System.h"
#include "audio/al/AL.h"
#include "audio/al/EndOfPlayback.h"
#include "audio/al/OggAudio.h"
#include "audio/effects/Audio_Bus.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Property.h"
#include "platform/Files.h"

namespace {

// The index equals the voice's slot. Voices are appended and later freed together; taking one out
// of the middle would break the match with the sources.
std::vector<CNoise*> g_voices;
// Each Voice_Init takes the next number, starting at 400001, so an old id does not match a voice
// that has since been reused.
uint32_t g_nextVoiceId = AUDIO_FIRST_VOICE_ID + 1;

int32_t SourceState(int32_t source) {
    int32_t state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

bool IsQueueSound(const cAudio_Sound* s) { return s != nullptr && s->isQueue != 0; }

// The emitter's own bus comes first, then the mixer's main bus, and null when there is no mixer.
AudioBus* Voice_GetBus(const CNoise* v) {
    if (v->emitter != nullptr && v->emitter->bus != nullptr) return v->emitter->bus;
    AudioMixer* mixer = AudioMixer_Get();
    return mixer != nullptr ? mixer->GetMainBus() : nullptr;
}

}  // namespace

int32_t CNoise::Source() const { return Audio_SourceForSlot(slot); }

// ---- play parameters ----

namespace {
void LookUp(AudioPlayParams& p) {
    // This lookup can load the sound's data, so merely building the parameters may cost a decode.
    p.sound = Audio_GetSound(p.soundIndex);
    p.emitter = p.emitterIndex >= 0 ? Audio_EmitterSlot(p.emitterIndex) : nullptr;
    p.listenerMask = p.emitter != nullptr ? p.emitter->listenerMask : 1;
}
}  // namespace

AudioPlayParams AudioPlayParams::Plain(int32_t sound, float priority, bool loop) {
    AudioPlayParams p;
    p.soundIndex = sound;
    p.priority = priority;
    p.loop = loop ? 1 : 0;
    LookUp(p);
    return p;
}

AudioPlayParams AudioPlayParams::At(int32_t sound, bool loop, float priority, float x, float y, float z, float ref,
                                    float max, float factor) {
    AudioPlayParams p = Plain(sound, priority, loop);
    // The kind selects the branch in SetupSource: 0 plays without a place, 1 uses the coordinates
    // and falloff stored here, 2 reads them from the emitter.
    p.kind = 1;
    p.x = x;
    p.y = y;
    p.z = z;
    p.falloffRef = ref;
    p.falloffMax = max;
    p.falloffFactor = factor;
    return p;
}

AudioPlayParams AudioPlayParams::On(int32_t emitter, int32_t sound, bool loop, float priority) {
    AudioPlayParams p;
    p.kind = 2;
    p.soundIndex = sound;
    p.emitterIndex = emitter;
    p.priority = priority;
    p.loop = loop ? 1 : 0;
    LookUp(p);
    return p;
}

namespace {
// The member's number when it is a number, a 32-bit integer or a bool.
bool Member(ZVObjectBase* object, const char* name, double* out) {
    // On false, `out` is left untouched, so FromStruct keeps the default for a member that is
    // missing or of another type.
    RValue v;
    JS_GetOwnProperty(object, &v, name);
    switch (v.Kind()) {
        case VALUE_NUMBER: *out = v.real; return true;
        case VALUE_INT32: *out = v.i32; return true;
        case VALUE_BOOL: *out = v.AsBool() ? 1.0 : 0.0; return true;
        default: return false;
    }
}
}  // namespace

AudioPlayParams AudioPlayParams::FromStruct(const RValue& value) {
    AudioPlayParams p;
    ZVObjectBase* object = value.AsObject();
    if (object == nullptr) return p;
    double d = 0.0;
    if (Member(object, "sound", &d)) p.soundIndex = static_cast<int32_t>(d);
    if (Member(object, "emitter", &d)) p.emitterIndex = static_cast<int32_t>(d);
    // Only an emitter index of -1 lets the position count. Any other index makes the request kind
    // 2, even when no such emitter exists, and Check then reports it.
    if (p.emitterIndex == -1) {
        RValue position;
        JS_GetOwnProperty(object, &position, "position");
        if (ZVObjectBase* at = position.AsObject()) {
            p.kind = 1;
            if (Member(at, "x", &d)) p.x = static_cast<float>(d);
            if (Member(at, "y", &d)) p.y = static_cast<float>(d);
            if (Member(at, "z", &d)) p.z = static_cast<float>(d);
            if (Member(at, "falloff_ref", &d)) p.falloffRef = static_cast<float>(d);
            if (Member(at, "falloff_max", &d)) p.falloffMax = static_cast<float>(d);
            if (Member(at, "falloff_factor", &d)) p.falloffFactor = static_cast<float>(d);
        }
    } else {
        p.kind = 2;
    }
    if (Member(object, "priority", &d)) p.priority = static_cast<float>(d);
    if (Member(object, "loop", &d)) p.loop = d != 0.0 ? 1 : 0;
    if (Member(object, "gain", &d)) p.gain = static_cast<float>(d);
    if (Member(object, "offset", &d)) p.offset = static_cast<float>(d);
    if (Member(object, "pitch", &d)) p.pitch = static_cast<float>(d);
    if (Member(object, "listener_mask", &d)) p.listenerMask = static_cast<int32_t>(d);
    // Written as a negated comparison so that NaN also becomes 0; a test for below 0 would let NaN
    // through to the source.
    if (!(p.gain > 0.0f)) p.gain = 0.0f;
    // An offset of -1 is kept because it tells Voice_GetStartOffset to use the sound's track
    // position. Other negative values become 0, so -2 starts at the beginning.
    if (p.offset != -1.0f && !(p.offset > 0.0f)) p.offset = 0.0f;
    if (!(p.pitch > 0.0f)) p.pitch = 0.0f;
    p.sound = Audio_GetSound(p.soundIndex);
    p.emitter = p.kind == 2 ? Audio_EmitterSlot(p.emitterIndex) : nullptr;
    return p;
}

// True means the sound must not be played. The null tests come before the group and emitter tests,
// which read through those pointers. With audio off the refusal prints nothing.
bool AudioPlayParams::Check() const {
    if (Audio_Off()) return true;
    if (sound == nullptr) {
        DebugConsole->Output("Error: No sound found for asset index %d\n", soundIndex);
        return true;
    }
    if (!AudioGroup_IsLoaded(sound->groupIndex)) {
        DebugConsole->Output("Error: Audio group for %s (%d) is not loaded\n", Audio_GetName(soundIndex),
                             sound->groupIndex);
        return true;
    }
    if (kind == 2) {
        if (emitter == nullptr) {
            DebugConsole->Output("Error: No emitter found for index %d\n", emitterIndex);
            return true;
        }
        if (!emitter->active) {
            DebugConsole->Output("Error: Emitter %d is inactive\n", emitterIndex);
            return true;
        }
    }
    return false;
}

// ---- composition ----

float Voice_GetGain(const CNoise* v) {
    // Voice, sound, emitter and group gains multiply, and a missing sound or emitter counts as 1.
    // With 0.5 for the voice, 0.8 for the sound, no emitter and 0.5 for the group, the result is
    // 0.2.
    const cAudio_Sound* s = Audio_GetSound(static_cast<int32_t>(v->soundId));
    float g = v->gain.Get();
    g *= s != nullptr ? s->gain.Get() : 1.0f;
    g *= v->emitter != nullptr ? v->emitter->gain : 1.0f;
    if (s != nullptr) g *= AudioGroup_GetGain(s->groupIndex);
    return g;
}

float Voice_GetPitch(const CNoise* v) {
    const cAudio_Sound* s = Audio_GetSound(static_cast<int32_t>(v->soundId));
    float p = s != nullptr ? s->pitch : 1.0f;
    // Pitch multiplies in the same way, but there is no group factor.
    p *= v->pitch;
    p *= v->emitter != nullptr ? v->emitter->pitch : 1.0f;
    return p;
}

float Voice_GetStartOffset(const CNoise* v) {
    if (v->offset != -1.0f) return v->offset;
    const cAudio_Sound* s = Audio_GetSound(static_cast<int32_t>(v->soundId));
    return s != nullptr ? s->trackPosition : 0.0f;
}

// ---- the table ----

std::vector<CNoise*>& Audio_VoiceTable() { return g_voices; }

void Audio_FreeVoices() {
    for (CNoise* v : g_voices) {
        // The emitter keeps track of its voices, so the voice is removed from it before the memory
        // goes.
        if (v != nullptr && v->emitter != nullptr) v->emitter->RemoveVoice(v);
        delete v;
    }
    g_voices.clear();
}

uint32_t Audio_NextVoiceId() { return g_nextVoiceId; }

CNoise* Audio_FindVoice(int32_t voiceId) {
    // A fading voice is passed over, so its id stops resolving as soon as a soft stop begins,
    // though the source runs on for a moment.
    for (CNoise* v : g_voices)
        if (v->active && !v->Fading() && v->id == static_cast<uint32_t>(voiceId)) return v;
    return nullptr;
}

CNoise* Audio_FindVoiceForSound(int32_t soundId) {
    // Inactive voices match too, which lets Audio_AllocateVoice give a queue back the voice it
    // used last.
    for (CNoise* v : g_voices)
        if (!v->Fading() && v->soundId == static_cast<uint32_t>(soundId)) return v;
    return nullptr;
}

void Voice_Reset(CNoise* v) {
    v->active = 0;
    v->stopCounter = 0;
    v->stopped = 0;
    if (v->emitter != nullptr) v->emitter->RemoveVoice(v);
    // A queue's buffers are released before the line below sets the source's buffer to 0, which
    // would drop whatever is still queued. The voice keeps its soundId, so later lookups by sound
    // can still find it.
    if (IsQueueSound(Audio_GetSound(static_cast<int32_t>(v->soundId))))
        Voice_ReleaseProcessedBuffers(v, static_cast<int32_t>(v->soundId), true);
    alSourcei(v->Source(), AL_BUFFER, 0);
}

// Tries four sources of a voice in order: the one already carrying the same queue, an idle or
// finished one, a new one while slots remain, and last the voice of lowest priority below the
// request. Null means that each failed or that audio is disabled.
CNoise* Audio_AllocateVoice(int32_t soundId, float priority) {
    if (Audio_NoAudio()) return nullptr;
    const int32_t count = static_cast<int32_t>(g_voices.size());
    const cAudio_Sound* want = Audio_GetSound(soundId);
    const bool wantOgg = want != nullptr && want->IsOgg();
    if (IsQueueSound(want)) {
        if (CNoise* v = Audio_FindVoiceForSound(soundId)) {
            const cAudio_Sound* s = Audio_GetSound(static_cast<int32_t>(v->soundId));
            if (!v->active || s == nullptr) return v;
            const int32_t st = SourceState(v->Source());
            // A queue voice whose source has run dry is handed back to the same queue. While it
            // plays or is paused, the search goes on below.
            if (!s->IsOgg() && st != AL_PLAYING && st != AL_PAUSED) return v;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        CNoise* v = g_voices[i];
        const cAudio_Sound* s = Audio_GetSound(static_cast<int32_t>(v->soundId));
        if (IsQueueSound(s)) {
            int32_t queued = 0;
            alGetSourcei(v->Source(), AL_BUFFERS_QUEUED, &queued);
            // Buffers still queued belong to the queue, so its voice is not given away even when
            // it is inactive.
            if (queued > 0) continue;
        }
        if (!v->active) return v;
        // For an Ogg voice the source state is not consulted; it becomes free only when it is no
        // longer active.
        if (!v->isOgg) {
            const int32_t st = SourceState(Audio_SourceForSlot(i));
            if (st == AL_STOPPED || st == AL_INITIAL) {
                Voice_Reset(v);
                return v;
            }
        }
    }
    if (count < Audio_GetVoiceLimit()) {
        auto* v = new CNoise();
        // The slot is the table size before the push, which keeps index and slot equal. The limit
        // test keeps it within the list of sources.
        v->slot = count;
        g_voices.push_back(v);
        return v;
    }
    CNoise* best = nullptr;
    float p = priority;
    for (CNoise* v : g_voices) {
        // Because p drops with each candidate, the lowest priority wins, and the strict comparison
        // keeps the first of equals. A request of 10 over voices of 8, 3 and 3 takes the first 3,
        // while a voice of 10 is left alone. An Ogg voice gives way only to another Ogg sound.
        if (p > v->priority && (!v->isOgg || wantOgg)) {
            best = v;
            p = v->priority;
        }
    }
    if (best == nullptr) return nullptr;
    Voice_Stop(best, true);
    return best;
}

void Voice_Init(CNoise* v, const AudioPlayParams& p) {
    v->stopCounter = 0;
    v->id = g_nextVoiceId++;
    v->soundId = static_cast<uint32_t>(p.soundIndex);
    v->priority = p.priority;
    v->loop = IsQueueSound(p.sound) ? 0 : p.loop;
    // Rebuilding the ramp discards the times of the previous sound's fade, and the Set with 0 ms
    // then puts the requested gain in force at once.
    v->gain = GainRamp(v->gain.Get());
    v->gain.Set(p.gain, 0.0f);
    v->offset = p.offset;
    v->pitch = p.pitch;
    v->listenerMask = p.listenerMask;
    v->emitter = p.emitter;
    v->loopStart = p.sound != nullptr ? p.sound->loopStart : 0.0;
    v->loopEnd = p.sound != nullptr ? p.sound->loopEnd : 0.0;
    if (p.kind == 2 && p.emitter != nullptr) p.emitter->AddVoice(v);
    // Comes last because the set-up reads the gain, pitch, offset, loop points and emitter stored
    // above.
    v->SetupSource(p);
}

void CNoise::SetupSource(const AudioPlayParams& p) {
    const int32_t src = Source();
    const cAudio_Sound* s = p.sound;
    if (s != nullptr && s->IsOgg()) {
        // The streaming layer feeds this source, so AL's own looping stays off; the request is
        // kept in the voice's loop field.
        alSourcei(src, AL_LOOPING, 0);
    } else if (s != nullptr && !s->isQueue) {
        // A sound without a buffer, marked 0 or -1, detaches whatever the source held before. The
        // offset below is a position within the attached buffer, so the buffer is set first.
        alSourcei(src, AL_BUFFER, s->alBuffer > 0 ? s->alBuffer : 0);
        alSourcef(src, AL_SEC_OFFSET, Voice_GetStartOffset(this));
        alSourcei(src, AL_LOOPING, p.loop ? 1 : 0);
        alSourced(src, AL_LOOP_START, loopStart);
        alSourced(src, AL_LOOP_END, loopEnd);
    }
    alSourcef(src, AL_GAIN, Voice_GetGain(this));
    alSourcef(src, AL_PITCH, Voice_GetPitch(this));
    alSourceBus(src, Voice_GetBus(this));
    alSetPlayMask(listenerMask);
    // Sources are reused, so each of the three branches sets the maximum distance, relative flag,
    // position and velocity again. Kind 0 sits at the origin relative to the listener, so moving
    // the listener does not change how it sounds.
    if (p.kind == 0) {
        alSourcef(src, AL_MAX_DISTANCE, 100000.0f);
        alSourcei(src, AL_SOURCE_RELATIVE, 1);
        alSource3f(src, AL_POSITION, 0, 0, 0);
        alSource3f(src, AL_VELOCITY, 0, 0, 0);
    } else if (p.kind == 1) {
        alSourcef(src, AL_MAX_DISTANCE, p.falloffMax);
        alSourcei(src, AL_SOURCE_RELATIVE, 0);
        alSource3f(src, AL_POSITION, p.x, p.y, p.z);
        alSource3f(src, AL_VELOCITY, 0, 0, 0);
        alSourcef(src, AL_REFERENCE_DISTANCE, p.falloffRef);
        alSourcef(src, AL_ROLLOFF_FACTOR, p.falloffFactor);
        alSourcei(src, AL_DISTANCE_MODEL, Audio_GetALFalloffModel());
    } else if (p.emitter != nullptr) {
        const CEmitter* e = p.emitter;
        alSourcef(src, AL_MAX_DISTANCE, e->falloffMax);
        alSourcei(src, AL_SOURCE_RELATIVE, 0);
        alSource3f(src, AL_POSITION, e->x, e->y, e->z);
        alSource3f(src, AL_VELOCITY, e->vx, e->vy, e->vz);
        alSourcef(src, AL_REFERENCE_DISTANCE, e->falloffRef);
        alSourcef(src, AL_ROLLOFF_FACTOR, e->falloffFactor);
        alSourcei(src, AL_DISTANCE_MODEL, Audio_GetALFalloffModel());
    }
}

bool Audio_StartVoice(cAudio_Sound* s, CNoise* v) {
    bool ok = false;
    const int32_t src = v->Source();
    if (s->isQueue) {
        alSetPlayMask(v->listenerMask);
        alSourcePlay(src);
        ok = true;
    } else if (s->IsOgg()) {
        // LoadData leaves filePath null for a streamed sound, so the path is worked out at its
        // first play and kept.
        if (s->streamed && s->filePath == nullptr) Ogg_ResolvePath(s);
        ok = COggAudio::Get().PlaySound(s, v, -1) != -1;
    } else if (s->alBuffer > 0) {
        alBufferName(s->alBuffer, s->fileName);
        alSourcePlay(src);
        ok = true;
    }
    if (ok) {
        v->stopped = 0;
        v->isOgg = s->IsOgg() ? 1 : 0;
        v->active = 1;
    } else if (v->emitter != nullptr) {
        // Undoes the AddVoice from Voice_Init, so the emitter does not keep a voice that never
        // started.
        v->emitter->RemoveVoice(v);
    }
    return ok;
}

namespace {
void (*g_playObserver)(int32_t, int32_t, bool) = nullptr;
}

void Audio_SetPlayObserver(void (*observer)(int32_t voiceId, int32_t soundId, bool loop)) { g_playObserver = observer; }

int32_t Audio_PlaySound(const AudioPlayParams& p) {
    // Check has refused a null sound, so p.sound can be used freely below. The caller gets -1 for
    // a refused request, for no free voice and for a failed start.
    if (p.Check()) return -1;
    CNoise* v = Audio_AllocateVoice(p.soundIndex, p.priority);
    if (v == nullptr) return -1;
    Audio_CheckALError("Before playing sound");
    Voice_Init(v, p);
    if (!Audio_StartVoice(p.sound, v)) return -1;
    Audio_CheckALError("After playing sound");
    // Registered only after a successful start, under the new id. Queues are left out, here and in
    // Voice_Stop.
    if (!p.sound->isQueue) EndOfPlayback_Register(v->slot, static_cast<int32_t>(v->id), static_cast<int32_t>(v->soundId));
    if (g_playObserver != nullptr) g_playObserver(static_cast<int32_t>(v->id), static_cast<int32_t>(v->soundId), p.loop != 0);
    return static_cast<int32_t>(v->id);
}

// ---- stopping ----

void Voice_Stop(CNoise* v, bool immediate) {
    if (Audio_NoAudio() || v == nullptr) return;
    const cAudio_Sound* s = Audio_GetSound(static_cast<int32_t>(v->soundId));
    const bool queue = IsQueueSound(s);
    // An inactive queue voice still goes on, since it may hold buffers that have to be released.
    if (!v->active && !queue) return;
    if (immediate) {
        // A fading voice was already marked when its soft stop began, so it is not marked a second
        // time.
        if (!queue && !v->Fading()) EndOfPlayback_MarkStopped(v->slot);
        v->stopped = 1;
        if (v->isOgg) {
            COggAudio::Get().StopChannel(v->slot);
        } else {
            alSourceStop(v->Source());
            const uint32_t error = alGetError();
            if (error != AL_NO_ERROR)
                DebugConsole->Output("Error stopping sound %d error code %d\n", static_cast<int>(v->soundId),
                                     static_cast<int>(error));
            // Only the plain source path resets the voice here; an Ogg voice is left to the
            // streaming manager.
            Voice_Reset(v);
        }
        return;
    }
    if (v->Fading()) return;
    // A soft stop silences the voice now and leaves its source running. The counter starts at 1,
    // the next Audio_UpdateVoices makes it 2, and the one after makes it 3 and stops the source
    // for good.
    v->stopCounter = 1;
    v->gain.Set(0.0f, 0.0f);
    v->priority = AUDIO_FADING_PRIORITY;
    // Pushes the zero gain to the source at once, because Audio_UpdateVoices no longer updates the
    // gain of a fading voice.
    alSourcef(v->Source(), AL_GAIN, Voice_GetGain(v));
    if (!queue) EndOfPlayback_MarkStopped(v->slot);
}

void Audio_StopSound(int32_t id) {
    if (Audio_Off()) return;
    if (id >= AUDIO_FIRST_VOICE_ID) {
        // Ids are unique among started voices, so the search ends at the first match. A sound id,
        // handled below, may stop several voices.
        for (CNoise* v : g_voices)
            if (v->id == static_cast<uint32_t>(id)) {
                Voice_Stop(v, false);
                break;
            }
        return;
    }
    for (CNoise* v : g_voices)
        if (v->soundId == static_cast<uint32_t>(id) && !v->stopped) Voice_Stop(v, false);
}

void Audio_StopAll(bool immediate) {
    if (Audio_Off()) return;
    for (CNoise* v : g_voices) Voice_Stop(v, immediate);
}

void Audio_UpdateVoices() {
    for (CNoise* v : g_voices) {
        if (!v->active) continue;
        if (v->Fading()) {
            if (v->stopCounter == 1) {
                v->stopCounter = 2;
            } else if (v->stopCounter == 2) {
                v->stopCounter = 3;
                // The immediate stop resets a plain voice, which clears the counter. A voice that
                // is still active afterwards has it cleared by the branch below on the next tick.
                Voice_Stop(v, true);
            } else {
                v->stopCounter = 0;
            }
            continue;
        }
        v->gain.Update();
        // The full product is sent on each tick, so a change to the sound's, emitter's or group's
        // gain reaches voices that are already playing.
        if (v->slot >= 0) alSourcef(v->Source(), AL_GAIN, Voice_GetGain(v));
    }
}
