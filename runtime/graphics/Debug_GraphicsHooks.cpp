/*
 * Answers three requests of the debugger link: a block of render-state words, lists of live
 * textures and surfaces, and the pixels of one texture or surface. Debug_InstallGraphicsHooks
 * stores the callbacks in g_debugShellHooks, and they keep no state between calls. A surface id is
 * resolved to its texture first, so both kinds of pixel request share one read path.
 */
#include "graphics/Debug_GraphicsHooks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/MemoryManager.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Surface.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/TextureCopy.h"
#include "graphics/textures/TextureTable.h"
#include "script/Debug_NetworkInterface.h"

namespace {

void RenderState(uint32_t words[DEBUG_RENDER_STATE_WORDS]) {
    std::vector<uint8_t> states;
    const int n = RenderStateManager::WriteStates(&states);
    // The last three words are kept for the draw colour, the draw alpha and a zero, so state words
    // beyond that limit are dropped.
    for (int i = 0; i < n && i < DEBUG_RENDER_STATE_WORDS - 3; ++i)
        std::memcpy(&words[i], states.data() + 4 * static_cast<size_t>(i), 4);
    // Draw_GetAlpha divides the kept byte by 255, so lround gives the byte back where a plain cast
    // could land one below it.
    words[DEBUG_RENDER_STATE_WORDS - 3] = Draw_GetColour();
    // The draw alpha as it is kept: its byte, 0 to 255.
    words[DEBUG_RENDER_STATE_WORDS - 2] = static_cast<uint32_t>(std::lround(Draw_GetAlpha() * 255.0f));
    words[DEBUG_RENDER_STATE_WORDS - 1] = 0;
}

void Resources(std::vector<int32_t>* textures, std::vector<int32_t>* surfaces) {
    for (int i = 0; i < Texture_Count(); ++i)
        if (Texture_GetEntry(i) != nullptr) textures->push_back(i);
    // Surfaces go out as flat pairs, id then texture id, so two entries stand for one surface.
    for (const int32_t id : GR_Surface_Ids()) {
        const GRSurface* s = GR_Surface_Get(id);
        if (s == nullptr) continue;
        surfaces->push_back(id);
        surfaces->push_back(s->textureId);
    }
}

// The whole texture as RGBA8 rows; false without a device, for a surface id
// or texture index that names nothing, or for another pixel format.
bool ReadPixels(int32_t id, bool isTexture, int32_t* textureIndex, int32_t* surfaceId, uint32_t* width,
                uint32_t* height, std::vector<uint8_t>* pixels) {
    if (!GR_D3D_IsReady()) return false;
    // Batched vertices may still draw into this texture, so they are sent before the pixels are
    // read.
    VertexBuilder_Flush();
    int32_t index = id;
    if (!isTexture) {
        const GRSurface* s = GR_Surface_Get(id);
        if (s == nullptr) return false;
        index = s->textureId;
    }
    if (index < 0 || index >= Texture_Count() || Texture_GetEntry(index) == nullptr) return false;
    GRTexture* native = Texture_GetNative(index);
    if (native == nullptr || native->format != eSurface_RGBA8 || native->width <= 0 || native->height <= 0)
        return false;
    void* block = GR_Texture_GetPixels(native, 0, 0, native->width, native->height);
    if (block == nullptr) return false;
    const size_t bytes = static_cast<size_t>(native->width) * static_cast<size_t>(native->height) * 4;
    const auto* p = static_cast<const uint8_t*>(block);
    pixels->assign(p, p + bytes);
    // The bytes are copied by now, and the block is this function's to free.
    MemFree(block);
    *textureIndex = index;
    *surfaceId = isTexture ? -1 : id;
    *width = static_cast<uint32_t>(native->width);
    *height = static_cast<uint32_t>(native->height);
    return true;
}

}  // namespace

void Debug_InstallGraphicsHooks() {
    g_debugShellHooks.renderState = RenderState;
    g_debugShellHooks.resources = Resources;
    g_debugShellHooks.readPixels = ReadPixels;
}
