// A display device for tests: one hidden main window (the offscreen video
// driver under CTest) with the GL device behind it, opened once per test
// program and kept until the program ends, plus small drawing helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "graphics/DrawState.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/StateManagerM.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Gpu.h"
#include "platform/Window.h"
#include "shell/GameOptions.h"
#include "shell/Window.h"

namespace gpu_test {

constexpr int kWindowW = 160;
constexpr int kWindowH = 96;

struct Device {
    bool open = false;
    std::string why;
};

// Makes the window of that size and the device behind it with those display flags.
inline Device MakeWindowDevice(int w, int h, uint32_t displayFlags) {
    Device d;
    if (!PlatformWindow_VideoAvailable(&d.why)) return d;
    GR_DisplayFlags = displayFlags;
    if (!Window_Create(w, h)) {
        d.why = "the window could not be made";
        return d;
    }
    if (!GR_D3D_Init(Window_Get(), w, h, displayFlags)) {
        d.why = std::string("no device: ") + GR_D3D_GetLastReport();
        return d;
    }
    d.open = true;
    return d;
}

// Opens the window and the device on first use.
inline Device& OpenDevice() {
    static Device device = MakeWindowDevice(kWindowW, kWindowH, 0);
    return device;
}

// A pixel as read back: red, green, blue, alpha.
struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgba& p) {
    return os << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}

inline std::vector<Rgba> ReadTarget(const GpuTarget* target, int x, int y, int w, int h) {
    std::vector<Rgba> out(static_cast<size_t>(w) * h);
    if (!Gpu_ReadPixels(target, x, y, w, h, reinterpret_cast<uint8_t*>(out.data()))) out.clear();
    return out;
}

inline Rgba PixelAt(const GpuTarget* target, int x, int y) {
    std::vector<Rgba> p = ReadTarget(target, x, y, 1, 1);
    return p.empty() ? Rgba{0, 0, 0, 0} : p[0];
}

// Vertex position (clip space, y up) and colour.
struct Vertex {
    float x, y, z;
    float r, g, b, a;
};

// Two triangles covering the clip-space rectangle (x0, y0)-(x1, y1) at depth z.
inline std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, float z, float r, float g, float b, float a) {
    return {{x0, y0, z, r, g, b, a}, {x1, y0, z, r, g, b, a}, {x0, y1, z, r, g, b, a},
            {x1, y0, z, r, g, b, a}, {x1, y1, z, r, g, b, a}, {x0, y1, z, r, g, b, a}};
}

inline void Draw(const std::vector<Vertex>& v) {
    Gpu_DrawTriangles(reinterpret_cast<const float*>(v.data()), static_cast<int>(v.size()));
}

// Default render states with depth test and blending off, built into GL.
inline void ResetDrawStates() {
    RenderStateManager::Reset();
    GR_ResetStates();
    RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
    RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 0);
    RenderStateManager::Apply();
    GR_D3D_FlushStates(false);
}

// A program that draws positions as given with the vertex colour.
inline uint32_t ColourProgram() {
    static uint32_t program = 0;
    if (!program) {
        std::string log;
        program = Gpu_CreateProgram(
            "#version 450 core\n"
            "layout(location = 0) in vec3 pos;\n"
            "layout(location = 1) in vec4 col;\n"
            "out vec4 vcol;\n"
            "void main() { vcol = col; gl_Position = vec4(pos, 1.0); }\n",
            "#version 450 core\n"
            "in vec4 vcol;\n"
            "out vec4 frag;\n"
            "void main() { frag = vcol; }\n",
            &log);
        EXPECT_NE(program, 0u) << log;
    }
    return program;
}

// A program that samples stage 0 at the texture coordinates carried in the
// red and green of the vertex colour.
inline uint32_t SampleProgram() {
    static uint32_t program = 0;
    if (!program) {
        std::string log;
        program = Gpu_CreateProgram(
            "#version 450 core\n"
            "layout(location = 0) in vec3 pos;\n"
            "layout(location = 1) in vec4 col;\n"
            "out vec2 uv;\n"
            "void main() { uv = col.xy; gl_Position = vec4(pos, 1.0); }\n",
            "#version 450 core\n"
            "layout(binding = 0) uniform sampler2D tex;\n"
            "in vec2 uv;\n"
            "out vec4 frag;\n"
            "void main() { frag = texture(tex, uv); }\n",
            &log);
        EXPECT_NE(program, 0u) << log;
    }
    return program;
}

// A render target (RGBA8, with depth and stencil when asked) whose GL
// objects exist; null when they could not be made.
inline GRTexture* MakeTarget(int w, int h, bool depth) {
    GRTexture* t = GR_Texture_Create(w, h, 0, GR_CREATE_RENDER_TARGET | (depth ? GR_CREATE_DEPTH : 0u), eSurface_RGBA8);
    GR_D3D_PrepareTexture(t, false, -1, nullptr, 0, 0);
    if (!t->device) {
        GR_Texture_Free(t);
        return nullptr;
    }
    return t;
}

// Sends drawing to the target (colour target 0 of the current level; null:
// the back buffer when nothing else is set).
inline void BindTarget(GRTexture* target) { GR_SetRenderTarget(0, target); }

