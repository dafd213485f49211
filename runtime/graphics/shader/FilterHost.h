// The shader filter host: the script object behind a layer effect whose work
// is one full-target pass of a game shader. Its members hold the filter's
// parameter values; its native methods ("layer_begin", "layer_end", "step",
// "room_start", "room_end", "cleanup", "@@Dispose@@") are what the room draw
// and the effect manager call.
//
// Single-layer filters redirect the layer into a cleared temporary surface at
// "layer_begin" and draw that surface through the shader onto the real target
// at "layer_end" with premultiplied-alpha blending. Whole-target filters draw
// everything on the current target through the shader into a temporary copy
// at "layer_end" and copy it back. Both act only during the room's main Draw
// event. The shader sees the host uniforms tw_vTime, tw_pTime (seconds since
// the first step), tw_pSurfaceDimensions, tw_pSurfaceTexelSize,
// tw_pCamOffset and tw_pPreMultiplyAlpha; each parameter binds by name to a
// uniform, or for a sampler to a sampler slot plus the uniforms
// "<name>Dimensions" and "<name>TexelSize". Main thread only.
#pragma once
#include <cstdint>

#include "core/ObjectBase.h"
#include "graphics/effects/EffectInfo.h"

class CShader;

class FilterHost : public ZVObjectBase {
public:
    // Registers the object (kind 21), adds the seven members, looks up the
    // host uniforms in the shader (when given) and binds the parameters.
    FilterHost(CShader* shader, EffectInfo* info);
    // Frees the three handle arrays. Free and ThreadFree are the base ones,
    // which delete an object of this kind after releasing its members.
    ~FilterHost() override;

    // Per parameter: its uniform handle (a sampler: its sampler slot), and for
    // a sampler the handles of "<name>Dimensions" and "<name>TexelSize" (-1
    // for the others). Nothing without a shader and an info.
    void BindParameters();
    // The first call starts the timer at now; later calls measure from it.
    void Step(int64_t now);
    void LayerBegin();
    void LayerEnd();
    // "room_end": frees the single-layer surface (not forced).
    void RoomEnd();

    CShader* shader = nullptr;
    EffectInfo* info = nullptr;
    int32_t tempSurface = -1;
    int64_t startTime = -1;  // microseconds; -1 before the first step
    int64_t elapsed = 0;     // microseconds from startTime to the latest step
    int32_t vTimeUniform = -1;
    int32_t pTimeUniform = -1;
    int32_t surfaceDimensionsUniform = -1;
    int32_t surfaceTexelSizeUniform = -1;
    int32_t camOffsetUniform = -1;
    int32_t preMultiplyAlphaUniform = -1;
    int32_t* paramHandles = nullptr;
    int32_t* paramDimensionHandles = nullptr;
    int32_t* paramTexelSizeHandles = nullptr;
};

// The host that a native method was called on: self when it is a FilterHost
// (object kind 21), else null.
FilterHost* FilterHost_FromSelf(CInstance* self);
