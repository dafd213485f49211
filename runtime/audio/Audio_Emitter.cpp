/*
 * Keeps the table of sound emitters and the single listener, and passes their settings on to AL.
 * Gain, pitch, falloff, mask and bus changes go to an emitter's voices at once, while position and
 * velocity are only stored until Audio_UpdateEmitters copies them to the sources. That step also
 * lets go of voices that have finished. Listener movement likewise waits for Apply(), but master
 * gain is sent directly. Freed emitters stay in the table as inactive records, so the indices of
 * the others do not shift and slots can be used again.
 */
#include "audio/Audio_Emitter.h"

#include <algorithm>

#include "audio/Audio_System.h"
#include "audio/Audio_Voice.h"
#include "audio/al/AL.h"
#include "audio/effects/Audio_Bus.h"
#include "core/Console.h"
#include "data/DsMap.h"

namespace {

// The position in this table is the emitter's id. An entry is null, inactive or in use, and the
// table owns the records until Audio_FreeEmitters deletes them.
std::vector<CEmitter*> g_emitters;
AudioListener* g_listener = nullptr;
// Copied into an emitter when it is reset, so a later change does not reach emitters already in
// use.
int32_t g_defaultMask = 1;
int32_t g_falloffModel = 0;

// Maps the script's model number to the AL constant: 3 gives AL_LINEAR_DISTANCE. Entry 0 is AL's
// value for no distance model. The range checks on 0 to 8 elsewhere depend on this size.
constexpr int32_t kModels[9] = {0,
                                AL_INVERSE_DISTANCE,
                                AL_INVERSE_DISTANCE_CLAMPED,
                                AL_LINEAR_DISTANCE,
                                AL_LINEAR_DISTANCE_CLAMPED,
                                AL_EXPONENT_DISTANCE,
                                AL_EXPONENT_DISTANCE_CLAMPED,
                                AL_INVERSE_DISTANCE_SCALED,
                                AL_EXPONENT_DISTANCE_SCALED};

// A voice that setters reach: active, not fading, with a source.
bool Reachable(const CNoise* v) { return v != nullptr && v->active && !v->Fading() && v->slot >= 0; }

// Without a mixer there is no bus to belong to, so the emitter's bus is null.
void RouteToMainBus(CEmitter* e) {
    if (AudioMixer* m = AudioMixer_Get()) {
        m->ReturnEmitterToMainBus(e);
        e->bus = m->GetMainBus();
    } else {
        e->bus = nullptr;
    }
}

}  // namespace

// ---- emitter record ----

CEmitter::CEmitter() { Reset(); }

// Shared by the constructor and by slot reuse, so a recycled emitter starts with the same values
// as a new one. It leaves active alone; Audio_CreateEmitter sets that afterwards.
void CEmitter::Reset() {
    x = y = z = 0;
    vx = vy = vz = 0;
    falloffRef = 100.0f;
    falloffMax = 100000.0f;
    falloffFactor = 1.0f;
    gain = 1.0f;
    pitch = 1.0f;
    listenerMask = g_defaultMask;
    voices.clear();
    RouteToMainBus(this);
}

void CEmitter::SetBus(AudioBus* target) {
    bus = target;
    // Entries can be null, because RemoveVoice and the update step clear them in place.
    for (CNoise* v : voices)
        if (v != nullptr) alSourceBus(v->Source(), target);
}

void CEmitter::AddVoice(CNoise* voice) {
    // Takes the first empty or finished entry before growing the list, so the list stays about as
    // long as the most voices held at one time. The voice's own emitter pointer is not set here.
    for (CNoise*& v : voices)
        if (v == nullptr || !v->active) {
            v = voice;
            return;
        }
    voices.push_back(voice);
}

void CEmitter::RemoveVoice(CNoise* voice) {
    for (CNoise*& v : voices)
        if (v == voice) {
            // The entry is cleared rather than erased, which keeps a loop already running over the
            // list valid. A voice that is not in the list keeps its emitter pointer.
            v = nullptr;
            voice->emitter = nullptr;
            return;
        }
}

