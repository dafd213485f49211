// The shader filter host: members, parameter binding and the two draw passes.
#include "graphics/shader/FilterHost.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Fetch.h"
#include "core/Method.h"
#include "core/Timing.h"
#include "graphics/Draw_Frame.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/LayerEffectParams.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/ShaderM.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/effects/EffectsManager.h"
#include "graphics/shader/Shader.h"
#include "graphics/shader/ShaderBuiltins.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/Camera.h"
#include "world/Event.h"

namespace {

// Shared by all hosts: each constructor hands its address to InitNativeStruct.
ZVObjectBase* g_prototype = nullptr;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// LayerBegin and LayerEnd both test this, so a surface pushed by one is popped by the other within
// the same kind of pass; in other draw events both do nothing.
bool InMainDrawPass() { return g_currentEventType == EVENT_DRAW && g_currentEventNumber == 0; }

void SetIdentityMatrices() {
    GR_SetMatrix(eMatrix_World, kIdentity);
    GR_SetMatrix(eMatrix_View, kIdentity);
    GR_SetMatrix(eMatrix_Projection, kIdentity);
}

// 1 / size, 0 for a size below 1 (an empty surface gives no infinite texel).
float Reciprocal(float size) { return size < 1.0f ? 0.0f : 1.0f / size; }

// The quad that covers the whole target under identity matrices.
void DrawFullTarget(int32_t surface, float w, float h) {
    // The sign picks the edge the quad starts from. With a 600 pixel high surface and s = 1 it
    // runs from y = 1 down by 600 * 2/600 to -1; with s = -1 it runs from -1 up to 1. In x it
    // always goes from -1 to 1.
    const float s = static_cast<float>(GR_GetYSign());
    GR_Surface_DrawExt(surface, -1.0f, s, 2.0f / w, s * (-2.0f / h), 0.0f, 0xFFFFFF, 1.0f);
    // The quad must be submitted now, because callers change the target, shader and blend state
    // straight afterwards.
    VertexBuilder_Flush();
}

// ---- native members ----

void NativeCleanup(RValue&, CInstance* self, CInstance*, int, RValue*) {
    if (FilterHost* h = FilterHost_FromSelf(self)) h->tempSurface = -1;
}
void NativeStep(RValue&, CInstance* self, CInstance*, int, RValue*) {
    if (FilterHost* h = FilterHost_FromSelf(self)) h->Step(Timing_Time());
}
void NativeLayerBegin(RValue&, CInstance* self, CInstance*, int, RValue*) {
    if (FilterHost* h = FilterHost_FromSelf(self)) h->LayerBegin();
}
void NativeLayerEnd(RValue&, CInstance* self, CInstance*, int, RValue*) {
    if (FilterHost* h = FilterHost_FromSelf(self)) h->LayerEnd();
}
// Nothing to prepare: the temporary surface is taken per layer in LayerBegin, not per room.
void NativeRoomStart(RValue&, CInstance*, CInstance*, int, RValue*) {}
void NativeRoomEnd(RValue&, CInstance* self, CInstance*, int, RValue*) {
    if (FilterHost* h = FilterHost_FromSelf(self)) h->RoomEnd();
}

// Uploads a sampler parameter: the sprite's frame 0 on the stage, its size
// and texel size, and the stage's addressing and filtering from the options.
void BindSamplerParameter(const EffectParamInfo& p, int32_t stage, int32_t dimensions, int32_t texelSize,
                          const RValue& value) {
    const CSprite* sprite = Sprite_Get(ZVGI32(&value, 0));
    // Without a usable bitmap sprite neither the stage nor the two size uniforms are touched.
    if (sprite == nullptr || sprite->type == SPRITE_VECTOR || sprite->type == SPRITE_SKELETON) return;
    // An out-of-range stage skips only the texture and, further down, the sampler states; the size
    // uniforms are still uploaded.
    if (stage >= 0 && stage < SAMPLER_STAGE_COUNT) {
        // The handle is resolved as texture_set_stage resolves it.
        const ShaderTextureHandle t = Shader_ResolveTextureHandle(static_cast<int64_t>(sprite->GetTexture(0)));
        if (t.kind == ShaderTextureHandle::Texture) {
            const TextureEntry* e = Texture_GetEntry(t.texture);
            GR_SetTexture(stage, e != nullptr ? e->texture : nullptr);
        } else if (t.kind == ShaderTextureHandle::None) {
            GR_SetTexture(stage, nullptr);
        }
    }
    const float w = static_cast<float>(sprite->width), h = static_cast<float>(sprite->height);
    const float dims[4] = {w, h, 0.0f, 0.0f};
    // A 64 x 32 sprite gives dimensions (64, 32) and texel size (0.015625, 0.03125).
    const float texel[4] = {Reciprocal(w), Reciprocal(h), 0.0f, 0.0f};
    Shader_SetUniformF(dimensions, 2, dims);
    Shader_SetUniformF(texelSize, 2, texel);
    if (stage < 0 || stage >= SAMPLER_STAGE_COUNT) return;
    // Repeat selects 0 and its absence 1, for both axes alike; the filter flag likewise drives
    // magnification and minification together.
    const uint32_t address = p.repeat ? 0u : 1u;
    const uint32_t filter = p.filter ? 1u : 0u;
    RenderStateManager::SetSamplerState(stage, eSamplerState_AddressU, address);
    RenderStateManager::SetSamplerState(stage, eSamplerState_AddressV, address);
    RenderStateManager::SetSamplerState(stage, eSamplerState_MagFilter, filter);
    RenderStateManager::SetSamplerState(stage, eSamplerState_MinFilter, filter);
}

}  // namespace

