/*
 * Routes emitters to buses, runs each bus's effect chain and sums the buses into the output block.
 * Script code reaches a bus through the member accessors, which end in SetEffect, SetGain and
 * SetBypass; the mixer keeps the list of user buses and moves emitters between them. Routing and
 * slot changes share one mutex with the device thread's mixing. The collector frees buses, so a
 * dying bus must leave the mixer before its memory goes.
 */
#include "audio/effects/Audio_Bus.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "audio/al/AL.h"
#include "audio/effects/AudioEffectStruct.h"
#include "core/Accessor.h"
#include "core/Array.h"
#include "core/Convert.h"
#include "core/GC.h"
#include "core/ScriptRef.h"
#include "platform/Thread.h"
#include "script/Error.h"

namespace {

// Atomic because AudioMixer_Get reads it without the mutex; startup and shutdown replace it with
// the mutex held.
std::atomic<AudioMixer*> g_mixer{nullptr};
ZVObjectBase* g_busPrototype = nullptr;

Mutex& MixerMutex() {
    // Constructed on first use, so it does not depend on the initialization order of other
    // globals.
    static Mutex m("Audio Mixer Mutex");
    return m;
}

// Overwrites the value without releasing what it held, so GetEffects destroys the old result
// first. A null object becomes undefined.
void SetStruct(RValue* v, ZVObjectBase* object) {
    v->flags = 0;
    if (object != nullptr) {
        v->obj = object;
        v->kind = VALUE_STRUCT;
    } else {
        v->bits = 0;
        v->kind = VALUE_UNDEFINED;
    }
}

// The kind tag is tested before the cast; other objects give null, which the getters turn into 0,
// false or undefined.
AudioBus* BusOf(ZVObjectBase* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_AUDIO_BUS ? static_cast<AudioBus*>(self) : nullptr;
}

void GetBypass(ZVObjectBase* self, RValue* result, int32_t) {
    RValue_Destroy(result);
    result->flags = 0;
    result->real = BusOf(self) != nullptr && BusOf(self)->bypass ? 1.0 : 0.0;
    result->kind = VALUE_BOOL;
}
void SetBypassMember(ZVObjectBase* self, const RValue* value) {
    if (AudioBus* bus = BusOf(self)) bus->SetBypass(RValue_ToBool(value));
}
void GetGain(ZVObjectBase* self, RValue* result, int32_t) {
    RValue_Destroy(result);
    result->flags = 0;
    result->InitReal(BusOf(self) != nullptr ? BusOf(self)->GetGain() : 0.0);
}
void SetGainMember(ZVObjectBase* self, const RValue* value) {
    if (AudioBus* bus = BusOf(self)) bus->SetGain(static_cast<float>(RValue_ToReal(value)));
}
void GetEffects(ZVObjectBase* self, RValue* result, int32_t index) {
    AudioBus* bus = BusOf(self);
    RValue_Destroy(result);
    if (bus == nullptr) {
        SetStruct(result, nullptr);
        return;
    }
    // Reading the whole member builds a new array of 8 elements, with undefined for empty slots.
    // Storing into that array does not change the bus.
    if (index == ACCESSOR_WHOLE_VALUE) {
        RefDynamicArrayOfRValue* array = Array_Create(AudioBus::kSlotCount);
        for (int i = 0; i < AudioBus::kSlotCount; ++i) SetStruct(&array->items[i], bus->slots[i].effect);
        result->arr = array;
        result->flags = 0;
        result->kind = VALUE_ARRAY;
        return;
    }
    if (index < 0 || index >= AudioBus::kSlotCount) {
        // The result is already a valid undefined when the error is raised.
        SetStruct(result, nullptr);
        Error_Raise("Invalid index %d for array of size %d.", index, AudioBus::kSlotCount);
        return;
    }
    SetStruct(result, bus->slots[index].effect);
}
// Refuses every whole-array write; single elements go through AudioBus_SetEffectsElement.
void SetEffectsWhole(ZVObjectBase*, const RValue*) {
    Error_Raise("Cannot overwrite AudioBus.effects - access elements by index.");
}

const NativeStructProperty kBusMembers[] = {
    {"bypass", GetBypass, SetBypassMember},
    {"gain", GetGain, SetGainMember},
    {"effects", GetEffects, SetEffectsWhole},
};

// The emitters keep their own bus link (and their voices' sources' buses)
// in step through this hook; the audio system installs it while it runs.
void (*g_emitterSetBus)(CEmitter*, AudioBus*) = nullptr;

void EmitterSetBus(CEmitter* e, AudioBus* bus) {
    if (g_emitterSetBus != nullptr) g_emitterSetBus(e, bus);
}

}  // namespace

