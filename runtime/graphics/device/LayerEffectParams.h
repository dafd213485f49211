// The effect description a room layer keeps beside its effect object: the
// effect type's name, named parameter values and the single-layer flag.
// Every record owns all of its texts and blocks. Main thread only.
#pragma once
#include <cstdint>

enum EffectParamKind : int32_t {
    EffectParam_Float = 1,    // value count x f32
    EffectParam_Int = 2,      // value count x i32
    EffectParam_Bool = 3,     // value count bytes
    EffectParam_Sampler = 4,  // value count owned texts (sprite names)
};

struct LayerEffectParam {
    char* name = nullptr;
    int32_t kind = 0;
    int32_t valueCount = 0;
    void* values = nullptr;  // by kind; a char* array for kind 4

    LayerEffectParam() = default;
    ~LayerEffectParam();
    LayerEffectParam(const LayerEffectParam&) = delete;
    LayerEffectParam& operator=(const LayerEffectParam&) = delete;
};

struct LayerEffectParams {
    char* typeName = nullptr;
    int32_t paramCount = 0;
    LayerEffectParam* params = nullptr;  // always an array once built, also for count 0
    bool affectsSingleLayerOnly = true;

    LayerEffectParams() = default;
    // Deep copy: every text and block is duplicated.
    explicit LayerEffectParams(const LayerEffectParams& source);
    ~LayerEffectParams();
    LayerEffectParams& operator=(const LayerEffectParams&) = delete;

    // Makes a new array of count zeroed entries (freeing any old one).
    void AllocateParams(int32_t count);
};