// ---- emitter table ----

std::vector<CEmitter*>& Audio_EmitterTable() { return g_emitters; }

// Also returns inactive records; Audio_GetEmitter is the one that filters them out.
CEmitter* Audio_EmitterSlot(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= g_emitters.size()) return nullptr;
    return g_emitters[static_cast<size_t>(index)];
}

CEmitter* Audio_GetEmitter(int32_t index) {
    CEmitter* e = Audio_EmitterSlot(index);
    return e != nullptr && e->active ? e : nullptr;
}

void Audio_FreeEmitters() {
    // The buses forget the emitters first: they call back into them when they go.
    if (AudioMixer* m = AudioMixer_Get()) {
        // The bus lists are shared with the mixer, so they are changed only while its lock is
        // held.
        AudioMixerLock lock;
        auto forget = [](AudioBus* b) {
            if (b == nullptr) return;
            // Removes just the emitters found in this table; anything else on the bus stays there.
            std::erase_if(b->emitters, [](CEmitter* e) {
                return std::find(g_emitters.begin(), g_emitters.end(), e) != g_emitters.end();
            });
        };
        forget(m->mainBus);
        for (AudioBus* b : m->buses) forget(b);
    }
    // Entries that were never filled are null, and deleting null does nothing.
    for (CEmitter* e : g_emitters) delete e;
    g_emitters.clear();
}

int32_t Audio_CreateEmitter() {
    if (Audio_Off()) return -1;
    for (size_t i = 0; i < g_emitters.size(); ++i) {
        // A reference is needed so that a new record lands in the table itself. The lowest free
        // slot wins, whether it is empty or holds an inactive record.
        CEmitter*& e = g_emitters[i];
        if (e == nullptr) e = new CEmitter();
        else if (!e->active) e->Reset();
        else continue;
        e->active = 1;
        return static_cast<int32_t>(i);
    }
    const size_t first = g_emitters.size();
    // Grows by eight and uses the first new slot: with 8 emitters in use, the table becomes 16
    // long and the result is 8. Slots 9 to 15 stay null until later calls fill them.
    g_emitters.resize(first + 8, nullptr);
    g_emitters[first] = new CEmitter();
    g_emitters[first]->active = 1;
    return static_cast<int32_t>(first);
}

void Audio_FreeEmitter(int32_t index) {
    if (Audio_Off()) return;
    CEmitter* e = Audio_GetEmitter(index);
    if (e == nullptr) return;
    // Voices are stopped by id while the emitter is still active; voices already fading are left
    // to finish.
    for (CNoise* v : e->voices)
        if (Reachable(v)) Audio_StopSound(static_cast<int32_t>(v->id));
    if (AudioMixer* m = AudioMixer_Get()) m->ReturnEmitterToMainBus(e);
    // The record is kept for the next Audio_CreateEmitter, and from here on Audio_GetEmitter no
    // longer returns it.
    e->active = 0;
}

bool Audio_EmitterExists(int32_t index) { return !Audio_NoAudio() && Audio_GetEmitter(index) != nullptr; }

void Audio_EmitterSetPosition(int32_t index, float x, float y, float z) {
    if (Audio_Off()) return;
    // Only stored: the sources hear of it at the next Audio_UpdateEmitters, so several moves in
    // between cost no AL calls.
    if (CEmitter* e = Audio_GetEmitter(index)) {
        e->x = x;
        e->y = y;
        e->z = z;
    }
}

void Audio_EmitterSetVelocity(int32_t index, float vx, float vy, float vz) {
    if (Audio_Off()) return;
    if (CEmitter* e = Audio_GetEmitter(index)) {
        e->vx = vx;
        e->vy = vy;
        e->vz = vz;
    }
}