// Sends drawing to the target with a viewport (and scissor) covering it.
inline void UseTarget(GRTexture* target) {
    BindTarget(target);
    const int w = target ? target->width : 0, h = target ? target->height : 0;
    Gpu_SetViewport(0, 0, w, h);
    Gpu_SetScissor(0, 0, w, h);
}

// Frees a target, first taking it off colour target 0 when it is there.
inline void FreeTarget(GRTexture* target) {
    if (target && GR_GetRenderTarget(0) == target) BindTarget(nullptr);
    GR_Texture_Free(target);
}

// Pixels of a texture's level 0 (a render target is resolved first).
inline std::vector<Rgba> ReadTexture(GRTexture* texture, int x, int y, int w, int h) {
    std::vector<Rgba> out(static_cast<size_t>(w) * h);
    if (!GR_Texture_ReadPixels(texture, x, y, w, h, reinterpret_cast<uint8_t*>(out.data()))) out.clear();
    return out;
}

// Draws go to the target through a pixel projection (x right, y down, one
// unit one pixel, row 0 at the top) with point sampling and neither depth,
// lighting nor blending; the target is cleared to the colour (0xAABBGGRR).
// Default render states (tests before this one left theirs) with point
// sampling and neither depth, lighting nor blending.
inline void PlainPixelStates() {
    RenderStateManager::Reset();
    GR_ResetStates();
    RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
    RenderStateManager::SetRenderState(eRenderState_Lighting, 0);
    RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 0);
    GR_SetTextureInterpolation(false);
}

inline void UsePixelTarget(GRTexture* target, int w, int h, uint32_t clear) {
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    PlainPixelStates();
    BindTarget(target);
    GR_D3D_SetViewport(0, 0, w, h);
    const float ortho[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    GR_SetMatrices(kIdentity, kIdentity, ortho);
    GR_Clear(clear, 1.0f, GR_CLEAR_COLOUR);
    VertexBuilder_Flush();
}

// A texture-page record with the given fields.
inline TexturePageEntry PageEntry(int x, int y, int w, int h, int xo, int yo, int cw, int ch, int ow, int oh,
                                  int texture) {
    TexturePageEntry e;
    e.x = int16_t(x);
    e.y = int16_t(y);
    e.w = int16_t(w);
    e.h = int16_t(h);
    e.x_offset = int16_t(xo);
    e.y_offset = int16_t(yo);
    e.crop_width = int16_t(cw);
    e.crop_height = int16_t(ch);
    e.original_width = int16_t(ow);
    e.original_height = int16_t(oh);
    e.texture = int16_t(texture);
    return e;
}

// A test-image pixel: every pixel of an image up to 256 x 256 differs from
// the others, and none equals the targets' clear colour 0xFF302010.
inline Rgba DistinctPixel(int x, int y) {
    return Rgba{uint8_t(x * 7 + 3), uint8_t(y * 15 + 5), uint8_t((x * 31 + y * 11) ^ 0x5A), 255};
}

inline Rgba WhitePixel(int, int) { return Rgba{255, 255, 255, 255}; }

// A w x h render target made current as UsePixelTarget makes it, with the
// draw state reset; null when no target can be made.
inline GRTexture* OpenPixelTarget(int w, int h, uint32_t clear) {
    GRTexture* target = MakeTarget(w, h, false);
    if (target == nullptr) return nullptr;
    UsePixelTarget(target, w, h, clear);
    DrawState_Reset();
    return target;
}

// A texture-table entry of w x h pixels, pixel(x, y) each (row 0 first); -1
// when the table refuses it.
template <typename PixelOf>
int PatternTexture(int w, int h, PixelOf pixel) {
    std::vector<Rgba> pixels;
    pixels.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels.push_back(pixel(x, y));
    return Texture_CreateFromMemory(w, h, pixels.data(), static_cast<int>(pixels.size() * 4));
}

// Whether the pixels are within tolerance in red, green and blue (and in
// alpha when it counts).
inline bool NearPixel(const Rgba& a, const Rgba& b, int tolerance, bool alpha = false) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && (!alpha || std::abs(a.a - b.a) <= tolerance);
}

// Pixels of a w x h read-back that are not NearPixel to expected(x, y); the
// first four are reported as failures under what. A read-back of another size
// fails and counts every pixel.
inline int CountMismatches(const std::vector<Rgba>& got, int w, int h, const std::function<Rgba(int, int)>& expected,
                           const std::string& what, int tolerance, bool alpha) {
    if (got.size() != size_t(w) * size_t(h)) {
        ADD_FAILURE() << what << ": " << got.size() << " pixels read back, expected " << w << " x " << h;
        return w * h;
    }
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba want = expected(x, y), have = got[size_t(y) * w + x];
            if (!NearPixel(have, want, tolerance, alpha) && ++wrong <= 4)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << have << ", expected " << want;
        }
    return wrong;
}

}  // namespace gpu_test

// Tests that need the device derive from this; a missing device fails them.
class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        const gpu_test::Device& d = gpu_test::OpenDevice();
        ASSERT_TRUE(d.open) << "no offscreen GL device: " << d.why;
    }
};