// Checks the object kind before the downcast and gives null for any other self, which is why the
// native members do nothing when called on a foreign object.
FilterHost* FilterHost_FromSelf(CInstance* self) {
    auto* object = reinterpret_cast<ZVObjectBase*>(self);
    if (object == nullptr || object->objectKind != OBJECT_KIND_FILTER_HOST) return nullptr;
    return static_cast<FilterHost*>(object);
}

// Builds the script-visible object: the native members are added as variables of the host, then
// the handles of the built-in uniforms are looked up once so that LayerEnd need not search by name
// on each draw. Without a shader those lookups are skipped and BindParameters returns at once.
FilterHost::FilterHost(CShader* shader_, EffectInfo* info_) : ZVObjectBase(0, 0xFFFFFF), shader(shader_), info(info_) {
    // FilterHost_FromSelf recognises a host by this value; without it every native member would be
    // a no-op.
    objectKind = OBJECT_KIND_FILTER_HOST;
    RegisterWithCollector();
    InitNativeStruct(&g_prototype, "FilterHost", "FilterHostPrototype", nullptr, 0);
    AddObject("cleanup", JS_CreateNativeFunction(NativeCleanup, 0, false), 0);
    AddObject("step", JS_CreateNativeFunction(NativeStep, 0, false), 0);
    AddObject("layer_begin", JS_CreateNativeFunction(NativeLayerBegin, 1, false), 0);
    AddObject("layer_end", JS_CreateNativeFunction(NativeLayerEnd, 1, false), 0);
    AddObject("room_start", JS_CreateNativeFunction(NativeRoomStart, 0, false), 0);
    AddObject("room_end", JS_CreateNativeFunction(NativeRoomEnd, 0, false), 0);
    AddObject("@@Dispose@@", JS_CreateNativeFunction(NativeCleanup, 0, false), 0);
    if (shader != nullptr) {
        vTimeUniform = Shader_GetUniform(shader, "tw_vTime");
        pTimeUniform = Shader_GetUniform(shader, "tw_pTime");
        surfaceDimensionsUniform = Shader_GetUniform(shader, "tw_pSurfaceDimensions");
        surfaceTexelSizeUniform = Shader_GetUniform(shader, "tw_pSurfaceTexelSize");
        camOffsetUniform = Shader_GetUniform(shader, "tw_pCamOffset");
        preMultiplyAlphaUniform = Shader_GetUniform(shader, "tw_pPreMultiplyAlpha");
    }
    BindParameters();
}

FilterHost::~FilterHost() {
    delete[] paramHandles;
    delete[] paramDimensionHandles;
    delete[] paramTexelSizeHandles;
}

