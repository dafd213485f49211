/*
 * Draws one image, letterboxed, as a quad in window pixels, with a pause between frames. The file
 * bytes and the texture are made on the first draw and kept in file-level state, so later frames
 * reuse them until a call with a negative frame releases both. Splash_Show runs that cycle between
 * the device's start and end of each frame and finishes with the release.
 */
#include "shell/Splash.h"

#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Present.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/view/Matrix.h"
#include "platform/Files.h"
#include "shell/Window.h"

namespace {

constexpr const char* kSplashFile = "splash.png";

uint8_t* g_image = nullptr;  // the file image; once a texture is made, its source
size_t g_imageSize = 0;
GRTexture* g_texture = nullptr;
bool g_textureTried = false;
int32_t g_calls = 0;  // process lifetime
void (*g_sleep)(int64_t) = nullptr;

void Wait(int64_t micros) {
    if (g_sleep)
        g_sleep(micros);
    else
        Timing_Sleep(micros, false);
}

// The batcher's 24-byte layout: texture coordinates, packed colour, position.
struct SplashVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
// 8 bytes of texture coordinates, 4 of colour and 12 of position. Splash_Draw passes the same 24
// to the vertex builder, so a change of layout must reach both places.
static_assert(sizeof(SplashVertex) == 24);

}  // namespace

void Splash_SetSleepHook(void (*sleep)(int64_t)) { g_sleep = sleep; }

bool Splash_IsAvailable() { return File_ExistsInBundle(kSplashFile); }

SplashRect Splash_Fit(int w, int h, int iw, int ih) {
    SplashRect r{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)};
    if (h == 0 || ih == 0) return r;
    const float a = static_cast<float>(iw) / static_cast<float>(ih);
    const float ratio = static_cast<float>(w) / static_cast<float>(h);
    // A 400 x 300 image in a 1600 x 900 window has a = 1.333 and ratio = 1.778, so m = 0.125 and
    // the image spans x 200 to 1400 at full height.
    if (ratio > a) {
        // Bars left and right.
        const float m = (1.0f - a / ratio) / 2.0f;
        r.x0 = static_cast<float>(w) * m;
        r.x1 = static_cast<float>(w) * (1.0f - m);
    } else if (ratio < a) {
        // Bars above and below.
        const float m = (1.0f - ratio / a) / 2.0f;
        r.y0 = static_cast<float>(h) * m;
        r.y1 = static_cast<float>(h) * (1.0f - m);
    }
    return r;
}

int32_t Splash_Draw(int32_t frame) {
    if (frame < 0) {
        // A texture owns the file image as its source and frees it with itself.
        if (g_texture)
            GR_Texture_Free(g_texture);
        else
            MemFree(g_image);
        g_texture = nullptr;
        // Cleared along with the pointers so that a later draw loads and decodes the file again;
        // g_calls is kept.
        g_textureTried = false;
        g_image = nullptr;
        g_imageSize = 0;
        return g_calls;
    }
    if (!Splash_IsAvailable()) return 0;
    if (g_image == nullptr) {
        g_image = File_LoadFromBundle(kSplashFile, &g_imageSize);
        if (g_image == nullptr) return 0;
    }
    if (!g_textureTried) {
        // An image that cannot be decoded gives no texture: the quad is then drawn white.
        g_textureTried = true;
        ImageInfo info{};
        // The size is passed on as an int, so a larger file is not decoded and gets the white quad
        // too.
        if (g_imageSize <= 0x7fffffff)
            g_texture = GR_Texture_CreateFromImage(g_image, static_cast<int>(g_imageSize), &info, 0, false, true);
    }

    const int w = GR_GetWindowWidth(), h = GR_GetWindowHeight();
    // Without a texture the window's own size stands in, so the fit leaves no bars and the white
    // quad fills the window.
    int iw = w, ih = h;
    if (g_texture && g_texture->width > 0 && g_texture->height > 0) {
        iw = g_texture->width;
        ih = g_texture->height;
    }
    const SplashRect r = Splash_Fit(w, h, iw, ih);

    // Window pixels, y down: an orthographic view over (0, 0)..(w, h).
    const float cx = static_cast<float>(w) / 2.0f, cy = static_cast<float>(h) / 2.0f;
    float view[16], projection[16];
    const float eye[3] = {cx, cy, -16000.0f}, target[3] = {cx, cy, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    Matrix_LookAt(view, eye, target, up);
    // The negative height turns the y axis so that y grows downwards. With the eye at z -16000,
    // the quad's z of 0.5 lies about midway in the depth range of 1 to 32000.
    Matrix_Ortho(projection, static_cast<float>(w), -static_cast<float>(h), 1.0f, 32000.0f);
    float identity[16];
    Matrix_Identity(identity);
    GR_SetMatrix(eMatrix_World, identity);
    GR_SetMatrix(eMatrix_View, view);
    GR_SetMatrix(eMatrix_Projection, projection);

    auto* v = static_cast<SplashVertex*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, g_texture, 24, 6));
    if (v) {
        const uint32_t white = 0xFFFFFFFFu;
        v[0] = {0.0f, 0.0f, white, r.x0, r.y0, 0.5f};
        v[1] = {1.0f, 0.0f, white, r.x1, r.y0, 0.5f};
        v[2] = {1.0f, 1.0f, white, r.x1, r.y1, 0.5f};
        v[3] = v[2];
        v[4] = {0.0f, 1.0f, white, r.x0, r.y1, 0.5f};
        v[5] = v[0];
    }

    // As the release does not reset g_calls, a first showing waits four times (2 seconds) and a
    // later one five times.
    if (g_calls > 0) Wait(500000);
    return ++g_calls;
}

void Splash_Show(bool headless) {
    if (headless || !Splash_IsAvailable()) return;
    const bool interpolation = GR_GetTextureInterpolation();
    GR_SetTextureInterpolation(true);
    for (int frame = 0; frame < 5; ++frame) {
        Start_Frame();
        GR_D3D_Clear(0.0f, 0.0f, 0.0f, 1.0f);
        Splash_Draw(frame);
        End_Frame(true);
        Window_ProcessMessages();
        VertexBuilder_Flush();
    }
    GR_SetTextureInterpolation(interpolation);
    Splash_Draw(-1);
}
