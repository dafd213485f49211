// Audio buses and the bus mixer. Sources mix into the buffer of their bus;
// AudioMixer::Process runs every user bus's eight effect slots and gain
// stage, adds each user bus into the main bus, runs the main bus and adds it
// into the output block. The device thread holds the "Audio Mixer Mutex" for
// a whole block; the main thread takes it for every routing, slot or
// parameter change.
#pragma once
#include <cstdint>
#include <vector>

#include "audio/effects/AudioBuffer.h"
#include "audio/effects/AudioEffect.h"
#include "core/ObjectBase.h"

class AudioEffectStruct;
struct CEmitter;

class AudioBus : public ZVObjectBase {
public:
    static constexpr int kSlotCount = 8;
    struct Slot {
        AudioEffect* processor = nullptr;
        AudioEffectStruct* effect = nullptr;
    };

    AudioBus();
    ~AudioBus() override;
    bool Mark(uint32_t* bitmap, int bitCount) override;
    void Free(bool keepMap) override;
    void ThreadFree(bool keepMap, DecRefList* list) override;

    // Nothing for index > 7; else the slot drops its processor and takes the
    // struct (or none) with a fresh processor made from it.
    void SetEffect(int index, AudioEffectStruct* effect);
    AudioBuffer* GetBuffer() { return &buffer; }
    // The "gain" member: clamped to [0, max float], target and current at once.
    void SetGain(float gain);
    float GetGain() const { return gainStage.gain.target; }
    void SetBypass(bool on);
    // Runs the effects and the gain stage over the buffer (not when bypassed).
    void ProcessEffects(uint32_t channels, uint32_t frames);

    uint8_t bypass = 0;
    GainEffect gainStage;
    Slot slots[kSlotCount];
    AudioBuffer buffer;
    std::vector<CEmitter*> emitters;
};

class AudioMixer {
public:
    // Makes the main bus (a collector root).
    AudioMixer();
    // The main bus leaves the roots; the user buses are left to the collector.
    ~AudioMixer();

    AudioBus* GetMainBus() { return mainBus; }
    // A new user bus in the first free entry, else appended.
    AudioBus* CreateBus();
    // From a bus's free operations (mixer lock held).
    void UnregisterBus(AudioBus* bus);
    // Empties every slot (main and user buses) that holds the struct.
    void DetachEffect(AudioEffectStruct* effect);
    // Routing of emitters (the emitter's own bus link is kept by the caller).
    void SetEmitterBus(CEmitter* emitter, AudioBus* bus);
    void ReturnEmitterToMainBus(CEmitter* emitter);

    static void Lock();
    static void Unlock();
    AudioBuffer* GetMixBuffer() { return &mixBuffer; }
    void PrepareBuffers(uint32_t maxSourceChannels, uint32_t channels, uint32_t frames);
    // Runs every bus and adds the result into `out` (channels x frames).
    void Process(float* out, uint32_t channels, uint32_t frames);

    AudioBus* mainBus = nullptr;
    std::vector<AudioBus*> buses;  // user buses; null entries are holes
    AudioBuffer mixBuffer;
};

// The process's bus mixer (null when audio is not started).
AudioMixer* AudioMixer_Get();
// Makes the process's bus mixer (once); Shutdown deletes it.
void AudioMixer_Startup();
void AudioMixer_Shutdown();

// Writes element `index` of a bus's "effects" member: an effect struct takes
// the slot, undefined empties it; anything else, or an index outside 0..7,
// raises the member's script error and changes nothing.
void AudioBus_SetEffectsElement(AudioBus* bus, int32_t index, const RValue* value);
// The emitters keep their own bus link in step through this hook.
void AudioMixer_SetEmitterBusHook(void (*hook)(CEmitter*, AudioBus*));

// Holds the "Audio Mixer Mutex" for a scope.
struct AudioMixerLock {
    AudioMixerLock() { AudioMixer::Lock(); }
    ~AudioMixerLock() { AudioMixer::Unlock(); }
    AudioMixerLock(const AudioMixerLock&) = delete;
    AudioMixerLock& operator=(const AudioMixerLock&) = delete;
};
