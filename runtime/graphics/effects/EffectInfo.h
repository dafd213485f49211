// Effect descriptions: what an effect is (a shader filter or a script
// effect) and the parameters it takes, as read from an effect's JSON text.
// The effect registry owns every description. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/device/LayerEffectParams.h"

enum EffectKind : int32_t {
    EffectKind_None = 0,    // no instance can be made
    EffectKind_Filter = 1,  // a shader run by the filter host
    EffectKind_Script = 2,  // a struct made by the constructor named after the effect
};

// One parameter of an effect description (types as EffectParamKind: 1 float,
// 2 int, 3 bool, 4 sampler; 0 unknown). The value count is elements x
// max(arraySize, 1); a block holds that many values of the type's size (f32,
// i32, one byte, or an owned text pointer for a sampler).
struct EffectParamInfo {
    char* name = nullptr;
    char* displayName = nullptr;
    int32_t type = 0;
    int32_t elements = 0;
    int32_t arraySize = 0;  // 0: not an array
    void* defaults = nullptr;
    void* min = nullptr;
    void* max = nullptr;
    bool repeat = false;  // sampler: wrap addressing, else clamp
    bool filter = false;  // sampler: linear filtering, else point
};

// An effect's description (kind as EffectKind). target is the shader's name
// for a filter (name + "_shader") and the constructor's name for a script
// effect.
struct EffectInfo {
    char* name = nullptr;
    char* displayName = nullptr;
    char* target = nullptr;
    int32_t kind = 0;
    int32_t paramCount = 0;
    EffectParamInfo* params = nullptr;
};

// Bytes of one value of a parameter type (0 for an unknown type).
size_t EffectParam_ElementSize(int32_t type);
// elements x max(arraySize, 1), never below 0.
int32_t EffectParam_ValueCount(const EffectParamInfo& param);

// The target of a description of the kind named name, in a new block: the
// name itself for a script effect (null without a name), else name +
// "_shader".
char* EffectInfo_MakeTarget(int32_t kind, const char* name);

// Fills an empty description from the JSON text. Invalid JSON raises the
// script error "JSON parse error" and leaves the description as it was (all
// zero, kind 0); so does JSON that is not an object. A parameter entry that
// is not an object (or asks for more values than a description can hold) is
// skipped with "Malformed parameter in filter/effect %s\n" on the debug
// console. length: the text's byte count (a NUL ends it earlier).
void EffectInfo_Parse(EffectInfo* info, const char* text, size_t length);
void EffectInfo_Parse(EffectInfo* info, const char* text);
// Frees everything the description owns and clears it (the record itself stays).
void EffectInfo_Clear(EffectInfo* info);