void AudioMixer_SetEmitterBusHook(void (*hook)(CEmitter*, AudioBus*)) { g_emitterSetBus = hook; }

// ---------------------------------------------------------------------------
// AudioBus

AudioBus::AudioBus() : ZVObjectBase(0, 0xFFFFFF), gainStage(nullptr) {
    objectKind = OBJECT_KIND_AUDIO_BUS;
    RegisterWithCollector();
    InitNativeStruct(&g_busPrototype, "AudioBus", "AudioBusPrototype", kBusMembers,
                     static_cast<int>(sizeof kBusMembers / sizeof kBusMembers[0]));
    // The gain stage is constructed without a value array, so unity gain and the cleared bypass
    // flag are set here.
    gainStage.SetParam(1, 1.0f);
    gainStage.bypass = 0;
}

// The slots only borrow their processors, which the effect structs own, so the pointers are
// cleared and nothing is deleted through them.
AudioBus::~AudioBus() {
    emitters.clear();
    buffer.Release();
    AudioMixerLock lock;
    for (Slot& s : slots) s.processor = nullptr, s.effect = nullptr;
}

bool AudioBus::Mark(uint32_t* bitmap, int bitCount) {
    if (!ZVObjectBase::Mark(bitmap, bitCount)) return false;
    // Keeps the effects in the slots alive for as long as the bus is reachable.
    for (Slot& s : slots)
        if (s.effect != nullptr) GC_MarkGray(s.effect, false);
    return true;
}

// The bus leaves the mixer under the lock before it is deleted, so no later block can find it. The
// lock scope closes before the delete because the destructor takes the lock itself.
void AudioBus::Free(bool keepMap) {
    PreFree();
    FreeContents(keepMap, nullptr);
    {
        AudioMixerLock lock;
        if (AudioMixer* mixer = g_mixer.load()) mixer->UnregisterBus(this);
        AL_ForgetBus(this);
    }
    delete this;
}

// Same order as Free, but without PreFree and with `list` handed to FreeContents.
void AudioBus::ThreadFree(bool keepMap, DecRefList* list) {
    FreeContents(keepMap, list);
    {
        AudioMixerLock lock;
        if (AudioMixer* mixer = g_mixer.load()) mixer->UnregisterBus(this);
        AL_ForgetBus(this);
    }
    delete this;
}

void AudioBus::SetEffect(int index, AudioEffectStruct* effect) {
    if (index < 0 || index >= kSlotCount) return;
    AudioMixerLock lock;
    Slot& slot = slots[index];
    // The old processor goes back to the struct that made it, so this must come before slot.effect
    // is overwritten. Assigning the same struct again therefore yields a new processor with fresh
    // state.
    if (slot.effect != nullptr && slot.processor != nullptr) slot.effect->RemoveProcessor(slot.processor);
    slot.processor = nullptr;
    slot.effect = effect;
    if (effect != nullptr) {
        slot.processor = effect->CreateProcessor();
        // Tells the collector about the new reference, which matters when the bus has already been
        // marked in the current cycle.
        GC_WriteBarrier(this, effect);
    }
}

