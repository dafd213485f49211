// The script value of a layer effect: a collected object (kind 22) wrapping
// the effect object (a filter host or a script effect's struct), whose
// members hold the parameter values, and the effect's description. Also the
// helpers that the room draw and the layer code use on effect values. Main
// thread only.
#pragma once
#include <cstdint>

#include "core/ObjectBase.h"
#include "graphics/effects/EffectInfo.h"

class CRoom;

class EffectInstance : public ZVObjectBase {
public:
    // Registers the object (kind 22) with the collector; the effect object is
    // referenced through the write barrier. The description is borrowed.
    EffectInstance(ZVObjectBase* effectObject, EffectInfo* info);
    ~EffectInstance() override;

    // The base mark, and the effect object when this one was newly marked.
    bool Mark(uint32_t* bitmap, int bitCount) override;
    // Forgets the effect object, then the base PreFree.
    void PreFree() override;

    // A listed parameter takes a copy of the value; false for a name the
    // description does not list, a null value, or no effect object.
    bool SetParam(const char* name, const RValue* value);
    // Copies every listed parameter the struct owns; false for a null
    // struct or a description without parameters.
    bool SetParams(ZVObjectBase* source);
    // Writes any member from raw values of a parameter type: one value for
    // count < 2, else an array of count values (samplers become sprite
    // indices, -1 for an unknown sprite; unknown types undefined).
    void SetParamRaw(const char* name, int32_t type, int32_t count, const void* data);
    // The member slot of a listed parameter (made, undefined, when missing);
    // null for a name that is not listed.
    RValue* GetParam(const char* name);
    // A new "EffectParameterObject" struct with a copy of each listed
    // parameter; null without parameters.
    ZVObjectBase* GetParams();
    // result becomes an array of the listed names; unchanged without parameters.
    void GetParamNames(RValue* result);
    // The effect object's own member of that name, or null.
    RValue* GetMember(const char* name);
    // SetParamRaw with each parameter's defaults.
    void ApplyDefaults();

    ZVObjectBase* effectObject = nullptr;
    EffectInfo* info = nullptr;
    int32_t lastStepFrame = -1;  // the manager frame in which "step" last ran
};

// True for a struct value whose object is an effect instance.
bool FX_IsEffectInstance(const RValue* value);
EffectInstance* FX_GetEffectInstance(const RValue* value);
// The effect object of the instance the value holds, else null.
ZVObjectBase* FX_GetEffectObject(const RValue* value);
// Calls the object's own member of that name when it holds a function
// object, with the object as self and other; the result is dropped.
void FX_CallMethod(ZVObjectBase* object, const char* name, int argc, RValue* args);
// Calls the method on the effect object of every effect layer of the room
// (null: the current room), in the room's effect-layer order; hidden layers
// are skipped when visibleOnly is set.
void FX_CallLayerEffectMethod(const char* name, CRoom* room, bool visibleOnly);
