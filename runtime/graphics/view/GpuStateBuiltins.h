// The script face of the render-state manager and the device's 8 lights:
// the gpu_set_*/gpu_get_* builtins, the state stack and state maps, the light
// builtins with their script-side light table, and the two flush builtins.
// Main thread only (gpu_get_state/gpu_set_state hold DsMutex).
#pragma once
#include <cstdint>

// draw_texture_flush and draw_flush (always registered).
void GpuState_RegisterFlushFunctions();
// The GPU-state and light builtins (layer mode).
void GpuState_RegisterFunctions();

// The device light table behind the lighting constants: an index above 7 is
// ignored; each change rebuilds the lighting buffer and marks it dirty.
void GR_D3D_SetDirectionalLight(int index, float x, float y, float z, uint32_t colour);
void GR_D3D_SetPointLight(int index, float x, float y, float z, float range, uint32_t colour);
void GR_D3D_EnableLight(int index, bool enabled);
void GR_D3D_SetAmbientColour(uint32_t colour);
// No light enabled, lighting off, ambient (0, 0, 0, 1); the script table cleared.
void GpuState_ResetLights();

// The script light table as the shaders' built-in light uniforms take it:
// the ambient colour, and per light its direction, position with range,
// colour and enable factor (1 or 0).
struct GpuLightInputs {
    uint32_t ambient = 0;
    float direction[8][4] = {};
    float posRange[8][4] = {};
    float colour[8][4] = {};
    float enabled[8] = {};
};
void GpuState_GetLightInputs(GpuLightInputs* out);

// The state-map key tables: 18 render states, 10 sampler kinds.
struct GpuStateKey {
    const char* key;
    int id;
    bool isFloat;
};
extern const GpuStateKey kRenderStateKeyTable[18];
extern const GpuStateKey kSamplerStateKeyTable[10];