void AudioBus::SetGain(float gain) {
    // NaN needs its own test because it compares false with 0. So -0.5 and NaN give 0, and
    // infinity gives the largest float.
    float g = gain < 0.0f || std::isnan(gain) ? 0.0f : std::min(gain, 3.4028235e38f);
    AudioMixerLock lock;
    // With target and current equal, the smoother has nothing to glide over and the gain applies
    // at once.
    gainStage.gain.target = gainStage.gain.current = g;
}

void AudioBus::SetBypass(bool on) {
    AudioMixerLock lock;
    bypass = on ? 1 : 0;
}

void AudioBus::ProcessEffects(uint32_t channels, uint32_t frames) {
    // Bypassing the bus skips the gain stage as well as the effects.
    if (bypass == 1) return;
    // Slots run in index order on the same buffer, each hearing the output of the one before; gain
    // comes last.
    for (Slot& s : slots)
        if (s.processor != nullptr) s.processor->Process(buffer.data, channels, frames);
    gainStage.Process(buffer.data, channels, frames);
}

// Writes element `index` of a bus's "effects": an effect struct or undefined.
void AudioBus_SetEffectsElement(AudioBus* bus, int32_t index, const RValue* value) {
    if (bus == nullptr) return;
    if (index < 0 || index >= AudioBus::kSlotCount) {
        Error_Raise("Invalid index %d for array of size %d.", index, AudioBus::kSlotCount);
        return;
    }
    // The kind tag separates effect structs from other script structs, which fall through to the
    // error below.
    if (value != nullptr && value->Kind() == VALUE_STRUCT && value->obj != nullptr &&
        value->obj->objectKind == OBJECT_KIND_AUDIO_EFFECT) {
        bus->SetEffect(index, static_cast<AudioEffectStruct*>(value->obj));
        return;
    }
    if (value == nullptr || value->Kind() == VALUE_UNDEFINED) {
        bus->SetEffect(index, nullptr);
        return;
    }
    Error_Raise("Elements in AudioBus.effects must be either an AudioEffect struct or undefined.");
}

// ---------------------------------------------------------------------------
// AudioMixer

void AudioMixer::Lock() { MixerMutex().Lock(); }
void AudioMixer::Unlock() { MixerMutex().Unlock(); }

AudioMixer::AudioMixer() {
    AudioMixerLock lock;
    mainBus = new AudioBus();
    // As a root, the main bus survives without any script reference to it.
    GC_AddRoot(mainBus);
}

// The main bus is not deleted here: once it is no longer a root, the collector can free it.
AudioMixer::~AudioMixer() {
    AudioMixerLock lock;
    if (mainBus != nullptr) GC_RemoveRoot(mainBus);
    mainBus = nullptr;
    for (AudioBus*& b : buses) b = nullptr;
    mixBuffer.Release();
}

AudioBus* AudioMixer::CreateBus() {
    AudioMixerLock lock;
    auto* bus = new AudioBus();
    // Fills holes left by UnregisterBus first: with {A, null, C} the new bus takes entry 1.
    for (AudioBus*& b : buses)
        if (b == nullptr) {
            b = bus;
            return bus;
        }
    buses.push_back(bus);
    return bus;
}

void AudioMixer::UnregisterBus(AudioBus* bus) {
    if (bus == nullptr) return;
    if (bus == mainBus) {
        // With the main bus gone there is no fallback, so its emitters are left without a bus.
        for (CEmitter* e : bus->emitters) EmitterSetBus(e, nullptr);
        GC_RemoveRoot(mainBus);
        mainBus = nullptr;
    } else {
        auto it = std::find(buses.begin(), buses.end(), bus);
        // The entry becomes a hole instead of being erased, so the other buses keep their
        // positions. The emitters fall back to the main bus, and the search keeps one from being
        // listed there twice.
        if (it != buses.end()) {
            *it = nullptr;
            for (CEmitter* e : bus->emitters) {
                EmitterSetBus(e, mainBus);
                if (mainBus != nullptr &&
                    std::find(mainBus->emitters.begin(), mainBus->emitters.end(), e) == mainBus->emitters.end())
                    mainBus->emitters.push_back(e);
            }
        }
    }
    bus->emitters.clear();
}