void Audio_EmitterSetFalloff(int32_t index, float ref, float max, float factor) {
    if (Audio_Off()) return;
    CEmitter* e = Audio_GetEmitter(index);
    if (e == nullptr) return;
    e->falloffRef = ref;
    e->falloffMax = max;
    e->falloffFactor = factor;
    // Voices take the new falloff at once, since the update step sends only position and velocity.
    for (CNoise* v : e->voices)
        if (Reachable(v)) {
            alSourcef(v->Source(), AL_REFERENCE_DISTANCE, ref);
            alSourcef(v->Source(), AL_MAX_DISTANCE, max);
            alSourcef(v->Source(), AL_ROLLOFF_FACTOR, factor);
        }
}

void Audio_EmitterSetGain(int32_t index, float gain) {
    if (Audio_Off()) return;
    CEmitter* e = Audio_GetEmitter(index);
    if (e == nullptr) return;
    // Written this way round, the test turns negative values and NaN into 0. The gain is stored
    // before the loop because Voice_GetGain is worked out again for each voice.
    e->gain = gain > 0.0f ? gain : 0.0f;
    for (CNoise* v : e->voices)
        if (Reachable(v)) alSourcef(v->Source(), AL_GAIN, Voice_GetGain(v));
}

void Audio_EmitterSetPitch(int32_t index, float pitch) {
    if (Audio_Off()) return;
    CEmitter* e = Audio_GetEmitter(index);
    // A negative pitch is ignored and the old one kept, unlike a negative gain, which becomes 0.
    if (e == nullptr || pitch < 0.0f) return;
    e->pitch = pitch;
    for (CNoise* v : e->voices)
        if (Reachable(v)) alSourcef(v->Source(), AL_PITCH, Voice_GetPitch(v));
}

void Audio_EmitterSetListenerMask(int32_t index, int32_t mask) {
    if (Audio_Off()) return;
    CEmitter* e = Audio_GetEmitter(index);
    if (e == nullptr) return;
    e->listenerMask = mask;
    for (CNoise* v : e->voices)
        if (Reachable(v)) {
            // Replaces any mask set on the voice itself, and is kept in the record so that a
            // resumed voice plays with it.
            v->listenerMask = mask;
            alSourceListenerMask(v->Source(), mask);
        }
}

void Audio_EmitterSetBus(int32_t index, AudioBus* bus) {
    if (Audio_Off()) return;
    AudioMixer* m = AudioMixer_Get();
    CEmitter* e = Audio_GetEmitter(index);
    if (m == nullptr || e == nullptr) return;
    m->SetEmitterBus(e, bus);  // the mixer calls back CEmitter::SetBus
}

AudioBus* Audio_EmitterGetBus(int32_t index) {
    const CEmitter* e = Audio_GetEmitter(index);
    return e != nullptr ? e->bus : nullptr;
}

namespace {
// Reads one member through a pointer to member, so the getters below share the same checks;
// missing is the answer with audio off or for an emitter not in use.
template <typename T>
T Field(int32_t index, T CEmitter::*member, T missing) {
    if (Audio_Off()) return missing;
    const CEmitter* e = Audio_GetEmitter(index);
    return e != nullptr ? e->*member : missing;
}
}  // namespace

float Audio_EmitterGetX(int32_t i) { return Field(i, &CEmitter::x, 0.0f); }
float Audio_EmitterGetY(int32_t i) { return Field(i, &CEmitter::y, 0.0f); }
float Audio_EmitterGetZ(int32_t i) { return Field(i, &CEmitter::z, 0.0f); }
float Audio_EmitterGetVX(int32_t i) { return Field(i, &CEmitter::vx, 0.0f); }
float Audio_EmitterGetVY(int32_t i) { return Field(i, &CEmitter::vy, 0.0f); }
float Audio_EmitterGetVZ(int32_t i) { return Field(i, &CEmitter::vz, 0.0f); }
float Audio_EmitterGetGain(int32_t i) { return Field(i, &CEmitter::gain, 0.0f); }
float Audio_EmitterGetPitch(int32_t i) { return Field(i, &CEmitter::pitch, 1.0f); }
int32_t Audio_EmitterGetListenerMask(int32_t i) { return Field(i, &CEmitter::listenerMask, 1); }

