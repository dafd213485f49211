// The script-visible audio effect (object kind 25): its members are the
// effect's parameters; it owns them and the processors made from it, one per
// bus slot that holds it, and passes every parameter change on to them.
#pragma once
#include <cstdint>
#include <vector>

#include "audio/effects/AudioEffect.h"
#include "core/ObjectBase.h"

class AudioEffectStruct : public ZVObjectBase {
public:
    // Registers the object, gives it the class members and takes each
    // parameter from `options` (by name) or the type's default.
    AudioEffectStruct(int32_t type, ZVObjectBase* options);
    // Empties every bus slot that holds it, deletes its processors.
    ~AudioEffectStruct() override;

    // Clamp, round down integer parameters, store and pass on. Parameter
    // changes reach the processors under the "Audio Mixer Mutex", so a block
    // mixing at that moment never sees a half-made change.
    virtual void SetParam(int index, float value);
    const AudioEffectParam* GetParamDescriptors(int* count) const;
    // A new processor from the current values, kept in `processors`.
    AudioEffect* CreateProcessor();
    // Deletes the processor when it is one of this struct's.
    void RemoveProcessor(AudioEffect* processor);
    // SetParam of every processor, in order, without clamping.
    void PushParam(int index, float value);

    int32_t type = 0;
    std::vector<float> params;
    std::vector<AudioEffect*> processors;
};

// The back end of audio_effect_create: a struct of type 0..6 (options may be
// null), or null for any other type.
AudioEffectStruct* AudioEffectStruct_Create(uint32_t type, ZVObjectBase* options);
// The struct an object is, or null when it is not an effect struct.
AudioEffectStruct* AudioEffectStruct_From(ZVObjectBase* object);