// Resolves each effect parameter to its shader handle, in three arrays indexed like info->params.
// It can be called again, since the old arrays are freed first; with no shader or no info the
// existing arrays stay as they are.
void FilterHost::BindParameters() {
    if (shader == nullptr || info == nullptr) return;
    delete[] paramHandles;
    delete[] paramDimensionHandles;
    delete[] paramTexelSizeHandles;
    // Nulled before the early return below, so an effect without parameters leaves no dangling
    // pointers for the destructor or a later call. LayerEnd also takes a null paramHandles to mean
    // there is nothing to upload.
    paramHandles = paramDimensionHandles = paramTexelSizeHandles = nullptr;
    if (info->paramCount <= 0 || info->params == nullptr) return;
    const int n = info->paramCount;
    paramHandles = new int32_t[n]();
    paramDimensionHandles = new int32_t[n]();
    paramTexelSizeHandles = new int32_t[n]();
    std::string name;
    for (int j = 0; j < n; ++j) {
        const EffectParamInfo& p = info->params[j];
        const char* pname = p.name != nullptr ? p.name : "";
        if (p.type == EffectParam_Sampler) {
            // For a sampler the handle is a texture stage, not a uniform. A parameter called
            // "noise" also looks up the uniforms "noiseDimensions" and "noiseTexelSize".
            paramHandles[j] = Shader_GetSamplerIndex(shader, pname);
            name = std::string(pname) + "Dimensions";
            paramDimensionHandles[j] = Shader_GetUniform(shader, name.c_str());
            name = std::string(pname) + "TexelSize";
            paramTexelSizeHandles[j] = Shader_GetUniform(shader, name.c_str());
        } else {
            paramHandles[j] = Shader_GetUniform(shader, pname);
            paramDimensionHandles[j] = -1;
            paramTexelSizeHandles[j] = -1;
        }
    }
}

// The first call only records the starting time. Elapsed is then measured from that start rather
// than summed step by step, so no rounding builds up: a start at 5000000 and a step at 6500000
// give 1500000, which LayerEnd uploads as 1.5 seconds.
void FilterHost::Step(int64_t now) {
    if (startTime < 0) {
        startTime = now;
        return;
    }
    elapsed = now - startTime;
}

// Frees a surface still held when the room ends. After a completed LayerEnd the id is already -1
// and nothing is freed.
void FilterHost::RoomEnd() {
    if (tempSurface != -1) GR_Surface_Free(tempSurface, false);
    tempSurface = -1;
}

// Redirects the layer into a temporary surface when the host's own twAffectsSingleLayerOnly
// variable is true. Otherwise it changes nothing, and with tempSurface at -1 LayerEnd filters
// everything drawn to the target so far. After success the target and render states stay pushed
// until LayerEnd pops them.
void FilterHost::LayerBegin() {
    if (!InMainDrawPass()) return;
    if (!HasOwnVariable("twAffectsSingleLayerOnly")) return;
    const RValue* single = FindSlotByName(this, "twAffectsSingleLayerOnly");
    if (single == nullptr || !ZVGB(single, 0)) return;

    int width = 0, height = 0;
    const int32_t target = GR_Surface_GetTarget();
    // The surface matches the current target, or the back buffer when no surface is the target, so
    // the layer is composited back at the same size.
    if (target >= 0 && GR_Surface_Exists(target)) {
        width = GR_Surface_GetWidth(target);
        height = GR_Surface_GetHeight(target);
    } else {
        GR_GetBackbufferSize(&width, &height);
    }
    const int32_t surface = EffectsManager::AcquireTempSurface(width, height);
    // Nothing has been pushed yet, so the layer is simply drawn to the normal target.
    if (surface < 0) return;
    tempSurface = surface;

    CCamera* active = g_CameraManager.GetActive();
    // Cloned before the push because the camera active afterwards may carry another view; the
    // clone keeps the area and matrices in force now.
    CCamera* clone = active != nullptr ? g_CameraManager.Clone(active->GetId()) : nullptr;

    // On failure the clone and the surface are given back and the id reset, so LayerEnd does not
    // try to pop a target that was never pushed.
    if (!GR_Surface_PushTarget(0, tempSurface)) {
        if (clone != nullptr) g_CameraManager.Destroy(clone->GetId());
        EffectsManager::ReleaseTempSurface(tempSurface);
        tempSurface = -1;
        return;
    }
    // Pixels the layer never touches must stay at zero colour and alpha, so that compositing
    // leaves the background there unchanged.
    Draw_ClearAlpha(0, 0.0f);

    if (clone != nullptr) {
        // The layer is drawn into the surface with the view in force before the push.
        CCamera* now = g_CameraManager.GetActive();
        if (now != nullptr) {
            Camera_SetViewArea(clone->GetViewX(), clone->GetViewY(), clone->GetViewWidth(), clone->GetViewHeight(),
                               clone->GetViewAngle(), now);
            // The matrices are copied after the view area, so the clone's own matrices are the
            // ones in place when Apply runs.
            now->SetViewMat(clone->ViewMat());
            now->SetProjMat(clone->ProjMat());
            now->Apply();
        }
        g_CameraManager.Destroy(clone->GetId());
    }

    // Paired with the first PopStates in LayerEnd. States are pushed after the target and
    // therefore popped before it.
    RenderStateManager::PushStates();
    // Standard blending adds each pixel's alpha onto the cleared surface the
    // way premultiplied compositing expects.
    if (RenderStateManager::GetRenderState(eRenderState_SeparateAlphaBlendEnable) == 0 &&
        RenderStateManager::GetRenderState(eRenderState_SrcBlend) == eBlend_SrcAlpha &&
        RenderStateManager::GetRenderState(eRenderState_DestBlend) == eBlend_InvSrcAlpha) {
        // Resulting alpha is source * (1 - destination) + destination. Two layers of alpha 0.5
        // over the cleared surface give 0.5 and then 0.75, where the plain factors would give 0.25
        // and then 0.375. Any other blend mode is left as it was set.
        RenderStateManager::SetRenderState(eRenderState_SeparateAlphaBlendEnable, 1);
        RenderStateManager::SetRenderState(eRenderState_SrcBlendAlpha, eBlend_InvDestAlpha);
        RenderStateManager::SetRenderState(eRenderState_DestBlendAlpha, eBlend_One);
    }
}