void Audio_BusClearEmitters(AudioBus* bus) {
    AudioMixer* m = AudioMixer_Get();
    // Emitters on the main bus are already where this function would send them.
    if (m == nullptr || bus == nullptr || bus == m->GetMainBus()) return;
    for (CEmitter* e : g_emitters)
        if (e != nullptr && e->active && e->bus == bus) {
            m->ReturnEmitterToMainBus(e);
        }
}

std::vector<int32_t> Audio_BusGetEmitters(AudioBus* bus) {
    std::vector<int32_t> out;
    // A null bus gives an empty list, even though emitters made without a mixer hold a null bus.
    if (bus == nullptr) return out;
    for (size_t i = 0; i < g_emitters.size(); ++i)
        if (g_emitters[i] != nullptr && g_emitters[i]->active && g_emitters[i]->bus == bus)
            out.push_back(static_cast<int32_t>(i));
    return out;
}

int32_t Audio_CountEmitters(int32_t* lastIndex, int32_t* length) {
    int32_t n = 0, last = -1;
    // Counts allocated records, inactive ones included. After the very first emitter is created
    // the count is 1, the last index 0 and the length 8. Either output pointer may be null.
    for (size_t i = 0; i < g_emitters.size(); ++i)
        if (g_emitters[i] != nullptr) {
            ++n;
            last = static_cast<int32_t>(i);
        }
    if (lastIndex != nullptr) *lastIndex = last;
    if (length != nullptr) *length = static_cast<int32_t>(g_emitters.size());
    return n;
}

void Audio_UpdateEmitters() {
    for (CEmitter* e : g_emitters) {
        if (e == nullptr || !e->active) continue;
        // Taken by reference so that a finished voice can be cleared from the list in place.
        for (CNoise*& v : e->voices) {
            if (v == nullptr) continue;
            bool finished = !v->active || Audio_GetSound(static_cast<int32_t>(v->soundId)) == nullptr;
            // The source state is asked only for voices that are not Ogg; an Ogg voice ends here
            // through its active flag or a missing sound, in line with Voice_IsPlaying.
            if (!finished && !v->isOgg) {
                int32_t st = 0;
                alGetSourcei(v->Source(), AL_SOURCE_STATE, &st);
                finished = st != AL_PLAYING && st != AL_PAUSED;
            }
            if (finished) {
                // Resetting the record and both links frees the voice and lets AddVoice use the
                // entry again.
                v->active = 0;
                v->stopCounter = 0;
                v->stopped = 0;
                v->emitter = nullptr;
                v = nullptr;
                continue;
            }
            // Sent on each pass even if nothing moved, so a voice added since the last pass also
            // gets its place.
            alSource3f(v->Source(), AL_POSITION, e->x, e->y, e->z);
            alSource3f(v->Source(), AL_VELOCITY, e->vx, e->vy, e->vz);
            if (uint32_t err = alGetError()) DebugConsole->Output("Error updating audio emitter %d\n", static_cast<int>(err));
        }
    }
}

// ---- listener ----

void AudioListener::Apply() const {
    alListener3f(AL_POSITION, x, y, z);
    // The error is read after each call because alGetError clears it; one check at the end could
    // not tell which setting failed.
    if (uint32_t e = alGetError()) DebugConsole->Output("Error setting listener position %d\n", static_cast<int>(e));
    alListener3f(AL_VELOCITY, vx, vy, vz);
    if (uint32_t e = alGetError()) DebugConsole->Output("Error setting listener velocity %d\n", static_cast<int>(e));
    // AL expects six floats in this order, the look direction first and then the up direction.
    const float orientation[6] = {lookatX, lookatY, lookatZ, upX, upY, upZ};
    alListenerfv(AL_ORIENTATION, orientation);
    if (uint32_t e = alGetError()) DebugConsole->Output("Error setting listener orientation %d\n", static_cast<int>(e));
}

AudioListener* Audio_GetListener() { return g_listener; }

void Audio_CreateListener() {
    // A second call keeps the existing listener and its settings.
    if (g_listener != nullptr) return;
    g_listener = new AudioListener();
}

