// Stand-in for native textures: binding records the texture and tells the state cache; no GL texture exists yet.
#include "graphics/device/GR_Texture.h"

#include "graphics/device/RenderStateManager.h"
#include "graphics/device/StateManagerM.h"

void GR_SetTexture(int stage, GRTexture* texture) {
    if (stage < 0 || stage >= SAMPLER_STAGE_COUNT) return;
    RenderStateManager::SetTexture(stage, texture);
    GR_D3D_NoteTextureBound(stage, texture != nullptr);
}