// Runs the shader over the finished image in one of two ways. For a single layer, the temporary
// surface is drawn once through the shader and blended onto the target below it. Otherwise the
// target is drawn through the shader into a copy, and the copy is drawn back without a shader,
// since a surface cannot be read and written in the same draw. Shader, states, matrices and depth
// are restored at the end.
void FilterHost::LayerEnd() {
    if (!InMainDrawPass()) return;
    int32_t source = GR_Surface_GetTarget();
    if (source < 0 || !GR_Surface_Exists(source)) return;
    // Measured before any pop: in the single-layer case the current target is still the temporary
    // surface.
    const int wi = GR_Surface_GetWidth(source), hi = GR_Surface_GetHeight(source);
    const float w = static_cast<float>(wi), h = static_cast<float>(hi);

    const bool single = tempSurface != -1;
    int32_t copy = -1;
    if (single) {
        // Undoes LayerBegin in reverse order, so what is saved below is the state of the outer
        // target, to be restored after the draw.
        RenderStateManager::PopStates(true);
        GR_Surface_PopTarget();
        source = tempSurface;
    } else {
        copy = EffectsManager::AcquireTempSurface(wi, hi);
        // Without a copy the image stays unfiltered; nothing has been changed yet that would need
        // restoring.
        if (copy < 0) return;
    }

    CShader* previous = Shader_Current();
    RenderStateManager::PushStates();
    float world[16], view[16], projection[16];
    GR_GetMatrix(eMatrix_World, world);
    GR_GetMatrix(eMatrix_View, view);
    GR_GetMatrix(eMatrix_Projection, projection);
    // Draw depth is saved apart from the render states and matrices because it is set to 0 for the
    // quads.
    const float depth = GR_GetDrawDepth();
    float camX = 0.0f, camY = 0.0f;
    // Read before the copy becomes the target, so the offset belongs to the view the scene was
    // drawn with. Without an active camera it is 0, 0.
    if (const CCamera* cam = g_CameraManager.GetActive()) {
        camX = cam->GetViewX();
        camY = cam->GetViewY();
    }

    if (!single) GR_Surface_PushTarget(0, copy);

    Shader_SetPending(shader);
    Shader_Apply();

    RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
    RenderStateManager::SetRenderState(eRenderState_ZWriteEnable, 0);
    // With blending off the shader's result replaces the copy's pixels, alpha included, so old
    // contents of a reused surface cannot show through.
    RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 0);
    RenderStateManager::SetRenderState(eRenderState_ColorWriteEnable, 0xFFFFFFFFu);
    RenderStateManager::SetRenderState(eRenderState_CullMode, 0);
    // Must follow the target push, and the quad's coordinates are already in clip space, so any
    // remaining view or projection would misplace it.
    SetIdentityMatrices();

    // Divided in double, because a float holds whole microseconds exactly only up to about 16.8
    // seconds.
    const float seconds = static_cast<float>(static_cast<double>(elapsed) / 1000000.0);
    const float time[4] = {seconds, 0, 0, 0};
    const float dims[4] = {w, h, 0, 0};
    const float texel[4] = {Reciprocal(w), Reciprocal(h), 0, 0};
    const float cam[4] = {camX, camY, 0, 0};
    // Tells the shader whether its input is premultiplied: 1 for the layer surface, 0 for the
    // whole target.
    const float premultiply[4] = {single ? 1.0f : 0.0f, 0, 0, 0};
    Shader_SetUniformF(vTimeUniform, 1, time);
    Shader_SetUniformF(pTimeUniform, 1, time);
    Shader_SetUniformF(surfaceDimensionsUniform, 2, dims);
    Shader_SetUniformF(surfaceTexelSizeUniform, 2, texel);
    Shader_SetUniformF(camOffsetUniform, 2, cam);
    Shader_SetUniformF(preMultiplyAlphaUniform, 1, premultiply);

    if (info != nullptr && paramHandles != nullptr) {
        for (int j = 0; j < info->paramCount; ++j) {
            const EffectParamInfo& p = info->params[j];
            // Values are read from the host's own variables at each draw, so script changes take
            // effect on the next one. A parameter without such a variable is not uploaded here.
            if (p.name == nullptr || !HasOwnVariable(p.name)) continue;
            const RValue* v = FindSlotByName(this, p.name);
            if (v == nullptr) continue;
            const int32_t handle = paramHandles[j];
            // Arrays upload all their elements for float, int and bool parameters; a sampler
            // parameter holding an array is ignored, as the branch ends in continue.
            if (v->Kind() == VALUE_ARRAY) {
                RefDynamicArrayOfRValue* a = v->arr;
                if (a == nullptr) continue;
                const int32_t n = a->GetLength();
                if (p.type == EffectParam_Float) {
                    std::vector<float> values(size_t(n > 0 ? n : 0));
                    for (int32_t i = 0; i < n; ++i) values[size_t(i)] = static_cast<float>(ZVGR(a->items, i));
                    Shader_SetUniformFArray(handle, n, values.data());
                } else if (p.type == EffectParam_Int || p.type == EffectParam_Bool) {
                    // Integers travel through the float setter as their own bits.
                    std::vector<int32_t> values(size_t(n > 0 ? n : 0));
                    for (int32_t i = 0; i < n; ++i) values[size_t(i)] = ZVGI32(a->items, i);
                    std::vector<float> bits(values.size());
                    // Copies bit patterns rather than converting: the integer 1 must arrive as the
                    // bits 0x00000001, not as the float 1.0. The empty case skips memcpy, whose
                    // pointers could be null.
                    if (!values.empty()) std::memcpy(bits.data(), values.data(), values.size() * sizeof(int32_t));
                    Shader_SetUniformFArray(handle, n, bits.data());
                }
                continue;
            }
            if (p.type == EffectParam_Float) {
                const float f[4] = {static_cast<float>(ZVGR(v, 0)), 0, 0, 0};
                Shader_SetUniformF(handle, 1, f);
            } else if (p.type == EffectParam_Int || p.type == EffectParam_Bool) {
                const int32_t i[4] = {ZVGI32(v, 0), 0, 0, 0};
                Shader_SetUniformI(handle, 1, i);
            } else if (p.type == EffectParam_Sampler) {
                // Here the handle serves as the texture stage, as BindParameters stored it.
                BindSamplerParameter(p, handle, paramDimensionHandles[j], paramTexelSizeHandles[j], *v);
            }
        }
    }

    if (single) {
        // The layer's surface holds premultiplied colour.
        RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 1);
        RenderStateManager::SetRenderState(eRenderState_SeparateAlphaBlendEnable, 0);
        RenderStateManager::SetRenderState(eRenderState_SrcBlend, eBlend_One);
        // Result is source + destination * (1 - alpha). A premultiplied 0.4 with alpha 0.5 over
        // 0.6 gives 0.4 + 0.3 = 0.7; a source alpha factor would apply alpha a second time.
        RenderStateManager::SetRenderState(eRenderState_DestBlend, eBlend_InvSrcAlpha);
    }

    GR_SetDrawDepth(0.0f);
    DrawFullTarget(source, w, h);

    if (single) {
        // The id is reset with the release, so the next LayerEnd or RoomEnd does not use or free a
        // surface already handed back.
        EffectsManager::ReleaseTempSurface(tempSurface);
        tempSurface = -1;
    } else {
        // The original target must be current again before the copy is drawn, and the matrices are
        // set anew after the change of target.
        GR_Surface_PopTarget();
        SetIdentityMatrices();
        // No shader for the way back, or the filter would be applied twice. Blending is still off,
        // so the copy overwrites the target.
        Shader_SetPending(nullptr);
        Shader_Apply();
        DrawFullTarget(copy, w, h);
        EffectsManager::ReleaseTempSurface(copy);
    }

    // Matches the PushStates in this method, not the one in LayerBegin.
    RenderStateManager::PopStates(true);
    Shader_SetPending(previous);
    Shader_Apply();
    GR_SetDrawDepth(depth);
    // Matrices go back last, after the target changes, so the following layers draw with the view
    // they had before.
    GR_SetMatrix(eMatrix_World, world);
    GR_SetMatrix(eMatrix_View, view);
    GR_SetMatrix(eMatrix_Projection, projection);
}