void Audio_DeleteListener() {
    delete g_listener;
    // Clearing the pointer makes the setters ignore calls and lets Audio_CreateListener build a
    // new one.
    g_listener = nullptr;
}

void Audio_ListenerSetPosition(int32_t index, float x, float y, float z) {
    // Index 0 is the only listener; calls for another index are ignored.
    if (Audio_Off() || index != 0 || g_listener == nullptr) return;
    g_listener->x = x;
    g_listener->y = y;
    g_listener->z = z;
}

void Audio_ListenerSetVelocity(int32_t index, float vx, float vy, float vz) {
    if (Audio_Off() || index != 0 || g_listener == nullptr) return;
    g_listener->vx = vx;
    g_listener->vy = vy;
    g_listener->vz = vz;
}

void Audio_ListenerSetOrientation(int32_t index, float lx, float ly, float lz, float ux, float uy, float uz) {
    if (Audio_Off() || index != 0 || g_listener == nullptr) return;
    g_listener->lookatX = lx;
    g_listener->lookatY = ly;
    g_listener->lookatZ = lz;
    g_listener->upX = ux;
    g_listener->upY = uy;
    g_listener->upZ = uz;
}

void Audio_SetMasterGain(int32_t index, float gain) {
    if (Audio_Off() || index != 0 || g_listener == nullptr) return;
    g_listener->gain = gain < 0.0f ? 0.0f : gain;
    // Apply() does not send the gain, so it has to go to AL here.
    alListenerf(AL_GAIN, g_listener->gain);
}

float Audio_GetMasterGain(int32_t index) {
    if (index != 0 || g_listener == nullptr) return 0.0f;
    return g_listener->gain;
}

int32_t Audio_ListenerGetData(int32_t index) {
    if (index != 0 || g_listener == nullptr) return -1;
    const AudioListener& l = *g_listener;
    // Builds a new map on each call, holding the stored values, which may be newer than what
    // Apply() last sent.
    return DsMap_CreateFromPairs({{"x", l.x, nullptr},
                                  {"y", l.y, nullptr},
                                  {"z", l.z, nullptr},
                                  {"vx", l.vx, nullptr},
                                  {"vy", l.vy, nullptr},
                                  {"vz", l.vz, nullptr},
                                  {"lookat_x", l.lookatX, nullptr},
                                  {"lookat_y", l.lookatY, nullptr},
                                  {"lookat_z", l.lookatZ, nullptr},
                                  {"up_x", l.upX, nullptr},
                                  {"up_y", l.upY, nullptr},
                                  {"up_z", l.upZ, nullptr}});
}

int32_t Audio_GetListenerInfo(int32_t index) {
    if (index != 0) return -1;
    // These are fixed answers, so they are given even before the listener has been created.
    return DsMap_CreateFromPairs({{"name", 0, "default"}, {"mask", 1, nullptr}, {"index", 0, nullptr}});
}

void Audio_SetListenerMask(int32_t mask) { g_defaultMask = mask; }
int32_t Audio_GetListenerMask() { return g_defaultMask; }

// ---- falloff ----

void Audio_SetFalloffModel(int32_t value) {
    if (Audio_NoAudio()) return;
    // Stored before the range check, so an unknown number such as 9 is returned by
    // Audio_GetFalloffModel while AL keeps its previous model.
    g_falloffModel = value;
    if (value >= 0 && value <= 8) alDistanceModel(kModels[value]);
    else DebugConsole->Output("Attempting to set audio falloff to unknown model\n");
}

int32_t Audio_GetFalloffModel() { return g_falloffModel; }

int32_t Audio_GetALFalloffModel() {
    // The same range check guards the table, since the stored number may be an unknown one; that
    // case gives -1.
    if (g_falloffModel >= 0 && g_falloffModel <= 8) return kModels[g_falloffModel];
    DebugConsole->Output("Audio falloff is an unknown model\n");
    return -1;
}

void Audio_ResetEmitterGlobals() {
    // Resets only these two variables: existing emitters keep their masks, and AL is not told of
    // the model here.
    g_defaultMask = 1;
    g_falloffModel = 0;
}