// Only clears the slot pointers; the struct's destructor deletes the processors afterwards.
void AudioMixer::DetachEffect(AudioEffectStruct* effect) {
    AudioMixerLock lock;
    auto detach = [&](AudioBus* bus) {
        if (bus == nullptr) return;
        for (AudioBus::Slot& s : bus->slots)
            if (s.effect == effect) s.effect = nullptr, s.processor = nullptr;
    };
    detach(mainBus);
    for (AudioBus* b : buses) detach(b);
}

void AudioMixer::SetEmitterBus(CEmitter* emitter, AudioBus* bus) {
    if (emitter == nullptr || bus == nullptr) return;
    AudioMixerLock lock;
    auto holds = [&](AudioBus* b) {
        return b != nullptr && std::find(b->emitters.begin(), b->emitters.end(), emitter) != b->emitters.end();
    };
    // Already routed there, so the list order stays and the hook is not called.
    if (holds(bus)) return;
    auto leave = [&](AudioBus* b) {
        if (b == nullptr) return;
        auto it = std::find(b->emitters.begin(), b->emitters.end(), emitter);
        if (it != b->emitters.end()) b->emitters.erase(it);
    };
    // Leaving every other bus before joining keeps an emitter on one bus at a time.
    leave(mainBus);
    for (AudioBus* b : buses) leave(b);
    bus->emitters.push_back(emitter);
    EmitterSetBus(emitter, bus);
}

void AudioMixer::ReturnEmitterToMainBus(CEmitter* emitter) {
    if (emitter == nullptr || mainBus == nullptr) return;
    SetEmitterBus(emitter, mainBus);
}

// Bus buffers take the output's channel count so that Process can add them sample by sample; the
// mix buffer is sized for the widest source instead.
void AudioMixer::PrepareBuffers(uint32_t maxSourceChannels, uint32_t channels, uint32_t frames) {
    mixBuffer.Prepare(maxSourceChannels, frames);
    if (mainBus != nullptr) mainBus->buffer.Prepare(channels, frames);
    for (AudioBus* b : buses)
        if (b != nullptr) b->buffer.Prepare(channels, frames);
}

// Expects the mixer lock to be held and PrepareBuffers to have run for this block size. Without a
// main bus, `out` is left as it was.
void AudioMixer::Process(float* out, uint32_t channels, uint32_t frames) {
    if (mainBus == nullptr) return;
    // Counts interleaved samples: 2 channels of 512 frames make 1024.
    const uint64_t n = static_cast<uint64_t>(channels) * frames;
    float* main = mainBus->buffer.data;
    for (AudioBus* b : buses) {
        if (b == nullptr) continue;
        // A bus with no emitters skips its effects and gain, but its buffer is still added.
        if (!b->emitters.empty()) b->ProcessEffects(channels, frames);
        const float* src = b->buffer.data;
        for (uint64_t i = 0; i < n; ++i) main[i] += src[i];
    }
    // Runs after all user buses are summed in, so the main effects and gain act on the whole mix.
    mainBus->ProcessEffects(channels, frames);
    for (uint64_t i = 0; i < n; ++i) out[i] += main[i];
}

AudioMixer* AudioMixer_Get() { return g_mixer.load(); }

void AudioMixer_Startup() {
    if (g_mixer.load() != nullptr) return;
    // Constructed before the lock below is taken, because the constructor locks too.
    auto* m = new AudioMixer();
    AudioMixerLock lock;
    g_mixer.store(m);
}

void AudioMixer_Shutdown() {
    AudioMixer* m;
    {
        AudioMixerLock lock;
        m = g_mixer.exchange(nullptr);
    }
    // Deleted after the lock is released, since the destructor takes it; by then AudioMixer_Get
    // already returns null.
    delete m;
}
