/*
 * Keeps the script side of an audio effect: clamped parameter values and the processors built from
 * them. Script reads go through the member getters to `params`; writes go through the setters to
 * SetParam, which clamps, stores and hands the result to PushParam for the running processors. A
 * bus slot obtains its processor from CreateProcessor and returns it through RemoveProcessor.
 * Member tables and prototypes are shared by the structs of one type.
 */
#include "audio/effects/AudioEffectStruct.h"

#include <algorithm>
#include <cmath>

#include "audio/effects/Audio_Bus.h"
#include "core/Accessor.h"
#include "core/Convert.h"
#include "core/Property.h"

namespace {

struct ClassNames {
    const char* name;
    const char* prototype;
};
// Indexed by effect type, so the order must follow AudioEffectType.
const ClassNames kNames[AUDIO_EFFECT_TYPE_COUNT] = {
    {"BitcrusherEffect", "BitcrusherEffectPrototype"}, {"DelayEffect", "DelayEffectPrototype"},
    {"GainEffect", "GainEffectPrototype"},             {"HPF2Effect", "HPF2EffectPrototype"},
    {"LPF2Effect", "LPF2EffectPrototype"},             {"Reverb1Effect", "Reverb1EffectPrototype"},
    {"TremoloEffect", "TremoloEffectPrototype"},
};
ZVObjectBase* g_prototypes[AUDIO_EFFECT_TYPE_COUNT] = {};

AudioEffectStruct* Self(ZVObjectBase* self) { return AudioEffectStruct_From(self); }

void GetType(ZVObjectBase* self, RValue* result, int32_t) {
    RValue_Destroy(result);
    result->flags = 0;
    result->bits = 0;
    result->i32 = Self(self) != nullptr ? Self(self)->type : 0;
    result->kind = VALUE_INT32;
}

// The bool is written into the real field, as 1.0 or 0.0.
void GetBypass(ZVObjectBase* self, RValue* result, int32_t) {
    AudioEffectStruct* s = Self(self);
    RValue_Destroy(result);
    result->flags = 0;
    result->real = s != nullptr && !s->params.empty() && s->params[0] != 0.0f ? 1.0 : 0.0;
    result->kind = VALUE_BOOL;
}

void SetBypass(ZVObjectBase* self, const RValue* value) {
    if (AudioEffectStruct* s = Self(self)) s->SetParam(0, RValue_ToBool(value) ? 1.0f : 0.0f);
}

// The getter signature carries no member number, so each parameter gets its own instantiation. An
// index past the end of `params` reads as 0.
template <int Index>
void GetParamMember(ZVObjectBase* self, RValue* result, int32_t) {
    AudioEffectStruct* s = Self(self);
    RValue_Destroy(result);
    result->flags = 0;
    result->InitReal(s != nullptr && Index < static_cast<int>(s->params.size()) ? s->params[Index] : 0.0);
}

template <int Index>
void SetParamMember(ZVObjectBase* self, const RValue* value) {
    if (AudioEffectStruct* s = Self(self)) s->SetParam(Index, static_cast<float>(RValue_ToReal(value)));
}

// Entry 0 is null because "bypass" has accessors of its own. Raising the limit means extending
// both tables below.
constexpr int kMaxParams = 5;
const PropertyGetter kGetters[kMaxParams] = {nullptr, GetParamMember<1>, GetParamMember<2>, GetParamMember<3>,
                                             GetParamMember<4>};
const PropertySetter kSetters[kMaxParams] = {nullptr, SetParamMember<1>, SetParamMember<2>, SetParamMember<3>,
                                             SetParamMember<4>};

// The member table of a type: "type", "bypass", then each parameter by name.
const std::vector<NativeStructProperty>& Members(int32_t type) {
    static std::vector<NativeStructProperty> tables[AUDIO_EFFECT_TYPE_COUNT];
    std::vector<NativeStructProperty>& t = tables[type];
    // Built on first use and unchanged afterwards, so the pointer passed to InitNativeStruct keeps
    // pointing at live entries. A type with 3 descriptors gets 4 members: "type", "bypass" and
    // parameters 1 and 2.
    if (t.empty()) {
        int count = 0;
        const AudioEffectParam* params = AudioEffect_GetParams(type, &count);
        t.push_back({"type", GetType, nullptr});
        t.push_back({"bypass", GetBypass, SetBypass});
        for (int i = 1; i < count && i < kMaxParams; ++i) t.push_back({params[i].name, kGetters[i], kSetters[i]});
    }
    return t;
}

}  // namespace

