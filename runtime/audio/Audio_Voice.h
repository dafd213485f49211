// Voices: one playing instance of a sound, owning the AL source of its slot
// while it plays, with its own gain ramp, pitch, priority, loop points and
// listener mask, optionally on an emitter. Allocation steals the oldest
// voice of the lowest priority below a request; a faded stop silences at
// once and frees the source two frames later.
#pragma once
#include <cstdint>
#include <vector>

#include "audio/Audio_Sound.h"

struct CEmitter;
struct AudioPlayParams;
struct RValue;

struct CNoise {
    uint8_t active = 0;
    int32_t stopCounter = 0;  // 1..3 while a faded stop runs
    uint8_t isOgg = 0;
    uint8_t stopped = 0;
    int32_t slot = -1;
    uint32_t id = 0;
    uint32_t soundId = 0;
    float priority = 1.0f;
    uint8_t loop = 0;
    GainRamp gain{1.0f};
    float offset = -1.0f;
    float pitch = 1.0f;
    int32_t listenerMask = 1;
    CEmitter* emitter = nullptr;
    double loopStart = 0.0;
    double loopEnd = 0.0;

    bool Fading() const { return stopCounter != 0; }
    int32_t Source() const;
    void SetupSource(const AudioPlayParams& params);
};

constexpr float AUDIO_FADING_PRIORITY = -1e9f;

struct AudioPlayParams {
    int32_t kind = 0;  // 0 plain, 1 at a position, 2 on an emitter
    float x = 0, y = 0, z = 0;
    float falloffRef = 0, falloffMax = 1, falloffFactor = 1;
    cAudio_Sound* sound = nullptr;
    int32_t soundIndex = -1;
    CEmitter* emitter = nullptr;
    int32_t emitterIndex = -1;
    float priority = 0;
    uint8_t loop = 0;
    float gain = 1;
    float offset = -1;
    float pitch = 1;
    int32_t listenerMask = 1;

    AudioPlayParams() = default;
    static AudioPlayParams Plain(int32_t sound, float priority, bool loop);
    static AudioPlayParams At(int32_t sound, bool loop, float priority, float x, float y, float z, float ref, float max,
                              float factor);
    static AudioPlayParams On(int32_t emitter, int32_t sound, bool loop, float priority);
    // The struct form of a play request: members read by name from the
    // defaults ("sound", "emitter", "position" with its "x", "y", "z",
    // "falloff_ref", "falloff_max", "falloff_factor", "priority", "loop",
    // "gain", "offset", "pitch", "listener_mask"); a member counts only when
    // it is a number, a 32-bit integer or a bool.
    static AudioPlayParams FromStruct(const RValue& value);
    // True when the request must be refused (messages on the debug console).
    bool Check() const;
};

// Voice id or -1.
int32_t Audio_PlaySound(const AudioPlayParams& params);
// Called on the main thread for every voice a play request started (for
// observers such as test harnesses; null: none).
void Audio_SetPlayObserver(void (*observer)(int32_t voiceId, int32_t soundId, bool loop));
CNoise* Audio_AllocateVoice(int32_t soundId, float priority);
void Voice_Init(CNoise* voice, const AudioPlayParams& params);
bool Audio_StartVoice(cAudio_Sound* sound, CNoise* voice);
CNoise* Audio_FindVoice(int32_t voiceId);
CNoise* Audio_FindVoiceForSound(int32_t soundId);
void Voice_Reset(CNoise* voice);
void Voice_Stop(CNoise* voice, bool immediate);
void Audio_StopSound(int32_t id);
void Audio_StopAll(bool immediate);

float Voice_GetGain(const CNoise* voice);
float Voice_GetPitch(const CNoise* voice);
float Voice_GetStartOffset(const CNoise* voice);

// The per-frame voice work: faded stops advance, ramps reach the sources.
void Audio_UpdateVoices();

// The voice table (index = slot) and its reset (channel change, shutdown).
std::vector<CNoise*>& Audio_VoiceTable();
void Audio_FreeVoices();
// The next voice id (starts at 400001 and only grows).
uint32_t Audio_NextVoiceId();