AudioEffectStruct* AudioEffectStruct_From(ZVObjectBase* object) {
    return object != nullptr && object->objectKind == OBJECT_KIND_AUDIO_EFFECT ? static_cast<AudioEffectStruct*>(object)
                                                                              : nullptr;
}

// The type indexes the tables unchecked, so it must be in 0..6; AudioEffectStruct_Create tests
// that first.
AudioEffectStruct::AudioEffectStruct(int32_t type_, ZVObjectBase* options) : ZVObjectBase(0, 0xFFFFFF), type(type_) {
    objectKind = OBJECT_KIND_AUDIO_EFFECT;
    RegisterWithCollector();
    const std::vector<NativeStructProperty>& members = Members(type);
    InitNativeStruct(&g_prototypes[type], kNames[type].name, kNames[type].prototype, members.data(),
                     static_cast<int>(members.size()));
    int count = 0;
    const AudioEffectParam* descriptors = AudioEffect_GetParams(type, &count);
    // Sized before the loop because SetParam stores by index.
    params.assign(static_cast<size_t>(count), 0.0f);
    for (int i = 0; i < count; ++i) {
        float value = descriptors[i].def;
        if (options != nullptr && JS_HasProperty(options, descriptors[i].name)) {
            // The lookup hands out a copy without a reference: it is dropped
            // unreleased, also when the conversion raises a script error.
            RValue v;
            struct Forget {
                RValue& v;
                ~Forget() { v.kind = VALUE_UNSET; }
            } forget{v};
            JS_GetProperty(options, &v, descriptors[i].name);
            value = static_cast<float>(RValue_ToReal(&v));
        }
        // Option values are clamped like later writes. No processor exists yet, so nothing is
        // pushed.
        SetParam(i, value);
    }
}

AudioEffectStruct::~AudioEffectStruct() {
    if (!processors.empty()) {
        // Slots are emptied before the processors are deleted, so a later block cannot reach a
        // deleted one through a slot.
        if (AudioMixer* mixer = AudioMixer_Get()) mixer->DetachEffect(this);
        AudioMixerLock lock;
        for (AudioEffect* p : processors) delete p;
        processors.clear();
    }
}

const AudioEffectParam* AudioEffectStruct::GetParamDescriptors(int* count) const {
    return AudioEffect_GetParams(type, count);
}

void AudioEffectStruct::SetParam(int index, float x) {
    int count = 0;
    const AudioEffectParam* descriptors = GetParamDescriptors(&count);
    if (descriptors == nullptr || index < 0 || index >= count) return;
    float v;
    // The cutoff bound follows the output rate instead of the descriptor: 48000 Hz gives 20000,
    // 32000 Hz gives 16000.
    if ((type == AudioEffect_HPF2 || type == AudioEffect_LPF2) && index == 1) {
        v = AudioEffect_CutoffClamp(x);
        params[1] = v;
    } else {
        v = AudioEffectParam_Clamp(descriptors[index], x);
        params[static_cast<size_t>(index)] = v;
    }
    // Passes on the clamped value, since PushParam does not clamp.
    PushParam(index, v);
}

void AudioEffectStruct::PushParam(int index, float value) {
    if (processors.empty()) return;
    // One lock spans the loop, so all processors change between the same two blocks.
    AudioMixerLock lock;
    for (AudioEffect* p : processors) p->SetParam(index, value);
}

// Changes the list PushParam walks and takes no lock itself; AudioBus::SetEffect calls it with the
// mixer lock held.
AudioEffect* AudioEffectStruct::CreateProcessor() {
    AudioEffect* p = AudioEffect_Create(type, params.data());
    if (p != nullptr) processors.push_back(p);
    return p;
}

// Takes no lock either: SetEffect holds it, which keeps the device thread out of the processor
// being deleted. A pointer not in the list is ignored.
void AudioEffectStruct::RemoveProcessor(AudioEffect* processor) {
    auto it = std::find(processors.begin(), processors.end(), processor);
    if (it == processors.end()) return;
    delete *it;
    processors.erase(it);
}

AudioEffectStruct* AudioEffectStruct_Create(uint32_t type, ZVObjectBase* options) {
    // Being unsigned, a negative type such as -1 arrives as 4294967295 and fails this one test.
    if (type >= static_cast<uint32_t>(AUDIO_EFFECT_TYPE_COUNT)) return nullptr;
    return new AudioEffectStruct(static_cast<int32_t>(type), options);
}
